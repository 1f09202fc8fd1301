// Watchers of scene objects and world stamps: who is told of which change, and what is no change.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/scene_object.h"
#include "engine/core/world.h"

namespace pw {
namespace {

// Records each notification as the object's name and the kind of change, so the tests can count
// who was told. The first test hangs one recorder on a child and one on its grandchild, then runs
// a table of changes against that single hierarchy, comparing the calls and the grandchild's world
// stamp after each. The second test checks that stamps are ordered across the objects of a world.
struct Recorder : ObjectWatcher {
    std::vector<std::pair<std::string, ObjectChange>> calls;
    void ObjectChanged(SceneObject& o, ObjectChange c) override { calls.push_back({o.Name(), c}); }
};

TEST(ObjectWatchers, EachChangeReachesTheWatchersItMoves) {
    World world;
    SceneObject* root = world.CreateObject("root");
    SceneObject* child = world.CreateObject("child", root);
    SceneObject* grandchild = world.CreateObject("grandchild", child);
    SceneObject* other = world.CreateObject("other");
    Recorder on_child, on_grandchild;
    child->AddWatcher(&on_child);
    child->AddWatcher(&on_child);  // once is enough
    grandchild->AddWatcher(&on_grandchild);

    struct Case {
        const char* what;
        std::function<void()> change;
        size_t child_calls, grandchild_calls;
    };
    // Transform changes travel down to watchers on descendants but not up to the parent, while a
    // layer change stays with its own object. The order matters: "the same layer again" is no
    // change only because the case before it set layer 3.
    const Case cases[] = {
        {"the root moves",
         [&] {
             root->SetPosition({1, 0, 0});
         },
         1, 1},
        {"the root turns", [&] { root->SetRotation(Quat::AngleZ(90)); }, 1, 1},
        {"the child grows",
         [&] {
             child->SetLocalScale({2, 2, 1});
         },
         1, 1},
        {"the grandchild moves",
         [&] {
             grandchild->SetLocalPosition({0, 1, 0});
         },
         0, 1},
        {"the same place again", [&] { root->SetPosition(root->Position()); }, 0, 0},
        {"the same turn again", [&] { child->SetLocalRotation(child->LocalRotation()); }, 0, 0},
        {"an object elsewhere moves",
         [&] {
             other->SetPosition({5, 5, 0});
         },
         0, 0},
        {"the child's layer", [&] { child->SetLayer(3); }, 1, 0},
        {"the same layer again", [&] { child->SetLayer(3); }, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        on_child.calls.clear();
        on_grandchild.calls.clear();
        const uint64_t stamp = grandchild->WorldStamp();
        c.change();
        EXPECT_EQ(on_child.calls.size(), c.child_calls);
        EXPECT_EQ(on_grandchild.calls.size(), c.grandchild_calls);
        // The stamp moves exactly when the world transform does.
        EXPECT_EQ(grandchild->WorldStamp() != stamp, c.grandchild_calls > 0);
    }

    // A new parent is a change of its own, even where the local transform stays.
    on_child.calls.clear();
    on_grandchild.calls.clear();
    // With false the local transform is kept. The grandchild's own parent stays the same, yet its
    // watcher is told of the move above it.
    child->SetParent(other, false);
    ASSERT_EQ(on_grandchild.calls.size(), 1u);
    EXPECT_TRUE(HasChange(on_grandchild.calls[0].second, ObjectChange::Reparented));

    // A watcher that left hears nothing more.
    child->RemoveWatcher(&on_child);
    on_child.calls.clear();
    other->SetPosition({0, 0, 0});
    EXPECT_TRUE(on_child.calls.empty());
    // One call from the new parent and one from moving other, which now carries the child and
    // grandchild.
    EXPECT_EQ(on_grandchild.calls.size(), 2u);
    // The recorders are declared after the world and so are destroyed before it; detaching leaves
    // no object pointing at a dead watcher.
    grandchild->RemoveWatcher(&on_grandchild);
}

TEST(ObjectWatchers, NoTwoObjectsShareAWorldStamp) {
    World world;
    SceneObject* a = world.CreateObject("a");
    SceneObject* b = world.CreateObject("b");
    EXPECT_NE(a->WorldStamp(), b->WorldStamp());
    const uint64_t before = b->WorldStamp();
    a->SetPosition({1, 2, 3});
    // The comparison is with b's stamp, not a's old one, so the order holds between objects too.
    EXPECT_GT(a->WorldStamp(), before) << "a later change has a higher stamp";
    SceneObject* c = world.CreateObject("c");
    EXPECT_GT(c->WorldStamp(), a->WorldStamp());
}

}  // namespace
}  // namespace pw
