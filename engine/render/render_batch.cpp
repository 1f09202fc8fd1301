#include "engine/render/renderer_impl.h"

#include "engine/core/check.h"

namespace pw {

namespace {

// SDL's software rasteriser finds a pixel's texel as (texel position x twice the triangle's area
// in half pixels) in a 32-bit integer, which overflows for a large triangle far into a wide
// texture (a backdrop or piece sheet drawn on a tall screen) and then reads outside the texture;
// its edge products overflow the same way for a huge triangle. Quads are split until those
// products stay well inside the range.
constexpr double kMaxTexelTimesArea = double(1 << 30);
constexpr int kMaxSplits = 10;

SDL_FPoint Bilinear(const SDL_FPoint q[4], float s, float t) {
    const float ax = q[0].x + (q[1].x - q[0].x) * s, ay = q[0].y + (q[1].y - q[0].y) * s;
    const float bx = q[3].x + (q[2].x - q[3].x) * s, by = q[3].y + (q[2].y - q[3].y) * s;
    return {ax + (bx - ax) * t, ay + (by - ay) * t};
}

}  // namespace

bool Renderer::Impl::TooLargeForSoftware(SDL_Texture* tex, const SDL_FPoint p[4],
                                         const SDL_FPoint uv[4], float box_w, float box_h) const {
    if (!software) return false;
    // Without a texture the triangle's own edge products are what must fit.
    int tw = 0, th = 0;
    if (tex && SDL_QueryTexture(tex, nullptr, nullptr, &tw, &th) != 0) return false;
    double texel = 1;
    for (int i = 0; i < 4; ++i)
        texel = std::max(
            {texel, std::fabs(double(uv[i].x)) * tw + 1, std::fabs(double(uv[i].y)) * th + 1});
    // Twice a triangle's area is at most its box's; half pixels make it four times that.
    return texel * 4.0 * double(box_w) * double(box_h) > kMaxTexelTimesArea;
}

void Renderer::Impl::Flush() {
    const int n = static_cast<int>(vertices.size());
    // SDL reads the corners an index names without asking whether there is one.
    if (n > 0 &&
        PW_CHECK(indices.size() % 3 == 0 && std::all_of(indices.begin(), indices.end(),
                                                        [n](int i) { return i >= 0 && i < n; }),
                 "a batch of triangles names corners it does not have"))
        SDL_RenderGeometry(sdl, batch_texture, vertices.data(), n, indices.data(),
                           static_cast<int>(indices.size()));
    vertices.clear();
    indices.clear();
}

SDL_FPoint Renderer::Impl::ToScreen(Vec3 w) const {
    return {(w.x - cam_pos.x) * ppu + width * 0.5f, height * 0.5f - (w.y - cam_pos.y) * ppu};
}

void Renderer::Impl::Quad(const Art& art, SDL_BlendMode blend, const SDL_FPoint p[4],
                          const SDL_FPoint uv[4], SDL_Color color) {
    SDL_Texture* tex = art.texture;
    float minx = std::min({p[0].x, p[1].x, p[2].x, p[3].x});
    float maxx = std::max({p[0].x, p[1].x, p[2].x, p[3].x});
    float miny = std::min({p[0].y, p[1].y, p[2].y, p[3].y});
    float maxy = std::max({p[0].y, p[1].y, p[2].y, p[3].y});
    // SDL turns corners into whole numbers of half pixels; a corner that is no number, or too far
    // out for that, is a broken transform upstream.
    constexpr float kFar = float(1 << 24);
    if (!PW_CHECK(minx >= -kFar && maxx <= kFar && miny >= -kFar && maxy <= kFar,
                  "a quad with a corner at (" + std::to_string(p[0].x) + ", " +
                      std::to_string(p[0].y) + ") cannot be drawn"))
        return;
    if (maxx < 0 || maxy < 0 || minx > width || miny > height) return;
    if (color.a == 0) return;
    // Every pixel a copy or a triangle can touch, with a pixel to spare for their rounding.
    const int bx = static_cast<int>(std::floor(minx)) - 1,
              by = static_cast<int>(std::floor(miny)) - 1;
    Widen(measured, {bx, by, static_cast<int>(std::ceil(maxx)) + 1 - bx,
                     static_cast<int>(std::ceil(maxy)) + 1 - by});
    if (measuring) return;
    if (split_depth < kMaxSplits && TooLargeForSoftware(tex, p, uv, maxx - minx, maxy - miny)) {
        ++split_depth;
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i) {
                const float s0 = i * 0.5f, s1 = s0 + 0.5f, t0 = j * 0.5f, t1 = t0 + 0.5f;
                const SDL_FPoint sp[4] = {Bilinear(p, s0, t0), Bilinear(p, s1, t0),
                                          Bilinear(p, s1, t1), Bilinear(p, s0, t1)};
                const SDL_FPoint suv[4] = {Bilinear(uv, s0, t0), Bilinear(uv, s1, t0),
                                           Bilinear(uv, s1, t1), Bilinear(uv, s0, t1)};
                Quad(art, blend, sp, suv, color);
            }
        --split_depth;
        return;
    }
    if (tex != batch_texture || blend != batch_blend) {
        Flush();
        batch_texture = tex;
        batch_blend = blend;
        if (tex) SDL_SetTextureBlendMode(tex, blend);
    }
    int base = static_cast<int>(vertices.size());
    int first = 0;
    bool snap = false;
    if (software && IsUpright(p)) {
        // SDL's software renderer takes two triangles that make an upright rectangle for a
        // plain copy from the top-left corner, which is only right when the texture is not
        // turned or mirrored. Such a rectangle goes out top-left corner first; any other
        // is split around its centre so it stays triangles.
        first = TopLeft(p);
        const bool straight = Straight(p, uv, first);
        if (caches && art.content && CopyQuad(art, blend, p, uv, color, first, straight)) return;
        if (!straight) {
            SDL_FPoint c{(p[0].x + p[2].x) * 0.5f, (p[0].y + p[2].y) * 0.5f};
            SDL_FPoint cuv{(uv[0].x + uv[2].x) * 0.5f, (uv[0].y + uv[2].y) * 0.5f};
            for (int i = 0; i < 4; ++i) vertices.push_back(SDL_Vertex{p[i], color, uv[i]});
            vertices.push_back(SDL_Vertex{c, color, cuv});
            for (int i = 0; i < 4; ++i) {
                indices.push_back(base + 4);
                indices.push_back(base + i);
                indices.push_back(base + (i + 1) % 4);
            }
            ++stats.quads;
            return;
        }
        // On whole pixels an untinted rectangle shown at its texture's size is copied
        // unscaled, about twice as fast. (Tinted copies are faster through the scaler.)
        snap = color.r == 255 && color.g == 255 && color.b == 255 && color.a == 255;
    }
    // Corners go round the rectangle in order, so (0, 1, 2) and (0, 2, 3) cover it.
    for (int i = 0; i < 4; ++i) {
        int k = (first + i) % 4;
        SDL_FPoint q = p[k];
        if (snap) q = {std::round(q.x), std::round(q.y)};
        vertices.push_back(SDL_Vertex{q, color, uv[k]});
    }
    const int order[6] = {0, 1, 2, 0, 2, 3};
    for (int i : order) indices.push_back(base + i);
    ++stats.quads;
}

void Renderer::Impl::LocalQuad(const DrawItem& it, const Art& art, SDL_BlendMode blend, float x0,
                               float y0, float x1, float y1, const SDL_FPoint uv[4],
                               SDL_Color color) {
    const float xs[4] = {x0, x1, x1, x0};
    const float ys[4] = {y0, y0, y1, y1};
    SDL_FPoint p[4];
    for (int i = 0; i < 4; ++i) p[i] = ToScreen(it.origin + it.ex * xs[i] + it.ey * ys[i]);
    Quad(art, blend, p, uv, color);
}

void Renderer::Impl::Corners(const DrawItem& it, const SpriteRenderer& r, float x0, float y0,
                             float x1, float y1, SDL_FPoint p[4]) const {
    if (r.flipX) {
        x0 = -x0;
        x1 = -x1;
    }
    if (r.flipY) {
        y0 = -y0;
        y1 = -y1;
    }
    const float xs[4] = {x0, x1, x1, x0};
    const float ys[4] = {y0, y0, y1, y1};
    for (int i = 0; i < 4; ++i) p[i] = ToScreen(it.origin + it.ex * xs[i] + it.ey * ys[i]);
}

}  // namespace pw
