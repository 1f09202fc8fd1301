// A scene: the objects that belong together and go together when another scene is loaded, plus
// the templates (prototype object trees for Instantiate) that came with it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/scene_object.h"

namespace pw {

class World;

class Scene {
  public:
    explicit Scene(std::string name = "Untitled");
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    const std::string& Name() const { return name_; }
    // A live scene is attached to a world: its components run. A scene being built (by a loader,
    // possibly on another thread) is not live until the world switches to it.
    bool Live() const { return world_ != nullptr; }
    World* GetWorld() const { return world_; }

    // Creates an object in this scene, as a root or under `parent` (which must be in this scene).
    SceneObject* CreateObject(std::string name, SceneObject* parent = nullptr);
    // Creates a template root: kept by the scene, never run, copied by World::Instantiate.
    SceneObject* CreateTemplate(std::string name);

    size_t RootCount() const { return roots_.size(); }
    SceneObject* Root(size_t i) const { return roots_[i].get(); }
    size_t TemplateCount() const { return templates_.size(); }
    SceneObject* Template(size_t i) const { return templates_[i].get(); }
    SceneObject* FindTemplate(const std::string& name) const;

  private:
    friend class World;
    friend class SceneObject;

    std::unique_ptr<SceneObject> Detach(SceneObject* root);
    void AdoptRoot(std::unique_ptr<SceneObject> obj);
    void SetSceneRecursive(SceneObject* o);

    std::string name_;
    World* world_ = nullptr;
    std::vector<std::unique_ptr<SceneObject>> roots_;
    std::vector<std::unique_ptr<SceneObject>> templates_;
};

}  // namespace pw
