// scenegen: writes the play scenes (one per screen shape), the materials and the seam glow
// sprites from the generated piece layout and seam curves.
//
//   scenegen <assets dir>
//
// Reads  sheets/pieces_layout.json, curves/seams.json
// Writes scenes/play_16_9.json, play_16_10.json, play_18_9.json, play_4_3.json,
//        materials/*.json, fx/seams.png, fx/seams.json
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tools/common/image.h"
#include "tools/common/png_io.h"

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

bool ReadJson(const fs::path& p, json& out) {
    std::ifstream in(p);
    if (!in) {
        std::fprintf(stderr, "scenegen: cannot read %s\n", p.string().c_str());
        return false;
    }
    try {
        in >> out;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "scenegen: %s: %s\n", p.string().c_str(), e.what());
        return false;
    }
    return true;
}

bool WriteJson(const fs::path& p, const json& j) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p);
    out << j.dump(1) << "\n";
    return static_cast<bool>(out);
}

struct P3 {
    double x, y, z;
};

P3 Get3(const json& a) {
    return {a[0].get<double>(), a[1].get<double>(), a[2].get<double>()};
}

// Samples a curve's cubic sections densely (local units).
std::vector<P3> SampleCurve(const json& curve) {
    std::vector<P3> out;
    const json& cps = curve["controlPoints"];
    for (size_t s = 0; s + 1 < cps.size(); ++s) {
        P3 p0 = Get3(cps[s]["position"]), p1 = Get3(cps[s]["handleRight"]);
        P3 p2 = Get3(cps[s + 1]["handleLeft"]), p3 = Get3(cps[s + 1]["position"]);
        for (int k = 0; k < 48; ++k) {
            double t = k / 48.0, u = 1 - t;
            double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
            out.push_back({a * p0.x + b * p1.x + c * p2.x + d * p3.x,
                           a * p0.y + b * p1.y + c * p2.y + d * p3.y, 0});
        }
    }
    if (!cps.empty()) out.push_back(Get3(cps.back()["position"]));
    return out;
}

double SegDist(double px, double py, P3 a, P3 b) {
    double dx = b.x - a.x, dy = b.y - a.y;
    double l2 = dx * dx + dy * dy;
    double t = l2 > 0 ? std::clamp(((px - a.x) * dx + (py - a.y) * dy) / l2, 0.0, 1.0) : 0.0;
    double qx = a.x + dx * t - px, qy = a.y + dy * t - py;
    return std::sqrt(qx * qx + qy * qy);
}

// One glow line per seam template, packed side by side; the sprite pivot is the piece's origin.
bool WriteSeamSprites(const fs::path& assets, const json& seams, std::vector<std::string>& names) {
    const int ppu = 100, slot = 300, pad = 16;
    std::vector<std::string> keys;
    for (auto& [k, v] : seams.items())
        if (v.is_object() && v.contains("controlPoints")) keys.push_back(k);
    pwtools::Image8 atlas(slot * static_cast<int>(keys.size()), slot);
    json sprites = json::object();
    for (size_t n = 0; n < keys.size(); ++n) {
        std::vector<P3> pts = SampleCurve(seams[keys[n]]);
        double minx = 1e9, miny = 1e9, maxx = -1e9, maxy = -1e9;
        for (auto& p : pts) {
            minx = std::min(minx, p.x), maxx = std::max(maxx, p.x);
            miny = std::min(miny, p.y), maxy = std::max(maxy, p.y);
        }
        int w = std::min(slot, static_cast<int>(std::ceil((maxx - minx) * ppu)) + 2 * pad);
        int h = std::min(slot, static_cast<int>(std::ceil((maxy - miny) * ppu)) + 2 * pad);
        double ox = minx * ppu - pad, oy = miny * ppu - pad;  // pixel origin of the sprite rect
        int x0 = static_cast<int>(n) * slot;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                double px = (ox + x + 0.5) / ppu, py = (oy + y + 0.5) / ppu;
                double d = 1e9;
                for (size_t i = 0; i + 1 < pts.size(); ++i)
                    d = std::min(d, SegDist(px, py, pts[i], pts[i + 1]));
                double dp = d * ppu;  // distance in pixels
                double core = std::clamp(2.2 - dp, 0.0, 1.0);
                double halo = std::exp(-dp * dp / (2 * 5.0 * 5.0)) * 0.55;
                double a = std::clamp(std::max(core, halo), 0.0, 1.0);
                size_t o = (static_cast<size_t>(y) * atlas.w + x0 + x) * 4;
                atlas.rgba[o] = atlas.rgba[o + 1] = atlas.rgba[o + 2] = 255;
                atlas.rgba[o + 3] = static_cast<uint8_t>(a * 255 + 0.5);
            }
        }
        sprites[keys[n]] = {{"rect", {x0, 0, w, h}}, {"pivot", {-ox, -oy}}};
        names.push_back(keys[n]);
    }
    std::string err;
    fs::create_directories(assets / "fx");
    if (!pwtools::WritePng((assets / "fx/seams.png").string(), atlas, err, 0)) {
        std::fprintf(stderr, "scenegen: %s\n", err.c_str());
        return false;
    }
    return WriteJson(assets / "fx/seams.json",
                     {{"texture", "fx/seams.png"}, {"pixelsPerUnit", ppu}, {"sprites", sprites}});
}

json Ref(const std::string& id) {
    return {{"ref", id}};
}

json Sprite(const std::string& sprite, int order, json color = {1, 1, 1, 1},
            const char* material = nullptr) {
    json c = {
        {"type", "SpriteRenderer"}, {"sprite", sprite}, {"sortOrder", order}, {"color", color}};
    if (material) c["material"] = material;
    return c;
}

struct Shape {
    const char* suffix;
    double aspect;
};

// The world layout: the board's picture area is 12 x 8 units centred on the origin (world
// height 0 is also the tray's rest height); the tray column stands at its right.
json BuildPlayScene(const Shape& shape, const json& layout, const json& seams) {
    const double board_w = 12, board_h = 8, frame = 0.6;
    const double tray_w = 3.4, gap = 0.5, margin = 0.35;
    double left = -board_w / 2 - frame - margin;
    double right = board_w / 2 + frame + gap + tray_w + margin;
    double need_h = board_h + 2 * frame + 2 * margin;
    double need_w = right - left;
    double half_h = std::max(need_h, need_w / shape.aspect) / 2;
    double half_w = half_h * shape.aspect;
    // Spare width goes evenly to both sides; the tray keeps its place beside the board.
    double cam_x = (left + right) / 2;
    double tray_x = board_w / 2 + frame + gap + tray_w / 2;
    if (half_w * 2 > need_w + 2) {
        // Wide screens: a little more air between board and tray.
        tray_x += std::min(1.0, (half_w * 2 - need_w) / 4);
        cam_x += std::min(1.0, (half_w * 2 - need_w) / 4) / 2;
    }

    json objects = json::array();
    json templates = json::array();

    objects.push_back({{"id", "camera"},
                       {"name", "Main Camera"},
                       {"position", {cam_x, 0, -10}},
                       {"components",
                        {{{"type", "Camera"},
                          {"orthographicSize", half_h},
                          {"backgroundColor", {0.08, 0.1, 0.14, 1}}}}}});
    // The backdrop covers the whole view whatever its shape.
    double bd_scale = std::max(half_w * 2 / 9.6, half_h * 2 / 5.4) * 1.02;
    objects.push_back({{"name", "Backdrop"},
                       {"position", {cam_x, 0, 50}},
                       {"scale", {bd_scale, bd_scale, 1}},
                       {"components", {Sprite("ui/backdrop_play.png", -100)}}});

    // Board with its frames and pieces.
    json board_children = json::array();
    json frames = json::array();
    for (int f = 1; f <= 3; ++f) {
        std::string id = "B";
        id += std::to_string(f);
        frames.push_back(
            {{"id", id}, {"name", id}, {"components", {Sprite("frames/" + id + ".png", -20)}}});
    }
    board_children.push_back(
        {{"name", "Frames"}, {"position", {board_w / 2, board_h / 2, 1}}, {"children", frames}});
    for (const json& p : layout["pieces"]) {
        int i = p["index_X"], j = p["index_Y"];
        std::string name = p["sprite"].get<std::string>();
        board_children.push_back(
            {{"name", name},
             {"position", {2.0 * i, 2.0 * j, 0}},
             {"components",
              {{{"type", "PuzzleTile"},
                {"index_X", i},
                {"index_Y", j},
                {"leftOut", p["leftOut"]},
                {"bottomOut", p["bottomOut"]}},
               Sprite("sheets/pieces.json#" + name, 1),
               {{"type", "BoxCollider2D"}, {"size", {2, 2}}, {"offset", {1, 1}}}}}});
    }

    json board = {
        {"type", "PuzzleTilesBoard"},
        {"B1", Ref("B1")},
        {"B2", Ref("B2")},
        {"B3", Ref("B3")},
        {"tileMaterial", "materials/piece.json"},
        {"shadowMaterial", "materials/shadow.json"},
        {"shadowColor", {0, 0, 0, 0.42}},
        {"snappingEffectTemplate", Ref("snapEffect")},
        {"curve_leftIn_Template", Ref("curve_leftIn")},
        {"curve_leftOut_Template", Ref("curve_leftOut")},
        {"curve_BottomIn_Template", Ref("curve_BottomIn")},
        {"curve_BottomOut_Template", Ref("curve_BottomOut")},
        {"RotateTiles", true},
        {"Audio_PutTile", "sounds/put_tile.ogg"},
        {"Audio_TakeTile", "sounds/take_tile.ogg"},
        {"Audio_Weld", "sounds/weld_1.ogg"},
        {"Audio_WeldDouble", "sounds/weld_2.ogg"},
        {"Audio_WeldTriple", "sounds/weld_3.ogg"},
        {"Audio_WeldQuadriple", "sounds/weld_4.ogg"},
        {"Audio_Cmplete", "sounds/complete.ogg"},
        {"Audio_RotateTile", "sounds/rotate_tile.ogg"},
        {"ColorOutlineDefault", {0.05, 0.04, 0.03, 0.35}},
        {"ColorOutlinePopped", {1.0, 0.82, 0.32, 1.0}},
        {"pixelDistance_X", 200},
        {"pixelDistance_Y", 200},
        {"CurveFinish",
         {{"keys", {{0, 0, 0, 5}, {0.22, 1, 0, 0}, {0.55, 0.85, -0.6, -0.6}, {1, 0, -2.5, 0}}}}}};
    if (seams.contains("curve_leftStraight"))
        board["curve_leftStraight_Template"] = Ref("curve_leftStraight");
    if (seams.contains("curve_bottomStraight"))
        board["curve_BottomStraight_Template"] = Ref("curve_bottomStraight");

    objects.push_back({{"id", "board"},
                       {"name", "Board"},
                       {"position", {-board_w / 2, -board_h / 2, 0}},
                       {"components",
                        {board,
                         {{"type", "AudioSource"}, {"loop", false}},
                         {{"type", "AudioSource"}, {"loop", false}}}},
                       {"children", board_children}});

    // The tray: a static panel behind a moving column.
    double tray_h = half_h * 2;
    objects.push_back({{"name", "TrayPanel"},
                       {"position", {tray_x, 0, 5}},
                       {"scale", {tray_w / 3.0, tray_h / 10.0, 1}},
                       {"components", {Sprite("ui/tray.png", -15)}}});
    objects.push_back(
        {{"id", "edge"}, {"name", "TrayEdge"}, {"position", {tray_x - tray_w / 2, 0, 0}}});
    objects.push_back({{"id", "tray"},
                       {"name", "Tray"},
                       {"layer", 8},
                       {"position", {tray_x, 0, 0}},
                       {"components",
                        {{{"type", "PuzzleTilesSlider"},
                          {"Audio_TileTake", "sounds/tray_take.ogg"},
                          {"Audio_TilePut", "sounds/tray_put.ogg"},
                          {"AttachedTileScale", 0.62},
                          {"TileDistance", 2.3},
                          {"edge", Ref("edge")}},
                         {{"type", "AudioSource"}, {"loop", false}},
                         {{"type", "BoxCollider2D"}, {"size", {tray_w, 400}}},
                         {{"type", "RigidBody2D"},
                          {"mass", 1},
                          {"linearDrag", 2.5},
                          {"gravityScale", 0},
                          {"freezeRotation", true},
                          {"constraints", "FreezePositionX"}}}}});

    // The review prompt waits out of sight until it is shown at the centre.
    // One button of the review prompt, side by side with its partner below the body text: the pill
    // art (360 x 120 px at 100 px per unit, centre pivot) at 0.85 of its size, with a
    // collider over the whole picture so a thumb that lands on the rim still counts.
    auto ReviewPanelButton = [](const std::string& name, const std::string& caption, double x,
                                json tint, json button) -> json {
        button["pressSound"] = "sounds/button.ogg";
        return {{"name", name},
                {"position", {x, -1.1, -0.1}},
                {"scale", {0.85, 0.85, 1}},
                {"components",
                 {Sprite("ui/button.png", 202, tint),
                  {{"type", "BoxCollider2D"}, {"size", {3.6, 1.2}}},
                  {{"type", "AudioSource"}, {"loop", false}},
                  button}},
                {"children",
                 {{{"name", "Caption"},
                   {"position", {0, 0.04, -0.05}},
                   {"components",
                    {{{"type", "TextLabel"},
                      {"text", caption},
                      {"fontSize", 46},
                      {"color", {1, 1, 1, 1}},
                      {"fontPath", "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"},
                      {"alignment", "Center"},
                      {"sortOrder", 203}}}}}}}};
    };
    objects.push_back({{"name", "ReviewTheGamePanel"},
                       {"position", {cam_x, 60, -2}},
                       {"components", {{{"type", "DialogPanel"}, {"ShowPosition", {0, 0, -2}}}}},
                       {"children",
                        {{{"name", "Panel"},
                          {"scale", {1.6, 1.1, 1}},
                          {"components", {Sprite("ui/panel.png", 200)}}},
                         {{"name", "Title"},
                          {"position", {0, 0.9, -0.1}},
                          {"components",
                           {{{"type", "TextLabel"},
                             {"text", "Enjoying Piecewise?"},
                             {"fontSize", 58},
                             {"color", {0.18, 0.14, 0.1, 1}},
                             {"alignment", "Center"},
                             {"sortOrder", 201}}}}},
                         {{"name", "Body"},
                          {"position", {0, 0.05, -0.1}},
                          {"components",
                           {{{"type", "TextLabel"},
                             {"text", "A rating helps other puzzlers find us."},
                             {"fontSize", 30},
                             {"color", {0.3, 0.25, 0.2, 1}},
                             {"alignment", "Center"},
                             {"sortOrder", 201}}}}},
                         ReviewPanelButton("Later", "Later", -1.75, {0.78, 0.84, 0.9, 1},
                                           {{"type", "DialogPanelButton"},
                                            {"PanelName", "ReviewTheGamePanel"},
                                            {"Open", false}}),
                         ReviewPanelButton("RateNow", "Rate now", 1.75, {1, 1, 1, 1},
                                           {{"type", "ReviewGameButton"}})}}});

    // Templates: the spark that runs along a weld, and the seam curves with their glow.
    templates.push_back({{"id", "snapEffect"},
                         {"name", "SnapEffect"},
                         {"components",
                          {Sprite("fx/spark.png", 60, {1, 0.93, 0.7, 1}, "materials/additive.json"),
                           {{"type", "ParticleEmitter"},
                            {"lifetime", 0.45},
                            {"startSpeed", 0.6},
                            {"startSize", 0.22},
                            {"startColor", {1, 0.9, 0.6, 0.9}},
                            {"emissionRate", 90},
                            {"maxParticles", 80},
                            {"simulationSpace", "World"},
                            {"sortOrder", 59},
                            {"material", "materials/additive.json"}}}},
                         {"scale", {0.55, 0.55, 1}}});
    for (auto& [key, curve] : seams.items()) {
        if (!curve.is_object() || !curve.contains("controlPoints")) continue;
        json cps = json::array();
        for (const json& cp : curve["controlPoints"])
            cps.push_back({{"position", cp["position"]},
                           {"handleLeft", cp["handleLeft"]},
                           {"handleRight", cp["handleRight"]}});
        templates.push_back({{"id", key},
                             {"name", key},
                             {"components",
                              {{{"type", "SimpleBezierCurve"},
                                {"is2D", true},
                                {"isClosed", false},
                                {"Resolution", curve.value("resolution", 10)},
                                {"controlPoints", cps}}}},
                             {"children",
                              {{{"name", "Seam"},
                                {"position", {0, 0, -0.01}},
                                {"components",
                                 {Sprite("fx/seams.json#" + key, 40, {1, 0.9, 0.62, 1},
                                         "materials/additive.json")}}}}}});
    }
    return {{"name", std::string("play_") + shape.suffix},
            {"templates", templates},
            {"objects", objects}};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: scenegen <assets dir>\n");
        return 2;
    }
    fs::path assets = argv[1];
    json layout, seams;
    if (!ReadJson(assets / "sheets/pieces_layout.json", layout) ||
        !ReadJson(assets / "curves/seams.json", seams))
        return 1;
    if (!layout.contains("pieces") || !layout["pieces"].is_array()) {
        std::fprintf(stderr, "scenegen: pieces_layout.json has no pieces\n");
        return 1;
    }
    std::vector<std::string> seam_names;
    if (!WriteSeamSprites(assets, seams, seam_names)) return 1;

    WriteJson(assets / "materials/piece.json", {{"kind", "Outline"}, {"outlineWidth", 4}});
    WriteJson(assets / "materials/shadow.json", {{"kind", "Shadow"}});
    WriteJson(assets / "materials/additive.json", {{"kind", "Additive"}});
    WriteJson(assets / "materials/plain.json", {{"kind", "Sprite"}});

    const Shape shapes[] = {
        {"16_9", 16.0 / 9.0}, {"16_10", 1.6}, {"18_9", 2.0}, {"4_3", 4.0 / 3.0}};
    for (const Shape& s : shapes) {
        if (!WriteJson(assets / "scenes" / (std::string("play_") + s.suffix + ".json"),
                       BuildPlayScene(s, layout, seams))) {
            std::fprintf(stderr, "scenegen: cannot write the %s scene\n", s.suffix);
            return 1;
        }
    }
    return 0;
}
