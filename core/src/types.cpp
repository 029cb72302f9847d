// Names of the enumerations, as JSON and the CLI spell them: two fixed
// tables indexed by ordinal, searched linearly for the inverse.
// Tested by src/app/ipc/tests/json_records_test.cpp.
#include "valdrin/core/types.hpp"

namespace valdrin::core {
namespace {
constexpr std::array<std::string_view, finding_kind_count> kind_names = {
    "EMAIL",       "API_KEY",    "PHONE",       "CREDENTIAL", "SSN",   "JWT",
    "CREDIT_CARD", "IP_ADDRESS", "PRIVATE_KEY", "SECRET",     "CUSTOM"};
constexpr std::array<std::string_view, 3> mode_names = {"mask", "remove", "tokenize"};
}  // namespace

std::string_view finding_kind_name(FindingKind kind) {
  return kind_names[static_cast<std::size_t>(kind)];
}

std::optional<FindingKind> finding_kind_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kind_names.size(); ++i) {
    if (kind_names[i] == name) return static_cast<FindingKind>(i);
  }
  return std::nullopt;
}

std::string_view redaction_mode_name(RedactionMode mode) {
  return mode_names[static_cast<std::size_t>(mode)];
}

std::optional<RedactionMode> redaction_mode_from_name(std::string_view name) {
  for (std::size_t i = 0; i < mode_names.size(); ++i) {
    if (mode_names[i] == name) return static_cast<RedactionMode>(i);
  }
  return std::nullopt;
}

}  // namespace valdrin::core
