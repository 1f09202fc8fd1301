/*
 * Draws upright textured rectangles as plain copies instead of triangles, and keeps pictures of
 * art already scaled and turned to its size on screen. Quad offers such a rectangle to CopyQuad,
 * and a false answer sends it on to the triangle batch. A size asked for once normally leaves just
 * an entry without a texture in copies, a wish; asked for again in the next frame, it has MakeCopy
 * build the picture. copy_bytes holds the total size of these pictures against a budget, and each
 * entry's last_frame decides when it is dropped.
 */
#include "engine/render/renderer_impl.h"

namespace pw {

bool Renderer::Impl::CopyQuad(const Art& art, SDL_BlendMode blend, const SDL_FPoint p[4],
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
        // Rounding comes before truncation: edges at 10.6 and 20.4 give x 11 and width 9 untinted,
        // but x 10 and width 9 (9.8 cut) when tinted.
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
        // Each edge is rounded by itself and the size taken from the rounded edges, so rectangles
        // that share an edge leave no gap. Edges at 10.4 and 20.6 become 10 and 21, a width of 11.
        dst.x = static_cast<int>(std::lround(minx));
        dst.y = static_cast<int>(std::lround(miny));
        dst.w = static_cast<int>(std::lround(maxx)) - dst.x;
        dst.h = static_cast<int>(std::lround(maxy)) - dst.y;
        // The source is the plain box around the texture corners; which way it is turned or
        // mirrored is carried by orientation alone.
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
    // Position, tint and blend are not part of the key, as they are applied when the copy is
    // drawn. An item that moves or fades at a constant size keeps using one copy.
    const CopyKey key{art.content, src.x, src.y, src.w, src.h, dst.w, dst.h, orientation};
    auto [found, fresh] = copies.try_emplace(key);
    ScreenCopy& c = found->second;
    if (!c.texture) {
        // A resting item drawn again in part must show the pixels it showed: its copy now.
        const bool again = (!fresh && c.last_frame + 1 == frame) || resting;
        // Set before MakeCopy, which may drop idle entries to make room: an entry asked for in
        // this frame has idled 0 frames, so the one c refers to stays.
        c.last_frame = frame;
        if (!again) {
            unsettled = true;
            // Opaque art looks the same drawn without blending, which SDL scales straight into
            // the output instead of through a picture of the whole rectangle, blended after.
            if (straight && art.opaque && blend == SDL_BLENDMODE_BLEND && color.r == 255 &&
                color.g == 255 && color.b == 255 && color.a == 255) {
                Copy(art.texture, &src, dst, SDL_BLENDMODE_NONE, color);
                return true;
            }
            return false;
        }
        if (c.failed || !MakeCopy(art.texture, src, key, c)) return false;
    }
    c.last_frame = frame;
    // AddCopy declines when it cannot reach the output's pixels, and the copy is then drawn
    // through SDL with the same blend. It does not count the quad itself, as Copy does.
    if (blend == SDL_BLENDMODE_ADD && AddCopy(c.texture, dst, color)) {
        ++stats.quads;
        return true;
    }
    const bool opaque = c.opaque && blend == SDL_BLENDMODE_BLEND && color.a == 255;
    Copy(c.texture, nullptr, dst, opaque ? SDL_BLENDMODE_NONE : blend, color);
    return true;
}

void Renderer::Impl::Copy(SDL_Texture* tex, const SDL_Rect* src, const SDL_Rect& dst,
                          SDL_BlendMode blend, SDL_Color color) {
    // Before the blend mode changes: waiting triangles may use this same texture, and they also
    // have to land beneath the copy.
    Flush();
    batch_texture = nullptr;  // the next batch sets its texture's blend mode again
    SDL_SetTextureBlendMode(tex, blend);
    SDL_SetTextureColorMod(tex, color.r, color.g, color.b);
    SDL_SetTextureAlphaMod(tex, color.a);
    SDL_RenderCopy(sdl, tex, src, &dst);
    ++stats.quads;
}

// Stretches the part src of the texture to the key's size in a temporary target, reads it back,
// turns it if needed and stores it in c. Leaves the render target and the texture's own settings
// as they were.
bool Renderer::Impl::MakeCopy(SDL_Texture* tex, const SDL_Rect& src, const CopyKey& key,
                              ScreenCopy& c) {
    const size_t bytes = static_cast<size_t>(key.w) * key.h * 4;
    const size_t budget = kMaxCopyScreens * static_cast<size_t>(width) * height * 4;
    if (copy_bytes + bytes > budget) DropCopiesIdleFor(kCopyIdleFramesWhenFull);
    // Returns before failed is set, so a copy refused for lack of room is tried again in a later
    // frame.
    if (copy_bytes + bytes > budget) return false;
    const bool turn = key.orientation & 4;
    // The stretch is done along the texture's own axes, so a turned copy swaps its sides: a 30 x
    // 50 key with a turn is stretched to 50 x 30 first.
    const int sw = turn ? key.h : key.w, sh = turn ? key.w : key.h;
    Flush();
    batch_texture = nullptr;
    // Any early return below leaves this set, which keeps CopyQuad from repeating the attempt for
    // as long as the entry lasts.
    c.failed = true;  // until it is made
    SDL_Texture* scaled = SDL_CreateTexture(sdl, texture_format, SDL_TEXTUREACCESS_TARGET, sw, sh);
    if (!scaled) return false;
    SDL_Texture* target = SDL_GetRenderTarget(sdl);
    SDL_BlendMode blend;
    Uint8 r, g, b, a;
    SDL_GetTextureBlendMode(tex, &blend);
    SDL_GetTextureColorMod(tex, &r, &g, &b);
    SDL_GetTextureAlphaMod(tex, &a);
    // The copy must hold the bare texels, alpha included; tint and blending come when it is drawn
    // and would otherwise count twice.
    SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_NONE);
    SDL_SetTextureColorMod(tex, 255, 255, 255);
    SDL_SetTextureAlphaMod(tex, 255);
    stretched.resize(bytes);
    bool ok = SDL_SetRenderTarget(sdl, scaled) == 0 &&
              SDL_RenderCopy(sdl, tex, &src, nullptr) == 0 &&
              SDL_RenderReadPixels(sdl, nullptr, texture_format, stretched.data(), sw * 4) == 0;
    // Put back after the read, which takes its pixels from the current target, and whether or not
    // the steps succeeded.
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
    // The AND stays 255 only if every pixel's alpha is 255; a single 254 clears a bit.
    for (size_t i = 3; i < bytes; i += 4) alpha &= pixels[i];
    // Streaming, so that its pixels can be read where the renderer adds them itself.
    c.texture = SDL_CreateTexture(sdl, texture_format, SDL_TEXTUREACCESS_STREAMING, key.w, key.h);
    if (!c.texture) return false;
    SDL_UpdateTexture(c.texture, nullptr, pixels, key.w * 4);
    c.opaque = alpha == 255;
    c.failed = false;
    c.bytes = bytes;
    copy_bytes += bytes;
    ++stats.copies;
    return true;
}

// Goes over the output and fetches the source pixel for each place, so in and out must be separate
// storage. With a 3 x 2 source and orientation 6 (turn, u backwards) the output is 2 x 3, and its
// top-left pixel comes from column 2 of row 0.
void Renderer::Impl::TurnPixels(const uint8_t* in, int sw, int sh, int orientation,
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

// Gives the bits TurnPixels reads: 4 when u runs down the screen instead of across, 2 when u runs
// against the screen axis, 1 when v does. With u falling from 1 to 0 as x grows and v growing with
// y, the result is 2. Expects corners that pass IsUpright.
int Renderer::Impl::Orientation(const SDL_FPoint p[4], const SDL_FPoint uv[4]) {
    // Corners 0-1 and 0-3 are the rectangle's sides; u changes along one of them.
    const bool u_first = uv[1].x != uv[0].x;
    const int su = u_first ? 1 : 3, sv = u_first ? 3 : 1;
    const float du = uv[su].x - uv[0].x, dv = uv[sv].y - uv[0].y;
    const bool turn = p[su].x == p[0].x;
    const float xu = turn ? p[su].y - p[0].y : p[su].x - p[0].x;
    const float xv = turn ? p[sv].x - p[0].x : p[sv].y - p[0].y;
    return (turn ? 4 : 0) | ((du > 0) != (xu > 0) ? 2 : 0) | ((dv > 0) != (xv > 0) ? 1 : 0);
}

// Side 0-1 may lie along either axis. The comparison is exact, so a rectangle turned by the
// slightest visible amount stays triangles.
bool Renderer::Impl::IsUpright(const SDL_FPoint p[4]) {
    return (p[0].y == p[1].y && p[2].y == p[3].y && p[0].x == p[3].x && p[1].x == p[2].x) ||
           (p[0].x == p[1].x && p[2].x == p[3].x && p[0].y == p[3].y && p[1].y == p[2].y);
}

int Renderer::Impl::TopLeft(const SDL_FPoint p[4]) {
    int best = 0;
    // In an upright rectangle the top-left corner has the smallest x + y: corners (10,20),
    // (40,20), (40,60), (10,60) sum to 30, 60, 100, 70, giving 0.
    for (int i = 1; i < 4; ++i)
        if (p[i].x + p[i].y < p[best].x + p[best].y) best = i;
    return best;
}

// True when, seen from corner tl, u moves the same way as x and v the same way as y at every
// corner. A mirrored or turned texture breaks a sign, and a zero must match a zero.
bool Renderer::Impl::Straight(const SDL_FPoint p[4], const SDL_FPoint uv[4], int tl) {
    auto sign = [](float f) { return (f > 0) - (f < 0); };
    for (int i = 0; i < 4; ++i) {
        if (sign(p[i].x - p[tl].x) != sign(uv[i].x - uv[tl].x)) return false;
        if (sign(p[i].y - p[tl].y) != sign(uv[i].y - uv[tl].y)) return false;
    }
    return true;
}

void Renderer::Impl::SweepCopies() {
    DropCopiesIdleFor(kEffectIdleFrames);
}

void Renderer::Impl::DropCopiesIdleFor(uint64_t frames) {
    for (auto i = copies.begin(); i != copies.end();) {
        // A wish counts only while it is repeated frame after frame.
        const uint64_t idle = i->second.texture ? frames : 1;
        // A wish made in frame 10 is still there in frame 11, where a repeat grants it, and goes
        // in a sweep at frame 12.
        if (frame - i->second.last_frame > idle) {
            if (i->second.texture) SDL_DestroyTexture(i->second.texture);
            // Must take off exactly what MakeCopy added, or the budget drifts.
            copy_bytes -= i->second.bytes;
            i = copies.erase(i);
        } else {
            ++i;
        }
    }
}

}  // namespace pw
