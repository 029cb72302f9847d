// The records that the commands answer with, and AppError, the failure of the
// clipboard and file commands. Their JSON forms are in app/ipc/json_records.hpp.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "valdrin/core/types.hpp"

namespace valdrin::app {

struct ScanResult {
  std::vector<core::Finding> findings;  // ascending start, as the core returns them
  std::uint8_t leakScore = 100;

  friend bool operator==(const ScanResult&, const ScanResult&) = default;
};

struct SanitizeTextResult {
  std::string sanitized;
  std::vector<core::Finding> findings;
  std::uint8_t leakScore = 100;

  friend bool operator==(const SanitizeTextResult&, const SanitizeTextResult&) = default;
};

struct ClipboardCleanResult {
  std::uint64_t findingsCount = 0;
  std::uint8_t leakScore = 100;
  bool changed = false;

  friend bool operator==(const ClipboardCleanResult&, const ClipboardCleanResult&) = default;
};

struct FileCleanResult {
  std::string outputPath;
  std::uint64_t findingsCount = 0;
  std::uint8_t leakScore = 100;
  bool formatPreserved = false;

  friend bool operator==(const FileCleanResult&, const FileCleanResult&) = default;
};

// A closed set of two variants, each carrying the cause's text.
class AppError {
 public:
  struct Clipboard {
    std::string text;
  };
  struct File {
    std::string text;
  };

  static AppError clipboard(std::string text) { return AppError(Clipboard{std::move(text)}); }
  static AppError file(std::string text) { return AppError(File{std::move(text)}); }

  [[nodiscard]] const std::variant<Clipboard, File>& variant() const { return v_; }
  // "clipboard error: {}" or "file error: {}".
  [[nodiscard]] std::string display_text() const;

 private:
  explicit AppError(std::variant<Clipboard, File> v) : v_(std::move(v)) {}
  std::variant<Clipboard, File> v_;
};

}  // namespace valdrin::app
