/*
 * Keeps a tree of scene objects, in which each parent owns its children and each object its
 * components. World transforms are not stored: the getters walk the parent chain on each call, and
 * the world setters convert to local values first. The setters and SetParent report a change
 * through Moved, which stamps the subtree and tells the watchers. SetActive and SetParent compare
 * the effective active state before and after, and only a real difference reaches the components
 * through PropagateActivation.
 */
#include "engine/core/scene_object.h"

#include <algorithm>

#include "engine/core/check.h"
#include "engine/core/component.h"
#include "engine/core/world.h"
#include "engine/scene/scene.h"

namespace pw {

namespace {
uint64_t g_last_stamp = 0;
}  // namespace

SceneObject::SceneObject(std::string name) : name_(std::move(name)), world_stamp_(++g_last_stamp) {}

SceneObject::~SceneObject() {
    // Children and components go with the object; their lifetime tokens expire first so that
    // references read as empty while the tree is torn down.
    Expire();
    for (auto& c : components_) c->Expire();
    children_.clear();
    components_.clear();
}

void SceneObject::SetLayer(int layer) {
    if (layer == layer_) return;
    layer_ = layer;
    for (size_t i = 0; i < watchers_.size(); ++i)
        watchers_[i]->ObjectChanged(*this, ObjectChange::Layer);
}

void SceneObject::AddWatcher(ObjectWatcher* w) {
    if (std::find(watchers_.begin(), watchers_.end(), w) == watchers_.end()) watchers_.push_back(w);
}

void SceneObject::RemoveWatcher(ObjectWatcher* w) {
    std::erase(watchers_, w);
}

void SceneObject::Moved(ObjectChange change) {
    // The stamp is new before any watcher is told; descendants still hold their old stamps until
    // the walk reaches them.
    world_stamp_ = ++g_last_stamp;
    for (size_t i = 0; i < watchers_.size(); ++i) watchers_[i]->ObjectChanged(*this, change);
    for (auto& ch : children_) ch->Moved(change);
}

bool SceneObject::ActiveInHierarchy() const {
    for (const SceneObject* o = this; o; o = o->parent_)
        if (!o->active_) return false;
    return true;
}

// Only the root is looked up among the scene's templates, so every descendant of a template counts
// as one too.
bool SceneObject::IsTemplate() const {
    const SceneObject* root = this;
    while (root->parent_) root = root->parent_;
    if (!root->scene_) return false;
    for (size_t i = 0; i < root->scene_->TemplateCount(); ++i)
        if (root->scene_->Template(i) == root) return true;
    return false;
}

void SceneObject::SetActive(bool active) {
    if (active_ == active) return;
    // Under an inactive parent both readings are false: the flag is stored and no component step
    // runs.
    bool was = ActiveInHierarchy();
    active_ = active;
    bool now = ActiveInHierarchy();
    if (was != now) PropagateActivation(now);
}

void SceneObject::PropagateActivation(bool now_active) {
    World* w = scene_ ? scene_->GetWorld() : nullptr;
    if (!w || destroy_pending_) return;
    // Components of this object first, then the children that follow the change.
    for (size_t i = 0; i < components_.size(); ++i) {
        Component* c = components_[i].get();
        if (now_active) {
            w->RegisterComponent(c);
        } else if (c->enabled_state_) {
            // Cleared before OnDisable, so a nested deactivation skips this component.
            c->enabled_state_ = false;
            w->StopTasks(c);
            c->OnDisable();
        }
    }
    for (size_t i = 0; i < children_.size(); ++i) {
        SceneObject* ch = children_[i].get();
        // A child whose own flag is off was inactive before and stays so.
        if (ch->active_) ch->PropagateActivation(now_active);
    }
}

void SceneObject::SetParent(SceneObject* parent, bool keep_world) {
    if (parent == parent_) return;
    for (SceneObject* p = parent; p; p = p->parent_)
        if (p == this) return;  // would make a cycle

    // World values derive from the parent chain, so they are read before the object is unlinked.
    Vec3 wp = Position();
    Quat wr = Rotation();
    Vec3 ws = LossyScale();
    bool was_active = ActiveInHierarchy();

    std::unique_ptr<SceneObject> self;
    if (parent_) {
        auto& sib = parent_->children_;
        auto it = std::find_if(sib.begin(), sib.end(), [this](auto& p) { return p.get() == this; });
        if (!PW_CHECK(it != sib.end(), "\"" + name_ + "\" is missing from its parent's children"))
            return;
        self = std::move(*it);
        sib.erase(it);
    } else if (scene_) {
        self = scene_->Detach(this);
    }
    if (!self) return;

    parent_ = parent;
    if (parent) {
        if (parent->scene_ != scene_ && parent->scene_) parent->scene_->SetSceneRecursive(this);
        parent->children_.push_back(std::move(self));
    } else {
        scene_->AdoptRoot(std::move(self));
    }
    if (keep_world) {
        // These setters convert through parent_, so they come after it has changed. The scale is
        // divided axis by axis: world 4 under a parent of 2 becomes local 2, and a zero parent
        // axis keeps the world value.
        SetPosition(wp);
        SetRotation(wr);
        Vec3 ps = parent ? parent->LossyScale() : Vec3{1, 1, 1};
        auto safe = [](float a, float b) { return b != 0 ? a / b : a; };
        SetLocalScale({safe(ws.x, ps.x), safe(ws.y, ps.y), safe(ws.z, ps.z)});
    }
    ++transform_version_;
    // Runs even if the world pose was kept, because watchers must hear of the new parent.
    Moved(ObjectChange::Moved | ObjectChange::Reparented);
    bool now_active = ActiveInHierarchy();
    if (was_active != now_active) PropagateActivation(now_active);
}

// Each level scales, rotates, then translates: local x 1 under an unrotated parent at x 5 with
// scale 2 gives 2 + 5 = 7.
Vec3 SceneObject::Position() const {
    Vec3 p = local_position_;
    for (const SceneObject* o = parent_; o; o = o->parent_)
        p = o->local_position_ + o->local_rotation_.Rotate(Scale(o->local_scale_, p));
    return p;
}

Quat SceneObject::Rotation() const {
    Quat q = local_rotation_;
    for (const SceneObject* o = parent_; o; o = o->parent_) q = o->local_rotation_ * q;
    return q;
}

// Multiplies axis by axis and ignores rotations, so it is approximate under a rotated, unevenly
// scaled parent.
Vec3 SceneObject::LossyScale() const {
    Vec3 s = local_scale_;
    for (const SceneObject* o = parent_; o; o = o->parent_) s = Scale(o->local_scale_, s);
    return s;
}

// Unlike Position, this starts with the object's own transform; the point (0, 0, 0) yields its
// position.
Vec3 SceneObject::TransformPoint(Vec3 local) const {
    Vec3 p = local;
    for (const SceneObject* o = this; o; o = o->parent_)
        p = o->local_position_ + o->local_rotation_.Rotate(Scale(o->local_scale_, p));
    return p;
}

Vec3 SceneObject::InverseTransformPoint(Vec3 world) const {
    // Undo the levels from the root down to this object.
    const SceneObject* chain[64];
    int n = 0;
    for (const SceneObject* o = this; o && n < 64; o = o->parent_) chain[n++] = o;
    Vec3 p = world;
    auto safe = [](float a, float b) { return b != 0 ? a / b : 0.f; };
    for (int i = n - 1; i >= 0; --i) {
        const SceneObject* o = chain[i];
        // Reverses TransformPoint's order: translation, rotation, scale. World x 7 under an
        // unrotated object at x 5 with scale 2 gives (7 - 5) / 2 = 1.
        Vec3 q = o->local_rotation_.Inverse().Rotate(p - o->local_position_);
        p = {safe(q.x, o->local_scale_.x), safe(q.y, o->local_scale_.y),
             safe(q.z, o->local_scale_.z)};
    }
    return p;
}

void SceneObject::SetPosition(Vec3 p) {
    SetLocalPosition(parent_ ? parent_->InverseTransformPoint(p) : p);
}

void SceneObject::SetRotation(Quat q) {
    if (parent_)
        SetLocalRotation(parent_->Rotation().Inverse() * q);
    else
        SetLocalRotation(q);
}

void SceneObject::RotateAround(Vec3 point, float degrees) {
    Quat turn = Quat::AngleZ(degrees);
    Vec3 p = Position();
    Vec3 d = turn.Rotate(p - point);
    SetPosition({point.x + d.x, point.y + d.y, p.z});
    SetRotation(turn * Rotation());
}

Component* SceneObject::AddComponentOwned(std::unique_ptr<Component> c) {
    return Attach(std::move(c));
}

void SceneObject::AdoptChild(std::unique_ptr<SceneObject> child) {
    child->parent_ = this;
    child->scene_ = scene_;
    children_.push_back(std::move(child));
}

Component* SceneObject::Attach(std::unique_ptr<Component> c) {
    Component* raw = c.get();
    // Linked before registration, because RegisterComponent reads the object to decide on
    // enabling. In a scene without a world the component waits for GoLive.
    raw->object_ = this;
    components_.push_back(std::move(c));
    World* w = scene_ ? scene_->GetWorld() : nullptr;
    if (w && !destroy_pending_ && ActiveInHierarchy() && !IsTemplate()) w->RegisterComponent(raw);
    return raw;
}

}  // namespace pw
