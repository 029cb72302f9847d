// Office cleaning speed: clean_xlsx on a workbook of 200,000 shared strings
// (about 20 MB of XML) and clean_docx on a 5 MB document, each against a plain
// unzip + re-zip of the same archive with the same ZIP layer. Both inputs are
// generated in memory; the ratios are printed after the runs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "cleaners/formats/zip.hpp"
#include "cleaners/office/clean.hpp"
#include "ratio_reporter.hpp"

namespace {

namespace formats = valdrin::cleaners::formats;
using valdrin::core::RedactionMode;

// Each shared string gets one random phrase. The sheet has half as many rows, 100,000, and each
// row points two cells at random string indices.
constexpr std::size_t shared_string_count = 200000;
// This is a floor rather than an exact size: paragraphs are added until the XML reaches 5,242,880
// bytes, so it ends slightly above that, plus its closing tags.
constexpr std::size_t docx_xml_bytes = 5 * 1024 * 1024;

// Some words carry non-ASCII letters, so the text holds multi-byte UTF-8.
const char* const words[] = {"invoice", "quarterly", "report", "customer", "total", "revenue",
                             "north",   "region",    "status", "pending",  "paid",  "order",
                             "Zürich",  "Ærø",       "review", "contact",  "notes", "draft"};

std::string phrase(std::mt19937& gen, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    if (i != 0) s += ' ';
    s += words[gen() % std::size(words)];
  }
  // One text in 25 holds something to find.
  switch (gen() % 50) {
    case 0:
      s += " mail jane.doe" + std::to_string(gen() % 1000) + "@example.com";
      break;
    case 1:
      s += " call (555) 010-" + std::to_string(1000 + gen() % 9000);
      break;
    default:
      break;
  }
  return s;
}

// Writes the entries in the given order with default options. Any failure aborts, since a broken
// input would leave nothing meaningful to time.
std::vector<std::uint8_t> zip_of(const std::vector<std::pair<std::string, std::string>>& parts) {
  std::vector<std::uint8_t> out;
  formats::ZipWriter writer(out);
  for (const auto& [name, content] : parts) {
    if (!writer.start_entry(name, {}) ||
        !writer.write({reinterpret_cast<const std::uint8_t*>(content.data()), content.size()})) {
      std::abort();
    }
  }
  if (!writer.finish()) std::abort();
  return out;
}

// Set only as a side effect of workbook()'s first call, so it stays zero until workbook() has run.
// It counts the two generated XML parts, not the stub parts or the archive.
std::size_t payload_bytes = 0;

const std::vector<std::uint8_t>& workbook() {
  static const std::vector<std::uint8_t> bytes = [] {
    // Fixed seeds, 42 here and 7 for the document, make every run build the same bytes.
    std::mt19937 gen(42);
    std::string sst =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<sst xmlns="
        "\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    for (std::size_t i = 0; i < shared_string_count; ++i) {
      // Each string holds 4 to 11 words, since gen() % 8 adds 0 to 7 to the base of 4.
      sst += "<si><t>" + phrase(gen, 4 + gen() % 8) + "</t></si>";
    }
    sst += "</sst>";
    std::string sheet = "<?xml version=\"1.0\"?>\r\n<worksheet><sheetData>";
    for (std::size_t row = 1; row <= shared_string_count / 2; ++row) {
      sheet += "<row r=\"" + std::to_string(row) + "\">";
      for (const char col : {'A', 'B'}) {
        sheet += std::string("<c r=\"") + col + std::to_string(row) + "\" t=\"s\"><v>" +
                 std::to_string(gen() % shared_string_count) + "</v></c>";
      }
      // Column C has no t="s", so it holds a plain number rather than a shared string index.
      sheet += "<c r=\"C" + std::to_string(row) + "\"><v>" + std::to_string(gen() % 100000) +
               ".25</v></c></row>";
    }
    sheet += "</sheetData></worksheet>";
    payload_bytes = sst.size() + sheet.size();
    return zip_of({{"[Content_Types].xml", "<Types/>"},
                   {"xl/workbook.xml", "<workbook/>"},
                   {"xl/sharedStrings.xml", sst},
                   {"xl/worksheets/sheet1.xml", sheet}});
  }();
  return bytes;
}

const std::vector<std::uint8_t>& document() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::mt19937 gen(7);
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<w:document xmlns:w="
        "\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>";
    while (xml.size() < docx_xml_bytes) {
      xml += "<w:p><w:pPr><w:pStyle w:val=\"Normal\"/></w:pPr>";
      for (std::size_t r = 0; r < 3; ++r) {
        // Each paragraph has three bold runs of six words, each run ending in a preserved space.
        xml += "<w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">" + phrase(gen, 6) +
               " </w:t></w:r>";
      }
      xml += "</w:p>";
    }
    xml += "<w:sectPr/></w:body></w:document>";
    return zip_of({{"[Content_Types].xml", "<Types/>"},
                   {"word/styles.xml", "<w:styles/>"},
                   {"word/document.xml", xml}});
  }();
  return bytes;
}

// The baseline: every entry read, checked and written again, nothing parsed.
std::vector<std::uint8_t> rezip(const std::vector<std::uint8_t>& input) {
  // Each entry is rewritten with options copied from its source entry. A failed open, read or
  // write aborts.
  auto reader = formats::ZipReader::open(formats::memory_source(input));
  if (!reader) std::abort();
  std::vector<std::uint8_t> out;
  formats::ZipWriter writer(out);
  for (std::size_t i = 0; i < reader->entry_count(); ++i) {
    auto data = reader->read(i);
    if (!data ||
        !writer.start_entry(reader->entry(i).name, formats::copy_write_options(reader->entry(i))) ||
        !writer.write(*data)) {
      std::abort();
    }
  }
  if (!writer.finish()) std::abort();
  return out;
}

void BM_rezip_xlsx(benchmark::State& state) {
  const auto& input = workbook();
  for (auto _ : state) benchmark::DoNotOptimize(rezip(input));
  // Uses the same byte count as BM_clean_xlsx, so both rates are per byte of generated XML.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payload_bytes));
}

void BM_clean_xlsx(benchmark::State& state) {
  const auto& input = workbook();
  std::uint64_t findings = 0;
  for (auto _ : state) {
    auto r = valdrin::cleaners::clean_xlsx(std::span<const std::uint8_t>(input), 50,
                                           RedactionMode::mask, {});
    if (!r) std::abort();
    // Only the last iteration's count survives, reported as a counter; every iteration cleans the
    // same bytes.
    findings = r->findingsCount;
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payload_bytes));
  state.counters["findings"] = static_cast<double>(findings);
}

// The docx pair sets no byte count; it is compared only through the ratio printed at the end.
void BM_rezip_docx(benchmark::State& state) {
  const auto& input = document();
  for (auto _ : state) benchmark::DoNotOptimize(rezip(input));
}

void BM_clean_docx(benchmark::State& state) {
  const auto& input = document();
  std::uint64_t findings = 0;
  for (auto _ : state) {
    auto r = valdrin::cleaners::clean_docx(std::span<const std::uint8_t>(input), 50,
                                           RedactionMode::mask, {});
    if (!r) std::abort();
    findings = r->findingsCount;
    benchmark::DoNotOptimize(r);
  }
  state.counters["findings"] = static_cast<double>(findings);
}

// Each benchmark keeps running for at least two seconds before its time is taken.
BENCHMARK(BM_rezip_xlsx)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_clean_xlsx)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_rezip_docx)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_clean_docx)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The comma expression calls workbook() first, so payload_bytes is filled before it is read.
  std::printf("workbook: %zu shared strings, %.1f MB of XML, %.1f MB archive\n",
              shared_string_count, static_cast<double>((workbook(), payload_bytes)) / 1e6,
              static_cast<double>(workbook().size()) / 1e6);
  std::printf("document: %.1f MB archive\n", static_cast<double>(document().size()) / 1e6);
  valdrin::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ratio = [&](const char* clean, const char* base) {
    // A ratio is printed only when both names were recorded, which a benchmark filter can prevent.
    // For instance, 300 ms of cleaning against 100 ms of rezipping prints 3.00x.
    if (reporter.seconds.contains(clean) && reporter.seconds.contains(base)) {
      std::printf("%s / %s = %.2fx\n", clean, base,
                  reporter.seconds[clean] / reporter.seconds[base]);
    }
  };
  ratio("BM_clean_xlsx", "BM_rezip_xlsx");
  ratio("BM_clean_docx", "BM_rezip_docx");
  // Shutdown comes after the ratios, which read only the reporter's map.
  benchmark::Shutdown();
  return 0;
}
