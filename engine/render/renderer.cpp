/*
 * Drives a frame from the world to the screen and owns the SDL window, renderer and surface behind
 * it. Render syncs the output size, collects enabled components as DrawItems, sorts them, may skip
 * the frame if its fingerprint equals the last one, then draws and flushes; Present shows the
 * result. The public methods mostly set flags in Impl, where clearing shown_valid forces a draw
 * and clearing held stops it from building on the previous picture. FinishWarming comes before
 * anything that touches the window's pixels or size.
 */
#include "engine/render/renderer_impl.h"

#include <array>

#include "engine/core/application.h"
#include "engine/core/big_blocks.h"

namespace pw {

// Has to run while the SDL renderer that made these textures still exists, because
// SDL_DestroyRenderer frees its textures and would leave these pointers dangling.
void Renderer::Impl::DropCaches() {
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

// The order matters: the warming thread first, as it touches the window's pixels, then textures
// before their renderer, fonts before TTF_Quit, and the renderer before the surface or window it
// draws into. Handles are nulled as they go, so a second call finds nothing to free.
void Renderer::Impl::Destroy() {
    FinishWarming();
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

// Only the key counts: a later message under the same key is dropped even if its text differs.
void Renderer::Impl::ReportOnce(const std::string& key, const std::string& message) {
    if (reported.insert(key).second) Warn(message);
}

// The new surface and renderer are both made before the old ones are touched, so a failure leaves
// the old target usable.
bool Renderer::Impl::MakeHeadlessTarget(int w, int h) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, texture_format);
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
    // Texture and text records made with the old renderer now fail their owner test and are
    // rebuilt on next use.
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

void Renderer::Impl::WarmWindow() {
    // The window's picture is megabytes of memory that the system hands over a page at a time,
    // on first touch; left to the first frame's drawing, that was a sixth of its time.
    SDL_Surface* s = software && window ? SDL_GetWindowSurface(window) : nullptr;
    // Headless and hardware renderers end here, having no window surface to warm.
    if (!s || !s->pixels) return;
    // Side by side, in the background: the system hands shared memory over slowly.
    void* pixels = s->pixels;
    const size_t bytes = static_cast<size_t>(s->pitch) * s->h;
    // Must not run while warming still holds a thread: assigning over a joinable std::thread ends
    // the program.
    warming = std::thread([=] { BigBlocks::TouchSideBySide(pixels, bytes); });
}

// Takes the size in pixels, not the one asked for: on a high-density display an 800 x 600 window
// may give 1600 x 1200. A failed or zero answer keeps the last size. A headless target keeps the
// size it was made with.
void Renderer::Impl::SyncOutputSize() {
    FinishWarming();
    if (!headless && sdl) {
        int w = 0, h = 0;
        if (SDL_GetRendererOutputSize(sdl, &w, &h) == 0 && w > 0 && h > 0) {
            width = w;
            height = h;
        }
    }
    if (Screen::Width() != width || Screen::Height() != height) Screen::SetSize(width, height);
}

// Drops what cannot show before it costs any sorting: disabled components, sprites without a
// texture, and world items outside the depth range, whose ends count as inside. Overlay labels
// have no depth test.
template <class T>
void Renderer::Impl::Collect(const World& world, ItemKind kind, float near_z, float far_z) {
    for (T* c : world.FindObjectsOfType<T>()) {
        if (!c->Enabled()) continue;
        if constexpr (std::is_same_v<T, SpriteRenderer>) {
            if (!c->sprite || !c->sprite->texture) continue;
        }
        bool overlay = false;
        if constexpr (std::is_same_v<T, TextLabel>) overlay = c->screenSpace;
        const DrawItem d = ItemOf(c, kind, c->sortOrder, overlay);
        if (!overlay && (d.origin.z < near_z || d.origin.z > far_z)) continue;
        items.push_back(d);
    }
}

// The axes are differences from the origin, so they carry turn and scale without position: an
// object scaled by 2 and turned 90 degrees gives ex (0, 2) and ey (-2, 0).
DrawItem Renderer::Impl::ItemOf(Component* c, ItemKind kind, int sortOrder, bool overlay) {
    const SceneObject* o = c->Object();
    const Vec3 origin = o->TransformPoint({0, 0, 0});
    return DrawItem{sortOrder,
                    origin.z,
                    c->InstanceId(),
                    kind,
                    overlay,
                    c,
                    origin,
                    o->TransformPoint({1, 0, 0}) - origin,
                    o->TransformPoint({0, 1, 0}) - origin};
}

// Needs an up-to-date height, so SyncOutputSize goes first. Culling and ItemLook rely on the
// values set here.
void Renderer::Impl::LookThrough(const Camera& cam) {
    cam_pos = cam.Object()->Position();
    ppu = cam.PixelsPerUnit(height);
}

// Hashes what decides an item's appearance, so equal values mean it can be taken as unchanged. A
// new property that affects drawing has to be added here, or changing it may not show.
uint64_t Renderer::Impl::ItemLook(const DrawItem& it, float ppu) {
    Fnv h;
    // Positions are rounded to 1/64 pixel so that tiny jitter does not count: at 100 pixels per
    // unit, 0.00005 becomes 0.32 and rounds to 0, while 0.001 becomes 6.
    const float k = (it.overlay ? 1.f : ppu) * 64.f;
    auto q = [k](Vec3 v) {
        return std::array<long long, 3>{std::llround(v.x * k), std::llround(v.y * k),
                                        std::llround(v.z * 64.f)};
    };
    Vec3 at = it.origin;
    // Depth changes the order of items, not the look of one; Fingerprint adds it separately.
    at.z = 0;
    h.Add(it.id).Add(q(at)).Add(q(it.ex)).Add(q(it.ey));
    switch (it.kind) {
        case ItemKind::Sprite: {
            auto* r = static_cast<const SpriteRenderer*>(it.component);
            const Sprite& sp = *r->sprite;
            // The version is needed beside the pointer because a texture's pixels can change in
            // place. The material's fields are hashed for the same reason.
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
            // Particles go in unrounded, so the slightest movement counts, and the cost grows with
            // their number.
            for (const Particle& p : em->Particles())
                h.Add(p.position).Add(p.size).Add(p.rotation).Add(ParticleEmitter::DrawColor(p));
            break;
        }
    }
    return h.value;
}

// Expects looks to run parallel to items. Order counts as well, so two items that swap places give
// a new value.
uint64_t Renderer::Impl::Fingerprint(const Camera* cam, Rgba bg) const {
    Fnv h;
    h.Add(width).Add(height).Add(bg);
    if (!cam) return h.value;
    h.Add(cam_pos).Add(ppu);
    for (size_t i = 0; i < items.size(); ++i)
        h.Add(looks[i]).Add(items[i].sortOrder).Add(std::llround(items[i].origin.z * 64.f));
    return h.value;
}

// Returns false only when the frame is skipped as unchanged, in which case nothing is drawn and
// the stats hold just the skipped flag.
bool Renderer::Impl::Render(World& world) {
    SyncOutputSize();
    Camera* cam = Camera::MainOf(world);
    Rgba bg = cam ? cam->backgroundColor : Rgba{0, 0, 0, 1};
    items.clear();
    looks.clear();
    if (cam) {
        LookThrough(*cam);
        // The planes are distances from the camera along z: a camera at -10 with planes 0.3 and
        // 1000 sees from -9.7 to 990.
        float near_z = cam_pos.z + cam->nearClipPlane, far_z = cam_pos.z + cam->farClipPlane;
        Collect<SpriteRenderer>(world, ItemKind::Sprite, near_z, far_z);
        Collect<TextLabel>(world, ItemKind::Text, near_z, far_z);
        Collect<ParticleEmitter>(world, ItemKind::Particles, near_z, far_z);
        // Drawn first to last, so later items cover earlier ones: world before overlay, low
        // sortOrder first, then the farther z first. The id settles ties; std::sort is not stable,
        // and equal items could otherwise change places between frames.
        std::sort(items.begin(), items.end(), [](const DrawItem& a, const DrawItem& b) {
            if (a.overlay != b.overlay) return b.overlay;
            if (a.sortOrder != b.sortOrder) return a.sortOrder < b.sortOrder;
            if (a.z != b.z) return a.z > b.z;
            return a.id < b.id;
        });
        // Filled after the sort so that looks[i] belongs to items[i], and only when something will
        // read them.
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
        // The cleared picture is no base for drawing only changes once a camera is back.
        held = false;
        ReportOnce("nocamera", "no active camera: nothing is drawn");
        return true;
    }
    PrepareEffects();
    if (Tracking()) {
        DrawChanges(bg);
    } else {
        Clear(bgc);
        for (size_t i = 0; i < items.size(); ++i) DrawOne(i);
        // Without tracking the whole output is redrawn: 1280 x 720 counts 921600 pixels.
        stats.redrawnPixels = width * height;
    }
    // Quads may still be waiting in the last batch, and no later item would push them out.
    Flush();
    for (const Texture* t : release_after_frame) t->ReleasePixels();
    release_after_frame.clear();
    stats.items = static_cast<int>(items.size());
    // Skipped frames do not advance the counter, so the sweep comes every 64 drawn frames.
    if (frame % 64 == 0) SweepCopies();
    return true;
}

void Renderer::Impl::Clear(SDL_Color c) {
    SDL_SetRenderDrawBlendMode(sdl, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(sdl, c.r, c.g, c.b, c.a);
    SDL_RenderClear(sdl);
}

// The measuring results are cleared first so that they describe this item alone. A run made just
// to measure is not counted as drawn.
void Renderer::Impl::DrawOne(size_t i) {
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

Renderer::Renderer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here, where Impl is a complete type, as unique_ptr needs in order to delete it.
Renderer::~Renderer() = default;

// Returns null for a size that is not positive or when SDL fails; Screen is changed only on
// success.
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

// Matches the exact lower-case names; on false, out keeps its old value.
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

// Asking for acceleration is a wish: without an OpenGL window or a hardware renderer it falls back
// to software, and DrawnBy tells which one came out. Null means that video, the window or both
// renderers failed.
std::unique_ptr<Renderer> Renderer::CreateWindowed(const std::string& title, int width, int height,
                                                   bool resizable, Backend backend) {
    auto impl = std::make_unique<Impl>();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        Warn(std::string("cannot start video: ") + SDL_GetError());
        return nullptr;
    }
    // Set right after the init succeeds, so Destroy quits only a subsystem that was started here.
    impl->video_initialised = true;
    bool gpu = backend == Backend::Accelerated;
    // Hidden until Present has a first frame to show.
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
    // Reached with no window both when software was asked for and when the OpenGL window failed.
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
    // Read from the renderer itself, because the accelerated branch may have ended in software.
    impl->software =
        SDL_GetRendererInfo(impl->sdl, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) != 0;
    // A window whose pixels are red first takes textures red first.
    if (impl->software) {
        // Only the place of the red byte in a 32-bit pixel is compared, so a window format without
        // alpha matches too.
        int bpp = 0;
        Uint32 r = 0, g = 0, b = 0, a = 0, red_first = 0;
        SDL_PixelFormatEnumToMasks(SDL_PIXELFORMAT_RGBA32, &bpp, &red_first, &g, &b, &a);
        if (SDL_PixelFormatEnumToMasks(SDL_GetWindowPixelFormat(impl->window), &bpp, &r, &g, &b,
                                       &a) &&
            bpp == 32 && r == red_first)
            impl->texture_format = SDL_PIXELFORMAT_RGBA32;
    }
    // The requested size stands in until SyncOutputSize gets a real answer.
    impl->width = width;
    impl->height = height;
    impl->SyncOutputSize();
    // Comes after SyncOutputSize, which calls FinishWarming and would otherwise cut short the
    // background start.
    impl->WarmWindow();
    return std::unique_ptr<Renderer>(new Renderer(std::move(impl)));
}

// The returned test uses the camera as it is now and holds a plain pointer to Impl: ask for a new
// one after the camera moves, and do not keep it longer than the renderer. Without a camera it
// answers false for every sprite.
std::function<bool(SpriteRenderer&)> Renderer::MayShow(const World& world) {
    const Camera* cam = Camera::MainOf(world);
    if (!cam) return [](SpriteRenderer&) { return false; };
    impl_->SyncOutputSize();
    impl_->LookThrough(*cam);
    return [impl = impl_.get()](SpriteRenderer& r) {
        return r.sprite && r.sprite->texture &&
               impl->SpriteReaches(Impl::ItemOf(&r, ItemKind::Sprite, r.sortOrder, false));
    };
}

bool Renderer::Render(World& world) {
    return impl_->Render(world);
}

void Renderer::SetSkipUnchangedFrames(bool skip) {
    impl_->skip_unchanged = skip;
    impl_->shown_valid = false;
}

// Clears both memories: the fingerprint, so the next frame is not skipped, and the held picture,
// so it is not drawn as mere changes.
void Renderer::Invalidate() {
    impl_->shown_valid = false;
    impl_->held = false;
}

void Renderer::SetDrawCaches(bool on) {
    impl_->caches = on;
    impl_->held = false;
    impl_->shown_valid = false;
}

// The flag changes only when SDL accepts, so VSync keeps reporting the setting in force.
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

// SDL gives 0 for an unknown rate; that, a failed query and a headless renderer all yield 60.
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
    impl_->FinishWarming();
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

// Leaves out untouched on failure, since the picture is built in a local texture and moved at the
// end. In a window, read before Present: SDL does not promise what the drawing buffer holds
// afterwards.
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
    // SDL delivers the top row first and Texture wants the bottom one first: with h = 3, row 0
    // comes from row 2.
    for (int y = 0; y < h; ++y)
        std::copy_n(rows.data() + static_cast<size_t>(h - 1 - y) * stride, stride,
                    dst + static_cast<size_t>(y) * stride);
    t.name = "screenshot";
    t.Apply();
    out = std::move(t);
    return true;
}

bool Renderer::Screenshot(const std::string& png_path) {
    // A placeholder size; ReadPixels replaces the whole texture.
    Texture t(1, 1);
    if (!ReadPixels(t)) return false;
    if (!t.SavePng(png_path)) {
        Warn("cannot write screenshot '" + png_path + "'");
        return false;
    }
    return true;
}

// A headless target is rebuilt at once, while a window is only asked to change; SyncOutputSize
// then takes the size it really has. Sizes that are not positive are ignored.
void Renderer::Resize(int width, int height) {
    if (width <= 0 || height <= 0) return;
    impl_->FinishWarming();
    if (impl_->headless) {
        impl_->MakeHeadlessTarget(width, height);
    } else {
        SDL_SetWindowSize(impl_->window, width, height);
    }
    impl_->SyncOutputSize();
}

// Uses the desktop's own resolution, so the output size may change and is read again even if the
// switch fails.
void Renderer::SetFullscreen(bool fullscreen) {
    if (!impl_->window) return;
    impl_->FinishWarming();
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
// An SDL_Window that the renderer still owns; null when headless.
void* Renderer::NativeWindow() const {
    return impl_->window;
}
// A reference to live numbers that the next Render overwrites; copy them to keep them.
const Renderer::FrameStats& Renderer::LastFrameStats() const {
    return impl_->stats;
}

}  // namespace pw
