/*
 * Reads a label's two alignment settings from string values: each codec hands its own name table
 * to one shared lookup and reports an error when nothing matches.
 */
#include "engine/render/text_label.h"

#include <cctype>
#include <utility>

namespace pw {

namespace {

// A name from `names`, compared without case.
template <class E, size_t N>
bool ReadNamed(const Value& v, const std::pair<const char*, E> (&names)[N], E& out) {
    // A value of another type fails like an unknown name, and `out` keeps its old value in both
    // cases.
    if (!v.IsString()) return false;
    std::string s;
    // Without the unsigned cast a non-ASCII byte could reach tolower as a negative number, which
    // is undefined behaviour.
    for (char c : v.AsString()) s += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Only the input is lowered, so table names must be lower case: "Center" finds "center", but
    // an entry "Center" would never match.
    for (auto& [name, e] : names)
        if (s == name) {
            out = e;
            return true;
        }
    return false;
}

}  // namespace

bool FieldCodec<TextLabel::Alignment>::Read(const Value& v, TextLabel::Alignment& out,
                                            FieldReader& r) {
    static const std::pair<const char*, TextLabel::Alignment> kNames[] = {
        {"left", TextLabel::Alignment::Left},
        {"center", TextLabel::Alignment::Center},
        {"centre", TextLabel::Alignment::Center},
        {"right", TextLabel::Alignment::Right},
    };
    if (ReadNamed(v, kNames, out)) return true;
    r.Error("expected an alignment (Left, Center, Right)");
    return false;
}

bool FieldCodec<TextLabel::VerticalAlignment>::Read(const Value& v,
                                                    TextLabel::VerticalAlignment& out,
                                                    FieldReader& r) {
    static const std::pair<const char*, TextLabel::VerticalAlignment> kNames[] = {
        {"middle", TextLabel::VerticalAlignment::Middle},
        {"top", TextLabel::VerticalAlignment::Top},
        {"bottom", TextLabel::VerticalAlignment::Bottom},
    };
    if (ReadNamed(v, kNames, out)) return true;
    r.Error("expected a vertical alignment (Middle, Top, Bottom)");
    return false;
}

}  // namespace pw
