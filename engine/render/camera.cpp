/*
 * Maps between screen pixels and world units for an orthographic view, and picks the camera to
 * use. Both mappings and the view width go through PixelsPerUnit(height), so they share one scale.
 * Overloads without a size take it from Screen.
 */
#include "engine/render/camera.h"

#include "engine/core/application.h"
#include "engine/core/world.h"

namespace pw {

namespace {

constexpr const char* kMainCameraName = "Main Camera";

// A zero or negative size would divide by zero in every mapping.
float SafeSize(float size) {
    // The comparison is also false for NaN, which therefore becomes 1e-6 too.
    return size > 1e-6f ? size : 1e-6f;
}
int SafeHeight(int h) {
    return h > 0 ? h : 1;
}

}  // namespace

Camera* Camera::Main() {
    World* w = World::Current();
    return w ? MainOf(*w) : nullptr;
}

Camera* Camera::MainOf(const World& world) {
    Camera* first = nullptr;
    for (Camera* c : world.FindObjectsOfType<Camera>()) {
        if (!c->Enabled()) continue;
        if (c->Object()->Name() == kMainCameraName) return c;
        // Remembered as the fallback while the search for the named camera goes on.
        if (!first) first = c;
    }
    return first;
}

float Camera::PixelsPerUnit(int height) const {
    // 1080 pixels at orthographicSize 5 give 1080 / 10 = 108 pixels per unit.
    return static_cast<float>(SafeHeight(height)) / (2.f * SafeSize(orthographicSize));
}

float Camera::PixelsPerUnit() const {
    return PixelsPerUnit(Screen::Height());
}

float Camera::HalfWidth(int width, int height) const {
    return static_cast<float>(width) * 0.5f / PixelsPerUnit(height);
}

Vec3 Camera::ScreenToWorldPoint(Vec3 screen, int width, int height) const {
    Vec3 cam = Object() ? Object()->Position() : Vec3{};
    float units_per_pixel = 1.f / PixelsPerUnit(height);
    return {cam.x + (screen.x - width * 0.5f) * units_per_pixel,
            cam.y + (screen.y - SafeHeight(height) * 0.5f) * units_per_pixel, cam.z + screen.z};
}

// Inverse of ScreenToWorldPoint, so change both together. On 1920x1080 at size 5, with the camera
// at (0, 0, -10), world (5, 0, 0) maps to (5 * 108 + 960, 540, 10).
Vec3 Camera::WorldToScreenPoint(Vec3 world, int width, int height) const {
    Vec3 cam = Object() ? Object()->Position() : Vec3{};
    float ppu = PixelsPerUnit(height);
    return {(world.x - cam.x) * ppu + width * 0.5f,
            (world.y - cam.y) * ppu + SafeHeight(height) * 0.5f, world.z - cam.z};
}

Vec3 Camera::ScreenToWorldPoint(Vec3 screen) const {
    return ScreenToWorldPoint(screen, Screen::Width(), Screen::Height());
}

Vec3 Camera::WorldToScreenPoint(Vec3 world) const {
    return WorldToScreenPoint(world, Screen::Width(), Screen::Height());
}

}  // namespace pw
