#include "engine/scene/unused_assets.h"

#include "engine/scene/asset_database.h"

namespace pw {

UnusedAssetRelease::UnusedAssetRelease(AssetDatabase& db) : db_(db) {}

UnusedAssetRelease::UnusedAssetRelease() : UnusedAssetRelease(AssetDatabase::Global()) {}

void UnusedAssetRelease::SceneUnloading(Scene&) {
    // Its objects still hold their assets now; the sweep waits for the next frame's end.
    scene_gone_ = true;
}

void UnusedAssetRelease::EndFrame() {
    if (!scene_gone_) return;
    scene_gone_ = false;
    released_ += db_.ReleaseUnused();
}

}  // namespace pw
