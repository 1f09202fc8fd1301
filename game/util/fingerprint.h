// Fingerprint: a 64-bit FNV-1a over the bytes of each value added in turn, for telling files and
// saves apart by name (not for security). Hex() is its 16-digit lower-case form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

struct Fingerprint {
    uint64_t h = 1469598103934665603ull;
    void Add(const void* p, size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    }
    template <class T>
    void Add(const T& v) {
        Add(&v, sizeof v);
    }
    std::string Hex() const {
        char buf[17];
        std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
        return buf;
    }
};
