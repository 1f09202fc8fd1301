// MusicPlayer: the background music. The first player of the run keeps living across scene loads,
// opens with track 0 and then keeps drawing further tracks at random; the copy of its object that
// each later scene brings removes itself before it makes a sound.
#pragma once

#include <memory>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/object.h"

namespace pw {
class AudioSource;
class SoundClip;
}  // namespace pw

class MusicPlayer : public pw::Component {
  public:
    // Element 0 opens the music and is never drawn again.
    std::vector<std::shared_ptr<pw::SoundClip>> tracks;

    void OnCreate() override;

    // The source the music plays on (the object's own); empty on a copy that removed itself.
    pw::AudioSource* Source() const { return aus.get(); }

  private:
    friend void RegisterMusicPlayerType();
    // Reached only through the delayed call "SelectTrack".
    void SelectTrack();
    void PlayTrack(size_t index);

    pw::Ref<pw::AudioSource> aus;
};

void RegisterMusicPlayerType();
