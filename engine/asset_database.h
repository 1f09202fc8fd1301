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
#include <utility>

namespace pw {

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
    // Puts an asset in the cache under a path (assets made in code, tests).
    template <class T>
    void Put(const std::string& path, std::shared_ptr<T> asset) {
        std::lock_guard lock(mutex_);
        cache_[{std::type_index(typeid(T)), path}] = std::move(asset);
    }
    // Forgets every cached asset (holders keep theirs); the loaders stay.
    void Clear();

  private:
    std::shared_ptr<void> LoadRaw(std::type_index type, const std::string& path,
                                  std::string& error);
    std::recursive_mutex mutex_;
    std::condition_variable_any loaded_;
    std::map<std::type_index, Loader> loaders_;
    std::map<std::pair<std::type_index, std::string>, std::shared_ptr<void>> cache_;
    // Assets being loaded right now, with the thread that loads each.
    std::map<std::pair<std::type_index, std::string>, std::thread::id> loading_;
};

template <class T>
std::shared_ptr<T> LoadAssetFor(AssetDatabase& db, const std::string& path, std::string& error) {
    return db.Load<T>(path, error);
}

}  // namespace pw
