// Compound file reader: header, DIFAT (header array and chained sectors),
// FAT, directory and mini stream, after [MS-CFB]. Every chain walk marks the
// sectors it has been through, so a chain that comes back to one of them (to
// itself included) is an error, whatever its declared size.
// Tested by src/cleaners/tests/text/xls_test.cpp.
#include "cleaners/formats/cfb.hpp"

#include <algorithm>
#include <cstring>

namespace valdrin::cleaners::formats {

namespace {

constexpr std::uint8_t signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr std::uint32_t end_of_chain = 0xFFFFFFFE;
constexpr std::uint32_t max_regular_sector = 0xFFFFFFFA;
constexpr std::size_t header_difat_count = 109;
constexpr std::size_t directory_entry_size = 128;
constexpr std::string_view broken_chain = "broken compound document sector chain";

std::uint16_t u16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) |
         (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

std::string utf16_name(std::span<const std::uint8_t> entry, std::size_t bytes) {
  std::string out;
  bytes = std::min<std::size_t>(bytes, 64);
  for (std::size_t i = 0; i + 1 < bytes; i += 2) {
    char32_t c = u16(entry, i);
    if (c == 0) break;
    if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;  // names never need surrogate pairs
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

}  // namespace

std::expected<CompoundFile, std::string> CompoundFile::open(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 512 || std::memcmp(bytes.data(), signature, sizeof signature) != 0) {
    return std::unexpected(std::string("not a compound document"));
  }
  CompoundFile file(bytes);
  std::uint16_t sector_shift = u16(bytes, 0x1E);
  std::uint16_t mini_shift = u16(bytes, 0x20);
  if (sector_shift != 9 && sector_shift != 12) {
    return std::unexpected(std::string("invalid compound document sector size"));
  }
  if (mini_shift != 6)
    return std::unexpected(std::string("invalid compound document mini sector size"));
  file.sector_size_ = 1u << sector_shift;
  file.mini_sector_size_ = 1u << mini_shift;
  file.mini_cutoff_ = u32(bytes, 0x38);
  const std::uint32_t fat_sector_count = u32(bytes, 0x2C);
  const std::uint32_t first_directory = u32(bytes, 0x30);
  const std::uint32_t first_mini_fat = u32(bytes, 0x3C);
  const std::uint32_t mini_fat_count = u32(bytes, 0x40);
  std::uint32_t next_difat = u32(bytes, 0x44);
  const std::uint32_t difat_count = u32(bytes, 0x48);

  const std::uint64_t sector_count =
      bytes.size() <= file.sector_size_
          ? 0
          : (bytes.size() - file.sector_size_) / file.sector_size_ + 1;
  auto sector_bytes = [&](std::uint32_t sector) -> std::span<const std::uint8_t> {
    std::uint64_t offset = (std::uint64_t{sector} + 1) * file.sector_size_;
    if (sector > max_regular_sector || offset >= bytes.size()) return {};
    std::uint64_t length = std::min<std::uint64_t>(file.sector_size_, bytes.size() - offset);
    return bytes.subspan(offset, length);
  };

  // The FAT's own sectors: 109 in the header, the rest in a chain of DIFAT sectors.
  std::vector<std::uint32_t> fat_sectors;
  for (std::size_t i = 0; i < header_difat_count; ++i) {
    std::uint32_t s = u32(bytes, 0x4C + 4 * i);
    if (s <= max_regular_sector) fat_sectors.push_back(s);
  }
  const std::size_t per_sector = file.sector_size_ / 4;
  std::vector<bool> seen_difat(static_cast<std::size_t>(sector_count));
  for (std::uint32_t k = 0; k < difat_count && next_difat <= max_regular_sector; ++k) {
    if (next_difat < seen_difat.size()) {
      if (seen_difat[next_difat]) return std::unexpected(std::string(broken_chain));
      seen_difat[next_difat] = true;
    }
    auto sector = sector_bytes(next_difat);
    if (sector.size() < file.sector_size_) {
      return std::unexpected(std::string("compound document DIFAT sector outside the file"));
    }
    for (std::size_t i = 0; i + 1 < per_sector; ++i) {
      std::uint32_t s = u32(sector, 4 * i);
      if (s <= max_regular_sector) fat_sectors.push_back(s);
    }
    next_difat = u32(sector, 4 * (per_sector - 1));
    if (fat_sectors.size() > sector_count) break;
  }
  if (fat_sectors.size() > fat_sector_count && fat_sector_count != 0) {
    fat_sectors.resize(fat_sector_count);
  }
  for (std::uint32_t s : fat_sectors) {
    auto sector = sector_bytes(s);
    if (sector.size() < file.sector_size_) {
      return std::unexpected(std::string("compound document FAT sector outside the file"));
    }
    for (std::size_t i = 0; i < per_sector; ++i) file.fat_.push_back(u32(sector, 4 * i));
  }

  auto directory = file.read_chain(first_directory, 0);
  if (!directory) return std::unexpected(directory.error());
  for (std::size_t at = 0; at + directory_entry_size <= directory->size();
       at += directory_entry_size) {
    std::span<const std::uint8_t> raw(directory->data() + at, directory_entry_size);
    CfbEntry entry;
    entry.name = utf16_name(raw, u16(raw, 0x40));
    entry.type = raw[0x42];
    entry.start_sector = u32(raw, 0x74);
    entry.size = u32(raw, 0x78);
    if (file.sector_size_ == 4096) entry.size |= std::uint64_t{u32(raw, 0x7C)} << 32;
    file.entries_.push_back(std::move(entry));
  }
  if (file.entries_.empty() || file.entries_[0].type != 5) {
    return std::unexpected(std::string("compound document without a root entry"));
  }

  if (mini_fat_count != 0 && first_mini_fat <= max_regular_sector) {
    auto mini_fat = file.read_chain(first_mini_fat, 0);
    if (!mini_fat) return std::unexpected(mini_fat.error());
    for (std::size_t i = 0; i + 4 <= mini_fat->size(); i += 4) {
      file.mini_fat_.push_back(u32(*mini_fat, i));
    }
    const CfbEntry& root = file.entries_[0];
    auto mini_stream = file.read_chain(root.start_sector, root.size);
    if (!mini_stream) return std::unexpected(mini_stream.error());
    file.mini_stream_ = std::move(*mini_stream);
  }
  return file;
}

const CfbEntry* CompoundFile::find_stream(std::string_view name) const {
  for (const CfbEntry& entry : entries_) {
    if (entry.type == 2 && iequals(entry.name, name)) return &entry;
  }
  return nullptr;
}

std::expected<std::vector<std::uint8_t>, std::string> CompoundFile::read(
    const CfbEntry& entry) const {
  if (entry.size < mini_cutoff_) return read_mini(entry.start_sector, entry.size);
  return read_chain(entry.start_sector, entry.size);
}

// size 0: the whole chain.
std::expected<std::vector<std::uint8_t>, std::string> CompoundFile::read_chain(
    std::uint32_t start, std::uint64_t size) const {
  std::vector<std::uint8_t> out;
  std::vector<bool> seen(fat_.size());
  std::uint32_t sector = start;
  while (sector != end_of_chain && (size == 0 || out.size() < size)) {
    if (sector >= fat_.size() || seen[sector]) return std::unexpected(std::string(broken_chain));
    seen[sector] = true;
    std::uint64_t offset = (std::uint64_t{sector} + 1) * sector_size_;
    if (offset >= bytes_.size()) {
      return std::unexpected(std::string("compound document sector outside the file"));
    }
    std::uint64_t length = std::min<std::uint64_t>(sector_size_, bytes_.size() - offset);
    out.insert(out.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(offset),
               bytes_.begin() + static_cast<std::ptrdiff_t>(offset + length));
    sector = fat_[sector];
  }
  if (size != 0) {
    if (out.size() < size)
      return std::unexpected(std::string("compound document stream cut short"));
    out.resize(size);
  }
  return out;
}

std::expected<std::vector<std::uint8_t>, std::string> CompoundFile::read_mini(
    std::uint32_t start, std::uint64_t size) const {
  std::vector<std::uint8_t> out;
  std::vector<bool> seen(mini_fat_.size());
  std::uint32_t sector = start;
  while (out.size() < size) {
    if (sector >= mini_fat_.size() || seen[sector]) {
      return std::unexpected(std::string(broken_chain));
    }
    seen[sector] = true;
    std::uint64_t offset = std::uint64_t{sector} * mini_sector_size_;
    if (offset >= mini_stream_.size()) {
      return std::unexpected(std::string("compound document mini sector outside the mini stream"));
    }
    std::uint64_t length = std::min<std::uint64_t>(mini_sector_size_, mini_stream_.size() - offset);
    out.insert(out.end(), mini_stream_.begin() + static_cast<std::ptrdiff_t>(offset),
               mini_stream_.begin() + static_cast<std::ptrdiff_t>(offset + length));
    sector = mini_fat_[sector];
  }
  out.resize(size);
  return out;
}

}  // namespace valdrin::cleaners::formats
