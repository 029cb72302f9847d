// Cleaning the system clipboard in place: the page's command (clean_clipboard,
// with the page's settings, answering the page) and the tray's and the hot
// key's action (clean_clipboard_now, with LastSettings, answering nobody).
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "app/records.hpp"
#include "shell/app_handle.hpp"
#include "valdrin/core/types.hpp"

namespace valdrin::app {

inline constexpr std::string_view notification_title = "valdrin";

// "Clipboard is already clean." for 0, else "{n} leak{s} cleaned from your
// clipboard." ("leak" only for 1).
[[nodiscard]] std::string clean_message(std::uint64_t findings_count);

// The body of the notification shown when the tray's or the hot key's clean
// could not write the cleaned text back.
[[nodiscard]] std::string write_back_failed_message(std::string_view service_text);

// True when `sanitized` differs from `read` in length or in any byte: only
// then is the clipboard written.
[[nodiscard]] bool needs_write_back(std::string_view read, std::string_view sanitized);

namespace clipboard_clean {

// The page's clean. A clipboard that cannot be read or written back gives
// AppError::Clipboard with the service's text, and no notification. It holds
// CleanGate while it runs.
[[nodiscard]] std::expected<ClipboardCleanResult, AppError> clean_clipboard(
    shell::AppHandle app, std::uint8_t sensitivity, core::RedactionMode mode,
    std::vector<core::CustomPattern> custom_patterns);

}  // namespace clipboard_clean

// The tray's and the hot key's clean, at the last settings the page reported
// and without custom patterns. An unreadable clipboard ends it silently; a
// failed write-back is announced as such instead of as a clean. While
// CleanGate is held by another clean it does nothing.
void clean_clipboard_now(shell::AppHandle app);

}  // namespace valdrin::app
