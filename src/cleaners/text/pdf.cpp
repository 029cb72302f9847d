// PDF text extraction on qpdf: every page's content (and the forms it draws,
// each once per page) is replayed with the text state of the redaction walk,
// every shown string is decoded, and the glyphs are gathered into the same
// runs the redaction walk scans, in content order: a run that starts on
// another line follows a line break, one after a word gap on the same line a
// space, one close by (a superscript) nothing. Pages are separated by a blank
// line.
// Tested by src/cleaners/tests/text/pdf_test.cpp.
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "cleaners/pdf/document.hpp"
#include "cleaners/pdf/redact.hpp"
#include "cleaners/pdf/text_decode.hpp"
#include "cleaners/pdf/text_state.hpp"
#include "cleaners/text/document_text.hpp"

namespace valdrin::cleaners {

namespace {

using pdf::ContentObject;
using pdf::Matrix;
using pdf::Operation;
using pdf::TextState;

bool is_space_byte(char c) {
  return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}

class PageText {
 public:
  void add(const pdf::TextRun& run) {
    if (run.text.empty()) return;
    if (!text_.empty()) {
      if (run.opened_by == pdf::RunStep::new_line) {
        if (text_.back() != '\n') text_ += '\n';
      } else if (run.opened_by != pdf::RunStep::adjoining && !is_space_byte(text_.back()) &&
                 !is_space_byte(run.text.front())) {
        text_ += ' ';
      }
    }
    text_ += run.text;
  }

  std::string take() { return std::move(text_); }

 private:
  std::string text_;
};

class Walk {
 public:
  Walk(QPDF& document, PageText& out) : document_(document), out_(out) {}

  // False when the content cannot be parsed; forms nested too deep are not walked.
  bool run(std::string_view content, QPDFObjectHandle resources, TextState state,
           std::uint32_t depth) {
    if (depth > pdf::max_form_depth || unreadable_) return true;
    // One operation at a time: a stream holds many more than its bytes could.
    pdf::ContentReader reader(content);
    Operation operation;
    std::vector<TextState> stack;
    while (reader.next(operation)) step(operation, resources, state, stack, depth);
    if (reader.failed()) return false;
    // Runs end with their stream, as in the redaction walk.
    runs_.end_run(finish());
    return true;
  }

  void set_unreadable(std::string why) {
    if (!unreadable_) unreadable_ = std::move(why);
  }

  void finish_page() { runs_.end_run(finish()); }

  // Why the page, or a form it draws, could not be read in full.
  const std::optional<std::string>& unreadable() const { return unreadable_; }

 private:
  void step(const Operation& operation, QPDFObjectHandle resources, TextState& state,
            std::vector<TextState>& stack, std::uint32_t depth) {
    if (operation.inline_image) return;
    if (pdf::apply_state_operator(operation, state, stack)) return;
    auto show = [&](const pdf::StringTarget& target, const std::string& bytes) {
      pdf::decode_show_text(document_, fonts_, state, resources, bytes, decoded_);
      runs_.add(decoded_, 0, target, finish());
    };
    if (pdf::apply_show_operator(operation, state, show)) return;
    const std::vector<ContentObject>& args = operation.operands;
    if (operation.op == "Do" && !args.empty() && args[0].kind == ContentObject::Kind::name) {
      runs_.end_run(finish());
      draw_form(args[0].bytes, resources, state, depth);
    }
  }

  struct Finish {
    Walk* walk;
    void operator()(const pdf::TextRun& run) const { walk->out_.add(run); }
  };
  Finish finish() { return Finish{this}; }

  void draw_form(const std::string& name, QPDFObjectHandle resources, const TextState& state,
                 std::uint32_t depth) {
    auto form = pdf::resolve_form_xobject(document_, resources, name);
    if (!form || !form->is_form) return;
    if (!visited_.insert(form->id).second) return;
    if (!form->readable) {
      set_unreadable("the content of form " + form->id.unparse(' ') + " cannot be decoded");
      return;
    }
    QPDFObjectHandle form_resources = resources;
    TextState form_state = state;
    try {
      if (QPDFObjectHandle own = form->dictionary.getKey("/Resources"); own.isDictionary()) {
        form_resources = own;
      }
      QPDFObjectHandle matrix = form->dictionary.getKey("/Matrix");
      if (matrix.isArray() && matrix.getArrayNItems() == 6) {
        double m[6] = {};
        bool numbers = true;
        for (int i = 0; i < 6; ++i) {
          QPDFObjectHandle item = matrix.getArrayItem(i);
          if (!item.isNumber())
            numbers = false;
          else
            m[i] = item.getNumericValue();
        }
        if (numbers) {
          form_state.ctm =
              pdf::concat_matrix(Matrix{m[0], m[1], m[2], m[3], m[4], m[5]}, state.ctm);
        }
      }
    } catch (const std::exception&) {
      // a damaged form dictionary: draw with what was read
    }
    if (!run(form->content, form_resources, form_state, depth + 1)) {
      set_unreadable("the content of form " + form->id.unparse(' ') + " cannot be parsed");
    }
  }

  QPDF& document_;
  PageText& out_;
  pdf::FontCache fonts_;
  pdf::DecodedRun decoded_;  // the string being shown, its storage reused
  pdf::VisitedForms visited_;
  pdf::RunAssembler runs_;
  std::optional<std::string> unreadable_;
};

}  // namespace

std::expected<std::string, std::string> extract_pdf_text(std::string_view path) {
  auto document = pdf::load_document(std::string(path));
  if (!document) return std::unexpected(document.error().message);
  auto pages = pdf::page_list(**document);
  if (!pages) return std::unexpected(pages.error());
  // A page that cannot be read in full could still show a secret: no text
  // is given that would pass without it.
  auto unreadable_page = [](std::size_t number, std::string_view cause) {
    return std::unexpected("page " + std::to_string(number) + ": " + std::string(cause));
  };
  std::string text;
  for (std::size_t index = 0; index < pages->size(); ++index) {
    const QPDFObjGen page = (*pages)[index];
    if (index > 0) text += "\n\n";
    auto content = pdf::page_content(**document, page);
    if (!content) return unreadable_page(index + 1, content.error());
    PageText page_text;
    Walk walk(**document, page_text);
    try {
      if (!walk.run(*content, pdf::page_resources(**document, page), TextState{}, 0)) {
        walk.set_unreadable("its content cannot be parsed");
      }
    } catch (const std::exception& e) {
      return unreadable_page(index + 1, e.what());
    }
    if (walk.unreadable()) return unreadable_page(index + 1, *walk.unreadable());
    walk.finish_page();
    text += page_text.take();
  }
  return text;
}

}  // namespace valdrin::cleaners
