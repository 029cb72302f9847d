// sanitize and build_segments: cut the text at its findings and put a
// replacement for each, by mode: a numbered label (mask), nothing (remove) or
// a six-digit hash of the finding's bytes (tokenize). Findings that break the
// order scan guarantees are a fault of the program and end it.
// Tested by core/tests/sanitize_test.cpp.
#include <array>
#include <charconv>
#include <string>
#include <utility>
#include <vector>

#include "valdrin/core/fatal.hpp"
#include "valdrin/core/sanitize.hpp"

namespace valdrin::core {
namespace {

constexpr std::array<std::string_view, finding_kind_count> mask_labels = {
    "Masked_Email",       "HIDDEN_API_KEY", "Masked_Phone",      "HIDDEN_CREDENTIAL",
    "Masked_SSN",         "HIDDEN_JWT",     "Masked_CreditCard", "Masked_IP",
    "HIDDEN_PRIVATE_KEY", "HIDDEN_SECRET",  "Masked_Custom"};

constexpr char32_t invalid_code_point = 0xFFFFFFFF;

// Decodes one UTF-8 character at `pos`; a malformed sequence is one invalid byte.
std::pair<char32_t, std::size_t> decode_at(std::string_view s, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = byte(pos);
  if (b0 < 0x80) return {b0, 1};
  std::size_t len = b0 >= 0xF0 && b0 < 0xF5 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC2 && b0 < 0xE0 ? 2 : 0;
  if (b0 >= 0xF5) len = 0;
  if (len == 0 || pos + len > s.size()) return {invalid_code_point, 1};
  char32_t cp = b0 & (0x7F >> len);
  for (std::size_t i = 1; i < len; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) return {invalid_code_point, 1};
    cp = (cp << 6) | (byte(pos + i) & 0x3F);
  }
  return {cp, len};
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Trims White_Space at both ends and turns each remaining one into "_".
std::string clean_label(std::string_view label) {
  struct Char {
    std::size_t pos, len;
    bool space;
  };
  std::vector<Char> chars;
  for (std::size_t pos = 0; pos < label.size();) {
    const auto [cp, len] = decode_at(label, pos);
    chars.push_back({pos, len, is_white_space(cp)});
    pos += len;
  }
  std::size_t first = 0;
  std::size_t last = chars.size();
  while (first < last && chars[first].space) ++first;
  while (last > first && chars[last - 1].space) --last;
  std::string out;
  for (std::size_t i = first; i < last; ++i) {
    if (chars[i].space) {
      out += '_';
    } else {
      out.append(label.substr(chars[i].pos, chars[i].len));
    }
  }
  return out;
}

std::string mask_replacement(const Finding& f, std::uint32_t n) {
  const std::string_view label = f.customLabel ? std::string_view(*f.customLabel)
                                               : mask_labels[static_cast<std::size_t>(f.type)];
  return "[" + clean_label(label) + "_" + std::to_string(n) + "]";
}

std::string token_replacement(std::string_view bytes) {
  std::uint32_t h = 0;  // the signed hash's bit pattern; unsigned so that it wraps
  for (char c : bytes) h = h * 31u + static_cast<unsigned char>(c);
  if (h & 0x80000000u) h = 0u - h;  // absolute value; -2^31 stays as it is
  char hex[8];
  const auto res = std::to_chars(hex, hex + sizeof hex, h, 16);
  std::string digits(hex, res.ptr);
  if (digits.size() > 6) digits.resize(6);
  return "[TOKEN_" + std::string(6 - digits.size(), '0') + digits + "]";
}

// False only inside a well-formed multi-byte character; stray bytes of
// malformed input are boundaries on both sides.
bool on_boundary(std::string_view text, std::uint64_t pos) {
  for (std::uint64_t back = 1; back <= 3 && back <= pos; ++back) {
    const auto [cp, len] = decode_at(text, pos - back);
    if (cp != invalid_code_point && len > back) return false;
  }
  return true;
}

// The replacement of each finding, in order, numbered per kind. The findings
// are checked first: they must be as scan returns them.
std::vector<std::string> replacements(std::string_view text, std::span<const Finding> findings,
                                      RedactionMode mode) {
  std::array<std::uint32_t, finding_kind_count> counters{};
  std::vector<std::string> out;
  out.reserve(findings.size());
  std::uint64_t cursor = 0;
  for (const Finding& f : findings) {
    if (f.start < cursor || f.end < f.start || f.end > text.size() || !on_boundary(text, f.start) ||
        !on_boundary(text, f.end)) {
      fatal("build_segments: finding out of order, outside the text or inside a character");
    }
    const std::uint32_t n = ++counters[static_cast<std::size_t>(f.type)];
    std::string replacement;
    switch (mode) {
      case RedactionMode::mask:
        replacement = mask_replacement(f, n);
        break;
      case RedactionMode::remove:
        break;
      case RedactionMode::tokenize:
        replacement = token_replacement(text.substr(f.start, f.end - f.start));
        break;
    }
    out.push_back(std::move(replacement));
    cursor = f.end;
  }
  return out;
}

}  // namespace

std::vector<Segment> build_segments(std::string_view text, std::span<const Finding> findings,
                                    RedactionMode mode) {
  std::vector<std::string> replaced = replacements(text, findings, mode);
  std::vector<Segment> segments;
  std::uint64_t cursor = 0;
  for (std::size_t i = 0; i < findings.size(); ++i) {
    const Finding& f = findings[i];
    if (cursor < f.start)
      segments.push_back({std::string(text.substr(cursor, f.start - cursor)), false, {}});
    segments.push_back({std::move(replaced[i]), true, f.type});
    cursor = f.end;
  }
  if (cursor < text.size()) segments.push_back({std::string(text.substr(cursor)), false, {}});
  return segments;
}

SanitizeResult sanitize(std::string_view text, std::uint8_t sensitivity, RedactionMode mode,
                        std::span<const CustomPattern> custom_patterns) {
  SanitizeResult result;
  result.findings = scan(text, sensitivity, custom_patterns);
  // The segments' texts joined, built straight from the text and the
  // replacements: a segment list would hold a second copy of a large text.
  const std::vector<std::string> replaced = replacements(text, result.findings, mode);
  std::size_t size = text.size();
  for (std::size_t i = 0; i < replaced.size(); ++i) {
    size = size - (result.findings[i].end - result.findings[i].start) + replaced[i].size();
  }
  result.sanitized.reserve(size);
  std::uint64_t cursor = 0;
  for (std::size_t i = 0; i < replaced.size(); ++i) {
    result.sanitized.append(text.substr(cursor, result.findings[i].start - cursor));
    result.sanitized += replaced[i];
    cursor = result.findings[i].end;
  }
  result.sanitized.append(text.substr(cursor));
  result.leakScore = leak_score(result.findings);
  return result;
}

}  // namespace valdrin::core
