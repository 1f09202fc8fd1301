// The frame loop's rules that the game relies on: lifecycle order, set-up of objects created
// mid-frame, frame tasks and their waits, destruction, finding, surviving objects and scene loads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/scene/registry.h"

namespace pw {
namespace {

// Drives a World frame by frame and compares what its components did, and in which order, with an
// expected trace. Components append a line such as "a.update" to this shared list from their
// lifecycle steps, and a test drains it and checks the lines noted since the last drain. Scene
// tests plug in a factory that builds small scenes, some on a worker thread, and run frames until
// the world has switched. The list has no lock: building a scene writes nothing to it, because the
// creation steps run when the scene becomes active. Delayed calls add the game time to their
// lines, and the transform tests use a World without the trace.
std::vector<std::string> g_log;

class Probe : public Component {
  public:
    std::string tag = "p";
    void OnCreate() override { g_log.push_back(tag + ".create"); }
    void OnEnable() override { g_log.push_back(tag + ".enable"); }
    void Start() override { g_log.push_back(tag + ".start"); }
    void FixedUpdate() override { g_log.push_back(tag + ".fixed"); }
    void Update() override {
        g_log.push_back(tag + ".update");
        // The step is noted before the hook runs, so whatever the hook causes stands after
        // "a.update" in the trace. The test for an empty function is needed because calling one
        // throws.
        if (on_update) on_update(*this);
    }
    void LateUpdate() override { g_log.push_back(tag + ".late"); }
    void OnDisable() override { g_log.push_back(tag + ".disable"); }
    void OnDestroy() override { g_log.push_back(tag + ".destroy"); }
    std::function<void(Probe&)> on_update;
};

// The create and enable lines of such a probe read "p.create" and "p.enable" whatever tag is asked
// for, so most tests drain the log once after set-up and compare from there.
Probe* AddProbe(World& w, const std::string& tag, SceneObject* parent = nullptr) {
    SceneObject* o = w.CreateObject(tag, parent);
    Probe* p = o->AddComponent<Probe>();
    // Creation steps ran inside AddComponent with the default tag; rename for later steps.
    p->tag = tag;
    return p;
}

// Copies the trace and empties it, so that each expectation covers just the steps since the
// previous drain. A forgotten drain shows up as extra lines at the front of the next comparison.
std::vector<std::string> Take() {
    auto out = g_log;
    g_log.clear();
    return out;
}

class WorldTest : public ::testing::Test {
  protected:
    // The trace is global and outlives a test, so lines left by an earlier one would otherwise
    // stand before the first expectation here.
    void SetUp() override { g_log.clear(); }
    World world;
};

TEST_F(WorldTest, LifecycleOrderOverFrames) {
    AddProbe(world, "a");
    EXPECT_EQ(Take(), (std::vector<std::string>{"p.create", "p.enable"}));
    world.Frame(0.02f);  // one physics step, but physics steps only reach set-up components
    EXPECT_EQ(Take(), (std::vector<std::string>{"a.start", "a.update", "a.late"}));
    // The first frame used up its physics step although no component was ready for it. Had that
    // 0.02 s stayed owed, this frame would note two "a.fixed" lines instead of one.
    world.Frame(0.02f);
    EXPECT_EQ(Take(), (std::vector<std::string>{"a.fixed", "a.update", "a.late"}));
    world.Frame(0.01f);  // half a step owed: no physics this frame
    EXPECT_EQ(Take(), (std::vector<std::string>{"a.update", "a.late"}));
    world.Frame(0.05f);  // 0.06 s owed: three steps
    EXPECT_EQ(Take(),
              (std::vector<std::string>{"a.fixed", "a.fixed", "a.fixed", "a.update", "a.late"}));
}

TEST_F(WorldTest, ObjectCreatedMidFrameIsSetUpBeforeItsFirstUpdate) {
    Probe* a = AddProbe(world, "a");
    bool spawned = false;
    a->on_update = [&](Probe&) {
        // The hook runs in both frames below; without the flag the second one would create another
        // b and add its create and enable lines.
        if (!spawned) {
            spawned = true;
            AddProbe(world, "b");
        }
    };
    Take();
    world.Frame(0.001f);
    // b was created and enabled during a's update, but runs no step of this frame.
    EXPECT_EQ(Take(),
              (std::vector<std::string>{"a.start", "a.update", "p.create", "p.enable", "a.late"}));
    // Set-up is a pass of its own ahead of all updates, so "b.start" comes even before "a.update"
    // although a is the older object.
    world.Frame(0.001f);
    EXPECT_EQ(Take(),
              (std::vector<std::string>{"b.start", "a.update", "b.update", "a.late", "b.late"}));
}

TEST_F(WorldTest, ActivationRunsEnableAndDisableAndDefersSetUp) {
    Probe* a = AddProbe(world, "a");
    SceneObject* child = world.CreateObject("child", a->Object());
    // Must come before the component is added. On an active object the creation steps would run
    // inside AddComponent and be noted under the default tag; here they wait, and by then the tag
    // is "c".
    child->SetActive(false);
    Probe* c = child->AddComponent<Probe>();
    c->tag = "c";
    Take();
    world.Frame(0.001f);
    EXPECT_EQ(Take(), (std::vector<std::string>{"a.start", "a.update", "a.late"}));
    child->SetActive(true);  // first activation: creation steps now
    EXPECT_EQ(Take(), (std::vector<std::string>{"c.create", "c.enable"}));
    // The child keeps its own active flag and is off just because its parent is. That is why
    // switching the parent back on enables both again without touching the child.
    a->Object()->SetActive(false);  // parent off: both go
    EXPECT_EQ(Take(), (std::vector<std::string>{"a.disable", "c.disable"}));
    EXPECT_FALSE(child->ActiveInHierarchy());
    a->Object()->SetActive(true);
    EXPECT_EQ(Take(), (std::vector<std::string>{"a.enable", "c.enable"}));
    // c was created and enabled earlier but has not been through a set-up pass yet, so its start
    // comes now. a had its start in the first frame, and being switched off and on does not bring
    // a second one.
    world.Frame(0.001f);
    EXPECT_EQ(Take(),
              (std::vector<std::string>{"c.start", "a.update", "c.update", "a.late", "c.late"}));
}

// ---- frame tasks ----------------------------------------------------------------------------

struct Guard {
    // True exactly while the guard exists. Held as a local of a coroutine, it turns false when the
    // coroutine's frame is destroyed, even if the task is suspended at a wait and does not run to
    // its end.
    bool* flag;
    explicit Guard(bool* f) : flag(f) { *flag = true; }
    ~Guard() { *flag = false; }
};

// Endless, so it ends only from outside. The pointer is kept in the coroutine's frame, so the
// vector has to live as long as the task can still be resumed.
Task CountFrames(std::vector<long long>* frames) {
    for (;;) {
        frames->push_back(World::Current()->FrameCount());
        g_log.push_back("task");
        co_await WaitFrame();
    }
}

Task Guarded(bool* flag, int* steps) {
    // Lives in the coroutine's frame across the waits. The loop has no exit, so its destructor
    // runs when the frame itself is destroyed.
    Guard g(flag);
    for (;;) {
        ++*steps;
        co_await WaitFrame();
    }
}

Task WaitThenMark(float seconds, std::vector<double>* marks) {
    co_await WaitSeconds(seconds);
    marks->push_back(World::Current()->Time());
}

TEST_F(WorldTest, TaskRunsAtOnceThenAfterUpdatesEachFrame) {
    Probe* a = AddProbe(world, "a");
    std::vector<long long> frames;
    a->StartTask(CountFrames(&frames));
    EXPECT_EQ(frames, (std::vector<long long>{0}));  // ran at once, up to its first wait
    // Drops the creation lines and also the "task" line noted while StartTask ran the first step.
    Take();
    world.Frame(0.001f);
    EXPECT_EQ(Take(), (std::vector<std::string>{"a.start", "a.update", "task", "a.late"}));
    world.Frame(0.001f);
    EXPECT_EQ(frames, (std::vector<long long>{0, 1, 2}));
}

TEST_F(WorldTest, WaitSecondsEndsInFirstFrameAtOrPastTheTime) {
    Probe* a = AddProbe(world, "a");
    std::vector<double> marks;
    a->StartTask(WaitThenMark(0.1f, &marks));
    // 0.025f is exactly a quarter of 0.1f in binary, so the fourth frame reaches the time without
    // a rounding gap. The fifth frame shows that the task does not mark a second time.
    for (int i = 0; i < 5; ++i) world.Frame(0.025f);  // 0.1 s is reached in the fourth frame
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_NEAR(marks[0], 0.1, 1e-6);

    // A zero wait still waits for the next frame.
    marks.clear();
    a->StartTask(WaitThenMark(0.f, &marks));
    EXPECT_TRUE(marks.empty());
    world.Frame(0.01f);
    EXPECT_EQ(marks.size(), 1u);
}

TEST_F(WorldTest, TaskEndsWithItsComponentAndReleasesItsGuard) {
    struct Case {
        const char* name;
        std::function<void(World&, Probe*)> end;
    };
    std::vector<Case> cases = {
        {"disable component", [](World&, Probe* p) { p->SetEnabled(false); }},
        {"deactivate object", [](World&, Probe* p) { p->Object()->SetActive(false); }},
        {"destroy now", [](World& w, Probe* p) { w.DestroyImmediate(p->Object()); }},
        {"stop all", [](World&, Probe* p) { p->StopAllTasks(); }},
    };
    for (auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        Probe* a = AddProbe(world, "a");
        // Reads as false once the object is destroyed. The raw pointer to the probe dangles after
        // the "destroy now" case, so the clean-up at the end of the loop goes by this reference
        // instead.
        Ref<SceneObject> obj(a->Object());
        bool held = false;
        int steps = 0;
        a->StartTask(Guarded(&held, &steps));
        world.Frame(0.01f);
        EXPECT_TRUE(held);
        // One step ran inside StartTask, up to the first wait, and one in the frame.
        EXPECT_EQ(steps, 2);
        tc.end(world, a);
        // Checked before another frame runs: the coroutine has to be torn down inside the call
        // that ended it, not at some later pass of the frame loop.
        EXPECT_FALSE(held);
        world.Frame(0.01f);
        EXPECT_EQ(steps, 2);
        if (obj) world.DestroyImmediate(obj.get());
    }
    EXPECT_EQ(world.RunningTaskCount(), 0u);
}

// Holds a guard and runs `step` at every step, counting the steps that went to their end.
Task Stepper(bool* held, int* steps, std::function<void()> step) {
    Guard g(held);
    for (;;) {
        // May stop this very task or destroy the component it belongs to. The coroutine's frame
        // has to stay alive regardless, since the count and the wait below still use it.
        step();
        ++*steps;
        co_await WaitFrame();
    }
}

// Has no wait, so it runs to its end inside StartTask and its action happens in the middle of the
// step of whichever task started it. The function is taken by value, which keeps it in the
// coroutine's own frame.
Task Once(std::function<void()> act) {
    act();
    co_return;
}

// A task stopped while it runs (by itself, or by a task it started) finishes its step, then ends
// at its wait: it is not resumed again and its guard is released.
TEST_F(WorldTest, TaskStoppedWhileItRunsEndsAtItsNextWait) {
    struct Case {
        const char* name;
        std::function<void(World&, Probe* self, Probe* other)> act;
    };
    // Turns an action on the outer task's probe into one carried out by a second task, started on
    // the other probe from within the outer task's step. The action is captured by value because
    // the parameter is gone by the time the returned function runs; the world may be captured by
    // reference because the inner task is finished when StartTask returns.
    auto inner = [](std::function<void(World&, Probe*)> f) {
        return [f](World& w, Probe* self, Probe* other) {
            other->StartTask(Once([&w, f, self] { f(w, self); }));
        };
    };
    std::vector<Case> cases = {
        {"disables its component", [](World&, Probe* p, Probe*) { p->SetEnabled(false); }},
        {"deactivates its object", [](World&, Probe* p, Probe*) { p->Object()->SetActive(false); }},
        {"destroys its object now",
         [](World& w, Probe* p, Probe*) { w.DestroyImmediate(p->Object()); }},
        {"stops its own tasks", [](World&, Probe* p, Probe*) { p->StopAllTasks(); }},
        {"replaces the scene at once", [](World& w, Probe*, Probe*) { w.NewScene("next"); }},
        {"inner task deactivates the outer's object",
         inner([](World&, Probe* p) { p->Object()->SetActive(false); })},
        {"inner task disables the outer's component",
         inner([](World&, Probe* p) { p->SetEnabled(false); })},
        {"inner task destroys the outer's object now",
         inner([](World& w, Probe* p) { w.DestroyImmediate(p->Object()); })},
        {"inner task stops the outer's tasks", inner([](World&, Probe* p) { p->StopAllTasks(); })},
    };
    for (auto& tc : cases) {
        for (bool at_start : {true, false}) {
            SCOPED_TRACE(std::string(tc.name) + (at_start ? ", in its first step" : ", later"));
            Probe* self = AddProbe(world, "self");
            Probe* other = AddProbe(world, "other");
            Ref<SceneObject> obj(self->Object()), other_obj(other->Object());
            bool held = false;
            int steps = 0;
            // Picks the step that acts. With a frame count of 0, a trigger of 0 matches while
            // StartTask runs the first step, and a trigger of 1 matches the second step, inside
            // the next frame.
            const long long trigger = world.FrameCount() + (at_start ? 0 : 1);
            self->StartTask(Stepper(&held, &steps, [&, self, other] {
                if (world.FrameCount() == trigger) tc.act(world, self, other);
            }));
            // When the first step stopped the task, the guard is already released as StartTask
            // returns; otherwise the task is waiting and still holds it.
            EXPECT_EQ(held, !at_start);
            world.Frame(0.01f);
            EXPECT_FALSE(held);
            world.Frame(0.01f);
            world.Frame(0.01f);
            // The acting step is counted too, because it finishes before the task ends. The two
            // further frames would raise the count if the task were resumed again.
            EXPECT_EQ(steps, at_start ? 1 : 2);
            EXPECT_EQ(world.RunningTaskCount(), 0u);
            // Some cases destroy the object themselves or replace the whole scene, so the
            // references tell which of the two are left to remove before the next case.
            for (auto* o : {obj.get(), other_obj.get()})
                if (o) world.DestroyImmediate(o);
        }
    }
}

TEST_F(WorldTest, TaskOnInactiveComponentDoesNotStart) {
    Probe* a = AddProbe(world, "a");
    a->SetEnabled(false);
    std::vector<long long> frames;
    // CountFrames notes a frame in its very first step, so an empty list shows that not even that
    // step ran. Calling the coroutine just makes the task; its body begins with StartTask.
    a->StartTask(CountFrames(&frames));
    EXPECT_TRUE(frames.empty());
    EXPECT_EQ(world.RunningTaskCount(), 0u);
}

// ---- destruction and finding ----------------------------------------------------------------

TEST_F(WorldTest, DeferredDestructionWaitsForTheEndOfTheFrame) {
    Probe* a = AddProbe(world, "a");
    Probe* b = AddProbe(world, "b");
    Ref<SceneObject> bref(b->Object());
    a->on_update = [&](Probe&) {
        if (bref) world.Destroy(bref.get());
    };
    Take();
    world.Frame(0.001f);
    // b still ran its steps in the frame it was destroyed in.
    EXPECT_EQ(Take(), (std::vector<std::string>{"a.start", "b.start", "a.update", "b.update",
                                                "a.late", "b.late", "b.disable", "b.destroy"}));
    EXPECT_FALSE(bref);
}

TEST_F(WorldTest, ImmediateDestructionTakesTheSubtreeAtOnce) {
    Probe* a = AddProbe(world, "a");
    Probe* c = AddProbe(world, "c", a->Object());
    Ref<Probe> cref(c);
    Take();
    // The whole subtree is disabled first, parent before child, and then destroyed in the same
    // order. A component's disable step therefore runs while the others of the subtree are not yet
    // destroyed.
    world.DestroyImmediate(a->Object());
    EXPECT_EQ(Take(),
              (std::vector<std::string>{"a.disable", "c.disable", "a.destroy", "c.destroy"}));
    EXPECT_FALSE(cref);
    EXPECT_EQ(world.ActiveScene().RootCount(), 0u);
    world.Frame(0.01f);
    EXPECT_TRUE(Take().empty());
}

TEST_F(WorldTest, FindByNameSeesOnlyActiveObjects) {
    SceneObject* parent = world.CreateObject("Panel");
    SceneObject* child = world.CreateObject("Button", parent);
    EXPECT_EQ(world.FindByName("Button"), child);
    // The button's own flag stays on; it drops out of the search because an object above it is
    // off.
    parent->SetActive(false);
    EXPECT_EQ(world.FindByName("Button"), nullptr);
    EXPECT_EQ(world.FindByName("Panel"), nullptr);
    parent->SetActive(true);
    child->SetActive(false);
    EXPECT_EQ(world.FindByName("Button"), nullptr);
    EXPECT_EQ(world.FindByName("Panel"), parent);
}

TEST_F(WorldTest, FindObjectsOfTypeSkipsInactiveUnlessAsked) {
    Probe* a = AddProbe(world, "a");
    Probe* b = AddProbe(world, "b");
    b->Object()->SetActive(false);
    // Never active: created inactive, and an inactive child of a loaded scene.
    SceneObject* off = world.CreateObject("off");
    off->SetActive(false);
    Probe* c = off->AddComponent<Probe>();
    // Built apart from the world, so its probes do not count until the scene is activated. The
    // search before that finds four: a, b, c and the keeper.
    auto loaded = std::make_unique<Scene>("loaded");
    SceneObject* panel = loaded->CreateObject("Panel");
    panel->AddComponent<Probe>();
    SceneObject* hidden = loaded->CreateObject("Hidden", panel);
    hidden->SetActive(false);
    Probe* d = hidden->AddComponent<Probe>();
    loaded->CreateTemplate("T")->AddComponent<Probe>();  // templates never count
    Probe* keeper = AddProbe(world, "keeper");
    world.DontDestroyOnLoad(keeper->Object());
    keeper->Object()->SetActive(false);

    EXPECT_EQ(world.FindObjectOfType<Probe>(), a);
    EXPECT_EQ(world.FindObjectsOfType<Probe>().size(), 1u);
    auto all = world.FindObjectsOfType<Probe>(true);
    EXPECT_EQ(all.size(), 4u);
    for (Probe* p : {a, b, c, keeper}) EXPECT_NE(std::find(all.begin(), all.end(), p), all.end());

    // Destroys the old scene with a, b and c, whose pointers must not be used from here on. The
    // keeper was moved out of that scene and stays, although it is inactive.
    world.ActivateScene(std::move(loaded));
    all = world.FindObjectsOfType<Probe>(true);
    EXPECT_EQ(all.size(), 3u);  // the panel's, its hidden child's and the keeper's
    EXPECT_NE(std::find(all.begin(), all.end(), d), all.end());
    EXPECT_NE(std::find(all.begin(), all.end(), keeper), all.end());
    EXPECT_EQ(world.FindObjectOfType<Probe>(), panel->GetComponent<Probe>());
    EXPECT_EQ(world.FindObjectsOfType<Probe>().size(), 1u);

    // A destroyed one is gone at once, even when it was never active.
    world.DestroyImmediate(hidden);
    EXPECT_EQ(world.FindObjectsOfType<Probe>(true).size(), 2u);
}

// ---- scenes ---------------------------------------------------------------------------------

std::unique_ptr<Scene> BuildScene(const std::string& name, std::string& error) {
    // The one name that fails. A factory reports failure with a null scene and a reason in the
    // error text, and the world then keeps the scene it has.
    if (name == "missing") {
        error = "scenes/missing.json: no such file";
        return nullptr;
    }
    auto s = std::make_unique<Scene>(name);
    SceneObject* o = s->CreateObject("Root-" + name);
    // The tag is set before the scene is active, and so before the creation steps. They are noted
    // as "two.create" and not "p.create", unlike those of a probe added to a running world.
    o->AddComponent<Probe>()->tag = name;
    return s;
}

TEST_F(WorldTest, SurvivingObjectsOutliveSceneLoads) {
    world.SetSceneFactory(BuildScene);
    std::vector<std::string> hooks;
    world.AddSceneLoadHook([&](const std::string& n) { hooks.push_back(n); });
    ASSERT_TRUE(world.LoadScene("one"));
    Probe* keeper = AddProbe(world, "keeper");
    world.DontDestroyOnLoad(keeper->Object());
    Ref<SceneObject> root(world.FindByName("Root-one"));
    ASSERT_TRUE(root);
    Take();
    ASSERT_TRUE(world.LoadScene("two"));
    // The old scene is torn down before the new one's creation steps run, as the trace below
    // shows. The surviving keeper notes nothing, so it is neither disabled nor enabled again by
    // the switch.
    EXPECT_FALSE(root);
    EXPECT_TRUE(world.FindByName("keeper"));
    EXPECT_TRUE(world.FindByName("Root-two"));
    EXPECT_EQ(Take(),
              (std::vector<std::string>{"one.disable", "one.destroy", "two.create", "two.enable"}));
    EXPECT_EQ(hooks, (std::vector<std::string>{"one", "two"}));
    EXPECT_FALSE(world.LoadScene("missing"));
    EXPECT_TRUE(world.FindByName("Root-two"));  // a failed load keeps the scene
}

// A component of the arriving scene that removes its own object on creation (as a second copy
// of a surviving object does) is gone by the end of the frame that brought the scene.
class SelfRemover : public Component {
  public:
    // Runs while the world is switching scenes at the end of a frame. The request is a deferred
    // one, so the frame has to carry out destructions after the switch as well, or the object
    // would still be found afterwards.
    void OnCreate() override { World::Current()->Destroy(Object()); }
};

TEST_F(WorldTest, WhatANewScenesCreationDestroysGoesWithTheSwitchFrame) {
    world.SetSceneFactory([](const std::string& name, std::string&) {
        auto s = std::make_unique<Scene>(name);
        s->CreateObject("Copy")->AddComponent<SelfRemover>();
        s->CreateObject("Stays");
        return s;
    });
    Probe* a = AddProbe(world, "a");
    a->on_update = [&](Probe&) { world.LoadScene("next"); };
    world.Frame(0.01f);
    EXPECT_TRUE(world.FindByName("Stays"));
    EXPECT_FALSE(world.FindByName("Copy"));
    // Inactive ones are included, so the component must really be gone and not just switched off.
    EXPECT_TRUE(world.FindObjectsOfType<SelfRemover>(true).empty());
}

TEST_F(WorldTest, LoadDuringAFrameSwitchesAtItsEnd) {
    world.SetSceneFactory(BuildScene);
    Probe* a = AddProbe(world, "a");
    a->on_update = [&](Probe&) { world.LoadScene("next"); };
    Take();
    world.Frame(0.001f);
    auto log = Take();
    // Stops the test before the index below could run past the end. The expected first three lines
    // are a.start, a.update and a.late.
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[2], "a.late");  // the frame finished before the switch
    EXPECT_TRUE(world.FindByName("Root-next"));
}

TEST_F(WorldTest, BackgroundLoadSwitchesAtAFrameBoundaryWhenReady) {
    world.SetSceneFactory(BuildScene);
    world.LoadSceneAsync("bg");
    EXPECT_TRUE(world.LoadPending());
    // The worker needs real time; the frames go on meanwhile and the old scene keeps running.
    for (int i = 0; i < 5000 && world.LoadPending(); ++i) {
        world.Frame(0.01f);
        // Asked again after the frame, because that frame may have been the one that switched. The
        // old scene's name is expected just while the load is still pending.
        if (world.LoadPending()) {
            EXPECT_EQ(world.ActiveScene().Name(), "Untitled");
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    EXPECT_FALSE(world.LoadPending());
    EXPECT_TRUE(world.FindByName("Root-bg"));
    EXPECT_EQ(world.ActiveScene().Name(), "bg");
}

// Runs frames until `done` holds, giving worker threads real time in between.
bool FramesUntil(World& w, const std::function<bool()>& done) {
    for (int i = 0; i < 5000; ++i) {
        if (done()) return true;
        w.Frame(0.01f);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The last frame of the loop may have met the condition, so it is asked once more before
    // giving up. If it holds from the beginning, no frame is run at all.
    return done();
}

// A scene factory whose "slow" scene waits until the test opens a gate (or a watchdog does, so
// that a main thread blocked on it fails the test instead of hanging it).
class GatedLoads {
  public:
    // The thread is started in the body, after the mutex, the condition and the flags it uses have
    // been initialised. It gives the gate ten seconds; the timed wait returns false just when the
    // gate is still closed at the end of them.
    GatedLoads() {
        watchdog_ = std::thread([this] {
            std::unique_lock lock(mutex_);
            if (!cv_.wait_for(lock, std::chrono::seconds(10), [this] { return open_; })) {
                open_ = true;
                opened_by_watchdog_ = true;
                cv_.notify_all();
            }
        });
    }
    // Opening first wakes the watchdog, so the join does not sit out the ten seconds. The join is
    // required because destroying a thread object that is still joinable terminates the program.
    ~GatedLoads() {
        Open();
        watchdog_.join();
    }
    void Open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        cv_.notify_all();
    }
    bool OpenedByWatchdog() {
        std::lock_guard lock(mutex_);
        return opened_by_watchdog_;
    }
    // The returned function keeps a pointer to this object, which therefore has to outlive every
    // build made through it.
    SceneFactory Factory() {
        return [this](const std::string& name, std::string& error) {
            if (name == "slow") {
                std::unique_lock lock(mutex_);
                // Blocks the thread that builds, which for a background load is a worker. Waiting
                // releases the mutex, so Open can still take it from the main thread.
                cv_.wait(lock, [this] { return open_; });
            }
            auto scene = BuildScene(name, error);
            // Null for the name that fails, which is neither counted as built nor given a
            // component. The count is atomic because workers raise it while the main thread reads
            // it.
            if (scene) {
                scene->Root(0)->AddComponent<Counted>();
                ++built;
            }
            return scene;
        };
    }
    // Scenes built, and components of built scenes freed since (dropped scenes' too).
    struct Counted : Component {
        ~Counted() override { ++freed; }
    };
    // Shared by all instances, since a component does not know which factory built it. A test that
    // reads it has to reset it first.
    static inline std::atomic<int> freed{0};
    std::atomic<int> built{0};

  private:
    // Guards the two flags below. The watchdog, the building threads and the test's own thread all
    // go through it.
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
    bool opened_by_watchdog_ = false;
    std::thread watchdog_;
};

// The latest request wins: a background load asked for while another is in flight replaces it
// without waiting for it, and so does a load at once; the replaced scene is built to its end
// and dropped unseen.
TEST_F(WorldTest, ANewerLoadReplacesABackgroundLoadInFlightWithoutWaitingForIt) {
    struct Case {
        const char* name;
        std::function<void(World&)> replace;
        const char* shown;  // the scene active in the end
    };
    std::vector<Case> cases = {
        {"background load", [](World& w) { w.LoadSceneAsync("fast"); }, "fast"},
        {"load at once", [](World& w) { EXPECT_TRUE(w.LoadScene("fast")); }, "fast"},
        {"failing background load", [](World& w) { w.LoadSceneAsync("missing"); }, "Untitled"},
    };
    for (auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        LogCapture log;
        World w;
        GatedLoads loads;
        GatedLoads::freed = 0;
        w.SetSceneFactory(loads.Factory());
        w.LoadSceneAsync("slow");
        // "slow" is still held at the closed gate here. An implementation that waited for it would
        // be let go by the watchdog after ten seconds and then fail the next check.
        tc.replace(w);
        EXPECT_FALSE(loads.OpenedByWatchdog());  // the main thread did not wait for "slow"
        ASSERT_TRUE(FramesUntil(w, [&] { return !w.LoadPending(); }));
        EXPECT_EQ(w.ActiveScene().Name(), tc.shown);
        loads.Open();
        // The scene on show keeps its own counted component alive, so a count of one can come only
        // from the dropped scene. Frames go on running in the meantime.
        ASSERT_TRUE(FramesUntil(w, [&] { return GatedLoads::freed == 1; }));  // "slow" dropped
        // "slow" is built to its end in each case. "fast" makes it two, while "missing" yields no
        // scene and leaves it at one.
        EXPECT_EQ(loads.built, std::string(tc.shown) == "fast" ? 2 : 1);
        EXPECT_EQ(w.ActiveScene().Name(), tc.shown);
        EXPECT_FALSE(w.LoadPending());
        EXPECT_EQ(log.Count(Log::Level::Error),
                  std::string(tc.name).find("failing") == 0 ? 1u : 0u);
        // A replaced scene is not activated, so the creation steps of its components must not have
        // run.
        for (const auto& line : Take()) EXPECT_NE(line, "slow.create");
    }
}

// A request made after the earlier one has been built, but before the world switched to it,
// still wins.
TEST_F(WorldTest, ANewerBackgroundLoadReplacesABuiltOneNotYetShown) {
    GatedLoads loads;
    world.SetSceneFactory(loads.Factory());
    world.LoadSceneAsync("first");
    // Waits without running a frame, since a frame would give the world the chance to switch to
    // "first" and the case would be lost.
    for (int i = 0; i < 5000 && loads.built == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(loads.built, 1);
    world.LoadSceneAsync("second");
    ASSERT_TRUE(FramesUntil(world, [&] { return !world.LoadPending(); }));
    EXPECT_EQ(world.ActiveScene().Name(), "second");
    for (const auto& line : Take()) EXPECT_NE(line, "first.create");
}

// ---- delayed calls --------------------------------------------------------------------------

// Each call is noted as "<tag>@<game time in ms>".
class Caller : public Component {
  public:
    std::string tag = "c";
    float again = -1;  // Repeat schedules itself again after this many seconds
    void Ring() { Note("ring"); }
    void Repeat() {
        // The call is noted before the next one is asked for, with the time at which this one ran.
        Note("repeat");
        Invoke("Repeat", again);
    }
    void Update() override { g_log.push_back(tag + ".update"); }
    void LateUpdate() override { g_log.push_back(tag + ".late"); }

  private:
    void Note(const char* what) {
        // Rounded to whole milliseconds, so that the small error of summing frame times as
        // floating point does not show: a time of 0.1000000015 s is noted as 100.
        g_log.push_back(tag + "." + what + "@" +
                        std::to_string(std::lround(World::Current()->Time() * 1000)));
    }
};

class DelayedCallTest : public WorldTest {
  protected:
    void SetUp() override {
        WorldTest::SetUp();
        // Delayed calls are asked for by name, so the operations have to be registered before a
        // test uses them. Probe is not registered, which the test of unknown operations relies on.
        ComponentRegistry::Global()
            .Register<Caller>("WorldCaller")
            .Method("Ring", &Caller::Ring)
            .Method("Repeat", &Caller::Repeat);
    }
    Caller* AddCaller(const std::string& tag, SceneObject* parent = nullptr) {
        Caller* c = world.CreateObject(tag, parent)->AddComponent<Caller>();
        c->tag = tag;
        return c;
    }
    // The calls noted over `frames` frames of 25 ms, without the per-frame steps.
    std::vector<std::string> Calls(int frames) {
        for (int i = 0; i < frames; ++i) world.Frame(0.025f);
        std::vector<std::string> out;
        // Only the delayed calls write an "@", which separates them from the per-frame steps. The
        // drain also takes in calls noted before these frames, if nobody has drained them yet.
        for (auto& line : Take())
            if (line.find('@') != std::string::npos) out.push_back(line);
        return out;
    }
};

TEST_F(DelayedCallTest, FiresInTheFirstFrameAtItsDueTimeBetweenUpdateAndLateUpdate) {
    Caller* c = AddCaller("c");
    c->Invoke("Ring", 0.1f);
    world.Frame(0.025f);
    world.Frame(0.025f);
    world.Frame(0.025f);
    Take();
    world.Frame(0.025f);  // 0.1 s
    EXPECT_EQ(Take(), (std::vector<std::string>{"c.update", "c.ring@100", "c.late"}));
    EXPECT_TRUE(Calls(4).empty());  // once only

    // Asked for during a frame's update, a call without delay comes in that frame's call pass.
    Caller* d = AddCaller("d");
    world.Frame(0.025f);
    bool asked = false;
    Probe* p = AddProbe(world, "p");
    p->on_update = [&](Probe&) {
        if (!asked) d->Invoke("Ring", 0.f);
        asked = true;
    };
    // Nine frames, or 225 ms, have passed, so the call asked for in the next update comes at 250.
    // The flag keeps the second frame from asking again, which would add a call at 275.
    EXPECT_EQ(Calls(2), (std::vector<std::string>{"d.ring@250"}));
}

TEST_F(DelayedCallTest, ACallThatSchedulesItselfAgainRunsOncePerDueTime) {
    struct Case {
        float again;
        std::vector<std::string> calls;
    } cases[] = {
        {0.05f, {"c.repeat@50", "c.repeat@100", "c.repeat@150", "c.repeat@200"}},
        // A call asked for by a call waits for the next frame's pass, even without delay.
        {0.f,
         {"c.repeat@25", "c.repeat@50", "c.repeat@75", "c.repeat@100", "c.repeat@125",
          "c.repeat@150", "c.repeat@175", "c.repeat@200"}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.again);
        // A world of its own for each case, so that game time starts at zero and the expected
        // times can be written down as they are.
        World w;
        Caller* c = w.CreateObject("c")->AddComponent<Caller>();
        c->again = tc.again;
        c->Invoke("Repeat", tc.again);
        Take();
        // Eight frames reach 200 ms. With 0.05 s between calls, every second frame has one;
        // without delay, each frame has exactly one, since a call asked for within the pass is
        // left for the next.
        for (int i = 0; i < 8; ++i) w.Frame(0.025f);
        std::vector<std::string> calls;
        for (auto& line : Take())
            if (line.find('@') != std::string::npos) calls.push_back(line);
        EXPECT_EQ(calls, tc.calls);
    }
}

TEST_F(DelayedCallTest, ACallGoesWithItsComponentOrObject) {
    struct Case {
        const char* name;
        std::function<void(World&, Caller*)> end;
    };
    std::vector<Case> cases = {
        {"component destroyed", [](World& w, Caller* c) { w.Destroy(c); }},
        {"object destroyed", [](World& w, Caller* c) { w.Destroy(c->Object()); }},
        {"object destroyed now", [](World& w, Caller* c) { w.DestroyImmediate(c->Object()); }},
        {"parent destroyed now",
         [](World& w, Caller* c) { w.DestroyImmediate(c->Object()->Parent()); }},
    };
    for (auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        LogCapture log;
        Ref<SceneObject> parent(world.CreateObject("parent"));
        Caller* c = AddCaller("c", parent.get());
        c->Invoke("Ring", 0.05f);
        c->Invoke("Ring", 0.1f);
        tc.end(world, c);
        // Six frames reach 150 ms past the request, beyond both due times of 50 and 100, so
        // neither of the two calls was kept.
        EXPECT_TRUE(Calls(6).empty());
        // Dropping a call along with its target is silent, unlike a call to an unknown operation,
        // which is warned about.
        EXPECT_EQ(log.Lines().size(), 0u);
        if (parent) world.DestroyImmediate(parent.get());
    }
}

TEST_F(DelayedCallTest, AnUnknownOperationIsLoggedAndSkipped) {
    LogCapture log;
    Caller* c = AddCaller("caller");
    // No operation has this name. The valid call asked for right after it must still run, in the
    // first frame's pass.
    c->Invoke("Rign", 0.f);
    c->Invoke("Ring", 0.f);
    Probe* p = AddProbe(world, "unregistered");
    p->Invoke("Ring", 0.f);
    EXPECT_EQ(Calls(2), (std::vector<std::string>{"caller.ring@25"}));
    EXPECT_EQ(log.Count(Log::Level::Warn), 2u);
    EXPECT_EQ(log.Count(Log::Level::Warn, "\"Rign\""), 1u);
    EXPECT_EQ(log.Count(Log::Level::Warn, "WorldCaller"), 1u);
    // The search is for the object's name in lower case, so the type name "WorldCaller" alone
    // would not match it.
    EXPECT_EQ(log.Count(Log::Level::Warn, "caller"), 1u);
    EXPECT_EQ(log.Count(Log::Level::Warn, "unregistered"), 1u);
}

TEST_F(DelayedCallTest, ACallOnASurvivingObjectOutlivesASceneLoad) {
    world.SetSceneFactory(BuildScene);
    Caller* keeper = AddCaller("keeper");
    world.DontDestroyOnLoad(keeper->Object());
    Caller* local = AddCaller("local");
    keeper->Invoke("Ring", 0.1f);
    local->Invoke("Ring", 0.1f);
    world.Frame(0.025f);
    ASSERT_TRUE(world.LoadScene("next"));  // between frames: at once
    // These frames end at 50 and 75 ms, before the due time. The next two reach 100 and 125 ms:
    // the keeper's call arrives as if no scene had changed, and the other object's went with the
    // old scene.
    EXPECT_EQ(Calls(2), std::vector<std::string>{});
    EXPECT_EQ(Calls(2), (std::vector<std::string>{"keeper.ring@100"}));

    // The same when the load is asked for during a frame and switches at its end.
    keeper->Invoke("Ring", 0.05f);
    local = AddCaller("local");
    local->Invoke("Ring", 0.05f);
    AddProbe(world, "loader")->on_update = [&](Probe&) { world.LoadScene("after"); };
    // Asked for at 125 ms and due at 175. The first frame, at 150, switches scenes at its end, so
    // in the second one the keeper's call is the only one left.
    EXPECT_EQ(Calls(2), (std::vector<std::string>{"keeper.ring@175"}));
}

// ---- transforms -----------------------------------------------------------------------------

TEST(Transform, QuarterTurnsStayExact) {
    World w;
    SceneObject* o = w.CreateObject("piece");
    o->SetPosition({3.f, 1.f, 0.5f});
    // A thousand quarter turns are 250 full circles, so the piece must be back exactly where it
    // began. The coordinates have exact binary values, and a turn that went through rounded sines
    // would leave an error that grows with the count.
    for (int i = 0; i < 1000; ++i) o->RotateAround({1.25f, -2.5f, 0}, -90.f);
    EXPECT_EQ(o->AngleZ(), 0.f);
    EXPECT_EQ(o->Position(), (Vec3{3.f, 1.f, 0.5f}));
    for (float step : {90.f, 180.f, 270.f, -90.f}) {
        SceneObject* p = w.CreateObject("p");
        float expect = 0;
        for (int i = 0; i < 7; ++i) {
            p->SetRotation(Quat::AngleZ(step) * p->Rotation());
            // Adding 360 before the remainder keeps the expected angle from going negative, as
            // AngleZ reports 0 up to but not including 360. For a step of -90 it runs 270, 180,
            // 90, 0 and round again.
            expect = std::fmod(expect + step + 360.f, 360.f);
            EXPECT_EQ(p->AngleZ(), expect);
        }
    }
}

TEST(Transform, WorldAndLocalRoundTripThroughParents) {
    World w;
    SceneObject* parent = w.CreateObject("parent");
    parent->SetPosition({10, 5, 1});
    parent->SetRotation(Quat::AngleZ(90));
    parent->SetLocalScale({2, 3, 1});
    SceneObject* child = w.CreateObject("child", parent);
    child->SetLocalPosition({1, 1, 0});
    // local (1,1) scaled (2,3) -> (2,3), turned 90 -> (-3,2), moved -> (7,7,1)
    EXPECT_EQ(child->Position(), (Vec3{7, 7, 1}));
    // A world position is taken back through the parent: (0,0) less (10,5) is (-10,-5), turned
    // back by 90 it is (-5,10), and divided by the scale it is (-2.5, 3.33). The last division is
    // not exact, hence the tolerance below.
    child->SetPosition({0, 0, 0});
    Vec3 back = child->Position();
    EXPECT_NEAR(back.x, 0, 1e-5);
    EXPECT_NEAR(back.y, 0, 1e-5);
    Vec3 wp = child->TransformPoint({0.5f, 0, 0});
    Vec3 lp = child->InverseTransformPoint(wp);
    EXPECT_NEAR(lp.x, 0.5f, 1e-5);
    EXPECT_NEAR(lp.y, 0, 1e-5);
    // Re-parenting keeps the world pose.
    Vec3 before = child->Position();
    // The child had no turn or scale of its own, so its world pose came from the parent. Once it
    // is a root, it has to carry the 90 degrees and the (2,3,1) scale itself.
    child->SetParent(nullptr);
    EXPECT_NEAR(child->Position().x, before.x, 1e-5);
    EXPECT_EQ(child->AngleZ(), 90.f);
    EXPECT_EQ(child->LocalScale(), (Vec3{2, 3, 1}));
}

}  // namespace
}  // namespace pw
