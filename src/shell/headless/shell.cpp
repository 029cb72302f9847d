// Headless shell: the real back end's start-up order over in-memory services,
// and a queue of scripted events handled one at a time as the loop would.
// Tested by src/shell/tests/headless_shell_test.cpp.
#include "shell/headless/shell.hpp"

namespace valdrin::shell::headless {

HeadlessShell::HeadlessShell(Builder builder, ShellOptions options)
    : builder_(std::move(builder)), options_(std::move(options)) {
  app_.managed_state().manage_shared<Tray>(tray_);
  app_.keep_until_idle();
}

HeadlessShell::Outcome HeadlessShell::start() {
  builder_.register_state(app_.managed_state());
  auto& state = app_.managed_state();
  for (const Plugin& plugin : builder_.plugins()) {
    initialised_.emplace_back(plugin_name(plugin));
    if (const auto* single = std::get_if<SingleInstancePlugin>(&plugin)) {
      if (options_.instance_running) return Outcome::handed_over;
      on_second_instance_ = single->on_second_instance;
    } else if (std::holds_alternative<ClipboardPlugin>(plugin)) {
      state.manage_shared<Clipboard>(clipboard_);
    } else if (std::holds_alternative<NotificationPlugin>(plugin)) {
      state.manage_shared<Notifier>(notifier_);
    } else if (const auto* keys = std::get_if<GlobalShortcutPlugin>(&plugin)) {
      on_shortcut_ = keys->handler;
      for (const auto& accelerator : keys->shortcuts)
        (void)shortcuts_->register_shortcut(accelerator);
      state.manage_shared<GlobalShortcuts>(shortcuts_);
    }
  }
  app_.set_default_window_icon(options_.default_window_icon);
  for (const auto& label : options_.window_labels) app_.add_window(label);
  if (auto hook = builder_.setup_hook()) {
    if (auto done = hook(app_.handle()); !done) {
      setup_error_ = done.error();
      return Outcome::setup_failed;
    }
  }
  return Outcome::running;
}

void HeadlessShell::post(Event event) {
  queue_.push_back(std::move(event));
}

std::optional<int> HeadlessShell::run_pending() {
  for (;;) {
    if (queue_.empty() && !app_.exit_code() && app_.run_idle_tasks()) continue;
    if (queue_.empty() || app_.exit_code()) break;
    Event event = std::move(queue_.front());
    queue_.pop_front();
    if (auto* choice = std::get_if<MenuChoice>(&event)) {
      if (tray_->icon && tray_->icon->on_menu_event) {
        tray_->icon->on_menu_event(app_.handle(), MenuEvent{choice->id});
      }
    } else if (auto* use = std::get_if<ShortcutUse>(&event)) {
      if (on_shortcut_ && !shortcuts_->registered.empty()) {
        const Shortcut& shortcut = shortcuts_->registered.front();
        on_shortcut_(app_.handle(), shortcut, ShortcutEvent{use->id, use->state});
      }
    } else if (auto* close = std::get_if<CloseRequest>(&event)) {
      if (auto* target = window(close->label)) close_window(*target);
    } else if (auto* launch = std::get_if<SecondLaunch>(&event)) {
      if (on_second_instance_) {
        on_second_instance_(app_.handle(), std::move(launch->args), std::move(launch->cwd));
      }
    }
  }
  return app_.exit_code();
}

void HeadlessShell::close_window(HeadlessWindow& target) {
  WindowEvent event(WindowEvent::Kind::close_requested);
  for (auto listener : builder_.window_listeners()) listener(target, event);
  if (!event.close_prevented()) target.visible = false;  // destroyed: gone from view
}

std::shared_ptr<AnswerRecorder> HeadlessShell::invoke(std::string command, InvokePayload payload) {
  auto [request, recorder] = make_request(app_.handle(), std::move(command), std::move(payload));
  if (auto handler = builder_.invoke_handler()) {
    dispatch(handler, std::move(request));
    if (queue_.empty()) app_.run_idle_tasks();  // the loop would be idle next
  } else {
    std::move(request.answer()).fail_text(unknown_command_text(request.command()));
  }
  return recorder;
}

HeadlessWindow* HeadlessShell::window(std::string_view label) {
  return static_cast<HeadlessWindow*>(app_.get_window(label));
}

}  // namespace valdrin::shell::headless
