// A JSON value as the argument readers need it: objects keep every member in
// order (duplicates included) and numbers keep how they were written.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace valdrin::app {

struct JsonValue;
struct JsonMember;
using JsonArray = std::vector<JsonValue>;
using JsonObject = std::vector<JsonMember>;  // in document order, duplicates kept

// A number written with a fraction or an exponent, or an integer outside the
// 64-bit ranges. No reader accepts one, so only its text, exactly as written,
// is kept.
struct JsonFloat {
  std::string text;
};

struct JsonValue {
  std::variant<std::nullptr_t, bool, std::int64_t, std::uint64_t, JsonFloat, std::string, JsonArray,
               JsonObject>
      v;
};

struct JsonMember {
  std::string key;
  JsonValue value;
};

// Deepest nesting of arrays and objects a payload may have; the page sends
// three levels. Bounds the recursion of everything that walks a value.
inline constexpr std::size_t max_json_nesting = 128;

// Parses one complete JSON text (RFC 8259: nothing but white space after the
// value, strings valid UTF-8 without lone surrogates). Fails with a message
// that names the line and column (in bytes) of the first fault.
[[nodiscard]] std::expected<JsonValue, std::string> parse_json(std::string_view text);

struct JsonParseError {
  std::string message;  // as parse_json gives it
  // The key of the member of the outermost object whose value (or what
  // follows it) holds the fault; none outside every member.
  std::optional<std::string> member;
};
[[nodiscard]] std::expected<JsonValue, JsonParseError> parse_json_members(std::string_view text);

// A value's text as a message quotes it: its first max_quoted_characters
// characters, and "..." when there were more. A text of any length then
// costs the message no more than that.
inline constexpr std::size_t max_quoted_characters = 100;
[[nodiscard]] std::string quoted_excerpt(std::string_view text);

// Describes a value for a reader's message: `null`, "boolean `true`",
// "integer `-1`", "floating point `60.0`", "string \"60\"", "sequence", "map".
[[nodiscard]] std::string describe_json(const JsonValue& value);

// The last member named `key`, as a map of the object would hold it; nullptr
// when there is none.
[[nodiscard]] JsonValue* find_member(JsonObject& object, std::string_view key);

}  // namespace valdrin::app
