// What a scene load costs on the loading thread: parsing the file, building objects and
// components, setting fields and resolving references (the scene is freed inside the loop too);
// and copying a loaded template.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/core/world.h"
#include "engine/scene/registry.h"
#include "engine/scene/scene_file.h"

namespace {

class BenchItem : public pw::Component {
  public:
    int index = 0;
    float weight = 0;
    pw::Vec3 home;
    pw::Rgba tint;
    pw::Ref<pw::SceneObject> owner;
    pw::Ref<BenchItem> next;
};

void RegisterBenchItem() {
    pw::ComponentRegistry::Global()
        .Register<BenchItem>("BenchItem")
        .Field("index", &BenchItem::index)
        .Field("weight", &BenchItem::weight)
        .Field("home", &BenchItem::home)
        .Field("tint", &BenchItem::tint)
        .Field("owner", &BenchItem::owner)
        .Field("next", &BenchItem::next);
}

// `n` objects, each with a child and a component that points at the root and at the next object
// (a forward reference), as a board of pieces would be written.
std::string SceneText(int n) {
    // Appended piece by piece: g++ 12 warns falsely about "literal" + std::string chains.
    std::string s = R"({"name": "bench", "objects": [{"id": "root", "name": "Root", "children": [)";
    for (int i = 0; i < n; ++i) {
        if (i) s += ",";
        s += R"({"id": "o)";
        s += std::to_string(i);
        s += R"(", "name": "Item", "position": [)";
        s += std::to_string(i % 17);
        s += ", ";
        s += std::to_string(i / 17);
        s += R"(, 0], "rotation": 90, "components": [{"type": "BenchItem", "index": )";
        s += std::to_string(i);
        s += R"(, "weight": 0.5, "home": [1, 2, 3], "tint": "#ff8040ff", "owner": {"ref": "root"})";
        s += R"(, "next": {"ref": "o)";
        s += std::to_string((i + 1) % n);
        s += R"("}}], "children": [{"name": "Shadow"}]})";
    }
    return s + "]}]}";
}

void BM_LoadSceneFromText(benchmark::State& state) {
    RegisterBenchItem();
    const std::string text = SceneText(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::string error;
        auto scene = pw::LoadSceneFromText(text, "bench.json", error);
        if (!scene) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(scene);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_LoadSceneFromText)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_InstantiateLoadedTemplate(benchmark::State& state) {
    RegisterBenchItem();
    std::string error;
    auto scene = pw::LoadSceneFromText(
        R"({"templates": [{"id": "t", "name": "Piece",
              "components": [{"type": "BenchItem", "owner": {"ref": "t"}, "next": {"ref": "c"}}],
              "children": [{"name": "Edge", "components": [{"type": "BenchItem", "id": "c",
                                                            "owner": {"ref": "t"}}]},
                           {"name": "Shadow"}, {"name": "Glow"}]}]})",
        "bench.json", error);
    if (!scene) {
        state.SkipWithError(error.c_str());
        return;
    }
    pw::SceneObject* tmpl = scene->Template(0);
    pw::World world;
    world.ActivateScene(std::move(scene));
    for (auto _ : state) {
        pw::SceneObject* copy = world.Instantiate(*tmpl);
        benchmark::DoNotOptimize(copy);
        // Clearing up goes through a frame, as in the game (the world compacts its lists there).
        state.PauseTiming();
        world.Destroy(copy);
        world.Frame(0.f);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_InstantiateLoadedTemplate)->Unit(benchmark::kMicrosecond);

}  // namespace
