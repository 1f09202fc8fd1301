// A material: how a sprite is drawn. Shared between renderers as an asset and loaded from small
// JSON files, e.g. "materials/piece.json": {"kind": "Outline", "outlineWidth": 5}.
//
//   Sprite    the sprite tinted by the renderer's colour (the default when a renderer has none)
//   Outline   the sprite untinted, plus an outline of its alpha silhouette in the renderer's
//             colour, outlineWidth texture pixels wide; a colour with alpha 0 draws no outline
//   Shadow    only the silhouette, in the renderer's colour, with edges softened over `softness`
//             texture pixels: a drop shadow (offset it by placing its object)
//   Additive  tinted, added onto what is below (glows, sparks)
//
// `color` is multiplied into whatever the material draws.
#pragma once

#include <memory>
#include <string>

#include "engine/math.h"
#include "engine/registry.h"
#include "engine/value.h"

namespace pw {

class AssetDatabase;

class Material {
  public:
    enum class Kind { Sprite, Outline, Shadow, Additive };

    std::string name;
    Kind kind = Kind::Sprite;
    Rgba color = Rgba::White();
    float outlineWidth = 4.f;  // texture pixels
    float softness = 8.f;      // texture pixels, Shadow only

    static std::shared_ptr<Material> Create(Kind kind, Rgba color = Rgba::White());

    // Reads the JSON form ({"kind", "color", "outlineWidth", "softness"}; all optional). Unknown
    // members are ignored. On failure returns false with `error` set.
    static bool Parse(const Value& v, Material& out, std::string& error);
};

const char* KindName(Material::Kind kind);
// "Sprite", "Outline", "Shadow", "Additive" (case-insensitive).
bool ParseMaterialKind(const std::string& s, Material::Kind& out);

// Loader for material asset files, registered by RegisterRenderTypes().
std::shared_ptr<Material> LoadMaterialAsset(AssetDatabase& db, const std::string& path,
                                            std::string& error);

template <>
struct FieldCodec<Material::Kind> {
    static bool Read(const Value& v, Material::Kind& out, FieldReader& r);
    static void Remap(Material::Kind&, const CloneMap&) {}
};

}  // namespace pw
