// CompletionStream: a celebration for a finished puzzle. When the board counts a finished puzzle
// (the finished count grows while this scene runs), it waits for the seams to light, then shows
// a stream of sparks running along a curve around the board (an inactive object holding a
// particle emitter and a curve follower: the sparks' head runs once round in their lifetime),
// and lets it die down.
#pragma once

#include <cstdint>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/core/task.h"

class CompletionStream : public pw::Component {
  public:
    pw::Ref<pw::SceneObject> stream;  // the sparks: emitter and curve follower, inactive at rest
    float delay = 1.5f;               // seconds after the count grows
    float playSeconds = 4.5f;         // emitting this long, then the sparks die out

    void Start() override;
    void Update() override;
    bool Playing() const { return playing_; }

  private:
    pw::Task Play();

    int32_t seen_count_ = 0;
    bool playing_ = false;
};

void RegisterCompletionStreamType();
