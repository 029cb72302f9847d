// The parser's own tree: the pattern as written, with byte spans, flag groups
// as nodes and class sets unevaluated. parse.cpp builds it into arenas (no
// recursion, so any depth is safe to build and free), checks its depth, and
// translate.cpp and classes.cpp turn it into the shared tree of ast.hpp.
// Internal to regex/syntax.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "regex/syntax/ast.hpp"
#include "valdrin/core/regex.hpp"

namespace valdrin::core::regex::syntax::detail {

using Index = std::uint32_t;

struct Span {
  std::size_t start = 0;
  std::size_t end = 0;
};

// Every error the front end reports; the texts are in one table (parse.cpp).
enum class ErrorKind : std::uint8_t {
  pattern_not_utf8,
  class_escape_invalid,
  class_range_invalid,
  class_range_literal,
  class_unclosed,
  decimal_invalid,
  escape_hex_empty,
  escape_hex_invalid,
  escape_hex_invalid_digit,
  escape_unexpected_eof,
  escape_unrecognized,
  flag_dangling_negation,
  flag_duplicate,
  flag_repeated_negation,
  flag_unexpected_eof,
  flag_unrecognized,
  group_name_duplicate,
  group_name_empty,
  group_name_invalid,
  group_name_unexpected_eof,
  group_unclosed,
  group_unopened,
  nest_limit_exceeded,
  size_limit_exceeded,
  repetition_count_invalid,
  repetition_count_decimal_empty,
  repetition_count_unclosed,
  repetition_missing,
  special_word_boundary_unclosed,
  special_word_boundary_unrecognized,
  special_word_or_repetition_unexpected_eof,
  unicode_class_invalid,
  unsupported_backreference,
  unsupported_look_around,
  unicode_not_allowed,
  invalid_utf8,
};

[[nodiscard]] Error make_error(ErrorKind kind, Span span, std::string_view pattern);
// For messages that come from elsewhere (the property lookup).
[[nodiscard]] Error make_error(std::string message, Span span, std::string_view pattern);

// Flags as bits; a flag group turns some on and some off.
enum FlagBit : std::uint8_t {
  flag_i = 1,   // case-insensitive
  flag_m = 2,   // multi-line
  flag_s = 4,   // . matches \n
  flag_U = 8,   // swap greed
  flag_u = 16,  // Unicode
  flag_R = 32,  // CRLF
  flag_x = 64,  // verbose (handled by the parser alone)
};

struct FlagSet {
  std::uint8_t on = 0;
  std::uint8_t off = 0;
};

struct RawLiteral {
  char32_t cp = 0;
  bool byte_escape = false;  // written as \xNN: a byte when Unicode mode is off
  Span span;
};

enum class RawAssertion : std::uint8_t {
  start_line,  // ^
  end_line,    // $
  start_text,  // \A
  end_text,    // \z
  word_boundary,
  not_word_boundary,
  word_start,
  word_end,
  word_start_half,
  word_end_half,
};

enum class PerlKind : std::uint8_t { digit, space, word };

enum class AsciiKind : std::uint8_t {
  alnum,
  alpha,
  ascii,
  blank,
  cntrl,
  digit,
  graph,
  lower,
  print,
  punct,
  space,
  upper,
  word,
  xdigit,
};

enum class ClassOp : std::uint8_t { intersection, difference, symmetric_difference };

// One item of a bracketed class, or a whole class set.
struct ClassItem {
  enum class Kind : std::uint8_t {
    empty,
    literal,
    range,
    ascii,
    perl,
    unicode,
    bracketed,  // items = {its set}
    union_of,   // items = members
    binary_op,  // items = {lhs, rhs}
  };
  Kind kind = Kind::empty;
  Span span;
  RawLiteral lo;  // literal; range start
  RawLiteral hi;  // range end
  AsciiKind ascii = AsciiKind::alnum;
  PerlKind perl = PerlKind::digit;
  bool negated = false;  // ascii, perl, unicode (\P), bracketed ([^)
  std::string property;  // unicode: the letter or the text inside the braces
  ClassOp op = ClassOp::intersection;
  std::vector<Index> items;
};

struct RawNode {
  enum class Kind : std::uint8_t {
    empty,
    flags,  // (?flags)
    literal,
    dot,
    assertion,
    perl,
    unicode,
    bracket,  // class_item is a bracketed ClassItem
    repetition,
    group,
    concat,
    alternation,
  };
  Kind kind = Kind::empty;
  Span span;
  RawLiteral literal;
  RawAssertion assertion = RawAssertion::start_text;
  PerlKind perl = PerlKind::digit;
  bool negated = false;  // perl, unicode
  std::string property;  // unicode
  Index class_item = 0;
  std::uint32_t min = 0;  // repetition
  std::optional<std::uint32_t> max;
  bool greedy = true;
  bool counted = false;  // repetition written with braces
  FlagSet flags;         // flags; group (?flags:...)
  std::optional<std::uint32_t> capture_index;
  std::string name;
  std::vector<Index> subs;  // group, repetition: one; concat, alternation: several
};

struct RawTree {
  std::vector<RawNode> nodes;
  std::vector<ClassItem> items;
  Index root = 0;
  std::uint32_t capture_count = 0;
};

// The flags in force at one point of the pattern.
struct Flags {
  bool case_insensitive = false;
  bool multi_line = false;
  bool dot_all = false;
  bool swap_greed = false;
  bool unicode = true;
  bool crlf = false;
  void apply(FlagSet set);
};

// classes.cpp: the classes of the tree, flags applied. Each returns false and
// sets `error` when the class cannot be built.
[[nodiscard]] bool build_bracket_class(const RawTree& tree, Index bracketed, const Flags& flags,
                                       std::string_view pattern, Class& out,
                                       std::optional<Error>& error);
[[nodiscard]] bool build_perl_class(PerlKind kind, bool negated, Span span, const Flags& flags,
                                    std::string_view pattern, Class& out,
                                    std::optional<Error>& error);
[[nodiscard]] bool build_unicode_class(const std::string& property, bool negated, Span span,
                                       const Flags& flags, std::string_view pattern, Class& out,
                                       std::optional<Error>& error);
// A letter under (?-u) with i: the letter and its ASCII partner, nothing more.
[[nodiscard]] Class ascii_case_pair(char32_t letter);

// translate.cpp: the shared tree for a parsed tree whose depth was checked.
[[nodiscard]] std::expected<Ast, Error> translate(const RawTree& tree, std::string_view pattern);

}  // namespace valdrin::core::regex::syntax::detail
