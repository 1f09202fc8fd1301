// A window's renderer on SDL's dummy video driver: the window opens hidden and shows with its
// first frame, and a backend that cannot be had falls back to the software renderer.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdlib>

#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/render/camera.h"
#include "engine/render/renderer.h"
#include "engine/render/texture.h"

namespace pw {
namespace {

TEST(Window, OpensHiddenAndShowsWithItsFirstFrame) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    for (Renderer::Backend backend :
         {Renderer::Backend::Software, Renderer::Backend::Accelerated}) {
        const bool software = backend == Renderer::Backend::Software;
        SCOPED_TRACE(software ? "software" : "accelerated");
        LogCapture log;
        auto renderer = Renderer::CreateWindowed("test", 64, 48, false, backend);
        ASSERT_NE(renderer, nullptr);
        // The dummy driver has no GPU: asking for one gives the software renderer and says so.
        EXPECT_EQ(renderer->DrawnBy(), Renderer::Backend::Software);
        EXPECT_EQ(log.Count(Log::Level::Warn, "software"), software ? 0u : 1u);
        EXPECT_FALSE(renderer->Headless());
        EXPECT_EQ(renderer->Width(), 64);
        EXPECT_EQ(renderer->Height(), 48);
        auto* window = static_cast<SDL_Window*>(renderer->NativeWindow());
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(SDL_GetWindowFlags(window) & SDL_WINDOW_HIDDEN);

        World world;
        SceneObject* cam = world.CreateObject("Main Camera");
        cam->SetPosition({0, 0, -10});
        cam->AddComponent<Camera>()->backgroundColor = {1, 0, 0, 1};
        ASSERT_TRUE(renderer->Render(world));
        EXPECT_TRUE(SDL_GetWindowFlags(window) & SDL_WINDOW_HIDDEN);  // drawn, not shown yet
        renderer->Present();
        EXPECT_TRUE(SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN);
        EXPECT_FALSE(SDL_GetWindowFlags(window) & SDL_WINDOW_HIDDEN);
        renderer->Present();
        EXPECT_TRUE(SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN);

        ASSERT_TRUE(renderer->Render(world));
        Texture shot(1, 1);
        ASSERT_TRUE(renderer->ReadPixels(shot));
        EXPECT_EQ(shot.Width(), 64);
        EXPECT_EQ(shot.GetPixel(10, 10), Rgba(1, 0, 0, 1));
    }
}

TEST(Window, BackendsAreNamed) {
    Renderer::Backend b = Renderer::Backend::Accelerated;
    EXPECT_TRUE(Renderer::ParseBackend("software", b));
    EXPECT_EQ(b, Renderer::Backend::Software);
    EXPECT_TRUE(Renderer::ParseBackend("accelerated", b));
    EXPECT_EQ(b, Renderer::Backend::Accelerated);
    for (const char* name : {"", "Software", "gpu", "opengl"}) {
        EXPECT_FALSE(Renderer::ParseBackend(name, b)) << name;
        EXPECT_EQ(b, Renderer::Backend::Accelerated) << name;
    }
}

}  // namespace
}  // namespace pw
