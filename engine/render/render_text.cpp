#include "engine/render/renderer_impl.h"

#include "engine/io/streaming_assets.h"

namespace pw {

bool Renderer::Impl::EnsureTtf() {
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

TTF_Font* Renderer::Impl::Font(const std::string& path, int pixels) {
    auto key = std::make_pair(path, pixels);
    auto it = fonts.find(key);
    if (it != fonts.end()) return it->second.font;
    if (fonts.size() >= kMaxCachedFonts) {
        for (auto& [k, f] : fonts)
            if (f.font) TTF_CloseFont(f.font);
        fonts.clear();
    }
    FontEntry e;
    for (const auto& [k, f] : fonts)
        if (k.first == path && f.bytes) e.bytes = f.bytes;
    // A relative path names a file of the asset area first, then one on disk.
    if (!e.bytes && StreamingAssets::IsInitialized() && StreamingAssets::IsSafePath(path) &&
        StreamingAssets::Exists(path)) {
        auto bytes = std::make_shared<std::vector<uint8_t>>();
        if (StreamingAssets::ReadAll(path, *bytes) && !bytes->empty()) e.bytes = std::move(bytes);
    }
    if (e.bytes) {
        if (SDL_RWops* mem = SDL_RWFromConstMem(e.bytes->data(), static_cast<int>(e.bytes->size())))
            e.font = TTF_OpenFontRW(mem, 1, pixels);
    } else if (SDL_RWops* rw = SDL_RWFromFile(path.c_str(), "rb")) {
        e.font = TTF_OpenFontRW(rw, 1, pixels);
    }
    if (!e.font) ReportOnce("font:" + path, "cannot open font '" + path + "': " + TTF_GetError());
    TTF_Font* f = e.font;
    fonts.emplace(key, std::move(e));
    return f;
}

void Renderer::Impl::DrawText(const DrawItem& it) {
    auto* label = static_cast<TextLabel*>(it.component);
    if (label->text.empty() || label->fontSize <= 0.f || !EnsureTtf()) return;
    float scale_y = std::sqrt(it.ey.x * it.ey.x + it.ey.y * it.ey.y);
    float world_em = label->fontSize * 0.01f;
    int pixels = static_cast<int>(
        std::lround(it.overlay ? label->fontSize * scale_y : world_em * scale_y * ppu));
    if (pixels < 1) return;
    pixels = std::min(pixels, kMaxTextPixels);
    // The labels of panels parked off screen: a text is at most about an em a byte long, and
    // lines are no longer than that either, so a label whose anchor lies farther out than twice
    // that cannot reach the output, and is not even rendered.
    {
        const float scale_x = std::sqrt(it.ex.x * it.ex.x + it.ex.y * it.ex.y);
        const float stretch = it.overlay || scale_y <= 0.f ? 1.f : std::max(1.f, scale_x / scale_y);
        const float extent = static_cast<float>(label->text.size() + 1) * pixels * 2.f * stretch;
        const SDL_FPoint a = it.overlay
                                 ? SDL_FPoint{label->screenAnchor.x * width + it.origin.x,
                                              (1.f - label->screenAnchor.y) * height - it.origin.y}
                                 : ToScreen(it.origin);
        if (a.x + extent < 0 || a.y + extent < 0 || a.x - extent > width || a.y - extent > height)
            return;
    }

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

}  // namespace pw
