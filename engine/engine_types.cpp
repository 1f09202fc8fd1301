#include "engine/engine_types.h"

#include <mutex>

#include "engine/asset_database.h"
#include "engine/asset_loaders.h"
#include "engine/renderer.h"

namespace pw {

// Defined by the physics and audio modules.
void RegisterPhysicsTypes();
void RegisterAudioTypes();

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
