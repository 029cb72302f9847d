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

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

class Parser {
 public:
  explicit Parser(std::string_view content)
      : buffer_(reinterpret_cast<unsigned char*>(const_cast<char*>(content.data())),
                content.size()),
        input_(std::make_shared<BufferInputSource>("content", &buffer_)) {
    tokenizer_.allowEOF();
  }

  // Reads as a viewer does: what cannot be read is skipped and reading goes
  // on at the next token; only nesting beyond max_nesting gives nothing.
  std::optional<std::vector<Operation>> run() {
    for (;;) {
      QPDFTokenizer::Token token = tokenizer_.readToken(input_, "content", true);
      switch (token.getType()) {
        case QPDFTokenizer::tt_eof:
          // Containers still open end here; operands without an operator and
          // an inline image without data draw nothing.
          while (!stack_.empty()) close_container();
          return std::move(operations_);
        case QPDFTokenizer::tt_array_open:
        case QPDFTokenizer::tt_dict_open:
          if (stack_.size() >= max_nesting) return std::nullopt;
          stack_.emplace_back();
          stack_.back().kind = token.getType() == QPDFTokenizer::tt_array_open
                                   ? ContentObject::Kind::array
                                   : ContentObject::Kind::dictionary;
          break;
        case QPDFTokenizer::tt_array_close:
          if (!stack_.empty() && stack_.back().kind == ContentObject::Kind::array) {
            close_container();
          }
          break;
        case QPDFTokenizer::tt_dict_close:
          if (!stack_.empty() && stack_.back().kind == ContentObject::Kind::dictionary) {
            close_container();
          }
          break;
        case QPDFTokenizer::tt_integer:
          push_value(integer_token(token.getValue()));
          break;
        case QPDFTokenizer::tt_real:
          push_value(ContentObject::make_real(clamp_to_float(parse_decimal(token.getValue()))));
          break;
        case QPDFTokenizer::tt_name:
          push_value(name_token(token));
          break;
        case QPDFTokenizer::tt_string: {
          bool hex = !token.getRawValue().empty() && token.getRawValue().front() == '<';
          push_value(ContentObject::make_string(token.getValue(), hex));
          break;
        }
        case QPDFTokenizer::tt_null:
          push_value(ContentObject{});
          break;
        case QPDFTokenizer::tt_bool: {
          ContentObject value;
          value.kind = ContentObject::Kind::boolean;
          value.boolean = token.getValue() == "true";
          push_value(std::move(value));
          break;
        }
        case QPDFTokenizer::tt_word:
          operator_word(token.getValue());
          break;
        case QPDFTokenizer::tt_bad:
          bad_token(token.getRawValue());
          break;
        default:  // braces, a stray inline image
          break;
      }
    }
  }

 private:
  // The value keeps the leading slash; #xx escapes are already decoded. A
  // stray # decodes to a NUL byte: such a name is written as it was read, so
  // that it keeps its meaning for a viewer.
  static ContentObject name_token(const QPDFTokenizer::Token& token) {
    ContentObject name = ContentObject::make_name(token.getValue().substr(1));
    if (name.bytes.find('\0') != std::string::npos) name.spelling = token.getRawValue();
    return name;
  }

  // A hexadecimal string with a wrong character goes on to its '>', the
  // character skipped, as viewers read it. Anything else is skipped: a stray
  // delimiter, or a string still open at the end of the stream, which no
  // operator can show any more.
  void bad_token(const std::string& raw) {
    if (raw.starts_with("<") && !raw.starts_with("<<")) {
      push_value(ContentObject::make_string(rest_of_hex_string(raw.substr(1)), true));
    }
  }

  // The digits read so far, then the rest of the string up to its '>' or the
  // end of the stream; characters that are no hex digits are skipped.
  std::string rest_of_hex_string(std::string digits) {
    for (char c = 0; input_->read(&c, 1) == 1 && c != '>';) digits += c;
    std::string bytes;
    int high = -1;
    for (char c : digits) {
      if (!is_hex_digit(c)) continue;
      if (high < 0) {
        high = hex_value(c);
      } else {
        bytes += static_cast<char>(high * 16 + hex_value(c));
        high = -1;
      }
    }
    if (high >= 0) bytes += static_cast<char>(high * 16);
    return bytes;
  }

  // Inside a dictionary every even position is a key: a value that is not a
  // name there is skipped.
  void push_value(ContentObject value) {
    if (stack_.empty()) {
      pending_.push_back(std::move(value));
      return;
    }
    ContentObject& top = stack_.back();
    if (top.kind == ContentObject::Kind::dictionary && top.items.size() % 2 == 0 &&
        value.kind != ContentObject::Kind::name) {
      return;
    }
    top.items.push_back(std::move(value));
  }

  // A dictionary's last key without a value is dropped.
  void close_container() {
    ContentObject done = std::move(stack_.back());
    stack_.pop_back();
    if (done.kind == ContentObject::Kind::dictionary && done.items.size() % 2 != 0) {
      done.items.pop_back();
    }
    push_value(std::move(done));
  }

  // Operator words inside an array or dictionary, and words other than ID
  // inside an inline image's dictionary, are skipped.
  void operator_word(const std::string& word) {
    if (!stack_.empty()) return;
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
    operations_.push_back(Operation{word, std::move(pending_), std::nullopt});
    pending_.clear();
  }

  // After ID: one white-space byte, the image data, then the EI operator; an
  // image without EI runs to the end of the stream.
  void inline_image_data() {
    char c = 0;
    if (input_->read(&c, 1) == 1 && !is_pdf_space(c)) input_->unreadCh(c);
    tokenizer_.expectInlineImage(input_);
    QPDFTokenizer::Token data = tokenizer_.readToken(input_, "content", true);
    // The tokenizer ends the data right before its EI.
    if (data.getType() == QPDFTokenizer::tt_inline_image) {
      (void)tokenizer_.readToken(input_, "content", true);
    }
    operations_.push_back(Operation{"BI", std::move(pending_), data.getValue()});
    pending_.clear();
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
      if (!object.spelling.empty()) {
        out += object.spelling;
        break;
      }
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
