// Headless invoke requests: a responder that records into a shared recorder
// guarded by a mutex, so an answer may come from any thread.
// Tested by src/shell/tests/invoke_test.cpp.
#include "shell/headless/invoke.hpp"

namespace valdrin::shell::headless {

class RecordingResponder final : public InvokeResponder {
 public:
  explicit RecordingResponder(std::shared_ptr<AnswerRecorder> recorder)
      : recorder_(std::move(recorder)) {}
  ~RecordingResponder() override {
    if (!answered_) recorder_->record_drop();
  }
  void resolve(std::string json_text) override {
    answered_ = true;
    recorder_->record(true, std::move(json_text));
  }
  void reject(std::string json_value) override {
    answered_ = true;
    recorder_->record(false, std::move(json_value));
  }

 private:
  std::shared_ptr<AnswerRecorder> recorder_;
  bool answered_ = false;
};

std::optional<RecordedAnswer> AnswerRecorder::answer() const {
  std::lock_guard lock(mutex_);
  return first_;
}

int AnswerRecorder::answer_count() const {
  std::lock_guard lock(mutex_);
  return count_;
}

bool AnswerRecorder::dropped() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

std::optional<RecordedAnswer> AnswerRecorder::wait(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, timeout, [&] { return count_ > 0 || dropped_; });
  return first_;
}

void AnswerRecorder::record(bool ok, std::string json) {
  {
    std::lock_guard lock(mutex_);
    if (count_++ == 0) first_ = RecordedAnswer{ok, std::move(json)};
  }
  changed_.notify_all();
}

void AnswerRecorder::record_drop() {
  {
    std::lock_guard lock(mutex_);
    dropped_ = true;
  }
  changed_.notify_all();
}

std::pair<InvokeRequest, std::shared_ptr<AnswerRecorder>> make_request(AppHandle app,
                                                                       std::string command,
                                                                       InvokePayload payload) {
  auto recorder = std::make_shared<AnswerRecorder>();
  InvokeAnswer answer(std::make_unique<RecordingResponder>(recorder));
  return {InvokeRequest(std::move(command), std::move(payload), std::move(answer), app),
          std::move(recorder)};
}

void dispatch(InvokeHandler handler, InvokeRequest request) {
  if (handler(request)) return;
  if (request.answer().pending()) {
    std::move(request.answer()).fail_text(unknown_command_text(request.command()));
  }
}

}  // namespace valdrin::shell::headless
