// The linear-time matcher: compiles the tree into a Thompson program and runs
// it as a Pike VM (one thread per program state and text position, threads
// kept in priority order, so the first thread to reach Match is the match a
// backtracking matcher would find). The shapes of the repetitions follow the
// reference engine's compiler, which is what makes empty loops such as
// `(a*)*`, `(a??)*` or `(|a)+` give the same spans and groups as there.
// Tested by core/tests/regex/pikevm/pike_vm_test.cpp.
#include "regex/pikevm/pike_vm.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "regex/syntax/program_size.hpp"
#include "regex/unicode/tables.hpp"

namespace valdrin::core::regex::pikevm {

namespace {

// Decoded in place of an invalid UTF-8 sequence and of "no character" at the
// ends of the text; no set contains it and it is not a word character.
constexpr char32_t no_char = 0x110000;
constexpr std::uint32_t no_target = std::numeric_limits<std::uint32_t>::max();
constexpr std::size_t unset = std::numeric_limits<std::size_t>::max();

enum class Op : std::uint8_t {
  code_point,  // `arg` is the code point
  ranges,      // `arg` is the first range in the pool, `alt` how many
  split,       // `out` first, then `alt`
  nop,
  save,  // `arg` is the slot
  look,  // `look` is the assertion
  match,
};

// Every instruction but split goes on to `out`. 16 bytes.
struct Inst {
  Op op = Op::nop;
  syntax::AssertionKind look = syntax::AssertionKind::start_text;
  std::uint32_t out = no_target;
  std::uint32_t alt = no_target;
  std::uint32_t arg = 0;
};
static_assert(sizeof(Inst) == 16);

}  // namespace

class Program {
 public:
  std::vector<Inst> insts;
  std::vector<unicode::CodePointRange> ranges;
  std::uint32_t start = 0;
  std::size_t slot_count = 2;
  std::size_t bytes = 0;
  // When no match can be empty: every code point a match can start with.
  // While no thread is alive the search skips to the next of them.
  bool has_first = false;
  std::array<std::uint64_t, 2> first_ascii{};
  std::vector<unicode::CodePointRange> first_non_ascii;

  [[nodiscard]] bool may_start(char32_t cp) const;
};

namespace {

// ---------------------------------------------------------------- compiler

// A hole is a target field not yet filled: (instruction << 1) | (1 for `alt`).
// Open holes of a fragment are chained through the fields themselves.
struct Holes {
  std::uint32_t head = no_target;
  std::uint32_t tail = no_target;
};

struct Frag {
  std::uint32_t start = 0;
  Holes holes;
};

class Compiler {
 public:
  // The size of a program is measured as sizeof(Inst) for every instruction
  // plus sizeof(CodePointRange) for every range a class instruction owns
  // (each copy of a repeated class owns its ranges), plus the start-set table.
  // Work stops as soon as the sum passes the limit, so nothing beyond the
  // limit (and the vectors' growth slack) is ever allocated.
  std::expected<std::shared_ptr<const Program>, Error> run(const syntax::Ast& ast) {
    prog_ = std::make_shared<Program>();
    prog_->slot_count = 2 * (static_cast<std::size_t>(ast.capture_count) + 1);
    Frag f = save(0);
    f = cat(f, node(ast.root));
    f = cat(f, save(1));
    Frag m = emit(Inst{.op = Op::match});
    if (!over_) {
      patch(f.holes, m.start);
      prog_->start = f.start;
      first_set();
    }
    if (over_) {
      return std::unexpected(
          Error{Error::Code::size_limit, 0, {}, "compiled regex exceeds size limit"});
    }
    prog_->bytes = size_;
    prog_->insts.shrink_to_fit();
    prog_->ranges.shrink_to_fit();
    return std::shared_ptr<const Program>(std::move(prog_));
  }

 private:
  // Walks the empty transitions from the start (every assertion taken as
  // true, so the set may be too large, never too small).
  void first_set() {
    std::vector<bool> seen(prog_->insts.size());
    std::vector<std::uint32_t> todo{prog_->start};
    unicode::CodePointSet set;
    while (!todo.empty()) {
      std::uint32_t pc = todo.back();
      todo.pop_back();
      if (seen[pc]) continue;
      seen[pc] = true;
      const Inst& in = prog_->insts[pc];
      switch (in.op) {
        case Op::match:
          return;  // may match empty: no skipping
        case Op::code_point:
          set.add(in.arg);
          break;
        case Op::ranges:
          for (std::uint32_t i = 0; i < in.alt; ++i) {
            set.add_range(prog_->ranges[in.arg + i].lo, prog_->ranges[in.arg + i].hi);
          }
          break;
        case Op::split:
          todo.push_back(in.alt);
          todo.push_back(in.out);
          break;
        case Op::nop:
        case Op::save:
        case Op::look:
          todo.push_back(in.out);
          break;
      }
    }
    for (const auto& r : set.ranges()) {
      for (char32_t c = r.lo; c <= r.hi && c < 0x80; ++c) {
        prog_->first_ascii[c >> 6] |= std::uint64_t{1} << (c & 63);
      }
      if (r.hi >= 0x80) prog_->first_non_ascii.push_back({std::max<char32_t>(r.lo, 0x80), r.hi});
    }
    charge(sizeof(prog_->first_ascii) +
           prog_->first_non_ascii.size() * sizeof(unicode::CodePointRange));
    prog_->has_first = true;
  }

  bool charge(std::size_t bytes) {
    size_ += bytes;
    if (size_ > size_limit) over_ = true;
    return !over_;
  }

  std::uint32_t& field(std::uint32_t hole) {
    Inst& in = prog_->insts[hole >> 1];
    return (hole & 1) != 0 ? in.alt : in.out;
  }

  static std::uint32_t hole(std::uint32_t pc, bool alt) { return (pc << 1) | (alt ? 1u : 0u); }

  Holes single(std::uint32_t h) {
    field(h) = no_target;
    return Holes{h, h};
  }

  Holes join(Holes a, Holes b) {
    if (a.head == no_target) return b;
    if (b.head == no_target) return a;
    field(a.tail) = b.head;
    return Holes{a.head, b.tail};
  }

  void patch(Holes hs, std::uint32_t target) {
    for (std::uint32_t h = hs.head; h != no_target;) {
      std::uint32_t& f = field(h);
      std::uint32_t next = f;
      f = target;
      h = next;
    }
  }

  // An instruction whose `out` is its one hole.
  Frag emit(Inst in) {
    if (!charge(sizeof(Inst))) return {};
    auto pc = static_cast<std::uint32_t>(prog_->insts.size());
    prog_->insts.push_back(in);
    return Frag{pc, single(hole(pc, false))};
  }

  Frag cat(Frag a, Frag b) {
    if (over_) return {};
    patch(a.holes, b.start);
    return Frag{a.start, b.holes};
  }

  Frag save(std::size_t slot) {
    return emit(Inst{.op = Op::save, .arg = static_cast<std::uint32_t>(slot)});
  }

  Frag nop() { return emit(Inst{.op = Op::nop}); }

  // A split whose preferred branch goes to `first`; the other is a hole.
  // With `prefer_hole` the hole is the preferred branch.
  Frag split_to(std::uint32_t target, bool prefer_hole) {
    Frag s = emit(Inst{.op = Op::split});
    if (over_) return {};
    Inst& in = prog_->insts[s.start];
    if (prefer_hole) {
      in.alt = target;
      return s;
    }
    in.out = target;
    return Frag{s.start, single(hole(s.start, true))};
  }

  Frag ranges(std::span<const unicode::CodePointRange> rs) {
    if (rs.size() == 1 && rs[0].lo == rs[0].hi) {
      return emit(Inst{.op = Op::code_point, .arg = rs[0].lo});
    }
    if (!charge(rs.size() * sizeof(unicode::CodePointRange))) return {};
    auto first = static_cast<std::uint32_t>(prog_->ranges.size());
    prog_->ranges.insert(prog_->ranges.end(), rs.begin(), rs.end());
    return emit(Inst{.op = Op::ranges, .alt = static_cast<std::uint32_t>(rs.size()), .arg = first});
  }

  Frag literal(const syntax::Literal& lit) {
    if (!lit.case_insensitive) return emit(Inst{.op = Op::code_point, .arg = lit.cp});
    std::span<const char32_t> orbit = unicode::case_orbit(lit.cp);
    if (orbit.size() <= 1) return emit(Inst{.op = Op::code_point, .arg = lit.cp});
    std::vector<unicode::CodePointRange> rs;
    for (char32_t c : orbit) {
      if (!rs.empty() && rs.back().hi + 1 == c) {
        rs.back().hi = c;
      } else {
        rs.push_back({c, c});
      }
    }
    return ranges(rs);
  }

  Frag dot(syntax::Dot::Kind kind) {
    using R = unicode::CodePointRange;
    static constexpr std::array<R, 2> any{{{0, 0xD7FF}, {0xE000, unicode::max_code_point}}};
    static constexpr std::array<R, 3> no_lf{
        {{0, 0x09}, {0x0B, 0xD7FF}, {0xE000, unicode::max_code_point}}};
    static constexpr std::array<R, 4> no_cr_lf{
        {{0, 0x09}, {0x0B, 0x0C}, {0x0E, 0xD7FF}, {0xE000, unicode::max_code_point}}};
    switch (kind) {
      case syntax::Dot::Kind::any:
        return ranges(any);
      case syntax::Dot::Kind::any_but_lf:
        return ranges(no_lf);
      case syntax::Dot::Kind::any_but_cr_lf:
        return ranges(no_cr_lf);
    }
    return ranges(no_lf);
  }

  Frag concat(const std::vector<syntax::Node>& subs) {
    if (subs.empty()) return nop();
    Frag f = node(subs.front());
    for (std::size_t i = 1; i < subs.size() && !over_; ++i) f = cat(f, node(subs[i]));
    return f;
  }

  // split(s0, split(s1, ... s_{n-1})): tried left to right.
  Frag alternation(const std::vector<syntax::Node>& subs) {
    if (subs.empty()) return ranges({});  // matches nothing
    if (subs.size() == 1) return node(subs.front());
    Frag first{};
    Holes prev_alt{};  // the `alt` hole of the previous split
    Holes out{};
    for (std::size_t i = 0; i < subs.size() && !over_; ++i) {
      bool last = i + 1 == subs.size();
      Frag sub = node(subs[i]);
      if (over_) return {};
      std::uint32_t entry = sub.start;
      if (!last) {
        Frag s = split_to(sub.start, false);
        if (over_) return {};
        entry = s.start;
        out = join(out, sub.holes);
        if (i == 0) {
          first = s;
        } else {
          patch(prev_alt, entry);
        }
        prev_alt = s.holes;
      } else {
        patch(prev_alt, entry);
        out = join(out, sub.holes);
      }
    }
    return Frag{first.start, out};
  }

  Frag exactly(const syntax::Node& sub, std::uint32_t n) {
    if (n == 0) return nop();
    Frag f = node(sub);
    for (std::uint32_t i = 1; i < n && !over_; ++i) f = cat(f, node(sub));
    return f;
  }

  Frag repeat(const syntax::Repeat& r) {
    const syntax::Node& sub = *r.sub;
    if (!r.max) {
      // `x+` is x then a split back into that copy; `x{n,}` is n copies
      // then `x*`, and `x*` is the plain loop L: split(x -> L, exit). When x
      // can match empty the shapes differ: an empty way through x that
      // comes first dies at the loop's split already visited, so the loop
      // still tries x's consuming ways before leaving it.
      if (r.min == 1 && !r.counted) {
        Frag last = node(sub);
        if (over_) return {};
        Frag loop = split_to(last.start, !r.greedy);
        if (over_) return {};
        patch(last.holes, loop.start);
        return Frag{last.start, loop.holes};
      }
      Frag s = split_to(no_target, !r.greedy);
      if (over_) return {};
      Frag body = node(sub);
      if (over_) return {};
      set_branch(s.start, r.greedy, body.start);
      patch(body.holes, s.start);
      if (r.min == 0) return s;
      Frag prefix = exactly(sub, r.min);
      if (over_) return {};
      patch(prefix.holes, s.start);
      return Frag{prefix.start, s.holes};
    }
    std::uint32_t max = std::max(*r.max, r.min);  // the parser refuses max < min
    if (max == 0) return nop();
    // sub{min} then max - min optional copies, each entered only from the
    // end of the one before: split(copy, exit).
    Frag result{};
    bool have_start = false;
    Holes pending{};
    if (r.min > 0) {
      Frag prefix = exactly(sub, r.min);
      if (over_ || max == r.min) return prefix;
      result.start = prefix.start;
      have_start = true;
      pending = prefix.holes;
    }
    Holes exits{};
    for (std::uint32_t i = r.min; i < max && !over_; ++i) {
      Frag copy = node(sub);
      if (over_) return {};
      Frag s = split_to(copy.start, !r.greedy);
      if (over_) return {};
      if (have_start) {
        patch(pending, s.start);
      } else {
        result.start = s.start;
        have_start = true;
      }
      exits = join(exits, s.holes);
      pending = copy.holes;
    }
    if (over_) return {};
    result.holes = join(exits, pending);
    return result;
  }

  // Fills the branch of split `pc` that is not the hole.
  void set_branch(std::uint32_t pc, bool preferred, std::uint32_t target) {
    Inst& in = prog_->insts[pc];
    if (preferred) {
      in.out = target;
    } else {
      in.alt = target;
    }
  }

  Frag group(const syntax::Group& g) {
    if (!g.capture_index) return node(*g.sub);
    std::size_t slot = 2 * static_cast<std::size_t>(*g.capture_index);
    if (slot + 1 >= prog_->slot_count) prog_->slot_count = slot + 2;
    Frag f = save(slot);
    f = cat(f, node(*g.sub));
    return cat(f, save(slot + 1));
  }

  Frag node(const syntax::Node& n) {
    if (over_) return {};
    return std::visit(
        [this](const auto& v) -> Frag {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, syntax::Empty>) {
            return nop();
          } else if constexpr (std::is_same_v<T, syntax::Literal>) {
            return literal(v);
          } else if constexpr (std::is_same_v<T, syntax::Dot>) {
            return dot(v.kind);
          } else if constexpr (std::is_same_v<T, syntax::Class>) {
            return ranges(v.set.ranges());
          } else if constexpr (std::is_same_v<T, syntax::Assertion>) {
            return emit(Inst{.op = Op::look, .look = v.kind});
          } else if constexpr (std::is_same_v<T, syntax::Group>) {
            return group(v);
          } else if constexpr (std::is_same_v<T, syntax::Repeat>) {
            return repeat(v);
          } else if constexpr (std::is_same_v<T, syntax::Concat>) {
            return concat(v.subs);
          } else {
            return alternation(v.subs);
          }
        },
        n.v);
  }

  std::shared_ptr<Program> prog_;
  std::size_t size_ = 0;
  bool over_ = false;  // sticky: set once the size passes the limit
};

// ---------------------------------------------------------------- matcher

struct Decoded {
  char32_t cp = no_char;
  std::size_t len = 0;
};

inline bool cont(unsigned char b, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
  return b >= lo && b <= hi;
}

// One character at `at` (< text.size()). An invalid sequence is its maximal
// ill-formed subpart, decoded as `no_char`.
Decoded decode(std::string_view text, std::size_t at) {
  auto b0 = static_cast<unsigned char>(text[at]);
  if (b0 < 0x80) return {b0, 1};
  std::size_t left = text.size() - at;
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  std::size_t need = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  char32_t cp = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {no_char, 1};
  }
  for (std::size_t i = 1; i <= need; ++i) {
    if (i >= left || !cont(byte(i), i == 1 ? lo : 0x80, i == 1 ? hi : 0xBF)) return {no_char, i};
    cp = (cp << 6) | (byte(i) & 0x3F);
  }
  return {cp, need + 1};
}

// The character that ends at `at` (> 0), or `no_char` when the bytes before
// `at` are not a whole valid character.
char32_t decode_before(std::string_view text, std::size_t at) {
  std::size_t from = at - 1;
  while (from > 0 && at - from < 4 && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80) {
    --from;
  }
  Decoded d = decode(text, from);
  return from + d.len == at ? d.cp : no_char;
}

bool ascii_word(unsigned char b) {
  return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '_';
}

bool word(char32_t cp) {
  return cp != no_char && unicode::is_word_char(cp);
}

// What the assertions see at one position.
struct Context {
  std::string_view text;
  std::size_t at = 0;
  char32_t before = no_char;
  char32_t after = no_char;

  [[nodiscard]] bool holds(syntax::AssertionKind kind) const {
    using K = syntax::AssertionKind;
    const std::size_t n = text.size();
    auto byte_before = [&] { return static_cast<unsigned char>(text[at - 1]); };
    auto byte_at = [&] { return static_cast<unsigned char>(text[at]); };
    auto ascii_before = [&] { return at > 0 && ascii_word(byte_before()); };
    auto ascii_after = [&] { return at < n && ascii_word(byte_at()); };
    switch (kind) {
      case K::start_text:
        return at == 0;
      case K::end_text:
        return at == n;
      case K::start_line:
        return at == 0 || byte_before() == '\n';
      case K::end_line:
        return at == n || byte_at() == '\n';
      case K::start_line_cr_lf:
        return at == 0 || byte_before() == '\n' ||
               (byte_before() == '\r' && (at == n || byte_at() != '\n'));
      case K::end_line_cr_lf:
        return at == n || byte_at() == '\r' ||
               (byte_at() == '\n' && (at == 0 || byte_before() != '\r'));
      case K::word_boundary:
        return word(before) != word(after);
      case K::not_word_boundary:
        return word(before) == word(after);
      case K::word_start:
        return !word(before) && word(after);
      case K::word_end:
        return word(before) && !word(after);
      case K::word_start_half:
        return !word(before);
      case K::word_end_half:
        return !word(after);
      case K::word_boundary_ascii:
        return ascii_before() != ascii_after();
      case K::not_word_boundary_ascii:
        return ascii_before() == ascii_after();
      case K::word_start_ascii:
        return !ascii_before() && ascii_after();
      case K::word_end_ascii:
        return ascii_before() && !ascii_after();
      case K::word_start_half_ascii:
        return !ascii_before();
      case K::word_end_half_ascii:
        return !ascii_after();
    }
    return false;
  }
};

bool in_ranges(std::span<const unicode::CodePointRange> rs, char32_t cp) {
  if (rs.size() <= 8) {
    for (const auto& r : rs) {
      if (cp < r.lo) return false;
      if (cp <= r.hi) return true;
    }
    return false;
  }
  auto it = std::upper_bound(rs.begin(), rs.end(), cp,
                             [](char32_t c, const unicode::CodePointRange& r) { return c < r.lo; });
  return it != rs.begin() && cp <= std::prev(it)->hi;
}

// Program states visited at one position (sparse set, cleared in O(1)) and
// the threads among them that wait on a character or on Match, in priority
// order, each with its capture slots.
struct Threads {
  std::vector<std::uint32_t> sparse;
  std::vector<std::uint32_t> dense;
  std::size_t visited = 0;
  std::vector<std::uint32_t> pcs;
  std::size_t count = 0;
  std::vector<std::size_t> slots;

  void reset(std::size_t states) {
    if (sparse.size() < states) {
      sparse.resize(states);
      dense.resize(states);
    }
    clear();
  }
  void clear() {
    visited = 0;
    count = 0;
  }
  bool insert(std::uint32_t pc) {
    std::uint32_t i = sparse[pc];
    if (i < visited && dense[i] == pc) return false;
    sparse[pc] = static_cast<std::uint32_t>(visited);
    dense[visited++] = pc;
    return true;
  }
  void add(std::uint32_t pc, std::span<const std::size_t> from) {
    const std::size_t n = from.size();
    if (pcs.size() <= count) pcs.resize(count + 1);
    if (slots.size() < (count + 1) * n) slots.resize((count + 1) * n);
    pcs[count] = pc;
    std::copy(from.begin(), from.end(), slots.begin() + static_cast<std::ptrdiff_t>(count * n));
    ++count;
  }
  [[nodiscard]] std::span<const std::size_t> slots_of(std::size_t i, std::size_t n) const {
    return {slots.data() + i * n, n};
  }
};

struct Frame {
  std::uint32_t pc;  // no_target: restore `slot` to `value`
  std::uint32_t slot;
  std::size_t value;
};

struct Scratch {
  Threads cur;
  Threads next;
  std::vector<Frame> stack;
  std::vector<std::size_t> tmp;
  std::vector<std::size_t> best;

  [[nodiscard]] std::size_t bytes() const {
    return (cur.sparse.capacity() + cur.dense.capacity() + next.sparse.capacity() +
            next.dense.capacity() + cur.pcs.capacity() + next.pcs.capacity()) *
               sizeof(std::uint32_t) +
           (cur.slots.capacity() + next.slots.capacity() + tmp.capacity() + best.capacity()) *
               sizeof(std::size_t) +
           stack.capacity() * sizeof(Frame);
  }
};

// Scratch kept per thread between searches so iterating over many small
// texts does not allocate each time; dropped after a search that made it big.
constexpr std::size_t kept_scratch_bytes = 1u << 20;
thread_local std::unique_ptr<Scratch> cached_scratch;

class Vm {
 public:
  Vm(const Program& p, Scratch& s) : p_(p), s_(s) {}

  std::optional<Captures> run(std::string_view text, std::size_t start, std::uint64_t& steps) {
    const std::size_t states = p_.insts.size();
    const std::size_t n = p_.slot_count;
    s_.cur.reset(states);
    s_.next.reset(states);
    s_.tmp.assign(n, unset);
    s_.best.assign(n, unset);
    s_.stack.clear();
    bool matched = false;

    std::size_t at = std::min(start, text.size());
    Decoded here = at < text.size() ? decode(text, at) : Decoded{no_char, 0};
    Context ctx{text, at, at > 0 ? decode_before(text, at) : no_char, here.cp};
    for (;;) {
      if (!matched && s_.cur.count == 0 && p_.has_first) {
        // Marks of the abandoned position must not count at the new one.
        s_.cur.clear();
        char32_t before = ctx.before;
        while (at < text.size() && !p_.may_start(here.cp)) {
          ++steps;
          before = here.cp;
          at += here.len;
          here = at < text.size() ? decode(text, at) : Decoded{no_char, 0};
        }
        if (at >= text.size()) break;
        ctx = Context{text, at, before, here.cp};
      }
      if (!matched) {
        std::fill(s_.tmp.begin(), s_.tmp.end(), unset);
        closure(s_.cur, p_.start, ctx);
      }
      if (s_.cur.count == 0 && (matched || at >= text.size())) break;
      const bool more = at < text.size();
      Decoded ahead{no_char, 0};
      if (more && at + here.len < text.size()) ahead = decode(text, at + here.len);
      Context next_ctx{text, at + here.len, here.cp, ahead.cp};
      s_.next.clear();
      steps += 1 + s_.cur.count;
      for (std::size_t i = 0; i < s_.cur.count; ++i) {
        const Inst& in = p_.insts[s_.cur.pcs[i]];
        bool step = false;
        switch (in.op) {
          case Op::match: {
            auto sl = s_.cur.slots_of(i, n);
            std::copy(sl.begin(), sl.end(), s_.best.begin());
            matched = true;
            i = s_.cur.count;  // lower-priority threads lose
            continue;
          }
          case Op::code_point:
            step = more && here.cp == in.arg;
            break;
          case Op::ranges:
            step = more && in_ranges({p_.ranges.data() + in.arg, in.alt}, here.cp);
            break;
          default:
            break;
        }
        if (step) {
          auto sl = s_.cur.slots_of(i, n);
          std::copy(sl.begin(), sl.end(), s_.tmp.begin());
          closure(s_.next, in.out, next_ctx);
        }
      }
      std::swap(s_.cur, s_.next);
      if (!more) break;
      at += here.len;
      here = ahead;
      ctx = next_ctx;
    }
    if (!matched) return std::nullopt;
    Captures caps(n / 2);
    for (std::size_t g = 0; g < caps.size(); ++g) {
      std::size_t b = s_.best[2 * g];
      std::size_t e = s_.best[2 * g + 1];
      if (b != unset && e != unset) caps[g] = Span{b, e};
    }
    return caps;
  }

 private:
  // Follows every empty transition from `pc` at `ctx.at` depth first in
  // priority order, adding each state at most once; `s_.tmp` holds the
  // slots along the current path.
  void closure(Threads& list, std::uint32_t pc0, const Context& ctx) {
    auto& stack = s_.stack;
    stack.push_back(Frame{pc0, 0, 0});
    while (!stack.empty()) {
      Frame f = stack.back();
      stack.pop_back();
      if (f.pc == no_target) {
        s_.tmp[f.slot] = f.value;
        continue;
      }
      std::uint32_t pc = f.pc;
      for (;;) {
        if (!list.insert(pc)) break;
        const Inst& in = p_.insts[pc];
        bool go = false;
        switch (in.op) {
          case Op::code_point:
          case Op::ranges:
          case Op::match:
            list.add(pc, s_.tmp);
            break;
          case Op::nop:
            go = true;
            break;
          case Op::split:
            stack.push_back(Frame{in.alt, 0, 0});
            go = true;
            break;
          case Op::save:
            stack.push_back(Frame{no_target, in.arg, s_.tmp[in.arg]});
            s_.tmp[in.arg] = ctx.at;
            go = true;
            break;
          case Op::look:
            go = ctx.holds(in.look);
            break;
        }
        if (!go) break;
        pc = in.out;
      }
    }
  }

  const Program& p_;
  Scratch& s_;
};

}  // namespace

bool Program::may_start(char32_t cp) const {
  if (cp < 0x80) return ((first_ascii[cp >> 6] >> (cp & 63)) & 1) != 0;
  return in_ranges(first_non_ascii, cp);
}

std::expected<std::shared_ptr<const Program>, Error> compile(const syntax::Ast& ast) {
  // The measure every user-visible refusal follows; the program's own
  // measure below only keeps its memory bounded.
  if (!syntax::fits_size_limit(ast, size_limit)) {
    return std::unexpected(
        Error{Error::Code::size_limit, 0, {}, "compiled regex exceeds size limit"});
  }
  return Compiler{}.run(ast);
}

std::size_t group_count(const Program& program) {
  return program.slot_count / 2;
}

std::size_t program_bytes(const Program& program) {
  return program.bytes;
}

std::optional<Captures> find_at(const Program& program, std::string_view text, std::size_t start,
                                std::uint64_t* steps) {
  if (start > text.size()) return std::nullopt;
  if (!cached_scratch) cached_scratch = std::make_unique<Scratch>();
  std::uint64_t spent = 0;
  std::optional<Captures> result = Vm(program, *cached_scratch).run(text, start, spent);
  if (steps != nullptr) *steps += spent;
  if (cached_scratch->bytes() > kept_scratch_bytes) cached_scratch.reset();
  return result;
}

}  // namespace valdrin::core::regex::pikevm
