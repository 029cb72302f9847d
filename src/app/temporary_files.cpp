// The held paths live in a fixed table so that the handler touches nothing
// but memory written before it could run and async-signal-safe calls
// (unlink, sigaction, raise). Tested by src/app/tests/clean_file_hostile_test.cpp.
#include "app/temporary_files.hpp"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>

namespace valdrin::app {
namespace {

enum : int { free_slot = 0, filling = 1, ready = 2 };

constexpr std::size_t path_room = 4096;

struct Slot {
  std::atomic<int> state{free_slot};
  std::array<char, path_room> path{};
};

constexpr int stop_signals[] = {SIGTERM, SIGINT};

std::array<Slot, 16>& slots() {
  static std::array<Slot, 16> table;
  return table;
}

extern "C" void remove_held_temporaries(int signal_number) {
  for (Slot& slot : slots()) {
    if (slot.state.load() == ready) ::unlink(slot.path.data());
  }
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  ::sigemptyset(&fallback.sa_mask);
  ::sigaction(signal_number, &fallback, nullptr);
  // Delivered once the handler returns and the signal is unblocked.
  ::raise(signal_number);
}

void install_handlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    (void)slots();
    for (int signal_number : stop_signals) {
      struct sigaction current {};
      if (::sigaction(signal_number, nullptr, &current) != 0) continue;
      // A program that handles or ignores the signal itself keeps its way.
      if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
      struct sigaction ours {};
      ours.sa_handler = remove_held_temporaries;
      ::sigemptyset(&ours.sa_mask);
      for (int other : stop_signals) ::sigaddset(&ours.sa_mask, other);
      ::sigaction(signal_number, &ours, nullptr);
    }
  });
}

}  // namespace

void HeldTemporary::hold(const std::string& path) {
  release();
  install_handlers();
  if (path.size() >= path_room) return;
  auto& table = slots();
  for (std::size_t i = 0; i < table.size(); ++i) {
    int expected = free_slot;
    if (!table[i].state.compare_exchange_strong(expected, filling)) continue;
    std::memcpy(table[i].path.data(), path.c_str(), path.size() + 1);
    table[i].state.store(ready);
    slot_ = static_cast<int>(i);
    return;
  }
}

void HeldTemporary::release() {
  if (slot_ >= 0) slots()[static_cast<std::size_t>(slot_)].state.store(free_slot);
  slot_ = -1;
}

}  // namespace valdrin::app
