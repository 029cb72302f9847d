// The notification service on org.freedesktop.Notifications over the session
// bus: one Notify call per notification with the title and body only (no
// icon, sound or action). The call is sent without waiting for the server's
// answer, so a server that is slow or never answers holds nothing up; calls
// leave in the order they were made. Only a missing session bus is reported.
// Tested by tests/gui/tray_test.sh.
#include <gio/gio.h>

#include <string>

#include "shell/gtk/services.hpp"

namespace valdrin::shell::gtk {
namespace {

void on_answer(GObject* source, GAsyncResult* result, gpointer) {
  // Whether the server showed it is not looked at.
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  if (reply) g_variant_unref(reply);
}

class BusNotifier final : public Notifier {
 public:
  explicit BusNotifier(std::string_view app_name) : app_name_(app_name) {}
  BusNotifier(const BusNotifier&) = delete;
  BusNotifier& operator=(const BusNotifier&) = delete;
  ~BusNotifier() override {
    if (bus_) g_object_unref(bus_);
  }

  ShellResult<void> show(const Notification& notification) override {
    if (!bus_) {
      GError* error = nullptr;
      bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
      if (!bus_) {
        std::string message = error ? error->message : "no session bus";
        if (error) g_error_free(error);
        return shell_error(std::move(message));
      }
    }
    GVariantBuilder actions, hints;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_dbus_connection_call(
        bus_, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "org.freedesktop.Notifications", "Notify",
        g_variant_new("(susssasa{sv}i)", app_name_.c_str(), 0u, "", notification.title.c_str(),
                      notification.body.c_str(), &actions, &hints, -1),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_answer, nullptr);
    return {};
  }

  void flush() override {
    // Calls still queued in this process would be lost with it.
    if (bus_) g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
  }

 private:
  std::string app_name_;
  GDBusConnection* bus_ = nullptr;
};

}  // namespace

std::shared_ptr<Notifier> make_notifier(std::string_view app_name) {
  return std::make_shared<BusNotifier>(app_name);
}

}  // namespace valdrin::shell::gtk
