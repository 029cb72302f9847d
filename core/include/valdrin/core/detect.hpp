// The built-in detector table and the matching step that every detector and
// custom pattern shares. The table and each row's compiled expression live in
// once-only cells: built on first use, read-only and shared by all threads.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "valdrin/core/regex.hpp"
#include "valdrin/core/types.hpp"

namespace valdrin::core {

// A predicate on the text of a whole match; nullptr means "no validator".
using Validator = bool (*)(std::string_view);

// One row's expression: its static text and the compiled form, made the first
// time get() is called from any thread. A built-in text that does not compile
// ends the process.
class ExpressionCell {
 public:
  explicit ExpressionCell(std::string_view text) : text_(text) {}
  ExpressionCell(const ExpressionCell&) = delete;
  ExpressionCell& operator=(const ExpressionCell&) = delete;

  [[nodiscard]] const regex::Regex& get() const;
  [[nodiscard]] std::string_view text() const { return text_; }
  // How often this cell has compiled its text (0 or 1); for tests.
  [[nodiscard]] unsigned compile_count() const { return compiles_.load(); }

 private:
  std::string_view text_;
  mutable std::once_flag once_;
  mutable std::optional<regex::Regex> compiled_;
  mutable std::atomic<unsigned> compiles_{0};
};

struct Detector {
  FindingKind kind;
  std::string_view label;
  std::string_view description;
  ExpressionCell regex;
  std::size_t capture_group;  // 0: the whole match; n: capture group n
  Validator validator;
  double weight;
  std::uint8_t min_level;
  std::uint8_t confidence;  // 0 low, 1 medium, 2 high
};

inline constexpr std::size_t detector_count = 10;

// The ten rows in table order, built on first use.
[[nodiscard]] const std::array<Detector, detector_count>& detector_table();

// True when `text` holds at least one ASCII digit and one ASCII letter.
[[nodiscard]] bool has_digit_and_letter(std::string_view text);

// Compiles a built-in expression text; ends the process if it does not compile.
[[nodiscard]] regex::Regex compile_builtin(std::string_view text);

// The findings of `expression` over `text`, in match order, each of `kind` and
// without a label. With `capture_group` n > 0 the finding is that group's span
// (matches where it did not take part yield nothing); otherwise the whole match,
// kept only when `validator` is absent or holds for the matched text.
[[nodiscard]] std::vector<Finding> collect_matches(const regex::Regex& expression, FindingKind kind,
                                                   std::string_view text, std::size_t capture_group,
                                                   Validator validator);
// The same over a text already checked, as scan does for all its expressions.
[[nodiscard]] std::vector<Finding> collect_matches(const regex::Regex& expression, FindingKind kind,
                                                   const regex::CheckedText& text,
                                                   std::size_t capture_group, Validator validator);

}  // namespace valdrin::core
