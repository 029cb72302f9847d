// The replay of a content stream's text state, shared by the redaction walk
// and text extraction so that both see every glyph in the same place and the
// same words: the state operators change the state, every string a show
// operator displays is handed on, with its place in the operation, at the
// moment it is shown, and consecutive glyphs on one line are assembled into
// runs, whatever operations and strings carry them.
// Tested through src/cleaners/tests/pdf/redact_test.cpp and
// src/cleaners/tests/text/pdf_test.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "cleaners/pdf/content.hpp"
#include "cleaners/pdf/text_decode.hpp"

namespace valdrin::cleaners::pdf {

// Where a shown string sits in its operation: operand 0 (Tj, ', an array
// element of TJ) or operand 2 (").
struct StringTarget {
  std::size_t operand_index = 0;
  std::optional<std::size_t> element_index;  // TJ array elements only
};

// Exactly six numbers a b c d e f; anything else gives nothing.
[[nodiscard]] std::optional<Matrix> parse_matrix_operands(std::span<const ContentObject> operands);

// q Q cm BT Tf Tc Tw Tz TL Ts Td TD T* Tm. False, with nothing changed, for
// any other operator. Operands of the wrong kind leave the state alone.
bool apply_state_operator(const Operation& operation, TextState& state,
                          std::vector<TextState>& stack);

// Starts the next line, offset by (tx, ty) from the start of this one.
void move_to_next_line(TextState& state, double tx, double ty);

// A number inside a TJ array: moves the text matrix back by thousandths of
// the font size.
void apply_tj_adjustment(TextState& state, double thousandths);

// Tj ' " TJ: makes the operator's moves and calls show(target, bytes) for
// each string it displays, in order. False for any other operator.
template <class Show>
bool apply_show_operator(const Operation& operation, TextState& state, Show&& show) {
  const std::string& op = operation.op;
  const std::vector<ContentObject>& args = operation.operands;
  auto show_operand = [&](std::size_t index) {
    if (args.size() > index && args[index].kind == ContentObject::Kind::string) {
      show(StringTarget{index, std::nullopt}, args[index].bytes);
    }
  };
  if (op == "Tj") {
    show_operand(0);
  } else if (op == "'") {
    move_to_next_line(state, 0, -state.leading);
    show_operand(0);
  } else if (op == "\"") {
    if (args.size() == 3) {
      if (args[0].is_number()) state.word_spacing = args[0].number();
      if (args[1].is_number()) state.char_spacing = args[1].number();
      move_to_next_line(state, 0, -state.leading);
      show_operand(2);
    }
  } else if (op == "TJ") {
    if (!args.empty() && args[0].kind == ContentObject::Kind::array) {
      const auto& items = args[0].items;
      for (std::size_t k = 0; k < items.size(); ++k) {
        if (items[k].is_number()) {
          apply_tj_adjustment(state, items[k].number());
        } else if (items[k].kind == ContentObject::Kind::string) {
          show(StringTarget{0, k}, items[k].bytes);
        }
      }
    }
  } else {
    return false;
  }
  return true;
}

// How a glyph follows the one shown before it.
enum class RunStep {
  joined,     // it continues the run where the previous glyph ended
  spaced,     // it continues the run after a gap as wide as a space
  adjoining,  // it starts a new run close by (a raised or lowered baseline, another stream)
  same_line,  // it starts a new run on the line after a word gap or a move back
  new_line,   // it starts a new run on another line or in another direction
};

// Where one glyph sits: its baseline start and the end of its width (rise
// included), the baseline's direction, the font size across it and the font's
// space width (none when the font has no space), all in the same space.
struct GlyphPlace {
  Point origin;
  Point end;
  Point direction{1, 0};
  double em = 0;
  std::optional<double> space_width;
};

[[nodiscard]] RunStep run_step(const GlyphPlace& previous, const GlyphPlace& next);

// One glyph of a run: where its text lies in the run's text and which string
// element shows it. Kept small, since one run can hold as many glyphs as its
// content has bytes: the glyph's box is measured again, when a finding covers
// it, from the operation and the byte that show it.
struct RunGlyph {
  std::size_t text_start = 0;  // in the run's text
  std::size_t operation_index = 0;
  std::size_t byte_start = 0;  // in the shown string
  std::uint32_t text_len = 0;  // one code's text, far below 4 GiB
  // 0: operand 0, 1: operand 2, k + 2: element k of a TJ array.
  std::uint32_t target_code = 0;

  [[nodiscard]] StringTarget target() const {
    if (target_code >= 2) return StringTarget{0, std::size_t{target_code - 2}};
    return StringTarget{target_code == 1 ? std::size_t{2} : std::size_t{0}, std::nullopt};
  }
};

// A run's glyphs in chunks of fixed size: a long run grows without copying
// what it holds, so it never needs twice its room.
class GlyphStore {
 public:
  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] bool empty() const { return size_ == 0; }
  RunGlyph& operator[](std::size_t i) { return chunks_[i >> chunk_shift][i & chunk_mask]; }
  const RunGlyph& operator[](std::size_t i) const {
    return chunks_[i >> chunk_shift][i & chunk_mask];
  }
  RunGlyph& emplace_back() {
    if ((size_ >> chunk_shift) == chunks_.size()) {
      chunks_.push_back(std::make_unique<RunGlyph[]>(std::size_t{1} << chunk_shift));
    }
    RunGlyph& added = (*this)[size_++];
    added = RunGlyph{};
    return added;
  }
  // Keeps the first chunk for the next run; a long run's others are given back.
  void clear() {
    size_ = 0;
    if (chunks_.size() > 1) chunks_.resize(1);
  }

 private:
  static constexpr std::size_t chunk_shift = 12;
  static constexpr std::size_t chunk_mask = (std::size_t{1} << chunk_shift) - 1;
  std::vector<std::unique_ptr<RunGlyph[]>> chunks_;
  std::size_t size_ = 0;
};

struct TextRun {
  std::string text;  // the glyphs' texts, with one space at each wide gap
  GlyphStore glyphs;
  RunStep opened_by = RunStep::new_line;  // how its first glyph followed the glyph before
};

// Gathers shown glyphs into runs: a run is what the page shows as one piece of
// a line of text, continued while each glyph starts about where the one
// before it ended.
class RunAssembler {
 public:
  // Adds the glyphs of one shown string. Whenever a glyph does not continue
  // the current run, that run is handed to finish(const TextRun&) first.
  template <class Finish>
  void add(const DecodedRun& decoded, std::size_t operation_index, const StringTarget& target,
           Finish&& finish) {
    // Inside one string every glyph starts exactly where the one before it
    // ended, and all else run_step reads is the string's: one answer serves
    // every such step.
    std::optional<RunStep> inner_step;
    bool first = true;
    for (const GlyphBox& glyph : decoded.glyphs) {
      RunStep step;
      if (!first && glyph.origin.x - last_.end.x == 0 && glyph.origin.y - last_.end.y == 0) {
        if (!inner_step) {
          inner_step = run_step(last_, GlyphPlace{glyph.origin, glyph.end, decoded.direction,
                                                  decoded.em, decoded.space_width});
        }
        step = *inner_step;
      } else {
        GlyphPlace place{glyph.origin, glyph.end, decoded.direction, decoded.em,
                         decoded.space_width};
        step = has_last_ ? run_step(last_, place) : RunStep::new_line;
      }
      if (break_next_ && step == RunStep::joined) step = RunStep::adjoining;
      if (break_next_ && step == RunStep::spaced) step = RunStep::same_line;
      break_next_ = false;
      std::string_view text =
          std::string_view(decoded.text).substr(glyph.text_start, glyph.text_len);
      const bool blank = text.size() == 1 && text[0] == ' ';
      if (step != RunStep::joined && step != RunStep::spaced) {
        if (!run_.glyphs.empty()) finish_run(finish);
        run_.opened_by = step;
        direction_ = decoded.direction;
      } else {
        // What the letter gaps are judged by is measured as the glyphs come:
        // the run keeps no places.
        if (step == RunStep::spaced && add_space(text)) {
          gaps_.push_back(Gap{run_.glyphs.size(), pitch_to(glyph.origin)});
        }
        if (last_blank_ && !blank) {
          const double room = pitch_to(glyph.origin);
          if (room > 0 && (!space_pitch_ || room < *space_pitch_)) space_pitch_ = room;
        }
      }
      if (blank) drawn_space_ = true;
      last_blank_ = blank;
      RunGlyph& added = run_.glyphs.emplace_back();
      added.text_start = run_.text.size();
      added.operation_index = operation_index;
      added.byte_start = glyph.byte_start;
      added.text_len = static_cast<std::uint32_t>(text.size());
      added.target_code = target.element_index
                              ? static_cast<std::uint32_t>(*target.element_index + 2)
                              : (target.operand_index == 2 ? 1u : 0u);
      run_.text += text;
      if (first) {
        last_ =
            GlyphPlace{glyph.origin, glyph.end, decoded.direction, decoded.em, decoded.space_width};
      } else {
        last_.origin = glyph.origin;
        last_.end = glyph.end;
      }
      has_last_ = true;
      first = false;
    }
  }

  // The operation that showed the current run's first glyph, if it has one.
  [[nodiscard]] std::optional<std::size_t> first_operation() const {
    if (run_.glyphs.empty()) return std::nullopt;
    return run_.glyphs[0].operation_index;
  }

  // Hands on the current run, if any; the next glyph starts a new run.
  template <class Finish>
  void end_run(Finish&& finish) {
    if (!run_.glyphs.empty()) finish_run(finish);
    break_next_ = true;
  }

 private:
  // True when it added one.
  bool add_space(std::string_view next_text);
  // From the last glyph's origin to `origin`, along the run's direction.
  [[nodiscard]] double pitch_to(Point origin) const {
    return (origin.x - last_.origin.x) * direction_.x + (origin.y - last_.origin.y) * direction_.y;
  }
  // In a run that draws its own spaces, takes out the spaces added at gaps
  // that are letter spacing rather than word gaps.
  void drop_letter_gaps();
  // Hands on the run and empties it, keeping its buffers for the next one.
  template <class Finish>
  void finish_run(Finish& finish) {
    if (drawn_space_ && !gaps_.empty()) drop_letter_gaps();
    finish(std::as_const(run_));
    run_.text.clear();
    run_.glyphs.clear();
    gaps_.clear();
    drawn_space_ = false;
    space_pitch_.reset();
  }

  TextRun run_;
  struct Gap {
    std::size_t glyph;  // before which a space was added at a gap
    double pitch;       // from the glyph before it, origin to origin
  };
  std::vector<Gap> gaps_;
  bool drawn_space_ = false;
  bool last_blank_ = false;  // the last glyph drew a space
  // The narrowest room a drawn space takes before the next word.
  std::optional<double> space_pitch_;
  Point direction_{1, 0};  // of the run's first glyph
  bool has_last_ = false;
  bool break_next_ = false;
  GlyphPlace last_;
};

}  // namespace valdrin::cleaners::pdf
