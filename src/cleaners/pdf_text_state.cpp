// Tested through src/cleaners/tests/pdf_redact_test.cpp and
// src/cleaners/tests/document_text_pdf_test.cpp.
#include "cleaners/pdf_text_state.hpp"

namespace valdrin::cleaners::pdf {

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
  state.text_matrix = concat_matrix(Matrix{1, 0, 0, 1, tx, 0}, state.text_matrix);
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
