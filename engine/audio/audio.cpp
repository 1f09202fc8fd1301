#include "engine/audio/audio.h"

#include <SDL.h>
#include <vorbis/vorbisfile.h>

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
    // A short clip's samples in the device's format (float, interleaved), made at its first play
    // on a device; shared with the voices that play them, so a clip may go while it still sounds.
    std::shared_ptr<const std::vector<float>> pcm;
    uint64_t pcm_generation = 0;
    // A streamed Ogg clip is decoded as it plays: the device on which it was first opened.
    uint64_t opened_generation = 0;
    // The device generation on which decoding failed (0: none), so it is not tried every play.
    uint64_t failed_generation = 0;
};

namespace {

constexpr int kFirstChannels = 32;
constexpr int kChannelStep = 16;
constexpr int kMaxChannels = 256;
constexpr double kForever = std::numeric_limits<double>::infinity();

// ---- Ogg Vorbis through libvorbisfile, from bytes in memory
// ---------------------------------------

struct MemoryFile {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t pos = 0;
};

size_t MemoryRead(void* out, size_t size, size_t count, void* source) {
    auto& f = *static_cast<MemoryFile*>(source);
    if (size == 0) return 0;
    const size_t n = std::min(count, (f.size - f.pos) / size);
    std::memcpy(out, f.data + f.pos, n * size);
    f.pos += n * size;
    return n;
}

// Seeking and telling for a file of either kind: a position within `size`.
template <class File>
int SeekIn(void* source, ogg_int64_t offset, int whence) {
    auto& f = *static_cast<File*>(source);
    const int64_t base = whence == SEEK_SET   ? 0
                         : whence == SEEK_CUR ? static_cast<int64_t>(f.pos)
                                              : static_cast<int64_t>(f.size);
    const int64_t to = base + offset;
    if (to < 0 || to > static_cast<int64_t>(f.size)) return -1;
    f.pos = static_cast<decltype(f.pos)>(to);
    return 0;
}

template <class File>
long TellIn(void* source) {
    return static_cast<long>(static_cast<File*>(source)->pos);
}

// A long file of which only its first and its last bytes were read: reading anywhere between
// finds nothing, as at the end of a file.
struct EndsFile {
    const std::vector<uint8_t>* head = nullptr;
    const std::vector<uint8_t>* tail = nullptr;
    uint64_t size = 0;
    uint64_t pos = 0;
};

size_t EndsRead(void* out, size_t size, size_t count, void* source) {
    auto& f = *static_cast<EndsFile*>(source);
    if (size == 0) return 0;
    const uint64_t tail_start = f.size - f.tail->size();
    const uint8_t* from = nullptr;
    uint64_t left = 0;
    if (f.pos < f.head->size()) {
        from = f.head->data() + f.pos;
        left = f.head->size() - f.pos;
    } else if (f.pos >= tail_start && f.pos < f.size) {
        from = f.tail->data() + (f.pos - tail_start);
        left = f.size - f.pos;
    }
    const size_t n = static_cast<size_t>(std::min<uint64_t>(count, left / size));
    if (n) std::memcpy(out, from, n * size);
    f.pos += n * size;
    return n;
}

// An open Vorbis stream over bytes the caller keeps alive. Not movable: the decoder points at
// its source.
struct OggReader {
    MemoryFile file;
    OggVorbis_File vf;
    bool open = false;
    int channels = 0;
    int frequency = 0;

    std::string problem;  // why the stream cannot be read; empty when it can

    explicit OggReader(const std::vector<uint8_t>& bytes) : file{bytes.data(), bytes.size(), 0} {
        Open(&file, {MemoryRead, SeekIn<MemoryFile>, nullptr, TellIn<MemoryFile>});
    }
    // Over a long file's two ends, which the caller keeps alive.
    explicit OggReader(EndsFile& ends) {
        Open(&ends, {EndsRead, SeekIn<EndsFile>, nullptr, TellIn<EndsFile>});
    }
    ~OggReader() {
        if (open) ov_clear(&vf);
    }
    OggReader(const OggReader&) = delete;
    OggReader& operator=(const OggReader&) = delete;

    void Open(void* source, const ov_callbacks& callbacks) {
        const int r = ov_open_callbacks(source, &vf, nullptr, 0, callbacks);
        if (r != 0) {
            problem = r == OV_ENOTVORBIS ? "Ogg file without a Vorbis stream"
                                         : "not a complete Ogg Vorbis stream";
            return;
        }
        open = true;
        const vorbis_info* info = ov_info(&vf, -1);
        channels = info ? info->channels : 0;
        frequency = info ? static_cast<int>(info->rate) : 0;
        if (channels <= 0 || frequency <= 0)
            problem = "Vorbis header with no channels or no sample rate";
    }

    // Up to `frames` more frames, interleaved, appended to `out`. 0 at the end of the stream (or
    // where a later part of a chained file changes the format), -1 on damaged data that cannot be
    // read past.
    long Read(int frames, std::vector<float>& out) {
        for (;;) {
            float** planes = nullptr;
            int link = 0;
            const long got = ov_read_float(&vf, &planes, frames, &link);
            if (got == OV_HOLE) continue;  // a gap in the pages: the decoder picks up after it
            if (got <= 0) return got < 0 ? -1 : 0;
            const vorbis_info* info = ov_info(&vf, link);
            if (!info || info->channels != channels || info->rate != frequency) return 0;
            const size_t at = out.size();
            out.resize(at + static_cast<size_t>(got) * static_cast<size_t>(channels));
            for (long i = 0; i < got; ++i)
                for (int c = 0; c < channels; ++c)
                    out[at + static_cast<size_t>(i) * channels + c] = planes[c][i];
            return got;
        }
    }
};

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

// SDL reads WAV files only whole, so the length of one comes from its chunks here: the format
// chunk and the size of the data chunk.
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

// Ogg Vorbis: the format from the identification header, the length from the last page's sample
// position, which the decoder finds by seeking from the end (a cut-off file keeps the length of
// its whole pages).
bool ParseOgg(OggReader& reader, SoundInfo& info, std::string& error) {
    if (!reader.problem.empty()) {
        error = reader.problem;
        return false;
    }
    const double seconds = ov_time_total(&reader.vf, -1);
    if (!(seconds >= 0)) {
        error = "Ogg Vorbis stream without audio pages";
        return false;
    }
    info.channels = reader.channels;
    info.frequency = reader.frequency;
    info.seconds = seconds;
    return true;
}

// The same from a long file's first and last bytes alone, which is where a single Vorbis stream
// keeps its format and its length. False when they do not suffice (chained streams, damage): the
// caller then reads the whole file.
bool ParseOggEnds(const std::vector<uint8_t>& head, const std::vector<uint8_t>& tail, uint64_t size,
                  SoundInfo& info) {
    EndsFile file{&head, &tail, size, 0};
    OggReader reader(file);
    std::string ignored;
    return reader.open && ov_streams(&reader.vf) == 1 && ParseOgg(reader, info, ignored);
}

bool IsOgg(const std::vector<uint8_t>& b) {
    return b.size() >= 4 && std::memcmp(b.data(), "OggS", 4) == 0;
}

bool ParseSound(const std::vector<uint8_t>& b, SoundInfo& info, std::string& error) {
    if (IsOgg(b)) {
        OggReader reader(b);
        return ParseOgg(reader, info, error);
    }
    if (b.size() >= 4 && std::memcmp(b.data(), "RIFF", 4) == 0) return ParseWav(b, info, error);
    error = "not a WAV or Ogg Vorbis sound";
    return false;
}

// ---- the mixer
// ------------------------------------------------------------------------------------

// A clip decoded as it plays: the Vorbis decoder and SDL's converter to the device's format.
struct Stream {
    OggReader reader;
    SDL_AudioStream* convert = nullptr;
    bool input_done = false;  // the decoder has nothing more to give (and is not looping)
    bool read_since_start = false;
    std::vector<float> decoded;

    Stream(const std::vector<uint8_t>& bytes, int device_frequency, int device_channels,
           std::string& error)
        : reader(bytes) {
        if (!reader.problem.empty()) {
            error = reader.problem;
            return;
        }
        convert =
            SDL_NewAudioStream(AUDIO_F32SYS, static_cast<Uint8>(reader.channels), reader.frequency,
                               AUDIO_F32SYS, static_cast<Uint8>(device_channels), device_frequency);
        if (!convert) error = SDL_GetError();
    }
    ~Stream() {
        if (convert) SDL_FreeAudioStream(convert);
    }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // Decodes until `bytes` of converted samples are ready or the stream has ended; at its end a
    // looping stream starts over.
    void Fill(int bytes, bool loop) {
        while (!input_done && SDL_AudioStreamAvailable(convert) < bytes) {
            decoded.clear();
            const long got = reader.Read(1024, decoded);
            if (got > 0) {
                read_since_start = true;
                SDL_AudioStreamPut(convert, decoded.data(),
                                   static_cast<int>(decoded.size() * sizeof(float)));
                continue;
            }
            // A stream that gives nothing right after starting over would loop forever.
            if (got == 0 && loop && read_since_start && ov_pcm_seek(&reader.vf, 0) == 0) {
                read_since_start = false;
                continue;
            }
            SDL_AudioStreamFlush(convert);
            input_done = true;
        }
    }
};

// What one channel of the device plays.
struct Voice {
    std::shared_ptr<const std::vector<float>> pcm;  // decoded samples, device format
    std::unique_ptr<Stream> stream;                 // or a clip decoded as it plays
    size_t frame = 0;                               // next frame of `pcm`
    bool playing = false;
    bool loop = false;    // cleared while playing, the current pass still finishes
    float gain = 0;       // 0..1
    float last_gain = 0;  // where the last buffer ended; a change is ramped over one buffer

    void Start(float volume, bool looping) {
        frame = 0;
        gain = last_gain = volume;
        loop = looping;
        playing = true;
    }
    void Halt() {
        playing = false;
        pcm.reset();
        stream.reset();
    }
};

struct ChannelUse {
    uint64_t dedicated = 0;  // the source that plays on this channel, 0 for the shared pool
    uint64_t one_shot = 0;   // the source of the one-shot playing (or last played) here
    std::shared_ptr<SoundClip> clip;  // what the channel plays (or played last)
    Voice voice;
};

struct State {
    // Guards the back end, its channel table and the clips' decoded data. Clips may be decoded on
    // a background scene load while the main thread plays. The device's own lock (DeviceLock)
    // is taken inside it whenever a voice changes: the device's thread mixes the voices under
    // that lock alone.
    std::recursive_mutex mutex;
    SDL_AudioDeviceID device = 0;
    bool we_started_sdl_audio = false;
    uint64_t generation = 1;  // grows at every open and close, so stale channels are never used
    int frequency = 0;
    int channels = 0;
    std::vector<ChannelUse> table;
    Voice stream;                // the one voice that long clips stream on
    uint64_t stream_owner = 0;   // the source the stream plays for
    uint64_t stream_serial = 0;  // grows with every start of a long clip, on any back end
    std::shared_ptr<SoundClip> stream_clip;
    std::vector<float> scratch;  // the device thread's buffer for streamed samples
    bool warned_full = false;

    AudioSystem::PlayObserver observer;
    uint64_t play_count = 0;
};

// Never destroyed: sources and clips may go away during static destruction.
State& S() {
    static State* s = new State;
    return *s;
}

class DeviceLock {
  public:
    DeviceLock() : device_(S().device) {
        if (device_) SDL_LockAudioDevice(device_);
    }
    ~DeviceLock() {
        if (device_) SDL_UnlockAudioDevice(device_);
    }
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;

  private:
    SDL_AudioDeviceID device_;
};

// Adds `frames` frames of `v` into `out`, ending the voice when its clip has played out.
void MixVoice(Voice& v, float* out, int frames, int channels, std::vector<float>& scratch) {
    const float g0 = v.last_gain, step = (v.gain - v.last_gain) / static_cast<float>(frames);
    v.last_gain = v.gain;
    const size_t ch = static_cast<size_t>(channels);
    if (v.stream) {
        const int want = frames * channels * static_cast<int>(sizeof(float));
        v.stream->Fill(want, v.loop);
        scratch.resize(static_cast<size_t>(frames) * ch);
        const int got = std::max(0, SDL_AudioStreamGet(v.stream->convert, scratch.data(), want));
        const int got_frames = got / channels / static_cast<int>(sizeof(float));
        for (int f = 0; f < got_frames; ++f) {
            const float g = g0 + step * static_cast<float>(f);
            for (size_t c = 0; c < ch; ++c) out[f * ch + c] += scratch[f * ch + c] * g;
        }
        if (got < want && v.stream->input_done) v.playing = false;
        return;
    }
    const std::vector<float>& pcm = *v.pcm;
    const size_t total = pcm.size() / ch;
    for (int f = 0; f < frames; ++f) {
        if (v.frame >= total) {
            if (!v.loop || total == 0) {
                v.playing = false;
                return;
            }
            v.frame = 0;
        }
        const float g = g0 + step * static_cast<float>(f);
        const float* in = &pcm[v.frame * ch];
        for (size_t c = 0; c < ch; ++c) out[f * ch + c] += in[c] * g;
        ++v.frame;
    }
}

// The device's thread, with the device's lock held.
void SDLCALL MixInto(void*, Uint8* bytes, int len) {
    State& s = S();
    auto* out = reinterpret_cast<float*>(bytes);
    const int samples = len / static_cast<int>(sizeof(float));
    std::fill(out, out + samples, 0.f);
    if (s.channels <= 0) return;
    const int frames = samples / s.channels;
    for (ChannelUse& use : s.table)
        if (use.voice.playing) MixVoice(use.voice, out, frames, s.channels, s.scratch);
    if (s.stream.playing) MixVoice(s.stream, out, frames, s.channels, s.scratch);
    for (int i = 0; i < samples; ++i) out[i] = std::clamp(out[i], -1.f, 1.f);
}

double SteadySeconds() {
    static const auto start = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Samples of a format SDL knows, converted to the device's.
bool ToDeviceFormat(const void* data, size_t bytes, SDL_AudioFormat format, int channels,
                    int frequency, std::vector<float>& out, std::string& error) {
    State& s = S();
    if (bytes > static_cast<size_t>(std::numeric_limits<int>::max())) {
        error = "the sound is too long to decode whole";
        return false;
    }
    SDL_AudioStream* convert =
        SDL_NewAudioStream(format, static_cast<Uint8>(channels), frequency, AUDIO_F32SYS,
                           static_cast<Uint8>(s.channels), s.frequency);
    if (!convert) {
        error = SDL_GetError();
        return false;
    }
    bool ok = SDL_AudioStreamPut(convert, data, static_cast<int>(bytes)) == 0 &&
              SDL_AudioStreamFlush(convert) == 0;
    if (ok) {
        const int ready = SDL_AudioStreamAvailable(convert);
        out.resize(static_cast<size_t>(ready) / sizeof(float));
        ok = SDL_AudioStreamGet(convert, out.data(), ready) == ready;
    }
    if (!ok) error = SDL_GetError();
    SDL_FreeAudioStream(convert);
    return ok;
}

// A whole clip decoded into the device's format.
bool DecodeWhole(const std::vector<uint8_t>& bytes, std::vector<float>& out, std::string& error) {
    if (IsOgg(bytes)) {
        OggReader reader(bytes);
        if (!reader.problem.empty()) {
            error = reader.problem;
            return false;
        }
        std::vector<float> samples;
        long got = 0;
        while ((got = reader.Read(4096, samples)) > 0) {
        }
        if (got < 0) {
            error = "damaged Vorbis data";
            return false;
        }
        return ToDeviceFormat(samples.data(), samples.size() * sizeof(float), AUDIO_F32SYS,
                              reader.channels, reader.frequency, out, error);
    }
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    SDL_AudioSpec wav_format;
    Uint8* samples = nullptr;
    Uint32 length = 0;
    if (!rw || !SDL_LoadWAV_RW(rw, 1, &wav_format, &samples, &length)) {
        error = SDL_GetError();
        return false;
    }
    const bool ok = ToDeviceFormat(samples, length, wav_format.format, wav_format.channels,
                                   wav_format.freq, out, error);
    SDL_FreeWAV(samples);
    return ok;
}

// The clip's samples for the open device, decoded on first use; nullptr when no device is open
// or they cannot be decoded (`error` says why the first time, for one log line per device).
std::shared_ptr<const std::vector<float>> PcmFor(SoundClip::Impl& impl,
                                                 const std::vector<uint8_t>& bytes,
                                                 std::string& error) {
    State& s = S();
    if (!s.device) return nullptr;
    if (impl.pcm && impl.pcm_generation == s.generation) return impl.pcm;
    if (impl.failed_generation == s.generation) return nullptr;
    impl.pcm.reset();
    auto pcm = std::make_shared<std::vector<float>>();
    if (!DecodeWhole(bytes, *pcm, error)) {
        impl.failed_generation = s.generation;
        return nullptr;
    }
    impl.pcm = std::move(pcm);
    impl.pcm_generation = s.generation;
    return impl.pcm;
}

// Sets `v` up to play `clip` from its start: streamed Ogg clips decode as they play, the rest
// from their decoded samples. False with `error` when the device cannot play it.
bool Load(Voice& v, SoundClip& clip, SoundClip::Impl& impl, const std::vector<uint8_t>& bytes,
          std::string& error) {
    State& s = S();
    if (clip.Streamed() && IsOgg(bytes)) {
        if (impl.failed_generation == s.generation) return false;
        auto stream = std::make_unique<Stream>(bytes, s.frequency, s.channels, error);
        if (!error.empty()) {
            impl.failed_generation = s.generation;
            return false;
        }
        impl.opened_generation = s.generation;
        DeviceLock lock;
        v.Halt();
        v.stream = std::move(stream);
        return true;
    }
    auto pcm = PcmFor(impl, bytes, error);
    if (!pcm) return false;
    DeviceLock lock;
    v.Halt();
    v.pcm = std::move(pcm);
    return true;
}

// A free channel of the shared pool, growing the pool when every channel is busy; -1 at the cap.
int FreeChannel() {
    State& s = S();
    DeviceLock lock;
    for (size_t i = 0; i < s.table.size(); ++i) {
        if (s.table[i].dedicated == 0 && !s.table[i].voice.playing) {
            s.table[i].clip.reset();
            s.table[i].voice.Halt();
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
    s.table.resize(static_cast<size_t>(std::min(have + kChannelStep, kMaxChannels)));
    return have;
}

}  // namespace

// ---- SoundClip ----------------------------------------------------------------------------------

SoundClip::SoundClip() : impl_(std::make_unique<Impl>()) {}

SoundClip::~SoundClip() {
    std::lock_guard lock(S().mutex);
    impl_.reset();
}

std::shared_ptr<SoundClip> SoundClip::Decode(std::vector<uint8_t> bytes, const std::string& name,
                                             std::string& why) {
    if (bytes.empty()) {
        why = "the file is empty";
        return nullptr;
    }
    // Only the header is read: a scene names many sounds, and most play late or never.
    SoundInfo info;
    if (!ParseSound(bytes, info, why)) return nullptr;
    std::shared_ptr<SoundClip> clip(new SoundClip());
    clip->name_ = name;
    clip->bytes_ = std::move(bytes);
    clip->frequency_ = info.frequency;
    clip->channels_ = info.channels;
    clip->length_ = static_cast<float>(info.seconds);
    clip->streamed_ = info.seconds >= kStreamFromSeconds;
    clip->ogg_ = IsOgg(clip->bytes_);
    return clip;
}

const std::vector<uint8_t>& SoundClip::Bytes() {
    if (bytes_.empty() && !path_.empty() && !StreamingAssets::ReadAll(path_, bytes_))
        bytes_.clear();
    return bytes_;
}

void SoundClip::ReleaseBytes() {
    if (streamed_ && ogg_ && !path_.empty()) std::vector<uint8_t>().swap(bytes_);
}

bool SoundClip::Decoded() const {
    State& s = S();
    std::lock_guard lock(s.mutex);
    if (!s.device) return false;
    if (streamed_ && ogg_) return impl_->opened_generation == s.generation;
    return impl_->pcm && impl_->pcm_generation == s.generation;
}

std::shared_ptr<SoundClip> SoundClip::FromBytes(const std::vector<uint8_t>& bytes,
                                                const std::string& name, std::string& error) {
    std::string why;
    auto clip = Decode(bytes, name, why);
    if (!clip) error = "sound " + name + ": " + why;
    return clip;
}

std::shared_ptr<SoundClip> SoundClip::FromAsset(const std::string& path, std::string& error) {
    std::string name = path.substr(path.find_last_of('/') + 1);
    if (size_t dot = name.find_last_of('.'); dot != std::string::npos && dot > 0) name.resize(dot);
    // Music is long and streamed: its format and length come from the two ends of its file, and
    // the rest is read when it plays (a streamed clip keeps no bytes until then anyway).
    constexpr size_t kHead = size_t{64} << 10, kTail = size_t{128} << 10;
    std::vector<uint8_t> head;
    std::string ignored;  // the whole file is tried next, and says what is wrong
    const bool have_head = StreamingAssets::ReadPrefix(path, kHead, head, &ignored);
    if (have_head && head.size() == kHead && IsOgg(head)) {
        std::vector<uint8_t> tail;
        uint64_t size = 0;
        SoundInfo info;
        if (StreamingAssets::ReadSuffix(path, kTail, tail, size, &ignored) &&
            size > kHead + kTail && ParseOggEnds(head, tail, size, info) &&
            info.seconds >= kStreamFromSeconds) {
            std::shared_ptr<SoundClip> clip(new SoundClip());
            clip->name_ = name;
            clip->path_ = path;
            clip->frequency_ = info.frequency;
            clip->channels_ = info.channels;
            clip->length_ = static_cast<float>(info.seconds);
            clip->streamed_ = true;
            clip->ogg_ = true;
            return clip;
        }
    }
    // A file shorter than the head was read whole already.
    std::vector<uint8_t> bytes;
    if (have_head && head.size() < kHead)
        bytes = std::move(head);
    else if (!StreamingAssets::ReadAll(path, bytes)) {
        error = "sound " + path + ": the file cannot be read";
        return nullptr;
    }
    std::string why;
    auto clip = Decode(std::move(bytes), name, why);
    // Say which file, not only which clip name.
    if (!clip) {
        error = "sound " + path + ": " + why;
        return nullptr;
    }
    clip->path_ = path;
    clip->ReleaseBytes();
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
    // Float samples for mixing; SDL converts them to whatever the device takes.
    SDL_AudioSpec want;
    SDL_zero(want);
    want.freq = 44100;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = MixInto;
    SDL_AudioSpec have;
    s.frequency = want.freq;
    s.channels = want.channels;
    s.table.clear();
    s.table.resize(kFirstChannels);
    s.stream.Halt();
    s.stream_owner = 0;
    s.warned_full = false;
    s.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!s.device) {
        Log::Warn(std::string("audio: cannot open the sound device (") + SDL_GetError() +
                  "); playing silently");
        s.table.clear();
        if (s.we_started_sdl_audio) SDL_QuitSubSystem(SDL_INIT_AUDIO);
        s.we_started_sdl_audio = false;
        return false;
    }
    ++s.generation;
    SDL_PauseAudioDevice(s.device, 0);
    return true;
}

void AudioSystem::Close() {
    State& s = S();
    std::lock_guard lock(s.mutex);
    if (!s.device) return;
    // The device's thread takes only the device's lock, so closing here cannot wait on us.
    SDL_CloseAudioDevice(s.device);
    s.device = 0;
    s.table.clear();
    s.stream.Halt();
    s.stream_owner = 0;
    s.stream_clip.reset();
    if (s.we_started_sdl_audio) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    s.we_started_sdl_audio = false;
    ++s.generation;
}

bool AudioSystem::MixerOpen() {
    std::lock_guard lock(S().mutex);
    return S().device != 0;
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
        if (s.device) {
            std::string error;
            if (clip->Streamed()) {
                if (Load(s.stream, *clip, *clip->impl_, clip->Bytes(), error)) {
                    DeviceLock device;
                    s.stream.Start(v, loop);
                    s.stream_owner = InstanceId();
                    if (s.stream_clip && s.stream_clip != clip) s.stream_clip->ReleaseBytes();
                    s.stream_clip = clip;
                    on_stream_ = true;
                    mixer_play_ = true;
                }
            } else {
                if (channel_ < 0 || device_generation_ != s.generation) {
                    channel_ = FreeChannel();
                    device_generation_ = s.generation;
                    if (channel_ >= 0)
                        s.table[static_cast<size_t>(channel_)].dedicated = InstanceId();
                }
                if (channel_ >= 0) {
                    ChannelUse& use = s.table[static_cast<size_t>(channel_)];
                    if (Load(use.voice, *clip, *clip->impl_, clip->Bytes(), error)) {
                        DeviceLock device;
                        use.voice.Start(v, loop);
                        use.clip = clip;
                        mixer_play_ = true;
                    }
                }
            }
            if (!error.empty()) Log::Warn("audio: cannot play " + clip->Name() + ": " + error);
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
        if (s.device) {
            std::string error;
            if (c->Streamed()) {
                if (Load(s.stream, *c, *c->impl_, c->Bytes(), error)) {
                    DeviceLock device;
                    s.stream.Start(v, false);
                    // The stream now plays for no source's own playback.
                    s.stream_owner = 0;
                    if (s.stream_clip && s.stream_clip != c) s.stream_clip->ReleaseBytes();
                    s.stream_clip = c;
                }
            } else if (const int ch = FreeChannel(); ch >= 0) {
                ChannelUse& use = s.table[static_cast<size_t>(ch)];
                if (Load(use.voice, *c, *c->impl_, c->Bytes(), error)) {
                    DeviceLock device;
                    use.voice.Start(v, false);
                    use.one_shot = InstanceId();
                    use.clip = c;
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
    if (!s.device) return;
    DeviceLock device;
    if (channel_ >= 0 && device_generation_ == s.generation)
        s.table[static_cast<size_t>(channel_)].voice.playing = false;
    if (stream && s.stream_owner == InstanceId()) {
        s.stream.Halt();
        s.stream_owner = 0;
        if (s.stream_clip) s.stream_clip->ReleaseBytes();
        s.stream_clip.reset();
    }
}

void AudioSource::Stop() {
    StopOwn();
    State& s = S();
    std::lock_guard lock(s.mutex);
    if (!s.device) return;
    DeviceLock device;
    for (ChannelUse& use : s.table) {
        if (use.one_shot != InstanceId()) continue;
        use.voice.playing = false;
        use.one_shot = 0;
    }
}

bool AudioSource::IsPlaying() const {
    if (!playing_) return false;
    State& s = S();
    if (mixer_play_) {
        std::lock_guard lock(s.mutex);
        if (!s.device) return false;
        DeviceLock device;
        if (on_stream_) return s.stream_owner == InstanceId() && s.stream.playing;
        return channel_ >= 0 && device_generation_ == s.generation &&
               s.table[static_cast<size_t>(channel_)].voice.playing;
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
    State& s = S();
    std::lock_guard lock(s.mutex);
    if (!s.device) return;
    applied_volume_ = Clamp01(v);
    DeviceLock device;
    if (on_stream_) {
        if (s.stream_owner == InstanceId()) s.stream.gain = applied_volume_;
    } else if (channel_ >= 0 && device_generation_ == s.generation) {
        s.table[static_cast<size_t>(channel_)].voice.gain = applied_volume_;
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
    State& s = S();
    std::lock_guard lock(s.mutex);
    if (!s.device) return;
    // The device plays the current pass to its end.
    DeviceLock device;
    if (on_stream_) {
        if (s.stream_owner == InstanceId()) s.stream.loop = false;
    } else if (channel_ >= 0 && device_generation_ == s.generation) {
        s.table[static_cast<size_t>(channel_)].voice.loop = false;
    }
}

void AudioSource::Prepare() {
    // Music that starts with its scene reads its file here rather than in the scene's first frame
    // (under the audio lock, as every use of a clip's bytes: the clip may be shared).
    if (!playOnAwake || !clip || !clip->Streamed()) return;
    std::lock_guard lock(S().mutex);
    (void)clip->Bytes();
}

void AudioSource::OnEnable() {
    if (playOnAwake && clip) Play();
}

void AudioSource::Update() {
    if (mixer_play_ && Clamp01(volume) != applied_volume_) SetVolume(volume);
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
    if (s.device && channel_ >= 0 && device_generation_ == s.generation &&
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
                return SoundClip::FromAsset(path, error);
            });
    });
}

}  // namespace pw
