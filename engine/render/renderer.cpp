#include "engine/render/renderer.h"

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

#include "engine/core/anim_curve.h"
#include "engine/core/application.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/io/streaming_assets.h"
#include "engine/render/camera.h"
#include "engine/render/material.h"
#include "engine/render/particles.h"
#include "engine/render/sprite_renderer.h"
#include "engine/render/text_label.h"
#include "engine/render/texture.h"
#include "engine/scene/asset_database.h"
#include "engine/scene/registry.h"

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
    uint64_t content = 0;                 // see Art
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
    uint64_t content = 0;  // see Art
    bool opaque = false;   // every pixel of the upload has alpha 1
    bool failed = false;   // creation failed for this version; logged once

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
    uint64_t content = 0;  // see Art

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

// A GPU texture as a quad draws it. `content` names its pixels: a number never given to other
// pixels by this renderer, so copies made from them can be found again (0: make no copies, for
// art that changes every frame).
struct Art {
    SDL_Texture* texture = nullptr;
    uint64_t content = 0;
    bool opaque = false;  // every pixel has alpha 1
};

// A copy of a texture rectangle at the size, turn and mirroring it has on screen, so that the
// software renderer draws it with a plain, unscaled copy instead of scaling it through a
// temporary picture or drawing triangles.
struct CopyKey {
    uint64_t content;
    int sx, sy, sw, sh;  // source rectangle, SDL texture pixels
    int w, h;            // on screen
    int orientation;     // see Orientation()
    bool operator==(const CopyKey&) const = default;
};

struct CopyKeyHash {
    size_t operator()(const CopyKey& k) const {
        size_t h = static_cast<size_t>(k.content) * 0x9E3779B97F4A7C15ull;
        for (int v : {k.sx, k.sy, k.sw, k.sh, k.w, k.h, k.orientation})
            h = h * 1000003u ^ static_cast<uint32_t>(v);
        return h;
    }
};

struct ScreenCopy {
    SDL_Texture* texture = nullptr;  // null until made
    bool opaque = false;
    bool failed = false;
    size_t bytes = 0;
    uint64_t last_frame = 0;  // asked for
};

// What an item showed in the frame the output holds: its look and since when, where in the draw
// order it came and the screen pixels it covered.
struct ShownItem {
    uint64_t look = 0;
    uint64_t since = 0;  // the frame it took that look
    size_t index = 0;
    SDL_Rect bounds{0, 0, 0, 0};
    // Drawn as it will be drawn from now on: a part drawn again matches the rest.
    bool settled = true;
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
// Screen-ready copies all together stay within this many bytes; beyond, art is drawn as it is.
constexpr size_t kMaxCopyBytes = size_t{192} << 20;
// Changed parts of a frame are redrawn in at most this many rectangles...
constexpr size_t kMaxDamageRects = 8;
// ...and the whole frame once they would cover more than this share of it.
constexpr int64_t kDamageShareOfFrame = 2;  // a half
// Items at the bottom of the frame that look the same for this many frames join the base.
constexpr uint64_t kBaseFrames = 30;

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
    bool software = false;      // SDL's software renderer (headless, or no hardware renderer)
    bool window_shown = false;  // the window has been shown (by the first Present)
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
    uint64_t next_content = 1;

    // Software renderer only: screen-ready copies, and redrawing what changed (see Renderer).
    bool caches = true;
    std::unordered_map<CopyKey, ScreenCopy, CopyKeyHash> copies;
    size_t copy_bytes = 0;
    std::vector<uint8_t> stretched, turned;
    std::vector<uint64_t> looks;   // of this frame's items, in draw order
    std::vector<SDL_Rect> bounds;  // of this frame's items
    // What the output holds (headless only: a window's picture is not ours to keep).
    bool held = false;
    uint64_t held_view = 0;
    std::unordered_map<uint64_t, ShownItem> shown, shown_next;  // by component id
    std::vector<SDL_Rect> damage;
    // Quad() widens `measured` by each rectangle it draws; with `measuring` it only does that.
    bool measuring = false;
    SDL_Rect measured{0, 0, 0, 0};
    std::vector<char> changed;  // of this frame's items
    std::vector<size_t> was;    // their places in the held frame's draw order
    std::vector<uint64_t> since;
    // The base: the background and the items at the bottom of the draw order that have looked
    // the same for kBaseFrames frames, drawn once into a picture of the whole output. It stands
    // in for clearing and drawing them again (a backdrop, a board, a tray panel).
    SDL_Texture* base = nullptr;
    int base_width = 0, base_height = 0;
    size_t base_count = 0;
    uint64_t base_key = 0;
    bool resting = false;       // the item being drawn looks as in the last frame
    bool unsettled = false;     // it was drawn from its texture where a copy will come later
    std::vector<char> settled;  // of this frame's items, or -1 (drawn in part or not at all)

    std::map<std::pair<std::string, int>, FontEntry> fonts;
    std::unordered_set<std::string> reported;  // failures already on the log

    ~Impl() { Destroy(); }

    // Lets go of the screen-ready copies (while their renderer exists) and of what the output
    // holds.
    void DropCaches() {
        for (auto& [key, c] : copies)
            if (c.texture) SDL_DestroyTexture(c.texture);
        copies.clear();
        copy_bytes = 0;
        held = false;
        shown.clear();
        if (base) SDL_DestroyTexture(base);
        base = nullptr;
        base_count = 0;
    }

    void Destroy() {
        DropCaches();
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
        DropCaches();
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
            nt->opaque = UploadRows(nt->texture, tex.Data(), tex.Width(), tex.Height());
            nt->content = next_content++;
            tex.native_version = tex.Version();
            ++stats.uploads;
            if (tex.releaseAfterUpload) release_after_item.push_back(&tex);
        }
        return nt;
    }

    // GPU textures hold the top row first, as SDL expects: the software renderer draws an
    // upright rectangle as a straight copy, which cannot flip.
    // Flipped in bands through a small buffer, so a big texture does not need a second whole
    // copy of itself kept around. True when every pixel is opaque.
    bool UploadRows(SDL_Texture* target, const uint8_t* bottom_up, int w, int h) {
        const size_t bytes = static_cast<size_t>(w) * h * 4;
        uint8_t alpha = 255;
        for (size_t i = 3; i < bytes; i += 4) alpha &= bottom_up[i];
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
        return alpha == 255;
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
        if (v) Quad({v->texture, v->content}, SDL_BLENDMODE_BLEND, p, uv, tint);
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
        v.content = next_content++;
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
    void Quad(const Art& art, SDL_BlendMode blend, const SDL_FPoint p[4], const SDL_FPoint uv[4],
              SDL_Color color) {
        SDL_Texture* tex = art.texture;
        float minx = std::min({p[0].x, p[1].x, p[2].x, p[3].x});
        float maxx = std::max({p[0].x, p[1].x, p[2].x, p[3].x});
        float miny = std::min({p[0].y, p[1].y, p[2].y, p[3].y});
        float maxy = std::max({p[0].y, p[1].y, p[2].y, p[3].y});
        if (maxx < 0 || maxy < 0 || minx > width || miny > height) return;
        if (color.a == 0) return;
        // Every pixel a copy or a triangle can touch, with a pixel to spare for their rounding.
        const int bx = static_cast<int>(std::floor(minx)) - 1,
                  by = static_cast<int>(std::floor(miny)) - 1;
        Widen(measured, {bx, by, static_cast<int>(std::ceil(maxx)) + 1 - bx,
                         static_cast<int>(std::ceil(maxy)) + 1 - by});
        if (measuring) return;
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
            if (caches && art.content && CopyQuad(art, blend, p, uv, color, first, straight))
                return;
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

    // An upright rectangle drawn by a plain copy: opaque art at its texture's size without
    // blending, anything else from a copy made at its screen size, turn and mirroring on the
    // second frame in a row it is asked for (so art whose size changes every frame is not copied
    // for nothing). False when it goes the usual way.
    bool CopyQuad(const Art& art, SDL_BlendMode blend, const SDL_FPoint p[4],
                  const SDL_FPoint uv[4], SDL_Color color, int first, bool straight) {
        int tw = 0, th = 0;
        if (SDL_QueryTexture(art.texture, nullptr, nullptr, &tw, &th) != 0) return false;
        SDL_Rect src, dst;
        int orientation = 0;
        if (straight) {
            // Where SDL's software renderer puts the copy it makes of the two triangles: from
            // the top-left to the bottom-right corner, truncated (and on whole pixels when
            // untinted, as Quad sends them), so the copy lands on the same pixels.
            SDL_FPoint a = p[first], b = p[(first + 2) % 4];
            if (color.r == 255 && color.g == 255 && color.b == 255 && color.a == 255) {
                a = {std::round(a.x), std::round(a.y)};
                b = {std::round(b.x), std::round(b.y)};
            }
            const SDL_FPoint ua = uv[first], ub = uv[(first + 2) % 4];
            src.x = static_cast<int>(ua.x * tw);
            src.y = static_cast<int>(ua.y * th);
            src.w = static_cast<int>(ub.x * tw - src.x);
            src.h = static_cast<int>(ub.y * th - src.y);
            dst = {static_cast<int>(a.x), static_cast<int>(a.y), static_cast<int>(b.x - a.x),
                   static_cast<int>(b.y - a.y)};
            if (src.w == dst.w && src.h == dst.h) {
                // Copied unscaled anyway; opaque pixels need no blending.
                if (!art.opaque || blend != SDL_BLENDMODE_BLEND || color.a != 255) return false;
                Copy(art.texture, &src, dst, SDL_BLENDMODE_NONE, color);
                return true;
            }
        } else {
            float minx = std::min({p[0].x, p[1].x, p[2].x, p[3].x});
            float maxx = std::max({p[0].x, p[1].x, p[2].x, p[3].x});
            float miny = std::min({p[0].y, p[1].y, p[2].y, p[3].y});
            float maxy = std::max({p[0].y, p[1].y, p[2].y, p[3].y});
            dst.x = static_cast<int>(std::lround(minx));
            dst.y = static_cast<int>(std::lround(miny));
            dst.w = static_cast<int>(std::lround(maxx)) - dst.x;
            dst.h = static_cast<int>(std::lround(maxy)) - dst.y;
            float u0 = std::min({uv[0].x, uv[1].x, uv[2].x, uv[3].x});
            float u1 = std::max({uv[0].x, uv[1].x, uv[2].x, uv[3].x});
            float v0 = std::min({uv[0].y, uv[1].y, uv[2].y, uv[3].y});
            float v1 = std::max({uv[0].y, uv[1].y, uv[2].y, uv[3].y});
            src.x = static_cast<int>(std::lround(u0 * tw));
            src.y = static_cast<int>(std::lround(v0 * th));
            src.w = static_cast<int>(std::lround(u1 * tw)) - src.x;
            src.h = static_cast<int>(std::lround(v1 * th)) - src.y;
            orientation = Orientation(p, uv);
        }
        if (src.w <= 0 || src.h <= 0 || dst.w <= 0 || dst.h <= 0) return false;
        // A copy much larger than the output (a close zoom) would mostly lie off screen.
        if (static_cast<int64_t>(dst.w) * dst.h > 4ll * width * height) return false;
        const CopyKey key{art.content, src.x, src.y, src.w, src.h, dst.w, dst.h, orientation};
        auto [found, fresh] = copies.try_emplace(key);
        ScreenCopy& c = found->second;
        if (!c.texture) {
            // A resting item drawn again in part must show the pixels it showed: its copy now.
            const bool again = (!fresh && c.last_frame + 1 == frame) || resting;
            c.last_frame = frame;
            if (!again) {
                unsettled = true;
                return false;
            }
            if (c.failed || !MakeCopy(art.texture, src, key, c)) return false;
        }
        c.last_frame = frame;
        const bool opaque = c.opaque && blend == SDL_BLENDMODE_BLEND && color.a == 255;
        Copy(c.texture, nullptr, dst, opaque ? SDL_BLENDMODE_NONE : blend, color);
        return true;
    }

    void Copy(SDL_Texture* tex, const SDL_Rect* src, const SDL_Rect& dst, SDL_BlendMode blend,
              SDL_Color color) {
        Flush();
        batch_texture = nullptr;  // the next batch sets its texture's blend mode again
        SDL_SetTextureBlendMode(tex, blend);
        SDL_SetTextureColorMod(tex, color.r, color.g, color.b);
        SDL_SetTextureAlphaMod(tex, color.a);
        SDL_RenderCopy(sdl, tex, src, &dst);
        ++stats.quads;
    }

    // Makes `c`: SDL scales the rectangle as it would when drawing it unturned (so an unturned
    // copy shows the very pixels it would), then the pixels are turned and mirrored here.
    bool MakeCopy(SDL_Texture* tex, const SDL_Rect& src, const CopyKey& key, ScreenCopy& c) {
        const size_t bytes = static_cast<size_t>(key.w) * key.h * 4;
        if (copy_bytes + bytes > kMaxCopyBytes) return false;
        const bool turn = key.orientation & 4;
        const int sw = turn ? key.h : key.w, sh = turn ? key.w : key.h;
        Flush();
        batch_texture = nullptr;
        c.failed = true;  // until it is made
        SDL_Texture* scaled =
            SDL_CreateTexture(sdl, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_TARGET, sw, sh);
        if (!scaled) return false;
        SDL_Texture* target = SDL_GetRenderTarget(sdl);
        SDL_BlendMode blend;
        Uint8 r, g, b, a;
        SDL_GetTextureBlendMode(tex, &blend);
        SDL_GetTextureColorMod(tex, &r, &g, &b);
        SDL_GetTextureAlphaMod(tex, &a);
        SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_NONE);
        SDL_SetTextureColorMod(tex, 255, 255, 255);
        SDL_SetTextureAlphaMod(tex, 255);
        stretched.resize(bytes);
        bool ok =
            SDL_SetRenderTarget(sdl, scaled) == 0 && SDL_RenderCopy(sdl, tex, &src, nullptr) == 0 &&
            SDL_RenderReadPixels(sdl, nullptr, SDL_PIXELFORMAT_RGBA32, stretched.data(), sw * 4) ==
                0;
        SDL_SetRenderTarget(sdl, target);
        SDL_SetTextureBlendMode(tex, blend);
        SDL_SetTextureColorMod(tex, r, g, b);
        SDL_SetTextureAlphaMod(tex, a);
        SDL_DestroyTexture(scaled);
        if (!ok) {
            ReportOnce("copy", std::string("cannot make a screen-ready copy: ") + SDL_GetError());
            return false;
        }
        const uint8_t* pixels = stretched.data();
        if (key.orientation != 0) {
            TurnPixels(stretched.data(), sw, sh, key.orientation, turned);
            pixels = turned.data();
        }
        uint8_t alpha = 255;
        for (size_t i = 3; i < bytes; i += 4) alpha &= pixels[i];
        c.texture =
            SDL_CreateTexture(sdl, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, key.w, key.h);
        if (!c.texture) return false;
        SDL_UpdateTexture(c.texture, nullptr, pixels, key.w * 4);
        c.opaque = alpha == 255;
        c.failed = false;
        c.bytes = bytes;
        copy_bytes += bytes;
        ++stats.copies;
        return true;
    }

    // `in` (sw x sh, rows top first, the texture rectangle as it is) laid out as the screen shows
    // it under `orientation`.
    static void TurnPixels(const uint8_t* in, int sw, int sh, int orientation,
                           std::vector<uint8_t>& out) {
        const bool turn = orientation & 4, u_back = orientation & 2, v_back = orientation & 1;
        const int w = turn ? sh : sw, h = turn ? sw : sh;
        out.resize(static_cast<size_t>(w) * h * 4);
        auto* o = reinterpret_cast<uint32_t*>(out.data());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int i = turn ? y : x, j = turn ? x : y;
                if (u_back) i = sw - 1 - i;
                if (v_back) j = sh - 1 - j;
                std::memcpy(o + static_cast<size_t>(y) * w + x,
                            in + (static_cast<size_t>(j) * sw + i) * 4, 4);
            }
    }

    // How the texture lies in an upright rectangle: bit 2 when its u runs along the screen's y,
    // bit 1 when u runs against the screen axis it follows, bit 0 when v does.
    static int Orientation(const SDL_FPoint p[4], const SDL_FPoint uv[4]) {
        // Corners 0-1 and 0-3 are the rectangle's sides; u changes along one of them.
        const bool u_first = uv[1].x != uv[0].x;
        const int su = u_first ? 1 : 3, sv = u_first ? 3 : 1;
        const float du = uv[su].x - uv[0].x, dv = uv[sv].y - uv[0].y;
        const bool turn = p[su].x == p[0].x;
        const float xu = turn ? p[su].y - p[0].y : p[su].x - p[0].x;
        const float xv = turn ? p[sv].x - p[0].x : p[sv].y - p[0].y;
        return (turn ? 4 : 0) | ((du > 0) != (xu > 0) ? 2 : 0) | ((dv > 0) != (xv > 0) ? 1 : 0);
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
    void LocalQuad(const DrawItem& it, const Art& art, SDL_BlendMode blend, float x0, float y0,
                   float x1, float y1, const SDL_FPoint uv[4], SDL_Color color) {
        const float xs[4] = {x0, x1, x1, x0};
        const float ys[4] = {y0, y0, y1, y1};
        SDL_FPoint p[4];
        for (int i = 0; i < 4; ++i) p[i] = ToScreen(it.origin + it.ex * xs[i] + it.ey * ys[i]);
        Quad(art, blend, p, uv, color);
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
                if (c.a > 0 && m->outlineWidth > 0.f && std::isfinite(m->outlineWidth))
                    if (Effect* e = EffectOf(tex, *nt, kind, m->outlineWidth, s.rect))
                        DrawEffect(it, *r, *e, c);
                LocalQuad(it, art, SDL_BLENDMODE_BLEND, x0, y0, x1, y1, uv, ToColor(mat));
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
            fresh->content = next_content++;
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
            Quad({nt->texture, nt->content}, SDL_BLENDMODE_BLEND, p, uv, ToColor(label->color));
            return;
        }
        LocalQuad(it, {nt->texture, nt->content}, SDL_BLENDMODE_BLEND, x0, y0, x0 + w, y0 + h, uv,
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
        // Particles of a size drawn again and again share their copies.
        const Art art{nt->texture, nt->content, nt->opaque};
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
            Quad(art, blend, pts, uv, c);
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
    // Its look leaves out its place in the draw order (sort order and depth), which the frame's
    // fingerprint adds.
    static uint64_t ItemLook(const DrawItem& it, float ppu) {
        Fnv h;
        const float k = (it.overlay ? 1.f : ppu) * 64.f;
        auto q = [k](Vec3 v) {
            return std::array<long long, 3>{std::llround(v.x * k), std::llround(v.y * k),
                                            std::llround(v.z * 64.f)};
        };
        Vec3 at = it.origin;
        at.z = 0;
        h.Add(it.id).Add(q(at)).Add(q(it.ex)).Add(q(it.ey));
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
        for (size_t i = 0; i < items.size(); ++i)
            h.Add(looks[i]).Add(items[i].sortOrder).Add(std::llround(items[i].origin.z * 64.f));
        return h.value;
    }

    // Draws the world; false when the frame would look exactly like the one drawn last and
    // skipping is on (nothing is drawn then, and the output keeps the last frame).
    bool Render(World& world) {
        SyncOutputSize();
        Camera* cam = Camera::MainOf(world);
        Rgba bg = cam ? cam->backgroundColor : Rgba{0, 0, 0, 1};
        items.clear();
        looks.clear();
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
            if (skip_unchanged || Tracking())
                for (const DrawItem& it : items) looks.push_back(ItemLook(it, ppu));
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
        batch_texture = nullptr;
        if (!cam) {
            Clear(bgc);
            held = false;
            ReportOnce("nocamera", "no active camera: nothing is drawn");
            return true;
        }
        if (Tracking()) {
            DrawChanges(bg);
        } else {
            Clear(bgc);
            for (size_t i = 0; i < items.size(); ++i) DrawOne(i);
            stats.redrawnPixels = width * height;
        }
        Flush();
        stats.items = static_cast<int>(items.size());
        if (frame % 64 == 0) SweepCopies();
        return true;
    }

    void Clear(SDL_Color c) {
        SDL_SetRenderDrawBlendMode(sdl, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(sdl, c.r, c.g, c.b, c.a);
        SDL_RenderClear(sdl);
    }

    // Draws item i (or with `measuring` only finds its pixels); `measured` gets the pixels it
    // covers.
    void DrawOne(size_t i) {
        const DrawItem& it = items[i];
        measured = {0, 0, 0, 0};
        unsettled = false;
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
        if (!measuring) ++stats.drawn;
        // Art that is only drawn keeps its pixels on the GPU side alone: given up once the
        // item is drawn, so that its outline or shadow is made from the same decode.
        for (const Texture* t : release_after_item) t->ReleasePixels();
        release_after_item.clear();
    }

    bool Tracking() const { return headless && software && caches; }

    static bool Empty(const SDL_Rect& r) { return r.w <= 0 || r.h <= 0; }
    static void Widen(SDL_Rect& r, const SDL_Rect& add) {
        if (Empty(add)) return;
        if (Empty(r)) {
            r = add;
            return;
        }
        const int x1 = std::max(r.x + r.w, add.x + add.w), y1 = std::max(r.y + r.h, add.y + add.h);
        r.x = std::min(r.x, add.x);
        r.y = std::min(r.y, add.y);
        r.w = x1 - r.x;
        r.h = y1 - r.y;
    }
    static bool Meet(const SDL_Rect& a, const SDL_Rect& b) {
        return !Empty(a) && !Empty(b) && a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h &&
               b.y < a.y + a.h;
    }
    static int64_t Area(const SDL_Rect& r) { return Empty(r) ? 0 : int64_t{r.w} * r.h; }

    // Adds pixels that must be drawn again. The rectangles never overlap, so whatever changed
    // lies wholly in one of them and is drawn unclipped (SDL scales a clipped copy a shade
    // differently); there are at most kMaxDamageRects.
    void AddDamage(SDL_Rect r) {
        const SDL_Rect screen{0, 0, width, height};
        if (!SDL_IntersectRect(&r, &screen, &r)) return;
        damage.push_back(r);
        for (;;) {
            JoinOverlapping();
            if (damage.size() <= kMaxDamageRects) return;
            // Too many: join the two whose joint rectangle adds the fewest pixels.
            size_t bi = 0, bj = 1;
            int64_t best = INT64_MAX;
            for (size_t i = 0; i < damage.size(); ++i)
                for (size_t j = i + 1; j < damage.size(); ++j) {
                    SDL_Rect u = damage[i];
                    Widen(u, damage[j]);
                    const int64_t extra = Area(u) - Area(damage[i]) - Area(damage[j]);
                    if (extra < best) {
                        best = extra;
                        bi = i;
                        bj = j;
                    }
                }
            Widen(damage[bi], damage[bj]);
            damage.erase(damage.begin() + static_cast<ptrdiff_t>(bj));
        }
    }

    void JoinOverlapping() {
        for (size_t i = 0; i < damage.size(); ++i)
            for (size_t j = i + 1; j < damage.size(); ++j)
                if (Meet(damage[i], damage[j])) {
                    Widen(damage[i], damage[j]);
                    damage.erase(damage.begin() + static_cast<ptrdiff_t>(j));
                    j = i;  // the wider rectangle may meet ones passed over
                }
    }

    // Headless, the output still holds the last frame: only what changed is drawn again: the
    // pixels of every item that changed its look, came or went, where it was and where it is
    // now, and where two unchanged items overlap that swapped places in the draw order. Those
    // pixels are cleared and every item that reaches into them is drawn again, clipped to them,
    // in draw order. The whole frame is drawn when the view changed or most of it would be.
    void DrawChanges(Rgba bg) {
        Fnv v;
        v.Add(width).Add(height).Add(bg).Add(cam_pos).Add(ppu);
        bool whole = !held || v.value != held_view;
        bounds.assign(items.size(), SDL_Rect{0, 0, 0, 0});
        changed.assign(items.size(), 1);
        was.assign(items.size(), 0);
        since.assign(items.size(), frame);
        settled.assign(items.size(), -1);
        shown_next.clear();
        for (size_t i = 0; i < items.size(); ++i) {
            auto old = shown.find(items[i].id);
            shown_next[items[i].id] = {};
            if (old != shown.end() && old->second.look == looks[i]) {
                // Unchanged; but drawn the last time from its texture because its copies were
                // still to come, it is drawn whole again from them, not in part beside them.
                changed[i] = old->second.settled ? 0 : 2;
                bounds[i] = old->second.bounds;
                was[i] = old->second.index;
                since[i] = old->second.since;
            }
        }
        damage.clear();
        if (!whole) {
            for (size_t i = 0; i < items.size(); ++i) {
                if (changed[i] == 2) AddDamage(bounds[i]);
                if (changed[i] != 1) continue;
                auto old = shown.find(items[i].id);
                if (old != shown.end()) AddDamage(old->second.bounds);
                measuring = true;
                DrawOne(i);
                measuring = false;
                bounds[i] = measured;
                AddDamage(measured);
            }
            for (const auto& [id, item] : shown)
                if (!shown_next.count(id)) AddDamage(item.bounds);
            // Two unchanged items that now come the other way round differ where they overlap.
            for (size_t i = 0; i < items.size(); ++i) {
                if (changed[i] || Empty(bounds[i])) continue;
                for (size_t j = i + 1; j < items.size(); ++j) {
                    SDL_Rect both;
                    if (!changed[j] && was[j] < was[i] &&
                        SDL_IntersectRect(&bounds[i], &bounds[j], &both))
                        AddDamage(both);
                }
            }
            int64_t area = 0;
            for (const SDL_Rect& d : damage) area += Area(d);
            whole = area * kDamageShareOfFrame > int64_t{width} * height;
        }
        const SDL_Color bgc = ToColor(bg);
        const size_t from = UpdateBase(bgc, v.value);
        if (whole) {
            if (from > 0)
                CopyBase(nullptr);
            else
                Clear(bgc);
            for (size_t i = from; i < items.size(); ++i) {
                resting = changed[i] != 1;
                DrawOne(i);
                resting = false;
                bounds[i] = measured;
                settled[i] = !unsettled;
            }
            stats.redrawnPixels = width * height;
        } else {
            for (const SDL_Rect& d : damage) {
                SDL_RenderSetClipRect(sdl, &d);
                if (from > 0) {
                    CopyBase(&d);
                } else {
                    SDL_SetRenderDrawBlendMode(sdl, SDL_BLENDMODE_NONE);
                    SDL_SetRenderDrawColor(sdl, bgc.r, bgc.g, bgc.b, bgc.a);
                    SDL_RenderFillRect(sdl, &d);
                }
                for (size_t i = from; i < items.size(); ++i) {
                    if (!Meet(bounds[i], d)) continue;
                    resting = changed[i] != 1;
                    DrawOne(i);
                    resting = false;
                    // What changed lies wholly in one rectangle: drawn whole.
                    if (changed[i]) settled[i] = !unsettled;
                }
                Flush();
                batch_texture = nullptr;
                stats.redrawnPixels += d.w * d.h;
            }
            SDL_RenderSetClipRect(sdl, nullptr);
        }
        stats.fromBase = static_cast<int>(from);
        shown_next.clear();
        for (size_t i = 0; i < items.size(); ++i) {
            auto old = shown.find(items[i].id);
            const bool was_settled = old == shown.end() || old->second.settled;
            shown_next[items[i].id] = {looks[i], since[i], i, bounds[i],
                                       settled[i] < 0 ? was_settled : settled[i] != 0};
        }
        shown.swap(shown_next);
        held = true;
        held_view = v.value;
    }

    // Brings the base up to date: it grows as more items at the bottom come to rest and is drawn
    // anew when one of its items changed. Returns how many items it shows.
    size_t UpdateBase(SDL_Color bg, uint64_t view) {
        size_t resting_items = 0;
        while (resting_items < items.size() && !changed[resting_items] &&
               frame - since[resting_items] >= kBaseFrames)
            ++resting_items;
        auto key_of = [&](size_t n) {
            Fnv h;
            h.Add(view);
            for (size_t i = 0; i < n; ++i) h.Add(looks[i]);
            return h.value;
        };
        if (base_count > items.size() || (base_count > 0 && key_of(base_count) != base_key))
            base_count = 0;
        if (resting_items > base_count) {
            if (!base || base_width != width || base_height != height) {
                if (base) SDL_DestroyTexture(base);
                base_count = 0;
                base = SDL_CreateTexture(sdl, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_TARGET,
                                         width, height);
                if (!base) {
                    ReportOnce("base", std::string("cannot keep the base: ") + SDL_GetError());
                    return 0;
                }
                base_width = width;
                base_height = height;
            }
            if (SDL_SetRenderTarget(sdl, base) != 0) return 0;
            if (base_count == 0) Clear(bg);
            resting = true;
            for (size_t i = base_count; i < resting_items; ++i) DrawOne(i);
            resting = false;
            Flush();
            batch_texture = nullptr;
            SDL_SetRenderTarget(sdl, nullptr);
            base_count = resting_items;
            base_key = key_of(resting_items);
        }
        return base_count;
    }

    void CopyBase(const SDL_Rect* r) {
        SDL_SetTextureBlendMode(base, SDL_BLENDMODE_NONE);
        SDL_RenderCopy(sdl, base, r, r);
    }

    // Lets go of copies not asked for in a while, and of the wish for copies never made.
    void SweepCopies() {
        for (auto i = copies.begin(); i != copies.end();) {
            // A wish counts only while it is repeated frame after frame.
            const uint64_t idle = i->second.texture ? kEffectIdleFrames : 1;
            if (frame - i->second.last_frame > idle) {
                if (i->second.texture) SDL_DestroyTexture(i->second.texture);
                copy_bytes -= i->second.bytes;
                i = copies.erase(i);
            } else {
                ++i;
            }
        }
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
    impl_->held = false;
}

void Renderer::SetDrawCaches(bool on) {
    impl_->caches = on;
    impl_->held = false;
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
    if (!impl_->window_shown) {
        SDL_ShowWindow(impl_->window);
        impl_->window_shown = true;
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
