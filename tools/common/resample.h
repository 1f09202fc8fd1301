// Area (box) downscaling for the content tools: each output pixel averages exactly the part of the
// source it covers, fractional source pixels weighted by their share.
#pragma once

#include <cmath>
#include <vector>

#include "tools/common/image.h"

namespace pwtools {

namespace detail {
// Per output index: the source indices it covers and their weights (summing to one).
struct Taps {
    std::vector<int> first;
    std::vector<std::vector<float>> weights;
};

inline Taps BoxTaps(int src, int dst) {
    Taps t;
    const double scale = double(src) / dst;
    for (int o = 0; o < dst; ++o) {
        double a = o * scale, b = (o + 1) * scale;
        int i0 = int(std::floor(a)), i1 = std::min(src, int(std::ceil(b)));
        std::vector<float> w;
        for (int i = i0; i < i1; ++i) {
            double lo = std::max(a, double(i)), hi = std::min(b, double(i + 1));
            w.push_back(float((hi - lo) / scale));
        }
        t.first.push_back(i0);
        t.weights.push_back(std::move(w));
    }
    return t;
}
}  // namespace detail

// Downscales (or keeps) `src` to w x h with an area filter, separably.
inline ImageF BoxResize(const ImageF& src, int w, int h) {
    detail::Taps tx = detail::BoxTaps(src.w, w), ty = detail::BoxTaps(src.h, h);
    ImageF mid(w, src.h);
    for (int y = 0; y < src.h; ++y)
        for (int x = 0; x < w; ++x) {
            Color c;
            for (size_t k = 0; k < tx.weights[size_t(x)].size(); ++k)
                c = c + src.at(tx.first[size_t(x)] + int(k), y) * tx.weights[size_t(x)][k];
            mid.at(x, y) = c;
        }
    ImageF out(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            Color c;
            for (size_t k = 0; k < ty.weights[size_t(y)].size(); ++k)
                c = c + mid.at(x, ty.first[size_t(y)] + int(k)) * ty.weights[size_t(y)][k];
            out.at(x, y) = c;
        }
    return out;
}

}  // namespace pwtools
