// Content-stream redaction: one pass over the parsed operations replays the
// text state (with a q/Q stack of whole states), decodes each shown string,
// gathers the glyphs into runs and scans each run, queueing the glyphs each
// finding covers; the operations, read a second time with the text state
// replayed again, are encoded again: the covered glyphs are measured and taken
// out of their strings (a Tj, ' or " becomes a TJ whose numbers keep the
// removed advances), and a box over each finding's glyphs is mapped back
// through the inverse of the final ctm and appended as a filled shape. Runs
// thus hold only where each glyph's text lies and what shows it.
// Tested by src/cleaners/tests/pdf/redact_test.cpp.
#include "cleaners/pdf/redact.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

#include <qpdf/Buffer.hh>

#include "cleaners/pdf/document.hpp"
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

Operation plain(std::string op, std::vector<ContentObject> operands = {}) {
  return Operation{std::move(op), std::move(operands), std::nullopt};
}

struct Hull {
  double x0, y0, x1, y1;
};

template <class Points>
Hull hull(const Points& points) {
  Hull h{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
         -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  for (const Point& p : points) {
    h.x0 = std::min(h.x0, p.x);
    h.y0 = std::min(h.y0, p.y);
    h.x1 = std::max(h.x1, p.x);
    h.y1 = std::max(h.y1, p.y);
  }
  return h;
}

// Four corners in order whose every side runs along an axis (text turned by
// a quarter turn too).
bool is_upright(const std::array<Point, 4>& c) {
  auto same = [](double u, double v) {
    return std::abs(u - v) <= 1e-6 * std::max({1.0, std::abs(u), std::abs(v)});
  };
  for (std::size_t k = 0; k < 4; ++k) {
    const Point& p = c[k];
    const Point& q = c[(k + 1) % 4];
    if (!same(p.x, q.x) && !same(p.y, q.y)) return false;
  }
  return true;
}

// A TJ array's elements, built so that numbers queued next to each other are
// summed; numbers that stood in the array before stay as they were unless a
// removed glyph's advance is added to them.
class ArrayBuilder {
 public:
  void keep(ContentObject item) {
    items_.push_back(std::move(item));
    ours_ = false;
  }
  void advance(double thousandths) {
    if (!items_.empty() && items_.back().is_number()) {
      double sum = items_.back().number() + thousandths;
      items_.back() = ContentObject::make_real(nearest_float(sum));
    } else {
      items_.push_back(ContentObject::make_real(nearest_float(thousandths)));
    }
    ours_ = true;
  }
  void number(ContentObject item) {
    if (ours_) {
      advance(item.number());
    } else {
      keep(std::move(item));
    }
  }
  // The string's glyphs less the blanked ones, in pieces of the same form.
  void string(const ContentObject& string, std::span<const GlyphBlank> blanks) {
    std::size_t at = 0;
    auto piece = [&](std::size_t end) {
      if (end > at) keep(ContentObject::make_string(string.bytes.substr(at, end - at), string.hex));
    };
    for (const GlyphBlank& blank : blanks) {
      if (blank.byte_start < at || blank.byte_start >= string.bytes.size()) continue;
      piece(blank.byte_start);
      advance(blank.adjustment);
      at = std::min(string.bytes.size(), blank.byte_start + blank.byte_len);
    }
    piece(string.bytes.size());
  }
  ContentObject take() {
    ContentObject array;
    array.kind = ContentObject::Kind::array;
    array.items = std::move(items_);
    return array;
  }

 private:
  std::vector<ContentObject> items_;
  bool ours_ = false;
};

// Takes the blanked glyphs out of one show operation, appending what replaces
// it. A Tj, ' or " becomes the state changes it made and a TJ; an operation
// whose string is not where the blanks say stays as it was.
void take_out_glyphs(Operation operation, std::span<const GlyphBlank> blanks,
                     std::vector<Operation>& out) {
  std::vector<ContentObject>& args = operation.operands;
  if (operation.op == "TJ") {
    if (args.empty() || args[0].kind != ContentObject::Kind::array) {
      out.push_back(std::move(operation));
      return;
    }
    ArrayBuilder array;
    auto next = blanks.begin();
    std::vector<ContentObject>& items = args[0].items;
    for (std::size_t k = 0; k < items.size(); ++k) {
      auto last = next;
      while (last != blanks.end() && last->target.element_index == k) ++last;
      if (items[k].kind == ContentObject::Kind::string && last != next) {
        array.string(items[k], std::span(next, last));
      } else if (items[k].is_number()) {
        array.number(std::move(items[k]));
      } else {
        array.keep(std::move(items[k]));
      }
      next = last;
    }
    args[0] = array.take();
    out.push_back(std::move(operation));
    return;
  }
  const std::size_t index = blanks.front().target.operand_index;
  if (blanks.front().target.element_index || args.size() <= index ||
      args[index].kind != ContentObject::Kind::string) {
    out.push_back(std::move(operation));
    return;
  }
  ArrayBuilder array;
  array.string(args[index], blanks);
  if (operation.op == "'") {
    out.push_back(plain("T*"));
  } else if (operation.op == "\"") {
    if (args[0].is_number()) out.push_back(plain("Tw", {args[0]}));
    if (args[1].is_number()) out.push_back(plain("Tc", {args[1]}));
    out.push_back(plain("T*"));
  }
  out.push_back(plain("TJ", {array.take()}));
}

// Where a covered glyph was drawn, measured again in the write pass.
struct GlyphShape {
  std::array<Point, 4> corners;
  Matrix frame;  // text space to the stream's space when its string began
};

// The smallest quadrilateral with sides along the first glyph's text axes
// that holds all the glyphs; an axis-aligned box when those axes collapse.
RedactionBox glyph_quadrilateral(const std::vector<const GlyphShape*>& glyphs) {
  const Matrix& frame = glyphs.front()->frame;
  const double det = frame.a * frame.d - frame.b * frame.c;
  std::vector<Point> corners;
  corners.reserve(glyphs.size() * 4);
  for (const GlyphShape* glyph : glyphs) {
    corners.insert(corners.end(), glyph->corners.begin(), glyph->corners.end());
  }
  if (std::abs(det) < min_determinant) {
    Hull h = hull(corners);
    return RedactionBox{
        {Point{h.x0, h.y0}, Point{h.x1, h.y0}, Point{h.x1, h.y1}, Point{h.x0, h.y1}}};
  }
  const Matrix to_text = inverse(frame);
  for (Point& p : corners) p = apply_matrix(to_text, p);
  Hull h = hull(corners);
  return RedactionBox{
      {apply_matrix(frame, Point{h.x0, h.y0}), apply_matrix(frame, Point{h.x1, h.y0}),
       apply_matrix(frame, Point{h.x1, h.y1}), apply_matrix(frame, Point{h.x0, h.y1})}};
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

  // The content is read twice, once to walk it and once to write it out
  // without the blanked glyphs: only one operation is held at a time.
  std::optional<std::string> run(std::string_view content) {
    ContentReader reader(content);
    Operation operation;
    while (reader.next(operation)) step(operation, reader.count() - 1);
    if (reader.failed()) return std::nullopt;
    runs_.end_run(finish());
    return write(content);
  }

 private:
  void step(const Operation& operation, std::size_t index) {
    if (operation.inline_image) return;
    // A Q that takes back a state saved before the open run began: the write
    // pass could not replay the run from its start alone.
    if (operation.op == "Q" && stack_.size() <= run_start_.depth) run_start_safe_ = false;
    if (apply_state_operator(operation, state_, stack_)) return;
    before_show_ =
        ShowStart{state_.text_matrix, state_.line_matrix, state_.word_spacing, state_.char_spacing};
    showing_ = index;
    const bool shown = apply_show_operator(
        operation, state_,
        [&](const StringTarget& target, const std::string& bytes) { show(index, target, bytes); });
    showing_.reset();
    if (shown) {
      if (runs_.first_operation() == index) {
        run_start_ = Checkpoint{index, index, state_before_show(), stack_.size()};
        run_start_safe_ = true;
      }
      return;
    }
    const std::vector<ContentObject>& args = operation.operands;
    if (operation.op == "Do" && !args.empty() && args[0].kind == ContentObject::Kind::name) {
      // The form's glyphs are runs of its own stream.
      runs_.end_run(finish());
      draw_form(args[0].bytes);
    }
  }

  struct Finish {
    Walk* walk;
    void operator()(const TextRun& run) const { walk->finish_run(run); }
  };
  Finish finish() { return Finish{this}; }

  // The state before the show operation being walked.
  TextState state_before_show() const {
    TextState state = state_;
    state.text_matrix = before_show_.text_matrix;
    state.line_matrix = before_show_.line_matrix;
    state.word_spacing = before_show_.word_spacing;
    state.char_spacing = before_show_.char_spacing;
    return state;
  }

  // Scans the run; when it has findings, keeps where the write pass can
  // replay it from: the state before the operation that showed its first glyph.
  void finish_run(const TextRun& run) {
    const std::size_t before = covered_.size();
    redact_text_run(context_, run, covered_, box_ends_);
    if (covered_.size() == before) return;
    const std::size_t first = run.glyphs[0].operation_index;
    std::size_t last = first;
    for (std::size_t k = before; k < covered_.size(); ++k) {
      last = std::max(last, covered_[k].operation_index);
    }
    if (showing_ == first) {
      checkpoints_.push_back(Checkpoint{first, last, state_before_show(), stack_.size()});
    } else if (run_start_safe_ && run_start_.first_operation == first) {
      checkpoints_.push_back(run_start_);
      checkpoints_.back().last_operation = last;
    } else {
      replay_whole_ = true;
    }
  }

  void show(std::size_t index, const StringTarget& target, const std::string& bytes) {
    decode_show_text(context_.document, context_.font_cache, state_, resources_, bytes, decoded_);
    runs_.add(decoded_, index, target, finish());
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

  static auto blank_key(const GlyphBlank& b) {
    return std::tuple(b.operation_index, b.target.operand_index, b.target.element_index.value_or(0),
                      b.byte_start);
  }

  // Replays the text state from the stream's start and measures the glyphs
  // of `operation` that blanks_[from, to) name: their advances and shapes.
  // `hidden` states lie on the stack below `stack`, saved before the replay
  // began; no operation that is measured takes them back.
  void measure(const Operation& operation, std::size_t index, std::size_t from, std::size_t to,
               TextState& state, std::vector<TextState>& stack, std::size_t& hidden) {
    if (operation.inline_image) return;
    if (operation.op == "Q" && stack.empty()) {
      if (hidden > 0) --hidden;
      return;
    }
    if (apply_state_operator(operation, state, stack)) return;
    auto first = blanks_.begin() + static_cast<std::ptrdiff_t>(from);
    auto last = blanks_.begin() + static_cast<std::ptrdiff_t>(to);
    apply_show_operator(
        operation, state, [&](const StringTarget& target, const std::string& bytes) {
          if (first == last) {
            advance_show_text(context_.document, context_.font_cache, state, resources_, bytes);
            return;
          }
          decode_show_text(context_.document, context_.font_cache, state, resources_, bytes,
                           decoded_);
          for (const GlyphBox& glyph : decoded_.glyphs) {
            const GlyphBlank wanted{target, index, glyph.byte_start, 0, 0};
            auto found =
                std::lower_bound(first, last, wanted, [](const GlyphBlank& x, const GlyphBlank& y) {
                  return blank_key(x) < blank_key(y);
                });
            if (found == last || blank_key(*found) != blank_key(wanted)) continue;
            found->byte_len = glyph.byte_len;
            found->adjustment = glyph.adjustment;
            shapes_[static_cast<std::size_t>(found - blanks_.begin())] =
                GlyphShape{glyph.corners, decoded_.frame};
          }
        });
  }

  std::string write(std::string_view content) {
    blanks_ = covered_;
    if (!blanks_.empty()) context_.changed = true;
    auto less = [](const GlyphBlank& x, const GlyphBlank& y) {
      return blank_key(x) < blank_key(y);
    };
    std::sort(blanks_.begin(), blanks_.end(), less);
    blanks_.erase(std::unique(blanks_.begin(), blanks_.end(),
                              [](const GlyphBlank& x, const GlyphBlank& y) {
                                return blank_key(x) == blank_key(y);
                              }),
                  blanks_.end());
    shapes_.assign(blanks_.size(), GlyphShape{});
    std::string out;
    out.reserve(content.size() + content.size() / 8);
    bool first = true;
    auto put = [&](const Operation& operation) {
      if (!first) out += '\n';
      first = false;
      write_operation(out, operation);
    };
    ContentReader reader(content);
    Operation operation;
    std::vector<Operation> replaced;
    // The walk's state again, from the start of each run with findings as
    // far as its last covered glyph; from the stream's start to the last
    // blanked glyph when a run cannot be replayed alone.
    TextState state;
    std::vector<TextState> stack;
    std::size_t hidden = 0;
    std::optional<std::size_t> measure_until;
    if (replay_whole_ && !blanks_.empty()) measure_until = blanks_.back().operation_index;
    std::size_t point = 0;
    std::size_t next = 0;
    for (std::size_t i = 0; reader.next(operation); ++i) {
      std::size_t last = next;
      while (last < blanks_.size() && blanks_[last].operation_index == i) ++last;
      if (!replay_whole_) {
        bool loaded = false;
        for (; point < checkpoints_.size() && checkpoints_[point].first_operation <= i; ++point) {
          const Checkpoint& from = checkpoints_[point];
          if (!loaded) {
            state = from.state;
            stack.clear();
            hidden = from.depth;
            loaded = true;
          }
          measure_until = std::max(measure_until.value_or(0), from.last_operation);
        }
      }
      if (measure_until && i <= *measure_until) {
        measure(operation, i, next, last, state, stack, hidden);
      }
      if (last == next) {
        put(operation);
        continue;
      }
      replaced.clear();
      take_out_glyphs(std::move(operation), std::span(blanks_).subspan(next, last - next),
                      replaced);
      for (const Operation& piece : replaced) put(piece);
      next = last;
    }
    make_boxes();
    std::vector<Operation> boxes;
    append_boxes(boxes);
    for (const Operation& box : boxes) put(box);
    return out;
  }

  // One box for each finding, over the glyphs it covers.
  void make_boxes() {
    auto less = [](const GlyphBlank& x, const GlyphBlank& y) {
      return blank_key(x) < blank_key(y);
    };
    std::vector<const GlyphShape*> shown;
    std::size_t from = 0;
    for (std::size_t end : box_ends_) {
      shown.clear();
      for (std::size_t k = from; k < end; ++k) {
        auto found = std::lower_bound(blanks_.begin(), blanks_.end(), covered_[k], less);
        shown.push_back(&shapes_[static_cast<std::size_t>(found - blanks_.begin())]);
      }
      boxes_.push_back(glyph_quadrilateral(shown));
      from = end;
    }
  }

  void append_boxes(std::vector<Operation>& operations) {
    Matrix back = inverse(state_.ctm);
    auto real = [](double v) { return ContentObject::make_real(nearest_float(v)); };
    for (const RedactionBox& box : boxes_) {
      std::array<Point, 4> corners;
      for (std::size_t k = 0; k < 4; ++k) corners[k] = apply_matrix(back, box.corners[k]);
      operations.push_back(plain("q"));
      operations.push_back(plain("rg", {real(0), real(0), real(0)}));
      if (is_upright(corners)) {
        auto [x0, y0, x1, y1] = hull(corners);
        operations.push_back(plain("re", {real(x0), real(y0), real(x1 - x0), real(y1 - y0)}));
      } else {
        operations.push_back(plain("m", {real(corners[0].x), real(corners[0].y)}));
        for (std::size_t k = 1; k < 4; ++k) {
          operations.push_back(plain("l", {real(corners[k].x), real(corners[k].y)}));
        }
        operations.push_back(plain("h"));
      }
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
  DecodedRun decoded_;  // the string being shown, its storage reused
  std::vector<TextState> stack_;
  std::vector<RedactionBox> boxes_;
  // The glyphs the findings cover, in the findings' order; box_ends_ closes
  // each finding's share.
  std::vector<GlyphBlank> covered_;
  std::vector<std::size_t> box_ends_;
  // Where the write pass replays the runs with findings from.
  struct Checkpoint {
    std::size_t first_operation = 0;
    std::size_t last_operation = 0;  // that shows a covered glyph
    TextState state;                 // before the first operation
    std::size_t depth = 0;           // of the q stack then
  };
  struct ShowStart {
    Matrix text_matrix;
    Matrix line_matrix;
    double word_spacing = 0;
    double char_spacing = 0;
  };
  ShowStart before_show_;                     // what a show operation can change
  std::optional<std::size_t> showing_;        // the show operation being walked
  Checkpoint run_start_{SIZE_MAX, 0, {}, 0};  // of the open run, once its first operation is over
  bool run_start_safe_ = false;
  std::vector<Checkpoint> checkpoints_;
  bool replay_whole_ = false;
  std::vector<GlyphBlank> blanks_;  // covered_ in operation order, each glyph once
  std::vector<GlyphShape> shapes_;  // of blanks_
  RunAssembler runs_;
};

}  // namespace

void redact_text_run(RedactionContext& context, const TextRun& run,
                     std::vector<GlyphBlank>& covered, std::vector<std::size_t>& box_ends) {
  if (run.text.empty()) return;
  std::vector<core::Finding> found =
      core::scan(run.text, context.sensitivity, context.custom_patterns);
  const GlyphStore& glyphs = run.glyphs;
  for (const core::Finding& finding : found) {
    // The glyphs' texts follow each other, so their ends never decrease: the
    // first glyph that can meet the finding is found by bisection.
    std::size_t low = 0;
    std::size_t high = glyphs.size();
    while (low < high) {
      const std::size_t mid = low + (high - low) / 2;
      ++context.glyphs_examined;
      if (glyphs[mid].text_start + glyphs[mid].text_len <= finding.start) {
        low = mid + 1;
      } else {
        high = mid;
      }
    }
    const std::size_t before = covered.size();
    for (std::size_t i = low; i < glyphs.size() && glyphs[i].text_start < finding.end; ++i) {
      ++context.glyphs_examined;
      const RunGlyph& glyph = glyphs[i];
      if (finding.start < glyph.text_start + glyph.text_len) {
        covered.push_back(
            GlyphBlank{glyph.target(), glyph.operation_index, glyph.byte_start, 0, 0});
      }
    }
    if (covered.size() != before) box_ends.push_back(covered.size());
  }
  context.findings.insert(context.findings.end(), std::make_move_iterator(found.begin()),
                          std::make_move_iterator(found.end()));
}

std::optional<FormXObject> resolve_form_xobject(QPDF& document, QPDFObjectHandle resources,
                                                const std::string& name) {
  try {
    if (!resources.isDictionary()) return std::nullopt;
    QPDFObjectHandle xobjects = resources.getKey("/XObject");
    if (!xobjects.isDictionary()) return std::nullopt;
    QPDFObjectHandle entry = xobjects.getKey("/" + name);
    if (unreadable_reference(document, entry)) {
      // It could be a form: what it shows cannot be checked.
      FormXObject form;
      form.id = entry.getObjGen();
      form.is_form = true;
      form.readable = false;
      return form;
    }
    if (!entry.isIndirect() || !entry.isStream()) return std::nullopt;
    FormXObject form;
    form.id = entry.getObjGen();
    form.dictionary = entry.getDict();
    QPDFObjectHandle subtype = form.dictionary.getKey("/Subtype");
    form.is_form = subtype.isName() && subtype.getName() == "/Form";
    if (!form.is_form) return form;  // only a form's content is ever walked
    // Its raw bytes would read as nonsense, and a part of its data as less
    // than a viewer shows.
    try {
      form.readable = append_stream_data(document, form.content, entry).has_value();
    } catch (const std::exception&) {
      form.readable = false;
    }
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
  return Walk(context, resources, depth, visited_forms, changed_streams).run(content);
}

}  // namespace valdrin::cleaners::pdf
