// Writes the tree as a PCRE2 pattern. Classes use the properties PCRE2 knows
// where the parser says they mean the same, else explicit ranges; case-
// insensitive parts go inside (?i:...) scopes; word boundaries become
// look-arounds over the word class, reduced to one side where the atom next to
// them decides the other (the generic form defeats the JIT's start
// optimisations and costs 4-10x). Multi-line anchors are look-arounds because
// PCRE2's own (?m)^ does not match after a final line feed. A whole pattern
// that is one run between assertions skips the rest of a run that failed.
// Tested by core/tests/regex/engine/emit_pcre2_test.cpp.
#include "regex/pcre2/emit_pcre2.hpp"

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "regex/unicode/tables.hpp"

namespace valdrin::core::regex::pcre2 {

namespace {

using syntax::Alternation;
using syntax::Assertion;
using syntax::AssertionKind;
using syntax::Ast;
using syntax::Class;
using syntax::ClassEmit;
using syntax::ClassEmitItem;
using syntax::Concat;
using syntax::Dot;
using syntax::Empty;
using syntax::Group;
using syntax::Literal;
using syntax::Node;
using syntax::Repeat;
using unicode::CodePointSet;

constexpr std::string_view word_members = "\\p{Alphabetic}\\p{M}\\p{Nd}\\p{Pc}\\p{Join_Control}";
constexpr std::string_view ascii_word_class = "[0-9A-Z_a-z]";
constexpr std::uint32_t max_count = 65535;  // PCRE2's largest repetition count
// Code points looked at when deciding whether a class cares about case; past
// it the class is taken to care.
constexpr std::size_t case_scan_limit = 1024;
// A word boundary next to a mixed atom is split by the atom's set only when
// that set is this small; otherwise the generic form is cheaper to scan.
constexpr std::size_t split_range_limit = 16;
// Copies of a 65535-count piece written for one huge bounded repetition.
constexpr std::uint64_t max_pieces = 16;
// Longer patterns are left to the Pike VM; PCRE2 would refuse most anyway.
constexpr std::size_t max_pattern_bytes = 1u << 20;

// Which case mode a node must be written in.
enum class Case : std::uint8_t { any, sensitive, insensitive, mixed };

Case combine(Case a, Case b) {
  if (a == Case::any) return b;
  if (b == Case::any || a == b) return a;
  return Case::mixed;
}

// The characters a node can begin (or end) with, and whether it can match
// the empty string.
struct Edge {
  CodePointSet set;
  bool nullable = false;
};

void put_hex(std::string& out, char32_t cp) {
  static constexpr char digits[] = "0123456789ABCDEF";
  char buf[8];
  std::size_t n = 0;
  do {
    buf[n++] = digits[cp & 0xF];
    cp >>= 4;
  } while (cp != 0);
  out += "\\x{";
  while (n > 0) out += buf[--n];
  out += '}';
}

bool is_alnum(char32_t cp) {
  return (cp >= '0' && cp <= '9') || (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z');
}

void put_char(std::string& out, char32_t cp, bool in_class) {
  if (is_alnum(cp)) {
    out += static_cast<char>(cp);
    return;
  }
  switch (cp) {
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      break;
  }
  if (cp >= 0x20 && cp < 0x7F) {
    const std::string_view meta = in_class ? "\\]^-[" : "\\^$.|?*+()[]{}";
    if (meta.find(static_cast<char>(cp)) != std::string_view::npos) out += '\\';
    out += static_cast<char>(cp);
    return;
  }
  put_hex(out, cp);
}

void put_range(std::string& out, char32_t lo, char32_t hi) {
  // Never write a surrogate: PCRE2 refuses them in UTF mode.
  if (lo <= 0xDFFF && hi >= 0xD800) {
    if (lo < 0xD800) put_range(out, lo, 0xD7FF);
    if (hi > 0xDFFF) put_range(out, 0xE000, hi);
    return;
  }
  put_char(out, lo, true);
  if (hi == lo) return;
  if (hi != lo + 1) out += '-';
  put_char(out, hi, true);
}

void put_ranges(std::string& out, const CodePointSet& set) {
  for (const auto& r : set.ranges()) put_range(out, r.lo, r.hi);
}

const CodePointSet& ascii_word_set() {
  static const CodePointSet set = [] {
    CodePointSet s;
    s.add_range('0', '9');
    s.add_range('A', 'Z');
    s.add('_');
    s.add_range('a', 'z');
    return s;
  }();
  return set;
}

bool subset_of(const CodePointSet& a, const CodePointSet& b) {
  CodePointSet rest = a;
  rest.subtract(b);
  return rest.empty();
}

bool disjoint(const CodePointSet& a, const CodePointSet& b) {
  CodePointSet both = a;
  both.intersect_with(b);
  return both.empty();
}

// Every scalar value: surrogates are never members.
bool is_full(const CodePointSet& set) {
  auto r = set.ranges();
  return r.size() == 2 && r[0].lo == 0 && r[0].hi == 0xD7FF && r[1].lo == 0xE000 &&
         r[1].hi == unicode::max_code_point;
}

bool has_not_word(const ClassEmit& e) {
  for (const auto& item : e.items) {
    if (item.kind == ClassEmitItem::Kind::not_word) return true;
  }
  return false;
}

// How one class is written.
struct ClassPlan {
  enum class Form : std::uint8_t {
    fail,       // matches nothing
    any,        // matches every code point
    items,      // Class::emit as given
    explicit_,  // `ranges` written out, negated when `negated`
  };
  Form form = Form::explicit_;
  bool negated = false;
  CodePointSet ranges;  // for explicit_
  Case need = Case::any;
};

class Emitter {
 public:
  std::optional<std::string> run(const Ast& ast) {
    Case mode = Case::sensitive;
    if (need(ast.root) == Case::insensitive) {
      out_ += "(?i)";
      mode = Case::insensitive;
    }
    root_ = &ast.root;
    node(ast.root, mode);
    if (!ok_ || out_.size() > max_pattern_bytes) return std::nullopt;
    return std::move(out_);
  }

 private:
  // ------------------------------------------------------------ analysis

  Case need(const Node& n) {
    if (auto it = need_.find(&n); it != need_.end()) return it->second;
    Case c = std::visit([this](const auto& v) { return need_of(v); }, n.v);
    need_.emplace(&n, c);
    return c;
  }

  Case need_of(const Empty&) { return Case::any; }
  Case need_of(const Dot&) { return Case::any; }
  Case need_of(const Assertion&) { return Case::any; }
  Case need_of(const Literal& l) {
    if (unicode::case_orbit(l.cp).size() <= 1) return Case::any;
    return l.case_insensitive ? Case::insensitive : Case::sensitive;
  }
  Case need_of(const Class& c) { return plan(c).need; }
  Case need_of(const Group& g) { return need(*g.sub); }
  Case need_of(const Repeat& r) { return need(*r.sub); }
  Case need_of(const Concat& c) {
    Case acc = Case::any;
    for (const auto& s : c.subs) acc = combine(acc, need(s));
    return acc;
  }
  Case need_of(const Alternation& a) {
    Case acc = Case::any;
    for (const auto& s : a.subs) acc = combine(acc, need(s));
    return acc;
  }

  // What a caseless scope does to a written class: it adds the case orbit of
  // every code point of its ranges (never of its properties). `member` tells
  // whether a code point is in the written, not negated, class.
  template <typename Member>
  static Case class_need(const std::vector<unicode::CodePointRange>& written, bool insensitive,
                         Member member) {
    std::size_t seen = 0;
    bool cased = false;
    bool closed = true;
    for (const auto& r : written) {
      for (char32_t cp = r.lo;; ++cp) {
        if (++seen > case_scan_limit) {
          return insensitive ? Case::insensitive : Case::sensitive;
        }
        auto orbit = unicode::case_orbit(cp);
        if (orbit.size() > 1) {
          cased = true;
          if (insensitive) return Case::insensitive;
          for (char32_t o : orbit) {
            if (!member(o)) closed = false;
          }
          if (!closed) return Case::sensitive;
        }
        if (cp == r.hi) break;
      }
    }
    if (!cased) return Case::any;
    return insensitive ? Case::insensitive : Case::any;
  }

  const ClassPlan& plan(const Class& c) {
    if (auto it = plans_.find(&c); it != plans_.end()) return it->second;
    ClassPlan p;
    bool usable_items = c.emit.has_value();
    if (usable_items) {
      for (const auto& item : c.emit->items) {
        bool prop = item.kind == ClassEmitItem::Kind::property ||
                    item.kind == ClassEmitItem::Kind::not_property;
        if (prop && item.pcre2_name.empty()) usable_items = false;
      }
    }
    if (c.set.empty()) {
      p.form = ClassPlan::Form::fail;
    } else if (is_full(c.set)) {
      p.form = ClassPlan::Form::any;
    } else if (usable_items) {
      p.form = ClassPlan::Form::items;
      p.negated = c.emit->negated;
      std::vector<unicode::CodePointRange> written;
      for (const auto& item : c.emit->items) {
        if (item.kind == ClassEmitItem::Kind::range) written.push_back({item.lo, item.hi});
      }
      const bool neg = p.negated;
      const CodePointSet& set = c.set;
      p.need = class_need(written, c.emit->case_insensitive,
                          [&](char32_t cp) { return set.contains(cp) != neg; });
    } else {
      p.form = ClassPlan::Form::explicit_;
      CodePointSet comp = c.set;
      comp.negate();
      p.negated = comp.ranges().size() < c.set.ranges().size();
      p.ranges = p.negated ? std::move(comp) : c.set;
      const bool neg = p.negated;
      const CodePointSet& set = c.set;
      std::vector<unicode::CodePointRange> written(p.ranges.ranges().begin(),
                                                   p.ranges.ranges().end());
      p.need = class_need(written, false, [&](char32_t cp) { return set.contains(cp) != neg; });
    }
    return plans_.emplace(&c, std::move(p)).first->second;
  }

  static CodePointSet dot_set(Dot::Kind kind) {
    CodePointSet s;
    s.add_range(0, unicode::max_code_point);
    if (kind != Dot::Kind::any) {
      CodePointSet lf;
      lf.add('\n');
      if (kind == Dot::Kind::any_but_cr_lf) lf.add('\r');
      s.subtract(lf);
    }
    return s;
  }

  // first_ and last_ edges: `front` picks which end.
  const Edge& edge(const Node& n, bool front) {
    auto& memo = front ? first_ : last_;
    if (auto it = memo.find(&n); it != memo.end()) return it->second;
    Edge e = std::visit([&](const auto& v) { return edge_of(v, front); }, n.v);
    return memo.emplace(&n, std::move(e)).first->second;
  }

  Edge edge_of(const Empty&, bool) { return {{}, true}; }
  Edge edge_of(const Assertion&, bool) { return {{}, true}; }
  Edge edge_of(const Literal& l, bool) {
    Edge e;
    if (l.case_insensitive) {
      for (char32_t cp : unicode::case_orbit(l.cp)) e.set.add(cp);
    }
    e.set.add(l.cp);
    return e;
  }
  Edge edge_of(const Dot& d, bool) { return {dot_set(d.kind), false}; }
  Edge edge_of(const Class& c, bool) { return {c.set, false}; }
  Edge edge_of(const Group& g, bool front) { return edge(*g.sub, front); }
  Edge edge_of(const Repeat& r, bool front) {
    if (r.max && *r.max == 0) return {{}, true};
    Edge e = edge(*r.sub, front);
    e.nullable = e.nullable || r.min == 0;
    return e;
  }
  Edge edge_of(const Concat& c, bool front) {
    Edge acc{{}, true};
    const std::size_t n = c.subs.size();
    for (std::size_t k = 0; k < n; ++k) {
      const Edge& e = edge(c.subs[front ? k : n - 1 - k], front);
      acc.set.add_set(e.set);
      if (!e.nullable) {
        acc.nullable = false;
        break;
      }
    }
    return acc;
  }
  Edge edge_of(const Alternation& a, bool front) {
    Edge acc{{}, a.subs.empty()};
    for (const auto& s : a.subs) {
      const Edge& e = edge(s, front);
      acc.set.add_set(e.set);
      acc.nullable = acc.nullable || e.nullable;
    }
    return acc;
  }

  bool nullable(const Node& n) { return edge(n, true).nullable; }
  bool can_consume(const Node& n) { return !edge(n, true).set.empty(); }

  // True when every way `n` can match the empty string comes after every way
  // it can consume. Only then does PCRE2's rule for an empty iteration of an
  // unbounded loop (leave the loop at once) agree with the Pike VM's (that
  // iteration dies, the loop's exit comes last).
  bool empty_last(const Node& n) {
    if (!nullable(n)) return true;
    if (const auto* g = std::get_if<Group>(&n.v)) return empty_last(*g->sub);
    if (const auto* r = std::get_if<Repeat>(&n.v)) {
      if (!r->greedy && r->min == 0 && can_consume(*r->sub)) return false;
      return empty_last(*r->sub);
    }
    if (const auto* c = std::get_if<Concat>(&n.v)) {
      for (const auto& s : c->subs) {
        if (!empty_last(s)) return false;
      }
      return true;
    }
    if (const auto* a = std::get_if<Alternation>(&n.v)) {
      for (std::size_t k = 0; k < a->subs.size(); ++k) {
        if (!nullable(a->subs[k])) continue;
        if (!empty_last(a->subs[k])) return false;
        for (std::size_t j = k + 1; j < a->subs.size(); ++j) {
          if (can_consume(a->subs[j])) return false;
        }
      }
      return true;
    }
    return true;  // Empty, Assertion
  }

  bool has_capture(const Node& n) {
    if (const auto* g = std::get_if<Group>(&n.v)) {
      return g->capture_index.has_value() || has_capture(*g->sub);
    }
    if (const auto* r = std::get_if<Repeat>(&n.v)) return has_capture(*r->sub);
    if (const auto* c = std::get_if<Concat>(&n.v)) {
      for (const auto& s : c->subs) {
        if (has_capture(s)) return true;
      }
    }
    if (const auto* a = std::get_if<Alternation>(&n.v)) {
      for (const auto& s : a->subs) {
        if (has_capture(s)) return true;
      }
    }
    return false;
  }

  // ------------------------------------------------------------ writing

  static std::string_view scope(Case c) { return c == Case::insensitive ? "(?i:" : "(?-i:"; }

  // Writes `n` as a unit in `mode`, opening a case scope when it needs one.
  void node(const Node& n, Case mode) {
    Case c = need(n);
    if ((c == Case::insensitive || c == Case::sensitive) && c != mode) {
      if (const auto* g = std::get_if<Group>(&n.v)) {
        if (g->capture_index) {
          out_ += '(';
          out_ += c == Case::insensitive ? "(?i)" : "(?-i)";
        } else {
          out_ += scope(c);
        }
        node(*g->sub, c);
        out_ += ')';
        return;
      }
      out_ += scope(c);
      inner(n, c);
      out_ += ')';
      return;
    }
    inner(n, mode);
  }

  void inner(const Node& n, Case mode) {
    if (!ok_) return;
    if (out_.size() > max_pattern_bytes) {
      ok_ = false;
      return;
    }
    std::visit([&](const auto& v) { write(v, mode); }, n.v);
  }

  void write(const Empty&, Case) {}
  void write(const Literal& l, Case) { put_char(out_, l.cp, false); }
  void write(const Dot& d, Case) {
    switch (d.kind) {
      case Dot::Kind::any:
        out_ += "(?s:.)";
        break;
      case Dot::Kind::any_but_lf:
        out_ += "[^\\n]";
        break;
      case Dot::Kind::any_but_cr_lf:
        out_ += "[^\\n\\r]";
        break;
    }
  }

  void write(const Class& c, Case) {
    const ClassPlan& p = plan(c);
    switch (p.form) {
      case ClassPlan::Form::fail:
        out_ += "(*FAIL)";
        return;
      case ClassPlan::Form::any:
        out_ += "(?s:.)";
        return;
      case ClassPlan::Form::explicit_:
        out_ += p.negated ? "[^" : "[";
        put_ranges(out_, p.ranges);
        out_ += ']';
        return;
      case ClassPlan::Form::items:
        write_items(*c.emit);
        return;
    }
  }

  void put_item(const ClassEmitItem& item) {
    using K = ClassEmitItem::Kind;
    switch (item.kind) {
      case K::range:
        put_range(out_, item.lo, item.hi);
        break;
      case K::word:
        out_ += word_members;
        break;
      case K::not_word:  // handled by write_items
        break;
      case K::digit:
        out_ += "\\p{Nd}";
        break;
      case K::not_digit:
        out_ += "\\P{Nd}";
        break;
      case K::space:
        out_ += "\\p{White_Space}";
        break;
      case K::not_space:
        out_ += "\\P{White_Space}";
        break;
      case K::property:
        out_ += "\\p{" + item.pcre2_name + "}";
        break;
      case K::not_property:
        out_ += "\\P{" + item.pcre2_name + "}";
        break;
    }
  }

  void put_items(const ClassEmit& e) {
    for (const auto& item : e.items) put_item(item);
  }

  // The complement of the word class has no single PCRE2 item: a class that
  // holds it becomes an alternation (or, negated, a look-ahead and W).
  void write_items(const ClassEmit& e) {
    if (!has_not_word(e)) {
      out_ += e.negated ? "[^" : "[";
      put_items(e);
      out_ += ']';
      return;
    }
    bool rest = false;
    for (const auto& item : e.items) rest = rest || item.kind != ClassEmitItem::Kind::not_word;
    if (!e.negated) {
      if (rest) {
        out_ += "(?:[";
        put_items(e);
        out_ += "]|";
      }
      out_ += "[^";
      out_ += word_members;
      out_ += ']';
      if (rest) out_ += ')';
      return;
    }
    if (rest) {
      out_ += "(?![";
      put_items(e);
      out_ += "])";
    }
    out_ += '[';
    out_ += word_members;
    out_ += ']';
  }

  void write(const Group& g, Case mode) {
    out_ += g.capture_index ? "(" : "(?:";
    node(*g.sub, mode);
    out_ += ')';
  }

  // Whether `n` written alone is one atom a quantifier may follow.
  bool is_atom(const Node& n) {
    if (std::holds_alternative<Literal>(n.v) || std::holds_alternative<Dot>(n.v) ||
        std::holds_alternative<Group>(n.v)) {
      return true;
    }
    if (const auto* c = std::get_if<Class>(&n.v)) {
      const ClassPlan& p = plan(*c);
      if (p.form == ClassPlan::Form::fail) return false;
      if (p.form == ClassPlan::Form::items && c->emit->negated && has_not_word(*c->emit)) {
        for (const auto& item : c->emit->items) {
          if (item.kind != ClassEmitItem::Kind::not_word) return false;  // `(?![rest])[W]`
        }
      }
      return true;
    }
    return false;
  }

  bool scoped(const Node& n, Case mode) {
    Case c = need(n);
    return (c == Case::insensitive || c == Case::sensitive) && c != mode;
  }

  std::string atom(const Node& n, Case mode) {
    std::string saved = std::move(out_);
    out_.clear();
    node(n, mode);
    std::string s = std::move(out_);
    out_ = std::move(saved);
    // A case scope opened by node() is itself a group.
    if (is_atom(n) || scoped(n, mode)) return s;
    return "(?:" + s + ")";
  }

  static std::string count_suffix(std::uint32_t min, std::optional<std::uint32_t> max) {
    if (max && *max == min) return min == 1 ? "" : "{" + std::to_string(min) + "}";
    if (!max) {
      if (min == 0) return "*";
      if (min == 1) return "+";
      return "{" + std::to_string(min) + ",}";
    }
    if (min == 0 && *max == 1) return "?";
    return "{" + std::to_string(min) + "," + std::to_string(*max) + "}";
  }

  // `s` repeated exactly `n` times, counts nested above 65535.
  static std::string exactly(const std::string& s, std::uint64_t n) {
    if (n == 0) return {};
    if (n <= max_count) return s + count_suffix(static_cast<std::uint32_t>(n), n);
    std::string piece = "(?:" + s + "{65535})";
    std::string out = exactly(piece, n / max_count);
    if (n % max_count != 0) out += exactly(s, n % max_count);
    return out;
  }

  // Each step of a lazy open loop passes a callout, which spends the
  // search's work budget: every attempt from a later start re-walks such a
  // loop (BEGIN lines without an END make the private-key row quadratic), and
  // PCRE2's match limit does not count these steps.
  void meter(const Repeat& r) {
    if (!r.greedy && !r.max) out_ += "(?C1)";
  }

  void write(const Repeat& r, Case mode) {
    // An unbounded loop whose body can match empty: PCRE2 leaves it after an
    // empty iteration and keeps that iteration's groups; the Pike VM drops
    // the iteration. Group 0 agrees only when empty ways come last, groups
    // inside the body never.
    if (!r.max && nullable(*r.sub) && (has_capture(*r.sub) || (r.greedy && !empty_last(*r.sub)))) {
      ok_ = false;
      return;
    }
    const std::string s = atom(*r.sub, mode);
    const std::string lazy = r.greedy ? "" : "?";
    if (r.min <= max_count && (!r.max || *r.max <= max_count)) {
      std::string suffix = count_suffix(r.min, r.max);
      out_ += s;
      out_ += suffix;
      if (!suffix.empty() && !(r.max && *r.max == r.min)) out_ += lazy;
      meter(r);
      return;
    }
    // Counts PCRE2 cannot take: X{n} then the rest, both nested. Copies of X
    // would renumber its groups.
    if (has_capture(*r.sub)) {
      ok_ = false;
      return;
    }
    out_ += exactly(s, r.min);
    if (!r.max) {
      out_ += s + "*" + lazy;
      meter(r);
      return;
    }
    std::uint64_t left = *r.max - r.min;
    if (left <= max_count) {
      if (left > 0) out_ += s + count_suffix(0, static_cast<std::uint32_t>(left)) + lazy;
      return;
    }
    // X{0,a}X{0,b} tries the same totals in the same order as X{0,a+b} only
    // when X is one character wide.
    const bool one_char = std::holds_alternative<Literal>(r.sub->v) ||
                          std::holds_alternative<Class>(r.sub->v) ||
                          std::holds_alternative<Dot>(r.sub->v);
    if (!one_char || left / max_count > max_pieces) {
      ok_ = false;
      return;
    }
    for (; left > max_count; left -= max_count) out_ += s + "{0,65535}" + lazy;
    out_ += s + count_suffix(0, static_cast<std::uint32_t>(left)) + lazy;
  }

  // Where a failed attempt may skip past a run: a whole pattern of the form
  // `assertions P X{n,} rest`, X one character wide and every character P may
  // be in X. Once the assertions and P hold at q, X runs from the end of P
  // to some R. A later start q' < R that matched would take P, then X up to
  // some e' <= R, then rest; from q, P then X up to the same e' (a longer
  // count) then the same rest would match too. So after a failure at q the
  // search may resume at R. PCRE2 otherwise retries from every character of
  // a long run (measured 2.2x on the secret row, and quadratic for
  // `\beyJ...` over a run of "-eyJ").
  struct SkippableRun {
    std::size_t first;  // after the leading assertions
    std::size_t run;
  };
  std::optional<SkippableRun> skippable_run(const Concat& c) {
    if (root_ == nullptr || std::get_if<Concat>(&root_->v) != &c) return std::nullopt;
    if (need(*root_) == Case::mixed) return std::nullopt;  // no scopes inside
    auto one_char = [](const Node& x) {
      return std::holds_alternative<Literal>(x.v) || std::holds_alternative<Class>(x.v) ||
             std::holds_alternative<Dot>(x.v);
    };
    std::size_t k = 0;
    while (k < c.subs.size() && std::holds_alternative<Assertion>(c.subs[k].v)) ++k;
    const std::size_t first = k;
    while (k < c.subs.size() && one_char(c.subs[k])) ++k;
    if (k == c.subs.size()) return std::nullopt;
    const auto* r = std::get_if<Repeat>(&c.subs[k].v);
    if (r == nullptr || r->max || r->min == 0 || !one_char(*r->sub) || !can_consume(*r->sub)) {
      return std::nullopt;
    }
    const CodePointSet& run_set = edge(*r->sub, true).set;
    for (std::size_t i = first; i < k; ++i) {
      if (!subset_of(edge(c.subs[i], true).set, run_set)) return std::nullopt;
    }
    // Without a count or anything after it an attempt that reaches the run
    // cannot fail: nothing to skip.
    if (r->min < 2 && k + 1 == c.subs.size()) return std::nullopt;
    return SkippableRun{first, k};
  }

  void write(const Concat& c, Case mode) {
    const std::size_t n = c.subs.size();
    if (auto skip = skippable_run(c)) {
      for (std::size_t k = 0; k < skip->first; ++k) concat_child(c, k, mode);
      out_ += "(?:";
      for (std::size_t k = skip->first; k < n; ++k) concat_child(c, k, mode);
      out_ += '|';
      for (std::size_t k = skip->first; k < skip->run; ++k) concat_child(c, k, mode);
      out_ += atom(*std::get<Repeat>(c.subs[skip->run].v).sub, mode);
      // `++`, not `*+`: an alternative that can match empty would cost
      // PCRE2 its start bitmap (measured 4x slower on `\b[A-Z]{2,}\b`).
      out_ += "++(*SKIP)(*FAIL))";
      return;
    }
    for (std::size_t k = 0; k < n;) {
      Case ck = need(c.subs[k]);
      if ((ck == Case::insensitive || ck == Case::sensitive) && ck != mode) {
        std::size_t j = k + 1;
        while (j < n && (need(c.subs[j]) == ck || need(c.subs[j]) == Case::any)) ++j;
        while (j > k + 1 && need(c.subs[j - 1]) == Case::any) --j;
        if (j == k + 1) {
          concat_child(c, k, mode);
        } else {
          out_ += scope(ck);
          for (std::size_t i = k; i < j; ++i) concat_child(c, i, ck);
          out_ += ')';
        }
        k = j;
        continue;
      }
      concat_child(c, k, mode);
      ++k;
    }
  }

  void concat_child(const Concat& c, std::size_t k, Case mode) {
    const Node& child = c.subs[k];
    if (const auto* a = std::get_if<Assertion>(&child.v)) {
      assertion(*a, mode, neighbour(c, k, false), neighbour(c, k, true));
      return;
    }
    if (std::holds_alternative<Alternation>(child.v) && !scoped(child, mode)) {
      out_ += "(?:";
      node(child, mode);
      out_ += ')';
      return;
    }
    node(child, mode);
  }

  // The set the character after (`after`) or before position k of `c` surely
  // belongs to, when the siblings on that side surely consume one.
  std::optional<CodePointSet> neighbour(const Concat& c, std::size_t k, bool after) {
    CodePointSet acc;
    if (after) {
      for (std::size_t i = k + 1; i < c.subs.size(); ++i) {
        const Edge& e = edge(c.subs[i], true);
        acc.add_set(e.set);
        if (!e.nullable) return acc;
      }
    } else {
      for (std::size_t i = k; i-- > 0;) {
        const Edge& e = edge(c.subs[i], false);
        acc.add_set(e.set);
        if (!e.nullable) return acc;
      }
    }
    return std::nullopt;
  }

  // A look-behind that every alternative starts with is written once in
  // front: the JIT then tests it once per position (measured 1.4-1.7x on the
  // API-key row).
  void write(const Alternation& a, Case mode) {
    std::vector<std::string> alts;
    // A nested alternation writes its own `|`s: nothing to hoist then.
    bool nested = false;
    for (const auto& sub : a.subs) {
      nested = nested || (std::holds_alternative<Alternation>(sub.v) && !scoped(sub, mode));
      std::string saved = std::move(out_);
      out_.clear();
      node(sub, mode);
      alts.push_back(std::move(out_));
      out_ = std::move(saved);
    }
    const std::string word = "[" + std::string(word_members) + "]";
    for (const std::string& lead : {"(?<!" + word + ")", "(?<=" + word + ")"}) {
      bool shared = alts.size() > 1 && !nested;
      for (const auto& alt : alts) shared = shared && alt.starts_with(lead);
      if (!shared) continue;
      out_ += lead + "(?:";
      for (std::size_t k = 0; k < alts.size(); ++k) {
        if (k > 0) out_ += '|';
        out_.append(alts[k], lead.size());
      }
      out_ += ')';
      return;
    }
    for (std::size_t k = 0; k < alts.size(); ++k) {
      if (k > 0) out_ += '|';
      out_ += alts[k];
    }
  }

  void write(const Assertion& a, Case mode) { assertion(a, mode, std::nullopt, std::nullopt); }

  // -------------------------------------------------------- assertions

  void assertion(const Assertion& a, Case mode, const std::optional<CodePointSet>& before,
                 const std::optional<CodePointSet>& after) {
    using K = AssertionKind;
    switch (a.kind) {
      case K::start_text:
        out_ += "\\A";
        return;
      case K::end_text:
        out_ += "\\z";
        return;
      case K::start_line:
        out_ += "(?<![^\\n])";
        return;
      case K::end_line:
        out_ += "(?![^\\n])";
        return;
      case K::start_line_cr_lf:
        out_ += "(?<![^\\n\\r])(?!(?<=\\r)\\n)";
        return;
      case K::end_line_cr_lf:
        out_ += "(?![^\\n\\r])(?!(?<=\\r)\\n)";
        return;
      default:
        break;
    }
    const bool ascii = a.kind == K::word_boundary_ascii || a.kind == K::not_word_boundary_ascii ||
                       a.kind == K::word_start_ascii || a.kind == K::word_end_ascii ||
                       a.kind == K::word_start_half_ascii || a.kind == K::word_end_half_ascii;
    Word w(ascii ? ascii_word_set() : unicode::word_class(), ascii, mode == Case::insensitive);
    Side left = side(before, w.set);
    Side right = side(after, w.set);
    switch (a.kind) {
      case K::word_boundary:
      case K::word_boundary_ascii:
        boundary(w, true, before, after, left, right);
        return;
      case K::not_word_boundary:
      case K::not_word_boundary_ascii:
        boundary(w, false, before, after, left, right);
        return;
      case K::word_start:
      case K::word_start_ascii:
        if (right == Side::word || left == Side::other) {
          out_ += right == Side::word ? w.not_behind() : w.ahead();
        } else if (right == Side::other || left == Side::word) {
          out_ += "(*FAIL)";
        } else {
          out_ += w.not_behind() + w.ahead();
        }
        return;
      case K::word_end:
      case K::word_end_ascii:
        if (left == Side::word || right == Side::other) {
          out_ += left == Side::word ? w.not_ahead() : w.behind();
        } else if (left == Side::other || right == Side::word) {
          out_ += "(*FAIL)";
        } else {
          out_ += w.behind() + w.not_ahead();
        }
        return;
      case K::word_start_half:
      case K::word_start_half_ascii:
        if (left == Side::word) {
          out_ += "(*FAIL)";
        } else if (left != Side::other) {
          out_ += w.not_behind();
        }
        return;
      case K::word_end_half:
      case K::word_end_half_ascii:
        if (right == Side::word) {
          out_ += "(*FAIL)";
        } else if (right != Side::other) {
          out_ += w.not_ahead();
        }
        return;
      default:
        return;
    }
  }

  // The word class an assertion tests, written so a caseless scope leaves it
  // alone (properties are never case-folded; ASCII ranges would be).
  struct Word {
    Word(const CodePointSet& s, bool ascii, bool caseless)
        : set(s),
          guard(ascii && caseless),
          cls(!ascii     ? "[" + std::string(word_members) + "]"
              : caseless ? "(?-i:" + std::string(ascii_word_class) + ")"
                         : std::string(ascii_word_class)) {}
    const CodePointSet& set;
    bool guard;  // caseless scope around an ASCII class: K and S would gain U+212A, U+017F
    std::string cls;
    // Part of the neighbour's set as a class. It is only tested against a
    // character already known to be in that set, and case closure keeps the
    // Unicode word class and its complement apart, so a caseless scope can
    // widen it only for the ASCII class.
    [[nodiscard]] std::string set_class(const CodePointSet& s) const {
      std::string out = guard ? "(?-i:[" : "[";
      put_ranges(out, s);
      out += guard ? "])" : "]";
      return out;
    }
    [[nodiscard]] std::string behind() const { return "(?<=" + cls + ")"; }
    [[nodiscard]] std::string not_behind() const { return "(?<!" + cls + ")"; }
    [[nodiscard]] std::string ahead() const { return "(?=" + cls + ")"; }
    [[nodiscard]] std::string not_ahead() const { return "(?!" + cls + ")"; }
  };

  enum class Side : std::uint8_t { unknown, word, other, mixed };

  static Side side(const std::optional<CodePointSet>& s, const CodePointSet& word) {
    if (!s) return Side::unknown;
    if (subset_of(*s, word)) return Side::word;
    if (disjoint(*s, word)) return Side::other;
    return Side::mixed;
  }

  void boundary(const Word& w, bool is_b, const std::optional<CodePointSet>& before,
                const std::optional<CodePointSet>& after, Side left, Side right) {
    // \b: the two sides differ; \B: they agree.
    if (right == Side::word || right == Side::other) {
      bool behind_word = (right == Side::other) == is_b;
      out_ += behind_word ? w.behind() : w.not_behind();
      return;
    }
    if (left == Side::word || left == Side::other) {
      bool ahead_word = (left == Side::other) == is_b;
      out_ += ahead_word ? w.ahead() : w.not_ahead();
      return;
    }
    if (right == Side::mixed && after->ranges().size() <= split_range_limit) {
      CodePointSet in = *after;
      in.intersect_with(w.set);
      CodePointSet out = *after;
      out.subtract(w.set);
      out_ += "(?:(?=" + w.set_class(in) + ")" + (is_b ? w.not_behind() : w.behind()) +
              "|(?=" + w.set_class(out) + ")" + (is_b ? w.behind() : w.not_behind()) + ")";
      return;
    }
    if (left == Side::mixed && before->ranges().size() <= split_range_limit) {
      CodePointSet in = *before;
      in.intersect_with(w.set);
      CodePointSet out = *before;
      out.subtract(w.set);
      out_ += "(?:(?<=" + w.set_class(in) + ")" + (is_b ? w.not_ahead() : w.ahead()) +
              "|(?<=" + w.set_class(out) + ")" + (is_b ? w.ahead() : w.not_ahead()) + ")";
      return;
    }
    if (is_b) {
      out_ += "(?:" + w.behind() + w.not_ahead() + "|" + w.not_behind() + w.ahead() + ")";
    } else {
      out_ += "(?:" + w.behind() + w.ahead() + "|" + w.not_behind() + w.not_ahead() + ")";
    }
  }

  std::string out_;
  const Node* root_ = nullptr;
  bool ok_ = true;
  std::unordered_map<const Node*, Case> need_;
  std::unordered_map<const Class*, ClassPlan> plans_;
  std::unordered_map<const Node*, Edge> first_;
  std::unordered_map<const Node*, Edge> last_;
};

}  // namespace

std::optional<std::string> emit(const Ast& ast) {
  return Emitter{}.run(ast);
}

}  // namespace valdrin::core::regex::pcre2
