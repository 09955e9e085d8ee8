#include "net/value.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quizdor::net {
namespace {

using Kind = Value::Kind;

TEST(Value, JsonKindsMapOntoTheValueModel) {
    struct Case {
        const char* json;
        Kind kind;
        const char* written;  // ToJson of the parsed value
    };
    const Case cases[] = {
        {"null", Kind::null, "null"},
        {"true", Kind::boolean, "true"},
        {"-42", Kind::integer, "-42"},
        {"9223372036854775807", Kind::integer, "9223372036854775807"},
        // Past int64 the number can only be a double: never a wrapped integer.
        {"9223372036854775808", Kind::real, "9.223372036854776e+18"},
        {"3.0", Kind::real, "3.0"},
        {"1e3", Kind::real, "1000.0"},
        {R"("Știință \"și\" artă\n")", Kind::string, R"("Știință \"și\" artă\n")"},
        {"[1, \"a\", [null]]", Kind::list, R"([1,"a",[null]])"},
        {R"({"b": 1, "a": {"c": false}})", Kind::table, R"({"a":{"c":false},"b":1})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto parsed = ParseJson(c.json);
        ASSERT_TRUE(parsed.ok()) << parsed.error;
        EXPECT_EQ(parsed.value.kind(), c.kind);
        EXPECT_EQ(ToJson(parsed.value), c.written);
    }
}

TEST(Value, AQuestionsArrayBecomesATableKeyedByPosition) {
    auto parsed = ParseJson(
        R"({"maxPlayers": 2, "questions": [{"q": "a"}, {"q": "b"}],
            "players": {"p1": {"questions": ["x"]}}, "list": ["questions"]})");
    ASSERT_TRUE(parsed.ok()) << parsed.error;
    const auto& questions = parsed.value.At("questions");
    ASSERT_TRUE(questions.IsTable());
    ASSERT_EQ(questions.AsTable().size(), 2u);
    EXPECT_EQ(questions.At("0").At("q").AsString(), "a");
    EXPECT_EQ(questions.At("1").At("q").AsString(), "b");
    // At any depth, and only under that key.
    EXPECT_TRUE(parsed.value.At("players").At("p1").At("questions").IsTable());
    EXPECT_TRUE(parsed.value.At("list").IsList());
    EXPECT_TRUE(parsed.value.At("maxPlayers").IsInt());
}

TEST(Value, BadInputIsAnErrorNeverAThrow) {
    const std::string tooBig = "\"" + std::string(kMaxJsonBytes, 'x') + "\"";
    const std::string tooDeep =
        std::string(kMaxJsonDepth + 1, '[') + std::string(kMaxJsonDepth + 1, ']');
    const std::string deepButFine =
        std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']');
    const std::pair<std::string, const char*> bad[] = {
        {"", "not valid JSON"},
        {"{\"a\": 1", "not valid JSON"},
        {"{} trailing", "not valid JSON"},
        {"\"\xff\"", "not valid JSON"},  // not UTF-8
        {tooBig, "limit"},
        {tooDeep, "deeper"},
    };
    for (const auto& [text, message] : bad) {
        auto parsed = ParseJson(text);
        EXPECT_FALSE(parsed.ok()) << text.substr(0, 40);
        EXPECT_NE(parsed.error.find(message), std::string::npos) << parsed.error;
    }
    // Brackets inside strings are not nesting.
    EXPECT_TRUE(ParseJson("\"" + std::string(1000, '[') + "\"").ok());
    EXPECT_TRUE(ParseJson(deepButFine).ok());
}

TEST(Value, ReadingTheWrongKindThrowsAValueErrorThatSaysWhat) {
    auto parsed = ParseJson(R"({"max": 2.5, "name": "x", "n": 3})");
    ASSERT_TRUE(parsed.ok());
    const Value& v = parsed.value;
    try {
        v.At("max").AsInt();
        FAIL() << "a fractional number read as an integer";
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "expected an integer, found a fractional number");
    }
    EXPECT_THROW(v.At("name").AsTable(), ValueError);
    EXPECT_THROW(v.At("n").AsString(), ValueError);
    EXPECT_THROW(v.At("name").At("x"), ValueError);
    try {
        v.At("emote");
        FAIL() << "a missing key was found";
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "missing key 'emote'");
    }
    EXPECT_EQ(v.At("n").AsDouble(), 3.0);
    EXPECT_EQ(v.Find("emote"), nullptr);
    EXPECT_EQ(v.At("name").Find("x"), nullptr);
}

TEST(Value, BuiltValuesWriteAsCompactJson) {
    Value::Table payload{{"playerId", "dev-1"},
                         {"emote", 0},
                         {"answerLetter", "-1"},
                         {"ratio", 0.5},
                         {"nan", std::nan("")},
                         {"list", Value::List{true, nullptr}},
                         {"count", std::vector<int>(3).size()},  // any integer type
                         {"big", 5LL}};
    EXPECT_EQ(ToJson(payload),
              R"({"answerLetter":"-1","big":5,"count":3,"emote":0,"list":[true,null],)"
              R"("nan":null,"playerId":"dev-1","ratio":0.5})");
    auto back = ParseJson(ToJson(payload));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value.At("playerId"), Value("dev-1"));
    EXPECT_EQ(back.value.At("emote").AsInt(), 0);
}

// A record keeps its own key order (a Table would sort it), at every level it names;
// the values inside are written as ToJson writes them.
TEST(Value, ARecordWritesItsKeysInTheOrderGiven) {
    EXPECT_EQ(ToJsonObject({{"z", 1},
                            {"a", "ă\xff"},  // a bad byte is replaced, not thrown on
                            {"m", Value::Table{{"y", 2}, {"b", Value::List{0.5, nullptr}}}},
                            {"n", std::nan("")}}),
              R"({"z":1,"a":"ă�","m":{"b":[0.5,null],"y":2},"n":null})");
    EXPECT_EQ(ToJsonObject({}), "{}");
    EXPECT_EQ(ToJsonObject({{"k", 1}, {"j", 2}, {"k", 3}}), R"({"k":3,"j":2})");
}

}  // namespace
}  // namespace quizdor::net
