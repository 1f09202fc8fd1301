// A scene built ahead on a worker: handed over once to the load that asks for it by name, built
// as usual for every other load, its failure reported to that load.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/scene/scene.h"
#include "engine/scene/scene_preload.h"

namespace pw {
namespace {

// A factory that builds a scene with one object named after the scene, counting its calls and
// noting the threads it runs on; "broken" does not build.
struct Counting {
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
    std::shared_ptr<std::set<std::thread::id>> threads =
        std::make_shared<std::set<std::thread::id>>();
    // Opened by the test to let the first build finish.
    std::shared_ptr<std::promise<void>> gate = std::make_shared<std::promise<void>>();
    std::shared_future<void> open = gate->get_future().share();

    SceneFactory Factory() const {
        return [calls = calls, mutex = mutex, threads = threads, open = open](
                   const std::string& name, std::string& error) -> std::unique_ptr<Scene> {
            open.wait();
            ++*calls;
            {
                std::lock_guard lock(*mutex);
                threads->insert(std::this_thread::get_id());
            }
            if (name == "broken") {
                error = "broken: no such scene file";
                return nullptr;
            }
            auto scene = std::make_unique<Scene>(name);
            scene->CreateObject(name + " object");
            return scene;
        };
    }
};

TEST(ScenePreload, TheFirstLoadOfItsNameTakesTheSceneBuiltOnTheWorker) {
    Counting counting;
    World world;
    world.SetSceneFactory(PreloadScene(counting.Factory(), "level"));
    counting.gate->set_value();
    ASSERT_TRUE(world.LoadScene("level")) << world.LastLoadError();
    EXPECT_EQ(world.ActiveScene().Name(), "level");
    ASSERT_NE(world.FindByName("level object"), nullptr);
    EXPECT_EQ(counting.calls->load(), 1);
    EXPECT_EQ(counting.threads->count(std::this_thread::get_id()), 0u);

    // Later loads, of it or of others, are built as usual, here on this thread.
    ASSERT_TRUE(world.LoadScene("level"));
    ASSERT_TRUE(world.LoadScene("menu"));
    EXPECT_EQ(world.ActiveScene().Name(), "menu");
    EXPECT_EQ(counting.calls->load(), 3);
    EXPECT_EQ(counting.threads->count(std::this_thread::get_id()), 1u);
}

TEST(ScenePreload, ALoadAskingBeforeTheWorkerIsDoneWaitsForIt) {
    Counting counting;
    SceneFactory factory = PreloadScene(counting.Factory(), "level");
    auto asked = std::async(std::launch::async, [&] {
        std::string error;
        return factory("level", error);
    });
    EXPECT_EQ(asked.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    counting.gate->set_value();
    std::unique_ptr<Scene> scene = asked.get();
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->Name(), "level");
    EXPECT_EQ(counting.calls->load(), 1);
}

TEST(ScenePreload, AFailedPreloadIsReportedToItsLoadAndTriedAgainLater) {
    Counting counting;
    World world;
    world.SetSceneFactory(PreloadScene(counting.Factory(), "broken"));
    counting.gate->set_value();
    {
        LogCapture quiet;
        EXPECT_FALSE(world.LoadScene("broken"));
        EXPECT_EQ(quiet.Count(Log::Level::Error, "broken: no such scene file"), 1u);
        EXPECT_FALSE(world.LoadScene("broken"));
    }
    EXPECT_EQ(world.LastLoadError(), "broken: no such scene file");
    EXPECT_EQ(counting.calls->load(), 2);
}

TEST(ScenePreload, APreloadThatIsNotWhatTheFirstLoadAsksForIsDropped) {
    Counting counting;
    SceneFactory factory = PreloadScene(counting.Factory(), "level");
    counting.gate->set_value();
    std::string error;
    ASSERT_NE(factory("menu", error), nullptr);
    EXPECT_EQ(counting.calls->load(), 2);
    ASSERT_NE(factory("level", error), nullptr);
    EXPECT_EQ(counting.calls->load(), 3);
    // Never asked for, it goes with the factory, which waits for its worker.
    Counting unused;
    {
        SceneFactory f = PreloadScene(unused.Factory(), "level");
        unused.gate->set_value();
    }
    EXPECT_EQ(unused.calls->load(), 1);
}

// Notes where and when it was prepared.
struct Noting : Component {
    using Component::Component;
    std::thread::id prepared_on;
    bool prepared_before_created = false;
    bool created = false;
    void Prepare() override {
        prepared_on = std::this_thread::get_id();
        prepared_before_created = !created;
    }
    void OnCreate() override { created = true; }
};

TEST(ScenePreload, ComponentsOfTheSceneBuiltAheadArePreparedOnTheWorkerFirst) {
    World world;
    world.SetSceneFactory(PreloadScene(
        [](const std::string& name, std::string&) {
            auto scene = std::make_unique<Scene>(name);
            SceneObject* parent = scene->CreateObject("parent");
            scene->CreateObject("child", parent)->AddComponent<Noting>();
            return scene;
        },
        "level"));
    ASSERT_TRUE(world.LoadScene("level"));
    SceneObject* child = world.FindByName("child");
    ASSERT_NE(child, nullptr);
    auto* noting = child->GetComponent<Noting>();
    ASSERT_NE(noting, nullptr);
    EXPECT_TRUE(noting->prepared_before_created);
    EXPECT_NE(noting->prepared_on, std::thread::id());
    EXPECT_NE(noting->prepared_on, std::this_thread::get_id());
}

}  // namespace
}  // namespace pw
