// DOCX cleaning. The model is the package's parts as bytes plus the text
// elements of word/document.xml that the walk reaches: body → paragraph |
// table; paragraph and hyperlink → run | hyperlink; run → text; table → row →
// cell → paragraph | table (local names). An element stack replaces recursion,
// so no nesting depth can exhaust the call stack. Changed texts are spliced in
// escaped; every other byte of every part is written back as read.
// Tested by src/cleaners/tests/office_clean_docx_test.cpp
#include <cerrno>
#include <cstdio>
#include <functional>
#include <optional>
#include <system_error>

#include "cleaners/document_text_path.hpp"
#include "cleaners/formats/xml.hpp"
#include "cleaners/formats/zip.hpp"
#include "cleaners/office_clean.hpp"
#include "valdrin/core/sanitize.hpp"

namespace valdrin::cleaners {
namespace {

using formats::XmlEventKind;

constexpr std::string_view document_part = "word/document.xml";

// Where an open element stands in the walk; `skipped` is never visited.
enum class Place : std::uint8_t { skipped, document, body, paragraph, run, text, table, row, cell };

Place child_place(Place parent, bool is_root, std::string_view local) {
  if (is_root) return local == "document" ? Place::document : Place::skipped;
  switch (parent) {
    case Place::document:
      return local == "body" ? Place::body : Place::skipped;
    case Place::body:
    case Place::cell:
      if (local == "p") return Place::paragraph;
      if (local == "tbl") return Place::table;
      return Place::skipped;
    case Place::paragraph:  // hyperlinks are paragraphs for the walk
      if (local == "r") return Place::run;
      if (local == "hyperlink") return Place::paragraph;
      return Place::skipped;
    case Place::run:
      return local == "t" ? Place::text : Place::skipped;
    case Place::table:
      return local == "tr" ? Place::row : Place::skipped;
    case Place::row:
      return local == "tc" ? Place::cell : Place::skipped;
    case Place::text:
    case Place::skipped:
      return Place::skipped;
  }
  return Place::skipped;
}

// One visited text element. [begin, end) is its content, or for an
// empty-element tag the tag itself.
struct TextSlot {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool empty_tag = false;
  bool has_children = false;  // not a plain text element: left alone
  std::string text;           // decoded
  std::string replacement;    // escaped, set when sanitising found something
  bool changed = false;
};

// Only the document part is held; every other part is streamed from the
// package into the new one when it is written, so memory does not grow with
// the number or the size of the other parts.
struct DocxModel {
  formats::ZipReader package;
  std::size_t document = 0;  // entry index
  std::vector<std::uint8_t> document_data;
  std::vector<TextSlot> slots;
};

std::expected<std::vector<TextSlot>, std::string> find_text_elements(std::string_view xml) {
  std::vector<TextSlot> slots;
  std::vector<Place> stack;
  bool seen_root = false;
  formats::XmlReader reader(xml);
  auto offset_of = [&](std::string_view raw) {
    return static_cast<std::size_t>(raw.data() - xml.data());
  };
  for (;;) {
    auto event = reader.next();
    if (!event) return std::unexpected(event.error().text());
    const bool in_text = !stack.empty() && stack.back() == Place::text;
    switch (event->kind) {
      case XmlEventKind::end_of_input:
        if (!seen_root) return std::unexpected("no root element");
        return slots;
      case XmlEventKind::start_tag:
      case XmlEventKind::empty_tag: {
        if (in_text) slots.back().has_children = true;
        const Place place = child_place(stack.empty() ? Place::skipped : stack.back(), !seen_root,
                                        formats::xml_local_name(event->name));
        seen_root = true;
        if (event->kind == XmlEventKind::start_tag) {
          stack.push_back(place);
          if (place == Place::text) {
            slots.push_back({});
            slots.back().begin = offset_of(event->raw) + event->raw.size();
          }
        } else if (place == Place::text) {
          TextSlot slot;
          slot.begin = offset_of(event->raw);
          slot.end = slot.begin + event->raw.size();
          slot.empty_tag = true;
          slots.push_back(std::move(slot));
        }
        break;
      }
      case XmlEventKind::end_tag:
        if (in_text) slots.back().end = offset_of(event->raw);
        stack.pop_back();
        break;
      case XmlEventKind::text:
        if (in_text) {
          if (auto valid = formats::check_utf8(event->raw, offset_of(event->raw)); !valid) {
            return std::unexpected(valid.error().text());
          }
          slots.back().text += event->raw;
        }
        break;
      case XmlEventKind::reference:
        if (in_text) {
          auto resolved = formats::append_resolved_reference(slots.back().text, event->raw,
                                                             offset_of(event->raw));
          if (!resolved) return std::unexpected(resolved.error().text());
        }
        break;
      case XmlEventKind::cdata:
        if (in_text) {
          const std::string_view content = event->raw.substr(9, event->raw.size() - 12);
          if (auto valid = formats::check_utf8(content, offset_of(content)); !valid) {
            return std::unexpected(valid.error().text());
          }
          slots.back().text += content;
        }
        break;
      default:
        break;
    }
  }
}

std::expected<DocxModel, std::string> read_package(std::span<const std::uint8_t> bytes) {
  auto reader = formats::ZipReader::open(formats::memory_source(bytes));
  if (!reader) return std::unexpected(reader.error().text());
  std::size_t document = reader->entry_count();
  for (std::size_t i = 0; i < reader->entry_count() && document == reader->entry_count(); ++i) {
    if (reader->entry(i).name == document_part) document = i;
  }
  if (document == reader->entry_count()) {
    return std::unexpected("the package has no " + std::string(document_part));
  }
  auto data = reader->read(document);
  if (!data) return std::unexpected(std::string(document_part) + ": " + data.error().text());
  DocxModel model{std::move(*reader), document, std::move(*data), {}};
  const auto& doc = model.document_data;
  auto slots = find_text_elements({reinterpret_cast<const char*>(doc.data()), doc.size()});
  if (!slots) return std::unexpected(std::string(document_part) + ": " + slots.error());
  model.slots = std::move(*slots);
  return model;
}

// The document part with each changed slot replaced, handed to `emit` piece
// by piece so that no second copy of a large part is made.
void rebuild_document(std::string_view xml, const std::vector<TextSlot>& slots,
                      const std::function<void(std::string_view)>& emit) {
  std::size_t copied = 0;
  for (const TextSlot& slot : slots) {
    if (!slot.changed) continue;
    emit(xml.substr(copied, slot.begin - copied));
    if (slot.empty_tag) {
      // "<w:t .../>" becomes "<w:t ...>text</w:t>".
      std::string_view tag = xml.substr(slot.begin, slot.end - slot.begin);
      tag.remove_suffix(2);
      while (!tag.empty() && (tag.back() == ' ' || tag.back() == '\t' || tag.back() == '\r' ||
                              tag.back() == '\n')) {
        tag.remove_suffix(1);
      }
      std::size_t name_end = 1;
      while (name_end < tag.size() && tag[name_end] != ' ' && tag[name_end] != '\t' &&
             tag[name_end] != '\r' && tag[name_end] != '\n') {
        ++name_end;
      }
      std::string out(tag);
      out += '>';
      out += slot.replacement;
      out += "</";
      out += tag.substr(1, name_end - 1);
      out += '>';
      emit(out);
    } else {
      emit(slot.replacement);
    }
    copied = slot.end;
  }
  emit(xml.substr(copied));
}

// The error is the whole message: a part that cannot be read is a parse
// failure, as if it had been read up front.
std::expected<std::vector<std::uint8_t>, std::string> write_package(DocxModel& model) {
  const auto rebuild_failed = [](const formats::ZipError& error) {
    return std::unexpected("couldn't rebuild DOCX: " + error.text());
  };
  std::vector<std::uint8_t> bytes;
  formats::ZipWriter writer(bytes);
  for (std::size_t i = 0; i < model.package.entry_count(); ++i) {
    const formats::ZipEntry& entry = model.package.entry(i);
    if (auto started = writer.start_entry(entry.name, formats::copy_write_options(entry));
        !started) {
      return rebuild_failed(started.error());
    }
    if (i == model.document) {
      std::optional<formats::ZipError> write_error;
      const auto& doc = model.document_data;
      rebuild_document({reinterpret_cast<const char*>(doc.data()), doc.size()}, model.slots,
                       [&](std::string_view piece) {
                         if (write_error) return;
                         auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(piece.data()),
                                                piece.size());
                         if (auto written = writer.write(bytes); !written) {
                           write_error = written.error();
                         }
                       });
      if (write_error) return rebuild_failed(*write_error);
      continue;
    }
    std::optional<formats::ZipError> write_error;
    auto copied = model.package.read_chunks(i, [&](std::span<const std::uint8_t> piece) {
      if (auto written = writer.write(piece); !written) write_error = written.error();
      return !write_error;
    });
    if (write_error) return rebuild_failed(*write_error);
    if (!copied)
      return std::unexpected("couldn't parse DOCX: " + entry.name + ": " + copied.error().text());
  }
  if (auto finished = writer.finish(); !finished) return rebuild_failed(finished.error());
  return bytes;
}

}  // namespace

std::expected<CleanedDocument, std::string> clean_docx(
    std::span<const std::uint8_t> bytes, std::uint8_t sensitivity, core::RedactionMode mode,
    std::span<const core::CustomPattern> custom_patterns) {
  auto model = read_package(bytes);
  if (!model) return std::unexpected("couldn't parse DOCX: " + model.error());

  std::vector<core::Finding> findings;
  for (TextSlot& slot : model->slots) {
    if (slot.has_children) continue;
    core::SanitizeResult r = core::sanitize(slot.text, sensitivity, mode, custom_patterns);
    if (r.findings.empty()) continue;
    findings.insert(findings.end(), std::make_move_iterator(r.findings.begin()),
                    std::make_move_iterator(r.findings.end()));
    formats::append_xml_escaped(slot.replacement, r.sanitized);
    slot.changed = true;
  }

  auto package = write_package(*model);
  if (!package) return std::unexpected(std::move(package.error()));

  CleanedDocument result;
  result.bytes = std::move(*package);
  result.findingsCount = findings.size();
  result.leakScore = core::leak_score(findings);
  return result;
}

std::expected<CleanedDocument, std::string> clean_docx(
    const std::filesystem::path& path, std::uint8_t sensitivity, core::RedactionMode mode,
    std::span<const core::CustomPattern> custom_patterns) {
  if (has_nul(path.native()))
    return std::unexpected("couldn't read DOCX: " + std::string(nul_in_path_text));
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    return std::unexpected("couldn't read DOCX: " + std::generic_category().message(errno));
  }
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[64 * 1024];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  const int err = std::ferror(file) != 0 ? errno : 0;
  std::fclose(file);
  if (err != 0) {
    return std::unexpected("couldn't read DOCX: " + std::generic_category().message(err));
  }
  return clean_docx(std::span<const std::uint8_t>(bytes), sensitivity, mode, custom_patterns);
}

}  // namespace valdrin::cleaners
