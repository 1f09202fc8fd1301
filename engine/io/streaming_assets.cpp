/*
 * Serves file reads from a single PhysicsFS mount shared by the whole process. Initialize mounts a
 * root and records it in State; each read then goes through OpenLocked, which checks the path,
 * takes the shared lock, checks that a root is mounted and opens the file. The caller keeps that
 * lock until its file is closed, while Initialize and Shutdown take the lock exclusively and so
 * wait for running reads. Failed reads go through Refuse, which sends the reason either to the
 * caller or to the log.
 */
#include "engine/io/streaming_assets.h"

#include <physfs.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <shared_mutex>

#include "engine/core/log.h"

namespace fs = std::filesystem;

namespace pw {

namespace {

struct State {
    // Readers share the lock; mounting and shutting down take it alone, so no read sees a
    // half-switched area.
    std::shared_mutex mutex;
    std::string root;  // as mounted; empty when not initialised
};

// Never destroyed: a background load may still read while statics are torn down.
State& TheState() {
    static State* state = new State;
    return *state;
}

// PHYSFS_getLastErrorCode also resets the stored error, so call this once per failure and before
// any other PhysicsFS call.
std::string PhysfsError() {
    const PHYSFS_ErrorCode code = PHYSFS_getLastErrorCode();
    return code == PHYSFS_ERR_OK ? "no reason given" : PHYSFS_getErrorByCode(code);
}

// Rounds up, so a file one byte over 256 MiB is reported as 257 MiB and not as the limit it
// exceeds.
std::string MiB(uint64_t bytes) {
    return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MiB";
}

// A read's failure: to `why` when the caller reports it, else to the log.
bool Refuse(std::string* why, const std::string& relative, const std::string& reason) {
    if (why)
        *why = reason;
    else
        Log::Error("StreamingAssets: " + relative + ": " + reason);
    return false;
}

// Gives different spellings of one root the same text, so that Initialize can compare them:
// "/data/./pack/" and "/data/pack" both become "/data/pack". If the links cannot be resolved, the
// path is only tidied as text.
std::string Absolute(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
    if (ec) p = fs::path(path).lexically_normal();
    std::string s = p.string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

struct FileCloser {
    void operator()(PHYSFS_File* f) const { PHYSFS_close(f); }
};

}  // namespace

bool StreamingAssets::IsSafePath(const std::string& relative) {
    if (relative.empty()) return false;
    size_t start = 0;
    while (true) {
        const size_t slash = relative.find('/', start);
        // With no further slash the count is huge and substr stops at the end of the string. "a/b"
        // gives "a" and "b"; "/a", "a//b" and "a/" each give an empty part and are refused.
        const std::string part = relative.substr(start, slash - start);
        if (part.empty() || part == "." || part == "..") return false;
        for (unsigned char c : part)
            if (c < 0x20 || c == 0x7f || c == '\\' || c == ':') return false;
        if (slash == std::string::npos) return true;
        start = slash + 1;
    }
}

bool StreamingAssets::Initialize(const std::string& root) {
    State& st = TheState();
    std::unique_lock lock(st.mutex);
    const std::string wanted = Absolute(root);
    if (!st.root.empty() && st.root == wanted) return true;

    std::error_code ec;
    const fs::file_type type = fs::status(wanted, ec).type();
    if (type != fs::file_type::directory && type != fs::file_type::regular) {
        Log::Error("StreamingAssets: " + root + " is neither a folder nor an archive");
        return false;
    }
    if (!PHYSFS_isInit() && !PHYSFS_init(nullptr)) {
        Log::Error("StreamingAssets: cannot start PhysicsFS: " + PhysfsError());
        return false;
    }
    // Appended behind the old root, which is dropped only once the new one is in place.
    if (!PHYSFS_mount(wanted.c_str(), nullptr, 1)) {
        const std::string what = type == fs::file_type::regular
                                     ? "not a zip archive, or a damaged or cut-short one"
                                     : "a folder that cannot be read";
        Log::Error("StreamingAssets: cannot mount " + wanted + ": " + what + " (" + PhysfsError() +
                   ")");
        // PhysicsFS is stopped only when no root was mounted before; otherwise the old root is
        // still in use and needs it running.
        if (st.root.empty()) PHYSFS_deinit();
        return false;
    }
    if (!st.root.empty() && !PHYSFS_unmount(st.root.c_str()))
        Log::Warn("StreamingAssets: cannot unmount " + st.root + ": " + PhysfsError());
    st.root = wanted;
    return true;
}

bool StreamingAssets::IsInitialized() {
    State& st = TheState();
    std::shared_lock lock(st.mutex);
    return !st.root.empty();
}

std::string StreamingAssets::RootPath() {
    State& st = TheState();
    std::shared_lock lock(st.mutex);
    return st.root;
}

bool StreamingAssets::Exists(const std::string& relative) {
    if (!IsSafePath(relative)) return false;
    State& st = TheState();
    std::shared_lock lock(st.mutex);
    PHYSFS_Stat stat;
    // The root is tested first because PhysicsFS may not be running without one. Symbolic links
    // count as absent, in line with OpenLocked.
    return !st.root.empty() && PHYSFS_stat(relative.c_str(), &stat) &&
           (stat.filetype == PHYSFS_FILETYPE_REGULAR || stat.filetype == PHYSFS_FILETYPE_DIRECTORY);
}

bool StreamingAssets::ReadAll(const std::string& relative, std::vector<uint8_t>& out,
                              std::string* why) {
    return Read(relative, SIZE_MAX, out, why);
}

bool StreamingAssets::ReadPrefix(const std::string& relative, size_t max_bytes,
                                 std::vector<uint8_t>& out, std::string* why) {
    return Read(relative, max_bytes, out, why);
}

namespace {

// The file opened for reading, under the area's shared lock (held by `lock`); null when it
// cannot be, with the reason in `why` (or on the log).
std::unique_ptr<PHYSFS_File, FileCloser> OpenLocked(const std::string& relative,
                                                    std::shared_lock<std::shared_mutex>& lock,
                                                    std::string* why = nullptr) {
    if (!StreamingAssets::IsSafePath(relative)) {
        Refuse(why, relative,
               "not a path inside the asset area (relative, \"/\" between parts, no \"..\")");
        return nullptr;
    }
    State& st = TheState();
    // Moved into the caller's lock object, so the area stays locked after this function returns
    // and for as long as the caller reads.
    lock = std::shared_lock(st.mutex);
    if (st.root.empty()) {
        Refuse(why, relative, "read before the asset area is set up");
        return nullptr;
    }
    PHYSFS_Stat stat;
    if (!PHYSFS_stat(relative.c_str(), &stat)) {
        Refuse(why, relative, "no such file");
        return nullptr;
    }
    // Symbolic links are refused too: one could point outside the area.
    if (stat.filetype != PHYSFS_FILETYPE_REGULAR) {
        Refuse(why, relative, "not a plain file");
        return nullptr;
    }
    std::unique_ptr<PHYSFS_File, FileCloser> file(PHYSFS_openRead(relative.c_str()));
    if (!file) Refuse(why, relative, "cannot be opened: " + PhysfsError());
    return file;
}

}  // namespace

bool StreamingAssets::ReadSuffix(const std::string& relative, size_t max_bytes,
                                 std::vector<uint8_t>& out, uint64_t& file_size, std::string* why) {
    out.clear();
    file_size = 0;
    // Declared before the file so that it is destroyed after it: the file is closed while the lock
    // still keeps Shutdown from stopping PhysicsFS.
    std::shared_lock<std::shared_mutex> lock;
    std::unique_ptr<PHYSFS_File, FileCloser> file = OpenLocked(relative, lock, why);
    if (!file) return false;
    const PHYSFS_sint64 length = PHYSFS_fileLength(file.get());
    if (length < 0) return Refuse(why, relative, "has no known length");
    // For a 1000-byte file and max_bytes 64, want is 64 and the read starts at 936; a 50-byte file
    // gives want 50 and starts at 0. The limit below applies to want, so the tail of a very large
    // file can still be read.
    const uint64_t want = std::min<uint64_t>(static_cast<uint64_t>(length), max_bytes);
    if (want > kMaxReadBytes) return Refuse(why, relative, "asks for too much at its end");
    if (!PHYSFS_seek(file.get(), static_cast<PHYSFS_uint64>(length) - want))
        return Refuse(why, relative, "cannot be read: " + PhysfsError());
    out.resize(static_cast<size_t>(want));
    if (PHYSFS_readBytes(file.get(), out.data(), want) != static_cast<PHYSFS_sint64>(want)) {
        out.clear();
        return Refuse(why, relative, "cannot be read: " + PhysfsError());
    }
    file_size = static_cast<uint64_t>(length);
    return true;
}

bool StreamingAssets::ReadWith(const std::string& relative,
                               const std::function<bool(const Reader&)>& use) {
    std::shared_lock<std::shared_mutex> lock;
    std::unique_ptr<PHYSFS_File, FileCloser> file = OpenLocked(relative, lock);
    if (!file) return false;
    // The end of the file and a read error both give 0, so `use` has to judge from the data
    // whether it got enough. The reader holds a bare pointer and must not be kept after `use`
    // returns.
    const Reader read = [f = file.get()](uint8_t* out, size_t n) -> size_t {
        const PHYSFS_sint64 got = PHYSFS_readBytes(f, out, static_cast<PHYSFS_uint64>(n));
        return got > 0 ? static_cast<size_t>(got) : 0;
    };
    // The shared lock is held during this call, so `use` must not call Initialize, Shutdown or
    // another read: the thread would lock a mutex it already holds.
    return use(read);
}

bool StreamingAssets::Read(const std::string& relative, size_t limit, std::vector<uint8_t>& out,
                           std::string* why) {
    out.clear();
    std::shared_lock<std::shared_mutex> lock;
    std::unique_ptr<PHYSFS_File, FileCloser> file = OpenLocked(relative, lock, why);
    if (!file) return false;
    const std::string too_large = "larger than the " + MiB(kMaxReadBytes) + " a file may be";
    const PHYSFS_sint64 length = PHYSFS_fileLength(file.get());
    if (length >= 0) {
        // The size limit is tested on what was asked for, so ReadPrefix can take a header from a
        // file larger than kMaxReadBytes.
        const uint64_t want = std::min<uint64_t>(static_cast<uint64_t>(length), limit);
        if (want > kMaxReadBytes)
            return Refuse(why, relative, "is " + MiB(want) + ", " + too_large);
        out.resize(static_cast<size_t>(want));
        const PHYSFS_sint64 got = PHYSFS_readBytes(file.get(), out.data(), want);
        if (got == static_cast<PHYSFS_sint64>(want)) return true;
        out.clear();
        if (got < 0) return Refuse(why, relative, "cannot be read: " + PhysfsError());
        // An archive whose entry is shorter than its directory says: damaged or cut short.
        return Refuse(why, relative,
                      "ends after " + std::to_string(got) + " of its " + std::to_string(want) +
                          " bytes (" + PhysfsError() + ")");
    }
    // Reached when PhysicsFS cannot tell the length. With a limit of 20000 the loop asks for 16384
    // bytes and then at most 3616, so `out` never passes the limit.
    uint8_t chunk[16 * 1024];
    PHYSFS_sint64 n = 0;
    while (out.size() < limit &&
           (n = PHYSFS_readBytes(file.get(), chunk,
                                 std::min<size_t>(sizeof chunk, limit - out.size()))) > 0) {
        out.insert(out.end(), chunk, chunk + n);
        if (out.size() > kMaxReadBytes) {
            out.clear();
            return Refuse(why, relative, too_large);
        }
    }
    // Reaching the limit or a true end of file is success, and a limit of 0 succeeds with no read
    // at all. A loop that stopped for any other reason met an error, and the partial data is
    // dropped.
    if (out.size() == limit || (n == 0 && PHYSFS_eof(file.get()))) return true;
    out.clear();
    return Refuse(why, relative, "cannot be read: " + PhysfsError());
}

void StreamingAssets::Shutdown() {
    State& st = TheState();
    std::unique_lock lock(st.mutex);
    // Makes a second call harmless. After a shutdown reads are refused, and Initialize can start
    // PhysicsFS again.
    if (st.root.empty()) return;
    st.root.clear();
    if (PHYSFS_isInit()) PHYSFS_deinit();
}

}  // namespace pw
