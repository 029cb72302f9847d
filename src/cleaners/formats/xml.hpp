// XML pull tokenizer that keeps every event's raw bytes, so a document can be
// written back as read with only chosen texts replaced.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace valdrin::cleaners::formats {

enum class XmlEventKind : std::uint8_t {
  start_tag,
  end_tag,
  empty_tag,
  text,
  cdata,
  comment,
  declaration,  // <?xml ...?>
  processing_instruction,
  doctype,
  reference,  // one "&...;" in text
  end_of_input,
};

struct XmlEvent {
  XmlEventKind kind = XmlEventKind::end_of_input;
  std::string_view raw;   // the bytes as read
  std::string_view name;  // tags: the element name (end tags without trailing white space)
};

enum class XmlErrorCode : std::uint8_t {
  mismatched_end_tag,
  unexpected_end_tag,
  unclosed_element,
  unclosed_markup,  // a tag, comment, CDATA section, ... that never ends
  bare_ampersand,
  bad_markup,
  bad_reference,
  invalid_utf8,
};

struct XmlError {
  XmlErrorCode code = XmlErrorCode::bad_markup;
  std::size_t offset = 0;
  std::string message;

  [[nodiscard]] const std::string& text() const { return message; }
};

// The position after an event is the first byte after its raw bytes. Text is
// never trimmed and stops at each "<" and "&"; a reference is an event of its
// own. End tags must match their start tags; elements still open at the end
// of input are an error.
class XmlReader {
 public:
  explicit XmlReader(std::string_view input) : input_(input) {}

  // The next event; end_of_input once everything has been read.
  [[nodiscard]] std::expected<XmlEvent, XmlError> next();
  [[nodiscard]] std::size_t position() const { return pos_; }
  [[nodiscard]] std::size_t depth() const { return open_.size(); }

 private:
  std::expected<XmlEvent, XmlError> markup();

  std::string_view input_;
  std::size_t pos_ = 0;
  std::vector<std::string_view> open_;
};

// The part of an element name after its last ":".
[[nodiscard]] std::string_view xml_local_name(std::string_view name);

// Appends the event in the form in which it was read ("</t  >" becomes "</t>").
void append_xml_event(std::string& out, const XmlEvent& event);

// Appends `text` with < > & ' " replaced by their five references and a
// carriage return by "&#13;"; everything else as it is.
void append_xml_escaped(std::string& out, std::string_view text);

// Appends raw character data (text or CDATA content) as a parser reads it:
// "\r\n" and a lone "\r" become "\n".
void append_line_ends_normalised(std::string& out, std::string_view raw);

// Checks that `text`, found at byte `offset` of its document, is UTF-8; the
// error names the offset of the first bad byte.
[[nodiscard]] std::expected<void, XmlError> check_utf8(std::string_view text,
                                                       std::size_t offset = 0);

// The character a reference stands for: the five predefined entities and
// decimal or hexadecimal character references.
// `reference` includes "&" and ";"; `offset` is where it stands in its document.
[[nodiscard]] std::expected<void, XmlError> append_resolved_reference(std::string& out,
                                                                      std::string_view reference,
                                                                      std::size_t offset = 0);

}  // namespace valdrin::cleaners::formats
