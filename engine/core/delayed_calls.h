// The delayed calls of a world (Component::Invoke): an operation of a component, called once game
// time has reached its due time, unless the component is gone by then.
#pragma once

#include <functional>
#include <vector>

#include "engine/core/object.h"

namespace pw {

class Component;

class DelayedCalls {
  public:
    void Add(Component& target, std::function<void(Component&)> call, double due);
    // Makes the calls due at `now`; calls added by a call run in a later pass.
    void RunDue(double now);
    // Forgets the calls whose component is gone.
    void DropDead();

  private:
    struct Entry {
        Ref<Component> target;
        std::function<void(Component&)> call;
        double due;
    };
    std::vector<Entry> calls_;
};

}  // namespace pw
