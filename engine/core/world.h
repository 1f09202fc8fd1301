// The running engine: the active scene, the objects that survive scene loads, game time, the
// frame loop, frame tasks, delayed calls and the subsystems (input, physics, audio, ...). The
// frame tasks (TaskScheduler) and the delayed calls (DelayedCalls) are kept in their own classes;
// the world owns them and decides when in the frame they run.
//
// One frame (World::Frame):
//   1. time: DeltaTime = min(dt, MaximumDeltaTime); Time += DeltaTime; FrameCount += 1
//   2. every system's BeginFrame (input builds this frame's touch list)
//   3. physics steps at the fixed rate: for each whole 0.02 s of game time owed, FixedUpdate of
//      every started, active component, then every system's FixedStep (one Box2D step)
//   4. Start of every active component that has not had it yet (also those created in step 4)
//   5. Update of every started, active component (components created here wait for the next frame)
//   6. frame tasks whose wait has ended are resumed
//   7. delayed calls (Invoke) that are due
//   8. LateUpdate of every started, active component
//   9. the render hook (draw, present or capture)
//  10. end-of-frame destruction, then the scene switch if a load is ready (and the destruction of
//      what the new scene's creation steps destroyed)
//
// Only one World exists at a time; World::Current() gives it to code that has no other way in
// (static helpers of the game). Tests create their own World on the stack.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/delayed_calls.h"
#include "engine/core/task.h"
#include "engine/core/task_scheduler.h"
#include "engine/scene/scene.h"

namespace pw {

class Texture;

// A subsystem that takes part in the frame loop.
class WorldSystem {
  public:
    virtual ~WorldSystem() = default;
    virtual void BeginFrame() {}
    virtual void FixedStep(float dt) {}
    virtual void EndFrame() {}
    // A scene is about to be destroyed (its objects are still there).
    virtual void SceneUnloading(Scene& scene) {}
};

// Builds a scene by name (from a scene file, usually). Runs on a worker thread for background
// loads, so it must only build the scene, not touch the world. Returns nullptr and sets `error`
// on failure.
using SceneFactory =
    std::function<std::unique_ptr<Scene>(const std::string& name, std::string& error)>;

class World {
  public:
    World();
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    static World* Current();

    // --- time ---------------------------------------------------------------------------------
    double Time() const { return time_; }
    float DeltaTime() const { return delta_time_; }
    long long FrameCount() const { return frame_count_; }
    float FixedDeltaTime() const { return fixed_delta_time_; }
    float MaximumDeltaTime() const { return maximum_delta_time_; }
    void SetMaximumDeltaTime(float s) { maximum_delta_time_ = s; }

    // --- frame loop ---------------------------------------------------------------------------
    void Frame(float dt);
    void SetRenderHook(std::function<void()> hook) { render_hook_ = std::move(hook); }

    // --- scenes -------------------------------------------------------------------------------
    Scene& ActiveScene() { return *active_; }
    Scene& PersistentScene() { return *persistent_; }
    // Replaces the active scene at once with an empty one (for tests and code-built scenes).
    Scene& NewScene(const std::string& name);
    // Makes a built scene the active one at once (its objects get their creation steps).
    void ActivateScene(std::unique_ptr<Scene> scene);
    void SetSceneFactory(SceneFactory factory) { factory_ = std::move(factory); }
    // Runs before each scene's objects are created, with the scene's name.
    void AddSceneLoadHook(std::function<void(const std::string&)> hook) {
        load_hooks_.push_back(std::move(hook));
    }
    // Loads a scene in place of the current one at the end of this frame. Returns false (and logs
    // one line) when the factory cannot build it; the current scene then stays.
    bool LoadScene(const std::string& name);
    // Builds the scene on a worker thread, and decodes there the art the scene's assets use, so
    // that the frame that first draws the scene only uploads it; the switch happens at the end
    // of the first frame in which it is ready. The latest request wins: a load (at once or in the
    // background) asked for while another waits replaces it without waiting for it, and the
    // replaced scene is dropped unseen once its worker is done.
    void LoadSceneAsync(const std::string& name);
    bool LoadPending() const { return pending_load_.valid() || next_scene_ != nullptr; }
    // Blocks until a background load's worker is done, so that the scene switches at the end of
    // the next frame whatever the machine's speed (runs that must repeat frame for frame).
    void WaitForBackgroundLoad() const {
        if (pending_load_.valid()) pending_load_.wait();
    }
    const std::string& LastLoadError() const { return last_load_error_; }

    // --- objects ------------------------------------------------------------------------------
    SceneObject* CreateObject(std::string name, SceneObject* parent = nullptr);
    // Deep copy of an object tree. References inside the copied tree are re-pointed to the copy;
    // references outside it are kept. The copy is active when the template is.
    SceneObject* Instantiate(const SceneObject& original, SceneObject* parent = nullptr);
    void Destroy(SceneObject* obj);           // at the end of the frame
    void DestroyImmediate(SceneObject* obj);  // now, with its subtree
    void Destroy(Component* c);               // at the end of the frame
    void DontDestroyOnLoad(SceneObject* root);

    template <class T>
    T* FindObjectOfType() const {
        for (Component* c : components_)
            if (c && !c->destroyed_ && c->Object()->ActiveInHierarchy())
                if (auto* t = dynamic_cast<T*>(c)) return t;
        return nullptr;
    }
    // The live components of a type on active objects, in the order they first became active;
    // with include_inactive also those on inactive objects (never active ones too), in scene
    // order: the active scene, then the surviving objects. Templates never count.
    template <class T>
    std::vector<T*> FindObjectsOfType(bool include_inactive = false) const {
        std::vector<T*> out;
        auto take = [&out](Component* c) {
            if (auto* t = dynamic_cast<T*>(c)) out.push_back(t);
        };
        if (include_inactive) {
            // Components of objects that were never active are in no list of the world.
            ForEachLiveComponent(take);
        } else {
            for (Component* c : components_)
                if (c && !c->destroyed_ && c->Object()->ActiveInHierarchy()) take(c);
        }
        return out;
    }
    // The first active object with this exact name (active scene, then surviving objects).
    SceneObject* FindByName(const std::string& name) const;

    // --- systems ------------------------------------------------------------------------------
    template <class T>
    T* GetSystem() const {
        auto it = systems_by_type_.find(std::type_index(typeid(T)));
        return it == systems_by_type_.end() ? nullptr : static_cast<T*>(it->second);
    }
    template <class T>
    T* AddSystem(std::unique_ptr<T> system) {
        T* raw = system.get();
        systems_by_type_[std::type_index(typeid(T))] = raw;
        systems_.push_back(std::move(system));
        return raw;
    }

    // --- used by Component and SceneObject ----------------------------------------------------
    void RegisterComponent(Component* c);
    void StartTask(Component* owner, Task task);
    void StopTasks(Component* owner);
    void Invoke(Component* owner, const std::string& method, float delay);
    size_t RunningTaskCount() const;

  private:
    // Every component not yet destroyed in the active scene and among the surviving objects.
    void ForEachLiveComponent(const std::function<void(Component*)>& f) const;
    void RunPhase(void (Component::*step)());
    void RunFixedSteps();
    void RunStarts();
    void FinishFrame();
    void SwitchScene(std::unique_ptr<Scene> next);
    // A newer scene request came: loads still waiting are given up.
    void DropWaitingLoads();
    void CollectDroppedLoads(bool wait);
    void Compact();
    void DestroyPending();
    // Takes a component out of the list the frame steps walk (its slot empties until compaction).
    void ForgetComponent(Component* c);
    void DestroyNow(SceneObject* obj);
    // Destruction in two halves: the components' last steps, then the memory.
    void TearDown(SceneObject* obj);
    void Release(SceneObject* obj);
    void ReleaseTorn(const std::vector<SceneObject*>& torn);
    void DestroyComponentNow(Component* c);
    void GoLive(Scene& scene);
    void GoLiveTree(SceneObject* root);
    void DestroyScene(std::unique_ptr<Scene>& scene);

    World* previous_ = nullptr;
    bool in_frame_ = false;
    double time_ = 0;
    float delta_time_ = 0;
    float fixed_delta_time_ = 0.02f;
    float maximum_delta_time_ = 1.f / 3.f;
    double fixed_accumulator_ = 0;
    long long frame_count_ = 0;

    std::unique_ptr<Scene> active_;
    std::unique_ptr<Scene> persistent_;
    SceneFactory factory_;
    std::vector<std::function<void(const std::string&)>> load_hooks_;
    struct BackgroundLoad {
        std::unique_ptr<Scene> scene;
        std::string error;
        // Art the worker decoded for the scene (given back if the scene is dropped unseen).
        std::vector<std::shared_ptr<Texture>> decoded;
    };
    std::future<BackgroundLoad> pending_load_;
    std::string pending_name_;
    // Background loads replaced by a newer request: their workers run to the end, unwaited for.
    std::vector<std::future<BackgroundLoad>> dropped_loads_;
    std::unique_ptr<Scene> next_scene_;
    std::string last_load_error_;

    std::vector<Component*>
        components_;  // registration order; destroyed slots null until compaction
    bool components_dirty_ = false;
    std::vector<Ref<SceneObject>> pending_destroy_;
    std::vector<Ref<Component>> pending_component_destroy_;
    TaskScheduler tasks_;
    DelayedCalls delayed_calls_;
    std::function<void()> render_hook_;

    std::vector<std::unique_ptr<WorldSystem>> systems_;
    std::unordered_map<std::type_index, WorldSystem*> systems_by_type_;
};

}  // namespace pw
