/*
 * Turns JSON text into a tree of Values and writes such a tree back as text. Parsing is driven by
 * parser events: a builder keeps a stack of the containers still open, and each finished value
 * goes into the innermost one or, with none open, becomes the result. A failure is reported as one
 * message, with line and column when the parser gave a position. Writing goes the other way, by
 * recursively copying the tree into the library's document type and dumping that.
 */
#include "engine/scene/value.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace pw {

Value Value::Bool(bool b) {
    Value v;
    v.kind_ = Kind::Bool;
    v.bool_ = b;
    return v;
}

Value Value::Number(double d) {
    Value v;
    v.kind_ = Kind::Number;
    v.number_ = d;
    return v;
}

Value Value::String(std::string s) {
    Value v;
    v.kind_ = Kind::String;
    v.string_ = std::move(s);
    return v;
}

Value Value::Array(std::vector<Value> items) {
    Value v;
    v.kind_ = Kind::Array;
    v.items_ = std::move(items);
    return v;
}

Value Value::Object(std::vector<std::pair<std::string, Value>> members) {
    Value v;
    v.kind_ = Kind::Object;
    v.members_ = std::move(members);
    return v;
}

// Linear scan in member order, so with a duplicate key the first one is returned. The pointer
// refers into this value's own storage and lasts only as long as that member does.
const Value* Value::Find(std::string_view key) const {
    for (auto& [k, v] : members_)
        if (k == key) return &v;
    return nullptr;
}

std::string Value::KindName() const {
    switch (kind_) {
        case Kind::Null:
            return "null";
        case Kind::Bool:
            return "a bool";
        case Kind::Number:
            return "a number";
        case Kind::String:
            return "a string";
        case Kind::Array:
            return "an array";
        case Kind::Object:
            return "an object";
    }
    return "a value";
}

// Members compare as an ordered list: {"a":1,"b":2} differs from {"b":2,"a":1}. Numbers compare
// exactly, so a NaN is unequal even to itself.
bool Value::operator==(const Value& o) const {
    if (kind_ != o.kind_) return false;
    switch (kind_) {
        case Kind::Null:
            return true;
        case Kind::Bool:
            return bool_ == o.bool_;
        case Kind::Number:
            return number_ == o.number_;
        case Kind::String:
            return string_ == o.string_;
        case Kind::Array:
            return items_ == o.items_;
        case Kind::Object:
            return members_ == o.members_;
    }
    return false;
}

namespace {

using Json = nlohmann::ordered_json;

// Builds Values straight from the parser's events, so member order and duplicate keys survive
// and no intermediate document is kept.
class Builder : public nlohmann::json_sax<Json> {
  public:
    // Limits how many containers may be open at once: the 512th still opens, the 513th stops the
    // parse.
    static constexpr size_t kMaxDepth = 512;

    Value result;
    std::string error;
    size_t error_position = 0;  // 1-based offset of the character the parser stopped at

    bool null() override { return Put(Value()); }
    bool boolean(bool b) override { return Put(Value::Bool(b)); }
    // Integers become doubles, which are exact up to 2^53; beyond that they round, so
    // 9007199254740993 is stored as 9007199254740992.
    bool number_integer(number_integer_t n) override {
        return Put(Value::Number(static_cast<double>(n)));
    }
    bool number_unsigned(number_unsigned_t n) override {
        return Put(Value::Number(static_cast<double>(n)));
    }
    bool number_float(number_float_t d, const string_t&) override { return Put(Value::Number(d)); }
    bool string(string_t& s) override { return Put(Value::String(std::move(s))); }
    bool binary(binary_t&) override { return Put(Value()); }

    bool start_object(std::size_t) override { return Open(true); }
    bool key(string_t& k) override {
        // The key waits in its object's frame until the value arrives; a nested container gets a
        // frame of its own, so its keys leave this one alone.
        stack_.back().key = std::move(k);
        return true;
    }
    bool end_object() override { return Close(); }
    bool start_array(std::size_t) override { return Open(false); }
    bool end_array() override { return Close(); }

    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception& ex) override {
        error_position = position;
        // The library's text starts with its own tag and, for syntax errors, a position we
        // replace with ours (its column is off by one line after a line break).
        std::string what = ex.what();
        if (auto tag = what.find("] "); tag != std::string::npos) what.erase(0, tag + 2);
        if (what.rfind("parse error", 0) == 0)
            if (auto colon = what.find(": "); colon != std::string::npos) what.erase(0, colon + 2);
        error = what;
        return false;
    }

  private:
    // A container still being read; is_object decides whether items or members gets filled.
    struct Frame {
        bool is_object;
        std::vector<Value> items;
        std::vector<std::pair<std::string, Value>> members;
        std::string key;
    };

    bool Put(Value v) {
        if (stack_.empty()) {
            result = std::move(v);
        } else if (stack_.back().is_object) {
            stack_.back().members.emplace_back(std::move(stack_.back().key), std::move(v));
        } else {
            stack_.back().items.push_back(std::move(v));
        }
        return true;
    }
    bool Open(bool is_object) {
        // Returning false ends the parse with error_position still 0, so Parse reports this
        // message without a line and column.
        if (stack_.size() >= kMaxDepth) {
            error = "values nested deeper than " + std::to_string(kMaxDepth) + " levels";
            return false;
        }
        stack_.push_back(Frame{is_object, {}, {}, {}});
        return true;
    }
    bool Close() {
        // The frame must come off the stack before Put, so that the finished container lands in
        // its parent and not in itself.
        Frame f = std::move(stack_.back());
        stack_.pop_back();
        return Put(f.is_object ? Value::Object(std::move(f.members))
                               : Value::Array(std::move(f.items)));
    }

    std::vector<Frame> stack_;
};

Json ToJson(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Null:
            return nullptr;
        case Value::Kind::Bool:
            return v.AsBool();
        case Value::Kind::Number: {
            double d = v.AsNumber();
            // JSON has no notation for infinity or NaN, so they are written as null.
            if (!std::isfinite(d)) return nullptr;
            // Whole numbers below 2^53 in size are written as integers: 3.0 gives 3, while 2.5
            // stays as it is. The range check also keeps the cast to int64_t defined.
            if (d == std::floor(d) && std::fabs(d) < 9007199254740992.0)
                return static_cast<int64_t>(d);
            return d;
        }
        case Value::Kind::String:
            return v.AsString();
        case Value::Kind::Array: {
            Json a = Json::array();
            for (auto& e : v.Items()) a.push_back(ToJson(e));
            return a;
        }
        case Value::Kind::Object: {
            Json o = Json::object();
            // A repeated key overwrites the earlier value in its first place: members a=1, b=2,
            // a=3 are written as {"a":3,"b":2}.
            for (auto& [k, e] : v.Members()) o[k] = ToJson(e);
            return o;
        }
    }
    return nullptr;
}

}  // namespace

// On failure out is left untouched, and on success error is.
bool Value::Parse(std::string_view text, Value& out, std::string& error) {
    Builder b;
    bool ok = false;
    try {
        // The two flags make text after the root value an error and let comments through.
        ok = Json::sax_parse(text, &b, nlohmann::detail::input_format_t::json, true, true);
    } catch (const std::exception& e) {
        // The SAX path reports through parse_error; this only guards against surprises.
        b.error = e.what();
    }
    if (ok) {
        out = std::move(b.result);
        return true;
    }
    if (b.error_position == 0) {
        error = b.error.empty() ? "unreadable JSON" : b.error;
        return false;
    }
    size_t stop = std::min(b.error_position, text.size() + 1) - 1;
    size_t line = 1, line_start = 0;
    for (size_t i = 0; i < stop && i < text.size(); ++i)
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    error = "line " + std::to_string(line) + ", column " + std::to_string(stop - line_start + 1) +
            ": " + b.error;
    return false;
}

// A negative indent gives a single compact line; the library throws if a string is not valid
// UTF-8.
std::string Value::Dump(int indent) const {
    return ToJson(*this).dump(indent);
}

}  // namespace pw
