// The public expression type: parses, compiles the Pike VM program (which
// enforces the size limit) and, where the tree can be written for PCRE2 and
// its JIT accepts it, a fast path. A search of valid UTF-8 runs on PCRE2;
// invalid UTF-8 goes to the Pike VM, which has the same semantics, and so
// does the rest of a text once PCRE2 gave up on it (a match or stack limit,
// or the work budget of its metered loops). Trees whose backtracking could
// grow faster than the text never get a fast path. So every search costs time
// linear in the text, and the answer never depends on the path.
// Tested by core/tests/regex/engine/regex_test.cpp.
#include "valdrin/core/regex.hpp"

#include <cstring>
#include <utility>

#include "regex/pcre2/emit_pcre2.hpp"
#include "regex/pcre2/linear_guard.hpp"
#include "regex/pcre2/pcre2_engine.hpp"
#include "regex/pcre2/prefilter.hpp"
#include "regex/pikevm/pike_vm.hpp"
#include "regex/syntax/parse.hpp"
#include "valdrin/core/utf8.hpp"

namespace valdrin::core::regex {

namespace detail {

class Compiled {
 public:
  std::shared_ptr<const pikevm::Program> pike;
  std::shared_ptr<const pcre2::Code> fast;  // null: the Pike VM answers every search
  // With a prefilter, the fast path tries the anchored code at its candidates.
  std::optional<pcre2::Prefilter> prefilter;
  std::shared_ptr<const pcre2::Code> anchored;
  std::size_t groups = 1;
};

}  // namespace detail

namespace {

thread_local Path last_path_taken = Path::fast;

// The fast path's work budget per text (see Searcher).
constexpr std::uint64_t budget_base = 1u << 16;
constexpr std::uint64_t budget_per_byte = 8;

bool continuation(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

// Length of the character at `at` (< text.size()), or of its maximal
// ill-formed subpart when it is not valid: the unit the Pike VM steps by.
std::size_t char_length(std::string_view text, std::size_t at) {
  auto b0 = static_cast<unsigned char>(text[at]);
  if (b0 < 0x80) return 1;
  std::size_t need = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 1;
  }
  for (std::size_t i = 1; i <= need; ++i) {
    if (at + i >= text.size()) return i;
    auto b = static_cast<unsigned char>(text[at + i]);
    if (b < (i == 1 ? lo : 0x80) || b > (i == 1 ? hi : 0xBF)) return i;
  }
  return need + 1;
}

// Answers the searches over one text, on PCRE2 while it can.
class Searcher {
 public:
  Searcher(const detail::Compiled& c, const CheckedText& text, SearchStats* stats = nullptr)
      : c_(c),
        text_(text.text()),
        valid_(text.valid_utf8()),
        fast_(c.fast != nullptr && valid_),
        budget_(budget_base + budget_per_byte * text_.size()),
        stats_(stats),
        initial_budget_(budget_) {}

  std::optional<Captures> find(std::size_t start) {
    if (start > text_.size()) return std::nullopt;
    // A match starts on a character boundary, so one starting at or after a
    // byte inside a character starts at or after the next boundary.
    while (valid_ && start < text_.size() &&
           continuation(static_cast<unsigned char>(text_[start]))) {
      ++start;
    }
    if (fast_ && candidates_) {
      std::optional<Captures> found;
      if (find_by_candidates(start, found)) return found;
    }
    if (fast_) {
      Captures caps;
      if (stats_ != nullptr) ++stats_->fast_path_searches;
      switch (pcre2::find_at(*c_.fast, text_, start, caps, &budget_, fast_steps(), step_limit())) {
        case pcre2::Outcome::match:
          return caps;
        case pcre2::Outcome::no_match:
          return std::nullopt;
        case pcre2::Outcome::gave_up:
          // A pattern that blew the limit once on this text is likely to do so
          // again from later starts: the rest of the text goes to the Pike VM.
          fast_ = false;
          break;
      }
    }
    used_fallback_ = true;
    return pikevm::find_at(*c_.pike, text_, start, pike_steps());
  }

  // Tries the anchored code at each candidate; no match starts before a
  // candidate, nor before a failed one's resume. Returns false, with `start`
  // where to go on, once misses are so frequent that PCRE2's own search is
  // cheaper for the rest of the text.
  bool find_by_candidates(std::size_t& start, std::optional<Captures>& found) {
    if (!origin_) origin_ = start;
    Captures caps;
    while (auto cand = c_.prefilter->next(text_, start, scan_)) {
      if (stats_ != nullptr) ++stats_->candidate_checks;
      switch (pcre2::find_at(*c_.anchored, text_, cand->start, caps, &budget_, fast_steps(),
                             step_limit())) {
        case pcre2::Outcome::match:
          found = std::move(caps);
          return true;
        case pcre2::Outcome::no_match:
          start = cand->resume;
          if (++misses_ > min_misses && misses_ * bytes_per_miss > start - *origin_) {
            candidates_ = false;
            return false;
          }
          continue;
        case pcre2::Outcome::gave_up:
          fast_ = false;
          used_fallback_ = true;
          found = pikevm::find_at(*c_.pike, text_, cand->start, pike_steps());
          return true;
      }
    }
    found = std::nullopt;
    return true;
  }

  ~Searcher() {
    last_path_taken = used_fallback_ ? Path::fallback : Path::fast;
    if (stats_ != nullptr) stats_->metered_steps += initial_budget_ - budget_;
  }
  Searcher(const Searcher&) = delete;
  Searcher& operator=(const Searcher&) = delete;

 private:
  const detail::Compiled& c_;
  std::string_view text_;
  bool valid_;
  bool fast_;
  bool used_fallback_ = false;
  // Callout steps left for all searches over this text; a pattern that
  // spends more has its fast path re-walking the text.
  std::uint64_t budget_;
  // Candidate search: on while it pays, with its misses since `origin_`.
  static constexpr std::size_t min_misses = 256;
  static constexpr std::size_t bytes_per_miss = 32;
  bool candidates_ = c_.anchored != nullptr;
  std::size_t misses_ = 0;
  std::optional<std::size_t> origin_;
  pcre2::ScanState scan_;
  SearchStats* stats_;
  std::uint64_t initial_budget_;

  std::uint64_t* fast_steps() { return stats_ != nullptr ? &stats_->fast_path_steps : nullptr; }
  std::uint64_t* pike_steps() { return stats_ != nullptr ? &stats_->pike_vm_steps : nullptr; }
  std::uint64_t step_limit() const { return stats_ != nullptr ? stats_->fast_path_step_limit : 0; }
};

}  // namespace

std::string Error::text() const {
  return piece.empty() ? message : message + ": " + piece;
}

Regex::Regex(std::shared_ptr<const detail::Compiled> compiled) : compiled_(std::move(compiled)) {}

std::expected<Regex, Error> Regex::compile(std::string_view pattern) {
  return build(pattern, false);
}

std::expected<Regex, Error> Regex::compile_counting_steps(std::string_view pattern) {
  return build(pattern, true);
}

std::expected<Regex, Error> Regex::build(std::string_view pattern, bool count_steps) {
  auto ast = syntax::parse(pattern);
  if (!ast) return std::unexpected(std::move(ast.error()));
  auto program = pikevm::compile(*ast);
  if (!program) return std::unexpected(std::move(program.error()));
  auto c = std::make_shared<detail::Compiled>();
  c->pike = std::move(*program);
  c->groups = pikevm::group_count(*c->pike);
  // Without a fast path every search runs on the Pike VM; never an error.
  if (!pcre2::backtracks_linearly(*ast)) return Regex(std::move(c));
  if (auto emitted = pcre2::emit(*ast)) {
    if (auto code = pcre2::compile(*emitted, c->groups, false, count_steps)) {
      c->fast = std::move(*code);
      if (auto filter = pcre2::Prefilter::build(*ast)) {
        if (auto anchored = pcre2::compile(*emitted, c->groups, true, count_steps)) {
          c->prefilter = std::move(filter);
          c->anchored = std::move(*anchored);
        }
      }
    }
  }
  return Regex(std::move(c));
}

std::size_t Regex::group_count() const {
  return compiled_->groups;
}

CheckedText::CheckedText(std::string_view text)
    : text_(text), valid_utf8_(core::is_valid_utf8(text)) {}

std::optional<Captures> Regex::find_at(std::string_view text, std::size_t start) const {
  Searcher searcher(*compiled_, CheckedText(text));
  return searcher.find(start);
}

void Regex::for_each_match(std::string_view text,
                           const std::function<bool(const Captures&)>& on_match) const {
  for_each_match(CheckedText(text), on_match);
}

void Regex::for_each_match(const CheckedText& checked,
                           const std::function<bool(const Captures&)>& on_match,
                           SearchStats* stats) const {
  const std::string_view text = checked.text();
  Searcher searcher(*compiled_, checked, stats);
  std::size_t pos = 0;
  std::optional<std::size_t> last_end;
  while (pos <= text.size()) {
    std::optional<Captures> m = searcher.find(pos);
    if (!m || !(*m)[0]) return;
    const Span whole = *(*m)[0];
    const bool empty = whole.start == whole.end;
    if (!(empty && last_end == whole.end)) {
      if (!on_match(*m)) return;
      last_end = whole.end;
    }
    if (!empty) {
      pos = whole.end;
    } else if (whole.end >= text.size()) {
      return;
    } else {
      pos = whole.end + char_length(text, whole.end);
    }
  }
}

Path Regex::last_path() {
  return last_path_taken;
}

bool Regex::has_fast_path() const {
  return compiled_->fast != nullptr;
}

}  // namespace valdrin::core::regex
