// Sound clips (lengths from WAV and Ogg Vorbis files, broken files) and audio sources: what plays
// on which source and for how long, under the silent back end and the mixer on SDL's dummy device.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/audio/audio.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/io/streaming_assets.h"
#include "engine/scene/asset_database.h"
#include "tests/support/temp_folder.h"

namespace pw {
namespace {

// The repository's content folder (the test data folder may not exist, so no ".." through it).
const std::string kContent =
    (std::filesystem::path(PIECEWISE_TEST_DATA) / "../../content").lexically_normal().string();

// click.ogg holds 3788 samples at 44100 Hz: 0.085896 s, as `soxi -s` / `soxi -D` (sox 14.4.2)
// report for the file.
constexpr double kClickSeconds = 3788.0 / 44100.0;

void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// A WAV file; `extra` is a chunk of that many bytes put before the data (odd sizes are padded),
// `claimed_extra` bytes of data are claimed but missing (as a cut-off recording leaves it).
std::vector<uint8_t> MakeWav(int channels, int rate, int bits, uint32_t frames, uint32_t extra = 0,
                             uint32_t claimed_extra = 0) {
    std::vector<uint8_t> b;
    auto put = [&b](const char* four) { b.insert(b.end(), four, four + 4); };
    auto u16 = [&b](uint32_t v) {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
    };
    auto u32 = [&](uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    const uint32_t align = uint32_t(channels * bits / 8);
    const uint32_t data = frames * align;
    put("RIFF");
    u32(0);  // readers do not need the total
    put("WAVE");
    put("fmt ");
    u32(16);
    u16(1);
    u16(uint32_t(channels));
    u32(uint32_t(rate));
    u32(uint32_t(rate) * align);
    u16(align);
    u16(uint32_t(bits));
    if (extra) {
        put("LIST");
        u32(extra);
        b.resize(b.size() + extra + (extra & 1), 'x');
    }
    put("data");
    u32(data + claimed_extra);
    b.resize(b.size() + data, 0);
    return b;
}

class AudioTest : public ::testing::Test {
  protected:
    void SetUp() override {
        RegisterAudioTypes();
        AudioSystem::Open(true);
    }
    void TearDown() override { AudioSystem::Close(); }

    AudioSource* NewSource(const std::string& name = "source") {
        return world.CreateObject(name)->AddComponent<AudioSource>();
    }
    // Frames of `dt` until `seconds` of game time have passed.
    void Run(double seconds, float dt = 0.125f) {
        const double end = world.Time() + seconds;
        while (world.Time() < end) world.Frame(dt);
    }
    static std::vector<std::string> Clips(const AudioSource& s) {
        std::vector<std::string> out;
        for (const PlayRecord& r : s.History()) out.push_back(r.clip + (r.one_shot ? "*" : ""));
        return out;
    }

    World world;
    // Lengths that are exact in binary, so game-time boundaries are exact too.
    std::shared_ptr<SoundClip> half = SoundClip::Silence("half", 0.5f);
    std::shared_ptr<SoundClip> quarter = SoundClip::Silence("quarter", 0.25f);
};

// ---- clips --------------------------------------------------------------------------------------

TEST_F(AudioTest, OggLengthComesFromTheFileWithoutADevice) {
    ASSERT_FALSE(AudioSystem::MixerOpen());
    std::string error;
    auto clip = SoundClip::FromBytes(ReadFile(kContent + "/sounds/click.ogg"), "click", error);
    ASSERT_NE(clip, nullptr) << error;
    EXPECT_NEAR(clip->Length(), kClickSeconds, 0.0005);
    EXPECT_EQ(clip->Frequency(), 44100);
    EXPECT_EQ(clip->Channels(), 1);
    EXPECT_EQ(clip->Name(), "click");
    EXPECT_FALSE(clip->Streamed());

    // Music is long enough to stream; 189.234467 s and two channels as soxi reports.
    auto music = SoundClip::FromBytes(ReadFile(kContent + "/music/offshore.ogg"), "m", error);
    ASSERT_NE(music, nullptr) << error;
    EXPECT_NEAR(music->Length(), 189.234467, 0.0005);
    EXPECT_EQ(music->Channels(), 2);
    EXPECT_TRUE(music->Streamed());
}

TEST_F(AudioTest, WavLengthFromItsHeader) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        double seconds;
    };
    const Case cases[] = {
        {"mono 16-bit", MakeWav(1, 22050, 16, 11025), 0.5},
        {"stereo 8-bit", MakeWav(2, 8000, 8, 2000), 0.25},
        {"odd-sized chunk before the data", MakeWav(2, 44100, 16, 4410, 7), 0.1},
        {"data cut off before its claimed end", MakeWav(1, 1000, 16, 300, 0, 5000), 0.3},
    };
    for (const Case& c : cases) {
        std::string error;
        auto clip = SoundClip::FromBytes(c.bytes, c.what, error);
        ASSERT_NE(clip, nullptr) << c.what << ": " << error;
        EXPECT_NEAR(clip->Length(), c.seconds, 1e-6) << c.what;
    }
}

TEST_F(AudioTest, BrokenSoundsAreRefusedWithAReason) {
    std::vector<uint8_t> ogg = ReadFile(kContent + "/sounds/click.ogg");
    ASSERT_GT(ogg.size(), 100u);
    std::vector<uint8_t> wav_no_data = MakeWav(1, 8000, 16, 10);
    wav_no_data.resize(36);  // the header ends before the data chunk
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    const Case cases[] = {
        {"empty", {}, "empty"},
        {"text", {'h', 'e', 'l', 'l', 'o', '!'}, "not a WAV or Ogg Vorbis"},
        {"ogg cut inside its first page", {ogg.begin(), ogg.begin() + 40}, "Vorbis"},
        {"wav without data", wav_no_data, "data"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(SoundClip::FromBytes(c.bytes, c.what, error), nullptr) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
        EXPECT_NE(error.find(c.what), std::string::npos) << "names the clip: " << error;
    }
}

TEST_F(AudioTest, CutOffOggKeepsTheLengthOfItsWholePages) {
    std::vector<uint8_t> ogg = ReadFile(kContent + "/sounds/complete.ogg");
    ASSERT_GT(ogg.size(), 4000u);
    std::string error;
    auto whole = SoundClip::FromBytes(ogg, "whole", error);
    ogg.resize(ogg.size() / 2);
    auto cut = SoundClip::FromBytes(ogg, "cut", error);
    ASSERT_NE(whole, nullptr);
    ASSERT_NE(cut, nullptr) << error;
    EXPECT_GT(cut->Length(), 0.f);
    EXPECT_LT(cut->Length(), whole->Length());
}

TEST_F(AudioTest, LoaderReadsClipsFromTheAssetAreaAndNamesThemByFile) {
    RegisterAudioTypes();
    ASSERT_TRUE(StreamingAssets::Initialize(kContent));
    std::string error;
    auto clip = AssetDatabase::Global().Load<SoundClip>("sounds/click.ogg", error);
    ASSERT_NE(clip, nullptr) << error;
    EXPECT_EQ(clip->Name(), "click");
    EXPECT_NEAR(clip->Length(), kClickSeconds, 0.0005);

    EXPECT_EQ(AssetDatabase::Global().Load<SoundClip>("sounds/missing.ogg", error), nullptr);
    EXPECT_NE(error.find("sounds/missing.ogg"), std::string::npos) << error;
    EXPECT_EQ(AssetDatabase::Global().Load<SoundClip>("CREDITS.md", error), nullptr);
    EXPECT_NE(error.find("CREDITS.md: not a WAV"), std::string::npos) << error;
    StreamingAssets::Shutdown();
}

// ---- sources under the silent back end ----------------------------------------------------------

TEST_F(AudioTest, PlayingEndsWhenTheClipLengthHasPassedInGameTime) {
    AudioSource* s = NewSource();
    s->clip = half;
    EXPECT_FALSE(s->IsPlaying());
    s->Play();
    EXPECT_TRUE(s->IsPlaying());
    Run(0.375);
    EXPECT_TRUE(s->IsPlaying());
    Run(0.125);  // exactly the clip's length
    EXPECT_FALSE(s->IsPlaying());
}

TEST_F(AudioTest, PlayCutsOffTheSourcesClipAndStartsTheNewOneFromItsStart) {
    AudioSource* s = NewSource();
    s->clip = half;
    s->Play();
    Run(0.125);
    s->clip = quarter;
    s->Play();
    Run(0.125);
    EXPECT_TRUE(s->IsPlaying());
    // The quarter clip has played out, though the cut-off half clip would still be sounding.
    Run(0.125);
    EXPECT_FALSE(s->IsPlaying());
    EXPECT_EQ(Clips(*s), (std::vector<std::string>{"half", "quarter"}));
    EXPECT_DOUBLE_EQ(s->History()[1].time, 0.125);

    // Restarting the same clip starts it over.
    s->Play();
    Run(0.125);
    s->Play();
    Run(0.125);
    EXPECT_TRUE(s->IsPlaying());
}

TEST_F(AudioTest, OneShotsCutNothingAndAreNotTheSourcesPlayback) {
    AudioSource* s = NewSource();
    s->clip = half;
    s->volume = 0.5f;
    s->PlayOneShot(quarter, 0.5f);
    EXPECT_FALSE(s->IsPlaying());
    s->Play();
    s->PlayOneShot(quarter);
    EXPECT_TRUE(s->IsPlaying());
    Run(0.375);
    EXPECT_TRUE(s->IsPlaying());
    Run(0.125);
    EXPECT_FALSE(s->IsPlaying());
    EXPECT_EQ(Clips(*s), (std::vector<std::string>{"quarter*", "half", "quarter*"}));
    EXPECT_FLOAT_EQ(s->History()[0].volume, 0.25f);
    EXPECT_FLOAT_EQ(s->History()[1].volume, 0.5f);
}

TEST_F(AudioTest, LoopingStaysPlayingUntilStoppedOrUntilTheLoopIsTurnedOff) {
    AudioSource* s = NewSource();
    s->clip = half;
    s->loop = true;
    s->Play();
    Run(10);
    EXPECT_TRUE(s->IsPlaying());
    s->Stop();
    EXPECT_FALSE(s->IsPlaying());

    s->Play();  // at 10 s
    Run(1.125);
    s->SetLoop(false);  // the third pass (11.0 .. 11.5) finishes
    Run(0.25);
    EXPECT_TRUE(s->IsPlaying());
    Run(0.125);
    EXPECT_FALSE(s->IsPlaying());
    EXPECT_EQ(Clips(*s), (std::vector<std::string>{"half", "half"}));
}

TEST_F(AudioTest, WithoutAClipPlayOnlyStops) {
    AudioSource* s = NewSource();
    s->clip = half;
    s->Play();
    s->clip = nullptr;
    s->Play();
    EXPECT_FALSE(s->IsPlaying());
    EXPECT_EQ(s->History().size(), 1u);
}

TEST_F(AudioTest, DisablingStopsAndPlayOnAwakePlaysOnEveryEnable) {
    SceneObject* o = world.CreateObject("music");
    o->SetActive(false);
    auto* s = o->AddComponent<AudioSource>();
    s->clip = half;
    s->loop = true;
    s->playOnAwake = true;
    o->SetActive(true);
    EXPECT_TRUE(s->IsPlaying());
    s->SetEnabled(false);
    EXPECT_FALSE(s->IsPlaying());
    s->SetEnabled(true);
    EXPECT_TRUE(s->IsPlaying());
    o->SetActive(false);
    EXPECT_FALSE(s->IsPlaying());
    EXPECT_EQ(s->History().size(), 2u);

    LogCapture log;
    s->Play();  // the object is inactive
    EXPECT_FALSE(s->IsPlaying());
    EXPECT_EQ(s->History().size(), 2u);
    EXPECT_EQ(log.Count(Log::Level::Warn, "not active"), 1u);
}

TEST_F(AudioTest, ObserverSeesEveryStartOnEverySource) {
    std::vector<std::string> seen;
    AudioSystem::SetPlayObserver([&seen](const AudioSource& src, const PlayRecord& r) {
        seen.push_back(src.Object()->Name() + ":" + r.clip + (r.one_shot ? "*" : ""));
    });
    const uint64_t before = AudioSystem::PlayCount();
    AudioSource* a = NewSource("a");
    AudioSource* b = NewSource("b");
    a->clip = half;
    b->clip = quarter;
    a->Play();
    b->Play();
    a->PlayOneShot(quarter);
    AudioSystem::SetPlayObserver(nullptr);
    a->Play();
    EXPECT_EQ(seen, (std::vector<std::string>{"a:half", "b:quarter", "a:quarter*"}));
    EXPECT_EQ(AudioSystem::PlayCount() - before, 4u);
}

TEST_F(AudioTest, HistoryKeepsTheLatestStarts) {
    AudioSource* s = NewSource();
    std::vector<std::shared_ptr<SoundClip>> clips;
    for (int i = 0; i < 300; ++i) clips.push_back(SoundClip::Silence(std::to_string(i), 0.01f));
    for (auto& c : clips) s->PlayOneShot(c);
    ASSERT_EQ(s->History().size(), AudioSource::kHistoryLimit);
    EXPECT_EQ(s->History().front().clip, std::to_string(300 - AudioSource::kHistoryLimit));
    EXPECT_EQ(s->History().back().clip, "299");
}

TEST_F(AudioTest, VolumeIsClampedWhereItIsPlayed) {
    AudioSource* s = NewSource();
    s->clip = half;
    s->SetVolume(3.f);
    s->Play();
    s->SetVolume(-1.f);
    s->PlayOneShot(half);
    EXPECT_FLOAT_EQ(s->History()[0].volume, 1.f);
    EXPECT_FLOAT_EQ(s->History()[1].volume, 0.f);
    EXPECT_FLOAT_EQ(s->Volume(), -1.f);
}

TEST_F(AudioTest, ALongClipOnAnotherSourceTakesTheStreamOver) {
    auto song1 = SoundClip::Silence("song1", 25.f);
    auto song2 = SoundClip::Silence("song2", 25.f);
    ASSERT_TRUE(song1->Streamed());
    AudioSource* a = NewSource("a");
    AudioSource* b = NewSource("b");
    AudioSource* c = NewSource("c");
    a->clip = song1;
    b->clip = song2;
    c->clip = half;
    a->Play();
    c->Play();
    b->Play();
    EXPECT_FALSE(a->IsPlaying());
    EXPECT_TRUE(b->IsPlaying());
    EXPECT_TRUE(c->IsPlaying()) << "short clips play beside the stream";
}

TEST_F(AudioTest, CopiesTakeTheSettingsNotThePlayback) {
    AudioSource* s = NewSource();
    s->clip = half;
    s->volume = 0.3f;
    s->loop = true;
    s->Play();
    SceneObject* copy = world.Instantiate(*s->Object());
    auto* t = copy->GetComponent<AudioSource>();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->clip, half);
    EXPECT_FLOAT_EQ(t->volume, 0.3f);
    EXPECT_TRUE(t->loop);
    EXPECT_FALSE(t->IsPlaying());
    EXPECT_TRUE(t->History().empty());
}

// ---- the mixer on SDL's dummy device ------------------------------------------------------------

class MixerTest : public AudioTest {
  protected:
    void SetUp() override {
        RegisterAudioTypes();
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        if (!AudioSystem::Open(false)) GTEST_SKIP() << "no mixer on this machine";
    }
};

TEST_F(MixerTest, ClipsKeepTheirFilesLengthAndDecodeOnFirstPlay) {
    ASSERT_TRUE(AudioSystem::MixerOpen());
    std::string error;
    auto clip = SoundClip::FromBytes(ReadFile(kContent + "/sounds/click.ogg"), "click", error);
    ASSERT_NE(clip, nullptr) << error;
    auto wav = SoundClip::FromBytes(MakeWav(2, 22050, 16, 22050), "wav", error);
    ASSERT_NE(wav, nullptr) << error;
    EXPECT_EQ(SoundClip::FromBytes({'n', 'o', 'p', 'e'}, "nope", error), nullptr);
    // Streamed music is not decoded either; its length comes from the file as well.
    auto music = SoundClip::FromBytes(ReadFile(kContent + "/music/offshore.ogg"), "m", error);
    ASSERT_NE(music, nullptr) << error;
    for (const auto& [c, seconds] :
         {std::pair{clip, kClickSeconds}, std::pair{wav, 1.0}, std::pair{music, 189.234467}}) {
        SCOPED_TRACE(c->Name());
        EXPECT_FALSE(c->Decoded());
        EXPECT_NEAR(c->Length(), seconds, 0.0005);
        AudioSource* s = NewSource(c->Name());
        s->clip = c;
        s->loop = true;
        s->Play();
        EXPECT_TRUE(c->Decoded());
        EXPECT_TRUE(s->IsPlaying());
        EXPECT_NEAR(c->Length(), seconds, 0.0005);
        s->Stop();
    }
    // A reopened device decodes again at the next play.
    AudioSystem::Close();
    ASSERT_TRUE(AudioSystem::Open(false));
    EXPECT_FALSE(clip->Decoded());
    NewSource()->PlayOneShot(clip);
    EXPECT_TRUE(clip->Decoded());
}

TEST_F(MixerTest, MusicLoadedFromItsFileEndsMatchesTheWholeFileAndPlaysFromIt) {
    ASSERT_TRUE(AudioSystem::MixerOpen());
    // A folder of music: a track as shipped, and one whose end is cut off in the middle of a page
    // (its length is that of its whole pages).
    const std::filesystem::path dir = testing::UniqueTempFolder("music");
    std::filesystem::create_directories(dir);
    const std::vector<uint8_t> track = ReadFile(kContent + "/music/offshore.ogg");
    ASSERT_GT(track.size(), 400u * 1024);
    auto write = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
        WriteBytes(dir / name, bytes);
    };
    const std::vector<uint8_t> cut(track.begin(), track.end() - 3000);
    write("track.ogg", track);
    write("cut.ogg", cut);
    RegisterAudioTypes();
    ASSERT_TRUE(StreamingAssets::Initialize(dir.string()));
    for (const auto& [name, bytes] : {std::pair{"track", track}, std::pair{"cut", cut}}) {
        SCOPED_TRACE(name);
        std::string error;
        auto whole = SoundClip::FromBytes(bytes, name, error);
        ASSERT_NE(whole, nullptr) << error;
        auto loaded = SoundClip::FromAsset(std::string(name) + ".ogg", error);
        ASSERT_NE(loaded, nullptr) << error;
        EXPECT_EQ(loaded->Frequency(), whole->Frequency());
        EXPECT_EQ(loaded->Channels(), whole->Channels());
        EXPECT_FLOAT_EQ(loaded->Length(), whole->Length());
        EXPECT_TRUE(loaded->Streamed());
        AudioSource* source = NewSource(name);
        source->clip = loaded;
        source->Play();
        EXPECT_TRUE(loaded->Decoded()) << "read whole once it plays";
        EXPECT_TRUE(source->IsPlaying());
        source->Stop();
    }
    StreamingAssets::Shutdown();
    std::filesystem::remove_all(dir);
}

// Sound effects from the asset area, shorter or longer than the part of a file first read for
// music, and files that are no sound at all.
TEST_F(AudioTest, SoundsFromTheAssetAreaMatchTheirWholeFile) {
    const std::filesystem::path dir = testing::UniqueTempFolder("sounds");
    std::filesystem::create_directories(dir);
    auto write = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
        WriteBytes(dir / name, bytes);
    };
    struct Case {
        const char* file;
        std::vector<uint8_t> bytes;
    };
    const Case sounds[] = {
        {"click.ogg", ReadFile(kContent + "/sounds/click.ogg")},
        {"exact.wav", MakeWav(1, 22050, 16, (65536 - 44) / 2)},  // 64 KiB in all
        {"longer.wav", MakeWav(2, 44100, 16, 44100)},
    };
    ASSERT_EQ(sounds[1].bytes.size(), 65536u);
    for (const Case& c : sounds) write(c.file, c.bytes);
    write("empty.wav", {});
    write("noise.ogg", std::vector<uint8_t>(1000, 'x'));
    ASSERT_TRUE(StreamingAssets::Initialize(dir.string()));
    for (const Case& c : sounds) {
        SCOPED_TRACE(c.file);
        std::string error;
        auto whole = SoundClip::FromBytes(c.bytes, "whole", error);
        ASSERT_NE(whole, nullptr) << error;
        auto loaded = SoundClip::FromAsset(c.file, error);
        ASSERT_NE(loaded, nullptr) << error;
        EXPECT_EQ(loaded->Frequency(), whole->Frequency());
        EXPECT_EQ(loaded->Channels(), whole->Channels());
        EXPECT_FLOAT_EQ(loaded->Length(), whole->Length());
        EXPECT_FALSE(loaded->Streamed());
    }
    for (const char* bad : {"empty.wav", "noise.ogg", "missing.wav"}) {
        SCOPED_TRACE(bad);
        std::string error;
        EXPECT_EQ(SoundClip::FromAsset(bad, error), nullptr);
        EXPECT_NE(error.find(bad), std::string::npos) << error;
    }
    StreamingAssets::Shutdown();
    std::filesystem::remove_all(dir);
}

TEST_F(MixerTest, ASoundTheMixerCannotDecodeIsTriedOnceAndTimedByItsLength) {
    // A WAV whose header is sound but whose samples are in a format the mixer does not read.
    std::vector<uint8_t> odd = MakeWav(1, 8000, 16, 4000);
    odd[20] = 0x55;  // format tag
    std::string error;
    auto clip = SoundClip::FromBytes(odd, "odd", error);
    ASSERT_NE(clip, nullptr) << error;
    EXPECT_NEAR(clip->Length(), 0.5, 1e-6);
    AudioSource* s = NewSource();
    s->clip = clip;
    LogCapture log;
    s->Play();
    s->Play();
    EXPECT_FALSE(clip->Decoded());
    EXPECT_EQ(log.Count(Log::Level::Warn, "cannot play odd"), 1u);
    // The source still plays for the clip's length, as the silent rules have it.
    EXPECT_TRUE(s->IsPlaying());
    Run(0.625);
    EXPECT_FALSE(s->IsPlaying());
    EXPECT_EQ(Clips(*s), (std::vector<std::string>{"odd", "odd"}));
}

TEST_F(MixerTest, SourcesPlayAndStopOnTheDevice) {
    AudioSource* s = NewSource();
    s->clip = half;
    s->loop = true;
    s->Play();
    s->PlayOneShot(quarter);
    EXPECT_TRUE(s->IsPlaying());
    s->clip = SoundClip::Silence("other", 2.f);
    s->Play();
    EXPECT_TRUE(s->IsPlaying());
    s->Stop();
    EXPECT_FALSE(s->IsPlaying());
    EXPECT_EQ(Clips(*s), (std::vector<std::string>{"half", "quarter*", "other"}));
}

TEST_F(MixerTest, ClipsLoadedBeforeTheDeviceOpenedStillPlay) {
    AudioSystem::Close();
    auto early = SoundClip::Silence("early", 3.f);
    ASSERT_TRUE(AudioSystem::Open(false));
    AudioSource* s = NewSource();
    s->clip = early;
    s->loop = true;
    s->Play();
    EXPECT_TRUE(s->IsPlaying());
    // After a reopen, the source finds a channel of the new device.
    AudioSystem::Close();
    EXPECT_FALSE(s->IsPlaying());
    ASSERT_TRUE(AudioSystem::Open(false));
    s->Play();
    EXPECT_TRUE(s->IsPlaying());
}

TEST_F(MixerTest, ChannelsGrowWhenBusyAndComeBackFromDestroyedSources) {
    const int start = AudioSystem::ChannelCount();
    std::vector<AudioSource*> sources;
    for (int i = 0; i < start + 8; ++i) {
        sources.push_back(NewSource());
        sources.back()->clip = half;
        sources.back()->loop = true;
        sources.back()->Play();
    }
    for (AudioSource* s : sources) EXPECT_TRUE(s->IsPlaying());
    const int grown = AudioSystem::ChannelCount();
    EXPECT_GE(grown, start + 8);

    // Looping sources that are destroyed give their channels back.
    for (AudioSource* s : sources) world.DestroyImmediate(s->Object());
    for (int i = 0; i < grown; ++i) {
        AudioSource* s = NewSource();
        s->clip = half;
        s->loop = true;
        s->Play();
        EXPECT_TRUE(s->IsPlaying());
        world.DestroyImmediate(s->Object());
    }
    EXPECT_EQ(AudioSystem::ChannelCount(), grown);
}

TEST_F(MixerTest, LongClipsStream) {
    auto song = SoundClip::Silence("song", 25.f);
    ASSERT_TRUE(song->Streamed());
    EXPECT_NEAR(song->Length(), 25.0, 1e-3);
    AudioSource* a = NewSource("a");
    AudioSource* b = NewSource("b");
    a->clip = song;
    a->loop = true;
    a->Play();
    EXPECT_TRUE(a->IsPlaying());
    b->PlayOneShot(SoundClip::Silence("song2", 21.f));
    EXPECT_FALSE(a->IsPlaying());
    // Clips may outlive the device.
    AudioSystem::Close();
    EXPECT_FALSE(a->IsPlaying());
}

// ---- what the mixer plays, read back from SDL's "disk" device -----------------------------------

// A mono 16-bit WAV of a sine wave at `amplitude` (0..1).
std::vector<uint8_t> SineWav(float amplitude, int rate, uint32_t frames) {
    std::vector<uint8_t> b = MakeWav(1, rate, 16, frames);
    uint8_t* data = b.data() + b.size() - frames * 2;
    for (uint32_t i = 0; i < frames; ++i) {
        const auto v = static_cast<int16_t>(
            std::lround(amplitude * 32767 * std::sin(2 * M_PI * 441.0 * i / rate)));
        data[2 * i] = uint8_t(v);
        data[2 * i + 1] = uint8_t(uint16_t(v) >> 8);
    }
    return b;
}

// The disk device writes what it is given, float stereo at 44.1 kHz, to a file as it plays.
class DiskMixerTest : public AudioTest {
  protected:
    void SetUp() override {
        RegisterAudioTypes();
        AudioSystem::Close();
        const char* was = std::getenv("SDL_AUDIODRIVER");
        driver_was_ = was ? was : "";
        file_ = testing::UniqueTempFolder("mix").string() + ".raw";
        std::filesystem::remove(file_);
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", file_.c_str(), 1);
        ASSERT_TRUE(AudioSystem::Open(false));
    }
    void TearDown() override {
        AudioSystem::Close();
        if (driver_was_.empty())
            unsetenv("SDL_AUDIODRIVER");
        else
            setenv("SDL_AUDIODRIVER", driver_was_.c_str(), 1);
        std::filesystem::remove(file_);
    }
    // Closes the device and reads back every frame it played, as (left, right) pairs.
    std::vector<float> Played() {
        AudioSystem::Close();
        std::vector<uint8_t> bytes = ReadFile(file_);
        std::vector<float> out(bytes.size() / sizeof(float));
        std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
        return out;
    }
    // Waits until the device has played `seconds` more of sound, however slowly its thread is
    // scheduled on a busy machine (the disk device writes each buffer as it plays it).
    void Wait(double seconds) const {
        auto played = [this] {
            std::error_code ec;
            const auto size = std::filesystem::file_size(file_, ec);
            return ec ? std::uintmax_t{0} : size;
        };
        const std::uintmax_t target =
            played() + static_cast<std::uintmax_t>(seconds * 44100) * 2 * sizeof(float);
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (played() < target && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The largest |sample| of each block of `frames` stereo frames.
    static std::vector<float> Peaks(const std::vector<float>& pcm, size_t frames) {
        std::vector<float> peaks;
        for (size_t at = 0; at + 2 * frames <= pcm.size(); at += 2 * frames) {
            float peak = 0;
            for (size_t i = at; i < at + 2 * frames; ++i) peak = std::max(peak, std::abs(pcm[i]));
            peaks.push_back(peak);
        }
        return peaks;
    }

    std::string driver_was_, file_;
};

TEST_F(DiskMixerTest, SourcesAreMixedAtTheirVolumeAndAVolumeChangeTakesHoldWhilePlaying) {
    std::string error;
    auto sine = SoundClip::FromBytes(SineWav(0.5f, 22050, 11025), "sine", error);
    ASSERT_NE(sine, nullptr) << error;
    AudioSource* s = NewSource();
    s->clip = sine;
    s->loop = true;
    s->volume = 0.5f;
    s->Play();
    Wait(0.4);
    s->SetVolume(1.f);
    Wait(0.4);
    // A one-shot on a second source adds to the first.
    NewSource("other")->PlayOneShot(sine, 0.5f);
    Wait(0.3);
    const std::vector<float> pcm = Played();
    ASSERT_GT(pcm.size(), 2u * 44100 / 2) << "the disk device wrote too little";

    // The mono clip sounds the same on both sides, resampled to the device's rate.
    for (size_t i = 0; i + 1 < pcm.size(); i += 2) ASSERT_FLOAT_EQ(pcm[i], pcm[i + 1]) << i;
    // Blocks of 10 ms: the loop never falls silent once begun, and the peaks step from
    // 0.5 x 0.5 to 0.5 and then to 0.5 + 0.25 where the one-shot joins, never past it.
    const std::vector<float> peaks = Peaks(pcm, 441);
    size_t first = 0;
    while (first < peaks.size() && peaks[first] < 0.01f) ++first;
    ASSERT_LT(first + 60, peaks.size());
    std::vector<int> levels;  // the levels seen, in order, each once
    for (size_t i = first; i + 1 < peaks.size(); ++i) {
        const float p = peaks[i];
        int level = -1;
        if (std::abs(p - 0.25f) < 0.01f) level = 1;
        if (std::abs(p - 0.5f) < 0.01f) level = 2;
        if (p > 0.51f && p < 0.76f) level = 3;  // the one-shot's phase against the loop's
        // A block that holds a volume ramp lies between two levels.
        if (level < 0 && p > 0.25f && p < 0.5f) continue;
        ASSERT_GE(level, 0) << "block " << i << " peaks at " << p;
        if (levels.empty() || levels.back() != level) levels.push_back(level);
    }
    EXPECT_EQ(levels, (std::vector<int>{1, 2, 3}));
}

TEST_F(DiskMixerTest, MusicStreamsWithoutClippingAndStopEndsIt) {
    std::string error;
    auto music = SoundClip::FromBytes(ReadFile(kContent + "/music/offshore.ogg"), "m", error);
    ASSERT_NE(music, nullptr) << error;
    ASSERT_TRUE(music->Streamed());
    AudioSource* s = NewSource();
    s->clip = music;
    s->Play();
    Wait(1.0);
    EXPECT_TRUE(s->IsPlaying());
    s->Stop();
    EXPECT_FALSE(s->IsPlaying());
    Wait(0.2);
    const std::vector<float> pcm = Played();
    const std::vector<float> peaks = Peaks(pcm, 4410);
    ASSERT_GE(peaks.size(), 8u);
    size_t sounding = 0, clipped = 0;
    for (float p : peaks) {
        sounding += p > 0.01f;
        clipped += p >= 1.f;
    }
    // The track fades in over its first half second; after the stop the device plays silence.
    EXPECT_GE(sounding, 5u);
    EXPECT_EQ(clipped, 0u);
    EXPECT_LT(peaks.back(), 1e-6f);
}

// Long tracks loaded from the asset area hold no bytes until they play and give them up when
// another track takes the stream: each plays again from its file, and a file gone by then is a
// track that cannot play, said once, not a crash.
TEST_F(DiskMixerTest, TracksFromTheAssetAreaAreReadAgainWhenTheyPlay) {
    const std::filesystem::path area = testing::UniqueTempFolder("tracks");
    std::filesystem::create_directories(area / "music");
    for (const char* track : {"offshore", "lucid_dream"})
        std::filesystem::copy_file(kContent + "/music/" + track + ".ogg",
                                   area / "music" / (std::string(track) + ".ogg"),
                                   std::filesystem::copy_options::overwrite_existing);
    ASSERT_TRUE(StreamingAssets::Initialize(area.string()));
    std::string error;
    auto first = SoundClip::FromAsset("music/offshore.ogg", error);
    ASSERT_NE(first, nullptr) << error;
    auto second = SoundClip::FromAsset("music/lucid_dream.ogg", error);
    ASSERT_NE(second, nullptr) << error;
    ASSERT_TRUE(first->Streamed());
    EXPECT_EQ(first->Name(), "offshore");
    EXPECT_GT(first->Length(), 60.f);

    AudioSource* s = NewSource();
    auto play = [&](const std::shared_ptr<SoundClip>& clip, double seconds) {
        s->clip = clip;
        s->Play();
        Wait(seconds);
    };
    play(first, 0.3);
    play(second, 0.3);
    play(first, 1.0);  // the first track again, after it gave up its bytes
    EXPECT_TRUE(s->IsPlaying());
    {
        LogCapture log;
        play(second, 0.1);
        std::filesystem::remove(area / "music/offshore.ogg");
        play(first, 0.1);
        EXPECT_EQ(log.Count(Log::Level::Warn, "cannot play offshore"), 1u);
    }
    s->Stop();
    StreamingAssets::Shutdown();
    std::filesystem::remove_all(area);
    // The first track sounded in its second turn (it fades in over half a second).
    const std::vector<float> peaks = Peaks(Played(), 4410);
    ASSERT_GE(peaks.size(), 14u);
    size_t sounding = 0;
    for (size_t i = 9; i < 14; ++i) sounding += peaks[i] > 0.01f;
    EXPECT_GE(sounding, 4u);
}

}  // namespace
}  // namespace pw
