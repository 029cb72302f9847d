// clean_file: the PDF, DOCX and XLSX/XLSM cleaners keep the format; every
// other file (and a PDF its cleaner refuses) goes through the file-to-text
// reader and the detection core's sanitize. The copy is written whole, with
// no temporary file, replacing any file of that name.
// Tested by src/app/tests/clean_file_test.cpp.
#include "app/clean_file.hpp"
#include "valdrin/core/utf8.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "cleaners/document_text.hpp"
#include "cleaners/document_text_path.hpp"
#include "cleaners/office_clean.hpp"
#include "cleaners/pdf_clean.hpp"
#include "valdrin/core/sanitize.hpp"

namespace valdrin::app::file_clean {

namespace {

struct Output {
  std::string bytes;
  std::uint64_t findings_count = 0;
  std::uint8_t leak_score = 100;
  std::string extension;
  bool format_preserved = false;
};

Output from_document(cleaners::CleanedDocument document, std::string extension) {
  return Output{std::string(document.bytes.begin(), document.bytes.end()), document.findingsCount,
                document.leakScore, std::move(extension), true};
}

Output from_text(const cleaners::DocumentText& text, std::string key, std::uint8_t sensitivity,
                 core::RedactionMode mode, std::span<const core::CustomPattern> patterns) {
  core::SanitizeResult result = core::sanitize(text.text(), sensitivity, mode, patterns);
  bool plain = text.is_plain();
  return Output{std::move(result.sanitized), result.findings.size(), result.leakScore,
                plain ? std::move(key) : std::string("txt"), plain};
}

std::expected<void, std::string> write_whole_file(const std::string& path,
                                                  const std::string& bytes) {
  if (cleaners::has_nul(path)) return std::unexpected(std::string(cleaners::nul_in_path_text));
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return std::unexpected(std::string(std::strerror(errno)));
  std::size_t written = std::fwrite(bytes.data(), 1, bytes.size(), file);
  int error = written != bytes.size() ? errno : 0;
  if (std::fclose(file) != 0 && error == 0) error = errno;
  if (error != 0) return std::unexpected(std::string(std::strerror(error)));
  if (written != bytes.size()) return std::unexpected(std::string(std::strerror(EIO)));
  return {};
}

void append_replacement(std::string& out) {
  out += "\xEF\xBF\xBD";
}

}  // namespace

// Each maximal prefix of a sequence that cannot be completed becomes one
// U+FFFD, as the Unicode standard recommends (Table 3-7 gives the ranges).
std::string lossy_text(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  while (i < bytes.size()) {
    unsigned char b = at(i);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      if (b == 0xE0) low = 0xA0;
      if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      if (b == 0xF0) low = 0x90;
      if (b == 0xF4) high = 0x8F;
    }
    std::size_t valid = 1;
    while (length != 0 && valid < length && i + valid < bytes.size()) {
      unsigned char c = at(i + valid);
      bool ok = valid == 1 ? (c >= low && c <= high) : (c >= 0x80 && c <= 0xBF);
      if (!ok) break;
      ++valid;
    }
    if (length != 0 && valid == length) {
      out.append(bytes.substr(i, length));
    } else {
      append_replacement(out);
    }
    i += valid;
  }
  return out;
}

std::string output_file_name(std::string_view path, std::string_view extension) {
  std::string stem = "output";
  if (auto parts = cleaners::file_name_parts(path); parts && core::is_valid_utf8(parts->stem)) {
    stem = std::string(parts->stem);
  }
  if (extension.empty()) return stem + ".clean";
  return stem + ".clean." + std::string(extension);
}

std::string output_path(std::string_view path, std::string_view extension) {
  std::string name = output_file_name(path, extension);
  auto parent = cleaners::parent_path(path);
  if (!parent || parent->empty()) return name;
  return (std::filesystem::path(std::string(*parent)) / name).string();
}

std::expected<FileCleanResult, std::string> clean_file(
    std::string_view path, std::uint8_t sensitivity, core::RedactionMode mode,
    std::span<const core::CustomPattern> custom_patterns) {
  std::string key = cleaners::extension_key(path);
  Output output;
  if (key == "pdf") {
    auto cleaned = cleaners::clean_pdf(path, sensitivity, mode, custom_patterns);
    if (cleaned) {
      output = from_document(std::move(*cleaned), key);
    } else {
      // Either PDF error is dropped unread: the extracted text is cleaned instead.
      auto text = cleaners::read_document_text(path);
      if (!text) return std::unexpected(text.error());
      output = from_text(*text, key, sensitivity, mode, custom_patterns);
      output.extension = "txt";
      output.format_preserved = false;
    }
  } else if (key == "docx" || key == "xlsx" || key == "xlsm") {
    std::filesystem::path file{std::string(path)};
    auto cleaned = key == "docx" ? cleaners::clean_docx(file, sensitivity, mode, custom_patterns)
                                 : cleaners::clean_xlsx(file, sensitivity, mode, custom_patterns);
    if (!cleaned) return std::unexpected(cleaned.error());
    output = from_document(std::move(*cleaned), key);
  } else {
    auto text = cleaners::read_document_text(path);
    if (!text) return std::unexpected(text.error());
    output = from_text(*text, key, sensitivity, mode, custom_patterns);
  }

  std::string destination = output_path(path, output.extension);
  if (auto written = write_whole_file(destination, output.bytes); !written) {
    return std::unexpected(written.error());
  }
  return FileCleanResult{lossy_text(destination), output.findings_count, output.leak_score,
                         output.format_preserved};
}

}  // namespace valdrin::app::file_clean
