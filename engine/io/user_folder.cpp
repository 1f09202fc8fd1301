#include "engine/io/user_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace pw {

namespace {

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string SizeText(uint64_t bytes) {
    return std::to_string(bytes) + " bytes";
}

// Closes a file descriptor when it goes out of scope.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Whether `file` opened and is a regular file of at most `max_bytes`; its size goes to `size`.
bool OpenedRegularFileWithin(const Fd& file, size_t max_bytes, uint64_t& size, std::string& why) {
    struct stat st {};
    if (file.fd < 0 || ::fstat(file.fd, &st) != 0) {
        why = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        why = "it is not a regular file";
        return false;
    }
    size = static_cast<uint64_t>(st.st_size);
    if (size > max_bytes) {
        why = "it is " + SizeText(size) + ", more than the " + SizeText(max_bytes) + " allowed";
        return false;
    }
    return true;
}

// Reads at most `limit` + 1 bytes, so a file that grew past the limit since it was measured is
// still caught.
bool ReadLimited(int fd, size_t limit, std::vector<uint8_t>& out, std::string& why) {
    out.clear();
    uint8_t chunk[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR) continue;
            why = std::strerror(errno);
            return false;
        }
        if (got == 0) return true;
        if (out.size() + static_cast<size_t>(got) > limit) {
            why = "it is larger than " + SizeText(limit);
            return false;
        }
        out.insert(out.end(), chunk, chunk + got);
    }
}

bool WriteAll(int fd, const uint8_t* data, size_t n, std::string& why) {
    while (n > 0) {
        const ssize_t put = ::write(fd, data, n);
        if (put < 0) {
            if (errno == EINTR) continue;
            why = std::strerror(errno);
            return false;
        }
        data += put;
        n -= static_cast<size_t>(put);
    }
    return true;
}

// How a finished copy is put under its final name without writing over a file that is there,
// from the best to the last resort. Not every file system has the first two.
enum class Placement { HardLink, ExclusiveRename, ExclusiveCreate };

// The errors by which a file system says it cannot place a file that way at all (FAT: EPERM for
// a link; no rename flags: EINVAL), as opposed to the name being taken or the disk full.
bool NotSupported(int err) {
    return err == EPERM || err == EOPNOTSUPP || err == ENOSYS || err == EINVAL || err == EXDEV;
}

// A name for a temporary file of this process that no other writer is using.
std::string TempName() {
    static std::atomic<unsigned> count{0};
    return ".partial-" + std::to_string(::getpid()) + "-" + std::to_string(++count);
}

}  // namespace

bool UserFolder::IsPlainName(const std::string& name) {
    if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
    for (unsigned char c : name)
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return false;
    return true;
}

bool UserFolder::Resolve(const std::string& name, std::string& path, std::string& why) const {
    if (!IsPlainName(name)) {
        why = "the name would leave the folder";
        return false;
    }
    std::error_code ec;
    const fs::path entry = fs::path(path_) / name;
    const fs::file_status link = fs::symlink_status(entry, ec);
    if (ec || !fs::exists(link)) {
        why = "no such file";
        return false;
    }
    fs::path target = entry;
    if (fs::is_symlink(link)) {
        // A link is followed only to a file of this same folder.
        std::error_code target_ec, folder_ec;
        target = fs::canonical(entry, target_ec);
        const fs::path folder = fs::canonical(path_, folder_ec);
        if (target_ec || folder_ec || target.parent_path() != folder) {
            why = "it links out of the folder";
            return false;
        }
    }
    if (!fs::is_regular_file(target, ec)) {
        why = "it is not a regular file";
        return false;
    }
    path = target.string();
    return true;
}

std::vector<std::string> UserFolder::List(const std::vector<std::string>& extensions) const {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(path_, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const std::string ext = Lower(it->path().extension().string());
        if (std::find(extensions.begin(), extensions.end(), ext) == extensions.end()) continue;
        std::string path, why;
        if (Resolve(name, path, why)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool UserFolder::StampOf(const std::string& name, Stamp& out) const {
    std::string path, why;
    struct stat st {};
    if (!Resolve(name, path, why) || ::stat(path.c_str(), &st) != 0) return false;
    out.size = static_cast<uint64_t>(st.st_size);
    out.modified_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

bool UserFolder::Read(const std::string& name, size_t max_bytes, std::vector<uint8_t>& out,
                      std::string& why) const {
    out.clear();
    std::string path;
    if (!Resolve(name, path, why)) return false;
    Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    uint64_t size = 0;
    if (!OpenedRegularFileWithin(file, max_bytes, size, why)) return false;
    out.reserve(static_cast<size_t>(size));
    if (!ReadLimited(file.fd, max_bytes, out, why)) {
        out.clear();
        return false;
    }
    return true;
}

bool UserFolder::Write(const std::string& name, const std::vector<uint8_t>& bytes,
                       std::string& why) {
    if (!IsPlainName(name)) {
        why = "the name would leave the folder";
        return false;
    }
    std::error_code ec;
    fs::create_directories(path_, ec);
    const std::string temp = (fs::path(path_) / TempName()).string();
    const std::string final_path = (fs::path(path_) / name).string();
    bool ok = false;
    {
        Fd file(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        if (file.fd < 0)
            why = std::strerror(errno);
        else
            ok = WriteAll(file.fd, bytes.data(), bytes.size(), why);
    }
    if (ok && ::rename(temp.c_str(), final_path.c_str()) != 0) {
        why = std::strerror(errno);
        ok = false;
    }
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

bool UserFolder::Remove(const std::string& name) {
    return IsPlainName(name) && ::unlink((fs::path(path_) / name).c_str()) == 0;
}

bool UserFolder::Import(const std::string& source, size_t max_bytes, std::string& name,
                        std::string& why) {
    Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    uint64_t size = 0;
    if (!OpenedRegularFileWithin(in, max_bytes, size, why)) return false;
    const fs::path src(source);
    const std::string stem = src.stem().string(), ext = src.extension().string();
    if (!IsPlainName(stem + ext)) {
        why = "it has no usable file name";
        return false;
    }
    std::error_code ec;
    fs::create_directories(path_, ec);

    // Copied whole into a temporary file first, then placed under the first free name in a way
    // that fails instead of replacing a file that is there, so nothing is written over even when
    // another copy of the game adds a file at the same moment. A hard link or an exclusive
    // rename shows the file whole or not at all; a file system with neither (FAT has no links,
    // some FUSE mounts no rename flags) gets the name created exclusively and written into.
    const std::string temp = (fs::path(path_) / TempName()).string();
    std::vector<uint8_t> bytes;
    bool ok = false;
    {
        Fd out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        if (out.fd < 0) {
            why = std::strerror(errno);
        } else {
            ok = ReadLimited(in.fd, max_bytes, bytes, why) &&
                 WriteAll(out.fd, bytes.data(), bytes.size(), why);
        }
    }
    // 0 when placed, else the error.
    auto place = [&](Placement way, const std::string& dest) -> int {
        switch (way) {
            case Placement::HardLink:
                if (no_hard_links_) return EPERM;
                return ::link(temp.c_str(), dest.c_str()) == 0 ? 0 : errno;
            case Placement::ExclusiveRename:
                if (no_exclusive_rename_) return EINVAL;
                return ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, dest.c_str(),
                                   RENAME_NOREPLACE) == 0
                           ? 0
                           : errno;
            case Placement::ExclusiveCreate: {
                Fd file(::open(dest.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
                if (file.fd < 0) return errno;
                std::string write_why;
                if (WriteAll(file.fd, bytes.data(), bytes.size(), write_why)) return 0;
                const int err = errno;
                ::unlink(dest.c_str());  // made just now by this call: no one else's file
                return err;
            }
        }
        return EINVAL;
    };
    if (ok) {
        ok = false;
        Placement way = Placement::HardLink;
        for (int n = 1; n < 10000 && !ok; ++n) {
            const std::string candidate =
                n == 1 ? stem + ext : stem + " (" + std::to_string(n) + ")" + ext;
            if (!IsPlainName(candidate)) break;
            const std::string dest = (fs::path(path_) / candidate).string();
            int err = place(way, dest);
            while (err != 0 && NotSupported(err) && way != Placement::ExclusiveCreate) {
                way = static_cast<Placement>(static_cast<int>(way) + 1);
                err = place(way, dest);
            }
            if (err == 0) {
                name = candidate;
                ok = true;
            } else if (err != EEXIST) {
                why = std::strerror(err);
                break;
            }
        }
        if (!ok && why.empty()) why = "no free name for it";
    }
    ::unlink(temp.c_str());  // gone already when it was renamed into place
    return ok;
}

}  // namespace pw
