// The settings panel of the built scenes: its sliders set the two volumes, which are saved when
// the finger lets go and come back after a restart; the music follows at once while it plays,
// effect sources that were set up earlier play their next sound at the new volume.
#include <gtest/gtest.h>

#include <string>

#include "engine/audio/audio.h"
#include "engine/core/application.h"
#include "engine/core/world.h"
#include "engine/io/prefs.h"
#include "engine/physics/physics.h"
#include "engine/render/text_label.h"
#include "game/ui/dialog_panel.h"
#include "game/ui/game_settings.h"
#include "game/ui/me_button.h"
#include "game/ui/music_player.h"
#include "game/ui/volume_slider.h"
#include "tests/game/scene_fingers.h"
#include "tests/support/game_rig.h"

namespace {

class SoundSettings : public scene_fingers::FingersFixture {
  protected:
    SoundSettings() : FingersFixture("sound") {}
    void TearDown() override {
        GameSettings::EffectsVolume = 1.f;
        GameSettings::MusicVolume = 1.f;
        FingersFixture::TearDown();
    }

    pw::SceneObject* Named(const std::string& name) const {
        pw::SceneObject* o = world.FindByName(name);
        EXPECT_NE(o, nullptr) << name;
        return o;
    }
    DialogPanel* Panel() const { return Named("SettingsPanel")->GetComponent<DialogPanel>(); }
    // The world point of a slider's track at volume v.
    pw::Vec2 At(const std::string& slider, float v) const {
        pw::SceneObject* o = Named(slider);
        const float length = o->GetComponent<VolumeSlider>()->Length;
        return o->TransformPoint({(v - 0.5f) * length, 0, 0}).xy();
    }
    void Drag(int id, pw::Vec2 from, pw::Vec2 to, int steps = 6) {
        fingers->Down(id, from);
        for (int k = 1; k <= steps; ++k)
            fingers->Move(id, from + (to - from) * (static_cast<float>(k) / steps));
    }
};

TEST_F(SoundSettings, VolumesSetOnThePanelAreSavedOnReleaseAndComeBackAfterARestart) {
    Load("menu_16_9");
    ASSERT_FALSE(Panel()->isShown);
    fingers->Press(Named("SettingsButton"));
    ASSERT_TRUE(Panel()->isShown);

    // A tap sets the volume under the finger.
    fingers->Tap(0, At("EffectsSlider", 0.25f));
    EXPECT_NEAR(GameSettings::EffectsVolume, 0.25f, 1e-3f);
    // A drag from the knob: the volume follows the finger, and is written only once it lifts.
    Drag(1, At("MusicSlider", 1.f), At("MusicSlider", 0.6f));
    EXPECT_NEAR(GameSettings::MusicVolume, 0.6f, 1e-3f);
    EXPECT_FLOAT_EQ(pw::PreferenceStore(prefs_.string()).GetFloat("MusicVolume", -1), 1.f);
    fingers->Up(1);

    // A restart: the fields go back to their start values and are read from the file.
    GameSettings::EffectsVolume = GameSettings::MusicVolume = 1.f;
    pw::PreferenceStore reopened(prefs_.string());
    GameSettings::ReadSettings(reopened);
    EXPECT_NEAR(GameSettings::EffectsVolume, 0.25f, 1e-3f);
    EXPECT_NEAR(GameSettings::MusicVolume, 0.6f, 1e-3f);

    fingers->Press(Named("Done"));
    EXPECT_FALSE(Panel()->isShown);
}

TEST_F(SoundSettings, AFingerDraggedPastTheEndsStopsAtSilenceAndFull) {
    Load("menu_16_9");
    fingers->Press(Named("SettingsButton"));
    const pw::Vec2 middle = At("EffectsSlider", 0.5f);
    Drag(0, middle, At("EffectsSlider", -3.f));
    EXPECT_EQ(GameSettings::EffectsVolume, 0.f);
    const VolumeSlider* slider = Named("EffectsSlider")->GetComponent<VolumeSlider>();
    ASSERT_NE(slider->knob.get(), nullptr);
    EXPECT_FLOAT_EQ(slider->knob->LocalPosition().x, -slider->Length / 2);
    for (int k = 0; k < 6; ++k) fingers->Move(0, At("EffectsSlider", 4.f));
    fingers->Up(0);
    EXPECT_EQ(GameSettings::EffectsVolume, 1.f);
    EXPECT_EQ(pw::PreferenceStore(prefs_.string()).GetFloat("EffectsVolume", -1), 1.f);
    // The knob sits on the track's right end, the label says so.
    EXPECT_FLOAT_EQ(slider->knob->LocalPosition().x, slider->Length / 2);
    EXPECT_EQ(Named("EffectsValue")->GetComponent<pw::TextLabel>()->text, "100%");
}

TEST_F(SoundSettings, TheMusicFollowsWhilePlayingAndEarlierEffectSourcesFromTheirNextSound) {
    Load("menu_16_9");
    pw::AudioSource* music = world.FindObjectOfType<MusicPlayer>()->Source();
    ASSERT_TRUE(music && music->IsPlaying());
    const size_t starts = music->History().size();
    fingers->Press(Named("SettingsButton"));

    Drag(0, At("MusicSlider", 1.f), At("MusicSlider", 0.5f));
    // Mid-drag: the playing track is louder or softer at once, neither restarted nor stopped.
    EXPECT_NEAR(music->Volume(), 0.5f, 1e-3f);
    EXPECT_TRUE(music->IsPlaying());
    EXPECT_EQ(music->History().size(), starts);
    fingers->Up(0);

    // The Done button's source was set up at full volume, long before the change.
    pw::AudioSource* done = Named("Done")->GetComponent<pw::AudioSource>();
    ASSERT_FLOAT_EQ(done->Volume(), 1.f);
    fingers->Tap(0, At("EffectsSlider", 0.3f));
    // The slider lets the player hear the new volume on release.
    const pw::AudioSource* sample = Named("EffectsSlider")->GetComponent<pw::AudioSource>();
    ASSERT_FALSE(sample->History().empty());
    EXPECT_NEAR(sample->History().back().volume, 0.3f, 1e-3f);
    // The music is no effect.
    EXPECT_NEAR(music->Volume(), 0.5f, 1e-3f);

    done->ClearHistory();
    fingers->Press(Named("Done"));
    ASSERT_EQ(done->History().size(), 1u);
    EXPECT_NEAR(done->History().back().volume, 0.3f, 1e-3f);
}

// Every menu opens the panel from a button of its title row; in every puzzle the exit panel does,
// and the settings panel then takes the presses over it.
TEST_F(SoundSettings, EveryMenuAndExitPanelOpensTheSettingsPanel) {
    SetPicture("Space/Comet.jpg");
    for (const char* shape : {"16_9", "16_10", "18_9", "4_3"}) {
        SCOPED_TRACE(shape);
        Load(std::string("menu_") + shape);
        fingers->Press(Named("SettingsButton"));
        EXPECT_TRUE(Panel()->isShown);

        ASSERT_TRUE(world.LoadScene(std::string("play_") + shape));
        fingers->Frames(3);
        fingers->Tap(0, Named("PauseButton")->Position().xy());
        DialogPanel* exit = Named("ExitToMenuPanel")->GetComponent<DialogPanel>();
        ASSERT_TRUE(exit->isShown);
        fingers->Frames(30);
        fingers->Press(Named("Settings"));
        ASSERT_TRUE(Panel()->isShown);
        // The exit panel's buttons lie under the settings panel's shade.
        pw::Collider2D* hit = pw::Physics2D::Get()->PointCast(Named("Continue")->Position().xy());
        ASSERT_NE(hit, nullptr);
        EXPECT_EQ(hit->GetComponent<DialogPanelButton>(), nullptr) << hit->Object()->Name();
        fingers->Press(Named("Done"));
        EXPECT_FALSE(Panel()->isShown);
        EXPECT_TRUE(exit->isShown);
    }
}

TEST_F(SoundSettings, TheBackButtonPutsTheSettingsPanelAwayBeforeAnythingElse) {
    auto back = [&] {
        pw::Application::SetBackPressed(true);
        fingers->Frame();
        pw::Application::SetBackPressed(false);
    };
    // On the categories page a back press would end the game.
    Load("menu_16_9");
    fingers->Press(Named("SettingsButton"));
    back();
    EXPECT_FALSE(Panel()->isShown);
    EXPECT_FALSE(pw::Application::QuitRequested());
    back();
    EXPECT_TRUE(pw::Application::QuitRequested());
    pw::Application::ClearQuit();

    // Over the exit panel: first the settings go, then the exit panel.
    SetPicture("Space/Comet.jpg");
    ASSERT_TRUE(world.LoadScene("play_16_9"));
    fingers->Frames(3);
    DialogPanel* exit = Named("ExitToMenuPanel")->GetComponent<DialogPanel>();
    back();
    ASSERT_TRUE(exit->isShown);
    fingers->Press(Named("Settings"));
    ASSERT_TRUE(Panel()->isShown);
    back();
    EXPECT_FALSE(Panel()->isShown);
    EXPECT_TRUE(exit->isShown);
    back();
    EXPECT_FALSE(exit->isShown);
}

}  // namespace
