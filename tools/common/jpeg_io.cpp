/*
 * Compresses bottom-first RGBA images to JPEG through TurboJPEG and writes the result to disk. The
 * plain path encodes into a string in memory and saves it once encoding has succeeded, so a failed
 * encode touches no file. The path for transparent art first copies the alpha into a grey image,
 * then recolours the clear pixels, and writes the JPEG before the PNG. Encoder messages travel
 * back through `error`, with the path put in front.
 */
#include "tools/common/jpeg_io.h"

#include <turbojpeg.h>

#include <memory>
#include <utility>
#include <vector>

#include "tools/common/files.h"
#include "tools/common/png_io.h"

namespace pwtools {

namespace {

struct TjDeleter {
    void operator()(void* h) const { tjDestroy(h); }
};

// Clear pixels take the mean colour of their visible (or already filled) neighbours, one ring
// per pass: eight rings cover a JPEG block, the reach of the encoder's ringing.
void FillUnderClear(Image8& img) {
    std::vector<uint8_t> known(size_t(img.w) * img.h);
    for (size_t i = 0; i < known.size(); ++i) known[i] = img.rgba[i * 4 + 3] > 0;
    for (int pass = 0; pass < 8; ++pass) {
        // Reads go to `known` and marks go to `next`, so a pixel filled in this pass cannot feed
        // its neighbours until the following one. With a single array the fill would race ahead in
        // scan order.
        std::vector<uint8_t> next = known;
        for (int y = 0; y < img.h; ++y)
            for (int x = 0; x < img.w; ++x) {
                if (known[size_t(y) * img.w + x]) continue;
                int sum[3] = {0, 0, 0}, n = 0;
                for (auto [dx, dy] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}}) {
                    const int u = x + dx, v = y + dy;
                    if (u < 0 || v < 0 || u >= img.w || v >= img.h) continue;
                    if (!known[size_t(v) * img.w + u]) continue;
                    const uint8_t* p = img.at(u, v);
                    for (int c = 0; c < 3; ++c) sum[c] += p[c];
                    ++n;
                }
                if (n == 0) continue;
                uint8_t* p = img.at(x, y);
                // Adding half of `n` rounds to nearest: neighbours summing to 301 over 2 pixels
                // give 302 / 2 = 151.
                for (int c = 0; c < 3; ++c) p[c] = uint8_t((sum[c] + n / 2) / n);
                next[size_t(y) * img.w + x] = 1;
            }
        known.swap(next);
    }
}

}  // namespace

bool EncodeJpeg(const Image8& img, int quality, std::string& out, std::string& error) {
    std::unique_ptr<void, TjDeleter> tj(tjInitCompress());
    if (!tj) {
        error = "cannot start the JPEG encoder";
        return false;
    }
    // Starting from null makes TurboJPEG allocate the output itself, which is why tjFree releases
    // it below.
    unsigned char* bytes = nullptr;
    unsigned long size = 0;
    // Rows are stored bottom first; the file is written top row first.
    if (tjCompress2(tj.get(), img.rgba.data(), img.w, img.w * 4, img.h, TJPF_RGBX, &bytes, &size,
                    TJSAMP_420, quality, TJFLAG_BOTTOMUP | TJFLAG_ACCURATEDCT) != 0) {
        error = tjGetErrorStr2(tj.get());
        return false;
    }
    out.assign(reinterpret_cast<const char*>(bytes), size);
    tjFree(bytes);
    return true;
}

bool WriteJpeg(const std::string& path, const Image8& img, int quality, std::string& error) {
    std::string bytes;
    if (!EncodeJpeg(img, quality, bytes, error)) {
        error = path + ": " + error;
        return false;
    }
    if (!MakeParentDirs(path) || !WriteText(path, bytes)) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

bool WriteJpegAndAlpha(const std::string& jpg_path, const std::string& alpha_path, Image8 img,
                       int quality, std::string& error) {
    Image8 alpha(img.w, img.h);
    for (size_t i = 0; i < size_t(img.w) * img.h; ++i) {
        const uint8_t a = img.rgba[i * 4 + 3];
        alpha.rgba[i * 4] = alpha.rgba[i * 4 + 1] = alpha.rgba[i * 4 + 2] = a;
        alpha.rgba[i * 4 + 3] = 255;
    }
    // `img` was taken by value, so this recolouring stays out of the caller's image.
    FillUnderClear(img);
    return WriteJpeg(jpg_path, img, quality, error) && MakeParentDirs(alpha_path) &&
           WritePng(alpha_path, alpha, error);
}

}  // namespace pwtools
