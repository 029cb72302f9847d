// A cheap scan that finds the places where a match can start, so the anchored
// fast path runs only there instead of PCRE2 trying (and failing at) nearly
// every character. It is derived from the tree and only ever rules out starts
// no match can have: each candidate is then decided by an anchored search.
// Tested by core/tests/regex/engine/prefilter_test.cpp and, with every
// search, by the differential test.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "regex/syntax/ast.hpp"

namespace valdrin::core::regex::pcre2 {

struct Candidate {
  std::size_t start;   // try an anchored match here
  std::size_t resume;  // when it fails, no match starts before this either
};

// What one text's scan remembers between candidates.
struct ScanState {
  std::size_t required_at = 0;  // where the required byte next occurs
  bool required_known = false;
};

class Prefilter {
 public:
  // nullopt when the tree gives nothing selective, or when PCRE2's own start
  // search is already better (a fixed byte at a fixed offset of every match).
  [[nodiscard]] static std::optional<Prefilter> build(const syntax::Ast& ast);

  // The first candidate at or after `from` (a character boundary of valid
  // UTF-8), nullopt when no match can start in [from, text.size()]. `state`
  // belongs to the text and starts fresh with it.
  [[nodiscard]] std::optional<Candidate> next(std::string_view text, std::size_t from,
                                              ScanState& state) const;

 private:
  enum class Mode : std::uint8_t {
    // Up to 64 positions over a few lanes, each lane a fixed sequence of byte
    // sets (optionally led by the byte before the match), found by shift-and.
    lanes,
    // `C{min,}L...`: a match holds the byte L after a run of C (L not in C),
    // so it starts where the run before an L starts.
    run_then_byte,
  };
  std::optional<Candidate> next_lanes(std::string_view text, std::size_t from) const;
  std::optional<Candidate> next_run(std::string_view text, std::size_t from) const;

  Mode mode_ = Mode::lanes;
  // lanes: the shift-and tables. Lane k occupies consecutive bits; `starts_`
  // holds each lane's first bit, `finals_` its last, `prevs_` the first bit of
  // lanes led by the byte before the match, `at_text_start_` those of them
  // that may start at offset 0.
  std::array<std::uint64_t, 256> table_{};
  std::uint64_t starts_ = 0;
  std::uint64_t finals_ = 0;
  std::uint64_t prevs_ = 0;
  std::uint64_t at_text_start_ = 0;
  std::array<std::uint8_t, 64> length_of_final_{};  // by final bit: lane bytes from the start
  std::size_t longest_ = 0;
  // A byte every match holds (a literal of the pattern's top level): no
  // match starts after its last occurrence.
  std::optional<unsigned char> required_;
  // run_then_byte
  std::array<bool, 256> run_{};
  unsigned char byte_ = 0;
  std::size_t min_run_ = 0;
};

}  // namespace valdrin::core::regex::pcre2
