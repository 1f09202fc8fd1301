// Parsed values and the codecs and registry that turn them into component fields.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/scene/registry.h"
#include "engine/scene/value.h"

namespace pw {
namespace {

// Parses text that has to be valid. A failure is recorded with the parser's message but does not
// stop the caller, which then goes on with whatever v holds.
Value Parsed(const std::string& text) {
    Value v;
    std::string error;
    EXPECT_TRUE(Value::Parse(text, v, error)) << text << ": " << error;
    return v;
}

// The counterpart of Parsed for text that has to be refused. The message must fit on one line, so
// a line break in it is a failure as well.
std::string ParseError(const std::string& text) {
    Value v;
    std::string error;
    EXPECT_FALSE(Value::Parse(text, v, error)) << text;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    return error;
}

// ---- Value ------------------------------------------------------------------------------------

TEST(Value, DumpAndParseRoundTrip) {
    const std::string text = R"({
        "zeta": 1, "alpha": [true, false, null, -2.5, 1e-7, 9007199254740991],
        "text": "quote \" slash \\ tab \t \u00e9 \ud83d\ude00",
        "nested": {"empty": {}, "list": [[], [{}]]}
    })";
    Value v = Parsed(text);
    Value again = Parsed(v.Dump());
    EXPECT_EQ(again, v);
    // An indented dump differs in white space alone, so it must parse to the same value.
    EXPECT_EQ(Parsed(v.Dump(2)), v);
    // Members stay in file order, and whole numbers are written as integers.
    EXPECT_EQ(Parsed(R"({"b": 3.0, "a": [1, 0.5]})").Dump(), R"({"b":3,"a":[1,0.5]})");
    ASSERT_EQ(v.Members().size(), 4u);
    EXPECT_EQ(v.Members()[0].first, "zeta");
    EXPECT_EQ(v.Find("alpha")->Items()[5].AsNumber(), 9007199254740991.0);
    EXPECT_EQ(v.Find("text")->AsString(), "quote \" slash \\ tab \t \xc3\xa9 \xf0\x9f\x98\x80");
    EXPECT_EQ(v.Find("missing"), nullptr);
}

TEST(Value, ValuesBuiltInCodeDumpAsJson) {
    Value v = Value::Object({{"n", Value::Number(-3)},
                             {"s", Value::String("a\nb")},
                             {"l", Value::Array({Value::Bool(true), Value()})}});
    EXPECT_EQ(v.Dump(), R"({"n":-3,"s":"a\nb","l":[true,null]})");
    // The two differ just in the last element, null against false, so equality has to look inside
    // nested arrays and at the type.
    EXPECT_NE(v, Parsed(R"({"n":-3,"s":"a\nb","l":[true,false]})"));
}

TEST(Value, DuplicateKeysAndCommentsAreKept) {
    Value v = Parsed("{\n // a note\n \"b\": 1, /* another */ \"a\": 2, \"b\": 3}");
    ASSERT_EQ(v.Members().size(), 3u);
    EXPECT_EQ(v.Members()[2].first, "b");
    // Find returns the first of two equal keys, 1 and not 3; the later one can be reached through
    // Members(). The comments in the text add no member.
    EXPECT_EQ(v.Find("b")->AsNumber(), 1);
}

TEST(Value, ParseErrorsGiveLineAndColumn) {
    struct Case {
        const char* text;
        const char* position;
        const char* detail;
    } cases[] = {
        {R"({"a": [1, 2,, 3]})", "line 1, column 13: ", "unexpected ','"},
        {"{\n  \"a\": 1,\n  \"b\" 2\n}", "line 3, column 7: ", "expected ':'"},
        {"{\n  \"a\": 1", "line 2, column 9: ", "end of input"},
        {"[1] x", "line 1, column 5: ", "expected end of input"},
        {"", "line 1, column 1: ", "end of input"},
        {"{\"a\": 1e999}", "line 1, column ", "number overflow"},
    };
    for (const Case& c : cases) {
        std::string error = ParseError(c.text);
        // Searching backwards from position 0 can match just at the start, so the message has to
        // begin with the position.
        EXPECT_EQ(error.rfind(c.position, 0), 0u) << c.text << " -> " << error;
        EXPECT_NE(error.find(c.detail), std::string::npos) << c.text << " -> " << error;
        // The parser library's own exception prefix must not show through in the message.
        EXPECT_EQ(error.find("json.exception"), std::string::npos) << error;
    }
}

TEST(Value, DeepNestingIsRefusedNotOverflowed) {
    // The brackets are never closed, so a parser without a depth limit would either run out of
    // stack or complain about the end of input. Asking for "nested deeper" below tells the limit
    // from both.
    std::string deep(100000, '[');
    std::string error = ParseError(deep);
    EXPECT_NE(error.find("nested deeper"), std::string::npos) << error;
    // Deep but allowed nesting still parses.
    Parsed(std::string(400, '[') + std::string(400, ']'));
}

// ---- codecs -----------------------------------------------------------------------------------

class RecordingReader : public FieldReader {
  public:
    // Collects the messages in the order reported, so a test can look at the text and at how many
    // there were.
    std::vector<std::string> errors;
    AssetDatabase db;
    // No test here reads a field that refers to an object or a component, so a call to either
    // reader is a failure in itself.
    void ReadObjectRef(const Value&, Ref<SceneObject>&) override { ADD_FAILURE(); }
    void ReadComponentRef(const Value&, std::function<bool(Component*)>) override { ADD_FAILURE(); }
    AssetDatabase& Assets() override { return db; }
    void Error(const std::string& message) override { errors.push_back(message); }
};

// Reads `text` with the codec of T; returns the error text ("" when it read).
template <class T>
std::string ReadAs(const std::string& text, T& out) {
    RecordingReader r;
    bool ok = FieldCodec<T>::Read(Parsed(text), out, r);
    // Holds for every codec read through here: it returns false exactly when it has reported an
    // error. A refusal without a reason fails, and so does an error followed by success.
    EXPECT_EQ(ok, r.errors.empty()) << text;
    return r.errors.empty() ? "" : r.errors.front();
}

TEST(Codecs, ReadWhatTheyAccept) {
    int i = 0;
    EXPECT_EQ(ReadAs("-42", i), "");
    EXPECT_EQ(i, -42);
    float f = 0;
    EXPECT_EQ(ReadAs("0.25", f), "");
    EXPECT_EQ(f, 0.25f);
    uint8_t byte = 0;
    EXPECT_EQ(ReadAs("255", byte), "");
    EXPECT_EQ(byte, 255);
    bool b = false;
    EXPECT_EQ(ReadAs("true", b), "");
    EXPECT_TRUE(b);
    std::string s;
    EXPECT_EQ(ReadAs(R"("hi")", s), "");
    EXPECT_EQ(s, "hi");
    Vec2 v2;
    EXPECT_EQ(ReadAs("[1, -2]", v2), "");
    EXPECT_EQ(v2, Vec2(1, -2));
    Vec3 v3;
    EXPECT_EQ(ReadAs("[1, 2, 3]", v3), "");
    EXPECT_EQ(v3, Vec3(1, 2, 3));
    // v3 still holds z = 3 from the line before, so the 0 shows that the short form resets z and
    // does not leave it alone.
    EXPECT_EQ(ReadAs("[4, 5]", v3), "");
    EXPECT_EQ(v3, Vec3(4, 5, 0));
    Quat q;
    EXPECT_EQ(ReadAs("90", q), "");
    EXPECT_EQ(q.AngleZDegrees(), 90.f);
    // Angles read back from 0 up to 360, so -90 comes out as 270.
    EXPECT_EQ(ReadAs("-90", q), "");
    EXPECT_EQ(q.AngleZDegrees(), 270.f);
    std::vector<int> list;
    EXPECT_EQ(ReadAs("[3, 1, 2]", list), "");
    EXPECT_EQ(list, (std::vector<int>{3, 1, 2}));
    std::array<float, 2> pair{};
    EXPECT_EQ(ReadAs("[0.5, 1.5]", pair), "");
    EXPECT_EQ(pair[1], 1.5f);
}

TEST(Codecs, ColoursFromArraysAndHex) {
    // Hex digits are bytes over 255: 80 is 128 / 255 and 40 is 64 / 255. Where the alpha is left
    // out, in either form, it is 1.
    struct Case {
        const char* text;
        Rgba expected;
    } cases[] = {
        {"[0.1, 0.2, 0.3, 0.4]", {0.1f, 0.2f, 0.3f, 0.4f}},
        {"[1, 0, 0]", {1, 0, 0, 1}},
        {R"("#ff8000")", {1, 128 / 255.f, 0, 1}},
        {R"("#FF800040")", {1, 128 / 255.f, 0, 64 / 255.f}},
        {R"("#00000000")", {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // Starts from 9 in all channels, which no case expects, so a channel the codec leaves
        // unwritten shows up.
        Rgba out{9, 9, 9, 9};
        EXPECT_EQ(ReadAs(c.text, out), "") << c.text;
        EXPECT_EQ(out, c.expected) << c.text;
    }
}

TEST(Codecs, WrongValuesAreRefusedWithAReason) {
    int i = 7;
    EXPECT_EQ(ReadAs(R"("3")", i), "expected a number, found a string");
    EXPECT_EQ(ReadAs("2.5", i), "expected a whole number, found 2.5");
    // An int ends at 2147483647. The negative case after it is one below the lowest int, and the
    // lowest itself is accepted further down.
    EXPECT_EQ(ReadAs("3000000000", i), "the number 3000000000 is out of range for this field");
    EXPECT_EQ(ReadAs("-2147483649", i), "the number -2147483649 is out of range for this field");
    EXPECT_EQ(i, 7);  // untouched by refused values
    EXPECT_EQ(ReadAs("-2147483648", i), "");
    uint8_t byte = 0;
    EXPECT_NE(ReadAs("256", byte), "");
    EXPECT_NE(ReadAs("-1", byte), "");
    // As a double, the largest int64_t rounds up to 2^63, so a plain "not greater than the
    // maximum" test on doubles would let this number in.
    int64_t big = 0;
    EXPECT_NE(ReadAs("9223372036854775808", big), "");  // 2^63 does not fit
    bool b = false;
    EXPECT_EQ(ReadAs("1", b), "expected true or false, found a number");
    std::string s;
    EXPECT_EQ(ReadAs("null", s), "expected a string, found null");
    Vec3 v3;
    EXPECT_EQ(ReadAs("[1]", v3), "expected [x, y, z] or [x, y], found an array of 1");
    // Elements are counted from 0, so the string in the second place is element 1.
    EXPECT_EQ(ReadAs(R"([1, "2", 3])", v3), "expected [x, y, z] or [x, y], element 1 is a string");
    Vec2 v2;
    EXPECT_EQ(ReadAs("{}", v2), "expected [x, y], found an object");
    Rgba c;
    // Five digits, no hash sign, letters that are not hex, and seven digits.
    for (const char* bad : {R"("#12345")", R"("ff8000")", R"("#ff80zz")", R"("#ff8000a")"})
        EXPECT_NE(ReadAs(bad, c).find("expected a colour"), std::string::npos) << bad;
    EXPECT_NE(ReadAs("[1, 0]", c), "");
    Quat q;
    EXPECT_EQ(ReadAs("[0, 0, 90]", q), "expected a rotation in degrees, found an array");
    std::vector<int> list;
    // The message of the element's own codec comes through as it is, without the index.
    EXPECT_EQ(ReadAs("[1, true]", list), "expected a number, found a bool");
    EXPECT_EQ(ReadAs("3", list), "expected an array, found a number");
    std::array<float, 2> pair{};
    EXPECT_EQ(ReadAs("[1, 2, 3]", pair), "expected an array of 2 values");
}

TEST(Codecs, EnumerationsByNameOrByTheNumberOfAValue) {
    // The numbers are negative in one place and have a gap between 1 and 5, so a check against the
    // lowest and highest value would wrongly accept 2.
    enum class Way { Back = -1, Stay = 0, Ahead = 1, Far = 5 };
    auto read = [](const std::string& text, Way& out) {
        RecordingReader r;
        const bool ok = ReadEnum(
            Parsed(text), {{"Back", -1}, {"Stay", 0}, {"Ahead", 1}, {"Far", 5}}, "way", out, r);
        EXPECT_EQ(ok, r.errors.empty()) << text;
        return r.errors.empty() ? "" : r.errors.front();
    };
    // Names match in any mix of case, and numbers match by value and not by position in the list:
    // 5 is Far, though Far is the fourth entry.
    const std::pair<const char*, Way> good[] = {
        {R"("Back")", Way::Back}, {R"("ahead")", Way::Ahead},
        {R"("FAR")", Way::Far},   {"-1", Way::Back},
        {"5", Way::Far},          {"0", Way::Stay}};
    for (auto [text, way] : good) {
        Way w = Way::Stay;
        // Makes the starting value differ from the expected one, or reading Stay would pass
        // without anything being written.
        if (way == Way::Stay) w = Way::Far;
        EXPECT_EQ(read(text, w), "") << text;
        EXPECT_EQ(w, way) << text;
    }
    Way w = Way::Ahead;
    EXPECT_EQ(read(R"("Sideways")", w), R"(unknown way "Sideways" (Back, Stay, Ahead, Far))");
    EXPECT_EQ(read("2", w), "way 2 is not the number of any of Back, Stay, Ahead, Far");
    EXPECT_EQ(read("0.5", w), "way 0.5 is not the number of any of Back, Stay, Ahead, Far");
    EXPECT_EQ(read("true", w), "expected a way (Back, Stay, Ahead, Far), found a bool");
    EXPECT_EQ(w, Way::Ahead);  // untouched by refused values
}

// ---- the registry -----------------------------------------------------------------------------

class Gauge : public Component {
  public:
    int level = 1;
    std::string label = "g";
    Ref<SceneObject> target;
    // Counts the calls made through the registry; it is not registered as a field itself.
    int resets = 0;
    void Reset() { ++resets; }
};

// Its one constructor of its own needs an argument, so the registry has no way to make one from
// nothing.
class NoDefault : public Component {
  public:
    explicit NoDefault(int) {}
};

TEST(ComponentRegistry, FindsTypesFieldsAndMethods) {
    // The registry is shared by the whole process and keeps what is registered after the test
    // ends, hence type names that other tests are unlikely to use.
    auto& reg = ComponentRegistry::Global();
    reg.Register<Gauge>("RegistryGauge")
        .Field("level", &Gauge::level)
        .Field("label", &Gauge::label)
        .Field("target", &Gauge::target)
        .Method("Reset", &Gauge::Reset);

    const ComponentType* t = reg.Find("RegistryGauge");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->name, "RegistryGauge");
    // Type and field names match by exact case, unlike the names of enumeration values.
    EXPECT_EQ(reg.Find("registrygauge"), nullptr);
    ASSERT_NE(t->FindField("label"), nullptr);
    EXPECT_EQ(t->FindField("label")->name, "label");
    EXPECT_EQ(t->FindField("Label"), nullptr);

    // Made from the registry, found again from the instance; fields set through their codec.
    std::unique_ptr<Component> c = t->create();
    // Finds the type from the object's actual class, although c is just a pointer to Component.
    EXPECT_EQ(reg.FindFor(*c), t);
    RecordingReader r;
    EXPECT_TRUE(t->FindField("level")->read(*c, Value::Number(5), r));
    // A number is no string, so the codec refuses it, reports one error and leaves the label at
    // "g".
    EXPECT_FALSE(t->FindField("label")->read(*c, Value::Number(5), r));
    EXPECT_EQ(r.errors.size(), 1u);
    auto* g = static_cast<Gauge*>(c.get());
    EXPECT_EQ(g->level, 5);
    EXPECT_EQ(g->label, "g");

    // Methods are called on a plain Component reference, and the registered entry finds its way
    // back to Gauge::Reset. A name that is not there would make at() throw.
    t->methods.at("Reset")(*c);
    EXPECT_EQ(g->resets, 1);

    // Copies keep the fields, not the identity.
    g->label = "copied";
    std::unique_ptr<Component> copy = t->clone(*c);
    EXPECT_EQ(static_cast<Gauge*>(copy.get())->label, "copied");
    EXPECT_NE(copy->InstanceId(), c->InstanceId());
}

TEST(ComponentRegistry, RegisteringAgainReplacesTheDescription) {
    auto& reg = ComponentRegistry::Global();
    // Both calls describe the same C++ class, so the second takes the place of the first and its
    // old name can no longer be found. A description that another test registered for Gauge is
    // replaced in the same way.
    reg.Register<Gauge>("RegistryGaugeOld").Field("level", &Gauge::level);
    reg.Register<Gauge>("RegistryGaugeNew").Field("label", &Gauge::label);
    EXPECT_EQ(reg.Find("RegistryGaugeOld"), nullptr);
    const ComponentType* t = reg.Find("RegistryGaugeNew");
    ASSERT_NE(t, nullptr);
    // The fields are not merged: "level" went with the old description and "label" is the one
    // left.
    EXPECT_EQ(t->fields.size(), 1u);
    Gauge g;
    EXPECT_EQ(reg.FindFor(g), t);

    // A type without a default constructor can be registered (for copying) but not created.
    reg.Register<NoDefault>("RegistryNoDefault");
    ASSERT_NE(reg.Find("RegistryNoDefault"), nullptr);
    // create is empty for such a type, so code that makes components by name has to test it before
    // calling.
    EXPECT_FALSE(reg.Find("RegistryNoDefault")->create);
}

}  // namespace
}  // namespace pw
