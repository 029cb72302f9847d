// Cleaning a PDF in its own format: every page's shown text (and that of the
// forms it draws) is scanned; the bytes that show a finding become spaces and
// a black box covers them. The file on disk is only read.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "cleaners/cleaned_document.hpp"
#include "valdrin/core/types.hpp"

namespace valdrin::cleaners {

struct PdfCleanError {
  struct Encrypted {
    friend bool operator==(const Encrypted&, const Encrypted&) = default;
  };
  struct Message {
    std::string text;
    friend bool operator==(const Message&, const Message&) = default;
  };

  std::variant<Encrypted, Message> value;

  [[nodiscard]] bool is_encrypted() const { return std::holds_alternative<Encrypted>(value); }
  // The message text; empty for Encrypted.
  [[nodiscard]] std::string_view text() const {
    const Message* message = std::get_if<Message>(&value);
    return message ? std::string_view(message->text) : std::string_view();
  }

  friend bool operator==(const PdfCleanError&, const PdfCleanError&) = default;
};

// The cleaned file image, or Encrypted for a file that is encrypted (also one
// that needs a user password), or a Message "couldn't parse PDF: ...",
// "couldn't read PDF: ..." (a page tree check_page_tree refuses),
// "couldn't read PDF: page N: ..." (a page, or a form it draws, whose content
// cannot be decoded or parsed: what it shows cannot be checked), "couldn't
// rewrite PDF page: ..." or "couldn't rebuild PDF: ...". The file is read
// once; when nothing is found the answer is those bytes. `mode` is not read:
// every mode gives the same bytes.
[[nodiscard]] std::expected<CleanedDocument, PdfCleanError> clean_pdf(
    std::string_view path, std::uint8_t sensitivity, core::RedactionMode mode,
    std::span<const core::CustomPattern> custom_patterns);

}  // namespace valdrin::cleaners
