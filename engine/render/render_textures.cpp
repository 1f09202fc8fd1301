/*
 * Keeps an SDL copy of a Texture's pixels up to date and lends those pixels back for reading.
 * Upload asks Native for the record, makes the SDL texture once, and refills it when the Texture's
 * version has moved on: PaintInPlace is tried first, then UploadRows. OpenPixels reads from
 * whichever side holds the pixels, and ClosePixels must follow it. The Texture counts rows from
 * the bottom and SDL from the top, so each path between them turns the rows over.
 */
#include <cmath>
#include <cstring>
#include <thread>

#include "engine/render/renderer_impl.h"

namespace pw {

// The record hangs on the Texture itself and is replaced, not mended, when it does not fit:
// another renderer's token, another Texture object's address, or another size, since an SDL
// texture cannot be resized.
NativeTexture* Renderer::Impl::Native(const Texture& tex) {
    auto* nt = static_cast<NativeTexture*>(tex.native.get());
    if (!nt || nt->owner.lock() != token || nt->source != &tex || nt->width != tex.Width() ||
        nt->height != tex.Height()) {
        auto fresh = std::make_shared<NativeTexture>();
        fresh->owner = token;
        fresh->source = &tex;
        fresh->width = tex.Width();
        fresh->height = tex.Height();
        nt = fresh.get();
        tex.native = std::move(fresh);
        // All bits set stands for "nothing uploaded yet", so the version test in Upload fails and
        // the new texture gets filled.
        tex.native_version = ~0ull;
    }
    return nt;
}

// Returns null when SDL cannot make the texture. The failure stays in the record, so later calls
// give up at once until Native makes a fresh record, for example after a size change.
NativeTexture* Renderer::Impl::Upload(const Texture& tex) {
    NativeTexture* nt = Native(tex);
    if (nt->failed) return nullptr;
    if (!nt->texture) {
        // The software renderer hands out a streaming texture's own pixels to write into, which
        // spares a copy; elsewhere one would keep a second copy of its pixels on our side.
        nt->texture = SDL_CreateTexture(
            sdl, texture_format, software ? SDL_TEXTUREACCESS_STREAMING : SDL_TEXTUREACCESS_STATIC,
            tex.Width(), tex.Height());
        if (!nt->texture) {
            ReportOnce("tex:" + tex.name + std::to_string(tex.Width()),
                       "cannot upload texture '" + tex.name + "' (" + std::to_string(tex.Width()) +
                           "x" + std::to_string(tex.Height()) + "): " + SDL_GetError());
            nt->failed = true;
            return nullptr;
        }
        SDL_SetTextureBlendMode(nt->texture, SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(nt->texture, SDL_ScaleModeLinear);
    }
    if (tex.native_version != tex.Version()) {
        if (PaintInPlace(tex, *nt)) {
            // Drawn blended, as if some pixel were not opaque: opaque pixels blend to themselves.
            nt->opaque = false;
            nt->round = false;
        } else {
            nt->opaque = UploadRows(nt->texture, tex.Data(), tex.Width(), tex.Height());
            nt->round = LooksTheSameTurned(tex.Data(), tex.Width(), tex.Height());
            nt->painted_in_place = false;
        }
        nt->written = true;
        // The same SDL texture can be filled again, so its pointer does not tell old pixels from
        // new; this number does.
        nt->content = next_content++;
        tex.native_version = tex.Version();
        ++stats.uploads;
        // Only queued: DrawOne gives the pixels up after the whole item is drawn.
        if (tex.releaseAfterUpload) release_after_item.push_back(&tex);
    }
    return nt;
}

// Turns the picture about its centre by four angles and compares each channel with what lies there
// after the turn. The size limit bounds the cost: 128 x 128 takes up to 4 * 16384 * 4 = 262144
// samples. An opaque 128 square fails at 30 degrees: corner (0, 0) reads from about (40.3, -23.2),
// outside, so alpha 255 meets 0.
bool Renderer::Impl::LooksTheSameTurned(const uint8_t* pixels, int w, int h) {
    constexpr int kLargest = 128;
    if (w != h || w < 2 || w > kLargest) return false;
    // Colour weighted by coverage, 0 outside the picture, sampled between pixels.
    auto at = [&](int x, int y, int c) -> float {
        if (x < 0 || y < 0 || x >= w || y >= h) return 0.f;
        const uint8_t* p = pixels + (static_cast<size_t>(y) * w + x) * 4;
        // Weighting keeps the hidden colour of clear pixels out of the test: red 200 at alpha 51
        // counts as 40.
        return c == 3 ? p[3] : p[c] * (p[3] / 255.f);
    };
    auto sample = [&](float x, float y, int c) {
        // Floor, not a plain cast, which would round -0.25 up to 0 and blend the wrong neighbours
        // at the border.
        const float fx = std::floor(x), fy = std::floor(y), tx = x - fx, ty = y - fy;
        const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
        return (at(ix, iy, c) * (1 - tx) + at(ix + 1, iy, c) * tx) * (1 - ty) +
               (at(ix, iy + 1, c) * (1 - tx) + at(ix + 1, iy + 1, c) * tx) * ty;
    };
    constexpr float kTolerance = 12.f;  // of 255: what resampling a smooth falloff costs
    const float centre = (w - 1) * 0.5f;
    // A quarter turn alone would accept a plus sign; the slanted angles reject it.
    for (float degrees : {30.f, 45.f, 90.f, 135.f}) {
        const float cs = std::cos(degrees * kDeg2Rad), sn = std::sin(degrees * kDeg2Rad);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const float dx = x - centre, dy = y - centre;
                const float sx = centre + dx * cs - dy * sn, sy = centre + dx * sn + dy * cs;
                for (int c = 0; c < 4; ++c)
                    if (std::abs(at(x, y, c) - sample(sx, sy, c)) > kTolerance) return false;
            }
    }
    return true;
}

// Returns true when every pixel is opaque. The source must hold h tightly packed rows of w * 4
// bytes. If the lock is refused, the banded copy below does the work instead.
bool Renderer::Impl::UploadRows(SDL_Texture* target, const uint8_t* bottom_up, int w, int h) {
    const size_t stride = static_cast<size_t>(w) * 4;
    const bool swap = texture_format != SDL_PIXELFORMAT_RGBA32;
    // One row into SDL's order (top first, in the textures' channel order); false when a pixel
    // in it is not opaque.
    auto put_row = [&](int y, uint8_t* out) {
        const uint8_t* row = bottom_up + static_cast<size_t>(h - 1 - y) * stride;
        // ANDing alphas leaves 255 only if all are 255; any lower value clears a bit for good.
        uint8_t a = 255;
        if (swap) {
            for (size_t i = 0; i < stride; i += 4) {
                out[i] = row[i + 2];
                out[i + 1] = row[i + 1];
                out[i + 2] = row[i];
                out[i + 3] = row[i + 3];
                a &= row[i + 3];
            }
        } else {
            for (size_t i = 3; i < stride; i += 4) a &= row[i];
            std::copy_n(row, stride, out);
        }
        return a == 255;
    };
    void* pixels = nullptr;
    int pitch = 0;
    if (software && SDL_LockTexture(target, nullptr, &pixels, &pitch) == 0) {
        // A painting of all the pieces or a frame is megabytes: bands of rows side by side.
        auto* out = static_cast<uint8_t*>(pixels);
        auto band = [&](int from, int to, uint8_t& opaque) {
            // put_row stands before "&& all" so that no row is skipped once a clear pixel has been
            // found.
            bool all = true;
            for (int y = from; y < to; ++y)
                all = put_row(y, out + static_cast<size_t>(y) * pitch) && all;
            opaque = all;
        };
        // hardware_concurrency may answer 0, hence the max; the + 1 gives small pictures one band.
        const size_t threads =
            std::min<size_t>({stride * static_cast<size_t>(h) / kUploadBandBytes + 1,
                              std::max(1u, std::thread::hardware_concurrency()), kUploadThreads});
        // Bytes, because threads cannot write separately to the packed bits of a vector<bool>.
        // Bands that get no rows keep their 1.
        std::vector<uint8_t> opaque(threads, 1);
        std::vector<std::thread> workers;
        // Rounded up so the bands cover every row: 5 rows on 4 threads gives a share of 2, bands
        // 0-2, 2-4 and 4-5, and no fourth worker.
        const int share = static_cast<int>((static_cast<size_t>(h) + threads - 1) / threads);
        for (size_t t = 1; t < threads; ++t) {
            const int from = static_cast<int>(t) * share;
            if (from < h)
                workers.emplace_back(band, from, std::min(h, from + share), std::ref(opaque[t]));
        }
        band(0, std::min(h, share), opaque[0]);
        // The workers write into the locked pixels, so all must end before the unlock.
        for (std::thread& t : workers) t.join();
        SDL_UnlockTexture(target);
        return std::all_of(opaque.begin(), opaque.end(), [](uint8_t o) { return o != 0; });
    }
    bool all = true;
    // About 1 MB at a time: a width of 1024 has a stride of 4096, so 256 rows. A row longer than
    // that still goes alone.
    const int band = std::max(1, std::min(h, static_cast<int>((size_t{1} << 20) / stride)));
    scratch.resize(stride * band);
    for (int y0 = 0; y0 < h; y0 += band) {
        const int rows = std::min(band, h - y0);
        for (int y = 0; y < rows; ++y)
            all = put_row(y0 + y, scratch.data() + static_cast<size_t>(y) * stride) && all;
        const SDL_Rect r{0, y0, w, rows};
        SDL_UpdateTexture(target, &r, scratch.data(), static_cast<int>(stride));
    }
    return all;
}

// Lets the painter write straight into SDL's pixels, with no copy in between. Any false, whether
// from the conditions, the lock or the painter, sends Upload to UploadRows.
bool Renderer::Impl::PaintInPlace(const Texture& tex, NativeTexture& nt) {
    if (!software || !tex.HasPainter() || tex.Resident()) return false;
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(nt.texture, nullptr, &pixels, &pitch) != 0) return false;
    const int h = tex.Height();
    // The painter starts at the last SDL row and steps back: with 4 rows and a pitch of 16 that is
    // offset 48 and stride -16.
    auto* top = static_cast<uint8_t*>(pixels);
    // A texture SDL has just made is all zero; one painted before is cleared first.
    if (nt.written)
        for (int y = 0; y < h; ++y)
            std::memset(top + static_cast<size_t>(y) * pitch, 0,
                        static_cast<size_t>(tex.Width()) * 4);
    // The texture counts its rows from the bottom; SDL's run from the top.
    const bool painted =
        tex.PaintInto({top + static_cast<ptrdiff_t>(h - 1) * pitch, -ptrdiff_t{pitch},
                       texture_format != SDL_PIXELFORMAT_RGBA32});
    SDL_UnlockTexture(nt.texture);
    nt.painted_in_place = painted;
    return painted;
}

// The locked texture serves only while it was painted in place, is still at the current version
// and the Texture is not resident. Both branches give the bottom row and a signed stride, so a
// reader walks upwards the same way.
Renderer::Impl::PixelSource Renderer::Impl::OpenPixels(const Texture& tex,
                                                       const NativeTexture* nt) {
    PixelSource source;
    void* pixels = nullptr;
    int pitch = 0;
    if (nt && nt->painted_in_place && nt->texture && tex.native_version == tex.Version() &&
        !tex.Resident() && SDL_LockTexture(nt->texture, nullptr, &pixels, &pitch) == 0) {
        source.locked = nt->texture;
        source.stride = -ptrdiff_t{pitch};
        source.bottom_row =
            static_cast<const uint8_t*>(pixels) + static_cast<ptrdiff_t>(tex.Height() - 1) * pitch;
        return source;
    }
    source.bottom_row = tex.Data();
    source.stride = ptrdiff_t{tex.Width()} * 4;
    return source;
}

// Does nothing for a source that was not locked, and clearing the pointer makes a second call
// harmless.
void Renderer::Impl::ClosePixels(PixelSource& source) {
    if (source.locked) SDL_UnlockTexture(source.locked);
    source.locked = nullptr;
}

}  // namespace pw
