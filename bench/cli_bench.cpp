// valdrin-cli as a whole process: the start-up cost of a scan of an empty
// input, and a scan of the mixed and ASCII corpora from a file, from a
// redirected standard input and from a pipe. Each run reports its wall time
// and, as `cpu_ms`, the CPU time of the child (user and system).
// Corpus size: --corpus-mb=N or VALDRIN_BENCH_CORPUS_MB (default 20).
// Exercised by scripts/run-bench-smoke; timings are never asserted.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "corpus.hpp"

namespace {

namespace fs = std::filesystem;

enum class Feed { none, file_argument, redirected, piped };

// Runs valdrin-cli scan once, its output thrown away; returns the child's CPU
// seconds, or a negative value when it did not exit with 0.
double run_scan(const fs::path& input, Feed feed) {
  std::string program = VALDRIN_CLI_PATH;
  std::string scan = "scan";
  std::string path = input.string();
  std::vector<char*> argv = {program.data(), scan.data()};
  if (feed == Feed::file_argument) argv.push_back(path.data());
  argv.push_back(nullptr);
  int pipe_fds[2] = {-1, -1};
  if (feed == Feed::piped && ::pipe(pipe_fds) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    int in = -1;
    if (feed == Feed::piped) {
      in = pipe_fds[0];
      ::close(pipe_fds[1]);
    } else {
      in = ::open(feed == Feed::redirected ? path.c_str() : "/dev/null", O_RDONLY);
    }
    const int out = ::open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  if (feed == Feed::piped) {
    ::close(pipe_fds[0]);
    std::ifstream source(input, std::ios::binary);
    std::vector<char> buf(1 << 16);
    while (source.read(buf.data(), static_cast<std::streamsize>(buf.size())) ||
           source.gcount() > 0) {
      const char* p = buf.data();
      auto left = static_cast<std::size_t>(source.gcount());
      while (left > 0) {
        const ssize_t n = ::write(pipe_fds[1], p, left);
        if (n <= 0) break;
        p += n;
        left -= static_cast<std::size_t>(n);
      }
    }
    ::close(pipe_fds[1]);
  }
  int status = 0;
  struct rusage usage {};
  if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return -1;
  }
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void scan_process(benchmark::State& state, fs::path input, Feed feed) {
  double cpu = 0;
  for (auto _ : state) {
    const double used = run_scan(input, feed);
    if (used < 0) {
      state.SkipWithError("valdrin-cli scan failed");
      return;
    }
    cpu += used;
  }
  state.counters["cpu_ms"] = 1e3 * cpu / static_cast<double>(state.iterations());
  if (feed != Feed::none) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(input)));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mb = valdrin::bench::corpus_megabytes(argc, argv, 20);
  const fs::path dir =
      fs::temp_directory_path() / ("valdrin-cli-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path mixed = dir / "mixed.txt";
  const fs::path ascii = dir / "ascii.txt";
  std::ofstream(mixed, std::ios::binary) << valdrin::bench::mixed_corpus(mb << 20, false);
  std::ofstream(ascii, std::ios::binary) << valdrin::bench::mixed_corpus(mb << 20, true);

  benchmark::RegisterBenchmark("startup/scan_empty_input", scan_process, fs::path(), Feed::none)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  for (const auto& [name, path] : {std::pair{"mixed", mixed}, std::pair{"ascii", ascii}}) {
    const std::string n = name;
    benchmark::RegisterBenchmark(("process/scan_file/" + n).c_str(), scan_process, path,
                                 Feed::file_argument)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("process/scan_redirected_stdin/" + n).c_str(), scan_process, path,
                                 Feed::redirected)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("process/scan_pipe/" + n).c_str(), scan_process, path,
                                 Feed::piped)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  int status = 0;
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    status = 1;
  } else {
    benchmark::RunSpecifiedBenchmarks();
  }
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(dir, ec);
  return status;
}
