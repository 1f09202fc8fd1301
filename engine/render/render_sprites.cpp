/*
 * Places sprites on screen and draws them according to their material. DrawSprite gets the local
 * box from BoxOf, gives up early if SpriteReaches finds it out of view, and then draws a quad, an
 * effect made from the sprite's alpha, or both.
 */
#include "engine/render/renderer_impl.h"

#include <tuple>
#include <utility>

namespace pw {

namespace {

// The sprite's rectangle in its object's local space, placed by its pivot and flips.
struct LocalBox {
    float x0, y0, x1, y1;
};

// Divides by pixels_per_unit, so callers must first check that it is positive. A 32 x 32 rectangle
// with pivot (16, 0) at 16 pixels per unit gives x from -1 to 1 and y from 0 to 2.
LocalBox BoxOf(const SpriteRenderer& r) {
    const Sprite& s = *r.sprite;
    const float ppu_s = s.pixels_per_unit;
    LocalBox b{-s.pivot.x / ppu_s, -s.pivot.y / ppu_s, (s.rect.w - s.pivot.x) / ppu_s,
               (s.rect.h - s.pivot.y) / ppu_s};
    // Mirrors about the pivot and keeps x0 the smaller: -0.5 to 1.5 becomes -1.5 to 0.5. The
    // picture itself is turned by DrawSprite swapping its texture coordinates.
    if (r.flipX) std::tie(b.x0, b.x1) = std::pair(-b.x1, -b.x0);
    if (r.flipY) std::tie(b.y0, b.y1) = std::pair(-b.y1, -b.y0);
    return b;
}

}  // namespace

bool Renderer::Impl::SpriteReaches(const DrawItem& it) const {
    auto* r = static_cast<const SpriteRenderer*>(it.component);
    if (r->sprite->pixels_per_unit <= 0.f) return false;
    const auto [x0, y0, x1, y1] = BoxOf(*r);
    // An outline or a shadow reaches a little beyond its sprite, so the box on screen is widened
    // by its own size.
    const float xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
    float minx = 0, maxx = 0, miny = 0, maxy = 0;
    for (int i = 0; i < 4; ++i) {
        const SDL_FPoint q = ToScreen(it.origin + it.ex * xs[i] + it.ey * ys[i]);
        minx = i ? std::min(minx, q.x) : q.x;
        maxx = i ? std::max(maxx, q.x) : q.x;
        miny = i ? std::min(miny, q.y) : q.y;
        maxy = i ? std::max(maxy, q.y) : q.y;
    }
    // A box of 40 x 100 pixels gets 100 on every side, so one that ends at x = -60 still counts as
    // in view.
    const float reach = std::max(maxx - minx, maxy - miny);
    return !(maxx + reach < 0 || maxy + reach < 0 || minx - reach > width || miny - reach > height);
}

void Renderer::Impl::DrawSprite(const DrawItem& it) {
    auto* r = static_cast<SpriteRenderer*>(it.component);
    const Sprite& s = *r->sprite;
    const Texture& tex = *s.texture;
    if (s.pixels_per_unit <= 0.f || tex.Width() <= 0 || tex.Height() <= 0) return;
    const Material* m = r->material.get();
    Material::Kind kind = m ? m->kind : Material::Kind::Sprite;

    const auto [x0, y0, x1, y1] = BoxOf(*r);
    float u0 = s.rect.x / tex.Width(), u1 = (s.rect.x + s.rect.w) / tex.Width();
    // Sprite rectangles count rows from the bottom, texture coordinates from the top: y 0 and
    // height 16 in a texture 64 high give v0 = 1 and v1 = 0.75.
    float v0 = 1.f - s.rect.y / tex.Height(), v1 = 1.f - (s.rect.y + s.rect.h) / tex.Height();
    if (r->flipX) std::swap(u0, u1);
    if (r->flipY) std::swap(v0, v1);
    // Corners in the order bottom-left, bottom-right, top-right, top-left.
    const SDL_FPoint uv[4] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};

    // Tested before the texture is fetched, so a sprite out of view causes no upload here.
    if (!SpriteReaches(it)) return;
    // A shadow is drawn from its own texture, made from the sprite's alpha on the CPU.
    NativeTexture* nt = kind == Material::Kind::Shadow ? Native(tex) : Upload(tex);
    if (!nt) return;

    Rgba mat = m ? m->color : Rgba::White();
    Rgba tint = Multiply(r->color, mat);
    const Art art{nt->texture, nt->content, nt->opaque};
    switch (kind) {
        case Material::Kind::Sprite:
            LocalQuad(it, art, SDL_BLENDMODE_BLEND, x0, y0, x1, y1, uv, ToColor(tint));
            break;
        case Material::Kind::Additive:
            LocalQuad(it, art, SDL_BLENDMODE_ADD, x0, y0, x1, y1, uv, ToColor(tint));
            break;
        case Material::Kind::Outline: {
            SDL_Color c = ToColor(tint);
            float width = 0.f;
            // The outline goes first so that the sprite covers its inner part. PrepareEffects
            // repeats these tests to make effects ahead, so change both together.
            if (c.a > 0 && EffectAmount(*m, width))
                if (Effect* e = EffectOf(tex, *nt, kind, width, s.rect)) DrawEffect(it, *r, *e, c);
            LocalQuad(it, art, SDL_BLENDMODE_BLEND, x0, y0, x1, y1, uv, ToColor(mat));
            break;
        }
        case Material::Kind::Shadow: {
            SDL_Color c = ToColor(tint);
            if (c.a == 0) break;
            float softness = 0.f;
            // The result can be ignored: for a shadow it is true, and a softness that is not
            // finite becomes 0.
            EffectAmount(*m, softness);
            if (Effect* e = EffectOf(tex, *nt, kind, softness, s.rect)) DrawEffect(it, *r, *e, c);
            break;
        }
    }
}

}  // namespace pw
