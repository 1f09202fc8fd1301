#include "tools/common/png_io.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace pwtools {
namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v >> 24));
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

uint32_t GetU32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

void PutChunk(std::vector<uint8_t>& out, const char type[4], const uint8_t* data, size_t size) {
    PutU32(out, uint32_t(size));
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    if (size) out.insert(out.end(), data, data + size);
    uLong crc = crc32(0L, out.data() + start, uInt(size + 4));
    PutU32(out, uint32_t(crc));
}

int Paeth(int a, int b, int c) {
    int p = a + b - c;
    int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

// Scores the five filters on one row by the sum of absolute (signed) residuals, the usual
// heuristic, and writes the row filtered with the best one (filter byte first) to `out`.
void FilterRow(const uint8_t* row, const uint8_t* prev, size_t n, int bpp, uint8_t* out) {
    static const uint8_t zeros[1 << 16] = {};
    if (!prev) prev = zeros;
    auto cost = [](uint8_t v) { return v < 128 ? v : 256 - v; };
    uint64_t score[5] = {0, 0, 0, 0, 0};
    const size_t k = size_t(bpp);
    for (size_t i = 0; i < n; ++i) {
        int a = i >= k ? row[i - k] : 0;
        int b = prev[i];
        int c = i >= k ? prev[i - k] : 0;
        score[0] += cost(row[i]);
        score[1] += cost(uint8_t(row[i] - a));
        score[2] += cost(uint8_t(row[i] - b));
        score[3] += cost(uint8_t(row[i] - ((a + b) >> 1)));
        score[4] += cost(uint8_t(row[i] - Paeth(a, b, c)));
    }
    int best = int(std::min_element(score, score + 5) - score);
    out[0] = uint8_t(best);
    uint8_t* o = out + 1;
    switch (best) {
        case 0:
            std::memcpy(o, row, n);
            break;
        case 1:
            for (size_t i = 0; i < n; ++i) o[i] = uint8_t(row[i] - (i >= k ? row[i - k] : 0));
            break;
        case 2:
            for (size_t i = 0; i < n; ++i) o[i] = uint8_t(row[i] - prev[i]);
            break;
        case 3:
            for (size_t i = 0; i < n; ++i)
                o[i] = uint8_t(row[i] - (((i >= k ? row[i - k] : 0) + prev[i]) >> 1));
            break;
        default:
            for (size_t i = 0; i < n; ++i)
                o[i] = uint8_t(row[i] -
                               Paeth(i >= k ? row[i - k] : 0, prev[i], i >= k ? prev[i - k] : 0));
            break;
    }
}

bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

}  // namespace

bool WritePng(const std::string& path, const Image8& img, std::string& error, int level) {
    const size_t stride = size_t(img.w) * 4;
    if (img.w <= 0 || img.h <= 0 || stride > (1 << 16)) {
        error = "cannot write an image of " + std::to_string(img.w) + " x " +
                std::to_string(img.h) + " pixels";
        return false;
    }
    std::vector<uint8_t> raw((stride + 1) * size_t(img.h));
    for (int y = img.h - 1, r = 0; y >= 0; --y, ++r) {
        const uint8_t* row = img.at(0, y);
        const uint8_t* prev = y + 1 < img.h ? img.at(0, y + 1) : nullptr;
        uint8_t* out = &raw[size_t(r) * (stride + 1)];
        if (level == 0) {
            // Stored art for the game to load fast: no filter, no compression.
            out[0] = 0;
            std::memcpy(out + 1, row, stride);
        } else {
            FilterRow(row, prev, stride, 4, out);
        }
    }
    uLongf zsize = compressBound(uLong(raw.size()));
    std::vector<uint8_t> z(zsize);
    if (compress2(z.data(), &zsize, raw.data(), uLong(raw.size()), level) != Z_OK) {
        error = "zlib could not compress " + path;
        return false;
    }
    std::vector<uint8_t> file(kSignature, kSignature + 8);
    uint8_t ihdr[13];
    ihdr[0] = uint8_t(img.w >> 24), ihdr[1] = uint8_t(img.w >> 16);
    ihdr[2] = uint8_t(img.w >> 8), ihdr[3] = uint8_t(img.w);
    ihdr[4] = uint8_t(img.h >> 24), ihdr[5] = uint8_t(img.h >> 16);
    ihdr[6] = uint8_t(img.h >> 8), ihdr[7] = uint8_t(img.h);
    ihdr[8] = 8, ihdr[9] = 6, ihdr[10] = 0, ihdr[11] = 0, ihdr[12] = 0;
    PutChunk(file, "IHDR", ihdr, 13);
    PutChunk(file, "IDAT", z.data(), zsize);
    PutChunk(file, "IEND", nullptr, 0);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        error = "cannot open " + path + " for writing";
        return false;
    }
    bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    ok = (std::fclose(f) == 0) && ok;
    if (!ok) error = "cannot write " + path;
    return ok;
}

bool ReadPng(const std::string& path, Image8& img, std::string& error) {
    std::vector<uint8_t> bytes;
    if (!ReadFile(path, bytes)) {
        error = "cannot read " + path;
        return false;
    }
    if (bytes.size() < 8 || std::memcmp(bytes.data(), kSignature, 8) != 0) {
        error = path + " is not a PNG file";
        return false;
    }
    uint32_t w = 0, h = 0;
    int color_type = -1;
    std::vector<uint8_t> idat;
    bool have_end = false;
    size_t pos = 8;
    while (pos + 12 <= bytes.size()) {
        uint32_t len = GetU32(&bytes[pos]);
        if (len > bytes.size() - pos - 12) break;
        const uint8_t* type = &bytes[pos + 4];
        const uint8_t* data = &bytes[pos + 8];
        if (uint32_t(crc32(0L, type, len + 4)) != GetU32(data + len)) {
            error = path + ": damaged chunk (checksum)";
            return false;
        }
        if (std::memcmp(type, "IHDR", 4) == 0 && len == 13) {
            w = GetU32(data);
            h = GetU32(data + 4);
            if (data[8] != 8 || data[10] != 0 || data[11] != 0 || data[12] != 0) {
                error = path + ": only 8-bit non-interlaced PNG files are read";
                return false;
            }
            color_type = data[9];
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            idat.insert(idat.end(), data, data + len);
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            have_end = true;
            break;
        }
        pos += 12 + len;
    }
    int channels = color_type == 0   ? 1
                   : color_type == 2 ? 3
                   : color_type == 4 ? 2
                   : color_type == 6 ? 4
                                     : 0;
    if (!have_end || channels == 0 || w == 0 || h == 0 || w > 16384 || h > 16384) {
        error = path + ": truncated file or unsupported header";
        return false;
    }
    const size_t stride = size_t(w) * channels;
    std::vector<uint8_t> raw((stride + 1) * h);
    uLongf raw_size = uLongf(raw.size());
    if (uncompress(raw.data(), &raw_size, idat.data(), uLong(idat.size())) != Z_OK ||
        raw_size != raw.size()) {
        error = path + ": damaged image data";
        return false;
    }
    img = Image8(int(w), int(h));
    std::vector<uint8_t> prev(stride, 0), cur(stride);
    for (uint32_t r = 0; r < h; ++r) {
        const uint8_t* line = &raw[r * (stride + 1)];
        int filter = line[0];
        if (filter > 4) {
            error = path + ": unknown row filter";
            return false;
        }
        for (size_t i = 0; i < stride; ++i) {
            int a = i >= size_t(channels) ? cur[i - channels] : 0;
            int b = prev[i];
            int c = i >= size_t(channels) ? prev[i - channels] : 0;
            int pred = filter == 1   ? a
                       : filter == 2 ? b
                       : filter == 3 ? (a + b) / 2
                       : filter == 4 ? Paeth(a, b, c)
                                     : 0;
            cur[i] = uint8_t(line[1 + i] + pred);
        }
        uint8_t* out = img.at(0, int(h - 1 - r));
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t* s = &cur[x * channels];
            uint8_t* o = out + x * 4;
            switch (channels) {
                case 1:
                    o[0] = o[1] = o[2] = s[0], o[3] = 255;
                    break;
                case 2:
                    o[0] = o[1] = o[2] = s[0], o[3] = s[1];
                    break;
                case 3:
                    o[0] = s[0], o[1] = s[1], o[2] = s[2], o[3] = 255;
                    break;
                default:
                    std::memcpy(o, s, 4);
                    break;
            }
        }
        std::swap(prev, cur);
    }
    return true;
}

}  // namespace pwtools
