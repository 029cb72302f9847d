// JSON text to JsonValue: an iterative reader with an explicit stack under
// max_json_nesting, keeping duplicate keys and integers apart from other
// numbers. Strings are scanned eight bytes at a time while they hold only
// plain ASCII, and sized once before they are filled, which keeps a
// multi-megabyte text argument cheap; nlohmann's reader (50 MB/s here) took
// twice as long as the scan itself.
// Tested by src/app/ipc/tests/json_value_test.cpp and, against nlohmann, by
// tests/fuzz/ipc_args_fuzz.cpp.
#include "app/ipc/json_value.hpp"
#include "valdrin/core/utf8.hpp"

#include <charconv>
#include <cstring>

namespace valdrin::app {
namespace {

// Multiplying a byte by `ones` repeats it in all eight lanes; `highs` keeps each lane's top bit.
constexpr std::uint64_t ones = 0x0101010101010101ull;
constexpr std::uint64_t highs = 0x8080808080808080ull;

// True when one of the eight bytes is not plain string content: a quote, a
// backslash, a control character or a byte of a multi-byte character.
bool needs_attention(std::uint64_t w) {
  // XOR with the repeated quote or backslash turns a matching byte into zero. Subtracting one from
  // every lane and masking with the inverted word sets a lane's top bit where the byte was zero,
  // and subtracting 0x20 the same way finds bytes below a space. Borrows can mark lanes above a
  // real hit but never create one, so testing for any set bit is exact.
  const std::uint64_t quote = w ^ (ones * '"');
  const std::uint64_t slash = w ^ (ones * '\\');
  const std::uint64_t zero_quote = (quote - ones) & ~quote;
  const std::uint64_t zero_slash = (slash - ones) & ~slash;
  const std::uint64_t below_space = (w - ones * 0x20) & ~w;
  // Bytes of 0x80 and up are flagged too, so multi-byte characters leave the word loop and are
  // validated one sequence at a time.
  return ((zero_quote | zero_slash | below_space) & highs) != 0 || (w & highs) != 0;
}

// Either case of hex digit is accepted; -1 marks anything else.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the well-formed UTF-8 sequence at p (lead byte >= 0x80), or 0.
std::size_t utf8_sequence(const unsigned char* p, const unsigned char* end) {
  // The ranges are the well-formed UTF-8 table: 0xC0, 0xC1 and 0xF5 and up start nothing, 0xE0 and
  // 0xF0 need a high enough second byte to refuse overlong forms, 0xED caps it at 0x9F to refuse
  // surrogates, and 0xF4 caps it at 0x8F to stay within U+10FFFF. `cont` also fails past `end`, so
  // a truncated sequence gives 0.
  const auto avail = static_cast<std::size_t>(end - p);
  const unsigned char b = p[0];
  const auto cont = [&](std::size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return i < avail && p[i] >= lo && p[i] <= hi;
  };
  if (b >= 0xC2 && b <= 0xDF) return cont(1) ? 2 : 0;
  if (b == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
  if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) return cont(1) && cont(2) ? 3 : 0;
  if (b == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
  if (b == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
  if (b >= 0xF1 && b <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
  if (b == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
  return 0;
}

class Reader {
 public:
  explicit Reader(std::string_view text)
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

  // On failure the error carries the message and the outermost member key that fail() recorded.
  std::expected<JsonValue, JsonParseError> read() {
    if (!read_document()) return std::unexpected(JsonParseError{std::move(error_), error_member_});
    return std::move(root_);
  }

 private:
  // What the reader does next after a step.
  enum class Step { failed, value, done };

  // Loops without recursion: read_value opens a container or places a scalar, and
  // finish_containers closes whatever ends and moves on to the next element or member. E.g. `[1]`:
  // `[` opens (value), `1` is placed (done), `]` closes and the stack is empty (done), so the loop
  // ends.
  bool read_document() {
    Step step = Step::value;
    while (step == Step::value) {
      step = read_value();
      if (step == Step::done) step = finish_containers();
    }
    if (step == Step::failed) return false;
    skip_space();
    // E.g. `01` parses as 0 and then fails here on `1`, because a leading zero ends the number.
    if (p_ != end_) return fail("trailing characters after the JSON value");
    return true;
  }

  // One value: a scalar placed, an empty container placed, or a container
  // opened (Step::value: its first value comes next).
  Step read_value() {
    skip_space();
    if (p_ == end_) return failed("unexpected end of input, expected a value");
    switch (*p_) {
      case '{':
        ++p_;
        // An opened container is already placed in its parent, so later values fill it in place
        // through its stack pointer.
        if (!open(JsonValue{JsonObject{}})) return Step::failed;
        skip_space();
        if (p_ != end_ && *p_ == '}') {
          ++p_;
          stack_.pop_back();
          return Step::done;
        }
        // A non-empty object needs its first key before any value.
        return read_key() ? Step::value : Step::failed;
      case '[':
        ++p_;
        if (!open(JsonValue{JsonArray{}})) return Step::failed;
        skip_space();
        if (p_ != end_ && *p_ == ']') {
          ++p_;
          stack_.pop_back();
          return Step::done;
        }
        return Step::value;
      case '"': {
        std::string s;
        if (!read_string(s)) return Step::failed;
        place(JsonValue{std::move(s)});
        return Step::done;
      }
      case 't':
        return read_literal("true", JsonValue{true});
      case 'f':
        return read_literal("false", JsonValue{false});
      case 'n':
        return read_literal("null", JsonValue{nullptr});
      default:
        return read_number();
    }
  }

  // After a value: closes every container that ends here. Step::value when
  // the innermost open one has a next value, Step::done when none is open.
  Step finish_containers() {
    while (!stack_.empty()) {
      skip_space();
      if (p_ == end_) return failed("unexpected end of input in an array or object");
      const bool is_array = std::holds_alternative<JsonArray>(stack_.back()->v);
      const char close = is_array ? ']' : '}';
      if (*p_ == close) {
        ++p_;
        stack_.pop_back();
        continue;
      }
      if (*p_ != ',') return failed(is_array ? "expected `,` or `]`" : "expected `,` or `}`");
      ++p_;
      // After a comma an array goes straight to its next value, while an object first needs
      // `"key":`. A trailing comma then fails in read_value or read_key.
      return (is_array || read_key()) ? Step::value : Step::failed;
    }
    return Step::done;
  }

  // A member's key and its colon; the value follows.
  bool read_key() {
    // Only keys of the root object are tracked. The record is cleared first, so a fault inside
    // this key or before its colon names no member.
    const bool outermost = stack_.size() == 1;
    if (outermost) top_member_.reset();
    skip_space();
    if (p_ == end_ || *p_ != '"') return fail("expected a string key");
    std::string key;
    if (!read_string(key)) return false;
    // The member is pushed with a null value before its value is read, so place() can fill
    // `.back()`; a repeated key adds a second member.
    std::get<JsonObject>(stack_.back()->v).push_back(JsonMember{std::move(key), JsonValue{}});
    skip_space();
    if (p_ == end_ || *p_ != ':') return fail("expected `:`");
    ++p_;
    if (outermost) top_member_ = std::get<JsonObject>(stack_.back()->v).back().key;
    return true;
  }

  // Bytes from p_ (inside a string) to its closing quote or the end of the
  // input; the decoded text is never longer.
  std::size_t raw_string_length() const {
    // This is the word test of needs_attention limited to quote and backslash; controls and
    // non-ASCII bytes count toward the length here.
    const char* q = p_;
    for (;;) {
      while (end_ - q >= 8) {
        std::uint64_t w;
        std::memcpy(&w, q, 8);
        const std::uint64_t quote = w ^ (ones * '"');
        const std::uint64_t slash = w ^ (ones * '\\');
        if ((((quote - ones) & ~quote) | ((slash - ones) & ~slash)) & highs) break;
        q += 8;
      }
      while (q != end_ && *q != '"' && *q != '\\') ++q;
      if (q == end_ || *q == '"') return static_cast<std::size_t>(q - p_);
      q += (end_ - q >= 2) ? 2 : 1;  // an escape never ends the string
    }
  }

  bool read_string(std::string& out) {
    ++p_;  // the opening quote
    // Sized once: growing a multi-megabyte text would copy it and touch twice
    // the memory.
    out.reserve(raw_string_length());
    for (;;) {
      // `run` marks the start of plain bytes not yet copied; they go into `out` in one append
      // rather than byte by byte.
      const char* run = p_;
      while (end_ - p_ >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p_, 8);
        if (needs_attention(w)) break;
        p_ += 8;
      }
      while (p_ != end_) {
        const auto b = static_cast<unsigned char>(*p_);
        if (b == '"' || b == '\\' || b < 0x20) break;
        if (b < 0x80) {
          ++p_;
          continue;
        }
        const auto n = utf8_sequence(reinterpret_cast<const unsigned char*>(p_),
                                     reinterpret_cast<const unsigned char*>(end_));
        if (n == 0) return fail("invalid UTF-8 in a string");
        p_ += n;
        // Past a multi-byte character the word loop is retried only when a full word remains and
        // the next byte is ASCII; otherwise bytes are checked one by one.
        if (end_ - p_ >= 8 && static_cast<unsigned char>(*p_) < 0x80) break;  // back to words
      }
      out.append(run, p_);
      if (p_ == end_) return fail("unexpected end of input in a string");
      const auto b = static_cast<unsigned char>(*p_);
      if (b == '"') {
        ++p_;
        return true;
      }
      if (b == '\\') {
        if (!read_escape(out)) return false;
        continue;
      }
      if (b < 0x20) return fail("control character in a string");
      // else: an ASCII byte after a multi-byte character; go on scanning
    }
  }

  bool read_escape(std::string& out) {
    ++p_;
    if (p_ == end_) return fail("unexpected end of input in a string");
    const char c = *p_++;
    switch (c) {
      case '"':
        out += '"';
        return true;
      case '\\':
        out += '\\';
        return true;
      case '/':
        out += '/';
        return true;
      case 'b':
        out += '\b';
        return true;
      case 'f':
        out += '\f';
        return true;
      case 'n':
        out += '\n';
        return true;
      case 'r':
        out += '\r';
        return true;
      case 't':
        out += '\t';
        return true;
      case 'u':
        break;
      default:
        // Steps back so the reported column falls on the bad escape letter.
        --p_;
        return fail("invalid escape in a string");
    }
    // cp must start at zero because read_hex4 adds each digit to what it is given.
    std::uint32_t cp = 0;
    if (!read_hex4(cp)) return false;
    if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone surrogate in a \\u escape");
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') {
        return fail("lone surrogate in a \\u escape");
      }
      p_ += 2;
      std::uint32_t low = 0;
      if (!read_hex4(low)) return false;
      if (low < 0xDC00 || low > 0xDFFF) return fail("lone surrogate in a \\u escape");
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    core::append_utf8(out, cp);
    return true;
  }

  bool read_hex4(std::uint32_t& cp) {
    if (end_ - p_ < 4) return fail("invalid \\u escape");
    for (int i = 0; i < 4; ++i) {
      const int v = hex_value(p_[i]);
      if (v < 0) return fail("invalid \\u escape");
      cp = cp * 16 + static_cast<std::uint32_t>(v);
    }
    p_ += 4;
    return true;
  }

  Step read_literal(std::string_view word, JsonValue value) {
    // A word cut off by the end fails here; one followed by more letters, like `truex`, passes and
    // fails afterwards on the extra characters.
    if (static_cast<std::size_t>(end_ - p_) < word.size() ||
        std::string_view(p_, word.size()) != word) {
      return failed("invalid literal");
    }
    p_ += word.size();
    place(std::move(value));
    return Step::done;
  }

  Step read_number() {
    const char* start = p_;
    const auto digits = [&] {
      const char* from = p_;
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
      return p_ != from;
    };
    bool integral = true;
    if (p_ != end_ && *p_ == '-') ++p_;
    // A minus with no digit, or any other unexpected character, rewinds to the value's start so
    // the column points at it.
    if (p_ == end_ || *p_ < '0' || *p_ > '9') {
      p_ = start;
      return failed("expected a value");
    }
    // A zero is the whole integer part, as JSON forbids leading zeros.
    if (*p_ == '0') {
      ++p_;
    } else {
      digits();
    }
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      integral = false;
      if (!digits()) return failed("invalid number");
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      integral = false;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (!digits()) return failed("invalid number");
    }
    // Negative integers go to int64 and the rest to uint64. from_chars fails on overflow, e.g.
    // 18446744073709551616, and such a number falls through to JsonFloat with its text kept.
    if (integral) {
      if (*start == '-') {
        std::int64_t n = 0;
        if (std::from_chars(start, p_, n).ec == std::errc()) {
          place(JsonValue{n});
          return Step::done;
        }
      } else {
        std::uint64_t n = 0;
        if (std::from_chars(start, p_, n).ec == std::errc()) {
          place(JsonValue{n});
          return Step::done;
        }
      }
    }
    place(JsonValue{JsonFloat{std::string(start, p_)}});
    return Step::done;
  }

  void skip_space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  // Returns where the value now lives so open() can push it; with nothing open it becomes the
  // root.
  JsonValue* place(JsonValue value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    JsonValue& top = *stack_.back();
    if (auto* array = std::get_if<JsonArray>(&top.v)) {
      array->push_back(std::move(value));
      return &array->back();
    }
    auto& member = std::get<JsonObject>(top.v).back();
    member.value = std::move(value);
    return &member.value;
  }

  bool open(JsonValue container) {
    // The check runs before pushing, so at most max_json_nesting containers are ever open; the
    // step back puts the column on the bracket.
    if (stack_.size() >= max_json_nesting) {
      --p_;
      return fail("nesting deeper than " + std::to_string(max_json_nesting) + " levels");
    }
    // Pointers into a parent stay valid: its vector grows only after this
    // child has been closed.
    stack_.push_back(place(std::move(container)));
    return true;
  }

  Step failed(std::string what) {
    fail(std::move(what));
    return Step::failed;
  }

  bool fail(std::string what) {
    std::size_t line = 1;
    const char* line_start = begin_;
    // Line and column are worked out only on failure, by rescanning from the start; columns count
    // bytes, not characters.
    for (const char* q = begin_; q < p_; ++q) {
      if (*q == '\n') {
        ++line;
        line_start = q + 1;
      }
    }
    // A fault after the root has closed, such as trailing characters, lies outside every member
    // and names none.
    if (!stack_.empty()) error_member_ = top_member_;
    error_ = "invalid JSON: " + what + " at line " + std::to_string(line) + ", column " +
             std::to_string(p_ - line_start + 1);
    return false;
  }

  const char* begin_;
  const char* p_;
  const char* end_;
  JsonValue root_;
  std::vector<JsonValue*> stack_;
  std::string error_;
  std::optional<std::string> top_member_;  // the outermost object's member being read
  std::optional<std::string> error_member_;
};

}  // namespace

std::expected<JsonValue, JsonParseError> parse_json_members(std::string_view text) {
  return Reader(text).read();
}

// Drops the member and keeps only the message.
std::expected<JsonValue, std::string> parse_json(std::string_view text) {
  auto value = parse_json_members(text);
  if (!value) return std::unexpected(std::move(value.error().message));
  return std::move(*value);
}

std::string quoted_excerpt(std::string_view text) {
  std::size_t at = 0;
  // Characters are counted by UTF-8 sequence length, and a byte that starts none counts as one
  // character of one byte. With exactly max_quoted_characters characters the loop ends at the
  // text's end and returns it whole, without `...`.
  for (std::size_t characters = 0; at < text.size(); ++characters) {
    if (characters == max_quoted_characters) return std::string(text.substr(0, at)) + "...";
    const std::size_t length = core::utf8_sequence_length(text.substr(at));
    at += length == 0 ? 1 : length;
  }
  return std::string(text);
}

std::string describe_json(const JsonValue& value) {
  struct Describe {
    std::string operator()(std::nullptr_t) const { return "null"; }
    std::string operator()(bool b) const { return b ? "boolean `true`" : "boolean `false`"; }
    std::string operator()(std::int64_t n) const { return "integer `" + std::to_string(n) + "`"; }
    std::string operator()(std::uint64_t n) const { return "integer `" + std::to_string(n) + "`"; }
    std::string operator()(const JsonFloat& x) const {
      return "floating point `" + quoted_excerpt(x.text) + "`";
    }
    std::string operator()(const std::string& s) const {
      return "string \"" + quoted_excerpt(s) + "\"";
    }
    std::string operator()(const JsonArray&) const { return "sequence"; }
    std::string operator()(const JsonObject&) const { return "map"; }
  };
  // Containers are named only by kind, so a description stays short whatever their size.
  return std::visit(Describe{}, value.v);
}

JsonValue* find_member(JsonObject& object, std::string_view key) {
  // The search runs from the back, so with duplicate keys the last one wins, as a map built in
  // document order would keep it.
  for (auto it = object.rbegin(); it != object.rend(); ++it) {
    if (it->key == key) return &it->value;
  }
  return nullptr;
}

}  // namespace valdrin::app
