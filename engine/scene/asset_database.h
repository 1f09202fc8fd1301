// Loads assets (textures, sprites, sound clips, materials, curves ...) by path, once each, through
// loaders registered per asset type. Paths are relative to the streaming-asset area; a sprite of a
// sprite sheet is named "sheet.json#sprite".
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <typeindex>
#include <unordered_set>
#include <utility>
#include <vector>

namespace pw {

// Assets, each listed once, in the order they were first handed out.
class AssetUses {
  public:
    using Watcher = std::function<void(std::type_index, const std::shared_ptr<void>&)>;
    // Told of each asset as it joins the list.
    explicit AssetUses(Watcher watcher = nullptr) : watcher_(std::move(watcher)) {}
    void Add(std::type_index type, const std::shared_ptr<void>& asset);
    template <class T>
    std::vector<std::shared_ptr<T>> Of() const {
        std::vector<std::shared_ptr<T>> out;
        for (auto& [type, asset] : list_)
            if (type == std::type_index(typeid(T)))
                out.push_back(std::static_pointer_cast<T>(asset));
        return out;
    }
    const std::vector<std::pair<std::type_index, std::shared_ptr<void>>>& All() const {
        return list_;
    }

  private:
    std::vector<std::pair<std::type_index, std::shared_ptr<void>>> list_;
    std::unordered_set<const void*> seen_;
    Watcher watcher_;
};

// While it lives, records every asset that any AssetDatabase hands out on the creating thread,
// together with the assets each was made of (a sprite's texture, even when the sprite came from
// the cache). A background scene load keeps one to find the pictures its scene will draw.
// Records nest: an inner one passes what it saw on to the outer one when it ends. A watcher, when
// given, hears of each asset as it is first recorded (on the recording thread), so that work on it
// can begin while the rest is still loading.
class AssetUseRecord {
  public:
    explicit AssetUseRecord(AssetUses::Watcher watcher = nullptr);
    ~AssetUseRecord();
    AssetUseRecord(const AssetUseRecord&) = delete;
    AssetUseRecord& operator=(const AssetUseRecord&) = delete;
    const AssetUses& Uses() const { return uses_; }

  private:
    AssetUses uses_;
    AssetUses* outer_;
};

class AssetDatabase {
  public:
    using Loader = std::function<std::shared_ptr<void>(AssetDatabase& db, const std::string& path,
                                                       std::string& error)>;

    // The database the game's scenes load through.
    static AssetDatabase& Global();

    template <class T>
    void RegisterLoader(
        std::function<std::shared_ptr<T>(AssetDatabase&, const std::string&, std::string&)>
            loader) {
        std::lock_guard lock(mutex_);
        loaders_[std::type_index(typeid(T))] = [loader](AssetDatabase& db, const std::string& p,
                                                        std::string& e) {
            return std::static_pointer_cast<void>(loader(db, p, e));
        };
    }

    // The asset, loaded on first use and shared afterwards; nullptr with `error` set on failure
    // (failures are not remembered: a later call tries again). Safe to call from a background
    // scene load: loaders run outside the lock, and a caller asking for an asset that another
    // thread is loading waits for that load instead of loading it twice.
    template <class T>
    std::shared_ptr<T> Load(const std::string& path, std::string& error) {
        return std::static_pointer_cast<T>(LoadRaw(std::type_index(typeid(T)), path, error));
    }
    // Puts an asset in the cache under a path (assets made in code, tests). It stays there until
    // Clear, used or not.
    template <class T>
    void Put(const std::string& path, std::shared_ptr<T> asset) {
        std::lock_guard lock(mutex_);
        cache_[{std::type_index(typeid(T)), path}] = Entry{std::move(asset), {}, true};
    }
    // Forgets every cached asset (holders keep theirs); the loaders stay.
    void Clear();
    // Forgets the loaded assets that nothing but the cache holds (nor any asset that is still
    // held), so that they, and the pixels or samples they keep, go; asked for again, they are
    // loaded again. Returns how many were forgotten.
    size_t ReleaseUnused();
    // Assets in the cache now.
    size_t CachedCount() const;

  private:
    // A cached asset and the assets its loader loaded through this database, at any depth
    // (held weakly: they live as long as the asset keeps them).
    struct Part {
        std::type_index type;
        std::weak_ptr<void> asset;
    };
    struct Entry {
        std::shared_ptr<void> asset;
        std::vector<Part> parts;
        bool put = false;  // by Put: kept until Clear
    };

    std::shared_ptr<void> LoadRaw(std::type_index type, const std::string& path,
                                  std::string& error);
    mutable std::recursive_mutex mutex_;
    std::condition_variable_any loaded_;
    std::map<std::type_index, Loader> loaders_;
    std::map<std::pair<std::type_index, std::string>, Entry> cache_;
    // Assets being loaded right now, with the thread that loads each.
    std::map<std::pair<std::type_index, std::string>, std::thread::id> loading_;
};

template <class T>
std::shared_ptr<T> LoadAssetFor(AssetDatabase& db, const std::string& path, std::string& error) {
    return db.Load<T>(path, error);
}

}  // namespace pw
