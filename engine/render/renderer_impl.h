// The inside of the renderer, shared by its files: renderer.cpp (the public class and the
// frame), render_textures.cpp, render_batch.cpp (quads drawn in batches), render_copies.cpp
// (screen-ready copies), render_redraw.cpp (redrawing what changed), render_effects.cpp
// (outlines and shadows), render_sprites.cpp, render_text.cpp, render_particles.cpp.
#pragma once

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/render/camera.h"
#include "engine/render/material.h"
#include "engine/render/particles.h"
#include "engine/render/renderer.h"
#include "engine/render/sprite_renderer.h"
#include "engine/render/text_label.h"
#include "engine/render/texture.h"

namespace pw {

inline void Warn(const std::string& message) {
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

// Planes an outline or shadow is made in, one set for each thread that makes them.
struct EffectScratch {
    AlphaPlane plane, effect, shrunk, spare;
};

struct Effect {
    uint64_t version = ~0ull;  // of the texture it was made from
    uint64_t last_frame = 0;
    AlphaPlane alpha;    // rows bottom-up, as the texture's
    int level = 0;       // each of its pixels covers 2^level source pixels a side
    int x0 = 0, y0 = 0;  // source pixel of alpha's first pixel
    std::vector<EffectView> views;
};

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
    // The picture looks the same turned by any angle about its centre (a round glow): a turned
    // particle of it can be drawn upright, which the software renderer copies far faster.
    bool round = false;
    bool failed = false;  // creation failed for this version; logged once
    // Something was written into `texture` since it was made (SDL makes it all zero).
    bool written = false;
    // The texture's painter wrote this version straight into `texture`: its pixels are nowhere
    // else, and outlines read their alpha from here.
    bool painted_in_place = false;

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
    // A font read from the asset area must outlive the TTF_Font; its sizes share one read.
    std::shared_ptr<const std::vector<uint8_t>> bytes;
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

inline SDL_Color ToColor(Rgba c) {
    auto byte = [](float f) { return static_cast<Uint8>(std::lround(Clamp01(f) * 255.f)); };
    return {byte(c.r), byte(c.g), byte(c.b), byte(c.a)};
}

inline Rgba Multiply(Rgba a, Rgba b) {
    return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a};
}

constexpr int kMaxTextPixels = 512;
// Outlines and shadows (and their views) not drawn for this many frames are let go when a new
// one is made, so a sprite whose rectangle, size or turn changes does not pile them up.
constexpr uint64_t kEffectIdleFrames = 600;
// Effects shown smaller are drawn from copies shrunk by up to 2^kMaxEffectLevel.
constexpr int kMaxEffectLevel = 4;
// Threads that make the outlines and shadows a frame needs, the renderer's own among them.
constexpr size_t kEffectThreads = 4;
// Uploads of more than a band are written by up to this many threads, a band or more each.
constexpr size_t kUploadThreads = 4;
constexpr size_t kUploadBandBytes = size_t{2} << 20;
constexpr size_t kMaxCachedFonts = 32;
// Screen-ready copies all together stay within this many screens' worth of pixels (what a scene
// shows, with its pieces at the sizes they take in the tray, on the board and while dragged);
// beyond, the copies not asked for in the last kCopyIdleFramesWhenFull frames (a scene left
// behind) make room, and failing that art is drawn as it is.
constexpr size_t kMaxCopyScreens = 6;
constexpr uint64_t kCopyIdleFramesWhenFull = 60;
// Changed parts of a frame are redrawn in at most this many rectangles...
constexpr size_t kMaxDamageRects = 8;
// ...and the whole frame once they would cover more than this share of it.
constexpr int64_t kDamageShareOfFrame = 2;  // a half
// Items at the bottom of the frame that look the same for this many frames join the base.
constexpr uint64_t kBaseFrames = 30;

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
    // Touches the window's pixels for the first time while the first scene is still loading
    // (see WarmWindow); joined before SDL uses them.
    std::thread warming;
    bool ttf_ready = false;
    bool ttf_failed = false;
    bool software = false;  // SDL's software renderer (headless, or no hardware renderer)
    // The channel order of our SDL textures: the output's own (BGRA on most desktops), which the
    // software renderer scales and blends straight into the output; any other order would go
    // through its general per-pixel conversion and, when scaled, a temporary copy of the whole
    // rectangle. Only RGBA32 or BGRA32.
    Uint32 texture_format = SDL_PIXELFORMAT_BGRA32;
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
    // Those whose outlines or shadows were made ahead of the items that draw them: given up
    // once the frame is drawn.
    std::vector<const Texture*> release_after_frame;
    EffectScratch scratch_planes;              // outline and shadow making on the renderer's thread
    std::vector<EffectScratch> worker_planes;  // and on the workers, kept for the next frame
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

    // ---- the window, the output and the frame (renderer.cpp)

    // Lets go of the screen-ready copies (while their renderer exists) and of what the output
    // holds.
    void DropCaches();

    void Destroy();

    void ReportOnce(const std::string& key, const std::string& message);

    bool MakeHeadlessTarget(int w, int h);

    void SyncOutputSize();
    void WarmWindow();
    void FinishWarming() {
        if (warming.joinable()) warming.join();
    }

    template <class T>
    void Collect(const World& world, ItemKind kind, float near_z, float far_z);

    // Placement counts in 1/64ths of a screen pixel: objects that are put on the same spot again
    // every frame come back with the last bits of their floats wobbling, which no pixel shows.
    // Its look leaves out its place in the draw order (sort order and depth), which the frame's
    // fingerprint adds.
    static uint64_t ItemLook(const DrawItem& it, float ppu);

    // Fingerprint of what a frame shows: the view, the output size and, for every item in draw
    // order, where it is and everything that decides its pixels. Equal fingerprints mean equal
    // frames, so an unchanged scene need not be drawn again.
    uint64_t Fingerprint(const Camera* cam, Rgba bg) const;

    // Draws the world; false when the frame would look exactly like the one drawn last and
    // skipping is on (nothing is drawn then, and the output keeps the last frame).
    bool Render(World& world);

    void Clear(SDL_Color c);

    // Draws item i (or with `measuring` only finds its pixels); `measured` gets the pixels it
    // covers.
    void DrawOne(size_t i);

    // ---- textures (render_textures.cpp)

    // The renderer's record of a texture (its size and its outlines and shadows), made without
    // uploading anything: art drawn only as a shadow never needs a GPU copy of itself.
    NativeTexture* Native(const Texture& tex);

    // Native(tex) with the GPU copy of the texture's current pixels; null when there is none.
    NativeTexture* Upload(const Texture& tex);

    // GPU textures hold the top row first, as SDL expects: the software renderer draws an
    // upright rectangle as a straight copy, which cannot flip.
    // Flipped in bands through a small buffer, so a big texture does not need a second whole
    // copy of itself kept around. True when every pixel is opaque.
    bool UploadRows(SDL_Texture* target, const uint8_t* bottom_up, int w, int h);
    // Whether RGBA pixels look the same turned by any angle about their centre (checked at a few
    // angles, to within rounding); only small square pictures are checked.
    static bool LooksTheSameTurned(const uint8_t* pixels, int w, int h);
    // Lets the texture's painter write straight into the locked pixels of nt.texture, in the
    // textures' channel order (software only, for a texture with a painter and no CPU pixels).
    // False when it did not paint.
    bool PaintInPlace(const Texture& tex, NativeTexture& nt);

    // RGBA8 or BGRA8 pixels an outline or shadow reads alpha from (byte 3 of a pixel either
    // way): the texture's own, or the renderer's copy of pixels painted in place, locked until
    // ClosePixels.
    struct PixelSource {
        const uint8_t* bottom_row = nullptr;
        ptrdiff_t stride = 0;
        SDL_Texture* locked = nullptr;
    };
    static PixelSource OpenPixels(const Texture& tex, const NativeTexture* nt);
    static void ClosePixels(PixelSource& source);

    // ---- quads, drawn in batches (render_batch.cpp)

    void Flush();

    SDL_FPoint ToScreen(Vec3 w) const;

    // One textured rectangle: corners p[i] in screen pixels, uv[i] in SDL texture coordinates.
    void Quad(const Art& art, SDL_BlendMode blend, const SDL_FPoint p[4], const SDL_FPoint uv[4],
              SDL_Color color);
    // On the software renderer, a quad whose triangles SDL cannot sample correctly (see
    // render_batch.cpp); Quad draws it as four smaller ones.
    bool TooLargeForSoftware(SDL_Texture* tex, const SDL_FPoint p[4], const SDL_FPoint uv[4],
                             float box_w, float box_h) const;
    int split_depth = 0;

    // A rectangle given in an object's local space (x0..x1, y0..y1) under its transform.
    void LocalQuad(const DrawItem& it, const Art& art, SDL_BlendMode blend, float x0, float y0,
                   float x1, float y1, const SDL_FPoint uv[4], SDL_Color color);

    // Screen corners (bottom-left, bottom-right, top-right, top-left before any turn) of a
    // rectangle given about a sprite's pivot in local units, mirrored as the sprite is.
    void Corners(const DrawItem& it, const SpriteRenderer& r, float x0, float y0, float x1,
                 float y1, SDL_FPoint p[4]) const;

    // ---- screen-ready copies, software renderer only (render_copies.cpp)

    // An upright rectangle drawn by a plain copy: opaque art at its texture's size without
    // blending, anything else from a copy made at its screen size, turn and mirroring on the
    // second frame in a row it is asked for (so art whose size changes every frame is not copied
    // for nothing). False when it goes the usual way.
    bool CopyQuad(const Art& art, SDL_BlendMode blend, const SDL_FPoint p[4],
                  const SDL_FPoint uv[4], SDL_Color color, int first, bool straight);

    void Copy(SDL_Texture* tex, const SDL_Rect* src, const SDL_Rect& dst, SDL_BlendMode blend,
              SDL_Color color);

    // Adds a copy (drawn additively, unscaled) onto the output's pixels itself, within the clip
    // rectangle, to the very values SDL's additive blend gives, but several times faster than
    // SDL's general per-pixel blender, which is what a cloud of sparks costs. False where the
    // pixels are not ours to reach (drawing into the base, a GPU): SDL adds it then.
    bool AddCopy(SDL_Texture* tex, const SDL_Rect& dst, SDL_Color color);
    // Pixels of `f` hold the colour channels where the textures' do, four bytes a pixel.
    bool ChannelsAsTextures(const SDL_PixelFormat* f) const;

    // Adds w x h pixels of `src` (straight alpha) onto `dst` as SDL does: every channel scaled
    // by its tint, the colour then by the tinted alpha, each step truncated, the sum clamped;
    // the alpha of `dst` stays. `tint` is in the pixels' channel order, alpha in the last byte.
    static void AddTinted(const uint8_t* src, int src_pitch, uint8_t* dst, int dst_pitch, int w,
                          int h, const uint8_t tint[4]);

    // Makes `c`: SDL scales the rectangle as it would when drawing it unturned (so an unturned
    // copy shows the very pixels it would), then the pixels are turned and mirrored here.
    bool MakeCopy(SDL_Texture* tex, const SDL_Rect& src, const CopyKey& key, ScreenCopy& c);

    // `in` (sw x sh, rows top first, the texture rectangle as it is) laid out as the screen shows
    // it under `orientation`.
    static void TurnPixels(const uint8_t* in, int sw, int sh, int orientation,
                           std::vector<uint8_t>& out);

    // How the texture lies in an upright rectangle: bit 2 when its u runs along the screen's y,
    // bit 1 when u runs against the screen axis it follows, bit 0 when v does.
    static int Orientation(const SDL_FPoint p[4], const SDL_FPoint uv[4]);

    // The corners lie on an axis-aligned rectangle (exactly, as SDL tests it).
    static bool IsUpright(const SDL_FPoint p[4]);
    static int TopLeft(const SDL_FPoint p[4]);
    // Texture coordinates grow with the screen's x and y: a copy shows it unturned, unmirrored.
    static bool Straight(const SDL_FPoint p[4], const SDL_FPoint uv[4], int tl);

    // Lets go of copies not asked for in a while, and of the wish for copies never made.
    void SweepCopies();
    // The same for copies not asked for in the last `frames` frames.
    void DropCopiesIdleFor(uint64_t frames);

    // ---- redrawing only what changed, headless (render_redraw.cpp)

    bool Tracking() const { return headless && software && caches; }

    static bool Empty(const SDL_Rect& r) { return r.w <= 0 || r.h <= 0; }
    static void Widen(SDL_Rect& r, const SDL_Rect& add);
    static bool Meet(const SDL_Rect& a, const SDL_Rect& b);
    static int64_t Area(const SDL_Rect& r) { return Empty(r) ? 0 : int64_t{r.w} * r.h; }

    // Adds pixels that must be drawn again. The rectangles never overlap, so whatever changed
    // lies wholly in one of them and is drawn unclipped (SDL scales a clipped copy a shade
    // differently); there are at most kMaxDamageRects.
    void AddDamage(SDL_Rect r);

    void JoinOverlapping();

    // Headless, the output still holds the last frame: only what changed is drawn again: the
    // pixels of every item that changed its look, came or went, where it was and where it is
    // now, and where two unchanged items overlap that swapped places in the draw order. Those
    // pixels are cleared and every item that reaches into them is drawn again, clipped to them,
    // in draw order. The whole frame is drawn when the view changed or most of it would be.
    void DrawChanges(Rgba bg);

    // Brings the base up to date: it grows as more items at the bottom come to rest and is drawn
    // anew when one of its items changed. Returns how many items it shows.
    size_t UpdateBase(SDL_Color bg, uint64_t view);

    void CopyBase(const SDL_Rect* r);

    // ---- outlines and shadows (render_effects.cpp)

    // The outline or shadow of one rectangle of `tex`, made when first asked for and again after
    // the texture's Version() has changed. Null when the shape has no alpha.
    Effect* EffectOf(const Texture& tex, NativeTexture& nt, Material::Kind kind, float amount,
                     const RectF& rect);

    // The cache entry for `key` (made when missing, letting go of entries idle for long); null
    // for an empty rectangle.
    Effect* EffectEntry(NativeTexture& nt, Material::Kind kind, float amount, const RectF& rect,
                        EffectKey& key);

    // The outline's width or the shadow's softness that the effect of a sprite drawn with `m` is
    // made for (its key, so drawing and making ahead agree); false for an outline of no width.
    static bool EffectAmount(const Material& m, float& amount);

    // Makes, side by side on worker threads, the outlines and shadows that this frame's items
    // need and that are missing or out of date, so that drawing the items only finds them. A
    // puzzle's first frame needs one of each for every piece.
    void PrepareEffects();

    static void MakeEffect(const PixelSource& px, const EffectKey& key, Effect& e,
                           EffectScratch& s);

    // Draws an effect as the sprite's own pixels are placed: the same pivot, pixels per unit
    // and flips.
    void DrawEffect(const DrawItem& it, const SpriteRenderer& r, Effect& e, SDL_Color color);

    EffectView* ViewOf(Effect& e, int level, int orientation, SDL_Color color);

    void MakeView(const Effect& e, EffectView& v, SDL_Color color);

    // ---- sprites (render_sprites.cpp)

    void DrawSprite(const DrawItem& it);
    // False when the sprite cannot reach the output (a panel parked off screen until it slides
    // in): it is then neither uploaded nor drawn.
    bool SpriteReaches(const DrawItem& it) const;
    // The item of component `c`, placed by its object's world transform.
    static DrawItem ItemOf(Component* c, ItemKind kind, int sortOrder, bool overlay);
    // Takes the camera's place and scale for the frame.
    void LookThrough(const Camera& cam);

    // ---- text (render_text.cpp)

    bool EnsureTtf();

    TTF_Font* Font(const std::string& path, int pixels);

    void DrawText(const DrawItem& it);

    // ---- particles (render_particles.cpp)

    void DrawParticles(const DrawItem& it);
};

}  // namespace pw
