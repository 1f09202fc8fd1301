// Application settings the main loop and the game rely on: links never leave a headless run,
// and out-of-range settings land on values the main loop can use.
#include <gtest/gtest.h>

#include "engine/core/application.h"
#include "engine/core/log.h"

namespace pw {
namespace {

// The application settings are static and outlive the test, so the old mode is put back at the end
// and the link count is compared with its earlier value.
TEST(ApplicationTest, HeadlessLinksAreOnlyLogged) {
    const bool was = Application::IsHeadless();
    Application::SetHeadless(true);
    const int before = Application::OpenURLCount();
    LogCapture log;
    // The call reports false because nothing was opened, yet the address is still remembered,
    // counted and logged once.
    EXPECT_FALSE(Application::OpenURL("market://details?id=org.example.game"));
    EXPECT_EQ(Application::LastOpenedURL(), "market://details?id=org.example.game");
    EXPECT_EQ(Application::OpenURLCount(), before + 1);
    EXPECT_EQ(log.Count(Log::Level::Info, "market://details?id=org.example.game"), 1u);
    Application::SetHeadless(was);
}

// With a sync count above 0 the period is count / refresh and the target rate is ignored: 2 at 60
// Hz gives 2/60 even with a target of 30. With count 0 it is 1 / target, or 0 when the target is 0
// or -1.
TEST(ApplicationTest, TheFramePeriodFollowsVerticalSyncOrTheTargetRate) {
    struct Case {
        int vsync, fps, refresh;
        double period;
    } cases[] = {
        {0, 30, 60, 1.0 / 30},   {0, 60, 144, 1.0 / 60}, {0, -1, 60, 0.0},
        {0, 0, 60, 0.0},         {1, 30, 60, 1.0 / 60},  {2, 30, 60, 2.0 / 60},
        {1, 30, 144, 1.0 / 144}, {1, 30, 0, 1.0 / 60},  // refresh unknown: 60 Hz
    };
    for (const Case& c : cases) {
        Application::SetVSyncCount(c.vsync);
        Application::SetTargetFrameRate(c.fps);
        EXPECT_DOUBLE_EQ(Application::FramePeriod(c.refresh), c.period)
            << c.vsync << " " << c.fps << " " << c.refresh;
    }
    Application::SetVSyncCount(1);
    Application::SetTargetFrameRate(-1);
}

TEST(ApplicationTest, SettingsOutOfRangeLandOnUsableValues) {
    const int fps = Application::TargetFrameRate(), vsync = Application::VSyncCount();
    const int w = Screen::Width(), h = Screen::Height();
    struct Case {
        int fps_in, fps_out, vsync_in, vsync_out;
    };
    // Negative rates become -1 while 0 stays 0; sync counts are clamped to 0..4, so -3 gives 0 and
    // 9 gives 4.
    const Case cases[] = {{30, 30, 0, 0}, {-7, -1, -3, 0}, {0, 0, 9, 4}, {240, 240, 2, 2}};
    for (const Case& c : cases) {
        Application::SetTargetFrameRate(c.fps_in);
        Application::SetVSyncCount(c.vsync_in);
        EXPECT_EQ(Application::TargetFrameRate(), c.fps_out) << c.fps_in;
        EXPECT_EQ(Application::VSyncCount(), c.vsync_out) << c.vsync_in;
    }
    // A minimised window reports no size; the screen keeps a drawable one.
    Screen::SetSize(0, -5);
    // At least 1 each way also keeps a width / height ratio from dividing by zero.
    EXPECT_EQ(Screen::Width(), 1);
    EXPECT_EQ(Screen::Height(), 1);
    Application::SetTargetFrameRate(fps);
    Application::SetVSyncCount(vsync);
    Screen::SetSize(w, h);
}

}  // namespace
}  // namespace pw
