// The joined scan: scan once (once per stretch between cuts), cut into plain pieces and
// replacements, then hand each plain byte back to the piece it came from. Pieces are walked forward
// only, so the cost is linear in the text and the number of pieces. Tested through
// src/cleaners/tests/office/docx_test.cpp and office/xlsx_test.cpp.
#include "cleaners/office/text_join.hpp"

#include <algorithm>

#include "valdrin/core/sanitize.hpp"

namespace valdrin::cleaners {
namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

// True only for non-empty text that starts or ends with a space, tab, CR or LF.
bool needs_preserve(std::string_view text) {
  return !text.empty() && (is_space(text.front()) || is_space(text.back()));
}

// Returns the tag with xml:space set to preserve: an existing attribute gets its quoted value
// replaced, otherwise a new attribute is inserted after the element name.
std::string preserving(std::string_view tag) {
  // Only a match preceded by white space counts, so a longer attribute name ending in xml:space is
  // passed over.
  std::size_t at = tag.find("xml:space");
  while (at != std::string_view::npos && !is_space(tag[at - 1])) at = tag.find("xml:space", at + 1);
  if (at != std::string_view::npos) {
    const std::size_t open = tag.find_first_of("\"'", at);
    const std::size_t close = open == std::string_view::npos ? open : tag.find(tag[open], open + 1);
    // With no closing quote the attribute is left as read and a new one is inserted below.
    if (close != std::string_view::npos) {
      return std::string(tag.substr(0, open + 1)) + "preserve" + std::string(tag.substr(close));
    }
  }
  // The name ends at white space or '/', so "<w:t" becomes "<w:t xml:space=\"preserve\"".
  std::size_t name_end = 1;
  while (name_end < tag.size() && !is_space(tag[name_end]) && tag[name_end] != '/') ++name_end;
  return std::string(tag.substr(0, name_end)) + " xml:space=\"preserve\"" +
         std::string(tag.substr(name_end));
}

JoinedScan scan_joined(std::string_view joined, std::span<const std::size_t> ends,
                       std::span<const std::size_t> cuts, std::uint8_t sensitivity,
                       core::RedactionMode mode,
                       std::span<const core::CustomPattern> custom_patterns) {
  JoinedScan out;
  // Without cuts the paragraph is scanned once; otherwise each stretch between cuts is scanned
  // alone and its finding offsets are shifted back into joined.
  if (cuts.empty()) {
    out.findings = core::scan(joined, sensitivity, custom_patterns);
  } else {
    std::size_t from = 0;
    for (std::size_t i = 0; i <= cuts.size(); ++i) {
      const std::size_t to = i == cuts.size() ? joined.size() : std::min(cuts[i], joined.size());
      // Duplicate or past-the-end cuts give empty stretches, which are skipped.
      if (to <= from) continue;
      for (core::Finding& f :
           core::scan(joined.substr(from, to - from), sensitivity, custom_patterns)) {
        f.start += from;
        f.end += from;
        out.findings.push_back(std::move(f));
      }
      from = to;
    }
  }
  if (out.findings.empty() || ends.empty()) return out;
  const std::vector<core::Segment> segments = core::build_segments(joined, out.findings, mode);
  out.pieces.resize(ends.size());
  std::size_t piece = 0;
  std::size_t cursor = 0;
  std::size_t finding = 0;
  // Each redacted segment is taken to belong to the next finding in order, and cursor follows the
  // joined offset.
  for (const core::Segment& segment : segments) {
    if (segment.redacted) {
      const std::size_t start = out.findings[finding].start;
      // A replacement goes to the piece holding its finding's first byte: with ends {3, 7}, a
      // start of 3 lands in piece 1; a start at the very end falls back to lower_bound.
      auto host = std::upper_bound(ends.begin(), ends.end(), start);
      if (host == ends.end()) host = std::lower_bound(ends.begin(), ends.end(), start);
      out.pieces[static_cast<std::size_t>(host - ends.begin())].text += segment.text;
      cursor = out.findings[finding].end;
      ++finding;
      continue;
    }
    const std::size_t to = cursor + segment.text.size();
    while (cursor < to) {
      while (ends[piece] <= cursor) ++piece;
      const std::size_t stop = std::min(to, ends[piece]);
      PieceText& p = out.pieces[piece];
      const std::size_t own_begin = piece == 0 ? 0 : ends[piece - 1];
      // own_at records where this piece's own first byte lands in its new text; it stays npos when
      // a replacement covered that byte.
      if (p.own_at == std::string::npos && cursor == own_begin) p.own_at = p.text.size();
      p.text.append(joined, cursor, stop - cursor);
      cursor = stop;
    }
  }
  return out;
}

}  // namespace valdrin::cleaners
