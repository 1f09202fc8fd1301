// What the menu's scrolling pieces share: the test for a mostly vertical motion, and how a
// thumbnail lying on a scrolling page tells a tap from a drag (forwarding the drag to the page)
// and plays the tap's press animation before its action.
#pragma once

#include <cmath>
#include <memory>

#include "engine/core/game_time.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/core/task.h"
#include "game/menu/scrollable_panel.h"
#include "game/util/pointer_sample.h"
#include "game/util/press_guard.h"
#include "game/util/utils.h"

namespace pw {
class AudioSource;
class SceneObject;
class SoundClip;
}  // namespace pw

namespace thumb_tap {

// How a kind of thumbnail tells a tap: how near the release must stay to the press point, in
// world units, and how soon it must come, in seconds (both strictly below).
struct TapRule {
    float maxDistance;
    float maxSeconds;
};

// One frame of the drag pattern for a thumbnail `t` with the tap-tracking fields (mousePos,
// prevPosition, touch, dragging, startposition, endposition, timeStart, timeEnd, collider2d,
// panel). Drags go to the page; true when this frame's release is a tap. The release does not ask
// whether this thumbnail saw the press: any lift of its stored finger is tested against its own
// last press.
template <class T>
bool TrackTap(T& t, const TapRule& rule) {
    const float now = static_cast<float>(pw::GameTime::Now());
    ScrollablePanel* page = t.panel.get();

    t.prevPosition = t.mousePos;
    t.mousePos = Utils::InputPosition(t.touch);
    const pw::Vec3 delta = t.mousePos - t.prevPosition;

    PointerSample fresh;
    if (Utils::InputDown(t.collider2d.get(), fresh)) {
        t.timeStart = now;
        t.startposition = t.mousePos;
        if (page) page->OnStartDrag();
        t.touch = fresh;
        t.mousePos = Utils::InputPosition(t.touch);
        t.dragging = true;
    }
    if (Utils::InputPressed(t.touch) && t.dragging && Utils::MostlyVertical(delta) && page)
        page->OnWhileDrag(delta.y);
    bool tap = false;
    if (Utils::InputUp(t.touch)) {
        if (Utils::MostlyVertical(delta) && delta.y != 0 && page) page->OnEndDrag(delta.y);
        t.timeEnd = now;
        t.endposition = t.mousePos;
        tap = pw::Distance(t.endposition, t.startposition) < rule.maxDistance &&
              t.timeEnd - t.timeStart < rule.maxSeconds;
        t.dragging = false;
    }
    return tap;
}

// Plays one click; separate from the template so that it needs no audio header.
void PlayClick(pw::AudioSource* source, const std::shared_ptr<pw::SoundClip>& clip);

// The tap's press animation on the owner's object, then `action`. `clicked` is the guard of the
// thumbnail's class: while it is held a new tap is dropped (one frame's wait, nothing else). The
// click sounds at once; the object shrinks to 97 % over `phaseSeconds`, springs back over as long,
// lands exactly on its rest scale, the guard is let go and the action runs. A task destroyed on the
// way (its thumbnail disabled or destroyed) lets the guard go too. `Owner` is the component the
// task runs on, `action` one of its operations.
template <class Owner>
pw::Task ThumbTapAnimation(Owner* owner, float phaseSeconds, bool& clicked,
                           void (Owner::*action)()) {
    if (clicked) {
        co_await pw::WaitFrame();
        co_return;
    }
    clicked = true;
    pw::SceneObject* obj = owner->Object();
    const float rest = owner->originalscale;
    PressGuard guard{clicked, pw::Ref<pw::SceneObject>(obj), rest};

    PlayClick(owner->aus.get(), owner->clickSound);
    const float pressed = rest * 0.97f;
    float t = 0;
    do {
        t += pw::GameTime::Delta();
        const float s = pw::Lerp(rest, pressed, t / phaseSeconds);
        obj->SetLocalScale({s, s, s});
        co_await pw::WaitFrame();
    } while (t < phaseSeconds);
    t = 0;
    do {
        t += pw::GameTime::Delta();
        const float s = pw::Lerp(pressed, rest, t / phaseSeconds);
        obj->SetLocalScale({s, s, s});
        co_await pw::WaitFrame();
    } while (t < phaseSeconds);
    obj->SetLocalScale({rest, rest, rest});
    guard.Release();
    (owner->*action)();
    co_await pw::WaitFrame();
}

}  // namespace thumb_tap
