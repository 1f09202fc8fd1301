/*
 * Makes the render components and two asset types known by name and by type: each component is
 * registered under a string with its settable members, and loaders for Material and AnimationCurve
 * go to the AssetDatabase. Everything runs inside one call_once, so repeated calls add nothing
 * twice.
 */
#include <mutex>

#include "engine/core/anim_curve.h"
#include "engine/render/camera.h"
#include "engine/render/material.h"
#include "engine/render/particles.h"
#include "engine/render/renderer.h"
#include "engine/render/sprite_renderer.h"
#include "engine/render/text_label.h"
#include "engine/scene/asset_database.h"
#include "engine/scene/registry.h"

namespace pw {

// Can be called from several places or threads: a caller that arrives during the first run waits
// until it is complete.
void RegisterRenderTypes() {
    static std::once_flag once;
    std::call_once(once, [] {
        auto& reg = ComponentRegistry::Global();
        reg.Register<Camera>("Camera")
            .Field("orthographicSize", &Camera::orthographicSize)
            .Field("backgroundColor", &Camera::backgroundColor)
            .Field("nearClipPlane", &Camera::nearClipPlane)
            .Field("farClipPlane", &Camera::farClipPlane);
        reg.Register<SpriteRenderer>("SpriteRenderer")
            .Field("sprite", &SpriteRenderer::sprite)
            .Field("material", &SpriteRenderer::material)
            .Field("color", &SpriteRenderer::color)
            .Field("sortOrder", &SpriteRenderer::sortOrder)
            .Field("flipX", &SpriteRenderer::flipX)
            .Field("flipY", &SpriteRenderer::flipY);
        // The cached picture in the label's native member is not listed; DrawText rebuilds it when
        // it is missing or no longer matches.
        reg.Register<TextLabel>("TextLabel")
            .Field("text", &TextLabel::text)
            .Field("fontSize", &TextLabel::fontSize)
            .Field("color", &TextLabel::color)
            .Field("alignment", &TextLabel::alignment)
            .Field("verticalAlignment", &TextLabel::verticalAlignment)
            .Field("screenSpace", &TextLabel::screenSpace)
            .Field("screenAnchor", &TextLabel::screenAnchor)
            .Field("sortOrder", &TextLabel::sortOrder)
            .Field("fontPath", &TextLabel::fontPath);
        // These are the emitter's settings; the live particles that ItemLook walks through are not
        // registered as a field.
        reg.Register<ParticleEmitter>("ParticleEmitter")
            .Field("lifetime", &ParticleEmitter::lifetime)
            .Field("startSpeed", &ParticleEmitter::startSpeed)
            .Field("startSize", &ParticleEmitter::startSize)
            .Field("startColor", &ParticleEmitter::startColor)
            .Field("emissionRate", &ParticleEmitter::emissionRate)
            .Field("maxParticles", &ParticleEmitter::maxParticles)
            .Field("sprite", &ParticleEmitter::sprite)
            .Field("material", &ParticleEmitter::material)
            .Field("sortOrder", &ParticleEmitter::sortOrder)
            .Field("simulationSpace", &ParticleEmitter::simulationSpace)
            .Field("playing", &ParticleEmitter::playing)
            .Field("gravity", &ParticleEmitter::gravity);
        // The template argument picks the asset type each loader serves. Loaders share the once
        // block, so components and the assets they refer to become known together.
        auto& db = AssetDatabase::Global();
        db.RegisterLoader<Material>(LoadMaterialAsset);
        db.RegisterLoader<AnimationCurve>(LoadAnimationCurveAsset);
    });
}

}  // namespace pw
