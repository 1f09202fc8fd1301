// The touch list of a frame: window events (mouse as finger 0, touch fingers, synthesised events
// ignored), coordinate conversion, merging within a frame, quick taps, and scripted touches.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/application.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/input/input.h"

namespace pw {
namespace {

// The fixture hands this size to the Input under test, so an expected height can be written as kH
// - y: a press at window y 150 is a touch at y 450.
constexpr int kW = 800, kH = 600;

// The which field tells a real mouse (0) from SDL_TOUCH_MOUSEID, the id SDL puts on mouse events
// it makes from touches. The tests for echoes depend on it.
SDL_Event MouseButton(bool down, int x, int y, Uint32 which = 0, Uint8 button = SDL_BUTTON_LEFT) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.which = which;
    e.button.button = button;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = x;
    e.button.y = y;
    return e;
}

// The state claims that the left button is held even when no press was sent. A motion alone must
// still make no touch, so a touch starts from a press event and not from this mask.
SDL_Event MouseMotion(int x, int y, Uint32 which = 0) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.which = which;
    e.motion.state = SDL_BUTTON_LMASK;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}

// x and y are fractions of the window, 0 to 1 with y counting down, not pixels. Device and finger
// id together name a touch, so a lift must repeat both to end the right one.
SDL_Event Finger(Uint32 type, SDL_FingerID finger, float x, float y, SDL_TouchID device = 7) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.touchId = device;
    e.tfinger.fingerId = finger;
    e.tfinger.x = x;
    e.tfinger.y = y;
    return e;
}

class InputTest : public ::testing::Test {
  protected:
    void SetUp() override { input.SetScreenSize(kW, kH); }
    void Send(const SDL_Event& e) { input.HandleEvent(&e); }
    // Events sent so far reach the list only at BeginFrame, so a test sends first and then calls
    // this. The tests keep the result with plain auto, which copies it, so a later frame does not
    // change what they hold.
    const std::vector<Touch>& Frame() {
        input.BeginFrame();
        return input.Touches();
    }
    Input input;
};

TEST_F(InputTest, MouseIsFingerZeroThroughItsWholePress) {
    Send(MouseButton(true, 100, 150));
    auto f = Frame();
    ASSERT_EQ(f.size(), 1u);
    // Window y counts down from the top; touches count up from the bottom.
    EXPECT_EQ(f[0], (Touch{0, {100, kH - 150}, {0, 0}, TouchPhase::Began}));

    Send(MouseMotion(110, 140));
    Send(MouseMotion(130, 120));  // two motions in one frame: one Moved with the sum
    f = Frame();
    ASSERT_EQ(f.size(), 1u);
    // The delta is measured from the last frame's position: 130 - 100 = 30 across and 480 - 450 =
    // 30 up, because a smaller window y is a greater touch y.
    EXPECT_EQ(f[0], (Touch{0, {130, kH - 120}, {30, 30}, TouchPhase::Moved}));

    f = Frame();  // held, no events
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0], (Touch{0, {130, kH - 120}, {0, 0}, TouchPhase::Stationary}));

    Send(MouseButton(false, 135, 120));
    f = Frame();
    ASSERT_EQ(f.size(), 1u);
    // The lift brings a position of its own, so an Ended touch can carry motion: 135 - 130 = 5,
    // with no Moved frame in between.
    EXPECT_EQ(f[0], (Touch{0, {135, kH - 120}, {5, 0}, TouchPhase::Ended}));

    EXPECT_TRUE(Frame().empty());
}

TEST_F(InputTest, MotionWithoutAPressAndOtherButtonsMakeNoTouch) {
    Send(MouseMotion(10, 10));
    Send(MouseButton(true, 10, 10, 0, SDL_BUTTON_RIGHT));
    Send(MouseButton(false, 10, 10, 0, SDL_BUTTON_RIGHT));
    EXPECT_TRUE(Frame().empty());
    // A press and lift sent together are spread over two frames, so the second frame has to be
    // empty too before the right button is known to make no touch.
    EXPECT_TRUE(Frame().empty());
}

TEST_F(InputTest, SynthesisedEventsNeverCountTwice) {
    // A real touch and the mouse events SDL makes from it.
    Send(Finger(SDL_FINGERDOWN, 42, 0.25f, 0.5f));
    // This is the same point as the finger's, 0.25 * 800 = 200 and 0.5 * 600 = 300. If it counted,
    // it would show up as a press of finger 0.
    Send(MouseButton(true, 200, 300, SDL_TOUCH_MOUSEID));
    // A mouse press and the touch SDL makes from it.
    Send(Finger(SDL_FINGERDOWN, 0, 0.75f, 0.5f, SDL_MOUSE_TOUCHID));
    Send(MouseButton(true, 600, 300));
    auto f = Frame();
    ASSERT_EQ(f.size(), 2u);
    // Touches stand in the order they began. Id 0 belongs to the mouse, so the finger gets 1
    // although it came first.
    EXPECT_EQ(f[0].fingerId, 1);
    EXPECT_EQ(f[1].fingerId, 0);

    // Motions and lifts of the echoes must be dropped as well as their presses. Otherwise the lift
    // marked SDL_TOUCH_MOUSEID would end the real mouse press, which is still held.
    Send(MouseMotion(210, 300, SDL_TOUCH_MOUSEID));
    Send(Finger(SDL_FINGERMOTION, 0, 0.9f, 0.5f, SDL_MOUSE_TOUCHID));
    Send(MouseButton(false, 210, 300, SDL_TOUCH_MOUSEID));
    Send(Finger(SDL_FINGERUP, 0, 0.9f, 0.5f, SDL_MOUSE_TOUCHID));
    f = Frame();
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].phase, TouchPhase::Stationary);
    EXPECT_EQ(f[1].phase, TouchPhase::Stationary);
}

TEST_F(InputTest, FingerCoordinatesBecomePixelsWithYUp) {
    struct Case {
        float x, y;
        Vec2 expected;
    };
    // The height is turned round as it is scaled: 0.25 * 800 = 200 across and (1 - 0.75) * 600 =
    // 150 up.
    const Case cases[] = {
        {0.f, 0.f, {0, kH}},         // top-left corner
        {1.f, 1.f, {kW, 0}},         // bottom-right corner
        {0.25f, 0.75f, {200, 150}},  // a quarter in, near the bottom
    };
    SDL_FingerID id = 1;
    for (const Case& c : cases) {
        Send(Finger(SDL_FINGERDOWN, id, c.x, c.y));
        auto f = Frame();
        ASSERT_EQ(f.size(), 1u);
        EXPECT_EQ(f[0].position, c.expected) << c.x << "," << c.y;
        Send(Finger(SDL_FINGERUP, id, c.x, c.y));
        // One frame lists the touch as Ended and the next clears it, so each case starts from an
        // empty list.
        Frame();
        Frame();
        ++id;
    }
}

TEST_F(InputTest, ScreenSizeComesFromTheScreenUntilSet) {
    // The screen size is shared by the whole process, so the old one is kept here and put back at
    // the end for the tests that follow.
    const int w = Screen::Width(), h = Screen::Height();
    Screen::SetSize(400, 300);
    // The fixture's input already has a size of its own, so a new one is needed to see the
    // fallback: 0.5 * 400 = 200 across, and window y 0 is the top, 300.
    Input fresh;
    SDL_Event e = Finger(SDL_FINGERDOWN, 3, 0.5f, 0.0f);
    fresh.HandleEvent(&e);
    fresh.BeginFrame();
    ASSERT_EQ(fresh.TouchCount(), 1);
    EXPECT_EQ(fresh.GetTouch(0).position, (Vec2{200, 300}));
    Screen::SetSize(w, h);
}

TEST_F(InputTest, FingerIdsStartAtOneAndTheSmallestFreeIdIsReused) {
    Send(Finger(SDL_FINGERDOWN, 1000, 0.1f, 0.1f));
    Send(Finger(SDL_FINGERDOWN, 2000, 0.2f, 0.2f));
    auto f = Frame();
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].fingerId, 1);
    EXPECT_EQ(f[1].fingerId, 2);

    Send(Finger(SDL_FINGERUP, 1000, 0.1f, 0.1f));
    f = Frame();
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].phase, TouchPhase::Ended);
    EXPECT_EQ(f[1].phase, TouchPhase::Stationary);

    // The same SDL finger id on another device is another touch.
    Send(Finger(SDL_FINGERDOWN, 2000, 0.3f, 0.3f, 8));
    f = Frame();
    ASSERT_EQ(f.size(), 2u);
    // Order of arrival counts, not the id: touch 2 was already there, and the new touch comes
    // after it although it took id 1, which the lift had freed.
    EXPECT_EQ(f[0].fingerId, 2);
    EXPECT_EQ(f[1].fingerId, 1);
    EXPECT_EQ(f[1].phase, TouchPhase::Began);
}

TEST_F(InputTest, AQuickTapWithinOneFrameIsSeenAsBeganThenEnded) {
    Send(MouseButton(true, 50, 50));
    Send(MouseMotion(60, 50));
    Send(MouseButton(false, 70, 50));
    auto f = Frame();
    ASSERT_EQ(f.size(), 1u);
    // Began at the latest position before the lift.
    EXPECT_EQ(f[0], (Touch{0, {60, kH - 50}, {0, 0}, TouchPhase::Began}));
    f = Frame();
    ASSERT_EQ(f.size(), 1u);
    // A touch has one phase per frame, so the lift waits for the frame after Began. Its delta runs
    // from the Began position: 70 - 60 = 10.
    EXPECT_EQ(f[0], (Touch{0, {70, kH - 50}, {10, 0}, TouchPhase::Ended}));
    EXPECT_TRUE(Frame().empty());
}

TEST_F(InputTest, TwoClicksWithinOneFrameAreTwoTouches) {
    Send(MouseButton(true, 10, 10));
    Frame();
    Send(MouseButton(false, 10, 10));
    Send(MouseButton(true, 30, 10));
    Send(MouseButton(false, 30, 10));
    std::vector<TouchPhase> phases;
    // Both clicks are finger 0, so their phases cannot share a frame. Three phases need three
    // frames, and the fourth allows for an empty one; the order is checked, not the exact frame of
    // each phase.
    for (int i = 0; i < 4; ++i) {
        auto f = Frame();
        ASSERT_LE(f.size(), 1u);
        if (!f.empty()) phases.push_back(f[0].phase);
    }
    EXPECT_EQ(phases,
              (std::vector<TouchPhase>{TouchPhase::Ended, TouchPhase::Began, TouchPhase::Ended}));
}

// A window without focus may not hear of the lifts, and its touches would then stay held. They are
// listed as Canceled for one frame and are gone in the next.
TEST_F(InputTest, LosingFocusCancelsEveryTouch) {
    Send(MouseButton(true, 10, 10));
    Send(Finger(SDL_FINGERDOWN, 5, 0.5f, 0.5f));
    Frame();
    SDL_Event focus{};
    focus.type = SDL_WINDOWEVENT;
    focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    Send(focus);
    auto f = Frame();
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].phase, TouchPhase::Canceled);
    EXPECT_EQ(f[1].phase, TouchPhase::Canceled);
    EXPECT_TRUE(Frame().empty());
    // The lift that follows belongs to no touch any more.
    Send(MouseButton(false, 10, 10));
    EXPECT_TRUE(Frame().empty());
}

// A dropped file is listed in the next frame only, in the order of the drops, touch script or
// not; the name SDL handed over is freed (the sanitizer build would report it otherwise).
TEST_F(InputTest, DroppedFilesAreListedForOneFrame) {
    auto drop = [](const char* path) {
        SDL_Event e{};
        e.type = SDL_DROPFILE;
        // Whoever handles the event frees the name with SDL_free, so it must come from SDL's own
        // allocator, and each event may be sent only once.
        e.drop.file = SDL_strdup(path);
        return e;
    };
    Send(drop("/home/me/a.jpg"));
    Send(drop("/home/me/b.png"));
    EXPECT_TRUE(input.DroppedFiles().empty()) << "not before the next frame";
    Frame();
    EXPECT_EQ(input.DroppedFiles(), (std::vector<std::string>{"/home/me/a.jpg", "/home/me/b.png"}));
    Frame();
    EXPECT_TRUE(input.DroppedFiles().empty());

    // A running script shuts out the window's touches and wheel but not its drops, so both files
    // are expected, the window's first because it came first.
    input.SetScript({{}, {}});
    Send(drop("/tmp/c.jpg"));
    input.PushScriptedDrop("/tmp/d.jpg");
    Frame();
    EXPECT_EQ(input.DroppedFiles(), (std::vector<std::string>{"/tmp/c.jpg", "/tmp/d.jpg"}));
}

TEST_F(InputTest, KeysCountOnlyInTheFrameAfterTheyWentDown) {
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.sym = SDLK_ESCAPE;
    Send(key);
    EXPECT_FALSE(input.KeyPressedThisFrame(SDLK_ESCAPE));
    Frame();
    EXPECT_TRUE(input.KeyPressedThisFrame(SDLK_ESCAPE));
    EXPECT_FALSE(input.KeyPressedThisFrame(SDLK_F11));
    // SDL sends more key-down events with repeat set while a key is held. They must not count as
    // new presses, or holding Escape would act again and again.
    key.key.repeat = 1;
    Send(key);
    Frame();
    EXPECT_FALSE(input.KeyPressedThisFrame(SDLK_ESCAPE));
}

// Positive notches turn away from the user. The whole-number field loses fractions, -0.5 being cut
// to 0, so half a notch survives in preciseY alone.
SDL_Event Wheel(float notches_away, int x, int y, Uint32 which = 0) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.which = which;
    e.wheel.y = static_cast<Sint32>(notches_away);
    e.wheel.preciseY = notches_away;
    e.wheel.mouseX = x;
    e.wheel.mouseY = y;
    return e;
}

TEST_F(InputTest, TheWheelIsADragDistanceOfOneFrameAtThePointer) {
    // Turned towards the user by one and a half notches, in two events: one upward drag.
    Send(Wheel(-1.f, 100, 150));
    Send(Wheel(-0.5f, 120, 160));
    EXPECT_EQ(input.WheelDelta(), 0.f) << "not before the frame";
    EXPECT_TRUE(Frame().empty()) << "the wheel makes no touch";
    // The sign turns over: -1 and -0.5 notches add up to -1.5, which gives a positive, upward
    // drag. The pointer position is that of the later event.
    EXPECT_FLOAT_EQ(input.WheelDelta(), 1.5f * Input::kWheelPixelsPerNotch);
    EXPECT_EQ(input.WheelPosition(), (Vec2{120, kH - 160}));
    Frame();
    EXPECT_EQ(input.WheelDelta(), 0.f);

    Send(Wheel(2.f, 10, 20));
    Send(Wheel(-3.f, 10, 20, SDL_TOUCH_MOUSEID));  // made from a touch: not the mouse's
    Frame();
    // If the event made from a touch counted, the sum would be 2 - 3 = -1 notch and the result
    // would be positive.
    EXPECT_FLOAT_EQ(input.WheelDelta(), -2.f * Input::kWheelPixelsPerNotch);

    // A script replaces the window's wheel as it replaces its touches.
    input.SetScript({});
    // Even a script without frames takes over, so this notch is dropped. Scripted wheel values are
    // already pixels with y up, so -30 and {5, 6} come back unchanged.
    Send(Wheel(1.f, 10, 20));
    input.PushScriptedWheel(-30.f, {5, 6});
    Frame();
    EXPECT_EQ(input.WheelDelta(), -30.f);
    EXPECT_EQ(input.WheelPosition(), (Vec2{5, 6}));
    Frame();
    EXPECT_EQ(input.WheelDelta(), 0.f);
}

TEST_F(InputTest, GetTouchOutOfRangeIsAZeroTouchAndALogLine) {
    LogCapture log;
    // No frame has begun, so index 3 is past the end. The caller still gets a touch it can read,
    // with a warning in the log.
    const Touch& t = input.GetTouch(3);
    EXPECT_EQ(t.position, Vec2{});
    EXPECT_EQ(log.Count(Log::Level::Warn, "touch 3"), 1u);
}

// ---- scripts ------------------------------------------------------------------------------------

TEST_F(InputTest, ScriptFramesAreUsedVerbatimThenTheListIsEmpty) {
    // These frames do not fit together: finger 3 vanishes without Ended, and its delta of {9, 9}
    // does not match its move from {1, 2} to {5, 2}. They come back equal only if nothing is
    // recomputed or repaired.
    const std::vector<std::vector<Touch>> frames = {
        {{3, {1, 2}, {0, 0}, TouchPhase::Began}},
        {},
        {{3, {5, 2}, {9, 9}, TouchPhase::Moved}, {4, {7, 7}, {}, TouchPhase::Canceled}},
    };
    input.SetScript(frames);
    EXPECT_TRUE(input.ScriptActive());
    // Window events are ignored while a script runs.
    Send(MouseButton(true, 1, 1));
    for (const auto& expected : frames) EXPECT_EQ(Frame(), expected);
    EXPECT_EQ(input.ScriptFramesLeft(), 0u);
    EXPECT_TRUE(Frame().empty());

    // Running out of frames does not end the script: the list is just empty, and a frame pushed
    // later is still played. Window events count again only after ClearScript.
    input.PushScriptedFrame({{0, {8, 8}, {}, TouchPhase::Began}});
    EXPECT_EQ(Frame().size(), 1u);
    EXPECT_TRUE(Frame().empty());

    input.ClearScript();
    EXPECT_FALSE(input.ScriptActive());
    Send(MouseButton(true, 1, 1));
    EXPECT_EQ(Frame().size(), 1u);
}

TEST(TouchScriptTest, GesturesGivePhasesAndDeltas) {
    TouchScript s;
    // Each gesture adds its own frames, 1 + 3 + 2 + 1 + 1 = 8. The first move is split evenly, 30
    // / 3 = 10 across and 60 / 3 = 20 up in each frame.
    s.Press(0, {0, 0}).MoveTo(0, {30, 60}, 3).Hold(0, 2).MoveTo(0, {30, 60}, 1).Release(0);
    const auto& f = s.Frames();
    const std::vector<Touch> expected = {
        {0, {0, 0}, {0, 0}, TouchPhase::Began},
        {0, {10, 20}, {10, 20}, TouchPhase::Moved},
        {0, {20, 40}, {10, 20}, TouchPhase::Moved},
        {0, {30, 60}, {10, 20}, TouchPhase::Moved},
        {0, {30, 60}, {0, 0}, TouchPhase::Stationary},
        {0, {30, 60}, {0, 0}, TouchPhase::Stationary},
        {0, {30, 60}, {0, 0}, TouchPhase::Stationary},  // a move to where it is: no motion
        {0, {30, 60}, {0, 0}, TouchPhase::Ended},
    };
    ASSERT_EQ(f.size(), expected.size());
    for (size_t i = 0; i < f.size(); ++i) {
        ASSERT_EQ(f[i].size(), 1u) << "frame " << i;
        EXPECT_EQ(f[i][0], expected[i]) << "frame " << i;
    }
    EXPECT_FALSE(s.IsDown(0));
}

TEST(TouchScriptTest, DeltasOfAnUnevenMoveAddUpToTheWholeMotion) {
    TouchScript s;
    s.Press(1, {0.3f, 7.1f}).MoveTo(1, {100.7f, -33.3f}, 7);
    Vec2 sum;
    // Frame 0 is the press, which has no motion, so the sum starts at 1. Adding seven rounded
    // steps can be slightly off, hence the tolerance on the sum but not on the final position.
    for (size_t i = 1; i < s.Frames().size(); ++i) sum += s.Frames()[i][0].deltaPosition;
    EXPECT_EQ(s.Frames().back()[0].position, (Vec2{100.7f, -33.3f}));
    EXPECT_NEAR(sum.x, 100.4f, 1e-4f);
    EXPECT_NEAR(sum.y, -40.4f, 1e-4f);
}

TEST(TouchScriptTest, OtherFingersStayStationaryWhileOneMoves) {
    TouchScript s;
    // Every gesture here takes one frame, which also lists the other fingers that are down. A
    // released finger appears once more as Ended and is missing from the frame that Wait adds.
    s.Press(0, {10, 10}).Press(1, {50, 50}).MoveTo(1, {60, 50}, 1).Release(0).Wait(1);
    const auto& f = s.Frames();
    ASSERT_EQ(f.size(), 5u);
    EXPECT_EQ(f[1], (std::vector<Touch>{{0, {10, 10}, {}, TouchPhase::Stationary},
                                        {1, {50, 50}, {}, TouchPhase::Began}}));
    EXPECT_EQ(f[2], (std::vector<Touch>{{0, {10, 10}, {}, TouchPhase::Stationary},
                                        {1, {60, 50}, {10, 0}, TouchPhase::Moved}}));
    EXPECT_EQ(f[3], (std::vector<Touch>{{0, {10, 10}, {}, TouchPhase::Ended},
                                        {1, {60, 50}, {}, TouchPhase::Stationary}}));
    EXPECT_EQ(f[4], (std::vector<Touch>{{1, {60, 50}, {}, TouchPhase::Stationary}}));
}

TEST(TouchScriptTest, GesturesOfAFingerInTheWrongStateAreRefused) {
    LogCapture log;
    TouchScript s;
    s.Release(0).MoveTo(0, {1, 1}, 2).Hold(0, 2);
    EXPECT_TRUE(s.Frames().empty());
    s.Press(0, {1, 1}).Press(0, {2, 2}).Tap(0, {3, 3});
    EXPECT_EQ(s.Frames().size(), 1u);
    // Each refused gesture logs one line however many frames it asked for: three for a finger that
    // is not down, then the second Press and the Tap for one that already is.
    EXPECT_EQ(log.Count(Log::Level::Warn, "touch script"), 5u);
}

// The world builds the list before any component's step, so every step of a frame sees it.
class TouchRecorder : public Component {
  public:
    std::vector<std::vector<Touch>> seen;
    // Get() can be null, as NoWorldNoInput shows, so this component needs a world that has an
    // Input. The list is copied because it changes with each frame.
    void Update() override { seen.push_back(Input::Get()->Touches()); }
};

TEST(InputWorldTest, ScriptedTapReachesComponentsThroughTheWorld) {
    World world;
    // The world takes ownership of the Input; the plain pointer is for use while the world lives.
    Input* input = world.AddSystem(std::make_unique<Input>());
    EXPECT_EQ(Input::Get(), input);
    auto* rec = world.CreateObject("rec")->AddComponent<TouchRecorder>();
    TouchScript s;
    s.Tap(0, {5, 6});
    input->SetScript(s.Frames());
    // The world begins the input's frame itself, so nothing here calls BeginFrame. A tap fills two
    // frames, Began and Ended, and the third shows the list empty again.
    for (int i = 0; i < 3; ++i) world.Frame(0.02f);
    ASSERT_EQ(rec->seen.size(), 3u);
    EXPECT_EQ(rec->seen[0], s.Frames()[0]);
    EXPECT_EQ(rec->seen[1], s.Frames()[1]);
    EXPECT_TRUE(rec->seen[2].empty());
}

TEST(InputWorldTest, NoWorldNoInput) {
    // When this runs after the test above in the same process, it also shows that an Input
    // destroyed with its world is no longer handed out.
    EXPECT_EQ(Input::Get(), nullptr);
}

}  // namespace
}  // namespace pw
