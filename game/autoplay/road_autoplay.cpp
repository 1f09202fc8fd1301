/*
 * Walks a state machine one step per BeforeFrame call, from the menu through a puzzle and back,
 * ending in Done or Failed. A waiting state reads the scene and calls Go once what it needs has
 * appeared, or Fail when a frame limit runs out or an object is missing. A tap spans two calls:
 * lift_next_ makes the next one send the release before any state runs. Screenshot names gather in
 * shots_ until ShotsDue hands them over.
 */
#include "game/autoplay/road_autoplay.h"

#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/physics/physics.h"
#include "engine/render/camera.h"
#include "engine/scene/scene.h"
#include "game/autoplay/puzzle_autoplay.h"
#include "game/board/puzzle_tiles_board.h"
#include "game/menu/category_thumb.h"
#include "game/menu/scrollable_thumbs_list.h"
#include "game/menu/thumb.h"
#include "game/ui/dialog_panel.h"
#include "game/ui/me_button.h"
#include "game/util/utils.h"

namespace {

constexpr long long kGiveUpFrames = 60000;
constexpr int kSettleFrames = 30;       // frames a page or a scene is left to come to rest
constexpr int kSceneWaitFrames = 3000;  // frames a scene change may take (background loads)
constexpr int kFinger = 0;

// Where a tap on the object lands: its collider's centre.
pw::Vec3 TapPoint(const pw::SceneObject* o) {
    pw::Vec3 p = o->Position();
    if (const auto* box = o->GetComponent<pw::BoxCollider2D>())
        p = o->TransformPoint({box->offset.x, box->offset.y, 0});
    return {p.x, p.y, 0};
}

// "Birds/Owl.jpg" gives "Birds"; a picture with no slash gives an empty string, which the Menu
// state takes as no choice.
std::string Category(const std::string& picture) {
    const size_t slash = picture.find('/');
    return slash == std::string::npos ? std::string() : picture.substr(0, slash);
}

// "Birds/Owl.jpg" gives "Owl", which PictureThumb compares with object names; "Birds/" gives an
// empty name, which there matches the first thumbnail of the page.
std::string Name(const std::string& picture) {
    const size_t slash = picture.find('/');
    std::string name = slash == std::string::npos ? picture : picture.substr(slash + 1);
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".jpg") == 0)
        name.resize(name.size() - 4);
    return name;
}

}  // namespace

RoadAutoPlay::RoadAutoPlay(pw::World& world, std::string picture)
    : world_(world), picture_(std::move(picture)) {}

RoadAutoPlay::~RoadAutoPlay() = default;

// Zeroes both per-state counters. BeforeFrame raises frames_in_state_ before it looks at the
// state, so a new state first runs at 1, or at 2 when a tap came just before Go and its release
// took a frame.
void RoadAutoPlay::Go(State s) {
    state_ = s;
    frames_in_state_ = 0;
    counted_frames_ = 0;
}

void RoadAutoPlay::Fail(const std::string& why) {
    pw::Log::Error("autoplay: " + why);
    Go(State::Failed);
}

// Keeps the screen point so that the release lands where the press did, even if the camera moves
// in between. Without a main camera nothing is pressed and no release is owed.
void RoadAutoPlay::Tap(pw::Vec3 world) {
    pw::Camera* cam = pw::Camera::MainOf(world_);
    if (!cam) return Idle();
    const pw::Vec3 s = cam->WorldToScreenPoint(world);
    finger_ = {s.x, s.y};
    pw::Input::Get()->PushScriptedFrame(
        {pw::Touch{kFinger, finger_, {0, 0}, pw::TouchPhase::Began}});
    lift_next_ = true;
}

void RoadAutoPlay::Idle() {
    pw::Input::Get()->PushScriptedFrame({});
}

// False while a load is pending, even if the active scene's name already matches; the name need
// only begin with the prefix.
bool RoadAutoPlay::InScene(const std::string& prefix) const {
    return !world_.LoadPending() && world_.ActiveScene().Name().rfind(prefix, 0) == 0;
}

pw::SceneObject* RoadAutoPlay::CategoryCard() const {
    const std::string category = Category(picture_);
    for (CategoryThumb* t : world_.FindObjectsOfType<CategoryThumb>())
        if (category.empty() || t->CategoryName == category) return t->Object();
    return nullptr;
}

pw::SceneObject* RoadAutoPlay::PictureThumb() const {
    const std::string name = Name(picture_);
    for (Thumb* t : world_.FindObjectsOfType<Thumb>()) {
        ScrollableThumbsList* page = t->listparent.get();
        // A thumbnail counts only if the list it belongs to is named after the category, so an
        // equal name on another page is passed over.
        if (!page || page->Object()->Name() != Category(picture_)) continue;
        if (name.empty() || t->Object()->Name() == name) return t->Object();
    }
    return nullptr;
}

void RoadAutoPlay::FailIfWaitedTooLong(const char* what) {
    if (counted_frames_ > kSceneWaitFrames)
        Fail(std::string("no ") + what + " after " + std::to_string(kSceneWaitFrames) + " frames");
}

// Limited by frames_in_state_, which runs on during a pending load, unlike the count behind
// FailIfWaitedTooLong. Frame 301 is the first that can fail.
void RoadAutoPlay::IntoLoading(State next, const char* failure) {
    Idle();
    if (InScene("loading_"))
        Go(next);
    else if (frames_in_state_ > 300)
        Fail(failure);
}

bool RoadAutoPlay::ThroughLoading(const char* shot, bool arrived, const char* back,
                                  const char* failure, const char* what) {
    Idle();
    if (frames_in_state_ == 60) shots_.push_back(shot);
    if (arrived) return true;
    if (InScene(back))
        Fail(failure);
    else
        FailIfWaitedTooLong(what);
    return false;
}

std::vector<std::string> RoadAutoPlay::ShotsDue() {
    std::vector<std::string> out;
    // The driver's names follow the road's own, and the swap below leaves shots_ empty so that no
    // name is reported twice.
    if (puzzle_)
        for (std::string& s : puzzle_->ShotsDue()) shots_.push_back(std::move(s));
    out.swap(shots_);
    return out;
}

void RoadAutoPlay::BeforeFrame() {
    ++total_frames_;
    ++frames_in_state_;
    if (!pw::Input::Get()) return;
    if (total_frames_ > kGiveUpFrames && !Finished()) Fail("gave up on the road");
    // Comes before the switch so that the finger is lifted even if the road has just failed. The
    // frame still counts in frames_in_state_: a state that taps at frame 1 continues at frame 3.
    if (lift_next_) {
        lift_next_ = false;
        pw::Input::Get()->PushScriptedFrame(
            {pw::Touch{kFinger, finger_, {0, 0}, pw::TouchPhase::Ended}});
        return;
    }
    // A background load takes real time, however fast the frames run: frames spent waiting for
    // one do not count against the limit.
    if (!world_.LoadPending()) ++counted_frames_;
    switch (state_) {
        case State::Menu:
            Idle();
            if (!InScene("menu_")) {
                FailIfWaitedTooLong("menu");
                break;
            }
            if (frames_in_state_ == kSettleFrames) shots_.push_back("menu");
            if (frames_in_state_ > kSettleFrames) {
                pw::SceneObject* card = CategoryCard();
                if (!card) return Fail("the menu has no category card for " + picture_);
                // A picture without a category loses its name too: "Owl.jpg" is replaced by the
                // first card's category and a slash, and OpenCategory then adds the first
                // thumbnail's name.
                if (picture_.empty() || Category(picture_).empty()) {
                    // The first category's first picture.
                    const std::string category = card->GetComponent<CategoryThumb>()->CategoryName;
                    picture_ = category + "/";
                }
                Tap(TapPoint(card));
                Go(State::OpenCategory);
            }
            break;

        case State::OpenCategory: {
            Idle();
            CategoriesButton* back = world_.FindObjectOfType<CategoriesButton>();
            // Only a CategoriesButton that exists and is not yet activated holds the road here.
            // Frames count from the tap, so the settling time below may already be over when the
            // page opens.
            if (back && !back->activated) {
                if (frames_in_state_ > 120) Fail("the category page did not open");
                break;
            }
            if (frames_in_state_ < kSettleFrames) break;
            pw::SceneObject* thumb = PictureThumb();
            if (!thumb) return Fail("the page has no thumbnail for " + picture_);
            if (Name(picture_).empty()) picture_ += thumb->Name() + ".jpg";
            // The tap is left to the next state's first frame, so that this screenshot is due
            // before the finger goes down.
            shots_.push_back("page");
            Go(State::OpenPicture);
            break;
        }

        case State::OpenPicture:
            if (frames_in_state_ == 1) {
                Tap(TapPoint(PictureThumb()));
                break;
            }
            IntoLoading(State::Loading, "the picture did not open");
            break;

        case State::Loading:
            if (ThroughLoading(
                    "loading", InScene("play_") && world_.FindObjectOfType<PuzzleTilesBoard>(),
                    "menu_", "the puzzle could not be loaded, and the game went back to the menu",
                    "play scene")) {
                puzzle_ = std::make_unique<AutoPlayDriver>(world_);
                Go(State::Play);
            }
            break;

        case State::Play:
            puzzle_->BeforeFrame();
            if (puzzle_->Finished()) {
                if (!puzzle_->Succeeded()) return Fail("the puzzle was not finished");
                Go(State::Pause);
            }
            break;

        case State::Pause: {
            pw::SceneObject* pause = world_.FindByName("PauseButton");
            if (!pause) return Fail("the play scene has no pause button");
            if (frames_in_state_ == 1) {
                Tap(TapPoint(pause));
                break;
            }
            Idle();
            pw::SceneObject* panel = world_.FindByName("ExitToMenuPanel");
            DialogPanel* dialog = panel ? panel->GetComponent<DialogPanel>() : nullptr;
            // A panel already marked as shown is still left until frame 31, to come to rest before
            // the screenshot and the next tap.
            if (dialog && dialog->isShown && frames_in_state_ > kSettleFrames) {
                shots_.push_back("exit");
                Go(State::Leave);
            } else if (frames_in_state_ > 120) {
                Fail("the exit panel did not open");
            }
            break;
        }

        case State::Leave:
            if (frames_in_state_ == 1) {
                pw::SceneObject* panel = world_.FindByName("ExitToMenuPanel");
                pw::SceneObject* menu = panel ? Utils::GetChildByName(panel, "Menu") : nullptr;
                if (!menu) return Fail("the exit panel has no menu button");
                Tap(TapPoint(menu));
                break;
            }
            IntoLoading(State::LoadingBack, "the menu button did not leave the puzzle");
            break;

        case State::LoadingBack:
            if (ThroughLoading("loading_back", InScene("menu_"), "play_",
                               "the menu could not be loaded, and the game went back to the puzzle",
                               "menu"))
                Go(State::MenuAgain);
            break;

        case State::MenuAgain:
            Idle();
            if (frames_in_state_ == kSettleFrames) {
                shots_.push_back("menu_again");
                Go(State::Done);
            }
            break;

        case State::Done:
        case State::Failed:
            Idle();
            break;
    }
}
