// The read-only streaming-asset area (a folder or a .zip archive) that scenes, pictures and
// sounds are read from at run time. Paths are relative, with "/" between parts; a path that
// could leave the area is refused. Reads may run on several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pw {

class StreamingAssets {
  public:
    // Mounts `root` (a folder or a zip archive). Calling it again with the same root does
    // nothing; with another root the area switches to it, and when that fails the old root stays.
    static bool Initialize(const std::string& root);
    static bool IsInitialized();
    // True for a file or a folder of the area.
    static bool Exists(const std::string& relative);
    // No read takes more than this: a larger file (a damaged or hostile archive can claim
    // gigabytes for an entry of a few bytes) is refused before anything is allocated.
    static constexpr size_t kMaxReadBytes = size_t{256} << 20;
    // The whole file; false (and `out` empty) when it is missing, a folder, larger than
    // kMaxReadBytes, cannot be read whole, or the path is refused. The reason goes to `why` when
    // given, else to the log.
    static bool ReadAll(const std::string& relative, std::vector<uint8_t>& out,
                        std::string* why = nullptr);
    // At most the first `max_bytes` of the file (all of a shorter one): enough to read a header
    // without the rest. Fails as ReadAll does.
    static bool ReadPrefix(const std::string& relative, size_t max_bytes, std::vector<uint8_t>& out,
                           std::string* why = nullptr);
    // At most the last `max_bytes` of the file, and the file's whole size: with ReadPrefix, what
    // a format that keeps its length at the end needs. Fails as ReadAll does.
    static bool ReadSuffix(const std::string& relative, size_t max_bytes, std::vector<uint8_t>& out,
                           uint64_t& file_size, std::string* why = nullptr);
    // The mounted root as an absolute path; empty when not initialised.
    static std::string RootPath();
    static void Shutdown();

    // A relative path made of non-empty parts other than "." and "..", without backslashes,
    // colons or control characters.
    static bool IsSafePath(const std::string& relative);

    // Calls `use` with a reader of the file's bytes, in order, as many as asked at a time (a
    // picture decoded as it is read needs no copy of the whole file); returns what `use` returns.
    // False without calling it (and a log line, as ReadAll) when the file cannot be opened. The
    // area is not switched while `use` runs.
    using Reader = std::function<size_t(uint8_t* out, size_t n)>;
    static bool ReadWith(const std::string& relative,
                         const std::function<bool(const Reader&)>& use);

  private:
    static bool Read(const std::string& relative, size_t limit, std::vector<uint8_t>& out,
                     std::string* why);
};

}  // namespace pw
