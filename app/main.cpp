// The game's executable: command line, window or headless, and the main loop.
#include <SDL.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "demo_components.h"
#include "engine/audio/audio.h"
#include "engine/core/application.h"
#include "engine/core/big_blocks.h"
#include "engine/core/engine_types.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/io/prefs.h"
#include "engine/io/streaming_assets.h"
#include "engine/physics/physics.h"
#include "engine/render/debug_overlay.h"
#include "engine/render/decode_ahead.h"
#include "engine/render/renderer.h"
#include "engine/render/sprite_renderer.h"
#include "engine/render/text_label.h"
#include "engine/scene/scene.h"
#include "engine/scene/scene_file.h"
#include "engine/scene/scene_preload.h"
#include "engine/scene/unused_assets.h"
#include "game/autoplay/puzzle_autoplay.h"
#include "game/autoplay/road_autoplay.h"
#include "game/game_types.h"
#include "game/save/save_store.h"

namespace {

struct Options {
    bool headless = false;
    int width = 1280, height = 720;
    long long frames = -1;
    float dt = 1.f / 60.f;
    bool dt_given = false;
    uint32_t seed = 0;
    bool seed_given = false;
    std::string scene;
    std::string picture;
    std::string screenshot;
    std::string assets = PIECEWISE_DEFAULT_ASSETS;
    std::string prefs;
    std::string save_journal;
    bool autoplay = false;
    bool debug = false;
    std::string demo;  // folder for the demo's screenshots
    std::string drop;  // a file dropped onto the window at the start
    pw::Renderer::Backend backend = pw::Renderer::Backend::Software;
    bool print_timings = false;
};

const char* kUsage =
    "usage: piecewise [flags]\n"
    "  --headless              no window: off-screen software rendering, fixed frame time\n"
    "  --size WxH              window or off-screen size in pixels, each side 64 to 8192\n"
    "                          (default 1280x720)\n"
    "  --frames N              stop after N frames\n"
    "  --dt SECONDS            fixed frame time (headless default 1/60)\n"
    "  --seed N                seed of the engine's random generator\n"
    "  --scene NAME            first scene (default: the menu of the screen's shape; with\n"
    "                          --picture alone its play scene)\n"
    "  --picture CAT/NAME.jpg  the picture to play\n"
    "  --screenshot FILE       PNG of the last frame\n"
    "  --assets DIR|ZIP        streaming-asset area\n"
    "  --prefs DIR             preference folder\n"
    "  --save-journal FILE     append a line for every puzzle saved, resumed or finished\n"
    "  --autoplay              play through scripted touches: from the menu the whole road\n"
    "                          (category, picture, puzzle, back to the menu); with --scene\n"
    "                          play_* that puzzle alone\n"
    "  --demo DIR              headless demo: autoplay the road, screenshots into DIR\n"
    "  --debug                 frame rate and the diagnostic log in the corner of every scene\n"
    "  --drop FILE             FILE dropped onto the window in the first frame (it is added\n"
    "                          to the player's pictures and opened)\n"
    "  --renderer NAME         what draws the window: software (default) or accelerated\n"
    "  --print-timings         print when the first frame was shown and, at the end, how long\n"
    "                          the frames that drew took\n"
    "  --help\n";

// Sides of the window or off-screen picture. Below the smallest the scenes have no room to lay
// out; the largest keeps the off-screen picture (and a full-screen texture) within 256 MB.
constexpr long long kMinSide = 64, kMaxSide = 8192;

bool ParseArgs(int argc, char** argv, Options& o, int& exit_code) {
    // One line that says what was wrong; the flags are in --help.
    auto fail = [&](const std::string& why) {
        std::fprintf(stderr, "piecewise: %s (see --help)\n", why.c_str());
        exit_code = 2;
        return false;
    };
    // The whole of `v` as a number of out's type.
    auto number = [](std::string_view v, auto& out) {
        const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
        return !v.empty() && ec == std::errc() && end == v.data() + v.size();
    };
    static const std::string kValued[] = {
        "--size",  "--frames",     "--dt",   "--seed",     "--scene", "--picture",     "--assets",
        "--prefs", "--screenshot", "--demo", "--renderer", "--drop",  "--save-journal"};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            exit_code = 0;
            return false;
        }
        if (a == "--headless") {
            o.headless = true;
            continue;
        }
        if (a == "--autoplay") {
            o.autoplay = true;
            continue;
        }
        if (a == "--debug") {
            o.debug = true;
            continue;
        }
        if (a == "--print-timings") {
            o.print_timings = true;
            continue;
        }
        if (std::find(std::begin(kValued), std::end(kValued), a) == std::end(kValued))
            return fail("unknown flag " + a);
        // A flag where its value should be means the value was left out.
        if (i + 1 >= argc || std::string_view(argv[i + 1]).substr(0, 2) == "--")
            return fail(a + " needs a value");
        const std::string v = argv[++i];
        long long n = 0;
        if (a == "--size") {
            const size_t x = v.find('x');
            long long w = 0, h = 0;
            if (x == std::string::npos || !number(std::string_view(v).substr(0, x), w) ||
                !number(std::string_view(v).substr(x + 1), h) || w < kMinSide || h < kMinSide ||
                w > kMaxSide || h > kMaxSide)
                return fail("--size wants WxH with each side " + std::to_string(kMinSide) + " to " +
                            std::to_string(kMaxSide) + " pixels, e.g. 1280x720 (got \"" + v +
                            "\")");
            o.width = static_cast<int>(w);
            o.height = static_cast<int>(h);
        } else if (a == "--frames") {
            if (!number(v, n) || n < 0) return fail("--frames wants a whole number");
            o.frames = n;
        } else if (a == "--dt") {
            o.dt_given = true;
            if (!number(v, o.dt) || !(o.dt > 0.f && o.dt < 1.f))
                return fail("--dt wants seconds between 0 and 1");
        } else if (a == "--seed") {
            if (!number(v, n) || n < 0 || n > 0xFFFFFFFFll)
                return fail("--seed wants a whole number");
            o.seed = static_cast<uint32_t>(n);
            o.seed_given = true;
        } else if (a == "--scene") {
            o.scene = v;
        } else if (a == "--picture") {
            o.picture = v;
        } else if (a == "--screenshot") {
            o.screenshot = v;
        } else if (a == "--assets") {
            o.assets = v;
        } else if (a == "--prefs") {
            o.prefs = v;
        } else if (a == "--drop") {
            o.drop = v;
        } else if (a == "--save-journal") {
            o.save_journal = v;
        } else if (a == "--renderer") {
            if (!pw::Renderer::ParseBackend(v, o.backend))
                return fail("--renderer wants software or accelerated");
        } else if (a == "--demo") {
            o.demo = v;
            o.headless = true;
            o.autoplay = true;
        }
    }
    return true;
}

// The start of the next frame on a steady schedule; a loop that fell behind starts afresh from
// now rather than rushing to catch up.
std::chrono::steady_clock::time_point NextFrameStart(std::chrono::steady_clock::time_point previous,
                                                     std::chrono::steady_clock::time_point now,
                                                     double period) {
    auto next = previous + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                               std::chrono::duration<double>(period));
    return next < now ? now : next;
}

// What --print-timings reports: when the first frame was on screen (in the window, or drawn
// headless), measured from the start of main and as a wall-clock time that a script can set
// against the moment it started the process; and how long the frames that drew took, from their
// start to their present.
class FrameTimes {
  public:
    using Clock = std::chrono::steady_clock;
    void FrameStarts() {
        frame_start_ = Clock::now();
        drew_ = false;
    }
    void Drawn(Clock::time_point launched, Clock::time_point render_start, Clock::time_point end) {
        drew_ = true;
        render_ms_.push_back(Ms(end - render_start));
        if (render_ms_.size() > 1) return;
        const double since_epoch =
            std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        std::printf("first frame: %.1f ms after main, shown at %.6f s\n", Ms(end - launched),
                    since_epoch);
        std::fflush(stdout);
    }
    void FrameEnds() {
        if (drew_) frame_ms_.push_back(Ms(Clock::now() - frame_start_));
    }
    void Print(pw::Renderer::Backend backend) {
        std::printf("renderer: %s\n",
                    backend == pw::Renderer::Backend::Software ? "software" : "accelerated");
        Summary("drawn frames, whole frame", frame_ms_);
        Summary("drawn frames, render and present", render_ms_);
    }

  private:
    static double Ms(Clock::duration d) {
        return std::chrono::duration<double, std::milli>(d).count();
    }
    static void Summary(const char* what, std::vector<double> ms) {
        if (ms.empty()) return;
        std::sort(ms.begin(), ms.end());
        auto at = [&](double q) { return ms[static_cast<size_t>(q * (ms.size() - 1) + 0.5)]; };
        std::printf("%s: %zu, median %.2f ms, 95th percentile %.2f ms, max %.2f ms\n", what,
                    ms.size(), at(0.5), at(0.95), ms.back());
    }
    Clock::time_point frame_start_;
    bool drew_ = false;
    std::vector<double> frame_ms_, render_ms_;
};

// The frame-rate and log corner, on an object that every scene keeps.
void AddDebugOverlay(pw::World& world) {
    pw::SceneObject* o = world.CreateObject("DebugOverlay");
    auto* label = o->AddComponent<pw::TextLabel>();
    label->screenSpace = true;
    label->screenAnchor = {0.f, 1.f};
    label->alignment = pw::TextLabel::Alignment::Left;
    label->verticalAlignment = pw::TextLabel::VerticalAlignment::Top;
    label->fontSize = 16.f;
    label->color = {1.f, 1.f, 0.6f, 1.f};
    label->sortOrder = 1000;
    o->SetPosition({10.f, -8.f, 0.f});
    o->AddComponent<pw::DebugOverlay>();
    world.DontDestroyOnLoad(o);
}

}  // namespace

int main(int argc, char** argv) {
    const auto launched = std::chrono::steady_clock::now();
#if defined(__GLIBC__)
    // Pictures and their decode buffers come and go in blocks of megabytes. Left to itself, the
    // allocator raises its threshold for mapping such blocks after the first is freed and then
    // keeps the later ones in its heap, where freed memory stays with the process.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
    pw::BigBlocks::UseForSdl();
    Options opt;
    int exit_code = 0;
    if (!ParseArgs(argc, argv, opt, exit_code)) return exit_code;

    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (!opt.headless && !(display && *display) && !(wayland && *wayland)) opt.headless = true;
    if (opt.headless) {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
    } else {
        // The game takes no typed text, so X's table of compose sequences is of no use to it;
        // reading it is a good part of starting the video system.
        setenv("XCOMPOSEFILE", "/dev/null", 1);
    }
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "1");

    pw::Application::SetHeadless(opt.headless);
    pw::AudioSystem::Open(opt.headless);
    if (!pw::StreamingAssets::Initialize(opt.assets)) {
        std::fprintf(stderr, "piecewise: no asset area at %s\n", opt.assets.c_str());
        return 1;
    }
    pw::PreferenceStore::SetGlobalFolder(opt.prefs.empty() ? pw::PreferenceStore::DefaultFolder()
                                                           : opt.prefs);
    if (!opt.save_journal.empty()) SaveStore::SetJournal(opt.save_journal);
    pw::Random::Seed(opt.seed_given ? opt.seed : static_cast<uint32_t>(std::time(nullptr)));
    pw::RegisterEngineTypes();
    RegisterGameTypes();
    RegisterDemoTypes();

    pw::World world;
    pw::Input* input = world.AddSystem(std::make_unique<pw::Input>());
    world.AddSystem(std::make_unique<pw::Physics2D>());
    world.AddSystem(std::make_unique<pw::UnusedAssetRelease>());
    pw::Physics2D::SetSortKeyProvider(pw::SortOrderOf);
    InstallGameHooks(world);
    if (!opt.picture.empty()) SetPicture(opt.picture);
    if (opt.debug) AddDebugOverlay(world);
    if (!opt.drop.empty()) input->PushScriptedDrop(opt.drop);

    // The first scene is read and built on a worker while the video system starts and the window
    // opens; it is chosen by the shape of the size asked for, and again below if the window came
    // out another shape.
    pw::Screen::SetSize(opt.width, opt.height);
    // Autoplay (and the demo) walks the whole road from the menu unless a scene is named; a picture
    // given without autoplay opens straight on its board.
    const bool road = opt.autoplay && (opt.scene.empty() || opt.scene.rfind("menu_", 0) == 0);
    const bool straight_to_play = !opt.autoplay && !opt.picture.empty();
    auto first_scene = [&] {
        return !opt.scene.empty() ? opt.scene : straight_to_play ? PlayScene() : DefaultScene();
    };
    std::string first = first_scene();
    world.SetSceneFactory(pw::PreloadScene(pw::MakeSceneFileFactory(), first));

    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        std::fprintf(stderr, "piecewise: SDL could not start: %s\n", SDL_GetError());
        return 1;
    }
    std::unique_ptr<pw::Renderer> renderer =
        opt.headless
            ? pw::Renderer::CreateHeadless(opt.width, opt.height)
            : pw::Renderer::CreateWindowed("Piecewise", opt.width, opt.height, true, opt.backend);
    if (!renderer) {
        std::fprintf(stderr, "piecewise: no renderer: %s\n", SDL_GetError());
        return 1;
    }
    pw::Screen::SetSize(renderer->Width(), renderer->Height());
    input->SetScreenSize(renderer->Width(), renderer->Height());
    first = first_scene();

    // The world has put the reason on the log.
    if (!world.LoadScene(first)) return 1;
    // A window shows a still scene without drawing it again; headless runs draw every frame.
    renderer->SetSkipUnchangedFrames(!opt.headless);
    FrameTimes times;
    const pw::Scene* shown_scene = nullptr;
    world.SetRenderHook([&] {
        const auto begin = std::chrono::steady_clock::now();
        // The frame that first shows a scene decodes its pictures side by side meanwhile.
        std::optional<pw::DecodeAhead> decoding;
        if (&world.ActiveScene() != shown_scene) {
            shown_scene = &world.ActiveScene();
            decoding.emplace(world, renderer->MayShow(world));
        }
        if (!renderer->Render(world)) return;
        if (!opt.headless) renderer->Present();
        if (opt.print_timings) times.Drawn(launched, begin, std::chrono::steady_clock::now());
    });

    std::unique_ptr<ScriptedPlayer> autoplay;
    if (road)
        autoplay = std::make_unique<RoadAutoPlay>(world, opt.picture);
    else if (opt.autoplay)
        autoplay = std::make_unique<AutoPlayDriver>(world);
    if (!opt.demo.empty()) std::filesystem::create_directories(opt.demo);

    bool running = true;
    bool fullscreen = false;
    long long frame = 0;
    auto last = std::chrono::steady_clock::now();
    auto next_frame = last;
    while (running) {
        bool back = false;
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (e.type == SDL_QUIT) running = false;
            // Esc is the back button: the game decides what it means where the player is.
            if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_ESCAPE && !e.key.repeat)
                back = true;
            if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_F11) {
                fullscreen = !fullscreen;
                renderer->SetFullscreen(fullscreen);
            }
            if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                renderer->Resize(e.window.data1, e.window.data2);
                pw::Screen::SetSize(renderer->Width(), renderer->Height());
                input->SetScreenSize(renderer->Width(), renderer->Height());
            }
            // The game's clock stands still while the player cannot see it.
            if (e.type == SDL_WINDOWEVENT && (e.window.event == SDL_WINDOWEVENT_HIDDEN ||
                                              e.window.event == SDL_WINDOWEVENT_MINIMIZED))
                pw::Application::SetVisible(false);
            if (e.type == SDL_WINDOWEVENT && (e.window.event == SDL_WINDOWEVENT_SHOWN ||
                                              e.window.event == SDL_WINDOWEVENT_RESTORED))
                pw::Application::SetVisible(true);
            if (e.type == SDL_APP_WILLENTERBACKGROUND) pw::Application::SetVisible(false);
            if (e.type == SDL_APP_DIDENTERFOREGROUND) pw::Application::SetVisible(true);
            if (e.type == SDL_WINDOWEVENT && (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
                                              e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED))
                renderer->Invalidate();
            // A dropped file is no touch: it reaches the game under autoplay too.
            if (!autoplay || e.type == SDL_DROPFILE) input->HandleEvent(&e);
        }
        float dt = opt.dt;
        auto now = std::chrono::steady_clock::now();
        if (!opt.headless && !opt.dt_given) dt = std::chrono::duration<float>(now - last).count();
        last = now;

        if (autoplay) autoplay->BeforeFrame();
        pw::Application::SetBackPressed(back);
        if (opt.print_timings) times.FrameStarts();
        world.Frame(dt);
        if (opt.print_timings) times.FrameEnds();
        pw::Application::SetBackPressed(false);
        if (pw::Application::QuitRequested()) running = false;
        ++frame;
        if (autoplay) {
            if (!opt.demo.empty()) {
                for (const std::string& shot : autoplay->ShotsDue())
                    renderer->Screenshot(opt.demo + "/" + shot + ".png");
            }
            if (autoplay->Finished()) {
                if (!autoplay->Succeeded()) exit_code = 1;
                running = false;
            }
        }
        if (opt.frames >= 0 && frame >= opt.frames) running = false;
        // Headless frames can outrun a background load by thousands: leave its worker the core.
        if (opt.headless && world.LoadPending())
            std::this_thread::sleep_for(std::chrono::microseconds(500));

        if (!opt.headless) {
            // The frame rate and vertical sync the game asks for apply from the next frame. The
            // loop keeps its own schedule and sleeps to the next frame's start: a display that
            // honours vertical sync has already made it wait in Present, one that does not (a
            // virtual one) or a frame that drew nothing must not spin a core.
            renderer->SetVSync(pw::Application::VSyncCount() > 0);
            next_frame = NextFrameStart(next_frame, std::chrono::steady_clock::now(),
                                        pw::Application::FramePeriod(renderer->RefreshRate()));
            std::this_thread::sleep_until(next_frame);
        }
    }
    if (!opt.screenshot.empty() && !opt.headless) {
        // The window's back buffer is not kept after a present: draw the last frame once more.
        renderer->Invalidate();
        renderer->Render(world);
    }
    if (!opt.screenshot.empty() && !renderer->Screenshot(opt.screenshot)) {
        std::fprintf(stderr, "piecewise: could not write %s\n", opt.screenshot.c_str());
        exit_code = 1;
    }
    if (autoplay && !autoplay->Finished() && opt.autoplay) {
        pw::Log::Warn("autoplay stopped before it was done");
    }
    if (opt.print_timings) times.Print(renderer->DrawnBy());
    pw::AudioSystem::Close();
    SDL_Quit();
    return exit_code;
}
