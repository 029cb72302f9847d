// Deterministic benchmark corpora, generated in memory from a fixed seed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace valdrin::bench {

// The byte the generator never writes: a memchr for it reads the whole text.
inline constexpr char absent_byte = '\x01';

// Prose with a little non-ASCII, source code, log lines, JSON, base64 blobs,
// one long run of letters and planted findings of all ten kinds (about
// fifteen of each per MB). With `ascii_only` every non-ASCII word is replaced.
[[nodiscard]] std::string mixed_corpus(std::size_t bytes, bool ascii_only);

// Text in which most words are not ASCII (Greek, Cyrillic, CJK, accented
// Latin, Arabic, emoji), with a few planted findings.
[[nodiscard]] std::string non_ascii_corpus(std::size_t bytes);

// A typical prompt of about 2 KB: prose, a stack trace, a config snippet and a
// handful of secrets.
[[nodiscard]] std::string typical_prompt();

// One text per built-in row, in table order, of about `bytes` each, built to
// make that row's expression work hard: near misses that start often and fail
// late, long runs and unfinished blocks.
struct Adversarial {
  std::string_view kind;  // the row's kind name
  std::string text;
};
[[nodiscard]] std::vector<Adversarial> adversarial_inputs(std::size_t bytes);

// `count` short texts (30 to 120 bytes), some holding a finding.
[[nodiscard]] std::vector<std::string> short_texts(std::size_t count);

// The corpus size in MB: a --corpus-mb=N argument (removed from argv), else
// the environment variable VALDRIN_BENCH_CORPUS_MB, else `fallback`.
[[nodiscard]] std::size_t corpus_megabytes(int& argc, char** argv, std::size_t fallback);

}  // namespace valdrin::bench
