// The replay of a content stream's text state, shared by the redaction walk
// and text extraction so that both see every glyph in the same place: the
// state operators change the state, and every string a show operator displays
// is handed on, with its place in the operation, at the moment it is shown.
// Tested through src/cleaners/tests/pdf_redact_test.cpp and
// src/cleaners/tests/document_text_pdf_test.cpp.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cleaners/pdf_content.hpp"
#include "cleaners/pdf_text_decode.hpp"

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

}  // namespace valdrin::cleaners::pdf
