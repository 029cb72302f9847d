// The fast path: an emitted pattern compiled by PCRE2 and its JIT, searched
// with per-thread match data. Only valid UTF-8 is ever handed to it.
// Tested by core/tests/regex/engine/differential_test.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "valdrin/core/regex.hpp"

namespace valdrin::core::regex::pcre2 {

class Code;

// Compiles and JIT-compiles `pattern`. Fails with PCRE2's message when PCRE2
// refuses the pattern, when the JIT cannot compile it (the interpreter is
// quadratic on inputs the JIT handles linearly, so it is never used) or when
// the pattern's group count is not `group_count` (group 0 included).
// `anchored` code matches only at the start offset it is given. With
// `count_steps`, PCRE2 calls out before every item of the pattern it tries,
// and find_at counts those calls (slower; for tests of growth).
[[nodiscard]] std::expected<std::shared_ptr<const Code>, std::string> compile(
    std::string_view pattern, std::size_t group_count, bool anchored = false,
    bool count_steps = false);

enum class Outcome : std::uint8_t {
  match,
  no_match,
  gave_up,  // a match, depth, heap or JIT stack limit; the answer is unknown
};

// The leftmost-first match at or after `start`. `text` must be valid UTF-8
// and `start` a character boundary (nothing is checked). On `match`,
// `captures` holds one entry per group. Thread-safe. With `budget`, each
// callout step of the pattern spends one unit of it, and the search gives up
// once it is spent (a budget shared by the searches over one text keeps
// their sum linear in the text); without it callouts cost nothing. With
// `steps`, code compiled with `count_steps` adds the items it tried to it,
// and gives up once `*steps` passes a nonzero `step_limit`.
[[nodiscard]] Outcome find_at(const Code& code, std::string_view text, std::size_t start,
                              Captures& captures, std::uint64_t* budget = nullptr,
                              std::uint64_t* steps = nullptr, std::uint64_t step_limit = 0);

}  // namespace valdrin::core::regex::pcre2
