/*
 * Turns JPEG bytes into bottom-up RGBA8 pixels in a buffer the caller supplies. DecodeJpeg reads
 * the header, checks the limits, picks a reduced size, asks for the buffer, decodes into it and,
 * for print files, converts the ink values in place. JpegSize and JpegOrientation answer from the
 * metadata alone. No state outlives a call: the decoder handle and the EXIF data belong to local
 * owners that release them on every return.
 */
#include "engine/render/jpeg_codec.h"

#include <libexif/exif-data.h>
#include <turbojpeg.h>

#include <algorithm>
#include <memory>

namespace pw {
namespace {

struct TjDeleter {
    void operator()(void* h) const { tjDestroy(h); }
};

struct ExifDeleter {
    void operator()(ExifData* d) const { exif_data_unref(d); }
};

// The smallest reduced size the decoder offers that still covers the limits' target.
tjscalingfactor CoverScale(int w, int h, const JpegLimits& limits) {
    // Full size stays the answer when either cover side is unset or no reduced size covers both.
    tjscalingfactor best{1, 1};
    if (limits.cover_width <= 0 || limits.cover_height <= 0) return best;
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    int64_t best_pixels = int64_t{w} * h;
    for (int i = 0; factors && i < count; ++i) {
        const tjscalingfactor f = factors[i];
        // The library's list also holds enlarging factors, which would only cost memory here.
        if (f.num > f.denom) continue;
        const int sw = TJSCALED(w, f), sh = TJSCALED(h, f);
        // Both axes must cover. A 4000 x 3000 image with a 900 x 600 cover can use 1/4 (1000 x
        // 750) but not 1/8 (500 x 375).
        if (sw < limits.cover_width || sh < limits.cover_height) continue;
        if (int64_t{sw} * sh < best_pixels) {
            best = f;
            best_pixels = int64_t{sw} * sh;
        }
    }
    return best;
}

// Print files store ink amounts inverted (as the programs that write them do): 255 is no ink.
void CmykToRgba(uint8_t* p, size_t pixels) {
    for (size_t i = 0; i < pixels; ++i, p += 4) {
        // The inverted black acts as a brightness for the other three channels, and the added 127
        // rounds to nearest: 200 with k = 128 gives (25600 + 127) / 255 = 100.
        const unsigned k = p[3];
        p[0] = static_cast<uint8_t>((p[0] * k + 127) / 255);
        p[1] = static_cast<uint8_t>((p[1] * k + 127) / 255);
        p[2] = static_cast<uint8_t>((p[2] * k + 127) / 255);
        p[3] = 255;
    }
}

}  // namespace

bool DecodeJpeg(const uint8_t* bytes, size_t size, const JpegLimits& limits, int& width,
                int& height, const JpegAllocate& allocate, std::string& error,
                std::string& warning) {
    // The upper bound keeps the cast to unsigned long below from losing bits where that type has
    // 32.
    if (!bytes || size < 4 || size > 0xFFFFFFFFu) {
        error = "no image data";
        return false;
    }
    std::unique_ptr<void, TjDeleter> tj(tjInitDecompress());
    if (!tj) {
        error = "cannot start the JPEG decoder";
        return false;
    }
    const auto length = static_cast<unsigned long>(size);
    int w = 0, h = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(tj.get(), bytes, length, &w, &h, &subsampling, &colorspace) != 0 ||
        w <= 0 || h <= 0) {
        error = std::string("not a readable JPEG: ") + tjGetErrorStr2(tj.get());
        return false;
    }
    // Zero is no exemption here, unlike max_pixels: a caller must set max_side or every image is
    // refused.
    if (w > limits.max_side || h > limits.max_side) {
        error = "the image is " + std::to_string(w) + " x " + std::to_string(h) + ", larger than " +
                std::to_string(limits.max_side) + " on a side";
        return false;
    }
    // Multiplied in 64 bits, since two large int sides could overflow. The limits apply to the
    // full size in the header, even if a reduced size would be decoded.
    if (limits.max_pixels > 0 && int64_t{w} * h > limits.max_pixels) {
        error = "the image is " + std::to_string(w) + " x " + std::to_string(h) + ", more than " +
                std::to_string(limits.max_pixels / 1000000) + " million pixels";
        return false;
    }
    const tjscalingfactor scale = CoverScale(w, h, limits);
    // TJSCALED rounds up, so 1001 pixels at 1/8 become 126. The buffer has to be sized from these
    // values.
    const int dw = TJSCALED(w, scale), dh = TJSCALED(h, scale);
    // TurboJPEG does not turn CMYK or YCCK into RGB itself, so both are decoded as CMYK, also four
    // bytes a pixel, and converted afterwards.
    const bool cmyk = colorspace == TJCS_CMYK || colorspace == TJCS_YCCK;
    uint8_t* pixels = allocate(static_cast<size_t>(dw) * dh * 4);
    if (!pixels) {
        error = "no memory for the image";
        return false;
    }
    // LIMITSCANS stops a hostile progressive file from decoding for minutes.
    if (tjDecompress2(tj.get(), bytes, length, pixels, dw, 0, dh, cmyk ? TJPF_CMYK : TJPF_RGBA,
                      TJFLAG_BOTTOMUP | TJFLAG_LIMITSCANS) != 0) {
        // A warning means the rows were still written, so decoding goes on with the text passed to
        // the caller. Other errors fail and leave width and height unset.
        if (tjGetErrorCode(tj.get()) != TJERR_WARNING) {
            error = std::string("cannot decode the JPEG: ") + tjGetErrorStr2(tj.get());
            return false;
        }
        warning = tjGetErrorStr2(tj.get());
    }
    if (cmyk) CmykToRgba(pixels, static_cast<size_t>(dw) * dh);
    width = dw;
    height = dh;
    return true;
}

// Gives the stored size: no limits, reduction or orientation are applied.
bool JpegSize(const uint8_t* bytes, size_t size, int& width, int& height) {
    if (!bytes || size < 4) return false;
    std::unique_ptr<void, TjDeleter> tj(tjInitDecompress());
    int subsampling = 0, colorspace = 0;
    return tj && tjDecompressHeader3(tj.get(), bytes, static_cast<unsigned long>(size), &width,
                                     &height, &subsampling, &colorspace) == 0;
}

int JpegOrientation(const uint8_t* bytes, size_t size) {
    if (!bytes || size < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return 1;
    // The EXIF block is one of the first markers and at most 64 KiB: the pixels need not be
    // scanned for it.
    const size_t head = std::min<size_t>(size, 256 * 1024);
    std::unique_ptr<ExifData, ExifDeleter> exif(
        exif_data_new_from_data(bytes, static_cast<unsigned int>(head)));
    if (!exif) return 1;
    ExifEntry* entry = exif_content_get_entry(exif->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
    // The value is read as two bytes, so an entry of another type or a shorter one counts as no
    // orientation.
    if (!entry || entry->format != EXIF_FORMAT_SHORT || entry->components < 1 || !entry->data ||
        entry->size < 2)
        return 1;
    // The file chooses its byte order: the bytes 00 06 are 6 in big-endian but 1536 in
    // little-endian.
    const int orientation = exif_get_short(entry->data, exif_data_get_byte_order(exif.get()));
    return orientation >= 1 && orientation <= 8 ? orientation : 1;
}

}  // namespace pw
