// Utils: the game's static helpers, grouped by what they serve. Each group is a section of the
// class below with its definitions in its own source file.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/core/random.h"
#include "engine/core/scene_object.h"
#include "engine/core/task.h"
#include "engine/render/sprite.h"
#include "game/util/pointer_sample.h"

namespace pw {
class Camera;
class Collider2D;
class Texture;
}  // namespace pw

// A hit of the pointer's ray cast: the collider under the point and the point itself.
struct PointerHit {
    pw::Ref<pw::Collider2D> collider;
    pw::Vec2 point;
};

class Utils {
  public:
    Utils() = delete;

    // ---- transform and animation helpers (utils.cpp) -------------------------------------------

    // Turns a flat object about the view axis so that its +x axis points at a world point; a
    // point at the object's own position leaves it as it is.
    static void LookAt2D(pw::SceneObject* t, pw::Vec3 point);
    // Turns a flat object so that its +x axis runs along a direction; a zero direction gives 0.
    static void LookAt2DDirection(pw::SceneObject* t, pw::Vec3 diretion);

    // Permutes the list in place, every order equally likely, on the engine's shared generator.
    template <class T>
    static std::vector<T>& Shuffle(std::vector<T>& ts);
    // Permutes the array into a single cycle (no element keeps its index), on a freshly seeded
    // generator of its own. An int vector picks this overload; Shuffle<int> shuffles it fairly.
    static void Shuffle(std::vector<int>& array);

    // The sprite's pivot as fractions of its rectangle: the centre is (0.5, 0.5).
    static pw::Vec2 GetPivot(const pw::Sprite& sprite);

    // Destroys every child of `parent` at once, so that objects created right afterwards are its
    // only children.
    static void ClearChilds(pw::SceneObject* parent);
    // The root itself or its first descendant (inactive ones included, depth first) with exactly
    // this name, or nullptr.
    static pw::SceneObject* GetChildByName(pw::SceneObject* root, const std::string& name);

    // Folds an angle in degrees into [-180, 180]; 180 and -180 stay as they are.
    static float ConvertToAngle180(float input);
    // A motion within 60 degrees of vertical: the absolute dot product of the normalised delta
    // with the up axis exceeds 0.5 (a zero motion normalises to zero and never counts).
    static bool MostlyVertical(pw::Vec3 delta);

    // Frame tasks, not yet started: the caller starts them on one of its own components, and they
    // end with it. Each step advances by the frame's delta time and writes the object; the last
    // step lands exactly on the targets. A period of 0 or less ends at once without a write.
    static pw::Task AnimateScale(pw::SceneObject* target, pw::Vec3 ScaleFrom, pw::Vec3 ScaleTo,
                                 float scalePeriod);
    // Scale (local), rotation and position (world) over one shared period.
    static pw::Task AnimateTransform(pw::SceneObject* target, pw::Vec3 positionFrom,
                                     pw::Vec3 positionTo, pw::Vec3 ScaleFrom, pw::Vec3 ScaleTo,
                                     pw::Quat rotationFrom, pw::Quat rotationTo, float scalePeriod);

    // ---- pointer input (utils_input.cpp)
    // ---------------------------------------------------------
    //
    // Stateless queries over the engine's touch list of this frame. A component keeps the sample
    // its press query handed back and passes it to the later queries; they match it by finger id
    // alone. World points are screen points converted through mainCamera at depth 0. Without a
    // main camera every hit test misses and positions read (0, 0, 0).

    // The camera every screen position goes through; an expired camera (after a scene change)
    // counts as absent.
    static pw::Ref<pw::Camera> mainCamera;
    // The last hit of DoRayCast (empty collider when it hit nothing).
    static PointerHit hitInfo;

    // Takes the scene's main camera when mainCamera is absent; otherwise leaves it alone.
    static void SetMainCamera();

    // A touch began this frame on `c`: `t` gets it (the last such touch in list order) and the
    // result is true; otherwise `t` is the zero sample and the result false.
    static bool InputDown(pw::Collider2D* c, PointerSample& t);
    // `t`'s finger is down (Moved or Stationary), wherever it is now.
    static bool InputPressed(const PointerSample& t);
    // `t`'s finger lifted this frame (Ended or Canceled), wherever it is now.
    static bool InputUp(const PointerSample& t);
    // World point of `t`'s finger; of the first listed touch when that finger is not listed;
    // (0, 0, 0) when no touch is listed.
    static pw::Vec3 InputPosition(const PointerSample& t);

    // The rest of the family, over the first listed touch or over every touch on a collider.
    static bool InputDown();
    static bool InputPressed();
    static bool InputUp();
    static pw::Vec3 InputPosition();
    static bool InputPressed(pw::Collider2D* c, const PointerSample& t);
    static bool InputUp(pw::Collider2D* c, const PointerSample& t);
    static pw::Vec2 InputDrag();
    static pw::Vec2 InputDrag(pw::Collider2D* c);
    static bool InputCollide(pw::Collider2D* c);
    static std::optional<PointerSample> GetTouch(pw::Collider2D* c);
    // Hit points (x, y, 0) of every touch that is down on `c`, in list order.
    static std::vector<pw::Vec3> MultipleInputPressed(pw::Collider2D* c);
    // Hit-tests the mouse pointer (finger 0) and records the hit in hitInfo.
    static void DoRayCast();

    // The mouse wheel's turn in this frame as the world distance of a vertical drag (what a finger
    // moving that many pixels up would give; negative downwards), 0 without a turn. `under` gets
    // the collider a press at the pointer would reach, or nullptr.
    static float InputWheel(pw::Collider2D*& under);

    // ---- picture files and textures (utils_pictures.cpp)

    // The board paints from a picture of exactly this size; every picture read is made so.
    static constexpr int kPictureWidth = 1200;
    static constexpr int kPictureHeight = 800;
    // -----------------------------------------

    // The picture at a path of the asset area, or of the player's own pictures
    // ("My_Pictures/<file name>"), as a texture of 1200 x 800 pixels: turned upright as its file
    // asks, scaled to cover that size and centre-cropped. nullptr when the file is missing, too
    // large, claims too many pixels or does not decode (one log line names the path and why).
    // A picture prefetched for this path is handed over (waiting for it if need be) instead.
    static std::shared_ptr<pw::Texture> GetTextureFromFile(const std::string& filePath);
    // Starts reading and decoding the picture on a worker thread, so that the board's set-up
    // on the frame its scene arrives does not wait for it. One prefetch is kept; a new path
    // replaces it.
    static void PrefetchPicture(const std::string& filePath);
    // The picture GetTextureFromFile will hand over for this path, prefetched now if it is not yet
    // and waited for; the prefetch stays for GetTextureFromFile, so the picture is read once. The
    // texture is shared with its later owner: read it, do not change it.
    static std::shared_ptr<pw::Texture> PeekPicture(const std::string& filePath);
    // A picture path names a file the game can open: in the asset area, or one of the player's
    // own pictures.
    static bool PictureExists(const std::string& filePath);
    // The asset area's absolute root joined with the first two parts.
    static std::string GetStramingPath(const std::vector<std::string>& combinedPath);
    // GetTextureFromFile's reading and decoding (safe on any thread).
    static std::shared_ptr<pw::Texture> ReadPicture(const std::string& filePath);
    // A new texture of the given size; each pixel samples the source bilinearly at its own
    // lower-left corner. nullptr for a size below 1 pixel.
    static std::shared_ptr<pw::Texture> ScaleTexture(const pw::Texture& source, int targetWidth,
                                                     int targetHeight);

    // ---- screen shape (utils_screen.cpp)
    // ---------------------------------------------------------

    // The scene-name suffix for the screen's shape now: "16_9", "16_10", "18_9" or "4_3".
    static std::string GetAspectRatioString();

  private:
    // The touch paths behind the public queries that take a sample.
    static bool InputDownTouch(pw::Collider2D* c, PointerSample& t);
    static bool InputPressedTouch(const PointerSample& t);
    static bool InputUpTouch(const PointerSample& t);
    static pw::Vec3 InputPositionTouch(const PointerSample& t);
};

template <class T>
std::vector<T>& Utils::Shuffle(std::vector<T>& ts) {
    // Forward Fisher-Yates; the partner range includes i itself.
    const int n = static_cast<int>(ts.size());
    for (int i = 0; i + 1 < n; ++i) {
        const int j = pw::Random::Range(i, n);
        using std::swap;
        swap(ts[i], ts[j]);
    }
    return ts;
}
