/*
 * Turns the text of a data file into a label alignment by comparing its lower-cased form with a
 * small table, so "LEFT" and "Left" read alike.
 */
#include "engine/text_label.h"

#include <cctype>

namespace pw {

bool FieldCodec<TextLabel::Alignment>::Read(const Value& v, TextLabel::Alignment& out,
                                            FieldReader& r) {
    if (v.IsString()) {
        std::string s;
        for (char c : v.AsString())
            s += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        static const std::pair<const char*, TextLabel::Alignment> kNames[] = {
            {"left", TextLabel::Alignment::Left},
            {"center", TextLabel::Alignment::Center},
            {"centre", TextLabel::Alignment::Center},
            {"right", TextLabel::Alignment::Right},
        };
        for (auto& [name, a] : kNames)
            if (s == name) {
                out = a;
                return true;
            }
    }
    // Both a value that is no string and an unknown name end here, with `out` left as it was.
    r.Error("expected an alignment (Left, Center, Right)");
    return false;
}

}  // namespace pw
