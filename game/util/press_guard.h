// PressGuard: what a press animation holds while it runs. It keeps its class's one-at-a-time flag
// raised; the animation lets it go when done. A task destroyed on the way (its object disabled or
// destroyed, a scene change) lets the flag go too, instead of locking every press for good, and
// puts the object back at its rest scale, so that it never comes back half pressed.
#pragma once

#include "engine/core/object.h"
#include "engine/core/scene_object.h"

struct PressGuard {
    bool& flag;
    pw::Ref<pw::SceneObject> obj;
    float rest;
    bool held = true;

    void Release() {
        if (held) flag = false;
        held = false;
    }
    ~PressGuard() {
        if (held)
            if (pw::SceneObject* o = obj.get()) o->SetLocalScale({rest, rest, rest});
        Release();
    }
};
