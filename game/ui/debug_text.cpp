/*
 * Grows the text of one label by each message passed in, and registers the label reference as a
 * field.
 */
#include "game/ui/debug_text.h"

#include "engine/render/text_label.h"
#include "engine/scene/registry.h"

void DebugText::Debug(const std::string& s) {
    if (pw::TextLabel* label = Text.get()) label->text += " \n" + s;
}

void RegisterDebugTextType() {
    pw::ComponentRegistry::Global()
        .Register<DebugText>("DebugText")
        .Field("Text", &DebugText::Text);
}
