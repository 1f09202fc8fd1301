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
//
// Outlines and shadows are drawn from alpha planes made once on the CPU (DilateAlpha,
// SoftenAlpha) for each sprite rectangle and texture version, so each costs one quad per frame.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/scene/registry.h"
#include "engine/scene/value.h"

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

// One byte of alpha per pixel, `width` bytes a row (rows in either order: the operations below
// treat both directions alike).
struct AlphaPlane {
    int width = 0, height = 0;
    std::vector<uint8_t> alpha;

    AlphaPlane() = default;
    AlphaPlane(int w, int h) : width(w), height(h), alpha(static_cast<size_t>(w) * h, 0) {}
    uint8_t At(int x, int y) const { return alpha[static_cast<size_t>(y) * width + x]; }
    uint8_t& At(int x, int y) { return alpha[static_cast<size_t>(y) * width + x]; }
    const uint8_t* Row(int y) const { return alpha.data() + static_cast<size_t>(y) * width; }
    uint8_t* Row(int y) { return alpha.data() + static_cast<size_t>(y) * width; }
};

// Outlines wider and shadows softer than this are made at this size.
constexpr float kMaxAlphaSpread = 64.f;

// The shape (alpha >= 1/2) grown by `outlineWidth` pixels with a round, anti-aliased rim:
// opaque out to outlineWidth pixels from the shape's edge, zero a pixel further; never less than
// the plane's own alpha. `out` takes the plane's size.
void DilateAlpha(const AlphaPlane& in, float outlineWidth, AlphaPlane& out);
// The alpha blurred by a near-Gaussian of `softness` / 2 pixels' deviation (three box blurs):
// across a straight edge it falls from full to nothing over about twice `softness`, half-way at
// the edge. `out` takes the plane's size.
void SoftenAlpha(const AlphaPlane& in, float softness, AlphaPlane& out);
// How many pixels beyond the shape each can reach: the margin a plane needs around its shape.
int DilateReach(float outlineWidth);
int SoftenReach(float softness);

template <>
struct FieldCodec<Material::Kind> {
    static bool Read(const Value& v, Material::Kind& out, FieldReader& r);
    static void Remap(Material::Kind&, const CloneMap&) {}
};

}  // namespace pw
