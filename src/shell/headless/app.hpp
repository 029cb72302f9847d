// The headless application for tests: managed state in memory, an
// asynchronous run time of plain threads that the destructor joins, windows
// that record what was asked of them, and recorded exit requests.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/app_handle.hpp"
#include "shell/headless/services.hpp"

namespace valdrin::shell::headless {

class HeadlessApp final : public Application {
 public:
  HeadlessApp() = default;
  HeadlessApp(const HeadlessApp&) = delete;
  HeadlessApp& operator=(const HeadlessApp&) = delete;
  ~HeadlessApp() override;

  ManagedState& managed_state() override { return state_; }
  void spawn(Task task) override;
  Window* get_window(std::string_view label) override;
  void request_exit(int code) override;
  std::optional<IconView> default_window_icon() const override { return icon_; }
  // At once, unless a loop stands in (keep_until_idle): then when it is idle.
  void after_waiting_events(Task task) override;

  [[nodiscard]] AppHandle handle() { return AppHandle(*this); }
  // Waits until every task spawned so far has ended.
  void join_tasks();
  // Keeps after_waiting_events' tasks for run_idle_tasks from now on.
  void keep_until_idle() { keep_until_idle_ = true; }
  // Runs the kept tasks; false when there were none.
  bool run_idle_tasks();

  HeadlessWindow& add_window(std::string label);
  void set_default_window_icon(std::optional<IconView> icon) { icon_ = icon; }
  // The first exit request's code, if any came.
  [[nodiscard]] std::optional<int> exit_code() const { return exit_code_; }

 private:
  ManagedState state_;
  std::mutex tasks_mutex_;
  std::vector<std::jthread> tasks_;
  std::map<std::string, std::unique_ptr<HeadlessWindow>, std::less<>> windows_;
  std::optional<IconView> icon_;
  std::optional<int> exit_code_;
  bool keep_until_idle_ = false;
  std::vector<Task> idle_tasks_;
};

}  // namespace valdrin::shell::headless
