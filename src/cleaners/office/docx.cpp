// DOCX cleaning. The model is word/document.xml as bytes (every other part
// streams through from the old package) plus the edits the walk makes: body → paragraph | table;
// paragraph and hyperlink → run | hyperlink; run → text | break | tab | non-breaking hyphen;
// table → row → cell → paragraph | table (local names). The texts of one paragraph are joined (a
// break is a line feed, a tab a tab, a non-breaking hyphen a "-") and scanned once, so a secret
// split by formatting is still found. Any other element of a paragraph that a reader sees (a
// tracked change, a content control, a field, a symbol, ...) cuts the join, so the texts on its
// two sides keep the boundary they have when each is scanned alone. An element stack
// replaces recursion, so no nesting depth can exhaust the call stack. Changed texts are spliced in
// escaped; every other byte of every part is written back as read.
// Tested by src/cleaners/tests/office/docx_test.cpp
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <optional>
#include <system_error>

#include "cleaners/formats/input_file.hpp"
#include "cleaners/formats/xml.hpp"
#include "cleaners/formats/zip.hpp"
#include "cleaners/office/clean.hpp"
#include "cleaners/office/text_join.hpp"
#include "cleaners/text/path.hpp"
#include "valdrin/core/sanitize.hpp"
#include "valdrin/core/utf8.hpp"

namespace valdrin::cleaners {
namespace {

using formats::XmlEventKind;

constexpr std::string_view document_part = "word/document.xml";

// Where an open element stands in the walk; `skipped` is never visited.
enum class Place : std::uint8_t {
  skipped,
  document,
  body,
  paragraph,
  hyperlink,
  run,
  text,
  separator,
  hyphen,
  table,
  row,
  cell
};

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
    case Place::paragraph:
    case Place::hyperlink:
      if (local == "r") return Place::run;
      if (local == "hyperlink") return Place::hyperlink;
      return Place::skipped;
    case Place::run:
      if (local == "t") return Place::text;
      if (local == "br" || local == "cr" || local == "tab") return Place::separator;
      if (local == "noBreakHyphen") return Place::hyphen;
      return Place::skipped;
    case Place::table:
      return local == "tr" ? Place::row : Place::skipped;
    case Place::row:
      return local == "tc" ? Place::cell : Place::skipped;
    case Place::text:
    case Place::separator:
    case Place::hyphen:
    case Place::skipped:
      return Place::skipped;
  }
  return Place::skipped;
}

// Whether an unvisited child of a paragraph, a hyperlink or a run shows
// nothing where it stands (marks, properties, field codes); every other one
// (tracked changes, content controls, smart tags, simple fields, custom XML,
// symbols, positional tabs, drawings, ...) is content between the pieces.
bool shows_nothing(std::string_view local) {
  static constexpr std::string_view unseen[] = {"pPr",
                                                "rPr",
                                                "bookmarkStart",
                                                "bookmarkEnd",
                                                "commentRangeStart",
                                                "commentRangeEnd",
                                                "commentReference",
                                                "annotationRef",
                                                "proofErr",
                                                "permStart",
                                                "permEnd",
                                                "moveFromRangeStart",
                                                "moveFromRangeEnd",
                                                "moveToRangeStart",
                                                "moveToRangeEnd",
                                                "customXmlInsRangeStart",
                                                "customXmlInsRangeEnd",
                                                "customXmlDelRangeStart",
                                                "customXmlDelRangeEnd",
                                                "customXmlMoveFromRangeStart",
                                                "customXmlMoveFromRangeEnd",
                                                "customXmlMoveToRangeStart",
                                                "customXmlMoveToRangeEnd",
                                                "fldChar",
                                                "instrText",
                                                "delInstrText",
                                                "lastRenderedPageBreak",
                                                "softHyphen"};
  return std::find(std::begin(unseen), std::end(unseen), local) != std::end(unseen);
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// One visited element of a paragraph that gives the joined text bytes.
struct Piece {
  enum class Kind : std::uint8_t { text, empty_text, separator, hyphen };
  Kind kind = Kind::text;
  // text: [tag, begin) is the start tag, [begin, end) the content;
  // the others: [begin, end) is the whole element.
  std::size_t tag = 0;
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t joined_begin = 0;
  bool has_children = false;  // not a plain text element: left out
};

// Bytes that replace [begin, end) of the document part.
struct Edit {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string bytes;
};

// Only the document part is held; every other part is streamed from the
// package into the new one when it is written, so memory does not grow with
// the number or the size of the other parts.
struct DocxModel {
  formats::ZipReader package;
  std::size_t document = 0;  // entry index
  std::vector<std::uint8_t> document_data;
};

// Appends "<w:t ...>text</w:t>": `tag` is the opening "<w:t ..." without its
// ">" or "/>", the end tag takes its name.
void append_text_element(std::string& out, std::string_view tag, std::string_view text) {
  out += needs_preserve(text) ? preserving(tag) : std::string(tag);
  out += '>';
  formats::append_xml_escaped(out, text);
  std::size_t name_end = 1;
  while (name_end < tag.size() && !is_space(tag[name_end]) && tag[name_end] != '/') ++name_end;
  out += "</";
  out += tag.substr(1, name_end - 1);
  out += '>';
}

// An empty-element tag without its "/>" and trailing white space.
std::string_view open_part(std::string_view empty_tag) {
  empty_tag.remove_suffix(2);
  while (!empty_tag.empty() && is_space(empty_tag.back())) empty_tag.remove_suffix(1);
  return empty_tag;
}

// The walk over the document part: pieces of the current paragraph, the
// findings of all paragraphs and the edits they ask for.
class DocumentWalk {
 public:
  DocumentWalk(std::string_view xml, std::uint8_t sensitivity, core::RedactionMode mode,
               std::span<const core::CustomPattern> custom_patterns)
      : xml_(xml), sensitivity_(sensitivity), mode_(mode), custom_patterns_(custom_patterns) {}

  std::expected<void, std::string> run();
  std::vector<core::Finding>& findings() { return findings_; }
  const std::vector<Edit>& edits() const { return edits_; }

 private:
  std::size_t offset_of(std::string_view raw) const {
    return static_cast<std::size_t>(raw.data() - xml_.data());
  }
  void finish_paragraph();
  void edit_piece(std::size_t index, const PieceText& now);

  std::string_view xml_;
  std::uint8_t sensitivity_;
  core::RedactionMode mode_;
  std::span<const core::CustomPattern> custom_patterns_;
  std::vector<core::Finding> findings_;
  std::vector<Edit> edits_;
  std::string joined_;
  std::vector<Piece> pieces_;
  std::vector<std::size_t> ends_;
  std::vector<std::size_t> cuts_;
};

std::expected<void, std::string> DocumentWalk::run() {
  std::vector<Place> stack;
  bool seen_root = false;
  formats::XmlReader reader(xml_);
  for (;;) {
    auto event = reader.next();
    if (!event) return std::unexpected(event.error().text());
    const bool in_text = !stack.empty() && stack.back() == Place::text;
    switch (event->kind) {
      case XmlEventKind::end_of_input:
        if (!seen_root) return std::unexpected("no root element");
        return {};
      case XmlEventKind::start_tag:
      case XmlEventKind::empty_tag: {
        if (in_text) pieces_.back().has_children = true;
        const Place parent = stack.empty() ? Place::skipped : stack.back();
        const std::string_view local = formats::xml_local_name(event->name);
        const Place place = child_place(parent, !seen_root, local);
        seen_root = true;
        const bool start = event->kind == XmlEventKind::start_tag;
        if (start) stack.push_back(place);
        const std::size_t at = offset_of(event->raw);
        if (place == Place::paragraph && start) {
          joined_.clear();
          pieces_.clear();
          cuts_.clear();
        } else if (place == Place::skipped &&
                   (parent == Place::paragraph || parent == Place::hyperlink ||
                    parent == Place::run) &&
                   !shows_nothing(local)) {
          cuts_.push_back(joined_.size());
        } else if (place == Place::text) {
          Piece piece;
          piece.kind = start ? Piece::Kind::text : Piece::Kind::empty_text;
          piece.tag = at;
          piece.begin = start ? at + event->raw.size() : at;
          piece.end = at + event->raw.size();
          piece.joined_begin = joined_.size();
          pieces_.push_back(piece);
        } else if (place == Place::separator || place == Place::hyphen) {
          Piece piece;
          piece.kind = place == Place::hyphen ? Piece::Kind::hyphen : Piece::Kind::separator;
          piece.tag = piece.begin = at;
          piece.end = at + event->raw.size();
          piece.joined_begin = joined_.size();
          pieces_.push_back(piece);
          joined_ += place == Place::hyphen ? '-' : local == "tab" ? '\t' : '\n';
        }
        break;
      }
      case XmlEventKind::end_tag: {
        const Place place = stack.back();
        stack.pop_back();
        if (place == Place::text) {
          Piece& piece = pieces_.back();
          piece.end = offset_of(event->raw);
          if (piece.has_children) {
            // Left alone, but what it shows still stands between its neighbours.
            joined_.resize(piece.joined_begin);
            cuts_.push_back(joined_.size());
            pieces_.pop_back();
          }
        } else if (place == Place::separator || place == Place::hyphen) {
          pieces_.back().end = offset_of(event->raw) + event->raw.size();
        } else if (place == Place::paragraph) {
          finish_paragraph();
        }
        break;
      }
      case XmlEventKind::text:
        if (in_text) {
          if (auto valid = formats::check_utf8(event->raw, offset_of(event->raw)); !valid) {
            return std::unexpected(valid.error().text());
          }
          formats::append_line_ends_normalised(joined_, event->raw);
        }
        break;
      case XmlEventKind::reference:
        if (in_text) {
          auto resolved =
              formats::append_resolved_reference(joined_, event->raw, offset_of(event->raw));
          if (!resolved) return std::unexpected(resolved.error().text());
        }
        break;
      case XmlEventKind::cdata:
        if (in_text) {
          const std::string_view content = event->raw.substr(9, event->raw.size() - 12);
          if (auto valid = formats::check_utf8(content, offset_of(content)); !valid) {
            return std::unexpected(valid.error().text());
          }
          formats::append_line_ends_normalised(joined_, content);
        }
        break;
      default:
        break;
    }
  }
}

void DocumentWalk::finish_paragraph() {
  if (pieces_.empty()) return;
  ends_.clear();
  for (std::size_t i = 1; i < pieces_.size(); ++i) ends_.push_back(pieces_[i].joined_begin);
  ends_.push_back(joined_.size());
  JoinedScan scan = scan_joined(joined_, ends_, cuts_, sensitivity_, mode_, custom_patterns_);
  if (scan.findings.empty()) return;
  findings_.insert(findings_.end(), std::make_move_iterator(scan.findings.begin()),
                   std::make_move_iterator(scan.findings.end()));
  for (std::size_t i = 0; i < pieces_.size(); ++i) edit_piece(i, scan.pieces[i]);
}

void DocumentWalk::edit_piece(std::size_t index, const PieceText& now) {
  const Piece& piece = pieces_[index];
  const std::string_view was =
      std::string_view(joined_).substr(piece.joined_begin, ends_[index] - piece.joined_begin);
  if (now.text == was) return;
  const std::string_view element = xml_.substr(piece.tag, piece.end - piece.tag);
  Edit edit{piece.tag, piece.end, {}};
  switch (piece.kind) {
    case Piece::Kind::text: {
      const std::string_view tag = element.substr(0, piece.begin - piece.tag - 1);
      if (needs_preserve(now.text)) {
        if (std::string patched = preserving(tag); patched != tag) edit.bytes = patched + '>';
      }
      if (edit.bytes.empty()) edit.begin = piece.begin;
      formats::append_xml_escaped(edit.bytes, now.text);
      break;
    }
    case Piece::Kind::empty_text:
      // "<w:t .../>" becomes "<w:t ...>text</w:t>".
      append_text_element(edit.bytes, open_part(element), now.text);
      break;
    case Piece::Kind::separator:
    case Piece::Kind::hyphen: {
      // Neither can hold text: a replacement whose finding starts on one
      // becomes a text element in its place. A covered break or tab stays
      // where it was (the layout is not a secret); a covered hyphen goes.
      std::string_view name = element.substr(1);
      name = name.substr(0, name.find_first_of(" \t\r\n/>"));
      const std::string tag = "<" + std::string(name.substr(0, name.rfind(':') + 1)) + "t";
      const std::string_view text = now.text;
      const std::size_t own = now.own_at;
      const std::string_view before = own == std::string::npos ? text : text.substr(0, own);
      if (!before.empty()) append_text_element(edit.bytes, tag, before);
      if (own != std::string::npos || piece.kind == Piece::Kind::separator) {
        edit.bytes += element;
        const std::size_t after = own == std::string::npos ? text.size() : own + 1;
        if (after < text.size()) append_text_element(edit.bytes, tag, text.substr(after));
      }
      if (edit.bytes == element) return;
      break;
    }
  }
  edits_.push_back(std::move(edit));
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
  return DocxModel{std::move(*reader), document, std::move(*data)};
}

// The document part with the edits applied (they are in document order),
// handed to `emit` piece by piece so that no second copy of a large part is
// made.
void rebuild_document(std::string_view xml, const std::vector<Edit>& edits,
                      const std::function<void(std::string_view)>& emit) {
  std::size_t copied = 0;
  for (const Edit& edit : edits) {
    emit(xml.substr(copied, edit.begin - copied));
    emit(edit.bytes);
    copied = edit.end;
  }
  emit(xml.substr(copied));
}

// The error is the whole message: a part that cannot be read is a parse
// failure, as if it had been read up front.
std::expected<std::vector<std::uint8_t>, std::string> write_package(
    DocxModel& model, const std::vector<Edit>& edits) {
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
      rebuild_document({reinterpret_cast<const char*>(doc.data()), doc.size()}, edits,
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
      return std::unexpected("couldn't parse DOCX: " + core::quoted_bytes(entry.name) + ": " +
                             copied.error().text());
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

  const auto& doc = model->document_data;
  const std::string_view xml(reinterpret_cast<const char*>(doc.data()), doc.size());
  DocumentWalk walk(xml, sensitivity, mode, custom_patterns);
  if (auto walked = walk.run(); !walked) {
    return std::unexpected("couldn't parse DOCX: " + std::string(document_part) + ": " +
                           walked.error());
  }
  auto package = write_package(*model, walk.edits());
  if (!package) return std::unexpected(std::move(package.error()));

  CleanedDocument result;
  result.bytes = std::move(*package);
  result.findingsCount = walk.findings().size();
  result.leakScore = core::leak_score(walk.findings());
  return result;
}

std::expected<CleanedDocument, std::string> clean_docx(
    const std::filesystem::path& path, std::uint8_t sensitivity, core::RedactionMode mode,
    std::span<const core::CustomPattern> custom_patterns) {
  if (has_nul(path.native()))
    return std::unexpected("couldn't read DOCX: " + std::string(nul_in_path_text));
  auto bytes = formats::read_input_file(path.native());
  if (!bytes) return std::unexpected("couldn't read DOCX: " + bytes.error().text());
  return clean_docx(std::span<const std::uint8_t>(*bytes), sensitivity, mode, custom_patterns);
}

}  // namespace valdrin::cleaners
