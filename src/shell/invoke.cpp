// The answer channel's once-only rule and the IPC bridge's own error texts.
// Tested by src/shell/tests/invoke_test.cpp.
#include "shell/invoke.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "shell/json_string.hpp"

namespace valdrin::shell {
namespace {

[[noreturn]] void answered_twice() {
  std::fputs("valdrin: fatal: an invoke request was answered twice\n", stderr);
  std::abort();
}

}  // namespace

InvokeAnswer::InvokeAnswer(std::unique_ptr<InvokeResponder> responder)
    : responder_(std::move(responder)) {}

void InvokeAnswer::succeed(std::string json_text) && {
  if (!responder_) answered_twice();
  auto responder = std::move(responder_);
  responder->resolve(std::move(json_text));
}

void InvokeAnswer::fail(std::string json_value) && {
  if (!responder_) answered_twice();
  auto responder = std::move(responder_);
  responder->reject(std::move(json_value));
}

void InvokeAnswer::fail_text(std::string_view display_text) && {
  std::move(*this).fail(json_string(display_text));
}

std::string unknown_command_text(std::string_view command) {
  return "command " + std::string(command) + " not found";
}

std::string invalid_args_text(std::string_view command, std::string_view key,
                              std::string_view message) {
  std::string text = "invalid args `";
  text += key;
  text += "` for command `";
  text += command;
  text += "`: ";
  text += message;
  return text;
}

std::string state_not_managed_text(std::string_view command, std::string_view key,
                                   std::string_view type_name) {
  std::string text = "state not managed for argument `";
  text += key;
  text += "` of command `";
  text += command;
  text += "`: no ";
  text += type_name;
  text += " is registered";
  return text;
}

std::string missing_key_message(std::string_view key) {
  return "missing required key `" + std::string(key) + "`";
}

std::string raw_payload_message() {
  return "a raw byte payload carries no arguments";
}

std::string payload_not_object_message() {
  return "the arguments are not a JSON object";
}

}  // namespace valdrin::shell
