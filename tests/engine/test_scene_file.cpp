// Scene files: fields, transforms, hierarchy, references (forward ones too), templates, includes,
// the one-line errors, copies of loaded templates, and loading through the world's factory.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "engine/core/engine_types.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/io/streaming_assets.h"
#include "engine/render/sprite_renderer.h"
#include "engine/scene/asset_database.h"
#include "engine/scene/registry.h"
#include "engine/scene/scene_file.h"
#include "tests/support/temp_folder.h"

namespace pw {
namespace {

namespace fs = std::filesystem;

// Counts the test components alive, so a failed load shows whether it left anything behind.
struct Counted {
    // One count for the whole process, shared by both test component types. The error test expects
    // exactly 0 after each failed load, so a component still alive from an earlier test in the
    // same run would upset it too.
    static inline int alive = 0;
    Counted() { ++alive; }
    // A copy is destroyed like any other instance, so it has to count itself. Without this line
    // the implicit copy constructor would skip the count, and each copy's destructor would pull
    // `alive` below what really lives.
    Counted(const Counted&) { ++alive; }
    ~Counted() { --alive; }
};

// The asset type behind the probe's "note" field. Its text is the path the loader was asked for,
// so a test can read back which path arrived.
struct Note {
    std::string text;
};

// A second component type, so that a typed reference has something that fits it and something that
// does not. `tag` tells several of them on one object apart.
class FileOther : public Component {
  public:
    int tag = 0;
    Counted counted;
};

// Carries a field of each kind the tests read from a file: numbers, text, vectors, colour,
// rotation, references, lists of references and an asset. The initial values here are what a test
// sees when the file leaves a key out.
class FileProbe : public Component {
  public:
    int count = 0;
    float speed = 0;
    bool flag = false;
    std::string label;
    Vec3 offset;
    Rgba tint;
    Quat turn;
    // In a file, `target` and `other` are written alike, as {"ref": "id"}. The field's type
    // decides what the id yields: the object itself here, a component on that object for `other`.
    Ref<SceneObject> target;
    Ref<FileOther> other;
    std::vector<Ref<SceneObject>> targets;
    // Same type as `target`. The tests point it at a template to show that object references reach
    // templates as well as scene objects.
    Ref<SceneObject> prefab;
    std::vector<Ref<FileOther>> others;
    std::shared_ptr<Note> note;
    // Set only by OnCreate and not registered as a field, so it separates a component that was
    // merely constructed from one the world has started.
    bool created = false;
    Counted counted;
    void OnCreate() override { created = true; }
};

// Both fixtures call this before each of their tests, while the registry is global, so registering
// the same type again has to be harmless. The strings are the keys used in the JSON and also the
// names shown in error messages.
void RegisterTestTypes() {
    ComponentRegistry::Global().Register<FileOther>("FileOther").Field("tag", &FileOther::tag);
    ComponentRegistry::Global()
        .Register<FileProbe>("FileProbe")
        .Field("count", &FileProbe::count)
        .Field("speed", &FileProbe::speed)
        .Field("flag", &FileProbe::flag)
        .Field("label", &FileProbe::label)
        .Field("offset", &FileProbe::offset)
        .Field("tint", &FileProbe::tint)
        .Field("turn", &FileProbe::turn)
        .Field("target", &FileProbe::target)
        .Field("other", &FileProbe::other)
        .Field("targets", &FileProbe::targets)
        .Field("prefab", &FileProbe::prefab)
        .Field("others", &FileProbe::others)
        .Field("note", &FileProbe::note);
}

// Makes a new Note on every call, so two equal pointers prove that the database kept the first
// one. On failure it returns null and sets the error, which the scene loader then puts after the
// place of the field.
std::shared_ptr<Note> LoadNote(AssetDatabase&, const std::string& path, std::string& error) {
    // Searching backwards from position 0 can only match at the start, so this is a prefix test:
    // "notes/missing" fails to load, "notes/a" does not.
    if (path.rfind("notes/missing", 0) == 0) {
        error = path + ": no such note";
        return nullptr;
    }
    return std::make_shared<Note>(Note{path});
}

// Loads scenes from strings with no disk access: the options point at the fixture's own asset
// database and at a reader over `files_`. The test framework builds a new fixture for each test,
// so files, read counts and options never carry over.
class SceneFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        RegisterTestTypes();
        assets_.RegisterLoader<Note>(LoadNote);
        options_.assets = &assets_;
        // The lambda holds `this`, so the options must not be used after the fixture is gone. It
        // counts before it looks the path up, so a failed read is counted as well.
        options_.read_file = [this](const std::string& path, std::vector<uint8_t>& out) {
            ++reads_[path];
            auto it = files_.find(path);
            // False is what becomes "cannot read the file" in the error for an include of a path
            // that is not in `files_`.
            if (it == files_.end()) return false;
            out.assign(it->second.begin(), it->second.end());
            return true;
        };
    }

    // For texts that must load. A failed EXPECT does not stop the test and the result may then be
    // null, so callers assert the scene before they use it.
    std::unique_ptr<Scene> Load(const std::string& text) {
        std::string error;
        auto scene = LoadSceneFromText(text, "t.json", error, options_);
        EXPECT_TRUE(scene) << error;
        EXPECT_EQ(error, "");
        return scene;
    }

    AssetDatabase assets_;
    SceneFileOptions options_;
    std::map<std::string, std::string> files_;
    std::map<std::string, int> reads_;
};

TEST_F(SceneFileTest, FieldsTransformsAndHierarchy) {
    auto scene = Load(R"({
        "name": "demo",
        "objects": [
            {"id": "root", "name": "Root", "position": [1, 2, 3], "rotation": 90, "scale": 2,
             "layer": 5,
             "components": [{"type": "FileProbe", "count": 3, "speed": 1.5, "flag": true,
                             "label": "hi", "offset": [1, 2], "tint": "#ff000080", "turn": 180,
                             "note": "notes/a"}],
             "children": [
                 {"name": "Child", "position": [1, 0], "scale": [2, 3], "active": false},
                 {}
             ]},
            {"components": [{"type": "FileProbe", "enabled": false}]}
        ]})");
    ASSERT_TRUE(scene);
    EXPECT_EQ(scene->Name(), "demo");
    // Loading only builds the objects. The scene is not live until a world activates it, which is
    // also why `created` is still false further down.
    EXPECT_FALSE(scene->Live());
    ASSERT_EQ(scene->RootCount(), 2u);
    EXPECT_EQ(scene->TemplateCount(), 0u);

    SceneObject* root = scene->Root(0);
    EXPECT_EQ(root->Name(), "Root");
    EXPECT_EQ(root->LocalPosition(), Vec3(1, 2, 3));
    // A rotation given as a single number is in degrees about the z axis.
    EXPECT_EQ(root->LocalRotation().AngleZDegrees(), 90.f);
    // A single scale number goes to all three axes, z included, while a list of two leaves z at 1
    // as the child below shows.
    EXPECT_EQ(root->LocalScale(), Vec3(2, 2, 2));
    EXPECT_EQ(root->Layer(), 5);
    EXPECT_TRUE(root->ActiveSelf());

    auto* p = root->GetComponent<FileProbe>();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->count, 3);
    EXPECT_EQ(p->speed, 1.5f);
    EXPECT_TRUE(p->flag);
    EXPECT_EQ(p->label, "hi");
    // Two numbers are enough for a vector field: [1, 2] leaves z at 0.
    EXPECT_EQ(p->offset, Vec3(1, 2, 0));
    // The last pair of an eight-digit colour is alpha: hex 80 is 128, so 128 / 255, about 0.5.
    EXPECT_EQ(p->tint, Rgba(1, 0, 0, 128 / 255.f));
    EXPECT_EQ(p->turn.AngleZDegrees(), 180.f);
    ASSERT_TRUE(p->note);
    std::string error;
    // LoadNote would make a different Note if it ran again, so equal pointers mean this call got
    // the one already loaded for the field.
    EXPECT_EQ(p->note, assets_.Load<Note>("notes/a", error));  // through the scene's database
    EXPECT_TRUE(p->Enabled());
    EXPECT_FALSE(p->created);  // constructed only: the lifecycle waits for the world

    ASSERT_EQ(root->ChildCount(), 2u);
    SceneObject* child = root->Child(0);
    EXPECT_EQ(child->Name(), "Child");
    EXPECT_EQ(child->Parent(), root);
    EXPECT_EQ(child->GetScene(), scene.get());
    EXPECT_EQ(child->LocalScale(), Vec3(2, 3, 1));  // a missing scale z is 1
    EXPECT_FALSE(child->ActiveSelf());
    Vec3 world = child->Position();  // (1, 2, 3) + the parent's quarter turn of 2 * (1, 0, 0)
    // Step by step: (1, 0) doubles to (2, 0), a quarter turn makes it (0, 2), and adding (1, 2, 3)
    // gives (1, 4, 3). The turn is float arithmetic, hence the tolerance.
    EXPECT_NEAR(world.x, 1, 1e-5);
    EXPECT_NEAR(world.y, 4, 1e-5);
    EXPECT_NEAR(world.z, 3, 1e-5);
    // An empty {} is a valid object and gets the default name and unit scale.
    EXPECT_EQ(root->Child(1)->Name(), "Object");
    EXPECT_EQ(root->Child(1)->LocalScale(), Vec3(1, 1, 1));

    // "enabled" works on a component although RegisterTestTypes does not list it: the loader
    // handles it for every type, like "type" and "id".
    auto* disabled = scene->Root(1)->GetComponent<FileProbe>();
    ASSERT_NE(disabled, nullptr);
    EXPECT_FALSE(disabled->Enabled());
    EXPECT_EQ(disabled->count, 0);  // fields not given keep the constructor's values
}

// Three sources for the name, strongest first: the name asked for in the options, the "name" key
// in the file, then the file's own name without folder and extension.
TEST_F(SceneFileTest, SceneNameDefaultsToTheFileName) {
    std::string error;
    auto scene = LoadSceneFromText("{}", "scenes/menu.json", error, options_);
    ASSERT_TRUE(scene) << error;
    EXPECT_EQ(scene->Name(), "menu");
    options_.scene_name = "asked";
    scene = LoadSceneFromText(R"({"name": "inside"})", "scenes/menu.json", error, options_);
    ASSERT_TRUE(scene) << error;
    EXPECT_EQ(scene->Name(), "asked");
}

// The template and the first object both name "late" before it appears in the text, so an id can
// only be looked up once all objects have been built.
TEST_F(SceneFileTest, ReferencesResolveForwardAndByType) {
    auto scene = Load(R"({
        "templates": [
            {"id": "tmpl", "name": "Bullet",
             "components": [{"type": "FileProbe", "target": {"ref": "late"}}]}
        ],
        "objects": [
            {"id": "early", "components": [{"type": "FileProbe", "id": "earlyProbe",
                "target": {"ref": "late"},
                "other": {"ref": "late"},
                "targets": [{"ref": "late"}, null, {"ref": "early"}],
                "prefab": {"ref": "tmpl"},
                "others": [{"ref": "otherB"}, {"ref": "late", "component": "FileOther"}]}]},
            {"id": "late", "components": [
                {"type": "FileProbe"},
                {"type": "FileOther", "tag": 1},
                {"type": "FileOther", "id": "otherB", "tag": 2}]}
        ]})");
    ASSERT_TRUE(scene);
    SceneObject* early = scene->Root(0);
    SceneObject* late = scene->Root(1);
    auto* p = early->GetComponent<FileProbe>();
    EXPECT_EQ(p->target, late);
    ASSERT_TRUE(p->other);
    EXPECT_EQ(p->other->tag, 1);  // the first component on "late" that is a FileOther
    // A null in a list keeps its place as an empty reference, so the entries after it do not move
    // up.
    ASSERT_EQ(p->targets.size(), 3u);
    EXPECT_EQ(p->targets[0], late);
    EXPECT_FALSE(p->targets[1]);
    EXPECT_EQ(p->targets[2], early);
    ASSERT_EQ(scene->TemplateCount(), 1u);
    EXPECT_EQ(p->prefab, scene->Template(0));
    EXPECT_TRUE(p->prefab->IsTemplate());
    // Templates are found by their name, "Bullet", and not by the id "tmpl", which serves
    // references inside the file.
    EXPECT_EQ(scene->FindTemplate("Bullet"), scene->Template(0));
    ASSERT_EQ(p->others.size(), 2u);
    // The id of a component picks exactly that one, here the second FileOther. The next entry
    // names the object and a type instead, and gets the first FileOther on it.
    EXPECT_EQ(p->others[0]->tag, 2);
    EXPECT_EQ(p->others[1]->tag, 1);
    // A template may point out of itself at an object of the scene.
    EXPECT_EQ(scene->Template(0)->GetComponent<FileProbe>()->target, late);
}

TEST_F(SceneFileTest, TemplatesStayAsideWhenTheSceneGoesLive) {
    auto scene = Load(R"({
        "templates": [{"name": "T", "components": [{"type": "FileProbe"}]}],
        "objects": [{"name": "A", "components": [{"type": "FileProbe"}]}]
    })");
    ASSERT_TRUE(scene);
    // Taken before the scene is moved into the world. Moving the unique_ptr hands over ownership
    // but leaves the objects where they are, so these pointers stay valid.
    FileProbe* in_template = scene->Template(0)->GetComponent<FileProbe>();
    FileProbe* in_scene = scene->Root(0)->GetComponent<FileProbe>();
    World world;
    world.ActivateScene(std::move(scene));
    EXPECT_TRUE(in_scene->created);
    EXPECT_FALSE(in_template->created);
    // A whole frame as well, in case the template is left alone on activation but picked up by a
    // later update.
    world.Frame(0.02f);
    EXPECT_FALSE(in_template->created);
    // Comparing the whole list shows both that the scene's probe is found and that the template's
    // is not.
    EXPECT_EQ(world.FindObjectsOfType<FileProbe>(true), (std::vector<FileProbe*>{in_scene}));
    EXPECT_EQ(world.FindByName("T"), nullptr);
}

// A reference to something inside the template must lead to its counterpart in the copy, whether
// it is an object or a component, a single field or a list entry, pointing down or up the
// hierarchy. One to anything outside stays as it was.
TEST_F(SceneFileTest, InstantiateRepointsReferencesInsideTheCopyOnly) {
    auto scene = Load(R"({
        "templates": [
            {"id": "t", "name": "Piece",
             "components": [{"type": "FileProbe", "target": {"ref": "tchild"},
                             "other": {"ref": "tchild"},
                             "targets": [{"ref": "t"}, {"ref": "anchor"}],
                             "prefab": {"ref": "t"}}],
             "children": [{"id": "tchild", "name": "Edge", "position": [0.5, 0],
                           "components": [{"type": "FileOther", "tag": 7},
                                          {"type": "FileProbe", "target": {"ref": "t"},
                                           "others": [{"ref": "outsideOther"}]}]}]}
        ],
        "objects": [{"id": "anchor", "name": "Anchor",
                     "components": [{"type": "FileOther", "id": "outsideOther", "tag": 9}]}]
    })");
    ASSERT_TRUE(scene);
    SceneObject* tmpl = scene->Template(0);
    SceneObject* anchor = scene->Root(0);
    World world;
    world.ActivateScene(std::move(scene));

    SceneObject* copy = world.Instantiate(*tmpl);
    ASSERT_NE(copy, tmpl);
    EXPECT_FALSE(copy->IsTemplate());
    ASSERT_EQ(copy->ChildCount(), 1u);
    SceneObject* edge = copy->Child(0);
    EXPECT_EQ(edge->LocalPosition(), Vec3(0.5f, 0, 0));

    auto* p = copy->GetComponent<FileProbe>();
    EXPECT_TRUE(p->created);
    EXPECT_EQ(p->target, edge);
    // A component reference moves to the matching component on the copied child, not just to
    // another FileOther with the same tag.
    EXPECT_EQ(p->other, edge->GetComponent<FileOther>());
    EXPECT_EQ(p->other->tag, 7);
    ASSERT_EQ(p->targets.size(), 2u);
    // List entries are judged one by one: this one pointed into the template and moves, the next
    // one did not and stays.
    EXPECT_EQ(p->targets[0], copy);
    EXPECT_EQ(p->targets[1], anchor);  // outside the template: kept
    // A field that names its own template is no exception: in the copy it points at the copy, a
    // live object, and no longer at the template.
    EXPECT_EQ(p->prefab, copy);
    auto* edge_probe = edge->GetComponent<FileProbe>();
    EXPECT_EQ(edge_probe->target, copy);
    ASSERT_EQ(edge_probe->others.size(), 1u);
    EXPECT_EQ(edge_probe->others[0], anchor->GetComponent<FileOther>());

    // The template itself still points into itself.
    auto* tp = tmpl->GetComponent<FileProbe>();
    // Repointing must change only the copy. Had it written to the template, the next copy made
    // from it would start with references into the first.
    EXPECT_EQ(tp->target, tmpl->Child(0));
    EXPECT_EQ(tp->prefab, tmpl);
    EXPECT_FALSE(tp->created);
}

// Keys beside "include" win over the same keys in the included file, and the rest come from that
// file. A key is replaced whole and not merged: a position gives a new position, a component list
// a new list.
TEST_F(SceneFileTest, IncludesMergeUnderTheObjectsOwnKeys) {
    // The reference to "main" names an id of the including file: ids are shared across all files
    // of one load. The child is itself an include, so the rule is also tried one level down.
    files_["parts/hud.json"] = R"({
        "name": "Hud", "position": [0, 5],
        "components": [{"type": "FileProbe", "label": "from include", "target": {"ref": "main"}}],
        "children": [{"include": "parts/button.json", "name": "Close"}]
    })";
    files_["parts/button.json"] = R"({"name": "Button", "scale": 0.5,
                                     "components": [{"type": "FileOther", "tag": 4}]})";
    auto scene = Load(R"({"objects": [
        {"id": "main"},
        {"include": "parts/hud.json", "position": [1, 1]},
        {"include": "parts/hud.json", "name": "Hud2",
         "components": [{"type": "FileOther", "tag": 8}]}
    ]})");
    ASSERT_TRUE(scene);
    ASSERT_EQ(scene->RootCount(), 3u);
    SceneObject* hud = scene->Root(1);
    EXPECT_EQ(hud->Name(), "Hud");
    // From the including file; [0, 5] in the part is dropped entirely.
    EXPECT_EQ(hud->LocalPosition(), Vec3(1, 1, 0));
    auto* p = hud->GetComponent<FileProbe>();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->label, "from include");
    EXPECT_EQ(p->target, scene->Root(0));
    ASSERT_EQ(hud->ChildCount(), 1u);
    EXPECT_EQ(hud->Child(0)->Name(), "Close");
    EXPECT_EQ(hud->Child(0)->LocalScale(), Vec3(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(hud->Child(0)->GetComponent<FileOther>()->tag, 4);

    SceneObject* hud2 = scene->Root(2);
    EXPECT_EQ(hud2->Name(), "Hud2");
    EXPECT_EQ(hud2->LocalPosition(), Vec3(0, 5, 0));
    // A list given next to "include" replaces the included one.
    EXPECT_EQ(hud2->GetComponent<FileProbe>(), nullptr);
    ASSERT_EQ(hud2->ComponentCount(), 1u);
    EXPECT_EQ(hud2->GetComponent<FileOther>()->tag, 8);
    // Only "components" was overridden, so the child still comes from the included file.
    EXPECT_EQ(hud2->ChildCount(), 1u);
    // Two objects include this file, yet it is read once.
    EXPECT_EQ(reads_["parts/hud.json"], 1);  // read and parsed once per load
}

// Every kind of mistake stops the load with one line naming the file and the place. "..." in an
// expected message stands for text from the JSON parser.
TEST_F(SceneFileTest, ErrorsGiveOneLineWithFileAndPlace) {
    files_["parts/bad_value.json"] = R"({"components": [{"type": "FileProbe", "count": "many"}]})";
    files_["parts/broken.json"] = "{\n \"name\": }";
    files_["parts/loop_a.json"] = R"({"include": "parts/loop_b.json"})";
    files_["parts/loop_b.json"] = R"({"include": "parts/loop_a.json"})";
    // Includes a file that has its own mistake, so the error must list both include steps, the
    // innermost first.
    files_["parts/nested.json"] = R"({"children": [{"include": "parts/bad_value.json"}]})";
    // Valid when included once. Included twice, its id exists twice in the same load, which is an
    // error.
    files_["parts/with_id.json"] = R"({"id": "dup"})";
    // Ends with a dot so that a case can append the field name and the message.
    const std::string probe0 = "t.json: objects[0].components[0] (FileProbe).";
    // Each case is a scene text and the full message it must give. Columns count from 1: in the
    // first text the brace after the stray comma is character 27.
    struct Case {
        std::string text, expected;
    } cases[] = {
        {R"({"objects": [{"name": "a",}]})", "t.json: line 1, column 27: ..."},
        {"[1, 2]", "t.json: top level: a scene file holds one JSON object, found an array"},
        {R"({"object": []})",
         "t.json: object: unknown key (expected one of: name, templates, objects)"},
        {R"({"name": 3})", "t.json: name: expected a string, found a number"},
        {R"({"objects": {}})", "t.json: objects: expected an array of objects, found an object"},
        {R"({"templates": 1})", "t.json: templates: expected an array of objects, found a number"},
        {R"({"objects": [3]})", "t.json: objects[0]: expected an object, found a number"},
        {R"({"objects": [{"colour": 1}]})",
         "t.json: objects[0].colour: unknown key (expected one of: id, name, active, layer, "
         "position, rotation, scale, components, children, include)"},
        {R"({"objects": [{"name": "a", "name": "b"}]})", "t.json: objects[0].name: duplicate key"},
        {R"({"objects": [{"active": 1}]})",
         "t.json: objects[0].active: expected true or false, found a number"},
        {R"({"objects": [{"layer": 1.5}]})",
         "t.json: objects[0].layer: expected a whole number, found 1.5"},
        {R"({"objects": [{"position": "up"}]})",
         "t.json: objects[0].position: expected [x, y, z] or [x, y], found a string"},
        {R"({"objects": [{"rotation": [0, 90]}]})",
         "t.json: objects[0].rotation: expected a rotation in degrees, found an array"},
        {R"({"objects": [{"scale": "big"}]})",
         "t.json: objects[0].scale: expected s, [sx, sy] or [sx, sy, sz], found a string"},
        {R"({"objects": [{}, {"children": [{"components": [{"type": "Nope"}]}]}]})",
         "t.json: objects[1].children[0].components[0]: unknown component type \"Nope\""},
        {R"({"objects": [{"components": [{"count": 1}]}]})",
         "t.json: objects[0].components[0]: a component needs a \"type\""},
        {R"({"objects": [{"components": [3]}]})",
         "t.json: objects[0].components[0]: expected a component object, found a number"},
        {R"({"objects": [{"components": [{"type": "FileOther"}, {"type": "FileProbe", "cuont": 1}]}]})",
         "t.json: objects[0].components[1] (FileProbe).cuont: unknown field"},
        {R"({"objects": [{"components": [{"type": "FileProbe", "count": "3"}]}]})",
         probe0 + "count: expected a number, found a string"},
        {R"({"objects": [{"components": [{"type": "FileProbe", "count": 1, "count": 2}]}]})",
         probe0 + "count: duplicate key"},
        {R"({"objects": [{"components": [{"type": "FileProbe", "count": 1.5}]}]})",
         probe0 + "count: expected a whole number, found 1.5"},
        {R"({"objects": [{"components": [{"type": "FileProbe", "tint": "#12"}]}]})",
         probe0 + "tint: expected a colour \"#rrggbb\" or \"#rrggbbaa\", found \"#12\""},
        {R"({"objects": [{"components": [{"type": "FileProbe", "enabled": "yes"}]}]})",
         probe0 + "enabled: expected true or false, found a string"},
        {R"({"objects": [{"components": [{"type": "FileProbe", "target": "late"}]}]})",
         probe0 + "target: expected a reference {\"ref\": \"id\"} or null, found a string"},
        {R"({"objects": [{"id": "a", "components": [{"type": "FileProbe",
              "target": {"ref": "a", "component": "FileOther"}}]}]})",
         probe0 + "target: unknown key \"component\" in a reference (expected {\"ref\": \"id\"})"},
        {R"({"objects": [{"components": [{"type": "FileProbe", "target": {"ref": "ghost"}}]}]})",
         probe0 + "target: no object or component has the id \"ghost\""},
        {R"({"objects": [{"id": "a", "components": [{"type": "FileProbe",
              "targets": [{"ref": "a"}, {"ref": "ghost"}]}]}]})",
         probe0 + "targets: no object or component has the id \"ghost\""},
        {R"({"objects": [{"components": [{"type": "FileOther", "id": "o"},
                                         {"type": "FileProbe", "target": {"ref": "o"}}]}]})",
         "t.json: objects[0].components[1] (FileProbe).target: \"o\" is a component; an object "
         "reference needs an object id"},
        {R"({"objects": [{"id": "a", "components": [{"type": "FileProbe",
              "other": {"ref": "a", "component": "FileProbe"}}]}]})",
         probe0 + "other: the object \"a\" has no FileProbe that fits this field"},
        {R"({"objects": [{"id": "a", "components": [{"type": "FileProbe",
              "other": {"ref": "a"}}]}]})",
         probe0 + "other: the object \"a\" has no component that fits this field"},
        {R"({"objects": [{"id": "a", "components": [{"type": "FileProbe",
              "other": {"ref": "a", "component": "Nope"}}]}]})",
         probe0 + "other: unknown component type \"Nope\""},
        {R"({"objects": [{"components": [{"type": "FileProbe", "id": "p",
              "other": {"ref": "p"}}]}]})",
         probe0 + "other: the component \"p\" (FileProbe) does not fit this field"},
        {R"({"objects": [{"components": [{"type": "FileOther", "id": "p"},
              {"type": "FileProbe", "others": [{"ref": "p", "component": "FileProbe"}]}]}]})",
         "t.json: objects[0].components[1] (FileProbe).others: \"p\" is a FileOther, not a "
         "FileProbe"},
        {R"({"templates": [{"id": "a"}], "objects": [{"children": [{"id": "a"}]}]})",
         "t.json: objects[0].children[0].id: duplicate id \"a\" (first at t.json: "
         "templates[0].id)"},
        {R"({"objects": [{"id": "a", "components": [{"type": "FileOther", "id": "a"}]}]})",
         "t.json: objects[0].components[0] (FileOther).id: duplicate id \"a\" (first at t.json: "
         "objects[0].id)"},
        {R"({"objects": [{"id": ""}]})",
         "t.json: objects[0].id: expected a non-empty id string, found an empty string"},
        {R"({"objects": [{"components": [{"type": "FileProbe", "note": "notes/missing"}]}]})",
         probe0 + "note: notes/missing: no such note"},
        {R"({"objects": [{"components": [{"type": "FileProbe", "note": 3}]}]})",
         probe0 + "note: expected an asset path string, found a number"},
        {R"({"objects": [{"include": 3}]})",
         "t.json: objects[0].include: expected a file path string, found a number"},
        {R"({"objects": [{"include": "parts/none.json"}]})",
         "t.json: objects[0].include: cannot include \"parts/none.json\": cannot read the file"},
        {R"({"objects": [{"include": "parts/broken.json"}]})",
         "parts/broken.json: line 2, column 10: ...(included at t.json: objects[0].include)"},
        {R"({"objects": [{"include": "parts/bad_value.json"}]})",
         "parts/bad_value.json: components[0] (FileProbe).count: expected a number, found a "
         "string (included at t.json: objects[0])"},
        {R"({"objects": [{}, {"include": "parts/nested.json"}]})",
         "parts/bad_value.json: components[0] (FileProbe).count: expected a number, found a "
         "string (included at parts/nested.json: children[0], included at t.json: objects[1])"},
        {R"({"objects": [{"include": "parts/loop_a.json"}]})",
         "parts/loop_b.json: include: including \"parts/loop_a.json\" again would never end "
         "(included at parts/loop_a.json: top level, included at t.json: objects[0])"},
        {R"({"objects": [{"include": "parts/with_id.json"}, {"include": "parts/with_id.json"}]})",
         "parts/with_id.json: id: duplicate id \"dup\" (first at parts/with_id.json: id "
         "(included at t.json: objects[0])) (included at t.json: objects[1])"},
    };
    for (const Case& c : cases) {
        // A new capture for each case, so the single line expected below can only come from this
        // load.
        LogCapture log;
        std::string error;
        auto scene = LoadSceneFromText(c.text, "t.json", error, options_);
        EXPECT_EQ(scene, nullptr) << c.text;
        // Without "..." the message must match exactly. With it, the text before the dots must
        // open the error and the text after them must close it; an empty tail matches anything.
        const size_t cut = c.expected.find("...");
        if (cut == std::string::npos) {
            EXPECT_EQ(error, c.expected) << c.text;
        } else {
            const std::string head = c.expected.substr(0, cut);
            const std::string tail = c.expected.substr(cut + 3);
            EXPECT_EQ(error.substr(0, head.size()), head) << error;
            // Stops a short error from passing with its head and tail overlapping.
            EXPECT_GE(error.size(), head.size() + tail.size()) << error;
            // The min keeps the start position from wrapping below zero, as sizes are unsigned,
            // when the error is shorter than the tail.
            EXPECT_EQ(error.substr(error.size() - std::min(error.size(), tail.size())), tail)
                << error;
        }
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        auto lines = log.Lines();
        // An ASSERT, because the next lines read the first entry. It ends the whole test, so the
        // cases after a failing one do not run.
        ASSERT_EQ(lines.size(), 1u) << c.text;
        EXPECT_EQ(lines[0].level, Log::Level::Error);
        EXPECT_EQ(lines[0].text, error);
        // Several cases fail after a component has been built, such as a good FileOther followed
        // by a bad FileProbe. What was built has to be destroyed along with the failed scene.
        EXPECT_EQ(Counted::alive, 0) << "a failed load left components behind: " << c.text;
    }
}

// ---- through the asset area and the world -----------------------------------------------------

class SceneFolder : public ::testing::Test {
  protected:
    // Writes real files to a temporary folder and makes it the asset area. These tests load by
    // name or path without passing options, so the note loader goes into the global asset
    // database.
    void SetUp() override {
        RegisterTestTypes();
        AssetDatabase::Global().RegisterLoader<Note>(LoadNote);
        root_ = pw::testing::UniqueTempFolder("scenes");
        fs::create_directories(root_ / "scenes");
        fs::create_directories(root_ / "parts");
        Write("scenes/level.json", R"({
            "name": "ignored for the factory",
            "objects": [{"name": "Player", "include": "parts/player.json"}]
        })");
        Write("parts/player.json",
              R"({"components": [{"type": "FileProbe", "note": "notes/hello", "count": 2}]})");
        // The part it includes is never written, so this scene file is readable but fails inside.
        Write("scenes/holes.json", R"({"objects": [{"include": "parts/none.json"}]})");
        // If this fails, the framework skips the test body and goes on to TearDown.
        ASSERT_TRUE(StreamingAssets::Initialize(root_.string()));
    }
    void TearDown() override {
        StreamingAssets::Shutdown();
        std::error_code ec;
        // The error_code form does not throw, so a folder that cannot be removed does not fail the
        // test.
        fs::remove_all(root_, ec);
    }
    void Write(const std::string& rel, const std::string& text) {
        pw::testing::WriteText(root_ / rel, text);
    }
    fs::path root_;
};

TEST_F(SceneFolder, TheFactoryLoadsScenesByName) {
    World world;
    world.SetSceneFactory(MakeSceneFileFactory());
    ASSERT_TRUE(world.LoadScene("level")) << world.LastLoadError();
    // The name asked for replaces the "name" written in the file; otherwise a scene loaded as
    // "level" would report a different one.
    EXPECT_EQ(world.ActiveScene().Name(), "level");
    auto* p = world.FindObjectOfType<FileProbe>();
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->created);
    EXPECT_EQ(p->count, 2);
    EXPECT_EQ(p->note->text, "notes/hello");
    EXPECT_EQ(p->Object()->Name(), "Player");

    // A failure keeps the current scene and is logged once, by the world.
    for (const char* name : {"missing", "holes"}) {
        LogCapture log;
        // The two names fail at different depths: one has no scene file at all, the other has a
        // file whose include cannot be found.
        EXPECT_FALSE(world.LoadScene(name));
        ASSERT_EQ(log.Lines().size(), 1u);
        EXPECT_EQ(log.Lines()[0].text, world.LastLoadError());
        EXPECT_EQ(world.ActiveScene().Name(), "level");
    }
    // The message left from the loop's last name, so "holes" has to come second there.
    EXPECT_EQ(world.LastLoadError(),
              "scenes/holes.json: objects[0].include: cannot include \"parts/none.json\": no such "
              "file");
    LogCapture log;
    world.LoadScene("missing");
    EXPECT_EQ(world.LastLoadError(), "scenes/missing.json: cannot load the scene: no such file");
}

TEST_F(SceneFolder, ABackgroundLoadBuildsOnAWorkerThread) {
    World world;
    world.SetSceneFactory(MakeSceneFileFactory("scenes"));
    world.LoadSceneAsync("level");
    // The new scene is taken over during Frame, so the loop has to keep calling it. Each round
    // sleeps for at least a millisecond to let the worker run, and 5000 rounds give it five
    // seconds or more before the test gives up.
    for (int i = 0; i < 5000 && world.LoadPending(); ++i) {
        world.Frame(0.02f);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(world.LoadPending());
    EXPECT_EQ(world.ActiveScene().Name(), "level");
    auto* p = world.FindObjectOfType<FileProbe>();
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->created);
}

// Called directly there is no world to report the error, so the function logs it itself, once,
// with the same text it returns.
TEST_F(SceneFolder, LoadSceneFileLogsItsOwnFailure) {
    LogCapture log;
    std::string error;
    EXPECT_EQ(LoadSceneFile("scenes/holes.json", error), nullptr);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].text, error);
    auto scene = LoadSceneFile("scenes/level.json", error);
    ASSERT_TRUE(scene) << error;
    // No name was asked for here, so the file's own "name" stands, unlike the same file loaded
    // through the factory.
    EXPECT_EQ(scene->Name(), "ignored for the factory");
}

// The engine's own types in a scene file, with a sprite of a sheet from the asset area.
TEST_F(SceneFolder, EngineTypesLoadSpritesFromSheets) {
    RegisterEngineTypes();
    RegisterEngineTypes();  // a second call changes nothing
    Texture pic(4, 2);
    pic.Fill(Rgba(0, 0, 1, 1));
    // One red pixel at the end of row 0 on blue. With two rows, a picture flipped while saving or
    // loading would show red at (3, 1) instead.
    pic.SetPixel(3, 0, Rgba(1, 0, 0, 1));
    const std::vector<uint8_t> png = pic.EncodePng();
    fs::create_directories(root_ / "sheets");
    // The stream is a temporary: it closes at the end of this statement, so the picture is
    // complete on disk before the scene loads it.
    std::ofstream(root_ / "sheets/s.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    // The rectangle covers just the red pixel. In the scene, the part after "#" picks this sprite
    // out of the sheet.
    Write("sheets/s.json", R"({"texture": "sheets/s.png", "pixelsPerUnit": 2,
                               "sprites": {"red": {"rect": [3, 0, 1, 1], "pivot": [0, 1]}}})");
    Write("scenes/art.json", R"({"objects": [{"name": "Art", "components": [
        {"type": "SpriteRenderer", "sprite": "sheets/s.json#red", "color": "#80ff00",
         "sortOrder": 3}]}]})");
    std::string error;
    auto scene = LoadSceneFile("scenes/art.json", error);
    ASSERT_TRUE(scene) << error;
    auto* r = scene->Root(0)->GetComponent<SpriteRenderer>();
    ASSERT_NE(r, nullptr);
    ASSERT_TRUE(r->sprite);
    EXPECT_EQ(r->sprite->rect, (RectF{3, 0, 1, 1}));
    EXPECT_EQ(r->sprite->pivot, Vec2(0, 1));
    EXPECT_EQ(r->sprite->pixels_per_unit, 2.f);
    // The sprite keeps the whole sheet as its texture, so the pixel is read at its place in the
    // sheet and not at (0, 0) of the rectangle.
    EXPECT_EQ(r->sprite->texture->GetPixel(3, 0), Rgba(1, 0, 0, 1));
    // Six digits leave alpha at 1; hex 80 is again 128 of 255.
    EXPECT_EQ(r->color, Rgba(128 / 255.f, 1, 0, 1));
    EXPECT_EQ(r->sortOrder, 3);
    // The database is global and outlives this test, while the folder its assets came from is
    // about to be removed.
    AssetDatabase::Global().Clear();
}

}  // namespace
}  // namespace pw
