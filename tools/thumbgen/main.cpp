// thumbgen: the picture catalogue and its thumbnails.
//
//   thumbgen <pictures dir> <assets dir> <Category>...
//
// For every category, in the order given, every <pictures dir>/<Category>/*.jpg (sorted by name)
// becomes a 324 x 216 thumbnail with rounded corners in one atlas thumbs/<Category>.jpg (its
// transparency in thumbs/<Category>_alpha.png) with its sprite sheet thumbs/<Category>.json
// (sprites named after the pictures), one cover per category in thumbs/categories.jpg/.json, and
// the list of it all in catalogue.json. The pictures themselves go to <Category>/<Name>.jpg of
// the asset tree, encoded again for the game.
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "tools/common/files.h"
#include "tools/common/image.h"
#include "tools/common/jpeg_io.h"
#include "tools/common/json_file.h"
#include "tools/common/resample.h"

namespace {

namespace fs = std::filesystem;
using pwtools::Color;
using pwtools::ImageF;
using pwtools::Json;

// The pixels the menu draws them at in a 1920 x 1080 window (100 pixels per world unit), so that
// they are neither blurred nor shimmer there.
constexpr int kThumbW = 324, kThumbH = 216;
constexpr int kCoverW = 558, kCoverH = 372;
constexpr int kAtlasColumns = 4, kGutter = 4;

// A JPEG file's bytes and its size in pixels, read once for both the thumbnails and the picture.
struct JpegFile {
    std::string path;
    std::vector<unsigned char> bytes;
    int w = 0, h = 0;
};

bool ReadJpeg(tjhandle tj, const std::string& path, JpegFile& file, std::string& error) {
    file.path = path;
    if (!pwtools::ReadBytes(path, file.bytes) || file.bytes.empty()) {
        error = "cannot read " + path;
        return false;
    }
    int subsamp = 0, colorspace = 0;
    if (tjDecompressHeader3(tj, file.bytes.data(), (unsigned long)file.bytes.size(), &file.w,
                            &file.h, &subsamp, &colorspace) != 0) {
        error = path + ": " + tjGetErrorStr2(tj);
        return false;
    }
    return true;
}

// Decodes a JPEG, at half size (the decoder's own scaling is exact and fast) when that still
// leaves at least twice the pixels of a cover, rows bottom first.
bool DecodeJpeg(tjhandle tj, const JpegFile& file, ImageF& out, std::string& error) {
    const std::vector<unsigned char>& bytes = file.bytes;
    const int w = file.w, h = file.h;
    int dw = (w + 1) / 2, dh = (h + 1) / 2;
    if (dw < 2 * kCoverW || dh < 2 * kCoverH) dw = w, dh = h;
    std::vector<unsigned char> rgb(size_t(dw) * dh * 3);
    if (tjDecompress2(tj, bytes.data(), (unsigned long)bytes.size(), rgb.data(), dw, dw * 3, dh,
                      TJPF_RGB, TJFLAG_ACCURATEDCT) != 0) {
        error = file.path + ": " + tjGetErrorStr2(tj);
        return false;
    }
    out = ImageF(dw, dh);
    for (int y = 0; y < dh; ++y)
        for (int x = 0; x < dw; ++x) {
            const unsigned char* p = &rgb[(size_t(dh - 1 - y) * dw + x) * 3];
            out.at(x, y) = {p[0] / 255.f, p[1] / 255.f, p[2] / 255.f, 1.f};
        }
    return true;
}

// The puzzle picture for the game: the committed picture at its own size, encoded again at
// quality 85 (baseline, 4:2:0). Drawn at most about 1.4 times its size, it looks the same as the
// quality 90 original and takes a seventh less; one that would not be smaller is copied.
constexpr int kPictureQuality = 85;

bool WritePicture(tjhandle tj, const JpegFile& file, const std::string& to, std::string& error) {
    const std::vector<unsigned char>& bytes = file.bytes;
    const std::string& from = file.path;
    const int w = file.w, h = file.h;
    pwtools::Image8 img(w, h);
    if (tjDecompress2(tj, bytes.data(), (unsigned long)bytes.size(), img.rgba.data(), w, w * 4, h,
                      TJPF_RGBX, TJFLAG_BOTTOMUP | TJFLAG_ACCURATEDCT) != 0) {
        error = from + ": " + tjGetErrorStr2(tj);
        return false;
    }
    std::string encoded;
    if (!pwtools::EncodeJpeg(img, kPictureQuality, encoded, error)) {
        error = from + ": " + error;
        return false;
    }
    // A picture that the lower quality does not make smaller ships as it is.
    if (encoded.size() >= bytes.size()) encoded.assign(bytes.begin(), bytes.end());
    if (!pwtools::MakeParentDirs(to) || !pwtools::WriteText(to, encoded)) {
        error = "cannot write " + to;
        return false;
    }
    return true;
}

// Crops the largest centred region of the target's aspect ratio.
ImageF CropToAspect(const ImageF& src, int w, int h) {
    int cw = src.w, ch = int(std::lround(double(src.w) * h / w));
    if (ch > src.h) ch = src.h, cw = int(std::lround(double(src.h) * w / h));
    int x0 = (src.w - cw) / 2, y0 = (src.h - ch) / 2;
    ImageF out(cw, ch);
    for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x) out.at(x, y) = src.at(x0 + x, y0 + y);
    return out;
}

// Area-filtered thumbnail, a touch of sharpening to make up for the averaging, rounded corners.
ImageF MakeThumb(const ImageF& picture, int w, int h, float radius) {
    ImageF small = pwtools::BoxResize(CropToAspect(picture, w, h), w, h);
    ImageF out(w, h);
    const float amount = 0.35f;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            Color blur;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    blur = blur +
                           small.at(std::clamp(x + dx, 0, w - 1), std::clamp(y + dy, 0, h - 1)) *
                               (1.f / 9.f);
            Color c = small.at(x, y) + (small.at(x, y) - blur) * amount;
            // Rounded-rectangle coverage from the distance to the corner circle.
            float qx = std::max(0.f, std::abs(x + 0.5f - w * 0.5f) - (w * 0.5f - radius));
            float qy = std::max(0.f, std::abs(y + 0.5f - h * 0.5f) - (h * 0.5f - radius));
            float d = std::sqrt(qx * qx + qy * qy) - radius;
            c.a = pwtools::Clamp01(0.5f - d);
            out.at(x, y) = c;
        }
    return out;
}

struct Atlas {
    ImageF image;
    Json sprites = Json::object();
};

Atlas Pack(const std::vector<std::pair<std::string, ImageF>>& items, int w, int h) {
    int n = int(items.size());
    int cols = std::max(1, std::min(kAtlasColumns, n));
    int rows = std::max(1, (n + cols - 1) / cols);
    Atlas a;
    a.image = ImageF(cols * (w + kGutter) + kGutter, rows * (h + kGutter) + kGutter, {1, 1, 1, 0});
    for (int k = 0; k < n; ++k) {
        // Top row first, so the atlas reads like the catalogue when opened in a viewer.
        int x = kGutter + (k % cols) * (w + kGutter);
        int y = a.image.h - (k / cols + 1) * (h + kGutter);
        const ImageF& img = items[size_t(k)].second;
        for (int v = 0; v < h; ++v)
            for (int u = 0; u < w; ++u) a.image.at(x + u, y + v) = img.at(u, v);
        a.sprites[items[size_t(k)].first] = {{"rect", {x, y, w, h}}, {"pivot", {w / 2, h / 2}}};
    }
    return a;
}

// The thumbnails are photographs: a JPEG (quality 88) with their rounded corners in a grey PNG
// beside it takes about a seventh of the lossless PNG.
constexpr int kJpegQuality = 88;

bool WriteSheet(const std::string& assets, const std::string& name, const Atlas& atlas) {
    const std::string base = "thumbs/" + name;
    const Json sheet = {{"texture", base + ".jpg"},
                        {"alpha", base + "_alpha.png"},
                        {"pixelsPerUnit", 100},
                        {"sprites", atlas.sprites}};
    std::string error;
    bool ok =
        pwtools::WriteJpegAndAlpha(assets + "/" + base + ".jpg", assets + "/" + base + "_alpha.png",
                                   pwtools::ToImage8(atlas.image, false), kJpegQuality, error);
    if (!ok) std::cerr << "thumbgen: " << error << "\n";
    if (!pwtools::WriteJson(assets + "/" + base + ".json", sheet)) {
        std::cerr << "thumbgen: cannot write " << base << ".json\n";
        ok = false;
    }
    return ok;
}

std::string Title(std::string name) {
    std::replace(name.begin(), name.end(), '_', ' ');
    return name;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: thumbgen <pictures dir> <assets dir> <Category>...\n";
        return 2;
    }
    auto start = std::chrono::steady_clock::now();
    const std::string pictures = argv[1], assets = argv[2];
    tjhandle tj = tjInitDecompress();
    if (!tj) {
        std::cerr << "thumbgen: cannot start the JPEG decoder\n";
        return 1;
    }
    bool ok = true;
    int count = 0;
    Json categories = Json::array();
    std::vector<std::pair<std::string, ImageF>> covers;
    for (int a = 3; a < argc; ++a) {
        const std::string category = argv[a];
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(pictures + "/" + category, ec))
            if (entry.is_regular_file() && entry.path().extension() == ".jpg")
                names.push_back(entry.path().stem().string());
        if (ec || names.empty()) {
            std::cerr << "thumbgen: category " << category << " has no pictures\n";
            ok = false;
            continue;
        }
        std::sort(names.begin(), names.end());
        std::vector<std::pair<std::string, ImageF>> thumbs;
        Json listed = Json::array();
        for (const std::string& name : names) {
            JpegFile file;
            ImageF picture;
            std::string error;
            if (!ReadJpeg(tj, pictures + "/" + category + "/" + name + ".jpg", file, error) ||
                !DecodeJpeg(tj, file, picture, error)) {
                std::cerr << "thumbgen: " << error << "\n";
                ok = false;
                continue;
            }
            if (!WritePicture(tj, file, assets + "/" + category + "/" + name + ".jpg", error)) {
                std::cerr << "thumbgen: " << error << "\n";
                ok = false;
            }
            ImageF thumb = MakeThumb(picture, kThumbW, kThumbH, 14.f);
            if (covers.size() < size_t(a - 2))
                covers.emplace_back(category, MakeThumb(picture, kCoverW, kCoverH, 22.f));
            thumbs.emplace_back(name, std::move(thumb));
            listed.push_back(name);
            ++count;
        }
        ok = WriteSheet(assets, category, Pack(thumbs, kThumbW, kThumbH)) && ok;
        categories.push_back({{"name", category},
                              {"title", Title(category)},
                              {"sheet", "thumbs/" + category + ".json"},
                              {"pictures", std::move(listed)}});
    }
    tjDestroy(tj);
    ok = WriteSheet(assets, "categories", Pack(covers, kCoverW, kCoverH)) && ok;
    if (!pwtools::WriteJson(assets + "/catalogue.json", {{"categories", std::move(categories)}})) {
        std::cerr << "thumbgen: cannot write catalogue.json\n";
        ok = false;
    }
    auto ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::cout << "thumbgen: " << count << " thumbnails, " << ms << " ms\n";
    return ok ? 0 : 1;
}
