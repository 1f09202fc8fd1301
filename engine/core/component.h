// Components: behaviour attached to a scene object.
//
// Lifecycle, in the order the world calls it (see world.h for one frame):
//   OnCreate   once, when the component first lies in an active hierarchy (at creation, at a
//              scene load after the whole scene exists, or at the object's first activation)
//   OnEnable   after OnCreate, and whenever the component becomes active and enabled again
//   Start      once, before the first Update; also for components created or activated mid-frame
//              (they are set up at the start of the next frame's set-up pass)
//   FixedUpdate at the fixed physics rate (0.02 s of game time per step)
//   Update     every frame
//   LateUpdate every frame, after Update, the frame tasks and the delayed calls
//   OnDisable  when the component stops being active and enabled; its frame tasks end here
//   OnDestroy  when the object or component is destroyed
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/scene_object.h"
#include "engine/core/task.h"

namespace pw {

class World;

class Component : public EngineObject {
  public:
    Component() = default;
    // A copy belongs to no object and has run no lifecycle step; fields are copied by the
    // subclass's copy constructor.
    Component(const Component& o) : EngineObject(o), enabled_(o.enabled_) {}
    Component& operator=(const Component&) = delete;
    ~Component() override;

    SceneObject* Object() const { return object_; }
    const std::string& Name() const { return object_->Name(); }
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    bool IsActiveAndEnabled() const;
    bool Started() const { return started_; }

    template <class T>
    T* GetComponent() const {
        return object_ ? object_->GetComponent<T>() : nullptr;
    }

    // Frame tasks owned by this component.
    void StartTask(Task task);
    void StopAllTasks();
    // Calls the operation registered under `method` for this type after `delay` seconds of game
    // time (see ComponentRegistry::Method), in the first frame's call pass at or past that time.
    // The call is dropped when the component or its object is destroyed first (so it outlives a
    // scene load only on a surviving object); a name not registered for the type is logged here
    // and nothing is scheduled.
    void Invoke(const std::string& method, float delay);

    // Called where a scene was built ahead of its load (the first scene, on a worker thread),
    // before the scene meets its world: for reading ahead what the component will need as it
    // starts. It may touch only the component's own assets, nothing of a world.
    virtual void Prepare() {}
    virtual void OnCreate() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void FixedUpdate() {}
    virtual void Update() {}
    virtual void LateUpdate() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}

  private:
    friend class SceneObject;
    friend class World;
    friend class Scene;

    SceneObject* object_ = nullptr;
    bool enabled_ = true;
    bool created_ = false;        // OnCreate has run
    bool enabled_state_ = false;  // between OnEnable and OnDisable
    bool started_ = false;
    bool destroyed_ = false;
    bool in_world_list_ = false;
    size_t world_slot_ = 0;  // index in the world's component list while in_world_list_
    int live_tasks_ = 0;     // frame tasks of this component not yet ended
};

}  // namespace pw
