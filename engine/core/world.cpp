/*
 * Runs a game world frame by frame: it advances the clock, calls the component steps in a fixed
 * order, resumes tasks and delayed calls, and then does the destruction and scene switching put
 * off until the frame's end. Objects live in an active scene and a persistent one that survives a
 * switch, while a flat component list feeds the steps. Removal tears an object down first, with
 * its last callbacks, and frees it afterwards. Emptied list slots stay null until Compact, because
 * the steps loop by index. Scenes loaded during a frame, or in the background, wait for
 * FinishFrame.
 */
#include "engine/core/world.h"

#include <algorithm>
#include <chrono>

#include "engine/core/check.h"
#include "engine/core/log.h"
#include "engine/render/texture.h"
#include "engine/scene/asset_database.h"
#include "engine/scene/registry.h"

namespace pw {

namespace {
World* g_current = nullptr;

// Every component of a subtree, depth first (the object's own components before its children's).
void CollectComponents(SceneObject* o, std::vector<Component*>& out) {
    for (size_t i = 0; i < o->ComponentCount(); ++i) out.push_back(o->ComponentAt(i));
    for (size_t i = 0; i < o->ChildCount(); ++i) CollectComponents(o->Child(i), out);
}

SceneObject* FindNamed(SceneObject* o, const std::string& name) {
    // An inactive object hides its whole subtree from the search.
    if (!o->ActiveSelf()) return nullptr;
    if (o->Name() == name) return o;
    for (size_t i = 0; i < o->ChildCount(); ++i)
        if (SceneObject* f = FindNamed(o->Child(i), name)) return f;
    return nullptr;
}
}  // namespace

World::World() {
    // The destructor puts this back, so nested worlds must be destroyed in reverse order of
    // creation.
    previous_ = g_current;
    g_current = this;
    active_ = std::make_unique<Scene>("Untitled");
    active_->world_ = this;
    persistent_ = std::make_unique<Scene>("DontDestroyOnLoad");
    persistent_->world_ = this;
}

World::~World() {
    // Workers are finished first, then scenes go while the systems are still there to hear
    // SceneUnloading. The tasks left go after the component callbacks, which may still stop tasks.
    DropWaitingLoads();
    CollectDroppedLoads(true);
    DestroyScene(active_);
    DestroyScene(persistent_);
    tasks_.DestroyAll();
    systems_by_type_.clear();
    systems_.clear();
    g_current = previous_;
}

World* World::Current() {
    return g_current;
}

// ---- frame loop ---------------------------------------------------------------------------

void World::Frame(float dt) {
    in_frame_ = true;
    // A negative dt counts as 0, and a long one is cut to the maximum, which also bounds the fixed
    // steps below.
    delta_time_ = std::min(std::max(dt, 0.f), maximum_delta_time_);
    time_ += delta_time_;
    ++frame_count_;

    for (auto& s : systems_) s->BeginFrame();
    // Fixed steps come before Start, so a component that has not started gets its first
    // FixedUpdate in a later frame, once Start has run.
    RunFixedSteps();
    RunStarts();
    RunPhase(&Component::Update);
    // frame_count_ has already grown, so a task that waited in frame 7 can resume in frame 8; one
    // first started by an Update in frame 8 recorded 8 and waits on.
    tasks_.Resume(frame_count_, time_);
    delayed_calls_.RunDue(time_);
    RunPhase(&Component::LateUpdate);
    if (render_hook_) render_hook_();
    FinishFrame();
    in_frame_ = false;
}

void World::RunPhase(void (Component::*step)()) {
    // Components added during the phase wait for the next frame (they are not set up yet).
    const size_t n = components_.size();
    for (size_t i = 0; i < n; ++i) {
        Component* c = components_[i];
        // A slot is null once its component is gone. The flags are read just before the call, so
        // one disabled earlier in the phase is skipped.
        if (c && c->started_ && c->enabled_state_) (c->*step)();
    }
}

void World::RunFixedSteps() {
    fixed_accumulator_ += delta_time_;
    // A fixed step of 0.02 and a frame of 0.05 give two steps and carry about 0.01 over. The
    // tolerance takes a step that rounding left a hair short.
    while (fixed_accumulator_ + 1e-7 >= fixed_delta_time_) {
        fixed_accumulator_ -= fixed_delta_time_;
        RunPhase(&Component::FixedUpdate);
        for (auto& s : systems_) s->FixedStep(fixed_delta_time_);
    }
}

void World::RunStarts() {
    // Index loop: components created by a Start are set up in the same pass.
    for (size_t i = 0; i < components_.size(); ++i) {
        Component* c = components_[i];
        if (c && !c->started_ && c->enabled_state_) {
            c->started_ = true;
            c->Start();
        }
    }
}

// Takes a component through listing, OnCreate and OnEnable, doing only the steps still due, so it
// serves both the first activation and later ones. OnCreate runs once, even for a component whose
// own enabled flag is off.
void World::RegisterComponent(Component* c) {
    if (c->destroyed_) return;
    if (!c->in_world_list_) {
        c->in_world_list_ = true;
        c->world_slot_ = components_.size();
        components_.push_back(c);
    }
    if (!c->created_) {
        c->created_ = true;
        c->OnCreate();
    }
    if (c->destroyed_ || !c->object_ || c->object_->destroy_pending_) return;
    // Tested after OnCreate, which may have switched the component or its object off.
    if (c->enabled_ && !c->enabled_state_ && c->object_->ActiveInHierarchy()) {
        c->enabled_state_ = true;
        c->OnEnable();
    }
}

// ---- frame tasks --------------------------------------------------------------------------

void World::StartTask(Component* owner, Task task) {
    // The scheduler keeps the counter's address, so tasks must be stopped before their owner is
    // freed; TearDown and DestroyComponentNow do it.
    tasks_.Start(owner, &owner->live_tasks_, std::move(task));
}

void World::StopTasks(Component* owner) {
    // Most components own no task: nothing to look for (destruction stops every component's).
    if (owner->live_tasks_ == 0) return;
    tasks_.Stop(owner);
}

size_t World::RunningTaskCount() const {
    return tasks_.RunningCount();
}

// ---- delayed calls ------------------------------------------------------------------------

void World::Invoke(Component* owner, const std::string& method, float delay) {
    if (!owner || owner->destroyed_) return;
    // Looked up now, so that a wrong name is reported where it is asked for.
    const ComponentType* type = ComponentRegistry::Global().FindFor(*owner);
    const std::string where = owner->Object() ? " on \"" + owner->Object()->Name() + "\"" : "";
    if (!type) {
        Log::Warn("Invoke: \"" + method + "\" asked of a component" + where +
                  " whose type is not registered; nothing will be called");
        return;
    }
    auto m = type->methods.find(method);
    if (m == type->methods.end()) {
        Log::Warn("Invoke: " + type->name + where + " has no operation \"" + method +
                  "\" registered; nothing will be called");
        return;
    }
    delayed_calls_.Add(*owner, m->second, time_ + delay);
}

// ---- objects ------------------------------------------------------------------------------

SceneObject* World::CreateObject(std::string name, SceneObject* parent) {
    // A parent's scene decides; without a parent, or with one in no scene, the active scene is
    // used.
    Scene& s = parent && parent->GetScene() ? *parent->GetScene() : *active_;
    return s.CreateObject(std::move(name), parent);
}

namespace {
std::unique_ptr<SceneObject> CopyTree(
    const SceneObject& src, CloneMap& map,
    std::vector<std::pair<const ComponentType*, Component*>>& made);
}

// Copies the tree, then remaps its component fields, then links it and runs the lifecycle. A field
// may point at an object copied later, so remapping waits until the map is full.
SceneObject* World::Instantiate(const SceneObject& original, SceneObject* parent) {
    CloneMap map;
    std::vector<std::pair<const ComponentType*, Component*>> made;
    std::unique_ptr<SceneObject> copy = CopyTree(original, map, made);
    for (auto& [type, c] : made)
        for (const FieldInfo& f : type->fields) f.remap(*c, map);

    SceneObject* raw = copy.get();
    Scene& target = parent && parent->GetScene() ? *parent->GetScene() : *active_;
    if (parent) {
        raw->parent_ = parent;
        // The copies have no scene yet. The whole subtree needs one before its creation steps run,
        // since Attach and PropagateActivation reach the world through it.
        target.SetSceneRecursive(raw);
        parent->children_.push_back(std::move(copy));
    } else {
        target.AdoptRoot(std::move(copy));
    }
    if (target.Live() && raw->ActiveInHierarchy()) GoLiveTree(raw);
    return raw;
}

namespace {
std::unique_ptr<SceneObject> CopyTree(
    const SceneObject& src, CloneMap& map,
    std::vector<std::pair<const ComponentType*, Component*>>& made) {
    auto obj = std::make_unique<SceneObject>(src.Name());
    obj->SetActive(src.ActiveSelf());
    obj->SetLayer(src.Layer());
    obj->SetLocalPosition(src.LocalPosition());
    obj->SetLocalRotation(src.LocalRotation());
    obj->SetLocalScale(src.LocalScale());
    map.Add(&src, obj.get());
    for (size_t i = 0; i < src.ComponentCount(); ++i) {
        const Component* c = src.ComponentAt(i);
        const ComponentType* type = ComponentRegistry::Global().FindFor(*c);
        if (!type || !type->clone) {
            Log::Error("Instantiate: a component of " + src.Name() +
                       " has no registered copy; it is left out");
            continue;
        }
        std::unique_ptr<Component> cc = type->clone(*c);
        map.Add(c, cc.get());
        made.emplace_back(type, cc.get());
        obj->AddComponentOwned(std::move(cc));  // no scene yet: no lifecycle here
    }
    for (size_t i = 0; i < src.ChildCount(); ++i) {
        obj->AdoptChild(CopyTree(*src.Child(i), map, made));
    }
    return obj;
}
}  // namespace

void World::GoLiveTree(SceneObject* root) {
    std::vector<Component*> all;
    // Listed before any OnCreate runs. Components added meanwhile are left to Attach, and those of
    // inactive objects to PropagateActivation.
    CollectComponents(root, all);
    for (Component* c : all)
        if (c->Alive() && c->object_->ActiveInHierarchy()) RegisterComponent(c);
}

void World::GoLive(Scene& scene) {
    // Set first, so that components attached by a creation step find a world.
    scene.world_ = this;
    // Snapshot the roots: creation steps may create further objects.
    std::vector<SceneObject*> roots;
    for (size_t i = 0; i < scene.RootCount(); ++i) roots.push_back(scene.Root(i));
    for (SceneObject* r : roots) {
        if (!r->Alive()) continue;
        if (r->ActiveInHierarchy()) GoLiveTree(r);
    }
}

void World::Destroy(SceneObject* obj) {
    if (!obj || obj->destroy_pending_) return;
    // Only queued; duplicates do no harm, as DestroyPending skips objects already gone or torn
    // down.
    pending_destroy_.emplace_back(obj);
}

void World::Destroy(Component* c) {
    if (c) pending_component_destroy_.emplace_back(c);
}

void World::DestroyImmediate(SceneObject* obj) {
    if (obj && obj->Alive()) DestroyNow(obj);
}

void World::DestroyNow(SceneObject* obj) {
    TearDown(obj);
    Release(obj);
}

void World::TearDown(SceneObject* obj) {
    // From here Destroy ignores this object, and components attached to it or activation changes
    // on it start nothing.
    obj->destroy_pending_ = true;
    std::vector<Component*> all;
    CollectComponents(obj, all);
    std::vector<SceneObject*> objs;
    // Every OnDisable in this list runs before the first OnDestroy.
    for (Component* c : all) {
        if (c->enabled_state_) {
            c->enabled_state_ = false;
            StopTasks(c);
            c->OnDisable();
        }
    }
    for (Component* c : all) {
        // For instance, a child queued before its parent has already been torn down.
        if (c->destroyed_) continue;
        c->destroyed_ = true;
        // Stops again, because OnDisable may have started a task, or the component was already
        // disabled.
        StopTasks(c);
        // Only a component that had its OnCreate gets an OnDestroy.
        if (c->created_) c->OnDestroy();
    }
    // No list may keep a pointer into the memory that goes now.
    for (Component* c : all) ForgetComponent(c);
}

void World::Release(SceneObject* obj) {
    std::unique_ptr<SceneObject> owned;
    if (SceneObject* p = obj->parent_) {
        auto& sib = p->children_;
        auto it = std::find_if(sib.begin(), sib.end(), [obj](auto& q) { return q.get() == obj; });
        if (it != sib.end()) {
            // Ownership leaves the list before the object is freed, so destructors find a list
            // without it.
            owned = std::move(*it);
            sib.erase(it);
        }
    } else if (Scene* s = obj->scene_) {
        owned = s->Detach(obj);
    }
    PW_CHECK(owned,
             "a destroyed object \"" + obj->Name() + "\" is in no list of its parent or scene");
    owned.reset();
}

void World::DestroyComponentNow(Component* c) {
    if (c->destroyed_) return;
    if (c->enabled_state_) {
        c->enabled_state_ = false;
        StopTasks(c);
        c->OnDisable();
    }
    c->destroyed_ = true;
    StopTasks(c);
    if (c->created_) c->OnDestroy();
    ForgetComponent(c);
    SceneObject* o = c->object_;
    auto& list = o->components_;
    auto it = std::find_if(list.begin(), list.end(), [c](auto& p) { return p.get() == c; });
    if (it != list.end()) {
        c->Expire();
        list.erase(it);
    }
}

// The whole tree moves from its root; it stays in the same world, so no lifecycle step runs here.
void World::DontDestroyOnLoad(SceneObject* obj) {
    if (!obj) return;
    while (obj->parent_) obj = obj->parent_;
    Scene* s = obj->scene_;
    if (!s || s == persistent_.get()) return;
    auto owned = s->Detach(obj);
    if (owned) persistent_->AdoptRoot(std::move(owned));
}

void World::ForEachLiveComponent(const std::function<void(Component*)>& f) const {
    std::vector<Component*> all;
    for (const Scene* s : {active_.get(), persistent_.get()})
        for (size_t i = 0; i < s->RootCount(); ++i) CollectComponents(s->Root(i), all);
    for (Component* c : all)
        if (!c->destroyed_) f(c);
}

SceneObject* World::FindByName(const std::string& name) const {
    for (const Scene* s : {active_.get(), persistent_.get()})
        for (size_t i = 0; i < s->RootCount(); ++i)
            if (SceneObject* f = FindNamed(s->Root(i), name)) return f;
    return nullptr;
}

// ---- scenes -------------------------------------------------------------------------------

Scene& World::NewScene(const std::string& name) {
    // An earlier load that finishes later must not replace this scene.
    DropWaitingLoads();
    for (auto& h : load_hooks_) h(name);
    SwitchScene(std::make_unique<Scene>(name));
    return *active_;
}

void World::ActivateScene(std::unique_ptr<Scene> scene) {
    if (!scene) return;
    DropWaitingLoads();
    SwitchScene(std::move(scene));
}

bool World::LoadScene(const std::string& name) {
    if (!factory_) {
        last_load_error_ = "no scene factory to load \"" + name + "\"";
        Log::Error(last_load_error_);
        return false;
    }
    for (auto& h : load_hooks_) h(name);
    std::string error;
    // Built before anything is dropped: if it fails, the running scene and waiting loads stay as
    // they were.
    std::unique_ptr<Scene> scene = factory_(name, error);
    if (!scene) {
        last_load_error_ = error.empty() ? "scene \"" + name + "\" could not be loaded" : error;
        Log::Error(last_load_error_);
        return false;
    }
    DropWaitingLoads();
    // Switching inside a frame would free components whose steps may still be on the stack.
    if (in_frame_) {
        next_scene_ = std::move(scene);
    } else {
        // Between frames the switch is the end of one: what the new scene's creation steps
        // destroyed goes with it, as after a switch at a frame's end.
        SwitchScene(std::move(scene));
        DestroyPending();
    }
    return true;
}

void World::LoadSceneAsync(const std::string& name) {
    if (!factory_) {
        last_load_error_ = "no scene factory to load \"" + name + "\"";
        Log::Error(last_load_error_);
        return;
    }
    // Unlike LoadScene, this gives up a waiting load at once, before the new one's outcome is
    // known.
    DropWaitingLoads();
    for (auto& h : load_hooks_) h(name);
    pending_name_ = name;
    // The worker shares nothing with the world: it gets its own copy of the factory and hands
    // everything back through the future.
    pending_load_ = std::async(std::launch::async, [factory = factory_, name]() {
        BackgroundLoad out;
        // Exists while the factory runs, so that the textures it used can be listed and decoded on
        // the worker. Those decoded are noted, for CollectDroppedLoads to undo if the load is
        // dropped.
        AssetUseRecord used;
        out.scene = factory(name, out.error);
        if (out.scene)
            for (const auto& texture : used.Uses().Of<Texture>())
                if (texture->DecodeAhead()) out.decoded.push_back(texture);
        return out;
    });
}

void World::DropWaitingLoads() {
    // Kept aside instead of destroyed, since the destructor would block until the worker ends. A
    // scene in next_scene_ never went live, so no callbacks are owed.
    if (pending_load_.valid()) dropped_loads_.push_back(std::move(pending_load_));
    next_scene_.reset();
}

void World::CollectDroppedLoads(bool wait) {
    // A future from std::async waits for its worker when destroyed, so only finished ones go.
    for (size_t i = 0; i < dropped_loads_.size();) {
        auto& f = dropped_loads_[i];
        if (wait) f.wait();
        if (f.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            ++i;
            continue;
        }
        BackgroundLoad load = f.get();
        dropped_loads_.erase(dropped_loads_.begin() + static_cast<std::ptrdiff_t>(i));
        load.scene.reset();
        for (const auto& texture : load.decoded) texture->ForgetDecodeAhead();
    }
}

void World::FinishFrame() {
    for (auto& s : systems_) s->EndFrame();

    DestroyPending();

    CollectDroppedLoads(false);
    if (pending_load_.valid() &&
        pending_load_.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        BackgroundLoad load = pending_load_.get();
        if (load.scene) {
            next_scene_ = std::move(load.scene);
        } else {
            // A failed load leaves the current scene running.
            last_load_error_ = load.error.empty()
                                   ? "scene \"" + pending_name_ + "\" could not be loaded"
                                   : load.error;
            Log::Error(last_load_error_);
        }
    }
    if (next_scene_) {
        // The move empties next_scene_ first. in_frame_ is still set, so a LoadScene from a
        // creation step fills it again and is switched in at a later frame's end.
        SwitchScene(std::move(next_scene_));
        // What the new scene's creation steps destroyed goes with this frame, too: the frame
        // ends with the scene as it will run.
        DestroyPending();
    }
}

void World::DestroyPending() {
    // Deferred destruction; objects destroyed by an OnDestroy go in the same pass. Every object
    // is torn down first (its components' last steps run while the others still exist); then
    // each list that held some of them is swept once, so many removals cost one pass, not one
    // search each.
    std::vector<SceneObject*> torn;
    for (size_t i = 0; i < pending_destroy_.size(); ++i) {
        SceneObject* o = pending_destroy_[i].get();
        if (!o || o->destroy_pending_) continue;
        TearDown(o);
        torn.push_back(o);
    }
    // Cleared before the release, so what a destructor queues is kept for the next pass.
    pending_destroy_.clear();
    if (!torn.empty()) ReleaseTorn(torn);
    // Components come after objects: one that went with its object reads as null here.
    for (size_t i = 0; i < pending_component_destroy_.size(); ++i)
        if (Component* c = pending_component_destroy_[i].get()) DestroyComponentNow(c);
    pending_component_destroy_.clear();
    Compact();
}

void World::ReleaseTorn(const std::vector<SceneObject*>& torn) {
    // An object under another torn-down object goes with that one's subtree.
    std::vector<SceneObject*> tops;
    // If A and its child B are both torn down, only A is kept: freeing A frees B.
    for (SceneObject* o : torn) {
        bool covered = false;
        for (SceneObject* p = o->parent_; p && !covered; p = p->parent_)
            covered = p->destroy_pending_;
        if (!covered) tops.push_back(o);
    }
    // The lists that hold them: parents' children and scenes' roots, each swept once.
    std::vector<std::unique_ptr<SceneObject>> gone;
    auto sweep = [&gone](std::vector<std::unique_ptr<SceneObject>>& list) {
        // Survivors keep their order among siblings. The others are moved aside, so no destructor
        // runs until every list is swept.
        auto keep = std::stable_partition(list.begin(), list.end(),
                                          [](const auto& q) { return !q->destroy_pending_; });
        for (auto it = keep; it != list.end(); ++it) gone.push_back(std::move(*it));
        list.erase(keep, list.end());
    };
    std::vector<SceneObject*> parents;
    std::vector<Scene*> scenes;
    for (SceneObject* o : tops) {
        if (SceneObject* p = o->parent_) {
            if (std::find(parents.begin(), parents.end(), p) == parents.end()) parents.push_back(p);
        } else if (Scene* sc = o->scene_) {
            if (std::find(scenes.begin(), scenes.end(), sc) == scenes.end()) scenes.push_back(sc);
        }
    }
    for (SceneObject* p : parents) sweep(p->children_);
    for (Scene* sc : scenes) sweep(sc->roots_);
    gone.clear();  // the memory goes here, subtrees with it
}

void World::ForgetComponent(Component* c) {
    if (!c->in_world_list_) return;
    c->in_world_list_ = false;
    components_dirty_ = true;
    if (PW_CHECK(c->world_slot_ < components_.size() && components_[c->world_slot_] == c,
                 "a component's place in the world's list is out of step")) {
        // Nulled, not erased: a phase may be looping over the list by index, and other slots must
        // keep their numbers.
        components_[c->world_slot_] = nullptr;
        return;
    }
    // The list must not keep a pointer to a component that is going.
    std::replace(components_.begin(), components_.end(), c, static_cast<Component*>(nullptr));
}

void World::Compact() {
    if (components_dirty_) {
        components_.erase(std::remove(components_.begin(), components_.end(), nullptr),
                          components_.end());
        // Closing gaps shifts slots: in [A, null, B], B goes from 2 to 1 and must be told, or
        // ForgetComponent would look in the wrong place.
        for (size_t i = 0; i < components_.size(); ++i) components_[i]->world_slot_ = i;
        components_dirty_ = false;
    }
    tasks_.Compact();
}

void World::DestroyScene(std::unique_ptr<Scene>& scene) {
    if (!scene) return;
    // Systems hear of it while the scene's objects still exist.
    for (auto& s : systems_) s->SceneUnloading(*scene);
    while (scene->RootCount() > 0) DestroyNow(scene->Root(scene->RootCount() - 1));
    scene.reset();
    Compact();
}

void World::SwitchScene(std::unique_ptr<Scene> next) {
    DestroyScene(active_);
    delayed_calls_.DropDead();
    active_ = std::move(next);
    // Comes after active_ is set, so objects made by creation steps land in the new scene.
    GoLive(*active_);
}

}  // namespace pw
