// Scene files: a scene described as JSON, read into a Scene that is not live yet (the world runs
// the components' lifecycle when it switches to the scene).
//
// ---- The format --------------------------------------------------------------------------------
//
// One JSON object per file. Comments (// ... and /* ... */) are allowed.
//
//   {
//     "name": "play",                   scene name (optional; default: the file name without
//                                       folder and ".json"; a scene loaded through the world's
//                                       factory is named by the name it was asked for)
//     "templates": [ <object>, ... ],   prototype trees: kept by the scene, never run, copied by
//                                       World::Instantiate (find them with Scene::FindTemplate
//                                       by name, or through a template reference field)
//     "objects":   [ <object>, ... ]    the scene's root objects, in this order
//   }
//
// <object>, every key optional:
//   "id":         "field"               unique among all ids of the file (objects and components,
//                                       templates included); what references name
//   "name":       "Field"               the object's name (default "Object")
//   "active":     true                  own active flag (default true)
//   "layer":      0                     whole number (default 0)
//   "position":   [x, y, z] or [x, y]   local position (default [0, 0, 0]; z defaults to 0)
//   "rotation":   90                    local turn about the view axis in degrees,
//                                       counter-clockwise (default 0)
//   "scale":      [sx, sy, sz], [sx, sy] or s   local scale (default 1; a missing z is 1)
//   "components": [ <component>, ... ]  in this order
//   "children":   [ <object>, ... ]     child objects, positioned relative to this one
//   "include":    "parts/hud.json"      see "Includes" below
//
// <component>:
//   { "type": "SpriteRenderer",         the name the type is registered under (required)
//     "id": "fieldSprite",              optional, unique in the file like object ids
//     "enabled": true,                  optional (default true)
//     "<field>": <value>, ... }         any field registered for the type; fields not given keep
//                                       the value the component's constructor gave them (the
//                                       engine's own types and fields are registered by
//                                       RegisterEngineTypes, engine/core/engine_types.h)
//
// Field values, by the field's C++ type:
//   numbers            1, 0.25           integer fields take whole numbers that fit only; float
//                                        fields (and every float below) numbers within 1e9
//   bool               true / false
//   std::string        "text"
//   Vec2               [x, y]
//   Vec3               [x, y, z] or [x, y] (z = 0)
//   Rgba               [r, g, b, a] or [r, g, b] (channels 0..1, a = 1), "#rrggbb", "#rrggbbaa"
//   Quat               degrees about the view axis: 90
//   Ref<SceneObject>   {"ref": "field"}  an object of this file, by its id (not a component's
//                      id); null for none
//   template           {"ref": "ballTemplate"}  the same, naming an id under "templates"
//   Ref<SomeComponent> {"ref": "field", "component": "Spawner"}: the first component of that
//                      registered type on the object with that id; without "component", the
//                      first component on the object that the field's type accepts.
//                      {"ref": "fieldSprite"} names a component by its own id. null leaves the
//                      field as the constructor made it (normally empty).
//   std::shared_ptr<Asset>  "sheets/items.json#ball": a path in the asset area, loaded through
//                      AssetDatabase::Global() by the loader of the field's asset type
//                      (textures: "pictures/cat.jpg"; sprites: "sheet.json#sprite" or a plain
//                      image path for the whole picture, see engine/scene/asset_loaders.h for the
//                      sprite-sheet file); null for none
//   std::vector<T>     [ <T>, ... ]      std::array<T, N>: exactly N values
//
// References are resolved once every object and template of the file exists, so a reference may
// name an object that comes later in the file. A reference from a template into the scene is
// kept by World::Instantiate; one into the same template tree is re-pointed to the copy.
//
// Includes: "include": "parts/hud.json" reads an <object> from that file (a path in the asset
// area, not relative to the including file) and merges it under the including object: every key
// given next to "include" replaces the included key of the same name wholesale (a "components"
// or "children" list given here replaces the included list; it is not appended to). An included
// file may include further files. Ids inside included content count as ids of the including
// file, so content included twice in one file must not carry ids of its own (give the including
// objects their own "id" instead).
//
// Errors stop the load: the loader returns nullptr and reports one line naming the file and the
// place, e.g.
//   scenes/play.json: objects[2].children[0].components[1] (Follower).speed: expected a number,
//   found a string
// Errors are: a JSON syntax error (line and column), an unknown key, an unknown component type,
// an unknown field, a value of the wrong kind, a duplicate key or id, a reference that names
// nothing (or nothing that fits the field), an include that cannot be read, an asset that fails
// to load, and what would take a load without end or bound: a file that includes itself at any
// depth (through children too), includes nested more than 16 deep, objects nested more than 100
// deep (includes count), more than 100,000 objects or 400,000 components, includes that expand to
// more than 64 MiB of text, values nested more than 512 deep in one file. A place inside included
// content names the included file and says where it was included.
//
// ---- An example
// ----------------------------------------------------------------------------------
//
// ("Spawner" and "Follower" stand for game components registered with fields "prefab"
// (Ref<SceneObject>), "count" (int), "leader" (Ref<Spawner>) and "speed" (float).)
//
//   {
//     "name": "play",
//     "templates": [
//       { "id": "ballTemplate", "name": "Ball",
//         "components": [
//           { "type": "SpriteRenderer", "sprite": "sheets/items.json#ball", "sortOrder": 10 },
//           { "type": "Follower", "speed": 2.5, "leader": {"ref": "field"} }
//         ] }
//     ],
//     "objects": [
//       { "id": "field", "name": "Field", "position": [0, 0, 5],
//         "components": [
//           { "type": "Spawner", "prefab": {"ref": "ballTemplate"}, "count": 12 },
//           { "type": "SpriteRenderer", "id": "fieldSprite",
//             "sprite": "sheets/items.json#field", "color": "#ffffffcc" }
//         ],
//         "children": [
//           { "name": "Shadow", "position": [0.1, -0.1], "scale": 1.02, "rotation": 90,
//             "components": [ { "type": "SpriteRenderer", "sprite": "ui/shadow.png",
//                               "color": [0, 0, 0, 0.4] } ] }
//         ] },
//       { "include": "parts/hud.json", "name": "Hud", "position": [0, 4.5] }
//     ]
//   }
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/world.h"
#include "engine/scene/scene.h"

namespace pw {

class AssetDatabase;

struct SceneFileOptions {
    // Where asset fields load from; nullptr means AssetDatabase::Global().
    AssetDatabase* assets = nullptr;
    // Reads the scene file and included files by asset path; empty means the streaming-asset
    // area (ReadAssetFile).
    std::function<bool(const std::string& path, std::vector<uint8_t>& out)> read_file;
    // The scene's name; empty means the file's "name", else the file name without ".json".
    std::string scene_name;
    // Whether a failed load writes its line to the diagnostic log (the world's scene factory
    // leaves that to the world, which logs the error it is handed).
    bool log_errors = true;
};

// Builds a scene from scene-file text; `file_label` names the file in messages. Touches no World,
// so it may run on a worker thread. nullptr with `error` set (one line) on failure.
std::unique_ptr<Scene> LoadSceneFromText(const std::string& text, const std::string& file_label,
                                         std::string& error, const SceneFileOptions& options = {});

// Reads the scene file at an asset path through StreamingAssets and builds it.
std::unique_ptr<Scene> LoadSceneFile(const std::string& asset_path, std::string& error,
                                     const SceneFileOptions& options = {});

// A World scene factory that builds scene "<name>" from "<folder>/<name>.json".
SceneFactory MakeSceneFileFactory(std::string folder = "scenes");

}  // namespace pw
