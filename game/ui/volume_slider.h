// VolumeSlider: one volume of the settings panel as a track with a knob. A touch anywhere on the
// track sets the volume under the finger and the knob then follows the finger along the track;
// the sounds follow while it moves (see SoundVolumes) and the settings are saved once the finger
// lets go. The effects slider plays its sound at the new volume then, so the player hears it.
#pragma once

#include <memory>
#include <string>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "game/util/pointer_sample.h"

namespace pw {
class AudioSource;
class Collider2D;
class SceneObject;
class SoundClip;
class TextLabel;
}  // namespace pw

class VolumeSlider : public pw::Component {
  public:
    static constexpr const char* kEffects = "EffectsVolume";
    static constexpr const char* kMusic = "MusicVolume";

    std::string Setting = kEffects;              // which volume: kEffects or kMusic
    float Length = 4.f;                          // of the track, in the slider's own units, centred
    pw::Ref<pw::SceneObject> knob;               // slides along the track
    pw::Ref<pw::SceneObject> fill;               // the lit part, from the track's left end: x scale
    pw::Ref<pw::TextLabel> valueLabel;           // the volume as a percentage
    std::shared_ptr<pw::SoundClip> sampleSound;  // played on the slider's own source on release

    void Start() override;
    void Update() override;

    // The volume this slider shows and sets.
    float Value() const;

  private:
    void SetFromPoint(pw::Vec3 world);
    void Show(float v);

    pw::Ref<pw::Collider2D> collider2;
    pw::Ref<pw::AudioSource> aus;
    PointerSample touch{};
    bool dragging = false;
    float shown = -1.f;  // the value the knob, fill and label show
};

void RegisterVolumeSliderType();
