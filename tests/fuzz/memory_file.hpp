// An in-memory file for targets whose code under test opens a path: reopened
// through its /proc path, so no file is left behind however libFuzzer ends.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

struct MemoryFile {
  explicit MemoryFile(const char* name)
      : fd(::memfd_create(name, 0)), path("/proc/self/fd/" + std::to_string(fd)) {
    if (fd < 0) std::abort();
  }
  // Makes the file hold exactly these bytes.
  [[nodiscard]] bool hold(const std::uint8_t* data, std::size_t size) const {
    return ::ftruncate(fd, 0) == 0 && ::pwrite(fd, data, size, 0) == static_cast<ssize_t>(size);
  }
  int fd;
  std::string path;
};
