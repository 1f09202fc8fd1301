/*
 * Keeps the waiting calls in the order they were added, and takes due ones out of the list before
 * making them.
 */
#include "engine/core/delayed_calls.h"

#include <algorithm>
#include <iterator>

#include "engine/core/component.h"

namespace pw {

void DelayedCalls::Add(Component& target, std::function<void(Component&)> call, double due) {
    calls_.push_back(Entry{Ref<Component>(&target), std::move(call), due});
}

void DelayedCalls::RunDue(double now) {
    // Calls added by a call run in a later frame.
    std::vector<Entry> due;
    // Dead targets count as due here, which clears them out too. The 1e-6 absorbs rounding: a call
    // due at 2.0 already runs at 1.9999995.
    auto it = std::stable_partition(calls_.begin(), calls_.end(), [now](const Entry& e) {
        return e.target && now + 1e-6 < e.due;
    });
    due.assign(std::make_move_iterator(it), std::make_move_iterator(calls_.end()));
    calls_.erase(it, calls_.end());
    // Each target is looked up again, since an earlier call in this batch may have destroyed it.
    for (auto& e : due)
        if (Component* c = e.target.get()) e.call(*c);
}

void DelayedCalls::DropDead() {
    calls_.erase(
        std::remove_if(calls_.begin(), calls_.end(), [](const Entry& e) { return !e.target; }),
        calls_.end());
}

}  // namespace pw
