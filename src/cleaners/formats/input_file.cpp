// InputFile: open with O_NONBLOCK so that a FIFO without a writer does not
// hold the open, then fstat; only then is anything read.
// Tested by src/app/tests/clean_file_hostile_test.cpp.
#include "cleaners/formats/input_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

namespace valdrin::cleaners::formats {

std::string InputError::text() const {
  if (error == 0) return std::string(not_regular_text);
  return std::strerror(error);
}

std::expected<InputFile, InputError> InputFile::open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::unexpected(InputError{errno});
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    const int error = errno;
    ::close(fd);
    return std::unexpected(InputError{error});
  }
  if (!S_ISREG(status.st_mode)) {
    ::close(fd);
    return std::unexpected(InputError{S_ISDIR(status.st_mode) ? EISDIR : 0});
  }
  // Reads of a regular file never wait anyway; the flag only served the open.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return InputFile(fd, static_cast<std::uint64_t>(status.st_size));
}

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool InputFile::read_at(std::uint64_t offset, std::span<std::uint8_t> out) const {
  while (!out.empty()) {
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return false;
    const ssize_t n = ::pread(fd_, out.data(), out.size(), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out = out.subspan(static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

template <class Buffer>
std::expected<Buffer, InputError> InputFile::read_all() const {
  Buffer out;
  // One spare byte, so that a file read at its opening size needs no second buffer to find its end.
  out.resize(static_cast<std::size_t>(size_) + 1);
  std::size_t used = 0;
  for (;;) {
    if (used == out.size()) out.resize(out.size() + out.size() / 2 + 65536);
    const ssize_t n = ::pread(fd_, out.data() + used, out.size() - used, static_cast<off_t>(used));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(InputError{errno});
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  out.resize(used);
  return out;
}

template std::expected<std::vector<std::uint8_t>, InputError>
InputFile::read_all<std::vector<std::uint8_t>>() const;
template std::expected<std::string, InputError> InputFile::read_all<std::string>() const;

std::expected<std::vector<std::uint8_t>, InputError> read_input_file(const std::string& path) {
  auto file = InputFile::open(path);
  if (!file) return std::unexpected(file.error());
  return file->read_all<std::vector<std::uint8_t>>();
}

std::expected<std::string, InputError> read_input_text(const std::string& path) {
  auto file = InputFile::open(path);
  if (!file) return std::unexpected(file.error());
  return file->read_all<std::string>();
}

}  // namespace valdrin::cleaners::formats
