/*
 * Turns the JSON form of a material into a Material and maps kind names to enum values and back. A
 * load runs from the file's bytes through Value::Parse to Material::Parse, which checks the
 * members it knows and hands the colour to the engine's field codec through a small reader that
 * holds on to the codec's error text. Failures come back as false or null with a message, and the
 * loader puts the path into that message.
 */
#include "engine/material.h"

#include <cctype>
#include <cmath>
#include <vector>

#include "engine/asset_database.h"
#include "engine/streaming_assets.h"

namespace pw {

namespace {

// Lets the engine's field codecs read a material file, so colours are written exactly as in scene
// files. A material has no object references.
class AssetFieldReader : public FieldReader {
  public:
    explicit AssetFieldReader(AssetDatabase& db) : db_(db) {}
    void ReadObjectRef(const Value&, Ref<SceneObject>&) override {
        Error("a material cannot refer to scene objects");
    }
    void ReadComponentRef(const Value&, std::function<bool(Component*)>) override {
        Error("a material cannot refer to components");
    }
    AssetDatabase& Assets() override { return db_; }
    // The first message stays and later ones are dropped, so Material::Parse reports the earliest
    // problem the codec met.
    void Error(const std::string& message) override {
        if (error.empty()) error = message;
    }
    std::string error;

  private:
    AssetDatabase& db_;
};

// Zero passes; a negative, NaN or infinite number fails, as does a value that is not a number. On
// failure `out` keeps its value and `error` starts with the field's name.
bool ReadPositive(const Value& v, const char* field, float& out, std::string& error) {
    if (!v.IsNumber() || !std::isfinite(v.AsNumber()) || v.AsNumber() < 0) {
        error = std::string(field) + ": expected a number of pixels >= 0";
        return false;
    }
    out = static_cast<float>(v.AsNumber());
    return true;
}

}  // namespace

std::shared_ptr<Material> Material::Create(Kind kind, Rgba color) {
    auto m = std::make_shared<Material>();
    m->kind = kind;
    m->color = color;
    return m;
}

const char* KindName(Material::Kind kind) {
    switch (kind) {
        case Material::Kind::Sprite:
            return "Sprite";
        case Material::Kind::Outline:
            return "Outline";
        case Material::Kind::Shadow:
            return "Shadow";
        case Material::Kind::Additive:
            return "Additive";
    }
    return "Sprite";
}

bool ParseMaterialKind(const std::string& s, Material::Kind& out) {
    std::string lower;
    // tolower is defined for unsigned char values and EOF; a plain char can be negative for bytes
    // above 127, hence the cast.
    for (char c : s) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static const std::pair<const char*, Material::Kind> kKinds[] = {
        {"sprite", Material::Kind::Sprite},
        {"outline", Material::Kind::Outline},
        {"shadow", Material::Kind::Shadow},
        {"additive", Material::Kind::Additive},
    };
    for (auto& [name, kind] : kKinds)
        if (lower == name) {
            out = kind;
            return true;
        }
    return false;
}

bool Material::Parse(const Value& v, Material& out, std::string& error) {
    if (!v.IsObject()) {
        error = "a material is an object, found " + v.KindName();
        return false;
    }
    // Work on a copy of `out`: members absent from the JSON keep the caller's values, and a
    // failure halfway through leaves `out` as it was.
    Material m = out;
    if (const Value* k = v.Find("kind")) {
        if (!k->IsString() || !ParseMaterialKind(k->AsString(), m.kind)) {
            error = "kind: expected one of Sprite, Outline, Shadow, Additive";
            return false;
        }
    }
    if (const Value* c = v.Find("color")) {
        AssetFieldReader reader(AssetDatabase::Global());
        if (!FieldCodec<Rgba>::Read(*c, m.color, reader)) {
            error = "color: " + (reader.error.empty() ? "not a colour" : reader.error);
            return false;
        }
    }
    if (const Value* w = v.Find("outlineWidth"))
        if (!ReadPositive(*w, "outlineWidth", m.outlineWidth, error)) return false;
    if (const Value* s = v.Find("softness"))
        if (!ReadPositive(*s, "softness", m.softness, error)) return false;
    out = m;
    return true;
}

std::shared_ptr<Material> LoadMaterialAsset(AssetDatabase&, const std::string& path,
                                            std::string& error) {
    std::vector<uint8_t> bytes;
    if (!StreamingAssets::ReadAll(path, bytes)) {
        error = "cannot read material '" + path + "'";
        return nullptr;
    }
    Value v;
    if (!Value::Parse(std::string(bytes.begin(), bytes.end()), v, error)) {
        error = path + ": " + error;
        return nullptr;
    }
    auto m = std::make_shared<Material>();
    // Set before parsing: Material::Parse starts from a copy of *m, so the name survives its final
    // assignment.
    m->name = path;
    if (!Material::Parse(v, *m, error)) {
        error = path + ": " + error;
        return nullptr;
    }
    return m;
}

bool FieldCodec<Material::Kind>::Read(const Value& v, Material::Kind& out, FieldReader& r) {
    if (!v.IsString() || !ParseMaterialKind(v.AsString(), out)) {
        r.Error("expected a material kind (Sprite, Outline, Shadow, Additive)");
        return false;
    }
    return true;
}

}  // namespace pw
