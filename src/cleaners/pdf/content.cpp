// Content-stream parser and writer. The parser reads the bytes itself and
// builds operands with an explicit container stack (bounded by max_nesting),
// handing on one operation at a time;
// the writer re-emits each object so that it reads back as the same object,
// keeping each string's literal or hexadecimal form.
// Tested by src/cleaners/tests/pdf/content_test.cpp.
#include "cleaners/pdf/content.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>

namespace valdrin::cleaners::pdf {

namespace {

// Arrays and dictionaries nested deeper than this are taken as damage. Far
// above what producers write (a few levels) and above what viewers read, yet
// low enough that writing, comparing and freeing the nested objects, which
// recurse, stay well inside a thread's stack.
constexpr std::size_t max_nesting = 1024;

float clamp_to_float(double value) {
  if (std::isnan(value)) return 0.0f;
  constexpr double max = std::numeric_limits<float>::max();
  if (value > max) return std::numeric_limits<float>::max();
  if (value < -max) return -std::numeric_limits<float>::max();
  return static_cast<float>(value);
}

// The tokenizer only gives digits with an optional sign and point; beyond
// the range of a double, the integer part decides between huge and tiny.
double parse_decimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  double value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc::result_out_of_range) {
    bool huge = false;
    for (char c : text) {
      if (c == '.') break;
      if (c != '0') huge = true;
    }
    value = huge ? std::numeric_limits<double>::max() : 0.0;
  } else if (ec != std::errc()) {
    value = 0;
  }
  (void)ptr;
  return negative ? -value : value;
}

ContentObject integer_token(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  std::int64_t value = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec == std::errc() && ptr == digits.data() + digits.size()) {
    return ContentObject::make_integer(value);
  }
  // Integers beyond 64 bits are carried as reals.
  return ContentObject::make_real(clamp_to_float(parse_decimal(text)));
}

constexpr bool is_pdf_space(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

bool needs_name_escape(unsigned char c) {
  if (c < 0x21 || c > 0x7E) return true;
  switch (c) {
    case '#':
    case '/':
    case '%':
    case '(':
    case ')':
    case '<':
    case '>':
    case '[':
    case ']':
    case '{':
    case '}':
      return true;
    default:
      return false;
  }
}

constexpr char hex_digits[] = "0123456789ABCDEF";

void write_real(std::string& out, float value) {
  if (value == 0.0f) {  // also -0
    out += '0';
    return;
  }
  char buffer[64];
  auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (ec != std::errc()) {
    out += '0';
    return;
  }
  out.append(buffer, ptr);
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

constexpr bool is_delimiter(char c) {
  switch (c) {
    case '(':
    case ')':
    case '<':
    case '>':
    case '[':
    case ']':
    case '{':
    case '}':
    case '/':
    case '%':
      return true;
    default:
      return false;
  }
}

// Looked up for every byte of every number, name and operator.
constexpr auto regular_bytes = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c) {
    table[static_cast<std::size_t>(c)] =
        !is_pdf_space(static_cast<char>(c)) && !is_delimiter(static_cast<char>(c));
  }
  return table;
}();

bool is_regular(char c) {
  return regular_bytes[static_cast<unsigned char>(c)];
}

bool is_octal(char c) {
  return c >= '0' && c <= '7';
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// An optional sign, then digits with at most one point, at least one digit.
enum class NumberKind { none, integer, real };
NumberKind number_kind(std::string_view text) {
  std::size_t i = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
  bool digit = false;
  bool point = false;
  for (; i < text.size(); ++i) {
    if (is_digit(text[i])) {
      digit = true;
    } else if (text[i] == '.' && !point) {
      point = true;
    } else {
      return NumberKind::none;
    }
  }
  if (!digit) return NumberKind::none;
  return point ? NumberKind::real : NumberKind::integer;
}

}  // namespace

namespace detail {

// Reads the stream's bytes directly, one token at a time, as viewers do: what
// cannot be read is skipped and reading goes on at the next token. Strings,
// names and numbers follow the object model's own reading, so that names
// match the keys of its resource dictionaries.
class Parser {
 public:
  explicit Parser(std::string_view content) : s_(content) {}

  // The next operation into `out`; false at the end, or once nesting passed
  // max_nesting (then failed()).
  bool next(Operation& out) {
    while (!ready_) {
      if (failed_ || !step()) return false;
    }
    ready_ = false;
    out = std::move(operation_);
    return true;
  }

  [[nodiscard]] bool failed() const { return failed_; }

 private:
  // Reads one token; false at the end of the content or on failure.
  bool step() {
    {
      skip_space();
      if (at_ >= s_.size()) {
        // Containers still open end here; operands without an operator and
        // an inline image without data draw nothing.
        while (!open_.empty()) close_container();
        return false;
      }
      const char c = s_[at_];
      switch (c) {
        case '[':
          ++at_;
          if (!open_container(ContentObject::Kind::array)) return fail();
          break;
        case ']':
          ++at_;
          if (!open_.empty() && open_.back().kind == ContentObject::Kind::array) {
            close_container();
          }
          break;
        case '<':
          if (at_ + 1 < s_.size() && s_[at_ + 1] == '<') {
            at_ += 2;
            if (!open_container(ContentObject::Kind::dictionary)) return fail();
          } else {
            hex_string();
          }
          break;
        case '>':
          if (at_ + 1 < s_.size() && s_[at_ + 1] == '>') {
            at_ += 2;
            if (!open_.empty() && open_.back().kind == ContentObject::Kind::dictionary) {
              close_container();
            }
          } else {
            ++at_;  // a stray delimiter
          }
          break;
        case '(':
          literal_string();
          break;
        case '/':
          name();
          break;
        case ')':  // a stray delimiter
        case '{':  // braces belong to functions, not content
        case '}':
          ++at_;
          break;
        default:
          regular_token();
          break;
      }
    }
    return true;
  }

  bool fail() {
    failed_ = true;
    return false;
  }

  // Hands on an operation: one at most per token.
  void emit(std::string_view op, std::optional<std::string> inline_image) {
    operation_.op.assign(op);
    operation_.operands.swap(pending_);
    pending_.clear();
    operation_.inline_image = std::move(inline_image);
    ready_ = true;
  }

  void skip_space() {
    while (at_ < s_.size()) {
      const char c = s_[at_];
      if (is_pdf_space(c)) {
        ++at_;
      } else if (c == '%') {
        while (at_ < s_.size() && s_[at_] != '\n' && s_[at_] != '\r') ++at_;
      } else {
        return;
      }
    }
  }

  // Room for as many elements as the last container closed at this depth
  // held: a page's TJ arrays are alike, so they rarely regrow.
  bool open_container(ContentObject::Kind kind) {
    const std::size_t depth = open_.size();
    if (depth >= max_nesting) return false;
    ContentObject& open = open_.emplace_back();
    open.kind = kind;
    if (depth < size_hints_.size()) open.items.reserve(size_hints_[depth]);
    return true;
  }

  // Escapes as the object model reads them; a bare CR or CR LF is a line
  // feed. A string still open at the end of the stream is dropped: no
  // operator can show it any more.
  void literal_string() {
    std::string bytes;
    std::size_t depth = 1;
    std::size_t i = at_ + 1;
    for (; i < s_.size(); ++i) {
      char c = s_[i];
      if (c == '\\') {
        if (++i >= s_.size()) break;
        c = s_[i];
        switch (c) {
          case 'n':
            bytes += '\n';
            break;
          case 'r':
            bytes += '\r';
            break;
          case 't':
            bytes += '\t';
            break;
          case 'b':
            bytes += '\b';
            break;
          case 'f':
            bytes += '\f';
            break;
          case '\r':  // a line continued
            if (i + 1 < s_.size() && s_[i + 1] == '\n') ++i;
            break;
          case '\n':
            break;
          default:
            if (is_octal(c)) {
              int value = c - '0';
              for (int k = 0; k < 2 && i + 1 < s_.size() && is_octal(s_[i + 1]); ++k) {
                value = value * 8 + (s_[++i] - '0');
              }
              bytes += static_cast<char>(value & 0xFF);
            } else {
              bytes += c;  // \( \) \\ and any other character stand for themselves
            }
        }
      } else if (c == '\r') {
        bytes += '\n';
        if (i + 1 < s_.size() && s_[i + 1] == '\n') ++i;
      } else if (c == '(') {
        ++depth;
        bytes += c;
      } else if (c == ')') {
        if (--depth == 0) break;
        bytes += c;
      } else {
        bytes += c;
      }
    }
    if (i >= s_.size()) {
      at_ = s_.size();
      return;
    }
    at_ = i + 1;
    push_value(ContentObject::make_string(std::move(bytes), false));
  }

  // White space is skipped, and so is a character that is no hex digit, as
  // viewers read it; an odd last digit is followed by 0. A string still open
  // at the end of the stream is dropped.
  void hex_string() {
    std::string bytes;
    int high = -1;
    std::size_t i = at_ + 1;
    for (; i < s_.size() && s_[i] != '>'; ++i) {
      const char c = s_[i];
      if (!is_hex_digit(c)) continue;
      if (high < 0) {
        high = hex_value(c);
      } else {
        bytes += static_cast<char>(high * 16 + hex_value(c));
        high = -1;
      }
    }
    if (i >= s_.size()) {
      at_ = s_.size();
      return;
    }
    at_ = i + 1;
    if (high >= 0) bytes += static_cast<char>(high * 16);
    push_value(ContentObject::make_string(std::move(bytes), true));
  }

  // #xx stands for a byte; a # without two hex digits reads as a NUL byte,
  // as the object model reads it in resource dictionaries too, and writes it
  // back as #00 in both, so the name keeps matching its key.
  void name() {
    ++at_;
    std::string bytes;
    while (at_ < s_.size() && is_regular(s_[at_])) {
      const char c = s_[at_];
      if (c == '#' && at_ + 2 < s_.size() && is_hex_digit(s_[at_ + 1]) &&
          is_hex_digit(s_[at_ + 2])) {
        bytes += static_cast<char>(hex_value(s_[at_ + 1]) * 16 + hex_value(s_[at_ + 2]));
        at_ += 3;
      } else {
        bytes += c == '#' ? '\0' : c;
        ++at_;
      }
    }
    push_value(ContentObject::make_name(std::move(bytes)));
  }

  void regular_token() {
    const std::size_t begin = at_;
    while (at_ < s_.size() && is_regular(s_[at_])) ++at_;
    const std::string_view text = s_.substr(begin, at_ - begin);
    switch (number_kind(text)) {
      case NumberKind::integer:
        push_value(integer_token(text));
        return;
      case NumberKind::real:
        push_value(ContentObject::make_real(clamp_to_float(parse_decimal(text))));
        return;
      case NumberKind::none:
        break;
    }
    if (text == "true" || text == "false") {
      ContentObject value;
      value.kind = ContentObject::Kind::boolean;
      value.boolean = text == "true";
      push_value(std::move(value));
    } else if (text == "null") {
      push_value(ContentObject{});
    } else {
      operator_word(text);
    }
  }

  // Inside a dictionary every even position is a key: a value that is not a
  // name there is skipped.
  void push_value(ContentObject value) {
    if (open_.empty()) {
      pending_.push_back(std::move(value));
      return;
    }
    ContentObject& top = open_.back();
    if (top.kind == ContentObject::Kind::dictionary && top.items.size() % 2 == 0 &&
        value.kind != ContentObject::Kind::name) {
      return;
    }
    top.items.push_back(std::move(value));
  }

  // A dictionary's last key without a value is dropped.
  void close_container() {
    ContentObject done = std::move(open_.back());
    open_.pop_back();
    if (done.kind == ContentObject::Kind::dictionary && done.items.size() % 2 != 0) {
      done.items.pop_back();
    }
    const std::size_t depth = open_.size();
    if (depth < max_size_hints) {
      if (size_hints_.size() <= depth) size_hints_.resize(depth + 1);
      size_hints_[depth] = done.items.size();
    }
    push_value(std::move(done));
  }

  // Operator words inside an array or dictionary, and words other than ID
  // inside an inline image's dictionary, are skipped.
  void operator_word(std::string_view word) {
    if (!open_.empty()) return;
    if (in_inline_dictionary_) {
      if (word != "ID") return;
      in_inline_dictionary_ = false;
      inline_image_data();
      return;
    }
    if (word == "BI") {
      pending_.clear();  // BI takes no operands
      in_inline_dictionary_ = true;
      return;
    }
    emit(word, std::nullopt);
  }

  // After ID: one white-space byte, the image data, then the EI operator;
  // an image without EI runs to the end of the stream. The data ends at the
  // first EI followed by white space, a delimiter or the end: never later
  // than a viewer ends it, and written back as the data and EI, it ends there
  // again.
  void inline_image_data() {
    if (at_ < s_.size() && is_pdf_space(s_[at_])) ++at_;
    const std::size_t begin = at_;
    std::size_t end = s_.size();
    for (std::size_t i = s_.find("EI", begin); i != std::string_view::npos;
         i = s_.find("EI", i + 1)) {
      if (i + 2 == s_.size() || !is_regular(s_[i + 2])) {
        end = i;
        break;
      }
    }
    at_ = end == s_.size() ? end : end + 2;
    emit("BI", std::string(s_.substr(begin, end - begin)));
  }

  // Depths up to this one remember the size of their last container.
  static constexpr std::size_t max_size_hints = 16;

  std::string_view s_;
  std::size_t at_ = 0;
  Operation operation_;  // the one handed on next, when ready_
  bool ready_ = false;
  bool failed_ = false;
  std::vector<ContentObject> pending_;
  std::vector<ContentObject> open_;  // the open arrays and dictionaries, innermost last
  std::vector<std::size_t> size_hints_;
  bool in_inline_dictionary_ = false;
};

}  // namespace detail

ContentObject ContentObject::make_integer(std::int64_t value) {
  ContentObject object;
  object.kind = Kind::integer;
  object.integer = value;
  return object;
}

ContentObject ContentObject::make_real(float value) {
  ContentObject object;
  object.kind = Kind::real;
  object.real = clamp_to_float(value);
  return object;
}

ContentObject ContentObject::make_name(std::string bytes) {
  ContentObject object;
  object.kind = Kind::name;
  object.bytes = std::move(bytes);
  return object;
}

ContentObject ContentObject::make_string(std::string bytes, bool hex) {
  ContentObject object;
  object.kind = Kind::string;
  object.bytes = std::move(bytes);
  object.hex = hex;
  return object;
}

double ContentObject::number() const {
  if (kind == Kind::integer) return static_cast<double>(integer);
  if (kind == Kind::real) return static_cast<double>(real);
  return 0;
}

ContentReader::ContentReader(std::string_view content)
    : parser_(std::make_unique<detail::Parser>(content)) {}

ContentReader::~ContentReader() = default;

bool ContentReader::next(Operation& out) {
  if (failed_) return false;
  try {
    if (parser_->next(out)) {
      ++count_;
      return true;
    }
    failed_ = parser_->failed();
  } catch (const std::exception&) {
    failed_ = true;
  }
  return false;
}

std::optional<std::vector<Operation>> parse_content_stream(std::string_view content) {
  ContentReader reader(content);
  std::vector<Operation> operations;
  Operation operation;
  while (reader.next(operation)) operations.push_back(std::move(operation));
  if (reader.failed()) return std::nullopt;
  return operations;
}

void write_object(std::string& out, const ContentObject& object) {
  switch (object.kind) {
    case ContentObject::Kind::null:
      out += "null";
      break;
    case ContentObject::Kind::boolean:
      out += object.boolean ? "true" : "false";
      break;
    case ContentObject::Kind::integer: {
      char buffer[24];
      auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, object.integer);
      (void)ec;
      out.append(buffer, ptr);
      break;
    }
    case ContentObject::Kind::real:
      write_real(out, object.real);
      break;
    case ContentObject::Kind::name:
      out += '/';
      for (unsigned char c : object.bytes) {
        if (needs_name_escape(c)) {
          out += '#';
          out += hex_digits[c >> 4];
          out += hex_digits[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
      }
      break;
    case ContentObject::Kind::string:
      if (object.hex) {
        // Written in place: strings of one glyph each are the bulk of some pages.
        const std::size_t at = out.size();
        out.resize(at + 2 + 2 * object.bytes.size());
        char* p = out.data() + at;
        *p++ = '<';
        for (unsigned char c : object.bytes) {
          *p++ = hex_digits[c >> 4];
          *p++ = hex_digits[c & 0xF];
        }
        *p = '>';
      } else {
        out += '(';
        std::size_t plain = 0;  // start of the bytes not yet written
        const std::string& bytes = object.bytes;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
          const char c = bytes[i];
          if (c != '(' && c != ')' && c != '\\' && c != '\r') continue;
          out.append(bytes, plain, i - plain);
          plain = i + 1;
          if (c == '\r') {
            out += "\\r";  // a bare CR would read back as a line feed
          } else {
            out += '\\';
            out += c;
          }
        }
        out.append(bytes, plain, bytes.size() - plain);
        out += ')';
      }
      break;
    case ContentObject::Kind::array:
      out += '[';
      for (std::size_t i = 0; i < object.items.size(); ++i) {
        if (i > 0) out += ' ';
        write_object(out, object.items[i]);
      }
      out += ']';
      break;
    case ContentObject::Kind::dictionary:
      out += "<<";
      for (std::size_t i = 0; i < object.items.size(); ++i) {
        if (i > 0) out += ' ';
        write_object(out, object.items[i]);
      }
      out += ">>";
      break;
  }
}

void write_operation(std::string& out, const Operation& operation) {
  if (operation.inline_image) {
    out += "BI ";
    for (const ContentObject& operand : operation.operands) {
      write_object(out, operand);
      out += ' ';
    }
    out += "ID ";
    out += *operation.inline_image;
    out += "EI";
    return;
  }
  for (const ContentObject& operand : operation.operands) {
    write_object(out, operand);
    out += ' ';
  }
  out += operation.op;
}

std::string encode_operations(const std::vector<Operation>& operations) {
  std::string out;
  out.reserve(operations.size() * 24);
  for (std::size_t i = 0; i < operations.size(); ++i) {
    if (i > 0) out += '\n';
    write_operation(out, operations[i]);
  }
  return out;
}

}  // namespace valdrin::cleaners::pdf
