/*
 * Plays a click once; a missing source or clip means silence, not failure.
 */
#include "game/menu/thumb_tap.h"

#include "engine/audio/audio.h"

namespace thumb_tap {

void PlayClick(pw::AudioSource* source, const std::shared_ptr<pw::SoundClip>& clip) {
    if (source && clip) source->PlayOneShot(clip);
}

}  // namespace thumb_tap
