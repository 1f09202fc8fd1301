/*
 * Keeps a component's enabled flag in step with the world and passes its tasks and delayed calls
 * on. SetEnabled finds the world through the object's scene, whereas tasks and delayed calls go to
 * World::Current() and are dropped without a word when there is none.
 */
#include "engine/core/component.h"

#include "engine/core/world.h"
#include "engine/scene/scene.h"

namespace pw {

Component::~Component() = default;

bool Component::IsActiveAndEnabled() const {
    return enabled_ && !destroyed_ && object_ && object_->ActiveInHierarchy();
}

void Component::SetEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    // Stored before OnDisable runs, so a StartTask made from there is refused by
    // IsActiveAndEnabled.
    enabled_ = enabled;
    World* w = object_ && object_->GetScene() ? object_->GetScene()->GetWorld() : nullptr;
    if (!w || destroyed_ || !object_->ActiveInHierarchy() || object_->IsTemplate()) return;
    if (enabled) {
        w->RegisterComponent(this);
    } else if (enabled_state_) {
        enabled_state_ = false;
        w->StopTasks(this);
        OnDisable();
    }
}

void Component::StartTask(Task task) {
    World* w = World::Current();
    if (!w || !task.Valid()) return;
    // A task only runs while its component is active and enabled.
    if (!IsActiveAndEnabled()) return;
    w->StartTask(this, std::move(task));
}

void Component::StopAllTasks() {
    if (World* w = World::Current()) w->StopTasks(this);
}

void Component::Invoke(const std::string& method, float delay) {
    if (World* w = World::Current()) w->Invoke(this, method, delay);
}

}  // namespace pw
