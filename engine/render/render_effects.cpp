#include <atomic>
#include <thread>

#include "engine/render/renderer_impl.h"

namespace pw {

namespace {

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

}  // namespace

Effect* Renderer::Impl::EffectEntry(NativeTexture& nt, Material::Kind kind, float amount,
                                    const RectF& rect, EffectKey& key) {
    key = {kind,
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
    it->second.last_frame = frame;
    return &it->second;
}

Effect* Renderer::Impl::EffectOf(const Texture& tex, NativeTexture& nt, Material::Kind kind,
                                 float amount, const RectF& rect) {
    EffectKey key;
    Effect* e = EffectEntry(nt, kind, amount, rect, key);
    if (!e) return nullptr;
    if (e->version != tex.Version()) {
        if (tex.HasPainter() && !tex.Resident()) Upload(tex);
        PixelSource px = OpenPixels(tex, &nt);
        MakeEffect(px, key, *e, scratch_planes);
        ClosePixels(px);
        e->version = tex.Version();
        if (tex.releaseAfterUpload) release_after_item.push_back(&tex);
    }
    return e->alpha.width > 0 ? e : nullptr;
}

bool Renderer::Impl::EffectAmount(const Material& m, float& amount) {
    if (m.kind == Material::Kind::Outline) {
        amount = m.outlineWidth;
        return m.outlineWidth > 0.f && std::isfinite(m.outlineWidth);
    }
    // A softness that is not a number would never find its shadow again.
    amount = std::isfinite(m.softness) ? std::max(0.f, m.softness) : 0.f;
    return true;
}

void Renderer::Impl::PrepareEffects() {
    struct Job {
        const Texture* tex;
        EffectKey key;
        Effect* effect;
    };
    std::vector<Job> jobs;
    for (const DrawItem& it : items) {
        if (it.kind != ItemKind::Sprite) continue;
        auto* r = static_cast<const SpriteRenderer*>(it.component);
        const Material* m = r->material.get();
        if (!m || (m->kind != Material::Kind::Outline && m->kind != Material::Kind::Shadow))
            continue;
        const Sprite& s = *r->sprite;
        const Texture& tex = *s.texture;
        if (s.pixels_per_unit <= 0.f || tex.Width() <= 0 || tex.Height() <= 0) continue;
        // The same tests as drawing the sprite makes before it asks for its effect.
        if (ToColor(Multiply(r->color, m->color)).a == 0) continue;
        float amount = 0.f;
        if (!EffectAmount(*m, amount)) continue;
        NativeTexture* nt = Native(tex);
        EffectKey key;
        Effect* e = EffectEntry(*nt, m->kind, amount, s.rect, key);
        if (!e || e->version == tex.Version()) continue;
        e->version = tex.Version();  // a rectangle that several sprites share is made once
        jobs.push_back({&tex, key, e});
    }
    if (jobs.empty()) return;
    // Pixels painted in place are painted first, and read where they were painted.
    std::unordered_map<const Texture*, PixelSource> sources;
    for (const Job& j : jobs) {
        auto [it, fresh] = sources.try_emplace(j.tex);
        if (!fresh) continue;
        if (j.tex->HasPainter() && !j.tex->Resident()) Upload(*j.tex);
        it->second = OpenPixels(*j.tex, Native(*j.tex));
    }
    const size_t threads = std::min<size_t>(
        {jobs.size(), std::max(1u, std::thread::hardware_concurrency()), kEffectThreads});
    std::atomic<size_t> next{0};
    auto work = [&](EffectScratch& s) {
        for (size_t i; (i = next.fetch_add(1)) < jobs.size();)
            MakeEffect(sources.at(jobs[i].tex), jobs[i].key, *jobs[i].effect, s);
    };
    if (worker_planes.size() < threads - 1) worker_planes.resize(threads - 1);
    std::vector<std::thread> workers;
    for (size_t t = 0; t + 1 < threads; ++t) workers.emplace_back(work, std::ref(worker_planes[t]));
    work(scratch_planes);
    for (std::thread& w : workers) w.join();
    for (auto& [tex, px] : sources) ClosePixels(px);
    // Art drawn in this frame only through its outline or shadow is not read again in it: its
    // pixels go at once, before the frame's uploads add theirs.
    std::unordered_set<const Texture*> drawn;
    for (const DrawItem& it : items) {
        if (it.kind != ItemKind::Sprite) continue;
        auto* r = static_cast<const SpriteRenderer*>(it.component);
        if (!r->material || r->material->kind != Material::Kind::Shadow)
            drawn.insert(r->sprite->texture.get());
    }
    for (const Job& j : jobs) {
        if (!j.tex->releaseAfterUpload) continue;
        if (drawn.count(j.tex))
            release_after_frame.push_back(j.tex);
        else
            j.tex->ReleasePixels();
    }
}

void Renderer::Impl::MakeEffect(const PixelSource& px, const EffectKey& key, Effect& e,
                                EffectScratch& s) {
    AlphaPlane &plane = s.plane, &effect = s.effect, &shrunk = s.shrunk, &spare = s.spare;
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
    for (int y = 0; y < rh; ++y) {
        const uint8_t* src =
            px.bottom_row + static_cast<ptrdiff_t>(key.ry0 + y) * px.stride + key.rx0 * 4;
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

void Renderer::Impl::DrawEffect(const DrawItem& it, const SpriteRenderer& r, Effect& e,
                                SDL_Color color) {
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
    const int vw = (e.alpha.width + f - 1) / f << level, vh = (e.alpha.height + f - 1) / f << level;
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

EffectView* Renderer::Impl::ViewOf(Effect& e, int level, int orientation, SDL_Color color) {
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

void Renderer::Impl::MakeView(const Effect& e, EffectView& v, SDL_Color color) {
    AlphaPlane &shrunk = scratch_planes.shrunk, &spare = scratch_planes.spare;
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
        v.texture = SDL_CreateTexture(sdl, texture_format, SDL_TEXTUREACCESS_STATIC, tw, th);
        if (!v.texture) {
            ReportOnce("effect",
                       std::string("cannot make an outline or shadow texture: ") + SDL_GetError());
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
    const bool swap = texture_format != SDL_PIXELFORMAT_RGBA32;
    const uint8_t c0 = swap ? color.b : color.r, c2 = swap ? color.r : color.b;
    for (int y = 0; y < h; ++y) {
        const uint8_t* a = src->Row(y);
        uint8_t* dst =
            scratch.data() + (static_cast<ptrdiff_t>(cy + yy * y) * tw + cx + yx * y) * 4;
        for (int x = 0; x < w; ++x, dst += skip) {
            dst[0] = c0;
            dst[1] = color.g;
            dst[2] = c2;
            dst[3] = alpha[a[x]];
        }
    }
    SDL_UpdateTexture(v.texture, nullptr, scratch.data(), tw * 4);
    v.color = color;
    v.version = e.version;
    v.content = next_content++;
    ++stats.uploads;
}

}  // namespace pw
