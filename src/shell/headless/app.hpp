// The headless application for tests: managed state in memory and an
// asynchronous run time of plain threads that the destructor joins.
#pragma once

#include <mutex>
#include <thread>
#include <vector>

#include "shell/app_handle.hpp"

namespace valdrin::shell::headless {

class HeadlessApp final : public Application {
 public:
  HeadlessApp() = default;
  HeadlessApp(const HeadlessApp&) = delete;
  HeadlessApp& operator=(const HeadlessApp&) = delete;
  ~HeadlessApp() override;

  ManagedState& managed_state() override { return state_; }
  void spawn(Task task) override;

  [[nodiscard]] AppHandle handle() { return AppHandle(*this); }
  // Waits until every task spawned so far has ended.
  void join_tasks();

 private:
  ManagedState state_;
  std::mutex tasks_mutex_;
  std::vector<std::jthread> tasks_;
};

}  // namespace valdrin::shell::headless
