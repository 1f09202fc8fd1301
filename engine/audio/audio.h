// Sound: clips (decoded sounds), audio sources (components that play clips) and the audio back end.
//
// The back end is a process-wide service, not a world system: clips are assets that outlive
// worlds and scenes, and there is one sound device. It is either the mixer (a real device, whose
// thread adds up the playing clips at their volumes) or a silent back end that plays nothing but
// keeps the same observable state, so headless runs and tests see exactly what a player would hear:
// which clip started on which source, when, at what volume, and whether a source is still playing.
// Before Open (or after Close) the silent rules apply.
//
// A source's own playback (Play) is timed in game time in the silent back end: it plays until the
// clip's length has passed on the world's clock (forever when looping). With the mixer it plays
// until the device has played it out. One-shots never count as the source's playback.
//
// Long clips (music) are decoded as they play, from their encoded bytes, instead of whole; there
// is one stream, so a long clip started on one source cuts off a long clip playing on another.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/component.h"

namespace pw {

class AudioSource;

// A sound: WAV or Ogg Vorbis. Its length comes from the file's own header, whichever back end is
// open; the mixer decodes the samples when the clip first plays on its device, so loading a
// scene that names many sounds costs only their headers.
class SoundClip {
  public:
    // Clips of at least this length are streamed rather than decoded whole.
    static constexpr float kStreamFromSeconds = 20.f;

    // A clip of WAV or Ogg Vorbis bytes (kept; decoded on first play). nullptr, with `error` set,
    // when the bytes are not a sound the game can play.
    static std::shared_ptr<SoundClip> FromBytes(const std::vector<uint8_t>& bytes,
                                                const std::string& name, std::string& error);
    // A clip from a file of the asset area, named after the file without folder or extension.
    // A streamed clip reads the file again when it first plays: a scene names several long
    // tracks and plays one at a time, or none without a sound device.
    static std::shared_ptr<SoundClip> FromAsset(const std::string& path, std::string& error);
    // A clip of silence of this length, made as a 16-bit mono WAV (tests, placeholders).
    static std::shared_ptr<SoundClip> Silence(const std::string& name, float seconds,
                                              int frequency = 44100);

    ~SoundClip();
    SoundClip(const SoundClip&) = delete;
    SoundClip& operator=(const SoundClip&) = delete;

    const std::string& Name() const { return name_; }
    // Seconds.
    float Length() const { return length_; }
    // The file's own format (not the device's).
    int Frequency() const { return frequency_; }
    int Channels() const { return channels_; }
    bool Streamed() const { return streamed_; }
    // True while the open device holds the clip ready to play (from its first play on).
    bool Decoded() const;

    struct Impl;  // the back end's decoded data

  private:
    SoundClip();
    // A clip holding `bytes`, its format and length filled in (decoding only what the header
    // does not describe); nullptr with `why`.
    static std::shared_ptr<SoundClip> Decode(std::vector<uint8_t> bytes, const std::string& name,
                                             std::string& why);
    friend class AudioSource;
    friend class AudioSystem;

    std::string name_;
    float length_ = 0;
    int frequency_ = 0;
    int channels_ = 0;
    bool streamed_ = false;
    bool ogg_ = false;
    std::vector<uint8_t> bytes_;  // kept to decode again for a reopened device, and for streaming
    std::string path_;            // where a streamed clip's bytes are read again, if from a file
    // The clip's bytes, read again from its file when they were let go (under the audio lock).
    const std::vector<uint8_t>& Bytes();
    // Lets a streamed clip from a file go of its bytes once nothing plays from them.
    void ReleaseBytes();
    std::unique_ptr<Impl> impl_;  // guarded by the audio system's lock
};

// One start of a clip on a source.
struct PlayRecord {
    std::string clip;
    bool one_shot = false;
    double time = 0;   // the clock the source plays on (game time when a world runs)
    float volume = 0;  // the effective volume, 0..1
};

class AudioSystem {
  public:
    // Opens the sound device for the mixer (44.1 kHz, stereo, 32 channels to start with). With
    // `silent`, or when the device cannot be opened (one log line), the silent back end is used.
    // Returns false only when the device was wanted and could not be opened. Opening again first
    // closes what is open.
    static bool Open(bool silent);
    // Halts everything and closes the device; the silent rules apply afterwards.
    static void Close();
    // True while the mixer (a real device) plays.
    static bool MixerOpen();
    // Mixer channels allocated now (0 when silent).
    static int ChannelCount();

    using PlayObserver = std::function<void(const AudioSource&, const PlayRecord&)>;
    // Called on every start of a clip on any source (Play and PlayOneShot). Returns the observer it
    // replaces; an empty one removes it.
    static PlayObserver SetPlayObserver(PlayObserver observer);
    // Starts of clips on any source since the process began.
    static uint64_t PlayCount();
};

class AudioSource : public Component {
  public:
    std::shared_ptr<SoundClip> clip;
    float volume = 1.f;  // 0..1; SetVolume applies at once, a direct write from the next frame
    bool loop = false;   // read by Play
    bool playOnAwake = false;  // plays `clip` whenever the source becomes enabled

    // How many records History keeps (the latest ones).
    static constexpr size_t kHistoryLimit = 256;

    AudioSource() = default;
    // Copies the settings, not the playback.
    AudioSource(const AudioSource& o);
    ~AudioSource() override;

    // Plays `clip` from its start, cutting off what the source was playing (its one-shots play
    // on). Without a clip it only stops. A source that is not active and enabled does not play (one
    // log line).
    void Play();
    // Plays `c` at volume * volumeScale over everything else, cutting nothing off.
    void PlayOneShot(const std::shared_ptr<SoundClip>& c, float volumeScale = 1.f);
    // Stops this source's playback and its one-shots.
    void Stop();
    // True from Play until the clip has played out (always while looping), or Stop.
    bool IsPlaying() const;

    float Volume() const { return volume; }
    void SetVolume(float v);
    // Turning looping off during a looped play lets the current pass finish.
    void SetLoop(bool l);

    // Starts of clips on this source, oldest first, at most kHistoryLimit.
    const std::vector<PlayRecord>& History() const { return history_; }
    void ClearHistory() { history_.clear(); }

    void Prepare() override;
    void OnEnable() override;
    void Update() override;
    void OnDisable() override;
    void OnDestroy() override;

  private:
    friend class AudioSystem;
    double Now() const;
    void StopOwn();
    void Record(const SoundClip& c, bool one_shot, float effective_volume);
    void ReleaseChannel();

    // This source's own playback, as the silent rules see it.
    std::shared_ptr<SoundClip> playing_;
    double started_ = 0;
    double ends_ = 0;  // +infinity while looping
    bool playing_loop_ = false;
    float applied_volume_ = -1.f;  // the volume the mixer plays the source's channel at

    uint64_t stream_serial_ = 0;  // which start of a long clip this playback was

    // Mixer state: whether the device plays this playback, on the source's own channel (of the
    // device `device_generation_`) or on the stream.
    bool mixer_play_ = false;
    int channel_ = -1;
    uint64_t device_generation_ = 0;
    bool on_stream_ = false;

    std::vector<PlayRecord> history_;
};

// Registers AudioSource and its fields, and the SoundClip loader (files read through
// StreamingAssets). Safe to call more than once.
void RegisterAudioTypes();

}  // namespace pw
