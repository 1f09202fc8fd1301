// What the executable needs of a scripted player: touches before each frame, the screenshots it
// asks for, and whether it has finished and succeeded.
#pragma once

#include <string>
#include <vector>

class ScriptedPlayer {
  public:
    virtual ~ScriptedPlayer() = default;
    // Queues the touches of the coming frame.
    virtual void BeforeFrame() = 0;
    // Names of the screenshots due after the frame just run; each is reported once.
    virtual std::vector<std::string> ShotsDue() = 0;
    virtual bool Finished() const = 0;
    virtual bool Succeeded() const = 0;
};
