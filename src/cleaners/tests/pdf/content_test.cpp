// Content-stream parser and writer: what is written for what is read, that the
// written content reads back as the same operations, and what counts as damage.
#include <gtest/gtest.h>

#include <cfloat>
#include <string>

#include "cleaners/pdf/content.hpp"
#include "cleaners/tests/pdf/content_equivalence.hpp"

namespace valdrin::cleaners::pdf {
namespace {

using namespace std::string_literals;

struct RoundTripCase {
  std::string input;
  std::string written;
};

TEST(PdfContent, WritesWhatItReadsAndReadsBackTheSameOperations) {
  const RoundTripCase cases[] = {
      // operators and operands
      {"BT /F1 12 Tf 72 700 Td (Hello) Tj ET", "BT\n/F1 12 Tf\n72 700 Td\n(Hello) Tj\nET"},
      {"", ""},
      {"  \n ", ""},
      {"true false null x", "true false null x"},
      {"1.2.3 --5 1e5", "1.2.3\n--5\n1e5"},  // not numbers: operator words
      // strings keep their form
      {"<48656c6c6f> Tj", "<48656C6C6F> Tj"},
      {"(\\001\\002) Tj", "(\x01\x02) Tj"},
      {"<> Tj () Tj", "<> Tj\n() Tj"},
      {"(a\rb) Tj", "(a\nb) Tj"},    // a bare CR reads as a line feed
      {"(a\\rb) Tj", "(a\\rb) Tj"},  // a CR byte is written escaped
      {"(a\r\nb) Tj", "(a\nb) Tj"},
      {"(a(b)c) Tj", "(a\\(b\\)c) Tj"},
      {"(a\\\\b) Tj", "(a\\\\b) Tj"},
      {"(ab\\\ncd) Tj", "(abcd) Tj"},
      {"(\\051) Tj", "(\\)) Tj"},
      // numbers
      {"0.500 -.5 4. 1.0 -0.0 .25 x", "0.5 -0.5 4 1 0 0.25 x"},
      {"0.333333333 3.14159265358979 x", "0.33333334 3.1415927 x"},
      {"+5 -0 007 -12 x", "5 0 7 -12 x"},
      {"99999999999999999999 x", "100000002004087734272 x"},
      {"0.000000000000000000000000000000000000000000000000001 x", "0 x"},
      // names
      {"/A#20b /#2F /C#23 /plain x", "/A#20b /#2F /C#23 /plain x"},
      {"/ x", "/ x"},
      // containers
      {"[(a) -120 [1 2] <00ff>] TJ", "[(a) -120 [1 2] <00FF>] TJ"},
      {"/P <</MCID 0 /X [1 /Y]>> BDC EMC", "/P <</MCID 0 /X [1 /Y]>> BDC\nEMC"},
      {"[] TJ <<>> x", "[] TJ\n<<>> x"},
      // comments are dropped
      {"q % a comment (not a string\nQ", "q\nQ"},
      // inline images keep their data
      {"q BI /W 2 /H 1 /BPC 8 /CS /G ID \x01\xff\nEI Q"s,
       "q\nBI /W 2 /H 1 /BPC 8 /CS /G ID \x01\xff\nEI\nQ"s},
      {"BI /W 1 /D [1 0] ID xyEI", "BI /W 1 /D [1 0] ID xyEI"},
      {"BI /W 1 ID aEIb EI[1] TJ", "BI /W 1 ID aEIb EI\n[1] TJ"},  // EI then a regular byte is data
  };
  for (const auto& c : cases) {
    auto parsed = parse_content_stream(c.input);
    ASSERT_TRUE(parsed) << c.input;
    std::string written = encode_operations(*parsed);
    EXPECT_EQ(written, c.written) << c.input;
    auto again = parse_content_stream(written);
    ASSERT_TRUE(again) << c.input;
    EXPECT_TRUE(equivalent(*again, *parsed)) << c.input;
    EXPECT_EQ(encode_operations(*again), written) << c.input;
  }
}

TEST(PdfContent, OperandsKeepTheirKinds) {
  auto parsed = parse_content_stream("<4142> (AB) 1 1.5 /N [1] <</K 2>> true null op");
  ASSERT_TRUE(parsed);
  ASSERT_EQ(parsed->size(), 1u);
  const auto& operands = (*parsed)[0].operands;
  ASSERT_EQ(operands.size(), 9u);
  using Kind = ContentObject::Kind;
  const Kind kinds[] = {Kind::string, Kind::string,     Kind::integer, Kind::real, Kind::name,
                        Kind::array,  Kind::dictionary, Kind::boolean, Kind::null};
  for (std::size_t i = 0; i < operands.size(); ++i) EXPECT_EQ(operands[i].kind, kinds[i]) << i;
  EXPECT_TRUE(operands[0].hex);
  EXPECT_FALSE(operands[1].hex);
  EXPECT_EQ(operands[0].bytes, "AB");
  EXPECT_EQ(operands[4].bytes, "N");
  EXPECT_EQ(operands[3].real, 1.5f);
}

// A slip that viewers read past must not hide the rest of the stream.
TEST(PdfContent, DamagedContentIsReadAsViewersDo) {
  const RoundTripCase cases[] = {
      // stray delimiters and braces are skipped
      {"BT (a) ) Tj ET", "BT\n(a) Tj\nET"},
      {"1 2 ] x > y", "1 2 x\ny"},
      {"{ } x", "x"},
      // a wrong character in a hex string is skipped, the string goes on
      {"<4G1> Tj", "<41> Tj"},
      {"<6 1 G 6> Tj", "<6160> Tj"},
      // inside containers: operator words, keys that are no names, keys
      // without values and the other container's closer are skipped
      {"[1 foo (a)] TJ", "[1 (a)] TJ"},
      {"/P << 1 2 /A >> BDC", "/P <<>> BDC"},
      {"<< /A 1 ] /B [2 >> 3] >> x", "<</A 1 /B [2 3]>> x"},
      {"<< [1] /A 1 >> x", "<</A 1>> x"},
      // what is still open at the end ends there; operands without an
      // operator draw nothing and are dropped
      {"BT (shown) Tj ET (open (nested \\", "BT\n(shown) Tj\nET"},
      {"BT (shown) Tj ET <41 4", "BT\n(shown) Tj\nET"},
      {"q [1 [2 Tj", "q"},
      {"q << /A [1", "q"},
      {"1 2", ""},
      // inline images: operands before BI and words in the dictionary are
      // dropped; an image without EI runs to the end
      {"1 BI /W 1 foo ID xEI", "BI /W 1 ID xEI"},
      {"q BI /W 1 ID xyz", "q\nBI /W 1 ID xyzEI"},
      {"q BI /W 1", "q"},
      // a stray # reads as a NUL byte, as in resource dictionaries
      {"/F# 12 Tf /A#zz x", "/F#00 12 Tf\n/A#00zz x"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_content_stream(c.input);
    ASSERT_TRUE(parsed) << c.input;
    std::string written = encode_operations(*parsed);
    EXPECT_EQ(written, c.written) << c.input;
    auto again = parse_content_stream(written);
    ASSERT_TRUE(again) << c.input;
    EXPECT_TRUE(equivalent(*again, *parsed)) << c.input;
    EXPECT_EQ(encode_operations(*again), written) << c.input;
  }
}

// Producers nest a few levels; viewers read a few hundred.
TEST(PdfContent, NestingIsBoundedFarAboveProducers) {
  auto nested = [](int depth) {
    return std::string(static_cast<std::size_t>(depth), '[') +
           std::string(static_cast<std::size_t>(depth), ']') + " x";
  };
  EXPECT_TRUE(parse_content_stream(nested(300)));
  EXPECT_TRUE(parse_content_stream(nested(1024)));
  EXPECT_FALSE(parse_content_stream(nested(1025)));
  EXPECT_FALSE(parse_content_stream(std::string(100000, '<') + "x"));
}

// The reader hands on what parse_content_stream gives, one operation at a
// time, and stops where the nesting passes the bound.
TEST(PdfContent, TheReaderGivesOneOperationAtATime) {
  const std::string content = "BT /F1 12 Tf (a) Tj [(b) 2 (c)] TJ BI /W 1 ID xy EI ET";
  ContentReader reader(content);
  std::vector<Operation> read;
  Operation operation;
  while (reader.next(operation)) read.push_back(operation);
  EXPECT_FALSE(reader.failed());
  EXPECT_EQ(reader.count(), 6u);
  EXPECT_EQ(read, parse_content_stream(content));

  const std::string deep = "(a) Tj (b) Tj " + std::string(1025, '[') + " (c) Tj";
  ContentReader stops(deep);
  std::vector<std::string> ops;
  while (stops.next(operation)) ops.push_back(operation.op);
  EXPECT_TRUE(stops.failed());
  EXPECT_EQ(ops, (std::vector<std::string>{"Tj", "Tj"}));
  EXPECT_FALSE(stops.next(operation));
}

TEST(PdfContent, RealsAreWrittenShortestWithoutExponent) {
  const std::pair<float, const char*> cases[] = {
      {72.25f, "72.25"},
      {700.0f, "700"},
      {127.75f, "127.75"},
      {-3.5f, "-3.5"},
      {0.1f, "0.1"},
      {1e-7f, "0.0000001"},
      {-0.0f, "0"},
      {1e10f, "10000000000"},
      {FLT_MAX, "340282346638528859811704183484516925440"},
  };
  for (const auto& [value, text] : cases) {
    std::string out;
    write_object(out, ContentObject::make_real(value));
    EXPECT_EQ(out, text) << value;
  }
}

}  // namespace
}  // namespace valdrin::cleaners::pdf
