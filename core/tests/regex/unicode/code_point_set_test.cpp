// CodePointSet: the set algebra on hand-picked edges (0, the surrogates,
// 0x10FFFF), the same operations on generated sets against a bit-per-code-point
// model, and case closure.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "regex/unicode/code_point_set.hpp"

namespace valdrin::core::regex::unicode {
namespace {

using Ranges = std::vector<CodePointRange>;

CodePointSet set_of(const Ranges& r) {
  return CodePointSet(r);
}

std::string dump(const CodePointSet& s) {
  std::string out;
  char buf[32];
  for (const CodePointRange& r : s.ranges()) {
    std::snprintf(buf, sizeof buf, "%X-%X ", static_cast<unsigned>(r.lo),
                  static_cast<unsigned>(r.hi));
    out += buf;
  }
  return out;
}

// Sorted, disjoint, non-adjacent, inside 0..0x10FFFF, no surrogates.
void expect_canonical(const CodePointSet& s, const std::string& context) {
  const auto r = s.ranges();
  for (std::size_t i = 0; i < r.size(); ++i) {
    EXPECT_LE(r[i].lo, r[i].hi) << context;
    EXPECT_LE(r[i].hi, max_code_point) << context;
    EXPECT_FALSE(r[i].lo <= 0xDFFF && r[i].hi >= 0xD800) << context << ": " << dump(s);
    if (i > 0) {
      EXPECT_LT(r[i - 1].hi + 1, r[i].lo) << context << ": " << dump(s);
    }
  }
}

enum class Op { add, intersect, subtract, symmetric_difference };

CodePointSet apply(Op op, CodePointSet a, const CodePointSet& b) {
  switch (op) {
    case Op::add:
      a.add_set(b);
      break;
    case Op::intersect:
      a.intersect_with(b);
      break;
    case Op::subtract:
      a.subtract(b);
      break;
    case Op::symmetric_difference:
      a.symmetric_difference_with(b);
      break;
  }
  return a;
}

TEST(CodePointSet, AlgebraTable) {
  const struct {
    const char* name;
    Op op;
    Ranges a, b, expected;
  } cases[] = {
      // union
      {"union of empties", Op::add, {}, {}, {}},
      {"union with empty", Op::add, {{5, 9}}, {}, {{5, 9}}},
      {"adjacent ranges merge", Op::add, {{0, 4}}, {{5, 9}}, {{0, 9}}},
      {"overlap merges", Op::add, {{0, 6}}, {{5, 9}}, {{0, 9}}},
      {"gap stays", Op::add, {{0, 4}}, {{6, 9}}, {{0, 4}, {6, 9}}},
      {"one range bridges many", Op::add, {{1, 1}, {3, 3}, {5, 5}}, {{2, 4}}, {{1, 5}}},
      {"no merge across surrogates",
       Op::add,
       {{0xD000, 0xD7FF}},
       {{0xE000, 0xE0FF}},
       {{0xD000, 0xD7FF}, {0xE000, 0xE0FF}}},
      {"top edge", Op::add, {{0x10FFFE, 0x10FFFE}}, {{0x10FFFF, 0x10FFFF}}, {{0x10FFFE, 0x10FFFF}}},
      // intersection
      {"intersect disjoint", Op::intersect, {{0, 4}}, {{5, 9}}, {}},
      {"intersect overlap", Op::intersect, {{0, 6}}, {{5, 9}}, {{5, 6}}},
      {"intersect cuts many", Op::intersect, {{0, 10}, {20, 30}}, {{5, 25}}, {{5, 10}, {20, 25}}},
      {"intersect at 0", Op::intersect, {{0, 0}}, {{0, 0x10FFFF}}, {{0, 0}}},
      {"intersect at top",
       Op::intersect,
       {{0x10FFFF, 0x10FFFF}},
       {{0x10000, 0x10FFFF}},
       {{0x10FFFF, 0x10FFFF}}},
      // difference
      {"subtract middle", Op::subtract, {{0, 10}}, {{3, 5}}, {{0, 2}, {6, 10}}},
      {"subtract all", Op::subtract, {{3, 5}}, {{0, 10}}, {}},
      {"subtract edges", Op::subtract, {{0, 10}}, {{0, 0}, {10, 10}}, {{1, 9}}},
      {"subtract several from one",
       Op::subtract,
       {{0, 20}},
       {{2, 3}, {5, 6}, {19, 25}},
       {{0, 1}, {4, 4}, {7, 18}}},
      {"subtract from several",
       Op::subtract,
       {{0, 3}, {10, 13}, {20, 23}},
       {{2, 21}},
       {{0, 1}, {22, 23}}},
      {"subtract nothing", Op::subtract, {{7, 8}}, {}, {{7, 8}}},
      // symmetric difference
      {"symdiff overlap", Op::symmetric_difference, {{0, 6}}, {{5, 9}}, {{0, 4}, {7, 9}}},
      {"symdiff equal", Op::symmetric_difference, {{0, 6}}, {{0, 6}}, {}},
      {"symdiff touching", Op::symmetric_difference, {{0, 4}}, {{5, 9}}, {{0, 9}}},
      {"symdiff with empty", Op::symmetric_difference, {}, {{1, 2}}, {{1, 2}}},
  };
  for (const auto& c : cases) {
    const CodePointSet got = apply(c.op, set_of(c.a), set_of(c.b));
    EXPECT_EQ(got, set_of(c.expected)) << c.name << ": " << dump(got);
    expect_canonical(got, c.name);
  }
}

TEST(CodePointSet, SurrogatesAreNeverMembers) {
  const struct {
    const char* name;
    Ranges input;
    Ranges expected;
  } cases[] = {
      {"range over the surrogates is split",
       {{0xD700, 0xE100}},
       {{0xD700, 0xD7FF}, {0xE000, 0xE100}}},
      {"only surrogates", {{0xD800, 0xDFFF}}, {}},
      {"starts inside", {{0xDC00, 0xE001}}, {{0xE000, 0xE001}}},
      {"ends inside", {{0xD7FE, 0xDBFF}}, {{0xD7FE, 0xD7FF}}},
      {"beyond the last code point is cut", {{0x10FFF0, 0x7FFFFFFF}}, {{0x10FFF0, 0x10FFFF}}},
      {"beyond entirely is dropped", {{0x110000, 0x110005}}, {}},
      {"reversed range is empty", {{9, 3}}, {}},
      {"unsorted and overlapping", {{50, 60}, {0, 10}, {5, 55}}, {{0, 60}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(set_of(c.input), set_of(c.expected)) << c.name << " (constructor)";
    CodePointSet added;
    for (const CodePointRange& r : c.input) added.add_range(r.lo, r.hi);
    EXPECT_EQ(added, set_of(c.expected)) << c.name << " (add_range): " << dump(added);
    expect_canonical(added, c.name);
  }
  CodePointSet s;
  s.add(0xD800);
  EXPECT_TRUE(s.empty());
  EXPECT_FALSE(set_of({{0, 0x10FFFF}}).contains(0xDABC));
}

TEST(CodePointSet, NegateTable) {
  const struct {
    const char* name;
    Ranges input;
    Ranges expected;
  } cases[] = {
      {"empty gives every scalar value", {}, {{0, 0xD7FF}, {0xE000, 0x10FFFF}}},
      {"everything gives empty", {{0, 0x10FFFF}}, {}},
      {"0 and top", {{0, 0}, {0x10FFFF, 0x10FFFF}}, {{1, 0xD7FF}, {0xE000, 0x10FFFE}}},
      {"around the surrogates",
       {{0xD7FF, 0xD7FF}, {0xE000, 0xE000}},
       {{0, 0xD7FE}, {0xE001, 0x10FFFF}}},
      {"ASCII", {{0, 0x7F}}, {{0x80, 0xD7FF}, {0xE000, 0x10FFFF}}},
  };
  for (const auto& c : cases) {
    CodePointSet s = set_of(c.input);
    s.negate();
    EXPECT_EQ(s, set_of(c.expected)) << c.name << ": " << dump(s);
    expect_canonical(s, c.name);
    s.negate();
    EXPECT_EQ(s, set_of(c.input)) << c.name << " negated twice";
  }
}

TEST(CodePointSet, ContainsAndSize) {
  const CodePointSet s = set_of({{0, 0}, {'a', 'z'}, {0x10FFFF, 0x10FFFF}});
  const struct {
    char32_t cp;
    bool in;
  } cases[] = {{0, true},        {1, false},       {'a' - 1, false}, {'a', true},
               {'m', true},      {'z', true},      {'z' + 1, false}, {0x10FFFE, false},
               {0x10FFFF, true}, {0x110000, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(s.contains(c.cp), c.in) << std::hex << static_cast<unsigned>(c.cp);
  }
  EXPECT_EQ(s.size(), 28u);
  EXPECT_FALSE(s.is_ascii());
  EXPECT_TRUE(set_of({{'a', 'z'}}).is_ascii());
  EXPECT_EQ(set_of({{0, 0xD7FF}, {0xE000, 0x10FFFF}}).size(), 1112064u);
  EXPECT_FALSE(CodePointSet().contains(0));
}

// The model: one bit per code point, surrogates excluded.
using Bits = std::vector<bool>;

Bits bits_of(const CodePointSet& s) {
  Bits b(max_code_point + 1);
  for (const CodePointRange& r : s.ranges()) {
    for (char32_t c = r.lo; c <= r.hi; ++c) b[c] = true;
  }
  return b;
}

// Small deterministic sets whose ranges cluster around the edges that matter.
CodePointSet generated_set(std::uint32_t& state, std::size_t ranges) {
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  const char32_t anchors[] = {0, 0x7F, 0xD7FF, 0xD800, 0xDFFF, 0xE000, 0xFFFF, 0x10FFFF};
  CodePointSet s;
  for (std::size_t i = 0; i < ranges; ++i) {
    const char32_t anchor = anchors[next() % std::size(anchors)];
    const char32_t lo = anchor > 40 ? anchor - 40 + next() % 80 : next() % 80;
    s.add_range(lo, lo + next() % 20);
  }
  return s;
}

TEST(CodePointSet, OperationsAgreeWithBitModel) {
  std::uint32_t state = 12345;
  const struct {
    Op op;
    std::function<bool(bool, bool)> model;
  } ops[] = {
      {Op::add, [](bool x, bool y) { return x || y; }},
      {Op::intersect, [](bool x, bool y) { return x && y; }},
      {Op::subtract, [](bool x, bool y) { return x && !y; }},
      {Op::symmetric_difference, [](bool x, bool y) { return x != y; }},
  };
  for (int round = 0; round < 12; ++round) {
    const CodePointSet a = generated_set(state, 1 + round);
    const CodePointSet b = generated_set(state, 12 - round);
    const Bits ba = bits_of(a);
    const Bits bb = bits_of(b);
    for (const auto& o : ops) {
      const CodePointSet got = apply(o.op, a, b);
      expect_canonical(got, "generated");
      const Bits bg = bits_of(got);
      for (char32_t c = 0; c <= max_code_point; ++c) {
        const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
        const bool want = !surrogate && o.model(ba[c], bb[c]);
        if (bg[c] != want) {
          ADD_FAILURE() << "op " << static_cast<int>(o.op) << " at " << std::hex
                        << static_cast<unsigned>(c) << "\na: " << dump(a) << "\nb: " << dump(b)
                        << "\ngot: " << dump(got);
          break;
        }
      }
    }
    CodePointSet n = a;
    n.negate();
    expect_canonical(n, "negated");
    const Bits bn = bits_of(n);
    for (char32_t c = 0; c <= max_code_point; ++c) {
      const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
      if (bn[c] != (!surrogate && !ba[c])) {
        ADD_FAILURE() << "negate at " << std::hex << static_cast<unsigned>(c) << ": " << dump(a);
        break;
      }
    }
  }
}

TEST(CodePointSet, CloseOverCase) {
  const struct {
    const char* name;
    Ranges input;
    Ranges expected;
  } cases[] = {
      {"k gains K and the Kelvin sign", {{'k', 'k'}}, {{'K', 'K'}, {'k', 'k'}, {0x212A, 0x212A}}},
      {"Kelvin sign gains both letters",
       {{0x212A, 0x212A}},
       {{'K', 'K'}, {'k', 'k'}, {0x212A, 0x212A}}},
      {"A-Z gains a-z, long s and Kelvin sign",
       {{'A', 'Z'}},
       {{'A', 'Z'}, {'a', 'z'}, {0x017F, 0x017F}, {0x212A, 0x212A}}},
      {"final sigma", {{0x03C2, 0x03C2}}, {{0x03A3, 0x03A3}, {0x03C2, 0x03C3}}},
      {"sharp s and capital sharp s", {{0x1E9E, 0x1E9E}}, {{0x00DF, 0x00DF}, {0x1E9E, 0x1E9E}}},
      {"dotted capital I has no simple fold", {{0x0130, 0x0130}}, {{0x0130, 0x0130}}},
      {"caseless stays", {{'0', '9'}}, {{'0', '9'}}},
      {"empty stays", {}, {}},
      {"everything stays", {{0, 0x10FFFF}}, {{0, 0xD7FF}, {0xE000, 0x10FFFF}}},
  };
  for (const auto& c : cases) {
    CodePointSet s = set_of(c.input);
    s.close_over_case();
    EXPECT_EQ(s, set_of(c.expected)) << c.name << ": " << dump(s);
    CodePointSet again = s;
    again.close_over_case();
    EXPECT_EQ(again, s) << c.name << " closed twice";
  }
}

}  // namespace
}  // namespace valdrin::core::regex::unicode
