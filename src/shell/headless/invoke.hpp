// Headless invoke requests: an answer channel that records what it was told,
// so tests can check the answer, that there was only one, and wait for a
// task's answer from another thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "shell/invoke.hpp"

namespace valdrin::shell::headless {

struct RecordedAnswer {
  bool ok = false;
  std::string json;  // the JSON text answered

  friend bool operator==(const RecordedAnswer&, const RecordedAnswer&) = default;
};

class AnswerRecorder {
 public:
  // The first answer, if one came.
  [[nodiscard]] std::optional<RecordedAnswer> answer() const;
  [[nodiscard]] int answer_count() const;
  // True once the channel was destroyed without answering.
  [[nodiscard]] bool dropped() const;
  // Waits until the channel answered or was dropped, or `timeout` passed.
  std::optional<RecordedAnswer> wait(std::chrono::milliseconds timeout);

 private:
  friend class RecordingResponder;
  void record(bool ok, std::string json);
  void record_drop();

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<RecordedAnswer> first_;
  int count_ = 0;
  bool dropped_ = false;
};

// A request on `app` whose answers go to the returned recorder.
[[nodiscard]] std::pair<InvokeRequest, std::shared_ptr<AnswerRecorder>> make_request(
    AppHandle app, std::string command, InvokePayload payload);

// What the bridge does with one call: hands it to `handler` and, when the
// handler does not take it, answers with the unknown-command error.
void dispatch(InvokeHandler handler, InvokeRequest request);

}  // namespace valdrin::shell::headless
