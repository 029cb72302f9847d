// The bodies of the six commands, called by invoke_handler once their
// arguments have been read. Each owns its arguments for the call.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "app/records.hpp"
#include "app/state.hpp"
#include "app/update/update.hpp"
#include "shell/app_handle.hpp"
#include "shell/invoke.hpp"
#include "valdrin/core/types.hpp"

namespace valdrin::app {

// Never fails.
[[nodiscard]] ScanResult scan_text(std::string text, std::uint8_t sensitivity,
                                   std::vector<core::CustomPattern> custom_patterns);
// Never fails.
[[nodiscard]] SanitizeTextResult sanitize_text(std::string text, std::uint8_t sensitivity,
                                               core::RedactionMode mode,
                                               std::vector<core::CustomPattern> custom_patterns);
// Stores both values unchanged (a sensitivity above 100 too).
void remember_settings(LastSettings& state, std::uint8_t sensitivity, core::RedactionMode mode);

// Reads, sanitises and writes back the clipboard. Fails with AppError::Clipboard.
[[nodiscard]] std::expected<ClipboardCleanResult, AppError> clean_clipboard(
    shell::AppHandle app, std::uint8_t sensitivity, core::RedactionMode mode,
    std::vector<core::CustomPattern> custom_patterns);
// Writes a cleaned copy beside the file. Fails with AppError::File.
[[nodiscard]] std::expected<FileCleanResult, AppError> clean_file(
    std::string path, std::uint8_t sensitivity, core::RedactionMode mode,
    std::vector<core::CustomPattern> custom_patterns);
// The update check's task: runs on a worker thread of the shell's run time and
// answers through `answer` when it ends.
void answer_update_check(shell::InvokeAnswer answer, const UpdateEndpoint& endpoint);

}  // namespace valdrin::app
