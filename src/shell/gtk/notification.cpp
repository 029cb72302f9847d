// The notification service on libnotify: one notification per call with the
// title and body only (no icon, sound or action), shown synchronously so a
// missing notification server is reported as the D-Bus error's text.
// Tested by tests/gui/tray_test.sh.
#include "shell/gtk/services.hpp"

#if __has_include(<libnotify/notify.h>)
#include <libnotify/notify.h>

#include <string>

namespace valdrin::shell::gtk {
namespace {

class LibnotifyNotifier final : public Notifier {
 public:
  explicit LibnotifyNotifier(std::string_view app_name) {
    if (!notify_is_initted()) notify_init(std::string(app_name).c_str());
  }

  ShellResult<void> show(const Notification& notification) override {
    NotifyNotification* shown =
        notify_notification_new(notification.title.c_str(), notification.body.c_str(), nullptr);
    GError* error = nullptr;
    const bool ok = notify_notification_show(shown, &error);
    g_object_unref(shown);
    if (ok) return {};
    std::string message = error ? error->message : "the notification could not be shown";
    if (error) g_error_free(error);
    return shell_error(std::move(message));
  }
};

}  // namespace

std::shared_ptr<Notifier> make_notifier(std::string_view app_name) {
  return std::make_shared<LibnotifyNotifier>(app_name);
}

}  // namespace valdrin::shell::gtk
#endif
