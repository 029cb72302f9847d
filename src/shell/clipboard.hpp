// The clipboard service: the system clipboard's Unicode text as UTF-8. Its
// plugin registers it in the managed state under this type.
#pragma once

#include <string>
#include <string_view>

#include "shell/error.hpp"

namespace valdrin::shell {

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // The clipboard's text, or the service's error text (see clipboard_text).
  virtual ShellResult<std::string> read_text() = 0;
  // Replaces the clipboard's contents with `text`.
  virtual ShellResult<void> write_text(std::string_view text) = 0;
};

// The service's error texts for the failures a user can meet.
enum class ClipboardFailure { content_not_available, occupied, not_supported, conversion, unknown };

[[nodiscard]] inline std::string clipboard_text(ClipboardFailure failure,
                                                std::string_view system_description = {}) {
  switch (failure) {
    case ClipboardFailure::content_not_available:
      return "The clipboard contents were not available in the requested format or the clipboard "
             "is empty.";
    case ClipboardFailure::occupied:
      return "The native clipboard is not accessible due to being held by another party.";
    case ClipboardFailure::not_supported:
      return "The selected clipboard is not supported with the current system configuration.";
    case ClipboardFailure::conversion:
      return "The image or the text that was about the be transferred to/from the clipboard could "
             "not be converted to the appropriate format.";
    case ClipboardFailure::unknown:
      break;
  }
  return "Unknown error while interacting with the clipboard: " + std::string(system_description);
}

}  // namespace valdrin::shell
