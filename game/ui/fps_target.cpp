/*
 * Applies the frame rate once on creation and, with EachUpdate on, compares it each frame so that
 * the setter runs only when the two differ.
 */
#include "game/ui/fps_target.h"

#include "engine/core/application.h"
#include "engine/scene/registry.h"

void FPSTarget::OnCreate() {
    pw::Application::SetVSyncCount(0);
    pw::Application::SetTargetFrameRate(target);
}

void FPSTarget::Update() {
    if (EachUpdate && pw::Application::TargetFrameRate() != target)
        pw::Application::SetTargetFrameRate(target);
}

void RegisterFPSTargetType() {
    pw::ComponentRegistry::Global()
        .Register<FPSTarget>("FPSTarget")
        .Field("target", &FPSTarget::target)
        .Field("EachUpdate", &FPSTarget::EachUpdate);
}
