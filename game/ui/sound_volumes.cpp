#include "game/ui/sound_volumes.h"

#include "engine/audio/audio.h"
#include "engine/core/world.h"
#include "game/ui/game_settings.h"
#include "game/ui/music_player.h"

void SoundVolumes::SetEffectsVolume(float v) {
    GameSettings::EffectsVolume = GameSettings::ClampVolume(v);
    if (pw::World* world = pw::World::Current()) Apply(*world);
}

void SoundVolumes::SetMusicVolume(float v) {
    GameSettings::MusicVolume = GameSettings::ClampVolume(v);
    if (pw::World* world = pw::World::Current()) Apply(*world);
}

void SoundVolumes::Apply(pw::World& world) {
    for (pw::AudioSource* source : world.FindObjectsOfType<pw::AudioSource>(true)) {
        if (source->GetComponent<MusicPlayer>()) {
            // The music fades up or down under the player's finger.
            source->SetVolume(GameSettings::MusicVolume);
        } else {
            // Written, not set: nothing is restarted or re-mixed here, and the source's next
            // sound plays at the new volume.
            source->volume = GameSettings::EffectsVolume;
        }
    }
}
