// Fuzzes the IPC argument readers. The first byte picks a command (and, for
// one value in four, a raw byte payload); the rest is the payload. Every
// request must be answered exactly once, with a JSON text on success or one
// JSON string on failure. The JSON reader is also checked against nlohmann:
// the same acceptance (but for numbers beyond a double, our nesting limit and
// NUL bytes, where nlohmann stops reading)
// and, when both accept, the same value.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/invoke_handler.hpp"
#include "app/ipc/json_args.hpp"
#include "app/ipc/json_value.hpp"
#include "app/state.hpp"
#include "shell/headless/app.hpp"
#include "shell/headless/invoke.hpp"
#include "shell/headless/services.hpp"

namespace {

using namespace valdrin;

bool has_float(const app::JsonValue& v) {
  if (std::holds_alternative<app::JsonFloat>(v.v)) return true;
  if (const auto* a = std::get_if<app::JsonArray>(&v.v)) {
    for (const auto& e : *a) {
      if (has_float(e)) return true;
    }
  }
  if (const auto* o = std::get_if<app::JsonObject>(&v.v)) {
    for (const auto& m : *o) {
      if (has_float(m.value)) return true;
    }
  }
  return false;
}

// As nlohmann would hold it: a later duplicate key replaces the earlier one.
nlohmann::json to_reference(const app::JsonValue& v) {
  struct Convert {
    nlohmann::json operator()(std::nullptr_t) const { return nullptr; }
    nlohmann::json operator()(bool b) const { return b; }
    nlohmann::json operator()(std::int64_t n) const { return n; }
    nlohmann::json operator()(std::uint64_t n) const { return n; }
    nlohmann::json operator()(const app::JsonFloat& x) const {
      return nlohmann::json::parse(x.text);
    }
    nlohmann::json operator()(const std::string& s) const { return s; }
    nlohmann::json operator()(const app::JsonArray& a) const {
      auto out = nlohmann::json::array();
      for (const auto& e : a) out.push_back(to_reference(e));
      return out;
    }
    nlohmann::json operator()(const app::JsonObject& o) const {
      auto out = nlohmann::json::object();
      for (const auto& m : o) out[m.key] = to_reference(m.value);
      return out;
    }
  };
  return std::visit(Convert{}, v.v);
}

void check_reader(const std::string& text) {
  const auto ours = app::parse_json(text);
  // nlohmann takes a NUL byte for the end of its input; JSON does not.
  if (text.find('\0') != std::string::npos) return;
  const bool reference = nlohmann::json::accept(text);
  if (ours && !reference && !has_float(*ours)) std::abort();
  if (!ours && reference && ours.error().find("nesting deeper") == std::string::npos) std::abort();
  if (ours && reference && to_reference(*ours) != nlohmann::json::parse(text)) std::abort();
}

constexpr const char* commands[] = {"remember_settings", "clean_file", "clean_clipboard",
                                    "scan_text", "sanitize_text"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const bool raw = data[0] % 4 == 0;
  const char* command = commands[(data[0] >> 2) % std::size(commands)];
  if (!raw) check_reader(text);

  shell::headless::HeadlessApp app;
  if (data[0] & 0x80) app.managed_state().manage<app::LastSettings>();
  app.managed_state().manage<app::CleanGate>();
  // A clipboard without text: clean_clipboard answers without scanning.
  app.managed_state().manage_shared<shell::Clipboard>(
      std::make_shared<shell::headless::MemoryClipboard>());
  app.managed_state().manage_shared<shell::Notifier>(
      std::make_shared<shell::headless::RecordingNotifier>());
  shell::InvokePayload payload =
      raw ? shell::InvokePayload{shell::RawPayload{text}} : shell::JsonPayload{text};

  const std::string_view name = command;
  if (name == "scan_text" || name == "sanitize_text" || name == "clean_file") {
    // The readers alone: these bodies would fuzz the detection core, which has
    // its own targets, or read and write files at the fuzzed path.
    app::PayloadArguments args(payload);
    if (auto v = args.find("text")) (void)app::read_text(**v);
    if (auto v = args.find("path")) (void)app::read_text(**v);
    if (auto v = args.find("sensitivity")) (void)app::read_sensitivity(**v);
    if (auto v = args.find("mode")) (void)app::read_mode(**v);
    if (auto v = args.find("customPatterns")) (void)app::read_custom_patterns(**v);
    return 0;
  }

  auto [request, recorder] =
      shell::headless::make_request(app.handle(), command, std::move(payload));
  if (!app::invoke_handler(request)) std::abort();
  if (recorder->answer_count() != 1) std::abort();
  const auto answer = *recorder->answer();
  const auto parsed = nlohmann::json::parse(answer.json, nullptr, false);
  if (parsed.is_discarded()) std::abort();
  if (!answer.ok && !parsed.is_string()) std::abort();
  return 0;
}
