// Small JPEG files made by the tests themselves: encoded with TurboJPEG from a colour function,
// in colour, grey, progressive or CMYK form, with an EXIF orientation block built byte by byte.
#pragma once

#include <turbojpeg.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace pw::testing {

enum class JpegKind { Colour, Grey, Progressive, Cmyk };

// `colour(x, y)` gives the RGB of the pixel x across, y down from the top-left corner. A CMYK
// file stores the inks the way print programs do (inverted: 255 is no ink).
inline std::vector<uint8_t> EncodeJpeg(
    int w, int h, const std::function<std::array<uint8_t, 3>(int, int)>& colour,
    JpegKind kind = JpegKind::Colour, int quality = 92) {
    const bool cmyk = kind == JpegKind::Cmyk;
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * (cmyk ? 4 : 3));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::array<uint8_t, 3> c = colour(x, y);
            uint8_t* p = &pixels[(static_cast<size_t>(y) * w + x) * (cmyk ? 4 : 3)];
            if (cmyk) {
                // Inverted inks with the darkness in K: r = c * k / 255 reads it back.
                const uint8_t k = std::max({c[0], c[1], c[2]});
                for (int i = 0; i < 3; ++i) p[i] = k ? static_cast<uint8_t>(c[i] * 255 / k) : 0;
                p[3] = k;
            } else {
                p[0] = c[0], p[1] = c[1], p[2] = c[2];
            }
        }
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int flags = kind == JpegKind::Progressive ? TJFLAG_PROGRESSIVE : 0;
    const int sampling = kind == JpegKind::Grey ? TJSAMP_GRAY : TJSAMP_420;
    const int ok = tjCompress2(tj, pixels.data(), w, 0, h, cmyk ? TJPF_CMYK : TJPF_RGB, &out, &size,
                               sampling, quality, flags);
    std::vector<uint8_t> bytes;
    if (ok == 0) bytes.assign(out, out + size);
    tjFree(out);
    tjDestroy(tj);
    return bytes;
}

// The same JPEG with an EXIF block (APP1, little-endian TIFF, one IFD entry) that asks for the
// given orientation, right after the start marker.
inline std::vector<uint8_t> WithExifOrientation(const std::vector<uint8_t>& jpeg, int orientation) {
    const std::vector<uint8_t> tiff = {'I',
                                       'I',
                                       42,
                                       0,
                                       8,
                                       0,
                                       0,
                                       0,  // header, first IFD at 8
                                       1,
                                       0,  // one entry
                                       0x12,
                                       0x01,
                                       3,
                                       0,
                                       1,
                                       0,
                                       0,
                                       0,  // Orientation, SHORT, count 1
                                       static_cast<uint8_t>(orientation),
                                       0,
                                       0,
                                       0,  // its value
                                       0,
                                       0,
                                       0,
                                       0};  // no next IFD
    std::vector<uint8_t> app1 = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
    app1.insert(app1.end(), tiff.begin(), tiff.end());
    const size_t length = app1.size() - 2;
    app1[2] = static_cast<uint8_t>(length >> 8);
    app1[3] = static_cast<uint8_t>(length & 0xFF);
    std::vector<uint8_t> out = jpeg;
    out.insert(out.begin() + 2, app1.begin(), app1.end());
    return out;
}

// The JPEG with the size in its frame header replaced: a file that claims more than it holds.
inline std::vector<uint8_t> WithClaimedSize(std::vector<uint8_t> jpeg, int w, int h) {
    for (size_t i = 2; i + 8 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
            jpeg[i + 5] = static_cast<uint8_t>(h >> 8), jpeg[i + 6] = static_cast<uint8_t>(h);
            jpeg[i + 7] = static_cast<uint8_t>(w >> 8), jpeg[i + 8] = static_cast<uint8_t>(w);
            break;
        }
    }
    return jpeg;
}

}  // namespace pw::testing
