// Compound files (the container of legacy Office documents): the directory
// and the bytes of one stream, read from an image held in memory.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace valdrin::cleaners::formats {

struct CfbEntry {
  std::string name;       // UTF-8, from the UTF-16 name
  std::uint8_t type = 0;  // 1 storage, 2 stream, 5 root
  std::uint32_t start_sector = 0;
  std::uint64_t size = 0;
};

class CompoundFile {
 public:
  // Checks the header and reads the allocation table and the directory. The
  // bytes must outlive the object.
  [[nodiscard]] static std::expected<CompoundFile, std::string> open(
      std::span<const std::uint8_t> bytes);

  [[nodiscard]] const std::vector<CfbEntry>& entries() const { return entries_; }
  // The first stream whose name equals `name` ignoring ASCII case, or nullptr.
  [[nodiscard]] const CfbEntry* find_stream(std::string_view name) const;
  // The stream's bytes, from the mini stream when it is small. Fails on a
  // broken or looping sector chain.
  [[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> read(
      const CfbEntry& entry) const;

 private:
  explicit CompoundFile(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  [[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> read_chain(
      std::uint32_t start, std::uint64_t size) const;
  [[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> read_mini(
      std::uint32_t start, std::uint64_t size) const;

  std::span<const std::uint8_t> bytes_;
  std::uint32_t sector_size_ = 512;
  std::uint32_t mini_sector_size_ = 64;
  std::uint32_t mini_cutoff_ = 4096;
  std::vector<std::uint32_t> fat_;
  std::vector<std::uint32_t> mini_fat_;
  std::vector<std::uint8_t> mini_stream_;
  std::vector<CfbEntry> entries_;
};

}  // namespace valdrin::cleaners::formats
