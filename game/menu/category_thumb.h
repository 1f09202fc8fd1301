// CategoryThumb: one category's thumbnail on the categories page. At set-up it takes the
// category's picture page (the active scene object named CategoryName), parks it, closed, on
// itself; a tap clicks, plays a small press animation and opens the page, which makes the
// categories button pressable. Vertical drags that start on it scroll the categories page.
#pragma once

#include <memory>
#include <string>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/core/task.h"
#include "game/util/pointer_sample.h"

namespace pw {
class AudioSource;
class Collider2D;
class SoundClip;
}  // namespace pw

class ScrollablePanel;
class ScrollableThumbsList;

class CategoryThumb : public pw::Component {
  public:
    // A tap lifts less than this far from the press point, and this soon after it.
    static constexpr float kTapDistance = 0.2f;
    static constexpr float kTapSeconds = 1.0f;
    // Each half of the tap's press animation, in seconds.
    static constexpr float kPressPhaseSeconds = 0.2f;

    // ---- fields, in declaration order ---------------------------------------------------------
    std::shared_ptr<pw::SoundClip> clickSound;  // played at the start of a tap
    float originalscale = 1;                    // set-up: local scale x at rest
    std::string CategoryName;                   // the name of the category's picture page object
    pw::Ref<pw::AudioSource> aus;        // set-up: own or the nearest ancestor's; volume untouched
    pw::Ref<pw::Collider2D> collider2d;  // set-up: own tap area
    pw::Ref<ScrollablePanel> panel;      // set-up: the categories page's scrolling
    pw::Ref<ScrollableThumbsList> page;  // set-up: the category's picture page
    pw::Vec3 startposition;              // finger world point at the press
    pw::Vec3 endposition;                // and at the release
    float timeStart = 0;                 // game time of the press
    float timeEnd = 0;                   // and of the release
    pw::Vec3 mousePos;                   // finger world point this frame
    pw::Vec3 prevPosition;               // and the previous frame
    PointerSample touch{};               // the sample of the last press; never reset
    bool dragging = false;               // a press on this thumbnail is in progress

  private:
    // Shared by every category thumbnail: an open animation is running.
    static inline bool clicked = false;

  public:
    // ---- lifecycle ----------------------------------------------------------------------------
    void Start() override;
    void Update() override;

    static bool Clicked() { return clicked; }

  private:
    pw::Task OpenCategoyPageTask();
    // Opens the picture page and makes the categories button pressable.
    void OpenCategoyPage();
};
