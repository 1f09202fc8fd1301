/*
 * Shows the frame rate and recent log lines on a TextLabel. OnCreate puts a sink into the log that
 * queues each line and passes it on; Update measures frames and calls Refresh when the figure is
 * due or a line has arrived. The queue is shared with the sink under a mutex, and OnDestroy puts
 * the earlier sink back.
 */
#include "engine/render/debug_overlay.h"

#include <algorithm>
#include <cstdio>

#include "engine/render/text_label.h"

namespace pw {

void DebugOverlay::OnCreate() {
    if (installed_) return;
    installed_ = true;
    // Lines arrive from any thread (background loads log too) under the log's lock; the label is
    // only touched on the main thread, in Update.
    std::shared_ptr<Shared> shared = shared_;
    // The earlier sink is known only once SetSink returns, so the lambda holds a pointer that is
    // filled in afterwards.
    auto forward = std::make_shared<Log::Sink>();
    previous_ = Log::SetSink([shared, forward](Log::Level level, const std::string& text) {
        {
            // Released before forwarding, so the earlier sink does not run under this mutex.
            std::lock_guard lock(shared->mutex);
            shared->lines.push_back(std::string(Log::LevelName(level)) + ": " + text);
            while (shared->lines.size() > kKeptLines) shared->lines.pop_front();
            shared->changed = true;
        }
        if (*forward)
            (*forward)(level, text);
        else
            std::fprintf(stderr, "[%s] %s\n", Log::LevelName(level), text.c_str());
    });
    *forward = previous_;
    window_start_ = std::chrono::steady_clock::now();
}

void DebugOverlay::Update() {
    ++window_frames_;
    const auto now = std::chrono::steady_clock::now();
    const float elapsed = std::chrono::duration<float>(now - window_start_).count();
    bool refresh = false;
    if (elapsed >= refreshSeconds) {
        // 30 frames in 0.5 s show as 60.
        fps_ = window_frames_ / elapsed;
        window_frames_ = 0;
        window_start_ = now;
        refresh = true;
    }
    {
        // This lock must end before Refresh, which takes the same non-recursive mutex.
        std::lock_guard lock(shared_->mutex);
        refresh = refresh || shared_->changed;
    }
    if (refresh) Refresh();
}

void DebugOverlay::Refresh() {
    auto* label = GetComponent<TextLabel>();
    if (!label) return;
    char head[48];
    std::snprintf(head, sizeof head, "%.1f fps", fps_);
    std::string text = head;
    std::lock_guard lock(shared_->mutex);
    const size_t n = shared_->lines.size();
    const size_t shown = std::min(n, static_cast<size_t>(std::max(0, maxLines)));
    // With 20 lines and maxLines 12, this shows indices 8 to 19.
    for (size_t i = n - shown; i < n; ++i) text += "\n" + shared_->lines[i];
    shared_->changed = false;
    label->text = std::move(text);
}

void DebugOverlay::OnDestroy() {
    if (!installed_) return;
    installed_ = false;
    Log::SetSink(std::move(previous_));
}

}  // namespace pw
