// Turns the tree into a PCRE2 10.42 pattern (compiled with PCRE2_UTF |
// PCRE2_UCP | PCRE2_DOLLAR_ENDONLY) with exactly the tree's meaning.
// Tested by core/tests/regex/engine/emit_pcre2_test.cpp.
#pragma once

#include <optional>
#include <string>

#include "regex/syntax/ast.hpp"

namespace valdrin::core::regex::pcre2 {

// nullopt when PCRE2 cannot give the tree its meaning (an empty-preferring
// loop, a huge count over a group with captures, a pattern too long to be
// worth handing over); the Pike VM then answers every search.
[[nodiscard]] std::optional<std::string> emit(const syntax::Ast& ast);

}  // namespace valdrin::core::regex::pcre2
