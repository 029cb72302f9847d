// UTF-8 encoding and checks. Tested by core/tests/utf8_test.cpp.
#include "valdrin/core/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace valdrin::core {

void append_utf8(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

namespace {

// Length of the well-formed sequence at p[i], 0 if there is none.
inline std::size_t sequence_at(const unsigned char* p, std::size_t n, std::size_t i) {
  const unsigned char c = p[i];
  if (c < 0x80) return 1;
  auto cont = [&](std::size_t k) { return i + k < n && (p[i + k] & 0xC0) == 0x80; };
  // The second byte's range excludes overlong forms, surrogates and values
  // above U+10FFFF.
  auto second_in = [&](unsigned char lo, unsigned char hi) {
    return i + 1 < n && p[i + 1] >= lo && p[i + 1] <= hi;
  };
  if (c < 0xC2) return 0;
  if (c < 0xE0) return cont(1) ? 2 : 0;
  if (c < 0xF0) {
    const bool ok = second_in(c == 0xE0 ? 0xA0 : 0x80, c == 0xED ? 0x9F : 0xBF) && cont(2);
    return ok ? 3 : 0;
  }
  if (c < 0xF5) {
    const bool ok =
        second_in(c == 0xF0 ? 0x90 : 0x80, c == 0xF4 ? 0x8F : 0xBF) && cont(2) && cont(3);
    return ok ? 4 : 0;
  }
  return 0;
}

}  // namespace

std::size_t utf8_sequence_length(std::string_view s) {
  if (s.empty()) return 0;
  return sequence_at(reinterpret_cast<const unsigned char*>(s.data()), s.size(), 0);
}

char32_t utf8_code_point(std::string_view s, std::size_t length) {
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  if (length <= 1) return b(0);
  static constexpr unsigned char lead_bits[] = {0, 0, 0x1F, 0x0F, 0x07};
  char32_t cp = b(0) & lead_bits[length];
  for (std::size_t i = 1; i < length; ++i) cp = (cp << 6) | (b(i) & 0x3F);
  return cp;
}

std::size_t first_invalid_utf8(std::string_view s) {
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    // Eight ASCII bytes at a time: most text is mostly ASCII.
    if (i + 8 <= n) {
      std::uint64_t chunk = 0;
      std::memcpy(&chunk, s.data() + i, 8);
      if ((chunk & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    const std::size_t length = sequence_at(reinterpret_cast<const unsigned char*>(s.data()), n, i);
    if (length == 0) return i;
    i += length;
  }
  return std::string_view::npos;
}

std::string quoted_bytes(std::string_view bytes) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    const std::size_t length = b < 0x80 ? 1 : utf8_sequence_length(bytes.substr(i));
    if (length > 1) {
      out.append(bytes, i, length);
      i += length;
      continue;
    }
    ++i;
    if (length == 1 && b >= 0x20 && b != 0x7F) {
      out += static_cast<char>(b);
    } else if (b == 0) {
      out += "\\0";
    } else if (b == '\t') {
      out += "\\t";
    } else if (b == '\n') {
      out += "\\n";
    } else if (b == '\r') {
      out += "\\r";
    } else {
      out += "\\x";
      out += hex[b >> 4];
      out += hex[b & 0xF];
    }
  }
  return out;
}

// Table 3-7 of the Unicode standard gives the ranges of each lead byte.
std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  while (i < bytes.size()) {
    unsigned char b = at(i);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      if (b == 0xE0) low = 0xA0;
      if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      if (b == 0xF0) low = 0x90;
      if (b == 0xF4) high = 0x8F;
    }
    std::size_t valid = 1;
    while (length != 0 && valid < length && i + valid < bytes.size()) {
      unsigned char c = at(i + valid);
      bool ok = valid == 1 ? (c >= low && c <= high) : (c >= 0x80 && c <= 0xBF);
      if (!ok) break;
      ++valid;
    }
    if (length != 0 && valid == length) {
      out.append(bytes.substr(i, length));
    } else {
      out += "\xEF\xBF\xBD";
    }
    i += valid;
  }
  return out;
}

}  // namespace valdrin::core
