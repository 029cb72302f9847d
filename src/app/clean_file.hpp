// The body of the clean_file command: choose a cleaner by the file's
// extension, write the cleaned copy beside the input as "<stem>.clean.<ext>",
// and answer with the copy's path and what was found. The input is only read.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "app/records.hpp"
#include "valdrin/core/types.hpp"

namespace valdrin::app::file_clean {

// The error is the text that AppError::File carries: "couldn't read PATH:
// not a regular file" for a FIFO, a socket or a device (refused before it is
// read), "couldn't read PATH: the file is encrypted with a password" for a
// password-protected DOCX or XLSX, a cleaner's or the file-to-text reader's
// message, "couldn't write OUTPUT: " and the operating system's text for a
// failed write (which leaves no partial copy, nor does SIGTERM or SIGINT
// during it), a refusal when the output name is the input file itself, or
// "not enough memory to clean this file".
[[nodiscard]] std::expected<FileCleanResult, std::string> clean_file(
    std::string_view path, std::uint8_t sensitivity, core::RedactionMode mode,
    std::span<const core::CustomPattern> custom_patterns);

// "{stem}.clean.{extension}", or "{stem}.clean" for an empty extension; the
// stem is "output" when the path has no file name or its stem is not UTF-8.
[[nodiscard]] std::string output_file_name(std::string_view path, std::string_view extension);

// The output name joined to the input's parent folder (the name alone when
// the path has no parent).
[[nodiscard]] std::string output_path(std::string_view path, std::string_view extension);

// The path as text: every ill-formed UTF-8 sequence replaced by U+FFFD.
[[nodiscard]] std::string lossy_text(std::string_view bytes);

}  // namespace valdrin::app::file_clean
