// Argument readers over JsonValue. The record reader's own texts ("missing
// field", "duplicate field", the CustomPattern expectations, the mode's
// unknown-variant message) are fixed; the type and length messages follow
// one pattern: "invalid type: <what was found>, expected <what>".
// Tested by src/app/tests/invoke_handler_test.cpp and tests/fuzz/ipc_args_fuzz.cpp.
#include "app/ipc/json_args.hpp"

#include <array>

namespace valdrin::app {
namespace {

constexpr std::string_view custom_pattern_expected = "struct CustomPattern";

std::string invalid_type(const JsonValue& found, std::string_view expected) {
  std::string text = "invalid type: " + describe_json(found) + ", expected ";
  text += expected;
  return text;
}

std::string unknown_mode(std::string_view name) {
  return "unknown variant `" + quoted_excerpt(name) +
         "`, expected one of `mask`, `remove`, `tokenize`";
}

std::expected<std::string, std::string> read_field_text(JsonValue& value) {
  if (auto* s = std::get_if<std::string>(&value.v)) return std::move(*s);
  return std::unexpected(invalid_type(value, "a string"));
}

std::expected<std::optional<std::string>, std::string> read_field_flags(JsonValue& value) {
  if (std::holds_alternative<std::nullptr_t>(value.v)) return std::optional<std::string>();
  if (auto* s = std::get_if<std::string>(&value.v))
    return std::optional<std::string>(std::move(*s));
  return std::unexpected(invalid_type(value, "a string or null"));
}

std::expected<core::CustomPattern, std::string> read_pattern_object(JsonObject& object) {
  constexpr std::array<std::string_view, 4> fields = {"id", "label", "pattern", "flags"};
  std::array<bool, 4> seen{};
  core::CustomPattern pattern;
  for (auto& member : object) {
    std::size_t field = 0;
    while (field < fields.size() && fields[field] != member.key) ++field;
    if (field == fields.size()) continue;  // unknown keys are skipped with their values
    if (seen[field]) return std::unexpected("duplicate field `" + quoted_excerpt(member.key) + "`");
    seen[field] = true;
    if (field == 3) {
      auto flags = read_field_flags(member.value);
      if (!flags) return std::unexpected(std::move(flags.error()));
      pattern.flags = std::move(*flags);
      continue;
    }
    auto text = read_field_text(member.value);
    if (!text) return std::unexpected(std::move(text.error()));
    (field == 0 ? pattern.id : field == 1 ? pattern.label : pattern.pattern) = std::move(*text);
  }
  for (std::size_t field = 0; field < 3; ++field) {
    if (!seen[field]) return std::unexpected("missing field `" + std::string(fields[field]) + "`");
  }
  return pattern;
}

std::expected<core::CustomPattern, std::string> read_pattern_array(JsonArray& array) {
  const auto too_short = [&] {
    return "invalid length " + std::to_string(array.size()) + ", expected " +
           std::string(custom_pattern_expected) + " with 4 elements";
  };
  core::CustomPattern pattern;
  std::string* texts[] = {&pattern.id, &pattern.label, &pattern.pattern};
  for (std::size_t i = 0; i < 3; ++i) {
    if (i >= array.size()) return std::unexpected(too_short());
    auto text = read_field_text(array[i]);
    if (!text) return std::unexpected(std::move(text.error()));
    *texts[i] = std::move(*text);
  }
  if (array.size() < 4) return std::unexpected(too_short());
  auto flags = read_field_flags(array[3]);
  if (!flags) return std::unexpected(std::move(flags.error()));
  pattern.flags = std::move(*flags);
  if (array.size() > 4) {
    return std::unexpected("invalid length " + std::to_string(array.size()) +
                           ", expected fewer elements in array");
  }
  return pattern;
}

}  // namespace

std::expected<std::string, std::string> read_text(JsonValue& value) {
  return read_field_text(value);
}

std::expected<std::uint8_t, std::string> read_sensitivity(const JsonValue& value) {
  constexpr std::string_view expected = "an integer from 0 to 255";
  std::uint64_t n = 0;
  if (const auto* u = std::get_if<std::uint64_t>(&value.v)) {
    n = *u;
  } else if (const auto* i = std::get_if<std::int64_t>(&value.v)) {
    if (*i < 0)
      return std::unexpected("invalid value: " + describe_json(value) + ", expected " +
                             std::string(expected));
    n = static_cast<std::uint64_t>(*i);
  } else {
    return std::unexpected(invalid_type(value, expected));
  }
  if (n > 255) {
    return std::unexpected("invalid value: " + describe_json(value) + ", expected " +
                           std::string(expected));
  }
  return static_cast<std::uint8_t>(n);
}

std::expected<core::RedactionMode, std::string> read_mode(const JsonValue& value) {
  if (const auto* name = std::get_if<std::string>(&value.v)) {
    if (auto mode = core::redaction_mode_from_name(*name)) return *mode;
    return std::unexpected(unknown_mode(*name));
  }
  if (const auto* object = std::get_if<JsonObject>(&value.v)) {
    if (object->size() != 1) {
      return std::unexpected("invalid value: map, expected map with a single key");
    }
    const auto& [key, unit] = object->front();
    auto mode = core::redaction_mode_from_name(key);
    if (!mode) return std::unexpected(unknown_mode(key));
    if (!std::holds_alternative<std::nullptr_t>(unit.v)) {
      return std::unexpected(invalid_type(unit, "unit variant"));
    }
    return *mode;
  }
  return std::unexpected(invalid_type(value, "enum RedactionMode"));
}

std::expected<core::CustomPattern, std::string> read_custom_pattern(JsonValue& value) {
  if (auto* object = std::get_if<JsonObject>(&value.v)) return read_pattern_object(*object);
  if (auto* array = std::get_if<JsonArray>(&value.v)) return read_pattern_array(*array);
  return std::unexpected(invalid_type(value, custom_pattern_expected));
}

std::expected<std::vector<core::CustomPattern>, std::string> read_custom_patterns(
    JsonValue& value) {
  auto* array = std::get_if<JsonArray>(&value.v);
  if (!array) return std::unexpected(invalid_type(value, "a sequence"));
  std::vector<core::CustomPattern> patterns;
  patterns.reserve(array->size());
  for (auto& element : *array) {
    auto pattern = read_custom_pattern(element);
    if (!pattern) return std::unexpected(std::move(pattern.error()));
    patterns.push_back(std::move(*pattern));
  }
  return patterns;
}

std::optional<std::string> PayloadArguments::failed_member() const {
  if (!parsed_ || *parsed_ || !parsed_->error().member) return std::nullopt;
  return quoted_excerpt(*parsed_->error().member);
}

std::expected<JsonValue*, std::string> PayloadArguments::find(std::string_view key) {
  auto* json = std::get_if<shell::JsonPayload>(payload_);
  if (!json) return std::unexpected(shell::raw_payload_message());
  if (!parsed_) {
    parsed_ = parse_json_members(json->text);
    std::string().swap(json->text);  // the parsed value holds all that is needed
  }
  if (!*parsed_) return std::unexpected(parsed_->error().message);
  auto* object = std::get_if<JsonObject>(&(*parsed_)->v);
  if (!object) return std::unexpected(shell::payload_not_object_message());
  if (auto* value = find_member(*object, key)) return value;
  return std::unexpected(shell::missing_key_message(key));
}

}  // namespace valdrin::app
