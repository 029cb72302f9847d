// PDF text extraction on qpdf: every page's content (and the forms it draws,
// each once per page) is replayed with the text state of the redaction walk,
// every shown string is decoded with its glyph boxes, and the glyphs are laid
// out in content order: a line break where the baseline moves off the line,
// a space where the gap to the previous glyph is wider than a fraction of the
// font size. Pages are separated by a blank line.
// Tested by src/cleaners/tests/document_text_pdf_test.cpp.
#include <cmath>
#include <vector>

#include "cleaners/document_text.hpp"
#include "cleaners/pdf_document.hpp"
#include "cleaners/pdf_redact.hpp"
#include "cleaners/pdf_text_decode.hpp"
#include "cleaners/pdf_text_state.hpp"

namespace valdrin::cleaners {

namespace {

using pdf::ContentObject;
using pdf::Matrix;
using pdf::Operation;
using pdf::Point;
using pdf::TextState;

// A gap wider than this fraction of the font size is a space between words.
constexpr double word_gap = 0.2;
// A baseline further than this fraction of the font size off the line starts a new line.
constexpr double line_shift = 0.5;
// Moving back by more than this fraction of the font size separates words too.
constexpr double backward_gap = 0.5;

Point minus(Point a, Point b) {
  return Point{a.x - b.x, a.y - b.y};
}
Point plus(Point a, Point b) {
  return Point{a.x + b.x, a.y + b.y};
}
Point scaled(Point a, double k) {
  return Point{a.x * k, a.y * k};
}
double dot(Point a, Point b) {
  return a.x * b.x + a.y * b.y;
}
double length(Point a) {
  return std::hypot(a.x, a.y);
}

bool is_space_byte(char c) {
  return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}

class PageText {
 public:
  void add(const pdf::GlyphBox& glyph, std::string_view text) {
    if (text.empty()) return;
    Point width = minus(glyph.corners[1], glyph.corners[0]);
    Point height = minus(glyph.corners[3], glyph.corners[0]);
    Point baseline = plus(glyph.corners[0], scaled(height, 0.25));
    double size = length(height);
    if (has_previous_) {
      double reference = std::max(size, previous_size_);
      Point offset = minus(baseline, previous_baseline_);
      Point gap = minus(baseline, plus(previous_baseline_, previous_width_));
      bool new_line = std::abs(dot(offset, previous_normal_)) > line_shift * reference;
      double along = dot(gap, previous_direction_);
      if (new_line) {
        if (!text_.empty() && text_.back() != '\n') text_ += '\n';
      } else if (along > word_gap * reference ||
                 along < -backward_gap * reference - length(previous_width_)) {
        if (!text_.empty() && !is_space_byte(text_.back()) && !is_space_byte(text.front())) {
          text_ += ' ';
        }
      }
    }
    text_ += text;
    has_previous_ = true;
    previous_baseline_ = baseline;
    previous_width_ = width;
    previous_size_ = size;
    // The line's direction from the glyph's advance, else from its height.
    if (double w = length(width); w > 0) {
      previous_direction_ = scaled(width, 1 / w);
      previous_normal_ = Point{-previous_direction_.y, previous_direction_.x};
    } else if (size > 0) {
      previous_normal_ = scaled(height, 1 / size);
      previous_direction_ = Point{previous_normal_.y, -previous_normal_.x};
    } else {
      previous_direction_ = Point{1, 0};
      previous_normal_ = Point{0, 1};
    }
  }

  std::string take() { return std::move(text_); }

 private:
  std::string text_;
  bool has_previous_ = false;
  Point previous_baseline_;
  Point previous_width_;
  Point previous_direction_{1, 0};
  Point previous_normal_{0, 1};
  double previous_size_ = 0;
};

class Walk {
 public:
  Walk(QPDF& document, PageText& out) : document_(document), out_(out) {}

  void run(std::string_view content, QPDFObjectHandle resources, TextState state,
           std::uint32_t depth) {
    if (depth > pdf::max_form_depth) return;
    auto operations = pdf::parse_content_stream(content);
    if (!operations) return;
    std::vector<TextState> stack;
    for (const Operation& operation : *operations) step(operation, resources, state, stack, depth);
  }

 private:
  void step(const Operation& operation, QPDFObjectHandle resources, TextState& state,
            std::vector<TextState>& stack, std::uint32_t depth) {
    if (operation.inline_image) return;
    if (pdf::apply_state_operator(operation, state, stack)) return;
    auto show = [&](const pdf::StringTarget&, const std::string& bytes) {
      pdf::DecodedRun run = pdf::decode_show_text(document_, fonts_, state, resources, bytes);
      for (const pdf::GlyphBox& glyph : run.glyphs) {
        out_.add(glyph, std::string_view(run.text).substr(glyph.text_start, glyph.text_len));
      }
    };
    if (pdf::apply_show_operator(operation, state, show)) return;
    const std::vector<ContentObject>& args = operation.operands;
    if (operation.op == "Do" && !args.empty() && args[0].kind == ContentObject::Kind::name) {
      draw_form(args[0].bytes, resources, state, depth);
    }
  }

  void draw_form(const std::string& name, QPDFObjectHandle resources, const TextState& state,
                 std::uint32_t depth) {
    auto form = pdf::resolve_form_xobject(document_, resources, name);
    if (!form || !form->is_form) return;
    if (!visited_.insert(form->id).second) return;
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
    run(form->content, form_resources, form_state, depth + 1);
  }

  QPDF& document_;
  PageText& out_;
  pdf::FontCache fonts_;
  pdf::VisitedForms visited_;
};

}  // namespace

std::expected<std::string, std::string> extract_pdf_text(std::string_view path) {
  auto document = pdf::load_document(std::string(path));
  if (!document) return std::unexpected(document.error().message);
  auto pages = pdf::page_list(**document);
  if (!pages) return std::unexpected(pages.error());
  std::string text;
  bool first = true;
  for (QPDFObjGen page : *pages) {
    if (!first) text += "\n\n";
    first = false;
    auto content = pdf::page_content(**document, page);
    if (!content) continue;  // an unreadable page shows no text
    PageText page_text;
    try {
      Walk walk(**document, page_text);
      walk.run(*content, pdf::page_resources(**document, page), TextState{}, 0);
    } catch (const std::exception&) {
      // qpdf can still throw on damaged objects met late; keep the text so far
    }
    text += page_text.take();
  }
  return text;
}

}  // namespace valdrin::cleaners
