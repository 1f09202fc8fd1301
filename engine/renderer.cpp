#include "engine/renderer.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/anim_curve.h"
#include "engine/application.h"
#include "engine/asset_database.h"
#include "engine/camera.h"
#include "engine/log.h"
#include "engine/material.h"
#include "engine/particles.h"
#include "engine/registry.h"
#include "engine/sprite_renderer.h"
#include "engine/streaming_assets.h"
#include "engine/text_label.h"
#include "engine/texture.h"
#include "engine/world.h"

namespace pw {

namespace {

void Warn(const std::string& message) {
    Log::Warn("renderer: " + message);
}

// What the Outline or Shadow material draws for one sprite rectangle of a texture: the alpha of
// the grown or blurred shape over the source pixels it covers, which reach beyond the rectangle
// by the outline's or the blur's reach, cropped to where there is alpha. Only the rectangle's own
// pixels go in, so the neighbours of a sprite in an atlas never show in its outline or shadow,
// however close they are packed.
struct EffectKey {
    Material::Kind kind;
    float amount;            // outline width or softness, texture pixels
    int rx0, ry0, rx1, ry1;  // the rectangle's source pixels
    bool operator==(const EffectKey&) const = default;
};

struct EffectKeyHash {
    size_t operator()(const EffectKey& k) const {
        uint32_t bits;
        std::memcpy(&bits, &k.amount, sizeof bits);
        size_t h = static_cast<size_t>(k.kind) * 0x9E3779B97F4A7C15ull ^ bits;
        for (int v : {k.rx0, k.ry0, k.rx1, k.ry1}) h = h * 1000003u ^ static_cast<uint32_t>(v);
        return h;
    }
};

// An effect as a GPU texture, made for the way it is drawn: shrunk by 2^level (box-filtered,
// so a thin rim shown small stays a soft line instead of breaking into dots), turned and
// mirrored as it appears on screen (so the software renderer copies it instead of drawing
// triangles), and, on the software renderer, in its final colour (an untinted copy there is
// several times faster than a tinted one).
struct EffectView {
    SDL_Texture* texture = nullptr;
    int level = 0, orientation = 0;
    int width = 0, height = 0;
    SDL_Color color{255, 255, 255, 255};  // baked in
    uint64_t version = ~0ull;             // of the effect it was made from
    uint64_t last_frame = 0;
};

struct Effect {
    uint64_t version = ~0ull;  // of the texture it was made from
    uint64_t last_frame = 0;
    AlphaPlane alpha;    // rows bottom-up, as the texture's
    int level = 0;       // each of its pixels covers 2^level source pixels a side
    int x0 = 0, y0 = 0;  // source pixel of alpha's first pixel
    std::vector<EffectView> views;
};

// Each pixel of `out` is the mean of a block of 2 x 2 pixels of `in` (zero beyond it).
void HalveAlpha(const AlphaPlane& in, AlphaPlane& out) {
    const int w = (in.width + 1) / 2, h = (in.height + 1) / 2;
    out = AlphaPlane(w, h);
    const int pairs = in.width / 2;
    for (int y = 0; y < h; ++y) {
        const uint8_t* r0 = in.Row(2 * y);
        const uint8_t* r1 = 2 * y + 1 < in.height ? in.Row(2 * y + 1) : nullptr;
        uint8_t* o = out.Row(y);
        if (r1) {
            for (int x = 0; x < pairs; ++x)
                o[x] = static_cast<uint8_t>(
                    (r0[2 * x] + r0[2 * x + 1] + r1[2 * x] + r1[2 * x + 1] + 2) >> 2);
            if (pairs < w)
                o[pairs] = static_cast<uint8_t>((r0[2 * pairs] + r1[2 * pairs] + 2) >> 2);
        } else {
            for (int x = 0; x < pairs; ++x)
                o[x] = static_cast<uint8_t>((r0[2 * x] + r0[2 * x + 1] + 2) >> 2);
            if (pairs < w) o[pairs] = static_cast<uint8_t>((r0[2 * pairs] + 2) >> 2);
        }
    }
}

// `in` shrunk `levels` times by half.
void ShrinkAlpha(const AlphaPlane& in, int levels, AlphaPlane& out, AlphaPlane& spare) {
    const AlphaPlane* src = &in;
    for (int i = 0; i < levels; ++i) {
        AlphaPlane& dst = (levels - i) % 2 ? out : spare;
        HalveAlpha(*src, dst);
        src = &dst;
    }
}

// GPU copy of a Texture, kept in Texture::native. It belongs to one SDL renderer; `owner` expires
// when that renderer goes (which frees its textures itself), so a stale copy is never touched.
struct NativeTexture {
    std::weak_ptr<char> owner;
    // A copied Texture carries its original's cache along; it gets its own on first use.
    const Texture* source = nullptr;
    SDL_Texture* texture = nullptr;
    std::unordered_map<EffectKey, Effect, EffectKeyHash> effects;
    int width = 0, height = 0;
    bool failed = false;  // creation failed for this version; logged once

    NativeTexture() = default;
    NativeTexture(const NativeTexture&) = delete;
    NativeTexture& operator=(const NativeTexture&) = delete;
    ~NativeTexture() {
        if (owner.expired()) return;
        if (texture) SDL_DestroyTexture(texture);
        for (auto& [key, e] : effects)
            for (EffectView& v : e.views)
                if (v.texture) SDL_DestroyTexture(v.texture);
    }
};

// A rasterised label, kept in TextLabel::native. Replaced, never changed in place, because a
// copied label shares it.
struct NativeText {
    std::weak_ptr<char> owner;
    SDL_Texture* texture = nullptr;
    std::string text, font;
    int pixels = 0;
    TextLabel::Alignment alignment = TextLabel::Alignment::Center;
    int width = 0, height = 0;

    NativeText() = default;
    NativeText(const NativeText&) = delete;
    NativeText& operator=(const NativeText&) = delete;
    ~NativeText() {
        if (texture && !owner.expired()) SDL_DestroyTexture(texture);
    }
};

struct FontEntry {
    TTF_Font* font = nullptr;
    std::vector<uint8_t> bytes;  // a font read from the asset area must outlive the TTF_Font
};

enum class ItemKind { Sprite, Text, Particles };

struct DrawItem {
    int sortOrder;
    float z;
    uint64_t id;
    ItemKind kind;
    bool overlay;  // drawn over the world in screen pixels
    Component* component;
    // The object's world transform: where its origin and its unit axes go.
    Vec3 origin, ex, ey;
};

SDL_Color ToColor(Rgba c) {
    auto byte = [](float f) { return static_cast<Uint8>(std::lround(Clamp01(f) * 255.f)); };
    return {byte(c.r), byte(c.g), byte(c.b), byte(c.a)};
}

Rgba Multiply(Rgba a, Rgba b) {
    return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a};
}

constexpr int kMaxTextPixels = 512;
// Outlines and shadows (and their views) not drawn for this many frames are let go when a new
// one is made, so a sprite whose rectangle, size or turn changes does not pile them up.
constexpr uint64_t kEffectIdleFrames = 600;
// Effects shown smaller are drawn from copies shrunk by up to 2^kMaxEffectLevel.
constexpr int kMaxEffectLevel = 4;
constexpr size_t kMaxCachedFonts = 32;

}  // namespace

// 64-bit FNV-1a over the bytes of plain values.
struct Fnv {
    uint64_t value = 1469598103934665603ull;
    Fnv& AddBytes(const void* p, size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        for (size_t i = 0; i < n; ++i) value = (value ^ b[i]) * 1099511628211ull;
        return *this;
    }
    template <class T>
    Fnv& Add(const T& v) {
        static_assert(std::is_trivially_copyable_v<T>);
        return AddBytes(&v, sizeof v);
    }
    Fnv& AddString(const std::string& s) { return Add(s.size()).AddBytes(s.data(), s.size()); }
};

struct Renderer::Impl {
    SDL_Window* window = nullptr;
    SDL_Surface* surface = nullptr;  // headless target
    SDL_Renderer* sdl = nullptr;
    bool headless = false;
    bool video_initialised = false;
    bool ttf_ready = false;
    bool ttf_failed = false;
    bool software = false;  // SDL's software renderer (headless, or no hardware renderer)
    bool shown = false;     // the window has been shown (by the first Present)
    int width = 0, height = 0;
    std::shared_ptr<char> token = std::make_shared<char>(0);
    FrameStats stats;
    bool skip_unchanged = false;
    bool shown_valid = false;  // shown_fingerprint is what the output holds
    uint64_t shown_fingerprint = 0;
    bool vsync = false;

    // View of the frame being drawn.
    Vec3 cam_pos;
    float ppu = 1;

    // Buffers kept from frame to frame.
    std::vector<DrawItem> items;
    std::vector<SDL_Vertex> vertices;
    std::vector<int> indices;
    SDL_Texture* batch_texture = nullptr;
    SDL_BlendMode batch_blend = SDL_BLENDMODE_BLEND;
    std::vector<uint8_t> scratch;
    // Textures uploaded (or read for an effect) by the item being drawn that give their CPU pixels
    // up after it.
    std::vector<const Texture*> release_after_item;
    AlphaPlane plane, effect, shrunk, spare;  // outline and shadow making
    uint64_t frame = 0;

    std::map<std::pair<std::string, int>, FontEntry> fonts;
    std::unordered_set<std::string> reported;  // failures already on the log

    ~Impl() { Destroy(); }

    void Destroy() {
        token.reset();  // every cached GPU copy now knows its renderer is gone
        for (auto& [key, f] : fonts)
            if (f.font) TTF_CloseFont(f.font);
        fonts.clear();
        if (ttf_ready) TTF_Quit();
        ttf_ready = false;
        if (sdl) SDL_DestroyRenderer(sdl);
        sdl = nullptr;
        if (surface) SDL_FreeSurface(surface);
        surface = nullptr;
        if (window) SDL_DestroyWindow(window);
        window = nullptr;
        if (video_initialised) SDL_QuitSubSystem(SDL_INIT_VIDEO);
        video_initialised = false;
    }

    void ReportOnce(const std::string& key, const std::string& message) {
        if (reported.insert(key).second) Warn(message);
    }

    bool MakeHeadlessTarget(int w, int h) {
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
        if (!s) {
            Warn(std::string("cannot create an off-screen picture: ") + SDL_GetError());
            return false;
        }
        SDL_Renderer* r = SDL_CreateSoftwareRenderer(s);
        if (!r) {
            Warn(std::string("cannot create the software renderer: ") + SDL_GetError());
            SDL_FreeSurface(s);
            return false;
        }
        token = std::make_shared<char>(0);
        if (sdl) SDL_DestroyRenderer(sdl);
        if (surface) SDL_FreeSurface(surface);
        surface = s;
        sdl = r;
        software = true;
        width = w;
        height = h;
        SDL_SetRenderDrawBlendMode(sdl, SDL_BLENDMODE_NONE);
        return true;
    }

    void SyncOutputSize() {
        if (!headless && sdl) {
            int w = 0, h = 0;
            if (SDL_GetRendererOutputSize(sdl, &w, &h) == 0 && w > 0 && h > 0) {
                width = w;
                height = h;
            }
        }
        if (Screen::Width() != width || Screen::Height() != height) Screen::SetSize(width, height);
    }

    bool EnsureTtf() {
        if (ttf_ready) return true;
        if (ttf_failed) return false;
        if (TTF_Init() != 0) {
            Warn(std::string("text is not drawn, the font library failed: ") + TTF_GetError());
            ttf_failed = true;
            return false;
        }
        ttf_ready = true;
        return true;
    }

    // ---- textures

    NativeTexture* Upload(const Texture& tex) {
        auto* nt = static_cast<NativeTexture*>(tex.native.get());
        if (!nt || nt->owner.lock() != token || nt->source != &tex || nt->width != tex.Width() ||
            nt->height != tex.Height()) {
            auto fresh = std::make_shared<NativeTexture>();
            fresh->owner = token;
            fresh->source = &tex;
            fresh->width = tex.Width();
            fresh->height = tex.Height();
            fresh->texture = SDL_CreateTexture(sdl, SDL_PIXELFORMAT_RGBA32,
                                               SDL_TEXTUREACCESS_STATIC, tex.Width(), tex.Height());
            if (!fresh->texture) {
                ReportOnce("tex:" + tex.name + std::to_string(tex.Width()),
                           "cannot upload texture '" + tex.name + "' (" +
                               std::to_string(tex.Width()) + "x" + std::to_string(tex.Height()) +
                               "): " + SDL_GetError());
                fresh->failed = true;
            } else {
                SDL_SetTextureBlendMode(fresh->texture, SDL_BLENDMODE_BLEND);
                SDL_SetTextureScaleMode(fresh->texture, SDL_ScaleModeLinear);
            }
            nt = fresh.get();
            tex.native = std::move(fresh);
            tex.native_version = ~0ull;
        }
        if (nt->failed) return nullptr;
        if (tex.native_version != tex.Version()) {
            UploadRows(nt->texture, tex.Data(), tex.Width(), tex.Height());
            tex.native_version = tex.Version();
            ++stats.uploads;
            if (tex.releaseAfterUpload) release_after_item.push_back(&tex);
        }
        return nt;
    }

    // GPU textures hold the top row first, as SDL expects: the software renderer draws an
    // upright rectangle as a straight copy, which cannot flip.
    // Flipped in bands through a small buffer, so a big texture does not need a second whole
    // copy of itself kept around.
    void UploadRows(SDL_Texture* target, const uint8_t* bottom_up, int w, int h) {
        const size_t stride = static_cast<size_t>(w) * 4;
        const int band = std::max(1, std::min(h, static_cast<int>((size_t{1} << 20) / stride)));
        scratch.resize(stride * band);
        for (int y0 = 0; y0 < h; y0 += band) {
            const int rows = std::min(band, h - y0);
            for (int y = 0; y < rows; ++y)
                std::copy_n(bottom_up + static_cast<size_t>(h - 1 - y0 - y) * stride, stride,
                            scratch.data() + static_cast<size_t>(y) * stride);
            const SDL_Rect r{0, y0, w, rows};
            SDL_UpdateTexture(target, &r, scratch.data(), static_cast<int>(stride));
        }
    }

    // The outline or shadow of one rectangle of `tex`, made when first asked for and again after
    // the texture's Version() has changed. Null when the shape has no alpha.
    Effect* EffectOf(const Texture& tex, NativeTexture& nt, Material::Kind kind, float amount,
                     const RectF& rect) {
        EffectKey key{kind,
                      amount,
                      std::max(0, static_cast<int>(std::floor(rect.x))),
                      std::max(0, static_cast<int>(std::floor(rect.y))),
                      std::min(nt.width, static_cast<int>(std::ceil(rect.x + rect.w))),
                      std::min(nt.height, static_cast<int>(std::ceil(rect.y + rect.h)))};
        if (key.rx1 <= key.rx0 || key.ry1 <= key.ry0) return nullptr;
        auto it = nt.effects.find(key);
        if (it == nt.effects.end()) {
            for (auto i = nt.effects.begin(); i != nt.effects.end();) {
                if (frame - i->second.last_frame > kEffectIdleFrames) {
                    for (EffectView& v : i->second.views)
                        if (v.texture) SDL_DestroyTexture(v.texture);
                    i = nt.effects.erase(i);
                } else {
                    ++i;
                }
            }
            it = nt.effects.emplace(key, Effect{}).first;
        }
        Effect& e = it->second;
        e.last_frame = frame;
        if (e.version != tex.Version()) {
            MakeEffect(tex, key, e);
            e.version = tex.Version();
            if (tex.releaseAfterUpload) release_after_item.push_back(&tex);
        }
        return e.alpha.width > 0 ? &e : nullptr;
    }

    void MakeEffect(const Texture& tex, const EffectKey& key, Effect& e) {
        const bool outline = key.kind == Material::Kind::Outline;
        // A shadow blurred with a deviation of sigma pixels holds no detail much finer than
        // that: it is made at a half or a quarter of the size while the deviation stays two of
        // those pixels or more, four or sixteen times fewer pixels for the same look.
        const float sigma = std::min(key.amount, kMaxAlphaSpread) * 0.5f;  // softness / 2
        int level = 0;
        if (!outline)
            while (level < 2 && sigma >= 4.f * (1 << level)) ++level;
        const int f = 1 << level;
        // What is left of the blur once the shrinking's own spread is taken out, as a softness
        // in shrunk pixels (twice the deviation).
        const float rest = 2.f * std::sqrt(std::max(0.f, sigma * sigma - (f * f - 1) / 12.f)) / f;
        int pad = outline ? DilateReach(key.amount) : (SoftenReach(rest) + 1) * f;
        const int rw = key.rx1 - key.rx0, rh = key.ry1 - key.ry0;
        plane = AlphaPlane((rw + 2 * pad + f - 1) / f * f, (rh + 2 * pad + f - 1) / f * f);
        const uint8_t* px = tex.Data();
        for (int y = 0; y < rh; ++y) {
            const uint8_t* src =
                px + (static_cast<size_t>(key.ry0 + y) * tex.Width() + key.rx0) * 4;
            uint8_t* dst = plane.Row(pad + y) + pad;
            for (int x = 0; x < rw; ++x) dst[x] = src[x * 4 + 3];
        }
        if (outline) {
            DilateAlpha(plane, key.amount, effect);
        } else {
            if (level > 0) {
                ShrinkAlpha(plane, level, shrunk, spare);
                plane.alpha.swap(shrunk.alpha);
                plane.width = shrunk.width;
                plane.height = shrunk.height;
            }
            SoftenAlpha(plane, rest, effect);
        }

        int bx0 = effect.width, by0 = effect.height, bx1 = 0, by1 = 0;
        for (int y = 0; y < effect.height; ++y) {
            const uint8_t* row = effect.Row(y);
            int first = 0, last = effect.width - 1;
            while (first <= last && row[first] == 0) ++first;
            if (first > last) continue;
            while (row[last] == 0) --last;
            bx0 = std::min(bx0, first);
            bx1 = std::max(bx1, last + 1);
            by0 = std::min(by0, y);
            by1 = y + 1;
        }
        e.alpha = AlphaPlane(std::max(0, bx1 - bx0), std::max(0, by1 - by0));
        for (int y = 0; y < e.alpha.height; ++y)
            std::copy_n(effect.Row(by0 + y) + bx0, e.alpha.width, e.alpha.Row(y));
        e.level = level;
        e.x0 = key.rx0 - pad + bx0 * f;
        e.y0 = key.ry0 - pad + by0 * f;
    }

    // Draws an effect as the sprite's own pixels are placed: the same pivot, pixels per unit
    // and flips.
    void DrawEffect(const DrawItem& it, const SpriteRenderer& r, Effect& e, SDL_Color color) {
        const Sprite& s = *r.sprite;
        float ppu_s = s.pixels_per_unit;
        float ox = s.rect.x + s.pivot.x, oy = s.rect.y + s.pivot.y;
        const int w = e.alpha.width << e.level, h = e.alpha.height << e.level;
        SDL_FPoint p[4];
        Corners(it, r, (e.x0 - ox) / ppu_s, (e.y0 - oy) / ppu_s, (e.x0 + w - ox) / ppu_s,
                (e.y0 + h - oy) / ppu_s, p);
        // Source pixels per screen pixel, along the less shrunk side.
        float sx = std::hypot(p[1].x - p[0].x, p[1].y - p[0].y);
        float sy = std::hypot(p[3].x - p[0].x, p[3].y - p[0].y);
        if (sx <= 0.f || sy <= 0.f) return;
        float shrink = std::min(w / sx, h / sy);
        int level = e.level;
        while (level < kMaxEffectLevel && shrink >= 2.f * (1 << level)) ++level;
        const int f = 1 << (level - e.level);  // effect pixels per view pixel
        const int vw = (e.alpha.width + f - 1) / f << level,
                  vh = (e.alpha.height + f - 1) / f << level;
        if (vw != w || vh != h)  // the shrunk view covers whole blocks
            Corners(it, r, (e.x0 - ox) / ppu_s, (e.y0 - oy) / ppu_s, (e.x0 + vw - ox) / ppu_s,
                    (e.y0 + vh - oy) / ppu_s, p);

        // Which way the effect's own x and y axes run through the view's texels (top row
        // first): bit 2 when x runs down the screen, bit 1 when x runs backwards, bit 0 when y
        // does. Unturned, the effect's rows count up while the screen's count down.
        int orientation = 1;
        SDL_FPoint uv[4] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
        if (software && IsUpright(p)) {
            float minx = std::min({p[0].x, p[1].x, p[2].x, p[3].x});
            float miny = std::min({p[0].y, p[1].y, p[2].y, p[3].y});
            float spanx = std::max({p[0].x, p[1].x, p[2].x, p[3].x}) - minx;
            float spany = std::max({p[0].y, p[1].y, p[2].y, p[3].y}) - miny;
            if (spanx <= 0.f || spany <= 0.f) return;
            for (int i = 0; i < 4; ++i)
                uv[i] = {std::round((p[i].x - minx) / spanx), std::round((p[i].y - miny) / spany)};
            // uv of the effect's corners (0, 0), (1, 0) and (0, 1) give its axes.
            bool turned = uv[1].x == uv[0].x;
            bool x_back = turned ? uv[1].y < uv[0].y : uv[1].x < uv[0].x;
            bool y_back = turned ? uv[3].x < uv[0].x : uv[3].y < uv[0].y;
            orientation = (turned ? 4 : 0) | (x_back ? 2 : 0) | (y_back ? 1 : 0);
        }
        SDL_Color tint = color;
        SDL_Color bake = software ? color : SDL_Color{255, 255, 255, 255};
        if (software) tint = {255, 255, 255, 255};
        EffectView* v = ViewOf(e, level, orientation, bake);
        if (v) Quad(v->texture, SDL_BLENDMODE_BLEND, p, uv, tint);
    }

    EffectView* ViewOf(Effect& e, int level, int orientation, SDL_Color color) {
        auto same = [](SDL_Color a, SDL_Color b) {
            return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
        };
        EffectView* v = nullptr;
        for (EffectView& c : e.views)
            if (c.level == level && c.orientation == orientation) v = &c;
        if (!v) {
            for (auto i = e.views.begin(); i != e.views.end();) {
                if (frame - i->last_frame > kEffectIdleFrames) {
                    if (i->texture) SDL_DestroyTexture(i->texture);
                    i = e.views.erase(i);
                } else {
                    ++i;
                }
            }
            v = &e.views.emplace_back();
            v->level = level;
            v->orientation = orientation;
        }
        v->last_frame = frame;
        if (v->texture && v->version == e.version && same(v->color, color)) return v;
        MakeView(e, *v, color);
        return v->texture ? v : nullptr;
    }

    void MakeView(const Effect& e, EffectView& v, SDL_Color color) {
        const AlphaPlane* src = &e.alpha;
        if (v.level > e.level) {
            ShrinkAlpha(e.alpha, v.level - e.level, shrunk, spare);
            src = &shrunk;
        }
        const int w = src->width, h = src->height;
        const bool turned = v.orientation & 4;
        const int tw = turned ? h : w, th = turned ? w : h;
        if (!v.texture || v.width != tw || v.height != th) {
            if (v.texture) SDL_DestroyTexture(v.texture);
            v.texture =
                SDL_CreateTexture(sdl, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, tw, th);
            if (!v.texture) {
                ReportOnce("effect", std::string("cannot make an outline or shadow texture: ") +
                                         SDL_GetError());
                return;
            }
            SDL_SetTextureBlendMode(v.texture, SDL_BLENDMODE_BLEND);
            SDL_SetTextureScaleMode(v.texture, SDL_ScaleModeLinear);
            v.width = tw;
            v.height = th;
        }
        // Texel of the view for effect pixel (x, y): (cx + xx * x + yx * y, cy + xy * x + yy * y).
        const int sx = v.orientation & 2 ? -1 : 1, sy = v.orientation & 1 ? -1 : 1;
        const int xx = turned ? 0 : sx, xy = turned ? sx : 0;
        const int yx = turned ? sy : 0, yy = turned ? 0 : sy;
        const int cx = (xx < 0 || yx < 0) ? tw - 1 : 0, cy = (xy < 0 || yy < 0) ? th - 1 : 0;
        const ptrdiff_t skip = (xx + xy * tw) * 4;
        scratch.resize(static_cast<size_t>(tw) * th * 4);
        uint8_t alpha[256];
        for (int i = 0; i < 256; ++i) alpha[i] = static_cast<uint8_t>((i * color.a + 127) / 255);
        for (int y = 0; y < h; ++y) {
            const uint8_t* a = src->Row(y);
            uint8_t* dst =
                scratch.data() + (static_cast<ptrdiff_t>(cy + yy * y) * tw + cx + yx * y) * 4;
            for (int x = 0; x < w; ++x, dst += skip) {
                dst[0] = color.r;
                dst[1] = color.g;
                dst[2] = color.b;
                dst[3] = alpha[a[x]];
            }
        }
        SDL_UpdateTexture(v.texture, nullptr, scratch.data(), tw * 4);
        v.color = color;
        v.version = e.version;
        ++stats.uploads;
    }

    // ---- batching

    void Flush() {
        if (!vertices.empty())
            SDL_RenderGeometry(sdl, batch_texture, vertices.data(),
                               static_cast<int>(vertices.size()), indices.data(),
                               static_cast<int>(indices.size()));
        vertices.clear();
        indices.clear();
    }

    SDL_FPoint ToScreen(Vec3 w) const {
        return {(w.x - cam_pos.x) * ppu + width * 0.5f, height * 0.5f - (w.y - cam_pos.y) * ppu};
    }

    // One textured rectangle: corners p[i] in screen pixels, uv[i] in SDL texture coordinates.
    void Quad(SDL_Texture* tex, SDL_BlendMode blend, const SDL_FPoint p[4], const SDL_FPoint uv[4],
              SDL_Color color) {
        float minx = std::min({p[0].x, p[1].x, p[2].x, p[3].x});
        float maxx = std::max({p[0].x, p[1].x, p[2].x, p[3].x});
        float miny = std::min({p[0].y, p[1].y, p[2].y, p[3].y});
        float maxy = std::max({p[0].y, p[1].y, p[2].y, p[3].y});
        if (maxx < 0 || maxy < 0 || minx > width || miny > height) return;
        if (color.a == 0) return;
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
            if (!Straight(p, uv, first)) {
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

    // The corners lie on an axis-aligned rectangle (exactly, as SDL tests it).
    static bool IsUpright(const SDL_FPoint p[4]) {
        return (p[0].y == p[1].y && p[2].y == p[3].y && p[0].x == p[3].x && p[1].x == p[2].x) ||
               (p[0].x == p[1].x && p[2].x == p[3].x && p[0].y == p[3].y && p[1].y == p[2].y);
    }
    static int TopLeft(const SDL_FPoint p[4]) {
        int best = 0;
        for (int i = 1; i < 4; ++i)
            if (p[i].x + p[i].y < p[best].x + p[best].y) best = i;
        return best;
    }
    // Texture coordinates grow with the screen's x and y: a copy shows it unturned, unmirrored.
    static bool Straight(const SDL_FPoint p[4], const SDL_FPoint uv[4], int tl) {
        auto sign = [](float f) { return (f > 0) - (f < 0); };
        for (int i = 0; i < 4; ++i) {
            if (sign(p[i].x - p[tl].x) != sign(uv[i].x - uv[tl].x)) return false;
            if (sign(p[i].y - p[tl].y) != sign(uv[i].y - uv[tl].y)) return false;
        }
        return true;
    }

    // A rectangle given in an object's local space (x0..x1, y0..y1) under its transform.
    void LocalQuad(const DrawItem& it, SDL_Texture* tex, SDL_BlendMode blend, float x0, float y0,
                   float x1, float y1, const SDL_FPoint uv[4], SDL_Color color) {
        const float xs[4] = {x0, x1, x1, x0};
        const float ys[4] = {y0, y0, y1, y1};
        SDL_FPoint p[4];
        for (int i = 0; i < 4; ++i) p[i] = ToScreen(it.origin + it.ex * xs[i] + it.ey * ys[i]);
        Quad(tex, blend, p, uv, color);
    }

    // Screen corners (bottom-left, bottom-right, top-right, top-left before any turn) of a
    // rectangle given about a sprite's pivot in local units, mirrored as the sprite is.
    void Corners(const DrawItem& it, const SpriteRenderer& r, float x0, float y0, float x1,
                 float y1, SDL_FPoint p[4]) const {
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

    // ---- items

    void DrawSprite(const DrawItem& it) {
        auto* r = static_cast<SpriteRenderer*>(it.component);
        const Sprite& s = *r->sprite;
        const Texture& tex = *s.texture;
        if (s.pixels_per_unit <= 0.f || tex.Width() <= 0 || tex.Height() <= 0) return;
        NativeTexture* nt = Upload(tex);
        if (!nt) return;

        float ppu_s = s.pixels_per_unit;
        float x0 = -s.pivot.x / ppu_s, x1 = (s.rect.w - s.pivot.x) / ppu_s;
        float y0 = -s.pivot.y / ppu_s, y1 = (s.rect.h - s.pivot.y) / ppu_s;
        float u0 = s.rect.x / tex.Width(), u1 = (s.rect.x + s.rect.w) / tex.Width();
        float v0 = 1.f - s.rect.y / tex.Height(), v1 = 1.f - (s.rect.y + s.rect.h) / tex.Height();
        if (r->flipX) {
            std::swap(x0, x1);
            x0 = -x0;
            x1 = -x1;
            std::swap(u0, u1);
        }
        if (r->flipY) {
            std::swap(y0, y1);
            y0 = -y0;
            y1 = -y1;
            std::swap(v0, v1);
        }
        // Corners in the order bottom-left, bottom-right, top-right, top-left.
        const SDL_FPoint uv[4] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};

        const Material* m = r->material.get();
        Material::Kind kind = m ? m->kind : Material::Kind::Sprite;
        Rgba mat = m ? m->color : Rgba::White();
        Rgba tint = Multiply(r->color, mat);
        switch (kind) {
            case Material::Kind::Sprite:
                LocalQuad(it, nt->texture, SDL_BLENDMODE_BLEND, x0, y0, x1, y1, uv, ToColor(tint));
                break;
            case Material::Kind::Additive:
                LocalQuad(it, nt->texture, SDL_BLENDMODE_ADD, x0, y0, x1, y1, uv, ToColor(tint));
                break;
            case Material::Kind::Outline: {
                SDL_Color c = ToColor(tint);
                if (c.a > 0 && m->outlineWidth > 0.f && std::isfinite(m->outlineWidth))
                    if (Effect* e = EffectOf(tex, *nt, kind, m->outlineWidth, s.rect))
                        DrawEffect(it, *r, *e, c);
                LocalQuad(it, nt->texture, SDL_BLENDMODE_BLEND, x0, y0, x1, y1, uv, ToColor(mat));
                break;
            }
            case Material::Kind::Shadow: {
                SDL_Color c = ToColor(tint);
                if (c.a == 0) break;
                // A softness that is not a number would never find its shadow again.
                float softness = std::isfinite(m->softness) ? std::max(0.f, m->softness) : 0.f;
                if (Effect* e = EffectOf(tex, *nt, kind, softness, s.rect))
                    DrawEffect(it, *r, *e, c);
                break;
            }
        }
    }

    TTF_Font* Font(const std::string& path, int pixels) {
        auto key = std::make_pair(path, pixels);
        auto it = fonts.find(key);
        if (it != fonts.end()) return it->second.font;
        if (fonts.size() >= kMaxCachedFonts) {
            for (auto& [k, f] : fonts)
                if (f.font) TTF_CloseFont(f.font);
            fonts.clear();
        }
        FontEntry e;
        // A relative path names a file of the asset area first, then one on disk.
        if (StreamingAssets::IsInitialized() && StreamingAssets::IsSafePath(path) &&
            StreamingAssets::Exists(path) && StreamingAssets::ReadAll(path, e.bytes) &&
            !e.bytes.empty()) {
            if (SDL_RWops* mem =
                    SDL_RWFromConstMem(e.bytes.data(), static_cast<int>(e.bytes.size())))
                e.font = TTF_OpenFontRW(mem, 1, pixels);
        } else if (SDL_RWops* rw = SDL_RWFromFile(path.c_str(), "rb")) {
            e.font = TTF_OpenFontRW(rw, 1, pixels);
        }
        if (!e.font)
            ReportOnce("font:" + path, "cannot open font '" + path + "': " + TTF_GetError());
        TTF_Font* f = e.font;
        fonts.emplace(key, std::move(e));
        return f;
    }

    void DrawText(const DrawItem& it) {
        auto* label = static_cast<TextLabel*>(it.component);
        if (label->text.empty() || label->fontSize <= 0.f || !EnsureTtf()) return;
        float scale_y = std::sqrt(it.ey.x * it.ey.x + it.ey.y * it.ey.y);
        float world_em = label->fontSize * 0.01f;
        int pixels = static_cast<int>(
            std::lround(it.overlay ? label->fontSize * scale_y : world_em * scale_y * ppu));
        if (pixels < 1) return;
        pixels = std::min(pixels, kMaxTextPixels);

        auto* nt = static_cast<NativeText*>(label->native.get());
        if (!nt || nt->owner.lock() != token || nt->text != label->text || nt->pixels != pixels ||
            nt->font != label->fontPath || nt->alignment != label->alignment) {
            TTF_Font* font = Font(label->fontPath, pixels);
            if (!font) return;
            auto fresh = std::make_shared<NativeText>();
            fresh->owner = token;
            fresh->text = label->text;
            fresh->font = label->fontPath;
            fresh->pixels = pixels;
            fresh->alignment = label->alignment;
            TTF_SetFontWrappedAlign(
                font, label->alignment == TextLabel::Alignment::Left    ? TTF_WRAPPED_ALIGN_LEFT
                      : label->alignment == TextLabel::Alignment::Right ? TTF_WRAPPED_ALIGN_RIGHT
                                                                        : TTF_WRAPPED_ALIGN_CENTER);
            // Rendered white and tinted when drawn, so a colour change costs nothing.
            SDL_Surface* surf = TTF_RenderUTF8_Blended_Wrapped(font, label->text.c_str(),
                                                               SDL_Color{255, 255, 255, 255}, 0);
            if (surf) {
                fresh->texture = SDL_CreateTextureFromSurface(sdl, surf);
                fresh->width = surf->w;
                fresh->height = surf->h;
                SDL_FreeSurface(surf);
            }
            if (!fresh->texture) {
                ReportOnce("text:" + label->fontPath,
                           std::string("cannot draw text: ") + TTF_GetError());
                label->native = fresh;  // keep the failure so it is not retried every frame
                return;
            }
            SDL_SetTextureBlendMode(fresh->texture, SDL_BLENDMODE_BLEND);
            nt = fresh.get();
            label->native = std::move(fresh);
            ++stats.textRenders;
        }
        if (!nt->texture) return;

        // One texture pixel per screen pixel when the label is not turned or stretched.
        float k = it.overlay ? 1.f : world_em / pixels;
        float w = nt->width * k, h = nt->height * k;
        float x0 = label->alignment == TextLabel::Alignment::Left    ? 0.f
                   : label->alignment == TextLabel::Alignment::Right ? -w
                                                                     : -w * 0.5f;
        float y0 = label->verticalAlignment == TextLabel::VerticalAlignment::Top      ? -h
                   : label->verticalAlignment == TextLabel::VerticalAlignment::Bottom ? 0.f
                                                                                      : -h * 0.5f;
        // Surfaces are top row first: v = 0 is the top of the text.
        const SDL_FPoint uv[4] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
        if (it.overlay) {
            // Whole pixels from the anchor, y up, so the overlay text stays crisp.
            float ax = std::round(label->screenAnchor.x * width + it.origin.x + x0);
            float ay = std::round((1.f - label->screenAnchor.y) * height - it.origin.y - y0);
            const SDL_FPoint p[4] = {{ax, ay}, {ax + w, ay}, {ax + w, ay - h}, {ax, ay - h}};
            Quad(nt->texture, SDL_BLENDMODE_BLEND, p, uv, ToColor(label->color));
            return;
        }
        LocalQuad(it, nt->texture, SDL_BLENDMODE_BLEND, x0, y0, x0 + w, y0 + h, uv,
                  ToColor(label->color));
    }

    void DrawParticles(const DrawItem& it) {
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
        for (const Particle& p : em->Particles()) {
            if (!(p.size > 0.f)) continue;
            float hw = p.size * 0.5f, hh = hw * aspect;
            SDL_Color c = ToColor(Multiply(ParticleEmitter::DrawColor(p), mat));
            // An unturned particle keeps exact corners, so it stays an upright rectangle.
            float cs = 1.f, sn = 0.f;
            if (p.rotation != 0.f) {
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
            Quad(nt->texture, blend, pts, uv, c);
        }
    }

    // ---- the frame

    template <class T>
    void Collect(const World& world, ItemKind kind, float near_z, float far_z) {
        for (T* c : world.FindObjectsOfType<T>()) {
            if (!c->Enabled()) continue;
            if constexpr (std::is_same_v<T, SpriteRenderer>) {
                if (!c->sprite || !c->sprite->texture) continue;
            }
            const SceneObject* o = c->Object();
            Vec3 origin = o->TransformPoint({0, 0, 0});
            bool overlay = false;
            if constexpr (std::is_same_v<T, TextLabel>) overlay = c->screenSpace;
            if (!overlay && (origin.z < near_z || origin.z > far_z)) continue;
            DrawItem d{c->sortOrder,
                       origin.z,
                       c->InstanceId(),
                       kind,
                       overlay,
                       c,
                       origin,
                       o->TransformPoint({1, 0, 0}) - origin,
                       o->TransformPoint({0, 1, 0}) - origin};
            items.push_back(d);
        }
    }

    // Placement counts in 1/64ths of a screen pixel: objects that are put on the same spot again
    // every frame come back with the last bits of their floats wobbling, which no pixel shows.
    static uint64_t ItemFingerprint(const DrawItem& it, float ppu) {
        Fnv h;
        const float k = (it.overlay ? 1.f : ppu) * 64.f;
        auto q = [k](Vec3 v) {
            return std::array<long long, 3>{std::llround(v.x * k), std::llround(v.y * k),
                                            std::llround(v.z * 64.f)};
        };
        h.Add(it.id).Add(q(it.origin)).Add(q(it.ex)).Add(q(it.ey)).Add(it.sortOrder);
        switch (it.kind) {
            case ItemKind::Sprite: {
                auto* r = static_cast<const SpriteRenderer*>(it.component);
                const Sprite& sp = *r->sprite;
                h.Add(sp.texture.get()).Add(sp.texture->Version()).Add(sp.rect.x).Add(sp.rect.y);
                h.Add(sp.rect.w).Add(sp.rect.h).Add(sp.pivot).Add(sp.pixels_per_unit);
                h.Add(r->color).Add(r->flipX).Add(r->flipY).Add(r->material.get());
                if (const Material* m = r->material.get())
                    h.Add(m->kind).Add(m->color).Add(m->outlineWidth).Add(m->softness);
                break;
            }
            case ItemKind::Text: {
                auto* l = static_cast<const TextLabel*>(it.component);
                h.AddString(l->text).AddString(l->fontPath).Add(l->fontSize).Add(l->color);
                h.Add(l->alignment).Add(l->verticalAlignment).Add(l->screenSpace);
                h.Add(l->screenAnchor);
                break;
            }
            case ItemKind::Particles: {
                auto* em = static_cast<const ParticleEmitter*>(it.component);
                h.Add(em->sprite.get()).Add(em->material.get()).Add(em->simulationSpace);
                h.Add(em->ParticleCount());
                for (const Particle& p : em->Particles())
                    h.Add(p.position)
                        .Add(p.size)
                        .Add(p.rotation)
                        .Add(ParticleEmitter::DrawColor(p));
                break;
            }
        }
        return h.value;
    }

    // Fingerprint of what a frame shows: the view, the output size and, for every item in draw
    // order, where it is and everything that decides its pixels. Equal fingerprints mean equal
    // frames, so an unchanged scene need not be drawn again.
    uint64_t Fingerprint(const Camera* cam, Rgba bg) const {
        Fnv h;
        h.Add(width).Add(height).Add(bg);
        if (!cam) return h.value;
        h.Add(cam_pos).Add(ppu);
        for (const DrawItem& it : items) h.Add(ItemFingerprint(it, ppu));
        return h.value;
    }

    // Draws the world; false when the frame would look exactly like the one drawn last and
    // skipping is on (nothing is drawn then, and the output keeps the last frame).
    bool Render(World& world) {
        SyncOutputSize();
        Camera* cam = Camera::MainOf(world);
        Rgba bg = cam ? cam->backgroundColor : Rgba{0, 0, 0, 1};
        items.clear();
        if (cam) {
            cam_pos = cam->Object()->Position();
            ppu = cam->PixelsPerUnit(height);
            float near_z = cam_pos.z + cam->nearClipPlane, far_z = cam_pos.z + cam->farClipPlane;
            Collect<SpriteRenderer>(world, ItemKind::Sprite, near_z, far_z);
            Collect<TextLabel>(world, ItemKind::Text, near_z, far_z);
            Collect<ParticleEmitter>(world, ItemKind::Particles, near_z, far_z);
            std::sort(items.begin(), items.end(), [](const DrawItem& a, const DrawItem& b) {
                if (a.overlay != b.overlay) return b.overlay;
                if (a.sortOrder != b.sortOrder) return a.sortOrder < b.sortOrder;
                if (a.z != b.z) return a.z > b.z;
                return a.id < b.id;
            });
        }
        if (skip_unchanged) {
            const uint64_t f = Fingerprint(cam, bg);
            if (shown_valid && f == shown_fingerprint) {
                stats = {};
                stats.skipped = true;
                return false;
            }
            shown_fingerprint = f;
            shown_valid = true;
        }
        stats = {};
        ++frame;
        SDL_Color bgc = ToColor(bg);
        SDL_SetRenderDrawBlendMode(sdl, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(sdl, bgc.r, bgc.g, bgc.b, bgc.a);
        SDL_RenderClear(sdl);
        if (!cam) {
            ReportOnce("nocamera", "no active camera: nothing is drawn");
            return true;
        }

        batch_texture = nullptr;
        for (const DrawItem& it : items) {
            switch (it.kind) {
                case ItemKind::Sprite:
                    DrawSprite(it);
                    break;
                case ItemKind::Text:
                    DrawText(it);
                    break;
                case ItemKind::Particles:
                    DrawParticles(it);
                    break;
            }
            // Art that is only drawn keeps its pixels on the GPU side alone: given up once the
            // item is drawn, so that its outline or shadow is made from the same decode.
            for (const Texture* t : release_after_item) t->ReleasePixels();
            release_after_item.clear();
        }
        Flush();
        stats.items = static_cast<int>(items.size());
        return true;
    }
};

Renderer::Renderer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Renderer::~Renderer() = default;

std::unique_ptr<Renderer> Renderer::CreateHeadless(int width, int height) {
    if (width <= 0 || height <= 0) {
        Warn("an off-screen picture needs a positive size");
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->headless = true;
    if (!impl->MakeHeadlessTarget(width, height)) return nullptr;
    Screen::SetSize(width, height);
    return std::unique_ptr<Renderer>(new Renderer(std::move(impl)));
}

bool Renderer::ParseBackend(const std::string& name, Backend& out) {
    if (name == "software") {
        out = Backend::Software;
    } else if (name == "accelerated") {
        out = Backend::Accelerated;
    } else {
        return false;
    }
    return true;
}

std::unique_ptr<Renderer> Renderer::CreateWindowed(const std::string& title, int width, int height,
                                                   bool resizable, Backend backend) {
    auto impl = std::make_unique<Impl>();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        Warn(std::string("cannot start video: ") + SDL_GetError());
        return nullptr;
    }
    impl->video_initialised = true;
    bool gpu = backend == Backend::Accelerated;
    Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI;
    if (resizable) flags |= SDL_WINDOW_RESIZABLE;
    auto open = [&](Uint32 extra) {
        return SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                std::max(1, width), std::max(1, height), flags | extra);
    };
    // Without the OpenGL flag SDL destroys the window and makes it again for a GL renderer.
    if (gpu) {
        impl->window = open(SDL_WINDOW_OPENGL);
        if (!impl->window) {
            Warn(std::string("no OpenGL window, drawing in software: ") + SDL_GetError());
            gpu = false;
        }
    }
    if (!impl->window) impl->window = open(0);
    if (!impl->window) {
        Warn(std::string("cannot open a window: ") + SDL_GetError());
        return nullptr;
    }
    const bool vsync = Application::VSyncCount() > 0;
    impl->vsync = vsync;
    // The software renderer draws into the window's own pixels. Left to itself, SDL would show
    // those through a GPU renderer made behind our back, loading the very driver this backend
    // avoids; the window system's shared-memory picture shows them directly.
    auto software = [&] {
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        return SDL_CreateRenderer(impl->window, -1,
                                  SDL_RENDERER_SOFTWARE | (vsync ? SDL_RENDERER_PRESENTVSYNC : 0));
    };
    if (gpu) {
        impl->sdl = SDL_CreateRenderer(
            impl->window, -1, SDL_RENDERER_ACCELERATED | (vsync ? SDL_RENDERER_PRESENTVSYNC : 0));
        if (!impl->sdl) {
            Warn(std::string("no hardware renderer, drawing in software: ") + SDL_GetError());
            impl->sdl = software();
        }
    } else {
        impl->sdl = software();
    }
    if (!impl->sdl) {
        Warn(std::string("cannot create a renderer: ") + SDL_GetError());
        return nullptr;
    }
    SDL_RendererInfo info;
    impl->software =
        SDL_GetRendererInfo(impl->sdl, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) != 0;
    impl->width = width;
    impl->height = height;
    impl->SyncOutputSize();
    return std::unique_ptr<Renderer>(new Renderer(std::move(impl)));
}

bool Renderer::Render(World& world) {
    return impl_->Render(world);
}

void Renderer::SetSkipUnchangedFrames(bool skip) {
    impl_->skip_unchanged = skip;
    impl_->shown_valid = false;
}

void Renderer::Invalidate() {
    impl_->shown_valid = false;
}

void Renderer::SetVSync(bool on) {
    if (impl_->headless || on == impl_->vsync) return;
    if (SDL_RenderSetVSync(impl_->sdl, on ? 1 : 0) == 0)
        impl_->vsync = on;
    else
        impl_->ReportOnce("vsync", std::string("cannot change vertical sync: ") + SDL_GetError());
}

bool Renderer::VSync() const {
    return impl_->vsync;
}

int Renderer::RefreshRate() const {
    SDL_DisplayMode mode;
    if (impl_->window) {
        int display = SDL_GetWindowDisplayIndex(impl_->window);
        if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0)
            return mode.refresh_rate;
    }
    return 60;
}

void Renderer::Present() {
    if (impl_->headless) return;
    // Mapped only now, with its first frame ready: SDL waits until the window is on screen, so
    // the frame lands in it.
    if (!impl_->shown) {
        SDL_ShowWindow(impl_->window);
        impl_->shown = true;
    }
    SDL_RenderPresent(impl_->sdl);
}

Renderer::Backend Renderer::DrawnBy() const {
    return impl_->software ? Backend::Software : Backend::Accelerated;
}

bool Renderer::ReadPixels(Texture& out) {
    int w = impl_->width, h = impl_->height;
    std::vector<uint8_t> rows(static_cast<size_t>(w) * h * 4);
    if (SDL_RenderReadPixels(impl_->sdl, nullptr, SDL_PIXELFORMAT_RGBA32, rows.data(), w * 4) !=
        0) {
        Warn(std::string("cannot read the frame back: ") + SDL_GetError());
        return false;
    }
    Texture t(w, h);
    uint8_t* dst = t.Data();
    size_t stride = static_cast<size_t>(w) * 4;
    for (int y = 0; y < h; ++y)
        std::copy_n(rows.data() + static_cast<size_t>(h - 1 - y) * stride, stride,
                    dst + static_cast<size_t>(y) * stride);
    t.name = "screenshot";
    t.Apply();
    out = std::move(t);
    return true;
}

bool Renderer::Screenshot(const std::string& png_path) {
    Texture t(1, 1);
    if (!ReadPixels(t)) return false;
    if (!t.SavePng(png_path)) {
        Warn("cannot write screenshot '" + png_path + "'");
        return false;
    }
    return true;
}

void Renderer::Resize(int width, int height) {
    if (width <= 0 || height <= 0) return;
    if (impl_->headless) {
        impl_->MakeHeadlessTarget(width, height);
    } else {
        SDL_SetWindowSize(impl_->window, width, height);
    }
    impl_->SyncOutputSize();
}

void Renderer::SetFullscreen(bool fullscreen) {
    if (!impl_->window) return;
    if (SDL_SetWindowFullscreen(impl_->window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0)
        Warn(std::string("cannot change full screen: ") + SDL_GetError());
    impl_->SyncOutputSize();
}

int Renderer::Width() const {
    return impl_->width;
}
int Renderer::Height() const {
    return impl_->height;
}
bool Renderer::Headless() const {
    return impl_->headless;
}
void* Renderer::NativeWindow() const {
    return impl_->window;
}
const Renderer::FrameStats& Renderer::LastFrameStats() const {
    return impl_->stats;
}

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
        auto& db = AssetDatabase::Global();
        db.RegisterLoader<Material>(LoadMaterialAsset);
        db.RegisterLoader<AnimationCurve>(LoadAnimationCurveAsset);
    });
}

}  // namespace pw
