// An orthographic camera. Its object's position is the centre of the view; it looks along +z
// (smaller z is nearer the player). The view is 2 * orthographicSize world units tall and as wide
// as the screen's aspect makes it. Only things whose distance in front of the camera lies between
// nearClipPlane and farClipPlane are drawn. The camera's rotation is not used.
//
// Screen positions are pixels with y up (0 at the bottom edge), as touches are.
#pragma once

#include "engine/core/component.h"
#include "engine/core/math.h"

namespace pw {

class World;

class Camera : public Component {
  public:
    float orthographicSize = 5.f;  // half the view height, world units
    Rgba backgroundColor{0.19f, 0.3f, 0.47f, 1.f};
    float nearClipPlane = 0.3f;
    float farClipPlane = 1000.f;

    // The first active camera of the current world whose object is named "Main Camera", else the
    // first active camera; nullptr when there is none.
    static Camera* Main();
    // The same rule for a given world.
    static Camera* MainOf(const World& world);

    // screen.z is the distance in front of the camera: the result's z is the camera's z plus it.
    // Uses Screen::Width()/Height().
    Vec3 ScreenToWorldPoint(Vec3 screen) const;
    // The result's z is the distance of the point in front of the camera.
    Vec3 WorldToScreenPoint(Vec3 world) const;

    // The same for an explicit screen size in pixels.
    Vec3 ScreenToWorldPoint(Vec3 screen, int width, int height) const;
    Vec3 WorldToScreenPoint(Vec3 world, int width, int height) const;
    // Screen pixels per world unit on a screen `height` pixels tall.
    float PixelsPerUnit(int height) const;
    float PixelsPerUnit() const;
    // Half the view's width in world units for a screen of this size.
    float HalfWidth(int width, int height) const;
};

}  // namespace pw
