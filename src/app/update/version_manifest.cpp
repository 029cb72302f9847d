// A byte-level reader for the version manifest. Each record reads in object or
// array form; the rules (required keys checked in field order after the
// closing brace, defaults for absent optional fields, duplicate keys refused,
// well-formed skipping of unknown values under the nesting limit) are those of
// the manifest's published format. Positions are counted as the reader goes.
// Tested by src/app/update/tests/version_manifest_test.cpp.
#include "app/update/version_manifest.hpp"

#include <array>
#include <cstdint>

#include "shell/json_string.hpp"
#include "valdrin/core/utf8.hpp"

namespace valdrin::app {
namespace {

template <typename T>
using Result = std::expected<T, ManifestError>;

// One field of a record: its key and whether it must be present.
struct FieldSpec {
  std::string_view key;
  bool required;
};

class Reader {
 public:
  explicit Reader(std::string_view body) : s_(body) {}

  Result<VersionManifest> parse_version_manifest() {
    auto m = read_manifest();
    if (!m) return m;
    skip_ws();
    if (pos_ < s_.size()) return fail("trailing characters");
    return m;
  }

 private:
  std::string_view s_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;

  // ---- positions and errors ------------------------------------------------
  ManifestError error_at(std::string message, std::size_t at) const {
    ManifestError e{std::move(message), 1, 0};
    for (std::size_t i = 0; i < at && i < s_.size(); ++i) {
      if (s_[i] == '\n') {
        ++e.line;
        e.column = 0;
      } else {
        ++e.column;
      }
    }
    return e;
  }
  std::unexpected<ManifestError> fail(std::string message) const {
    return std::unexpected(error_at(std::move(message), pos_ + (pos_ < s_.size() ? 1 : 0)));
  }

  void skip_ws() {
    while (pos_ < s_.size() &&
           (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r'))
      ++pos_;
  }
  // The next significant byte, or 0 at the end.
  char peek() {
    skip_ws();
    return pos_ < s_.size() ? s_[pos_] : '\0';
  }
  bool at_end() {
    skip_ws();
    return pos_ >= s_.size();
  }

  std::unexpected<ManifestError> eof() const { return fail("EOF while parsing a value"); }

  // What a value of the wrong type is, for the invalid-type message.
  std::string unexpected_kind() {
    switch (peek()) {
      case '"':
        return "string";
      case '[':
        return "sequence";
      case '{':
        return "map";
      case 't':
      case 'f':
        return "boolean";
      case 'n':
        return "null";
      default:
        return "number";
    }
  }
  std::unexpected<ManifestError> invalid_type(std::string_view expected) {
    return fail("invalid type: " + unexpected_kind() + ", expected " + std::string(expected));
  }

  Result<void> enter() {
    if (++depth_ > manifest_nesting_limit) return fail("recursion limit exceeded");
    return {};
  }
  void leave() { --depth_; }

  // ---- scalars -------------------------------------------------------------
  Result<std::string> read_string_token() {
    // pos_ is at the opening quote.
    ++pos_;
    std::string out;
    while (true) {
      if (pos_ >= s_.size()) return fail("EOF while parsing a string");
      auto c = static_cast<unsigned char>(s_[pos_]);
      if (c == '"') {
        ++pos_;
        return out;
      }
      if (c < 0x20) return fail("control character (\\u0000-\\u001F) found while parsing a string");
      if (c == '\\') {
        if (++pos_ >= s_.size()) return fail("EOF while parsing a string");
        char e = s_[pos_++];
        switch (e) {
          case '"':
            out += '"';
            break;
          case '\\':
            out += '\\';
            break;
          case '/':
            out += '/';
            break;
          case 'b':
            out += '\b';
            break;
          case 'f':
            out += '\f';
            break;
          case 'n':
            out += '\n';
            break;
          case 'r':
            out += '\r';
            break;
          case 't':
            out += '\t';
            break;
          case 'u': {
            auto hi = hex4();
            if (!hi) return std::unexpected(hi.error());
            char32_t cp = *hi;
            if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone leading surrogate in hex escape");
            if (cp >= 0xD800 && cp <= 0xDBFF) {
              if (pos_ + 1 >= s_.size() || s_[pos_] != '\\' || s_[pos_ + 1] != 'u')
                return fail("unexpected end of hex escape");
              pos_ += 2;
              auto lo = hex4();
              if (!lo) return std::unexpected(lo.error());
              if (*lo < 0xDC00 || *lo > 0xDFFF) return fail("lone leading surrogate in hex escape");
              cp = 0x10000 + ((cp - 0xD800) << 10) + (*lo - 0xDC00);
            }
            core::append_utf8(out, cp);
            break;
          }
          default:
            return fail("invalid escape");
        }
        continue;
      }
      // Copy one UTF-8 sequence after checking it.
      std::size_t n = core::utf8_sequence_length(s_.substr(pos_));
      if (n == 0) return fail("invalid unicode code point");
      out.append(s_.substr(pos_, n));
      pos_ += n;
    }
  }

  Result<char32_t> hex4() {
    if (pos_ + 4 > s_.size()) {
      pos_ = s_.size();
      return fail("EOF while parsing a string");
    }
    char32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      char c = s_[pos_++];
      v <<= 4;
      if (c >= '0' && c <= '9')
        v |= static_cast<char32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        v |= static_cast<char32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        v |= static_cast<char32_t>(c - 'A' + 10);
      else
        return fail("invalid escape");
    }
    return v;
  }

  Result<void> read_literal(std::string_view word) {
    if (s_.substr(pos_, word.size()) != word) {
      if (pos_ + word.size() > s_.size() && word.starts_with(s_.substr(pos_))) return eof();
      return fail("expected value");
    }
    pos_ += word.size();
    return {};
  }

  Result<void> read_number() {
    auto digit = [&] { return pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9'; };
    if (s_[pos_] == '-') ++pos_;
    if (!digit()) return pos_ >= s_.size() ? eof() : fail("invalid number");
    if (s_[pos_] == '0') {
      ++pos_;
      if (digit()) return fail("invalid number");
    } else {
      while (digit()) ++pos_;
    }
    if (pos_ < s_.size() && s_[pos_] == '.') {
      ++pos_;
      if (!digit()) return pos_ >= s_.size() ? eof() : fail("invalid number");
      while (digit()) ++pos_;
    }
    if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
      if (!digit()) return pos_ >= s_.size() ? eof() : fail("invalid number");
      while (digit()) ++pos_;
    }
    return {};
  }

  // Any well-formed value, thrown away; nesting still counts.
  Result<void> skip_value() {
    switch (peek()) {
      case '\0':
        if (at_end()) return eof();
        return fail("expected value");
      case '"': {
        auto s = read_string_token();
        if (!s) return std::unexpected(s.error());
        return {};
      }
      case 't':
        return read_literal("true");
      case 'f':
        return read_literal("false");
      case 'n':
        return read_literal("null");
      case '[': {
        if (auto e = enter(); !e) return e;
        ++pos_;
        bool first = true;
        while (true) {
          if (at_end()) return eof();
          if (peek() == ']') {
            if (!first) {
              // "[1,]" is refused by the comma handling below.
            }
            ++pos_;
            break;
          }
          if (!first) {
            if (peek() != ',') return fail("expected `,` or `]`");
            ++pos_;
            if (peek() == ']') return fail("trailing comma");
          }
          if (auto v = skip_value(); !v) return v;
          first = false;
        }
        leave();
        return {};
      }
      case '{': {
        if (auto e = enter(); !e) return e;
        ++pos_;
        bool first = true;
        while (true) {
          if (at_end()) return eof();
          if (peek() == '}') {
            ++pos_;
            break;
          }
          if (!first) {
            if (peek() != ',') return fail("expected `,` or `}`");
            ++pos_;
            if (peek() == '}') return fail("trailing comma");
          }
          if (at_end()) return eof();
          if (peek() != '"') return fail("key must be a string");
          if (auto k = read_string_token(); !k) return std::unexpected(k.error());
          if (peek() != ':') return at_end() ? eof() : fail("expected `:`");
          ++pos_;
          if (auto v = skip_value(); !v) return v;
          first = false;
        }
        leave();
        return {};
      }
      default:
        if (peek() == '-' || (peek() >= '0' && peek() <= '9')) return read_number();
        return fail("expected value");
    }
  }

  // ---- typed values --------------------------------------------------------
  Result<std::string> read_text() {
    if (at_end()) return eof();
    if (peek() != '"') {
      if (!looks_like_value()) return fail("expected value");
      return invalid_type("a string");
    }
    return read_string_token();
  }

  Result<std::optional<std::string>> read_optional_text() {
    if (at_end()) return eof();
    if (peek() == 'n') {
      if (auto l = read_literal("null"); !l) return std::unexpected(l.error());
      return std::optional<std::string>{};
    }
    auto t = read_text();
    if (!t) return std::unexpected(t.error());
    return std::optional<std::string>(std::move(*t));
  }

  bool looks_like_value() {
    char c = peek();
    return c == '"' || c == '[' || c == '{' || c == 't' || c == 'f' || c == 'n' || c == '-' ||
           (c >= '0' && c <= '9');
  }

  // An array read element by element; `element` reads one at the current position.
  template <typename T, typename F>
  Result<std::vector<T>> read_list(F element) {
    if (at_end()) return eof();
    if (peek() != '[') {
      if (!looks_like_value()) return fail("expected value");
      return invalid_type("a sequence");
    }
    if (auto e = enter(); !e) return std::unexpected(e.error());
    ++pos_;
    std::vector<T> out;
    while (true) {
      if (at_end()) return eof();
      if (peek() == ']') {
        ++pos_;
        break;
      }
      if (!out.empty()) {
        if (peek() != ',') return fail("expected `,` or `]`");
        ++pos_;
        if (peek() == ']') return fail("trailing comma");
      }
      auto v = element();
      if (!v) return std::unexpected(v.error());
      out.push_back(std::move(*v));
    }
    leave();
    return out;
  }

  Result<std::vector<std::string>> read_text_list() {
    return read_list<std::string>([this] { return read_text(); });
  }

  // Reads a record in either form. `read_field(i)` reads field i's value at the
  // current position into the record; `fields` gives keys and requiredness.
  template <std::size_t N, typename F>
  Result<void> read_record(std::string_view name, const std::array<FieldSpec, N>& fields,
                           F read_field) {
    if (at_end()) return eof();
    char c = peek();
    if (c == '{') {
      if (auto e = enter(); !e) return e;
      ++pos_;
      std::array<bool, N> seen{};
      bool first = true;
      while (true) {
        if (at_end()) return eof();
        if (peek() == '}') {
          ++pos_;
          break;
        }
        if (!first) {
          if (peek() != ',') return fail("expected `,` or `}`");
          ++pos_;
          if (peek() == '}') return fail("trailing comma");
        }
        first = false;
        if (at_end()) return eof();
        if (peek() != '"') return fail("key must be a string");
        auto key = read_string_token();
        if (!key) return std::unexpected(key.error());
        if (peek() != ':') return at_end() ? eof() : fail("expected `:`");
        ++pos_;
        std::size_t i = 0;
        while (i < N && fields[i].key != *key) ++i;
        if (i == N) {
          if (auto v = skip_value(); !v) return v;
          continue;
        }
        if (seen[i]) return fail("duplicate field `" + *key + "`");
        seen[i] = true;
        if (auto v = read_field(i); !v) return v;
      }
      leave();
      for (std::size_t i = 0; i < N; ++i) {
        if (fields[i].required && !seen[i])
          return std::unexpected(
              error_at("missing field `" + std::string(fields[i].key) + "`", pos_));
      }
      return {};
    }
    if (c == '[') {
      if (auto e = enter(); !e) return e;
      ++pos_;
      std::size_t read = 0;
      bool ended = false;
      for (std::size_t i = 0; i < N; ++i) {
        if (!ended) {
          if (at_end()) return eof();
          if (peek() == ']') {
            ended = true;
          } else {
            if (read > 0) {
              if (peek() != ',') return fail("expected `,` or `]`");
              ++pos_;
              if (peek() == ']') return fail("trailing comma");
            }
            if (auto v = read_field(i); !v) return v;
            ++read;
            continue;
          }
        }
        if (fields[i].required) {
          return fail("invalid length " + std::to_string(i) + ", expected struct " +
                      std::string(name) + " with " + std::to_string(N) + " elements");
        }
      }
      if (at_end()) return eof();
      if (peek() == ',') {
        ++pos_;
        if (peek() == ']') return fail("trailing comma");
        return fail("trailing characters");
      }
      if (peek() != ']') return fail("expected `,` or `]`");
      ++pos_;
      leave();
      return {};
    }
    if (!looks_like_value()) return fail("expected value");
    return invalid_type("struct " + std::string(name));
  }

  // ---- the records -----------------------------------------------------------
  Result<HistoryEntry> parse_history_entry() {
    static constexpr std::array<FieldSpec, 3> fields{
        {{"version", true}, {"pubDate", true}, {"changes", false}}};
    HistoryEntry h;
    auto r = read_record("HistoryEntry", fields, [&](std::size_t i) -> Result<void> {
      if (i == 2) {
        auto l = read_text_list();
        if (!l) return std::unexpected(l.error());
        h.changes = std::move(*l);
        return {};
      }
      auto t = read_text();
      if (!t) return std::unexpected(t.error());
      (i == 0 ? h.version : h.pubDate) = std::move(*t);
      return {};
    });
    if (!r) return std::unexpected(r.error());
    return h;
  }

  Result<PlatformEntry> parse_platform_entry() {
    static constexpr std::array<FieldSpec, 3> fields{{{"os", true}, {"arch", true}, {"url", true}}};
    PlatformEntry p;
    auto r = read_record("PlatformEntry", fields, [&](std::size_t i) -> Result<void> {
      auto t = read_text();
      if (!t) return std::unexpected(t.error());
      (i == 0 ? p.os : i == 1 ? p.arch : p.url) = std::move(*t);
      return {};
    });
    if (!r) return std::unexpected(r.error());
    return p;
  }

  Result<std::vector<HistoryEntry>> parse_history_entry_list() {
    return read_list<HistoryEntry>([this] { return parse_history_entry(); });
  }
  Result<std::vector<PlatformEntry>> parse_platform_entry_list() {
    return read_list<PlatformEntry>([this] { return parse_platform_entry(); });
  }

  Result<VersionManifest> read_manifest() {
    static constexpr std::array<FieldSpec, 4> fields{
        {{"version", true}, {"notes", false}, {"history", false}, {"platforms", true}}};
    VersionManifest m;
    auto r = read_record("VersionManifest", fields, [&](std::size_t i) -> Result<void> {
      switch (i) {
        case 0: {
          auto t = read_text();
          if (!t) return std::unexpected(t.error());
          m.version = std::move(*t);
          return {};
        }
        case 1: {
          auto t = read_optional_text();
          if (!t) return std::unexpected(t.error());
          m.notes = std::move(*t);
          return {};
        }
        case 2: {
          auto l = parse_history_entry_list();
          if (!l) return std::unexpected(l.error());
          m.history = std::move(*l);
          return {};
        }
        default: {
          auto l = parse_platform_entry_list();
          if (!l) return std::unexpected(l.error());
          m.platforms = std::move(*l);
          return {};
        }
      }
    });
    if (!r) return std::unexpected(r.error());
    return m;
  }
};

}  // namespace

std::string ManifestError::text() const {
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

std::expected<VersionManifest, ManifestError> parse_version_manifest(std::string_view body) {
  return Reader(body).parse_version_manifest();
}

std::string write_history_entry(const HistoryEntry& entry) {
  std::string out = "{\"version\":";
  shell::append_json_string(out, entry.version);
  out += ",\"pubDate\":";
  shell::append_json_string(out, entry.pubDate);
  out += ",\"changes\":[";
  for (std::size_t i = 0; i < entry.changes.size(); ++i) {
    if (i) out += ',';
    shell::append_json_string(out, entry.changes[i]);
  }
  out += "]}";
  return out;
}

}  // namespace valdrin::app
