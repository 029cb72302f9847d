// clean_pdf: read the file once, load it with qpdf from those bytes, walk
// every page's content in page order through the redaction walk (one context
// per page, one set of visited forms and one list of changed streams for the
// document), apply the changed streams and save; with no finding at all (and
// no source document to drop) the bytes read are the answer. A page whose
// content cannot be read fails the file.
// Tested by src/cleaners/tests/pdf/clean_test.cpp.
#include "cleaners/pdf/clean.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

#include "cleaners/pdf/document.hpp"
#include "cleaners/pdf/redact.hpp"
#include "valdrin/core/sanitize.hpp"

namespace valdrin::cleaners {

namespace {

PdfCleanError message(std::string_view prefix, std::string_view cause) {
  std::string text(prefix);
  text += cause;
  return PdfCleanError{PdfCleanError::Message{std::move(text)}};
}

std::expected<std::vector<std::uint8_t>, std::string> read_whole_file(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return std::unexpected(std::string(std::strerror(errno)));
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[1 << 16];
  for (;;) {
    std::size_t n = std::fread(chunk, 1, sizeof chunk, file);
    bytes.insert(bytes.end(), chunk, chunk + n);
    if (n < sizeof chunk) break;
  }
  bool failed = std::ferror(file) != 0;
  int error = errno;
  std::fclose(file);
  if (failed) return std::unexpected(std::string(std::strerror(error)));
  return bytes;
}

// A page that cannot be read in full could still show a secret: the file is
// not passed as cleaned.
PdfCleanError unreadable_page(std::size_t number, std::string_view cause) {
  return message("couldn't read PDF: page " + std::to_string(number) + ": ", cause);
}

}  // namespace

std::expected<CleanedDocument, PdfCleanError> clean_pdf(
    std::string_view path_text, std::uint8_t sensitivity, core::RedactionMode /*mode*/,
    std::span<const core::CustomPattern> custom_patterns) {
  const std::string path(path_text);
  // The file system would stop at a NUL and open another file than the one named.
  if (path.find('\0') != std::string::npos) {
    return std::unexpected(
        message("couldn't parse PDF: ", "file name contained an unexpected NUL byte"));
  }
  // Read once: the document and the unchanged answer are the same bytes.
  auto bytes = read_whole_file(path);
  if (!bytes) return std::unexpected(message("couldn't parse PDF: ", bytes.error()));
  auto loaded = pdf::load_document_from_memory(path, *bytes);
  if (!loaded) {
    if (loaded.error().needs_password)
      return std::unexpected(PdfCleanError{PdfCleanError::Encrypted{}});
    return std::unexpected(message("couldn't parse PDF: ", loaded.error().message));
  }
  QPDF& document = **loaded;
  if (document.isEncrypted()) return std::unexpected(PdfCleanError{PdfCleanError::Encrypted{}});

  if (auto checked = pdf::check_page_tree(document); !checked) {
    return std::unexpected(message("couldn't read PDF: ", checked.error()));
  }
  auto pages = pdf::page_list(document);
  if (!pages) return std::unexpected(message("couldn't parse PDF: ", pages.error()));

  pdf::VisitedForms visited_forms;
  std::vector<pdf::ChangedStream> changed_streams;
  std::vector<core::Finding> all_findings;
  // Fonts are keyed by their objects, which no walk changes: one cache serves
  // every page, so a font used throughout is read once.
  pdf::FontCache fonts;
  for (std::size_t index = 0; index < pages->size(); ++index) {
    const QPDFObjGen page = (*pages)[index];
    auto content = pdf::page_content(document, page);
    if (!content) return std::unexpected(unreadable_page(index + 1, content.error()));
    QPDFObjectHandle resources = pdf::page_resources(document, page);
    pdf::RedactionContext context{{},    document,    custom_patterns, std::move(fonts),
                                  false, sensitivity, std::nullopt};
    std::optional<std::string> redacted;
    try {
      redacted = pdf::redact_content_stream(context, *content, resources, 0, visited_forms,
                                            changed_streams);
    } catch (const std::exception& e) {
      return std::unexpected(unreadable_page(index + 1, e.what()));
    }
    fonts = std::move(context.font_cache);
    if (!redacted) {
      return std::unexpected(unreadable_page(index + 1, "its content cannot be parsed"));
    }
    if (context.unreadable) return std::unexpected(unreadable_page(index + 1, *context.unreadable));
    all_findings.insert(all_findings.end(), context.findings.begin(), context.findings.end());
    if (context.changed || (!redacted->empty() && *redacted != *content)) {
      changed_streams.push_back(pdf::ChangedStream{page, std::move(*redacted)});
    }
  }

  // A hybrid PDF keeps its whole source document (LibreOffice's ODF) in the
  // trailer; it is no part of any page, so it is dropped, never cleaned, and
  // counts no finding.
  QPDFObjectHandle trailer = document.getTrailer();
  const bool has_source = trailer.isDictionary() && trailer.hasKey("/AdditionalStreams");
  if (all_findings.empty() && !has_source) return CleanedDocument{std::move(*bytes), 0, 100};
  if (has_source) trailer.removeKey("/AdditionalStreams");
  if (all_findings.empty()) changed_streams.clear();

  const std::set<QPDFObjGen> page_ids(pages->begin(), pages->end());
  for (const pdf::ChangedStream& entry : changed_streams) {
    if (page_ids.contains(entry.id)) {
      auto changed = pdf::change_page_content(document, entry.id, entry.content);
      if (!changed) return std::unexpected(message("couldn't rewrite PDF page: ", changed.error()));
    } else {
      pdf::change_stream_content(document, entry.id, entry.content);
    }
  }

  std::uint8_t score = core::leak_score(all_findings);
  auto saved = pdf::save_document(document);
  if (!saved) return std::unexpected(message("couldn't rebuild PDF: ", saved.error()));
  return CleanedDocument{std::move(*saved), all_findings.size(), score};
}

}  // namespace valdrin::cleaners
