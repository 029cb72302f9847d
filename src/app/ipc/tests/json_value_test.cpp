// The JSON reader: a table of texts and the value (as a compact test dump) or
// the error they give, checked against nlohmann's acceptance as an
// independent reference; and a writer-to-reader round trip over strings that
// put escapes and multi-byte characters at every alignment.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "app/ipc/json_value.hpp"
#include "shell/json_string.hpp"

namespace valdrin::app {
namespace {

std::string dump(const JsonValue& value) {
  struct Dump {
    std::string operator()(std::nullptr_t) const { return "null"; }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(std::int64_t n) const { return "i" + std::to_string(n); }
    std::string operator()(std::uint64_t n) const { return "u" + std::to_string(n); }
    std::string operator()(const JsonFloat& x) const { return "f" + x.text; }
    std::string operator()(const std::string& s) const { return shell::json_string(s); }
    std::string operator()(const JsonArray& a) const {
      std::string out = "[";
      for (const auto& v : a) out += (out.size() > 1 ? "," : "") + dump(v);
      return out + "]";
    }
    std::string operator()(const JsonObject& o) const {
      std::string out = "{";
      for (const auto& m : o) {
        out += (out.size() > 1 ? "," : "") + shell::json_string(m.key) + ":" + dump(m.value);
      }
      return out + "}";
    }
  };
  return std::visit(Dump{}, value.v);
}

struct Row {
  std::string text;
  std::string expected;  // the dump, or the error after "invalid JSON: "
  bool ok;
  bool reference_agrees = true;  // nlohmann refuses numbers beyond a double
};

const std::string deep = std::string(128, '[') + std::string(128, ']');

const Row rows[] = {
    // structure, white space, duplicates kept in order
    {" \t\r\n{\"a\":1, \"a\" : [true,false,null],\"\":{}} \n",
     R"({"a":u1,"a":[true,false,null],"":{}})", true},
    {"[]", "[]", true},
    {"[[],{},[[]]]", "[[],{},[[]]]", true},
    {deep, deep, true},
    {std::string(129, '['), "nesting deeper than 128 levels at line 1, column 129", false},
    {"", "unexpected end of input, expected a value at line 1, column 1", false},
    {"  ", "unexpected end of input, expected a value at line 1, column 3", false},
    {R"({"a":1,})", "expected a string key at line 1, column 8", false},
    {"[1,]", "expected a value at line 1, column 4", false},
    {"[1 2]", "expected `,` or `]` at line 1, column 4", false},
    {R"({"a":1 "b":2})", "expected `,` or `}` at line 1, column 8", false},
    {R"({"a" 1})", "expected `:` at line 1, column 6", false},
    {"{1:2}", "expected a string key at line 1, column 2", false},
    {"[1", "unexpected end of input in an array or object at line 1, column 3", false},
    {R"({"a":1}x)", "trailing characters after the JSON value at line 1, column 8", false},
    {"[\n  1,\n  ]", "expected a value at line 3, column 3", false},
    // literals
    {"true", "true", true},
    {"tru", "invalid literal at line 1, column 1", false},
    {"True", "expected a value at line 1, column 1", false},
    {"nul", "invalid literal at line 1, column 1", false},
    // numbers: integers apart from the rest, as written
    {"0", "u0", true},
    {"-0", "i0", true},
    {"-9223372036854775808", "i-9223372036854775808", true},
    {"-9223372036854775809", "f-9223372036854775809", true},
    {"18446744073709551615", "u18446744073709551615", true},
    {"18446744073709551616", "f18446744073709551616", true},
    {"60.0", "f60.0", true},
    {"1E+2", "f1E+2", true},
    {"1.5e-3", "f1.5e-3", true},
    {"1e400", "f1e400", true, false},
    {"01", "trailing characters after the JSON value at line 1, column 2", false},
    {"1.", "invalid number at line 1, column 3", false},
    {"1e", "invalid number at line 1, column 3", false},
    {".5", "expected a value at line 1, column 1", false},
    {"-", "expected a value at line 1, column 1", false},
    {"+1", "expected a value at line 1, column 1", false},
    // strings
    {R"("")", R"("")", true},
    {R"("\u00e9\ud83d\ude00\/\b\f\n\r\t\"\\")",
     "\"\xc3\xa9\xf0\x9f\x98\x80/\\b\\f\\n\\r\\t\\\"\\\\\"", true},
    {"\"h\xc3\xa9llo \xe2\x9c\x93 \xf0\x9f\x98\x80 and more ASCII after\"",
     "\"h\xc3\xa9llo \xe2\x9c\x93 \xf0\x9f\x98\x80 and more ASCII after\"", true},
    {"\"abc", "unexpected end of input in a string at line 1, column 5", false},
    {"\"abcdefghijklmnop", "unexpected end of input in a string at line 1, column 18", false},
    {"\"a\x01\"", "control character in a string at line 1, column 3", false},
    {"\"abcdefghij\nk\"", "control character in a string at line 1, column 12", false},
    {"\"\xff\"", "invalid UTF-8 in a string at line 1, column 2", false},
    {"\"\xc0\x80\"", "invalid UTF-8 in a string at line 1, column 2", false},
    {"\"\xed\xa0\x80\"", "invalid UTF-8 in a string at line 1, column 2", false},
    {"\"\xf4\x90\x80\x80\"", "invalid UTF-8 in a string at line 1, column 2", false},
    {"\"\xe2\x9c\"", "invalid UTF-8 in a string at line 1, column 2", false},
    {"\"abcdefgh\xe2\x9c", "invalid UTF-8 in a string at line 1, column 10", false},
    {R"("\ud800")", "lone surrogate in a \\u escape at line 1, column 8", false},
    {R"("\udc00")", "lone surrogate in a \\u escape at line 1, column 8", false},
    {R"("\ud800\u0041")", "lone surrogate in a \\u escape at line 1, column 14", false},
    {R"("\x")", "invalid escape in a string at line 1, column 3", false},
    {R"("\u12")", "invalid \\u escape at line 1, column 4", false},
};

TEST(JsonReader, TextsAndTheirValuesOrErrors) {
  for (const auto& row : rows) {
    const auto parsed = parse_json(row.text);
    const std::string got = parsed ? dump(*parsed) : parsed.error();
    const std::string want = row.ok ? row.expected : "invalid JSON: " + row.expected;
    EXPECT_EQ(parsed.has_value(), row.ok) << row.text;
    EXPECT_EQ(got, want) << row.text;
    if (row.reference_agrees) {
      EXPECT_EQ(nlohmann::json::accept(row.text), row.ok) << "reference differs on " << row.text;
    }
  }
}

TEST(JsonReader, WrittenStringsReadBackAtEveryAlignment) {
  const std::string pieces[] = {"a",
                                "Z",
                                " ",
                                "\"",
                                "\\",
                                "/",
                                "\n",
                                "\t",
                                std::string(1, '\0'),
                                "\x1f",
                                "\x7f",
                                "\xc3\xa9",
                                "\xe2\x9c\x93",
                                "\xf0\x9f\x98\x80"};
  std::mt19937 rng(7);
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    const int length = static_cast<int>(rng() % 40);
    for (int i = 0; i < length; ++i) {
      // Mostly plain letters, so that eight-byte runs occur between the others.
      text += (rng() % 3 != 0) ? std::string(1, static_cast<char>('a' + rng() % 26))
                               : pieces[rng() % std::size(pieces)];
    }
    const std::string json = shell::json_string(text);
    const auto parsed = parse_json(json);
    ASSERT_TRUE(parsed.has_value()) << json << ": " << parsed.error();
    ASSERT_EQ(std::get<std::string>(parsed->v), text) << json;
    ASSERT_EQ(nlohmann::json::parse(json).get<std::string>(), text) << json;
  }
}

}  // namespace
}  // namespace valdrin::app
