/*
 * Owns two separate lists of object trees: roots, and templates kept aside to be copied. An object
 * made under a parent is stored in that parent's child list and takes the parent's scene pointer.
 * A root changes scenes through Detach, which hands over ownership, followed by AdoptRoot, which
 * points the whole tree at its new scene.
 */
#include "engine/scene/scene.h"

#include <algorithm>

namespace pw {

Scene::Scene(std::string name) : name_(std::move(name)) {}

// Members are destroyed in reverse order of declaration, which would take the templates first;
// clearing here makes the live roots go before them.
Scene::~Scene() {
    roots_.clear();
    templates_.clear();
}

SceneObject* Scene::CreateObject(std::string name, SceneObject* parent) {
    auto obj = std::make_unique<SceneObject>(std::move(name));
    SceneObject* raw = obj.get();
    raw->scene_ = this;
    if (parent) {
        raw->parent_ = parent;
        raw->scene_ = parent->scene_;
        parent->children_.push_back(std::move(obj));
    } else {
        roots_.push_back(std::move(obj));
    }
    return raw;
}

SceneObject* Scene::CreateTemplate(std::string name) {
    auto obj = std::make_unique<SceneObject>(std::move(name));
    obj->scene_ = this;
    SceneObject* raw = obj.get();
    templates_.push_back(std::move(obj));
    return raw;
}

SceneObject* Scene::FindTemplate(const std::string& name) const {
    for (auto& t : templates_)
        if (t->Name() == name) return t.get();
    return nullptr;
}

std::unique_ptr<SceneObject> Scene::Detach(SceneObject* root) {
    auto it =
        std::find_if(roots_.begin(), roots_.end(), [root](auto& p) { return p.get() == root; });
    if (it == roots_.end()) return nullptr;
    auto out = std::move(*it);
    roots_.erase(it);
    return out;
}

void Scene::AdoptRoot(std::unique_ptr<SceneObject> obj) {
    obj->parent_ = nullptr;
    SetSceneRecursive(obj.get());
    roots_.push_back(std::move(obj));
}

void Scene::SetSceneRecursive(SceneObject* o) {
    o->scene_ = this;
    for (auto& c : o->children_) SetSceneRecursive(c.get());
}

}  // namespace pw
