#include "engine/scene/scene_preload.h"

#include <future>
#include <memory>
#include <mutex>
#include <typeindex>
#include <vector>

#include "engine/core/scene_object.h"
#include "engine/render/texture.h"
#include "engine/scene/asset_database.h"
#include "engine/scene/scene.h"

namespace pw {

namespace {

struct Built {
    std::unique_ptr<Scene> scene;
    std::string error;
};

// Shared by the copies of the returned factory (a world copies its factory for background loads).
struct Preload {
    std::mutex mutex;
    std::string name;
    std::future<Built> built;  // invalid once handed over
};

void PrepareTree(SceneObject* o) {
    for (size_t i = 0; i < o->ComponentCount(); ++i) o->ComponentAt(i)->Prepare();
    for (size_t i = 0; i < o->ChildCount(); ++i) PrepareTree(o->Child(i));
}

void PrepareComponents(Scene& scene) {
    for (size_t i = 0; i < scene.RootCount(); ++i) PrepareTree(scene.Root(i));
}

}  // namespace

SceneFactory PreloadScene(SceneFactory factory, const std::string& name) {
    auto preload = std::make_shared<Preload>();
    preload->name = name;
    preload->built = std::async(std::launch::async, [factory, name] {
        Built out;
        // Pictures the game reads rather than only draws (sheets marked readable) are read at
        // set-up, in the first frame: decoded ahead, that frame does not wait for them. Each
        // starts decoding as soon as its sheet is loaded, beside the rest of the build. Art that
        // is only drawn is left to the frame that draws it, which may not draw all of it.
        std::vector<std::future<void>> decoding;
        AssetUseRecord used([&](std::type_index type, const std::shared_ptr<void>& asset) {
            if (type != std::type_index(typeid(Texture))) return;
            auto texture = std::static_pointer_cast<Texture>(asset);
            if (!texture->releaseAfterUpload && !texture->Resident())
                decoding.push_back(
                    std::async(std::launch::async, [texture] { texture->DecodeAhead(); }));
        });
        out.scene = factory(name, out.error);
        if (out.scene) PrepareComponents(*out.scene);
        for (auto& d : decoding) d.wait();
        // A picture first met through a sheet that only draws it and marked readable by a later
        // one was not started above.
        if (out.scene)
            for (const auto& texture : used.Uses().Of<Texture>())
                if (!texture->releaseAfterUpload) texture->DecodeAhead();
        return out;
    });
    return [factory = std::move(factory), preload](const std::string& wanted,
                                                   std::string& error) -> std::unique_ptr<Scene> {
        std::future<Built> built;
        {
            std::lock_guard lock(preload->mutex);
            if (preload->built.valid()) built = std::move(preload->built);
        }
        if (built.valid()) {
            Built b = built.get();
            if (wanted == preload->name) {
                if (!b.scene) error = b.error;
                return std::move(b.scene);
            }
        }
        return factory(wanted, error);
    };
}

}  // namespace pw
