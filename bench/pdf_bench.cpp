// PDF cleaning speed: clean_pdf on a generated 200-page text PDF with a few
// secrets per page (and on a LibreOffice-made file named by
// VALDRIN_PDF_BENCH_WRITER, when given), against a qpdf load + save in this
// process (the object model's own cost) and against the qpdf program
// rewriting the file. The generated file is written once to a temporary path;
// the ratios are printed after the runs.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "cleaners/pdf/clean.hpp"
#include "cleaners/pdf/qpdf.hpp"

#include <qpdf/QPDFWriter.hh>

namespace {

constexpr int page_count = 200;
constexpr int lines_per_page = 45;

const char* const words[] = {"invoice", "quarterly", "report", "customer", "total",  "revenue",
                             "north",   "region",    "status", "pending",  "paid",   "order",
                             "review",  "contact",   "notes",  "draft",    "supply", "budget"};

std::string widths_array() {
  std::string w = "[";
  for (int c = 32; c < 127; ++c) w += std::to_string(400 + (c * 37) % 300) + " ";
  return w + "]";
}

std::string page_content(std::mt19937& gen, int page) {
  std::string s = "BT /F1 10 Tf 12 TL 56 760 Td\n";
  for (int line = 0; line < lines_per_page; ++line) {
    std::string text;
    for (int i = 0; i < 9; ++i) {
      if (i) text += ' ';
      text += words[gen() % std::size(words)];
    }
    // A few secrets on every page.
    if (line % 15 == 3) text += " mail jane.doe" + std::to_string(page) + "@example.com";
    if (line % 15 == 9) text += " call (555) 010-" + std::to_string(1000 + gen() % 9000);
    s += "(" + text + ") Tj T*\n";
  }
  return s + "ET\n";
}

std::string generated_pdf() {
  std::mt19937 gen(11);
  std::vector<std::string> objects(3);
  objects[0] = "<< /Type /Catalog /Pages 2 0 R >>";
  objects[2] =
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding "
      "/FirstChar 32 /Widths " +
      widths_array() + " >>";
  std::string kids;
  for (int p = 0; p < page_count; ++p) {
    std::string content = page_content(gen, p);
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                      "\nendstream");
    int content_number = static_cast<int>(objects.size());
    objects.push_back(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << "
        "/Font << /F1 3 0 R >> >> /Contents " +
        std::to_string(content_number) + " 0 R >>");
    kids += std::to_string(objects.size()) + " 0 R ";
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(page_count) + " >>";
  std::string out = "%PDF-1.7\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

const std::string& input_path() {
  static const std::string path = [] {
    std::string name = (std::filesystem::temp_directory_path() / "pdf_bench_XXXXXX").string();
    int fd = ::mkstemp(name.data());
    if (fd < 0) std::abort();
    ::close(fd);
    std::ofstream(name, std::ios::binary) << generated_pdf();
    return name;
  }();
  return path;
}

void qpdf_load_save(benchmark::State& state, const std::string& path) {
  for (auto _ : state) {
    QPDF document;
    document.setSuppressWarnings(true);
    document.processFile(path.c_str());
    QPDFWriter writer(document);
    writer.setOutputMemory();
    writer.setDeterministicID(true);
    writer.write();
    benchmark::DoNotOptimize(writer.getBufferSharedPointer());
  }
}

// The qpdf program rewriting the file, start-up and writing included. Its
// time is the processor time it used (user and system), as the cleaner's is:
// on a shared machine that is steadier than the time on the clock.
void qpdf_command(benchmark::State& state, const std::string& path) {
  const std::string out = path + ".out";
  for (auto _ : state) {
    pid_t child = ::fork();
    if (child == 0) {
      ::execlp("qpdf", "qpdf", path.c_str(), out.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (child < 0 || ::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
      state.SkipWithError("qpdf failed");
      break;
    }
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    state.SetIterationTime(seconds(usage.ru_utime) + seconds(usage.ru_stime));
  }
  std::remove(out.c_str());
}

void clean(benchmark::State& state, const std::string& path) {
  std::uint64_t findings = 0;
  for (auto _ : state) {
    auto r = valdrin::cleaners::clean_pdf(path, 50, valdrin::core::RedactionMode::mask, {});
    if (!r) std::abort();
    findings = r->findingsCount;
    benchmark::DoNotOptimize(r);
  }
  state.counters["findings"] = static_cast<double>(findings);
}

struct Input {
  std::string label;
  std::string path;
};

// The machine is shared: each benchmark runs several times and the fastest
// run stands for it, in both the cleaner's time and the baselines.
class FastestRunReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      const std::string name = run.benchmark_name();
      // Processor time; the qpdf program's comes in as its manual time.
      const bool manual = name.find("/manual_time") != std::string::npos;
      const double total = manual ? run.real_accumulated_time : run.cpu_accumulated_time;
      const double time = total / static_cast<double>(run.iterations);
      auto [it, inserted] = seconds.try_emplace(name.substr(0, name.find('/')), time);
      if (!inserted) it->second = std::min(it->second, time);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> seconds;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::vector<Input> inputs{{"generated", input_path()}};
  std::printf("generated: %d pages, %zu bytes\n", page_count,
              static_cast<std::size_t>(std::ifstream(input_path(), std::ios::ate).tellg()));
  // A LibreOffice-made file (make_fixtures.py --bench DIR writes a 100-page one).
  if (const char* writer = std::getenv("VALDRIN_PDF_BENCH_WRITER"); writer && *writer) {
    inputs.push_back({"writer", writer});
    std::printf("writer: %s\n", writer);
  } else {
    std::printf("writer: skipped (VALDRIN_PDF_BENCH_WRITER names no LibreOffice-made PDF)\n");
  }
  const bool have_qpdf = std::system("command -v qpdf >/dev/null 2>&1") == 0;
  for (const Input& input : inputs) {
    auto add = [&](const char* what, void (*run)(benchmark::State&, const std::string&)) {
      return benchmark::RegisterBenchmark((std::string(what) + "_" + input.label).c_str(), run,
                                          input.path)
          ->Unit(benchmark::kMillisecond)
          ->MinTime(0.5)
          ->Repetitions(5);
    };
    add("qpdf_load_save", qpdf_load_save);
    if (have_qpdf) add("qpdf_command", qpdf_command)->UseManualTime();
    add("clean_pdf", clean);
  }
  FastestRunReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  for (const Input& input : inputs) {
    const double clean = reporter.seconds["clean_pdf_" + input.label];
    const double base = reporter.seconds["qpdf_load_save_" + input.label];
    const double command = reporter.seconds["qpdf_command_" + input.label];
    if (clean > 0 && base > 0) {
      std::printf("%s: clean_pdf / qpdf load+save: %.2fx\n", input.label.c_str(), clean / base);
    }
    if (clean > 0 && command > 0) {
      std::printf("%s: clean_pdf / qpdf in out: %.2fx (target at most 2x)\n", input.label.c_str(),
                  clean / command);
    }
  }
  std::remove(input_path().c_str());
  return 0;
}
