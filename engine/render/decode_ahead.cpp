/*
 * Walks the world's sprite renderers and particle emitters once, on the calling thread, and starts
 * one task per distinct texture that still has to be decoded. The futures are kept so that
 * destruction can wait for the tasks.
 */
#include "engine/render/decode_ahead.h"

#include <memory>
#include <unordered_set>

#include "engine/core/world.h"
#include "engine/render/particles.h"
#include "engine/render/sprite.h"
#include "engine/render/sprite_renderer.h"
#include "engine/render/texture.h"

namespace pw {

DecodeAhead::DecodeAhead(const World& world, const std::function<bool(SpriteRenderer&)>& shown) {
    std::unordered_set<const Texture*> seen;
    auto start = [&](const std::shared_ptr<Sprite>& sprite) {
        if (!sprite || !sprite->texture) return;
        // The task holds its own copy of this pointer, so the texture outlives the decode even if
        // the sprite lets go of it meanwhile.
        std::shared_ptr<Texture> texture = sprite->texture;
        if (texture->Resident() || !texture->Reloadable() || texture->GivenUp() ||
            !seen.insert(texture.get()).second)
            return;
        // DecodeAhead leaves pixels alone that an upload gives up after this look.
        running_.push_back(std::async(std::launch::async, [texture] { texture->DecodeAhead(); }));
    };
    for (SpriteRenderer* r : world.FindObjectsOfType<SpriteRenderer>())
        if (r->Enabled() && (!shown || shown(*r))) start(r->sprite);
    for (const ParticleEmitter* e : world.FindObjectsOfType<ParticleEmitter>())
        if (e->Enabled()) start(e->sprite);
}

DecodeAhead::~DecodeAhead() {
    for (auto& r : running_) r.wait();
}

}  // namespace pw
