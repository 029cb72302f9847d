// Any text parses as a version or gives a message; parsed versions order
// consistently (antisymmetric, reflexive).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/update/semver.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto split = text.find('\n');
  auto a = valdrin::app::parse_semver(text.substr(0, split));
  if (!a) return 0;
  if (valdrin::app::compare_semver(*a, *a) != 0) std::abort();
  if (split == std::string_view::npos) return 0;
  auto b = valdrin::app::parse_semver(text.substr(split + 1));
  if (!b) return 0;
  auto ab = valdrin::app::compare_semver(*a, *b);
  auto ba = valdrin::app::compare_semver(*b, *a);
  if ((ab < 0) != (ba > 0) || (ab == 0) != (ba == 0)) std::abort();
  return 0;
}
