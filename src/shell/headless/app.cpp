// Headless application: one thread per spawned task, joined on demand and at
// destruction so that no test outlives its tasks; windows kept by label.
// Tested by src/shell/tests/invoke_test.cpp and headless_shell_test.cpp.
#include "shell/headless/app.hpp"

namespace valdrin::shell::headless {

HeadlessApp::~HeadlessApp() {
  join_tasks();
}

void HeadlessApp::spawn(Task task) {
  std::lock_guard lock(tasks_mutex_);
  tasks_.emplace_back([t = std::move(task)]() mutable { t(); });
}

void HeadlessApp::join_tasks() {
  std::vector<std::jthread> running;
  {
    std::lock_guard lock(tasks_mutex_);
    running.swap(tasks_);
  }
  running.clear();  // jthread joins on destruction
}

void HeadlessApp::after_waiting_events(Task task) {
  if (!keep_until_idle_) {
    task();
    return;
  }
  idle_tasks_.push_back(std::move(task));
}

bool HeadlessApp::run_idle_tasks() {
  std::vector<Task> due;
  due.swap(idle_tasks_);
  for (Task& task : due) task();
  return !due.empty();
}

Window* HeadlessApp::get_window(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

void HeadlessApp::request_exit(int code) {
  if (!exit_code_) exit_code_ = code;
}

HeadlessWindow& HeadlessApp::add_window(std::string label) {
  auto window = std::make_unique<HeadlessWindow>(label);
  auto& placed = windows_[std::move(label)];
  placed = std::move(window);
  return *placed;
}

}  // namespace valdrin::shell::headless
