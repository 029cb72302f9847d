// The linear-time matcher: a Pike VM over a program compiled from the tree.
// Same semantics as the fast path; used when PCRE2's JIT is unavailable or
// PCRE2 gives up, and as the reference in differential tests.
// Tested by core/tests/regex/pikevm/pike_vm_test.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>

#include "regex/syntax/ast.hpp"
#include "valdrin/core/regex.hpp"

namespace valdrin::core::regex::pikevm {

class Program;

// Compiles the tree; fails with Error::Code::size_limit when the tree is too
// large by the measure of regex/syntax/program_size.hpp (or, as a guard, when
// the program itself would exceed `size_limit` bytes).
[[nodiscard]] std::expected<std::shared_ptr<const Program>, Error> compile(const syntax::Ast& ast);

[[nodiscard]] std::size_t group_count(const Program& program);  // including group 0

// The program's own size in bytes (instructions, class ranges, start set).
[[nodiscard]] std::size_t program_bytes(const Program& program);

// The leftmost-first match starting at or after `start` (a character boundary
// of `text`). Invalid UTF-8 bytes are never part of a match. Thread-safe.
// With `steps`, adds the work done to it: one per character position read
// and one per thread stepped there.
[[nodiscard]] std::optional<Captures> find_at(const Program& program, std::string_view text,
                                              std::size_t start, std::uint64_t* steps = nullptr);

}  // namespace valdrin::core::regex::pikevm
