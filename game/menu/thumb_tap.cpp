#include "game/menu/thumb_tap.h"

#include <algorithm>

#include "engine/audio/audio.h"

namespace thumb_tap {

void PlayClick(pw::AudioSource* source, const std::shared_ptr<pw::SoundClip>& clip) {
    if (source && clip) source->PlayOneShot(clip);
}

float FrameSeconds() {
    const pw::World* world = pw::World::Current();
    return world ? world->DeltaTime() : 0.f;
}

float LerpClamped(float from, float to, float fraction) {
    return from + (to - from) * std::clamp(fraction, 0.f, 1.f);
}

}  // namespace thumb_tap
