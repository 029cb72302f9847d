// Command bodies. scan_text, sanitize_text and remember_settings are here and
// clean_file is app/clean_file.cpp's; clean_clipboard and the update check
// have no body yet and fail with a plain "not available" text rather than
// answer as if they had worked.
// Tested by src/app/tests/invoke_handler_test.cpp.
#include "app/commands.hpp"

#include "app/clean_file.hpp"
#include "valdrin/core/sanitize.hpp"

namespace valdrin::app {

ScanResult scan_text(std::string text, std::uint8_t sensitivity,
                     std::vector<core::CustomPattern> custom_patterns) {
  ScanResult result;
  result.findings = core::scan(text, sensitivity, custom_patterns);
  result.leakScore = core::leak_score(result.findings);
  return result;
}

SanitizeTextResult sanitize_text(std::string text, std::uint8_t sensitivity,
                                 core::RedactionMode mode,
                                 std::vector<core::CustomPattern> custom_patterns) {
  auto sanitized = core::sanitize(text, sensitivity, mode, custom_patterns);
  return SanitizeTextResult{std::move(sanitized.sanitized), std::move(sanitized.findings),
                            sanitized.leakScore};
}

void remember_settings(LastSettings& state, std::uint8_t sensitivity, core::RedactionMode mode) {
  state.store(sensitivity, mode);
}

std::expected<ClipboardCleanResult, AppError> clean_clipboard(shell::AppHandle, std::uint8_t,
                                                              core::RedactionMode,
                                                              std::vector<core::CustomPattern>) {
  return std::unexpected(AppError::clipboard("clipboard cleaning is not available in this build"));
}

std::expected<FileCleanResult, AppError> clean_file(
    std::string path, std::uint8_t sensitivity, core::RedactionMode mode,
    std::vector<core::CustomPattern> custom_patterns) {
  auto result = file_clean::clean_file(path, sensitivity, mode, custom_patterns);
  if (!result) return std::unexpected(AppError::file(std::move(result.error())));
  return std::move(*result);
}

void run_update_check(shell::InvokeAnswer answer) {
  std::move(answer).fail_text("the update check is not available in this build");
}

}  // namespace valdrin::app
