/*
 * Keeps typed settings in memory and mirrors them to a text file with a header and one `i` or `f`
 * line per key. Open and Load pass the file to Parse, which fills entries_; the setters and
 * DeleteKey change entries_ and also note each change in changes_. SaveLocked rereads the file,
 * lays changes_ over it, writes a temporary file and renames it into place. Damage found on load
 * is copied or moved aside, and damaged_in_place_ holds back saving while that has failed. mutex_
 * guards these members, and the private non-static helpers expect it to be held.
 */
#include "engine/io/prefs.h"

#include <SDL.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>

#include "engine/core/log.h"
#include "engine/io/aside_name.h"

namespace fs = std::filesystem;

namespace pw {

namespace {

// Compared with the whole first line, so changing the number makes Load treat files with the old
// header as damaged and move them aside.
constexpr std::string_view kHeader = "piecewise-prefs 1";
constexpr const char* kFileName = "prefs.txt";
// A preference file is a few hundred bytes; anything this large is damage, not settings.
constexpr long kMaxFileBytes = 4 << 20;

// Keys in log lines, with anything unprintable shown as \xNN.
std::string Printable(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        }
    }
    return out;
}

// Reads a number only when it fills the whole text: as an int, "12" passes, while "12x" leaves ptr
// at the x, short of end, and fails. A leading space or plus sign fails too, as does a value out
// of range for T. `out` may have changed even on false, so use it only on true.
template <class T>
bool ParseWhole(std::string_view text, T& out) {
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && ptr == end;
}

template <class T>
std::string Format(T value) {
    // to_chars gives the shortest text that reads back to the same value, whatever the locale.
    char buf[64];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value);
    return ec == std::errc() ? std::string(buf, ptr) : std::string("0");
}

std::string ErrnoText() {
    return std::strerror(errno);
}

// The whole of a small file; false when it is missing, cannot be read or is too large, with the
// reason in `why` when asked for.
bool ReadWhole(const std::string& path, std::string& out, std::string* why = nullptr) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        if (why) *why = "cannot be read (" + ErrnoText() + ")";
        return false;
    }
    // On a false return after this point `out` may hold part of the file, so callers must not use
    // it.
    out.clear();
    char buf[4096];
    size_t n;
    bool too_large = false;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        out.append(buf, n);
        if (out.size() > static_cast<size_t>(kMaxFileBytes)) {
            too_large = true;
            break;
        }
    }
    const bool read_error = std::ferror(f) != 0;
    std::fclose(f);
    if (why && read_error)
        *why = "cannot be read";
    else if (why && too_large)
        *why = "is too large to be a preference file";
    return !read_error && !too_large;
}

// `folder` is empty until SetGlobalFolder names one, and `store` is null until the first Global()
// call. This mutex is taken before the store's own mutex_; the opposite order elsewhere could
// deadlock.
struct GlobalState {
    std::mutex mutex;
    std::string folder;
    std::unique_ptr<PreferenceStore> store;
};

// Never destroyed, so late users during shutdown still find it.
GlobalState& Globals() {
    static GlobalState* g = new GlobalState;
    return *g;
}

}  // namespace

PreferenceStore::PreferenceStore(std::string folder) {
    std::lock_guard lock(mutex_);
    Open(std::move(folder));
}

void PreferenceStore::Open(std::string folder) {
    folder_ = std::move(folder);
    path_ = (fs::path(folder_) / kFileName).string();
    Load();
}

// These rules keep the file parseable. A space ends the key and a newline ends the line, so the
// key "a b" with value 3 would be read back as key "a" with the unreadable value "b 3". Bytes from
// 0x80 up pass, so UTF-8 keys are allowed.
bool PreferenceStore::IsValidKey(const std::string& key) {
    if (key.empty()) return false;
    for (unsigned char c : key)
        if (c <= 0x20 || c == 0x7f) return false;
    return true;
}

void PreferenceStore::Load() {
    // Reloading drops unsaved changes too: they belong to the previous contents and must not be
    // laid over another folder's file.
    entries_.clear();
    changes_.clear();
    damaged_in_place_ = false;

    std::error_code ec;
    fs::create_directories(folder_, ec);
    if (ec) Log::Warn("Preferences: cannot create the folder " + folder_ + ": " + ec.message());

    // Only a definite not_found counts as a first run. Any other failure goes on to ReadWhole,
    // whose reason is then logged when the file is moved aside.
    const fs::file_status status = fs::status(path_, ec);
    if (status.type() == fs::file_type::not_found) return;  // first run

    std::string text, problem;
    if (!ReadWhole(path_, text, &problem)) {
        KeepAside(problem);
        return;
    }

    std::string bad_lines;
    if (!Parse(text, entries_, problem, &bad_lines)) {
        entries_.clear();
        KeepAside(problem);
        return;
    }
    // One damaged line costs only its own key, which takes its start value. The file as it was
    // is kept beside, and the file is written again at once without the damage, so the next
    // start neither reports it again nor keeps another copy.
    if (!bad_lines.empty() && CopyAside(text, "holds unreadable " + bad_lines +
                                                  ", whose settings take their start values"))
        SaveLocked(true);
}

bool PreferenceStore::Parse(std::string_view text, std::map<std::string, Entry>& out,
                            std::string& problem, std::string* bad_lines) {
    std::string_view rest = text;
    int line_no = 0;
    int bad_count = 0;
    std::string named;  // the first few bad lines, for the log
    while (!rest.empty() && problem.empty()) {
        const size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        ++line_no;
        // A file saved again by an editor that ends its lines the other way is still the same file.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line_no == 1) {
            if (line != kHeader) problem = "has no \"" + std::string(kHeader) + "\" header";
            continue;
        }
        if (line.empty()) continue;

        // For "i volume 5", s1 is 1 and s2 is 8, which gives type "i", key "volume" and value "5".
        // Without a second space s2 is npos: the key runs to the end of the line and the line is
        // bad, but the log can still name its key.
        const size_t s1 = line.find(' ');
        const size_t s2 = s1 == std::string_view::npos ? s1 : line.find(' ', s1 + 1);
        const std::string_view type = line.substr(0, s1);
        const bool typed = s1 != std::string_view::npos && (type == "i" || type == "f");
        const std::string key = typed ? std::string(line.substr(s1 + 1, s2 - s1 - 1)) : "";
        const bool key_known = typed && IsValidKey(key);
        const std::string_view value =
            s2 != std::string_view::npos ? line.substr(s2 + 1) : std::string_view();
        Entry e;
        e.is_float = type == "f";
        // from_chars accepts "inf" and "nan" as floats, so isfinite has to turn them away, as
        // SetFloat does.
        const bool ok =
            key_known && s2 != std::string_view::npos &&
            (e.is_float ? ParseWhole(value, e.f) && std::isfinite(e.f) : ParseWhole(value, e.i));
        if (ok) {
            // When a key appears twice the later line wins; a bad later line also removes the
            // earlier value.
            out[key] = e;
            continue;
        }
        // The value this line held is lost: its key is as good as missing.
        if (key_known) out.erase(key);
        if (++bad_count <= 3) {
            if (!named.empty()) named += ", ";
            named += std::to_string(line_no);
            if (key_known) named += " (" + Printable(key.substr(0, 40)) + ")";
        }
    }
    // Text of zero bytes never enters the loop, so the header check cannot reject it.
    if (line_no == 0) problem = "is empty";
    if (bad_lines && bad_count > 0) {
        *bad_lines = (bad_count == 1 ? "line " : "lines ") + named;
        if (bad_count > 3) *bad_lines += " and " + std::to_string(bad_count - 3) + " more";
    }
    return problem.empty();
}

std::string PreferenceStore::AsideName() const {
    return FreeAsideName(path_, ".corrupt");
}

bool PreferenceStore::KeepCopyAside(const std::string& why) {
    std::lock_guard lock(mutex_);
    std::string text;
    if (!ReadWhole(path_, text)) return false;
    return CopyAside(text, why);
}

bool PreferenceStore::CopyAside(const std::string& text, const std::string& why) {
    const std::string aside = AsideName();
    // The x mode fails if the name exists, so a file that appeared there since the name was picked
    // is not overwritten. f is then null, and the clean-up below leaves that file alone.
    std::FILE* f = aside.empty() ? nullptr : std::fopen(aside.c_str(), "wbx");
    bool copied = f && std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // Buffered bytes may reach the disk only at fclose, so a full disk can first show up here.
    if (f && std::fclose(f) != 0) copied = false;
    if (copied) {
        Log::Warn("Preferences: " + path_ + " " + why + "; a copy is kept as " + aside);
        return true;
    }
    if (f) std::remove(aside.c_str());
    damaged_in_place_ = true;
    Log::Warn("Preferences: " + path_ + " " + why + " and no copy can be kept (" + ErrnoText() +
              "); leaving the file untouched");
    return false;
}

bool PreferenceStore::KeepAside(const std::string& why) {
    const std::string aside = AsideName();
    // The rename takes the damage out of path_ and clears the flag, so the next save can create
    // the file afresh. On failure the flag is set and SaveLocked tries the move again at each
    // save.
    if (!aside.empty() && std::rename(path_.c_str(), aside.c_str()) == 0) {
        damaged_in_place_ = false;
        Log::Warn("Preferences: " + path_ + " " + why + "; kept as " + aside +
                  ", using the default settings");
        return true;
    }
    damaged_in_place_ = true;
    Log::Warn("Preferences: " + path_ + " " + why + " and cannot be moved aside (" + ErrnoText() +
              "); using the default settings and leaving the file untouched");
    return false;
}

int PreferenceStore::GetInt(const std::string& key, int def) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    // is_float says which field is current. The other may hold an old number from before the key
    // changed type, so test it before reading either.
    return it != entries_.end() && !it->second.is_float ? it->second.i : def;
}

float PreferenceStore::GetFloat(const std::string& key, float def) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    return it != entries_.end() && it->second.is_float ? it->second.f : def;
}

void PreferenceStore::SetInt(const std::string& key, int value) {
    if (!IsValidKey(key)) {
        Log::Error("Preferences: refused the key \"" + Printable(key) +
                   "\" (empty, or holds whitespace or control characters)");
        return;
    }
    std::lock_guard lock(mutex_);
    Entry& e = entries_[key];
    e.is_float = false;
    e.i = value;
    // A merging save rebuilds entries_ from the file, so a value noted only in entries_ would be
    // lost there.
    changes_[key] = e;
}

void PreferenceStore::SetFloat(const std::string& key, float value) {
    if (!IsValidKey(key)) {
        Log::Error("Preferences: refused the key \"" + Printable(key) +
                   "\" (empty, or holds whitespace or control characters)");
        return;
    }
    if (!std::isfinite(value)) {
        Log::Error("Preferences: refused a value that is not a finite number for " + key);
        return;
    }
    std::lock_guard lock(mutex_);
    Entry& e = entries_[key];
    e.is_float = true;
    e.f = value;
    changes_[key] = e;
}

PreferenceStore::Type PreferenceStore::TypeOf(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return Type::Missing;
    return it->second.is_float ? Type::Float : Type::Int;
}

bool PreferenceStore::HasKey(const std::string& key) const {
    std::lock_guard lock(mutex_);
    return entries_.count(key) != 0;
}

void PreferenceStore::DeleteKey(const std::string& key) {
    std::lock_guard lock(mutex_);
    entries_.erase(key);
    // Noted even when the key is not held here: another process may have written it to the file,
    // and the merge must remove it there too.
    changes_[key] = std::nullopt;
}

bool PreferenceStore::Save() {
    std::lock_guard lock(mutex_);
    return SaveLocked(false);
}

bool PreferenceStore::SaveLocked(bool mending) {
    if (damaged_in_place_ && !KeepAside("was damaged when loaded")) {
        Log::Error("Preferences: not saved, so that the damaged " + path_ + " is not overwritten");
        return false;
    }
    std::error_code ec;
    fs::create_directories(folder_, ec);
    // Another copy of the game may save the same file: one save at a time, and each writes what
    // is on disk now with only its own changes laid over it, so neither undoes the other's.
    const std::string lock_path = path_ + ".lock";
    // The lock is on a separate file because saving renames a new file over path_; a lock on the
    // replaced file would not hold back a process that opens the new one.
    const int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock_fd >= 0 && ::flock(lock_fd, LOCK_EX) != 0) {
        ::close(lock_fd);
        Log::Warn("Preferences: cannot lock " + lock_path + " (" + ErrnoText() + ")");
    }
    struct Unlock {
        int fd;
        ~Unlock() {
            if (fd >= 0) ::close(fd);  // closing releases the lock
        }
    } unlock{lock_fd};
    // Mending has no changes to lay over, but it still takes this path so that parsing the file
    // again drops the unreadable lines.
    if (!damaged_in_place_ && (mending || !changes_.empty())) {
        std::string disk;
        std::map<std::string, Entry> merged;
        std::string problem;
        // Say the file held a=1 and b=2, this store set a to 3, and another process has since
        // saved b=5. The merge gives a=3 and b=5, and entries_ takes both, so getters now see the
        // other process's value. If the file cannot be read or parsed, entries_ is written as it
        // stands.
        if (ReadWhole(path_, disk) && Parse(disk, merged, problem, nullptr)) {
            for (const auto& [key, change] : changes_) {
                if (change)
                    merged[key] = *change;
                else
                    merged.erase(key);
            }
            entries_ = std::move(merged);
        }
    }

    std::string text(kHeader);
    text += '\n';
    for (const auto& [key, e] : entries_) {
        text += e.is_float ? "f " : "i ";
        text += key;
        text += ' ';
        text += e.is_float ? Format(e.f) : Format(e.i);
        text += '\n';
    }

    // A name of this process's own: two copies never write into each other's half-made file.
    static std::atomic<unsigned> serial{0};
    const std::string tmp =
        path_ + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
    auto fail = [&](const std::string& what) {
        Log::Error("Preferences: cannot save " + path_ + ": " + what + " (" + ErrnoText() + ")");
        std::remove(tmp.c_str());
        return false;
    };

    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return fail("cannot create " + tmp);
    // The data is forced to disk before the rename; otherwise a power cut could leave the final
    // name on an incomplete file.
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size() &&
                         std::fflush(f) == 0 && ::fsync(fileno(f)) == 0;
    // fclose comes first in the test so that the stream is closed even when writing failed.
    if (std::fclose(f) != 0 || !written) return fail("cannot write " + tmp);
    if (std::rename(tmp.c_str(), path_.c_str()) != 0) return fail("cannot replace the file");

    // The rename is durable only once the folder's entry is on disk.
    const int dir = ::open(folder_.empty() ? "." : folder_.c_str(), O_RDONLY | O_DIRECTORY);
    // Some file systems answer EINVAL because they cannot sync a folder, so that is let pass.
    // Other errors only warn, as the new file is already in place.
    if (dir < 0 || (::fsync(dir) != 0 && errno != EINVAL)) {
        Log::Warn("Preferences: saved " + path_ + " but cannot flush its folder (" + ErrnoText() +
                  ")");
    }
    if (dir >= 0) ::close(dir);
    // Reached only after the rename, so a failed save keeps its changes for the next one to merge.
    changes_.clear();
    return true;
}

std::string PreferenceStore::DefaultFolder() {
    if (char* p = SDL_GetPrefPath("piecewise", "Piecewise")) {
        std::string folder(p);
        SDL_free(p);
        return folder;
    }
    std::error_code ec;
    std::string fallback = (fs::current_path(ec) / "piecewise-prefs").string();
    Log::Warn(std::string("Preferences: no per-user folder (") + SDL_GetError() + "), using " +
              fallback);
    return fallback;
}

PreferenceStore& PreferenceStore::Global() {
    GlobalState& g = Globals();
    std::lock_guard lock(g.mutex);
    if (!g.store)
        g.store = std::make_unique<PreferenceStore>(g.folder.empty() ? DefaultFolder() : g.folder);
    return *g.store;
}

void PreferenceStore::SetGlobalFolder(std::string folder) {
    GlobalState& g = Globals();
    std::lock_guard lock(g.mutex);
    g.folder = folder;
    // Before first use only the folder name is kept, for Global() to open. Afterwards the same
    // object is reopened in place, which is what keeps references to it valid.
    if (g.store) {
        std::lock_guard store_lock(g.store->mutex_);
        g.store->Open(std::move(folder));
    }
}

}  // namespace pw
