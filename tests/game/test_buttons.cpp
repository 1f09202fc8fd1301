// Buttons under scripted touches on real colliders: the press animation and its timing, the one
// press at a time that every button shares, the actions of the panel, review and pause buttons,
// and the review prompt's buttons in the real play scene.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/audio.h"
#include "engine/core/application.h"
#include "engine/core/engine_types.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/io/prefs.h"
#include "engine/io/streaming_assets.h"
#include "engine/physics/physics.h"
#include "engine/render/camera.h"
#include "engine/render/sprite_renderer.h"
#include "engine/scene/scene_file.h"
#include "game/game_types.h"
#include "game/ui/dialog_panel.h"
#include "game/ui/game_settings.h"
#include "game/ui/me_button.h"
#include "game/util/utils.h"
#include "tests/support/game_rig.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;
using pw::Touch;
using pw::TouchPhase;
using pw::Vec2;
using pw::Vec3;

namespace {

// The view is 10 units high and about 13.3 wide, so x runs to about 6.67 either side of the middle
// and y to 5. The positions the tests touch, out to (3, 3), all fall inside it.
constexpr int kW = 800, kH = 600;  // 60 pixels per world unit with the default camera
// A press has two phases of 0.15 s, and 0.15 / 0.02 is 7.5, so a phase takes eight of these frames
// and its last step is cut short. Waits of 30 frames, 0.6 s, outlast a whole press.
constexpr float kDt = 0.02f;

// A button that records what its action saw.
class CountingButton : public MeButton {
  public:
    using MeButton::canPress;
    int presses = 0;
    // Stays at -1 until the action runs, so a time from the world's clock can't be confused with
    // "not yet".
    double pressTime = -1;
    Vec3 scaleAtPress;
    // Starts false, so a test that expects true fails both when the action never ran and when the
    // guard was let go too early.
    bool guardHeldAtPress = false;

  protected:
    // Copies the state at the moment of the action, because by the time the frame returns to the
    // test the guard has been freed again.
    void OnPressed() override {
        ++presses;
        pressTime = pw::World::Current()->Time();
        scaleAtPress = Object()->LocalScale();
        guardHeldAtPress = MeButton::Clicked();
    }
};

class Buttons : public ::testing::Test {
  protected:
    void SetUp() override {
        // The screen, the input system and Px() must agree on one size, or a scripted touch would
        // land away from the collider it is aimed at.
        pw::Screen::SetSize(kW, kH);
        input = world.AddSystem(std::make_unique<pw::Input>());
        input->SetScreenSize(kW, kH);
        world.AddSystem(std::make_unique<pw::Physics2D>());
        pw::Physics2D::SetSortKeyProvider(pw::SortOrderOf);
        // A static pointer outlives each test's world, so it is cleared before the new camera is
        // made and again in TearDown.
        Utils::mainCamera = nullptr;
        MakeCamera();
        GameSettings::EffectsVolume = 1.f;
        // A silent clip made in memory: the audio history can then be checked by clip name without
        // loading a sound file.
        press = pw::SoundClip::Silence("press", 0.05f);
    }
    // Everything put back here is process-wide and would leak into later tests. The world itself
    // is a member and goes after this has run.
    void TearDown() override {
        Utils::mainCamera = nullptr;
        pw::Physics2D::SetSortKeyProvider(nullptr);
        GameSettings::EffectsVolume = 1.f;
        pw::Screen::SetSize(1280, 720);
    }

    // Also called in the middle of a test after a scene change has taken the camera away. Px()
    // works through `cam`, so the pointer has to be renewed along with the object.
    void MakeCamera() {
        pw::SceneObject* c = world.CreateObject("Main Camera");
        c->SetPosition({0, 0, -10});
        cam = c->AddComponent<pw::Camera>();
    }

    // A 2 x 1 unit button at `centre` with its sound source and the press sound.
    template <class T>
    T* MakeButton(const char* name, Vec2 centre, Vec3 scale = {1, 1, 1}) {
        // Set-up waits for the next world frame, so a test can still change the button's or the
        // source's fields after this returns. A test must run one frame before it touches the
        // button.
        pw::SceneObject* o = world.CreateObject(name);
        o->SetPosition({centre.x, centre.y, 0});
        o->SetLocalScale(scale);
        o->AddComponent<pw::SpriteRenderer>()->sortOrder = 10;
        o->AddComponent<pw::BoxCollider2D>()->size = {2, 1};
        o->AddComponent<pw::AudioSource>();
        T* b = o->AddComponent<T>();
        b->pressSound = press;
        return b;
    }
    DialogPanel* MakePanel(const char* name, Vec3 at) {
        // `at` is where the panel waits while hidden, and the tests expect Hide to bring it back
        // there. The show position has another z, -2, so z alone tells the two states apart.
        pw::SceneObject* o = world.CreateObject(name);
        o->SetPosition(at);
        auto* p = o->AddComponent<DialogPanel>();
        p->ShowPosition = {0, 0, -2};
        return p;
    }

    // With this camera the world origin is pixel (400, 300) and (2, 0) is pixel (520, 300).
    Vec2 Px(Vec2 w) const { return cam->WorldToScreenPoint({w.x, w.y, 0}, kW, kH).xy(); }
    // A finger goes down on a world point in this frame.
    void TouchAt(Vec2 at, float dt = kDt, int finger = 1) {
        // The scripted touch is consumed by the world frame that follows, so the call both queues
        // the touch and advances time by `dt`. Anything checked right after it is the state at the
        // end of the touch frame.
        input->PushScriptedFrame({pw::Touch{finger, Px(at), {}, TouchPhase::Began}});
        world.Frame(dt);
    }
    void Frames(int n, float dt = kDt) {
        for (int i = 0; i < n; ++i) world.Frame(dt);
    }

    // Counts the plays recorded by the button's own source, so a sound from another button does
    // not show up here.
    static size_t Sounds(const MeButton* b) {
        return b->GetComponent<pw::AudioSource>()->History().size();
    }
    static float ScaleX(const MeButton* b) { return b->Object()->LocalScale().x; }

    // Owns the systems and the camera that the two raw pointers below refer to. A scene change
    // destroys the camera object but leaves the input system in use.
    pw::World world;
    pw::Input* input = nullptr;
    pw::Camera* cam = nullptr;
    std::shared_ptr<pw::SoundClip> press;
};

TEST_F(Buttons, APressSinksSoundsAtTheBottomSpringsBackThenActs) {
    // Set before the first frame because the button's set-up is what carries the effects volume
    // over to its source.
    GameSettings::EffectsVolume = 0.4f;
    // Unequal axes: the animation takes the x scale for all three.
    auto* b = MakeButton<CountingButton>("B", {0, 0}, {2, 3, 1});
    pw::AudioSource* source = b->GetComponent<pw::AudioSource>();
    // Turned on by hand so that the check after set-up proves the button switches it off, and not
    // just that it was off by default.
    source->loop = true;
    world.Frame(kDt);  // set-up
    EXPECT_FLOAT_EQ(source->Volume(), 0.4f);
    EXPECT_FALSE(source->loop);
    EXPECT_FALSE(source->playOnAwake);

    // The clock moves on inside the frame, so the time the touch frame will have is worked out
    // beforehand. Later times are measured from it.
    const double touchTime = world.Time() + kDt;
    TouchAt({0.5f, 0.2f});
    // The task ran at once, inside the button's own step of the touch frame.
    EXPECT_FLOAT_EQ(ScaleX(b), 2.f - 0.2f * (kDt / 0.15f));
    EXPECT_TRUE(MeButton::Clicked());

    // Entry 0 is the touch frame, which already holds one step of the animation: 2 - 0.2 * (0.02 /
    // 0.15), about 1.973.
    std::vector<float> scale{ScaleX(b)};
    std::vector<size_t> sounds{Sounds(b)};
    // The limit of 40 frames, 0.8 s, makes a press that never finishes fail the assertion below
    // instead of hanging the test.
    for (int i = 0; i < 40 && b->presses == 0; ++i) {
        world.Frame(kDt);
        scale.push_back(ScaleX(b));
        sounds.push_back(Sounds(b));
        EXPECT_EQ(b->Object()->LocalScale(), Vec3(scale.back(), scale.back(), scale.back()));
    }
    ASSERT_EQ(b->presses, 1);

    // The sound comes in the first frame after the scale reached the bottom, and only once.
    size_t soundFrame = 0;
    while (soundFrame < sounds.size() && sounds[soundFrame] == 0) ++soundFrame;
    // These two are assertions because the lines after them index one and two entries before the
    // sound frame. At 0.02 s a frame the bottom is entry 7 and the sound entry 8.
    ASSERT_LT(soundFrame, sounds.size());
    ASSERT_GE(soundFrame, 2u);
    // Compared exactly: the eighth step would overshoot to 0.16 s, and the phase must end on the
    // target value, 2 * 0.9, and not near it.
    EXPECT_EQ(scale[soundFrame - 1], 1.8f) << "exactly the pressed scale at the bottom";
    EXPECT_GT(scale[soundFrame - 2], 1.8f) << "no frame rests at the bottom before the sound";
    for (size_t i = 1; i < soundFrame; ++i) EXPECT_LT(scale[i], scale[i - 1]) << "frame " << i;
    // The last entry is left out. It belongs to the frame of the action, when the scale is already
    // back at rest and equals the entry before it.
    for (size_t i = soundFrame; i + 1 < scale.size(); ++i)
        EXPECT_GT(scale[i], scale[i - 1]) << "frame " << i;
    EXPECT_EQ(sounds.back(), 1u);
    const pw::PlayRecord& rec = source->History().front();
    EXPECT_TRUE(rec.one_shot);
    EXPECT_EQ(rec.clip, "press");
    EXPECT_FLOAT_EQ(rec.volume, 0.4f);
    // The small allowance covers rounding, as frame times are floats added up in a double.
    EXPECT_GE(rec.time - touchTime, 0.15 - 1e-6);

    // The action sees the button back at rest, at least both phases after the touch, while the
    // guard is still held; the guard is free right after it.
    EXPECT_EQ(b->scaleAtPress, Vec3(2, 2, 2));
    EXPECT_GE(b->pressTime - touchTime, 0.3 - 1e-6);
    EXPECT_TRUE(b->guardHeldAtPress);
    EXPECT_FALSE(MeButton::Clicked());
    world.Frame(kDt);
    // One more frame after the action is enough for the finished task to be gone from the world's
    // list.
    EXPECT_EQ(world.RunningTaskCount(), 0u);
    Frames(20);
    EXPECT_EQ(b->presses, 1);
    EXPECT_EQ(Sounds(b), 1u);
}

TEST_F(Buttons, ASecondButtonTouchedWhileOneAnimatesIsDropped) {
    auto* first = MakeButton<CountingButton>("First", {-2, 0});
    auto* second = MakeButton<CountingButton>("Second", {2, 0});
    world.Frame(kDt);
    TouchAt({-2, 0});
    // Four frames leave the first button still sinking, as its bottom comes only in the eighth.
    Frames(4);
    TouchAt({2, 0});  // 0.1 s after the first touch
    EXPECT_EQ(ScaleX(second), 1.f);
    // Long enough to expose a queued press: the first ends about 0.32 s after its touch, a second
    // started then would end near 0.64 s, and this wait runs to 0.7 s.
    Frames(30);
    EXPECT_EQ(first->presses, 1);
    EXPECT_EQ(second->presses, 0);
    EXPECT_EQ(Sounds(second), 0u);
    EXPECT_EQ(ScaleX(second), 1.f) << "the dropped press never animated";
    EXPECT_FALSE(MeButton::Clicked());

    // Once the first press is over the second button takes touches again.
    TouchAt({2, 0});
    Frames(30);
    EXPECT_EQ(second->presses, 1);
    EXPECT_EQ(first->presses, 1);
}

// `canPress` is consulted when the touch arrives and not again during the animation, so switching
// it off later must not cut a press short.
TEST_F(Buttons, CanPressOffIgnoresTouchesButNotAPressUnderWay) {
    auto* b = MakeButton<CountingButton>("B", {0, 0});
    b->canPress = false;
    world.Frame(kDt);
    TouchAt({0, 0});
    EXPECT_FALSE(MeButton::Clicked());
    Frames(30);
    EXPECT_EQ(b->presses, 0);
    EXPECT_EQ(Sounds(b), 0u);
    EXPECT_EQ(ScaleX(b), 1.f);

    b->canPress = true;
    TouchAt({0, 0});
    Frames(3);
    // Switched off 0.06 s after the touch, while the button is still on its way down.
    b->canPress = false;
    Frames(30);
    EXPECT_EQ(b->presses, 1);
    EXPECT_EQ(Sounds(b), 1u);
    EXPECT_EQ(ScaleX(b), 1.f);
    EXPECT_FALSE(MeButton::Clicked());
}

TEST_F(Buttons, AFrameAsLongAsAPhaseFinishesItInOneStep) {
    // One step exactly as long as a phase and two longer ones. Time left over is not carried into
    // the next phase: even at 1/3 s, longer than both phases together, a press takes three frames,
    // one down, one for the sound and the way up, one for the action.
    for (float dt : {0.15f, 0.2f, 1.f / 3.f}) {
        SCOPED_TRACE(dt);
        auto* b = MakeButton<CountingButton>("B", {0, 0}, {1.5f, 1.5f, 1});
        // Set-up gets its own short frame, so the long `dt` applies to the animation alone.
        world.Frame(kDt);
        TouchAt({0, 0}, dt);
        EXPECT_EQ(ScaleX(b), 1.5f * MeButton::kPressedScale) << "straight to the bottom";
        EXPECT_EQ(Sounds(b), 0u);
        world.Frame(dt);
        EXPECT_EQ(Sounds(b), 1u);
        EXPECT_EQ(ScaleX(b), 1.5f) << "straight back to rest";
        EXPECT_EQ(b->presses, 0);
        world.Frame(dt);
        EXPECT_EQ(b->presses, 1);
        EXPECT_FALSE(MeButton::Clicked());
        // The next round puts its button on the same spot, so this one has to be gone before it
        // could take the touch.
        world.DestroyImmediate(b->Object());
        Frames(2);
    }
}

// The guard is shared by every button, so a press that dies without freeing it would leave all the
// others dead. Each case ends a press halfway in a different way, then proves a fresh button still
// works.
TEST_F(Buttons, AStoppedPressFreesTheGuardAndSkipsItsAction) {
    struct Case {
        const char* what;
        std::function<void(pw::World&, CountingButton*)> stop;
    } cases[] = {
        {"destroyed at once",
         [](pw::World& w, CountingButton* b) { w.DestroyImmediate(b->Object()); }},
        {"destroyed at the end of the frame",
         [](pw::World& w, CountingButton* b) {
             // Destroy takes effect at the end of a frame, so one is run here before the guard is
             // checked.
             w.Destroy(b->Object());
             w.Frame(kDt);
         }},
        {"disabled", [](pw::World&, CountingButton* b) { b->SetEnabled(false); }},
        {"object deactivated",
         [](pw::World&, CountingButton* b) { b->Object()->SetActive(false); }},
        {"scene changed", [](pw::World& w, CountingButton*) { w.NewScene("elsewhere"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every round ends with a new scene, which has no camera, so from the second round on it
        // has to be made again.
        if (!pw::Camera::Main()) MakeCamera();
        auto* b = MakeButton<CountingButton>("Stopped", {-2, 0});
        // The raw pointer dangles once the object is destroyed. The reference turns null instead,
        // which separates the disabled and deactivated buttons from the destroyed ones below.
        pw::Ref<CountingButton> ref(b);
        world.Frame(kDt);
        TouchAt({-2, 0});
        Frames(3);
        // Confirms that a press really is under way. Without it the check after the stop would
        // pass even if the touch had missed.
        ASSERT_TRUE(MeButton::Clicked());
        c.stop(world, b);
        EXPECT_FALSE(MeButton::Clicked());
        Frames(30);
        if (CountingButton* alive = ref.get()) {
            EXPECT_EQ(alive->presses, 0);
            // Back at rest, not stuck half pressed for when it is shown again.
            EXPECT_EQ(alive->Object()->LocalScale(), pw::Vec3(1, 1, 1));
        }

        // The next press anywhere runs in full.
        if (!pw::Camera::Main()) MakeCamera();
        auto* next = MakeButton<CountingButton>("Next", {2, 0});
        world.Frame(kDt);
        TouchAt({2, 0});
        Frames(30);
        EXPECT_EQ(next->presses, 1);
        world.NewScene("fresh");
    }
}

TEST_F(Buttons, PanelButtonShowsOrHidesThePanelItNames) {
    DialogPanel* panel = MakePanel("SomePanel", {30, 40, 5});
    DialogPanel* bystander = MakePanel("OtherPanel", {-30, 40, 5});
    // Has the right kind of name but no DialogPanel component, so a button that names it must do
    // nothing.
    world.CreateObject("NotAPanel");
    pw::SceneObject* sleeping = world.CreateObject("SleepingPanel");
    DialogPanel* asleep = sleeping->AddComponent<DialogPanel>();
    sleeping->SetActive(false);
    auto* b = MakeButton<DialogPanelButton>("B", {0, 0});
    world.Frame(kDt);

    struct Case {
        const char* name;
        bool open;
        bool shownAfter;  // of "SomePanel"
    } cases[] = {
        {"SomePanel", true, true},     {"SomePanel", true, true},
        {"NoSuchPanel", false, true},  {"NotAPanel", false, true},
        {"SleepingPanel", true, true}, {"SomePanel", false, false},
        {"SomePanel", false, false},   {"", true, false},
    };
    // The rows share one panel and build on each other: the third expects it shown because the
    // first two opened it and closing an unknown name must leave it alone. Reordering them changes
    // the expected values.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.open ? " open" : " close"));
        // The fields are changed between presses of the same button, which works because they are
        // read when the press acts.
        b->PanelName = c.name;
        b->Open = c.open;
        TouchAt({0, 0});
        Frames(30);
        EXPECT_EQ(panel->isShown, c.shownAfter);
        if (c.shownAfter) {
            EXPECT_EQ(panel->Object()->Position().z, -2.f);
        } else {
            EXPECT_EQ(panel->Object()->Position(), Vec3(30, 40, 5));
        }
        EXPECT_FALSE(bystander->isShown);
        EXPECT_FALSE(asleep->isShown) << "only active objects are found by name";
    }
}

class ReviewButton : public Buttons {
  protected:
    void SetUp() override {
        // The base goes first, since it builds the world and camera the button needs. TearDown
        // runs the other way round and leaves the base to last.
        Buttons::SetUp();
        folder = pw::testing::UniqueTempFolder("buttons");
        fs::remove_all(folder);
        {
            // The seed store lives in its own block, so it is saved and gone before the global
            // store is pointed at the same folder.
            pw::PreferenceStore seed(folder.string());
            seed.SetInt("PuzzleCompleted", 3);
            seed.SetInt("Reviewed", 0);
            ASSERT_TRUE(seed.Save());
        }
        pw::PreferenceStore::SetGlobalFolder(folder.string());
        // Must come after the folder is set: this is what brings the seeded 3 and 0 into the
        // static settings.
        GameSettings::ReadSettings();
        wasHeadless = pw::Application::IsHeadless();
        pw::Application::SetHeadless(true);  // never reach a real browser
        oldId = pw::Application::Identifier();
        pw::Application::SetIdentifier("org.example.jigsaw");
    }
    void TearDown() override {
        pw::Application::SetIdentifier(oldId);
        pw::Application::SetHeadless(wasHeadless);
        GameSettings::Reviewed = 0;
        GameSettings::PuzzleCompleted = 0;
        fs::remove_all(folder);
        Buttons::TearDown();
    }
    // Opens a new store on the folder each time, so the answer comes from what was saved and not
    // from the settings in memory. -1 means the key is missing.
    int Stored(const char* key) const {
        return pw::PreferenceStore(folder.string()).GetInt(key, -1);
    }

    fs::path folder;
    bool wasHeadless = false;
    std::string oldId;
};

TEST_F(ReviewButton, StoresReviewedBeforeTheStorePageOpens) {
    auto* b = MakeButton<ReviewGameButton>("Rate", {0, 0});
    world.Frame(kDt);
    const int urlsBefore = pw::Application::OpenURLCount();

    // What the preference file says at the moment the link goes out.
    int storedAtOpen = -2;
    const fs::path where = folder;
    // The store link also appears as a log line, which gives a hook at the very moment it goes
    // out. `storedAtOpen` then tells the outcomes apart: -2 no link, -1 no key, 0 still the seeded
    // value, 1 saved in time.
    pw::Log::Sink previous = pw::Log::SetSink([&](pw::Log::Level, const std::string& line) {
        if (line.find("market://") != std::string::npos)
            storedAtOpen = pw::PreferenceStore(where.string()).GetInt("Reviewed", -1);
    });
    TouchAt({0, 0});
    // Ten frames bring the press to 0.2 s, short of the 0.3 s that its two phases need.
    Frames(10);
    EXPECT_EQ(pw::Application::OpenURLCount(), urlsBefore) << "not before the animation ends";
    Frames(20);
    // The sink refers to locals of this test, so the earlier one must be back in place before they
    // go out of scope.
    pw::Log::SetSink(previous);

    EXPECT_EQ(pw::Application::OpenURLCount(), urlsBefore + 1);
    EXPECT_EQ(pw::Application::LastOpenedURL(), "market://details?id=org.example.jigsaw");
    EXPECT_EQ(storedAtOpen, 1);
    EXPECT_EQ(GameSettings::Reviewed, 1);
    EXPECT_EQ(Stored("Reviewed"), 1);
    EXPECT_EQ(Stored("PuzzleCompleted"), 3) << "the other settings are saved as they were";
    EXPECT_EQ(Sounds(b), 1u);
}

TEST_F(Buttons, PauseButtonShowsTheExitPanelAtOnceWhenThereIsOne) {
    auto* pause = world.CreateObject("Pause");
    pause->SetPosition({3, 3, 0});
    // Covers 2.5 to 3.5 on both axes, clear of the other button around (-2, 0) and of the miss at
    // (0, 3).
    pause->AddComponent<pw::BoxCollider2D>()->size = {1, 1};
    pause->AddComponent<PauseButton>();
    auto* busy = MakeButton<CountingButton>("Busy", {-2, 0});
    world.Frame(kDt);

    // No panel in the scene: the press does nothing.
    TouchAt({3, 3});
    Frames(2);

    DialogPanel* exit = MakePanel("ExitToMenuPanel", {50, 50, 5});
    // Gives the new panel a frame to set itself up before a press looks for it.
    world.Frame(kDt);
    TouchAt({0, 3});  // beside the button
    EXPECT_FALSE(exit->isShown);

    // No guard: it acts in the touch frame even while another button's press runs.
    TouchAt({-2, 0});
    // The next touch proves something only while the shared guard is held, hence an assertion.
    ASSERT_TRUE(MeButton::Clicked());
    TouchAt({3, 3});
    EXPECT_TRUE(exit->isShown);
    const Vec3 shownAt = exit->Object()->Position();
    EXPECT_NEAR(shownAt.x, 0.f, 1e-5f);
    EXPECT_EQ(shownAt.z, -2.f);
    Frames(30);
    EXPECT_EQ(busy->presses, 1);

    // Again while shown: shown again in the same place.
    TouchAt({3, 3});
    EXPECT_TRUE(exit->isShown);
    EXPECT_EQ(exit->Object()->Position(), shownAt);
    exit->Hide();
    // Hidden first, so that `isShown` is false beforehand and would turn true if the press still
    // found the inactive panel.
    exit->Object()->SetActive(false);
    TouchAt({3, 3});
    EXPECT_FALSE(exit->isShown) << "an inactive panel is not found";
}

TEST_F(Buttons, TheBackButtonOpensAndClosesTheExitPanel) {
    auto* pause = world.CreateObject("Pause");
    pause->AddComponent<pw::BoxCollider2D>()->size = {1, 1};
    pause->AddComponent<PauseButton>();
    DialogPanel* exit = MakePanel("ExitToMenuPanel", {50, 50, 5});
    world.Frame(kDt);
    // The back flag is set by hand and stays until cleared, so it is held for exactly one frame.
    // Left on, it would toggle the panel again in the next.
    auto back_frame = [&] {
        pw::Application::SetBackPressed(true);
        world.Frame(kDt);
        pw::Application::SetBackPressed(false);
    };
    back_frame();
    EXPECT_TRUE(exit->isShown);
    world.Frame(kDt);
    EXPECT_TRUE(exit->isShown) << "the press lasts one frame";
    back_frame();
    EXPECT_FALSE(exit->isShown);
    EXPECT_EQ(exit->Object()->Position(), (Vec3{50, 50, 5}));
}

TEST(ButtonRegistration, SceneFilesSetTheButtonFields) {
    // The loader finds component types by name, so they have to be registered before the text is
    // parsed.
    RegisterButtonTypes();
    std::string error;
    auto scene = pw::LoadSceneFromText(
        R"({"objects": [{"name": "B", "components": [
            {"type": "DialogPanelButton", "PanelName": "ExitToMenuPanel", "Open": false,
             "canPress": false},
            {"type": "ReviewGameButton"}, {"type": "PauseButton"}, {"type": "MeButton"}]}]})",
        "buttons.json", error);
    ASSERT_TRUE(scene) << error;
    auto* b = scene->Root(0)->GetComponent<DialogPanelButton>();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->PanelName, "ExitToMenuPanel");
    EXPECT_FALSE(b->Open);
    // The dialog, review and plain buttons count, the last two being written without any fields.
    // PauseButton is not a MeButton and is looked up separately.
    EXPECT_EQ(scene->Root(0)->GetComponents<MeButton>().size(), 3u);
    EXPECT_NE(scene->Root(0)->GetComponent<PauseButton>(), nullptr);
}

// The review prompt of the real play scene, from the built asset tree.
class ReviewPrompt : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = pw::testing::UniqueTempFolder("prompt");
        fs::remove_all(folder);
        {
            pw::PreferenceStore seed(folder.string());
            // Three finished puzzles and no review yet are the conditions under which the scene
            // brings up its prompt, which the last assertion of this set-up relies on.
            seed.SetInt("PuzzleCompleted", 3);
            seed.SetInt("Reviewed", 0);
            ASSERT_TRUE(seed.Save());
        }
        ASSERT_TRUE(pw::StreamingAssets::Initialize(PIECEWISE_ASSETS));
        // Both sets of types must be known before the scene is loaded, as its components come from
        // the engine and from the game.
        pw::RegisterEngineTypes();
        RegisterGameTypes();
        pw::PreferenceStore::SetGlobalFolder(folder.string());
        wasHeadless = pw::Application::IsHeadless();
        pw::Application::SetHeadless(true);

        input = pw::testing::SetUpGameWorld(world, 1280, 720);
        SetPicture("Landscapes/Birches_in_Snow.jpg");
        // A fixed seed makes the scene start the same way in every run.
        pw::Random::Seed(7);
        Utils::mainCamera = nullptr;
        ASSERT_TRUE(world.LoadScene("play_16_9")) << world.LastLoadError();
        // The prompt is shown by the scene's own start, so one frame has to pass before the panel
        // can be expected on screen.
        world.Frame(1.f / 60.f);
        panelObject = world.FindByName("ReviewTheGamePanel");
        ASSERT_NE(panelObject, nullptr);
        panel = panelObject->GetComponent<DialogPanel>();
        ASSERT_NE(panel, nullptr);
        ASSERT_TRUE(panel->isShown);
    }
    void TearDown() override {
        pw::Application::SetHeadless(wasHeadless);
        pw::Physics2D::SetSortKeyProvider(nullptr);
        Utils::mainCamera = nullptr;
        GameSettings::Reviewed = 0;
        GameSettings::PuzzleCompleted = 0;
        fs::remove_all(folder);
    }

    // Taps the middle of a button of the prompt as the player sees it, then lets it play out.
    template <class T>
    T* Tap(const char* name) {
        pw::SceneObject* o = Utils::GetChildByName(panelObject, name);
        // A missing child comes back as null, and the caller's assertion turns that into a
        // failure.
        if (!o) return nullptr;
        T* b = o->GetComponent<T>();
        EXPECT_NE(b, nullptr) << name;
        EXPECT_NE(b->pressSound, nullptr) << name << ": its press sound loads";
        EXPECT_NE(o->GetComponent<pw::AudioSource>(), nullptr) << name;
        // Aims at the middle of the drawn sprite instead of the object's position, which need not
        // be the centre of the picture.
        const Vec3 centre = o->GetComponent<pw::SpriteRenderer>()->Bounds().center;
        const Vec2 px = pw::Camera::Main()->WorldToScreenPoint(centre, 1280, 720).xy();
        input->PushScriptedFrame({pw::Touch{1, px, {}, TouchPhase::Began}});
        // The finger lifts in the second frame, as in a real tap. The 40 frames below run 0.67 s,
        // more than twice the length of the animation.
        input->PushScriptedFrame({pw::Touch{1, px, {}, TouchPhase::Ended}});
        for (int i = 0; i < 40; ++i) world.Frame(1.f / 60.f);
        return b;
    }

    fs::path folder;
    bool wasHeadless = false;
    pw::World world;
    pw::Input* input = nullptr;
    pw::SceneObject* panelObject = nullptr;
    DialogPanel* panel = nullptr;
};

TEST_F(ReviewPrompt, LaterPutsThePromptAway) {
    ASSERT_NE(Tap<DialogPanelButton>("Later"), nullptr);
    EXPECT_FALSE(panel->isShown);
    // The panel must really have moved away, as clearing the flag alone would leave it in view.
    EXPECT_EQ(panelObject->Position(), panel->HidePosition);
}

TEST_F(ReviewPrompt, RateNowOpensTheStorePage) {
    const int before = pw::Application::OpenURLCount();
    ASSERT_NE(Tap<ReviewGameButton>("RateNow"), nullptr);
    EXPECT_EQ(pw::Application::OpenURLCount(), before + 1);
    EXPECT_EQ(pw::Application::LastOpenedURL(),
              "market://details?id=" + pw::Application::Identifier());
    // Read through a fresh store, so this proves the mark reached the folder and is not just held
    // in memory.
    EXPECT_EQ(pw::PreferenceStore(folder.string()).GetInt("Reviewed", -1), 1);
}

}  // namespace
