// The finished-puzzle sparks: shown once the finished count grows (after the seams have lit),
// gone again once they have died down, and never shown while the count stands still.
#include <gtest/gtest.h>

#include "engine/core/world.h"
#include "engine/render/particles.h"
#include "game/board/completion_stream.h"
#include "game/ui/game_settings.h"

namespace {

constexpr float kDt = 0.05f;

TEST(CompletionSparks, RunWhenTheFinishedCountGrowsAndDieDown) {
    GameSettings::PuzzleCompleted = 2;
    pw::World world;
    pw::SceneObject* o = world.CreateObject("Celebration");
    pw::SceneObject* sparks = world.CreateObject("Sparks", o);
    auto* emitter = sparks->AddComponent<pw::ParticleEmitter>();
    emitter->lifetime = 0.5f;
    emitter->emissionRate = 40;
    auto* c = o->AddComponent<CompletionStream>();
    c->stream = sparks;
    c->delay = 1;
    c->playSeconds = 2;
    auto run = [&](float seconds) {
        for (float t = 0; t < seconds - 1e-4f; t += kDt) world.Frame(kDt);
    };
    run(3);
    EXPECT_FALSE(sparks->ActiveSelf()) << "nothing finished yet";

    GameSettings::PuzzleCompleted = 3;
    run(0.9f);
    EXPECT_FALSE(sparks->ActiveSelf()) << "the seams light first";
    run(0.3f);
    EXPECT_TRUE(sparks->ActiveSelf());
    EXPECT_TRUE(c->Playing());
    run(1.5f);
    EXPECT_GT(emitter->ParticleCount(), 0);
    run(1.5f);  // stopped emitting; the last sparks live half a second
    EXPECT_FALSE(sparks->ActiveSelf());
    EXPECT_FALSE(c->Playing());
    GameSettings::PuzzleCompleted = 0;
}

}  // namespace
