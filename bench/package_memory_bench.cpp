// Peak memory of clean_file on files that used to exhaust it: DOCX files of
// 10,000 and 60,000 one-byte parts, a DOCX and an XLSX with one part that
// inflates to 1 GiB, a DOCX whose document part itself is 1 GiB, an XLSX whose
// shared strings are 1 GiB, and a CSV file of 1 GiB. Each
// clean runs in a fresh child program (this one, run with --clean FILE), so
// its peak resident size (peak_MiB) is its own; the goal is under 64 MiB plus
// the inflated document part (goal_MiB); a shared strings part of 1 GiB may
// cost it once and half again, and a CSV file of 1 GiB its bytes and its
// sanitised copy. The files are written to a scratch folder first. The PDF
// cases show one page of 10^6 and 10^7 `(a) Tj` operators in a deflated stream
// of well under a megabyte; their goal is 64 MiB plus eight times the decoded
// content.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/clean_file.hpp"
#include "cleaners/formats/zip.hpp"

#include <zlib.h>

namespace {

namespace formats = valdrin::cleaners::formats;
namespace fs = std::filesystem;

constexpr std::uint64_t mib = 1024 * 1024;
constexpr std::uint64_t gib = 1024 * mib;

const std::string document_xml =
    R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
    R"(<w:body><w:p><w:r><w:t>mail jane.doe@example.com</w:t></w:r></w:p></w:body></w:document>)";

struct Part {
  Part(std::string n, std::string c, std::uint64_t count = 0, char byte = '\0', std::string t = "",
       std::string u = "")
      : name(std::move(n)),
        content(std::move(c)),
        filler(count),
        fill(byte),
        tail(std::move(t)),
        unit(std::move(u)) {}
  std::string name;
  std::string content;   // written as is, then
  std::uint64_t filler;  // this many bytes of `fill` (or whole copies of `unit`)
  char fill;
  std::string tail;  // and this
  std::string unit;
};

const fs::path& scratch_dir() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("valdrin_memory_bench_" + std::to_string(getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

std::string write_package(const std::string& name, const std::vector<Part>& parts) {
  const fs::path& dir = scratch_dir();
  std::vector<std::uint8_t> out;
  formats::ZipWriter writer(out);
  for (const Part& part : parts) {
    auto bytes = [](const std::string& s) {
      return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    };
    if (!writer.start_entry(part.name, {}) || !writer.write(bytes(part.content))) std::abort();
    std::string fill_chunk(mib, part.fill);
    if (!part.unit.empty()) {
      fill_chunk.clear();
      while (fill_chunk.size() + part.unit.size() <= mib) fill_chunk += part.unit;
    }
    for (std::uint64_t left = part.filler; left > 0;) {
      const std::uint64_t n = std::min<std::uint64_t>(left, fill_chunk.size());
      if (!writer.write(bytes(fill_chunk).first(n))) std::abort();
      left -= n;
    }
    if (!writer.write(bytes(part.tail))) std::abort();
  }
  if (!writer.finish()) std::abort();
  const std::string path = (dir / name).string();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  return path;
}

std::string many_parts(std::size_t count) {
  std::vector<Part> parts = {{"[Content_Types].xml", "<Types/>"},
                             {"word/document.xml", document_xml}};
  for (std::size_t i = 0; i < count; ++i) {
    parts.push_back({"word/media/part" + std::to_string(i) + ".bin", "x"});
  }
  return write_package("many" + std::to_string(count) + ".docx", parts);
}

// One page showing `count` times `(a) Tj`; `decoded` is its content's size.
std::string many_operators(std::uint64_t count, std::uint64_t& decoded) {
  std::string content = "BT /F1 12 Tf 72 700 Td\n";
  for (std::uint64_t i = 0; i < count; ++i) content += "(a) Tj\n";
  content += "ET\n";
  decoded = content.size();
  uLongf size = compressBound(static_cast<uLong>(content.size()));
  std::string packed(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                reinterpret_cast<const Bytef*>(content.data()), static_cast<uLong>(content.size()),
                9) != Z_OK) {
    std::abort();
  }
  packed.resize(size);
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font "
      "<< /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>",
      "<< /Length " + std::to_string(packed.size()) + " /Filter /FlateDecode >>\nstream\n" +
          packed + "\nendstream",
  };
  std::string pdf = "%PDF-1.7\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  const fs::path path = fs::temp_directory_path() /
                        ("valdrin_memory_bench_" + std::to_string(getpid())) /
                        ("operators" + std::to_string(count) + ".pdf");
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << pdf;
  return path.string();
}

// Cleans `path` in a child program and reports its peak resident size.
void measure(benchmark::State& state, const std::string& path, std::uint64_t document_bytes) {
  long peak_kib = 0;
  for (auto _ : state) {
    const pid_t child = fork();
    if (child < 0) std::abort();
    if (child == 0) {
      // A fresh program image, so that nothing of this process counts.
      const char* const args[] = {"package_memory_bench", "--clean", path.c_str(), nullptr};
      execv("/proc/self/exe", const_cast<char* const*>(args));
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
      state.SkipWithError("the clean failed");
      return;
    }
    peak_kib = usage.ru_maxrss;
  }
  state.counters["peak_MiB"] = static_cast<double>(peak_kib) / 1024;
  state.counters["goal_MiB"] = 64 + static_cast<double>(document_bytes) / mib;
}

void measure_pdf(benchmark::State& state, std::uint64_t count) {
  std::uint64_t decoded = 0;
  const std::string path = many_operators(count, decoded);
  measure(state, path, 0);
  state.counters["goal_MiB"] = 64 + 8 * static_cast<double>(decoded) / mib;
}

void BM_docx_10000_parts(benchmark::State& state) {
  static const std::string path = many_parts(10000);
  measure(state, path, document_xml.size());
}
void BM_docx_60000_parts(benchmark::State& state) {
  static const std::string path = many_parts(60000);
  measure(state, path, document_xml.size());
}
void BM_docx_1GiB_media_part(benchmark::State& state) {
  static const std::string path = write_package("media.docx", {{"[Content_Types].xml", "<Types/>"},
                                                               {"word/document.xml", document_xml},
                                                               {"word/media/big.bin", "", gib}});
  measure(state, path, document_xml.size());
}
void BM_docx_1GiB_document_part(benchmark::State& state) {
  // A document part of 1 GiB: one paragraph to clean, then white space.
  const std::string head = document_xml.substr(0, document_xml.find("</w:body>"));
  const std::string tail = "</w:body></w:document>";
  static const std::string path = write_package(
      "document.docx", {{"[Content_Types].xml", "<Types/>"},
                        {"word/document.xml", head, gib - head.size() - tail.size(), ' ', tail}});
  measure(state, path, gib);
}
void BM_xlsx_1GiB_media_part(benchmark::State& state) {
  static const std::string path = write_package(
      "media.xlsx", {{"[Content_Types].xml", "<Types/>"},
                     {"xl/sharedStrings.xml", "<sst><si><t>jane.doe@example.com</t></si></sst>"},
                     {"xl/media/big.bin", "", gib}});
  measure(state, path, 0);
}

void BM_pdf_1e6_operators(benchmark::State& state) {
  measure_pdf(state, 1'000'000);
}
void BM_pdf_1e7_operators(benchmark::State& state) {
  measure_pdf(state, 10'000'000);
}
void BM_xlsx_1GiB_shared_strings(benchmark::State& state) {
  // About 40 million short strings and one address; the goal allows the part
  // once and half of it again.
  const std::string unit = "<si><t>hello world</t></si>";
  const std::uint64_t chunk = (mib / unit.size()) * unit.size();
  const std::uint64_t filler = gib / chunk * chunk;
  const std::string head = "<sst><si><t>jane.doe@example.com</t></si>";
  const std::string tail = "</sst>";
  static const std::string path =
      write_package("strings.xlsx", {{"[Content_Types].xml", "<Types/>"},
                                     {"xl/sharedStrings.xml", head, filler, ' ', tail, unit}});
  measure(state, path, 0);
  state.counters["goal_MiB"] =
      64 + 1.5 * static_cast<double>(head.size() + filler + tail.size()) / mib;
}
void BM_csv_1GiB(benchmark::State& state) {
  // A text file is held once and its sanitised copy once.
  static const std::string path = [] {
    const std::string file = (scratch_dir() / "big.csv").string();
    std::ofstream out(file, std::ios::binary);
    out << "id,name,mail\n1,Jane,jane.doe@example.com\n";
    std::string rows;
    for (int i = 0; rows.size() < mib; ++i) rows += std::to_string(i) + ",alpha beta,gamma\n";
    for (std::uint64_t written = 0; written < gib; written += rows.size()) out << rows;
    return file;
  }();
  measure(state, path, 0);
  state.counters["goal_MiB"] = 64 + 2 * static_cast<double>(fs::file_size(path)) / mib;
}

BENCHMARK(BM_docx_10000_parts)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_docx_60000_parts)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_docx_1GiB_media_part)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_docx_1GiB_document_part)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_xlsx_1GiB_media_part)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_pdf_1e6_operators)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_pdf_1e7_operators)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_xlsx_1GiB_shared_strings)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_csv_1GiB)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--clean") {
    auto result =
        valdrin::app::file_clean::clean_file(argv[2], 50, valdrin::core::RedactionMode::mask, {});
    if (!result) std::fprintf(stderr, "%s: %s\n", argv[2], result.error().c_str());
    return result ? 0 : 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  fs::remove_all(fs::temp_directory_path() / ("valdrin_memory_bench_" + std::to_string(getpid())),
                 ignored);
  return 0;
}
