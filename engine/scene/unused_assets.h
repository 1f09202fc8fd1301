// Lets go of the assets that no scene uses any more. A world system: once a scene has gone (at
// the end of the frame after the switch), the asset database forgets every loaded asset that
// nothing holds, so the pictures, sounds and sheets of a scene left behind go with it; a later
// scene that asks for them loads them again. Assets still held (by the new scene, by objects that
// survive loads, by a scene being built in the background) stay shared.
#pragma once

#include "engine/core/world.h"

namespace pw {

class AssetDatabase;

class UnusedAssetRelease : public WorldSystem {
  public:
    explicit UnusedAssetRelease(AssetDatabase& db);
    UnusedAssetRelease();  // the global database
    void SceneUnloading(Scene& scene) override;
    void EndFrame() override;
    // Assets forgotten so far.
    size_t Released() const { return released_; }

  private:
    AssetDatabase& db_;
    bool scene_gone_ = false;
    size_t released_ = 0;
};

}  // namespace pw
