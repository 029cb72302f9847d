// Counts the ways a backtracking matcher may take through a tree from one
// start (saturating): a single-character loop counts as one way at the top
// level, where the JIT does not re-read it, and as unbounded inside a
// repeated group, where its splits multiply.
#include "regex/pcre2/linear_guard.hpp"

#include <cstdint>
#include <limits>
#include <variant>

namespace valdrin::core::regex::pcre2 {

namespace {

using namespace syntax;

constexpr std::uint64_t many = std::numeric_limits<std::uint64_t>::max();
// Ways per start a search may take: the rows need at most a few thousand.
constexpr std::uint64_t max_ways = 1u << 16;
// A single-character count PCRE2 can write without nesting it.
constexpr std::uint32_t max_count = 65535;
// Copies of a repeated group worth leaving to PCRE2.
constexpr std::uint32_t max_group_copies = 16;

std::uint64_t add(std::uint64_t a, std::uint64_t b) {
  return a > many - b ? many : a + b;
}

std::uint64_t mul(std::uint64_t a, std::uint64_t b) {
  return a != 0 && b > many / a ? many : a * b;
}

bool one_char(const Node& n) {
  return std::holds_alternative<Literal>(n.v) || std::holds_alternative<Class>(n.v) ||
         std::holds_alternative<Dot>(n.v);
}

std::uint64_t ways(const Node& n, bool repeated) {
  return std::visit(
      [&](const auto& v) -> std::uint64_t {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Group>) {
          return ways(*v.sub, repeated);
        } else if constexpr (std::is_same_v<T, Concat>) {
          std::uint64_t w = 1;
          for (const Node& s : v.subs) w = mul(w, ways(s, repeated));
          return w;
        } else if constexpr (std::is_same_v<T, Alternation>) {
          std::uint64_t w = 0;
          for (const Node& s : v.subs) w = add(w, ways(s, repeated));
          return w;
        } else if constexpr (std::is_same_v<T, Repeat>) {
          if (one_char(*v.sub)) {
            if (v.min > max_count || (v.max && *v.max > max_count)) return many;
            if (!v.max) return repeated ? many : 1;
            return std::uint64_t{*v.max} - v.min + 1;
          }
          // A repeated group re-reads what its copies can split differently.
          if (!v.max || *v.max > max_group_copies) return many;
          const std::uint32_t copies = *v.max;
          const std::uint64_t body = add(ways(*v.sub, true), 1);
          std::uint64_t w = 1;
          for (std::uint32_t i = 0; i < copies; ++i) w = mul(w, body);
          return w;
        } else {
          return 1;  // Empty, Literal, Dot, Class, Assertion
        }
      },
      n.v);
}

}  // namespace

bool backtracks_linearly(const Ast& ast) {
  return ways(ast.root, false) <= max_ways;
}

}  // namespace valdrin::core::regex::pcre2
