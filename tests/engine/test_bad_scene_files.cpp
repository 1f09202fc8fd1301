// Scene files that are damaged, mistaken or hostile: each is refused with one line naming the file
// and the place, or loads into a scene that runs; never a crash, a hang or a sanitizer report.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/core/engine_types.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/physics/physics.h"
#include "engine/scene/registry.h"
#include "engine/scene/scene_file.h"

namespace pw {
namespace {

// Feeds scene text to the loader from memory and checks both outcomes: a refusal must return one
// line and log that same line, and a scene that loads must then run under physics. BadFileProbe
// gives the texts fields of three kinds to fill wrongly: a number, a reference and a list. The
// fixture registers it and answers include requests from its files_ map, so a test has to fill
// that map before it loads. LoadAndRun reduces each attempt to an error string, empty on success,
// and the test compares it with a table of cases, then with prefixes of a good scene.
class BadFileProbe : public Component {
  public:
    float speed = 0;
    // Filled from {"ref": id}. Two objects may point at each other through it and still load; only
    // an id that nothing carries is refused.
    Ref<SceneObject> other;
    // A wrong element is reported under the field's name, so [1, "2"] gives an error on values.
    std::vector<float> values;
};

// The separator goes before every item but the first, so Repeat("{}", 3, ",") gives {},{},{} with
// no trailing comma to spoil the JSON. With n at 0 the result is empty.
std::string Repeat(const std::string& s, int n, const std::string& between = "") {
    std::string out;
    for (int i = 0; i < n; ++i) out += (i ? between : "") + s;
    return out;
}

// A closed concave outline of `n` points, as scene-file text: a star.
std::string Star(int n) {
    std::string out = "[";
    for (int i = 0; i < n; ++i) {
        const float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(n);
        // Even points lie at radius 2 and odd ones at radius 1, so Star(1000) has 500 tips and 500
        // notches. An even n keeps them alternating across the join from last point to first.
        const float r = i % 2 ? 1.f : 2.f;
        out += (i ? ", [" : "[") + std::to_string(r * std::cos(a)) + ", " +
               std::to_string(r * std::sin(a)) + "]";
    }
    // The first point is not repeated at the end, so the outline has exactly n points, which
    // matters when n is the limit itself.
    return out + "]";
}

// `n` files parts/<stem>0.json .. that each hold `make(i)`.
void AddChain(std::map<std::string, std::string>& files, const std::string& stem, int n,
              const std::function<std::string(int)>& make) {
    // The maker gets the file's own index and can name the next file as i + 1; what the last file
    // holds is up to the maker.
    for (int i = 0; i < n; ++i) files["parts/" + stem + std::to_string(i) + ".json"] = make(i);
}

class BadSceneFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        RegisterEngineTypes();
        ComponentRegistry::Global()
            .Register<BadFileProbe>("BadFileProbe")
            .Field("speed", &BadFileProbe::speed)
            .Field("other", &BadFileProbe::other)
            .Field("values", &BadFileProbe::values);
        // The lookup happens when a scene loads, not here, so files added after SetUp are found.
        // Paths must match a key exactly, and an absent one returns false.
        options_.read_file = [this](const std::string& path, std::vector<uint8_t>& out) {
            auto it = files_.find(path);
            if (it == files_.end()) return false;
            out.assign(it->second.begin(), it->second.end());
            return true;
        };
    }

    // Loads the text; a scene that loads is made live with physics and runs a few frames.
    // Returns the error, empty for a scene that loaded.
    std::string LoadAndRun(const std::string& text) {
        std::string error;
        std::unique_ptr<Scene> scene = LoadSceneFromText(text, "t.json", error, options_);
        if (!scene) return error;
        World world;
        // Physics joins before the scene goes live, so the scene's colliders and bodies meet it
        // from the start.
        world.AddSystem(std::make_unique<Physics2D>());
        world.ActivateScene(std::move(scene));
        // Three frames make 0.1 s of game time. A warning repeated on each frame would show up as
        // extra log lines.
        for (int i = 0; i < 3; ++i) world.Frame(1.f / 30.f);
        return "";
    }

    SceneFileOptions options_;
    std::map<std::string, std::string> files_;
};

TEST_F(BadSceneFiles, EachIsRefusedWithOneLineOrRuns) {
    const std::string object = R"({"name": "A", "position": [1, 2], "components": [
        {"type": "BadFileProbe", "speed": 2, "values": [1, 2]},
        {"type": "BoxCollider2D"}, {"type": "RigidBody2D"}]})";
    const std::string scene = R"({"objects": [)" + object + "]}";

    // An include cycle through children: a file whose child includes it again, and two files
    // that do it to each other.
    files_["parts/self.json"] = R"({"name": "Self", "children": [{"include": "parts/self.json"}]})";
    // Loading ping opens pong, whose child asks for ping while ping is still being expanded, so
    // the expected error names ping.
    files_["parts/ping.json"] = R"({"children": [{"include": "parts/pong.json"}]})";
    files_["parts/pong.json"] =
        R"({"components": [], "children": [{"include": "parts/ping.json"}]})";
    // Ten files each including the next ten times: ten billion objects.
    AddChain(files_, "fan", 10, [](int i) {
        // The last file ends the chain with a collider. Ten files stay under the limit of 16
        // nested includes, so the object count is what stops this case.
        if (i == 9) return std::string(R"({"components": [{"type": "BoxCollider2D"}]})");
        return R"({"children": [)" +
               Repeat(R"({"include": "parts/fan)" + std::to_string(i + 1) + R"(.json"})", 10,
                      ", ") +
               "]}";
    });
    // Each file's one child includes the next: includes nested 20 deep.
    AddChain(files_, "deep", 20, [](int i) {
        // The last file, deep19, names deep20, which is not in the map. The expected error is
        // about depth, so loading has to stop before it gets there.
        return R"({"children": [{"include": "parts/deep)" + std::to_string(i + 1) + R"(.json"}]})";
    });
    // A file included twice from one place is no cycle.
    files_["parts/leaf.json"] = R"({"name": "Leaf", "components": [{"type": "CircleCollider2D"}]})";

    // Sizes are picked to hit one limit and not another. Each nested object costs two JSON levels,
    // so 150 of them make 303 with the outer layers and the innermost object: under the parser's
    // 512 but over the 100 objects allowed. Star(1000) sits exactly on the outline limit, and
    // index 100000 is the first object too many. 1e39 fits a double but not a float, while 1e400
    // overflows even a double and so fails in the parser, at column 32, the number's last
    // character.
    struct Case {
        const char* what;
        std::string text;
        std::string error;          // a part of the one line; empty: the scene loads and runs
        std::string ran_with = "";  // a part of the one line logged while it runs, if any
    } cases[] = {
        {"unknown type", R"({"objects": [{"components": [{"type": "Bogus"}]}]})",
         "t.json: objects[0].components[0]: unknown component type \"Bogus\""},
        {"unknown field", R"({"objects": [{"components": [{"type": "BadFileProbe", "sped": 1}]}]})",
         "t.json: objects[0].components[0] (BadFileProbe).sped: unknown field"},
        {"unknown key", R"({"objects": [{"colour": 1}]})",
         "t.json: objects[0].colour: unknown key"},
        {"wrong field type",
         R"({"objects": [{"components": [{"type": "BadFileProbe", "speed": "fast"}]}]})",
         "(BadFileProbe).speed: expected a number, found a string"},
        {"wrong element type",
         R"({"objects": [{"components": [{"type": "BadFileProbe", "values": [1, "2"]}]}]})",
         "(BadFileProbe).values: expected a number, found a string"},
        {"dangling reference",
         R"({"objects": [{"components": [{"type": "BadFileProbe", "other": {"ref": "gone"}}]}]})",
         "(BadFileProbe).other: no object or component has the id \"gone\""},
        {"references in a cycle",
         R"({"objects": [
             {"id": "a", "components": [{"type": "BadFileProbe", "other": {"ref": "b"}}]},
             {"id": "b", "components": [{"type": "BadFileProbe", "other": {"ref": "a"}}]}]})",
         ""},
        {"a file that includes itself through a child",
         R"({"objects": [{"include": "parts/self.json"}]})",
         "parts/self.json: children[0].include: including \"parts/self.json\" again would never "
         "end (included at t.json: objects[0])"},
        {"two files that include each other through children",
         R"({"objects": [{"include": "parts/ping.json"}]})",
         "including \"parts/ping.json\" again would never end"},
        {"an include fan", R"({"objects": [{"include": "parts/fan0.json"}]})",
         "more than 100000 objects in one scene"},
        {"includes nested 20 deep", R"({"objects": [{"include": "parts/deep0.json"}]})",
         "includes nested more than 16 deep"},
        {"one file included twice side by side",
         R"({"objects": [{"include": "parts/leaf.json", "children": [{"include": "parts/leaf.json"}]},
                         {"include": "parts/leaf.json"}]})",
         ""},
        {"100,000 levels of nesting",
         R"({"objects": [)" + Repeat(R"({"children": [)", 100000) + Repeat("]}", 100000) + "]}",
         "t.json: values nested deeper than 512 levels"},
        {"objects nested 150 deep",
         R"({"objects": [)" + Repeat(R"({"children": [)", 150) + "{}" + Repeat("]}", 150) + "]}",
         "objects nested more than 100 deep"},
        {"a huge array",
         R"({"objects": [{"components": [{"type": "BadFileProbe", "values": [)" +
             Repeat("0.5", 1000000, ",") + "]}]}]}",
         ""},
        {"a huge outline",
         R"({"objects": [{"name": "Huge", "components": [{"type": "PolygonCollider2D", "points": [)" +
             Repeat("[0, 0], [1, 0], [1, 1]", 30000, ",") + "]}]}]}",
         "", "physics: the outline of Huge has 90000 points, more than the 1000"},
        {"the longest outline",
         R"({"objects": [{"components": [{"type": "PolygonCollider2D", "points": )" + Star(1000) +
             "}]}]}",
         ""},
        {"a huge particle cap",
         R"({"objects": [{"components": [{"type": "ParticleEmitter", "maxParticles": 2000000000,
             "emissionRate": 1e9, "lifetime": 5}]}]})",
         ""},
        {"more objects than a scene may hold",
         R"({"objects": [)" + Repeat("{}", 100001, ",") + "]}",
         "t.json: objects[100000]: more than 100000 objects in one scene"},
        {"a number beyond float range",
         R"({"objects": [{"components": [{"type": "BadFileProbe", "speed": 1e39}]}]})",
         "(BadFileProbe).speed: the number 1e+39 is out of range"},
        {"a position beyond float range", R"({"objects": [{"position": [0, 1e39]}]})",
         "t.json: objects[0].position: expected [x, y, z] or [x, y], element 1: the number"},
        {"a huge finite position", R"({"objects": [{"position": [3e38, 0], "components": [
             {"type": "BoxCollider2D"}, {"type": "RigidBody2D"}]}]})",
         "objects[0].position: expected [x, y, z] or [x, y], element 0: the number"},
        {"a huge scale", R"({"objects": [{"scale": -1e10}]})", "objects[0].scale: the number"},
        {"a huge rotation", R"({"objects": [{"rotation": 1e300}]})",
         "objects[0].rotation: rotation: the number"},
        {"an infinite number", R"({"objects": [{"position": [1e400, 0]}]})",
         "t.json: line 1, column 32: number overflow parsing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh capture for each case, opened before loading, keeps the line counts below from
        // including an earlier case.
        LogCapture log;
        const std::string error = LoadAndRun(c.text);
        if (c.error.empty()) {
            EXPECT_EQ(error, "");
            if (c.ran_with.empty()) {
                EXPECT_EQ(log.Lines().size(), 0u);
            } else {
                ASSERT_EQ(log.Lines().size(), 1u);
                EXPECT_NE(log.Lines()[0].text.find(c.ran_with), std::string::npos);
            }
            // The scene loaded, so the checks on a refusal's text do not apply.
            continue;
        }
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        // Stops the test before Lines()[0] is read from an empty log.
        ASSERT_EQ(log.Lines().size(), 1u);
        EXPECT_EQ(log.Lines()[0].text, error);
    }

    // Cut short anywhere, a good file gives one line naming the place it stops.
    for (size_t cut = 1; cut < scene.size(); cut += 7) {
        LogCapture log;
        const std::string error = LoadAndRun(scene.substr(0, cut));
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        EXPECT_EQ(error.rfind("t.json: line ", 0), 0u) << cut << ": " << error;
        EXPECT_EQ(log.Lines().size(), 1u) << cut;
    }
    LogCapture log;
    // The control: the text cut up above is valid when whole, so those errors came from the
    // cutting.
    EXPECT_EQ(LoadAndRun(scene), "");
    EXPECT_TRUE(log.Lines().empty()) << "whole, it loads and runs quietly";
}

}  // namespace
}  // namespace pw
