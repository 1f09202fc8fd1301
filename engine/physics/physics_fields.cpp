// The physics components in scene files: their fields and the codecs of body types and
// constraints.
#include <sstream>
#include <string>
#include <utility>

#include "engine/physics/physics.h"

namespace pw {

// ---- scene-file fields ------------------------------------------------------------------------

bool FieldCodec<BodyType2D>::Read(const Value& v, BodyType2D& out, FieldReader& r) {
    // Names are matched whole and case-sensitively, so "dynamic" is refused. `out` is written only
    // on success, so a bad value leaves the field as it was.
    static const std::pair<const char*, BodyType2D> kNames[] = {
        {"Dynamic", BodyType2D::Dynamic},
        {"Kinematic", BodyType2D::Kinematic},
        {"Static", BodyType2D::Static}};
    if (v.IsString()) {
        for (auto& [name, type] : kNames)
            if (v.AsString() == name) {
                out = type;
                return true;
            }
        r.Error("unknown body type \"" + v.AsString() + "\" (Dynamic, Kinematic or Static)");
        return false;
    }
    if (v.IsNumber()) {
        double d;
        if (!ReadWholeNumber(v, 0, 3, d, r)) return false;
        // The number is cast straight to the enum, so the order of the enumerators in BodyType2D
        // is part of the scene format: 2 means Static. Reordering them would change what numeric
        // scene files mean.
        out = static_cast<BodyType2D>(static_cast<int>(d));
        return true;
    }
    r.Error("expected a body type name or number, found " + v.KindName());
    return false;
}

namespace {
// Exact lookup of one name. The combined flags have names of their own, so "FreezePosition" yields
// 1 | 2 = 3 in one step. `out` stays untouched when nothing matches.
bool ConstraintByName(const std::string& name, Constraints2D& out) {
    static const std::pair<const char*, Constraints2D> kNames[] = {
        {"None", Constraints2D::None},
        {"FreezePositionX", Constraints2D::FreezePositionX},
        {"FreezePositionY", Constraints2D::FreezePositionY},
        {"FreezeRotation", Constraints2D::FreezeRotation},
        {"FreezePosition", Constraints2D::FreezePosition},
        {"FreezeAll", Constraints2D::FreezeAll}};
    for (auto& [n, c] : kNames)
        if (name == n) {
            out = c;
            return true;
        }
    return false;
}

// Strips spaces and tabs only. For " None " a = 1 and b = 4, so four characters are kept; a blank
// string has no first character to find and gives an empty result.
std::string Trimmed(const std::string& s) {
    size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}
}  // namespace

// Numbers are taken as the flag bits directly. Strings and arrays are both reduced to a list of
// names, which one loop then looks up and joins.
bool FieldCodec<Constraints2D>::Read(const Value& v, Constraints2D& out, FieldReader& r) {
    std::vector<std::string> names;
    if (v.IsNumber()) {
        double d;
        if (!ReadWholeNumber(v, 0, 8, d, r)) return false;
        out = static_cast<Constraints2D>(static_cast<uint32_t>(d));
        return true;
    } else if (v.IsString()) {
        std::stringstream ss(v.AsString());
        // Spaces around '|' are allowed because each part is trimmed. getline yields no part after
        // a final '|', so "FreezeRotation|" reads as one name, while an empty part in the middle
        // is kept and fails the lookup.
        for (std::string part; std::getline(ss, part, '|');) names.push_back(Trimmed(part));
    } else if (v.IsArray()) {
        for (const Value& item : v.Items()) {
            if (!item.IsString()) {
                r.Error("expected constraint names, found " + item.KindName());
                return false;
            }
            // Array items are not trimmed or split at '|': each must be exactly one name.
            names.push_back(item.AsString());
        }
    } else {
        r.Error("expected constraint names or flag bits, found " + v.KindName());
        return false;
    }
    // Flags gather in a local and reach `out` only after every name is known, so one bad name
    // changes nothing. "FreezePositionX|FreezeRotation" gives 1 | 4 = 5; an empty array gives
    // None.
    Constraints2D all = Constraints2D::None;
    for (const std::string& n : names) {
        Constraints2D c;
        if (!ConstraintByName(n, c)) {
            r.Error("unknown constraint \"" + n +
                    "\" (None, FreezePositionX, FreezePositionY, FreezeRotation, FreezePosition, "
                    "FreezeAll)");
            return false;
        }
        all = all | c;
    }
    out = all;
    return true;
}

namespace {
// The type of &BoxCollider2D::offset is still a pointer to a member of Collider2D. Returning it as
// F T::* uses the implicit base-to-derived conversion, so the builder gets a member pointer of the
// type it registers.
template <class T, class F>
F T::*Inherited(F Collider2D::*member) {
    return member;
}

// Registers T with the fields common to all colliders and hands back the builder, so the caller
// can chain the shape's own fields onto it.
template <class T>
TypeBuilder<T> RegisterCollider(const char* name) {
    auto b = ComponentRegistry::Global().Register<T>(name);
    b.Field("offset", Inherited<T>(&Collider2D::offset))
        .Field("isTrigger", Inherited<T>(&Collider2D::isTrigger));
    return b;
}
}  // namespace

void RegisterPhysicsTypes() {
    RegisterCollider<BoxCollider2D>("BoxCollider2D").Field("size", &BoxCollider2D::size);
    RegisterCollider<CircleCollider2D>("CircleCollider2D")
        .Field("radius", &CircleCollider2D::radius);
    RegisterCollider<PolygonCollider2D>("PolygonCollider2D")
        .Field("points", &PolygonCollider2D::points);
    ComponentRegistry::Global()
        .Register<RigidBody2D>("RigidBody2D")
        .Field("bodyType", &RigidBody2D::bodyType)
        .Field("mass", &RigidBody2D::mass)
        .Field("linearDrag", &RigidBody2D::linearDrag)
        .Field("angularDrag", &RigidBody2D::angularDrag)
        .Field("gravityScale", &RigidBody2D::gravityScale)
        .Field("freezeRotation", &RigidBody2D::freezeRotation)
        .Field("constraints", &RigidBody2D::constraints);
}

}  // namespace pw
