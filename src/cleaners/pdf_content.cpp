// Content-stream parser and writer. The parser pulls tokens from qpdf's
// QPDFTokenizer and builds operands with an explicit container stack (bounded
// by max_nesting); the writer re-emits each object so that it reads back as the
// same object, keeping each string's literal or hexadecimal form.
// Tested by src/cleaners/tests/pdf_content_test.cpp.
#include "cleaners/pdf_content.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <memory>

#include "cleaners/pdf_qpdf.hpp"

#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFTokenizer.hh>

namespace valdrin::cleaners::pdf {

namespace {

// Arrays and dictionaries nested deeper than this are taken as damage.
constexpr std::size_t max_nesting = 256;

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

ContentObject integer_token(const std::string& text) {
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

bool is_pdf_space(char c) {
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

class Parser {
 public:
  explicit Parser(std::string_view content)
      : buffer_(reinterpret_cast<unsigned char*>(const_cast<char*>(content.data())),
                content.size()),
        input_(std::make_shared<BufferInputSource>("content", &buffer_)) {
    tokenizer_.allowEOF();
  }

  std::optional<std::vector<Operation>> run() {
    for (;;) {
      QPDFTokenizer::Token token = tokenizer_.readToken(input_, "content", true);
      switch (token.getType()) {
        case QPDFTokenizer::tt_eof:
          if (!stack_.empty() || !pending_.empty() || in_inline_dictionary_) return std::nullopt;
          return std::move(operations_);
        case QPDFTokenizer::tt_array_open:
        case QPDFTokenizer::tt_dict_open:
          if (stack_.size() >= max_nesting || !key_position_ok(false)) return std::nullopt;
          stack_.emplace_back();
          stack_.back().kind = token.getType() == QPDFTokenizer::tt_array_open
                                   ? ContentObject::Kind::array
                                   : ContentObject::Kind::dictionary;
          break;
        case QPDFTokenizer::tt_array_close:
          if (stack_.empty() || stack_.back().kind != ContentObject::Kind::array) {
            return std::nullopt;
          }
          if (!close_container()) return std::nullopt;
          break;
        case QPDFTokenizer::tt_dict_close:
          if (stack_.empty() || stack_.back().kind != ContentObject::Kind::dictionary ||
              stack_.back().items.size() % 2 != 0) {
            return std::nullopt;
          }
          if (!close_container()) return std::nullopt;
          break;
        case QPDFTokenizer::tt_integer:
          if (!push_value(integer_token(token.getValue()))) return std::nullopt;
          break;
        case QPDFTokenizer::tt_real:
          if (!push_value(
                  ContentObject::make_real(clamp_to_float(parse_decimal(token.getValue())))))
            return std::nullopt;
          break;
        case QPDFTokenizer::tt_name:
          // The value keeps the leading slash; #xx escapes are already decoded.
          // A stray # decodes to a NUL byte, which no name can be written with.
          if (token.getValue().find('\0') != std::string::npos ||
              !push_value(ContentObject::make_name(token.getValue().substr(1)))) {
            return std::nullopt;
          }
          break;
        case QPDFTokenizer::tt_string: {
          bool hex = !token.getRawValue().empty() && token.getRawValue().front() == '<';
          if (!push_value(ContentObject::make_string(token.getValue(), hex))) return std::nullopt;
          break;
        }
        case QPDFTokenizer::tt_null:
          if (!push_value(ContentObject{})) return std::nullopt;
          break;
        case QPDFTokenizer::tt_bool: {
          ContentObject value;
          value.kind = ContentObject::Kind::boolean;
          value.boolean = token.getValue() == "true";
          if (!push_value(std::move(value))) return std::nullopt;
          break;
        }
        case QPDFTokenizer::tt_word:
          if (!operator_word(token.getValue())) return std::nullopt;
          break;
        default:  // bad tokens, braces, a stray inline image
          return std::nullopt;
      }
    }
  }

 private:
  // Inside a dictionary every even position is a key and must be a name.
  bool key_position_ok(bool is_name) const {
    if (stack_.empty() || stack_.back().kind != ContentObject::Kind::dictionary) return true;
    return stack_.back().items.size() % 2 != 0 || is_name;
  }

  bool push_value(ContentObject value) {
    if (!key_position_ok(value.kind == ContentObject::Kind::name)) return false;
    if (stack_.empty()) {
      pending_.push_back(std::move(value));
    } else {
      stack_.back().items.push_back(std::move(value));
    }
    return true;
  }

  bool close_container() {
    ContentObject done = std::move(stack_.back());
    stack_.pop_back();
    return push_value(std::move(done));
  }

  bool operator_word(const std::string& word) {
    if (!stack_.empty()) return false;
    if (in_inline_dictionary_) {
      if (word != "ID") return false;
      in_inline_dictionary_ = false;
      return inline_image_data();
    }
    if (word == "BI") {
      if (!pending_.empty()) return false;
      in_inline_dictionary_ = true;
      return true;
    }
    operations_.push_back(Operation{word, std::move(pending_), std::nullopt});
    pending_.clear();
    return true;
  }

  // After ID: one white-space byte, the image data, then the EI operator.
  bool inline_image_data() {
    char c = 0;
    if (input_->read(&c, 1) == 1 && !is_pdf_space(c)) input_->unreadCh(c);
    tokenizer_.expectInlineImage(input_);
    QPDFTokenizer::Token data = tokenizer_.readToken(input_, "content", true);
    if (data.getType() != QPDFTokenizer::tt_inline_image) return false;
    QPDFTokenizer::Token end = tokenizer_.readToken(input_, "content", true);
    if (end.getType() != QPDFTokenizer::tt_word || end.getValue() != "EI") return false;
    operations_.push_back(Operation{"BI", std::move(pending_), data.getValue()});
    pending_.clear();
    return true;
  }

  Buffer buffer_;
  std::shared_ptr<InputSource> input_;
  QPDFTokenizer tokenizer_;
  std::vector<Operation> operations_;
  std::vector<ContentObject> pending_;
  std::vector<ContentObject> stack_;
  bool in_inline_dictionary_ = false;
};

}  // namespace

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

std::optional<std::vector<Operation>> parse_content_stream(std::string_view content) {
  try {
    return Parser(content).run();
  } catch (const std::exception&) {
    return std::nullopt;
  }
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
        out += '<';
        for (unsigned char c : object.bytes) {
          out += hex_digits[c >> 4];
          out += hex_digits[c & 0xF];
        }
        out += '>';
      } else {
        out += '(';
        for (char c : object.bytes) {
          switch (c) {
            case '(':
            case ')':
            case '\\':
              out += '\\';
              out += c;
              break;
            case '\r':  // a bare CR would read back as a line feed
              out += "\\r";
              break;
            default:
              out += c;
          }
        }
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

std::string encode_operations(const std::vector<Operation>& operations) {
  std::string out;
  for (std::size_t i = 0; i < operations.size(); ++i) {
    const Operation& operation = operations[i];
    if (i > 0) out += '\n';
    if (operation.inline_image) {
      out += "BI ";
      for (const ContentObject& operand : operation.operands) {
        write_object(out, operand);
        out += ' ';
      }
      out += "ID ";
      out += *operation.inline_image;
      out += "EI";
      continue;
    }
    for (const ContentObject& operand : operation.operands) {
      write_object(out, operand);
      out += ' ';
    }
    out += operation.op;
  }
  return out;
}

}  // namespace valdrin::cleaners::pdf
