// Engine overhead of the frame loop: a frame of many objects whose components do nothing.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/core/world.h"

namespace {

class Idle : public pw::Component {
  public:
    void Update() override { benchmark::DoNotOptimize(this); }
};

void BM_FrameOfIdleObjects(benchmark::State& state) {
    pw::World world;
    const int n = static_cast<int>(state.range(0));
    for (int i = 0; i < n; ++i) world.CreateObject("idle")->AddComponent<Idle>();
    world.Frame(1.f / 60.f);  // set-up pass
    for (auto _ : state) world.Frame(1.f / 60.f);
    state.SetItemsProcessed(state.iterations() * n);  // items/s: idle objects per second
}
BENCHMARK(BM_FrameOfIdleObjects)->Arg(1000)->Arg(10000);

pw::Task Forever() {
    for (;;) co_await pw::WaitFrame();
}

void BM_FrameOfWaitingTasks(benchmark::State& state) {
    pw::World world;
    const int n = static_cast<int>(state.range(0));
    for (int i = 0; i < n; ++i) world.CreateObject("t")->AddComponent<Idle>()->StartTask(Forever());
    world.Frame(1.f / 60.f);
    for (auto _ : state) world.Frame(1.f / 60.f);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_FrameOfWaitingTasks)->Arg(1000);

// Removing n objects at once among n others: each removal costs what it touches, so the time
// per removed object stays flat as n grows.
void BM_RemoveManyObjects(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto world = std::make_unique<pw::World>();
        std::vector<pw::SceneObject*> doomed;
        for (int i = 0; i < 2 * n; ++i) {
            pw::SceneObject* o = world->CreateObject("o");
            o->AddComponent<Idle>();
            if (i % 2) doomed.push_back(o);
        }
        world->Frame(1.f / 60.f);
        state.ResumeTiming();
        for (pw::SceneObject* o : doomed) world->Destroy(o);
        world->Frame(1.f / 60.f);
        state.PauseTiming();
        world.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_RemoveManyObjects)->Arg(1000)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

}  // namespace
