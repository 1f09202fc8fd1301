/*
 * Turns a finger's place on the track into one of the two volumes and draws that volume back on
 * the knob, fill and label. Update runs a cycle of press, hold and release: the press stores its
 * pointer sample in touch, and the later queries follow that finger until dragging is cleared. A
 * new value goes out through SoundVolumes and is read back with Value(), so the display shows the
 * stored, limited number and not the raw finger position.
 */
#include "game/ui/volume_slider.h"

#include <cmath>

#include "engine/audio/audio.h"
#include "engine/core/scene_object.h"
#include "engine/physics/physics.h"
#include "engine/render/text_label.h"
#include "engine/scene/registry.h"
#include "game/ui/game_settings.h"
#include "game/ui/sound_volumes.h"
#include "game/util/utils.h"

namespace {

bool IsMusic(const std::string& setting) {
    return setting == VolumeSlider::kMusic;
}

}  // namespace

void VolumeSlider::Start() {
    collider2 = GetComponent<pw::Collider2D>();
    aus = GetComponent<pw::AudioSource>();
    GameSettings::SetUpEffectsSource(aus.get(), true);
    Utils::SetMainCamera();
    Show(Value());
}

float VolumeSlider::Value() const {
    return IsMusic(Setting) ? GameSettings::MusicVolume : GameSettings::EffectsVolume;
}

void VolumeSlider::Update() {
    // Queried into a separate sample, so a frame without a new press leaves touch bound to the
    // finger that is dragging.
    PointerSample fresh;
    if (Utils::InputDown(collider2.get(), fresh)) {
        touch = fresh;
        dragging = true;
        SetFromPoint(Utils::InputPosition(touch));
    } else if (dragging && Utils::InputPressed(touch)) {
        SetFromPoint(Utils::InputPosition(touch));
    } else if (dragging && Utils::InputUp(touch)) {
        // The value is the one of the last frame the finger was down: a cancelled touch may
        // report anywhere as it goes.
        dragging = false;
        GameSettings::SaveSettings();
        // The music slider needs no sample, as its source already followed the volume during the
        // drag.
        if (pw::AudioSource* source = aus.get(); source && sampleSound && !IsMusic(Setting))
            source->PlayOneShot(sampleSound);
    }
    // Also when the volume was changed elsewhere (the other scene's panel, a read at a load).
    if (Value() != shown) Show(Value());
}

void VolumeSlider::SetFromPoint(pw::Vec3 world) {
    const float across = Object()->InverseTransformPoint(world).x;
    // The track is centred on the object: with Length 4, x = -1 gives -1 / 4 + 0.5 = 0.25. Past
    // the ends the result leaves 0..1 and the setters limit it.
    const float v = Length > 0.f ? across / Length + 0.5f : 0.f;
    if (IsMusic(Setting))
        SoundVolumes::SetMusicVolume(v);
    else
        SoundVolumes::SetEffectsVolume(v);
    Show(Value());
}

void VolumeSlider::Show(float v) {
    shown = v;
    if (pw::SceneObject* k = knob.get()) {
        pw::Vec3 p = k->LocalPosition();
        // The inverse of the step in SetFromPoint: 0.25 on a track of Length 4 puts the knob at x
        // = -1.
        p.x = (v - 0.5f) * Length;
        k->SetLocalPosition(p);
    }
    if (pw::SceneObject* f = fill.get()) {
        pw::Vec3 s = f->LocalScale();
        s.x = v;
        f->SetLocalScale(s);
    }
    if (pw::TextLabel* label = valueLabel.get())
        label->text = std::to_string(static_cast<int>(std::lround(v * 100.f))) + "%";
}

void RegisterVolumeSliderType() {
    pw::ComponentRegistry::Global()
        .Register<VolumeSlider>("VolumeSlider")
        .Field("Setting", &VolumeSlider::Setting)
        .Field("Length", &VolumeSlider::Length)
        .Field("knob", &VolumeSlider::knob)
        .Field("fill", &VolumeSlider::fill)
        .Field("valueLabel", &VolumeSlider::valueLabel)
        .Field("sampleSound", &VolumeSlider::sampleSound);
}
