// Cleaning of Word documents (DOCX) and Excel workbooks (XLSX, XLSM) in their
// own format: the texts are sanitised, everything else is written back as read.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cleaners/cleaned_document.hpp"
#include "valdrin/core/types.hpp"

namespace valdrin::cleaners {

// Rebuilds the workbook entry by entry; in the shared strings and the
// worksheets the t texts of each string are joined and sanitised as one text,
// each phonetic run as a text of its own. The error is the whole message,
// "couldn't read spreadsheet: ..." and its siblings.
[[nodiscard]] std::expected<CleanedDocument, std::string> clean_xlsx(
    const std::filesystem::path& path, std::uint8_t sensitivity, core::RedactionMode mode,
    std::span<const core::CustomPattern> custom_patterns);
// The same over a workbook already in memory (from opening it as an archive on).
[[nodiscard]] std::expected<CleanedDocument, std::string> clean_xlsx(
    std::span<const std::uint8_t> bytes, std::uint8_t sensitivity, core::RedactionMode mode,
    std::span<const core::CustomPattern> custom_patterns);

// Rebuilds the package with the text of each of the body's paragraphs (its
// runs, also inside hyperlinks and tables) sanitised as one text; no finding
// spans content the walk leaves alone between two runs. The error is the
// whole message, "couldn't read DOCX: ...", "couldn't parse DOCX: ..." or
// "couldn't rebuild DOCX: ...".
[[nodiscard]] std::expected<CleanedDocument, std::string> clean_docx(
    const std::filesystem::path& path, std::uint8_t sensitivity, core::RedactionMode mode,
    std::span<const core::CustomPattern> custom_patterns);
// The same over a package already in memory (from parsing on).
[[nodiscard]] std::expected<CleanedDocument, std::string> clean_docx(
    std::span<const std::uint8_t> bytes, std::uint8_t sensitivity, core::RedactionMode mode,
    std::span<const core::CustomPattern> custom_patterns);

// Whether a workbook entry of this name has its t elements rewritten.
[[nodiscard]] bool is_rewritten_xlsx_entry(std::string_view name);

// The streaming rewrite of one workbook part; appends the findings. The error
// is the whole message.
[[nodiscard]] std::expected<std::string, std::string> rewrite_xlsx_part(
    std::string_view xml, std::uint8_t sensitivity, core::RedactionMode mode,
    std::span<const core::CustomPattern> custom_patterns, std::vector<core::Finding>& findings);
// The same, with the new bytes handed to `sink` in order as they are made, so
// that a part of any size costs its own bytes and little more. A sink that
// returns false ends the rewrite with an error.
using PartSink = std::function<bool(std::string_view)>;
[[nodiscard]] std::expected<void, std::string> rewrite_xlsx_part(
    std::string_view xml, std::uint8_t sensitivity, core::RedactionMode mode,
    std::span<const core::CustomPattern> custom_patterns, std::vector<core::Finding>& findings,
    const PartSink& sink);

}  // namespace valdrin::cleaners
