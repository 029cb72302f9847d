// libFuzzer entry for the expression engine: the input is a pattern, a NUL
// byte and a text (no NUL: all of it is the pattern, searched over itself).
// A pattern that compiles is iterated over the text, which also runs the
// PCRE2 path against the Pike VM fallback on every UTF-8 text; nothing may
// crash, hang or report a match outside the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "valdrin/core/regex.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = input.find('\0');
  const std::string_view pattern = input.substr(0, cut);
  const std::string_view text = cut == std::string_view::npos ? input : input.substr(cut + 1);
  // Long patterns only spend the time on compiling huge programs.
  if (pattern.size() > 4096) return 0;
  auto re = valdrin::core::regex::Regex::compile(pattern);
  if (!re) {
    (void)re.error().text();
    return 0;
  }
  std::size_t last_end = 0;
  int count = 0;
  re->for_each_match(text, [&](const valdrin::core::regex::Captures& caps) {
    if (caps.size() != re->group_count() || !caps[0]) std::abort();
    for (const auto& g : caps) {
      if (g && (g->start > g->end || g->end > text.size())) std::abort();
    }
    if (caps[0]->start < last_end) std::abort();  // successive matches never overlap
    last_end = caps[0]->end;
    return ++count < 10000;
  });
  return 0;
}
