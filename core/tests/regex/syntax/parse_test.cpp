// Table tests of the front end: each accepted pattern against a compact dump
// of its tree, each refused one against its error code, offset and piece,
// the nesting limit at 250 and 251, and the built-in detector expressions.
#include "regex/syntax/parse.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "regex/unicode/tables.hpp"

namespace valdrin::core::regex::syntax {
namespace {

std::string cp_text(char32_t c) {
  if (c > 0x20 && c < 0x7F) return std::string(1, static_cast<char>(c));
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
  return buf;
}

std::string set_text(const CodePointSet& set) {
  if (set.ranges().size() > 8) return "...";
  std::string out;
  for (const auto& r : set.ranges()) {
    if (!out.empty()) out += ' ';
    out += cp_text(r.lo);
    if (r.hi != r.lo) out += '-' + cp_text(r.hi);
  }
  return out;
}

std::string emit_text(const ClassEmit& e) {
  std::string out = "~";
  if (e.negated) out += '^';
  if (e.case_insensitive) out += 'i';
  out += '(';
  bool first = true;
  for (const ClassEmitItem& it : e.items) {
    if (!first) out += ' ';
    first = false;
    switch (it.kind) {
      case ClassEmitItem::Kind::range:
        out += cp_text(it.lo);
        if (it.hi != it.lo) out += '-' + cp_text(it.hi);
        break;
      case ClassEmitItem::Kind::word:
        out += "\\w";
        break;
      case ClassEmitItem::Kind::not_word:
        out += "\\W";
        break;
      case ClassEmitItem::Kind::digit:
        out += "\\d";
        break;
      case ClassEmitItem::Kind::not_digit:
        out += "\\D";
        break;
      case ClassEmitItem::Kind::space:
        out += "\\s";
        break;
      case ClassEmitItem::Kind::not_space:
        out += "\\S";
        break;
      case ClassEmitItem::Kind::property:
        out += "\\p{" + it.pcre2_name + "}";
        break;
      case ClassEmitItem::Kind::not_property:
        out += "\\P{" + it.pcre2_name + "}";
        break;
    }
  }
  return out + ')';
}

std::string assertion_text(AssertionKind k) {
  switch (k) {
    case AssertionKind::start_text:
      return "\\A";
    case AssertionKind::end_text:
      return "\\z";
    case AssertionKind::start_line:
      return "^m";
    case AssertionKind::end_line:
      return "$m";
    case AssertionKind::start_line_cr_lf:
      return "^mR";
    case AssertionKind::end_line_cr_lf:
      return "$mR";
    case AssertionKind::word_boundary:
      return "\\b";
    case AssertionKind::not_word_boundary:
      return "\\B";
    case AssertionKind::word_start:
      return "\\b{start}";
    case AssertionKind::word_end:
      return "\\b{end}";
    case AssertionKind::word_start_half:
      return "\\b{start-half}";
    case AssertionKind::word_end_half:
      return "\\b{end-half}";
    case AssertionKind::word_boundary_ascii:
      return "\\b/a";
    case AssertionKind::not_word_boundary_ascii:
      return "\\B/a";
    case AssertionKind::word_start_ascii:
      return "\\b{start}/a";
    case AssertionKind::word_end_ascii:
      return "\\b{end}/a";
    case AssertionKind::word_start_half_ascii:
      return "\\b{start-half}/a";
    case AssertionKind::word_end_half_ascii:
      return "\\b{end-half}/a";
  }
  return "?";
}

// e | 'a' | 'k'i | dot dot/s dot/R | [set]~emit | assertion | (1<name>:sub) |
// {min,max}?(sub) | cat(a b) | alt(a|b)
std::string dump(const Node& n) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Empty>) {
          return "e";
        } else if constexpr (std::is_same_v<T, Literal>) {
          return "'" + cp_text(v.cp) + "'" + (v.case_insensitive ? "i" : "");
        } else if constexpr (std::is_same_v<T, Dot>) {
          return v.kind == Dot::Kind::any             ? "dot/s"
                 : v.kind == Dot::Kind::any_but_cr_lf ? "dot/R"
                                                      : "dot";
        } else if constexpr (std::is_same_v<T, Class>) {
          return "[" + set_text(v.set) + "]" + (v.emit ? emit_text(*v.emit) : "");
        } else if constexpr (std::is_same_v<T, Assertion>) {
          return assertion_text(v.kind);
        } else if constexpr (std::is_same_v<T, Group>) {
          std::string head = v.capture_index ? std::to_string(*v.capture_index) : "?";
          if (!v.name.empty()) head += "<" + v.name + ">";
          return "(" + head + ":" + dump(*v.sub) + ")";
        } else if constexpr (std::is_same_v<T, Repeat>) {
          return "{" + std::to_string(v.min) + "," + (v.max ? std::to_string(*v.max) : "") + "}" +
                 (v.greedy ? "" : "?") + "(" + dump(*v.sub) + ")";
        } else if constexpr (std::is_same_v<T, Concat>) {
          std::string out = "cat(";
          for (std::size_t i = 0; i < v.subs.size(); ++i) out += (i ? " " : "") + dump(v.subs[i]);
          return out + ")";
        } else {
          std::string out = "alt(";
          for (std::size_t i = 0; i < v.subs.size(); ++i) out += (i ? "|" : "") + dump(v.subs[i]);
          return out + ")";
        }
      },
      n.v);
}

struct ParseCase {
  std::string_view pattern;
  std::string_view tree;
};

void expect_trees(std::span<const ParseCase> cases) {
  for (const ParseCase& c : cases) {
    auto ast = parse(c.pattern);
    ASSERT_TRUE(ast.has_value()) << c.pattern << ": " << ast.error().message << ": "
                                 << ast.error().piece;
    EXPECT_EQ(dump(ast->root), c.tree) << c.pattern;
  }
}

TEST(Parse, LiteralsAndEscapes) {
  static constexpr ParseCase cases[] = {
      {"", "e"},
      {"a", "'a'"},
      {"ab", "cat('a' 'b')"},
      {"é", "'U+00E9'"},
      {"\\x7F", "'U+007F'"},
      {"\\x{10FFFF}", "'U+10FFFF'"},
      {"\\x{0000041}", "'A'"},
      {"\\u007F", "'U+007F'"},
      {"\\u{7F}", "'U+007F'"},
      {"\\U0000007F", "'U+007F'"},
      {"\\U{7F}", "'U+007F'"},
      {"\\x22", "'\"'"},
      {"\\t\\n\\r\\f\\v\\a", "cat('U+0009' 'U+000A' 'U+000D' 'U+000C' 'U+000B' 'U+0007')"},
      {"\\.\\+\\*\\?\\(\\)\\|", "cat('.' '+' '*' '?' '(' ')' '|')"},
      {"\\[\\]\\{\\}\\^\\$\\#\\&\\-\\~\\\\", "cat('[' ']' '{' '}' '^' '$' '#' '&' '-' '~' '\\')"},
      // Any other ASCII punctuation may be escaped too.
      {"\\@\\%\\!\\ \\'", "cat('@' '%' '!' 'U+0020' ''')"},
      {"]}", "cat(']' '}')"},
      {"(?i)a", "'a'i"},
      {"(?i)1", "'1'"},
      {"(?i)k", "'k'i"},
      {"(?i)\\x{212A}", "'U+212A'i"},
  };
  expect_trees(cases);
}

TEST(Parse, DotAndAssertions) {
  static constexpr ParseCase cases[] = {
      {".", "dot"},
      {"(?s).", "dot/s"},
      {"(?R).", "dot/R"},
      {"(?sR).", "dot/s"},
      {"^$", "cat(\\A \\z)"},
      {"\\A\\z", "cat(\\A \\z)"},
      {"(?m)^$\\A\\z", "cat(^m $m \\A \\z)"},
      {"(?mR)^$", "cat(^mR $mR)"},
      {"\\b\\B", "cat(\\b \\B)"},
      {"\\b{start}\\b{end}\\b{start-half}\\b{end-half}",
       "cat(\\b{start} \\b{end} \\b{start-half} \\b{end-half})"},
      {"\\<\\>", "cat(\\b{start} \\b{end})"},
      {"(?-u:\\b\\B\\<\\>\\b{end-half})",
       "cat(\\b/a \\B/a \\b{start}/a \\b{end}/a \\b{end-half}/a)"},
      // \b followed by a brace that cannot start a name is a counted repetition.
      {"\\b{2}", "{2,2}(\\b)"},
  };
  expect_trees(cases);
}

TEST(Parse, BracketedClasses) {
  static constexpr ParseCase cases[] = {
      {"[a-z]", "[a-z]~(a-z)"},
      {"[abc]", "[a-c]~(a b c)"},
      {"[^a]", "[U+0000-` b-U+D7FF U+E000-U+10FFFF]~^(a)"},
      {"[]a]", "[] a]~(] a)"},
      {"[^]a]", "[U+0000-\\ ^-` b-U+D7FF U+E000-U+10FFFF]~^(] a)"},
      {"[-a]", "[- a]~(- a)"},
      {"[a-]", "[- a]~(a -)"},
      {"[a-b-c]", "[- a-c]~(a-b - c)"},
      {"[a&b]", "[& a-b]~(a & b)"},
      {"[\\x41-\\x43\\[\\]]", "[A-C [ ]]~(A-C [ ])"},
      {"[.*+?(){}|^$]", "[$ (-+ . ? ^ {-}]~(. * + ? ( ) { } | ^ $)"},
      {"[a[bc]]", "[a-c]~(a b c)"},
      {"[a[^b]]", "[U+0000-a c-U+D7FF U+E000-U+10FFFF]"},
      {"[a-c&&b-d]", "[b-c]"},
      {"[a-c--b]", "[a c]"},
      {"[a-g~~b-h]", "[a h]"},
      {"[a-z&&[^aeiou]&&b-d]", "[b-d]"},
      {"[a&&b]", "[]"},
      {"[a&&]", "[]"},
      {"[&&a]", "[]"},
      {"[[:alpha:]]", "[A-Z a-z]~(A-Z a-z)"},
      {"[[:digit:][:space:]_]", "[U+0009-U+000D U+0020 0-9 _]~(0-9 U+0009-U+000D U+0020 _)"},
      {"[[:^alpha:]0]",
       "[U+0000-@ [-` {-U+D7FF U+E000-U+10FFFF]~(U+0000-@ [-` {-U+D7FF "
       "U+E000-U+10FFFF 0)"},
      // Outside a bracket, and with an unknown name, it is an ordinary class.
      {"[:alpha:]", "[: a h l p]~(: a l p h a :)"},
      {"[[:foo:]]", "[: f o]~(: f o o :)"},
      {"(?i)[k]", "[K k U+212A]~i(k)"},
      {"(?i)[^k]", "[U+0000-J L-j l-U+2129 U+212B-U+D7FF U+E000-U+10FFFF]~^i(k)"},
      {"(?i)[a-z&&k]", "[K k U+212A]"},
      {"(?i)[[:upper:]]", "[A-Z a-z U+017F U+212A]~i(A-Z a-z U+017F U+212A)"},
      {"(?x)[ a - c ]", "[a-c]~(a-c)"},
      {"(?x)[a b#c\n]", "[a-b]~(a b)"},
      {"[\\d]", "[...]~(\\d)"},
      {"[\\w\\S]", "[...]~(\\w \\S)"},
      {"(?-u)[a-c]", "[a-c]~(a-c)"},
      {"(?i-u)[k]", "[K k]~(K k)"},
      {"(?i-u)[a-z&&k]", "[K k]~(K k)"},
      {"(?-u)[\\w]", "[0-9 A-Z _ a-z]~(0-9 A-Z _ a-z)"},
  };
  expect_trees(cases);
}

TEST(Parse, PerlAndUnicodeClasses) {
  static constexpr ParseCase cases[] = {
      {"\\d", "[...]~(\\d)"},
      {"\\D\\s\\S\\w\\W", "cat([...]~(\\D) [...]~(\\s) [...]~(\\S) [...]~(\\w) [...]~(\\W))"},
      {"(?i)\\w", "[...]~(\\w)"},
      {"(?-u:\\w)", "[0-9 A-Z _ a-z]~(0-9 A-Z _ a-z)"},
      {"(?-u:\\d\\s)", "cat([0-9]~(0-9) [U+0009-U+000D U+0020]~(U+0009-U+000D U+0020))"},
      {"(?i-u)k", "[K k]~(K k)"},
      {"(?i-u)é", "'U+00E9'"},
      {"(?-u)\\x{FF}", "'U+00FF'"},
      // A negated ASCII class outside a bracket matches every other character.
      {"(?-u:\\S)",
       "[U+0000-U+0008 U+000E-U+001F !-U+D7FF U+E000-U+10FFFF]~(U+0000-U+0008 U+000E-U+001F "
       "!-U+D7FF U+E000-U+10FFFF)"},
      {"(?-u:\\D)", "[U+0000-/ :-U+D7FF U+E000-U+10FFFF]~(U+0000-/ :-U+D7FF U+E000-U+10FFFF)"},
      {"(?i-u:\\W)",
       "[U+0000-/ :-@ [-^ ` {-U+D7FF U+E000-U+10FFFF]~(U+0000-/ :-@ [-^ ` {-U+D7FF "
       "U+E000-U+10FFFF)"},
      {"\\pN", "[...]~(\\p{N})"},
      {"\\PN", "[...]~(\\P{N})"},
      {"\\p{Greek}", "[...]~(\\p{sc=Greek})"},
      {"\\P{Greek}", "[...]~(\\P{sc=Greek})"},
      {"\\p{sc=Greek}", "[...]~(\\p{sc=Greek})"},
      {"\\p{ Letter }", "[...]~(\\p{L})"},
      {"\\p{ASCII}", "[U+0000-U+007F]~(\\p{ASCII})"},
      {"\\p{sc!=Greek}", "[...]~(\\P{sc=Greek})"},
      {"\\P{sc!=Greek}", "[...]~(\\p{sc=Greek})"},
      {"[^\\P{sc!=Greek}]", "[...]~^(\\p{sc=Greek})"},
      {"(?i)\\p{Lu}", "[...]"},
      {"[\\p{Lu}\\d]", "[...]~(\\p{Lu} \\d)"},
      {"(?i)[\\p{Lu}\\d]", "[...]"},
  };
  expect_trees(cases);
}

TEST(Parse, ClassSetsAreExact) {
  using unicode::lookup_property;
  CodePointSet lu = lookup_property("Lu")->set;
  CodePointSet lu_closed = lu;
  lu_closed.close_over_case();
  CodePointSet not_lu_closed = lu_closed;
  not_lu_closed.negate();
  CodePointSet greek_letters = lookup_property("Greek")->set;
  greek_letters.intersect_with(lookup_property("L")->set);
  const CodePointSet greek = lookup_property("Greek")->set;
  CodePointSet not_greek = greek;
  not_greek.negate();
  CodePointSet not_digit = unicode::decimal_digit();
  not_digit.negate();
  const std::pair<std::string_view, const CodePointSet*> cases[] = {
      {"\\d", &unicode::decimal_digit()},
      {"[\\D]", &not_digit},
      {"\\w", &unicode::word_class()},
      {"\\s", &unicode::white_space()},
      {"(?i)\\p{Lu}", &lu_closed},
      // Case closure comes before negation.
      {"(?i)\\P{Lu}", &not_lu_closed},
      {"(?i)[^\\p{Lu}]", &not_lu_closed},
      {"[\\p{Greek}&&\\pL]", &greek_letters},
      {"\\p{Lu}", &lu},
      {"\\p{sc!=Greek}", &not_greek},
      {"\\P{sc!=Greek}", &greek},
  };
  for (const auto& [pattern, want] : cases) {
    auto ast = parse(pattern);
    ASSERT_TRUE(ast.has_value()) << pattern;
    const Class* c = std::get_if<Class>(&ast->root.v);
    ASSERT_NE(c, nullptr) << pattern;
    EXPECT_TRUE(c->set == *want) << pattern;
  }
}

TEST(Parse, GroupsAndFlags) {
  static constexpr ParseCase cases[] = {
      {"(a)", "(1:'a')"},
      {"()", "(1:e)"},
      {"(?:a)", "'a'"},
      {"(?:)", "e"},
      {"(?P<n>a)", "(1<n>:'a')"},
      {"(?<n>a)(b)", "cat((1<n>:'a') (2:'b'))"},
      {"(?P<a_1.b[2]>x)", "(1<a_1.b[2]>:'x')"},
      {"(?<été>x)", "(1<été>:'x')"},
      {"((a)(?:b(c)))", "(1:cat((2:'a') cat('b' (3:'c'))))"},
      {"(?i:a)b", "cat('a'i 'b')"},
      {"a(?i)b", "cat('a' 'b'i)"},
      {"(?i)a(?-i)b", "cat('a'i 'b')"},
      {"(a(?i)b)c", "cat((1:cat('a' 'b'i)) 'c')"},
      // A flag group reaches the later alternatives of its group.
      {"a(?i)b|c", "alt(cat('a' 'b'i)|'c'i)"},
      {"(?i)", "e"},
      {"((?i))a", "cat((1:e) 'a')"},
      {"(?imsUuxR)a", "'a'i"},
      {"(?U)a*(?-U)b*", "cat({0,}?('a') {0,}('b'))"},
      // R is the CRLF flag, not recursion.
      {"(?R)", "e"},
  };
  expect_trees(cases);
}

TEST(Parse, AlternationAndRepetition) {
  static constexpr ParseCase cases[] = {
      {"a|b", "alt('a'|'b')"},
      {"a|", "alt('a'|e)"},
      {"|", "alt(e|e)"},
      {"(|a)", "(1:alt(e|'a'))"},
      {"a||b", "alt('a'|e|'b')"},
      {"a*", "{0,}('a')"},
      {"a+", "{1,}('a')"},
      {"a?", "{0,1}('a')"},
      {"a*?a+?a??", "cat({0,}?('a') {1,}?('a') {0,1}?('a'))"},
      {"a{3}", "{3,3}('a')"},
      {"a{3,}", "{3,}('a')"},
      {"a{3,5}?", "{3,5}?('a')"},
      {"a{ 3 , 5 }", "{3,5}('a')"},
      {"a{0}", "{0,0}('a')"},
      {"a{4294967295}", "{4294967295,4294967295}('a')"},
      {"(?U)a*", "{0,}?('a')"},
      {"(?U)a*?", "{0,}('a')"},
      {"(?U)a{2}?", "{2,2}('a')"},
      // A repetition of a repetition, never possessive.
      {"a++", "{1,}({1,}('a'))"},
      {"a*+", "{1,}({0,}('a'))"},
      {"a?+", "{1,}({0,1}('a'))"},
      {"a**", "{0,}({0,}('a'))"},
      {"x{2}{3}", "{3,3}({2,2}('x'))"},
      {"^*", "{0,}(\\A)"},
      {"ab*", "cat('a' {0,}('b'))"},
      {"(ab)+", "{1,}((1:cat('a' 'b')))"},
      {"[a]{2}", "{2,2}([a]~(a))"},
  };
  expect_trees(cases);
}

TEST(Parse, VerboseMode) {
  static constexpr ParseCase cases[] = {
      {"(?x) a b # a comment\n c", "cat('a' 'b' 'c')"},
      {"(?x)\\ a\\#", "cat('U+0020' 'a' '#')"},
      {"(?x)a{ 2 }", "{2,2}('a')"},
      {"(?x)a* ?", "{0,1}({0,}('a'))"},
      {"(?x)a{2} ?", "{2,2}?('a')"},
      {"(?x: a )b c", "cat('a' 'b' 'U+0020' 'c')"},
      {"(?x)(?-x) a", "cat('U+0020' 'a')"},
      {"(?x)( ?: a )", "'a'"},
      {"(?x)\\p{ Greek }", "[...]~(\\p{sc=Greek})"},
      // Names of groups keep every character.
      {"(?x)(?P<n>a)", "(1<n>:'a')"},
  };
  expect_trees(cases);
}

TEST(Parse, BuiltInDetectorExpressions) {
  static constexpr std::string_view rows[] = {
      R"([a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\.[a-zA-Z]{2,})",
      R"(\b(?:sk|pk|rk)-(?:live|test)-[A-Za-z0-9]{6,}\b|\bgh[oprsu]_[A-Za-z0-9]{10,}\b|\bxox[baprs]-[A-Za-z0-9-]{10,}\b|\bAKIA[0-9A-Z]{16}\b)",
      R"(\(?\b[0-9]{3}\)?[\s.-][0-9]{3}[\s.-][0-9]{4}\b)",
      R"(\b[0-9]{3}-[0-9]{2}-[0-9]{4}\b)",
      R"(\beyJ[A-Za-z0-9_-]{10,}\.[A-Za-z0-9_-]{10,}\.[A-Za-z0-9_-]{10,}\b)",
      R"(\b(?:4[0-9]{3}|5[1-5][0-9]{2}|3[47][0-9]{2}|6011)[ -]?[0-9]{4}[ -]?[0-9]{4}[ -]?[0-9]{1,4}\b)",
      R"(\b(?:(?:25[0-5]|2[0-4][0-9]|1?[0-9]?[0-9])\.){3}(?:25[0-5]|2[0-4][0-9]|1?[0-9]?[0-9])\b)",
      R"(-----BEGIN [A-Z ]*PRIVATE KEY-----[\s\S]*?-----END [A-Z ]*PRIVATE KEY-----)",
      R"((?i)\b(?:token|secret|credential|password|api[_ -]?key)s?\b[\s:=\x22']{0,4}([A-Za-z0-9_-]{10,}))",
      R"(\b[A-Za-z0-9+/_-]{24,}\b)",
  };
  static constexpr std::size_t lengths[] = {46, 131, 46, 30, 65, 92, 87, 74, 95, 24};
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(rows[i].size(), lengths[i]) << "row " << i + 1;
    auto ast = parse(rows[i]);
    ASSERT_TRUE(ast.has_value()) << rows[i] << ": " << ast.error().message;
    EXPECT_EQ(ast->capture_count, i == 8 ? 1u : 0u) << "row " << i + 1;
  }
  // Row 9's classes: folded under i, written for PCRE2 as caseless ranges;
  // its lazy-free structure ends in the one capturing group.
  auto row9 = parse(rows[8]);
  const auto& parts = std::get<Concat>(row9->root.v).subs;
  EXPECT_EQ(dump(parts.back()), "(1:{10,}([- 0-9 A-Z _ a-z U+017F U+212A]~i(A-Z a-z 0-9 _ -)))");
  EXPECT_EQ(dump(parse(R"([\s\S]*?)")->root), "{0,}?([U+0000-U+D7FF U+E000-U+10FFFF]~(\\s \\S))");
}

struct ErrorCase {
  std::string_view pattern;
  Error::Code code;
  std::size_t offset;
  std::string_view piece;
  std::string_view message;  // checked when not empty
};

void expect_errors(std::span<const ErrorCase> cases) {
  for (const ErrorCase& c : cases) {
    auto ast = parse(c.pattern);
    ASSERT_FALSE(ast.has_value()) << c.pattern << " parsed as " << dump(ast->root);
    EXPECT_EQ(ast.error().code, c.code) << c.pattern << ": " << ast.error().message;
    EXPECT_EQ(ast.error().offset, c.offset) << c.pattern << ": " << ast.error().message;
    EXPECT_EQ(ast.error().piece, c.piece) << c.pattern << ": " << ast.error().message;
    if (!c.message.empty()) {
      EXPECT_EQ(ast.error().message, c.message) << c.pattern;
    }
  }
}

constexpr auto syntax_error = Error::Code::syntax;
constexpr auto utf8_error = Error::Code::invalid_utf8;

TEST(ParseErrors, UnsupportedConstructs) {
  static constexpr ErrorCase cases[] = {
      {"(?=a)", syntax_error, 0,
       "(?=", "look-around, including look-ahead and look-behind, is not supported"},
      {"a(?!b)", syntax_error, 1, "(?!", ""},
      {"(?<=a)b", syntax_error, 0, "(?<=", ""},
      {"(?<!a)b", syntax_error, 0, "(?<!", ""},
      {"(a)\\1", syntax_error, 3, "\\1", "backreferences are not supported"},
      {"\\0", syntax_error, 0, "\\0", "backreferences are not supported"},
      {"\\9", syntax_error, 0, "\\9", ""},
      {"(?<x>a)\\k<x>", syntax_error, 7, "\\k", "unrecognized escape sequence"},
      {"\\g1", syntax_error, 0, "\\g", ""},
      {"\\K", syntax_error, 0, "\\K", ""},
      {"\\G", syntax_error, 0, "\\G", ""},
      {"a\\Z", syntax_error, 1, "\\Z", ""},
      {"\\Qa\\E", syntax_error, 0, "\\Q", ""},
      {"\\C", syntax_error, 0, "\\C", ""},
      {"\\X", syntax_error, 0, "\\X", ""},
      {"\\R", syntax_error, 0, "\\R", ""},
      {"\\h\\H", syntax_error, 0, "\\h", ""},
      {"\\e", syntax_error, 0, "\\e", ""},
      {"\\N", syntax_error, 0, "\\N", ""},
      {"\\é", syntax_error, 0, "\\é", ""},
      {"(?>a)", syntax_error, 2, ">", "unrecognized flag"},
      {"(?#note)", syntax_error, 2, "#", "unrecognized flag"},
      {"(?|a)", syntax_error, 2, "|", ""},
      {"(?P=n)", syntax_error, 2, "P", ""},
      {"(?1)", syntax_error, 2, "1", ""},
      {"(*SKIP)", syntax_error, 1, "*", "repetition operator missing expression"},
      {"\\p{L&}", syntax_error, 0, "\\p{L&}", "Unicode property not found"},
      {"\\p{^L}", syntax_error, 0, "\\p{^L}", ""},
      {"\\p{Foo}", syntax_error, 0, "\\p{Foo}", ""},
      {"x\\p{sc=Foo}", syntax_error, 1, "\\p{sc=Foo}", "Unicode property value not found"},
      {"[\\p{Foo}]", syntax_error, 1, "\\p{Foo}", ""},
  };
  expect_errors(cases);
}

TEST(ParseErrors, Malformed) {
  static constexpr ErrorCase cases[] = {
      {"a{,3}", syntax_error, 2, "", "repetition quantifier expects a valid decimal"},
      {"a{x}", syntax_error, 2, "", ""},
      {"a{3", syntax_error, 1, "{3", "unclosed counted repetition"},
      {"a{3,", syntax_error, 1, "{3,", ""},
      {"a{", syntax_error, 1, "{", ""},
      {"a{2,1}", syntax_error, 1, "{2,1}",
       "invalid repetition count range, the start must be <= the end"},
      {"a{4294967296}", syntax_error, 2, "4294967296", "decimal literal invalid"},
      {"*", syntax_error, 0, "*", "repetition operator missing expression"},
      {"a|*", syntax_error, 2, "*", ""},
      {"(+)", syntax_error, 1, "+", ""},
      {"{2}", syntax_error, 0, "{", ""},
      {"(?i)*", syntax_error, 4, "*", ""},
      {"(?)", syntax_error, 1, "", "repetition operator missing expression"},
      {"(", syntax_error, 0, "(", "unclosed group"},
      {"(a|b", syntax_error, 0, "(", ""},
      {"((a)", syntax_error, 0, "(", ""},
      {"(?", syntax_error, 0, "(", ""},
      {"(?:a", syntax_error, 0, "(", ""},
      {")", syntax_error, 0, ")", "unopened group"},
      {"a|b)", syntax_error, 3, ")", ""},
      {"[]", syntax_error, 0, "[]", "unclosed character class"},
      {"[a", syntax_error, 0, "[", ""},
      {"[^", syntax_error, 0, "[^", ""},
      {"[a[b]", syntax_error, 0, "[", ""},
      {"[a-", syntax_error, 0, "[", ""},
      {"[z-a]", syntax_error, 1, "z-a",
       "invalid character class range, the start must be <= the end"},
      {"[\\d-z]", syntax_error, 1, "\\d", "invalid range boundary, must be a literal"},
      {"[\\b]", syntax_error, 1, "\\b", "invalid escape sequence found in character class"},
      {"[\\A]", syntax_error, 1, "\\A", ""},
      {"(?z)", syntax_error, 2, "z", "unrecognized flag"},
      {"(?ii)", syntax_error, 3, "i", "duplicate flag"},
      {"(?i-i)", syntax_error, 4, "i", "duplicate flag"},
      {"(?--i)", syntax_error, 3, "-", "flag negation operator repeated"},
      {"(?i-)", syntax_error, 3, "-", "dangling flag negation operator"},
      {"(?-:a)", syntax_error, 2, "-", ""},
      {"(?i", syntax_error, 3, "", "expected flag but got end of regex"},
      {"(?P<n>a)(?P<n>b)", syntax_error, 12, "n", "duplicate capture group name"},
      {"(?<n>a)(?P<n>b)", syntax_error, 11, "n", ""},
      {"(?P<>a)", syntax_error, 4, "", "empty capture group name"},
      {"(?P<1a>x)", syntax_error, 4, "1", "invalid capture group character"},
      {"(?<a-b>x)", syntax_error, 4, "-", ""},
      {"(?P<a", syntax_error, 5, "", "unclosed capture group name"},
      {"\\x{D800}", syntax_error, 3, "D800", "hexadecimal literal is not a Unicode scalar value"},
      {"\\x{110000}", syntax_error, 3, "110000", ""},
      {"\\x{}", syntax_error, 2, "{}", "hexadecimal literal empty"},
      {"\\xG1", syntax_error, 2, "G", "invalid hexadecimal digit"},
      {"\\x{4G}", syntax_error, 4, "G", ""},
      {"\\u12", syntax_error, 4, "", ""},
      {"\\x", syntax_error, 2, "",
       "incomplete escape sequence, reached end of pattern prematurely"},
      {"a\\", syntax_error, 1, "\\", ""},
      {"\\x{41", syntax_error, 2, "{41", ""},
      {"\\p", syntax_error, 2, "", ""},
      {"\\p{L", syntax_error, 4, "", ""},
      {"\\p\\d", syntax_error, 2, "\\", "invalid Unicode character class"},
      {"\\b{foo}", syntax_error, 3, "foo",
       "unrecognized special word boundary assertion, valid choices are: start, end, start-half "
       "or end-half"},
      {"\\b{start", syntax_error, 2, "{start", ""},
      {"\\b{", syntax_error, 0, "\\b{", ""},
      {"\xff", utf8_error, 0, "", "pattern is not valid UTF-8"},
      {"a\xc3", utf8_error, 1, "", ""},
  };
  expect_errors(cases);
}

TEST(ParseErrors, AsciiModeCannotMatchInvalidUtf8) {
  static constexpr ErrorCase cases[] = {
      {"(?-u:\\xFF)", utf8_error, 5, "\\xFF", "pattern can match invalid UTF-8"},
      {"(?-u:.)", utf8_error, 5, ".", ""},
      {"(?s-u:.)", utf8_error, 6, ".", ""},
      {"(?-u:[^a])", utf8_error, 5, "[^a]", ""},
      {"(?-u:[\\S])", utf8_error, 6, "\\S", ""},
      {"(?-u:[[:^alpha:]])", utf8_error, 6, "[:^alpha:]", ""},
      {"(?-u:[a[^b]])", utf8_error, 7, "[^b]", ""},
      {"(?-u:[\\xFF])", utf8_error, 6, "\\xFF", ""},
      {"(?-u:[a-\\xFF])", utf8_error, 8, "\\xFF", ""},
      {"(?-u:\\pL)", syntax_error, 5, "\\pL", "Unicode not allowed here"},
      {"(?-u:[\\p{Greek}])", syntax_error, 6, "\\p{Greek}", ""},
      {"(?-u:[é])", syntax_error, 6, "é", ""},
  };
  expect_errors(cases);
}

TEST(ParseErrors, NestingLimit) {
  auto repeat = [](std::string_view s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
  };
  struct Nest {
    std::string_view name;
    std::string ok;
    std::string deep;
    std::size_t offset;
    std::string piece;
  };
  const Nest cases[] = {
      {"groups", repeat("(", 250) + "a" + repeat(")", 250),
       repeat("(", 251) + "a" + repeat(")", 251), 250, "(a)"},
      {"repetitions", "a" + repeat("*", 250), "a" + repeat("*", 251), 0, "a*"},
      {"classes", repeat("[", 250) + "a" + repeat("]", 250),
       repeat("[", 251) + "a" + repeat("]", 251), 250, "[a]"},
      // A concatenation is one level too, as in the reference.
      {"groups around a concatenation", repeat("(", 249) + "ab" + repeat(")", 249),
       repeat("(", 250) + "ab" + repeat(")", 250), 250, "ab"},
  };
  for (const Nest& c : cases) {
    auto ok = parse(c.ok);
    EXPECT_TRUE(ok.has_value()) << c.name << ": " << (ok ? "" : ok.error().message);
    auto deep = parse(c.deep);
    ASSERT_FALSE(deep.has_value()) << c.name;
    EXPECT_EQ(deep.error().code, Error::Code::nest_limit) << c.name;
    EXPECT_EQ(deep.error().offset, c.offset) << c.name;
    EXPECT_EQ(deep.error().piece, c.piece) << c.name;
  }
  // Far deeper input fails cleanly instead of exhausting the stack.
  auto very_deep = parse(repeat("(", 200000) + repeat(")", 200000));
  ASSERT_FALSE(very_deep.has_value());
  EXPECT_EQ(very_deep.error().code, Error::Code::nest_limit);
  auto unclosed = parse(repeat("[", 200000));
  ASSERT_FALSE(unclosed.has_value());
  EXPECT_EQ(unclosed.error().code, Error::Code::syntax);
}

// A pattern with more atoms than the size limit has room for is refused at
// the first atom too many: the error's offset is how far the parser read, so
// a 1 MiB and a 4 MiB literal cost the same. Classes and assertions count.
TEST(ParseErrors, SizeLimitStopsTheParserEarly) {
  constexpr std::size_t room = size_limit / 32;  // one 32-byte instruction per atom
  const struct {
    std::string_view name;
    std::string_view unit;
    std::size_t unit_atoms;
  } cases[] = {{"literal", "a", 1}, {"class and boundary", "[ab]\\b", 2}, {"dot", ".", 1}};
  for (const auto& c : cases) {
    std::string at_room;
    while (at_room.size() < room / c.unit_atoms * c.unit.size()) at_room += c.unit;
    EXPECT_TRUE(parse(at_room).has_value()) << c.name;
    for (std::size_t mib : {1u, 4u}) {
      std::string big;
      while (big.size() < (mib << 20)) big += c.unit;
      auto refused = parse(big);
      ASSERT_FALSE(refused.has_value()) << c.name;
      EXPECT_EQ(refused.error().code, Error::Code::size_limit) << c.name;
      EXPECT_EQ(refused.error().message, "compiled regex exceeds size limit") << c.name;
      EXPECT_EQ(refused.error().offset, room / c.unit_atoms * c.unit.size()) << c.name << mib;
    }
  }
}

}  // namespace
}  // namespace valdrin::core::regex::syntax
