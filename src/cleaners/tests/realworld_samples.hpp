// Real-world samples sit beside the repository on our own machines, not in it.
// Only the sweeps over them read that folder; on a fresh clone they skip with
// one line, and in CI (CI=true) a missing folder fails them instead.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace valdrin::testing {

inline std::filesystem::path realworld_samples() {
  if (const char* env = std::getenv("VALDRIN_CORPUS_DIR"); env != nullptr && *env != '\0') {
    return env;
  }
  return VALDRIN_CORPUS_DIR;
}

inline bool samples_required() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

}  // namespace valdrin::testing

// Ends the calling test: skipped when the samples folder `sub` is absent, failed
// when CI requires it. The skip text is what scripts/run-tests summarises, so it
// names the samples' root, not the sub-folder.
#define VALDRIN_REQUIRE_REALWORLD_SAMPLES(sub)                                           \
  do {                                                                                   \
    const std::filesystem::path samples_root_ = ::valdrin::testing::realworld_samples(); \
    if (!std::filesystem::is_directory(samples_root_ / (sub))) {                         \
      if (::valdrin::testing::samples_required()) {                                      \
        FAIL() << "real-world samples missing at " << (samples_root_ / (sub)).string()   \
               << " (CI=true)";                                                          \
      }                                                                                  \
      GTEST_SKIP() << "real-world samples not found at " << samples_root_.string()       \
                   << " (set VALDRIN_CORPUS_DIR); sweep skipped";                        \
    }                                                                                    \
  } while (false)
