#include "game/ui/debug_text.h"

#include "engine/registry.h"
#include "engine/text_label.h"

void DebugText::Debug(const std::string& s) {
    if (pw::TextLabel* label = Text.get()) label->text += " \n" + s;
}

void RegisterDebugTextType() {
    pw::ComponentRegistry::Global()
        .Register<DebugText>("DebugText")
        .Field("Text", &DebugText::Text);
}
