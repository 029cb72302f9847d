// The GTK application: managed state, worker threads, the windows by label,
// the exit request, and posting work to the main loop from any thread.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "config/context.hpp"
#include "shell/builder.hpp"
#include "shell/run.hpp"
#include "shell/window.hpp"

namespace valdrin::shell::gtk {

// Runs `task` on the main loop; callable from any thread.
void post_to_main(Task task);

class GtkShellWindow final : public Window {
 public:
  GtkShellWindow(std::string label, GtkWindow* window, WebKitWebView* view)
      : label_(std::move(label)), window_(window), view_(view) {}
  [[nodiscard]] const std::string& label() const override { return label_; }
  ShellResult<void> show() override;
  ShellResult<void> hide() override;
  ShellResult<void> set_focus() override;

  [[nodiscard]] GtkWindow* gtk_window() const { return window_; }
  [[nodiscard]] WebKitWebView* web_view() const { return view_; }
  void forget() { window_ = nullptr; }  // the GTK window was destroyed

 private:
  std::string label_;
  GtkWindow* window_;
  WebKitWebView* view_;
};

class GtkApp final : public Application {
 public:
  GtkApp(Builder builder, config::AppContext context, RunOptions options);
  GtkApp(const GtkApp&) = delete;
  GtkApp& operator=(const GtkApp&) = delete;
  ~GtkApp() override;

  ManagedState& managed_state() override { return state_; }
  void spawn(Task task) override;
  Window* get_window(std::string_view label) override;
  void request_exit(int code) override;
  std::optional<IconView> default_window_icon() const override {
    return context_.default_window_icon;
  }
  void after_waiting_events(Task task) override;

  ShellResult<int> run();

  [[nodiscard]] const config::AppContext& context() const { return context_; }
  [[nodiscard]] const Builder& builder() const { return builder_; }
  [[nodiscard]] const RunOptions& options() const { return options_; }
  [[nodiscard]] AppHandle handle() { return AppHandle(*this); }
  [[nodiscard]] bool open_links() const { return open_links_; }

  // Window events from GTK, delivered to the listeners.
  bool deliver_close_request(GtkShellWindow& window);
  void deliver(GtkShellWindow& window, WindowEvent::Kind kind);

 private:
  ShellResult<bool> initialise_plugins();  // false: handed over to the running instance
  ShellResult<void> create_windows();
  GtkShellWindow& create_window(const config::WindowSettings& settings);
  // A fatal start-up failure, on standard error and as a notification.
  void tell_fatal(const std::string& text);

  Builder builder_;
  config::AppContext context_;
  RunOptions options_;
  ManagedState state_;
  WebKitWebContext* web_context_ = nullptr;
  std::map<std::string, std::unique_ptr<GtkShellWindow>, std::less<>> windows_;
  std::optional<int> exit_code_;
  bool loop_running_ = false;
  bool open_links_ = false;
  std::optional<ShellError> setup_error_;
  struct Listener;
  std::unique_ptr<Listener> listener_;
};

}  // namespace valdrin::shell::gtk
