// A folder of the player's own files (inside the preference folder): listing it by extension,
// reading a file with a size limit, writing one, and copying a file in from elsewhere under a
// name that is not taken yet. Names are plain file names: a name that could leave the folder
// (empty, "." or "..", with a separator or a control character) is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pw {

class UserFolder {
  public:
    explicit UserFolder(std::string path) : path_(std::move(path)) {}

    const std::string& Path() const { return path_; }

    // A name of a file directly inside a folder: no separator, no control character, not "." or
    // "..", at most 255 bytes.
    static bool IsPlainName(const std::string& name);

    // The regular files directly inside whose extension is one of `extensions` (given in lower
    // case with the dot, compared without case), sorted by name. Subfolders, other files and
    // links that lead out of the folder are left out; a missing folder lists nothing.
    std::vector<std::string> List(const std::vector<std::string>& extensions) const;

    // What tells one version of a file from the next.
    struct Stamp {
        uint64_t size = 0;
        int64_t modified_ns = 0;
        bool operator==(const Stamp&) const = default;
    };
    // False when `name` is not a regular file inside the folder.
    bool StampOf(const std::string& name, Stamp& out) const;

    // The whole file. False with `why` set when the name is not plain, the file is missing, not a
    // regular file inside the folder, or larger than `max_bytes` (checked before reading).
    bool Read(const std::string& name, size_t max_bytes, std::vector<uint8_t>& out,
              std::string& why) const;
    // Replaces the file with `bytes` (through a temporary file and a rename, so a reader never
    // sees half of it); the folder is created when missing.
    bool Write(const std::string& name, const std::vector<uint8_t>& bytes, std::string& why);
    bool Remove(const std::string& name);

    // Copies the file at `source` into the folder (created when missing) under its own name, or
    // with " (2)", " (3)", ... before the extension when that is taken; an existing file is never
    // written over. False with `why` set when `source` is not a regular file, is larger than
    // `max_bytes` (checked before anything is copied), or cannot be copied. `name` gets the name
    // it was given.
    bool Import(const std::string& source, size_t max_bytes, std::string& name, std::string& why);

    // For tests: the folder's file system is taken to lack hard links (as FAT does) and, with
    // `no_exclusive_rename`, a rename that refuses to replace (as some FUSE mounts do), so that
    // Import goes the way it goes there.
    void PretendFileSystemLacks(bool no_hard_links, bool no_exclusive_rename) {
        no_hard_links_ = no_hard_links;
        no_exclusive_rename_ = no_exclusive_rename;
    }

  private:
    // The file's path when `name` is plain and names a regular file inside the folder.
    bool Resolve(const std::string& name, std::string& path, std::string& why) const;

    std::string path_;
    bool no_hard_links_ = false;
    bool no_exclusive_rename_ = false;
};

}  // namespace pw
