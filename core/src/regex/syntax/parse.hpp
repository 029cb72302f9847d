// Parses the accepted syntax into the tree of ast.hpp. See parse.cpp for what
// is accepted and what is refused. Tested by core/tests/regex/syntax/parse_test.cpp.
#pragma once

#include <expected>
#include <string_view>

#include "regex/syntax/ast.hpp"
#include "valdrin/core/regex.hpp"

namespace valdrin::core::regex::syntax {

[[nodiscard]] std::expected<Ast, Error> parse(std::string_view pattern);

}  // namespace valdrin::core::regex::syntax
