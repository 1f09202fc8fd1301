#include "engine/render/renderer_impl.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pw {

namespace {

// x / 255 rounded down, exactly, for any x up to 255 * 255.
inline unsigned Div255(unsigned x) {
    return x / 255u;
}

#if defined(__SSE2__)
// The same in each 16-bit lane: (x * 0x8081) >> 23 is x / 255 rounded down for every 16-bit x.
inline __m128i Div255(__m128i x) {
    return _mm_srli_epi16(_mm_mulhi_epu16(x, _mm_set1_epi16(static_cast<short>(0x8081))), 7);
}

// Two pixels widened to 16 bits a channel: the colour scaled by its tint and by the tinted
// alpha, the alpha lanes left 0 so that adding leaves the output's alpha alone.
inline __m128i Added(__m128i px, __m128i tint, __m128i colour_lanes) {
    const __m128i t = Div255(_mm_mullo_epi16(px, tint));
    const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(t, 0xFF), 0xFF);
    return _mm_and_si128(Div255(_mm_mullo_epi16(t, a)), colour_lanes);
}
#endif

}  // namespace

void Renderer::Impl::AddTinted(const uint8_t* src, int src_pitch, uint8_t* dst, int dst_pitch,
                               int w, int h, const uint8_t tint[4]) {
#if defined(__SSE2__)
    const __m128i tints =
        _mm_setr_epi16(tint[0], tint[1], tint[2], tint[3], tint[0], tint[1], tint[2], tint[3]);
    const __m128i colour_lanes = _mm_setr_epi16(-1, -1, -1, 0, -1, -1, -1, 0);
    const __m128i zero = _mm_setzero_si128();
#endif
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = src + static_cast<ptrdiff_t>(y) * src_pitch;
        uint8_t* d = dst + static_cast<ptrdiff_t>(y) * dst_pitch;
        int x = 0;
#if defined(__SSE2__)
        for (; x + 4 <= w; x += 4, s += 16, d += 16) {
            const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
            // Four see-through pixels (a glow's rim) add nothing.
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_srli_epi32(px, 24), zero)) == 0xFFFF) continue;
            const __m128i lo = Added(_mm_unpacklo_epi8(px, zero), tints, colour_lanes);
            const __m128i hi = Added(_mm_unpackhi_epi8(px, zero), tints, colour_lanes);
            __m128i out = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
            out = _mm_adds_epu8(out, _mm_packus_epi16(lo, hi));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), out);
        }
#endif
        for (; x < w; ++x, s += 4, d += 4) {
            const unsigned a = Div255(s[3] * unsigned{tint[3]});
            for (int c = 0; c < 3; ++c) {
                const unsigned v = d[c] + Div255(Div255(s[c] * unsigned{tint[c]}) * a);
                d[c] = static_cast<uint8_t>(std::min(v, 255u));
            }
        }
    }
}

bool Renderer::Impl::ChannelsAsTextures(const SDL_PixelFormat* f) const {
    int bpp = 0;
    Uint32 r = 0, g = 0, b = 0, a = 0;
    // A window's pixels may have no alpha (or ignore it): the colour is all that is added.
    return SDL_PixelFormatEnumToMasks(texture_format, &bpp, &r, &g, &b, &a) &&
           f->BytesPerPixel == 4 && f->Rmask == r && f->Gmask == g && f->Bmask == b &&
           (f->Amask == a || f->Amask == 0);
}

bool Renderer::Impl::AddCopy(SDL_Texture* tex, const SDL_Rect& dst, SDL_Color color) {
    // Only into the output's own pixels, which SDL's software renderer writes straight into (the
    // off-screen picture or the window's), not into the base, a texture of SDL's own.
    if (!software || SDL_GetRenderTarget(sdl)) return false;
    // What was sent before lands first; a window's pixels are (re)made as SDL draws.
    Flush();
    SDL_RenderFlush(sdl);
    SDL_Surface* out = headless ? surface : SDL_GetWindowSurface(window);
    if (!out || !ChannelsAsTextures(out->format)) return false;
    SDL_Rect area{0, 0, out->w, out->h};
    if (SDL_RenderIsClipEnabled(sdl)) {
        SDL_Rect clip;
        SDL_RenderGetClipRect(sdl, &clip);
        if (!SDL_IntersectRect(&area, &clip, &area)) return true;
    }
    if (!SDL_IntersectRect(&area, &dst, &area)) return true;
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(tex, nullptr, &pixels, &pitch) != 0) return false;
    if (SDL_MUSTLOCK(out) && SDL_LockSurface(out) != 0) {
        SDL_UnlockTexture(tex);
        return false;
    }
    // The tint in the pixels' channel order: red first in RGBA32, blue first in BGRA32.
    const bool red_first = texture_format == SDL_PIXELFORMAT_RGBA32;
    const uint8_t tint[4] = {red_first ? color.r : color.b, color.g, red_first ? color.b : color.r,
                             color.a};
    const auto* src = static_cast<const uint8_t*>(pixels) +
                      static_cast<ptrdiff_t>(area.y - dst.y) * pitch + (area.x - dst.x) * 4;
    auto* to = static_cast<uint8_t*>(out->pixels) + static_cast<ptrdiff_t>(area.y) * out->pitch +
               area.x * 4;
    AddTinted(src, pitch, to, out->pitch, area.w, area.h, tint);
    if (SDL_MUSTLOCK(out)) SDL_UnlockSurface(out);
    SDL_UnlockTexture(tex);
    return true;
}

}  // namespace pw
