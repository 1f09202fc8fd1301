/*
 * Turns JSON scene text into a Scene in two phases. The first walks the templates and then the
 * objects, merging included files into each object, creating objects and components, recording ids
 * and queueing references. The second resolves the queue, when each id of the load is known. The
 * current place and origin are shared by the whole walk, so an error raised deep inside a field
 * codec can still name its file and position. The first error is kept and ends the load, and no
 * scene is returned.
 */
#include "engine/scene/scene_file.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <set>

#include "engine/core/log.h"
#include "engine/scene/asset_database.h"
#include "engine/scene/asset_loaders.h"
#include "engine/scene/registry.h"
#include "engine/scene/value.h"

namespace pw {

namespace {

// Limits that hold across includes, so that no file, however its includes nest or fan out, makes a
// load run out of stack, memory or time: includes within includes, objects within objects, the
// objects and components made by one load, and the text of included files expanded by it (a file
// included ten times by each of ten files is read a hundred times).
constexpr int kMaxIncludeDepth = 16;
// Bounds the recursion through ReadObject and ReadObjectList. Roots have depth 0, so a chain of
// 100 objects loads and the 101st is refused.
constexpr int kMaxObjectDepth = 100;
constexpr size_t kMaxObjects = 100000;
constexpr size_t kMaxComponents = 400000;
// 64 << 20 is 67108864 bytes, or 64 MiB. A file counts again at each place that includes it,
// although it is parsed once.
constexpr size_t kMaxIncludedBytes = 64u << 20;

// Where a value came from: the file that holds it, and how long the place path was when that
// file's content was entered (places inside it are told relative to that point).
struct Origin {
    std::string file;
    // If a file is included by the object at "objects[0]", this is 10, the length of that path; a
    // later place "objects[0].components[1]" is then told as "components[1]" of the included file.
    size_t place_start = 0;
    const Origin* outer = nullptr;  // nullptr: the scene file itself
};

// One key of an object after includes are merged.
struct Member {
    std::string key;
    // Borrowed from a parsed tree, either the root value in Build or an entry of includes_; both
    // outlive the member lists made from them.
    const Value* value;
    const Origin* origin;
};

std::string Quote(const std::string& s) {
    return "\"" + s + "\"";
}

// "[i]", built piecewise: g++ 12 misreads "[" + std::to_string(i) + "]" as an overlapping copy.
std::string IndexSegment(size_t i) {
    std::string s = "[";
    s += std::to_string(i);
    s += ']';
    return s;
}

// "levels/intro.json" gives "intro". A bare ".json" is kept whole, because the extension is cut
// only when something stands before it.
std::string FileStem(const std::string& label) {
    std::string s = label;
    if (auto slash = s.find_last_of('/'); slash != std::string::npos) s.erase(0, slash + 1);
    if (s.size() > 5 && s.compare(s.size() - 5, 5, ".json") == 0) s.resize(s.size() - 5);
    return s;
}

// Builds one scene. It is the FieldReader the codecs talk to: it knows the place being read, so
// every message names it, and it queues references until the whole file exists.
class SceneBuilder : public FieldReader {
  public:
    SceneBuilder(std::string file, const SceneFileOptions& options)
        : file_(std::move(file)), options_(options) {}

    std::unique_ptr<Scene> Build(const std::string& text, std::string& error);

    // ---- FieldReader ----
    void ReadObjectRef(const Value& v, Ref<SceneObject>& out) override {
        // Emptied first, so that a null reference leaves the field with no target rather than a
        // default.
        out.Reset();
        std::string id;
        if (!RefId(v, false, id)) return;
        PendingRef p;
        // The place is stored now because place_ will have moved on by the time the reference is
        // resolved.
        p.where = Here();
        p.id = std::move(id);
        // The address is kept until Build works through the queue, so the field must not move
        // before then. That is why the vector codec sizes its array before it reads the elements.
        p.object_slot = &out;
        refs_.push_back(std::move(p));
    }
    void ReadComponentRef(const Value& v, std::function<bool(Component*)> accept) override {
        std::string id;
        if (!RefId(v, true, id)) return;
        PendingRef p;
        p.where = Here();
        p.id = std::move(id);
        // RefId has already checked that this is a string naming a registered type.
        if (const Value* type = v.Find("component")) p.component_type = type->AsString();
        p.accept = std::move(accept);
        refs_.push_back(std::move(p));
    }
    AssetDatabase& Assets() override {
        return options_.assets ? *options_.assets : AssetDatabase::Global();
    }
    void Error(const std::string& message) override { Fail(Here(), message); }

  private:
    // A place in the files: the head ("file: place") and the tail that says where included
    // content was included; the message goes between them.
    struct Where {
        std::string head, tail;
    };
    struct PendingRef {
        Where where;
        std::string id;
        // Decides how Resolve treats the entry: when set, the object is stored here directly; when
        // null, `accept` tests a component and stores it.
        Ref<SceneObject>* object_slot = nullptr;  // object reference, else a component reference
        std::string component_type;
        std::function<bool(Component*)> accept;
    };
    struct IdEntry {
        // One of `object` and `component` is set, the other is null. Objects, templates and
        // components share one set of ids, so a component cannot reuse the id of an object.
        SceneObject* object = nullptr;
        Component* component = nullptr;
        std::string place;
    };

    // ---- places and errors ----
    void Push(const std::string& segment) {
        // Remembers the length before the segment, so that Pop can cut the path without knowing
        // what was added. Pushing "objects", "[3]" and "components" gives "objects[3].components":
        // indexes and the " (Type)" suffix get no dot.
        marks_.push_back(place_.size());
        if (!place_.empty() && segment[0] != '[' && segment[0] != ' ') place_ += '.';
        place_ += segment;
    }
    void Pop() {
        place_.resize(marks_.back());
        marks_.pop_back();
    }
    // The part of the place path that lies in the file of `o` (nullptr: the scene file).
    std::string PlaceIn(const Origin* o, size_t end) const {
        size_t start = o ? o->place_start : 0;
        // Cuts the path to the stretch between this file's entry point and `end`. The stretch may
        // begin with the dot that joined it to the outer path, which is dropped.
        std::string p = place_.substr(start, end - start);
        if (!p.empty() && p[0] == '.') p.erase(0, 1);
        return p.empty() ? "top level" : p;
    }
    Where Here() const {
        Where w;
        const std::string& file = origin_ ? origin_->file : file_;
        w.head = file + ": " + PlaceIn(origin_, place_.size());
        // Included content: say where each file was included, innermost first.
        for (const Origin* o = origin_; o; o = o->outer) {
            // The place inside the outer file ends where the inner one was entered. If objects[2]
            // of a.json includes b.json, whose object includes c.json, a bad name in c.json is
            // told as "c.json: name", with the tail "(included at b.json: top level, included at
            // a.json: objects[2])".
            const std::string& outer_file = o->outer ? o->outer->file : file_;
            w.tail += (w.tail.empty() ? " (included at " : ", included at ") + outer_file + ": " +
                      PlaceIn(o->outer, o->place_start);
        }
        if (!w.tail.empty()) w.tail += ")";
        return w;
    }
    bool Fail(const Where& where, const std::string& message) {
        // Keeps the first message, which is the most specific one: callers further out may add a
        // general failure without hiding it. The constant false result lets them write `return
        // Fail(...)`.
        if (error_.empty()) error_ = where.head + ": " + message + where.tail;
        return false;
    }
    bool Fail(const std::string& message) { return Fail(Here(), message); }
    bool Failed() const { return !error_.empty(); }

    // ---- reading ----
    // A parsed include file and the size of its text.
    struct Include {
        Value content;
        size_t bytes = 0;
    };
    bool RefId(const Value& v, bool component_ref, std::string& id);
    bool Members(const Value& object, std::vector<Member>& out);
    bool CheckKeys(const Value& object, std::initializer_list<std::string_view> allowed);
    bool ReadObjectList(const Value& list, const char* what, SceneObject* parent, bool templates,
                        int depth);
    bool ReadObject(const Value& v, SceneObject* parent, bool is_template, int depth);
    bool ReadComponent(const Value& v, SceneObject& obj);
    bool ReadTransform(const Member& m, SceneObject& obj);
    bool DefineId(const Value& v, SceneObject* obj, Component* c);
    bool Resolve(const PendingRef& r);
    const Include* ReadInclude(const std::string& path);

    std::string file_;
    // Held by reference, so the options must outlive the builder.
    const SceneFileOptions& options_;
    std::unique_ptr<Scene> scene_;
    std::string place_;
    std::vector<size_t> marks_;
    // The file whose content is being read, null for the scene file itself. Code that changes it
    // puts it back before going on with content of another file.
    const Origin* origin_ = nullptr;
    std::string error_;
    std::map<std::string, IdEntry> ids_;
    std::vector<PendingRef> refs_;
    // A deque, because push_back leaves existing elements where they are: origin_, Origin::outer
    // and Member::origin point into it, and a growing vector would leave them dangling.
    std::deque<Origin> origins_;
    // Map nodes do not move on insertion, so the pointers that ReadInclude returns, and the member
    // values taken from them, stay valid while more files are added.
    std::map<std::string, Include> includes_;  // by path
    size_t included_bytes_ = 0;                // text of every include expanded so far
    size_t objects_ = 0, components_ = 0;      // made so far
};

std::unique_ptr<Scene> SceneBuilder::Build(const std::string& text, std::string& error) {
    Value root;
    std::string parse_error;
    if (!Value::Parse(text, root, parse_error)) {
        error = file_ + ": " + parse_error;
        return nullptr;
    }
    auto fail = [&] {
        error = error_;
        return nullptr;
    };
    if (!root.IsObject()) {
        Fail("a scene file holds one JSON object, found " + root.KindName());
        return fail();
    }
    if (!CheckKeys(root, {"name", "templates", "objects"})) return fail();

    // The name from the options wins, then the file's "name", then the file stem. A "name" of the
    // wrong kind is an error even when the options override it.
    std::string name = options_.scene_name;
    if (const Value* n = root.Find("name")) {
        if (!n->IsString()) {
            Push("name");
            Fail("expected a string, found " + n->KindName());
            return fail();
        }
        if (name.empty()) name = n->AsString();
    }
    if (name.empty()) name = FileStem(file_);
    scene_ = std::make_unique<Scene>(name);

    if (const Value* t = root.Find("templates"))
        if (!ReadObjectList(*t, "templates", nullptr, true, 0)) return fail();
    if (const Value* o = root.Find("objects"))
        if (!ReadObjectList(*o, "objects", nullptr, false, 0)) return fail();

    // Runs after both lists are read, so a reference may point forward, for example from
    // objects[0] to an id defined in objects[5], or from a template to an object.
    for (const PendingRef& r : refs_)
        if (!Resolve(r)) return fail();
    // scene_ is a member, so it needs an explicit move to be returned.
    return std::move(scene_);
}

bool SceneBuilder::CheckKeys(const Value& object, std::initializer_list<std::string_view> allowed) {
    // Views into the object's own keys, which stay in place during the loop. A repeated key is
    // refused rather than letting one of the two values win silently.
    std::set<std::string_view> seen;
    for (auto& [key, value] : object.Members()) {
        if (!seen.insert(key).second) {
            Push(key);
            Fail("duplicate key");
            Pop();
            return false;
        }
        bool known = false;
        for (std::string_view a : allowed) known = known || a == key;
        if (!known) {
            std::string list;
            for (std::string_view a : allowed) list += (list.empty() ? "" : ", ") + std::string(a);
            Push(key);
            Fail("unknown key (expected one of: " + list + ")");
            Pop();
            return false;
        }
    }
    return true;
}

bool SceneBuilder::ReadObjectList(const Value& list, const char* what, SceneObject* parent,
                                  bool templates, int depth) {
    Push(what);
    if (!list.IsArray()) {
        Fail("expected an array of objects, found " + list.KindName());
        return false;
    }
    for (size_t i = 0; i < list.Items().size(); ++i) {
        Push(IndexSegment(i));
        // Failure returns without Pop, here and in most readers below: the message has already
        // captured the place, and the load goes no further.
        if (!ReadObject(list.Items()[i], parent, templates, depth)) return false;
        Pop();
    }
    Pop();
    return true;
}

const SceneBuilder::Include* SceneBuilder::ReadInclude(const std::string& path) {
    // A file included many times is read and parsed once per load. Failures are not stored, since
    // the first one ends the load.
    if (auto it = includes_.find(path); it != includes_.end()) return &it->second;
    std::vector<uint8_t> bytes;
    std::string why = "cannot read the file";
    // The read_file hook reports just success or failure, so with it the message keeps the default
    // reason; ReadAssetFile can supply its own.
    bool ok =
        options_.read_file ? options_.read_file(path, bytes) : ReadAssetFile(path, bytes, why);
    if (!ok) {
        Fail("cannot include " + Quote(path) + ": " + why);
        return nullptr;
    }
    Value v;
    std::string parse_error;
    if (!Value::Parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                      v, parse_error)) {
        Where here = Here();
        // Composed by hand because the head must name the broken file, not the one including it.
        // The current place moves into the tail, and substr(2) drops the " (" of the old tail,
        // giving "(included at b.json: children[1].include, included at a.json: objects[0])".
        if (error_.empty())
            error_ = path + ": " + parse_error + " (included at " + here.head +
                     (here.tail.empty() ? ")" : ", " + here.tail.substr(2));
        return nullptr;
    }
    if (!v.IsObject()) {
        Fail("the included file " + Quote(path) + " must hold one object, found " + v.KindName());
        return nullptr;
    }
    return &includes_.emplace(path, Include{std::move(v), bytes.size()}).first->second;
}

// The object's keys with its includes merged in: included keys first, then the object's own keys
// replace those of the same name.
bool SceneBuilder::Members(const Value& object, std::vector<Member>& out) {
    // Included content passes through this check too, because Members calls itself on it, so an
    // included file holds one object with the same keys as an inline one.
    if (!CheckKeys(object, {"id", "name", "active", "layer", "position", "rotation", "scale",
                            "components", "children", "include"}))
        return false;
    const Value* include = object.Find("include");
    std::vector<Member> base;
    if (include) {
        Push("include");
        if (!include->IsString())
            return Fail("expected a file path string, found " + include->KindName());
        const std::string& path = include->AsString();
        // The files this object's text lies in, innermost first: content included from a file
        // stays inside it, children included further down too, so a file met again on the way
        // out would include itself without end.
        int depth = 0;
        // The scene file has no Origin, so it is compared separately; the loop covers the included
        // files around this object and counts them for the depth limit.
        bool again = path == file_;
        for (const Origin* o = origin_; o; o = o->outer, ++depth) again = again || o->file == path;
        if (again) return Fail("including " + Quote(path) + " again would never end");
        // The first include sees depth 0, so sixteen nested includes pass and the seventeenth is
        // refused.
        if (depth >= kMaxIncludeDepth)
            return Fail("includes nested more than " + std::to_string(kMaxIncludeDepth) + " deep");
        const Include* included = ReadInclude(path);
        if (!included) return false;
        // Charged even when the file came from the cache, since expanding it again creates its
        // objects again. A 1 MiB file may be included 64 times; the next time exceeds the limit.
        included_bytes_ += included->bytes;
        if (included_bytes_ > kMaxIncludedBytes)
            return Fail("includes expand to more than " + std::to_string(kMaxIncludedBytes >> 20) +
                        " MiB of text");
        // The "include" segment must go before place_start is taken, so that places in the
        // included file are measured from the object itself.
        Pop();
        origins_.push_back(Origin{path, place_.size(), origin_});
        const Origin* saved = origin_;
        origin_ = &origins_.back();
        // The included object's own include is merged inside this call, so the file nearest to the
        // including object has the last word on each key.
        bool ok = Members(included->content, base);
        // Restored before the loop below, which tags this object's own keys with origin_.
        origin_ = saved;
        if (!ok) return false;
    }
    for (const auto& member : object.Members()) {
        const std::string& key = member.first;
        if (key == "include") continue;
        auto same =
            std::find_if(base.begin(), base.end(), [&](const Member& m) { return m.key == key; });
        // A key is replaced as a whole: an own "children" list takes the place of the included
        // list and is not appended to it. With an included name "Crate" and layer 2, an own layer
        // 5 gives "Crate" on layer 5.
        if (same != base.end()) base.erase(same);
        base.push_back(Member{key, &member.second, origin_});
    }
    out = std::move(base);
    return true;
}

bool SceneBuilder::DefineId(const Value& v, SceneObject* obj, Component* c) {
    Push("id");
    if (!v.IsString() || v.AsString().empty())
        return Fail("expected a non-empty id string, found " +
                    (v.IsString() ? std::string("an empty string") : v.KindName()));
    const std::string& id = v.AsString();
    Where here = Here();
    // emplace leaves an existing entry alone, so on a duplicate `it` is the first holder and its
    // place can go into the message. An id inside a file that is included twice ends up here,
    // unless the including objects give their own.
    auto [it, fresh] = ids_.emplace(id, IdEntry{obj, c, here.head + here.tail});
    if (!fresh) return Fail("duplicate id " + Quote(id) + " (first at " + it->second.place + ")");
    Pop();
    return true;
}

bool SceneBuilder::ReadObject(const Value& v, SceneObject* parent, bool is_template, int depth) {
    if (!v.IsObject()) return Fail("expected an object, found " + v.KindName());
    if (depth >= kMaxObjectDepth)
        return Fail("objects nested more than " + std::to_string(kMaxObjectDepth) + " deep");
    // Counted before the object is made; templates, children and included objects share the one
    // count.
    if (++objects_ > kMaxObjects)
        return Fail("more than " + std::to_string(kMaxObjects) + " objects in one scene");
    const Origin* saved = origin_;
    std::vector<Member> members;
    if (!Members(v, members)) return false;

    // The name is looked up ahead of the other keys because the object is created with it, and
    // "name" may stand anywhere in the merged list.
    std::string name = "Object";
    for (const Member& m : members)
        if (m.key == "name") {
            origin_ = m.origin;
            Push("name");
            if (!m.value->IsString())
                return Fail("expected a string, found " + m.value->KindName());
            name = m.value->AsString();
            Pop();
        }
    origin_ = saved;
    // The parent is tested first: a template's children are ordinary child objects, and just its
    // root goes into the scene's template list.
    SceneObject* obj = parent        ? scene_->CreateObject(name, parent)
                       : is_template ? scene_->CreateTemplate(name)
                                     : scene_->CreateObject(name);

    // Components before children, so that a child's place in an error message follows its
    // parent's components in reading order whatever the key order in the file.
    for (const char* pass : {"", "components", "children"}) {
        for (const Member& m : members) {
            bool is_list = m.key == "components" || m.key == "children";
            // The first pass takes the keys that are not lists; each later pass takes just the
            // list it is named after.
            if (*pass ? m.key != pass : is_list) continue;
            // Merged keys can come from different files. Setting the origin per key makes messages
            // name the right file, and lets includes further down in "children" see that file in
            // their check for endless inclusion.
            origin_ = m.origin;
            const Value& val = *m.value;
            bool ok = true;
            if (m.key == "id") {
                ok = DefineId(val, obj, nullptr);
            } else if (m.key == "name") {
                // done above
            } else if (m.key == "active") {
                Push("active");
                if (!val.IsBool()) return Fail("expected true or false, found " + val.KindName());
                obj->SetActive(val.AsBool());
                Pop();
            } else if (m.key == "layer") {
                Push("layer");
                double layer;
                // The bounds are -2^31 and 2^31, the upper one excluded, so 2147483647 is
                // accepted, 2147483648 is refused, and the cast to a 32-bit int cannot overflow.
                if (!ReadWholeNumber(val, -2147483648.0, 2147483648.0, layer, *this)) return false;
                obj->SetLayer(static_cast<int>(layer));
                Pop();
            } else if (m.key == "position" || m.key == "rotation" || m.key == "scale") {
                ok = ReadTransform(m, *obj);
            } else if (m.key == "components") {
                Push("components");
                if (!val.IsArray())
                    return Fail("expected an array of components, found " + val.KindName());
                for (size_t i = 0; i < val.Items().size(); ++i) {
                    Push(IndexSegment(i));
                    if (!ReadComponent(val.Items()[i], *obj)) return false;
                    Pop();
                }
                Pop();
            } else if (m.key == "children") {
                ok = ReadObjectList(val, "children", obj, is_template, depth + 1);
            }
            if (!ok) return false;
        }
    }
    // The caller goes on with this object's siblings, which belong to the file it was reading
    // before.
    origin_ = saved;
    return true;
}

bool SceneBuilder::ReadTransform(const Member& m, SceneObject& obj) {
    Push(m.key);
    const Value& v = *m.value;
    if (m.key == "position") {
        Vec3 p;
        if (!FieldCodec<Vec3>::Read(v, p, *this)) return false;
        obj.SetLocalPosition(p);
    } else if (m.key == "rotation") {
        Quat q;
        if (!FieldCodec<Quat>::Read(v, q, *this)) return false;
        obj.SetLocalRotation(q);
    } else {
        Vec3 s{1, 1, 1};
        // A single number scales the three axes alike: 2 gives (2, 2, 2).
        if (v.IsNumber()) {
            double d;
            if (!ReadFloatNumber(v, d, *this)) return false;
            s = Vec3{1, 1, 1} * static_cast<float>(d);
        } else if (v.IsArray()) {
            if (!FieldCodec<Vec3>::Read(v, s, *this)) return false;
            // With two elements z is set to 1, so [2, 3] gives (2, 3, 1) and the object is not
            // flattened or stretched in depth.
            if (v.Items().size() == 2) s.z = 1;
        } else {
            return Fail("expected s, [sx, sy] or [sx, sy, sz], found " + v.KindName());
        }
        obj.SetLocalScale(s);
    }
    Pop();
    return true;
}

bool SceneBuilder::ReadComponent(const Value& v, SceneObject& obj) {
    if (!v.IsObject()) return Fail("expected a component object, found " + v.KindName());
    // Looked up first, since the type decides which fields exist and the key may stand anywhere in
    // the object.
    const Value* type_name = v.Find("type");
    if (!type_name) return Fail("a component needs a \"type\"");
    if (!type_name->IsString()) {
        Push("type");
        return Fail("expected a type name string, found " + type_name->KindName());
    }
    if (++components_ > kMaxComponents)
        return Fail("more than " + std::to_string(kMaxComponents) + " components in one scene");
    const ComponentType* type = ComponentRegistry::Global().Find(type_name->AsString());
    if (!type) return Fail("unknown component type " + Quote(type_name->AsString()));
    // Register sets `create` just for default-constructible types, so a registered type may still
    // lack it.
    if (!type->create)
        return Fail(Quote(type->name) +
                    " cannot be made from a scene file (no default constructor)");
    // Adds the type to the place without a dot, giving messages such as "objects[0].components[1]
    // (PuzzleTile).board".
    Push(" (" + type->name + ")");

    // The object takes ownership and `c` is borrowed. Fields are read into the attached component,
    // so the slot addresses queued for references stay good until they are resolved.
    Component* c = obj.AddComponentOwned(type->create());
    std::set<std::string_view> seen;
    for (auto& [key, value] : v.Members()) {
        // CheckKeys needs a fixed list of names, while the fields here depend on the type, so
        // duplicates are caught separately.
        if (!seen.insert(key).second) {
            Push(key);
            return Fail("duplicate key");
        }
        if (key == "type") continue;
        if (key == "id") {
            // DefineId pushes its own "id" segment, so it is called before the Push below.
            if (!DefineId(value, nullptr, c)) return false;
            continue;
        }
        Push(key);
        if (key == "enabled") {
            if (!value.IsBool()) return Fail("expected true or false, found " + value.KindName());
            c->SetEnabled(value.AsBool());
        } else {
            // "type", "id" and "enabled" are handled before this point, so a registered field with
            // one of those names cannot be set from a file.
            const FieldInfo* field = type->FindField(key);
            if (!field) return Fail("unknown field");
            // Reference codecs return true whatever happens, because the reader's functions return
            // nothing; Failed() catches their errors. "invalid value" shows just when the codec
            // gave no message of its own, as Fail keeps the first.
            if (!field->read(*c, value, *this) || Failed()) return Fail("invalid value");
        }
        Pop();
    }
    Pop();
    return true;
}

bool SceneBuilder::RefId(const Value& v, bool component_ref, std::string& id) {
    // False covers both null and an error. Callers queue nothing in either case, and just the
    // error leaves Failed() true.
    if (v.IsNull()) return false;  // no reference
    const char* shape = component_ref
                            ? "{\"ref\": \"id\"} or {\"ref\": \"id\", \"component\": \"Type\"}"
                            : "{\"ref\": \"id\"}";
    const Value* ref = v.IsObject() ? v.Find("ref") : nullptr;
    if (!ref || !ref->IsString() || ref->AsString().empty()) {
        Fail(std::string("expected a reference ") + shape + " or null, found " +
             (v.IsObject() ? "an object without a \"ref\" id" : v.KindName()));
        return false;
    }
    for (auto& [key, value] : v.Members()) {
        if (key == "ref") continue;
        if (key == "component" && component_ref) {
            if (!value.IsString()) {
                Fail("expected a component type name in \"component\", found " + value.KindName());
                return false;
            }
            // Checked while reading, so a misspelled type is reported as unknown; Resolve could
            // merely say that the object has no such component.
            if (!ComponentRegistry::Global().Find(value.AsString())) {
                Fail("unknown component type " + Quote(value.AsString()));
                return false;
            }
            continue;
        }
        Fail("unknown key " + Quote(key) + " in a reference (expected " + shape + ")");
        return false;
    }
    id = ref->AsString();
    return true;
}

bool SceneBuilder::Resolve(const PendingRef& r) {
    auto it = ids_.find(r.id);
    // Errors in this function use the stored place, since the walk is over and Here() no longer
    // describes the reference.
    if (it == ids_.end()) return Fail(r.where, "no object or component has the id " + Quote(r.id));
    const IdEntry& e = it->second;
    if (r.object_slot) {
        if (!e.object)
            return Fail(r.where,
                        Quote(r.id) + " is a component; an object reference needs an object id");
        r.object_slot->Reset(e.object);
        return true;
    }
    // Gives the registered type name, or an empty string for an unregistered type. Names are
    // compared exactly, so naming a base type in "component" does not match a component registered
    // under a derived one.
    auto type_of = [](Component* c) {
        const ComponentType* t = ComponentRegistry::Global().FindFor(*c);
        return t ? t->name : std::string();
    };
    if (e.component) {
        if (!r.component_type.empty() && type_of(e.component) != r.component_type)
            return Fail(r.where, Quote(r.id) + " is a " + type_of(e.component) + ", not a " +
                                     r.component_type);
        // `accept` does two jobs: it tests whether the component casts to the field's type and, if
        // so, stores it in the field.
        if (!r.accept(e.component))
            return Fail(r.where, "the component " + Quote(r.id) + " (" + type_of(e.component) +
                                     ") does not fit this field");
        return true;
    }
    // The id names an object, so its components are tried in order and the first that fits wins.
    // If two would fit, the file can give "component" to choose between types, or refer to a
    // component's own id.
    for (size_t i = 0; i < e.object->ComponentCount(); ++i) {
        Component* c = e.object->ComponentAt(i);
        if (!r.component_type.empty() && type_of(c) != r.component_type) continue;
        if (r.accept(c)) return true;
    }
    if (r.component_type.empty())
        return Fail(r.where,
                    "the object " + Quote(r.id) + " has no component that fits this field");
    return Fail(r.where, "the object " + Quote(r.id) + " has no " + r.component_type +
                             " that fits this field");
}

}  // namespace

std::unique_ptr<Scene> LoadSceneFromText(const std::string& text, const std::string& file_label,
                                         std::string& error, const SceneFileOptions& options) {
    error.clear();
    SceneBuilder builder(file_label, options);
    std::unique_ptr<Scene> scene = builder.Build(text, error);
    // Keeps the promise that a null result comes with a non-empty message.
    if (!scene && error.empty()) error = file_label + ": the scene could not be built";
    if (!scene && options.log_errors) Log::Error(error);
    return scene;
}

std::unique_ptr<Scene> LoadSceneFile(const std::string& asset_path, std::string& error,
                                     const SceneFileOptions& options) {
    std::vector<uint8_t> bytes;
    std::string why = "cannot read the file";
    bool ok = options.read_file ? options.read_file(asset_path, bytes)
                                : ReadAssetFile(asset_path, bytes, why);
    if (!ok) {
        // LoadSceneFromText is not reached on this path, so the error is logged here; later errors
        // are logged there, once each.
        error = asset_path + ": cannot load the scene: " + why;
        if (options.log_errors) Log::Error(error);
        return nullptr;
    }
    return LoadSceneFromText(std::string(bytes.begin(), bytes.end()), asset_path, error, options);
}

SceneFactory MakeSceneFileFactory(std::string folder) {
    // The folder is moved into the returned function, which therefore does not depend on the
    // caller's string.
    return [folder = std::move(folder)](const std::string& name, std::string& error) {
        SceneFileOptions options;
        // The requested name overrides any "name" in the file, so the scene is called what it was
        // asked for by.
        options.scene_name = name;
        options.log_errors = false;  // the world logs the error it gets back
        // Folder "levels" and name "intro" give "levels/intro.json"; an empty folder gives
        // "intro.json" without a leading slash.
        return LoadSceneFile(folder.empty() ? name + ".json" : folder + "/" + name + ".json", error,
                             options);
    };
}

}  // namespace pw
