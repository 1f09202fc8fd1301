// DebugText: collects diagnostic lines on an on-screen label. Each line is added below the last;
// nothing is ever removed.
#pragma once

#include <string>

#include "engine/core/component.h"
#include "engine/core/object.h"

namespace pw {
class TextLabel;
}

class DebugText : public pw::Component {
  public:
    pw::Ref<pw::TextLabel> Text;

    // Appends " \n" and `s` to the label; without a label it does nothing.
    void Debug(const std::string& s);
};

void RegisterDebugTextType();
