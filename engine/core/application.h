// The screen and the application as the game sees them: the drawing size, the frame rate and
// vertical sync the main loop should keep, and opening a link outside the game.
//
// The application keeps the screen size in step with its window (or off-screen picture); the main
// loop reads the target frame rate and the vertical-sync count every frame. Values are plain
// process-wide settings, read and written on the main thread.
#pragma once

#include <string>

namespace pw {

class Screen {
  public:
    // Pixels; 1280 x 720 until the application sets the real size.
    static int Width();
    static int Height();
    // Sizes below 1 pixel are taken as 1.
    static void SetSize(int width, int height);
};

class Application {
  public:
    // Frames per second the main loop aims at when it does not wait for the display; -1 (the
    // start value) or 0 means as fast as it can. Values below -1 are taken as -1.
    static int TargetFrameRate();
    static void SetTargetFrameRate(int fps);
    // Display refreshes to wait per frame: 0 waits for none (TargetFrameRate then decides), 1 for
    // every refresh (the start value). Clamped to 0..4.
    static int VSyncCount();
    static void SetVSyncCount(int count);
    // Seconds from one frame's start to the next that the main loop keeps: the vertical-sync
    // count of display refreshes (at `refresh_hz`), or else one frame of the target rate; 0 runs
    // as fast as it can.
    static double FramePeriod(int refresh_hz);

    // Headless runs draw off-screen and never reach outside the process.
    static bool IsHeadless();
    static void SetHeadless(bool headless);

    // Logs the link and asks the system to open it; headless, it is only logged. False when the
    // system could not open it (or headless).
    static bool OpenURL(const std::string& url);
    // The last link given to OpenURL (headless or not), for tests; empty before the first.
    static std::string LastOpenedURL();
    static int OpenURLCount();

    // The platform's back button (Esc on the desktop) in this frame: the executable sets it
    // before the frame it was pressed in and clears it after.
    static bool BackPressed();
    static void SetBackPressed(bool pressed);
    // Asks the executable to end after the current frame (the game's own way out; a phone's
    // back button on the first page closes the game).
    static void Quit();
    static bool QuitRequested();
    static void ClearQuit();

    // The game is on screen: false while its window is hidden or minimised (or, on a phone, the
    // app is in the background). The executable keeps it up to date; true until it says.
    static bool IsVisible();
    static void SetVisible(bool visible);

    // The application's package identifier (store links name it).
    static std::string Identifier();
    static void SetIdentifier(const std::string& id);
};

}  // namespace pw
