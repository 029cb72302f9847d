// clean_pdf on files made by real producers (pdf/fixtures/make_fixtures.py
// makes them, by hand) and on small built files that split text the way
// producers do: every planted secret is gone from the extracted text and from
// the decompressed streams, the output passes qpdf --check, every word that
// shows no secret is still extracted at its place, and outside the boxes the
// rendered page is unchanged.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "cleaners/pdf/clean.hpp"
#include "cleaners/tests/pdf/test_support.hpp"

namespace valdrin::cleaners {
namespace {

using pdf::testing::have_tool;
using pdf::testing::read_file;
using pdf::testing::ref;
using pdf::testing::run_command;
using pdf::testing::ScratchDir;
using pdf::testing::shell_quoted;
using pdf::testing::SimpleDocument;

const std::filesystem::path fixtures = std::filesystem::path(VALDRIN_PDF_FIXTURES);

struct Word {
  int page = 0;
  std::string text;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

std::string unescape(std::string text) {
  const std::pair<const char*, const char*> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
  for (const auto& [from, to] : entities) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + 1)) {
      text.replace(at, std::string(from).size(), to);
    }
  }
  return text;
}

// Text as the page shows it: pdftotext gives ligature characters and the
// minus some fonts draw for the hyphen key; the manifest plants their letters
// and the hyphen.
std::string shown(std::string text) {
  const std::pair<const char*, const char*> forms[] = {
      {"\xEF\xAC\x80", "ff"},  {"\xEF\xAC\x81", "fi"},  {"\xEF\xAC\x82", "fl"},
      {"\xEF\xAC\x83", "ffi"}, {"\xEF\xAC\x84", "ffl"}, {"\xEF\xAC\x85", "st"},
      {"\xEF\xAC\x86", "st"},  {"\xE2\x88\x92", "-"}};
  for (const auto& [from, to] : forms) {
    const std::size_t length = std::string_view(from).size();
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
      text.replace(at, length, to);
    }
  }
  return text;
}

std::string pdftotext(const std::string& args, const std::string& path) {
  return shown(run_command("pdftotext " + args + " " + shell_quoted(path) + " -").output);
}

// The words pdftotext -bbox finds, with their boxes in points.
std::vector<Word> words_of(const std::string& path, const std::string& args) {
  std::string html =
      run_command("pdftotext " + args + " -bbox " + shell_quoted(path) + " -").output;
  static const std::regex word(
      R"re(<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">([^<]*)</word>)re");
  std::vector<Word> words;
  int page = -1;
  std::size_t at = 0;
  while (true) {
    std::size_t next_page = html.find("<page ", at);
    std::size_t next_word = html.find("<word ", at);
    if (next_word == std::string::npos) break;
    if (next_page < next_word) {
      ++page;
      at = next_page + 1;
      continue;
    }
    std::smatch m;
    std::string rest = html.substr(next_word, html.find("</word>", next_word) + 7 - next_word);
    if (std::regex_match(rest, m, word)) {
      words.push_back(Word{page, shown(unescape(m[5])), std::stod(m[1]), std::stod(m[2]),
                           std::stod(m[3]), std::stod(m[4])});
    }
    at = next_word + 1;
  }
  return words;
}

std::string without_spaces(std::string text) {
  std::erase_if(text, [](unsigned char c) { return std::isspace(c); });
  return text;
}

struct Planted {
  std::string secret;
  std::string before;  // the word right before it, or ""
  std::string after;   // the word right after it, or ""
};

// Which words of the input show part of a secret: the words are joined in
// their order, without spaces, and every word that meets a secret (spaces
// removed) there is marked. So a secret split into words, or a turned line
// read one glyph per word, is found as well.
std::vector<bool> secret_words(const std::vector<Word>& words,
                               const std::vector<Planted>& planted) {
  std::string joined;
  std::vector<std::size_t> starts;
  for (const Word& word : words) {
    starts.push_back(joined.size());
    joined += without_spaces(word.text);
  }
  starts.push_back(joined.size());
  std::vector<bool> marked(words.size(), false);
  for (const Planted& p : planted) {
    const std::string secret = without_spaces(p.secret);
    for (std::size_t at = joined.find(secret); at != std::string::npos;
         at = joined.find(secret, at + 1)) {
      for (std::size_t i = 0; i < words.size(); ++i) {
        if (starts[i] < at + secret.size() && at < starts[i + 1]) marked[i] = true;
      }
    }
  }
  return marked;
}

bool near(double a, double b) {
  return std::abs(a - b) <= 0.1;
}

// Pixels per point of the renders.
constexpr int render_scale = 2;

struct Gray {
  int width = 0, height = 0;
  std::string pixels;
  int at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 255;
    return static_cast<unsigned char>(pixels[static_cast<std::size_t>(y) * width + x]);
  }
};

// Every page rendered in gray.
std::vector<Gray> render(const ScratchDir& dir, const std::string& path, const std::string& name) {
  std::string prefix = dir.path(name);
  run_command("pdftoppm -r " + std::to_string(72 * render_scale) + " -gray " + shell_quoted(path) +
              " " + shell_quoted(prefix));
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path(""))) {
    std::string file = entry.path().filename().string();
    if (file.starts_with(name + "-") && file.ends_with(".pgm")) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<Gray> pages;
  for (const std::string& file : files) {
    std::string data = read_file(file);
    std::filesystem::remove(file);
    Gray gray;
    int max = 0;
    int consumed = 0;
    if (std::sscanf(data.c_str(), "P5 %d %d %d%n", &gray.width, &gray.height, &max, &consumed) !=
        3) {
      continue;
    }
    gray.pixels = data.substr(static_cast<std::size_t>(consumed) + 1);
    gray.pixels.resize(static_cast<std::size_t>(gray.width) * gray.height);
    pages.push_back(std::move(gray));
  }
  return pages;
}

// How one pixel of the output differs from the input. Re-encoded numbers may
// shift anti-aliasing by a pixel, which counts as no change.
enum class Change { none, darker, lighter };

Change change_at(const Gray& before, const Gray& after, int x, int y) {
  constexpr int tolerance = 48;
  int value = after.at(x, y);
  int low = 255, high = 0;
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      low = std::min(low, before.at(x + dx, y + dy));
      high = std::max(high, before.at(x + dx, y + dy));
    }
  }
  if (value < low - tolerance) return Change::darker;
  if (value > high + tolerance) return Change::lighter;
  return Change::none;
}

bool black_within(const Gray& image, int x, int y, int distance) {
  for (int dy = -distance; dy <= distance; ++dy) {
    for (int dx = -distance; dx <= distance; ++dx) {
      if (image.at(x + dx, y + dy) < 16) return true;
    }
  }
  return false;
}

class PdfProducers : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"qpdf", "pdftotext", "pdftoppm"}) {
      if (!have_tool(tool)) GTEST_SKIP() << "needs qpdf, pdftotext and pdftoppm";
    }
  }

  // Cleans `input` and checks everything the file header promises; `what`
  // names the case in failures.
  void expect_cleaned(const std::string& what, const std::string& input,
                      const std::vector<Planted>& planted, const std::string& text_args,
                      std::uint8_t sensitivity = 100,
                      std::span<const core::CustomPattern> patterns = {}) {
    SCOPED_TRACE(what);
    auto cleaned = clean_pdf(input, sensitivity, core::RedactionMode::mask, patterns);
    ASSERT_TRUE(cleaned) << cleaned.error().text();
    EXPECT_GE(cleaned->findingsCount, planted.size());
    std::string output =
        dir_.write("out.pdf", std::string(cleaned->bytes.begin(), cleaned->bytes.end()));
    EXPECT_EQ(run_command("qpdf --check " + shell_quoted(output)).status, 0);

    std::string before = pdftotext(text_args, input);
    std::string after = pdftotext(text_args, output);
    std::string qdf = dir_.path("qdf.pdf");
    ASSERT_EQ(run_command("qpdf --qdf --object-streams=disable " + shell_quoted(output) + " " +
                          shell_quoted(qdf))
                  .status,
              0);
    std::string streams = read_file(qdf);
    // A hybrid PDF's source document is gone with the trailer entry that holds it.
    EXPECT_EQ(streams.find("/AdditionalStreams"), std::string::npos);
    // In content order a secret's neighbours stand side by side once it is gone.
    std::string raw = pdftotext("-raw", output);
    for (const Planted& p : planted) {
      ASSERT_NE(without_spaces(before).find(without_spaces(p.secret)), std::string::npos)
          << p.secret << " is not in the input";
      EXPECT_EQ(without_spaces(after).find(without_spaces(p.secret)), std::string::npos)
          << p.secret << " is still shown:\n"
          << after;
      EXPECT_EQ(streams.find(p.secret), std::string::npos) << p.secret;
      // The neighbours are still read, in order, with only the secret's gap between.
      if (!p.before.empty() && !p.after.empty()) {
        std::regex around(
            std::regex_replace(p.before, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
            R"(\s+)" + std::regex_replace(p.after, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)"));
        EXPECT_TRUE(std::regex_search(raw, around))
            << p.before << " ... " << p.after << " not found in\n"
            << raw;
      }
    }
    expect_words_in_place(input, output, planted, text_args);
    expect_same_pixels_outside_boxes(input, output, planted, text_args);
  }

  // Every word of the input that shows no secret is extracted from the output
  // at the same place; what is left of a word that did show one keeps the
  // edge it shares with that word.
  void expect_words_in_place(const std::string& input, const std::string& output,
                             const std::vector<Planted>& planted, const std::string& text_args) {
    std::vector<Word> before = words_of(input, text_args);
    std::vector<Word> after = words_of(output, text_args);
    ASSERT_FALSE(before.empty());
    auto same_line = [](const Word& a, const Word& b) {
      return a.page == b.page && near(a.y0, b.y0) && near(a.y1, b.y1);
    };
    std::vector<bool> secret = secret_words(before, planted);
    for (std::size_t i = 0; i < before.size(); ++i) {
      const Word& b = before[i];
      if (secret[i]) continue;
      bool found = std::any_of(after.begin(), after.end(), [&](const Word& a) {
        return a.text == b.text && same_line(a, b) && near(a.x0, b.x0) && near(a.x1, b.x1);
      });
      EXPECT_TRUE(found) << "\"" << b.text << "\" at " << b.x0 << "," << b.y0
                         << " moved or was lost";
    }
    for (const Word& a : after) {
      bool known = std::any_of(before.begin(), before.end(), [&](const Word& b) {
        if (!same_line(a, b)) return false;
        if (a.text == b.text) return near(a.x0, b.x0) && near(a.x1, b.x1);
        if (b.text.starts_with(a.text) && near(a.x0, b.x0)) return true;
        if (b.text.ends_with(a.text) && near(a.x1, b.x1)) return true;
        return false;
      });
      EXPECT_TRUE(known) << "\"" << a.text << "\" at " << a.x0 << "," << a.y0
                         << " is no word of the input";
    }
  }

  // Pixels get darker only under the boxes, and lighter only right beside
  // them (where a removed glyph reached out of its box); no box falls on a
  // word that shows no secret.
  void expect_same_pixels_outside_boxes(const std::string& input, const std::string& output,
                                        const std::vector<Planted>& planted,
                                        const std::string& text_args) {
    std::vector<Gray> before = render(dir_, input, "before");
    std::vector<Gray> after = render(dir_, output, "after");
    ASSERT_EQ(before.size(), after.size());
    ASSERT_FALSE(before.empty());
    for (std::size_t page = 0; page < before.size(); ++page) {
      const Gray& b = before[page];
      const Gray& a = after[page];
      ASSERT_EQ(b.width, a.width);
      ASSERT_EQ(b.height, a.height);
      int stray = 0;
      for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
          Change change = change_at(b, a, x, y);
          if (change == Change::darker && !black_within(a, x, y, 1)) ++stray;
          if (change == Change::lighter && !black_within(a, x, y, 2 * render_scale)) ++stray;
        }
      }
      EXPECT_EQ(stray, 0) << "pixels changed outside the boxes on page " << page + 1;
    }
    std::vector<Word> words = words_of(input, text_args);
    std::vector<bool> secret = secret_words(words, planted);
    for (std::size_t i = 0; i < words.size(); ++i) {
      const Word& word = words[i];
      if (secret[i] || static_cast<std::size_t>(word.page) >= after.size()) continue;
      const Gray& b = before[static_cast<std::size_t>(word.page)];
      const Gray& a = after[static_cast<std::size_t>(word.page)];
      // A box is solid: a column darkened across the middle of the word's box
      // (pdftotext's word boxes reach into the lines above and below).
      // Anti-aliasing that moved with a re-encoded number leaves no such column.
      const double h = word.y1 - word.y0;
      const int top = static_cast<int>((word.y0 + 0.3 * h) * render_scale);
      const int bottom = static_cast<int>((word.y1 - 0.3 * h) * render_scale);
      int covered = 0;
      for (int x = static_cast<int>(word.x0 * render_scale) + 1; x < word.x1 * render_scale - 1;
           ++x) {
        int darker = 0;
        for (int y = top; y < bottom; ++y) darker += change_at(b, a, x, y) == Change::darker;
        if (bottom > top && darker * 5 >= (bottom - top) * 4) ++covered;
      }
      EXPECT_EQ(covered, 0) << "a box falls on \"" << word.text << "\"";
    }
  }

  ScratchDir dir_;
};

TEST_F(PdfProducers, RealProducersFiles) {
  if (!std::filesystem::exists(fixtures / "manifest.json")) GTEST_SKIP() << "no fixtures";
  nlohmann::json manifest = nlohmann::json::parse(read_file(fixtures / "manifest.json"));
  auto sensitivity = manifest["sensitivity"].get<std::uint8_t>();
  for (const nlohmann::json& fixture : manifest["fixtures"]) {
    std::vector<Planted> planted;
    for (const nlohmann::json& s : fixture["secrets"]) {
      planted.push_back({s["secret"], s.value("before", ""), s.value("after", "")});
    }
    std::string args;
    for (const nlohmann::json& arg : fixture["pdftotext_args"])
      args += arg.get<std::string>() + " ";
    const std::string file = fixture["file"];
    expect_cleaned(file, (fixtures / file).string(), planted, args, sensitivity);
  }
}

// A font whose every printable glyph is 6 units wide at size 12, so that
// moves can be written to continue the text exactly.
std::string uniform_font() {
  std::string widths;
  for (int c = 32; c <= 126; ++c) widths += "500 ";
  return "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding "
         "/FirstChar 32 /LastChar 126 /Widths [" +
         widths + "] >>";
}

// One text object per glyph, each placed where the one before ended.
std::string glyph_per_text_object(const std::string& text, double x, double y) {
  std::string out;
  for (char c : text) {
    out += "BT /F1 12 Tf 1 0 0 1 " + std::to_string(x) + " " + std::to_string(y) + " Tm (" +
           std::string(1, c) + ") Tj ET\n";
    x += 6;
  }
  return out;
}

TEST_F(PdfProducers, RunsOfBuiltFiles) {
  const Planted email{"jane.doe@example.com", "Contact", "today"};
  const Planted card{"4111 1111 1111 1111", "card", "is"};
  struct Case {
    const char* what;
    std::string content;
    std::vector<Planted> planted;  // none: nothing may be found
  };
  const Case cases[] = {
      {"a secret split over TJ elements with kerning",
       "BT /F1 12 Tf 72 700 Td [(Contact ) (ja) 3 (ne.doe) -4 (@exam) 2 (ple.com) ( today)] TJ ET",
       {email}},
      {"a secret over two Tj",
       "BT /F1 12 Tf 72 700 Td (Contact jane.do) Tj (e@example.com today) Tj ET",
       {email}},
      {"a secret over a move that continues the line",
       "BT /F1 12 Tf 72 700 Td (Contact jane.) Tj 78 0 Td (doe@example.com today) Tj ET",
       {email}},
      {"a secret drawn one glyph per text object",
       glyph_per_text_object("Contact jane.doe@example.com today", 72, 700),
       {email}},
      {"a secret over justified gaps without space glyphs",
       "BT /F1 12 Tf 72 700 Td (The card) Tj 60 0 Td (4111) Tj 34 0 Td (1111) Tj 34 0 Td (1111) Tj "
       "34 0 Td (1111) Tj 34 0 Td (is in use.) Tj ET",
       {card}},
      {"a wide gap is a space",
       "BT /F1 12 Tf 72 700 Td [(Contact jane.doe@example.com) -1000 (today)] TJ ET",
       {email}},
      {"a line break does not join",
       "BT /F1 12 Tf 72 700 Td (Contact jane.doe@) Tj 0 -14 Td (example.com today) Tj ET",
       {}},
      {"text drawn back over the line does not join",
       "BT /F1 12 Tf 72 700 Td (Contact jane.doe@) Tj -60 0 Td (example.com today) Tj ET",
       {}},
  };
  for (const Case& c : cases) {
    SimpleDocument document;
    int font = document.builder.add(uniform_font());
    document.add_page({c.content}, "<< /Font << /F1 " + ref(font) + " >> >>");
    std::string input = dir_.write("built.pdf", document.build());
    if (!c.planted.empty()) {
      expect_cleaned(c.what, input, c.planted, "");
      continue;
    }
    auto cleaned = clean_pdf(input, 100, core::RedactionMode::mask, {});
    ASSERT_TRUE(cleaned) << c.what;
    EXPECT_EQ(cleaned->findingsCount, 0u) << c.what;
    EXPECT_EQ(std::string(cleaned->bytes.begin(), cleaned->bytes.end()), read_file(input))
        << c.what;
  }
}

}  // namespace
}  // namespace valdrin::cleaners
