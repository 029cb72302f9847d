// State that the application registers with the shell once, looked up by its
// type by commands and hooks for as long as the application lives.
#pragma once

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>
#include <utility>

namespace valdrin::shell {

class ManagedState {
 public:
  ManagedState() = default;
  ManagedState(const ManagedState&) = delete;
  ManagedState& operator=(const ManagedState&) = delete;

  // Registers one value of type T. False, and nothing built, when a T is
  // already registered. The value lives until the registry is destroyed.
  template <class T, class... Args>
  bool manage(Args&&... args) {
    std::lock_guard lock(mutex_);
    if (cells_.contains(std::type_index(typeid(T)))) return false;
    cells_.emplace(std::type_index(typeid(T)), std::make_shared<T>(std::forward<Args>(args)...));
    return true;
  }

  // Registers an existing object under T (a service's interface type, say).
  template <class T>
  bool manage_shared(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    return cells_.emplace(std::type_index(typeid(T)), std::shared_ptr<void>(std::move(value)))
        .second;
  }

  // The registered T, or nullptr when none is. The pointer stays valid as long
  // as the registry; T guards its own contents.
  template <class T>
  [[nodiscard]] T* get() const {
    std::lock_guard lock(mutex_);
    auto it = cells_.find(std::type_index(typeid(T)));
    return it == cells_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> cells_;
};

}  // namespace valdrin::shell
