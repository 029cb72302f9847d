// The syntax tree shared by the stages of the expression engine: the parser
// builds it (parse.cpp), the PCRE2 emitter turns it into a PCRE2 pattern and
// the Pike VM compiles it into its own program. Flags are already applied: a
// node carries what it matches, not the flags it was written under.
//
// Nesting is bounded by the parser (nest_limit), so passes over a tree may
// recurse.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "regex/unicode/code_point_set.hpp"

namespace valdrin::core::regex::syntax {

using unicode::CodePointSet;

struct Node;

// Matches the empty string.
struct Empty {};

// One code point. When `case_insensitive`, it matches its whole case orbit.
struct Literal {
  char32_t cp = 0;
  bool case_insensitive = false;
};

// "." in its three meanings.
struct Dot {
  enum class Kind : std::uint8_t {
    any,            // (?s): every code point
    any_but_lf,     // default: all but U+000A
    any_but_cr_lf,  // (?R) without s: all but U+000A and U+000D
  };
  Kind kind = Kind::any_but_lf;
};

// How a class may be written for PCRE2 without spelling out every range.
struct ClassEmitItem {
  enum class Kind : std::uint8_t {
    range,  // lo..hi
    word,   // Unicode word class
    not_word,
    digit,  // Nd
    not_digit,
    space,  // White_Space
    not_space,
    property,  // \p{pcre2_name}
    not_property,
  };
  Kind kind = Kind::range;
  char32_t lo = 0;
  char32_t hi = 0;
  std::string pcre2_name;  // for property / not_property
};

struct ClassEmit {
  bool negated = false;
  // Emit inside a caseless scope: PCRE2's caseless class matching then gives
  // exactly `Class::set`.
  bool case_insensitive = false;
  std::vector<ClassEmitItem> items;
};

// A character class or a Perl class (\w, \d, \s, ...) or \p{...}.
struct Class {
  CodePointSet set;  // exactly the code points it matches, case closure applied
  // Present when the class is a plain union of ranges and PCRE2-known
  // properties whose PCRE2 meaning is `set`; absent after set operations or
  // case closure PCRE2 would not do (the emitter then writes `set` out).
  std::optional<ClassEmit> emit;
  // A negated ASCII class under (?-u) (`\S`, `\W`, `\D`): the reference
  // compiles it as a class of bytes, which its size measure counts as such.
  bool of_bytes = false;
};

enum class AssertionKind : std::uint8_t {
  start_text,               // \A, ^ without m
  end_text,                 // \z, $ without m
  start_line,               // (?m)^
  end_line,                 // (?m)$
  start_line_cr_lf,         // (?mR)^
  end_line_cr_lf,           // (?mR)$
  word_boundary,            // \b (Unicode word class)
  not_word_boundary,        // \B
  word_start,               // \b{start}, \<
  word_end,                 // \b{end}, \>
  word_start_half,          // \b{start-half}
  word_end_half,            // \b{end-half}
  word_boundary_ascii,      // (?-u:\b)
  not_word_boundary_ascii,  // (?-u:\B)
  word_start_ascii,
  word_end_ascii,
  word_start_half_ascii,
  word_end_half_ascii,
};

struct Assertion {
  AssertionKind kind = AssertionKind::start_text;
};

struct Group {
  std::unique_ptr<Node> sub;
  std::optional<std::uint32_t> capture_index;  // 1-based; nullopt: non-capturing
  std::string name;                            // for named groups
};

struct Repeat {
  std::unique_ptr<Node> sub;
  std::uint32_t min = 0;
  std::optional<std::uint32_t> max;  // nullopt: unbounded
  bool greedy = true;                // after the U flag is applied
  // Written with braces. `x{1,}` is `x` then `x*`, while `x+` loops back into
  // its one copy: the two differ when `x` can match empty.
  bool counted = false;
};

struct Concat {
  std::vector<Node> subs;
};

struct Alternation {
  std::vector<Node> subs;
};

struct Node {
  std::variant<Empty, Literal, Dot, Class, Assertion, Group, Repeat, Concat, Alternation> v;
};

struct Ast {
  Node root;
  std::uint32_t capture_count = 0;  // explicit groups, not counting group 0
};

}  // namespace valdrin::core::regex::syntax
