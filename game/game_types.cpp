/*
 * Joins the separate parts of the game to the engine: it gathers their type registrations, sets up
 * what must outlive a single scene, and builds scene names from the screen's shape. Types have to
 * be registered before a scene that uses them is read.
 */
#include "game/game_types.h"

#include "engine/core/application.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "game/board/completion_stream.h"
#include "game/board/puzzle_tiles_board.h"
#include "game/curves/simple_bezier_curve.h"
#include "game/curves/simple_bezier_curve_particles_follow.h"
#include "game/curves/simple_bezier_curve_walker.h"
#include "game/menu/menu_types.h"
#include "game/menu/picture_drop.h"
#include "game/save/puzzle_keeper.h"
#include "game/save/save_store.h"
#include "game/save/saved_badge.h"
#include "game/tiles/puzzle_tile.h"
#include "game/tiles/puzzle_tiles_slider.h"
#include "game/ui/dialog_panel.h"
#include "game/ui/game_settings.h"
#include "game/ui/me_button.h"
#include "game/util/utils.h"

void RegisterGameTypes() {
    // The flag makes later calls return at once, so a second caller does not register the same
    // names again.
    static bool done = false;
    if (done) return;
    done = true;
    RegisterCurveTypes();
    RegisterCurveParticleTypes();
    RegisterCurveWalkerTypes();
    RegisterBoardTypes();
    RegisterCompletionStreamType();
    RegisterTrayTypes();
    RegisterUiTypes();
    RegisterButtonTypes();
    RegisterMenuTypes();
    RegisterPuzzleKeeperType();
    RegisterSavedBadgeType();
}

void InstallGameHooks(pw::World& world) {
    GameSettings::ReadSettings();
    // A photo dropped onto the window opens whatever scene is showing.
    pw::SceneObject* drop = world.CreateObject("PictureDrop");
    drop->AddComponent<PictureDrop>();
    // Without this the object would go with the scene it was created in, and drops would stop
    // working after the first scene change.
    world.DontDestroyOnLoad(drop);
    CatchUpPuzzleCompleted();
    world.AddSceneLoadHook([](const std::string&) { GameSettings::ReadSettings(); });
}

void SetPicture(const std::string& relative_path) {
    // The same path is the key for the prefetch below and for the loading preview's later look-up,
    // so both must receive it unchanged.
    GameSettings::imagePath = relative_path;
    // Decoded on a worker while the scene loads and the window opens; the board takes it.
    Utils::PrefetchPicture(relative_path);
}

std::string DefaultScene() {
    return "menu_" + Utils::GetAspectRatioString();
}

// The shape is asked for at each call, so the name is not fixed at start-up. LoadingPreview
// recognises a puzzle by the "play_" prefix, so the two must change together.
std::string PlayScene() {
    return "play_" + Utils::GetAspectRatioString();
}
