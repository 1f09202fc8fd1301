// scenegen: writes the play, menu and loading scenes (one of each per screen shape), the
// materials and the seam glow sprites from the generated piece layout, seam curves and catalogue.
//
//   scenegen <assets dir>
//
// Reads  sheets/pieces_layout.json, curves/seams.json, catalogue.json, thumbs/<Category>.json
// Writes scenes/{play,menu,loading}_{16_9,16_10,18_9,4_3}.json, materials/*.json,
//        fx/seams.png, fx/seams.json, menu/thumbs_<Category>.json, menu/page_<shape>.json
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
    out << j.dump() << "\n";  // one line: the game reads it, and indenting doubles its size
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
    if (!pwtools::WritePng((assets / "fx/seams.png").string(), atlas, err)) {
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

// Both fonts are in the asset tree; a label without a font path uses DejaVuSans.ttf.
constexpr const char* kBoldFont = "fonts/DejaVuSans-Bold.ttf";

json Label(const std::string& text, double size, json color, int order,
           const char* align = "Center", bool bold = false) {
    json c = {{"type", "TextLabel"}, {"text", text},       {"fontSize", size},
              {"color", color},      {"alignment", align}, {"sortOrder", order}};
    if (bold) c["fontPath"] = kBoldFont;
    return c;
}

// One button of a dialog panel, side by side with its partner below the body text: the pill art
// (360 x 120 px at 100 px per unit, centre pivot) at 0.85 of its size, with a collider over the
// whole picture so a thumb that lands on the rim still counts.
json PanelButton(const std::string& name, const std::string& caption, double x, json tint,
                 json button, int order = 202, double y = -1.1) {
    button["pressSound"] = "sounds/button.ogg";
    return {{"name", name},
            {"position", {x, y, -0.1}},
            {"scale", {0.85, 0.85, 1}},
            {"components",
             {Sprite("ui/button.png", order, tint),
              {{"type", "BoxCollider2D"}, {"size", {3.6, 1.2}}},
              {{"type", "AudioSource"}, {"loop", false}},
              button}},
            {"children",
             {{{"name", "Caption"},
               {"position", {0, 0.04, -0.05}},
               {"components", {Label(caption, 46, {1, 1, 1, 1}, order + 1, "Center", true)}}}}}};
}

// A round icon button (96 px art at 100 px per unit) that opens or closes a panel by name.
json PanelIconButton(const std::string& name, const std::string& art, json position, double scale,
                     int order, const std::string& panel) {
    return {{"name", name},
            {"position", position},
            {"scale", {scale, scale, 1}},
            {"components",
             {Sprite(art, order),
              {{"type", "CircleCollider2D"}, {"radius", 0.5}, {"isTrigger", true}},
              {{"type", "AudioSource"}, {"loop", false}},
              {{"type", "DialogPanelButton"},
               {"PanelName", panel},
               {"Open", true},
               {"pressSound", "sounds/button.ogg"}}}}};
}

// The first children of a dialog, drawn from sort order `order`: a shade over the whole view
// (`view_extent` is the larger half size of the view) that takes every touch beside the dialog's
// own controls, then the panel and its title.
json DialogBase(double view_extent, double shade_alpha, int order, const std::string& title,
                double title_y) {
    const double shade = (view_extent * 2 + 2) / 0.04;  // ui/white is 0.04 units
    return json::array(
        {{{"name", "Shade"},
          {"position", {0, 0, 0.05}},
          {"scale", {shade, shade, 1}},
          {"components",
           {Sprite("ui/white.png", order, {0.02, 0.03, 0.06, shade_alpha}),
            {{"type", "BoxCollider2D"}, {"size", {0.04, 0.04}}, {"isTrigger", true}}}}},
         {{"name", "Panel"},
          {"scale", {1.6, 1.1, 1}},
          {"components", {Sprite("ui/panel.json#panel", order + 1)}}},
         {{"name", "Title"},
          {"position", {0, title_y, -0.1}},
          {"components", {Label(title, 58, {0.18, 0.14, 0.1, 1}, order + 2)}}}});
}

// The settings panel, the same in every scene: a slider for each volume and a button that puts
// the panel away. It draws over every other panel (from sort order 209), so the exit panel can
// open it; its shade takes every touch beside its own controls. `hide` is where it waits.
json SettingsPanel(json hide, double show_z, double view_extent) {
    const double track = 3.6, track_x = 1.0, bar = 4.0;  // ui/bar is 4 units long
    const json ink = {0.18, 0.14, 0.1, 1}, soft_ink = {0.3, 0.25, 0.2, 1};
    auto row = [&](const std::string& key, const std::string& caption, double y,
                   const char* setting, bool sample) {
        json slider = {{"type", "VolumeSlider"},
                       {"Setting", setting},
                       {"Length", track},
                       {"knob", Ref(key + "Knob")},
                       {"fill", Ref(key + "Fill")},
                       {"valueLabel", {{"ref", key + "Value"}, {"component", "TextLabel"}}}};
        if (sample) slider["sampleSound"] = "sounds/click.ogg";
        return json::array(
            {{{"name", caption},
              {"position", {-4.2, y, -0.1}},
              {"components", {Label(caption, 36, ink, 211, "Left", true)}}},
             {{"name", key + "Slider"},
              {"position", {track_x, y, -0.1}},
              {"components",
               {slider,
                // Taller than the track and past its ends: a thumb need not hit the thin bar.
                {{"type", "BoxCollider2D"}, {"size", {track + 0.7, 0.9}}, {"isTrigger", true}},
                // A press reaches the sprite drawn on top: this clear dot puts the press area
                // above the shade and the track.
                Sprite("ui/white.png", 213, {1, 1, 1, 0}),
                {{"type", "AudioSource"}, {"loop", false}}}},
              {"children",
               {{{"name", "Track"},
                 {"scale", {track / bar, 1.4, 1}},
                 {"components", {Sprite("ui/bar.png", 211, {0.45, 0.36, 0.26, 0.28})}}},
                {{"id", key + "Fill"},
                 {"name", "Fill"},
                 {"position", {-track / 2, 0, -0.01}},
                 {"children",
                  {{{"name", "Lit"},
                    {"position", {track / 2, 0, 0}},
                    {"scale", {track / bar, 1.4, 1}},
                    {"components", {Sprite("ui/bar.png", 212, {0.95, 0.6, 0.22, 1})}}}}}},
                {{"id", key + "Knob"},
                 {"name", "Knob"},
                 {"position", {0, 0, -0.02}},
                 {"components", {Sprite("ui/knob.png", 213)}}}}}},
             {{"id", key + "Value"},
              {"name", key + "Value"},
              {"position", {4.25, y, -0.1}},
              {"components", {Label("", 32, soft_ink, 211, "Right")}}}});
    };
    json children = DialogBase(view_extent, 0.45, 209, "Settings", 1.3);
    for (json& o : row("Effects", "Sound effects", 0.42, "EffectsVolume", true))
        children.push_back(std::move(o));
    for (json& o : row("Music", "Music", -0.38, "MusicVolume", false))
        children.push_back(std::move(o));
    children.push_back(PanelButton(
        "Done", "Done", 0, {1, 1, 1, 1},
        {{"type", "DialogPanelButton"}, {"PanelName", "SettingsPanel"}, {"Open", false}}, 214,
        -1.3));
    return {
        {"name", "SettingsPanel"},
        {"position", hide},
        {"components",
         {{{"type", "DialogPanel"}, {"ShowPosition", {0, 0, show_z}}, {"HideOnBackButton", true}}}},
        {"children", children}};
}

struct Shape {
    const char* suffix;
    double aspect;
};

// The pieces of a layout as board children, each at its home cell (board coordinates: the
// picture's bottom-left corner is the origin).
json PieceObjects(const json& layout) {
    const double pitch = layout["pitch"][0].get<double>();
    const std::string sheet = layout["sheet"].get<std::string>();
    json pieces = json::array();
    for (const json& p : layout["pieces"]) {
        int i = p["index_X"], j = p["index_Y"];
        std::string name = p["sprite"].get<std::string>();
        pieces.push_back({{"name", name},
                          {"position", {pitch * i, pitch * j, 0}},
                          {"components",
                           {{{"type", "PuzzleTile"},
                             {"index_X", i},
                             {"index_Y", j},
                             {"leftOut", p["leftOut"]},
                             {"bottomOut", p["bottomOut"]}},
                            Sprite(sheet + "#" + name, 1),
                            {{"type", "BoxCollider2D"},
                             {"size", {pitch, pitch}},
                             {"offset", {pitch / 2, pitch / 2}}}}}});
    }
    return pieces;
}

// The seam curves with their glow, one template each. The glow sprites are drawn for the
// 2-unit edges of 24 pieces; `glow_scale` fits them to other edges.
json SeamTemplates(const json& seams, double glow_scale) {
    json templates = json::array();
    for (auto& [key, curve] : seams.items()) {
        if (!curve.is_object() || !curve.contains("controlPoints")) continue;
        json cps = json::array();
        for (const json& cp : curve["controlPoints"])
            cps.push_back({{"position", cp["position"]},
                           {"handleLeft", cp["handleLeft"]},
                           {"handleRight", cp["handleRight"]}});
        json glow = {
            {"name", "Seam"},
            {"position", {0, 0, -0.01}},
            {"components",
             {Sprite("fx/seams.json#" + key, 40, {1, 0.9, 0.62, 1}, "materials/additive.json")}}};
        if (glow_scale != 1.0) glow["scale"] = {glow_scale, glow_scale, 1};
        templates.push_back({{"id", key},
                             {"name", key},
                             {"components",
                              {{{"type", "SimpleBezierCurve"},
                                {"is2D", true},
                                {"isClosed", false},
                                {"Resolution", curve.value("resolution", 10)},
                                {"controlPoints", cps}}}},
                             {"children", {glow}}});
    }
    return templates;
}

// The pieces and seams of one grid, for the board to put in place of the play scene's own when
// the player chose that many pieces: templates only, "Pieces" holding every piece.
json BuildPieceSet(const std::string& grid, const json& layout, const json& seams) {
    json templates = SeamTemplates(seams, layout["pitch"][0].get<double>() / 2.0);
    templates.push_back({{"name", "Pieces"}, {"children", PieceObjects(layout)}});
    return {{"name", "pieces_" + grid}, {"templates", templates}, {"objects", json::array()}};
}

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
                       {"components", {Sprite("ui/backdrop_play.jpg", -100)}}});

    // Board with its frames and pieces.
    json board_children = json::array();
    json frames = json::array();
    for (int f = 1; f <= 3; ++f) {
        std::string id = "B";
        id += std::to_string(f);
        frames.push_back({{"id", id},
                          {"name", id},
                          {"components", {Sprite("frames/" + id + ".json#" + id, -20)}}});
    }
    board_children.push_back(
        {{"name", "Frames"}, {"position", {board_w / 2, board_h / 2, 1}}, {"children", frames}});
    for (json& piece : PieceObjects(layout)) board_children.push_back(std::move(piece));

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

    // The celebration of a finished puzzle: sparks running round the picture, just inside the
    // frame, along a closed curve with rounded corners (board coordinates: the board's
    // bottom-left corner is the curve object's origin).
    {
        const double in = 0.12, r = 0.9, k = 0.55 * r;  // inset, corner radius, handle length
        const double x0 = in, y0 = in, x1 = board_w - in, y1 = board_h - in;
        auto cp = [](double x, double y, double lx, double ly, double rx, double ry) {
            return json{{"position", {x, y, 0}},
                        {"handleLeft", {x + lx, y + ly, 0}},
                        {"handleRight", {x + rx, y + ry, 0}}};
        };
        // Clockwise from the top-left corner's right end, two points per corner.
        json points = json::array({cp(x0 + r, y1, -k, 0, k, 0), cp(x1 - r, y1, -k, 0, k, 0),
                                   cp(x1, y1 - r, 0, k, 0, -k), cp(x1, y0 + r, 0, k, 0, -k),
                                   cp(x1 - r, y0, k, 0, -k, 0), cp(x0 + r, y0, k, 0, -k, 0),
                                   cp(x0, y0 + r, 0, -k, 0, k), cp(x0, y1 - r, 0, -k, 0, k)});
        // Two streams, from opposite corners, each running clockwise: together they go round
        // in half a lap.
        for (int half = 0; half < 2; ++half) {
            json lap = json::array();
            for (size_t i = 0; i < points.size(); ++i) lap.push_back(points[(i + 4 * half) % 8]);
            const std::string sparks = "celebrationSparks" + std::to_string(half);
            objects.push_back({{"name", "Celebration" + std::to_string(half)},
                               {"position", {-board_w / 2, -board_h / 2, -1}},
                               {"components",
                                {{{"type", "SimpleBezierCurve"},
                                  {"is2D", true},
                                  {"isClosed", true},
                                  {"Resolution", 8},
                                  {"BezierCurveGeneration", "None"},
                                  {"controlPoints", lap}},
                                 {{"type", "CompletionStream"}, {"stream", Ref(sparks)}}}},
                               {"children",
                                {{{"id", sparks},
                                  {"name", "Sparks"},
                                  {"active", false},
                                  {"components",
                                   {{{"type", "ParticleEmitter"},
                                     {"simulationSpace", "Local"},
                                     {"sprite", "fx/spark.png"},
                                     {"material", "materials/additive.json"},
                                     {"startSize", 0.7},
                                     {"startColor", {1, 0.78, 0.4, 0.5}},
                                     {"maxParticles", 900},
                                     {"sortOrder", 40}},
                                    {{"type", "SimpleBezierCurveParticlesFollow"},
                                     {"Speed", 9},
                                     {"Rate", 5}}}}}}}});
        }
    }

    // The tray: a static panel behind a moving column.
    double tray_h = half_h * 2;
    objects.push_back({{"name", "TrayPanel"},
                       {"position", {tray_x, 0, 5}},
                       {"scale", {tray_w / 3.0, tray_h / 10.0, 1}},
                       {"components", {Sprite("ui/tray.json#tray", -15)}}});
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

    // The puzzle's keeper (saves, the clock) and its time at completion, shown in the empty tray.
    objects.push_back({{"id", "timeLabel"},
                       {"name", "FinishTime"},
                       {"position", {tray_x, 0.6, -0.5}},
                       {"components", {Label("", 46, {1, 0.95, 0.82, 1}, 45, "Center", true)}}});
    objects.push_back(
        {{"name", "PuzzleKeeper"},
         {"components", {{{"type", "PuzzleKeeper"}, {"timeLabel", Ref("timeLabel")}}}}});

    // The review prompt waits out of sight until it is shown at the centre.
    objects.push_back({{"name", "ReviewTheGamePanel"},
                       {"position", {cam_x, 60, -2}},
                       {"components", {{{"type", "DialogPanel"}, {"ShowPosition", {0, 0, -2}}}}},
                       {"children",
                        {{{"name", "Panel"},
                          {"scale", {1.6, 1.1, 1}},
                          {"components", {Sprite("ui/panel.json#panel", 200)}}},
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
                         PanelButton("Later", "Later", -1.75, {0.78, 0.84, 0.9, 1},
                                     {{"type", "DialogPanelButton"},
                                      {"PanelName", "ReviewTheGamePanel"},
                                      {"Open", false}}),
                         PanelButton("RateNow", "Rate now", 1.75, {1, 1, 1, 1},
                                     {{"type", "ReviewGameButton"}})}}});

    // The pause button in the view's top-left corner, and the exit prompt it shows: a shade over
    // the whole view that takes every touch beside the prompt's buttons.
    objects.push_back({{"name", "PauseButton"},
                       {"position", {cam_x - half_w + 0.6, half_h - 0.6, -3}},
                       {"components",
                        {Sprite("ui/button_pause.png", 190),
                         {{"type", "CircleCollider2D"}, {"radius", 0.48}, {"isTrigger", true}},
                         {{"type", "PauseButton"}}}}});
    json exit_children = DialogBase(std::max(half_w, half_h), 0.6, 199, "Leave this puzzle?", 0.9);
    exit_children.push_back(
        {{"name", "Body"},
         {"position", {0, 0.05, -0.1}},
         {"components", {Label("It is saved as it is now.", 30, {0.3, 0.25, 0.2, 1}, 201)}}});
    exit_children.push_back(PanelButton(
        "Continue", "Continue", -1.75, {0.78, 0.84, 0.9, 1},
        {{"type", "DialogPanelButton"}, {"PanelName", "ExitToMenuPanel"}, {"Open", false}}));
    exit_children.push_back(
        PanelButton("Menu", "Menu", 1.75, {1, 1, 1, 1}, {{"type", "GoToMenuButton"}}));
    exit_children.push_back(PanelIconButton("Settings", "ui/button_settings.png", {4.05, 1.4, -0.1},
                                            0.8, 202, "SettingsPanel"));
    objects.push_back({{"name", "ExitToMenuPanel"},
                       {"position", {cam_x, 80, -2}},
                       {"components", {{{"type", "DialogPanel"}, {"ShowPosition", {0, 0, -2}}}}},
                       {"children", std::move(exit_children)}});
    objects.push_back(SettingsPanel({cam_x, 100, -2}, -2.5, std::max(half_w, half_h)));

    // The preview in the view's bottom-left corner, across from the pause button; the
    // edges-first switch in the tray's top-right corner, clear of the column of pieces.
    objects.push_back({{"name", "PreviewButton"},
                       {"position", {cam_x - half_w + 0.6, -half_h + 0.6, -3}},
                       {"components",
                        {Sprite("ui/button_preview.png", 190),
                         {{"type", "CircleCollider2D"}, {"radius", 0.48}, {"isTrigger", true}},
                         {{"type", "PicturePreview"}}}}});
    objects.push_back({{"name", "EdgesFirstButton"},
                       {"position", {tray_x + tray_w / 2 - 0.55, half_h - 0.6, -3}},
                       {"scale", {0.8, 0.8, 1}},
                       {"components",
                        {Sprite("ui/button_edges.png", 190),
                         {{"type", "CircleCollider2D"}, {"radius", 0.5}, {"isTrigger", true}},
                         {{"type", "AudioSource"}, {"loop", false}},
                         {{"type", "EdgesFirstButton"}, {"pressSound", "sounds/click.ogg"}}}}});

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
    for (json& t : SeamTemplates(seams, 1.0)) templates.push_back(std::move(t));
    return {{"name", std::string("play_") + shape.suffix},
            {"templates", templates},
            {"objects", objects}};
}

// ---- menu and loading scenes ------------------------------------------------------------------
//
// World layout of the menu, the same on every shape: one world unit is 100 pixels in a
// 1920 x 1080 window, where the view is 19.2 x 10.8 units. The content is 17.8 units wide,
// centred; a narrower shape shows more height instead, so nothing is smaller there than the
// width allows, and the extra height is air around the categories.
constexpr double kContentHalfWidth = 8.9;
// Picture pages: five columns of 3.24 x 2.16 thumbnails. The page's title sits on the page's
// origin, the grid's top-left corner, so the pictures are drawn kPictureDrop below the centres of
// their cells to leave it room.
constexpr double kThumbPitchX = 3.56, kThumbPitchY = 2.7;
constexpr double kThumbW = 3.24, kThumbH = 2.16, kPictureDrop = 0.42;
// Category cards: three columns of 5.58 x 3.72 covers.
constexpr double kCardW = 5.58, kCardH = 3.72, kCardGapX = 0.53, kCardGapY = 0.5;

struct MenuView {
    double half_w, half_h;
    double header;  // height of the title row
};

MenuView ViewFor(const Shape& shape) {
    const double half_h = std::max(5.4, (kContentHalfWidth + 0.7) / shape.aspect);
    return {half_h * shape.aspect, half_h, half_h - 0.9};
}

json Camera(double half_h, json background) {
    return {
        {"id", "camera"},
        {"name", "Main Camera"},
        {"position", {0, 0, -10}},
        {"components",
         {{{"type", "Camera"}, {"orthographicSize", half_h}, {"backgroundColor", background}}}}};
}

// A 960 x 540 backdrop covering the view whatever its shape; the scale it is drawn at.
double BackdropScale(double half_w, double half_h) {
    return std::max(half_w * 2 / 9.6, half_h * 2 / 5.4) * 1.02;
}

json Backdrop(const std::string& art, double half_w, double half_h) {
    const double k = BackdropScale(half_w, half_h);
    return {{"name", "Backdrop"},
            {"position", {0, 0, 50}},
            {"scale", {k, k, 1}},
            {"components", {Sprite(art, -100)}}};
}

std::string Spaced(std::string name) {
    std::replace(name.begin(), name.end(), '_', ' ');
    return name;
}

struct Category {
    std::string name, title;
    std::vector<std::string> pictures;
};

// The page's own sprite: the menu's backdrop once more, as big and where the backdrop is when
// the page is open, so an open page hides the categories beneath it. A page that can scroll
// (the longest catalogue decides) gets a taller copy, reaching as far below the view as the page
// can be pushed up. Written per shape, since its pivot is the page's origin.
json PageSheet(const MenuView& v, size_t most_pictures) {
    const int rows = static_cast<int>((most_pictures + 4) / 5);
    const double list_bottom = v.header - kThumbPitchY * rows - 1.0;  // as the page works it out
    const double scroll = std::max(0.0, -v.half_h - list_bottom);
    const double ppu =
        std::min(100 / BackdropScale(v.half_w, v.half_h), 540 / (2 * v.half_h + scroll + 0.2));
    const double centre_y = -scroll / 2;  // of the span the sheet must cover, at rest
    const double px = 480 - kContentHalfWidth * ppu, py = 270 + (v.header - centre_y) * ppu;
    return {{"texture", "ui/backdrop_menu.jpg"},
            {"pixelsPerUnit", ppu},
            {"sprites", {{"page", {{"rect", {0, 0, 960, 540}}, {"pivot", {px, py}}}}}}};
}

// The thumbnails of a category as the picture pages draw them: thumbgen's sheet with every pivot
// raised by kPictureDrop, so that the picture hangs that far below its object.
json PageThumbSheet(const json& sheet) {
    json out = sheet;
    for (auto& [name, sprite] : out["sprites"].items()) {
        const json& r = sprite["rect"];
        sprite["pivot"] = {r[2].get<double>() / 2, r[3].get<double>() / 2 + kPictureDrop * 100};
    }
    return out;
}

// The row of piece counts on the title line of the picture pages, left of the categories button
// (row coordinates: the centre of the title line is the origin). Round buttons about a unit
// across, so that a thumb on a phone finds them; they show only while a picture page is open.
json PieceCountRow() {
    json row = json::array();
    const int counts[] = {24, 54, 96, 150, 294};
    const double pitch = 1.1, right = kContentHalfWidth - 2.7;
    for (int k = 0; k < 5; ++k) {
        const std::string n = std::to_string(counts[k]);
        row.push_back({{"name", "Pieces " + n},
                       {"position", {right - (4 - k) * pitch, 0.08, 0}},
                       {"scale", {0.78, 0.78, 1}},
                       {"components",
                        {Sprite("ui/button_round.png", 61),
                         {{"type", "CircleCollider2D"}, {"radius", 0.64}, {"isTrigger", true}},
                         {{"type", "AudioSource"}, {"loop", false}},
                         {{"type", "PieceCountButton"},
                          {"Count", counts[k]},
                          {"pressSound", "sounds/click.ogg"}}}},
                       {"children",
                        {{{"name", "Caption"},
                          {"position", {0, 0.02, -0.01}},
                          {"components", {Label(n, 34, {1, 1, 1, 1}, 62, "Center", true)}}}}}});
    }
    return row;
}

json BuildMenuScene(const Shape& shape, const std::vector<Category>& categories) {
    const MenuView v = ViewFor(shape);
    const double left = -kContentHalfWidth, top_row = v.header;
    const std::string suffix = shape.suffix;
    json objects = json::array();
    objects.push_back(Camera(v.half_h, {0.07, 0.08, 0.14, 1}));
    objects.push_back(Backdrop("ui/backdrop_menu.jpg", v.half_w, v.half_h));

    // The press areas are triggers: pages and thumbnails overlap and must never push each other,
    // not even in the first physics step, before the pages switch their collisions off.
    auto Box = [](double w, double h, double ox = 0, double oy = 0) -> json {
        return {
            {"type", "BoxCollider2D"}, {"size", {w, h}}, {"offset", {ox, oy}}, {"isTrigger", true}};
    };
    // A page's body: it slides up and down only, a fling fading out within a second or so.
    const json body = {{"type", "RigidBody2D"},  {"mass", 0.25},
                       {"linearDrag", 3},        {"gravityScale", 0},
                       {"freezeRotation", true}, {"constraints", "FreezePositionX"}};
    const json cream = {1, 0.96, 0.9, 1};

    // A picture page at the top-left corner of the content: its list of thumbnails (`list`, the
    // page's own entries added to the common ones), then `more` components, then the page itself.
    const json start = {left, top_row, -1};
    auto PicturePage = [&](const std::string& name, const std::string& title, json list,
                           json more) {
        list.update({{"type", "ScrollableThumbsList"},
                     {"thumbTemplate", {{"ref", "thumbTemplate"}, {"component", "Thumb"}}},
                     {"startPosition", start},
                     {"thumbWidth", kThumbPitchX},
                     {"thumbHight", kThumbPitchY}});
        json components = json::array({std::move(list)});
        for (json& c : more) components.push_back(std::move(c));
        for (json c : {json{{"type", "ScrollablePanel"}}, body,
                       Box(v.half_w * 2 + 2, v.half_h * 2 + 2, -left, -top_row),
                       Sprite("menu/page_" + suffix + ".json#page", 20, {0.8, 0.82, 0.92, 1}),
                       Label(title, 60, cream, 21, "Left", true)})
            components.push_back(std::move(c));
        return json{{"name", name},
                    {"layer", 8},
                    {"position", start},
                    {"components", std::move(components)}};
    };

    json menu_children = json::array();
    // The picture pages come first: each builds its thumbnails at its set-up, before its
    // category's thumbnail closes it and parks it on itself.
    int total = 0;
    for (const Category& c : categories) {
        total += static_cast<int>(c.pictures.size());
        json infos = json::array();
        for (const std::string& p : c.pictures)
            infos.push_back({{"ResourcePath", c.name + "/" + p + ".jpg"},
                             {"spriteThumb", "menu/thumbs_" + c.name + ".json#" + p},
                             {"Title", Spaced(p)}});
        menu_children.push_back(
            PicturePage(c.name, c.title, {{"thumbInfos", infos}}, json::array()));
    }

    // The player's own pictures: a page like the others whose catalogue the game fills from the
    // folder at run time, with a hint for while it is empty.
    const std::string own = "My_Pictures";
    menu_children.push_back(
        PicturePage(own, "My Pictures", json::object(),
                    // After the page, whose set-up replaces the page's children by the thumbnails.
                    json::array({{{"type", "OwnPicturesPage"},
                                  {"hintTemplate", Ref("ownHint")},
                                  {"countLabel", {{"ref", "ownCount"}, {"component", "TextLabel"}}},
                                  {"cover", {{"ref", "ownCover"}, {"component", "SpriteRenderer"}}},
                                  {"blank", Ref("ownBlank")},
                                  {"pictureDrop", kPictureDrop},
                                  {"coverPixelsPerUnit", 100.0 * kThumbW / kCardW}}})));

    // The categories page: the game's name, what there is to play, and a card per category.
    json cards = json::array();
    cards.push_back({{"name", "Title"},
                     {"position", {left, top_row, 0}},
                     {"components", {Label("Piecewise", 72, cream, 5, "Left", true)}}});
    cards.push_back({{"name", "Tagline"},
                     {"position", {kContentHalfWidth - 2.35, top_row - 0.04, 0}},
                     {"components",
                      {Label(std::to_string(categories.size() + 1) + " categories  \u00b7  " +
                                 std::to_string(total) + " pictures",
                             30, {1, 0.94, 0.86, 0.75}, 5, "Right")}}});
    const double area_top = top_row - 0.75, area_bottom = -v.half_h + 0.45;
    const double block_h = 2 * kCardH + kCardGapY;
    const double first_row = (area_top + area_bottom) / 2 + block_h / 2 - kCardH / 2;
    // Rows beyond the two the view holds are reached by scrolling the page up.
    const int card_rows = static_cast<int>(categories.size() + 1 + 2) / 3;
    const double last_bottom = first_row - (card_rows - 1) * (kCardH + kCardGapY) - kCardH / 2;
    const double categories_scroll = std::max(0.0, area_bottom - last_bottom);
    for (size_t i = 0; i < categories.size(); ++i) {
        const Category& c = categories[i];
        const int col = static_cast<int>(i % 3), row = static_cast<int>(i / 3);
        const double x = (col - 1) * (kCardW + kCardGapX);
        const double y = first_row - row * (kCardH + kCardGapY);
        const double bottom = -kCardH / 2;
        const std::string count =
            std::to_string(c.pictures.size()) + (c.pictures.size() == 1 ? " picture" : " pictures");
        cards.push_back({{"name", "Category " + c.name},
                         {"position", {x, y, -0.01}},
                         {"components",
                          {Box(kCardW, kCardH),
                           {{"type", "CategoryThumb"},
                            {"clickSound", "sounds/click.ogg"},
                            {"CategoryName", c.name}}}},
                         {"children",
                          {{{"name", "Shadow"},
                            {"position", {0, -0.08, 0.003}},
                            {"components", {Sprite("ui/card_shadow.json#card_shadow", 1)}}},
                           {{"name", "Cover"},
                            {"position", {0, 0, 0.002}},
                            {"components", {Sprite("thumbs/categories.json#" + c.name, 2)}}},
                           {{"name", "Scrim"},
                            {"position", {0, bottom + 0.85, 0.001}},
                            {"components", {Sprite("ui/scrim.json#scrim", 3)}}},
                           {{"name", "Name"},
                            {"position", {-kCardW / 2 + 0.3, bottom + 0.45, 0}},
                            {"components", {Label(c.title, 44, {1, 1, 1, 1}, 4, "Left", true)}}},
                           {{"name", "Count"},
                            {"position", {kCardW / 2 - 0.3, bottom + 0.43, 0}},
                            {"components", {Label(count, 28, {1, 1, 1, 0.8}, 4, "Right")}}}}}});
    }
    {
        const size_t i = categories.size();
        const int col = static_cast<int>(i % 3), row = static_cast<int>(i / 3);
        const double x = (col - 1) * (kCardW + kCardGapX);
        const double y = first_row - row * (kCardH + kCardGapY);
        const double bottom = -kCardH / 2;
        // A plain card with a plus until the first picture's thumbnail covers it.
        cards.push_back(
            {{"name", "Category " + own},
             {"position", {x, y, -0.01}},
             {"components",
              {Box(kCardW, kCardH),
               {{"type", "CategoryThumb"},
                {"clickSound", "sounds/click.ogg"},
                {"CategoryName", own}}}},
             {"children",
              {{{"name", "Shadow"},
                {"position", {0, -0.08, 0.003}},
                {"components", {Sprite("ui/card_shadow.json#card_shadow", 1)}}},
               {{"id", "ownBlank"},
                {"name", "Blank"},
                {"position", {0, 0, 0.0025}},
                {"scale", {kCardW / 0.04, kCardH / 0.04, 1}},
                {"components", {Sprite("ui/white.png", 2, {0.22, 0.27, 0.38, 1})}},
                {"children",
                 {{{"name", "Plus"},
                   {"position", {0, 0.35 * 0.04 / kCardH, -0.0003}},
                   {"scale", {0.04 / kCardW, 0.04 / kCardH, 1}},
                   {"components", {Label("+", 150, {1, 0.94, 0.86, 0.6}, 2)}}}}}},

               {{"id", "ownCover"},
                {"name", "Cover"},
                {"position", {0, 0, 0.002}},
                {"components", {{{"type", "SpriteRenderer"}, {"sortOrder", 2}}}}},
               {{"name", "Scrim"},
                {"position", {0, bottom + 0.85, 0.001}},
                {"components", {Sprite("ui/scrim.json#scrim", 3)}}},
               {{"name", "Name"},
                {"position", {-kCardW / 2 + 0.3, bottom + 0.45, 0}},
                {"components", {Label("My Pictures", 44, {1, 1, 1, 1}, 4, "Left", true)}}},
               {{"id", "ownCount"},
                {"name", "Count"},
                {"position", {kCardW / 2 - 0.3, bottom + 0.43, 0}},
                {"components", {Label("", 28, {1, 1, 1, 0.8}, 4, "Right")}}}}}});
    }
    menu_children.push_back(
        {{"name", "Categories"},
         {"layer", 8},
         {"components",
          {{{"type", "ScrollablePanel"}, {"minPosition", 0}, {"maxPosition", categories_scroll}},
           body,
           Box(v.half_w * 2, v.half_h * 2)}},
         {"children", cards}});

    objects.push_back({{"name", "Menu"},
                       {"components", {{{"type", "AudioSource"}, {"loop", false}}}},
                       {"children", menu_children}});
    objects.push_back(
        {{"name", "PieceCounts"}, {"position", {0, top_row, -3}}, {"children", PieceCountRow()}});
    objects.push_back({{"name", "CategoriesButton"},
                       {"position", {kContentHalfWidth - 0.45, top_row, -3}},
                       {"components",
                        {Sprite("ui/button_categories.png", 60),
                         {{"type", "CircleCollider2D"}, {"radius", 0.5}, {"isTrigger", true}},
                         {{"type", "AudioSource"}, {"loop", false}},
                         {{"type", "CategoriesButton"}, {"pressSound", "sounds/button.ogg"}}}}});
    objects.push_back(PanelIconButton("SettingsButton", "ui/button_settings.png",
                                      {kContentHalfWidth - 1.55, top_row, -3}, 1, 60,
                                      "SettingsPanel"));
    objects.push_back(SettingsPanel({0, 100, -3}, -5, std::max(v.half_w, v.half_h)));

    json templates = json::array();
    templates.push_back(
        {{"id", "ownHint"},
         {"name", "Hint"},
         {"position", {kContentHalfWidth, -2.6, -0.02}},
         {"components",
          {Label("Drop a photo on the window to add it", 40, {1, 0.94, 0.86, 0.85}, 31)}}});
    templates.push_back({{"id", "thumbTemplate"},
                         {"name", "Thumb"},
                         {"components",
                          {{{"type", "SpriteRenderer"}, {"id", "thumbImage"}, {"sortOrder", 30}},
                           Box(kThumbW, kThumbH, 0, -kPictureDrop),
                           {{"type", "Thumb"},
                            {"clickSound", "sounds/click.ogg"},
                            {"spriteImage", {{"ref", "thumbImage"}}}}}},
                         {"children",
                          {{{"name", "Shadow"},
                            {"position", {0, -kPictureDrop - 0.06, 0.001}},
                            {"components", {Sprite("ui/thumb_shadow.json#thumb_shadow", 29)}}}}}});
    // Marks a picture whose puzzle waits, unfinished, at the chosen count.
    templates.back()["children"].push_back(
        {{"name", "SavedBadge"},
         {"position", {kThumbW / 2 - 0.32, kThumbH / 2 - kPictureDrop - 0.32, -0.002}},
         {"scale", {0.5, 0.5, 1}},
         {"components", {Sprite("ui/button_pause.png", 31), {{"type", "SavedBadge"}}}}});
    return {{"name", "menu_" + suffix}, {"templates", templates}, {"objects", objects}};
}

json BuildLoadingScene(const Shape& shape) {
    const MenuView v = ViewFor(shape);
    const json cream = {1, 0.96, 0.9, 1}, soft = {0.86, 0.92, 0.96, 0.8};
    json objects = json::array();
    objects.push_back(Camera(v.half_h, {0.04, 0.07, 0.09, 1}));
    objects.push_back(Backdrop("ui/backdrop_loading.jpg", v.half_w, v.half_h));
    // On the way to a puzzle: the picture on its mount, its title and category.
    objects.push_back({{"id", "puzzle"},
                       {"name", "Puzzle"},
                       {"children",
                        {{{"name", "Mount"},
                          {"position", {0, 1.15, 0.01}},
                          {"components", {Sprite("ui/mount.json#mount", 1)}}},
                         {{"id", "picture"},
                          {"name", "Picture"},
                          {"position", {0, 1.15, 0}},
                          {"components", {{{"type", "SpriteRenderer"}, {"sortOrder", 2}}}}},
                         {{"id", "title"},
                          {"name", "Title"},
                          {"position", {0, -1.75, 0}},
                          {"components", {Label("", 60, cream, 3, "Center", true)}}},
                         {{"id", "category"},
                          {"name", "Category"},
                          {"position", {0, -2.45, 0}},
                          {"components", {Label("", 32, soft, 3)}}},
                         {{"name", "Status"},
                          {"position", {0, -3.35, 0}},
                          {"components", {Label("Cutting the pieces\u2026", 28, soft, 3)}}}}}});
    // On the way to the menu: the game's name.
    objects.push_back(
        {{"id", "menu"},
         {"name", "Menu"},
         {"children",
          {{{"name", "Wordmark"},
            {"position", {0, 0.9, 0}},
            {"components", {Label("Piecewise", 120, cream, 3, "Center", true)}}},
           {{"name", "Tagline"},
            {"position", {0, -0.25, 0}},
            {"components", {Label("Pictures in pieces, put back together", 34, soft, 3)}}},
           {{"name", "Status"},
            {"position", {0, -3.35, 0}},
            {"components", {Label("Laying out the pictures\u2026", 28, soft, 3)}}}}}});
    // The bar fills over the pause; the spinner turns beside it.
    const double bar = 4.0;
    objects.push_back({{"name", "Bar"},
                       {"position", {0, -3.95, 0}},
                       {"components", {Sprite("ui/bar.png", 4, {1, 1, 1, 0.16})}}});
    objects.push_back({{"id", "progress"},
                       {"name", "Progress"},
                       {"position", {-bar / 2, -3.95, -0.01}},
                       {"scale", {0, 1, 1}},
                       {"children",
                        {{{"name", "Fill"},
                          {"position", {bar / 2, 0, 0}},
                          {"components", {Sprite("ui/bar.png", 5, {1, 0.78, 0.45, 1})}}}}}});
    objects.push_back({{"id", "spinner"},
                       {"name", "Spinner"},
                       {"position", {bar / 2 + 0.5, -3.95, 0}},
                       {"components", {Sprite("ui/spinner.png", 5, {1, 0.9, 0.75, 0.9})}}});
    objects.push_back({{"name", "Loading"},
                       {"components",
                        {{{"type", "LoadingScreen"}},
                         {{"type", "LoadingPreview"},
                          {"puzzleGroup", {{"ref", "puzzle"}}},
                          {"menuGroup", {{"ref", "menu"}}},
                          {"picture", {{"ref", "picture"}}},
                          {"title", {{"ref", "title"}}},
                          {"category", {{"ref", "category"}}},
                          {"spinner", {{"ref", "spinner"}}},
                          {"progress", {{"ref", "progress"}}}}}}});
    return {{"name", std::string("loading_") + shape.suffix}, {"objects", objects}};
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

    // The catalogue and the thumbnail sheets thumbgen made.
    json catalogue;
    if (!ReadJson(assets / "catalogue.json", catalogue)) return 1;
    std::vector<Category> categories;
    size_t most_pictures = 0;
    for (const json& c : catalogue["categories"]) {
        Category category{c["name"], c.value("title", c["name"].get<std::string>()), {}};
        for (const json& p : c["pictures"]) category.pictures.push_back(p);
        json sheet;
        if (!ReadJson(assets / c["sheet"].get<std::string>(), sheet) ||
            !WriteJson(assets / "menu" / ("thumbs_" + category.name + ".json"),
                       PageThumbSheet(sheet)))
            return 1;
        most_pictures = std::max(most_pictures, category.pictures.size());
        categories.push_back(std::move(category));
    }

    // Every scene carries the music and the frame rate: the game may start in any of them, and
    // the first music player of a run is the one that plays on (copies remove themselves).
    auto with_services = [](json scene) {
        scene["objects"].push_back({{"name", "MusicPlayer"},
                                    {"components",
                                     {{{"type", "AudioSource"}, {"loop", true}},
                                      {{"type", "MusicPlayer"},
                                       {"tracks",
                                        {"music/island_dreams.ogg", "music/lucid_dream.ogg",
                                         "music/offshore.ogg", "music/the_skylands.ogg"}}}}}});
        scene["objects"].push_back(
            {{"name", "FrameRate"}, {"components", {{{"type", "FPSTarget"}, {"target", 60}}}}});
        return scene;
    };
    for (const char* grid : {"9x6", "12x8", "15x10", "21x14"}) {
        const std::string g = grid;
        json grid_layout, grid_seams;
        if (!ReadJson(assets / ("sheets/pieces_" + g + "_layout.json"), grid_layout) ||
            !ReadJson(assets / ("curves/seams_" + g + ".json"), grid_seams) ||
            !WriteJson(assets / "scenes" / ("pieces_" + g + ".json"),
                       BuildPieceSet(g, grid_layout, grid_seams)))
            return 1;
    }
    const Shape shapes[] = {
        {"16_9", 16.0 / 9.0}, {"16_10", 1.6}, {"18_9", 2.0}, {"4_3", 4.0 / 3.0}};
    for (const Shape& s : shapes) {
        const std::string suffix = s.suffix;
        const bool ok = WriteJson(assets / "scenes" / ("play_" + suffix + ".json"),
                                  with_services(BuildPlayScene(s, layout, seams))) &&
                        WriteJson(assets / "scenes" / ("menu_" + suffix + ".json"),
                                  with_services(BuildMenuScene(s, categories))) &&
                        WriteJson(assets / "scenes" / ("loading_" + suffix + ".json"),
                                  with_services(BuildLoadingScene(s))) &&
                        WriteJson(assets / "menu" / ("page_" + suffix + ".json"),
                                  PageSheet(ViewFor(s), most_pictures));
        if (!ok) {
            std::fprintf(stderr, "scenegen: cannot write the %s scenes\n", s.suffix);
            return 1;
        }
    }
    return 0;
}
