#include "engine/render/material.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <vector>

#include "engine/io/streaming_assets.h"
#include "engine/scene/asset_database.h"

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
    void Error(const std::string& message) override {
        if (error.empty()) error = message;
    }
    std::string error;

  private:
    AssetDatabase& db_;
};

bool ReadPositive(const Value& v, const char* field, float& out, std::string& error) {
    if (!v.IsFloat() || v.AsNumber() < 0) {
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
    m->name = path;
    if (!Material::Parse(v, *m, error)) {
        error = path + ": " + error;
        return nullptr;
    }
    return m;
}

// ---- alpha planes

namespace {

float Spread(float pixels) {
    return pixels > 0.f ? std::min(pixels, kMaxAlphaSpread) : 0.f;
}

// One of three equal box passes that together come close to a Gaussian of deviation `sigma`:
// a box of 2r + 1 pixels plus a share `edge` of the next pixel on each side, so its variance
// (a third of sigma squared) is met exactly and the blur grows smoothly with the softness.
struct Box {
    int r = 0;
    float edge = 0.f;
};

Box GaussBox(float sigma) {
    const float v = sigma * sigma / 3.f;
    Box b;
    b.r = static_cast<int>(std::floor((std::sqrt(1.f + 12.f * v) - 1.f) * 0.5f));
    const float r = static_cast<float>(b.r);
    const float next = (r + 1) * (r + 1);
    b.edge = (2 * r + 1) * (r * (r + 1) / 3.f - v) / (2 * (v - next));
    b.edge = std::clamp(b.edge, 0.f, 1.f);
    return b;
}

int BoxReach(const Box& b) {
    return b.r + (b.edge > 0.f ? 1 : 0);
}

// One box pass down the columns of a w x h plane, zero beyond the plane. A running sum per
// column, so the cost does not grow with the box, and rows are walked in order so the inner
// loops run over whole rows.
void BoxDown(const std::vector<uint16_t>& src, int w, int h, const Box& box,
             std::vector<uint16_t>& dst, std::vector<int32_t>& sum) {
    dst.resize(src.size());
    const int r = box.r;
    sum.assign(w, 0);
    for (int y = 0; y <= std::min(r, h - 1); ++y) {
        const uint16_t* row = src.data() + static_cast<size_t>(y) * w;
        for (int x = 0; x < w; ++x) sum[x] += row[x];
    }
    const float inv = 1.f / (2 * r + 1 + 2 * box.edge), edge = box.edge * inv;
    const std::vector<uint16_t> zero(box.edge > 0.f ? w : 0, 0);
    auto row = [&](int y) {
        return y >= 0 && y < h ? src.data() + static_cast<size_t>(y) * w : zero.data();
    };
    for (int y = 0; y < h; ++y) {
        uint16_t* out = dst.data() + static_cast<size_t>(y) * w;
        if (box.edge > 0.f) {
            const uint16_t *lo = row(y - r - 1), *hi = row(y + r + 1);
            for (int x = 0; x < w; ++x)
                out[x] = static_cast<uint16_t>(sum[x] * inv + (lo[x] + hi[x]) * edge + 0.5f);
        } else {
            for (int x = 0; x < w; ++x) out[x] = static_cast<uint16_t>(sum[x] * inv + 0.5f);
        }
        if (y + r + 1 < h) {
            const uint16_t* add = src.data() + static_cast<size_t>(y + r + 1) * w;
            for (int x = 0; x < w; ++x) sum[x] += add[x];
        }
        if (y - r >= 0) {
            const uint16_t* sub = src.data() + static_cast<size_t>(y - r) * w;
            for (int x = 0; x < w; ++x) sum[x] -= sub[x];
        }
    }
}

// The same box pass along one row, three times over, while the row sits in the cache: a running
// sum as prefix sums over a zero-padded copy, so the averaging loop has no edge cases.
void BoxAlong(uint16_t* row, int w, const Box& box, std::vector<uint16_t>& pad,
              std::vector<int32_t>& prefix) {
    const int r = box.r, m = r + 1;
    pad.assign(w + 2 * m, 0);
    prefix.resize(pad.size() + 1);
    const float inv = 1.f / (2 * r + 1 + 2 * box.edge), edge = box.edge * inv;
    for (int pass = 0; pass < 3; ++pass) {
        std::copy_n(row, w, pad.data() + m);
        prefix[0] = 0;
        for (size_t i = 0; i < pad.size(); ++i) prefix[i + 1] = prefix[i] + pad[i];
        const int32_t* hi = prefix.data() + m + r + 1;
        const int32_t* lo = prefix.data() + m - r;
        const uint16_t* before = pad.data();
        const uint16_t* after = pad.data() + 2 * m;
        for (int x = 0; x < w; ++x)
            row[x] =
                static_cast<uint16_t>((hi[x] - lo[x]) * inv + (before[x] + after[x]) * edge + 0.5f);
    }
}

}  // namespace

int DilateReach(float outlineWidth) {
    return static_cast<int>(std::ceil(Spread(outlineWidth)));
}

int SoftenReach(float softness) {
    return 3 * BoxReach(GaussBox(Spread(softness) * 0.5f));
}

void DilateAlpha(const AlphaPlane& in, float outlineWidth, AlphaPlane& out) {
    const int w = in.width, h = in.height;
    const float width = Spread(outlineWidth);
    const int reach = DilateReach(width);
    if (&out != &in) out = in;
    if (reach == 0 || w <= 0 || h <= 0) return;

    // Distance from each pixel to the nearest pixel inside the shape, within the reach: the
    // nearest along the row, then the nearest over the rows within reach. Both are a few
    // minimum passes over whole rows, which run many pixels at a time.
    const uint8_t far = static_cast<uint8_t>(reach + 1);
    std::vector<int16_t> sq(static_cast<size_t>(w) * h);
    std::vector<uint8_t> mask(w + 2 * reach, far), along(w);
    for (int y = 0; y < h; ++y) {
        const uint8_t* a = in.alpha.data() + static_cast<size_t>(y) * w;
        uint8_t* m = mask.data() + reach;
        for (int x = 0; x < w; ++x) m[x] = a[x] >= 128 ? 0 : far;
        std::copy_n(m, w, along.data());
        for (int k = 1; k <= reach; ++k) {
            const uint8_t *left = m - k, *right = m + k;
            for (int x = 0; x < w; ++x)
                along[x] =
                    std::min(along[x], static_cast<uint8_t>(std::min(left[x], right[x]) + k));
        }
        int16_t* row = sq.data() + static_cast<size_t>(y) * w;
        for (int x = 0; x < w; ++x) row[x] = static_cast<int16_t>(along[x] * along[x]);
    }
    // The rim's coverage, 1 inside `width` and 0 a pixel further, needs the distance: one Newton
    // step from the tangent half-way across the rim, good to a few hundredths of a pixel there
    // and, unlike a square root, done many pixels at a time.
    const float mid = width + 0.5f, mid2 = mid * mid, half_inv = 0.5f / mid;
    const std::vector<int16_t> none(w, static_cast<int16_t>(far * far));
    std::vector<int16_t> d2(w);
    for (int y = 0; y < h; ++y) {
        std::copy_n(sq.data() + static_cast<size_t>(y) * w, w, d2.data());
        for (int k = 1; k <= reach; ++k) {
            const int16_t* below =
                y - k >= 0 ? sq.data() + static_cast<size_t>(y - k) * w : none.data();
            const int16_t* above =
                y + k < h ? sq.data() + static_cast<size_t>(y + k) * w : none.data();
            const int16_t kk = static_cast<int16_t>(k * k);
            for (int x = 0; x < w; ++x)
                d2[x] = std::min(d2[x], static_cast<int16_t>(kk + std::min(below[x], above[x])));
        }
        uint8_t* o = out.alpha.data() + static_cast<size_t>(y) * w;
        for (int x = 0; x < w; ++x) {
            float q = d2[x];
            float d = (q + mid2) * half_inv;
            d = 0.5f * (d + q / d);
            float c = std::clamp((width + 1.f - d) * 255.f + 0.5f, 0.f, 255.f);
            o[x] = std::max(o[x], static_cast<uint8_t>(c));
        }
    }
}

void SoftenAlpha(const AlphaPlane& in, float softness, AlphaPlane& out) {
    const int w = in.width, h = in.height;
    const Box box = GaussBox(Spread(softness) * 0.5f);
    if (&out != &in) out = in;
    if (BoxReach(box) == 0 || w <= 0 || h <= 0) return;

    // Eight bits of fraction between passes keep the faint tail smooth.
    std::vector<uint16_t> a(in.alpha.size()), b, pad;
    std::vector<int32_t> sum;
    for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<uint16_t>(in.alpha[i] << 8);
    for (int y = 0; y < h; ++y) BoxAlong(a.data() + static_cast<size_t>(y) * w, w, box, pad, sum);
    for (int pass = 0; pass < 3; ++pass) {
        BoxDown(a, w, h, box, b, sum);
        a.swap(b);
    }
    for (size_t i = 0; i < a.size(); ++i) out.alpha[i] = static_cast<uint8_t>((a[i] + 128) >> 8);
}

bool FieldCodec<Material::Kind>::Read(const Value& v, Material::Kind& out, FieldReader& r) {
    if (!v.IsString() || !ParseMaterialKind(v.AsString(), out)) {
        r.Error("expected a material kind (Sprite, Outline, Shadow, Additive)");
        return false;
    }
    return true;
}

}  // namespace pw
