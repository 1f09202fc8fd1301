#include "engine/asset_database.h"

#include <exception>

namespace pw {

AssetDatabase& AssetDatabase::Global() {
    static AssetDatabase db;
    return db;
}

void AssetDatabase::Clear() {
    std::lock_guard lock(mutex_);
    cache_.clear();
}

std::shared_ptr<void> AssetDatabase::LoadRaw(std::type_index type, const std::string& path,
                                             std::string& error) {
    if (path.empty()) {
        error = "empty asset path";
        return nullptr;
    }
    const auto key = std::make_pair(type, path);
    Loader loader;
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (auto hit = cache_.find(key); hit != cache_.end()) return hit->second;
            auto busy = loading_.find(key);
            if (busy == loading_.end()) break;
            if (busy->second == std::this_thread::get_id()) {
                error = "\"" + path + "\" needs itself to load";
                return nullptr;
            }
            // Another thread loads it: wait, then take its result (or try ourselves if it failed).
            loaded_.wait(lock);
        }
        auto it = loaders_.find(type);
        if (it == loaders_.end()) {
            error = "no loader for the asset type of \"" + path + "\"";
            return nullptr;
        }
        loader = it->second;
        loading_[key] = std::this_thread::get_id();
    }

    // Decoding a picture can take a while: other threads keep using the cache meanwhile, and a
    // loader may load the assets it is made of through this database.
    std::shared_ptr<void> asset;
    std::string load_error;
    try {
        asset = loader(*this, path, load_error);
    } catch (const std::exception& e) {
        asset.reset();
        load_error = "\"" + path + "\": " + e.what();
    }

    std::lock_guard lock(mutex_);
    loading_.erase(key);
    if (asset) {
        // Put() may have stored the path meanwhile; the stored asset wins so everyone shares it.
        asset = cache_.emplace(key, asset).first->second;
    } else {
        error = load_error.empty() ? "\"" + path + "\" could not be loaded" : load_error;
    }
    loaded_.notify_all();
    return asset;
}

}  // namespace pw
