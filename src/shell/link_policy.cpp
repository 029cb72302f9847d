// The opener's link rule, kept apart from WebKit so it can be tested alone.
// Tested by src/shell/tests/link_policy_test.cpp.
#include "shell/link_policy.hpp"

#include <array>

namespace valdrin::shell {
namespace {

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

bool opens_externally(const LinkClick& click) {
  if (!click.link_clicked || click.mouse_button != 1 || click.meta_or_alt) return false;
  if (!click.new_window && !click.control_or_shift) return false;
  constexpr std::array<std::string_view, 4> schemes{"http:", "https:", "mailto:", "tel:"};
  for (auto scheme : schemes) {
    if (starts_with_ignoring_case(click.uri, scheme)) return true;
  }
  return false;
}

}  // namespace valdrin::shell
