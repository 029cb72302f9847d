// The invoke request: what the IPC bridge hands the application's dispatcher
// for one call of the page, and the channel through which that call is answered.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "shell/app_handle.hpp"

namespace valdrin::shell {

// The arguments as the page sent them: one JSON value, kept as its JSON text so
// that readers can see duplicate keys and how each number was written.
struct JsonPayload {
  std::string text;
};

// A payload of raw bytes; no argument can be read from it.
struct RawPayload {
  std::string bytes;
};

using InvokePayload = std::variant<JsonPayload, RawPayload>;

// The back end's side of one answer. Either call may come from any thread;
// the back end delivers the answer on its own loop. Exactly one of them is
// called, at most once; a responder destroyed without either was dropped.
class InvokeResponder {
 public:
  virtual ~InvokeResponder() = default;
  // `json_text` is a complete JSON text; the page's promise resolves with it.
  virtual void resolve(std::string json_text) = 0;
  // `json_value` is a complete JSON text; the page's promise rejects with it.
  virtual void reject(std::string json_value) = 0;
};

// Answers one call once. Move-only; it may be moved into a task on another
// thread and answered there. Answering consumes it.
class InvokeAnswer {
 public:
  explicit InvokeAnswer(std::unique_ptr<InvokeResponder> responder);
  InvokeAnswer(InvokeAnswer&&) noexcept = default;
  InvokeAnswer& operator=(InvokeAnswer&&) noexcept = default;
  InvokeAnswer(const InvokeAnswer&) = delete;
  InvokeAnswer& operator=(const InvokeAnswer&) = delete;
  ~InvokeAnswer() = default;

  // Answering a consumed channel is a fault of the program and aborts.
  void succeed(std::string json_text) &&;
  void fail(std::string json_value) &&;
  // Fails with `display_text` written as one JSON string.
  void fail_text(std::string_view display_text) &&;

  // True until the channel has answered or been moved from.
  [[nodiscard]] bool pending() const { return responder_ != nullptr; }

 private:
  std::unique_ptr<InvokeResponder> responder_;
};

class InvokeRequest {
 public:
  InvokeRequest(std::string command, InvokePayload payload, InvokeAnswer answer, AppHandle app)
      : command_(std::move(command)),
        payload_(std::move(payload)),
        answer_(std::move(answer)),
        app_(app) {}

  [[nodiscard]] const std::string& command() const { return command_; }
  [[nodiscard]] InvokePayload& payload() { return payload_; }
  [[nodiscard]] InvokeAnswer& answer() { return answer_; }
  [[nodiscard]] AppHandle app() const { return app_; }

 private:
  std::string command_;
  InvokePayload payload_;
  InvokeAnswer answer_;
  AppHandle app_;
};

// The application's dispatcher. True: the request is the application's and has
// been answered, or its answer channel was moved into a task that will answer.
// False: the name is not the application's; the request is untouched and the
// shell answers with unknown_command_text.
using InvokeHandler = bool (*)(InvokeRequest& request);

// The bridge's own error texts.
[[nodiscard]] std::string unknown_command_text(std::string_view command);
// Names the argument and the command, then the reader's own message.
[[nodiscard]] std::string invalid_args_text(std::string_view command, std::string_view key,
                                            std::string_view message);
[[nodiscard]] std::string state_not_managed_text(std::string_view command, std::string_view key,
                                                 std::string_view type_name);
// Reader messages for a payload that cannot hold the argument at all.
[[nodiscard]] std::string missing_key_message(std::string_view key);
[[nodiscard]] std::string raw_payload_message();
[[nodiscard]] std::string payload_not_object_message();

}  // namespace valdrin::shell
