// The music player across scene loads and its draw of tracks, the frame-rate setting and the
// debug label.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/audio/audio.h"
#include "engine/core/application.h"
#include "engine/core/random.h"
#include "engine/core/world.h"
#include "engine/render/text_label.h"
#include "engine/scene/registry.h"
#include "engine/scene/scene.h"
#include "game/game_types.h"
#include "game/ui/debug_text.h"
#include "game/ui/fps_target.h"
#include "game/ui/game_settings.h"
#include "game/ui/music_player.h"

namespace {

// Three groups of tests drive game components through a pw::World. The music tests load scenes
// that each build a player of their own, step frames of fixed length and read the audio source's
// play history to see which clips started and when. The frame-rate tests watch a component write
// to the global Application settings, and the label test calls its component directly without
// stepping a frame. The music volume and the frame settings outlive a single world, so TearDown
// puts them back for the next case.
constexpr float kDt = 0.05f;

// Scenes "menu" and "play" each hold a music player with the given tracks (silent clips of the
// given lengths), as every scene of the game does.
class Music : public ::testing::Test {
  protected:
    void SetUp() override {
        RegisterGameTypes();
        // A fixed seed keeps the draw of tracks the same from run to run.
        pw::Random::Seed(7);
        // Differs from the 1 that TearDown restores, so the volume checks show that the setting
        // reached the source.
        GameSettings::MusicVolume = 0.4f;
    }
    void TearDown() override { GameSettings::MusicVolume = 1.f; }

    // Call this before LoadScene. The factory reads clips when a scene is built, not when it is
    // installed, and the index in each clip's name is what the history checks compare.
    void UseTracks(const std::vector<float>& lengths) {
        clips.clear();
        for (size_t i = 0; i < lengths.size(); ++i)
            clips.push_back(pw::SoundClip::Silence("track" + std::to_string(i), lengths[i]));
        world.SetSceneFactory([this](const std::string& name, std::string&) {
            auto s = std::make_unique<pw::Scene>(name);
            pw::SceneObject* o = s->CreateObject("Music");
            o->AddComponent<pw::AudioSource>();
            o->AddComponent<MusicPlayer>()->tracks = clips;
            // Named after the scene, so a test can tell that the new content arrived although the
            // player is the old one.
            s->CreateObject("Content-" + name);
            return s;
        });
    }
    void Run(float seconds) {
        for (float t = 0; t < seconds; t += kDt) world.Frame(kDt);
    }
    std::vector<MusicPlayer*> Players() { return world.FindObjectsOfType<MusicPlayer>(true); }
    // A track started twice appears twice, so a restart cannot hide here.
    std::vector<std::string> Played(const MusicPlayer& p) {
        std::vector<std::string> names;
        for (const pw::PlayRecord& r : p.Source()->History()) names.push_back(r.clip);
        return names;
    }

    std::vector<std::shared_ptr<pw::SoundClip>> clips;
    pw::World world;
};

TEST_F(Music, OnePlayerLivesOnAcrossLoadsWithoutARestart) {
    UseTracks({100.f, 100.f});
    ASSERT_TRUE(world.LoadScene("menu"));
    Run(1);
    ASSERT_EQ(Players().size(), 1u);
    MusicPlayer* first = Players()[0];
    // This pointer is used after later loads, which works only because the first player and its
    // source survive them.
    pw::AudioSource* source = first->Source();
    ASSERT_NE(source, nullptr);
    EXPECT_FLOAT_EQ(source->Volume(), 0.4f);
    EXPECT_TRUE(source->IsPlaying());

    // The last step loads "menu" while it is already active, so a reload of the same scene is
    // covered too.
    for (const char* next : {"play", "menu", "menu"}) {
        ASSERT_TRUE(world.LoadScene(next));
        EXPECT_TRUE(world.FindByName(std::string("Content-") + next));
        world.Frame(kDt);  // the newcomer removes itself at the end of its first frame
        ASSERT_EQ(Players().size(), 1u) << next;
        EXPECT_EQ(Players()[0], first);
        EXPECT_TRUE(source->IsPlaying());
    }
    // Still the opening track, started once.
    EXPECT_EQ(Played(*first), (std::vector<std::string>{"track0"}));
}

TEST_F(Music, TheOpeningTrackComesFirstAndIsNeverDrawnAgain) {
    UseTracks({1.f, 0.5f, 0.5f});
    ASSERT_TRUE(world.LoadScene("menu"));
    Run(30);
    std::vector<std::string> played = Played(*Players()[0]);
    ASSERT_GT(played.size(), 20u);
    EXPECT_EQ(played[0], "track0");
    // Leaving out the first entry makes the set hold draws only: equality shows both that track0
    // never returns and that each other track turns up.
    std::set<std::string> later(played.begin() + 1, played.end());
    EXPECT_EQ(later, (std::set<std::string>{"track1", "track2"}));
    // Each draw comes when the track before has played its length.
    const auto& h = Players()[0]->Source()->History();
    // A change of track can only fall on a frame, so the gap may be off by one step of 0.05 s.
    EXPECT_NEAR(h[1].time - h[0].time, 1.0, kDt + 1e-6);
    EXPECT_NEAR(h[2].time - h[1].time, 0.5, kDt + 1e-6);
    EXPECT_TRUE(h[0].volume > 0.39f && h[0].volume < 0.41f);
}

// The opening track alone loops with nothing scheduled; no tracks at all is silence.
TEST_F(Music, OneTrackLoopsAndNoTracksIsSilence) {
    for (size_t tracks : {1u, 0u}) {
        pw::World fresh;  // a run of its own: no player survives from another case
        // Needed here only to fill clips: the factory it installs belongs to the fixture's world,
        // so fresh gets its own below.
        UseTracks(tracks ? std::vector<float>{0.5f} : std::vector<float>{});
        fresh.SetSceneFactory([this](const std::string& name, std::string&) {
            auto s = std::make_unique<pw::Scene>(name);
            pw::SceneObject* o = s->CreateObject("Music");
            o->AddComponent<pw::AudioSource>();
            o->AddComponent<MusicPlayer>()->tracks = clips;
            return s;
        });
        ASSERT_TRUE(fresh.LoadScene("menu"));
        // 100 frames of 0.05 s make 5 s, ten lengths of the 0.5 s clip, yet the history must hold
        // one start.
        for (int i = 0; i < 100; ++i) fresh.Frame(kDt);
        auto players = fresh.FindObjectsOfType<MusicPlayer>(true);
        ASSERT_EQ(players.size(), 1u);
        EXPECT_EQ(Played(*players[0]),
                  tracks ? std::vector<std::string>{"track0"} : std::vector<std::string>{});
        EXPECT_EQ(players[0]->Source()->IsPlaying(), tracks == 1);
    }
}

TEST_F(Music, TheNextTrackIsOnlyReachedByItsDelayedCallName) {
    const pw::ComponentType* type = pw::ComponentRegistry::Global().Find("MusicPlayer");
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->methods.count("SelectTrack"), 1u);
    EXPECT_NE(type->FindField("tracks"), nullptr);
}

class FrameRate : public ::testing::TestWithParam<bool> {
  protected:
    void TearDown() override {
        pw::Application::SetTargetFrameRate(-1);
        pw::Application::SetVSyncCount(1);
    }
};

TEST_P(FrameRate, SetsTheRateOnCreationAndPutsItBackOnlyWhenAsked) {
    const bool each_update = GetParam();
    pw::Application::SetVSyncCount(1);
    pw::Application::SetTargetFrameRate(-1);
    pw::World world;
    pw::SceneObject* o = world.CreateObject("Frame rate", nullptr);
    // Kept inactive so that target and EachUpdate are set before the creation step reads them.
    o->SetActive(false);
    auto* f = o->AddComponent<FPSTarget>();
    f->target = 45;
    f->EachUpdate = each_update;
    o->SetActive(true);  // the creation step runs here
    EXPECT_EQ(pw::Application::VSyncCount(), 0);
    EXPECT_EQ(pw::Application::TargetFrameRate(), 45);

    world.Frame(0.02f);
    pw::Application::SetTargetFrameRate(120);  // other code changes the rate
    world.Frame(0.02f);
    // With EachUpdate the second frame writes 45 over the 120; without it the 120 stays.
    EXPECT_EQ(pw::Application::TargetFrameRate(), each_update ? 45 : 120);
}

INSTANTIATE_TEST_SUITE_P(EachUpdate, FrameRate, ::testing::Bool());

TEST(DebugLabel, AppendsASpaceALineBreakAndTheLine) {
    pw::World world;
    pw::SceneObject* o = world.CreateObject("Debug");
    auto* label = o->AddComponent<pw::TextLabel>();
    label->text = "a";
    auto* d = o->AddComponent<DebugText>();
    d->Text = label;
    d->Debug("b");
    EXPECT_EQ(label->text, "a \nb");
    EXPECT_EQ(label->text.size(), 4u);
    // An empty line still adds the space and the break.
    d->Debug("");
    EXPECT_EQ(label->text, "a \nb \n");

    d->Text = nullptr;
    d->Debug("ignored");  // no label: nothing happens
    EXPECT_EQ(label->text, "a \nb \n");
}

}  // namespace
