// Tested through src/cleaners/tests/pdf/redact_test.cpp and
// src/cleaners/tests/text/pdf_test.cpp.
#include "cleaners/pdf/text_state.hpp"

#include <algorithm>
#include <cmath>

namespace valdrin::cleaners::pdf {

namespace {

// Run rules, in fractions of the font size (em) or of the font's space width.
// A baseline this far across the line is another baseline; up to the line
// shift it is still the same line (a superscript, a footnote mark), beyond
// it another line.
constexpr double baseline_tolerance = 0.1;
constexpr double line_shift = 0.5;
// Kerning moves back by a little (up to about 0.4 of a space, a tenth of an
// em, in LibreOffice's and Chromium's files); a move back further than this
// starts a new run (overprinting, text drawn out of order).
constexpr double backward_tolerance = 0.5;
// Two baselines this far from parallel are not one line.
constexpr double min_parallel = 0.999;
// A gap wider than this fraction of the space width is a space between
// words. Gaps inside words stay far below it: at most 0.025 of a space in
// LibreOffice Writer's per-glyph TJ arrays, none in Chromium's and cairo's
// per-glyph moves, 0.13 in Ghostscript's letter-spaced (ashow, kshow) text;
// a word gap that is a move or a TJ number, with no space glyph, is about one
// space wide or wider (justified text).
constexpr double space_gap = 0.5;
// For a font without a space glyph or without a width for it (subsets often
// lack one; TeX's T1 fonts have only a visible space at the space's code).
// A quarter em is Times' space and below every other fixture font's (Helvetica
// 0.28, DejaVu 0.32, Latin Modern 0.33, Courier 0.6), so tight TeX glue (0.22 em)
// still reads as a gap.
constexpr double fallback_space = 0.25;
// In a run that draws its own space glyphs, a gap without a glyph breaks a word
// only when the glyph before it and the gap take more room than a drawn space
// and the gap after it do (their origins' distance), by more than this share.
// Letter-spaced text (Ghostscript's xshow with even advances over a
// proportional font) places every glyph, space or letter, at the same pitch
// while its letter gaps reach 1.3 spaces; a word gap that is a move (a font
// change, a tab) adds the glyph before it to a whole word space.
constexpr double letter_pitch_share = 1.1;

double space_of(const GlyphPlace& place) {
  if (place.space_width && *place.space_width > 0) return *place.space_width;
  return fallback_space * place.em;
}

double dot(Point a, Point b) {
  return a.x * b.x + a.y * b.y;
}

bool is_blank(char c) {
  return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}

}  // namespace

RunStep run_step(const GlyphPlace& previous, const GlyphPlace& next) {
  const double em = std::max(previous.em, next.em);
  if (dot(previous.direction, next.direction) < min_parallel) return RunStep::new_line;
  const Point gap{next.origin.x - previous.end.x, next.origin.y - previous.end.y};
  const Point normal{-previous.direction.y, previous.direction.x};
  const double across = std::abs(dot(gap, normal));  // how far the baselines lie apart
  if (across > line_shift * em + 1e-9) return RunStep::new_line;
  // Character spacing counts like any other gap: Ghostscript writes a word
  // space as Tc as readily as tracking.
  const double along = dot(gap, previous.direction);
  // Each side's font would set its own word space: the narrower one decides.
  double space = std::min(space_of(previous), space_of(next));
  if (space <= 0) space = fallback_space * em;
  const bool back = along < -backward_tolerance * em - 1e-9;
  const bool wide = along > space_gap * space;
  if (across > baseline_tolerance * em + 1e-9) {
    return back || wide ? RunStep::same_line : RunStep::adjoining;
  }
  if (back) return RunStep::same_line;
  return wide ? RunStep::spaced : RunStep::joined;
}

bool RunAssembler::add_space(std::string_view next_text) {
  if (run_.text.empty() || is_blank(run_.text.back())) return false;
  if (!next_text.empty() && is_blank(next_text.front())) return false;
  run_.text += ' ';
  return true;
}

void RunAssembler::drop_letter_gaps() {
  if (!space_pitch_) return;
  GlyphStore& glyphs = run_.glyphs;
  std::string& text = run_.text;
  std::vector<std::size_t> cut;  // offsets of the spaces that were letter gaps, ascending
  for (const Gap& gap : gaps_) {
    const std::size_t start = glyphs[gap.glyph].text_start;
    if (gap.glyph > 0 && gap.pitch <= letter_pitch_share * *space_pitch_ && start > 0 &&
        text[start - 1] == ' ') {
      cut.push_back(start - 1);
    }
  }
  if (cut.empty()) return;
  std::string kept;
  kept.reserve(text.size());
  std::size_t at = 0;
  for (std::size_t c : cut) {
    kept.append(text, at, c - at);
    at = c + 1;
  }
  kept.append(text, at);
  auto next_cut = cut.begin();
  std::size_t removed = 0;
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    RunGlyph& glyph = glyphs[i];
    while (next_cut != cut.end() && *next_cut < glyph.text_start) {
      ++removed;
      ++next_cut;
    }
    glyph.text_start -= removed;
  }
  text = std::move(kept);
}

std::optional<Matrix> parse_matrix_operands(std::span<const ContentObject> operands) {
  if (operands.size() != 6) return std::nullopt;
  for (const ContentObject& operand : operands) {
    if (!operand.is_number()) return std::nullopt;
  }
  return Matrix{operands[0].number(), operands[1].number(), operands[2].number(),
                operands[3].number(), operands[4].number(), operands[5].number()};
}

void move_to_next_line(TextState& state, double tx, double ty) {
  state.line_matrix = concat_matrix(Matrix{1, 0, 0, 1, tx, ty}, state.line_matrix);
  state.text_matrix = state.line_matrix;
}

void apply_tj_adjustment(TextState& state, double thousandths) {
  double tx = (thousandths / -1000) * state.font_size * state.horizontal_scale;
  // [1 0 0 1 tx 0] applied before the text matrix: only its origin moves.
  state.text_matrix.e += tx * state.text_matrix.a;
  state.text_matrix.f += tx * state.text_matrix.b;
}

bool apply_state_operator(const Operation& operation, TextState& state,
                          std::vector<TextState>& stack) {
  const std::string& op = operation.op;
  const std::vector<ContentObject>& args = operation.operands;
  auto first_number = [&]() -> std::optional<double> {
    if (args.empty() || !args[0].is_number()) return std::nullopt;
    return args[0].number();
  };
  if (op == "q") {
    stack.push_back(state);
  } else if (op == "Q") {
    if (!stack.empty()) {
      state = std::move(stack.back());
      stack.pop_back();
    }
  } else if (op == "cm") {
    if (auto m = parse_matrix_operands(args)) state.ctm = concat_matrix(*m, state.ctm);
  } else if (op == "BT") {
    state.text_matrix = Matrix{};
    state.line_matrix = Matrix{};
  } else if (op == "Tf") {
    if (args.size() == 2) {
      if (args[0].kind == ContentObject::Kind::name) state.font_name = args[0].bytes;
      if (args[1].is_number()) state.font_size = args[1].number();
    }
  } else if (op == "Tc") {
    if (auto n = first_number()) state.char_spacing = *n;
  } else if (op == "Tw") {
    if (auto n = first_number()) state.word_spacing = *n;
  } else if (op == "Tz") {
    if (auto n = first_number()) state.horizontal_scale = *n / 100;
  } else if (op == "TL") {
    if (auto n = first_number()) state.leading = *n;
  } else if (op == "Ts") {
    if (auto n = first_number()) state.rise = *n;
  } else if (op == "Td" || op == "TD") {
    if (args.size() == 2) {
      double tx = args[0].number();  // a non-number counts as 0
      double ty = args[1].number();
      if (op == "TD") state.leading = -ty;
      move_to_next_line(state, tx, ty);
    }
  } else if (op == "T*") {
    move_to_next_line(state, 0, -state.leading);
  } else if (op == "Tm") {
    if (auto m = parse_matrix_operands(args)) {
      state.text_matrix = *m;
      state.line_matrix = *m;
    }
  } else {
    return false;
  }
  return true;
}

}  // namespace valdrin::cleaners::pdf
