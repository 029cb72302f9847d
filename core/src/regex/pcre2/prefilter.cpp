// Builds the candidate scan from the tree. The lanes are the byte sequences a
// match can begin with, walked through the tree as paths: an ASCII character
// set is one byte position; a non-ASCII literal adds its exact bytes; a class
// with non-ASCII members adds their lead bytes and ends the path (their widths
// differ). A word boundary at the start becomes a condition on the byte
// before, split by the word-ness of the first character. Anything the walk
// does not follow ends the path, which only makes the scan less selective.
// Tested by core/tests/regex/engine/prefilter_test.cpp.
#include "regex/pcre2/prefilter.hpp"

#include <algorithm>
#include <bit>
#include <bitset>
#include <cstring>
#include <map>
#include <tuple>
#include <variant>
#include <vector>

#include "regex/unicode/tables.hpp"

namespace valdrin::core::regex::pcre2 {

namespace {

using syntax::Alternation;
using syntax::Assertion;
using syntax::AssertionKind;
using syntax::Class;
using syntax::Concat;
using syntax::Dot;
using syntax::Empty;
using syntax::Group;
using syntax::Literal;
using syntax::Node;
using syntax::Repeat;
using unicode::CodePointSet;

using ByteSet = std::bitset<256>;

constexpr std::size_t max_length = 16;  // bytes a lane follows
constexpr std::size_t max_paths = 24;   // past it, paths of one shape are merged
constexpr std::size_t max_bits = 64;
// Optional copies of a bounded repetition the walk still follows.
constexpr std::uint32_t max_optional = 3;
// Non-ASCII members of a set followed byte by byte rather than by lead byte.
constexpr std::size_t max_exact = 4;

enum class Pending : std::uint8_t { none, boundary, not_boundary, start, start_half };

struct Path {
  std::vector<ByteSet> seq;
  std::optional<ByteSet> prev;  // the byte before the match, when constrained
  bool prev_at_start = true;    // with `prev`: whether offset 0 is allowed
  Pending pending = Pending::none;
  bool open = true;
};
using Paths = std::vector<Path>;

const ByteSet& ascii_word_bytes() {
  static const ByteSet set = [] {
    ByteSet s;
    for (int c = 0; c < 128; ++c) {
      if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_') {
        s.set(static_cast<std::size_t>(c));
      }
    }
    return s;
  }();
  return set;
}

const ByteSet& high_bytes() {
  static const ByteSet set = [] {
    ByteSet s;
    for (int c = 0x80; c < 256; ++c) s.set(static_cast<std::size_t>(c));
    return s;
  }();
  return set;
}

const ByteSet& ascii_bytes() {
  static const ByteSet set = ~high_bytes();
  return set;
}

unsigned char lead_byte(char32_t cp) {
  if (cp < 0x800) return static_cast<unsigned char>(0xC0 | (cp >> 6));
  if (cp < 0x10000) return static_cast<unsigned char>(0xE0 | (cp >> 12));
  return static_cast<unsigned char>(0xF0 | (cp >> 18));
}

std::vector<unsigned char> utf8_bytes(char32_t cp) {
  std::vector<unsigned char> out;
  if (cp < 0x800) {
    out = {lead_byte(cp), static_cast<unsigned char>(0x80 | (cp & 0x3F))};
  } else if (cp < 0x10000) {
    out = {lead_byte(cp), static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F)),
           static_cast<unsigned char>(0x80 | (cp & 0x3F))};
  } else {
    out = {lead_byte(cp), static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F)),
           static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F)),
           static_cast<unsigned char>(0x80 | (cp & 0x3F))};
  }
  return out;
}

void push_byte(Path& p, const ByteSet& b) {
  p.seq.push_back(b);
  if (p.seq.size() >= max_length) p.open = false;
}

class Walker {
 public:
  bool ok = true;

  Paths walk(const Node& n, Paths in) {
    if (!ok) return {};
    return std::visit([&](const auto& v) { return step(v, std::move(in)); }, n.v);
  }

 private:
  Paths step(const Empty&, Paths in) { return in; }

  Paths step(const Assertion& a, Paths in) {
    using K = AssertionKind;
    Pending kind = Pending::none;
    switch (a.kind) {
      case K::word_boundary:
      case K::word_boundary_ascii:
        kind = Pending::boundary;
        break;
      case K::not_word_boundary:
      case K::not_word_boundary_ascii:
        kind = Pending::not_boundary;
        break;
      case K::word_start:
      case K::word_start_ascii:
        kind = Pending::start;
        break;
      case K::word_start_half:
      case K::word_start_half_ascii:
        kind = Pending::start_half;
        break;
      default:
        return in;  // ignoring a condition only admits more candidates
    }
    for (Path& p : in) {
      if (p.open && p.seq.empty() && !p.prev && p.pending == Pending::none) p.pending = kind;
    }
    return in;
  }

  Paths step(const Literal& l, Paths in) {
    CodePointSet s;
    s.add(l.cp);
    if (l.case_insensitive) {
      for (char32_t cp : unicode::case_orbit(l.cp)) s.add(cp);
    }
    return chars(s, std::move(in));
  }

  Paths step(const Dot& d, Paths in) {
    CodePointSet s;
    s.add_range(0, unicode::max_code_point);
    CodePointSet out;
    if (d.kind != Dot::Kind::any) out.add('\n');
    if (d.kind == Dot::Kind::any_but_cr_lf) out.add('\r');
    s.subtract(out);
    return chars(s, std::move(in));
  }

  Paths step(const Class& c, Paths in) { return chars(c.set, std::move(in)); }

  Paths step(const Group& g, Paths in) { return walk(*g.sub, std::move(in)); }

  Paths step(const Concat& c, Paths in) {
    for (const Node& sub : c.subs) {
      if (!any_open(in)) break;
      in = walk(sub, std::move(in));
    }
    return in;
  }

  Paths step(const Alternation& a, Paths in) {
    Paths closed;
    Paths open;
    for (Path& p : in) (p.open ? open : closed).push_back(std::move(p));
    for (const Node& sub : a.subs) {
      Paths got = walk(sub, open);
      for (Path& p : got) closed.push_back(std::move(p));
    }
    return limit(std::move(closed));
  }

  Paths step(const Repeat& r, Paths in) {
    for (std::uint32_t i = 0; i < r.min && any_open(in); ++i) in = walk(*r.sub, std::move(in));
    if (r.max && *r.max == r.min) return in;
    if (!r.max || *r.max - r.min > max_optional) {
      for (Path& p : in) p.open = false;  // what follows the loop is not tracked
      return in;
    }
    // Each number of optional copies is its own path.
    Paths all = in;
    Paths more = std::move(in);
    for (std::uint32_t i = r.min; i < *r.max && any_open(more); ++i) {
      Paths open;
      for (Path& p : more) {
        if (p.open) open.push_back(std::move(p));
      }
      more = walk(*r.sub, std::move(open));
      for (const Path& p : more) all.push_back(p);
      all = limit(std::move(all));
    }
    return all;
  }

  static bool any_open(const Paths& ps) {
    return std::any_of(ps.begin(), ps.end(), [](const Path& p) { return p.open; });
  }

  // Extends every open path by one character of `s`.
  Paths chars(const CodePointSet& s, Paths in) {
    ByteSet ascii;
    std::vector<char32_t> high;
    ByteSet leads;
    std::size_t high_count = 0;
    for (const auto& r : s.ranges()) {
      for (char32_t cp = r.lo; cp <= std::min<char32_t>(r.hi, 0x7F); ++cp) ascii.set(cp);
      if (r.hi < 0x80) continue;
      const char32_t lo = std::max<char32_t>(r.lo, 0x80);
      high_count += r.hi - lo + 1;
      for (unsigned b = lead_byte(lo); b <= lead_byte(r.hi); ++b) leads.set(b);
      if (high_count <= max_exact) {
        for (char32_t cp = lo; cp <= r.hi; ++cp) high.push_back(cp);
      }
    }
    const bool exact = high_count <= max_exact;
    Paths out;
    for (Path& p : in) {
      if (!p.open) {
        out.push_back(std::move(p));
        continue;
      }
      const Pending pending = p.pending;
      p.pending = Pending::none;
      if (ascii.any()) {
        const ByteSet word = ascii & ascii_word_bytes();
        const ByteSet other = ascii & ~ascii_word_bytes();
        const ByteSet before_other = (ascii_bytes() & ~ascii_word_bytes()) | high_bytes();
        const ByteSet before_word = ascii_word_bytes() | high_bytes();
        auto led = [&](const ByteSet& first, const ByteSet& before, bool at_start) {
          if (first.none()) return;
          Path q = p;
          q.prev = before;
          q.prev_at_start = at_start;
          push_byte(q, first);
          out.push_back(std::move(q));
        };
        switch (pending) {
          case Pending::none: {
            Path q = p;
            push_byte(q, ascii);
            out.push_back(std::move(q));
            break;
          }
          case Pending::boundary:
            led(word, before_other, true);
            led(other, before_word, false);
            break;
          case Pending::not_boundary:
            led(word, before_word, false);
            led(other, before_other, true);
            break;
          case Pending::start:
            led(word, before_other, true);
            break;
          case Pending::start_half:
            led(ascii, before_other, true);
            break;
        }
      }
      if (high_count == 0) continue;
      // A non-ASCII first character leaves the byte before unconstrained.
      if (exact) {
        for (char32_t cp : high) {
          Path q = p;
          for (unsigned char b : utf8_bytes(cp)) {
            ByteSet one;
            one.set(b);
            if (q.open) push_byte(q, one);
          }
          out.push_back(std::move(q));
        }
      } else {
        Path q = p;
        push_byte(q, leads);
        q.open = false;
        out.push_back(std::move(q));
      }
    }
    return limit(std::move(out));
  }

  // Keeps the number of paths small by merging those of one shape: their
  // positions become unions, which admits more but never fewer starts.
  static Paths limit(Paths in) {
    if (in.size() <= max_paths) return in;
    std::map<std::tuple<std::size_t, bool, bool, bool, Pending>, Path> by_shape;
    for (Path& p : in) {
      auto key = std::tuple(p.seq.size(), p.open, p.prev.has_value(), p.prev_at_start, p.pending);
      auto [it, fresh] = by_shape.try_emplace(key, p);
      if (fresh) continue;
      Path& m = it->second;
      for (std::size_t i = 0; i < m.seq.size(); ++i) m.seq[i] |= p.seq[i];
      if (m.prev) *m.prev |= *p.prev;
    }
    Paths out;
    for (auto& [key, p] : by_shape) out.push_back(std::move(p));
    return out;
  }
};

bool same(const Path& a, const Path& b) {
  return a.seq == b.seq && a.prev == b.prev && (!a.prev || a.prev_at_start == b.prev_at_start);
}

std::size_t bits(const Paths& ps) {
  std::size_t n = 0;
  for (const Path& p : ps) n += p.seq.size() + (p.prev ? 1 : 0);
  return n;
}

// Fits the lanes into 64 bits by shortening the longest ones.
bool fit(Paths& ps) {
  while (bits(ps) > max_bits) {
    std::size_t longest = 0;
    for (const Path& p : ps) longest = std::max(longest, p.seq.size());
    if (longest <= 1) return false;
    for (Path& p : ps) {
      if (p.seq.size() == longest) p.seq.pop_back();
    }
    Paths unique;
    for (Path& p : ps) {
      bool dup =
          std::any_of(unique.begin(), unique.end(), [&](const Path& u) { return same(u, p); });
      if (!dup) unique.push_back(std::move(p));
    }
    ps = std::move(unique);
  }
  return true;
}

// PCRE2's JIT finds a byte that every match holds at one offset with a vector
// search, faster than any scan here.
bool fixed_byte_somewhere(const Paths& ps) {
  std::size_t shortest = max_length;
  for (const Path& p : ps) shortest = std::min(shortest, p.seq.size());
  for (std::size_t i = 0; i < shortest; ++i) {
    ByteSet u;
    for (const Path& p : ps) u |= p.seq[i];
    if (u.count() <= 2) return true;
  }
  return false;
}

// One character wide and ASCII: the byte set it matches.
std::optional<ByteSet> ascii_char_set(const Node& n) {
  CodePointSet s;
  if (const auto* c = std::get_if<Class>(&n.v)) {
    s = c->set;
  } else if (const auto* l = std::get_if<Literal>(&n.v)) {
    s.add(l->cp);
    if (l->case_insensitive) {
      for (char32_t cp : unicode::case_orbit(l->cp)) s.add(cp);
    }
  } else {
    return std::nullopt;
  }
  if (s.empty() || !s.is_ascii()) return std::nullopt;
  ByteSet out;
  for (const auto& r : s.ranges()) {
    for (char32_t cp = r.lo; cp <= r.hi; ++cp) out.set(cp);
  }
  return out;
}

}  // namespace

// A byte every match of the tree holds.
std::optional<unsigned char> required_byte(const syntax::Ast& ast) {
  const auto* c = std::get_if<Concat>(&ast.root.v);
  if (c == nullptr) return std::nullopt;
  for (const Node& sub : c->subs) {
    const auto bytes = ascii_char_set(sub);
    if (bytes && bytes->count() == 1 && std::holds_alternative<Literal>(sub.v)) {
      for (std::size_t b = 0; b < 256; ++b) {
        if (bytes->test(b)) return static_cast<unsigned char>(b);
      }
    }
  }
  return std::nullopt;
}

std::optional<Prefilter> Prefilter::build(const syntax::Ast& ast) {
  Prefilter f;
  f.required_ = required_byte(ast);
  // C{min,} then a byte L outside C, at the very start of the pattern.
  if (const auto* c = std::get_if<Concat>(&ast.root.v); c != nullptr && c->subs.size() >= 2) {
    const auto* r = std::get_if<Repeat>(&c->subs[0].v);
    if (r != nullptr && !r->max && r->min >= 1) {
      const auto run = ascii_char_set(*r->sub);
      const auto next = ascii_char_set(c->subs[1]);
      if (run && next && next->count() == 1 && (*run & *next).none()) {
        f.mode_ = Mode::run_then_byte;
        for (std::size_t b = 0; b < 256; ++b) {
          f.run_[b] = run->test(b);
          if (next->test(b)) f.byte_ = static_cast<unsigned char>(b);
        }
        f.min_run_ = r->min;
        return f;
      }
    }
  }

  Walker w;
  Paths paths = w.walk(ast.root, Paths{Path{}});
  if (!w.ok || paths.empty()) return std::nullopt;
  for (const Path& p : paths) {
    if (p.seq.empty()) return std::nullopt;  // a match may start anywhere
  }
  if (!fit(paths) || fixed_byte_somewhere(paths)) return std::nullopt;
  std::size_t shortest = max_length;
  for (const Path& p : paths) shortest = std::min(shortest, p.seq.size());
  if (shortest < 2) return std::nullopt;  // too weak to beat PCRE2's own start search

  f.mode_ = Mode::lanes;
  std::size_t bit = 0;
  for (const Path& p : paths) {
    const std::size_t first = bit;
    f.starts_ |= std::uint64_t{1} << first;
    if (p.prev) {
      f.prevs_ |= std::uint64_t{1} << bit;
      if (p.prev_at_start) f.at_text_start_ |= std::uint64_t{1} << bit;
      for (std::size_t b = 0; b < 256; ++b) {
        if (p.prev->test(b)) f.table_[b] |= std::uint64_t{1} << bit;
      }
      ++bit;
    }
    for (const ByteSet& s : p.seq) {
      for (std::size_t b = 0; b < 256; ++b) {
        if (s.test(b)) f.table_[b] |= std::uint64_t{1} << bit;
      }
      ++bit;
    }
    f.finals_ |= std::uint64_t{1} << (bit - 1);
    f.length_of_final_[bit - 1] = static_cast<std::uint8_t>(p.seq.size());
    f.longest_ = std::max(f.longest_, p.seq.size());
  }
  return f;
}

std::optional<Candidate> Prefilter::next(std::string_view text, std::size_t from,
                                         ScanState& state) const {
  if (from > text.size()) return std::nullopt;
  // The required byte is looked for from each candidate on only when the
  // last one found lies before it, so the text is read once for it.
  auto required_from = [&](std::size_t at) {
    if (!required_ || (state.required_known && state.required_at >= at)) return true;
    const void* hit = std::memchr(text.data() + at, *required_, text.size() - at);
    if (hit == nullptr) return false;
    state.required_at = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
    state.required_known = true;
    return true;
  };
  if (!required_from(from)) return std::nullopt;
  auto cand = mode_ == Mode::lanes ? next_lanes(text, from) : next_run(text, from);
  if (cand && !required_from(cand->start)) return std::nullopt;
  return cand;
}

std::optional<Candidate> Prefilter::next_lanes(std::string_view text, std::size_t from) const {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  auto before = [&](std::size_t i) {
    return i == 0 ? at_text_start_ : (starts_ & table_[p[i - 1]] & prevs_);
  };
  auto step = [&](std::uint64_t state, std::size_t i) {
    return ((state << 1) | starts_) & table_[p[i]];
  };
  std::size_t best = n;
  auto note = [&](std::uint64_t state, std::size_t i) {
    for (std::uint64_t hit = state & finals_; hit != 0; hit &= hit - 1) {
      best = std::min(best, i + 1 - length_of_final_[std::countr_zero(hit)]);
    }
  };
  std::uint64_t state = before(from);
  std::size_t i = from;
  // Two halves of a block at once: each step waits on the one before, so two
  // independent chains run in about the time of one. The second half starts
  // `longest_` bytes early, with nothing under way, so it sees every lane that
  // ends in it; its state at the block's end is the whole scan's.
  constexpr std::size_t half = 128;
  bool hit = false;
  while (!hit && n - i >= 2 * half) {
    const std::size_t j = i + half - longest_;
    std::uint64_t a = state;
    std::uint64_t b = before(j);
    for (std::size_t t = 0; t < half; ++t) {
      a = step(a, i + t);
      b = step(b, j + t);
      if (((a | b) & finals_) != 0) [[unlikely]] {
        // Go on one byte at a time from here with the first half's state: a
        // hit of the second half is met again within this block.
        note(a, i + t);
        state = a;
        i += t + 1;
        hit = true;
        break;
      }
    }
    if (hit) break;
    for (std::size_t k = j + half; k < i + 2 * half; ++k) {
      b = step(b, k);
      if ((b & finals_) != 0) [[unlikely]] {
        note(b, k);
        state = b;
        i = k + 1;
        hit = true;
        break;
      }
    }
    if (hit) break;
    state = b;
    i += 2 * half;
  }
  // A longer lane may still end later with an earlier start.
  std::size_t stop = best == n ? n : std::min(n, best + longest_ - 1);
  for (; i < stop; ++i) {
    state = step(state, i);
    if ((state & finals_) != 0) [[unlikely]] {
      note(state, i);
      stop = std::min(n, best + longest_ - 1);
    }
  }
  if (best == n) return std::nullopt;
  return Candidate{best, best + 1};
}

std::optional<Candidate> Prefilter::next_run(std::string_view text, std::size_t from) const {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t q = from; q < n;) {
    const void* hit = std::memchr(p + q, byte_, n - q);
    if (hit == nullptr) return std::nullopt;
    const auto at = static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - p);
    std::size_t s = at;
    while (s > from && run_[p[s - 1]]) --s;
    if (at - s >= min_run_) return Candidate{s, at + 1};
    q = at + 1;
  }
  return std::nullopt;
}

}  // namespace valdrin::core::regex::pcre2
