// Persistent preferences: integer and float values by key, kept in one small text file that is
// replaced atomically on Save(), so a crash or power cut leaves either the old or the new file.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace pw {

class PreferenceStore {
  public:
    // Loads <folder>/prefs.txt; the folder is created when missing. A missing file gives an empty
    // store; an unreadable one, or one that is not a preference file, gives an empty store too, is
    // renamed to prefs.txt.corrupt-<unix time> so nothing is lost, and is reported on the log.
    // Lines that cannot be read cost only their own keys: the file as it was is copied to that
    // name, logged, and written again without them.
    explicit PreferenceStore(std::string folder);
    PreferenceStore(const PreferenceStore&) = delete;
    PreferenceStore& operator=(const PreferenceStore&) = delete;

    // A key's value, or `def` when the key is missing or holds the other type.
    int GetInt(const std::string& key, int def = 0) const;
    float GetFloat(const std::string& key, float def = 0.f) const;
    // Keys are non-empty and hold no whitespace or control characters; floats are finite. Other
    // keys and values are refused with a log line. Setting a key replaces its value and type.
    void SetInt(const std::string& key, int value);
    void SetFloat(const std::string& key, float value);
    bool HasKey(const std::string& key) const;
    enum class Type { Missing, Int, Float };
    Type TypeOf(const std::string& key) const;
    void DeleteKey(const std::string& key);

    // Writes every value to disk now. False (and a log line) when the file cannot be written;
    // the values stay in the store for the next try.
    bool Save();

    // For values the file holds that its reader cannot use (of the wrong type, out of range):
    // copies the file as it is on disk to prefs.txt.corrupt-<unix time> and logs one line naming
    // `why` and the copy. When no copy can be made, later saves leave the file alone as they do
    // for a damaged one. False when there was nothing to copy or the copy failed.
    bool KeepCopyAside(const std::string& why);

    const std::string& Path() const { return path_; }
    const std::string& Folder() const { return folder_; }

    // The platform's per-user folder for the game's preferences.
    static std::string DefaultFolder();
    // The store the game uses, on the folder set with SetGlobalFolder or else DefaultFolder().
    static PreferenceStore& Global();
    // Points the global store at a folder. After first use the store reloads from there; the
    // reference from Global() stays valid.
    static void SetGlobalFolder(std::string folder);

    static bool IsValidKey(const std::string& key);

  private:
    struct Entry {
        bool is_float = false;
        int i = 0;
        float f = 0.f;
    };
    void Open(std::string folder);  // caller holds mutex_
    // Reads the file's text; false with `problem` set when it is not a preference file at all
    // (empty, or not of this format). Lines that cannot be read are left out, their keys missing,
    // and named in `bad_lines` (empty when there were none).
    static bool Parse(std::string_view text, std::map<std::string, Entry>& out,
                      std::string& problem, std::string* bad_lines);
    void Load();
    bool KeepAside(const std::string& why);
    // Writes `text` (the file as it was read) to a free aside name and logs why; on failure
    // marks the file as not to be overwritten. Caller holds mutex_.
    bool CopyAside(const std::string& text, const std::string& why);
    std::string AsideName() const;  // a free prefs.txt.corrupt-<unix time>[-n], or ""
    // `mending`: the file on disk is written again even when nothing changed (without the lines
    // that could not be read).
    bool SaveLocked(bool mending);

    mutable std::mutex mutex_;
    std::string folder_;
    std::string path_;
    std::map<std::string, Entry> entries_;
    // Keys set (or deleted: empty) since the last load or save; a save lays them over the file.
    std::map<std::string, std::optional<Entry>> changes_;
    // A damaged file that could not be renamed: saving must not write over it.
    bool damaged_in_place_ = false;
};

}  // namespace pw
