// A parsed value of a scene or data file (null, bool, number, string, array, object), so that
// component fields can be read without the parser's own types reaching game code.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pw {

class Value {
  public:
    enum class Kind { Null, Bool, Number, String, Array, Object };

    Value() = default;
    static Value Bool(bool b);
    static Value Number(double d);
    static Value String(std::string s);
    static Value Array(std::vector<Value> items);
    static Value Object(std::vector<std::pair<std::string, Value>> members);

    Kind kind() const { return kind_; }
    bool IsNull() const { return kind_ == Kind::Null; }
    bool IsBool() const { return kind_ == Kind::Bool; }
    bool IsNumber() const { return kind_ == Kind::Number; }
    bool IsString() const { return kind_ == Kind::String; }
    bool IsArray() const { return kind_ == Kind::Array; }
    bool IsObject() const { return kind_ == Kind::Object; }

    bool AsBool() const { return bool_; }
    double AsNumber() const { return number_; }
    // Whether the number can stand for a float of the game: finite, and no larger than
    // kMaxFloat, far beyond any position, size or speed the game uses yet small enough that
    // sums and products of a few such values stay finite.
    static constexpr double kMaxFloat = 1e9;
    bool IsFloat() const {
        return kind_ == Kind::Number && number_ >= -kMaxFloat && number_ <= kMaxFloat;
    }
    const std::string& AsString() const { return string_; }
    const std::vector<Value>& Items() const { return items_; }
    // Object members in file order.
    const std::vector<std::pair<std::string, Value>>& Members() const { return members_; }
    // Member by name, or nullptr.
    const Value* Find(std::string_view key) const;

    // Parses JSON text; on failure returns false and fills `error` with a line and column
    // ("line 3, column 14: ..."). Comments (// and /* */) are allowed, so content files can
    // carry notes. Duplicate keys are kept in Members() (Find gives the first).
    static bool Parse(std::string_view text, Value& out, std::string& error);
    // JSON text of the value; `indent` < 0 writes one line. Whole numbers are written without a
    // fraction; numbers that are not finite are written as null.
    std::string Dump(int indent = -1) const;
    // "a number", "a string", ... for error messages.
    std::string KindName() const;

    bool operator==(const Value& o) const;

  private:
    Kind kind_ = Kind::Null;
    bool bool_ = false;
    double number_ = 0;
    std::string string_;
    std::vector<Value> items_;
    std::vector<std::pair<std::string, Value>> members_;
};

}  // namespace pw
