// XLSX/XLSM cleaning without a spreadsheet model: every entry is decompressed,
// checked and compressed again in the input's order; the shared strings and
// worksheets pass through a streaming rewrite that sanitises each text event
// inside a t element (matched by local name) and writes all else as read.
// Tested by src/cleaners/tests/office_clean_xlsx_test.cpp
#include <optional>
#include <string>

#include "cleaners/formats/xml.hpp"
#include "cleaners/formats/zip.hpp"
#include "cleaners/office_clean.hpp"
#include "valdrin/core/sanitize.hpp"

namespace valdrin::cleaners {
namespace {

using formats::XmlEventKind;

// Joins the fixed prefix and the cause into one message and wraps it as the error side of an
// expected, so each failure below is a one-line return.
std::unexpected<std::string> fail(std::string_view prefix, const std::string& cause) {
  return std::unexpected(std::string(prefix) + cause);
}

// Entries are visited and written in input order. Parts chosen by is_rewritten_xlsx_entry are read
// whole and rewritten; all others are copied as they are. Findings from every rewritten part go
// into one list, so the count and leak score cover the whole workbook. The first error from any
// step ends the run.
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
    // Each copy is written with the options taken from its source entry.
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
      // The callback returns false once a write fails, which stops the read loop early; that is
      // why the write error is tested first below, so the cause reported is the write, not the
      // interrupted read.
      auto copied = reader->read_chunks(i, [&](std::span<const std::uint8_t> piece) {
        if (auto written = writer.write(piece); !written) write_error = written.error();
        return !write_error;
      });
      if (write_error) return fail("couldn't rebuild spreadsheet: ", write_error->text());
      if (!copied) return fail("couldn't read spreadsheet: ", copied.error().text());
      continue;
    }
    // Rewritten parts are held in memory in full, unlike copied entries.
    auto data = reader->read(i);
    if (!data) return fail("couldn't read spreadsheet: ", data.error().text());

    std::span<const std::uint8_t> bytes = *data;
    std::string rewritten;
    if (is_rewritten_xlsx_entry(entry.name)) {
      // The decompressed bytes are viewed as text in place, without a copy.
      const std::string_view xml(reinterpret_cast<const char*>(data->data()), data->size());
      auto part = rewrite_xlsx_part(xml, sensitivity, mode, custom_patterns, findings);
      // The rewrite's message already carries its own prefix, so it is passed on unchanged.
      if (!part) return std::unexpected(std::move(part.error()));
      rewritten = std::move(*part);
      // From here bytes points into rewritten, which must stay alive until the write below.
      bytes = {reinterpret_cast<const std::uint8_t*>(rewritten.data()), rewritten.size()};
    }
    if (auto started = writer.start_entry(entry.name, options); !started) {
      return fail("couldn't rebuild spreadsheet: ", started.error().text());
    }
    if (auto written = writer.write(bytes); !written) {
      return fail("couldn't rebuild spreadsheet: ", written.error().text());
    }
  }
  if (auto finished = writer.finish(); !finished) {
    return fail("couldn't rebuild spreadsheet: ", finished.error().text());
  }
  result.findingsCount = findings.size();
  result.leakScore = core::leak_score(findings);
  return result;
}

}  // namespace

// For example, "xl/worksheets/sheet1.xml" matches, and so does a deeper ".xml" path under
// xl/worksheets/. "xl/worksheets/_rels/sheet1.xml.rels" does not, because it ends in ".rels".
bool is_rewritten_xlsx_entry(std::string_view name) {
  return name == "xl/sharedStrings.xml" ||
         (name.starts_with("xl/worksheets/") && name.ends_with(".xml"));
}

std::expected<std::string, std::string> rewrite_xlsx_part(
    std::string_view xml, std::uint8_t sensitivity, core::RedactionMode mode,
    std::span<const core::CustomPattern> custom_patterns, std::vector<core::Finding>& findings) {
  std::string out;
  // The extra sixteenth leaves room for escaping to grow the text. A 16000-byte part reserves
  // 17000.
  out.reserve(xml.size() + xml.size() / 16);
  formats::XmlReader reader(xml);
  // This is a single flag, not a depth count: the first closing t clears it, whatever nesting came
  // before.
  bool inside_t = false;
  for (;;) {
    auto event = reader.next();
    if (!event) return fail("couldn't parse spreadsheet XML: ", event.error().text());
    switch (event->kind) {
      case XmlEventKind::end_of_input:
        return out;
      case XmlEventKind::start_tag:
        // Matching on the local name makes a prefixed element such as x:t count as t too.
        if (formats::xml_local_name(event->name) == "t") inside_t = true;
        break;
      case XmlEventKind::end_tag:
        if (formats::xml_local_name(event->name) == "t") inside_t = false;
        break;
      case XmlEventKind::text:
        if (inside_t) {
          // raw is a view into xml, so the pointer difference gives its position in the part; text
          // starting 120 bytes in gives 120.
          const std::size_t offset = static_cast<std::size_t>(event->raw.data() - xml.data());
          if (auto valid = formats::check_utf8(event->raw, offset); !valid) {
            return std::unexpected(valid.error().text());
          }
          core::SanitizeResult r = core::sanitize(event->raw, sensitivity, mode, custom_patterns);
          findings.insert(findings.end(), std::make_move_iterator(r.findings.begin()),
                          std::make_move_iterator(r.findings.end()));
          // The sanitised text is escaped again because it is written as element text. The
          // continue skips the generic write below, so the original text is not written as well.
          formats::append_xml_escaped(out, r.sanitized);
          continue;
        }
        break;
      default:
        break;
    }
    // Every event other than text inside t is written back as read.
    formats::append_xml_event(out, *event);
  }
}

std::expected<CleanedDocument, std::string> clean_xlsx(
    const std::filesystem::path& path, std::uint8_t sensitivity, core::RedactionMode mode,
    std::span<const core::CustomPattern> custom_patterns) {
  auto source = formats::open_file_source(path);
  // Failing to open the file is reported with the same "couldn't read spreadsheet" prefix as
  // archive read errors.
  if (!source) return fail("couldn't read spreadsheet: ", source.error());
  return clean_archive(std::move(*source), sensitivity, mode, custom_patterns);
}

std::expected<CleanedDocument, std::string> clean_xlsx(
    std::span<const std::uint8_t> bytes, std::uint8_t sensitivity, core::RedactionMode mode,
    std::span<const core::CustomPattern> custom_patterns) {
  return clean_archive(formats::memory_source(bytes), sensitivity, mode, custom_patterns);
}

}  // namespace valdrin::cleaners
