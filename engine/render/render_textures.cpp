#include "engine/render/renderer_impl.h"

namespace pw {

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
        tex.native_version = ~0ull;
    }
    return nt;
}

NativeTexture* Renderer::Impl::Upload(const Texture& tex) {
    NativeTexture* nt = Native(tex);
    if (nt->failed) return nullptr;
    if (!nt->texture) {
        // The software renderer hands out a streaming texture's own pixels to write into, which
        // spares a copy; elsewhere one would keep a second copy of its pixels on our side.
        nt->texture =
            SDL_CreateTexture(sdl, SDL_PIXELFORMAT_RGBA32,
                              software ? SDL_TEXTUREACCESS_STREAMING : SDL_TEXTUREACCESS_STATIC,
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
        nt->opaque = UploadRows(nt->texture, tex.Data(), tex.Width(), tex.Height());
        nt->content = next_content++;
        tex.native_version = tex.Version();
        ++stats.uploads;
        if (tex.releaseAfterUpload) release_after_item.push_back(&tex);
    }
    return nt;
}

bool Renderer::Impl::UploadRows(SDL_Texture* target, const uint8_t* bottom_up, int w, int h) {
    const size_t bytes = static_cast<size_t>(w) * h * 4;
    uint8_t alpha = 255;
    for (size_t i = 3; i < bytes; i += 4) alpha &= bottom_up[i];
    const size_t stride = static_cast<size_t>(w) * 4;
    void* pixels = nullptr;
    int pitch = 0;
    if (software && SDL_LockTexture(target, nullptr, &pixels, &pitch) == 0) {
        auto* out = static_cast<uint8_t*>(pixels);
        for (int y = 0; y < h; ++y)
            std::copy_n(bottom_up + static_cast<size_t>(h - 1 - y) * stride, stride,
                        out + static_cast<size_t>(y) * pitch);
        SDL_UnlockTexture(target);
        return alpha == 255;
    }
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

}  // namespace pw
