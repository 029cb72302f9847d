// Interim facade: raw PCRE2 until the parser, emitter and Pike VM land.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "valdrin/core/regex.hpp"

#include <pcre2.h>

namespace valdrin::core::regex {

namespace detail {
class Compiled {
 public:
  pcre2_code* code = nullptr;
  std::size_t groups = 1;
  ~Compiled() { pcre2_code_free(code); }
};
}  // namespace detail

namespace {
thread_local Path last_path_taken = Path::fast;
}

std::string Error::text() const { return piece.empty() ? message : message + ": " + piece; }

Regex::Regex(std::shared_ptr<const detail::Compiled> compiled) : compiled_(std::move(compiled)) {}

std::expected<Regex, Error> Regex::compile(std::string_view pattern) {
  int err = 0;
  PCRE2_SIZE off = 0;
  pcre2_code* code =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                    PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY, &err, &off, nullptr);
  if (code == nullptr) {
    PCRE2_UCHAR buf[256];
    pcre2_get_error_message(err, buf, sizeof buf);
    return std::unexpected(Error{Error::Code::syntax, off, {}, reinterpret_cast<char*>(buf)});
  }
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  auto c = std::make_shared<detail::Compiled>();
  c->code = code;
  uint32_t n = 0;
  pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &n);
  c->groups = n + 1;
  return Regex(std::move(c));
}

std::size_t Regex::group_count() const { return compiled_->groups; }

std::optional<Captures> Regex::find_at(std::string_view text, std::size_t start) const {
  pcre2_match_data* md = pcre2_match_data_create_from_pattern(compiled_->code, nullptr);
  int rc = pcre2_match(compiled_->code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(),
                       start, 0, md, nullptr);
  std::optional<Captures> out;
  if (rc > 0) {
    PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
    Captures caps(compiled_->groups);
    for (std::size_t i = 0; i < caps.size() && i < static_cast<std::size_t>(rc); ++i) {
      if (ov[2 * i] != PCRE2_UNSET) caps[i] = Span{ov[2 * i], ov[2 * i + 1]};
    }
    out = std::move(caps);
  }
  pcre2_match_data_free(md);
  last_path_taken = Path::fast;
  return out;
}

void Regex::for_each_match(std::string_view text,
                           const std::function<bool(const Captures&)>& on_match) const {
  std::size_t pos = 0;
  std::optional<std::size_t> last_end;
  while (pos <= text.size()) {
    auto m = find_at(text, pos);
    if (!m) return;
    Span s = *(*m)[0];
    if (s.start == s.end && last_end && s.end == *last_end) {
      // Step over one character and look again.
      std::size_t next = s.end + 1;
      while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
      if (s.end >= text.size()) return;
      pos = next;
      continue;
    }
    if (!on_match(*m)) return;
    last_end = s.end;
    if (s.start == s.end) {
      if (s.end >= text.size()) return;
      std::size_t next = s.end + 1;
      while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
      pos = next;
    } else {
      pos = s.end;
    }
  }
}

Path Regex::last_path() { return last_path_taken; }

}  // namespace valdrin::core::regex
