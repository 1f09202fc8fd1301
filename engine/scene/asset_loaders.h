// The engine's loaders for pictures: textures from PNG or JPEG files and sprites, either a whole
// picture or a named rectangle of a sprite sheet.
//
// A sprite sheet is a JSON file next to its picture:
//   {
//     "texture": "sheets/items.png",          the picture, a path in the asset area
//     "alpha": "sheets/items_alpha.png",      optional: a picture of the same size whose grey
//                                             levels are the texture's transparency (for a
//                                             JPEG, which has none of its own)
//     "pixelsPerUnit": 100,                   optional (default 100)
//     "readable": true,                       optional (default false): the game reads the
//                                             picture's pixels, so they stay in memory after
//                                             the upload instead of being given up
//     "sprites": {
//       "ball": { "rect": [x, y, w, h],       pixels; y counts from the picture's BOTTOM row
//                 "pivot": [px, py] },        optional: pixels from the rect's bottom-left
//       ...                                   corner (default: the rect's centre)
//     }
//   }
// A sprite of it is loaded as "sheets/items.json#ball"; a plain picture path ("ui/button.png")
// loads as a sprite of the whole picture with its pivot at the centre and 100 pixels per unit.
//
// Textures from files are sized from the file's header when loaded; their pixels are decoded on
// first access (usually the first draw) and, unless a sheet says "readable", released once the
// renderer has uploaded them. Reading them later decodes the file again.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/sprite.h"
#include "engine/render/texture.h"

namespace pw {

class AssetDatabase;

// A sprite sheet as loaded (an asset of its own, so its sprites share one parse and one texture).
struct SpriteSheet {
    std::shared_ptr<Texture> texture;
    float pixels_per_unit = 100.f;
    std::map<std::string, std::shared_ptr<Sprite>> sprites;
};

// Registers the Texture, SpriteSheet and Sprite loaders; they read files with ReadAssetFile.
void RegisterAssetLoaders(AssetDatabase& db);

// Reads a whole file of the streaming-asset area. On failure `why` says what is wrong ("no such
// file", ...) and nothing is logged, so the caller's message, naming the file, is the only line.
bool ReadAssetFile(const std::string& path, std::vector<uint8_t>& out, std::string& why);

}  // namespace pw
