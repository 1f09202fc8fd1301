// Utils: the game's static helpers, grouped by what they serve. Each group is a section of the
// class below with its definitions in its own source file.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/math.h"
#include "engine/random.h"
#include "engine/scene_object.h"
#include "engine/sprite.h"
#include "engine/task.h"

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

    // Frame tasks, not yet started: the caller starts them on one of its own components, and they
    // end with it. Each step advances by the frame's delta time and writes the object; the last
    // step lands exactly on the targets. A period of 0 or less ends at once without a write.
    static pw::Task AnimateScale(pw::SceneObject* target, pw::Vec3 ScaleFrom, pw::Vec3 ScaleTo,
                                 float scalePeriod);
    // Scale (local), rotation and position (world) over one shared period.
    static pw::Task AnimateTransform(pw::SceneObject* target, pw::Vec3 positionFrom,
                                     pw::Vec3 positionTo, pw::Vec3 ScaleFrom, pw::Vec3 ScaleTo,
                                     pw::Quat rotationFrom, pw::Quat rotationTo, float scalePeriod);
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
