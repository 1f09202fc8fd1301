// Decodes the pictures a world is about to draw on worker threads, side by side, instead of one
// after another on the main thread as the renderer first meets each. Art loaded with a scene is
// decoded when first drawn; the frame that shows a scene would otherwise spend its time decoding.
#pragma once

#include <functional>
#include <future>
#include <vector>

namespace pw {

class SpriteRenderer;
class World;

class DecodeAhead {
  public:
    // Starts a decode for every picture of an active, enabled sprite renderer or particle emitter
    // of `world` whose pixels are not in memory and were never given up after an upload (those
    // the renderer holds already). Returns at once: a draw that reaches a picture still being
    // decoded waits for that decode instead of making its own. A sprite renderer that `shown`
    // says the frame will not draw (when given) is left to the frame that first draws it.
    explicit DecodeAhead(const World& world,
                         const std::function<bool(SpriteRenderer&)>& shown = nullptr);
    // Waits for the decodes still running.
    ~DecodeAhead();
    DecodeAhead(const DecodeAhead&) = delete;
    DecodeAhead& operator=(const DecodeAhead&) = delete;

    // How many decodes were started.
    size_t Started() const { return running_.size(); }

  private:
    std::vector<std::future<void>> running_;
};

}  // namespace pw
