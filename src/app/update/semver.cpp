// Semantic-version parsing and precedence. The parser walks the text once,
// part by part, and names the part it was in when it fails; the messages are
// the ones the update panel shows after its own prefix.
// Tested by src/app/update/tests/semver_test.cpp.
#include "app/update/semver.hpp"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/update/debug_escape.hpp"

namespace valdrin::app {
namespace {

enum class Position { major, minor, patch, pre, build };

std::string_view position_name(Position p) {
  switch (p) {
    case Position::major:
      return "major version number";
    case Position::minor:
      return "minor version number";
    case Position::patch:
      return "patch version number";
    case Position::pre:
      return "pre-release identifier";
    case Position::build:
      return "build metadata";
  }
  return "";
}

// Decodes the UTF-8 character at the start of `s` (at least one byte).
std::string_view first_char(std::string_view s) {
  auto b = static_cast<unsigned char>(s[0]);
  std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  return s.substr(0, std::min(n, s.size()));
}

char32_t decode(std::string_view c) {
  auto b = static_cast<unsigned char>(c[0]);
  if (c.size() == 1) return b;
  char32_t cp = b & (0x7F >> c.size());
  for (std::size_t i = 1; i < c.size(); ++i)
    cp = (cp << 6) | (static_cast<unsigned char>(c[i]) & 0x3F);
  return cp;
}

// A character in single quotes, escaped the way a debugging display escapes
// characters: the usual backslash forms, \u{..} for grapheme extenders and for
// whatever is not printable.
std::string quoted(std::string_view c) {
  char32_t cp = decode(c);
  std::string out = "'";
  switch (cp) {
    case 0:
      out += "\\0";
      break;
    case '\t':
      out += "\\t";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\'':
      out += "\\'";
      break;
    default: {
      if (escaped_in_debug_display(cp)) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(cp));
        out += buf;
      } else {
        out += c;
      }
    }
  }
  return out + "'";
}

std::string unexpected_end(Position p) {
  return "unexpected end of input while parsing " + std::string(position_name(p));
}

struct Parser {
  std::string_view rest;

  std::expected<std::uint64_t, std::string> number(Position p) {
    std::size_t len = 0;
    std::uint64_t value = 0;
    while (len < rest.size() && rest[len] >= '0' && rest[len] <= '9') {
      if (value == 0 && len > 0)
        return std::unexpected("invalid leading zero in " + std::string(position_name(p)));
      auto digit = static_cast<std::uint64_t>(rest[len] - '0');
      if (value > (UINT64_MAX - digit) / 10)
        return std::unexpected("value of " + std::string(position_name(p)) + " exceeds u64::MAX");
      value = value * 10 + digit;
      ++len;
    }
    if (len == 0) {
      if (rest.empty()) return std::unexpected(unexpected_end(p));
      return std::unexpected("unexpected character " + quoted(first_char(rest)) +
                             " while parsing " + std::string(position_name(p)));
    }
    rest.remove_prefix(len);
    return value;
  }

  std::expected<void, std::string> dot(Position p) {
    if (!rest.empty() && rest[0] == '.') {
      rest.remove_prefix(1);
      return {};
    }
    if (rest.empty()) return std::unexpected(unexpected_end(p));
    return std::unexpected("unexpected character " + quoted(first_char(rest)) + " after " +
                           std::string(position_name(p)));
  }

  // Dot-separated identifiers of [0-9A-Za-z-]; stops at the first other byte.
  std::expected<std::string, std::string> identifiers(Position p) {
    auto empty_segment = [&] {
      return std::unexpected("empty identifier segment in " + std::string(position_name(p)));
    };
    std::size_t done = 0;
    for (;;) {
      std::size_t seg = 0;
      bool nondigit = false;
      while (done + seg < rest.size()) {
        char c = rest[done + seg];
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-') {
          nondigit = true;
        } else if (c < '0' || c > '9') {
          break;
        }
        ++seg;
      }
      bool at_dot = done + seg < rest.size() && rest[done + seg] == '.';
      if (seg == 0) return empty_segment();
      if (p == Position::pre && seg > 1 && !nondigit && rest[done] == '0')
        return std::unexpected("invalid leading zero in " + std::string(position_name(p)));
      done += seg;
      if (!at_dot) break;
      ++done;
    }
    std::string out(rest.substr(0, done));
    rest.remove_prefix(done);
    return out;
  }
};

std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> out;
  while (true) {
    auto dot = s.find('.');
    out.push_back(s.substr(0, dot));
    if (dot == std::string_view::npos) return out;
    s.remove_prefix(dot + 1);
  }
}

bool all_digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::strong_ordering compare_bytes(std::string_view a, std::string_view b) {
  int c = a.compare(b);
  return c < 0   ? std::strong_ordering::less
         : c > 0 ? std::strong_ordering::greater
                 : std::strong_ordering::equal;
}

// Digits-only identifiers by value (shorter text after leading zeros is less);
// for build metadata, equal values with more leading zeros rank above.
std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  bool da = all_digits(a);
  bool db = all_digits(b);
  if (da && db) {
    auto ta = a.substr(std::min(a.find_first_not_of('0'), a.size()));
    auto tb = b.substr(std::min(b.find_first_not_of('0'), b.size()));
    if (ta.size() != tb.size()) return ta.size() <=> tb.size();
    if (auto c = compare_bytes(ta, tb); c != 0) return c;
    return a.size() <=> b.size();
  }
  if (da) return std::strong_ordering::less;
  if (db) return std::strong_ordering::greater;
  return compare_bytes(a, b);
}

std::strong_ordering compare_identifier_lists(std::string_view a, std::string_view b) {
  auto la = split_dots(a);
  auto lb = split_dots(b);
  for (std::size_t i = 0; i < la.size() && i < lb.size(); ++i) {
    if (auto c = compare_identifier(la[i], lb[i]); c != 0) return c;
  }
  return la.size() <=> lb.size();
}

}  // namespace

std::expected<SemVer, std::string> parse_semver(std::string_view text) {
  if (text.empty()) return std::unexpected(std::string("empty string, expected a semver version"));
  Parser p{text};
  SemVer v;
  auto major = p.number(Position::major);
  if (!major) return std::unexpected(major.error());
  if (auto d = p.dot(Position::major); !d) return std::unexpected(d.error());
  auto minor = p.number(Position::minor);
  if (!minor) return std::unexpected(minor.error());
  if (auto d = p.dot(Position::minor); !d) return std::unexpected(d.error());
  auto patch = p.number(Position::patch);
  if (!patch) return std::unexpected(patch.error());
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  Position pos = Position::patch;
  if (!p.rest.empty() && p.rest[0] == '-') {
    p.rest.remove_prefix(1);
    pos = Position::pre;
    auto pre = p.identifiers(pos);
    if (!pre) return std::unexpected(pre.error());
    v.pre = std::move(*pre);
  }
  if (!p.rest.empty() && p.rest[0] == '+') {
    p.rest.remove_prefix(1);
    pos = Position::build;
    auto build = p.identifiers(pos);
    if (!build) return std::unexpected(build.error());
    v.build = std::move(*build);
  }
  if (!p.rest.empty()) {
    return std::unexpected("unexpected character " + quoted(first_char(p.rest)) + " after " +
                           std::string(position_name(pos)));
  }
  return v;
}

std::strong_ordering compare_semver(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  if (a.pre.empty() != b.pre.empty())
    return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  if (!a.pre.empty()) {
    if (auto c = compare_identifier_lists(a.pre, b.pre); c != 0) return c;
  }
  if (a.build.empty() != b.build.empty())
    return a.build.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
  if (!a.build.empty()) return compare_identifier_lists(a.build, b.build);
  return std::strong_ordering::equal;
}

}  // namespace valdrin::app
