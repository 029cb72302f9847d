// Redaction of one content stream: replay the text and transformation
// operators, decode every shown string, scan each run of glyphs that the page
// shows as one piece of a line, remove the glyphs that show a finding (their
// advance is kept, so nothing else moves) and cover them with black boxes;
// Form XObjects drawn with Do are walked the same way, each once per document.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cleaners/pdf/content.hpp"
#include "cleaners/pdf/qpdf.hpp"
#include "cleaners/pdf/text_decode.hpp"
#include "cleaners/pdf/text_state.hpp"
#include "valdrin/core/types.hpp"

namespace valdrin::cleaners::pdf {

// Forms nested deeper than this below a page are not walked.
inline constexpr std::uint32_t max_form_depth = 8;

// The working record of one page, shared with the forms walked for it.
struct RedactionContext {
  std::vector<core::Finding> findings;  // offsets refer to each finding's own run
  QPDF& document;
  std::span<const core::CustomPattern> custom_patterns;
  FontCache font_cache;
  bool changed = false;
  std::uint8_t sensitivity = 0;
  // Why a form drawn for the page could not be read, when one could not: the
  // page is then not cleaned.
  std::optional<std::string> unreadable;
  // Glyphs looked at to find the glyphs of the findings, for tests of growth.
  std::uint64_t glyphs_examined = 0;
};

// The quadrilateral of the glyphs, following their text's transform.
struct RedactionBox {
  std::array<Point, 4> corners;  // in the space in which the stream begins
};

// One glyph to take out of its string; `adjustment` is the TJ number that
// keeps its advance.
struct GlyphBlank {
  StringTarget target;
  std::size_t operation_index = 0;
  std::size_t byte_start = 0;
  std::size_t byte_len = 0;
  double adjustment = 0;
};

struct FormXObject {
  std::string content;  // decoded; empty unless is_form and readable
  QPDFObjectHandle dictionary;
  QPDFObjGen id;
  bool is_form = false;
  bool readable = true;  // false: a form that cannot be read or decoded in full
};

using VisitedForms = std::set<QPDFObjGen>;

struct ChangedStream {
  QPDFObjGen id;
  std::string content;
};

// The new content, or nothing when the stream is nested too deep or cannot be
// parsed (the caller then leaves it as it is; what the operations before the
// damage added to the context stays there). Adds to the context's findings,
// font cache and `changed`, to `visited_forms` and, for every form whose
// content it changed, to `changed_streams`; a form drawn here that cannot be
// decoded or parsed sets the context's `unreadable`.
[[nodiscard]] std::optional<std::string> redact_content_stream(
    RedactionContext& context, std::string_view content, QPDFObjectHandle resources,
    std::uint32_t depth, VisitedForms& visited_forms, std::vector<ChangedStream>& changed_streams);

// Scans the run's text and, for each finding that glyphs show, appends the
// glyphs it covers to `covered` (their advances left to be measured) and the
// new end of `covered` to `box_ends`; every finding goes into the context.
void redact_text_run(RedactionContext& context, const TextRun& run,
                     std::vector<GlyphBlank>& covered, std::vector<std::size_t>& box_ends);

// The XObject that `resources` maps `name` to, when it is an indirect stream.
[[nodiscard]] std::optional<FormXObject> resolve_form_xobject(QPDF& document,
                                                              QPDFObjectHandle resources,
                                                              const std::string& name);

}  // namespace valdrin::cleaners::pdf
