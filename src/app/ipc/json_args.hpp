// Reading the commands' arguments out of an invoke request's payload. Each
// reader takes the value found under the argument's key and gives the
// argument, or the reader's own message for the invalid-arguments answer.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ipc/json_value.hpp"
#include "shell/invoke.hpp"
#include "valdrin/core/types.hpp"

namespace valdrin::app {

// A JSON string, taken whole; the text is moved out of `value`.
[[nodiscard]] std::expected<std::string, std::string> read_text(JsonValue& value);
// A JSON integer from 0 to 255.
[[nodiscard]] std::expected<std::uint8_t, std::string> read_sensitivity(const JsonValue& value);
// "mask", "remove" or "tokenize", or a one-key object naming one with null.
[[nodiscard]] std::expected<core::RedactionMode, std::string> read_mode(const JsonValue& value);
// An array of patterns in object or array form; the first bad one fails all.
[[nodiscard]] std::expected<std::vector<core::CustomPattern>, std::string> read_custom_patterns(
    JsonValue& value);
[[nodiscard]] std::expected<core::CustomPattern, std::string> read_custom_pattern(JsonValue& value);

// The payload of one request, parsed when the first argument is looked up.
class PayloadArguments {
 public:
  explicit PayloadArguments(shell::InvokePayload& payload) : payload_(&payload) {}

  // The value under `key` (the last one if the key repeats), or the message
  // why the payload has none: raw bytes, not JSON, not an object, no such key.
  [[nodiscard]] std::expected<JsonValue*, std::string> find(std::string_view key);
  // When the payload is no JSON: the member of its object that holds the
  // fault (its key cut as quoted_excerpt cuts it), which is the argument to
  // name rather than the one looked up first.
  [[nodiscard]] std::optional<std::string> failed_member() const;

 private:
  shell::InvokePayload* payload_;
  std::optional<std::expected<JsonValue, JsonParseError>> parsed_;
};

}  // namespace valdrin::app
