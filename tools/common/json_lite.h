// A small JSON reader and writer for the content tools and their tests: enough for the sprite
// sheets, curve templates and catalogues the tools write, with objects kept in insertion order
// so the files come out byte-for-byte the same on every build.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

namespace pwtools::json {

// Declared ahead because arrays and objects are vectors of the type that contains them.
struct Value;
using Array = std::vector<Value>;
using Object = std::vector<std::pair<std::string, Value>>;

// One JSON value of any kind. The variant's active alternative is the kind, so there is no
// separate tag to keep in step; the As accessors read without changing it, while Items, Members
// and Set may replace it.
struct Value {
    std::variant<std::nullptr_t, bool, double, std::string, Array, Object> v;

    Value() : v(nullptr) {}
    Value(std::nullptr_t) : v(nullptr) {}
    Value(bool b) : v(b) {}
    // Numbers have a single representation, so integers become doubles here and IsNumber has one
    // alternative to test.
    Value(int n) : v(double(n)) {}
    Value(double d) : v(d) {}
    // Without this overload a string literal would pick the bool constructor, since pointer to
    // bool is a built-in conversion and beats the one to std::string.
    Value(const char* s) : v(std::string(s)) {}
    Value(std::string s) : v(std::move(s)) {}
    Value(Array a) : v(std::move(a)) {}
    Value(Object o) : v(std::move(o)) {}

    bool IsNull() const { return std::holds_alternative<std::nullptr_t>(v); }
    bool IsBool() const { return std::holds_alternative<bool>(v); }
    bool IsNumber() const { return std::holds_alternative<double>(v); }
    bool IsString() const { return std::holds_alternative<std::string>(v); }
    bool IsArray() const { return std::holds_alternative<Array>(v); }
    bool IsObject() const { return std::holds_alternative<Object>(v); }

    bool AsBool(bool fallback = false) const { return IsBool() ? std::get<bool>(v) : fallback; }
    // Nothing is converted between kinds: the string "5" gives the fallback, not 5.
    double AsNumber(double fallback = 0) const {
        return IsNumber() ? std::get<double>(v) : fallback;
    }
    const std::string& AsString() const {
        // A static empty string lets a value of another kind still return a valid reference, so
        // callers can read or loop without checking first.
        static const std::string empty;
        return IsString() ? std::get<std::string>(v) : empty;
    }
    const Array& AsArray() const {
        static const Array empty;
        return IsArray() ? std::get<Array>(v) : empty;
    }
    const Object& AsObject() const {
        static const Object empty;
        return IsObject() ? std::get<Object>(v) : empty;
    }
    // The member named `key`, or nullptr when this is not an object or has no such member.
    const Value* Find(const std::string& key) const {
        if (!IsObject()) return nullptr;
        // A linear scan in insertion order, so when a name occurs twice the first one wins. The
        // pointer refers into the vector and lasts only until members are added or removed.
        for (const auto& [k, val] : std::get<Object>(v))
            if (k == key) return &val;
        return nullptr;
    }
    Value* Find(const std::string& key) {
        // Reuses the const search. The cast removes only the const added on this line, as the
        // object itself is reached through a non-const `this`.
        return const_cast<Value*>(static_cast<const Value*>(this)->Find(key));
    }
    // Mutable views, for tools and tests that edit a document.
    Array& Items() {
        // A value of any other kind is discarded and becomes an empty array, so this is not a
        // harmless way to look at one.
        if (!IsArray()) v = Array{};
        return std::get<Array>(v);
    }
    Object& Members() {
        if (!IsObject()) v = Object{};
        return std::get<Object>(v);
    }
    // Appends a member; for building objects in the order they should be written.
    Value& Set(const std::string& key, Value val) {
        if (!IsObject()) v = Object{};
        auto& o = std::get<Object>(v);
        // No search for an existing `key` is made: setting a name twice keeps both members, and
        // Find goes on returning the earlier. The returned reference can dangle after the next
        // Set, because the vector may move its elements.
        o.emplace_back(key, std::move(val));
        return o.back().second;
    }
};

namespace detail {

// A recursive descent parser that makes one pass over the text. It holds references to the text
// and the error string, so both must outlive it. Each successful Parse method leaves `pos_` just
// past what it consumed, and the caller skips any space that follows.
class Parser {
  public:
    Parser(const std::string& text, std::string& error) : s_(text), error_(error) {}

    bool ParseDocument(Value& out) {
        if (!ParseValue(out, 0)) return false;
        SkipSpace();
        // Only white space may follow the value: "{} x" fails at offset 3.
        if (pos_ != s_.size()) return Fail("unexpected text after the document");
        return true;
    }

  private:
    const std::string& s_;
    std::string& error_;
    size_t pos_ = 0;

    // Returns false so that a caller can record the fault and give up in one statement. The offset
    // is wherever `pos_` stands at that moment.
    bool Fail(const std::string& what) {
        error_ = what + " at offset " + std::to_string(pos_);
        return false;
    }
    void SkipSpace() {
        while (pos_ < s_.size() &&
               (s_[pos_] == ' ' || s_[pos_] == '\n' || s_[pos_] == '\r' || s_[pos_] == '\t'))
            ++pos_;
    }
    bool Literal(const char* word) {
        size_t n = std::char_traits<char>::length(word);
        // `pos_` moves only on a full match, so ParseValue can try one word after another from the
        // same place.
        if (s_.compare(pos_, n, word) != 0) return false;
        pos_ += n;
        return true;
    }
    bool ParseValue(Value& out, int depth) {
        // Bounds the recursion, and so the stack, on deeply nested input. The outermost value has
        // depth 0, so a value inside 65 nested arrays would have depth 65 and is refused.
        if (depth > 64) return Fail("nesting too deep");
        SkipSpace();
        if (pos_ >= s_.size()) return Fail("unexpected end");
        char c = s_[pos_];
        if (c == '{') return ParseObject(out, depth);
        if (c == '[') return ParseArray(out, depth);
        if (c == '"') {
            std::string str;
            if (!ParseString(str)) return false;
            out = Value(std::move(str));
            return true;
        }
        if (Literal("true")) return out = Value(true), true;
        if (Literal("false")) return out = Value(false), true;
        if (Literal("null")) return out = Value(nullptr), true;
        return ParseNumber(out);
    }
    bool ParseNumber(Value& out) {
        size_t start = pos_;
        if (pos_ < s_.size() && s_[pos_] == '-') ++pos_;
        while (pos_ < s_.size() &&
               std::string_view("0123456789.eE+-").find(s_[pos_]) != std::string_view::npos)
            ++pos_;
        double d = 0;
        // The loop above gathers any run of number-like characters, and the conversion must then
        // use all of it. For "1.5-2" it stops after "1.5" and the value is rejected. An unknown
        // word gives an empty run and ends in the same error.
        auto [p, ec] = std::from_chars(s_.data() + start, s_.data() + pos_, d);
        if (ec != std::errc() || p != s_.data() + pos_ || pos_ == start) {
            // Goes back so that the reported offset points at the start of the bad value.
            pos_ = start;
            return Fail("bad value");
        }
        out = Value(d);
        return true;
    }
    bool ParseString(std::string& out) {
        // Callers have already checked that a quote stands here. Characters are appended to `out`,
        // so it should come in empty.
        ++pos_;  // opening quote
        while (pos_ < s_.size()) {
            char c = s_[pos_++];
            if (c == '"') return true;
            if (c != '\\') {
                // Bytes outside escapes are copied unchanged, which lets UTF-8 text pass straight
                // through.
                out.push_back(c);
                continue;
            }
            // A backslash as the very last character ends up in the unterminated string error
            // below.
            if (pos_ >= s_.size()) break;
            char e = s_[pos_++];
            switch (e) {
                case '"':
                    out.push_back('"');
                    break;
                case '\\':
                    out.push_back('\\');
                    break;
                case '/':
                    out.push_back('/');
                    break;
                case 'b':
                    out.push_back('\b');
                    break;
                case 'f':
                    out.push_back('\f');
                    break;
                case 'n':
                    out.push_back('\n');
                    break;
                case 'r':
                    out.push_back('\r');
                    break;
                case 't':
                    out.push_back('\t');
                    break;
                case 'u': {
                    if (pos_ + 4 > s_.size()) return Fail("bad escape");
                    unsigned cp = 0;
                    auto [p, ec] = std::from_chars(s_.data() + pos_, s_.data() + pos_ + 4, cp, 16);
                    // The end check demands four hex digits: "12G4" stops after two and fails.
                    if (ec != std::errc() || p != s_.data() + pos_ + 4) return Fail("bad escape");
                    pos_ += 4;
                    // Basic multilingual plane only; the tools write ASCII names.
                    if (cp < 0x80) {
                        out.push_back(char(cp));
                    } else if (cp < 0x800) {
                        // Two UTF-8 bytes, the upper bits first: 00e9 becomes C3 A9.
                        out.push_back(char(0xc0 | (cp >> 6)));
                        out.push_back(char(0x80 | (cp & 0x3f)));
                    } else {
                        // Three UTF-8 bytes of 4, 6 and 6 bits: 20ac becomes E2 82 AC.
                        out.push_back(char(0xe0 | (cp >> 12)));
                        out.push_back(char(0x80 | ((cp >> 6) & 0x3f)));
                        out.push_back(char(0x80 | (cp & 0x3f)));
                    }
                    break;
                }
                default:
                    return Fail("bad escape");
            }
        }
        return Fail("unterminated string");
    }
    bool ParseArray(Value& out, int depth) {
        ++pos_;
        Array a;
        SkipSpace();
        // The empty array is handled before the loop, which insists on a value after every comma.
        // That is also why "[1,]" is refused, with "bad value" at offset 3.
        if (pos_ < s_.size() && s_[pos_] == ']') {
            ++pos_;
            out = Value(std::move(a));
            return true;
        }
        while (true) {
            Value item;
            if (!ParseValue(item, depth + 1)) return false;
            a.push_back(std::move(item));
            SkipSpace();
            if (pos_ < s_.size() && s_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (pos_ < s_.size() && s_[pos_] == ']') {
                ++pos_;
                // `out` is assigned only once the closing bracket is found, so an array that fails
                // midway leaves it as it was.
                out = Value(std::move(a));
                return true;
            }
            return Fail("expected , or ]");
        }
    }
    bool ParseObject(Value& out, int depth) {
        ++pos_;
        Object o;
        SkipSpace();
        if (pos_ < s_.size() && s_[pos_] == '}') {
            ++pos_;
            out = Value(std::move(o));
            return true;
        }
        while (true) {
            SkipSpace();
            // Also reached after a comma, so a trailing comma before the closing brace fails here.
            if (pos_ >= s_.size() || s_[pos_] != '"') return Fail("expected a member name");
            std::string key;
            if (!ParseString(key)) return false;
            SkipSpace();
            if (pos_ >= s_.size() || s_[pos_] != ':') return Fail("expected :");
            ++pos_;
            Value item;
            if (!ParseValue(item, depth + 1)) return false;
            // Members keep the order of the text, and repeated names are all kept.
            o.emplace_back(std::move(key), std::move(item));
            SkipSpace();
            if (pos_ < s_.size() && s_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (pos_ < s_.size() && s_[pos_] == '}') {
                ++pos_;
                out = Value(std::move(o));
                return true;
            }
            return Fail("expected , or }");
        }
    }
};

inline void DumpString(const std::string& s, std::string& out) {
    out.push_back('"');
    for (char c : s) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass for
                // control characters without the cast.
                if (static_cast<unsigned char>(c) < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out.push_back(c);
                }
        }
    }
    out.push_back('"');
}

inline void DumpNumber(double d, std::string& out) {
    if (d == 0) d = 0;  // no "-0"
    char buf[32];
    // Gives the shortest text that reads back as the same double, whatever the locale: 0.1 stays
    // "0.1" and 3.0 becomes "3".
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, d);
    out.append(buf, ec == std::errc() ? p : buf);
}

// Arrays of numbers (vectors, rectangles) stay on one line; everything else is indented.
inline bool IsFlat(const Value& v) {
    if (!v.IsArray()) return false;
    // Strings, booleans and nulls count as flat too, and so does an empty array, which is
    // therefore written as "[]".
    for (const Value& e : v.AsArray())
        if (e.IsArray() || e.IsObject()) return false;
    return true;
}

// Appends `v` without indenting its first line, since the caller has already written whatever
// comes before it. `indent` is the level of the line on which the value starts.
inline void Dump(const Value& v, std::string& out, int indent) {
    // Used for the closing bracket; children get two spaces more. At indent 1 the bracket sits at
    // column 2 and the children at column 4.
    std::string pad(size_t(indent) * 2, ' ');
    if (v.IsNull()) {
        out += "null";
    } else if (v.IsBool()) {
        out += v.AsBool() ? "true" : "false";
    } else if (v.IsNumber()) {
        DumpNumber(v.AsNumber(), out);
    } else if (v.IsString()) {
        DumpString(v.AsString(), out);
    } else if (v.IsArray()) {
        const Array& a = v.AsArray();
        if (IsFlat(v)) {
            out.push_back('[');
            for (size_t i = 0; i < a.size(); ++i) {
                if (i) out += ", ";
                Dump(a[i], out, indent + 1);
            }
            out.push_back(']');
            return;
        }
        out += "[\n";
        for (size_t i = 0; i < a.size(); ++i) {
            out += pad + "  ";
            Dump(a[i], out, indent + 1);
            out += i + 1 < a.size() ? ",\n" : "\n";
        }
        out += pad + "]";
    } else {
        const Object& o = v.AsObject();
        if (o.empty()) {
            out += "{}";
            return;
        }
        out += "{\n";
        for (size_t i = 0; i < o.size(); ++i) {
            out += pad + "  ";
            DumpString(o[i].first, out);
            out += ": ";
            Dump(o[i].second, out, indent + 1);
            out += i + 1 < o.size() ? ",\n" : "\n";
        }
        out += pad + "}";
    }
}

}  // namespace detail

// Parses a whole document; on failure returns false and describes the fault in `error`.
inline bool Parse(const std::string& text, Value& out, std::string& error) {
    detail::Parser p(text, error);
    // `out` may already hold the parsed value when the failure is text left over after it.
    return p.ParseDocument(out);
}

inline std::string Dump(const Value& v) {
    std::string out;
    detail::Dump(v, out, 0);
    out.push_back('\n');
    return out;
}

}  // namespace pwtools::json
