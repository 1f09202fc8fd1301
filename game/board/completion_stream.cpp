/*
 * Polls the finished-puzzle count and answers a rise with one timed task that shows, runs and
 * hides the sparks. Start records the count first, so earlier puzzles set nothing off.
 */
#include "game/board/completion_stream.h"

#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/render/particles.h"
#include "engine/scene/registry.h"
#include "game/ui/game_settings.h"

void CompletionStream::Start() {
    seen_count_ = GameSettings::PuzzleCompleted;
    if (pw::SceneObject* s = stream.get()) s->SetActive(false);
}

void CompletionStream::Update() {
    if (GameSettings::PuzzleCompleted <= seen_count_) return;
    // Recorded even while the sparks run, so a rise during that time is dropped, not queued.
    seen_count_ = GameSettings::PuzzleCompleted;
    if (!playing_) StartTask(Play());
}

pw::Task CompletionStream::Play() {
    playing_ = true;
    // Clears the flag on every way out, the early co_return included.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{playing_};
    co_await pw::WaitSeconds(delay);
    pw::SceneObject* s = stream.get();
    if (!s) co_return;
    s->SetActive(true);
    auto* emitter = s->GetComponent<pw::ParticleEmitter>();
    if (emitter) {
        emitter->Clear();
        emitter->Play();
    }
    co_await pw::WaitSeconds(playSeconds);
    if (emitter) {
        // Stopping comes before the wait for zero particles, so the live sparks fade before the
        // object is hidden.
        emitter->Stop();
        while (emitter->ParticleCount() > 0) co_await pw::WaitFrame();
    }
    s->SetActive(false);
}

void RegisterCompletionStreamType() {
    pw::ComponentRegistry::Global()
        .Register<CompletionStream>("CompletionStream")
        .Field("stream", &CompletionStream::stream)
        .Field("delay", &CompletionStream::delay)
        .Field("playSeconds", &CompletionStream::playSeconds);
}
