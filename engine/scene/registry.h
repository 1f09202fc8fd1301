// The component registry: maps component type names and field names to code, so that scene files
// can create components and set their fields, World::Instantiate can copy them and re-point the
// references inside a copied tree, and Component::Invoke can call an operation by name.
//
//   ComponentRegistry::Global().Register<PuzzleTile>("PuzzleTile")
//       .Field("index_X", &PuzzleTile::index_X)
//       .Field("board", &PuzzleTile::board)        // Ref<PuzzleTilesBoard>
//       .Method("SelectTrack", &MusicPlayer::SelectTrack);
//
// Field values are read by FieldCodec<T>: the engine provides codecs for bool, numbers, strings,
// Vec2/Vec3/Rgba, Quat, Ref<SceneObject>, Ref<SomeComponent>, std::shared_ptr<Asset> (any type the
// AssetDatabase can load) and std::vector / std::array of those. A game type provides its own
// codec by specialising FieldCodec (an enumeration in one line through ReadEnum).
#pragma once

#include <array>
#include <functional>
#include <initializer_list>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/scene/asset_database.h"
#include "engine/scene/value.h"

namespace pw {

class AssetDatabase;

// Maps originals to their copies while an object tree is instantiated.
class CloneMap {
  public:
    void Add(const EngineObject* original, EngineObject* copy) { map_[original] = copy; }
    EngineObject* Find(const EngineObject* original) const {
        auto it = map_.find(original);
        return it == map_.end() ? nullptr : it->second;
    }
    template <class T>
    void Remap(Ref<T>& r) const {
        if (T* p = r.get())
            if (EngineObject* c = Find(static_cast<const EngineObject*>(p)))
                r.Reset(dynamic_cast<T*>(c));
    }

  private:
    std::unordered_map<const EngineObject*, EngineObject*> map_;
};

// Handed to codecs while a scene file is read. References are resolved after every object of the
// file exists; a reference that names nothing is an error of the load.
class FieldReader {
  public:
    virtual ~FieldReader() = default;
    // A reference to an object of the file: {"ref": "id"}.
    virtual void ReadObjectRef(const Value& v, Ref<SceneObject>& out) = 0;
    // A reference to a component: {"ref": "id", "component": "TypeName"} (the first component
    // of a type that `accept` takes; the type name is optional).
    virtual void ReadComponentRef(const Value& v, std::function<bool(Component*)> accept) = 0;
    virtual AssetDatabase& Assets() = 0;
    // Records an error at the current place ("file: objects[3].components[1].field: message").
    virtual void Error(const std::string& message) = 0;
};

template <class T, class Enable = void>
struct FieldCodec;  // static bool Read(const Value&, T&, FieldReader&); static void Remap(T&, const
                    // CloneMap&);

// Asset types: anything loaded through the AssetDatabase by path.
template <class T>
std::shared_ptr<T> LoadAssetFor(AssetDatabase& db, const std::string& path, std::string& error);

struct FieldInfo {
    std::string name;
    std::function<bool(Component&, const Value&, FieldReader&)> read;
    std::function<void(Component&, const CloneMap&)> remap;
};

struct ComponentType {
    std::string name;
    std::type_index type = std::type_index(typeid(void));
    std::function<std::unique_ptr<Component>()> create;
    std::function<std::unique_ptr<Component>(const Component&)> clone;
    std::vector<FieldInfo> fields;
    std::map<std::string, std::function<void(Component&)>, std::less<>> methods;

    const FieldInfo* FindField(std::string_view field) const;
};

template <class T>
class TypeBuilder {
  public:
    explicit TypeBuilder(ComponentType& t) : type_(t) {}

    template <class F>
    TypeBuilder& Field(std::string name, F T::*member) {
        type_.fields.push_back(FieldInfo{std::move(name),
                                         [member](Component& c, const Value& v, FieldReader& r) {
                                             return FieldCodec<F>::Read(
                                                 v, static_cast<T&>(c).*member, r);
                                         },
                                         [member](Component& c, const CloneMap& m) {
                                             FieldCodec<F>::Remap(static_cast<T&>(c).*member, m);
                                         }});
        return *this;
    }
    TypeBuilder& Method(std::string name, void (T::*method)()) {
        type_.methods[std::move(name)] = [method](Component& c) { (static_cast<T&>(c).*method)(); };
        return *this;
    }

  private:
    ComponentType& type_;
};

class ComponentRegistry {
  public:
    static ComponentRegistry& Global();

    template <class T>
    TypeBuilder<T> Register(std::string name) {
        static_assert(std::is_base_of_v<Component, T>);
        ComponentType& t = Add(std::move(name), std::type_index(typeid(T)));
        if constexpr (std::is_default_constructible_v<T>)
            t.create = [] { return std::unique_ptr<Component>(new T()); };
        if constexpr (std::is_copy_constructible_v<T>)
            t.clone = [](const Component& c) {
                return std::unique_ptr<Component>(new T(static_cast<const T&>(c)));
            };
        return TypeBuilder<T>(t);
    }

    const ComponentType* Find(std::string_view name) const;
    const ComponentType* FindFor(const Component& c) const;

  private:
    ComponentType& Add(std::string name, std::type_index type);
    std::map<std::string, std::unique_ptr<ComponentType>, std::less<>> by_name_;
    std::unordered_map<std::type_index, ComponentType*> by_type_;
};

// ---- codecs for the engine's own value types ------------------------------------------------

bool ReadNumber(const Value& v, double& out, FieldReader& r);
// A number for a floating-point field: finite and within Value::kMaxFloat.
bool ReadFloatNumber(const Value& v, double& out, FieldReader& r);
// A whole number in [lo, hi_exclusive): an integer field never receives a fraction or a value it
// cannot hold.
bool ReadWholeNumber(const Value& v, double lo, double hi_exclusive, double& out, FieldReader& r);

// One value of an enumeration as scene files may name it.
struct EnumName {
    const char* name;
    long long value;
};
// Reads an enumeration given by one of its names (in any letter case) or by the number of one of
// its values; anything else is refused with the list of names. `what` names the kind of value in
// messages ("walker behaviour").
bool ReadEnumValue(const Value& v, std::initializer_list<EnumName> names, const char* what,
                   long long& out, FieldReader& r);
template <class E>
bool ReadEnum(const Value& v, std::initializer_list<EnumName> names, const char* what, E& out,
              FieldReader& r) {
    static_assert(std::is_enum_v<E>);
    long long value;
    if (!ReadEnumValue(v, names, what, value, r)) return false;
    out = static_cast<E>(value);
    return true;
}

template <class T>
struct FieldCodec<T, std::enable_if_t<std::is_arithmetic_v<T> && !std::is_same_v<T, bool>>> {
    static bool Read(const Value& v, T& out, FieldReader& r) {
        double d;
        if constexpr (std::is_integral_v<T>) {
            // Both bounds are powers of two, so they are exact as doubles.
            const double lo = static_cast<double>(std::numeric_limits<T>::lowest());
            const double hi = static_cast<double>(std::numeric_limits<T>::max() / 2 + 1) * 2.0;
            if (!ReadWholeNumber(v, lo, hi, d, r)) return false;
        } else if (!ReadFloatNumber(v, d, r)) {
            return false;
        }
        out = static_cast<T>(d);
        return true;
    }
    static void Remap(T&, const CloneMap&) {}
};

template <>
struct FieldCodec<bool> {
    static bool Read(const Value& v, bool& out, FieldReader& r);
    static void Remap(bool&, const CloneMap&) {}
};
template <>
struct FieldCodec<std::string> {
    static bool Read(const Value& v, std::string& out, FieldReader& r);
    static void Remap(std::string&, const CloneMap&) {}
};
template <>
struct FieldCodec<Vec2> {
    static bool Read(const Value& v, Vec2& out, FieldReader& r);
    static void Remap(Vec2&, const CloneMap&) {}
};
template <>
struct FieldCodec<Vec3> {
    static bool Read(const Value& v, Vec3& out, FieldReader& r);
    static void Remap(Vec3&, const CloneMap&) {}
};
template <>
struct FieldCodec<Rgba> {
    static bool Read(const Value& v, Rgba& out, FieldReader& r);
    static void Remap(Rgba&, const CloneMap&) {}
};
// A rotation is written as degrees about the view axis (a number).
template <>
struct FieldCodec<Quat> {
    static bool Read(const Value& v, Quat& out, FieldReader& r);
    static void Remap(Quat&, const CloneMap&) {}
};
template <>
struct FieldCodec<Ref<SceneObject>> {
    static bool Read(const Value& v, Ref<SceneObject>& out, FieldReader& r) {
        r.ReadObjectRef(v, out);
        return true;
    }
    static void Remap(Ref<SceneObject>& ref, const CloneMap& m) { m.Remap(ref); }
};
template <class C>
struct FieldCodec<Ref<C>, std::enable_if_t<std::is_base_of_v<Component, C>>> {
    static bool Read(const Value& v, Ref<C>& out, FieldReader& r) {
        Ref<C>* slot = &out;
        r.ReadComponentRef(v, [slot](Component* c) {
            if (auto* t = dynamic_cast<C*>(c)) {
                slot->Reset(t);
                return true;
            }
            return false;
        });
        return true;
    }
    static void Remap(Ref<C>& ref, const CloneMap& m) { m.Remap(ref); }
};
template <class A>
struct FieldCodec<std::shared_ptr<A>> {
    static bool Read(const Value& v, std::shared_ptr<A>& out, FieldReader& r) {
        if (v.IsNull()) {
            out.reset();
            return true;
        }
        if (!v.IsString()) {
            r.Error("expected an asset path string, found " + v.KindName());
            return false;
        }
        std::string error;
        out = LoadAssetFor<A>(r.Assets(), v.AsString(), error);
        if (!out) {
            r.Error(error);
            return false;
        }
        return true;
    }
    static void Remap(std::shared_ptr<A>&, const CloneMap&) {}
};
template <class E>
struct FieldCodec<std::vector<E>> {
    static bool Read(const Value& v, std::vector<E>& out, FieldReader& r) {
        if (!v.IsArray()) {
            r.Error("expected an array, found " + v.KindName());
            return false;
        }
        // Elements are constructed in place first: reference slots must not move afterwards.
        out.clear();
        out.resize(v.Items().size());
        for (size_t i = 0; i < out.size(); ++i)
            if (!FieldCodec<E>::Read(v.Items()[i], out[i], r)) return false;
        return true;
    }
    static void Remap(std::vector<E>& vec, const CloneMap& m) {
        for (auto& e : vec) FieldCodec<E>::Remap(e, m);
    }
};
template <class E, size_t N>
struct FieldCodec<std::array<E, N>> {
    static bool Read(const Value& v, std::array<E, N>& out, FieldReader& r) {
        if (!v.IsArray() || v.Items().size() != N) {
            r.Error("expected an array of " + std::to_string(N) + " values");
            return false;
        }
        for (size_t i = 0; i < N; ++i)
            if (!FieldCodec<E>::Read(v.Items()[i], out[i], r)) return false;
        return true;
    }
    static void Remap(std::array<E, N>& arr, const CloneMap& m) {
        for (auto& e : arr) FieldCodec<E>::Remap(e, m);
    }
};

}  // namespace pw
