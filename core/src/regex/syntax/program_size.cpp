// Counts the instructions of the three programs described in
// program_size.hpp without building them: each node adds what the reference
// compiler would emit for it, and classes in the byte programs are split into
// UTF-8 sequences and run through a model of its suffix cache, whose hash
// depends on instruction numbers, so the counts match to the instruction.
#include "regex/syntax/program_size.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "regex/unicode/tables.hpp"

namespace valdrin::core::regex::syntax {

namespace {

using unicode::CodePointRange;

constexpr std::size_t inst_bytes = 32;
constexpr std::size_t range_bytes = 8;
constexpr std::size_t cache_slots = 1000;
constexpr std::uint64_t no_inst = std::numeric_limits<std::uint64_t>::max();

struct ByteRange {
  std::uint8_t lo = 0;
  std::uint8_t hi = 0;
};

struct Sequence {
  std::array<ByteRange, 4> ranges{};
  std::size_t size = 0;
};

// Splits a scalar range into UTF-8 byte-range sequences, in the order the
// reference produces them.
class Utf8Sequences {
 public:
  void reset(char32_t lo, char32_t hi) {
    stack_.clear();
    stack_.push_back({lo, hi});
  }

  bool next(Sequence& out) {
    while (!stack_.empty()) {
      Scalar r = stack_.back();
      stack_.pop_back();
      for (;;) {
        if (r.lo < 0xE000 && r.hi > 0xD7FF) {  // split around the surrogates
          stack_.push_back({0xE000, r.hi});
          r.hi = 0xD7FF;
          continue;
        }
        if (r.lo > r.hi) break;
        bool again = false;
        for (std::uint32_t max : {0x7Fu, 0x7FFu, 0xFFFFu}) {
          if (r.lo <= max && max < r.hi) {
            stack_.push_back({max + 1, r.hi});
            r.hi = max;
            again = true;
            break;
          }
        }
        if (again) continue;
        if (r.hi < 0x80) {
          out.size = 1;
          out.ranges[0] = {static_cast<std::uint8_t>(r.lo), static_cast<std::uint8_t>(r.hi)};
          return true;
        }
        for (int i = 1; i < 4 && !again; ++i) {
          const std::uint32_t m = (1u << (6 * i)) - 1;
          if ((r.lo & ~m) != (r.hi & ~m)) {
            if ((r.lo & m) != 0) {
              stack_.push_back({(r.lo | m) + 1, r.hi});
              r.hi = r.lo | m;
              again = true;
            } else if ((r.hi & m) != m) {
              stack_.push_back({r.hi & ~m, r.hi});
              r.hi = (r.hi & ~m) - 1;
              again = true;
            }
          }
        }
        if (again) continue;
        std::array<std::uint8_t, 4> a{};
        std::array<std::uint8_t, 4> b{};
        const std::size_t n = encode(r.lo, a);
        encode(r.hi, b);
        out.size = n;
        for (std::size_t i = 0; i < n; ++i) out.ranges[i] = {a[i], b[i]};
        return true;
      }
    }
    return false;
  }

 private:
  struct Scalar {
    std::uint32_t lo;
    std::uint32_t hi;
  };

  static std::size_t encode(std::uint32_t cp, std::array<std::uint8_t, 4>& out) {
    if (cp < 0x80) {
      out[0] = static_cast<std::uint8_t>(cp);
      return 1;
    }
    if (cp < 0x800) {
      out[0] = static_cast<std::uint8_t>(0xC0 | (cp >> 6));
      out[1] = static_cast<std::uint8_t>(0x80 | (cp & 0x3F));
      return 2;
    }
    if (cp < 0x10000) {
      out[0] = static_cast<std::uint8_t>(0xE0 | (cp >> 12));
      out[1] = static_cast<std::uint8_t>(0x80 | ((cp >> 6) & 0x3F));
      out[2] = static_cast<std::uint8_t>(0x80 | (cp & 0x3F));
      return 3;
    }
    out[0] = static_cast<std::uint8_t>(0xF0 | (cp >> 18));
    out[1] = static_cast<std::uint8_t>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<std::uint8_t>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<std::uint8_t>(0x80 | (cp & 0x3F));
    return 4;
  }

  std::vector<Scalar> stack_;
};

enum class Program : std::uint8_t { code_points, bytes_forward, bytes_reverse };

class Counter {
 public:
  Counter(Program program, std::size_t limit) : program_(program), limit_(limit) {}

  bool fits(const Ast& ast) {
    if (program_ == Program::bytes_forward && !anchored_start(ast.root)) {
      // The unanchored start: a lazy loop over every code point.
      if (check()) {
        ++insts_;
        static constexpr std::array<CodePointRange, 1> all{{{0, unicode::max_code_point}}};
        if (check()) byte_class(all);
      }
    }
    const bool saves = program_ == Program::code_points;
    if (saves) ++insts_;
    node(ast.root);
    if (saves) ++insts_;
    ++insts_;  // Match
    return !over_;
  }

 private:
  // Compared before each piece, as the reference does.
  bool check() {
    if (!over_ && extra_ + insts_ * inst_bytes > limit_) over_ = true;
    return !over_;
  }

  // Returns false when the piece compiles to no instruction at all.
  bool node(const Node& n) {
    if (!check()) return true;
    return std::visit([this](const auto& v) { return piece(v); }, n.v);
  }

  bool empty() {
    extra_ += inst_bytes;
    return false;
  }

  bool piece(const Empty&) { return empty(); }

  bool piece(const Literal& lit) {
    std::span<const char32_t> orbit;
    if (lit.case_insensitive) orbit = unicode::case_orbit(lit.cp);
    if (orbit.size() <= 1) return code_point(lit.cp);
    std::vector<CodePointRange> rs;
    for (char32_t c : orbit) {
      if (!rs.empty() && rs.back().hi + 1 == c) {
        rs.back().hi = c;
      } else {
        rs.push_back({c, c});
      }
    }
    return klass(rs);
  }

  bool piece(const Dot& d) {
    using R = CodePointRange;
    static constexpr std::array<R, 1> any{{{0, unicode::max_code_point}}};
    static constexpr std::array<R, 2> no_lf{{{0, 0x09}, {0x0B, unicode::max_code_point}}};
    static constexpr std::array<R, 3> no_cr_lf{
        {{0, 0x09}, {0x0B, 0x0C}, {0x0E, unicode::max_code_point}}};
    switch (d.kind) {
      case Dot::Kind::any:
        return klass(any);
      case Dot::Kind::any_but_cr_lf:
        return klass(no_cr_lf);
      case Dot::Kind::any_but_lf:
        break;
    }
    return klass(no_lf);
  }

  bool piece(const Class& c) {
    if (c.of_bytes) {
      // One instruction per byte range and a split between each two, in
      // every program; the non-ASCII bytes join a range that ends at 0x7F.
      std::size_t ranges = 1;
      for (const auto& r : c.set.ranges()) {
        if (r.lo < 0x80 && r.hi < 0x7F) ++ranges;
      }
      insts_ += 2 * ranges - 1;
      return true;
    }
    // Ranges of scalar values: one range may span the surrogates.
    std::vector<CodePointRange> rs;
    for (const auto& r : c.set.ranges()) {
      if (!rs.empty() && rs.back().hi == 0xD7FF && r.lo == 0xE000) {
        rs.back().hi = r.hi;
      } else {
        rs.push_back(r);
      }
    }
    if (rs.empty()) {
      ++insts_;
      return true;
    }
    return klass(rs);
  }

  bool piece(const Assertion&) {
    ++insts_;
    return true;
  }

  bool piece(const Group& g) {
    if (!g.capture_index || program_ != Program::code_points) return node(*g.sub);
    ++insts_;
    node(*g.sub);
    ++insts_;
    return true;
  }

  bool piece(const Concat& c) {
    bool any = false;
    const std::size_t n = c.subs.size();
    for (std::size_t i = 0; i < n && !over_; ++i) {
      any = node(c.subs[program_ == Program::bytes_reverse ? n - 1 - i : i]) || any;
    }
    return any || empty();
  }

  bool piece(const Alternation& a) {
    if (a.subs.empty()) {
      ++insts_;
      return true;
    }
    if (a.subs.size() == 1) return node(a.subs.front());
    for (std::size_t i = 0; i < a.subs.size() && !over_; ++i) {
      if (i + 1 < a.subs.size()) ++insts_;  // split
      node(a.subs[i]);
    }
    return true;
  }

  bool piece(const Repeat& r) {
    const Node& sub = *r.sub;
    if (!r.counted) {
      if (r.min == 1) {  // x+: x then a split
        if (!node(sub)) return false;
        ++insts_;
        return true;
      }
      return optional(sub);  // x? and x*: a split then x
    }
    if (r.max && *r.max == r.min) return copies(sub, r.min);
    copies(sub, r.min);
    if (!r.max) return optional(sub);
    for (std::uint32_t i = r.min; i < *r.max && !over_; ++i) {
      if (!optional(sub)) return false;
    }
    return true;
  }

  bool optional(const Node& sub) {
    ++insts_;
    if (node(sub)) return true;
    --insts_;
    return false;
  }

  bool copies(const Node& sub, std::uint32_t n) {
    bool any = false;
    for (std::uint32_t i = 0; i < n && !over_; ++i) any = node(sub) || any;
    return any || empty();
  }

  bool code_point(char32_t cp) {
    if (program_ == Program::code_points || cp < 0x80) {
      ++insts_;
      return true;
    }
    const std::array<CodePointRange, 1> one{{{cp, cp}}};
    byte_class(one);
    return true;
  }

  bool klass(std::span<const CodePointRange> rs) {
    if (program_ != Program::code_points) {
      byte_class(rs);
      return true;
    }
    ++insts_;
    if (rs.size() > 1 || rs[0].lo != rs[0].hi) extra_ += rs.size() * range_bytes;
    return true;
  }

  void byte_class(std::span<const CodePointRange> rs) {
    dense_.clear();
    Sequence seq;
    Sequence ahead;
    for (std::size_t i = 0; i < rs.size(); ++i) {
      seqs_.reset(rs[i].lo, rs[i].hi);
      bool have = seqs_.next(seq);
      while (have) {
        const bool more = seqs_.next(ahead);
        if (more || i + 1 < rs.size()) ++insts_;  // split
        sequence(seq);
        seq = ahead;
        have = more;
      }
    }
  }

  void sequence(const Sequence& seq) {
    std::uint64_t from = no_inst;
    for (std::size_t k = 0; k < seq.size; ++k) {
      const ByteRange& br = seq.ranges[program_ == Program::bytes_reverse ? k : seq.size - 1 - k];
      const Key key{from, br.lo, br.hi};
      std::size_t& slot = sparse_[hash(key)];
      if (slot < dense_.size() && dense_[slot].key == key) {
        from = dense_[slot].pc;
        continue;
      }
      slot = dense_.size();
      dense_.push_back({key, insts_});
      from = insts_++;
    }
  }

  struct Key {
    std::uint64_t from;
    std::uint8_t lo;
    std::uint8_t hi;
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct Entry {
    Key key;
    std::uint64_t pc;
  };

  static std::size_t hash(const Key& k) {
    constexpr std::uint64_t prime = 1'099'511'628'211ULL;
    std::uint64_t h = 14'695'981'039'346'656'037ULL;
    h = (h ^ k.from) * prime;
    h = (h ^ k.lo) * prime;
    h = (h ^ k.hi) * prime;
    return static_cast<std::size_t>(h % cache_slots);
  }

  static bool anchored_start(const Node& n) {
    if (const auto* a = std::get_if<Assertion>(&n.v)) return a->kind == AssertionKind::start_text;
    if (const auto* g = std::get_if<Group>(&n.v)) return anchored_start(*g->sub);
    if (const auto* c = std::get_if<Concat>(&n.v)) {
      return !c->subs.empty() && anchored_start(c->subs.front());
    }
    if (const auto* a = std::get_if<Alternation>(&n.v)) {
      return !a->subs.empty() && std::all_of(a->subs.begin(), a->subs.end(),
                                             [](const Node& s) { return anchored_start(s); });
    }
    if (const auto* r = std::get_if<Repeat>(&n.v)) return r->min > 0 && anchored_start(*r->sub);
    return false;
  }

  Program program_;
  std::size_t limit_;
  std::uint64_t insts_ = 0;
  std::size_t extra_ = 0;
  bool over_ = false;
  Utf8Sequences seqs_;
  std::array<std::size_t, cache_slots> sparse_{};
  std::vector<Entry> dense_;
};

// A quick bound on all three programs (a class range is at most 12 UTF-8
// sequences of a split and four byte ranges each), saturating; most
// patterns stay far below the limit by it and need no exact count.
constexpr std::uint64_t insts_per_range = 60;

std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return a * b;
}

std::uint64_t class_bound(std::size_t ranges) {
  return sat_mul(ranges, insts_per_range * inst_bytes + range_bytes);
}

std::uint64_t upper_bound(const Node& n) {
  return std::visit(
      [](const auto& v) -> std::uint64_t {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Literal>) {
          return class_bound(v.case_insensitive ? unicode::case_orbit(v.cp).size() + 1 : 1);
        } else if constexpr (std::is_same_v<T, Dot>) {
          return class_bound(3);
        } else if constexpr (std::is_same_v<T, Class>) {
          return class_bound(v.set.ranges().size() + 1);
        } else if constexpr (std::is_same_v<T, Group>) {
          return sat_add(upper_bound(*v.sub), 2 * inst_bytes);
        } else if constexpr (std::is_same_v<T, Repeat>) {
          const std::uint64_t copies = v.max ? std::uint64_t{*v.max} + 1 : std::uint64_t{v.min} + 2;
          return sat_add(sat_mul(copies, sat_add(upper_bound(*v.sub), inst_bytes)), inst_bytes);
        } else if constexpr (std::is_same_v<T, Concat> || std::is_same_v<T, Alternation>) {
          std::uint64_t sum = inst_bytes;
          for (const Node& s : v.subs) sum = sat_add(sum, sat_add(upper_bound(s), inst_bytes));
          return sum;
        } else {
          return inst_bytes;  // Empty, Assertion
        }
      },
      n.v);
}

}  // namespace

bool fits_size_limit(const Ast& ast, std::size_t limit) {
  const std::uint64_t start = class_bound(1) + 4 * inst_bytes;  // unanchored start, Saves, Match
  if (sat_add(upper_bound(ast.root), start) <= limit) return true;
  for (Program p : {Program::code_points, Program::bytes_forward, Program::bytes_reverse}) {
    if (!Counter(p, limit).fits(ast)) return false;
  }
  return true;
}

}  // namespace valdrin::core::regex::syntax
