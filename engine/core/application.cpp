/*
 * Holds process-wide settings and requests: numbers and flags in atomics, two strings behind one
 * mutex. Setters clamp numbers as they store them, so FramePeriod can use them without range
 * checks. Quitting and the back button are plain flags that stay as set until cleared.
 */
#include "engine/core/application.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "engine/core/log.h"

namespace pw {

namespace {

std::atomic<int> g_width{1280};
std::atomic<int> g_height{720};
std::atomic<int> g_target_fps{-1};
std::atomic<int> g_vsync{1};
std::atomic<bool> g_headless{false};
std::atomic<int> g_url_count{0};
std::atomic<bool> g_back{false};
std::atomic<bool> g_quit{false};
std::atomic<bool> g_visible{true};

struct Strings {
    std::mutex mutex;
    std::string last_url;
    std::string identifier = "org.piecewise.puzzle";
};

Strings& Str() {
    // Allocated once and never deleted, so the mutex and strings stay usable while other static
    // objects are being destroyed at exit.
    static Strings* s = new Strings;
    return *s;
}

}  // namespace

int Screen::Width() {
    return g_width.load();
}
int Screen::Height() {
    return g_height.load();
}

void Screen::SetSize(int width, int height) {
    g_width = std::max(1, width);
    g_height = std::max(1, height);
}

bool Application::IsVisible() {
    return g_visible.load();
}
void Application::SetVisible(bool visible) {
    g_visible = visible;
}

int Application::TargetFrameRate() {
    return g_target_fps.load();
}
void Application::SetTargetFrameRate(int fps) {
    g_target_fps = std::max(-1, fps);
}
int Application::VSyncCount() {
    return g_vsync.load();
}
void Application::SetVSyncCount(int count) {
    g_vsync = std::clamp(count, 0, 4);
}
bool Application::IsHeadless() {
    return g_headless.load();
}
void Application::SetHeadless(bool headless) {
    g_headless = headless;
}

bool Application::OpenURL(const std::string& url) {
    {
        // The lock covers only the store and is released before the logging and the system call.
        // Recording and counting come before the headless test, so a link that is not opened still
        // shows up in both.
        std::lock_guard lock(Str().mutex);
        Str().last_url = url;
    }
    ++g_url_count;
    if (IsHeadless()) {
        Log::Info("open URL (headless, not opened): " + url);
        return false;
    }
    Log::Info("open URL: " + url);
    if (SDL_OpenURL(url.c_str()) != 0) {
        Log::Warn("the system could not open " + url + ": " + SDL_GetError());
        return false;
    }
    return true;
}

std::string Application::LastOpenedURL() {
    std::lock_guard lock(Str().mutex);
    return Str().last_url;
}

int Application::OpenURLCount() {
    return g_url_count.load();
}

std::string Application::Identifier() {
    // Returns a copy made under the lock, so a later SetIdentifier cannot change the string in the
    // caller's hands.
    std::lock_guard lock(Str().mutex);
    return Str().identifier;
}

void Application::SetIdentifier(const std::string& id) {
    std::lock_guard lock(Str().mutex);
    Str().identifier = id;
}

bool Application::BackPressed() {
    return g_back.load();
}

void Application::SetBackPressed(bool pressed) {
    g_back = pressed;
}

void Application::Quit() {
    g_quit = true;
}

bool Application::QuitRequested() {
    return g_quit.load();
}

void Application::ClearQuit() {
    g_quit = false;
}

double Application::FramePeriod(int refresh_hz) {
    const int vsync = VSyncCount();
    // Vertical sync wins over the target rate: a count of 2 at 60 Hz gives 1/30 s, whatever the
    // target. An unknown refresh rate (0 or less) counts as 60. The cast matters, as 1 / 60 in
    // integers would be 0, meaning no wait.
    if (vsync > 0) return static_cast<double>(vsync) / (refresh_hz > 0 ? refresh_hz : 60);
    const int fps = TargetFrameRate();
    return fps > 0 ? 1.0 / fps : 0.0;
}

}  // namespace pw
