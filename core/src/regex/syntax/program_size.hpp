// The compiled size the size limit applies to. It is not the size of our own
// programs (the Pike VM steps by code point and PCRE2 has its own form) but
// that of the reference engine's compiled form, so that exactly the same
// patterns are refused: three programs, each counted alone against the limit:
//
// - the code-point program: a capture's two Save instructions, one
//   instruction per literal, class, assertion and repetition split, each
//   32 bytes, plus 8 bytes per range of a class of more than one code point;
// - the forward byte program: no Saves, and a class becomes its UTF-8
//   byte-range sequences (a split per sequence but the last, one instruction
//   per byte range, suffixes shared through a 1000-slot cache that is emptied
//   for each class), behind an unanchored start `(?s:.)*?`;
// - the reverse byte program: the same with the sequences read forwards.
//
// A counted repetition copies its body: `x{n}` counts n copies, `x{n,}` n + 1
// and `x{n,m}` m. An empty piece adds 32 bytes of its own, so huge counts of
// nothing are refused too. As there, the size is compared with the limit
// before each piece is compiled, so the last piece may cross it.
// Tested by core/tests/regex/syntax/program_size_test.cpp.
#pragma once

#include <cstddef>

#include "regex/syntax/ast.hpp"

namespace valdrin::core::regex::syntax {

// Whether none of the three programs passes `limit` bytes. Stops counting
// once one does, so the work is bounded by the limit, not by the counts.
[[nodiscard]] bool fits_size_limit(const Ast& ast, std::size_t limit);

}  // namespace valdrin::core::regex::syntax
