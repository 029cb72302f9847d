// One scan over a text joined from pieces (the text elements of a paragraph,
// the t texts of a shared string) and its result carried back to the pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "valdrin/core/types.hpp"

namespace valdrin::cleaners {

struct PieceText {
  std::string text;
  // Where the piece's own first byte stands in `text`; npos when a finding
  // covered it.
  std::size_t own_at = std::string::npos;
};

struct JoinedScan {
  std::vector<core::Finding> findings;  // offsets into the joined text
  std::vector<PieceText> pieces;        // one per piece; empty without findings
};

// `ends[i]` is where piece i ends in `joined`; the pieces follow each other
// from offset 0 and may be empty. `cuts` (ascending offsets) stand for
// content a reader sees between two pieces that is not part of the join: each
// stretch between two cuts is scanned on its own, so no finding spans a cut
// and a secret ending at one ends there as at the end of a text; the masks
// are numbered over the whole text. A replacement goes into the piece where
// its finding starts (at the very end of the text: the first piece that ends
// there); the bytes a finding covers are dropped from every piece they lie in.
// Concatenating the pieces' texts gives the sanitised text of `joined`.
[[nodiscard]] JoinedScan scan_joined(std::string_view joined, std::span<const std::size_t> ends,
                                     std::span<const std::size_t> cuts, std::uint8_t sensitivity,
                                     core::RedactionMode mode,
                                     std::span<const core::CustomPattern> custom_patterns);

// Whether a text element holding `text` needs xml:space="preserve" to keep
// its white space at either end.
[[nodiscard]] bool needs_preserve(std::string_view text);

// `tag` is a start tag without its closing ">"; gives it with
// xml:space="preserve", replacing another value of that attribute.
[[nodiscard]] std::string preserving(std::string_view tag);

}  // namespace valdrin::cleaners
