// The XML tokenizer's events and errors, writing events back, escaping,
// reference resolution and UTF-8 checking.
#include <gtest/gtest.h>

#include "cleaners/formats/xml.hpp"

namespace valdrin::cleaners::formats {
namespace {

const char* kind_tag(XmlEventKind kind) {
  switch (kind) {
    case XmlEventKind::start_tag:
      return "S";
    case XmlEventKind::end_tag:
      return "E";
    case XmlEventKind::empty_tag:
      return "M";
    case XmlEventKind::text:
      return "T";
    case XmlEventKind::cdata:
      return "C";
    case XmlEventKind::comment:
      return "!";
    case XmlEventKind::declaration:
      return "D";
    case XmlEventKind::processing_instruction:
      return "P";
    case XmlEventKind::doctype:
      return "Y";
    case XmlEventKind::reference:
      return "R";
    case XmlEventKind::end_of_input:
      return "$";
  }
  return "?";
}

// "S(a)" for a start tag named a, "T[raw]" for everything else.
std::string dump(std::string_view xml) {
  XmlReader reader(xml);
  std::string out;
  for (;;) {
    auto event = reader.next();
    if (!event) return "error: " + event.error().text();
    if (event->kind == XmlEventKind::end_of_input) return out;
    out += kind_tag(event->kind);
    const bool tag = event->kind == XmlEventKind::start_tag ||
                     event->kind == XmlEventKind::end_tag || event->kind == XmlEventKind::empty_tag;
    out += tag ? "(" + std::string(event->name) + ")" : "[" + std::string(event->raw) + "]";
    out += ' ';
  }
}

TEST(XmlReader, SplitsInputIntoEvents) {
  struct Case {
    std::string_view xml;
    std::string events;
  };
  const Case cases[] = {
      // text and references
      {"<t>Tom &amp; Jerry</t>", "S(t) T[Tom ] R[&amp;] T[ Jerry] E(t) "},
      {"<t>&lt;a@b.c&gt;</t>", "S(t) R[&lt;] T[a@b.c] R[&gt;] E(t) "},
      {"<t>&amp;&#xA;&#10;&foo;</t>", "S(t) R[&amp;] R[&#xA;] R[&#10;] R[&foo;] E(t) "},
      {"<t>  \r\n spaced  </t>", "S(t) T[  \r\n spaced  ] E(t) "},
      {"<t>a > b ' \"</t>", "S(t) T[a > b ' \"] E(t) "},
      // tags
      {"<x:t a='1' b=\"2\">v</x:t>", "S(x:t) T[v] E(x:t) "},
      {"<t/><t xml:space=\"preserve\" />", "M(t) M(t) "},
      {"<a b=\"x>y\" c='/'>z</a  \n>", "S(a) T[z] E(a) "},
      {"<a><b><c/></b></a>", "S(a) S(b) M(c) E(b) E(a) "},
      // other markup
      {"\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<a/>",
       "T[\xEF\xBB\xBF] D[<?xml version=\"1.0\"?>] T[\r\n] M(a) "},
      {"<?xml-stylesheet href=\"a\"?><a/>", "P[<?xml-stylesheet href=\"a\"?>] M(a) "},
      {"<a><!-- <b> & --></a>", "S(a) ![<!-- <b> & -->] E(a) "},
      {"<t><![CDATA[a<b&c]]></t>", "S(t) C[<![CDATA[a<b&c]]>] E(t) "},
      {"<!DOCTYPE a [<!ENTITY e \"]>\">]><a/>", "Y[<!DOCTYPE a [<!ENTITY e \"]>\">]>] M(a) "},
      {"<!doctype html><a/>", "Y[<!doctype html>] M(a) "},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(dump(c.xml), c.events) << c.xml;
}

TEST(XmlReader, RejectsMalformedInput) {
  struct Case {
    std::string_view xml;
    XmlErrorCode code;
    std::size_t offset;
    std::string text;
  };
  const Case cases[] = {
      {"<a><b></a>", XmlErrorCode::mismatched_end_tag, 6, "expected </b>, found </a> at byte 6"},
      {"<t>x</x:t>", XmlErrorCode::mismatched_end_tag, 4, "expected </t>, found </x:t> at byte 4"},
      {"</a>", XmlErrorCode::unexpected_end_tag, 0, "end tag </a> without a start tag at byte 0"},
      {"<a><b>", XmlErrorCode::unclosed_element, 6, "element <b> is not closed at byte 6"},
      {"<a", XmlErrorCode::unclosed_markup, 0, "tag <a is not closed at byte 0"},
      {"<a b=\"x>", XmlErrorCode::unclosed_markup, 0, "tag <a is not closed at byte 0"},
      {"<a <b>", XmlErrorCode::unclosed_markup, 0, "tag <a is not closed at byte 0"},
      {"<a<b>", XmlErrorCode::unclosed_markup, 0, "tag <a is not closed at byte 0"},
      {"<a>x</a", XmlErrorCode::unclosed_markup, 4, "end tag is not closed at byte 4"},
      {"<t>a & b</t>", XmlErrorCode::bare_ampersand, 5, "\"&\" without a closing \";\" at byte 5"},
      {"<t>&amp&lt;</t>", XmlErrorCode::bare_ampersand, 3,
       "\"&\" without a closing \";\" at byte 3"},
      {"<t>&amp", XmlErrorCode::bare_ampersand, 3, "\"&\" without a closing \";\" at byte 3"},
      {"<t>&;</t>", XmlErrorCode::bad_reference, 3, "empty reference at byte 3"},
      {"<a><!-- x</a>", XmlErrorCode::unclosed_markup, 3, "comment is not closed at byte 3"},
      {"<a><![CDATA[x</a>", XmlErrorCode::unclosed_markup, 3,
       "CDATA section is not closed at byte 3"},
      {"<?xml version", XmlErrorCode::unclosed_markup, 0,
       "processing instruction is not closed at byte 0"},
      {"<!DOCTYPE a [", XmlErrorCode::unclosed_markup, 0,
       "document type declaration is not closed at byte 0"},
      {"<!ELEMENT a>", XmlErrorCode::bad_markup, 0, "unknown markup after \"<!\" at byte 0"},
      {"< a/>", XmlErrorCode::bad_markup, 0, "\"<\" not followed by a name at byte 0"},
      {"<a></ >", XmlErrorCode::bad_markup, 3, "end tag without a name at byte 3"},
      // Names and references are quoted with control bytes escaped.
      {std::string_view("<\0a\0>\0", 6), XmlErrorCode::unclosed_element, 6,
       "element <\\0a\\0> is not closed at byte 6"},
      {"<a\x01></b\x02>", XmlErrorCode::mismatched_end_tag, 4,
       "expected </a\\x01>, found </b\\x02> at byte 4"},
  };
  for (const Case& c : cases) {
    XmlReader reader(c.xml);
    std::expected<XmlEvent, XmlError> event;
    do {
      event = reader.next();
    } while (event && event->kind != XmlEventKind::end_of_input);
    ASSERT_FALSE(event) << c.xml;
    EXPECT_EQ(event.error().code, c.code) << c.xml;
    EXPECT_EQ(event.error().offset, c.offset) << c.xml;
    EXPECT_EQ(event.error().text(), c.text) << c.xml;
  }
}

TEST(XmlWriter, WritesEventsAsRead) {
  const std::string_view xml =
      "\xEF\xBB\xBF<?xml version='1.0' standalone=\"yes\"?>\r\n"
      "<!DOCTYPE x><x:sst xmlns:x=\"urn:a\" count='2'>\n  <x:si><x:t xml:space=\"preserve\"> a "
      "&amp; b </x:t></x:si><!-- c --><?pi d?><x:si><x:t/><x:t><![CDATA[<e>]]></x:t></x:si>"
      "</x:sst  \t>\n";
  XmlReader reader(xml);
  std::string out;
  for (;;) {
    auto event = reader.next();
    ASSERT_TRUE(event) << event.error().text();
    if (event->kind == XmlEventKind::end_of_input) break;
    append_xml_event(out, *event);
  }
  std::string expected(xml);
  expected.replace(expected.find("</x:sst  \t>"), 11, "</x:sst>");
  EXPECT_EQ(out, expected);
}

TEST(XmlText, EscapesMarkupCharactersAndCarriageReturns) {
  std::string out;
  append_xml_escaped(out, "<a href=\"x\">Tom & 'Jerry'</a>\t\r\n\xC3\xA9;");
  EXPECT_EQ(out,
            "&lt;a href=&quot;x&quot;&gt;Tom &amp; &apos;Jerry&apos;&lt;/a&gt;\t&#13;\n\xC3\xA9;");
}

TEST(XmlText, LocalNameIsAfterTheLastColon) {
  EXPECT_EQ(xml_local_name("t"), "t");
  EXPECT_EQ(xml_local_name("x:t"), "t");
  EXPECT_EQ(xml_local_name("a:b:t"), "t");
  EXPECT_EQ(xml_local_name("t:"), "");
}

TEST(XmlText, ResolvesReferences) {
  struct Case {
    std::string_view reference;
    std::string result;  // empty: an error
  };
  const Case cases[] = {
      {"&lt;", "<"},
      {"&gt;", ">"},
      {"&amp;", "&"},
      {"&apos;", "'"},
      {"&quot;", "\""},
      {"&#10;", "\n"},
      {"&#xA;", "\n"},
      {"&#x41;", "A"},
      {"&#233;", "\xC3\xA9"},
      {"&#x20AC;", "\xE2\x82\xAC"},
      {"&#x1F600;", "\xF0\x9F\x98\x80"},
      {"&foo;", ""},
      {"&f\x1B;", ""},
      {"&#;", ""},
      {"&#x;", ""},
      {"&#0;", ""},
      {"&#xD800;", ""},
      {"&#x110000;", ""},
      {"&#99999999999;", ""},
      {"&#12a;", ""},
      {"&#X41;", ""},
  };
  for (const Case& c : cases) {
    std::string out;
    auto resolved = append_resolved_reference(out, c.reference, 7);
    if (c.result.empty()) {
      ASSERT_FALSE(resolved) << c.reference;
      EXPECT_EQ(resolved.error().code, XmlErrorCode::bad_reference);
      EXPECT_EQ(resolved.error().offset, 7u);
      if (c.reference == "&f\x1B;") {
        EXPECT_EQ(resolved.error().text(), "unknown entity &f\\x1B; at byte 7");
      }
    } else {
      ASSERT_TRUE(resolved) << c.reference;
      EXPECT_EQ(out, c.result) << c.reference;
    }
  }
}

TEST(XmlText, ChecksUtf8) {
  struct Case {
    std::string_view text;
    std::ptrdiff_t bad_at;  // -1: valid
  };
  const Case cases[] = {
      {"plain", -1},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", -1},
      {"ab\xC0\x80", 2},         // overlong
      {"ab\xE0\x80\x80", 2},     // overlong
      {"\xED\xA0\x80", 0},       // surrogate
      {"x\xF4\x90\x80\x80", 1},  // above U+10FFFF
      {"xy\xE2\x82", 2},         // truncated
      {"\x80", 0},               // lone continuation
      {"a\xC3(", 1},
  };
  for (const Case& c : cases) {
    auto checked = check_utf8(c.text, 100);
    if (c.bad_at < 0) {
      EXPECT_TRUE(checked) << c.text;
    } else {
      ASSERT_FALSE(checked) << c.text;
      EXPECT_EQ(checked.error().offset, 100u + static_cast<std::size_t>(c.bad_at));
      EXPECT_EQ(checked.error().text(),
                "invalid UTF-8 in text at byte " + std::to_string(100 + c.bad_at));
    }
  }
}

}  // namespace
}  // namespace valdrin::cleaners::formats
