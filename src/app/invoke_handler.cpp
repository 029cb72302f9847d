// Dispatch: exact name match, arguments read one by one in each command's
// order with the first unreadable one answered as the shell's invalid-args
// text, then the body run to its end and its record answered as JSON.
// check_for_update reads nothing and hands its answer channel to a task.
// Tested by src/app/tests/invoke_handler_test.cpp.
#include "app/invoke_handler.hpp"

#include <algorithm>
#include <array>
#include <expected>
#include <optional>
#include <string_view>
#include <utility>

#include "app/clipboard_clean.hpp"
#include "app/commands.hpp"
#include "app/ipc/json_args.hpp"
#include "app/ipc/json_records.hpp"
#include "app/state.hpp"

namespace valdrin::app {
namespace {

enum class Command {
  scan_text,
  sanitize_text,
  clean_clipboard,
  clean_file,
  remember_settings,
  check_for_update,
};

constexpr std::array<std::pair<std::string_view, Command>, 6> command_names = {{
    {"scan_text", Command::scan_text},
    {"sanitize_text", Command::sanitize_text},
    {"clean_clipboard", Command::clean_clipboard},
    {"clean_file", Command::clean_file},
    {"remember_settings", Command::remember_settings},
    {"check_for_update", Command::check_for_update},
}};

// Reads one request's arguments and answers its failures.
class Arguments {
 public:
  Arguments(shell::InvokeRequest& request, std::string_view command)
      : request_(request), command_(command), payload_(request.payload()) {}

  // The argument under `key` read by `reader`, or nullopt after answering the
  // request with the invalid-args failure.
  template <class Reader>
  auto read(std::string_view key, Reader reader)
      -> std::optional<typename decltype(reader(std::declval<JsonValue&>()))::value_type> {
    auto value = payload_.find(key);
    if (!value) {
      const std::optional<std::string> member = payload_.failed_member();
      fail(shell::invalid_args_text(command_, member ? *member : key, value.error()));
      return std::nullopt;
    }
    auto argument = reader(**value);
    if (!argument) {
      fail(shell::invalid_args_text(command_, key, argument.error()));
      return std::nullopt;
    }
    return std::move(*argument);
  }

  void fail(std::string_view text) { std::move(request_.answer()).fail_text(text); }

  template <class Record>
  void succeed(const Record& record) {
    std::move(request_.answer()).succeed(to_json(record));
  }

  template <class Record>
  void answer(const std::expected<Record, AppError>& outcome) {
    if (outcome) return succeed(*outcome);
    std::move(request_.answer()).fail(to_json(outcome.error()));
  }

 private:
  shell::InvokeRequest& request_;
  std::string_view command_;
  PayloadArguments payload_;
};

void handle_scan_text(shell::InvokeRequest& request) {
  Arguments args(request, "scan_text");
  auto text = args.read("text", read_text);
  if (!text) return;
  auto sensitivity = args.read("sensitivity", read_sensitivity);
  if (!sensitivity) return;
  auto patterns = args.read("customPatterns", read_custom_patterns);
  if (!patterns) return;
  args.succeed(scan_text(std::move(*text), *sensitivity, std::move(*patterns)));
}

void handle_sanitize_text(shell::InvokeRequest& request) {
  Arguments args(request, "sanitize_text");
  auto text = args.read("text", read_text);
  if (!text) return;
  auto sensitivity = args.read("sensitivity", read_sensitivity);
  if (!sensitivity) return;
  auto mode = args.read("mode", read_mode);
  if (!mode) return;
  auto patterns = args.read("customPatterns", read_custom_patterns);
  if (!patterns) return;
  args.succeed(sanitize_text(std::move(*text), *sensitivity, *mode, std::move(*patterns)));
}

void handle_clean_clipboard(shell::InvokeRequest& request) {
  Arguments args(request, "clean_clipboard");
  const shell::AppHandle app = request.app();
  auto sensitivity = args.read("sensitivity", read_sensitivity);
  if (!sensitivity) return;
  auto mode = args.read("mode", read_mode);
  if (!mode) return;
  auto patterns = args.read("customPatterns", read_custom_patterns);
  if (!patterns) return;
  args.answer(clipboard_clean::clean_clipboard(app, *sensitivity, *mode, std::move(*patterns)));
}

void handle_clean_file(shell::InvokeRequest& request) {
  Arguments args(request, "clean_file");
  auto path = args.read("path", read_text);
  if (!path) return;
  auto sensitivity = args.read("sensitivity", read_sensitivity);
  if (!sensitivity) return;
  auto mode = args.read("mode", read_mode);
  if (!mode) return;
  auto patterns = args.read("customPatterns", read_custom_patterns);
  if (!patterns) return;
  args.answer(clean_file(std::move(*path), *sensitivity, *mode, std::move(*patterns)));
}

void handle_remember_settings(shell::InvokeRequest& request) {
  Arguments args(request, "remember_settings");
  auto* state = request.app().state<LastSettings>();
  if (!state)
    return args.fail(shell::state_not_managed_text("remember_settings", "state", "LastSettings"));
  auto sensitivity = args.read("sensitivity", read_sensitivity);
  if (!sensitivity) return;
  auto mode = args.read("mode", read_mode);
  if (!mode) return;
  remember_settings(*state, *sensitivity, *mode);
  std::move(request.answer()).succeed("null");
}

// The endpoint is the build's update host unless one was registered (tests).
void start_check_for_update(shell::InvokeRequest& request) {
  const UpdateEndpoint* registered = request.app().state<UpdateEndpoint>();
  UpdateEndpoint endpoint = registered ? *registered : default_update_endpoint();
  request.app().spawn(
      [answer = std::move(request.answer()), endpoint = std::move(endpoint)]() mutable {
        answer_update_check(std::move(answer), endpoint);
      });
}

}  // namespace

bool invoke_handler(shell::InvokeRequest& request) {
  const std::string& name = request.command();
  const auto* entry = std::find_if(command_names.begin(), command_names.end(),
                                   [&](const auto& e) { return e.first == name; });
  if (entry == command_names.end()) return false;
  switch (entry->second) {
    case Command::scan_text:
      handle_scan_text(request);
      break;
    case Command::sanitize_text:
      handle_sanitize_text(request);
      break;
    case Command::clean_clipboard:
      handle_clean_clipboard(request);
      break;
    case Command::clean_file:
      handle_clean_file(request);
      break;
    case Command::remember_settings:
      handle_remember_settings(request);
      break;
    case Command::check_for_update:
      start_check_for_update(request);
      break;
  }
  return true;
}

}  // namespace valdrin::app
