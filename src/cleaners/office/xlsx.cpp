// XLSX/XLSM cleaning without a spreadsheet model: every entry is decompressed,
// checked and compressed again in the input's order; the shared strings and
// worksheets pass through a streaming rewrite. The texts of the t elements of
// one string (si or is, matched by local name), references resolved, are
// joined and scanned once, so rich-text runs and "&#10;" do not hide a
// secret; a phonetic run (rPh) is a string of its own, never joined to the
// text it reads. A changed piece is written escaped, all else as read.
// Tested by src/cleaners/tests/office/xlsx_test.cpp
#include <algorithm>
#include <optional>
#include <string>

#include "cleaners/formats/xml.hpp"
#include "cleaners/formats/zip.hpp"
#include "cleaners/office/clean.hpp"
#include "cleaners/office/text_join.hpp"
#include "valdrin/core/sanitize.hpp"

namespace valdrin::cleaners {
namespace {

using formats::XmlEventKind;

std::unexpected<std::string> fail(std::string_view prefix, const std::string& cause) {
  return std::unexpected(std::string(prefix) + cause);
}

std::expected<CleanedDocument, std::string> clean_archive(
    std::unique_ptr<formats::ByteSource> source, std::uint8_t sensitivity, core::RedactionMode mode,
    std::span<const core::CustomPattern> custom_patterns) {
  auto reader = formats::ZipReader::open(std::move(source));
  if (!reader) return fail("couldn't open spreadsheet: ", reader.error().text());

  std::vector<core::Finding> findings;
  CleanedDocument result;
  formats::ZipWriter writer(result.bytes);
  for (std::size_t i = 0; i < reader->entry_count(); ++i) {
    const formats::ZipEntry& entry = reader->entry(i);
    const formats::ZipWriteOptions options = formats::copy_write_options(entry);
    if (!is_rewritten_xlsx_entry(entry.name)) {
      // Copied entries stream through, so their size costs no memory.
      if (auto readable = reader->check(i); !readable) {
        return fail("couldn't read spreadsheet: ", readable.error().text());
      }
      if (auto started = writer.start_entry(entry.name, options); !started) {
        return fail("couldn't rebuild spreadsheet: ", started.error().text());
      }
      std::optional<formats::ZipError> write_error;
      auto copied = reader->read_chunks(i, [&](std::span<const std::uint8_t> piece) {
        if (auto written = writer.write(piece); !written) write_error = written.error();
        return !write_error;
      });
      if (write_error) return fail("couldn't rebuild spreadsheet: ", write_error->text());
      if (!copied) return fail("couldn't read spreadsheet: ", copied.error().text());
      continue;
    }
    // The part is held once; its new bytes go to the writer as they are made.
    auto data = reader->read(i);
    if (!data) return fail("couldn't read spreadsheet: ", data.error().text());
    if (auto started = writer.start_entry(entry.name, options); !started) {
      return fail("couldn't rebuild spreadsheet: ", started.error().text());
    }
    const std::string_view xml(reinterpret_cast<const char*>(data->data()), data->size());
    std::optional<formats::ZipError> write_error;
    auto part = rewrite_xlsx_part(
        xml, sensitivity, mode, custom_patterns, findings, [&](std::string_view piece) {
          auto written =
              writer.write({reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()});
          if (!written) write_error = written.error();
          return !write_error;
        });
    if (write_error) return fail("couldn't rebuild spreadsheet: ", write_error->text());
    if (!part) return std::unexpected(std::move(part.error()));
  }
  if (auto finished = writer.finish(); !finished) {
    return fail("couldn't rebuild spreadsheet: ", finished.error().text());
  }
  result.findingsCount = findings.size();
  result.leakScore = core::leak_score(findings);
  return result;
}

}  // namespace

bool is_rewritten_xlsx_entry(std::string_view name) {
  return name == "xl/sharedStrings.xml" ||
         (name.starts_with("xl/worksheets/") && name.ends_with(".xml"));
}

namespace {

// Bytes that replace [begin, end) of the part.
struct Edit {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string bytes;
};

// The t texts of one string (an si or an is element, or a t outside both):
// each piece is a stretch of text, references and CDATA inside a t, with its
// span in the part and its decoded text in `joined`.
class StringTexts {
 public:
  // Called before the piece's text is added to `joined`; `tag` is the start
  // tag of the t it lies in, at `tag_begin`.
  void add(std::size_t begin, std::size_t end, std::size_t tag_begin, std::string_view tag) {
    if (open_) {
      spans_.back().second = end;
      return;
    }
    if (!spans_.empty()) ends_.push_back(joined.size());
    spans_.emplace_back(begin, end);
    tags_.emplace_back(tag_begin, tag);
    open_ = true;
  }
  void close_piece() { open_ = false; }
  // What stands here is not part of the join: no finding spans it.
  void cut() {
    if (!spans_.empty()) cuts_.push_back(joined.size());
    open_ = false;
  }
  [[nodiscard]] bool empty() const { return spans_.empty(); }

  void finish(std::uint8_t sensitivity, core::RedactionMode mode,
              std::span<const core::CustomPattern> custom_patterns,
              std::vector<core::Finding>& findings, std::vector<Edit>& edits) {
    if (!spans_.empty()) {
      ends_.push_back(joined.size());
      JoinedScan scan = scan_joined(joined, ends_, cuts_, sensitivity, mode, custom_patterns);
      findings.insert(findings.end(), std::make_move_iterator(scan.findings.begin()),
                      std::make_move_iterator(scan.findings.end()));
      std::size_t preserved_tag = std::string::npos;
      for (std::size_t i = 0; i < scan.pieces.size(); ++i) {
        const std::size_t from = i == 0 ? 0 : ends_[i - 1];
        if (scan.pieces[i].text == std::string_view(joined).substr(from, ends_[i] - from)) {
          continue;
        }
        // White space a finding leaves at an edge would be dropped by readers.
        const std::string_view was = std::string_view(joined).substr(from, ends_[i] - from);
        const std::string_view now = scan.pieces[i].text;
        const bool new_edge =
            (needs_preserve(now.substr(0, 1)) && !needs_preserve(was.substr(0, 1))) ||
            (needs_preserve(now.substr(now.empty() ? 0 : now.size() - 1)) &&
             !needs_preserve(was.substr(was.empty() ? 0 : was.size() - 1)));
        const auto [tag_begin, tag] = tags_[i];
        if (new_edge && tag_begin != preserved_tag) {
          const std::string_view open = tag.substr(0, tag.size() - 1);
          if (std::string patched = preserving(open); patched != open) {
            edits.push_back({tag_begin, tag_begin + tag.size(), patched + '>'});
          }
          preserved_tag = tag_begin;
        }
        Edit edit{spans_[i].first, spans_[i].second, {}};
        formats::append_xml_escaped(edit.bytes, scan.pieces[i].text);
        edits.push_back(std::move(edit));
      }
    }
    joined.clear();
    spans_.clear();
    tags_.clear();
    ends_.clear();
    cuts_.clear();
    open_ = false;
  }

  std::string joined;

 private:
  std::vector<std::pair<std::size_t, std::size_t>> spans_;
  std::vector<std::pair<std::size_t, std::string_view>> tags_;
  std::vector<std::size_t> ends_;
  std::vector<std::size_t> cuts_;
  bool open_ = false;
};

// The part's bytes with the edits applied, handed on in order as soon as no
// later edit can reach back before them, in pieces of about a megabyte.
class PartOutput {
 public:
  PartOutput(std::string_view xml, const PartSink& sink) : xml_(xml), sink_(sink) {}

  // Everything up to `until`, with the edits that begin before it (which are
  // then dropped) applied.
  void flush(std::vector<Edit>& edits, std::size_t until) {
    std::sort(edits.begin(), edits.end(),
              [](const Edit& a, const Edit& b) { return a.begin < b.begin; });
    std::size_t used = 0;
    for (; used < edits.size() && edits[used].begin < until; ++used) {
      put(xml_.substr(copied_, edits[used].begin - copied_));
      put(edits[used].bytes);
      copied_ = edits[used].end;
    }
    edits.erase(edits.begin(), edits.begin() + static_cast<std::ptrdiff_t>(used));
    if (until > copied_) put(xml_.substr(copied_, until - copied_));
    copied_ = std::max(copied_, until);
  }
  [[nodiscard]] bool finish() {
    drain();
    return ok_;
  }

 private:
  static constexpr std::size_t piece_size = 1 << 20;

  void put(std::string_view bytes) {
    if (bytes.size() >= piece_size) {
      drain();
      ok_ = ok_ && sink_(bytes);
      return;
    }
    buffer_ += bytes;
    if (buffer_.size() >= piece_size) drain();
  }
  void drain() {
    if (!buffer_.empty()) ok_ = ok_ && sink_(buffer_);
    buffer_.clear();
  }

  std::string_view xml_;
  const PartSink& sink_;
  std::size_t copied_ = 0;
  std::string buffer_;
  bool ok_ = true;
};

// Edits held before the finished part of the output is handed on.
constexpr std::size_t edits_per_flush = 4096;

}  // namespace

std::expected<std::string, std::string> rewrite_xlsx_part(
    std::string_view xml, std::uint8_t sensitivity, core::RedactionMode mode,
    std::span<const core::CustomPattern> custom_patterns, std::vector<core::Finding>& findings) {
  std::string out;
  out.reserve(xml.size() + xml.size() / 16);
  auto rewritten = rewrite_xlsx_part(xml, sensitivity, mode, custom_patterns, findings,
                                     [&](std::string_view piece) {
                                       out += piece;
                                       return true;
                                     });
  if (!rewritten) return std::unexpected(std::move(rewritten.error()));
  return out;
}

std::expected<void, std::string> rewrite_xlsx_part(
    std::string_view xml, std::uint8_t sensitivity, core::RedactionMode mode,
    std::span<const core::CustomPattern> custom_patterns, std::vector<core::Finding>& findings,
    const PartSink& sink) {
  std::vector<Edit> edits;
  PartOutput output(xml, sink);
  StringTexts string;
  StringTexts phonetic;            // the texts of the open rPh
  std::size_t phonetic_depth = 0;  // the depth inside the open rPh; 0 outside
  formats::XmlReader reader(xml);
  bool inside_t = false;
  std::size_t t_begin = 0;  // the start tag of the t last opened
  std::string_view t_tag;
  std::size_t string_depth = 0;  // the depth inside the open si or is; 0 outside
  auto finish_string = [&] { string.finish(sensitivity, mode, custom_patterns, findings, edits); };
  auto texts = [&]() -> StringTexts& { return phonetic_depth != 0 ? phonetic : string; };
  for (;;) {
    auto event = reader.next();
    if (!event) return fail("couldn't parse spreadsheet XML: ", event.error().text());
    const std::size_t offset = static_cast<std::size_t>(event->raw.data() - xml.data());
    switch (event->kind) {
      case XmlEventKind::end_of_input:
        output.flush(edits, xml.size());
        if (!output.finish()) return std::unexpected(std::string("stopped by the consumer"));
        return {};
      case XmlEventKind::start_tag: {
        texts().close_piece();
        const std::string_view local = formats::xml_local_name(event->name);
        if (local == "rPh" && phonetic_depth == 0) {
          string.cut();
          phonetic_depth = reader.depth();
        } else if (local == "t") {
          inside_t = true;
          t_begin = offset;
          t_tag = event->raw;
        } else if (string_depth == 0 && (local == "si" || local == "is")) {
          string_depth = reader.depth();
        }
        break;
      }
      case XmlEventKind::end_tag:
        texts().close_piece();
        if (event->raw.size() != event->name.size() + 3) {
          edits.push_back(
              {offset, offset + event->raw.size(), "</" + std::string(event->name) + ">"});
        }
        if (formats::xml_local_name(event->name) == "t") {
          inside_t = false;
          if (string_depth == 0 && phonetic_depth == 0) finish_string();
        }
        if (phonetic_depth != 0 && reader.depth() < phonetic_depth) {
          phonetic_depth = 0;
          phonetic.finish(sensitivity, mode, custom_patterns, findings, edits);
        }
        if (string_depth != 0 && reader.depth() < string_depth) {
          string_depth = 0;
          finish_string();
        }
        // Outside every string no later edit lies before this tag.
        if (edits.size() >= edits_per_flush && string_depth == 0 && phonetic_depth == 0 &&
            string.empty() && phonetic.empty()) {
          output.flush(edits, offset);
        }
        break;
      case XmlEventKind::text:
        if (inside_t) {
          if (auto valid = formats::check_utf8(event->raw, offset); !valid) {
            return std::unexpected(valid.error().text());
          }
          texts().add(offset, offset + event->raw.size(), t_begin, t_tag);
          formats::append_line_ends_normalised(texts().joined, event->raw);
        }
        break;
      case XmlEventKind::reference:
        if (inside_t) {
          texts().add(offset, offset + event->raw.size(), t_begin, t_tag);
          if (auto resolved =
                  formats::append_resolved_reference(texts().joined, event->raw, offset);
              !resolved) {
            return std::unexpected(resolved.error().text());
          }
        }
        break;
      case XmlEventKind::cdata:
        if (inside_t) {
          const std::string_view content = event->raw.substr(9, event->raw.size() - 12);
          if (auto valid = formats::check_utf8(content, offset + 9); !valid) {
            return std::unexpected(valid.error().text());
          }
          texts().add(offset, offset + event->raw.size(), t_begin, t_tag);
          formats::append_line_ends_normalised(texts().joined, content);
        }
        break;
      default:
        texts().close_piece();
        break;
    }
  }
}

std::expected<CleanedDocument, std::string> clean_xlsx(
    const std::filesystem::path& path, std::uint8_t sensitivity, core::RedactionMode mode,
    std::span<const core::CustomPattern> custom_patterns) {
  auto source = formats::open_file_source(path);
  if (!source) return fail("couldn't read spreadsheet: ", source.error());
  return clean_archive(std::move(*source), sensitivity, mode, custom_patterns);
}

std::expected<CleanedDocument, std::string> clean_xlsx(
    std::span<const std::uint8_t> bytes, std::uint8_t sensitivity, core::RedactionMode mode,
    std::span<const core::CustomPattern> custom_patterns) {
  return clean_archive(formats::memory_source(bytes), sensitivity, mode, custom_patterns);
}

}  // namespace valdrin::cleaners
