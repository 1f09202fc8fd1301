/*
 * Registers the engine's asset loaders and its render, physics and audio types, once per process
 * however often and from whichever thread it is called.
 */
#include "engine/engine_types.h"

#include <mutex>

#include "engine/asset_database.h"
#include "engine/asset_loaders.h"
#include "engine/audio.h"
#include "engine/physics.h"
#include "engine/renderer.h"

namespace pw {

void RegisterEngineTypes() {
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterAssetLoaders(AssetDatabase::Global());
        RegisterRenderTypes();
        RegisterPhysicsTypes();
        RegisterAudioTypes();
    });
}

}  // namespace pw
