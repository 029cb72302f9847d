// clean_file on PDF files built to break the reader: a deep, looping or
// unparsable page tree, content streams whose /Length no file can hold, streams that end
// early and content nested beyond the parser's bound. Neither road may pass
// what it could not read: each case checks the exact answer, that the input
// is byte for byte what it was, and that no copy or temporary file is left.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <zlib.h>

#include "app/clean_file.hpp"
#include "cleaners/pdf/clean.hpp"
#include "cleaners/tests/pdf/test_support.hpp"

namespace valdrin::app::file_clean {
namespace {

namespace fs = std::filesystem;
using cleaners::pdf::testing::PdfBuilder;
using cleaners::pdf::testing::read_file;
using cleaners::pdf::testing::ref;
using cleaners::pdf::testing::ScratchDir;

const std::string shown = "BT /F1 12 Tf 72 700 Td (mail bob@example.com) Tj ET";
const std::string resources =
    std::string("<< /Font << /F1 ") + cleaners::pdf::testing::helvetica + " >> >>";

// One page showing `shown` under `depth` nested /Pages nodes.
std::string deep_page_tree(int depth) {
  PdfBuilder pdf;
  const int top = pdf.reserve();
  int parent = top;
  for (int level = 2; level <= depth; ++level) {
    const int node = pdf.reserve();
    pdf.set(parent, "<< /Type /Pages /Kids [" + ref(node) + "] /Count 1 >>");
    parent = node;
  }
  const int page = pdf.reserve();
  pdf.set(parent, "<< /Type /Pages /Kids [" + ref(page) + "] /Count 1 >>");
  pdf.set(page, "<< /Type /Page /Parent " + ref(parent) + " /MediaBox [0 0 612 792] /Resources " +
                    resources + " /Contents " + ref(pdf.add_stream(shown)) + " >>");
  return pdf.build(pdf.add("<< /Type /Catalog /Pages " + ref(top) + " >>"));
}

// A page whose /Contents is `contents` (a stream object's whole text) and
// whose resources name the form /Fm1 as `form` when given.
std::string one_page(const std::string& contents, const std::string& form = "") {
  PdfBuilder pdf;
  const int pages = pdf.reserve();
  const int page = pdf.reserve();
  const int stream = pdf.add(contents);
  std::string page_resources = resources;
  if (!form.empty()) {
    page_resources = std::string("<< /Font << /F1 ") + cleaners::pdf::testing::helvetica +
                     " >> /XObject << /Fm1 " + ref(pdf.add(form)) + " >> >>";
  }
  pdf.set(pages, "<< /Type /Pages /Kids [" + ref(page) + "] /Count 1 >>");
  pdf.set(page, "<< /Type /Page /Parent " + ref(pages) + " /MediaBox [0 0 612 792] /Resources " +
                    page_resources + " /Contents " + ref(stream) + " >>");
  return pdf.build(pdf.add("<< /Type /Catalog /Pages " + ref(pages) + " >>"));
}

std::string stream_object(const std::string& data, const std::string& entries) {
  return "<< " + entries + " >>\nstream\n" + data + "\nendstream";
}

std::string with_length(const std::string& data, const std::string& length) {
  return stream_object(data, "/Length " + length);
}

std::string deflated(const std::string& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size,
            reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()), 6);
  out.resize(size);
  return out;
}

// The first half of a deflated text: the data ends before the stream does.
std::string cut_short() {
  const std::string half = deflated(shown + "\n" + shown).substr(0, 30);
  return stream_object(half, "/Filter /FlateDecode /Length " + std::to_string(half.size()));
}

// A /Pages node that is its own kid.
std::string looping_page_tree() {
  PdfBuilder pdf;
  const int pages = pdf.reserve();
  const int page = pdf.reserve();
  pdf.set(pages, "<< /Type /Pages /Kids [" + ref(page) + " " + ref(pages) + "] /Count 1 >>");
  pdf.set(page, "<< /Type /Page /Parent " + ref(pages) + " /MediaBox [0 0 612 792] /Contents " +
                    ref(pdf.add_stream(shown)) + " /Resources " + resources + " >>");
  return pdf.build(pdf.add("<< /Type /Catalog /Pages " + ref(pages) + " >>"));
}

// The page inside `depth` /Pages dictionaries held directly in one object,
// deeper than qpdf parses one object: the object reads as null.
std::string unparsable_page_tree(int depth) {
  PdfBuilder pdf;
  const int pages = pdf.reserve();
  const int contents = pdf.add_stream(shown);
  std::string node = "<< /Type /Page /MediaBox [0 0 612 792] /Resources " + resources +
                     " /Contents " + ref(contents) + " >>";
  for (int level = 0; level < depth; ++level) {
    node = "<< /Type /Pages /Count 1 /Kids [ " + node + " ] >>";
  }
  pdf.set(pages, node);
  return pdf.build(pdf.add("<< /Type /Catalog /Pages " + ref(pages) + " >>"));
}

struct Case {
  const char* what;
  std::string bytes;
  std::string error;  // the exact answer of clean_file; empty: cleaned
};

TEST(CleanFileHostilePdf, WhatCannotBeReadIsNeverPassedAsClean) {
  const std::string form_entries = "/Type /XObject /Subtype /Form /BBox [0 0 612 792] ";
  const std::string too_deep = "couldn't read PDF: the page tree is nested too deeply";
  const std::string unparsed = "couldn't read PDF: page 1: its content cannot be parsed";
  const std::string unreadable = "couldn't read PDF: page 1: object 3 0 cannot be read";
  const std::vector<Case> cases = {
      {"a page tree nested as deep as allowed", deep_page_tree(256), ""},
      {"one level deeper", deep_page_tree(257), too_deep},
      {"a page tree that overflowed the stack", deep_page_tree(21806), too_deep},
      {"a page tree that loops", looping_page_tree(),
       "couldn't read PDF: the page tree holds a node more than once"},
      {"a page tree object too deep to parse", unparsable_page_tree(600),
       "couldn't read PDF: page tree object 1 0 cannot be read"},
      {"a /Length of 2^63-2", one_page(with_length(shown, "9223372036854775806")), unreadable},
      {"a /Length of 2^63-1", one_page(with_length(shown, "9223372036854775807")), unreadable},
      {"a /Length of 10^20", one_page(with_length(shown, "100000000000000000000")), unreadable},
      {"a form with a /Length of 10^20",
       one_page(with_length("/Fm1 Do", "7"),
                stream_object(shown, form_entries + "/Length 100000000000000000000")),
       "couldn't read PDF: page 1: the content of form 4 0 cannot be decoded"},
      {"a form nested beyond the parser's bound",
       one_page(with_length("/Fm1 Do", "7"),
                with_length(std::string(1025, '[') + shown, std::to_string(1025 + shown.size()))
                    .insert(3, form_entries)),
       "couldn't read PDF: page 1: the content of form 4 0 cannot be parsed"},
      {"deflated data that ends early", one_page(cut_short()),
       "couldn't read PDF: page 1: stream 3 0 cannot be decoded in full"},
      {"arrays nested beyond the parser's bound",
       one_page(with_length(std::string(1025, '[') + shown, std::to_string(1025 + shown.size()))),
       unparsed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const std::string input = dir.write("hostile.pdf", c.bytes);
    auto result = clean_file(input, 50, core::RedactionMode::mask, {});
    EXPECT_EQ(read_file(input), c.bytes) << "the input is never written";
    if (c.error.empty()) {
      if (!result) {
        ADD_FAILURE() << result.error();
        continue;
      }
      EXPECT_EQ(result->outputPath, dir.path("hostile.clean.pdf"));
      EXPECT_EQ(result->findingsCount, 1u);
      EXPECT_TRUE(result->formatPreserved);
      continue;
    }
    if (result) {
      ADD_FAILURE() << "cleaned as " << result->outputPath << " with " << result->findingsCount
                    << " findings";
      continue;
    }
    EXPECT_EQ(result.error(), c.error);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path(""))) {
      names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"hostile.pdf"}) << "no copy or temporary is left";
  }
}

}  // namespace
}  // namespace valdrin::app::file_clean
