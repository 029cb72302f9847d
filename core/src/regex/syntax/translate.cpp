// Turns the parser's tree into the shared tree of ast.hpp, applying the flags
// in pattern order: a flag group changes the flags until the end of the
// group around it (later alternatives included), `(?flags:...)` only inside.
// Non-capturing groups disappear, flag groups become nothing. The depth was
// checked by the parser, so this recurses. Tested by
// core/tests/regex/syntax/parse_test.cpp.
#include <utility>

#include "regex/syntax/raw_tree.hpp"
#include "regex/unicode/tables.hpp"

namespace valdrin::core::regex::syntax::detail {

void Flags::apply(FlagSet set) {
  auto one = [&](FlagBit bit, bool& flag) {
    if (set.on & bit) flag = true;
    if (set.off & bit) flag = false;
  };
  one(flag_i, case_insensitive);
  one(flag_m, multi_line);
  one(flag_s, dot_all);
  one(flag_U, swap_greed);
  one(flag_u, unicode);
  one(flag_R, crlf);
}

namespace {

class Translator {
 public:
  Translator(const RawTree& tree, std::string_view pattern) : t_(tree), p_(pattern) {}

  std::expected<Ast, Error> run() {
    Flags flags;
    Ast ast;
    if (!node(t_.root, flags, ast.root)) return std::unexpected(std::move(*error_));
    ast.capture_count = t_.capture_count;
    return ast;
  }

 private:
  bool node(Index index, Flags& flags, Node& out) {
    const RawNode& n = t_.nodes[index];
    switch (n.kind) {
      case RawNode::Kind::empty:
        out.v = Empty{};
        return true;
      case RawNode::Kind::flags:
        flags.apply(n.flags);
        out.v = Empty{};
        return true;
      case RawNode::Kind::literal:
        return literal(n.literal, flags, out);
      case RawNode::Kind::dot:
        return dot(n, flags, out);
      case RawNode::Kind::assertion:
        out.v = Assertion{assertion(n.assertion, flags)};
        return true;
      case RawNode::Kind::perl: {
        Class c;
        if (!build_perl_class(n.perl, n.negated, n.span, flags, p_, c, error_)) return false;
        out.v = std::move(c);
        return true;
      }
      case RawNode::Kind::unicode: {
        Class c;
        if (!build_unicode_class(n.property, n.negated, n.span, flags, p_, c, error_)) {
          return false;
        }
        out.v = std::move(c);
        return true;
      }
      case RawNode::Kind::bracket: {
        Class c;
        if (!build_bracket_class(t_, n.class_item, flags, p_, c, error_)) return false;
        out.v = std::move(c);
        return true;
      }
      case RawNode::Kind::repetition: {
        Repeat r;
        r.sub = std::make_unique<Node>();
        if (!node(n.subs.front(), flags, *r.sub)) return false;
        r.min = n.min;
        r.max = n.max;
        r.greedy = flags.swap_greed ? !n.greedy : n.greedy;
        r.counted = n.counted;
        out.v = std::move(r);
        return true;
      }
      case RawNode::Kind::group: {
        Flags inner = flags;
        inner.apply(n.flags);
        if (!n.capture_index) return node(n.subs.front(), inner, out);
        Group g;
        g.sub = std::make_unique<Node>();
        if (!node(n.subs.front(), inner, *g.sub)) return false;
        g.capture_index = n.capture_index;
        g.name = n.name;
        out.v = std::move(g);
        return true;
      }
      case RawNode::Kind::concat: {
        Concat c;
        for (Index sub : n.subs) {
          if (t_.nodes[sub].kind == RawNode::Kind::flags) {
            flags.apply(t_.nodes[sub].flags);
            continue;
          }
          Node part;
          if (!node(sub, flags, part)) return false;
          c.subs.push_back(std::move(part));
        }
        if (c.subs.empty()) {
          out.v = Empty{};
        } else if (c.subs.size() == 1) {
          out = std::move(c.subs.front());
        } else {
          out.v = std::move(c);
        }
        return true;
      }
      case RawNode::Kind::alternation: {
        Alternation a;
        for (Index sub : n.subs) {
          Node part;
          if (!node(sub, flags, part)) return false;
          a.subs.push_back(std::move(part));
        }
        out.v = std::move(a);
        return true;
      }
    }
    return true;
  }

  bool literal(const RawLiteral& lit, const Flags& flags, Node& out) {
    if (flags.unicode) {
      const bool fold = flags.case_insensitive && unicode::case_orbit(lit.cp).size() > 1;
      out.v = Literal{lit.cp, fold};
      return true;
    }
    if (lit.byte_escape && lit.cp >= 0x80) {
      error_ = make_error(ErrorKind::invalid_utf8, lit.span, p_);
      return false;
    }
    const char32_t c = lit.cp;
    if (flags.case_insensitive && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
      out.v = ascii_case_pair(c);
      return true;
    }
    out.v = Literal{c, false};
    return true;
  }

  bool dot(const RawNode& n, const Flags& flags, Node& out) {
    if (!flags.unicode) {
      error_ = make_error(ErrorKind::invalid_utf8, n.span, p_);
      return false;
    }
    Dot d;
    d.kind = flags.dot_all ? Dot::Kind::any
             : flags.crlf  ? Dot::Kind::any_but_cr_lf
                           : Dot::Kind::any_but_lf;
    out.v = d;
    return true;
  }

  static AssertionKind assertion(RawAssertion a, const Flags& f) {
    const bool u = f.unicode;
    switch (a) {
      case RawAssertion::start_line:
        if (!f.multi_line) return AssertionKind::start_text;
        return f.crlf ? AssertionKind::start_line_cr_lf : AssertionKind::start_line;
      case RawAssertion::end_line:
        if (!f.multi_line) return AssertionKind::end_text;
        return f.crlf ? AssertionKind::end_line_cr_lf : AssertionKind::end_line;
      case RawAssertion::start_text:
        return AssertionKind::start_text;
      case RawAssertion::end_text:
        return AssertionKind::end_text;
      case RawAssertion::word_boundary:
        return u ? AssertionKind::word_boundary : AssertionKind::word_boundary_ascii;
      case RawAssertion::not_word_boundary:
        return u ? AssertionKind::not_word_boundary : AssertionKind::not_word_boundary_ascii;
      case RawAssertion::word_start:
        return u ? AssertionKind::word_start : AssertionKind::word_start_ascii;
      case RawAssertion::word_end:
        return u ? AssertionKind::word_end : AssertionKind::word_end_ascii;
      case RawAssertion::word_start_half:
        return u ? AssertionKind::word_start_half : AssertionKind::word_start_half_ascii;
      case RawAssertion::word_end_half:
        return u ? AssertionKind::word_end_half : AssertionKind::word_end_half_ascii;
    }
    return AssertionKind::start_text;
  }

  const RawTree& t_;
  std::string_view p_;
  std::optional<Error> error_;
};

}  // namespace

std::expected<Ast, Error> translate(const RawTree& tree, std::string_view pattern) {
  return Translator(tree, pattern).run();
}

}  // namespace valdrin::core::regex::syntax::detail
