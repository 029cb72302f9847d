// JSON string writing for answers and error texts. A first pass sizes the
// output exactly (growing a multi-megabyte string would touch twice the memory
// and copy it), then runs of bytes that need no escape are copied in one piece.
// Both passes skip eight bytes at a time while a word holds nothing to escape.
// Tested by src/shell/tests/invoke_test.cpp and src/app/ipc/tests/json_records_test.cpp.
#include "shell/json_string.hpp"

#include <array>
#include <cstdint>
#include <cstring>

namespace valdrin::shell {
namespace {

constexpr std::array<bool, 256> needs_escape = [] {
  std::array<bool, 256> table{};
  for (std::size_t b = 0; b < 0x20; ++b) table[b] = true;
  table['"'] = true;
  table['\\'] = true;
  return table;
}();

// Extra output bytes of each byte's escape: 1 for the two-character forms,
// 5 for \u00XX, 0 for a byte copied as it is.
constexpr std::array<std::uint8_t, 256> escape_extra = [] {
  std::array<std::uint8_t, 256> table{};
  for (std::size_t b = 0; b < 0x20; ++b) table[b] = 5;
  for (unsigned char b : {'"', '\\', '\b', '\f', '\n', '\r', '\t'}) table[b] = 1;
  return table;
}();

constexpr std::uint64_t ones = 0x0101010101010101ull;
constexpr std::uint64_t highs = 0x8080808080808080ull;

// True when one of the eight bytes needs an escape.
bool word_needs_escape(std::uint64_t w) {
  const std::uint64_t quote = w ^ (ones * '"');
  const std::uint64_t slash = w ^ (ones * '\\');
  return (((quote - ones) & ~quote) | ((slash - ones) & ~slash) | ((w - ones * 0x20) & ~w)) & highs;
}

// Index of the first byte at or after `i` that needs an escape, or size.
std::size_t next_escape(std::string_view text, std::size_t i) {
  while (text.size() - i >= 8) {
    std::uint64_t w;
    std::memcpy(&w, text.data() + i, 8);
    if (word_needs_escape(w)) break;
    i += 8;
  }
  while (i < text.size() && !needs_escape[static_cast<unsigned char>(text[i])]) ++i;
  return i;
}

void append_escape(std::string& out, unsigned char b) {
  switch (b) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default: {
      constexpr char hex[] = "0123456789abcdef";
      const char esc[] = {'\\', 'u', '0', '0', hex[b >> 4], hex[b & 0xF]};
      out.append(esc, sizeof esc);
    }
  }
}

}  // namespace

std::size_t json_string_size(std::string_view text) {
  std::size_t size = text.size() + 2;
  for (std::size_t i = next_escape(text, 0); i < text.size(); i = next_escape(text, i + 1)) {
    size += escape_extra[static_cast<unsigned char>(text[i])];
  }
  return size;
}

void append_json_string(std::string& out, std::string_view text) {
  if (const auto needed = out.size() + json_string_size(text); needed > out.capacity()) {
    out.reserve(needed);
  }
  out += '"';
  std::size_t run = 0;
  for (std::size_t i = next_escape(text, 0); i < text.size(); i = next_escape(text, i + 1)) {
    out.append(text.data() + run, i - run);
    append_escape(out, static_cast<unsigned char>(text[i]));
    run = i + 1;
  }
  out.append(text.data() + run, text.size() - run);
  out += '"';
}

std::string json_string(std::string_view text) {
  std::string out;
  append_json_string(out, text);
  return out;
}

}  // namespace valdrin::shell
