// XML pull tokenizer: one pass over the bytes, one event per call, each with
// its raw span; an explicit stack of open element names checks end tags.
// Markup is recognised by its opening bytes; quotes are honoured inside tags
// and the document type declaration. Also escaping, reference resolution and
// UTF-8 checking for the cleaners.
// Tested by src/cleaners/tests/formats/xml_test.cpp
#include "cleaners/formats/xml.hpp"
#include "valdrin/core/utf8.hpp"

#include <cstring>

namespace valdrin::cleaners::formats {
namespace {

// The four white-space bytes of XML; other control bytes are not space.
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Appends " at byte N" so the message text carries the offset as well.
std::unexpected<XmlError> fail(XmlErrorCode code, std::size_t offset, std::string what) {
  return std::unexpected(
      XmlError{code, offset, std::move(what) + " at byte " + std::to_string(offset)});
}

// Only s is folded to upper case, so prefix must be written in capitals. "doctype" and "DocType"
// both match "DOCTYPE".
bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != prefix[i]) return false;
  }
  return true;
}

// Writes one to four bytes depending on the code point's range: 0xE9 gives C3 A9. There is no
// range check; the caller here passes only code points that passed is_xml_char.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | cp >> 6));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | cp >> 12));
    out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | cp >> 18));
    out.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Accepts tab, line feed, carriage return and ranges that leave out the other controls, the
// surrogates and FFFE/FFFF.
bool is_xml_char(std::uint32_t cp) {
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
         (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

}  // namespace

// Dispatches on the byte at pos_. "<" goes to markup and "&" reads a reference. Anything else is
// text up to the next "<" or "&", so a text event is never empty.
std::expected<XmlEvent, XmlError> XmlReader::next() {
  const std::size_t size = input_.size();
  if (pos_ >= size) {
    // Reaching the end with elements open is an error that names the innermost one, reported at
    // the input size.
    if (!open_.empty()) {
      return fail(XmlErrorCode::unclosed_element, size,
                  "element <" + core::quoted_bytes(open_.back()) + "> is not closed");
    }
    // raw is an empty view at the very end, so position() equals the input size.
    return XmlEvent{XmlEventKind::end_of_input, input_.substr(size), {}};
  }
  const char c = input_[pos_];
  if (c == '<') return markup();
  const std::size_t start = pos_;
  if (c == '&') {
    std::size_t j = start + 1;
    while (j < size && input_[j] != ';' && input_[j] != '&' && input_[j] != '<') ++j;
    if (j == size || input_[j] != ';') {
      return fail(XmlErrorCode::bare_ampersand, start, "\"&\" without a closing \";\"");
    }
    if (j == start + 1) return fail(XmlErrorCode::bad_reference, start, "empty reference");
    pos_ = j + 1;
    return XmlEvent{XmlEventKind::reference, input_.substr(start, pos_ - start), {}};
  }
  const char* p = input_.data() + start;
  const char* stop = input_.data() + size;
  while (p != stop && *p != '<' && *p != '&') ++p;
  pos_ = static_cast<std::size_t>(p - input_.data());
  return XmlEvent{XmlEventKind::text, input_.substr(start, pos_ - start), {}};
}

std::expected<XmlEvent, XmlError> XmlReader::markup() {
  const std::size_t start = pos_;
  const std::string_view rest = input_.substr(start);
  // The terminator is searched for from start + from, past the opener. In "<!-->" the "-->"
  // overlaps the opener, so the comment runs on to a later "-->".
  auto until = [&](std::string_view terminator, std::size_t from, XmlEventKind kind,
                   const char* what) -> std::expected<XmlEvent, XmlError> {
    const std::size_t end = input_.find(terminator, start + from);
    if (end == std::string_view::npos) {
      return fail(XmlErrorCode::unclosed_markup, start, std::string(what) + " is not closed");
    }
    pos_ = end + terminator.size();
    return XmlEvent{kind, input_.substr(start, pos_ - start), {}};
  };

  if (rest.starts_with("<?")) {
    std::size_t t = 2;
    while (t < rest.size() && !is_space(rest[t]) && rest[t] != '?') ++t;
    // Only a target of exactly xml is the declaration; "<?xml-stylesheet" is a processing
    // instruction.
    const bool decl = rest.substr(2, t - 2) == "xml";
    return until("?>", 2, decl ? XmlEventKind::declaration : XmlEventKind::processing_instruction,
                 "processing instruction");
  }
  if (rest.starts_with("<!--")) return until("-->", 4, XmlEventKind::comment, "comment");
  if (rest.starts_with("<![CDATA[")) {
    return until("]]>", 9, XmlEventKind::cdata, "CDATA section");
  }
  if (rest.starts_with("<!")) {
    // Any "<!" that doesn't open a comment, a CDATA section or a DOCTYPE is rejected.
    if (!starts_with_nocase(rest.substr(2), "DOCTYPE")) {
      return fail(XmlErrorCode::bad_markup, start, "unknown markup after \"<!\"");
    }
    int depth = 0;
    char quote = 0;
    // Scanning starts after the nine bytes of "<!DOCTYPE". Brackets count the internal subset and
    // quotes hide their content, so in <!DOCTYPE a [<!ENTITY e "x>">]> only the last ">" closes
    // it.
    for (std::size_t i = 9; i < rest.size(); ++i) {
      const char ch = rest[i];
      if (quote != 0) {
        if (ch == quote) quote = 0;
      } else if (ch == '"' || ch == '\'') {
        quote = ch;
      } else if (ch == '[') {
        ++depth;
      } else if (ch == ']') {
        --depth;
      } else if (ch == '>' && depth <= 0) {
        pos_ = start + i + 1;
        return XmlEvent{XmlEventKind::doctype, rest.substr(0, i + 1), {}};
      }
    }
    return fail(XmlErrorCode::unclosed_markup, start, "document type declaration is not closed");
  }
  if (rest.starts_with("</")) {
    const std::size_t gt = rest.find('>', 2);
    if (gt == std::string_view::npos) {
      return fail(XmlErrorCode::unclosed_markup, start, "end tag is not closed");
    }
    std::string_view name = rest.substr(2, gt - 2);
    while (!name.empty() && is_space(name.back())) name.remove_suffix(1);
    if (name.empty()) return fail(XmlErrorCode::bad_markup, start, "end tag without a name");
    if (open_.empty()) {
      return fail(XmlErrorCode::unexpected_end_tag, start,
                  "end tag </" + core::quoted_bytes(name) + "> without a start tag");
    }
    // Names are compared byte for byte with the innermost open element, prefixes included.
    if (open_.back() != name) {
      return fail(XmlErrorCode::mismatched_end_tag, start,
                  "expected </" + core::quoted_bytes(open_.back()) + ">, found </" +
                      core::quoted_bytes(name) + ">");
    }
    open_.pop_back();
    pos_ = start + gt + 1;
    return XmlEvent{XmlEventKind::end_tag, rest.substr(0, gt + 1), name};
  }

  std::size_t n = 1;
  // The name runs to white space, "/", ">" or "<". The rest of the tag is not parsed, only scanned
  // for quotes and the closing ">".
  while (n < rest.size() && !is_space(rest[n]) && rest[n] != '/' && rest[n] != '>' &&
         rest[n] != '<') {
    ++n;
  }
  if (n == 1) return fail(XmlErrorCode::bad_markup, start, "\"<\" not followed by a name");
  const std::string_view name = rest.substr(1, n - 1);
  char quote = 0;
  for (std::size_t i = n; i < rest.size(); ++i) {
    const char ch = rest[i];
    if (quote != 0) {
      if (ch == quote) quote = 0;
    } else if (ch == '"' || ch == '\'') {
      quote = ch;
    } else if (ch == '<') {
      break;
    } else if (ch == '>') {
      pos_ = start + i + 1;
      // A "/" just before ">" makes an empty tag, which is not pushed, so "<a/>" needs no end tag.
      if (rest[i - 1] == '/') return XmlEvent{XmlEventKind::empty_tag, rest.substr(0, i + 1), name};
      // open_ holds views into input_, so the input must outlive the reader.
      open_.push_back(name);
      return XmlEvent{XmlEventKind::start_tag, rest.substr(0, i + 1), name};
    }
  }
  return fail(XmlErrorCode::unclosed_markup, start,
              "tag <" + core::quoted_bytes(name) + " is not closed");
}

std::string_view xml_local_name(std::string_view name) {
  // Uses the last colon: "a:b:c" gives "c".
  const std::size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

void append_xml_event(std::string& out, const XmlEvent& event) {
  if (event.kind == XmlEventKind::end_tag) {
    out += "</";
    out += event.name;
    out += '>';
    return;
  }
  // Every other kind, text and references included, is copied as read, so references stay
  // unresolved.
  out += event.raw;
}

void append_xml_escaped(std::string& out, std::string_view text) {
  // plain marks the start of the run not yet copied. Runs between special bytes go out in one
  // append, so "a<b" becomes "a", "&lt;", "b".
  std::size_t plain = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char* ref = nullptr;
    switch (text[i]) {
      case '<':
        ref = "&lt;";
        break;
      case '>':
        ref = "&gt;";
        break;
      case '&':
        ref = "&amp;";
        break;
      case '\'':
        ref = "&apos;";
        break;
      case '"':
        ref = "&quot;";
        break;
      case '\r':  // a raw one would read back as a line feed
        ref = "&#13;";
        break;
      default:
        continue;
    }
    out.append(text, plain, i - plain);
    out += ref;
    plain = i + 1;
  }
  out.append(text, plain);
}

void append_line_ends_normalised(std::string& out, std::string_view raw) {
  std::size_t plain = 0;
  for (std::size_t at = raw.find('\r'); at != std::string_view::npos; at = raw.find('\r', plain)) {
    out.append(raw, plain, at - plain);
    out += '\n';
    // A "\r" followed by "\n" is skipped as a pair: "a\r\r\nb" gives "a\n\nb".
    plain = at + 1 < raw.size() && raw[at + 1] == '\n' ? at + 2 : at + 1;
  }
  out.append(raw, plain);
}

std::expected<void, XmlError> check_utf8(std::string_view text, std::size_t offset) {
  if (const std::size_t bad = core::first_invalid_utf8(text); bad != std::string_view::npos) {
    // Adding offset makes the reported position absolute in the document.
    return fail(XmlErrorCode::invalid_utf8, offset + bad, "invalid UTF-8 in text");
  }
  return {};
}

std::expected<void, XmlError> append_resolved_reference(std::string& out,
                                                        std::string_view reference,
                                                        std::size_t offset) {
  // Strips the "&" and ";", so reference must hold both. Entity names are case sensitive.
  const std::string_view inner = reference.substr(1, reference.size() - 2);
  if (inner == "lt") return out.push_back('<'), std::expected<void, XmlError>{};
  if (inner == "gt") return out.push_back('>'), std::expected<void, XmlError>{};
  if (inner == "amp") return out.push_back('&'), std::expected<void, XmlError>{};
  if (inner == "apos") return out.push_back('\''), std::expected<void, XmlError>{};
  if (inner == "quot") return out.push_back('"'), std::expected<void, XmlError>{};
  if (!inner.starts_with('#')) {
    return fail(XmlErrorCode::bad_reference, offset,
                "unknown entity " + core::quoted_bytes(reference));
  }
  // Only a lowercase x marks hex, so "&#X41;" fails on the X.
  const bool hex = inner.size() > 1 && inner[1] == 'x';
  const std::string_view digits = inner.substr(hex ? 2 : 1);
  std::uint32_t cp = 0;
  bool ok = !digits.empty();
  for (const char ch : digits) {
    int v = -1;
    if (ch >= '0' && ch <= '9') v = ch - '0';
    if (hex && ch >= 'a' && ch <= 'f') v = ch - 'a' + 10;
    if (hex && ch >= 'A' && ch <= 'F') v = ch - 'A' + 10;
    // The bound is checked before each multiply, so cp stays well inside 32 bits. A last digit
    // that pushes it past 0x10FFFF is caught by is_xml_char below.
    if (v < 0 || cp > 0x10FFFF) {
      ok = false;
      break;
    }
    cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(v);
  }
  // Empty digits, a bad digit, or a code point that isn't an XML character all fail: "&#;", "&#0;"
  // and "&#xD800;" are rejected, while "&#x41;" gives A.
  if (!ok || !is_xml_char(cp)) {
    return fail(XmlErrorCode::bad_reference, offset,
                "invalid character reference " + core::quoted_bytes(reference));
  }
  append_utf8(out, cp);
  return {};
}

}  // namespace valdrin::cleaners::formats
