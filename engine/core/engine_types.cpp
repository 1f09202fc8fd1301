/*
 * Runs the engine's registration steps under one once_flag, so that simultaneous callers register
 * a single time and each returns only when the work is done.
 */
#include "engine/core/engine_types.h"

#include <mutex>

#include "engine/audio/audio.h"
#include "engine/physics/physics.h"
#include "engine/render/renderer.h"
#include "engine/scene/asset_database.h"
#include "engine/scene/asset_loaders.h"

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
