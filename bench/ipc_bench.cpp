// sanitize_text through invoke_handler on the mixed corpus sent as one JSON
// string payload, beside its parts: reading the payload, the core's sanitize,
// and writing the answer. Ends by printing the share of JSON reading and
// writing against the sanitize itself, measured in the same run (best of five
// each, so that all of them run on memory the allocator has already mapped).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "app/commands.hpp"
#include "app/invoke_handler.hpp"
#include "app/ipc/json_args.hpp"
#include "app/ipc/json_records.hpp"
#include "corpus.hpp"
#include "shell/headless/app.hpp"
#include "shell/headless/invoke.hpp"
#include "shell/json_string.hpp"
#include "valdrin/core/sanitize.hpp"

namespace {

using namespace valdrin;

// Main replaces this from the command line before any benchmark runs. corpus() reads it only on
// its first call, so later changes have no effect.
std::size_t corpus_mb = 20;

const std::string& corpus() {
  // Built once and shared by every benchmark and by print_split. The shift multiplies by 2^20, so
  // 20 gives 20,971,520.
  static const std::string text = bench::mixed_corpus(corpus_mb << 20, false);
  return text;
}

const std::string& payload() {
  // The text is escaped as a JSON string. The other fields carry the same sensitivity 60, mask
  // mode and empty pattern list that the core and write benchmarks pass directly, so all parts
  // measure the same work.
  static const std::string json = [] {
    std::string out = "{\"text\":";
    shell::append_json_string(out, corpus());
    out += ",\"sensitivity\":60,\"mode\":\"mask\",\"customPatterns\":[]}";
    return out;
  }();
  return json;
}

// Runs only the handler's argument reading. The string is taken by value and moved into the
// payload, so each call consumes its own copy. The text comes back as the result's sanitized field
// so the caller can observe it.
app::SanitizeTextResult read_arguments_only(std::string json) {
  shell::InvokePayload p = shell::JsonPayload{std::move(json)};
  app::PayloadArguments args(p);
  auto text = app::read_text(**args.find("text"));
  auto sensitivity = app::read_sensitivity(**args.find("sensitivity"));
  auto mode = app::read_mode(**args.find("mode"));
  auto patterns = app::read_custom_patterns(**args.find("customPatterns"));
  // The other three values are otherwise unused; these calls keep their reading from being
  // optimised away.
  benchmark::DoNotOptimize(sensitivity);
  benchmark::DoNotOptimize(mode);
  benchmark::DoNotOptimize(patterns);
  return {std::move(*text), {}, 100};
}

void BM_SanitizeTextInvoke(benchmark::State& state) {
  shell::headless::HeadlessApp app;
  for (auto _ : state) {
    // Making the request copies the whole payload, so that copy stays out of the timed part and
    // only invoke_handler is measured.
    state.PauseTiming();
    auto [request, recorder] =
        shell::headless::make_request(app.handle(), "sanitize_text", shell::JsonPayload{payload()});
    state.ResumeTiming();
    app::invoke_handler(request);
    benchmark::DoNotOptimize(recorder->answer_count());
  }
  // Counted in corpus bytes rather than payload bytes, so the rate lines up with BM_CoreSanitize.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus().size()));
}
BENCHMARK(BM_SanitizeTextInvoke)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CoreSanitize(benchmark::State& state) {
  for (auto _ : state) {
    auto result = core::sanitize(corpus(), 60, core::RedactionMode::mask, {});
    benchmark::DoNotOptimize(result.sanitized.size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus().size()));
}
BENCHMARK(BM_CoreSanitize)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadPayload(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    // A fresh copy is made each iteration, untimed, because read_arguments_only moves it away.
    std::string json = payload();
    state.ResumeTiming();
    auto read = read_arguments_only(std::move(json));
    benchmark::DoNotOptimize(read.sanitized.size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payload().size()));
}
BENCHMARK(BM_ReadPayload)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WriteAnswer(benchmark::State& state) {
  // The answer is built once outside the loop; only its conversion to JSON is timed.
  const auto result = app::sanitize_text(corpus(), 60, core::RedactionMode::mask, {});
  for (auto _ : state) {
    auto json = app::to_json(result);
    benchmark::DoNotOptimize(json.size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * result.sanitized.size()));
}
BENCHMARK(BM_WriteAnswer)->Unit(benchmark::kMillisecond)->UseRealTime();

template <class F>
double best_seconds(F&& f, int runs = 5) {
  // Starting at 1e30 makes the first run always the best so far. The result is the shortest
  // steady_clock duration, in seconds.
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    best = std::min(best,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

void print_split() {
  const auto result = app::sanitize_text(corpus(), 60, core::RedactionMode::mask, {});
  const double scan = best_seconds([] {
    benchmark::DoNotOptimize(core::sanitize(corpus(), 60, core::RedactionMode::mask, {}));
  });
  double read = 1e30;
  // The lambda moves json away, so each of the five rounds makes its copy outside the timing and
  // times a single run.
  for (int i = 0; i < 5; ++i) {
    std::string json = payload();
    read = std::min(
        read,
        best_seconds([&] { benchmark::DoNotOptimize(read_arguments_only(std::move(json))); }, 1));
  }
  const double write = best_seconds([&] { benchmark::DoNotOptimize(app::to_json(result)); });
  // For example, sanitize 2.000 s, read 0.400 s and write 0.300 s print 0.700 s and 35% of
  // sanitize.
  std::printf(
      "ipc split on %zu MB: sanitize %.3f s, JSON read %.3f s + write %.3f s = %.3f s "
      "(%.0f%% of sanitize; goal at most 50%%)\n",
      corpus_mb, scan, read, write, read + write, 100.0 * (read + write) / scan);
}

}  // namespace

int main(int argc, char** argv) {
  corpus_mb = bench::corpus_megabytes(argc, argv, 20);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_split();
  return 0;
}
