// Opening a file the user picked, for reading: without waiting on it (a FIFO
// without a writer would block the open, a device would never end), and only
// when it is a regular file or a folder (whose reads fail with its own text).
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace valdrin::cleaners::formats {

// What a FIFO, a socket or a device answers.
inline constexpr std::string_view not_regular_text = "not a regular file";

struct InputError {
  int error = 0;  // errno, or 0 for a file that is not a regular file
  [[nodiscard]] std::string text() const;
};

// An open descriptor of a regular file, closed on destruction.
class InputFile {
 public:
  // A path with a NUL byte is the caller's to refuse first. A folder answers EISDIR.
  [[nodiscard]] static std::expected<InputFile, InputError> open(const std::string& path);

  InputFile(InputFile&& other) noexcept : fd_(other.fd_), size_(other.size_) { other.fd_ = -1; }
  InputFile& operator=(InputFile&&) = delete;
  InputFile(const InputFile&) = delete;
  ~InputFile();

  [[nodiscard]] int fd() const { return fd_; }
  // The size when it was opened.
  [[nodiscard]] std::uint64_t size() const { return size_; }
  // Fills `out` from `offset`; false when that range cannot be read in full.
  [[nodiscard]] bool read_at(std::uint64_t offset, std::span<std::uint8_t> out) const;
  // Everything from the start to the end, into a buffer reserved once for the
  // size found at opening (a file that grows meanwhile is read to its end).
  template <class Buffer>
  [[nodiscard]] std::expected<Buffer, InputError> read_all() const;

 private:
  InputFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  int fd_;
  std::uint64_t size_;
};

// The whole file at `path`, as open and read_all give it.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, InputError> read_input_file(
    const std::string& path);
[[nodiscard]] std::expected<std::string, InputError> read_input_text(const std::string& path);

}  // namespace valdrin::cleaners::formats
