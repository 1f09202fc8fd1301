// A diagnostic corner for any scene: a screen-space label over the game showing the frame rate
// and the latest lines of the diagnostic log. The executable adds one (with --debug) on an object
// that survives scene loads; it needs a TextLabel on the same object.
#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "engine/core/component.h"
#include "engine/core/log.h"

namespace pw {

class DebugOverlay : public Component {
  public:
    // Log lines kept on the label (the newest at the bottom).
    int maxLines = 12;
    // How often the frame-rate figure is refreshed, in seconds of real time.
    float refreshSeconds = 0.5f;

    void OnCreate() override;
    void Update() override;
    void OnDestroy() override;

    // The frames per second last shown (0 before the first refresh).
    float FramesPerSecond() const { return fps_; }

  private:
    static constexpr size_t kKeptLines = 64;
    struct Shared {
        std::mutex mutex;
        std::deque<std::string> lines;
        bool changed = false;
    };
    void Refresh();

    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    Log::Sink previous_;
    bool installed_ = false;
    std::chrono::steady_clock::time_point window_start_{};
    int window_frames_ = 0;
    float fps_ = 0;
};

}  // namespace pw
