// Thumb: one picture's thumbnail on its category's page. A vertical drag that starts on it scrolls
// the page; a short, nearly still touch is a tap, which clicks, plays a small press animation and
// then opens the picture's puzzle through the loading scene.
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
class SpriteRenderer;
}  // namespace pw

class ScrollablePanel;
class ScrollableThumbsList;
struct ThumbInfo;

class Thumb : public pw::Component {
  public:
    // A tap lifts less than this far from the press point, and this soon after it.
    static constexpr float kTapDistance = 0.3f;
    static constexpr float kTapSeconds = 1.0f;
    // Each half of the tap's press animation, in seconds.
    static constexpr float kPressPhaseSeconds = 0.4f;

    // ---- fields, in declaration order ---------------------------------------------------------
    std::shared_ptr<pw::SoundClip> clickSound;  // played at the start of a tap
    pw::Ref<pw::AudioSource> aus;               // set-up: own or the nearest ancestor's source
    float originalscale = 1;                    // set-up: local scale x at rest
    pw::Ref<pw::SpriteRenderer> spriteImage;    // shows the thumbnail sprite
    pw::Ref<ScrollableThumbsList> listparent;   // set-up: the page; its name is the category
    pw::Ref<pw::Collider2D> collider2d;         // set-up: own tap area
    pw::Ref<ScrollablePanel> panel;             // set-up: the page's scrolling
    pw::Vec3 startposition;                     // finger world point at the press
    pw::Vec3 endposition;                       // and at the release
    float timeStart = 0;                        // game time of the press
    float timeEnd = 0;                          // and of the release
    pw::Vec3 mousePos;                          // finger world point this frame
    pw::Vec3 prevPosition;                      // and the previous frame
    PointerSample touch{};                      // the sample of the last press; never reset
    bool dragging = false;                      // a press on this thumbnail is in progress

  private:
    // Shared by every picture thumbnail: an open animation is running.
    static inline bool clicked = false;

  public:
    std::string resource;  // the entry's ResourcePath
    std::string title;     // the entry's Title

    // ---- lifecycle ----------------------------------------------------------------------------
    void Start() override;
    void Update() override;

    // ---- operations ---------------------------------------------------------------------------
    // Fills the thumbnail from a catalogue entry: object name, shown sprite, resource and title.
    void Generate(const ThumbInfo& t);
    // Opens PicturePath() in the play scene of the current shape, through the loading scene; a
    // picture that is missing leaves the menu as it is.
    void doOpenPuzzle();
    // The picture this thumbnail opens: "<category>/<sprite name>.jpg", or for the player's own
    // pictures "My_Pictures/<file name>".
    std::string PicturePath() const;

    static bool Clicked() { return clicked; }

  private:
    pw::Task OpenPuzzleTask();
};
