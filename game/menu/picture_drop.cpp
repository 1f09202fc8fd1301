/*
 * Polls the input for dropped files each frame, imports them one by one and hands the last usable
 * path to the play scene through GameSettings::imagePath.
 */
#include "game/menu/picture_drop.h"

#include <string>

#include "engine/input/input.h"
#include "game/menu/loading_screen.h"
#include "game/ui/game_settings.h"
#include "game/util/own_pictures.h"

void PictureDrop::Update() {
    const pw::Input* input = pw::Input::Get();
    if (!input || input->DroppedFiles().empty()) return;
    std::string opened;
    for (const std::string& file : input->DroppedFiles()) {
        std::string path = OwnPictures::Import(file);
        // An empty result never replaces an earlier success, so a bad last file still lets the one
        // before it open.
        if (!path.empty()) opened = std::move(path);
    }
    if (opened.empty()) return;
    GameSettings::imagePath = opened;
    LoadingScreen::GoThroughLoading("play_");
}
