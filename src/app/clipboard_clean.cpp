// Clipboard cleaning: read the clipboard's text, sanitise it, write it back
// only when the bytes differ, and announce the outcome in a notification.
// The page's path reports failures to the page; the tray's and the hot key's
// path reads LastSettings and reports only through the notification; a
// request for it that came in while a clean ran is dropped.
// Tested by src/app/tests/clipboard_clean_test.cpp.
#include "app/clipboard_clean.hpp"

#include <string>

#include "app/state.hpp"
#include "shell/clipboard.hpp"
#include "shell/notification.hpp"
#include "valdrin/core/fatal.hpp"
#include "valdrin/core/sanitize.hpp"

namespace valdrin::app {
namespace {

struct Services {
  shell::Clipboard& clipboard;
  shell::Notifier& notifier;
};

// Start-up registers both plugins; their absence is a broken invariant.
Services services_of(shell::AppHandle app) {
  auto* clipboard = app.state<shell::Clipboard>();
  if (!clipboard) core::fatal("the clipboard service is not registered");
  auto* notifier = app.state<shell::Notifier>();
  if (!notifier) core::fatal("the notification service is not registered");
  return {*clipboard, *notifier};
}

CleanGate& gate_of(shell::AppHandle app) {
  auto* gate = app.state<CleanGate>();
  if (!gate) core::fatal("CleanGate is not registered");
  return *gate;
}

// Holds the gate for one clean; it opens again once the events that came in
// during the clean have been handled (and the cleans among them dropped).
class GateHold {
 public:
  GateHold(shell::AppHandle app, CleanGate& gate) : app_(app), gate_(gate) { gate_.hold(); }
  GateHold(const GateHold&) = delete;
  GateHold& operator=(const GateHold&) = delete;
  ~GateHold() {
    app_.after_waiting_events([gate = &gate_] { gate->release(); });
  }

 private:
  shell::AppHandle app_;
  CleanGate& gate_;
};

// Whether showing it worked is not looked at.
void notify(shell::Notifier& notifier, std::string body) {
  (void)notifier.show(shell::Notification{std::string(notification_title), std::move(body)});
}

}  // namespace

std::string clean_message(std::uint64_t findings_count) {
  if (findings_count == 0) return "Clipboard is already clean.";
  return std::to_string(findings_count) + (findings_count == 1 ? " leak" : " leaks") +
         " cleaned from your clipboard.";
}

std::string write_back_failed_message(std::string_view service_text) {
  return "Couldn't clean your clipboard: " + std::string(service_text);
}

bool needs_write_back(std::string_view read, std::string_view sanitized) {
  return read != sanitized;
}

namespace clipboard_clean {

std::expected<ClipboardCleanResult, AppError> clean_clipboard(
    shell::AppHandle app, std::uint8_t sensitivity, core::RedactionMode mode,
    std::vector<core::CustomPattern> custom_patterns) {
  Services services = services_of(app);
  const GateHold hold(app, gate_of(app));  // the page's clean itself is never dropped
  auto text = services.clipboard.read_text();
  if (!text) return std::unexpected(AppError::clipboard(std::move(text.error().message)));
  const core::SanitizeResult result = core::sanitize(*text, sensitivity, mode, custom_patterns);
  const bool changed = needs_write_back(*text, result.sanitized);
  if (changed) {
    if (auto written = services.clipboard.write_text(result.sanitized); !written) {
      return std::unexpected(AppError::clipboard(std::move(written.error().message)));
    }
  }
  notify(services.notifier, clean_message(result.findings.size()));
  return ClipboardCleanResult{result.findings.size(), result.leakScore, changed};
}

}  // namespace clipboard_clean

void clean_clipboard_now(shell::AppHandle app) {
  CleanGate& gate = gate_of(app);
  if (!gate.is_open()) return;  // asked for while a clean ran
  const GateHold hold(app, gate);
  auto* last = app.state<LastSettings>();
  if (!last) core::fatal("LastSettings is not registered");
  const LastSettings::Values settings = last->copy();  // unlocked again before the clipboard
  Services services = services_of(app);
  auto text = services.clipboard.read_text();
  if (!text) return;
  const core::SanitizeResult result =
      core::sanitize(*text, settings.sensitivity, settings.mode, {});
  if (needs_write_back(*text, result.sanitized)) {
    // Announcing a clean here would have the user paste the uncleaned text.
    if (auto written = services.clipboard.write_text(result.sanitized); !written) {
      notify(services.notifier, write_back_failed_message(written.error().message));
      return;
    }
  }
  notify(services.notifier, clean_message(result.findings.size()));
}

}  // namespace valdrin::app
