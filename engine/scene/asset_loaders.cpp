#include "engine/scene/asset_loaders.h"

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/io/streaming_assets.h"
#include "engine/render/png_codec.h"
#include "engine/scene/asset_database.h"
#include "engine/scene/value.h"

namespace pw {

namespace {

std::string Quote(const std::string& s) {
    return "\"" + s + "\"";
}

bool EndsWith(const std::string& s, const char* suffix) {
    std::string_view x(suffix);
    return s.size() >= x.size() && s.compare(s.size() - x.size(), x.size(), x) == 0;
}

// `n` finite numbers from an array of exactly `n`.
bool Numbers(const Value* v, size_t n, float* out) {
    if (!v || !v->IsArray() || v->Items().size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        const Value& e = v->Items()[i];
        if (!e.IsFloat()) return false;
        out[i] = static_cast<float>(e.AsNumber());
    }
    return true;
}

constexpr int kMaxPictureSide = Texture::kMaxSide;
// Enough of a picture file for its size: a PNG names it in its first 24 bytes, a JPEG in a
// frame header that follows its tables (and any metadata, which can be long: a file whose frame
// header lies further in is read whole).
constexpr size_t kHeaderBytes = 4096;

// The file's first `limit` bytes, with ReadAssetFile's reasons.
bool ReadAssetFileStart(const std::string& path, size_t limit, std::vector<uint8_t>& out,
                        std::string& why) {
    out.clear();
    if (!StreamingAssets::IsSafePath(path))
        why = "not a path inside the asset area (relative, \"/\" between parts, no \"..\")";
    else if (!StreamingAssets::IsInitialized())
        why = "the asset area is not set up";
    else if (!StreamingAssets::Exists(path))
        why = "no such file";
    else if (!StreamingAssets::ReadPrefix(path, limit, out, &why))
        out.clear();
    else
        return true;
    return false;
}

// Reads the file again and decodes it, on whichever thread first needs the pixels. The common PNG
// is decoded as it is read; anything else is read whole and decoded.
bool ReloadPicture(const std::string& path, Texture& into, std::string& why) {
    if (StreamingAssets::IsSafePath(path) && StreamingAssets::Exists(path) &&
        StreamingAssets::ReadWith(path, [&](const StreamingAssets::Reader& read) {
            return into.LoadSimplePng(read, kMaxPictureSide);
        }))
        return true;
    std::vector<uint8_t> bytes;
    if (!ReadAssetFile(path, bytes, why)) return false;
    return into.LoadImage(bytes.data(), bytes.size(), kMaxPictureSide, why);
}

// The picture's size from its header; false with `error` naming the file.
bool PictureSize(const std::string& path, int& w, int& h, std::string& error) {
    std::vector<uint8_t> bytes;
    std::string why;
    if (!ReadAssetFileStart(path, kHeaderBytes, bytes, why)) {
        error = Quote(path) + ": " + why;
        return false;
    }
    bool sized = Texture::PeekImageSize(bytes.data(), bytes.size(), w, h);
    if (!sized && bytes.size() == kHeaderBytes) {
        if (!ReadAssetFile(path, bytes, why)) {
            error = Quote(path) + ": " + why;
            return false;
        }
        sized = Texture::PeekImageSize(bytes.data(), bytes.size(), w, h);
    }
    if (!sized || w > kMaxPictureSide || h > kMaxPictureSide) {
        error = Quote(path) + ": not a PNG or JPEG picture (or too large)";
        return false;
    }
    return true;
}

// Only the header is read now: most art is only ever drawn, so its pixels are decoded when first
// drawn and given up once the renderer has them (a sheet marked readable keeps them).
std::shared_ptr<Texture> LoadTexture(AssetDatabase&, const std::string& path, std::string& error) {
    int w = 0, h = 0;
    if (!PictureSize(path, w, h, error)) return nullptr;
    auto texture = std::make_shared<Texture>(0, 0);
    texture->name = path;  // the decoder's own diagnostics name the file
    texture->SetReloader(
        [path](Texture& into, std::string& reason) { return ReloadPicture(path, into, reason); }, w,
        h);
    texture->releaseAfterUpload = true;
    return texture;
}

// A picture whose transparency comes from a second picture of the same size (its grey levels):
// JPEG keeps photographs and painted art a fraction of their PNG size but has no alpha. Cached
// under "<picture>:<transparency>" (no asset path holds a ':'), a type of its own so that the
// pair never stands in for the plain picture.
struct MaskedTexture : Texture {};

bool ReloadMasked(const std::string& colour, const std::string& alpha, Texture& into,
                  std::string& why) {
    if (!ReloadPicture(colour, into, why)) return false;
    // A greyscale PNG is decoded a byte a pixel, a quarter of what a texture of it would take;
    // any other picture through a texture (from the bytes already read), its first channel.
    std::vector<uint8_t> bytes, grey;
    int w = 0, h = 0;
    if (!ReadAssetFile(alpha, bytes, why)) {
        why = alpha + ": " + why;
        return false;
    }
    std::string not_grey;
    size_t step = 1;
    Texture mask(0, 0);
    const uint8_t* from = nullptr;
    if (DecodeGreyPng(bytes.data(), bytes.size(), kMaxPictureSide, w, h, grey, not_grey)) {
        from = grey.data();
    } else {
        if (!mask.LoadImage(bytes.data(), bytes.size(), kMaxPictureSide, why)) {
            why = alpha + ": " + why;
            return false;
        }
        w = mask.Width();
        h = mask.Height();
        from = std::as_const(mask).Data();
        step = 4;
    }
    bytes = {};
    if (w != into.Width() || h != into.Height()) {
        why = alpha + " is not the size of the picture";
        return false;
    }
    uint8_t* to = into.Data();
    const size_t n = static_cast<size_t>(w) * h;
    for (size_t i = 0; i < n; ++i) to[4 * i + 3] = from[step * i];
    return true;
}

std::shared_ptr<MaskedTexture> LoadMaskedTexture(AssetDatabase&, const std::string& key,
                                                 std::string& error) {
    const size_t colon = key.find(':');
    if (colon == std::string::npos) {
        error = Quote(key) + ": expected \"<picture>:<transparency>\"";
        return nullptr;
    }
    const std::string colour = key.substr(0, colon), alpha = key.substr(colon + 1);
    int w = 0, h = 0, aw = 0, ah = 0;
    if (!PictureSize(colour, w, h, error) || !PictureSize(alpha, aw, ah, error)) return nullptr;
    if (aw != w || ah != h) {
        error = Quote(alpha) + " is " + std::to_string(aw) + " x " + std::to_string(ah) +
                ", its picture " + std::to_string(w) + " x " + std::to_string(h);
        return nullptr;
    }
    auto texture = std::make_shared<MaskedTexture>();
    texture->name = colour;
    texture->SetReloader(
        [colour, alpha](Texture& into, std::string& reason) {
            return ReloadMasked(colour, alpha, into, reason);
        },
        w, h);
    texture->releaseAfterUpload = true;
    return texture;
}

std::shared_ptr<SpriteSheet> LoadSheet(AssetDatabase& db, const std::string& path,
                                       std::string& error) {
    std::vector<uint8_t> bytes;
    std::string why;
    if (!ReadAssetFile(path, bytes, why)) {
        error = path + ": " + why;
        return nullptr;
    }
    Value root;
    std::string parse_error;
    if (!Value::Parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                      root, parse_error)) {
        error = path + ": " + parse_error;
        return nullptr;
    }
    auto fail = [&](const std::string& place, const std::string& message) {
        error = path + ": " + place + ": " + message;
        return nullptr;
    };
    if (!root.IsObject()) return fail("top level", "a sprite sheet holds one JSON object");
    for (auto& [key, value] : root.Members())
        if (key != "texture" && key != "alpha" && key != "pixelsPerUnit" && key != "sprites" &&
            key != "readable")
            return fail(key,
                        "unknown key (expected texture, alpha, pixelsPerUnit, sprites, readable)");

    auto sheet = std::make_shared<SpriteSheet>();
    const Value* tex = root.Find("texture");
    if (!tex || !tex->IsString()) return fail("texture", "expected the picture's path");
    std::string tex_error;
    if (const Value* alpha = root.Find("alpha")) {
        if (!alpha->IsString()) return fail("alpha", "expected the path of the transparency");
        sheet->texture =
            db.Load<MaskedTexture>(tex->AsString() + ":" + alpha->AsString(), tex_error);
        if (!sheet->texture) return fail("alpha", tex_error);
    } else {
        sheet->texture = db.Load<Texture>(tex->AsString(), tex_error);
        if (!sheet->texture) return fail("texture", tex_error);
    }

    if (const Value* readable = root.Find("readable")) {
        if (!readable->IsBool()) return fail("readable", "expected true or false");
        // The texture is shared with every other user of the picture: one reader keeps it.
        if (readable->AsBool()) sheet->texture->releaseAfterUpload = false;
    }

    if (const Value* ppu = root.Find("pixelsPerUnit")) {
        if (!ppu->IsFloat() || !(ppu->AsNumber() > 0))
            return fail("pixelsPerUnit", "expected a number above 0");
        sheet->pixels_per_unit = static_cast<float>(ppu->AsNumber());
    }

    const Value* sprites = root.Find("sprites");
    if (!sprites || !sprites->IsObject()) return fail("sprites", "expected an object of sprites");
    const float tw = static_cast<float>(sheet->texture->Width());
    const float th = static_cast<float>(sheet->texture->Height());
    for (auto& [name, desc] : sprites->Members()) {
        const std::string place = "sprites." + name;
        if (sheet->sprites.count(name)) return fail(place, "duplicate sprite name");
        if (!desc.IsObject()) return fail(place, "expected an object with a rect");
        for (auto& [key, value] : desc.Members())
            if (key != "rect" && key != "pivot")
                return fail(place + "." + key, "unknown key (expected rect, pivot)");
        float r[4];
        if (!Numbers(desc.Find("rect"), 4, r))
            return fail(place + ".rect", "expected [x, y, w, h] in pixels");
        if (r[0] < 0 || r[1] < 0 || r[2] <= 0 || r[3] <= 0 || r[0] + r[2] > tw || r[1] + r[3] > th)
            return fail(place + ".rect", "the rectangle does not lie inside the " +
                                             std::to_string(sheet->texture->Width()) + " x " +
                                             std::to_string(sheet->texture->Height()) + " picture");
        float p[2] = {r[2] * 0.5f, r[3] * 0.5f};
        if (const Value* pivot = desc.Find("pivot"))
            if (!Numbers(pivot, 2, p)) return fail(place + ".pivot", "expected [px, py] in pixels");
        auto s = std::make_shared<Sprite>();
        s->name = name;
        s->texture = sheet->texture;
        s->rect = RectF{r[0], r[1], r[2], r[3]};
        s->pivot = Vec2{p[0], p[1]};
        s->pixels_per_unit = sheet->pixels_per_unit;
        sheet->sprites.emplace(name, std::move(s));
    }
    return sheet;
}

std::shared_ptr<Sprite> LoadSprite(AssetDatabase& db, const std::string& path, std::string& error) {
    auto hash = path.find('#');
    if (hash == std::string::npos) {
        if (EndsWith(path, ".json")) {
            error = Quote(path) + " is a sprite sheet: name one of its sprites as \"" + path +
                    "#name\"";
            return nullptr;
        }
        auto texture = db.Load<Texture>(path, error);
        if (!texture) return nullptr;
        auto s = std::make_shared<Sprite>();
        s->name = path;
        s->texture = texture;
        s->rect = RectF{0, 0, static_cast<float>(texture->Width()),
                        static_cast<float>(texture->Height())};
        s->pivot = Vec2{s->rect.w * 0.5f, s->rect.h * 0.5f};
        return s;
    }
    const std::string sheet_path = path.substr(0, hash), name = path.substr(hash + 1);
    if (!EndsWith(sheet_path, ".json")) {
        error = Quote(path) + ": only a sprite sheet (.json) names sprites after '#'";
        return nullptr;
    }
    auto sheet = db.Load<SpriteSheet>(sheet_path, error);
    if (!sheet) return nullptr;
    auto it = sheet->sprites.find(name);
    if (it == sheet->sprites.end()) {
        error = sheet_path + ": no sprite named " + Quote(name);
        return nullptr;
    }
    return it->second;
}

}  // namespace

bool ReadAssetFile(const std::string& path, std::vector<uint8_t>& out, std::string& why) {
    return ReadAssetFileStart(path, SIZE_MAX, out, why);
}

void RegisterAssetLoaders(AssetDatabase& db) {
    db.RegisterLoader<Texture>(LoadTexture);
    db.RegisterLoader<MaskedTexture>(LoadMaskedTexture);
    db.RegisterLoader<SpriteSheet>(LoadSheet);
    db.RegisterLoader<Sprite>(LoadSprite);
}

}  // namespace pw
