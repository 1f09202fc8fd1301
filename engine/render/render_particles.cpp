#include "engine/render/renderer_impl.h"

namespace pw {

void Renderer::Impl::DrawParticles(const DrawItem& it) {
    auto* em = static_cast<ParticleEmitter*>(it.component);
    if (em->Particles().empty()) return;
    std::shared_ptr<Sprite> sp = em->sprite ? em->sprite : DefaultParticleSprite();
    if (!sp->texture || sp->rect.w <= 0 || sp->rect.h <= 0) return;
    const Texture& tex = *sp->texture;
    NativeTexture* nt = Upload(tex);
    if (!nt) return;
    float u0 = sp->rect.x / tex.Width(), u1 = (sp->rect.x + sp->rect.w) / tex.Width();
    float v0 = 1.f - sp->rect.y / tex.Height();
    float v1 = 1.f - (sp->rect.y + sp->rect.h) / tex.Height();
    const SDL_FPoint uv[4] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
    float aspect = sp->rect.h / sp->rect.w;
    const Material* m = em->material.get();
    SDL_BlendMode blend =
        !m || m->kind == Material::Kind::Additive ? SDL_BLENDMODE_ADD : SDL_BLENDMODE_BLEND;
    Rgba mat = m ? m->color : Rgba::White();
    bool local = em->simulationSpace == ParticleEmitter::SimulationSpace::Local;
    // A round glow looks the same however it is turned, so it is drawn upright.
    const bool round = nt->round && sp->rect.x == 0 && sp->rect.y == 0 &&
                       sp->rect.w == tex.Width() && sp->rect.h == tex.Height();
    // Particles of a size drawn again and again share their copies.
    const Art art{nt->texture, nt->content, nt->opaque};
    for (const Particle& p : em->Particles()) {
        if (!(p.size > 0.f)) continue;
        float hw = p.size * 0.5f, hh = hw * aspect;
        SDL_Color c = ToColor(Multiply(ParticleEmitter::DrawColor(p), mat));
        // An unturned particle keeps exact corners, so it stays an upright rectangle.
        float cs = 1.f, sn = 0.f;
        if (p.rotation != 0.f && !round) {
            cs = std::cos(p.rotation * kDeg2Rad);
            sn = std::sin(p.rotation * kDeg2Rad);
        }
        // Corners in the simulation space: a Local emitter's go through its object's
        // transform, so they move, turn and scale with it.
        const float xs[4] = {-hw, hw, hw, -hw};
        const float ys[4] = {-hh, -hh, hh, hh};
        SDL_FPoint pts[4];
        for (int i = 0; i < 4; ++i) {
            float x = p.position.x + xs[i] * cs - ys[i] * sn;
            float y = p.position.y + xs[i] * sn + ys[i] * cs;
            pts[i] = ToScreen(local ? it.origin + it.ex * x + it.ey * y : Vec3{x, y, 0});
        }
        Quad(art, blend, pts, uv, c);
    }
}

}  // namespace pw
