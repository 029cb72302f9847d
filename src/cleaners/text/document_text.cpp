// read_document_text: the extension key picks the PDF extractor, the
// spreadsheet text or the whole-file UTF-8 read; failures become the
// messages shown to the user. The workbook text is built in one buffer, row
// by row, over each sheet's sorted cells.
// Tested by src/cleaners/tests/text/document_text_test.cpp.
#include "cleaners/text/document_text.hpp"
#include "valdrin/core/utf8.hpp"

#include <algorithm>

#include "cleaners/formats/input_file.hpp"
#include "cleaners/text/lowercase.hpp"
#include "cleaners/text/path.hpp"

namespace valdrin::cleaners {

namespace {

using Text = std::expected<std::string, std::string>;

constexpr std::string_view cleanable_kinds =
    "plain text/code files, PDF, DOCX, XLSX/XLSM, legacy XLS, and ODS spreadsheets";

}  // namespace

std::string extension_key(std::string_view path) {
  auto parts = file_name_parts(path);
  if (!parts || !parts->extension) return {};
  return lowercase_utf8(*parts->extension).value_or(std::string());
}

std::expected<std::string, std::string> read_utf8_file(std::string_view path) {
  if (has_nul(path)) return std::unexpected(std::string(nul_in_path_text));
  auto text = formats::read_input_text(std::string(path));
  if (!text) return std::unexpected(text.error().text());
  if (!core::is_valid_utf8(*text))
    return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return std::move(*text);
}

namespace {

// `count` rows without a value, `width` positions each: tabs between the
// positions and a line feed at the end. Written by doubling what is already
// written, so millions of empty rows cost a few large copies, not a loop.
void append_empty_rows(std::string& out, std::uint64_t width, std::uint64_t count) {
  const auto row = static_cast<std::size_t>(width);
  const auto total = static_cast<std::size_t>(width * count);
  const std::size_t start = out.size();
  out.reserve(start + total);
  out.append(row - 1, '\t');
  out += '\n';
  while (out.size() - start < total) {
    const std::size_t have = out.size() - start;
    out.append(out, start, std::min(have, total - have));
  }
}

}  // namespace

std::expected<std::string, std::string> workbook_text(formats::Workbook& workbook) {
  constexpr std::uint64_t limit = formats::max_workbook_text_bytes;
  const auto too_large = [](const std::string& name, std::string_view why) {
    return std::unexpected("the sheet \"" + core::quoted_bytes(name) + "\" " + std::string(why));
  };
  std::string out;
  for (const std::string& name : workbook.sheet_names()) {
    auto range = workbook.sheet_range(name);
    if (!range) {
      if (range.error().too_large) {
        return too_large(name, "is too large to read: " + range.error().message);
      }
      continue;
    }
    out += "# ";
    out += name;
    out += '\n';
    if (!range->empty()) {
      // Every row of the rectangle is one byte per position (its tabs and its
      // line feed) before any cell's text; only the cells that hold values
      // are listed, so empty rows are written without being looked at.
      const std::uint64_t rows = std::uint64_t{range->last_row} - range->first_row + 1;
      const std::uint64_t width = std::uint64_t{range->last_column} - range->first_column + 1;
      const std::uint64_t room = out.size() < limit ? limit - out.size() : 0;
      if (width > room || rows > room / width) {
        return too_large(name, "spans " + std::to_string(rows) + " rows of " +
                                   std::to_string(width) +
                                   " columns, more text than a workbook may give (256 MiB)");
      }
      const auto& cells = range->cells;
      std::size_t next = 0;
      for (std::uint64_t row = range->first_row; row <= range->last_row; ++row) {
        if (next == cells.size() || cells[next].row != row) {
          const std::uint64_t until =
              next == cells.size() ? std::uint64_t{range->last_row} + 1 : cells[next].row;
          append_empty_rows(out, width, until - row);
          row = until - 1;
          continue;
        }
        std::uint64_t column = range->first_column;
        while (next < cells.size() && cells[next].row == row) {
          out.append(static_cast<std::size_t>(cells[next].column - column), '\t');
          column = cells[next].column;
          out += formats::cell_text(cells[next].value);
          ++next;
        }
        out.append(static_cast<std::size_t>(range->last_column - column), '\t');
        out += '\n';
        if (out.size() > limit) {
          return too_large(name, "gives more text than a workbook may give (256 MiB)");
        }
      }
    }
    out += '\n';
  }
  return out;
}

std::expected<DocumentText, std::string> read_document_text(std::string_view path) {
  // A FIFO or a device would hold or never end any of the readers below.
  if (!has_nul(path)) {
    auto file = formats::InputFile::open(std::string(path));
    if (!file && file.error().error == 0) {
      return std::unexpected("couldn't read " + core::lossy_utf8(path) + ": " +
                             file.error().text());
    }
  }
  std::string key = extension_key(path);
  if (key == "pdf") {
    auto text = has_nul(path) ? Text(std::unexpected(std::string(nul_in_path_text)))
                              : extract_pdf_text(path);
    if (!text) return std::unexpected("couldn't read PDF: " + text.error());
    return DocumentText{DocumentText::Extracted{std::move(*text)}};
  }
  if (key == "xls" || key == "ods") {
    auto workbook = has_nul(path)
                        ? formats::WorkbookResult(std::unexpected(std::string(nul_in_path_text)))
                        : formats::open_workbook(std::filesystem::path(std::string(path)));
    if (!workbook) return std::unexpected("couldn't open spreadsheet: " + workbook.error());
    auto text = workbook_text(**workbook);
    if (!text) return std::unexpected("couldn't read spreadsheet: " + text.error());
    return DocumentText{DocumentText::Extracted{std::move(*text)}};
  }
  auto text = read_utf8_file(path);
  if (!text) {
    return std::unexpected("couldn't read this file as text (" + text.error() +
                           "). valdrin can clean " + std::string(cleanable_kinds) + ".");
  }
  return DocumentText{DocumentText::Plain{std::move(*text)}};
}

}  // namespace valdrin::cleaners
