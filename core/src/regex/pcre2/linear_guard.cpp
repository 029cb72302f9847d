// Counts the ways a backtracking matcher may take through a tree from one
// start (saturating): a single-character loop counts as one way at the top
// level, where the JIT does not re-read it, and as unbounded inside a
// repeated group, where its splits multiply. A counted group whose copies
// can split one stretch of text between them in several ways (`(?:a?){9}`,
// `(?:a|aa){10}`) tries them all from every start before a failing tail, so
// it counts as unbounded, unless each copy must end on a character its
// start cannot take (`(?:1?[0-9]\.){3}`): that fixes where each copy ends.
#include "regex/pcre2/linear_guard.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <variant>

#include "regex/unicode/tables.hpp"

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

// The characters a match of `n` can begin with; nullopt when it can match
// empty or is not worth working out.
std::optional<CodePointSet> first_chars(const Node& n) {
  return std::visit(
      [&](const auto& v) -> std::optional<CodePointSet> {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Literal>) {
          CodePointSet s;
          if (v.case_insensitive) {
            for (char32_t c : unicode::case_orbit(v.cp)) s.add(c);
          } else {
            s.add(v.cp);
          }
          return s;
        } else if constexpr (std::is_same_v<T, Class>) {
          return v.set;
        } else if constexpr (std::is_same_v<T, Dot>) {
          CodePointSet all;
          all.add_range(0, unicode::max_code_point);
          return all;
        } else if constexpr (std::is_same_v<T, Group>) {
          return first_chars(*v.sub);
        } else if constexpr (std::is_same_v<T, Repeat>) {
          if (v.min == 0) return std::nullopt;
          return first_chars(*v.sub);
        } else if constexpr (std::is_same_v<T, Concat>) {
          // Optional pieces add their first characters to the next one's.
          CodePointSet all;
          for (const Node& sub : v.subs) {
            if (std::holds_alternative<Assertion>(sub.v) || std::holds_alternative<Empty>(sub.v)) {
              continue;
            }
            const auto* r = std::get_if<Repeat>(&sub.v);
            auto f = first_chars(r != nullptr && r->min == 0 ? *r->sub : sub);
            if (!f) return std::nullopt;
            all.add_set(*f);
            if (r == nullptr || r->min > 0) return all;
          }
          return std::nullopt;
        } else if constexpr (std::is_same_v<T, Alternation>) {
          CodePointSet all;
          for (const Node& sub : v.subs) {
            auto f = first_chars(sub);
            if (!f) return std::nullopt;
            all.add_set(*f);
          }
          return all;
        } else {
          return std::nullopt;  // Empty, Assertion
        }
      },
      n.v);
}

// The one-character atom every match of `n` ends with, if there is one.
const Node* last_atom(const Node& n) {
  if (one_char(n)) return &n;
  if (const auto* g = std::get_if<Group>(&n.v)) return last_atom(*g->sub);
  if (const auto* c = std::get_if<Concat>(&n.v)) {
    for (auto it = c->subs.rbegin(); it != c->subs.rend(); ++it) {
      if (std::holds_alternative<Assertion>(it->v) || std::holds_alternative<Empty>(it->v)) {
        continue;
      }
      return last_atom(*it);
    }
  }
  return nullptr;
}

// Whether each copy of `body` must end on a character no copy starts with.
bool copies_end_apart(const Node& body) {
  const Node* last = last_atom(body);
  if (last == nullptr) return false;
  auto first = first_chars(body);
  auto end = first_chars(*last);
  if (!first || !end) return false;
  first->intersect_with(*end);
  return first->empty();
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
          const std::uint64_t inside = ways(*v.sub, true);
          if (copies > 1 && inside > 1 && !copies_end_apart(*v.sub)) return many;
          const std::uint64_t body = add(inside, 1);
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
