// The file-to-text reader: one text to scan for a file that has no cleaner of
// its own format. PDF documents and XLS/ODS workbooks give extracted text;
// every other file is read whole as UTF-8.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "cleaners/formats/workbook.hpp"

namespace valdrin::cleaners {

struct DocumentText {
  // The whole file, read as UTF-8: the copy keeps the input's extension.
  struct Plain {
    std::string text;
    friend bool operator==(const Plain&, const Plain&) = default;
  };
  // Taken out of a PDF or a workbook: the copy is plain text.
  struct Extracted {
    std::string text;
    friend bool operator==(const Extracted&, const Extracted&) = default;
  };

  std::variant<Plain, Extracted> value;

  [[nodiscard]] bool is_plain() const { return std::holds_alternative<Plain>(value); }
  [[nodiscard]] const std::string& text() const {
    return is_plain() ? std::get<Plain>(value).text : std::get<Extracted>(value).text;
  }

  friend bool operator==(const DocumentText&, const DocumentText&) = default;
};

// The text of the file at `path`, or a complete message: "couldn't read PDF:
// ...", "couldn't open spreadsheet: ...", "couldn't read spreadsheet: ..." (a
// sheet too large to give its text) or "couldn't read this file as text
// (...). valdrin can clean ...".
[[nodiscard]] std::expected<DocumentText, std::string> read_document_text(std::string_view path);

// The extension key: the extension lower-cased with full Unicode
// lower-casing; empty when there is none or it is not valid UTF-8.
[[nodiscard]] std::string extension_key(std::string_view path);

// The whole file as UTF-8 text, kept exactly as stored; the error is the
// operating system's text or "stream did not contain valid UTF-8". A path
// with a NUL byte is refused, as the operating system would cut it short.
[[nodiscard]] std::expected<std::string, std::string> read_utf8_file(std::string_view path);

// Every readable sheet as "# name\n", its rows (cells joined by tabs, each row
// ending in "\n") and one more "\n". A damaged sheet is left out; a sheet
// beyond the bounds of formats::max_workbook_text_bytes fails the whole text
// with a message that names it.
[[nodiscard]] std::expected<std::string, std::string> workbook_text(formats::Workbook& workbook);

// The shown text of every page in reading order: a line break where the
// baseline changes, a space at a gap wider than a fraction of the font size,
// pages separated by a blank line. The error is qpdf's message, the page tree
// check's, or "page N: ..." for a page (or a form it draws) that cannot be
// read or parsed in full: no text is given without it.
[[nodiscard]] std::expected<std::string, std::string> extract_pdf_text(std::string_view path);

}  // namespace valdrin::cleaners
