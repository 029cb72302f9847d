// The expression engine's public face. A compiled Regex is immutable and may be
// searched from several threads at once; every search uses scratch space of
// its own. Nothing here throws and no engine header leaks through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace valdrin::core::regex {

// Why a pattern did not compile. `offset` is a byte offset into the pattern;
// `piece` is the offending part of it (possibly empty).
struct Error {
  enum class Code : std::uint8_t {
    syntax,        // malformed or unsupported syntax (look-around, back-references, ...)
    nest_limit,    // nests deeper than the nesting limit
    size_limit,    // compiled form larger than the size limit
    invalid_utf8,  // the pattern could match invalid UTF-8, or is not UTF-8 itself
  };
  Code code = Code::syntax;
  std::size_t offset = 0;
  std::string piece;
  std::string message;  // short, lower case, says what is wrong

  // "message: piece" (or just the message when there is no piece).
  [[nodiscard]] std::string text() const;
};

struct Span {
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const Span&, const Span&) = default;
};

// Group 0 is the whole match; a group that did not take part is nullopt.
using Captures = std::vector<std::optional<Span>>;

// Which matcher answered; visible to tests and benchmarks, never an error.
enum class Path : std::uint8_t { fast, fallback };

// The work one scan did, as the engine counts it: for tests of growth and
// benchmarks, never part of an answer.
struct SearchStats {
  std::uint64_t pike_vm_steps = 0;       // characters read and threads stepped by the Pike VM
  std::uint64_t fast_path_searches = 0;  // PCRE2 searches started
  // Pattern items PCRE2 tried; counted only by an expression made with
  // Regex::compile_counting_steps.
  std::uint64_t fast_path_steps = 0;
  std::uint64_t metered_steps = 0;     // steps of the fast path's metered lazy loops
  std::uint64_t candidate_checks = 0;  // anchored tries at candidate starts
  // Set by the caller: once fast_path_steps passes it (when nonzero), the
  // Pike VM answers the rest of the text, so a test of growth ends quickly.
  std::uint64_t fast_path_step_limit = 0;

  [[nodiscard]] std::uint64_t total() const {
    return pike_vm_steps + fast_path_searches + fast_path_steps + metered_steps + candidate_checks;
  }
};

namespace detail {
class Compiled;
}

// A text whose UTF-8 was checked once, so that several expressions can search
// it without each checking it again. It views the text, which must outlive it.
class CheckedText {
 public:
  explicit CheckedText(std::string_view text);
  [[nodiscard]] std::string_view text() const { return text_; }
  [[nodiscard]] bool valid_utf8() const { return valid_utf8_; }

 private:
  std::string_view text_;
  bool valid_utf8_;
};

class Regex {
 public:
  // Compiles with the default settings: Unicode mode, case-sensitive unless the
  // pattern says otherwise, `$` only at the very end, nesting limit 250 and a
  // compiled-size limit of 10 MiB.
  [[nodiscard]] static std::expected<Regex, Error> compile(std::string_view pattern);
  // The same expression, whose fast path also counts every pattern item it
  // tries into SearchStats::fast_path_steps (several times slower; for tests
  // of growth and benchmarks).
  [[nodiscard]] static std::expected<Regex, Error> compile_counting_steps(std::string_view pattern);

  // Number of groups including group 0.
  [[nodiscard]] std::size_t group_count() const;

  // Calls `on_match` for every successive match over `text`: leftmost-first,
  // non-overlapping, searching on from the end of the previous match; an empty
  // match that ends where the previous one ended is skipped. Offsets are byte
  // offsets on character boundaries. Bytes that are not valid UTF-8 never
  // become part of a match. Returning false from `on_match` stops the search.
  void for_each_match(std::string_view text,
                      const std::function<bool(const Captures&)>& on_match) const;
  // The same over a text checked before; with `stats`, adds the work done to it.
  void for_each_match(const CheckedText& text, const std::function<bool(const Captures&)>& on_match,
                      SearchStats* stats = nullptr) const;

  // The first match starting at or after byte `start`; a start inside a
  // character of valid UTF-8 searches from the next boundary. Checks the
  // text's UTF-8 once per call, so iterate with for_each_match.
  [[nodiscard]] std::optional<Captures> find_at(std::string_view text, std::size_t start) const;

  // The path the last search call of this thread took (fallback when the
  // Pike VM answered any of its searches); for tests and benchmarks.
  [[nodiscard]] static Path last_path();

  // Whether searches of valid UTF-8 start on the fast path. False when PCRE2
  // cannot express the pattern or its JIT refused it; never an error.
  [[nodiscard]] bool has_fast_path() const;

 private:
  explicit Regex(std::shared_ptr<const detail::Compiled> compiled);
  static std::expected<Regex, Error> build(std::string_view pattern, bool count_steps);
  std::shared_ptr<const detail::Compiled> compiled_;
};

// The nesting limit (groups, repetitions and class brackets each count one).
inline constexpr std::size_t nest_limit = 250;
// Compiled-size limit in bytes.
inline constexpr std::size_t size_limit = 10u * 1024u * 1024u;

}  // namespace valdrin::core::regex
