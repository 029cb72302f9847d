// Throughput of the detection core on generated corpora: each built-in row
// alone and all ten rows (sensitivity 100) on a mixed, a pure-ASCII and a
// mostly non-ASCII text, with the ten-row time as a multiple of one memchr
// pass over the same bytes; each row on an input built to defeat it (a
// twentieth of the corpus size, at least 64 KB); sanitize of a 2 KB prompt;
// custom patterns over 1 MB and over 10,000 short texts; hostile custom
// patterns over 256 KB and 1 MB; a custom literal pattern of 1, 10 and
// 60 MiB; 1,000 custom patterns over 1 MB.
// Corpus size: --corpus-mb=N or VALDRIN_BENCH_CORPUS_MB (default 20).
// --write-inputs=DIR writes the rows and every input to DIR and exits, for
// scripts/run-bench-vs-regex-crate to time another engine on the same bytes.
// Exercised by scripts/run-bench-smoke; timings are never asserted.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corpus.hpp"
#include "valdrin/core/detect.hpp"
#include "valdrin/core/sanitize.hpp"

namespace {

using namespace valdrin;
using Clock = std::chrono::steady_clock;

struct Corpus {
  std::string name;
  std::string text;
};

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The best of a few passes of memchr for a byte the text does not hold.
double memchr_seconds(const std::string& text) {
  double best = 1e30;
  for (int i = 0; i < 9; ++i) {
    const auto t0 = Clock::now();
    const void* hit = std::memchr(text.data(), bench::absent_byte, text.size());
    benchmark::DoNotOptimize(hit);
    best = std::min(best, seconds_since(t0));
  }
  return best;
}

void row(benchmark::State& state, const std::string* text, std::size_t index) {
  const core::Detector& d = core::detector_table()[index];
  const core::regex::Regex& expression = d.regex.get();
  // Checked once, as scan does for all its rows.
  const core::regex::CheckedText checked(*text);
  std::size_t found = 0;
  for (auto _ : state) {
    auto findings =
        core::collect_matches(expression, d.kind, checked, d.capture_group, d.validator);
    found = findings.size();
    benchmark::DoNotOptimize(findings.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text->size()));
  state.counters["findings"] = static_cast<double>(found);
}

void all_rows(benchmark::State& state, const std::string* text) {
  double scanning = 0;
  std::size_t found = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto findings = core::scan(*text, 100, {});
    scanning += seconds_since(t0);
    found = findings.size();
    benchmark::DoNotOptimize(findings.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text->size()));
  state.counters["findings"] = static_cast<double>(found);
  state.counters["x_memchr"] =
      scanning / static_cast<double>(state.iterations()) / memchr_seconds(*text);
}

void sanitize_prompt(benchmark::State& state, const std::string* prompt) {
  const auto sensitivity = static_cast<std::uint8_t>(state.range(0));
  for (auto _ : state) {
    auto result = core::sanitize(*prompt, sensitivity, core::RedactionMode::mask, {});
    benchmark::DoNotOptimize(result.sanitized.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * prompt->size()));
}

std::vector<core::CustomPattern> patterns(std::size_t count) {
  static const std::pair<const char*, const char*> all[] = {
      {R"(ORD-[0-9]{6})", nullptr},
      {R"(\b(?:internal|confidential)\b)", "i"},
      {R"(\bproj-[a-z]+\b)", nullptr},
      {R"([A-Z]{3}-\d{4})", nullptr},
      {R"(employee id:? ?\d+)", "i"},
      {R"(\b[0-9a-f]{12}\b)", nullptr},
      {R"(acme-corp\.com)", nullptr},
      {R"(\bv[0-9]+\.[0-9]+\.[0-9]+\b)", nullptr},
      {R"((?:alpha|beta|gamma)_[a-z0-9]{4,})", "i"},
      {R"(\$[0-9]+(?:\.[0-9]{2})?)", nullptr},
  };
  std::vector<core::CustomPattern> out;
  for (std::size_t i = 0; i < count && i < std::size(all); ++i) {
    std::optional<std::string> flags;
    if (all[i].second) flags = all[i].second;
    out.push_back({"p" + std::to_string(i), "Label " + std::to_string(i), all[i].first, flags});
  }
  return out;
}

// Sensitivity 0, so rows 1 and 2 run too; "custom/none" is that baseline.
void custom_patterns(benchmark::State& state, const std::string* text) {
  const auto customs = patterns(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto findings = core::scan(*text, 0, customs);
    benchmark::DoNotOptimize(findings.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text->size()));
}

// Custom patterns a backtracking search could re-read the text for: counted
// repetitions of optional or alternating atoms before more of the same atom,
// over a run of that atom with no match, at growing sizes.
struct HostileCustom {
  const char* name;
  const char* pattern;
  const char* unit;
};
constexpr HostileCustom hostile_customs[] = {
    {"a?9_a9_b", R"((?:a?){9}a{9}b)", "a"},
    {"a?10_a10_b", R"((?:a?){10}a{10}b)", "a"},
    {"a|aa_10_b", R"((?:a|aa){10}b)", "a"},
    {"w|d_10_bang", R"((?:\w|\d){10}!)", "a1"},
};

void hostile_custom(benchmark::State& state, const HostileCustom* h) {
  const std::vector<core::CustomPattern> customs = {{"h", "Hostile", h->pattern, std::nullopt}};
  std::string text;
  const auto size = static_cast<std::size_t>(state.range(0)) << 10;
  while (text.size() < size) text += h->unit;
  for (auto _ : state) {
    auto findings = core::scan(text, 0, customs);
    benchmark::DoNotOptimize(findings.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// One custom literal pattern of N MiB over a short text: refused for size
// after parsing only as much of it as the size limit has room for. Run it
// alone under /usr/bin/time -v for the peak memory.
void huge_literal_pattern(benchmark::State& state) {
  const std::vector<core::CustomPattern> customs = {
      {"big", "Big", std::string(static_cast<std::size_t>(state.range(0)) << 20, 'a'),
       std::nullopt}};
  const std::string text = "a short text with aaaa in it";
  for (auto _ : state) {
    auto findings = core::scan(text, 0, customs);
    benchmark::DoNotOptimize(findings.data());
  }
}

// Many custom patterns over one text, each compiled, run and dropped in turn,
// all matching the same words many times over.
void many_patterns(benchmark::State& state, const std::string* text) {
  std::vector<core::CustomPattern> customs;
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    customs.push_back({"p" + std::to_string(i), "Label", "[a-z]{" + std::to_string(9 + i % 4) + "}",
                       std::nullopt});
  }
  for (auto _ : state) {
    auto findings = core::scan(*text, 100, customs);
    benchmark::DoNotOptimize(findings.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text->size()));
}

void short_texts(benchmark::State& state, const std::vector<std::string>* texts) {
  const auto customs = patterns(5);
  std::size_t bytes = 0;
  for (const auto& t : *texts) bytes += t.size();
  for (auto _ : state) {
    for (const std::string& t : *texts) {
      auto findings = core::scan(t, 60, customs);
      benchmark::DoNotOptimize(findings.data());
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * texts->size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// The longest prefix of at most `bytes` that ends on a character boundary.
std::string prefix(const std::string& text, std::size_t bytes) {
  std::size_t n = std::min(bytes, text.size());
  while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}

// Removes a --write-inputs=DIR argument from argv and returns DIR.
std::optional<std::string> write_inputs_flag(int& argc, char** argv) {
  constexpr std::string_view flag = "--write-inputs=";
  std::optional<std::string> dir;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with(flag)) {
      dir = std::string(arg.substr(flag.size()));
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  return dir;
}

bool write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// rows.tsv: kind, capture group, 1 when the row has a validator, expression.
int write_inputs(const std::string& dir, const std::vector<Corpus>& corpora,
                 const std::vector<bench::Adversarial>& hostile) {
  std::string rows;
  for (const core::Detector& d : core::detector_table()) {
    rows += std::string(core::finding_kind_name(d.kind)) + "\t" + std::to_string(d.capture_group) +
            "\t" + (d.validator ? "1" : "0") + "\t" + std::string(d.regex.text()) + "\n";
  }
  bool ok = write_file(dir + "/rows.tsv", rows);
  for (const Corpus& c : corpora) ok = ok && write_file(dir + "/" + c.name + ".txt", c.text);
  for (const auto& h : hostile) {
    ok = ok && write_file(dir + "/adversarial-" + std::string(h.kind) + ".txt", h.text);
  }
  if (!ok) {
    std::cerr << "cannot write the inputs to " << dir << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mb = bench::corpus_megabytes(argc, argv, 20);
  const std::size_t bytes = mb << 20;
  const std::optional<std::string> inputs_dir = write_inputs_flag(argc, argv);
  std::vector<Corpus> corpora;  // texts moved in, never copied
  corpora.push_back({"mixed", bench::mixed_corpus(bytes, false)});
  corpora.push_back({"ascii", bench::mixed_corpus(bytes, true)});
  corpora.push_back(
      {"non_ascii", bench::non_ascii_corpus(std::max<std::size_t>(bytes / 10, 128u << 10))});
  const std::string prompt = bench::typical_prompt();
  const std::string one_mb = prefix(corpora[0].text, 1u << 20);
  const std::vector<std::string> shorts = bench::short_texts(10000);
  const std::vector<bench::Adversarial> hostile =
      bench::adversarial_inputs(std::max<std::size_t>(bytes / 20, 64u << 10));
  for (std::size_t i = 0; i < core::detector_count; ++i) {
    if (hostile.size() != core::detector_count ||
        hostile[i].kind != core::finding_kind_name(core::detector_table()[i].kind)) {
      std::cerr << "the adversarial inputs do not follow the detector table\n";
      return 1;
    }
  }
  if (inputs_dir) return write_inputs(*inputs_dir, corpora, hostile);

  for (const Corpus& c : corpora) {
    for (std::size_t i = 0; i < core::detector_count; ++i) {
      const std::string name =
          "row/" + std::string(core::finding_kind_name(core::detector_table()[i].kind)) + "/" +
          c.name;
      benchmark::RegisterBenchmark(name.c_str(), row, &c.text, i)->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark(("all_rows/" + c.name).c_str(), all_rows, &c.text)
        ->Unit(benchmark::kMillisecond);
  }
  for (std::size_t i = 0; i < core::detector_count; ++i) {
    const std::string name = "row/" + std::string(hostile[i].kind) + "/adversarial";
    benchmark::RegisterBenchmark(name.c_str(), row, &hostile[i].text, i)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("sanitize/prompt_2k", sanitize_prompt, &prompt)
      ->Arg(60)
      ->Arg(100)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("custom/1mb", custom_patterns, &one_mb)
      ->Arg(0)
      ->Arg(10)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("custom/short_texts_10k_x5", short_texts, &shorts)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("custom/huge_literal_mib", huge_literal_pattern)
      ->Arg(1)
      ->Arg(10)
      ->Arg(60)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
  benchmark::RegisterBenchmark("custom/many_patterns_1mb", many_patterns, &one_mb)
      ->Arg(1000)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
  for (const HostileCustom& h : hostile_customs) {
    benchmark::RegisterBenchmark(("custom/hostile/" + std::string(h.name)).c_str(), hostile_custom,
                                 &h)
        ->Arg(256)
        ->Arg(1024)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
  }

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::AddCustomContext("corpus_mixed_bytes", std::to_string(corpora[0].text.size()));
  benchmark::AddCustomContext("corpus_non_ascii_bytes", std::to_string(corpora[2].text.size()));
  benchmark::AddCustomContext("prompt_bytes", std::to_string(prompt.size()));
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
