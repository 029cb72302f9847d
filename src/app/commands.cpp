// Command bodies. scan_text, sanitize_text and remember_settings are here;
// clean_file, clean_clipboard and the update check hand over to their own files.
// Tested by src/app/tests/invoke_handler_test.cpp.
#include "app/commands.hpp"

#include "app/clean_file.hpp"
#include "app/clipboard_clean.hpp"
#include "app/update/update.hpp"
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

std::expected<ClipboardCleanResult, AppError> clean_clipboard(
    shell::AppHandle app, std::uint8_t sensitivity, core::RedactionMode mode,
    std::vector<core::CustomPattern> custom_patterns) {
  return clipboard_clean::clean_clipboard(app, sensitivity, mode, std::move(custom_patterns));
}

std::expected<FileCleanResult, AppError> clean_file(
    std::string path, std::uint8_t sensitivity, core::RedactionMode mode,
    std::vector<core::CustomPattern> custom_patterns) {
  auto result = file_clean::clean_file(path, sensitivity, mode, custom_patterns);
  if (!result) return std::unexpected(AppError::file(std::move(result.error())));
  return std::move(*result);
}

void answer_update_check(shell::InvokeAnswer answer, const UpdateEndpoint& endpoint) {
  auto info = run_update_check(endpoint);
  if (info) {
    std::move(answer).succeed(write_update_info(*info));
  } else {
    std::move(answer).fail_text(info.error().text(endpoint.host));
  }
}

}  // namespace valdrin::app
