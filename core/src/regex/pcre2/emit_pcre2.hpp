// Turns the tree into a PCRE2 10.42 pattern (compiled with PCRE2_UTF |
// PCRE2_UCP | PCRE2_DOLLAR_ENDONLY) with exactly the tree's meaning.
// Tested by core/tests/regex/emit_pcre2_test.cpp.
#pragma once

#include <string>

#include "regex/syntax/ast.hpp"

namespace valdrin::core::regex::pcre2 {

[[nodiscard]] std::string emit(const syntax::Ast& ast);

}  // namespace valdrin::core::regex::pcre2
