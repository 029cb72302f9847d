// The GTK back end's application: plugins initialised in registration order
// (the single-instance check before GTK touches the display), the windows of
// the configuration created on the loop's ready event, then the setup hook;
// the loop runs until an exit request. Work from other threads reaches the
// loop through g_main_context_invoke.
// Tested by tests/gui/smoke_test.sh.
#include "shell/gtk/app.hpp"

#include <glib-unix.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "shell/clipboard.hpp"
#include "shell/global_shortcut.hpp"
#include "shell/gtk/bridge.hpp"
#include "shell/gtk/services.hpp"
#include "shell/notification.hpp"
#include "shell/single_instance.hpp"
#include "shell/tray.hpp"

namespace valdrin::shell::gtk {
namespace {

gboolean run_task(gpointer data) {
  (*static_cast<Task*>(data))();
  return G_SOURCE_REMOVE;
}

void delete_task(gpointer data) {
  delete static_cast<Task*>(data);
}

std::string current_directory() {
  std::error_code error;
  auto path = std::filesystem::current_path(error);
  return error ? std::string() : path.string();
}

std::vector<std::string> command_line() {
  // /proc/self/cmdline holds the arguments NUL-separated; main() passes none on.
  std::vector<std::string> args;
  if (FILE* f = std::fopen("/proc/self/cmdline", "rb")) {
    std::string current;
    for (int c; (c = std::fgetc(f)) != EOF;) {
      if (c == 0) {
        args.push_back(std::move(current));
        current.clear();
      } else {
        current.push_back(static_cast<char>(c));
      }
    }
    std::fclose(f);
  }
  return args;
}

GdkPixbuf* pixbuf_of(const IconView& icon) {
  GBytes* bytes = g_bytes_new_static(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
  g_bytes_unref(bytes);
  return pixbuf;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* window = static_cast<GtkShellWindow*>(data);
  auto* app =
      static_cast<GtkApp*>(g_object_get_data(G_OBJECT(window->gtk_window()), "valdrin-app"));
  return app->deliver_close_request(*window) ? TRUE : FALSE;
}

gboolean on_focus_in(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* app = static_cast<GtkApp*>(g_object_get_data(G_OBJECT(widget), "valdrin-app"));
  app->deliver(*static_cast<GtkShellWindow*>(data), WindowEvent::Kind::focused);
  return FALSE;
}

gboolean on_focus_out(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* app = static_cast<GtkApp*>(g_object_get_data(G_OBJECT(widget), "valdrin-app"));
  app->deliver(*static_cast<GtkShellWindow*>(data), WindowEvent::Kind::unfocused);
  return FALSE;
}

void on_destroy(GtkWidget* widget, gpointer data) {
  auto* app = static_cast<GtkApp*>(g_object_get_data(G_OBJECT(widget), "valdrin-app"));
  auto* window = static_cast<GtkShellWindow*>(data);
  window->forget();
  app->deliver(*window, WindowEvent::Kind::destroyed);
}

}  // namespace

void post_to_main(Task task) {
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_task, new Task(std::move(task)),
                             delete_task);
}

ShellResult<void> GtkShellWindow::show() {
  if (!window_) return shell_error("the window " + label_ + " no longer exists");
  gtk_widget_show(GTK_WIDGET(window_));
  return {};
}

ShellResult<void> GtkShellWindow::hide() {
  if (!window_) return shell_error("the window " + label_ + " no longer exists");
  gtk_widget_hide(GTK_WIDGET(window_));
  return {};
}

ShellResult<void> GtkShellWindow::set_focus() {
  if (!window_) return shell_error("the window " + label_ + " no longer exists");
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!gdk || !gtk_widget_get_visible(GTK_WIDGET(window_))) {
    return shell_error("the window " + label_ + " is not shown");
  }
  // Focus only: gtk_window_present would also restore a minimised window.
  gdk_window_focus(gdk, gtk_get_current_event_time());
  if (view_) gtk_widget_grab_focus(GTK_WIDGET(view_));
  return {};
}

struct GtkApp::Listener {
  InstanceListener socket;
  guint source = 0;
};

GtkApp::GtkApp(Builder builder, config::AppContext context, RunOptions options)
    : builder_(std::move(builder)), context_(std::move(context)), options_(std::move(options)) {}

GtkApp::~GtkApp() {
  if (listener_ && listener_->source) g_source_remove(listener_->source);
}

void GtkApp::spawn(Task task) {
  std::thread(std::move(task)).detach();
}

Window* GtkApp::get_window(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() || !it->second->gtk_window() ? nullptr : it->second.get();
}

void GtkApp::after_waiting_events(Task task) {
  // Input, D-Bus calls and the work they put off (a tray menu click waits in
  // a zero timeout) run at the default priority, GTK's own later work at the
  // idle ones; a source below them all comes after each of them that waits.
  g_idle_add_full(G_PRIORITY_LOW, run_task, new Task(std::move(task)), delete_task);
}

void GtkApp::request_exit(int code) {
  if (!exit_code_) exit_code_ = code;
  if (loop_running_) {
    post_to_main([] { gtk_main_quit(); });
    return;
  }
  std::fflush(nullptr);
  std::exit(code);  // no loop to deliver the request to
}

bool GtkApp::deliver_close_request(GtkShellWindow& window) {
  WindowEvent event(WindowEvent::Kind::close_requested);
  for (auto listener : builder_.window_listeners()) listener(window, event);
  return event.close_prevented();
}

void GtkApp::deliver(GtkShellWindow& window, WindowEvent::Kind kind) {
  WindowEvent event(kind);
  for (auto listener : builder_.window_listeners()) listener(window, event);
}

ShellResult<bool> GtkApp::initialise_plugins() {
  bool gtk_ready = false;
  auto ensure_gtk = [&]() -> ShellResult<void> {
    if (gtk_ready) return {};
    // The global shortcut is an X11 grab; on Wayland desktops XWayland serves it.
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr)) {
      return shell_error("cannot open the display (is DISPLAY set?)");
    }
    gtk_ready = true;
    return {};
  };
  for (const Plugin& plugin : builder_.plugins()) {
    if (const auto* single = std::get_if<SingleInstancePlugin>(&plugin)) {
      const std::string name =
          options_.instance_name.value_or(single_instance_name(context_.configuration.identifier));
      auto acquired = acquire_single_instance(name, Handover{command_line(), current_directory()});
      if (!acquired) {
        std::fprintf(stderr, "valdrin: single instance unavailable: %s\n",
                     acquired.error().message.c_str());
        continue;
      }
      if (std::holds_alternative<HandedOver>(*acquired)) return false;
      listener_ =
          std::make_unique<Listener>(Listener{std::move(std::get<InstanceListener>(*acquired)), 0});
      struct Context {
        GtkApp* app;
        SecondInstanceHandler handler;
      };
      auto* ctx = new Context{this, single->on_second_instance};
      listener_->source = g_unix_fd_add_full(
          G_PRIORITY_DEFAULT, listener_->socket.fd(), G_IO_IN,
          [](gint, GIOCondition, gpointer data) -> gboolean {
            auto* c = static_cast<Context*>(data);
            if (auto handover = c->app->listener_->socket.accept_one(); handover && c->handler) {
              c->handler(c->app->handle(), std::move(handover->args), std::move(handover->cwd));
            }
            return G_SOURCE_CONTINUE;
          },
          ctx, [](gpointer data) { delete static_cast<Context*>(data); });
      continue;
    }
    if (auto ready = ensure_gtk(); !ready) return std::unexpected(ready.error());
    if (const auto* opener = std::get_if<OpenerPlugin>(&plugin)) {
      open_links_ = opener->open_links;
    } else if (std::holds_alternative<ClipboardPlugin>(plugin)) {
      state_.manage_shared<Clipboard>(
          make_clipboard(options_.clipboard_limit.value_or(clipboard_text_limit)));
    } else if (std::holds_alternative<NotificationPlugin>(plugin)) {
      state_.manage_shared<Notifier>(make_notifier(context_.configuration.product_name));
    } else if (const auto* keys = std::get_if<GlobalShortcutPlugin>(&plugin)) {
      auto service = make_global_shortcuts(handle(), keys->handler);
      for (const auto& accelerator : keys->shortcuts) {
        if (auto done = service->register_shortcut(accelerator); !done) {
          return std::unexpected(done.error());
        }
      }
      state_.manage_shared<GlobalShortcuts>(std::move(service));
    }
  }
  if (auto ready = ensure_gtk(); !ready) return std::unexpected(ready.error());
  state_.manage_shared<Tray>(make_tray(handle(), context_.configuration.identifier));
  return true;
}

GtkShellWindow& GtkApp::create_window(const config::WindowSettings& s) {
  GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window, s.title.c_str());
  gtk_window_set_default_size(window, static_cast<int>(s.width), static_cast<int>(s.height));
  if (s.min_width || s.min_height) {
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(s.min_width.value_or(0));
    hints.min_height = static_cast<int>(s.min_height.value_or(0));
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (s.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(window, s.resizable);
  gtk_window_set_decorated(window, s.decorations);
  gtk_window_set_accept_focus(window, s.focusable);
  if (GdkPixbuf* icon = pixbuf_of(context_.default_window_icon)) {
    gtk_window_set_icon(window, icon);
    g_object_unref(icon);
  }
  std::string css = "window { background-color: #141a24; }";
  if (s.background_color) {
    char colour[64];
    std::snprintf(colour, sizeof colour, "window { background-color: rgba(%d,%d,%d,%.3f); }",
                  s.background_color->red, s.background_color->green, s.background_color->blue,
                  s.background_color->alpha / 255.0);
    css = colour;
  }
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)),
                                 GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);

  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  WebKitWebView* view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager", manager, nullptr));
  g_object_unref(manager);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_javascript(settings, s.javascript_enabled);
  webkit_settings_set_enable_developer_extras(settings, s.devtools);
  if (s.background_color) {
    GdkRGBA rgba{s.background_color->red / 255.0, s.background_color->green / 255.0,
                 s.background_color->blue / 255.0, s.background_color->alpha / 255.0};
    webkit_web_view_set_background_color(view, &rgba);
  }
  if (s.drag_drop_enabled) {
    // Dropped files are the shell's: the page never sees them as a browser drop.
    gtk_drag_dest_unset(GTK_WIDGET(view));
    static GtkTargetEntry uris{const_cast<gchar*>("text/uri-list"), 0, 0};
    gtk_drag_dest_set(GTK_WIDGET(window), GTK_DEST_DEFAULT_ALL, &uris, 1, GDK_ACTION_COPY);
  }
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

  auto& placed = windows_[s.label];
  placed = std::make_unique<GtkShellWindow>(s.label, window, view);
  GtkShellWindow& shell_window = *placed;
  g_object_set_data(G_OBJECT(window), "valdrin-app", this);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), &shell_window);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), &shell_window);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus_out), &shell_window);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), &shell_window);

  install_bridge(manager, *this, shell_window);
  install_link_handling(*this, shell_window);
  const std::string address = std::string(app_origin) + "/" +
                              (s.content.starts_with('/') ? s.content.substr(1) : s.content);
  webkit_web_view_load_uri(view, address.c_str());
  if (s.visible) gtk_widget_show_all(GTK_WIDGET(window));
  return shell_window;
}

ShellResult<void> GtkApp::create_windows() {
  const std::string& id = context_.configuration.identifier;
  const std::string data_dir = std::string(g_get_user_data_dir()) + "/" + id;
  const std::string cache_dir = std::string(g_get_user_cache_dir()) + "/" + id;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  G_GNUC_END_IGNORE_DEPRECATIONS
  web_context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  register_asset_scheme(web_context_, *this);
  context_.assets->prepare_assets();
  for (const auto& settings : context_.configuration.windows) {
    if (settings.create) create_window(settings);
  }
  return {};
}

void GtkApp::tell_fatal(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  // Started from the desktop there is no console to read that line on.
  std::shared_ptr<Notifier> own;
  Notifier* notifier = state_.get<Notifier>();
  if (!notifier) {
    own = make_notifier(context_.configuration.product_name);
    notifier = own.get();
  }
  (void)notifier->show(Notification{context_.configuration.product_name, text});
  notifier->flush();
}

ShellResult<int> GtkApp::run() {
  builder_.register_state(state_);
  auto initialised = initialise_plugins();
  if (!initialised) return std::unexpected(initialised.error());
  if (!*initialised) return 0;  // the running instance has our arguments

  g_set_prgname(context_.configuration.identifier.c_str());
  g_set_application_name(context_.configuration.product_name.c_str());
  // An idle source runs once the loop is up (g_main_context_invoke would run
  // at once on this thread, before the loop exists).
  g_idle_add_full(G_PRIORITY_DEFAULT, run_task, new Task([this] {
                    if (auto created = create_windows(); !created) {
                      setup_error_ = created.error();
                      gtk_main_quit();
                      return;
                    }
                    if (auto hook = builder_.setup_hook()) {
                      if (auto done = hook(handle()); !done) {
                        setup_error_ = ShellError{"error encountered during setup hook: " +
                                                  done.error().message};
                        tell_fatal("Failed to setup app: " + setup_error_->message);
                        gtk_main_quit();
                      }
                    }
                  }),
                  delete_task);
  loop_running_ = true;
  gtk_main();
  loop_running_ = false;
  if (Notifier* notifier = state_.get<Notifier>()) notifier->flush();
  if (setup_error_) return std::unexpected(*setup_error_);
  return exit_code_.value_or(0);
}

ShellResult<int> run_gtk(Builder builder, config::AppContext context, RunOptions options) {
  GtkApp app(std::move(builder), std::move(context), std::move(options));
  return app.run();
}

}  // namespace valdrin::shell::gtk

namespace valdrin::shell {

ShellResult<int> run_app(Builder builder, config::AppContext context, RunOptions options) {
  return gtk::run_gtk(std::move(builder), std::move(context), std::move(options));
}

}  // namespace valdrin::shell
