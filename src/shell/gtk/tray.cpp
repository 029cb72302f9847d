// The tray service on AppIndicator (a StatusNotifierItem on the session bus;
// the library falls back to an XEmbed icon by itself): a GtkMenu of the items
// whose "activate" hands the item's id to the menu-event handler. The
// indicator takes icons by name only, so the icon's pixels are written once
// as a PNG into a folder of their own that becomes its icon theme path.
// Tested by tests/gui/tray_test.sh.
#include "shell/gtk/services.hpp"

#if __has_include(<libayatana-appindicator/app-indicator.h>)
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

namespace valdrin::shell::gtk {
namespace {

constexpr const char* icon_name = "tray-icon";

struct ItemTarget {
  AppHandle app;
  MenuEventHandler handler;
  std::string id;
};

void on_activate(GtkMenuItem*, gpointer data) {
  const auto* target = static_cast<const ItemTarget*>(data);
  if (target->handler) target->handler(target->app, MenuEvent{target->id});
}

// Writes the pixels as <folder>/tray-icon.png; the folder, or the error's text.
ShellResult<std::string> write_icon(const Image& image, const std::string& folder) {
  if (image.width == 0 || image.height == 0 ||
      image.rgba.size() != std::size_t{image.width} * image.height * 4) {
    return shell_error("the tray icon image is empty or not RGBA");
  }
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
    return shell_error("couldn't create the tray icon folder " + folder);
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(
      image.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
      static_cast<int>(image.height), static_cast<int>(image.width * 4), nullptr, nullptr);
  const std::string path = folder + "/" + icon_name + ".png";
  GError* error = nullptr;
  const bool saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (!saved) {
    std::string message = "couldn't write the tray icon: ";
    message += error ? error->message : path;
    if (error) g_error_free(error);
    return shell_error(std::move(message));
  }
  return folder;
}

// libayatana-appindicator fetches its bus connection and watches the tray
// host's name at the same time; when the name is reported first, it never
// registers and never falls back, so the user gets no tray icon at all. An
// indicator that is not connected a while after it was made, while a host is
// there, is therefore replaced by a new one.
constexpr const char* host_name = "org.kde.StatusNotifierWatcher";
constexpr guint registration_grace_ms = 1500;
constexpr int max_attempts = 5;

struct Icon {
  explicit Icon(AppHandle app) : app(app) {}
  AppHandle app;
  std::string name;
  std::string folder;
  Menu menu;
  std::string tooltip;
  MenuEventHandler on_menu_event = nullptr;
  int attempts = 0;
  bool registered = false;
  // Kept until the process ends, as the icon is, unless replaced.
  AppIndicator* indicator = nullptr;
  GtkMenu* gtk_menu = nullptr;
  std::vector<std::unique_ptr<ItemTarget>> targets;
};

void release(Icon& icon) {
  if (icon.indicator) {
    // The stuck indicator holds a reference to itself that it never drops,
    // so it is disposed outright: that takes it off the bus and stops its
    // watch of the host's name.
    g_signal_handlers_disconnect_by_data(icon.indicator, &icon);
    g_object_run_dispose(G_OBJECT(icon.indicator));
    g_object_unref(icon.indicator);
  }
  if (icon.gtk_menu) {
    gtk_widget_destroy(GTK_WIDGET(icon.gtk_menu));
    g_object_unref(icon.gtk_menu);
  }
  icon.indicator = nullptr;
  icon.gtk_menu = nullptr;
  icon.registered = false;
  icon.targets.clear();
}

bool host_present() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", host_name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr,
      nullptr);
  g_object_unref(bus);
  if (!reply) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

void attach(Icon& icon);

void on_connection_changed(AppIndicator*, gboolean connected, gpointer data) {
  static_cast<Icon*>(data)->registered = connected;
}

gboolean check_registered(gpointer data) {
  auto& icon = *static_cast<Icon*>(data);
  if (!icon.registered && icon.attempts < max_attempts && host_present()) {
    release(icon);
    attach(icon);
  }
  return G_SOURCE_REMOVE;
}

void attach(Icon& icon) {
  ++icon.attempts;
  icon.gtk_menu = GTK_MENU(gtk_menu_new());
  g_object_ref_sink(icon.gtk_menu);
  for (const MenuItem& item : icon.menu.items) {
    GtkWidget* widget = gtk_menu_item_new_with_label(item.label.c_str());
    gtk_widget_set_sensitive(widget, item.enabled);
    auto& target = icon.targets.emplace_back(
        std::make_unique<ItemTarget>(ItemTarget{icon.app, icon.on_menu_event, item.id}));
    g_signal_connect(widget, "activate", G_CALLBACK(on_activate), target.get());
    gtk_menu_shell_append(GTK_MENU_SHELL(icon.gtk_menu), widget);
  }
  gtk_widget_show_all(GTK_WIDGET(icon.gtk_menu));

  icon.indicator =
      app_indicator_new(icon.name.c_str(), icon_name, APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  g_signal_connect(icon.indicator, APP_INDICATOR_SIGNAL_CONNECTION_CHANGED,
                   G_CALLBACK(on_connection_changed), &icon);
  app_indicator_set_icon_theme_path(icon.indicator, icon.folder.c_str());
  app_indicator_set_icon_full(icon.indicator, icon_name, icon.tooltip.c_str());
  // The indicator's title is what hosts show as its tooltip.
  app_indicator_set_title(icon.indicator, icon.tooltip.c_str());
  app_indicator_set_menu(icon.indicator, icon.gtk_menu);
  app_indicator_set_status(icon.indicator, APP_INDICATOR_STATUS_ACTIVE);
  g_timeout_add(registration_grace_ms, check_registered, &icon);
}

class IndicatorTray final : public Tray {
 public:
  IndicatorTray(AppHandle app, std::string_view identifier) : app_(app), identifier_(identifier) {}

  ShellResult<MenuItem> create_menu_item(std::string_view id, std::string_view label, bool enabled,
                                         std::optional<std::string_view> accelerator) override {
    if (accelerator) return shell_error("tray menu items take no accelerator here");
    return MenuItem{std::string(id), std::string(label), enabled, std::nullopt};
  }

  ShellResult<Menu> create_menu(std::vector<MenuItem> items) override {
    return Menu{std::move(items)};
  }

  ShellResult<void> build_tray_icon(TrayIconSpec spec) override {
    const std::string name = identifier_ + "-tray-" + std::to_string(icons_.size() + 1);
    // Rewritten at every start; one instance runs at a time.
    auto folder = write_icon(
        spec.icon, std::string(g_get_user_runtime_dir()) + "/" + identifier_ + "/" + name);
    if (!folder) return std::unexpected(folder.error());
    // A list, so that the timer's pointer to the icon stays valid.
    Icon& icon = icons_.emplace_back(app_);
    icon.name = name;
    icon.folder = std::move(*folder);
    icon.menu = std::move(spec.menu);
    icon.tooltip = std::move(spec.tooltip);
    icon.on_menu_event = spec.on_menu_event;
    attach(icon);
    return {};
  }

 private:
  AppHandle app_;
  std::string identifier_;
  std::list<Icon> icons_;
};

}  // namespace

std::shared_ptr<Tray> make_tray(AppHandle app, std::string_view identifier) {
  return std::make_shared<IndicatorTray>(app, identifier);
}

}  // namespace valdrin::shell::gtk
#endif
