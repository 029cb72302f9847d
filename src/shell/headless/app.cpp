// Headless application: one thread per spawned task, joined on demand and at
// destruction so that no test outlives its tasks.
// Tested by src/shell/tests/invoke_test.cpp.
#include "shell/headless/app.hpp"

namespace valdrin::shell::headless {

HeadlessApp::~HeadlessApp() { join_tasks(); }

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

}  // namespace valdrin::shell::headless
