/*
 * Builds, combines and blends rotations held as unit quaternions. Computed results pass through
 * Snapped, which swaps a near quarter turn about z for one fixed set of constants. Rotate and
 * AngleZDegrees then recognise those constants by exact comparison and answer without
 * trigonometry, so rounding errors do not pile up over many turns.
 */
#include "engine/core/math.h"

namespace pw {

namespace {
// The table and AngleZDegrees must share this one value, since they are matched with ==.
constexpr float kHalfSqrt2 = 0.70710678118654752f;
constexpr float kSnapTolerance = 1e-5f;

// The eight exact forms of the quarter turns about z (q and -q are the same rotation).
struct Canon {
    float z, w;
};
// Entry i is a turn of i * 90 degrees, so i and i + 4 are the same rotation. Rotate depends on
// this order through i % 4.
constexpr Canon kQuarterTurns[] = {
    {0.f, 1.f},  {kHalfSqrt2, kHalfSqrt2},   {1.f, 0.f},  {kHalfSqrt2, -kHalfSqrt2},
    {0.f, -1.f}, {-kHalfSqrt2, -kHalfSqrt2}, {-1.f, 0.f}, {-kHalfSqrt2, kHalfSqrt2},
};
}  // namespace

Quat Quat::AngleZ(float degrees) {
    float half = degrees * kDeg2Rad * 0.5f;
    return Quat{0, 0, std::sin(half), std::cos(half)}.Snapped();
}

Quat Quat::AngleAxis(float degrees, Vec3 axis) {
    Vec3 a = axis.Normalized();
    float half = degrees * kDeg2Rad * 0.5f;
    float s = std::sin(half);
    return Quat{a.x * s, a.y * s, a.z * s, std::cos(half)}.Snapped();
}

Quat Quat::FromToRotation(Vec3 from, Vec3 to) {
    const Vec3 a = from.Normalized();
    const Vec3 b = to.Normalized();
    // Normalized gives zero for a vector no longer than 1e-5, which has no direction to turn.
    if (a == Vec3{} || b == Vec3{}) return Identity();
    const float d = Dot(a, b);
    // Near a half turn both the cross product and 1 + d vanish, leaving the general formula below
    // nothing to normalise.
    if (d < -1.f + 1e-6f) {
        // Opposite directions: half a turn about any axis across `from`.
        Vec3 axis = Cross({1, 0, 0}, a);
        // When `from` lies along x the first cross product is zero, so y takes its place.
        if (axis.SqrLength() < 1e-6f) axis = Cross({0, 1, 0}, a);
        axis = axis.Normalized();
        return Quat{axis.x, axis.y, axis.z, 0}.Snapped();
    }
    const Vec3 c = Cross(a, b);
    // c is the axis times the sine of the angle and d is its cosine; normalising (c, 1 + d) halves
    // the angle. From +x to +y this is (0, 0, 1, 1), which becomes (0, 0, 0.7071, 0.7071), a
    // quarter turn.
    return Quat{c.x, c.y, c.z, 1.f + d}.Normalized().Snapped();
}

Quat Quat::LookRotation(Vec3 forward, Vec3 up) {
    const Vec3 f = forward.Normalized();
    if (f == Vec3{}) return Identity();
    Vec3 r = Cross(up, f);
    if (r.SqrLength() < 1e-10f) return FromToRotation({0, 0, 1}, f);
    r = r.Normalized();
    const Vec3 u = Cross(f, r);
    // The rotation whose matrix has the columns r, u, f.
    const float trace = r.x + u.y + f.z;
    Quat q;
    // The branches pick the largest component to take the root of, which keeps the divisor s away
    // from zero. For half a turn about z the trace is -1 and the first formula would divide by
    // zero; the last branch gets s = 4 and z = 1.
    if (trace > 0) {
        const float s = std::sqrt(trace + 1.f) * 2.f;
        q = {(u.z - f.y) / s, (f.x - r.z) / s, (r.y - u.x) / s, 0.25f * s};
    } else if (r.x > u.y && r.x > f.z) {
        const float s = std::sqrt(1.f + r.x - u.y - f.z) * 2.f;
        q = {0.25f * s, (u.x + r.y) / s, (f.x + r.z) / s, (u.z - f.y) / s};
    } else if (u.y > f.z) {
        const float s = std::sqrt(1.f + u.y - r.x - f.z) * 2.f;
        q = {(u.x + r.y) / s, 0.25f * s, (f.y + u.z) / s, (f.x - r.z) / s};
    } else {
        const float s = std::sqrt(1.f + f.z - r.x - u.y) * 2.f;
        q = {(f.x + r.z) / s, (f.y + u.z) / s, 0.25f * s, (r.y - u.x) / s};
    }
    return q.Normalized().Snapped();
}

Quat Quat::operator*(const Quat& o) const {
    Quat r{w * o.x + x * o.w + y * o.z - z * o.y, w * o.y - x * o.z + y * o.w + z * o.x,
           w * o.z + x * o.y - y * o.x + z * o.w, w * o.w - x * o.x - y * o.y - z * o.z};
    return r.Snapped();
}

Vec3 Quat::Rotate(Vec3 v) const {
    // Exact paths for the quarter turns about z keep positions free of drift.
    if (x == 0.f && y == 0.f) {
        for (int i = 0; i < 8; ++i) {
            if (z == kQuarterTurns[i].z && w == kQuarterTurns[i].w) {
                switch (i % 4) {
                    case 0:
                        return v;
                    case 1:
                        return {-v.y, v.x, v.z};
                    case 2:
                        return {-v.x, -v.y, v.z};
                    default:
                        return {v.y, -v.x, v.z};
                }
            }
        }
    }
    // v' = v + 2w(q x v) + 2q x (q x v)
    Vec3 q{x, y, z};
    Vec3 t = Cross(q, v) * 2.f;
    return v + t * w + Cross(q, t);
}

Quat Quat::Normalized() const {
    float l = std::sqrt(x * x + y * y + z * z + w * w);
    if (l < 1e-12f) return Identity();
    return {x / l, y / l, z / l, w / l};
}

Quat Quat::Snapped() const {
    if (std::fabs(x) > kSnapTolerance || std::fabs(y) > kSnapTolerance) return *this;
    for (const Canon& c : kQuarterTurns) {
        if (std::fabs(z - c.z) < kSnapTolerance && std::fabs(w - c.w) < kSnapTolerance) {
            // Keep w >= 0 where possible so equal rotations compare equal.
            Quat q{0, 0, c.z, c.w};
            // 270 degrees, with z = 0.7071 and w = -0.7071, is stored as z = -0.7071 and w =
            // 0.7071. A half turn has w = 0, so there the sign of z decides.
            if (q.w < 0 || (q.w == 0 && q.z < 0)) q = {0, 0, -q.z, -q.w};
            return q;
        }
    }
    return *this;
}

float Quat::AngleZDegrees() const {
    Quat q = Snapped();
    if (q.x == 0 && q.y == 0) {
        if (q.z == 0) return 0.f;
        if (q.w == 0) return 180.f;
        // Equal signs of z and w mean 90 degrees; 270 arrives from Snapped with z negative.
        if (std::fabs(q.z) == kHalfSqrt2 && std::fabs(q.w) == kHalfSqrt2)
            return (q.z * q.w > 0) ? 90.f : 270.f;
    }
    // General case: yaw about z.
    float siny = 2.f * (q.w * q.z + q.x * q.y);
    float cosy = 1.f - 2.f * (q.y * q.y + q.z * q.z);
    float a = std::atan2(siny, cosy) * kRad2Deg;
    while (a < 0) a += 360.f;
    // Adding 360 to a tiny negative angle can round to exactly 360, which fmod brings back to 0.
    return std::fmod(a, 360.f);
}

Quat Nlerp(const Quat& a, const Quat& b, float t) {
    t = Clamp01(t);
    float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    // A negative dot product means the direct path is the long way round; -b is the same rotation
    // on the near side.
    float s = d < 0 ? -1.f : 1.f;
    Quat r{a.x + (b.x * s - a.x) * t, a.y + (b.y * s - a.y) * t, a.z + (b.z * s - a.z) * t,
           a.w + (b.w * s - a.w) * t};
    return r.Normalized().Snapped();
}

Quat Slerp(const Quat& a, const Quat& b, float t) {
    t = Clamp01(t);
    if (t == 0.f) return a;
    if (t == 1.f) return b;
    float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    const float s = d < 0 ? -1.f : 1.f;
    d *= s;
    // Nearly equal rotations: the arc is a straight line to float precision.
    if (d > 0.9995f) return Nlerp(a, b, t);
    // For unit inputs d is now between 0 and 0.9995, so theta is at least about 1.8 degrees and
    // sin_theta stays clear of zero.
    const float theta = std::acos(d);
    const float sin_theta = std::sin(theta);
    const float wa = std::sin((1.f - t) * theta) / sin_theta;
    const float wb = std::sin(t * theta) / sin_theta * s;
    Quat r{a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb};
    return r.Normalized().Snapped();
}

}  // namespace pw
