// The generated tables: word class, White_Space, Nd, Unicode 14.0 only,
// case orbits, and \p{...} lookup with loose names, aliases, PCRE2 names,
// case closure and the two errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "regex/unicode/tables.hpp"

namespace valdrin::core::regex::unicode {
namespace {

std::string hex(char32_t cp) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
  return buf;
}

TEST(UnicodeTables, WordClassMembership) {
  const struct {
    char32_t cp;
    bool word;
    const char* why;
  } cases[] = {
      {'a', true, "ASCII letter"},
      {'Z', true, "ASCII letter"},
      {'7', true, "ASCII digit"},
      {'_', true, "connector punctuation"},
      {'-', false, "hyphen-minus"},
      {' ', false, "space"},
      {0x00E9, true, "e acute"},
      {0x0301, true, "combining acute (Mn)"},
      {0x0903, true, "Devanagari visarga (Mc)"},
      {0x20DD, true, "combining enclosing circle (Me)"},
      {0x200C, true, "ZWNJ (Join_Control)"},
      {0x200D, true, "ZWJ (Join_Control)"},
      {0x200B, false, "zero width space"},
      {0x203F, true, "undertie (Pc)"},
      {0x2040, true, "character tie (Pc)"},
      {0x00B2, false, "superscript two (No)"},
      {0x00BD, false, "vulgar fraction one half (No)"},
      {0x2460, false, "circled digit one (No)"},
      {0x24B6, true, "circled Latin capital A (Other_Alphabetic)"},
      {0x0660, true, "Arabic-Indic digit zero (Nd)"},
      {0x2160, true, "Roman numeral one (Nl, Alphabetic)"},
      {0x4E00, true, "CJK ideograph"},
      {0x1F600, false, "emoji"},
      {0x11F04, false, "Kawi letter, assigned after 14.0"},
      {0x31350, false, "CJK ideograph, assigned after 14.0"},
      {0xD800, false, "surrogate"},
      {0x10FFFF, false, "last code point"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_word_char(c.cp), c.word) << hex(c.cp) << " " << c.why;
    EXPECT_EQ(word_class().contains(c.cp), c.word) << hex(c.cp) << " " << c.why;
  }
  for (char32_t cp = 0; cp < 0x3000; ++cp) {
    ASSERT_EQ(is_word_char(cp), word_class().contains(cp)) << hex(cp);
  }
}

TEST(UnicodeTables, WhiteSpaceAndDigits) {
  const char32_t white[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,
                            0x1680, 0x2000, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  CodePointSet expected;
  for (char32_t cp : white) expected.add(cp);
  expected.add_range(0x2000, 0x200A);
  EXPECT_EQ(white_space(), expected);
  EXPECT_FALSE(white_space().contains(0x180E)) << "Mongolian vowel separator";
  EXPECT_FALSE(white_space().contains(0x200B)) << "zero width space";
  EXPECT_FALSE(white_space().contains(0xFEFF)) << "byte order mark";

  EXPECT_TRUE(decimal_digit().contains('0'));
  EXPECT_TRUE(decimal_digit().contains(0x0669));   // Arabic-Indic nine
  EXPECT_TRUE(decimal_digit().contains(0x1D7CE));  // mathematical bold zero
  EXPECT_FALSE(decimal_digit().contains(0x00B2));
  EXPECT_FALSE(decimal_digit().contains(0x2160));
  EXPECT_EQ(decimal_digit().size(), 660u);
}

// PCRE2 10.42 knows Unicode 14.0, so code points assigned later are unassigned
// on both engines.
TEST(UnicodeTables, CodePointsAssignedAfter14AreUnassigned) {
  const struct {
    char32_t cp;
    bool assigned;
  } cases[] = {
      {0x11F00, false}, {0x1E030, false}, {0x1F6DC, false}, {0x1E4D0, false}, {0x31350, false},
      {'A', true},      {0x20BA, true},   {0x1F6D7, true},  {0x0C04, true},   {0x30000, true},
  };
  const auto cn = lookup_property("Cn");
  const auto assigned = lookup_property("Assigned");
  ASSERT_TRUE(cn && assigned);
  for (const auto& c : cases) {
    EXPECT_EQ(cn->set.contains(c.cp), !c.assigned) << hex(c.cp);
    EXPECT_EQ(assigned->set.contains(c.cp), c.assigned) << hex(c.cp);
  }
  EXPECT_EQ(assigned->set.size(),
            282'230u);  // 144,697 characters, 65 controls, 137,468 private use
}

TEST(UnicodeTables, CaseOrbits) {
  const struct {
    char32_t cp;
    std::vector<char32_t> orbit;
  } cases[] = {
      {'k', {'K', 'k', 0x212A}},
      {'K', {'K', 'k', 0x212A}},
      {0x212A, {'K', 'k', 0x212A}},
      {'s', {'S', 's', 0x017F}},
      {0x017F, {'S', 's', 0x017F}},
      {0x03C3, {0x03A3, 0x03C2, 0x03C3}},  // sigma, final sigma, capital sigma
      {0x03C2, {0x03A3, 0x03C2, 0x03C3}},
      {0x01C5, {0x01C4, 0x01C5, 0x01C6}},  // Dz with caron: three cases
      {0x03B8, {0x0398, 0x03B8, 0x03D1, 0x03F4}},
      {0x00DF, {0x00DF, 0x1E9E}},  // only the simple fold of U+1E9E joins them
      {0x0130, {0x0130}},          // dotted capital I folds only fully
      {'1', {'1'}},
      {0x1F600, {0x1F600}},
      {0x10FFFF, {0x10FFFF}},
  };
  for (const auto& c : cases) {
    const auto got = case_orbit(c.cp);
    EXPECT_EQ(std::vector<char32_t>(got.begin(), got.end()), c.orbit) << hex(c.cp);
    EXPECT_EQ(case_representative(c.cp), c.orbit.front()) << hex(c.cp);
  }
  // Spans of caseless code points stay valid across later calls.
  const auto a = case_orbit(0x4E00);
  const auto b = case_orbit(0x4E01);
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0], 0x4E00u);
  EXPECT_EQ(b[0], 0x4E01u);
}

struct LookupCase {
  const char* text;
  std::vector<char32_t> in;
  std::vector<char32_t> out;
  const char* pcre2_name;
  bool case_closed;
};

TEST(UnicodeTables, PropertyLookup) {
  const LookupCase cases[] = {
      // General categories, their aliases and groups.
      {"Lu", {'A', 0x0391}, {'a', '1'}, "Lu", false},
      {"Uppercase_Letter", {'A'}, {'a'}, "Lu", false},
      {"uppercase letter", {'A'}, {'a'}, "Lu", false},
      {"gc=Lu", {'A'}, {'a'}, "Lu", false},
      {"General_Category=Uppercase_Letter", {'A'}, {'a'}, "Lu", false},
      {"gc:ll", {'a'}, {'A'}, "Ll", false},
      {"L", {'a', 'A', 0x4E00}, {'1', 0x0301}, "L", false},
      {"Letter", {'a'}, {'1'}, "L", false},
      {"IsLetter", {'a'}, {'1'}, "L", false},
      {"LC", {'a', 'A', 0x01C5}, {0x4E00}, "L&", false},
      {"Cased_Letter", {'a'}, {0x4E00}, "L&", false},
      {"lc", {'a'}, {0x4E00}, "L&", false},         // not Lowercase_Mapping
      {"sc", {'$', 0x20AC}, {'a'}, "Sc", true},     // Currency_Symbol, not Script
      {"cf", {0x00AD, 0x200D}, {'a'}, "Cf", true},  // Format, not Case_Folding
      {"M", {0x0301, 0x0903}, {'a'}, "M", false},   // U+0345 folds to iota
      {"Nd", {'0', 0x0660}, {0x00B2}, "Nd", true},
      {"digit", {'0'}, {'a'}, "Nd", true},
      {"punct", {'!', '_'}, {'a'}, "P", true},
      {"Cn", {0x0378, 0x10FFFF}, {'a', 0xD800}, "Cn", true},
      {"Cs", {}, {0xD800, 0xDFFF}, "Cs", true},
      {"C", {0x0000, 0x0378}, {'a'}, "C", true},
      // Any, ASCII, Assigned.
      {"Any", {0, 0x10FFFF}, {0xD800}, "Any", true},
      {"ASCII", {0, 0x7F}, {0x80}, "ASCII", false},  // 'k' is in, U+212A is not
      {"Assigned", {'a', 0x1E290}, {0x0378, 0x11F00}, "^Cn", true},
      {"gc=Any", {0x10FFFF}, {}, "Any", true},
      // Scripts and script extensions.
      {"Greek", {0x03B1, 0x1F00}, {'a', 0x0300}, "sc=Greek", false},
      {"IsGreek", {0x03B1}, {'a'}, "sc=Greek", false},
      {"sc=Greek", {0x03B1}, {'a'}, "sc=Greek", false},
      {"Script=Grek", {0x03B1}, {'a'}, "sc=Greek", false},
      {"script = greek", {0x03B1}, {'a'}, "sc=Greek", false},
      {"scx=Greek", {0x03B1, 0x0342}, {'a'}, "scx=Greek", false},
      {"Script_Extensions:Grek", {0x0342}, {'a'}, "scx=Greek", false},
      {"Latin", {'a', 0x00E9, 0x212A}, {'1', 0x03B1}, "sc=Latin", true},
      {"Common", {'1', ' '}, {'a'}, "sc=Common", false},
      {"Han", {0x4E00}, {'a'}, "sc=Han", true},
      // Boolean properties.
      {"White_Space", {' ', 0x85, 0x3000}, {0x180E, 0x200B}, "White_Space", true},
      {"WSpace", {' '}, {'a'}, "White_Space", true},
      {"space", {' '}, {'a'}, "White_Space", true},
      {"Alphabetic", {'a', 0x24B6}, {'1'}, "", true},  // PCRE2 differs on U+0C04, ...
      {"Alpha", {'a'}, {'1'}, "", true},
      {"Join_Control", {0x200C, 0x200D}, {0x200B}, "Join_Control", true},
      {"Join-Control", {0x200C}, {'a'}, "Join_Control", true},
      {"Lowercase", {'a', 0x10FC}, {'A'}, "", false},
      {"Uppercase", {'A'}, {'a'}, "Uppercase", false},
      {"Math", {'+', 0x03D1}, {'a', 0x03B8}, "Math", false},             // theta symbol only
      {"Emoji", {0x1F600, '#', 0x24C2}, {'a', 0x24DC}, "Emoji", false},  // circled M only
      {"ID_Start", {'a'}, {'1', '_'}, "ID_Start", false},
      {"XID_Continue", {'a', '1', '_'}, {'-'}, "XID_Continue", true},
      {"Hex_Digit", {'a', 'F', 0xFF21}, {'g'}, "Hex_Digit", true},
      {"Noncharacter_Code_Point", {0xFFFE, 0x10FFFF}, {'a'}, "Noncharacter_Code_Point", true},
      // Age is cumulative.
      {"age=6.0", {'a', 0x20B9}, {0x20BA}, "", false},
      {"Age=V6_0", {0x20B9}, {0x20BA}, "", false},
      {"age=14.0", {0x1E290, 'a'}, {0x0378, 0x11F00}, "", true},  // all assigned
      // Segmentation properties.
      {"gcb=Extend", {0x0301}, {'a'}, "", false},
      {"Word_Break=ALetter", {'a'}, {'1'}, "", false},
      {"sb=Sp", {' '}, {'a'}, "", true},
      // Negated by value.
      {"sc!=Greek", {'a'}, {0x03B1, 0xD800}, "^sc=Greek", false},
      {"gc!=Assigned", {0x0378}, {'a'}, "Cn", true},
  };
  for (const auto& c : cases) {
    const auto p = lookup_property(c.text);
    ASSERT_TRUE(p.has_value()) << c.text << ": " << p.error();
    for (char32_t cp : c.in) EXPECT_TRUE(p->set.contains(cp)) << c.text << " " << hex(cp);
    for (char32_t cp : c.out) EXPECT_FALSE(p->set.contains(cp)) << c.text << " " << hex(cp);
    EXPECT_EQ(p->pcre2_name, c.pcre2_name) << c.text;
    EXPECT_EQ(p->case_closed, c.case_closed) << c.text;
    CodePointSet closed = p->set;
    closed.close_over_case();
    EXPECT_EQ(closed == p->set, p->case_closed) << c.text;
  }
}

TEST(UnicodeTables, SpellingsNameTheSameSet) {
  const std::vector<std::vector<const char*>> groups = {
      {"Greek", "sc=Greek", "Script=Grek", "isGreek", "GREEK", "g r e e k"},
      {"L", "Letter", "gc=L", "General_Category=Letter", "isL"},
      {"White_Space", "space", "WSpace", "white-space", "isWhite_Space"},
      {"Nd", "digit", "Decimal_Number", "gc=Nd"},
  };
  for (const auto& g : groups) {
    const auto first = lookup_property(g.front());
    ASSERT_TRUE(first.has_value()) << g.front();
    for (const char* name : g) {
      const auto p = lookup_property(name);
      ASSERT_TRUE(p.has_value()) << name;
      EXPECT_EQ(p->set, first->set) << name << " vs " << g.front();
    }
  }
}

CodePointSet property(const char* text) {
  auto p = lookup_property(text);
  EXPECT_TRUE(p.has_value()) << text;
  return p ? p->set : CodePointSet();
}

// Catches tables read at the wrong offset: the two-letter categories must
// partition the scalar values, the scripts must not overlap, and the fixed
// classes must be what their definitions say.
TEST(UnicodeTables, TablesAreConsistent) {
  const char* categories[] = {"Cc", "Cf", "Cn", "Co", "Cs", "Ll", "Lm", "Lo", "Lt", "Lu",
                              "Mc", "Me", "Mn", "Nd", "Nl", "No", "Pc", "Pd", "Pe", "Pf",
                              "Pi", "Po", "Ps", "Sc", "Sk", "Sm", "So", "Zl", "Zp", "Zs"};
  CodePointSet all;
  std::size_t total = 0;
  for (const char* c : categories) {
    const CodePointSet s = property(c);
    CodePointSet overlap = all;
    overlap.intersect_with(s);
    EXPECT_TRUE(overlap.empty()) << c;
    all.add_set(s);
    total += s.size();
  }
  EXPECT_EQ(all, property("Any"));
  EXPECT_EQ(total, 1112064u);

  CodePointSet scripts;
  for (const char* sc : {"Latin", "Greek", "Cyrillic", "Han", "Common", "Inherited", "Arabic"}) {
    const CodePointSet s = property(sc);
    CodePointSet overlap = scripts;
    overlap.intersect_with(s);
    EXPECT_TRUE(overlap.empty()) << sc;
    scripts.add_set(s);
  }

  CodePointSet word = property("Alphabetic");
  for (const char* part : {"M", "Nd", "Pc", "Join_Control"}) word.add_set(property(part));
  EXPECT_EQ(word_class(), word);
  EXPECT_EQ(white_space(), property("White_Space"));
  EXPECT_EQ(decimal_digit(), property("Nd"));
  CodePointSet aged = property("age=14.0");
  aged.subtract(property("Noncharacter_Code_Point"));
  EXPECT_EQ(property("Assigned"), aged);
  CodePointSet letters = property("Lu");
  for (const char* part : {"Ll", "Lt", "Lm", "Lo"}) letters.add_set(property(part));
  EXPECT_EQ(property("L"), letters);
}

TEST(UnicodeTables, PropertyLookupErrors) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"Foo", "Unicode property not found"},
      {"", "Unicode property not found"},
      {"L&", "Unicode property not found"},
      {"Script", "Unicode property not found"},  // a property, but not a boolean one
      {"isc", "Unicode property not found"},     // ISO_Comment, not the category C
      {"Foo=Bar", "Unicode property not found"},
      {"Alphabetic=Yes", "Unicode property not found"},  // by value only for enumerations
      {"Block=Basic_Latin", "Unicode property not found"},
      {"sc=Foo", "Unicode property value not found"},
      {"gc=Foo", "Unicode property value not found"},
      {"scx=", "Unicode property value not found"},
      {"Unknown", "Unicode property value not found"},  // a script with no table
      {"sc=Katakana_Or_Hiragana", "Unicode property value not found"},
      {"age=16.0", "Unicode property value not found"},
      {"age=15.0", "Unicode property value not found"},  // after 14.0
      {"sc=Kawi", "Unicode property value not found"},
      {"scx=Nag_Mundari", "Unicode property value not found"},
      {"Kawi", "Unicode property value not found"},
      {"age=NA", "Unicode property value not found"},
      {"sc!=Foo", "Unicode property value not found"},
  };
  for (const auto& c : cases) {
    const auto p = lookup_property(c.text);
    ASSERT_FALSE(p.has_value()) << c.text;
    EXPECT_EQ(p.error(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace valdrin::core::regex::unicode
