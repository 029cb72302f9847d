// clean_pdf: load with qpdf, walk every page's content in page order through
// the redaction walk (one context per page, one set of visited forms and one
// list of changed streams for the document), apply the changed streams and
// save; with no finding at all the file's own bytes are the answer.
// Tested by src/cleaners/tests/pdf_clean_test.cpp.
#include "cleaners/pdf_clean.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

#include "cleaners/pdf_document.hpp"
#include "cleaners/pdf_redact.hpp"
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

}  // namespace

std::expected<CleanedDocument, PdfCleanError> clean_pdf(
    std::string_view path_text, std::uint8_t sensitivity, core::RedactionMode /*mode*/,
    std::span<const core::CustomPattern> custom_patterns) {
  const std::string path(path_text);
  auto loaded = pdf::load_document(path);
  if (!loaded) {
    if (loaded.error().needs_password)
      return std::unexpected(PdfCleanError{PdfCleanError::Encrypted{}});
    return std::unexpected(message("couldn't parse PDF: ", loaded.error().message));
  }
  QPDF& document = **loaded;
  if (document.isEncrypted()) return std::unexpected(PdfCleanError{PdfCleanError::Encrypted{}});

  auto pages = pdf::page_list(document);
  if (!pages) return std::unexpected(message("couldn't parse PDF: ", pages.error()));

  pdf::VisitedForms visited_forms;
  std::vector<pdf::ChangedStream> changed_streams;
  std::vector<core::Finding> all_findings;
  for (QPDFObjGen page : *pages) {
    auto content = pdf::page_content(document, page);
    if (!content) continue;
    QPDFObjectHandle resources = pdf::page_resources(document, page);
    pdf::RedactionContext context{{}, document, custom_patterns, {}, false, sensitivity};
    std::optional<std::string> redacted;
    try {
      redacted = pdf::redact_content_stream(context, *content, resources, 0, visited_forms,
                                            changed_streams);
    } catch (const std::exception&) {
      redacted.reset();  // damage that qpdf throws for mid-walk: the page stays as it is
    }
    if (!redacted) continue;
    all_findings.insert(all_findings.end(), context.findings.begin(), context.findings.end());
    if (context.changed || (!redacted->empty() && *redacted != *content)) {
      changed_streams.push_back(pdf::ChangedStream{page, std::move(*redacted)});
    }
  }

  if (all_findings.empty()) {
    auto bytes = read_whole_file(path);
    if (!bytes) return std::unexpected(message("couldn't read PDF: ", bytes.error()));
    return CleanedDocument{std::move(*bytes), 0, 100};
  }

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
