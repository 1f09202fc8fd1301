// A scene object: a named node of the scene graph with a transform, a layer, an active flag,
// child objects and components. Objects own their children and their components.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/object.h"

namespace pw {

class Component;
class Scene;
class SceneObject;
class World;

// What moved or changed an object for those who keep state derived from it (the physics keeps
// bodies on it, for instance). Several changes may come in one call.
enum class ObjectChange : uint32_t {
    // The world transform changed: the object's own local transform or an ancestor's.
    Moved = 1,
    // The object or an ancestor has a new parent (its world transform may have changed too).
    Reparented = 2,
    // The object's own layer changed (layers are not inherited: descendants are not told).
    Layer = 4,
};
inline ObjectChange operator|(ObjectChange a, ObjectChange b) {
    return ObjectChange(uint32_t(a) | uint32_t(b));
}
inline bool HasChange(ObjectChange set, ObjectChange c) {
    return (uint32_t(set) & uint32_t(c)) != 0;
}

// Told of the changes of the objects it watches, at once and synchronously; it must not change
// the object tree from the call. A watcher removes itself before it goes.
class ObjectWatcher {
  public:
    virtual void ObjectChanged(SceneObject& object, ObjectChange change) = 0;

  protected:
    ~ObjectWatcher() = default;
};

class SceneObject : public EngineObject {
  public:
    explicit SceneObject(std::string name = "Object");
    ~SceneObject() override;
    SceneObject(const SceneObject&) = delete;
    SceneObject& operator=(const SceneObject&) = delete;

    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    int Layer() const { return layer_; }
    void SetLayer(int layer);

    // Activation: own flag and the effective state through the parents. Changing it runs the
    // enabling or disabling steps of the affected components at once.
    bool ActiveSelf() const { return active_; }
    bool ActiveInHierarchy() const;
    void SetActive(bool active);

    // Hierarchy. SetParent(nullptr) makes the object a root of its scene.
    SceneObject* Parent() const { return parent_; }
    void SetParent(SceneObject* parent, bool keep_world = true);
    size_t ChildCount() const { return children_.size(); }
    SceneObject* Child(size_t i) const { return children_[i].get(); }
    Scene* GetScene() const { return scene_; }
    // True for an object that is a template (a prototype for Instantiate, never run).
    bool IsTemplate() const;

    // Local transform (relative to the parent). Writing the value a field already holds moves
    // nothing: watchers are not told and the world stamp stays.
    Vec3 LocalPosition() const { return local_position_; }
    void SetLocalPosition(Vec3 p) {
        ++transform_version_;
        if (p == local_position_) return;
        local_position_ = p;
        Moved(ObjectChange::Moved);
    }
    Quat LocalRotation() const { return local_rotation_; }
    void SetLocalRotation(Quat q) {
        ++transform_version_;
        q = q.Snapped();
        if (q == local_rotation_) return;
        local_rotation_ = q;
        Moved(ObjectChange::Moved);
    }
    Vec3 LocalScale() const { return local_scale_; }
    void SetLocalScale(Vec3 s) {
        ++transform_version_;
        if (s == local_scale_) return;
        local_scale_ = s;
        Moved(ObjectChange::Moved);
    }

    // World transform.
    Vec3 Position() const;
    void SetPosition(Vec3 p);
    Quat Rotation() const;
    void SetRotation(Quat q);
    Vec3 LossyScale() const;
    // World angle about the view axis in degrees, [0, 360), exact for quarter turns.
    float AngleZ() const { return Rotation().AngleZDegrees(); }
    Vec3 TransformPoint(Vec3 local) const;
    Vec3 InverseTransformPoint(Vec3 world) const;
    Vec3 Right() const { return Rotation().Rotate({1, 0, 0}); }
    Vec3 Up() const { return Rotation().Rotate({0, 1, 0}); }
    // Turns the object about the view axis through a world point: position and orientation
    // together.
    void RotateAround(Vec3 point, float degrees);
    // Grows whenever this object's own local transform is written (not its parents').
    uint64_t TransformVersion() const { return transform_version_; }
    // Grows whenever the object's world transform changes: its own local transform, an
    // ancestor's, or a new parent. Stamps come from one counter that also stamps every new
    // object, so no two objects ever share a stamp: an unchanged stamp means the same object,
    // not moved.
    uint64_t WorldStamp() const { return world_stamp_; }

    // Watchers of this object's changes (and of its ancestors' moves). Adding one twice keeps one.
    void AddWatcher(ObjectWatcher* w);
    void RemoveWatcher(ObjectWatcher* w);

    // Puts an object tree that belongs to no scene yet under this object (used while copying
    // trees; the world runs the lifecycle once the whole tree is in place).
    void AdoptChild(std::unique_ptr<SceneObject> child);

    // Components.
    template <class T, class... Args>
    T* AddComponent(Args&&... args) {
        auto c = std::make_unique<T>(std::forward<Args>(args)...);
        T* raw = c.get();
        Attach(std::move(c));
        return raw;
    }
    Component* AddComponentOwned(std::unique_ptr<Component> c);
    size_t ComponentCount() const { return components_.size(); }
    Component* ComponentAt(size_t i) const { return components_[i].get(); }
    template <class T>
    T* GetComponent() const {
        for (auto& c : components_)
            if (auto* t = dynamic_cast<T*>(c.get())) return t;
        return nullptr;
    }
    template <class T>
    std::vector<T*> GetComponents() const {
        std::vector<T*> out;
        for (auto& c : components_)
            if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
        return out;
    }
    // The object itself first, then its ancestors.
    template <class T>
    T* GetComponentInParent() const {
        for (const SceneObject* o = this; o; o = o->parent_)
            if (auto* t = o->GetComponent<T>()) return t;
        return nullptr;
    }
    // This object and its descendants, depth first.
    template <class T>
    std::vector<T*> GetComponentsInChildren(bool include_inactive = false) const {
        std::vector<T*> out;
        CollectInChildren(include_inactive, [&out](Component* c) {
            if (auto* t = dynamic_cast<T*>(c)) out.push_back(t);
        });
        return out;
    }
    template <class T>
    T* GetComponentInChildren(bool include_inactive = false) const {
        auto all = GetComponentsInChildren<T>(include_inactive);
        return all.empty() ? nullptr : all.front();
    }

  private:
    friend class Scene;
    friend class World;
    friend class Component;

    Component* Attach(std::unique_ptr<Component> c);
    template <class F>
    void CollectInChildren(bool include_inactive, F&& f) const {
        if (!include_inactive && !ActiveInHierarchy()) return;
        for (auto& c : components_) f(c.get());
        for (auto& ch : children_) ch->CollectInChildren(include_inactive, f);
    }
    // Runs enabling (true) or disabling (false) steps for the subtree after an activation change.
    void PropagateActivation(bool now_active);
    // Stamps the subtree and tells its watchers.
    void Moved(ObjectChange change);

    std::string name_;
    int layer_ = 0;
    bool active_ = true;
    bool destroy_pending_ = false;
    Vec3 local_position_{};
    Quat local_rotation_{};
    Vec3 local_scale_{1, 1, 1};
    uint64_t transform_version_ = 0;
    uint64_t world_stamp_ = 0;
    std::vector<ObjectWatcher*> watchers_;
    SceneObject* parent_ = nullptr;
    Scene* scene_ = nullptr;
    std::vector<std::unique_ptr<SceneObject>> children_;
    std::vector<std::unique_ptr<Component>> components_;
};

}  // namespace pw

// Component completes the templates above.
#include "engine/core/component.h"
