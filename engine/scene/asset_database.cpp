#include "engine/scene/asset_database.h"

#include <exception>

namespace pw {

namespace {
// Where this thread reports the assets it is handed: the innermost use record, or the parts of
// the asset whose loader runs on this thread.
thread_local AssetUses* t_uses = nullptr;

// Lets a loader's nested loads be collected as its parts, whatever way the loader leaves.
class CollectParts {
  public:
    explicit CollectParts(AssetUses& parts) : outer_(std::exchange(t_uses, &parts)) {}
    ~CollectParts() { t_uses = outer_; }
    CollectParts(const CollectParts&) = delete;
    CollectParts& operator=(const CollectParts&) = delete;

  private:
    AssetUses* outer_;
};
}  // namespace

void AssetUses::Add(std::type_index type, const std::shared_ptr<void>& asset) {
    if (!asset || !seen_.insert(asset.get()).second) return;
    list_.emplace_back(type, asset);
    if (watcher_) watcher_(type, asset);
}

AssetUseRecord::AssetUseRecord(AssetUses::Watcher watcher)
    : uses_(std::move(watcher)), outer_(std::exchange(t_uses, &uses_)) {}

AssetUseRecord::~AssetUseRecord() {
    t_uses = outer_;
    if (outer_)
        for (auto& [type, asset] : uses_.All()) outer_->Add(type, asset);
}

AssetDatabase& AssetDatabase::Global() {
    static AssetDatabase db;
    return db;
}

void AssetDatabase::Clear() {
    std::lock_guard lock(mutex_);
    cache_.clear();
}

size_t AssetDatabase::ReleaseUnused() {
    size_t released = 0;
    std::lock_guard lock(mutex_);
    // An asset that only the cache holds may hold others (a sheet its sprites): forgetting it can
    // leave those unused in turn, so the sweep runs until nothing more goes. (The lock is a
    // recursive one: an asset going may reach the database on this thread.)
    for (bool again = true; again;) {
        again = false;
        for (auto it = cache_.begin(); it != cache_.end();) {
            if (!it->second.put && it->second.asset.use_count() == 1) {
                it = cache_.erase(it);
                ++released;
                again = true;
            } else {
                ++it;
            }
        }
    }
    return released;
}

size_t AssetDatabase::CachedCount() const {
    std::lock_guard lock(mutex_);
    return cache_.size();
}

std::shared_ptr<void> AssetDatabase::LoadRaw(std::type_index type, const std::string& path,
                                             std::string& error) {
    if (path.empty()) {
        error = "empty asset path";
        return nullptr;
    }
    const auto key = std::make_pair(type, path);
    // Tells whoever records on this thread about the asset and what it is made of.
    auto report = [type](const std::shared_ptr<void>& asset, const std::vector<Part>& parts) {
        if (!t_uses) return;
        t_uses->Add(type, asset);
        for (const Part& p : parts) t_uses->Add(p.type, p.asset.lock());
    };
    Loader loader;
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (auto hit = cache_.find(key); hit != cache_.end()) {
                Entry found = hit->second;
                lock.unlock();
                report(found.asset, found.parts);
                return found.asset;
            }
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
    AssetUses made_of;
    try {
        CollectParts collect(made_of);
        asset = loader(*this, path, load_error);
    } catch (const std::exception& e) {
        asset.reset();
        load_error = "\"" + path + "\": " + e.what();
    }

    Entry stored;
    {
        std::lock_guard lock(mutex_);
        loading_.erase(key);
        if (asset) {
            Entry fresh{asset, {}};
            for (auto& [t, a] : made_of.All()) fresh.parts.push_back(Part{t, a});
            // Put() may have stored the path meanwhile; the stored asset wins so everyone shares
            // it.
            stored = cache_.emplace(key, std::move(fresh)).first->second;
        } else {
            error = load_error.empty() ? "\"" + path + "\" could not be loaded" : load_error;
        }
        loaded_.notify_all();
    }
    if (stored.asset) report(stored.asset, stored.parts);
    return stored.asset;
}

}  // namespace pw
