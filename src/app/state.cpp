// LastSettings: one mutex over two values, held only to copy or to write them.
// Tested by src/app/tests/invoke_handler_test.cpp.
#include "app/state.hpp"

namespace valdrin::app {

LastSettings::Values LastSettings::copy() const {
  std::lock_guard lock(mutex_);
  return values_;
}

void LastSettings::store(std::uint8_t sensitivity, core::RedactionMode mode) {
  std::lock_guard lock(mutex_);
  values_ = Values{sensitivity, mode};
}

}  // namespace valdrin::app
