// Limits of the simulation shared by the physics sources (not part of the engine's interface).
#pragma once

namespace pw::physics_detail {

// Box2D welds points closer than half its linear slop and cannot take a piece without area.
inline constexpr float kWeldDistance = 0.005f;
inline constexpr float kMinPieceArea = 1e-6f;

}  // namespace pw::physics_detail
