// Which trees PCRE2 can search in time linear in the text. A backtracking
// search re-reads the text from every start it tries; that stays linear
// while the ways through the pattern are few and its loops are loops over
// single characters, which the JIT handles without re-reading (measured), and
// lazy open loops are metered by callouts (emit_pcre2.cpp). Anything else,
// such as a repeated group with choices inside (`(\w+\s?)+`, `(?:a?){1000}`),
// many optional pieces in a row, or a count PCRE2 can only write nested, is
// searched by the Pike VM from the start.
// Tested by core/tests/linear_time_test.cpp.
#pragma once

#include "regex/syntax/ast.hpp"

namespace valdrin::core::regex::pcre2 {

[[nodiscard]] bool backtracks_linearly(const syntax::Ast& ast);

}  // namespace valdrin::core::regex::pcre2
