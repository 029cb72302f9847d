// Content streams as operations: our own parser on qpdf's tokenizer and our
// own writer, so that every string keeps its literal or hexadecimal form.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace valdrin::cleaners::pdf {

// One operand of a content-stream operation. Streams and references cannot
// occur in content, so they have no kind here.
struct ContentObject {
  enum class Kind : std::uint8_t { null, boolean, integer, real, name, string, array, dictionary };

  Kind kind = Kind::null;
  bool boolean = false;
  bool hex = false;  // a string written as <...>
  float real = 0;
  std::int64_t integer = 0;
  std::string bytes;                 // a name (without the slash) or a string
  std::vector<ContentObject> items;  // array elements; dictionary: key, value, key, value...

  [[nodiscard]] static ContentObject make_integer(std::int64_t value);
  [[nodiscard]] static ContentObject make_real(float value);
  [[nodiscard]] static ContentObject make_name(std::string bytes);
  [[nodiscard]] static ContentObject make_string(std::string bytes, bool hex);

  [[nodiscard]] bool is_number() const { return kind == Kind::integer || kind == Kind::real; }
  // The value of an integer or a real; 0 for anything else.
  [[nodiscard]] double number() const;

  friend bool operator==(const ContentObject&, const ContentObject&) = default;
};

struct Operation {
  std::string op;
  std::vector<ContentObject> operands;
  // Set for an inline image: `op` is "BI", the operands are its dictionary's
  // keys and values in order, and this holds the bytes between ID and EI.
  std::optional<std::string> inline_image;

  friend bool operator==(const Operation&, const Operation&) = default;
};

namespace detail {
class Parser;
}

// Reads the operations of a content stream one at a time, as
// parse_content_stream reads them, so a walk holds one operation, not the
// stream's many. `content` must outlive the reader.
class ContentReader {
 public:
  explicit ContentReader(std::string_view content);
  ~ContentReader();
  ContentReader(const ContentReader&) = delete;
  ContentReader& operator=(const ContentReader&) = delete;

  // The next operation into `out`; false at the end of the content, or when
  // nesting passed the bound (then failed()). Operations read before a
  // failure were valid ones.
  bool next(Operation& out);
  [[nodiscard]] bool failed() const { return failed_; }
  // How many operations were handed on.
  [[nodiscard]] std::size_t count() const { return count_; }

 private:
  std::unique_ptr<detail::Parser> parser_;
  bool failed_ = false;
  std::size_t count_ = 0;
};

// Reads damaged content as viewers do: a stray delimiter, a brace or an
// unreadable token is skipped; an operator word inside an array or dictionary
// is skipped, and so is a dictionary key that is not a name or has no value;
// a string, array, dictionary or inline image still open at the end of the
// stream ends there, and operands left without an operator are dropped.
// Nothing only when arrays and dictionaries nest deeper than a bound far above
// what producers write. Comments are dropped.
[[nodiscard]] std::optional<std::vector<Operation>> parse_content_stream(std::string_view content);

// Appends one object in PDF syntax. Reals are written as the shortest decimal
// that reads back as the same 32-bit float, never with an exponent.
void write_object(std::string& out, const ContentObject& object);

// Appends one operation: each operand followed by one space, then the operator.
void write_operation(std::string& out, const Operation& operation);

// Operations separated by one line feed, each operand followed by one space.
[[nodiscard]] std::string encode_operations(const std::vector<Operation>& operations);

}  // namespace valdrin::cleaners::pdf
