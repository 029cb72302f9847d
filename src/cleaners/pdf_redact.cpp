// Content-stream redaction: one pass over the parsed operations replays the
// text state (with a q/Q stack of whole states), decodes and scans each shown
// string, and queues string edits and boxes; then the edits are applied, the
// boxes are mapped back through the inverse of the final ctm and appended as
// filled rectangles, and the operations are encoded again.
// Tested by src/cleaners/tests/pdf_redact_test.cpp.
#include "cleaners/pdf_redact.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <qpdf/Buffer.hh>

#include "valdrin/core/sanitize.hpp"

namespace valdrin::cleaners::pdf {

namespace {

// Below this size the final ctm is taken as not invertible.
constexpr double min_determinant = 1e-12;

float nearest_float(double value) {
  if (std::isnan(value)) return 0.0f;
  constexpr double max = std::numeric_limits<float>::max();
  return static_cast<float>(std::clamp(value, -max, max));
}

Matrix inverse(const Matrix& m) {
  double det = m.a * m.d - m.b * m.c;
  if (std::abs(det) < min_determinant) return Matrix{};
  return Matrix{m.d / det,
                -m.b / det,
                -m.c / det,
                m.a / det,
                (m.c * m.f - m.d * m.e) / det,
                (m.b * m.e - m.a * m.f) / det};
}

ContentObject* edit_target(std::vector<Operation>& operations, const StringEdit& edit) {
  if (edit.operation_index >= operations.size()) return nullptr;
  std::vector<ContentObject>& operands = operations[edit.operation_index].operands;
  ContentObject* object = nullptr;
  if (edit.target.element_index) {
    if (operands.empty() || operands[0].kind != ContentObject::Kind::array) return nullptr;
    auto& items = operands[0].items;
    if (items.size() <= *edit.target.element_index) return nullptr;
    object = &items[*edit.target.element_index];
  } else {
    if (operands.size() <= edit.target.operand_index) return nullptr;
    object = &operands[edit.target.operand_index];
  }
  return object->kind == ContentObject::Kind::string ? object : nullptr;
}

Operation plain(std::string op, std::vector<ContentObject> operands = {}) {
  return Operation{std::move(op), std::move(operands), std::nullopt};
}

class Walk {
 public:
  Walk(RedactionContext& context, QPDFObjectHandle resources, std::uint32_t depth,
       VisitedForms& visited_forms, std::vector<ChangedStream>& changed_streams)
      : context_(context),
        resources_(resources),
        depth_(depth),
        visited_forms_(visited_forms),
        changed_streams_(changed_streams) {}

  std::string run(std::vector<Operation> operations) {
    for (std::size_t i = 0; i < operations.size(); ++i) step(operations[i], i);
    apply_edits(operations);
    append_boxes(operations);
    return encode_operations(operations);
  }

 private:
  void step(const Operation& operation, std::size_t index) {
    if (operation.inline_image) return;
    if (apply_state_operator(operation, state_, stack_)) return;
    if (apply_show_operator(operation, state_,
                            [&](const StringTarget& target, const std::string& bytes) {
                              show(index, target, bytes);
                            })) {
      return;
    }
    const std::vector<ContentObject>& args = operation.operands;
    if (operation.op == "Do" && !args.empty() && args[0].kind == ContentObject::Kind::name) {
      draw_form(args[0].bytes);
    }
  }

  void show(std::size_t index, const StringTarget& target, const std::string& bytes) {
    DecodedRun run =
        decode_show_text(context_.document, context_.font_cache, state_, resources_, bytes);
    if (run.text.empty()) return;
    redact_text_run(context_, run, index, target, boxes_, edits_);
  }

  void draw_form(const std::string& name) {
    auto form = resolve_form_xobject(context_.document, resources_, name);
    if (!form || !form->is_form) return;
    if (!visited_forms_.insert(form->id).second) return;
    if (!form->readable) {
      context_.unreadable = "the content of form " + form->id.unparse(' ') + " cannot be decoded";
      return;
    }
    QPDFObjectHandle form_resources = resources_;
    try {
      if (QPDFObjectHandle own = form->dictionary.getKey("/Resources"); own.isDictionary()) {
        form_resources = own;
      }
    } catch (const std::exception&) {
      // keep the drawing stream's resources
    }
    auto result = redact_content_stream(context_, form->content, form_resources, depth_ + 1,
                                        visited_forms_, changed_streams_);
    if (!result && depth_ + 1 <= max_form_depth) {
      context_.unreadable = "the content of form " + form->id.unparse(' ') + " cannot be parsed";
    }
    if (result && *result != form->content) {
      changed_streams_.push_back(ChangedStream{form->id, std::move(*result)});
    }
  }

  void apply_edits(std::vector<Operation>& operations) {
    for (const StringEdit& edit : edits_) {
      context_.changed = true;
      ContentObject* target = edit_target(operations, edit);
      if (!target) continue;
      std::size_t end = std::min(edit.byte_end, target->bytes.size());
      for (std::size_t i = edit.byte_start; i < end; ++i) target->bytes[i] = ' ';
    }
  }

  void append_boxes(std::vector<Operation>& operations) {
    Matrix back = inverse(state_.ctm);
    for (const RedactionBox& box : boxes_) {
      double x0 = std::numeric_limits<double>::infinity();
      double y0 = x0;
      double x1 = -x0;
      double y1 = -x0;
      for (const Point& corner : box.corners) {
        Point p = apply_matrix(back, corner);
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
      }
      auto real = [](double v) { return ContentObject::make_real(nearest_float(v)); };
      operations.push_back(plain("q"));
      operations.push_back(plain("rg", {real(0), real(0), real(0)}));
      operations.push_back(plain("re", {real(x0), real(y0), real(x1 - x0), real(y1 - y0)}));
      operations.push_back(plain("f"));
      operations.push_back(plain("Q"));
    }
    if (!boxes_.empty()) context_.changed = true;
  }

  RedactionContext& context_;
  QPDFObjectHandle resources_;
  std::uint32_t depth_;
  VisitedForms& visited_forms_;
  std::vector<ChangedStream>& changed_streams_;
  TextState state_;
  std::vector<TextState> stack_;
  std::vector<RedactionBox> boxes_;
  std::vector<StringEdit> edits_;
};

}  // namespace

void redact_text_run(RedactionContext& context, const DecodedRun& run, std::size_t operation_index,
                     const StringTarget& target, std::vector<RedactionBox>& boxes,
                     std::vector<StringEdit>& edits) {
  std::vector<core::Finding> found =
      core::scan(run.text, context.sensitivity, context.custom_patterns);
  for (const core::Finding& finding : found) {
    double x0 = std::numeric_limits<double>::infinity();
    double y0 = x0;
    double x1 = -x0;
    double y1 = -x0;
    std::size_t byte_start = std::numeric_limits<std::size_t>::max();
    std::size_t byte_end = 0;
    bool any = false;
    for (const GlyphBox& glyph : run.glyphs) {
      if (!(glyph.text_start < finding.end && finding.start < glyph.text_start + glyph.text_len)) {
        continue;
      }
      any = true;
      for (const Point& corner : glyph.corners) {
        x0 = std::min(x0, corner.x);
        y0 = std::min(y0, corner.y);
        x1 = std::max(x1, corner.x);
        y1 = std::max(y1, corner.y);
      }
      byte_start = std::min(byte_start, glyph.byte_start);
      byte_end = std::max(byte_end, glyph.byte_start + glyph.byte_len);
    }
    if (!any) continue;
    boxes.push_back(RedactionBox{{Point{x0, y0}, Point{x1, y0}, Point{x1, y1}, Point{x0, y1}}});
    edits.push_back(StringEdit{target, operation_index, byte_start, byte_end});
  }
  context.findings.insert(context.findings.end(), std::make_move_iterator(found.begin()),
                          std::make_move_iterator(found.end()));
}

std::optional<FormXObject> resolve_form_xobject(QPDF& /*document*/, QPDFObjectHandle resources,
                                                const std::string& name) {
  try {
    if (!resources.isDictionary()) return std::nullopt;
    QPDFObjectHandle xobjects = resources.getKey("/XObject");
    if (!xobjects.isDictionary()) return std::nullopt;
    QPDFObjectHandle entry = xobjects.getKey("/" + name);
    if (!entry.isIndirect() || !entry.isStream()) return std::nullopt;
    FormXObject form;
    form.id = entry.getObjGen();
    form.dictionary = entry.getDict();
    QPDFObjectHandle subtype = form.dictionary.getKey("/Subtype");
    form.is_form = subtype.isName() && subtype.getName() == "/Form";
    if (!form.is_form) return form;  // only a form's content is ever walked
    std::shared_ptr<Buffer> data;
    try {
      data = entry.getStreamData(qpdf_dl_specialized);
    } catch (const std::exception&) {
      // Its raw bytes would read as nonsense, not as what a viewer shows.
      form.readable = false;
      return form;
    }
    form.content.assign(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    return form;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::string> redact_content_stream(RedactionContext& context,
                                                 std::string_view content,
                                                 QPDFObjectHandle resources, std::uint32_t depth,
                                                 VisitedForms& visited_forms,
                                                 std::vector<ChangedStream>& changed_streams) {
  if (depth > max_form_depth) return std::nullopt;
  auto operations = parse_content_stream(content);
  if (!operations) return std::nullopt;
  return Walk(context, resources, depth, visited_forms, changed_streams)
      .run(std::move(*operations));
}

}  // namespace valdrin::cleaners::pdf
