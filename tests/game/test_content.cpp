// The asset tree the build makes from content/: the cut pieces pass piecegen's own check and
// damaged copies of them fail it, the seam templates agree with the game's curve, the catalogue
// matches the committed pictures, and every sheet loads through the engine from the folder and
// from the archive.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/io/streaming_assets.h"
#include "engine/render/camera.h"
#include "engine/render/renderer.h"
#include "engine/render/sprite.h"
#include "engine/render/text_label.h"
#include "engine/render/texture.h"
#include "engine/scene/asset_database.h"
#include "engine/scene/asset_loaders.h"
#include "game/curves/simple_bezier_curve.h"

namespace {

namespace fs = std::filesystem;
// Ordered, so that an edited copy keeps the order of the file it came from.
using Json = nlohmann::ordered_json;

const fs::path kAssets = PIECEWISE_ASSETS;
// The build puts the asset tree and the tools' folder side by side.
const fs::path kPiecegen = kAssets.parent_path() / "tools" / "piecegen";
const fs::path kArchive = kAssets.parent_path() / "assets.zip";
const fs::path kContent = fs::path(PIECEWISE_TEST_DATA).parent_path().parent_path() / "content";

const std::vector<std::string> kCategories = {"Landscapes", "Flowers", "Space",
                                              "Animals",    "Places",  "Still_Life"};

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Json ReadJson(const fs::path& p) {
    Json v =
        Json::parse(ReadFile(p), nullptr, /*allow_exceptions=*/false, /*ignore_comments=*/true);
    EXPECT_FALSE(v.is_discarded()) << p << " is not JSON";
    return v;
}

void WriteJson(const fs::path& p, const Json& v) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << v.dump(1);
}

// Adds `d` to a number, whole or not.
void Add(Json& number, double d) {
    number = number.get<double>() + d;
}

// Width and height from a PNG header, or (0, 0).
// Width and height of a PNG or JPEG file; (0, 0) for anything else.
std::pair<int, int> PictureSize(const fs::path& p) {
    const std::string b = ReadFile(p);
    int w = 0, h = 0;
    if (!pw::Texture::PeekImageSize(reinterpret_cast<const uint8_t*>(b.data()), b.size(), w, h))
        return {0, 0};
    return {w, h};
}

// Every grid the player can choose, with the suffix of its files ("" for the 6 x 4 grid).
struct Grid {
    const char* name;
    int columns, rows;
    const char* suffix;
};
const std::vector<Grid> kGrids = {{"6x4", 6, 4, ""},
                                  {"9x6", 9, 6, "_9x6"},
                                  {"12x8", 12, 8, "_12x8"},
                                  {"15x10", 15, 10, "_15x10"},
                                  {"21x14", 21, 14, "_21x14"}};

// Runs piecegen --check on `dir` (for `grid`, or the default grid); the exit code, or -1 when it
// did not exit normally.
int RunCheck(const fs::path& dir, std::string* output = nullptr, const std::string& grid = "") {
    fs::path log = dir / "check.log";
    // Appended piece by piece: GCC 12 warns wrongly (-Wrestrict) about the chained operator+ here.
    std::string cmd = "\"";
    for (const std::string& part :
         {kPiecegen.string(), std::string("\" --check \""), dir.string(), std::string("\" "), grid,
          std::string(" > \""), log.string(), std::string("\" 2>&1")})
        cmd += part;
    int status = std::system(cmd.c_str());
    if (output) *output = ReadFile(log);
    return (status != -1 && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
}

// A scratch copy of the piece set, removed afterwards.
class PieceSetCopy {
  public:
    explicit PieceSetCopy(const std::string& tag)
        : dir_(fs::temp_directory_path() /
               ("piecewise_content_" + std::to_string(::getpid()) + "_" + tag)) {
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        for (const char* sub : {"sheets", "curves"})
            fs::copy(kAssets / sub, dir_ / sub, fs::copy_options::recursive);
    }
    ~PieceSetCopy() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    const fs::path& dir() const { return dir_; }
    void EditJson(const std::string& rel, const std::function<void(Json&)>& edit) {
        Json v = ReadJson(dir_ / rel);
        edit(v);
        WriteJson(dir_ / rel, v);
    }

  private:
    fs::path dir_;
};

TEST(PieceSet, GeneratedSetPassesItsCheck) {
    std::string output;
    EXPECT_EQ(RunCheck(kAssets, &output), 0) << output;
    for (const Grid& g : kGrids) EXPECT_EQ(RunCheck(kAssets, &output, g.name), 0) << output;
    EXPECT_EQ(RunCheck(kAssets, &output, "7x5"), 2) << "a grid the game does not offer";
}

// The smallest pieces are checked as strictly where it matters: a seam off its cut, another
// grid's files, or a layout that does not span the 12-unit picture fail.
TEST(PieceSet, DamagedSmallPieceSetsFailTheCheck) {
    struct Case {
        const char* what;
        std::function<void(PieceSetCopy&)> damage;
    };
    const std::vector<Case> cases = {
        {"a seam nudged two pixels off the cut",
         [](PieceSetCopy& c) {
             c.EditJson("curves/seams_21x14.json", [](Json& s) {
                 Add(s["curve_BottomOut"]["controlPoints"][3]["position"][1], 0.02);
             });
         }},
        {"the 9x6 seams in place of the 21x14 ones",
         [](PieceSetCopy& c) {
             fs::copy_file(c.dir() / "curves/seams_9x6.json", c.dir() / "curves/seams_21x14.json",
                           fs::copy_options::overwrite_existing);
         }},
        {"a layout whose cells do not make 12 units",
         [](PieceSetCopy& c) {
             for (const char* f : {"sheets/pieces_21x14_layout.json", "sheets/pieces_21x14.json"})
                 c.EditJson(f, [](Json& v) { v["pixelsPerUnit"] = 100; });
         }},
        {"the 6x4 layout under the 21x14 name",
         [](PieceSetCopy& c) {
             fs::copy_file(c.dir() / "sheets/pieces_layout.json",
                           c.dir() / "sheets/pieces_21x14_layout.json",
                           fs::copy_options::overwrite_existing);
         }},
    };
    int k = 0;
    for (const Case& c : cases) {
        PieceSetCopy copy("small_" + std::to_string(k++));
        c.damage(copy);
        std::string output;
        EXPECT_EQ(RunCheck(copy.dir(), &output, "21x14"), 1) << c.what << "\n" << output;
    }
}

TEST(PieceSet, DamagedCopiesFailTheCheck) {
    struct Case {
        const char* what;
        std::function<void(PieceSetCopy&)> damage;
        int expected;
    };
    const std::vector<Case> cases = {
        {"an untouched copy", [](PieceSetCopy&) {}, 0},
        {"a sprite rectangle shifted by one pixel",
         [](PieceSetCopy& c) {
             c.EditJson("sheets/pieces.json",
                        [](Json& s) { Add(s["sprites"]["piece_2_1"]["rect"][0], 1); });
         },
         1},
        {"a pivot one pixel off",
         [](PieceSetCopy& c) {
             c.EditJson("sheets/pieces.json",
                        [](Json& s) { Add(s["sprites"]["piece_3_2"]["pivot"][1], 1); });
         },
         1},
        {"a pivot beyond the size limits",
         [](PieceSetCopy& c) {
             c.EditJson("sheets/pieces.json",
                        [](Json& s) { s["sprites"]["piece_0_0"]["pivot"][0] = 120; });
         },
         1},
        {"a sprite missing",
         [](PieceSetCopy& c) {
             c.EditJson("sheets/pieces.json", [](Json& s) {
                 Json& sprites = s["sprites"];
                 sprites["piece_4_9"] = sprites["piece_4_3"];
                 sprites.erase("piece_4_3");
             });
         },
         1},
        {"an edge flag flipped",
         [](PieceSetCopy& c) {
             c.EditJson("sheets/pieces_layout.json", [](Json& l) {
                 for (Json& p : l["pieces"])
                     if (p["index_X"] == 2 && p["index_Y"] == 1)
                         p["leftOut"] = !p["leftOut"].get<bool>();
             });
         },
         1},
        {"the In and Out left seams swapped",
         [](PieceSetCopy& c) {
             c.EditJson("curves/seams.json",
                        [](Json& s) { std::swap(s["curve_leftIn"], s["curve_leftOut"]); });
         },
         1},
        {"a seam nudged three pixels off the cut",
         [](PieceSetCopy& c) {
             c.EditJson("curves/seams.json", [](Json& s) {
                 Add(s["curve_BottomOut"]["controlPoints"][3]["position"][1], 0.03);
             });
         },
         1},
        {"a truncated atlas",
         [](PieceSetCopy& c) {
             fs::path atlas = c.dir() / "sheets/pieces.png";
             fs::resize_file(atlas, fs::file_size(atlas) / 2);
         },
         1},
        {"an atlas that is not a picture",
         [](PieceSetCopy& c) { std::ofstream(c.dir() / "sheets/pieces.png") << "not a picture"; },
         1},
    };
    int k = 0;
    for (const Case& c : cases) {
        PieceSetCopy copy("damaged_" + std::to_string(k++));
        c.damage(copy);
        std::string output;
        EXPECT_EQ(RunCheck(copy.dir(), &output), c.expected) << c.what << "\n" << output;
    }
}

void ExpectNeighboursAgree(const Grid& g);

TEST(PieceSet, NeighboursAgreeOnEveryEdge) {
    for (const Grid& g : kGrids) {
        SCOPED_TRACE(g.name);
        ExpectNeighboursAgree(g);
    }
}

void ExpectNeighboursAgree(const Grid& g) {
    const Json layout =
        ReadJson(kAssets / ("sheets/pieces" + std::string(g.suffix) + "_layout.json"));
    const int columns = layout.at("columns"), rows = layout.at("rows");
    ASSERT_EQ(columns, g.columns);
    ASSERT_EQ(rows, g.rows);
    // Whatever the grid, the picture is 12 x 8 world units.
    EXPECT_NEAR(layout.at("pitch").at(0).get<double>() * columns, 12.0, 1e-9);
    EXPECT_NEAR(layout.at("pitch").at(1).get<double>() * rows, 8.0, 1e-9);
    EXPECT_EQ(layout.at("sheet"), "sheets/pieces" + std::string(g.suffix) + ".json");
    EXPECT_EQ(layout.at("seams"), "curves/seams" + std::string(g.suffix) + ".json");
    std::map<std::pair<int, int>, const Json*> at;
    for (const Json& p : layout.at("pieces")) at[{p.at("index_X"), p.at("index_Y")}] = &p;
    ASSERT_EQ(at.size(), size_t(columns * rows));
    int tabs = 0;
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < columns; ++i) {
            const Json& p = *at[{i, j}];
            auto flag = [&](const char* key) { return p.at(key).get<bool>(); };
            std::string where = "piece (" + std::to_string(i) + ", " + std::to_string(j) + ")";
            // A tab on one side of an edge is a blank on the other; the border has neither.
            if (i == 0) {
                EXPECT_FALSE(flag("leftOut")) << where;
            }
            if (j == 0) {
                EXPECT_FALSE(flag("bottomOut")) << where;
            }
            if (i == columns - 1) {
                EXPECT_FALSE(flag("rightOut")) << where;
            }
            if (j == rows - 1) {
                EXPECT_FALSE(flag("topOut")) << where;
            }
            if (i > 0) {
                const Json& left_neighbour = *at[std::make_pair(i - 1, j)];
                EXPECT_NE(flag("leftOut"), left_neighbour.at("rightOut").get<bool>()) << where;
            }
            if (j > 0) {
                const Json& below = *at[std::make_pair(i, j - 1)];
                EXPECT_NE(flag("bottomOut"), below.at("topOut").get<bool>()) << where;
            }
            std::string left = i == 0            ? "curve_leftStraight"
                               : flag("leftOut") ? "curve_leftOut"
                                                 : "curve_leftIn";
            std::string bottom = j == 0              ? "curve_bottomStraight"
                                 : flag("bottomOut") ? "curve_BottomOut"
                                                     : "curve_BottomIn";
            EXPECT_EQ(p.at("leftSeam"), left) << where;
            EXPECT_EQ(p.at("bottomSeam"), bottom) << where;
            EXPECT_EQ(p.at("sprite"), "piece_" + std::to_string(i) + "_" + std::to_string(j));
            tabs += (i > 0 && flag("leftOut")) + (j > 0 && flag("bottomOut"));
        }
    // Both kinds occur: a generator stuck on one side would give a dull puzzle.
    const int inner_edges = (columns - 1) * rows + columns * (rows - 1);
    EXPECT_GT(tabs, 0);
    EXPECT_LT(tabs, inner_edges);
}

// The tables written next to the control points are the ones the game's curve builds itself,
// and each template runs along its edge of a 2 x 2 cell.
TEST(PieceSet, SeamTablesAreTheGameCurvesOwn) {
    const Json seams = ReadJson(kAssets / "curves/seams.json");
    const std::map<std::string, pw::Vec3> ends = {
        {"curve_leftIn", {0, 2, 0}},       {"curve_leftOut", {0, 2, 0}},
        {"curve_leftStraight", {0, 2, 0}}, {"curve_BottomIn", {2, 0, 0}},
        {"curve_BottomOut", {2, 0, 0}},    {"curve_bottomStraight", {2, 0, 0}}};
    ASSERT_EQ(seams.size(), ends.size());
    auto vec = [](const Json& a) {
        return pw::Vec3(a.at(0).get<float>(), a.at(1).get<float>(), a.at(2).get<float>());
    };
    for (const auto& [name, end] : ends) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(seams.contains(name));
        const Json& t = seams.at(name);
        auto curve = std::make_unique<SimpleBezierCurve>();
        curve->Resolution = t.at("resolution");
        curve->isClosed = t.at("closed");
        for (const Json& cp : t.at("controlPoints")) {
            SimpleBezierCurveControlPoint p;
            p.position = vec(cp.at("position"));
            p.handleLeft = vec(cp.at("handleLeft"));
            p.handleRight = vec(cp.at("handleRight"));
            curve->ControlPoints.push_back(p);
        }
        curve->CaluculateCurve();
        const Json& table = t.at("curvePoints");
        ASSERT_EQ(curve->CurvePoints.size(), table.size());
        for (size_t k = 0; k < table.size(); ++k) {
            pw::Vec3 want = vec(table[k].at("position"));
            EXPECT_LT(pw::Distance(curve->CurvePoints[k].position, want), 1e-5f) << "point " << k;
            EXPECT_EQ(curve->CurvePoints[k].Section, table[k].at("Section").get<int32_t>());
        }
        EXPECT_TRUE(pw::SamePosition(curve->CurvePoints.front().position, {0, 0, 0}));
        EXPECT_TRUE(pw::SamePosition(curve->CurvePoints.back().position, end));
        // Straight seams are exactly the edge; tabbed ones a little longer.
        EXPECT_GE(curve->Length, 2.f - 1e-4f);
    }
}

// The game's copy of a picture: encoded again, the same size and, pixel by pixel, all but the same.
void ExpectSamePicture(const fs::path& shipped, const fs::path& committed) {
    pw::Texture a, b;
    const std::string sa = ReadFile(shipped), sb = ReadFile(committed);
    ASSERT_TRUE(a.LoadImage(reinterpret_cast<const uint8_t*>(sa.data()), sa.size()));
    ASSERT_TRUE(b.LoadImage(reinterpret_cast<const uint8_t*>(sb.data()), sb.size()));
    ASSERT_EQ(a.Width(), b.Width());
    ASSERT_EQ(a.Height(), b.Height());
    EXPECT_LE(sa.size(), sb.size());
    const uint8_t* pa = std::as_const(a).Data();
    const uint8_t* pb = std::as_const(b).Data();
    const size_t n = size_t(a.Width()) * a.Height() * 4;
    double total = 0;
    for (size_t i = 0; i < n; ++i) total += std::abs(int(pa[i]) - int(pb[i]));
    EXPECT_LT(total / n, 4.0) << "mean difference of a channel, of 255";
}

TEST(Catalogue, ListsEveryCommittedPictureOnceInMenuOrder) {
    const Json catalogue = ReadJson(kAssets / "catalogue.json");
    const Json& categories = catalogue.at("categories");
    ASSERT_EQ(categories.size(), kCategories.size());
    size_t listed = 0;
    for (size_t c = 0; c < categories.size(); ++c) {
        const std::string name = categories[c].at("name");
        EXPECT_EQ(name, kCategories[c]);
        std::set<std::string> committed;
        for (const auto& e : fs::directory_iterator(kContent / "pictures" / name))
            if (e.path().extension() == ".jpg") committed.insert(e.path().stem().string());
        const Json sheet = ReadJson(kAssets / "thumbs" / (name + ".json"));
        const Json& alpha = sheet.at("alpha");
        auto [aw, ah] = PictureSize(kAssets / sheet.at("texture").get<std::string>());
        EXPECT_EQ(PictureSize(kAssets / alpha.get<std::string>()), std::pair(aw, ah));
        std::set<std::string> seen;
        for (const Json& p : categories[c].at("pictures")) {
            const std::string picture = p;
            SCOPED_TRACE(name + "/" + picture);
            EXPECT_TRUE(seen.insert(picture).second) << "listed twice";
            EXPECT_TRUE(committed.count(picture));
            ExpectSamePicture(kAssets / name / (picture + ".jpg"),
                              kContent / "pictures" / name / (picture + ".jpg"));
            ASSERT_TRUE(sheet.at("sprites").contains(picture));
            const Json& r = sheet.at("sprites").at(picture).at("rect");
            EXPECT_EQ(r.at(2), 324);
            EXPECT_EQ(r.at(3), 216);
            EXPECT_LE(r.at(0).get<int>() + r.at(2).get<int>(), aw);
            EXPECT_LE(r.at(1).get<int>() + r.at(3).get<int>(), ah);
        }
        EXPECT_EQ(seen, committed) << name;
        EXPECT_EQ(sheet.at("sprites").size(), seen.size());
        listed += seen.size();
    }
    EXPECT_EQ(listed, 39u);
}

// The sheets as the game loads them: through the engine's loaders, from the folder and from the
// archive, which holds the same files.
class AssetTree : public ::testing::Test {
  protected:
    void TearDown() override { pw::StreamingAssets::Shutdown(); }

    void ExpectEverythingLoads(const fs::path& root) {
        SCOPED_TRACE(root.string());
        ASSERT_TRUE(pw::StreamingAssets::Initialize(root.string()));
        pw::AssetDatabase db;
        pw::RegisterAssetLoaders(db);
        std::string error;
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 6; ++i) {
                std::string path =
                    "sheets/pieces.json#piece_" + std::to_string(i) + "_" + std::to_string(j);
                auto s = db.Load<pw::Sprite>(path, error);
                ASSERT_NE(s, nullptr) << error;
                EXPECT_EQ(s->pixels_per_unit, 100.f);
                // The pivot is the cell's bottom-left corner; the shape stays within 100 px of the
                // cell.
                EXPECT_LE(s->pivot.x, 100.f);
                EXPECT_LE(s->pivot.y, 100.f);
                EXPECT_LE(s->rect.w - s->pivot.x, 300.f);
                EXPECT_LE(s->rect.h - s->pivot.y, 300.f);
                // Every puzzle start cuts pieces out of the mask: it must outlive its upload.
                EXPECT_FALSE(s->texture->releaseAfterUpload) << path;
            }
        const Json catalogue = ReadJson(kAssets / "catalogue.json");
        for (const Json& c : catalogue.at("categories")) {
            const std::string name = c.at("name");
            EXPECT_NE(db.Load<pw::Sprite>("thumbs/categories.json#" + name, error), nullptr)
                << error;
            for (const Json& p : c.at("pictures")) {
                // A thumbnail's sprite name, with ".jpg", is how the game finds the picture.
                auto thumb =
                    db.Load<pw::Sprite>("thumbs/" + name + ".json#" + p.get<std::string>(), error);
                ASSERT_NE(thumb, nullptr) << error;
                EXPECT_TRUE(pw::StreamingAssets::Exists(name + "/" + thumb->name + ".jpg"))
                    << thumb->name;
            }
        }
        for (const char* art : {"frames/B1",
                                "frames/B2",
                                "frames/B3",
                                "ui/backdrop_play",
                                "ui/backdrop_menu",
                                "ui/backdrop_loading",
                                "ui/tray",
                                "ui/panel",
                                "ui/button",
                                "ui/button_round",
                                "ui/white",
                                "fx/spark",
                                "fx/seam_dot",
                                "ui/card_shadow",
                                "ui/thumb_shadow",
                                "ui/scrim",
                                "ui/button_categories",
                                "ui/button_pause",
                                "ui/spinner",
                                "ui/bar",
                                "ui/mount"}) {
            std::string a = art;
            std::string sprite = a + ".json#" + a.substr(a.find('/') + 1);
            auto s = db.Load<pw::Sprite>(sprite, error);
            ASSERT_NE(s, nullptr) << error;
            EXPECT_TRUE(s->texture->releaseAfterUpload) << sprite;  // only ever drawn
        }
        for (const char* file :
             {"CREDITS.md", "licenses/CC-BY-4.0.txt", "sounds/weld_4.ogg", "music/offshore.ogg",
              "curves/seams.json", "sheets/pieces_layout.json"})
            EXPECT_TRUE(pw::StreamingAssets::Exists(file)) << file;
    }
};

TEST_F(AssetTree, EverySheetLoadsFromTheFolder) {
    ExpectEverythingLoads(kAssets);
}

TEST_F(AssetTree, EverySheetLoadsFromTheArchive) {
    ExpectEverythingLoads(kArchive);
}

// Every string value under a key that passes `wanted` in a scene file.
void CollectValues(const Json& v, const std::function<bool(const std::string&)>& wanted,
                   std::set<std::string>& out) {
    if (v.is_object()) {
        for (const auto& [key, value] : v.items()) {
            if (wanted(key) && value.is_string()) out.insert(value.get<std::string>());
            CollectValues(value, wanted, out);
        }
    } else if (v.is_array()) {
        for (const Json& e : v) CollectValues(e, wanted, out);
    }
}

void CollectFonts(const Json& v, std::set<std::string>& out) {
    CollectValues(
        v, [](const std::string& key) { return key == "fontPath"; }, out);
}

// Scene files are written by one tool and the art by another: a sprite or sound a scene names
// that the art tool no longer makes (say after a change of format) only shows when that scene is
// opened, so every one is loaded here.
TEST_F(AssetTree, EverySpriteAndSoundAScenesNamesLoads) {
    std::set<std::string> sprites, sounds;
    for (const auto& e : fs::directory_iterator(kAssets / "scenes")) {
        if (e.path().extension() != ".json") continue;
        const Json scene = ReadJson(e.path());
        CollectValues(
            scene, [](const std::string& key) { return key == "sprite"; }, sprites);
        CollectValues(
            scene,
            [](const std::string& key) {
                return key.size() > 5 && key.compare(key.size() - 5, 5, "Sound") == 0;
            },
            sounds);
    }
    ASSERT_FALSE(sprites.empty());
    ASSERT_FALSE(sounds.empty());
    ASSERT_TRUE(pw::StreamingAssets::Initialize(kAssets.string()));
    pw::AssetDatabase db;
    pw::RegisterAssetLoaders(db);
    for (const std::string& sprite : sprites) {
        std::string error;
        EXPECT_NE(db.Load<pw::Sprite>(sprite, error), nullptr) << sprite << ": " << error;
    }
    for (const std::string& sound : sounds)
        EXPECT_TRUE(pw::StreamingAssets::Exists(sound)) << sound;
    pw::StreamingAssets::Shutdown();
}

// The labels' fonts travel in the asset tree with their licence, so that the game draws its text
// on a system without them: the default font and every font a scene names are TrueType files in
// the tree, in the folder and in the archive, and a label that names no font draws with it.
TEST_F(AssetTree, TheLabelsFontsAreInTheTreeWithTheirLicence) {
    std::set<std::string> fonts = {pw::TextLabel::kDefaultFont};
    for (const auto& e : fs::directory_iterator(kAssets / "scenes"))
        if (e.path().extension() == ".json") CollectFonts(ReadJson(e.path()), fonts);
    EXPECT_GE(fonts.size(), 2u) << "the scenes name the bold font";
    for (const fs::path& root : {kAssets, kArchive}) {
        SCOPED_TRACE(root.string());
        ASSERT_TRUE(pw::StreamingAssets::Initialize(root.string()));
        for (const std::string& font : fonts) {
            EXPECT_TRUE(fs::path(font).is_relative()) << font;
            std::vector<uint8_t> bytes;
            ASSERT_TRUE(pw::StreamingAssets::ReadAll(font, bytes)) << font;
            ASSERT_GT(bytes.size(), 4u);
            EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4),
                      (std::vector<uint8_t>{0, 1, 0, 0}))
                << font << " is no TrueType font";
        }
        EXPECT_TRUE(pw::StreamingAssets::Exists("licenses/DejaVu-fonts.txt"));

        pw::World world;
        pw::SceneObject* eye = world.CreateObject("Main Camera");
        eye->SetPosition({0, 0, -10});
        auto* camera = eye->AddComponent<pw::Camera>();
        camera->orthographicSize = 1;
        camera->backgroundColor = {0, 0, 1, 1};
        auto* label = world.CreateObject("Label")->AddComponent<pw::TextLabel>();
        label->text = "Piecewise";
        label->fontSize = 60;
        auto renderer = pw::Renderer::CreateHeadless(200, 100);
        ASSERT_NE(renderer, nullptr);
        pw::LogCapture log;
        renderer->Render(world);
        pw::Texture frame(1, 1);
        ASSERT_TRUE(renderer->ReadPixels(frame));
        int ink = 0;
        for (int y = 0; y < frame.Height(); ++y)
            for (int x = 0; x < frame.Width(); ++x) ink += frame.GetPixel(x, y).r > 0.5f;
        EXPECT_GT(ink, 100);
        EXPECT_EQ(log.Count(pw::Log::Level::Warn, "font"), 0u);
        pw::StreamingAssets::Shutdown();
    }
}

// What the artwork promises the scenes: frames opaque around a see-through board, glows that fade
// to nothing before their border, backdrops the size they are drawn at.
TEST(Artwork, ShapesAndTransparencyAsPromised) {
    auto load = [](const std::string& rel) {
        auto t = std::make_shared<pw::Texture>();
        std::string bytes = ReadFile(kAssets / rel);
        EXPECT_TRUE(t->LoadImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))
            << rel;
        return t;
    };
    for (const char* frame : {"frames/B1", "frames/B2", "frames/B3"}) {
        SCOPED_TRACE(frame);
        // The frame's colour is a JPEG; its transparency the grey levels of a PNG its sheet names.
        const Json sheet = ReadJson(kAssets / (std::string(frame) + ".json"));
        auto colour = load(sheet.at("texture"));
        auto t = load(sheet.at("alpha"));
        ASSERT_EQ(colour->Width(), 1320);
        ASSERT_EQ(colour->Height(), 920);
        ASSERT_EQ(t->Width(), 1320);
        ASSERT_EQ(t->Height(), 920);
        for (auto [x, y] : {std::pair{30, 460}, {1290, 460}, {660, 30}, {660, 890}})
            EXPECT_GT(t->GetPixel(x, y).r, 0.99f) << "border at " << x << ", " << y;
        EXPECT_LT(t->GetPixel(660, 460).r, 0.6f) << "board centre";
        EXPECT_LT(t->GetPixel(0, 0).r, 0.5f) << "rounded outer corner";
    }
    for (const char* glow : {"fx/spark.png", "fx/seam_dot.png"}) {
        SCOPED_TRACE(glow);
        auto t = load(glow);
        const int w = t->Width(), h = t->Height();
        EXPECT_GT(t->GetPixel(w / 2, h / 2).a, 0.5f);
        for (int k = 0; k < w; ++k) {
            EXPECT_EQ(t->GetPixel(k, 0).a, 0.f);
            EXPECT_EQ(t->GetPixel(k, h - 1).a, 0.f);
        }
        EXPECT_EQ(t->GetPixel(w / 2 - 3, h / 2).r, 1.f);
    }
    // Backdrops are JPEG, so opaque; they fill the view at the size they were painted.
    for (const char* backdrop :
         {"ui/backdrop_play.jpg", "ui/backdrop_menu.jpg", "ui/backdrop_loading.jpg"}) {
        auto t = load(backdrop);
        EXPECT_EQ(t->Width(), 960) << backdrop;
        EXPECT_EQ(t->Height(), 540) << backdrop;
    }
}

}  // namespace
