#include "engine/audio/audio.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/io/streaming_assets.h"
#include "engine/scene/asset_database.h"
#include "engine/scene/registry.h"
#include "engine/scene/scene.h"

namespace pw {

struct SoundClip::Impl {
    Mix_Chunk* chunk = nullptr;
    uint64_t chunk_generation = 0;
    Mix_Music* music = nullptr;
    uint64_t music_generation = 0;
    // The device generation on which decoding failed (0: none), so it is not tried every play.
    uint64_t chunk_failed = 0;
    uint64_t music_failed = 0;

    ~Impl() {
        if (chunk) Mix_FreeChunk(chunk);
        if (music) Mix_FreeMusic(music);
    }
};

namespace {

constexpr int kFirstChannels = 32;
constexpr int kChannelStep = 16;
constexpr int kMaxChannels = 256;
constexpr double kForever = std::numeric_limits<double>::infinity();

// ---- reading the length of a sound from its own header ------------------------------------------

struct SoundInfo {
    int frequency = 0;
    int channels = 0;
    double seconds = 0;
};

uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t Le64(const uint8_t* p) {
    return static_cast<uint64_t>(Le32(p)) | (static_cast<uint64_t>(Le32(p + 4)) << 32);
}

bool ParseWav(const std::vector<uint8_t>& b, SoundInfo& info, std::string& error) {
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 ||
        std::memcmp(b.data() + 8, "WAVE", 4) != 0) {
        error = "not a WAV file";
        return false;
    }
    bool have_fmt = false;
    uint16_t tag = 0, block_align = 0;
    uint32_t byte_rate = 0, fact_frames = 0;
    bool have_fact = false;
    size_t pos = 12;
    while (pos + 8 <= b.size()) {
        const uint8_t* h = b.data() + pos;
        uint64_t size = Le32(h + 4);
        size_t body = pos + 8;
        // A writer that streamed the file may leave the data size unfinished: take what is there.
        uint64_t avail = std::min<uint64_t>(size, b.size() - body);
        if (std::memcmp(h, "fmt ", 4) == 0) {
            if (avail < 16) break;
            tag = Le16(b.data() + body);
            info.channels = Le16(b.data() + body + 2);
            info.frequency = static_cast<int>(Le32(b.data() + body + 4));
            byte_rate = Le32(b.data() + body + 8);
            block_align = Le16(b.data() + body + 12);
            have_fmt = true;
        } else if (std::memcmp(h, "fact", 4) == 0 && avail >= 4) {
            fact_frames = Le32(b.data() + body);
            have_fact = true;
        } else if (std::memcmp(h, "data", 4) == 0) {
            if (!have_fmt || info.frequency <= 0 || info.channels <= 0) {
                error = "WAV data before a usable format chunk";
                return false;
            }
            const bool linear = tag == 1 || tag == 3 || tag == 0xFFFE;
            if (linear && block_align > 0) {
                info.seconds = static_cast<double>(avail / block_align) / info.frequency;
            } else if (have_fact) {
                info.seconds = static_cast<double>(fact_frames) / info.frequency;
            } else if (byte_rate > 0) {
                info.seconds = static_cast<double>(avail) / byte_rate;
            } else {
                error = "WAV format without a byte rate";
                return false;
            }
            return true;
        }
        pos = body + size + (size & 1);  // chunks are padded to an even size
    }
    error = "WAV file without a data chunk";
    return false;
}

// Ogg Vorbis: the sample rate comes from the identification header (the first packet of the first
// page); the number of samples is the granule position of the stream's last page.
bool ParseOgg(const std::vector<uint8_t>& b, SoundInfo& info, std::string& error) {
    auto is_page = [&](size_t p) {
        return p + 27 <= b.size() && std::memcmp(b.data() + p, "OggS", 4) == 0 && b[p + 4] == 0;
    };
    if (!is_page(0)) {
        error = "not an Ogg file";
        return false;
    }
    const uint8_t nseg0 = b[26];
    const size_t packet0 = 27 + nseg0;
    if (packet0 + 30 > b.size() || b[packet0] != 1 ||
        std::memcmp(b.data() + packet0 + 1, "vorbis", 6) != 0) {
        error = "Ogg file without a Vorbis stream";
        return false;
    }
    const uint32_t serial = Le32(b.data() + 14);
    info.channels = b[packet0 + 11];
    info.frequency = static_cast<int>(Le32(b.data() + packet0 + 12));
    if (info.channels <= 0 || info.frequency <= 0) {
        error = "Vorbis header with no channels or no sample rate";
        return false;
    }
    int64_t last_granule = -1;
    size_t p = 0;
    while (p + 27 <= b.size()) {
        if (!is_page(p)) {
            // Damaged bytes: look for the next page.
            ++p;
            continue;
        }
        const uint8_t nseg = b[p + 26];
        if (p + 27 + nseg > b.size()) break;
        size_t body = 0;
        for (uint8_t i = 0; i < nseg; ++i) body += b[p + 27 + i];
        const size_t next = p + 27 + nseg + body;
        if (next > b.size()) break;  // a cut-off last page does not count
        const int64_t granule = static_cast<int64_t>(Le64(b.data() + p + 6));
        if (Le32(b.data() + p + 14) == serial && granule != -1) last_granule = granule;
        p = next;
    }
    if (last_granule < 0) {
        error = "Ogg Vorbis stream without audio pages";
        return false;
    }
    info.seconds = static_cast<double>(last_granule) / info.frequency;
    return true;
}

bool ParseSound(const std::vector<uint8_t>& b, SoundInfo& info, std::string& error) {
    if (b.size() >= 4 && std::memcmp(b.data(), "OggS", 4) == 0) return ParseOgg(b, info, error);
    if (b.size() >= 4 && std::memcmp(b.data(), "RIFF", 4) == 0) return ParseWav(b, info, error);
    error = "not a WAV or Ogg Vorbis sound";
    return false;
}

// ---- the back end -----------------------------------------------------------------------------

struct ChannelUse {
    uint64_t dedicated = 0;  // the source that plays on this channel, 0 for the shared pool
    uint64_t one_shot = 0;   // the source of the one-shot playing (or last played) here
    std::shared_ptr<SoundClip> clip;  // keeps the samples alive while the channel plays them
};

struct State {
    // Guards the back end, its channel table and the clips' decoded data. Clips may be decoded on
    // a background scene load while the main thread plays.
    std::recursive_mutex mutex;
    bool mixer = false;
    bool we_started_sdl_audio = false;
    uint64_t generation = 1;  // grows at every open and close, so stale channels are never used
    int frequency = 0;
    int channels = 0;
    int bytes_per_sample = 0;
    std::vector<ChannelUse> table;
    uint64_t stream_owner = 0;   // the source the mixer's one stream plays for
    uint64_t stream_serial = 0;  // grows with every start of a long clip, on any back end
    std::shared_ptr<SoundClip> stream_clip;
    bool warned_full = false;

    AudioSystem::PlayObserver observer;
    uint64_t play_count = 0;
};

// Never destroyed: sources and clips may go away during static destruction.
State& S() {
    static State* s = new State;
    return *s;
}

double SteadySeconds() {
    static const auto start = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int MixVolume(float v) {
    return static_cast<int>(std::lround(Clamp01(v) * MIX_MAX_VOLUME));
}

// Decoded samples for the open device, decoded on first use; nullptr when the mixer is closed or
// cannot decode them (`error` says why the first time, for one log line per device).
Mix_Chunk* ChunkFor(SoundClip::Impl& impl, const std::vector<uint8_t>& bytes, std::string& error) {
    State& s = S();
    if (!s.mixer) return nullptr;
    if (impl.chunk && impl.chunk_generation == s.generation) return impl.chunk;
    if (impl.chunk_failed == s.generation) return nullptr;
    if (impl.chunk) Mix_FreeChunk(impl.chunk);
    impl.chunk = nullptr;
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    // Closed here: the mixer does not close it on every failure.
    impl.chunk = rw ? Mix_LoadWAV_RW(rw, 0) : nullptr;
    if (rw) SDL_RWclose(rw);
    if (!impl.chunk) {
        error = Mix_GetError();
        impl.chunk_failed = s.generation;
        return nullptr;
    }
    impl.chunk_generation = s.generation;
    return impl.chunk;
}

Mix_Music* MusicFor(SoundClip::Impl& impl, const std::vector<uint8_t>& bytes, std::string& error) {
    State& s = S();
    if (!s.mixer) return nullptr;
    if (impl.music && impl.music_generation == s.generation) return impl.music;
    if (impl.music_failed == s.generation) return nullptr;
    if (impl.music) Mix_FreeMusic(impl.music);
    impl.music = nullptr;
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    impl.music = rw ? Mix_LoadMUS_RW(rw, 1) : nullptr;
    if (!impl.music) {
        error = Mix_GetError();
        impl.music_failed = s.generation;
        return nullptr;
    }
    impl.music_generation = s.generation;
    return impl.music;
}

// A free channel of the shared pool, growing the pool when every channel is busy; -1 at the cap.
int FreeChannel() {
    State& s = S();
    for (size_t i = 0; i < s.table.size(); ++i) {
        if (s.table[i].dedicated == 0 && !Mix_Playing(static_cast<int>(i))) {
            s.table[i].clip.reset();
            return static_cast<int>(i);
        }
    }
    const int have = static_cast<int>(s.table.size());
    if (have >= kMaxChannels) {
        if (!s.warned_full) {
            Log::Warn("audio: all " + std::to_string(have) + " sound channels are busy; sounds " +
                      "are dropped until one is free");
            s.warned_full = true;
        }
        return -1;
    }
    const int want = std::min(have + kChannelStep, kMaxChannels);
    Mix_AllocateChannels(want);
    s.table.resize(static_cast<size_t>(want));
    return have;
}

}  // namespace

// ---- SoundClip ----------------------------------------------------------------------------------

SoundClip::SoundClip() : impl_(std::make_unique<Impl>()) {}

SoundClip::~SoundClip() {
    std::lock_guard lock(S().mutex);
    impl_.reset();
}

std::shared_ptr<SoundClip> SoundClip::Decode(std::shared_ptr<SoundClip> clip, std::string& why) {
    SoundInfo info;
    // A sound whose header gives its length is decoded by its first play: a scene names many
    // sounds, and most play late or never.
    if (ParseSound(clip->bytes_, info, why)) {
        clip->frequency_ = info.frequency;
        clip->channels_ = info.channels;
        clip->length_ = static_cast<float>(info.seconds);
        clip->streamed_ = info.seconds >= kStreamFromSeconds;
        return clip;
    }
    State& s = S();
    std::lock_guard lock(s.mutex);
    if (!s.mixer) return nullptr;

    // A format only the mixer knows: decoded now, for its length and to know that it plays.
    std::string mix_error;
    Mix_Chunk* chunk = ChunkFor(*clip->impl_, clip->bytes_, mix_error);
    if (!chunk) return nullptr;
    const int frame_bytes = s.frequency * s.channels * s.bytes_per_sample;
    if (frame_bytes > 0) clip->length_ = static_cast<float>(double(chunk->alen) / frame_bytes);
    // Described as the device plays it.
    clip->frequency_ = s.frequency;
    clip->channels_ = s.channels;
    return clip;
}

bool SoundClip::Decoded() const {
    State& s = S();
    std::lock_guard lock(s.mutex);
    if (!s.mixer) return false;
    return streamed_ ? impl_->music && impl_->music_generation == s.generation
                     : impl_->chunk && impl_->chunk_generation == s.generation;
}

std::shared_ptr<SoundClip> SoundClip::FromBytes(const std::vector<uint8_t>& bytes,
                                                const std::string& name, std::string& error) {
    std::string why = "the file is empty";
    std::shared_ptr<SoundClip> clip;
    if (!bytes.empty()) {
        clip.reset(new SoundClip());
        clip->name_ = name;
        clip->bytes_ = bytes;
        clip = Decode(std::move(clip), why);
    }
    if (!clip) error = "sound " + name + ": " + why;
    return clip;
}

std::shared_ptr<SoundClip> SoundClip::Silence(const std::string& name, float seconds,
                                              int frequency) {
    if (frequency <= 0) frequency = 44100;
    const double len = std::isfinite(seconds) ? std::max(0.0, double(seconds)) : 0.0;
    const uint32_t frames = static_cast<uint32_t>(std::max(1.0, std::round(len * frequency)));
    const uint32_t data = frames * 2;
    std::vector<uint8_t> b;
    auto put = [&b](const char* four) { b.insert(b.end(), four, four + 4); };
    auto u16 = [&b](uint32_t v) {
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(v >> 8));
    };
    auto u32 = [&](uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    put("RIFF");
    u32(36 + data);
    put("WAVE");
    put("fmt ");
    u32(16);
    u16(1);  // PCM
    u16(1);  // mono
    u32(static_cast<uint32_t>(frequency));
    u32(static_cast<uint32_t>(frequency) * 2);
    u16(2);
    u16(16);
    put("data");
    u32(data);
    b.resize(b.size() + data, 0);
    std::string error;
    auto clip = FromBytes(b, name, error);
    if (!clip) Log::Error("audio: could not make a silent clip: " + error);
    return clip;
}

// ---- AudioSystem --------------------------------------------------------------------------------

bool AudioSystem::Open(bool silent) {
    Close();
    State& s = S();
    std::lock_guard lock(s.mutex);
    if (silent) return true;
    if (!SDL_WasInit(SDL_INIT_AUDIO)) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            Log::Warn(std::string("audio: no sound device (") + SDL_GetError() +
                      "); playing silently");
            return false;
        }
        s.we_started_sdl_audio = true;
    }
    if (Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) != 0) {
        Log::Warn(std::string("audio: the mixer could not open the sound device (") +
                  Mix_GetError() + "); playing silently");
        if (s.we_started_sdl_audio) SDL_QuitSubSystem(SDL_INIT_AUDIO);
        s.we_started_sdl_audio = false;
        return false;
    }
    int frequency = 0, channels = 0;
    Uint16 format = 0;
    Mix_QuerySpec(&frequency, &format, &channels);
    s.frequency = frequency;
    s.channels = channels;
    s.bytes_per_sample = SDL_AUDIO_BITSIZE(format) / 8;
    Mix_AllocateChannels(kFirstChannels);
    s.table.assign(kFirstChannels, ChannelUse{});
    s.stream_owner = 0;
    s.warned_full = false;
    ++s.generation;
    s.mixer = true;
    return true;
}

void AudioSystem::Close() {
    State& s = S();
    std::lock_guard lock(s.mutex);
    if (!s.mixer) return;
    Mix_HaltChannel(-1);
    Mix_HaltMusic();
    s.table.clear();
    s.stream_owner = 0;
    s.stream_clip.reset();
    Mix_CloseAudio();
    if (s.we_started_sdl_audio) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    s.we_started_sdl_audio = false;
    s.mixer = false;
    ++s.generation;
}

bool AudioSystem::MixerOpen() {
    std::lock_guard lock(S().mutex);
    return S().mixer;
}

int AudioSystem::ChannelCount() {
    std::lock_guard lock(S().mutex);
    return static_cast<int>(S().table.size());
}

AudioSystem::PlayObserver AudioSystem::SetPlayObserver(PlayObserver observer) {
    std::lock_guard lock(S().mutex);
    std::swap(S().observer, observer);
    return observer;
}

uint64_t AudioSystem::PlayCount() {
    std::lock_guard lock(S().mutex);
    return S().play_count;
}

// ---- AudioSource --------------------------------------------------------------------------------

AudioSource::AudioSource(const AudioSource& o)
    : Component(o), clip(o.clip), volume(o.volume), loop(o.loop), playOnAwake(o.playOnAwake) {}

AudioSource::~AudioSource() {
    Stop();
    ReleaseChannel();
}

double AudioSource::Now() const {
    World* w = nullptr;
    if (Object() && Object()->GetScene()) w = Object()->GetScene()->GetWorld();
    if (!w) w = World::Current();
    return w ? w->Time() : SteadySeconds();
}

void AudioSource::Record(const SoundClip& c, bool one_shot, float effective_volume) {
    PlayRecord rec{c.Name(), one_shot, Now(), effective_volume};
    if (history_.size() >= kHistoryLimit)
        history_.erase(history_.begin(), history_.begin() + (history_.size() - kHistoryLimit + 1));
    history_.push_back(rec);
    AudioSystem::PlayObserver observer;
    {
        std::lock_guard lock(S().mutex);
        ++S().play_count;
        observer = S().observer;
    }
    if (observer) observer(*this, rec);
}

void AudioSource::Play() {
    StopOwn();
    if (!clip) return;
    if (!IsActiveAndEnabled()) {
        Log::Warn("audio: " + (Object() ? Object()->Name() : std::string("a source")) +
                  " is not active and enabled and cannot play " + clip->Name());
        return;
    }
    playing_ = clip;
    playing_loop_ = loop;
    started_ = Now();
    ends_ = loop ? kForever : started_ + clip->Length();
    mixer_play_ = false;
    const float v = Clamp01(volume);

    State& s = S();
    {
        std::lock_guard lock(s.mutex);
        if (clip->Streamed()) stream_serial_ = ++s.stream_serial;
        if (s.mixer) {
            std::string error;
            if (clip->Streamed()) {
                if (Mix_Music* m = MusicFor(*clip->impl_, clip->bytes_, error)) {
                    Mix_HaltMusic();
                    Mix_VolumeMusic(MixVolume(v));
                    if (Mix_PlayMusic(m, loop ? -1 : 0) == 0) {
                        s.stream_owner = InstanceId();
                        s.stream_clip = clip;
                        on_stream_ = true;
                        mixer_play_ = true;
                    } else {
                        error = Mix_GetError();
                    }
                }
            } else if (Mix_Chunk* chunk = ChunkFor(*clip->impl_, clip->bytes_, error)) {
                if (channel_ < 0 || device_generation_ != s.generation) {
                    channel_ = FreeChannel();
                    device_generation_ = s.generation;
                    if (channel_ >= 0)
                        s.table[static_cast<size_t>(channel_)].dedicated = InstanceId();
                }
                if (channel_ >= 0) {
                    // A channel keeps its volume from the last play: set it every time.
                    Mix_Volume(channel_, MixVolume(v));
                    if (Mix_PlayChannel(channel_, chunk, loop ? -1 : 0) >= 0) {
                        s.table[static_cast<size_t>(channel_)].clip = clip;
                        mixer_play_ = true;
                    } else {
                        error = Mix_GetError();
                    }
                }
            }
            if (!error.empty()) Log::Warn("audio: cannot play " + clip->Name() + ": " + error);
            mixer_started_ = SteadySeconds();
            stream_stop_at_ = kForever;
        }
    }
    applied_volume_ = v;
    Record(*clip, false, v);
}

void AudioSource::PlayOneShot(const std::shared_ptr<SoundClip>& c, float volumeScale) {
    if (!c) {
        Log::Warn("audio: PlayOneShot on " +
                  (Object() ? Object()->Name() : std::string("a source")) + " without a clip");
        return;
    }
    if (!IsActiveAndEnabled()) {
        Log::Warn("audio: " + (Object() ? Object()->Name() : std::string("a source")) +
                  " is not active and enabled and cannot play " + c->Name());
        return;
    }
    const float v = Clamp01(volume * volumeScale);
    State& s = S();
    {
        std::lock_guard lock(s.mutex);
        if (c->Streamed()) ++s.stream_serial;
        if (s.mixer) {
            std::string error;
            if (c->Streamed()) {
                if (Mix_Music* m = MusicFor(*c->impl_, c->bytes_, error)) {
                    Mix_HaltMusic();
                    Mix_VolumeMusic(MixVolume(v));
                    if (Mix_PlayMusic(m, 0) == 0) {
                        // The stream now plays for no source's own playback.
                        s.stream_owner = 0;
                        s.stream_clip = c;
                    }
                }
            } else if (Mix_Chunk* chunk = ChunkFor(*c->impl_, c->bytes_, error)) {
                const int ch = FreeChannel();
                if (ch >= 0) {
                    Mix_Volume(ch, MixVolume(v));
                    if (Mix_PlayChannel(ch, chunk, 0) >= 0) {
                        s.table[static_cast<size_t>(ch)].one_shot = InstanceId();
                        s.table[static_cast<size_t>(ch)].clip = c;
                    }
                }
            }
            if (!error.empty()) Log::Warn("audio: cannot play " + c->Name() + ": " + error);
        }
    }
    Record(*c, true, v);
}

void AudioSource::StopOwn() {
    playing_.reset();
    mixer_play_ = false;
    State& s = S();
    std::lock_guard lock(s.mutex);
    const bool stream = on_stream_;
    on_stream_ = false;
    if (!s.mixer) return;
    if (channel_ >= 0 && device_generation_ == s.generation) Mix_HaltChannel(channel_);
    if (stream && s.stream_owner == InstanceId()) {
        Mix_HaltMusic();
        s.stream_owner = 0;
        s.stream_clip.reset();
    }
}

void AudioSource::Stop() {
    StopOwn();
    State& s = S();
    std::lock_guard lock(s.mutex);
    if (!s.mixer) return;
    for (size_t i = 0; i < s.table.size(); ++i) {
        if (s.table[i].one_shot != InstanceId()) continue;
        if (Mix_Playing(static_cast<int>(i))) Mix_HaltChannel(static_cast<int>(i));
        s.table[i].one_shot = 0;
    }
}

bool AudioSource::IsPlaying() const {
    if (!playing_) return false;
    State& s = S();
    if (mixer_play_) {
        std::lock_guard lock(s.mutex);
        if (!s.mixer) return false;
        if (on_stream_) return s.stream_owner == InstanceId() && Mix_PlayingMusic();
        return channel_ >= 0 && device_generation_ == s.generation && Mix_Playing(channel_);
    }
    if (playing_->Streamed()) {
        // Another long clip has taken the one stream over.
        std::lock_guard lock(s.mutex);
        if (stream_serial_ != s.stream_serial) return false;
    }
    const double now = Now();
    // A clock that went back belongs to another world: the play is over.
    return now >= started_ && now < ends_;
}

void AudioSource::SetVolume(float v) {
    volume = v;
    if (!mixer_play_) return;
    std::lock_guard lock(S().mutex);
    if (!S().mixer) return;
    applied_volume_ = Clamp01(v);
    if (on_stream_) {
        if (S().stream_owner == InstanceId()) Mix_VolumeMusic(MixVolume(applied_volume_));
    } else if (channel_ >= 0 && device_generation_ == S().generation) {
        Mix_Volume(channel_, MixVolume(applied_volume_));
    }
}

void AudioSource::SetLoop(bool l) {
    loop = l;
    if (l || !playing_ || !playing_loop_) return;
    playing_loop_ = false;
    const double len = playing_->Length();
    if (len <= 0) {
        ends_ = started_;
    } else {
        const double passes = std::floor((Now() - started_) / len) + 1;
        ends_ = started_ + passes * len;
    }
    if (!mixer_play_) return;
    std::lock_guard lock(S().mutex);
    if (!S().mixer) return;
    const double played = SteadySeconds() - mixer_started_;
    const double left = len > 0 ? len - std::fmod(played, len) : 0;
    if (on_stream_) {
        stream_stop_at_ = SteadySeconds() + left;
    } else if (channel_ >= 0 && device_generation_ == S().generation) {
        Mix_ExpireChannel(channel_, std::max(1, static_cast<int>(std::lround(left * 1000))));
    }
}

void AudioSource::OnEnable() {
    if (playOnAwake && clip) Play();
}

void AudioSource::Update() {
    if (!mixer_play_) return;
    if (Clamp01(volume) != applied_volume_) SetVolume(volume);
    if (on_stream_ && SteadySeconds() >= stream_stop_at_) {
        std::lock_guard lock(S().mutex);
        if (S().mixer && S().stream_owner == InstanceId()) Mix_HaltMusic();
        stream_stop_at_ = kForever;
    }
}

void AudioSource::OnDisable() {
    Stop();
}

void AudioSource::OnDestroy() {
    Stop();
    ReleaseChannel();
}

void AudioSource::ReleaseChannel() {
    State& s = S();
    std::lock_guard lock(s.mutex);
    if (s.mixer && channel_ >= 0 && device_generation_ == s.generation &&
        static_cast<size_t>(channel_) < s.table.size() &&
        s.table[static_cast<size_t>(channel_)].dedicated == InstanceId()) {
        s.table[static_cast<size_t>(channel_)].dedicated = 0;
    }
    channel_ = -1;
}

// ---- registration -------------------------------------------------------------------------------

void RegisterAudioTypes() {
    static std::once_flag once;
    std::call_once(once, [] {
        ComponentRegistry::Global()
            .Register<AudioSource>("AudioSource")
            .Field("clip", &AudioSource::clip)
            .Field("volume", &AudioSource::volume)
            .Field("loop", &AudioSource::loop)
            .Field("playOnAwake", &AudioSource::playOnAwake)
            .Method("Play", &AudioSource::Play)
            .Method("Stop", &AudioSource::Stop);
        AssetDatabase::Global().RegisterLoader<SoundClip>(
            [](AssetDatabase&, const std::string& path,
               std::string& error) -> std::shared_ptr<SoundClip> {
                std::vector<uint8_t> bytes;
                if (!StreamingAssets::ReadAll(path, bytes)) {
                    error = "sound " + path + ": the file cannot be read";
                    return nullptr;
                }
                // Clips are named after their file, without folder or extension.
                std::string name = path.substr(path.find_last_of('/') + 1);
                if (size_t dot = name.find_last_of('.'); dot != std::string::npos && dot > 0)
                    name.resize(dot);
                std::string why;
                auto clip = SoundClip::FromBytes(bytes, name, why);
                // Say which file, not only which clip name.
                const std::string prefix = "sound " + name + ": ";
                if (!clip)
                    error = "sound " + path + ": " +
                            (why.rfind(prefix, 0) == 0 ? why.substr(prefix.size()) : why);
                return clip;
            });
    });
}

}  // namespace pw
