// SimpleBezierCurveMeshGenerator: a marker the curve content carries beside its curves; it has no
// behaviour in the game.
#pragma once

#include "engine/core/component.h"

class SimpleBezierCurveMeshGenerator : public pw::Component {};
