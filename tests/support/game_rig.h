// A world set up as the executable sets it up, without a window: input (scripted by the test),
// 2D physics with the drawing order for point casts, scenes from the asset tree's scene files,
// and the game's start-up hooks. The screen takes the given size.
#pragma once

#include <memory>

#include "engine/core/application.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/physics/physics.h"
#include "engine/render/sprite_renderer.h"
#include "engine/scene/scene_file.h"
#include "game/game_types.h"

namespace pw::testing {

inline Input* SetUpGameWorld(World& world, int width, int height) {
    Screen::SetSize(width, height);
    auto* input = world.AddSystem(std::make_unique<Input>());
    input->SetScreenSize(width, height);
    world.AddSystem(std::make_unique<Physics2D>());
    Physics2D::SetSortKeyProvider(SortOrderOf);
    world.SetSceneFactory(MakeSceneFileFactory());
    InstallGameHooks(world);
    return input;
}

}  // namespace pw::testing
