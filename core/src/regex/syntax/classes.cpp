// Builds the classes of the tree: bracketed sets with their operators, Perl
// classes, properties and ASCII classes, with the flags applied the way the
// reference does it (case closure of every operand and every bracket before
// its negation; ASCII-only sets and folding under (?-u), where anything that
// could match a non-ASCII byte is refused). Also decides when a class can be
// handed to PCRE2 in its written form (Class::emit). Tested by
// core/tests/regex/syntax/parse_test.cpp.
#include <string>
#include <utility>

#include "regex/syntax/raw_tree.hpp"
#include "regex/unicode/tables.hpp"

namespace valdrin::core::regex::syntax::detail {

namespace {

using unicode::CodePointRange;

// Each table lists sorted, disjoint ranges of one ASCII class. `space` runs from tab through
// carriage return (0x09..0x0D) plus the space character. A kind outside the switch falls through
// to an empty set.
CodePointSet ascii_set(AsciiKind kind) {
  static constexpr CodePointRange alnum[] = {{'0', '9'}, {'A', 'Z'}, {'a', 'z'}};
  static constexpr CodePointRange alpha[] = {{'A', 'Z'}, {'a', 'z'}};
  static constexpr CodePointRange ascii[] = {{0, 0x7F}};
  static constexpr CodePointRange blank[] = {{'\t', '\t'}, {' ', ' '}};
  static constexpr CodePointRange cntrl[] = {{0, 0x1F}, {0x7F, 0x7F}};
  static constexpr CodePointRange digit[] = {{'0', '9'}};
  static constexpr CodePointRange graph[] = {{'!', '~'}};
  static constexpr CodePointRange lower[] = {{'a', 'z'}};
  static constexpr CodePointRange print[] = {{' ', '~'}};
  static constexpr CodePointRange punct[] = {{'!', '/'}, {':', '@'}, {'[', '`'}, {'{', '~'}};
  static constexpr CodePointRange space[] = {{'\t', '\r'}, {' ', ' '}};
  static constexpr CodePointRange upper[] = {{'A', 'Z'}};
  static constexpr CodePointRange word[] = {{'0', '9'}, {'A', 'Z'}, {'_', '_'}, {'a', 'z'}};
  static constexpr CodePointRange xdigit[] = {{'0', '9'}, {'A', 'F'}, {'a', 'f'}};
  switch (kind) {
    case AsciiKind::alnum:
      return CodePointSet(alnum);
    case AsciiKind::alpha:
      return CodePointSet(alpha);
    case AsciiKind::ascii:
      return CodePointSet(ascii);
    case AsciiKind::blank:
      return CodePointSet(blank);
    case AsciiKind::cntrl:
      return CodePointSet(cntrl);
    case AsciiKind::digit:
      return CodePointSet(digit);
    case AsciiKind::graph:
      return CodePointSet(graph);
    case AsciiKind::lower:
      return CodePointSet(lower);
    case AsciiKind::print:
      return CodePointSet(print);
    case AsciiKind::punct:
      return CodePointSet(punct);
    case AsciiKind::space:
      return CodePointSet(space);
    case AsciiKind::upper:
      return CodePointSet(upper);
    case AsciiKind::word:
      return CodePointSet(word);
    case AsciiKind::xdigit:
      return CodePointSet(xdigit);
  }
  return {};
}

// Under (?-u), \d, \s and \w mean their ASCII classes. So (?-u)\s is the `space` table, not
// Unicode White_Space.
AsciiKind perl_as_ascii(PerlKind kind) {
  switch (kind) {
    case PerlKind::digit:
      return AsciiKind::digit;
    case PerlKind::space:
      return AsciiKind::space;
    case PerlKind::word:
      return AsciiKind::word;
  }
  return AsciiKind::word;
}

// Returns a shared table by reference. `perl` copies it into its output before negating, so the
// table itself is never changed.
const CodePointSet& perl_unicode(PerlKind kind) {
  switch (kind) {
    case PerlKind::digit:
      return unicode::decimal_digit();
    case PerlKind::space:
      return unicode::white_space();
    case PerlKind::word:
      return unicode::word_class();
  }
  return unicode::word_class();
}

// Carries the negation into the item kind. The emitter can then write \D, \S or \W without a
// surrounding negated class.
ClassEmitItem::Kind perl_emit_kind(PerlKind kind, bool negated) {
  switch (kind) {
    case PerlKind::digit:
      return negated ? ClassEmitItem::Kind::not_digit : ClassEmitItem::Kind::digit;
    case PerlKind::space:
      return negated ? ClassEmitItem::Kind::not_space : ClassEmitItem::Kind::space;
    case PerlKind::word:
      return negated ? ClassEmitItem::Kind::not_word : ClassEmitItem::Kind::word;
  }
  return ClassEmitItem::Kind::word;
}

// Simple case folding restricted to ASCII letters.
void close_over_ascii_case(CodePointSet& set) {
  // New letters go into `extra` rather than `set`, so the ranges being walked never change during
  // the loop. The `c < 0x80` test ends the walk of a wide range early. Example: {'A'..'C'} adds
  // 'a'..'c', and {'x'..0x10FFFF} adds 'X'..'Z'.
  CodePointSet extra;
  for (const CodePointRange& r : set.ranges()) {
    for (char32_t c = r.lo; c <= r.hi && c < 0x80; ++c) {
      if (c >= 'A' && c <= 'Z') extra.add(c + 32);
      if (c >= 'a' && c <= 'z') extra.add(c - 32);
    }
  }
  set.add_set(extra);
}

// The lookup names a negated value ("!=") with a leading "^"; written as
// \P{...} or \p{...} instead, a double negation never reaches PCRE2.
ClassEmitItem property_item(std::string pcre2_name, bool negated) {
  // Example: name "^L" with negated false becomes not_property "L". Name "^L" with negated true
  // becomes property "L".
  if (pcre2_name.starts_with('^')) {
    pcre2_name.erase(0, 1);
    negated = !negated;
  }
  const auto kind = negated ? ClassEmitItem::Kind::not_property : ClassEmitItem::Kind::property;
  return {kind, 0, 0, std::move(pcre2_name)};
}

void add_ranges(const CodePointSet& set, std::vector<ClassEmitItem>& items) {
  for (const CodePointRange& r : set.ranges()) {
    items.push_back({ClassEmitItem::Kind::range, r.lo, r.hi, {}});
  }
}

// The emit is neither negated nor caseless and lists the computed set's own ranges. PCRE2
// therefore sees exactly `set`, whatever flags produced it.
ClassEmit ranges_emit(const CodePointSet& set) {
  ClassEmit emit;
  add_ranges(set, emit.items);
  return emit;
}

// Holds references to the caller's flags and error slot, so both must outlive the builder. `t_` is
// null when the builder serves a lone Perl or property class. Only `eval`, `collect` and `bracket`
// read it, and those are called only with a tree.
class ClassBuilder {
 public:
  ClassBuilder(const RawTree* tree, const Flags& flags, std::string_view pattern,
               std::optional<Error>& error)
      : t_(tree), flags_(flags), p_(pattern), error_(error) {}

  // Stores the error in the caller's slot and returns false. Callers can then write `return
  // fail(...)` and stop at the first error.
  bool fail(ErrorKind kind, Span span) {
    error_ = make_error(kind, span, p_);
    return false;
  }

  // Without i this does nothing. With i, Unicode mode applies full case closure, while (?-u) pairs
  // only ASCII letters.
  void fold(CodePointSet& set) const {
    if (!flags_.case_insensitive) return;
    if (flags_.unicode) {
      set.close_over_case();
    } else {
      close_over_ascii_case(set);
    }
  }

  // Negation in the current mode; under (?-u) a negated set holds every
  // non-ASCII byte, which a text of valid UTF-8 cannot be matched against.
  bool negate(CodePointSet& set, Span span) {
    // Reached only for ASCII classes and brackets. A negated Perl class outside a bracket avoids
    // this error through `build_perl_class`.
    if (!flags_.unicode) return fail(ErrorKind::invalid_utf8, span);
    set.negate();
    return true;
  }

  // Under (?-u) a byte escape of 0x80 or more reports invalid_utf8. Any other non-ASCII code point
  // reports unicode_not_allowed. The byte-escape test comes first so a byte escape gets the first
  // error.
  bool literal(const RawLiteral& lit, char32_t& out) {
    if (!flags_.unicode) {
      if (lit.byte_escape && lit.cp >= 0x80) return fail(ErrorKind::invalid_utf8, lit.span);
      if (lit.cp >= 0x80) return fail(ErrorKind::unicode_not_allowed, lit.span);
    }
    out = lit.cp;
    return true;
  }

  // Folding comes before negation. With i, [^[:upper:]] negates A-Za-z, so it excludes lowercase
  // letters too.
  bool ascii(AsciiKind kind, bool negated, Span span, CodePointSet& out) {
    out = ascii_set(kind);
    fold(out);
    return !negated || negate(out, span);
  }

  // The Unicode tables are taken unfolded and are negated directly. In Unicode mode this cannot
  // fail.
  bool perl(PerlKind kind, bool negated, Span span, CodePointSet& out) {
    if (!flags_.unicode) return ascii(perl_as_ascii(kind), negated, span, out);
    out = perl_unicode(kind);
    if (negated) out.negate();
    return true;
  }

  // The lookup itself receives the i flag. A lookup error keeps its own kind and is tied to this
  // item's span. The set is folded before it is negated.
  bool property(const std::string& text, bool negated, Span span, unicode::Property& out) {
    if (!flags_.unicode) return fail(ErrorKind::unicode_not_allowed, span);
    auto found = unicode::lookup_property(text, flags_.case_insensitive);
    if (!found) {
      error_ = make_error(std::move(found.error()), span, p_);
      return false;
    }
    out = std::move(*found);
    fold(out.set);
    if (negated) out.set.negate();
    return true;
  }

  // Recomputes the item's set from scratch on every call, starting empty. Union parts are not
  // folded one by one; the enclosing bracket folds their union before it negates. In a binary
  // operation each operand is folded first. With i, operands a-z and A-Z both become A-Za-z, so
  // their intersection is A-Za-z rather than empty.
  bool eval(Index index, CodePointSet& out) {
    const ClassItem& item = t_->items[index];
    out = CodePointSet();
    switch (item.kind) {
      case ClassItem::Kind::empty:
        return true;
      case ClassItem::Kind::literal: {
        char32_t c = 0;
        if (!literal(item.lo, c)) return false;
        out.add(c);
        return true;
      }
      case ClassItem::Kind::range: {
        char32_t lo = 0;
        char32_t hi = 0;
        if (!literal(item.lo, lo) || !literal(item.hi, hi)) return false;
        out.add_range(lo, hi);
        return true;
      }
      case ClassItem::Kind::ascii:
        return ascii(item.ascii, item.negated, item.span, out);
      case ClassItem::Kind::perl:
        return perl(item.perl, item.negated, item.span, out);
      case ClassItem::Kind::unicode: {
        unicode::Property prop;
        if (!property(item.property, item.negated, item.span, prop)) return false;
        out = std::move(prop.set);
        return true;
      }
      case ClassItem::Kind::bracketed:
        if (!eval(item.items.front(), out)) return false;
        fold(out);
        return !item.negated || negate(out, item.span);
      case ClassItem::Kind::union_of:
        for (Index sub : item.items) {
          CodePointSet part;
          if (!eval(sub, part)) return false;
          out.add_set(part);
        }
        return true;
      case ClassItem::Kind::binary_op: {
        CodePointSet rhs;
        if (!eval(item.items[0], out) || !eval(item.items[1], rhs)) return false;
        fold(out);
        fold(rhs);
        switch (item.op) {
          case ClassOp::intersection:
            out.intersect_with(rhs);
            break;
          case ClassOp::difference:
            out.subtract(rhs);
            break;
          case ClassOp::symmetric_difference:
            out.symmetric_difference_with(rhs);
            break;
        }
        return true;
      }
    }
    // Reached only for a kind outside the switch, which yields an empty set.
    return true;
  }

  // The items of a plain union (ranges, Perl classes, properties PCRE2 knows
  // with the same members, non-negated nested brackets) in Unicode mode;
  // false when the class needs its computed set written out instead.
  bool collect(Index index, std::vector<ClassEmitItem>& items) {
    // Literals and ranges are copied without the `literal` checks. `bracket` calls this only in
    // Unicode mode and only after `eval` has accepted the same items. Any false return discards
    // the whole list, because `bracket` keeps the emit only on success.
    const ClassItem& item = t_->items[index];
    switch (item.kind) {
      case ClassItem::Kind::empty:
        return true;
      case ClassItem::Kind::literal:
        items.push_back({ClassEmitItem::Kind::range, item.lo.cp, item.lo.cp, {}});
        return true;
      case ClassItem::Kind::range:
        items.push_back({ClassEmitItem::Kind::range, item.lo.cp, item.hi.cp, {}});
        return true;
      case ClassItem::Kind::ascii: {
        // Its exact set: under i that set is case-closed, so caseless
        // matching leaves it as it is.
        CodePointSet set;
        if (!ascii(item.ascii, item.negated, item.span, set)) return false;
        add_ranges(set, items);
        return true;
      }
      case ClassItem::Kind::perl:
        items.push_back({perl_emit_kind(item.perl, item.negated), 0, 0, {}});
        return true;
      case ClassItem::Kind::unicode: {
        // The property is refused when PCRE2 has no name for it. Under i it is also refused when
        // the set is not case-closed, since PCRE2's caseless matching would then add members that
        // `set` lacks.
        auto found = unicode::lookup_property(item.property, flags_.case_insensitive);
        if (!found || found->pcre2_name.empty()) return false;
        if (flags_.case_insensitive && !found->case_closed) return false;
        items.push_back(property_item(std::move(found->pcre2_name), item.negated));
        return true;
      }
      case ClassItem::Kind::bracketed:
        // The outer bracket's own negation is recorded in `emit.negated`. A negated nested
        // bracket, though, would need the fold-then-negate order that only the computed set
        // reproduces.
        return !item.negated && collect(item.items.front(), items);
      case ClassItem::Kind::union_of:
        for (Index sub : item.items) {
          if (!collect(sub, items)) return false;
        }
        return true;
      case ClassItem::Kind::binary_op:
        return false;
    }
    return false;
  }

  // `eval` runs first, so errors are reported even when an emit is possible. `collect` starts at
  // the bracket's contents because the bracket's negation and case flag go into the `ClassEmit`
  // fields.
  bool bracket(Index index, Class& out) {
    const ClassItem& item = t_->items[index];
    if (!eval(index, out.set)) return false;
    if (!flags_.unicode) {
      out.emit = ranges_emit(out.set);
      return true;
    }
    ClassEmit emit;
    emit.negated = item.negated;
    emit.case_insensitive = flags_.case_insensitive;
    if (collect(item.items.front(), emit.items)) out.emit = std::move(emit);
    return true;
  }

 private:
  const RawTree* t_;
  const Flags& flags_;
  std::string_view p_;
  std::optional<Error>& error_;
};

}  // namespace

// Entry point for a bracketed class. The builder lives only for this call.
bool build_bracket_class(const RawTree& tree, Index bracketed, const Flags& flags,
                         std::string_view pattern, Class& out, std::optional<Error>& error) {
  return ClassBuilder(&tree, flags, pattern, error).bracket(bracketed, out);
}

bool build_perl_class(PerlKind kind, bool negated, Span span, const Flags& flags,
                      std::string_view pattern, Class& out, std::optional<Error>& error) {
  ClassBuilder b(nullptr, flags, pattern, error);
  if (!flags.unicode && negated) {
    // Outside a bracket a negated ASCII class is taken as matching any other
    // byte, so on valid UTF-8 it matches any other character; one match then
    // spans the whole character, never a part of it.
    if (!b.perl(kind, false, span, out.set)) return false;
    // Negating here instead of through `negate` avoids its invalid_utf8 error. The set covers
    // every non-ASCII code point, and `of_bytes` records that the class was byte-based.
    out.set.negate();
    out.emit = ranges_emit(out.set);
    out.of_bytes = true;
    return true;
  }
  if (!b.perl(kind, negated, span, out.set)) return false;
  // In Unicode mode PCRE2 gets the Perl class itself. Under (?-u) it gets the ASCII ranges,
  // because its own \d, \s and \w may differ from them.
  if (flags.unicode) {
    ClassEmit emit;
    emit.items.push_back({perl_emit_kind(kind, negated), 0, 0, {}});
    out.emit = std::move(emit);
  } else {
    out.emit = ranges_emit(out.set);
  }
  return true;
}

bool build_unicode_class(const std::string& property, bool negated, Span span, const Flags& flags,
                         std::string_view pattern, Class& out, std::optional<Error>& error) {
  ClassBuilder b(nullptr, flags, pattern, error);
  unicode::Property prop;
  if (!b.property(property, negated, span, prop)) return false;
  out.set = std::move(prop.set);
  // Without a PCRE2 name, or under i with a set that is not case-closed, `emit` stays empty and
  // the emitter writes `set` out.
  if (!prop.pcre2_name.empty() && (!flags.case_insensitive || prop.case_closed)) {
    ClassEmit emit;
    emit.items.push_back(property_item(std::move(prop.pcre2_name), negated));
    out.emit = std::move(emit);
  }
  return true;
}

// For an ASCII letter, pairs it with its other case: 'k' gives {'K','k'} and 'K' gives the same
// set. The emit lists these two ranges.
Class ascii_case_pair(char32_t letter) {
  Class c;
  c.set.add(letter);
  c.set.add(letter >= 'a' ? letter - 32 : letter + 32);
  c.emit = ranges_emit(c.set);
  return c;
}

}  // namespace valdrin::core::regex::syntax::detail
