/*
 * Keeps descriptions of component types that can be looked up by name or by C++ type, and turns
 * parsed values into the typed values of component fields. Registration fills two indexes that
 * must agree: the one by name owns each description, the one by type only points at it. The
 * readers below check a value's kind, then its shape or range, and convert it last. A reader that
 * refuses a value reports one error through the FieldReader and returns false, so callers go by
 * the result and not by what is in `out`.
 */
#include "engine/scene/registry.h"

#include <cctype>
#include <cmath>

namespace pw {

namespace {

// The message spells the limit out as text, so changing kMaxFloat stops the build here until the
// wording is changed too.
static_assert(Value::kMaxFloat == 1e9, "the message below names the limit");
std::string OutOfFloatRange(const Value& v) {
    return "the number " + v.Dump() + " is out of range (at most 1e9 either way)";
}

}  // namespace

// Built on the first call, so code that registers components during static initialization finds it
// ready whatever the order of the source files.
ComponentRegistry& ComponentRegistry::Global() {
    static ComponentRegistry registry;
    return registry;
}

// The returned reference lasts until the same name or the same type is registered again, since
// either destroys the description.
ComponentType& ComponentRegistry::Add(std::string name, std::type_index type) {
    // Registering a type again (a second registration call, a test fixture) starts its
    // description afresh instead of piling up duplicate fields.
    if (auto old = by_type_.find(type); old != by_type_.end() && old->second->name != name)
        by_name_.erase(old->second->name);
    auto& slot = by_name_[name];
    // The name belonged to another type, whose pointer would dangle once the next line destroys
    // the description. With "A" registered for T1 and then for T2, T1 is no longer found and "A"
    // describes T2.
    if (slot && slot->type != type) by_type_.erase(slot->type);
    slot = std::make_unique<ComponentType>();
    slot->name = std::move(name);
    slot->type = type;
    // Also overwrites the pointer left behind when this type's earlier name was erased above.
    by_type_[type] = slot.get();
    return *slot;
}

const ComponentType* ComponentRegistry::Find(std::string_view name) const {
    auto it = by_name_.find(name);
    return it == by_name_.end() ? nullptr : it->second.get();
}

// Matches the exact type: a class derived from a registered one is not found through its base.
const ComponentType* ComponentRegistry::FindFor(const Component& c) const {
    auto it = by_type_.find(std::type_index(typeid(c)));
    return it == by_type_.end() ? nullptr : it->second;
}

const FieldInfo* ComponentType::FindField(std::string_view field) const {
    for (const FieldInfo& f : fields)
        if (f.name == field) return &f;
    return nullptr;
}

// ---- codecs -----------------------------------------------------------------------------------

bool ReadNumber(const Value& v, double& out, FieldReader& r) {
    if (!v.IsNumber()) {
        r.Error("expected a number, found " + v.KindName());
        return false;
    }
    out = v.AsNumber();
    return true;
}

// On a range failure `out` already holds the number.
bool ReadFloatNumber(const Value& v, double& out, FieldReader& r) {
    if (!ReadNumber(v, out, r)) return false;
    if (!v.IsFloat()) {
        r.Error(OutOfFloatRange(v));
        return false;
    }
    return true;
}

bool ReadWholeNumber(const Value& v, double lo, double hi_exclusive, double& out, FieldReader& r) {
    if (!ReadNumber(v, out, r)) return false;
    if (out != std::floor(out)) {
        r.Error("expected a whole number, found " + v.Dump());
        return false;
    }
    if (out < lo || out >= hi_exclusive) {
        r.Error("the number " + v.Dump() + " is out of range for this field");
        return false;
    }
    return true;
}

// Takes a name in any letter case or a number equal to a listed value; the first match wins, and
// `out` is untouched on failure.
bool ReadEnumValue(const Value& v, std::initializer_list<EnumName> names, const char* what,
                   long long& out, FieldReader& r) {
    // The names are listed only in an error.
    auto list = [names] {
        std::string l;
        for (const EnumName& n : names) l += std::string(l.empty() ? "" : ", ") + n.name;
        return l;
    };
    if (v.IsString()) {
        auto lower = [](std::string_view s) {
            std::string l(s);
            // The cast matters: tolower is undefined for a negative char, which bytes above 127
            // can be.
            for (char& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return l;
        };
        const std::string given = lower(v.AsString());
        for (const EnumName& n : names)
            if (lower(n.name) == given) {
                out = n.value;
                return true;
            }
        r.Error(std::string("unknown ") + what + " \"" + v.AsString() + "\" (" + list() + ")");
        return false;
    }
    if (v.IsNumber()) {
        // Compared as doubles, so 1.5 matches nothing instead of being cut to 1.
        for (const EnumName& n : names)
            if (v.AsNumber() == static_cast<double>(n.value)) {
                out = n.value;
                return true;
            }
        r.Error(std::string(what) + " " + v.Dump() + " is not the number of any of " + list());
        return false;
    }
    r.Error(std::string("expected a ") + what + " (" + list() + "), found " + v.KindName());
    return false;
}

bool FieldCodec<bool>::Read(const Value& v, bool& out, FieldReader& r) {
    if (!v.IsBool()) {
        r.Error("expected true or false, found " + v.KindName());
        return false;
    }
    out = v.AsBool();
    return true;
}

bool FieldCodec<std::string>::Read(const Value& v, std::string& out, FieldReader& r) {
    if (!v.IsString()) {
        r.Error("expected a string, found " + v.KindName());
        return false;
    }
    out = v.AsString();
    return true;
}

namespace {

// Fills `out` from an array of `min`..`max` numbers; `shape` names the expected form for the
// message ("[x, y, z]").
bool ReadFloats(const Value& v, size_t min, size_t max, float* out, const char* shape,
                FieldReader& r) {
    // This check keeps the loop inside `out`, which must have room for `max` floats.
    if (!v.IsArray() || v.Items().size() < min || v.Items().size() > max) {
        std::string found =
            v.IsArray() ? "an array of " + std::to_string(v.Items().size()) : v.KindName();
        r.Error(std::string("expected ") + shape + ", found " + found);
        return false;
    }
    // Slots past the array's end keep what the caller put there, which is how optional elements
    // get their defaults. A bad later element leaves earlier ones written, so the codecs pass a
    // local array.
    for (size_t i = 0; i < v.Items().size(); ++i) {
        const Value& e = v.Items()[i];
        if (!e.IsNumber()) {
            r.Error(std::string("expected ") + shape + ", element " + std::to_string(i) + " is " +
                    e.KindName());
            return false;
        }
        if (!e.IsFloat()) {
            r.Error(std::string("expected ") + shape + ", element " + std::to_string(i) + ": " +
                    OutOfFloatRange(e));
            return false;
        }
        out[i] = static_cast<float>(e.AsNumber());
    }
    return true;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool FieldCodec<Vec2>::Read(const Value& v, Vec2& out, FieldReader& r) {
    float f[2];
    if (!ReadFloats(v, 2, 2, f, "[x, y]", r)) return false;
    out = {f[0], f[1]};
    return true;
}

// Two numbers leave z at 0: [3, 4] reads as (3, 4, 0).
bool FieldCodec<Vec3>::Read(const Value& v, Vec3& out, FieldReader& r) {
    float f[3] = {0, 0, 0};
    if (!ReadFloats(v, 2, 3, f, "[x, y, z] or [x, y]", r)) return false;
    out = {f[0], f[1], f[2]};
    return true;
}

bool FieldCodec<Rgba>::Read(const Value& v, Rgba& out, FieldReader& r) {
    if (v.IsString()) {
        const std::string& s = v.AsString();
        bool ok = s.size() == 7 || s.size() == 9;
        ok = ok && s[0] == '#';
        float ch[4] = {0, 0, 0, 1};
        // Takes two digits per channel until the string ends. "#ff8000" fills three channels with
        // 1, 128/255 and 0, and alpha keeps its 1; nine characters fill alpha as well.
        for (size_t i = 0; ok && 1 + 2 * i < s.size(); ++i) {
            int hi = HexDigit(s[1 + 2 * i]), lo = HexDigit(s[2 + 2 * i]);
            ok = hi >= 0 && lo >= 0;
            if (ok) ch[i] = static_cast<float>(hi * 16 + lo) / 255.f;
        }
        if (!ok) {
            r.Error("expected a colour \"#rrggbb\" or \"#rrggbbaa\", found \"" + s + "\"");
            return false;
        }
        out = {ch[0], ch[1], ch[2], ch[3]};
        return true;
    }
    // Array channels are stored as given, without scaling or clamping: 1 here equals "ff" in the
    // string form.
    float f[4] = {0, 0, 0, 1};
    if (!ReadFloats(v, 3, 4, f, "[r, g, b, a], [r, g, b] or \"#rrggbb\"", r)) return false;
    out = {f[0], f[1], f[2], f[3]};
    return true;
}

// A rotation is one number, not an array, and turns about z only.
bool FieldCodec<Quat>::Read(const Value& v, Quat& out, FieldReader& r) {
    double degrees;
    if (!v.IsNumber()) {
        r.Error("expected a rotation in degrees, found " + v.KindName());
        return false;
    }
    degrees = v.AsNumber();
    if (!v.IsFloat()) {
        r.Error("rotation: " + OutOfFloatRange(v));
        return false;
    }
    out = Quat::AngleZ(static_cast<float>(degrees));
    return true;
}

}  // namespace pw
