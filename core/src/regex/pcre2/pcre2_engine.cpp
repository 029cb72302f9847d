// Compiles emitted patterns with PCRE2 and its JIT and searches them. Each
// thread keeps one match data, match context and JIT stack, reused across
// expressions, so scanning many small texts allocates nothing per search.
// The match limit grows with the text searched: legitimate patterns stay
// near one step per byte, catastrophic ones blow far past it and stop fast.
// Tested by core/tests/regex/engine/differential_test.cpp.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "regex/pcre2/pcre2_engine.hpp"

#include <pcre2.h>

#include <algorithm>
#include <limits>

namespace valdrin::core::regex::pcre2 {

class Code {
 public:
  Code(pcre2_code* code, std::size_t groups) : code_(code), groups_(groups) {}
  Code(const Code&) = delete;
  Code& operator=(const Code&) = delete;
  ~Code() { pcre2_code_free(code_); }

  [[nodiscard]] const pcre2_code* get() const { return code_; }
  [[nodiscard]] std::size_t groups() const { return groups_; }

 private:
  pcre2_code* code_;
  std::size_t groups_;
};

namespace {

constexpr std::uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY | PCRE2_NO_UTF_CHECK;
// Emitted wrappers add parentheses beyond the user's own (at most 250 deep).
constexpr std::uint32_t parens_nest_limit = 2000;
// Match-limit steps: a base for short texts plus some per byte searched.
// Measured with the JIT: the private-key row needs about 1 per byte on a
// text of BEGIN lines, `(\w+\s?)+$` about a million per byte at 23 bytes.
constexpr std::uint64_t match_limit_base = 1'000'000;
constexpr std::uint64_t match_limit_per_byte = 8;
constexpr std::size_t jit_stack_start = 32u * 1024u;
constexpr std::size_t jit_stack_max = 4u * 1024u * 1024u;

std::string error_text(int code) {
  PCRE2_UCHAR buf[256];
  if (pcre2_get_error_message(code, buf, sizeof buf) < 0)
    return "pcre2 error " + std::to_string(code);
  return reinterpret_cast<const char*>(buf);
}

// Per-thread search state; one compiled expression is shared by all threads.
class Scratch {
 public:
  Scratch() = default;
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  ~Scratch() {
    pcre2_match_data_free(data_);
    pcre2_match_context_free(context_);
    pcre2_jit_stack_free(stack_);
  }

  // Null when memory runs out.
  pcre2_match_data* data(std::size_t groups) {
    if (data_ != nullptr && pairs_ >= groups) return data_;
    pcre2_match_data_free(data_);
    pairs_ = std::max<std::size_t>(groups, 16);
    data_ = pcre2_match_data_create(static_cast<std::uint32_t>(pairs_), nullptr);
    if (data_ == nullptr) pairs_ = 0;
    return data_;
  }

  pcre2_match_context* context() {
    if (context_ == nullptr) {
      context_ = pcre2_match_context_create(nullptr);
      if (context_ == nullptr) return nullptr;
      stack_ = pcre2_jit_stack_create(jit_stack_start, jit_stack_max, nullptr);
      // Without a stack of its own the JIT uses 32 KiB of the machine stack.
      if (stack_ != nullptr) pcre2_jit_stack_assign(context_, nullptr, stack_);
    }
    return context_;
  }

 private:
  pcre2_match_data* data_ = nullptr;
  std::size_t pairs_ = 0;
  pcre2_match_context* context_ = nullptr;
  pcre2_jit_stack* stack_ = nullptr;
};

thread_local Scratch scratch;

// What a search's callouts spend and count.
struct Meter {
  std::uint64_t* budget;
  std::uint64_t* steps;
  std::uint64_t step_limit;
};

// Automatic callouts (number 255) only count; the emitted ones spend the budget.
constexpr std::uint32_t auto_callout_number = 255;

int spend(pcre2_callout_block* block, void* data) {
  auto* meter = static_cast<Meter*>(data);
  if (block->callout_number == auto_callout_number) {
    if (meter->steps == nullptr) return 0;
    ++*meter->steps;
    return meter->step_limit != 0 && *meter->steps > meter->step_limit ? PCRE2_ERROR_CALLOUT : 0;
  }
  if (meter->budget == nullptr) return 0;
  if (*meter->budget == 0) return PCRE2_ERROR_CALLOUT;
  --*meter->budget;
  return 0;
}

}  // namespace

std::expected<std::shared_ptr<const Code>, std::string> compile(std::string_view pattern,
                                                                std::size_t group_count,
                                                                bool anchored, bool count_steps) {
  pcre2_compile_context* cc = pcre2_compile_context_create(nullptr);
  if (cc == nullptr) return std::unexpected("out of memory");
  pcre2_set_parens_nest_limit(cc, parens_nest_limit);
  int err = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(
      reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
      options | (anchored ? PCRE2_ANCHORED : 0u) | (count_steps ? PCRE2_AUTO_CALLOUT : 0u), &err,
      &offset, cc);
  pcre2_compile_context_free(cc);
  if (code == nullptr) return std::unexpected(error_text(err));
  auto owned = std::make_shared<const Code>(code, group_count);
  if (int rc = pcre2_jit_compile(code, PCRE2_JIT_COMPLETE); rc != 0) {
    return std::unexpected("jit: " + error_text(rc));
  }
  std::uint32_t captures = 0;
  pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &captures);
  if (captures + 1 != group_count) return std::unexpected("group count differs");
  return owned;
}

Outcome find_at(const Code& code, std::string_view text, std::size_t start, Captures& captures,
                std::uint64_t* budget, std::uint64_t* steps, std::uint64_t step_limit) {
  pcre2_match_data* data = scratch.data(code.groups());
  pcre2_match_context* context = scratch.context();
  if (data == nullptr || context == nullptr) return Outcome::gave_up;
  Meter meter{budget, steps, step_limit};
  const bool callouts = budget != nullptr || steps != nullptr;
  pcre2_set_callout(context, callouts ? spend : nullptr, &meter);
  std::uint64_t limit = match_limit_base + match_limit_per_byte * (text.size() - start);
  pcre2_set_match_limit(context, static_cast<std::uint32_t>(std::min<std::uint64_t>(
                                     limit, std::numeric_limits<std::uint32_t>::max())));
  int rc = pcre2_jit_match(code.get(), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(),
                           start, 0, data, context);
  if (rc == PCRE2_ERROR_NOMATCH) return Outcome::no_match;
  if (rc <= 0) return Outcome::gave_up;
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
  captures.assign(code.groups(), std::nullopt);
  const std::size_t set = std::min<std::size_t>(static_cast<std::size_t>(rc), code.groups());
  for (std::size_t g = 0; g < set; ++g) {
    if (ov[2 * g] != PCRE2_UNSET) captures[g] = Span{ov[2 * g], ov[2 * g + 1]};
  }
  return Outcome::match;
}

}  // namespace valdrin::core::regex::pcre2
