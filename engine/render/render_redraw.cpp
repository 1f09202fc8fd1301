/*
 * Redraws just the parts of the screen that differ from the last frame. DrawChanges matches items
 * to the ones last shown by id and look, collects the rectangles that differ through AddDamage,
 * and then draws either those or, when they cover too much, everything. UpdateBase keeps the
 * bottom run of long unchanged items in a texture that CopyBase lays down in their place. What was
 * shown is stored at the end for the next call to compare with.
 */
#include "engine/render/renderer_impl.h"

namespace pw {

void Renderer::Impl::Widen(SDL_Rect& r, const SDL_Rect& add) {
    if (Empty(add)) return;
    if (Empty(r)) {
        // An empty rectangle is replaced, not widened, or its corner at (0, 0) would stretch the
        // result to the screen's corner.
        r = add;
        return;
    }
    const int x1 = std::max(r.x + r.w, add.x + add.w), y1 = std::max(r.y + r.h, add.y + add.h);
    r.x = std::min(r.x, add.x);
    r.y = std::min(r.y, add.y);
    r.w = x1 - r.x;
    r.h = y1 - r.y;
}

bool Renderer::Impl::Meet(const SDL_Rect& a, const SDL_Rect& b) {
    // Sharing an edge is not meeting: with widths of 10 at x 0 and x 10, the test 10 < 0 + 10
    // fails.
    return !Empty(a) && !Empty(b) && a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h &&
           b.y < a.y + a.h;
}

// Clips the rectangle to the screen, drops it if nothing is left, and joins until the list holds
// no more than kMaxDamageRects.
void Renderer::Impl::AddDamage(SDL_Rect r) {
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
                // Two 10 x 10 squares at x 0 and x 20 join to 30 x 10, so extra is 300 - 200 =
                // 100.
                const int64_t extra = Area(u) - Area(damage[i]) - Area(damage[j]);
                if (extra < best) {
                    best = extra;
                    bi = i;
                    bj = j;
                }
            }
        Widen(damage[bi], damage[bj]);
        // bj is greater than bi, so erasing it leaves the widened rectangle in place. Each pass
        // removes one, so the loop ends.
        damage.erase(damage.begin() + static_cast<ptrdiff_t>(bj));
    }
}

void Renderer::Impl::JoinOverlapping() {
    for (size_t i = 0; i < damage.size(); ++i)
        for (size_t j = i + 1; j < damage.size(); ++j)
            if (Meet(damage[i], damage[j])) {
                Widen(damage[i], damage[j]);
                damage.erase(damage.begin() + static_cast<ptrdiff_t>(j));
                j = i;  // the wider rectangle may meet ones passed over
            }
}

void Renderer::Impl::DrawChanges(Rgba bg) {
    Fnv v;
    v.Add(width).Add(height).Add(bg).Add(cam_pos).Add(ppu);
    // Nothing on screen can be kept if the size, background, camera position or scale is
    // different.
    bool whole = !held || v.value != held_view;
    bounds.assign(items.size(), SDL_Rect{0, 0, 0, 0});
    // 1 is new or different, 0 is unchanged, and 2 is unchanged but to be drawn whole again.
    changed.assign(items.size(), 1);
    was.assign(items.size(), 0);
    since.assign(items.size(), frame);
    // -1 stands for an item not drawn whole in this frame; it keeps its earlier settled state
    // below.
    settled.assign(items.size(), -1);
    shown_next.clear();
    for (size_t i = 0; i < items.size(); ++i) {
        auto old = shown.find(items[i].id);
        // Until it is refilled at the end, shown_next serves only as the set of ids present now.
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
            // A changed item damages both the place it left and the place it takes.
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
            // A changed item is skipped here because its whole bounds are damaged already.
            if (changed[i] || Empty(bounds[i])) continue;
            for (size_t j = i + 1; j < items.size(); ++j) {
                SDL_Rect both;
                // Items last shown at 3 and 5 that now come as 5, 3 have was[i] = 5 and was[j] =
                // 3, so their overlap is redrawn.
                if (!changed[j] && was[j] < was[i] &&
                    SDL_IntersectRect(&bounds[i], &bounds[j], &both))
                    AddDamage(both);
            }
        }
        int64_t area = 0;
        for (const SDL_Rect& d : damage) area += Area(d);
        // Past this share of the frame, one full redraw replaces the separate rectangles. The
        // product is taken in 64 bits so it cannot overflow an int.
        whole = area * kDamageShareOfFrame > int64_t{width} * height;
    }
    const SDL_Color bgc = ToColor(bg);
    // Comes before any drawing to the screen below, since it may switch the render target and
    // back.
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
                // SDL's clear ignores the clip rectangle, so the background is filled in,
                // unblended to replace the old pixels.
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
            // What is still batched must go out before the clip moves on to the next rectangle.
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

// Returns how many leading items the base holds, or 0 if it cannot be used, in which case the
// caller draws every item itself. Only an unbroken run from the bottom qualifies, because the base
// lies under everything drawn after it.
size_t Renderer::Impl::UpdateBase(SDL_Color bg, uint64_t view) {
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
    // The key covers the view and the look of each item in the base; a mismatch means it must be
    // built again from the background.
    if (base_count > items.size() || (base_count > 0 && key_of(base_count) != base_key))
        base_count = 0;
    if (resting_items > base_count) {
        if (!base || base_width != width || base_height != height) {
            if (base) SDL_DestroyTexture(base);
            base_count = 0;
            base = SDL_CreateTexture(sdl, texture_format, SDL_TEXTUREACCESS_TARGET, width, height);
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
        // The base only grows: holding 5 items when 8 rest, it gets items 5, 6 and 7 drawn on top.
        for (size_t i = base_count; i < resting_items; ++i) DrawOne(i);
        resting = false;
        // Flushed while the base is still the target, or the last quads would land on the screen.
        Flush();
        batch_texture = nullptr;
        SDL_SetRenderTarget(sdl, nullptr);
        base_count = resting_items;
        base_key = key_of(resting_items);
    }
    return base_count;
}

// The base is as large as the screen, so one rectangle serves as source and target; null copies it
// all. Blending is off because the base already includes the background.
void Renderer::Impl::CopyBase(const SDL_Rect* r) {
    SDL_SetTextureBlendMode(base, SDL_BLENDMODE_NONE);
    SDL_RenderCopy(sdl, base, r, r);
}

}  // namespace pw
