// The way between scenes: every change goes through the loading scene of the screen's shape at
// that moment, which waits two seconds and then loads its target; opening a picture and going
// back to the menu.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/log.h"
#include "engine/io/streaming_assets.h"
#include "tests/game/menu_test_scene.h"

using menu_test::MenuRig;

namespace {

constexpr const char* kPicture = "Landscapes/Birches_in_Snow.jpg";

TEST(LoadingScreenTest, LoadsItsTargetTwoSecondsAfterItsSetUpAndKeepsTheName) {
    struct Case {
        const char* target;  // SceneToLoad when the loading scene starts
        int w, h;
        const char* loads;
    } cases[] = {
        {"", 1024, 768, "menu_4_3"},   // the first scene of the application
        {"", 1080, 1920, "menu_4_3"},  // a portrait screen
        {"", 2340, 1080, "menu_18_9"},
        {"play_16_9", 1024, 768, "play_16_9"},  // the target is taken as it is
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loads);
        MenuRig rig;
        pw::Screen::SetSize(c.w, c.h);
        LoadingScreen::SceneToLoad = c.target;
        rig.world.CreateObject("Loading")->AddComponent<LoadingScreen>();
        rig.Frame();  // set-up: the wait begins
        const double start = rig.world.Time();
        EXPECT_EQ(LoadingScreen::SceneToLoad, c.loads);
        while (rig.world.Time() < start + 1.8) {  // up to 1.875 s
            rig.Frame();
            ASSERT_FALSE(rig.world.LoadPending());
            ASSERT_EQ(rig.world.ActiveScene().Name(), "Untitled");
        }
        rig.Frame();  // two seconds after the set-up
        EXPECT_EQ(rig.world.Time(), start + 2.0);
        EXPECT_TRUE(rig.world.LoadPending() || rig.world.ActiveScene().Name() == c.loads);
        ASSERT_TRUE(rig.WaitForLoad());
        EXPECT_EQ(rig.world.ActiveScene().Name(), c.loads);
        EXPECT_EQ(rig.requested, std::vector<std::string>{c.loads});
        // Never cleared: the name outlives its load.
        rig.Frames(4);
        EXPECT_EQ(LoadingScreen::SceneToLoad, c.loads);
    }
    LoadingScreen::SceneToLoad.clear();
}

// Opens a picture through its thumbnail at one screen size, then goes back through the menu
// button at another: each change picks the scenes of the shape the screen has at that moment.
TEST(SceneFlow, APictureOpensThroughTheLoadingSceneAndTheMenuButtonGoesBack) {
    ASSERT_TRUE(pw::StreamingAssets::Initialize(PIECEWISE_ASSETS));
    struct Case {
        int w1, h1;
        const char* play;
        const char* loading1;
        int w2, h2;
        const char* menu;
        const char* loading2;
    } cases[] = {
        {1920, 1080, "play_16_9", "loading_16_9", 1920, 1080, "menu_16_9", "loading_16_9"},
        {1280, 800, "play_16_10", "loading_16_10", 1440, 720, "menu_18_9", "loading_18_9"},
        {2160, 1080, "play_18_9", "loading_18_9", 1080, 1920, "menu_4_3", "loading_4_3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.play);
        GameSettings::imagePath = "Somewhere/Else.jpg";
        MenuRig rig;
        rig.Page("Landscapes", {"Birches_in_Snow"}, {-1.6f, 3, 0});
        rig.Frames(2);
        pw::LogCapture log;
        rig.Tap(1, {0, 2}, 0.1f);
        pw::Screen::SetSize(c.w1, c.h1);  // turned during the thumbnail's animation
        for (int i = 0; i < 7; ++i) {
            rig.Frame({}, 0.1f);
            ASSERT_TRUE(rig.requested.empty()) << "not before the animation is over";
        }
        rig.Frame({}, 0.1f);
        EXPECT_EQ(log.Count(pw::Log::Level::Info, kPicture), 1u);
        EXPECT_EQ(GameSettings::imagePath, kPicture);
        EXPECT_EQ(LoadingScreen::SceneToLoad, c.play);
        EXPECT_EQ(rig.requested, std::vector<std::string>{c.loading1});
        EXPECT_EQ(rig.world.ActiveScene().Name(), c.loading1);

        // In the next scene, after another turn, the menu button goes back.
        pw::Screen::SetSize(c.w2, c.h2);
        pw::SceneObject* camera = rig.world.CreateObject("Main Camera");
        camera->SetPosition({0, 0, -10});
        camera->AddComponent<pw::Camera>();
        pw::SceneObject* b = rig.world.CreateObject("Menu");
        b->AddComponent<pw::SpriteRenderer>();
        b->AddComponent<pw::BoxCollider2D>()->size = {40, 40};
        b->AddComponent<pw::AudioSource>();
        b->AddComponent<GoToMenuButton>();
        rig.Frame();
        rig.input->PushScriptedFrame({{1, {10, 10}, {}, pw::TouchPhase::Began}});
        for (int i = 0; i < 40 && rig.requested.size() < 2; ++i) rig.Frame({}, 0.02f);
        EXPECT_EQ(LoadingScreen::SceneToLoad, c.menu);
        ASSERT_EQ(rig.requested.size(), 2u);
        EXPECT_EQ(rig.requested[1], c.loading2);
        EXPECT_EQ(GameSettings::imagePath, kPicture) << "going back keeps the picture";
    }
    GameSettings::imagePath.clear();
    LoadingScreen::SceneToLoad.clear();
}

}  // namespace
