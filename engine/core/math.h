// Small value types of the engine: vectors, colours and rotations.
// World space is x right, y up, z away from the viewer; turns about the view axis are in degrees,
// counter-clockwise positive.
#pragma once

#include <algorithm>
#include <cmath>

namespace pw {

inline constexpr float kRad2Deg = 57.29578f;
inline constexpr float kDeg2Rad = 0.017453292f;

inline float Clamp01(float f) {
    return f < 0.f ? 0.f : (f > 1.f ? 1.f : f);
}
inline float Lerp(float a, float b, float t) {
    return a + (b - a) * Clamp01(t);
}

struct Vec2 {
    float x = 0, y = 0;
    constexpr Vec2() = default;
    constexpr Vec2(float x_, float y_) : x(x_), y(y_) {}
    Vec2 operator+(Vec2 o) const { return {x + o.x, y + o.y}; }
    Vec2 operator-(Vec2 o) const { return {x - o.x, y - o.y}; }
    Vec2 operator-() const { return {-x, -y}; }
    Vec2 operator*(float s) const { return {x * s, y * s}; }
    Vec2 operator/(float s) const { return {x / s, y / s}; }
    Vec2& operator+=(Vec2 o) { return *this = *this + o; }
    Vec2& operator-=(Vec2 o) { return *this = *this - o; }
    bool operator==(const Vec2&) const = default;
    float Length() const { return std::sqrt(x * x + y * y); }
    // Shorter than 1e-5 normalises to zero.
    Vec2 Normalized() const {
        float l = Length();
        return l > 1e-5f ? Vec2{x / l, y / l} : Vec2{};
    }
};

inline float Dot(Vec2 a, Vec2 b) {
    return a.x * b.x + a.y * b.y;
}
inline float Distance(Vec2 a, Vec2 b) {
    return (a - b).Length();
}

struct Vec3 {
    float x = 0, y = 0, z = 0;
    constexpr Vec3() = default;
    constexpr Vec3(float x_, float y_, float z_ = 0) : x(x_), y(y_), z(z_) {}
    constexpr Vec3(Vec2 v, float z_ = 0) : x(v.x), y(v.y), z(z_) {}
    Vec3 operator+(Vec3 o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vec3 operator-(Vec3 o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vec3 operator-() const { return {-x, -y, -z}; }
    Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
    Vec3 operator/(float s) const { return {x / s, y / s, z / s}; }
    Vec3& operator+=(Vec3 o) { return *this = *this + o; }
    Vec3& operator-=(Vec3 o) { return *this = *this - o; }
    bool operator==(const Vec3&) const = default;
    Vec2 xy() const { return {x, y}; }
    float SqrLength() const { return x * x + y * y + z * z; }
    float Length() const { return std::sqrt(SqrLength()); }
    Vec3 Normalized() const {
        float l = Length();
        return l > 1e-5f ? Vec3{x / l, y / l, z / l} : Vec3{};
    }
};

inline float Dot(Vec3 a, Vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline float Distance(Vec3 a, Vec3 b) {
    return (a - b).Length();
}
inline Vec3 Cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline Vec3 Scale(Vec3 a, Vec3 b) {
    return {a.x * b.x, a.y * b.y, a.z * b.z};
}
inline Vec3 Lerp(Vec3 a, Vec3 b, float t) {
    t = Clamp01(t);
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}
// Two positions within a squared distance of 1e-10 count as the same.
inline bool SamePosition(Vec3 a, Vec3 b) {
    return (a - b).SqrLength() < 1e-10f;
}

struct Rgba {
    float r = 0, g = 0, b = 0, a = 0;
    constexpr Rgba() = default;
    constexpr Rgba(float r_, float g_, float b_, float a_ = 1.f) : r(r_), g(g_), b(b_), a(a_) {}
    Rgba operator+(Rgba o) const { return {r + o.r, g + o.g, b + o.b, a + o.a}; }
    Rgba operator-(Rgba o) const { return {r - o.r, g - o.g, b - o.b, a - o.a}; }
    Rgba operator*(float s) const { return {r * s, g * s, b * s, a * s}; }
    bool operator==(const Rgba&) const = default;
    static constexpr Rgba White() { return {1, 1, 1, 1}; }
    static constexpr Rgba Clear() { return {0, 0, 0, 0}; }
};

inline Rgba Lerp(Rgba a, Rgba b, float t) {
    return a + (b - a) * Clamp01(t);
}

// Unit quaternion. Turns about the view axis by whole quarter turns are kept exact: Snap() puts a
// rotation that lies within a tiny tolerance of a quarter turn about z onto its exact canonical
// form, and every composition in the engine snaps its result, so angles compare equal after any
// number of quarter turns.
struct Quat {
    float x = 0, y = 0, z = 0, w = 1;
    constexpr Quat() = default;
    constexpr Quat(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    bool operator==(const Quat&) const = default;

    static constexpr Quat Identity() { return {}; }
    // Rotation of `degrees` about +z (counter-clockwise as the player sees it).
    static Quat AngleZ(float degrees);
    static Quat AngleAxis(float degrees, Vec3 axis);
    // The rotation that turns +z onto `forward` and keeps +y as close to `up` as it can. A zero
    // forward gives the identity; a forward along `up` takes the shortest turn from +z.
    static Quat LookRotation(Vec3 forward, Vec3 up = {0, 1, 0});
    // The shortest turn that carries the direction `from` onto the direction `to`.
    static Quat FromToRotation(Vec3 from, Vec3 to);

    Quat operator*(const Quat& o) const;
    Vec3 Rotate(Vec3 v) const;
    Quat Inverse() const { return {-x, -y, -z, w}; }
    Quat Normalized() const;
    Quat Snapped() const;
    // Angle about z in degrees in [0, 360); exact for quarter turns.
    float AngleZDegrees() const;
    // True when the rotation has no component about x or y.
    bool IsFlat() const { return std::fabs(x) < 1e-6f && std::fabs(y) < 1e-6f; }
};

// Normalised linear interpolation of rotations (the shorter way round).
Quat Nlerp(const Quat& a, const Quat& b, float t);
// Spherical interpolation of rotations (the shorter way round): the angle turned grows evenly
// with t. t is clamped to [0, 1]; 0 gives a and 1 gives b exactly.
Quat Slerp(const Quat& a, const Quat& b, float t);

}  // namespace pw
