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

    Icon& icon = icons_.emplace_back();
    icon.menu = GTK_MENU(gtk_menu_new());
    g_object_ref_sink(icon.menu);
    for (const MenuItem& item : spec.menu.items) {
      GtkWidget* widget = gtk_menu_item_new_with_label(item.label.c_str());
      gtk_widget_set_sensitive(widget, item.enabled);
      auto& target = icon.targets.emplace_back(
          std::make_unique<ItemTarget>(ItemTarget{app_, spec.on_menu_event, item.id}));
      g_signal_connect(widget, "activate", G_CALLBACK(on_activate), target.get());
      gtk_menu_shell_append(GTK_MENU_SHELL(icon.menu), widget);
    }
    gtk_widget_show_all(GTK_WIDGET(icon.menu));

    icon.indicator =
        app_indicator_new(name.c_str(), icon_name, APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    app_indicator_set_icon_theme_path(icon.indicator, folder->c_str());
    app_indicator_set_icon_full(icon.indicator, icon_name, spec.tooltip.c_str());
    // The indicator's title is what hosts show as its tooltip.
    app_indicator_set_title(icon.indicator, spec.tooltip.c_str());
    app_indicator_set_menu(icon.indicator, icon.menu);
    app_indicator_set_status(icon.indicator, APP_INDICATOR_STATUS_ACTIVE);
    return {};
  }

 private:
  // Kept until the process ends, as the icon is.
  struct Icon {
    AppIndicator* indicator = nullptr;
    GtkMenu* menu = nullptr;
    std::vector<std::unique_ptr<ItemTarget>> targets;
  };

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
