#include "game/ui/music_player.h"

#include "engine/audio/audio.h"
#include "engine/core/random.h"
#include "engine/core/world.h"
#include "engine/scene/registry.h"
#include "game/ui/game_settings.h"

void MusicPlayer::OnCreate() {
    // The asset area the tracks stream from is mounted by the executable before the first scene
    // is built (its place is an option of the command line), so there is nothing to open here.
    pw::World* world = pw::World::Current();
    if (!world) return;
    if (world->FindObjectsOfType<MusicPlayer>(true).size() >= 2) {
        // The player from an earlier scene plays on undisturbed.
        world->Destroy(Object());
        return;
    }
    world->DontDestroyOnLoad(Object());
    aus.Reset(GetComponent<pw::AudioSource>());
    if (!aus) return;
    aus->SetVolume(GameSettings::MusicVolume);
    aus->SetLoop(true);
    if (tracks.empty()) return;
    PlayTrack(0);
}

void MusicPlayer::SelectTrack() {
    if (tracks.size() < 2) return;
    PlayTrack(static_cast<size_t>(pw::Random::Range(1, static_cast<int>(tracks.size()))));
}

void MusicPlayer::PlayTrack(size_t index) {
    if (!aus) return;
    aus->clip = tracks[index];
    aus->Play();
    // A missing clip in the list plays nothing; the next draw still comes.
    const float length = tracks[index] ? tracks[index]->Length() : 0.f;
    Invoke("SelectTrack", length);
}

void RegisterMusicPlayerType() {
    pw::ComponentRegistry::Global()
        .Register<MusicPlayer>("MusicPlayer")
        .Field("tracks", &MusicPlayer::tracks)
        .Method("SelectTrack", &MusicPlayer::SelectTrack);
}
