// The joined scan: scan once, cut into plain pieces and replacements, then
// hand each plain byte back to the piece it came from. Pieces are walked
// forward only, so the cost is linear in the text and the number of pieces.
// Tested through src/cleaners/tests/office/docx_test.cpp and
// office/xlsx_test.cpp.
#include "cleaners/office/text_join.hpp"

#include <algorithm>

#include "valdrin/core/sanitize.hpp"

namespace valdrin::cleaners {

JoinedScan scan_joined(std::string_view joined, std::span<const std::size_t> ends,
                       std::uint8_t sensitivity, core::RedactionMode mode,
                       std::span<const core::CustomPattern> custom_patterns) {
  JoinedScan out;
  out.findings = core::scan(joined, sensitivity, custom_patterns);
  if (out.findings.empty() || ends.empty()) return out;
  const std::vector<core::Segment> segments = core::build_segments(joined, out.findings, mode);
  out.pieces.resize(ends.size());
  std::size_t piece = 0;
  std::size_t cursor = 0;
  std::size_t finding = 0;
  for (const core::Segment& segment : segments) {
    if (segment.redacted) {
      const std::size_t start = out.findings[finding].start;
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
      if (p.own_at == std::string::npos && cursor == own_begin) p.own_at = p.text.size();
      p.text.append(joined, cursor, stop - cursor);
      cursor = stop;
    }
  }
  return out;
}

}  // namespace valdrin::cleaners
