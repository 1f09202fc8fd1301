// Draws a world through its main camera with SDL's 2D renderer, into a window or, headless, into
// an off-screen picture that can be read back (screenshots, tests).
//
// One Render():
//   clear with the main camera's backgroundColor (black without a camera, then nothing is drawn)
//   collect every active, enabled SpriteRenderer, TextLabel and ParticleEmitter of the world
//   drop what lies outside the camera's clip range (distance in front of it within
//   [nearClipPlane, farClipPlane]) or off the screen
//   sort by sortOrder ascending, then by world z descending (farther first), then creation order
//   draw each as textured triangles: rotated, scaled, tinted, alpha-blended (or added)
// Textures are uploaded when first drawn and again when their Version() has changed.
//
// SDL's software renderer (headless, or a window without a hardware renderer) scales and blends
// slowly and turns through triangles, so there art at rest on screen is drawn from copies made
// at its screen size, turn and mirroring (a plain copy each frame), and opaque art is copied
// without blending; additive copies (glows, sparks) are added onto the output's pixels by the
// renderer itself, to the same values as SDL but far faster than SDL's general blender. Headless,
// the output keeps the last frame: only the pixels of what changed are cleared and drawn again,
// over a base picture of the background and the resting items at the bottom of the draw order (see
// SetDrawCaches).
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace pw {

class SpriteRenderer;
class Texture;
class World;

class Renderer {
  public:
    // What draws a window. Software: SDL's software renderer writes straight into the window's
    // pixels, which the window system shows; no GPU driver is loaded, so a window costs little
    // memory and opens at once (on a machine without a GPU an "accelerated" driver is itself a
    // CPU rasteriser, several times larger). Accelerated: a GPU renderer (OpenGL), falling back
    // to software when there is none.
    enum class Backend { Software, Accelerated };
    // The backend named "software" or "accelerated"; false for any other name.
    static bool ParseBackend(const std::string& name, Backend& out);

    // A window drawn by `backend` (vertical sync as Application::VSyncCount asks). It opens
    // hidden and is shown by the first Present, so it never shows before it has a frame and is
    // created once with what the backend needs. nullptr (and a log line) on failure.
    static std::unique_ptr<Renderer> CreateWindowed(const std::string& title, int width, int height,
                                                    bool resizable,
                                                    Backend backend = Backend::Software);
    // An off-screen picture of this size drawn by the software renderer (works with
    // SDL_VIDEODRIVER=dummy). nullptr (and a log line) on failure.
    static std::unique_ptr<Renderer> CreateHeadless(int width, int height);

    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Draws the frame. False when skipping is on and the frame would look exactly like the last
    // one drawn: then nothing was drawn and there is nothing new to present.
    bool Render(World& world);
    // Tells of a sprite renderer whether it may reach the output as the world's main camera sees
    // it now (the camera is found once, here): false for one that cannot (a panel parked off
    // screen until it slides in), which is neither uploaded nor drawn, so its picture need not be
    // decoded for the frame either. Valid while the renderer lives.
    std::function<bool(SpriteRenderer&)> MayShow(const World& world);
    // Windowed runs skip unchanged frames so a still scene costs almost nothing; off by default.
    void SetSkipUnchangedFrames(bool skip);
    // The output no longer holds the last frame (the window was exposed or resized): draw anew.
    void Invalidate();
    // The software renderer's shortcuts (on by default): art kept ready at its screen size, turn
    // and mirroring, opaque art copied without blending and, headless, only the changed parts of
    // a frame drawn again. Off, every item is drawn from its own texture each frame, as a
    // reference for what the shortcuts must show.
    void SetDrawCaches(bool on);
    // Vertical sync of a window, switched at run time (nothing headless).
    void SetVSync(bool on);
    bool VSync() const;
    // The window's display refresh rate in Hz (60 when unknown or headless).
    int RefreshRate() const;
    // Shows the frame in the window, showing the window itself the first time (nothing
    // headless).
    void Present();
    // The backend that draws (Software headless). SDL_HINT_RENDER_DRIVER, when set in the
    // environment, can make it another than the one asked for.
    Backend DrawnBy() const;

    // The last rendered frame as a texture of the output's size (bottom row first).
    bool ReadPixels(Texture& out);
    bool Screenshot(const std::string& png_path);

    // Output size in pixels; the window is resized, the off-screen picture is replaced. Screen
    // sizes follow.
    void Resize(int width, int height);
    void SetFullscreen(bool fullscreen);
    int Width() const;
    int Height() const;
    bool Headless() const;
    // The SDL_Window behind a windowed renderer (nullptr headless), for the application's use.
    void* NativeWindow() const;

    struct FrameStats {
        int items = 0;        // things drawn (sprites, labels, emitters)
        int quads = 0;        // textured rectangles sent, outline and shadow passes included
        int uploads = 0;      // texture uploads (new or changed pixels)
        int textRenders = 0;  // labels rasterised
        int copies = 0;       // screen-ready copies made
        int drawn = 0;        // item draws: fewer than items when only what changed is drawn again
        int redrawnPixels = 0;  // of the output
        int fromBase = 0;       // items shown from the base instead of being drawn
        bool skipped = false;   // the frame looked like the last one and was not drawn
    };
    const FrameStats& LastFrameStats() const;

    struct Impl;

  private:
    explicit Renderer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Registers Camera, SpriteRenderer, TextLabel and ParticleEmitter with their fields, and the
// Material and AnimationCurve asset loaders. Safe to call more than once.
void RegisterRenderTypes();

}  // namespace pw
