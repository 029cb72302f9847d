// Small archives built with our own writer, and their contents read back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cleaners/formats/zip.hpp"

namespace valdrin::cleaners::testing {

struct FixtureEntry {
  std::string name;
  std::string content;
  std::uint16_t method = formats::zip_method_deflate;
  std::uint32_t permissions = 0644;
};

inline std::vector<std::uint8_t> make_zip(const std::vector<FixtureEntry>& entries) {
  std::vector<std::uint8_t> out;
  formats::ZipWriter writer(out);
  for (const FixtureEntry& e : entries) {
    formats::ZipWriteOptions options;
    options.method = e.method;
    options.unix_permissions = e.permissions;
    // 1990-06-15 10:20:30, so that copies are seen to get a new time
    options.dos_date = static_cast<std::uint16_t>((1990 - 1980) << 9 | 6 << 5 | 15);
    options.dos_time = static_cast<std::uint16_t>(10 << 11 | 20 << 5 | 15);
    EXPECT_TRUE(writer.start_entry(e.name, options).has_value()) << e.name;
    EXPECT_TRUE(
        writer.write({reinterpret_cast<const std::uint8_t*>(e.content.data()), e.content.size()})
            .has_value());
  }
  EXPECT_TRUE(writer.finish().has_value());
  return out;
}

struct ReadEntry {
  formats::ZipEntry entry;
  std::string content;
};

// Every entry of an archive; a failure to read is a test failure.
inline std::vector<ReadEntry> read_zip(const std::vector<std::uint8_t>& bytes) {
  std::vector<ReadEntry> result;
  auto reader = formats::ZipReader::open(formats::memory_source(bytes));
  EXPECT_TRUE(reader.has_value()) << (reader ? "" : reader.error().text());
  if (!reader) return result;
  for (std::size_t i = 0; i < reader->entry_count(); ++i) {
    auto data = reader->read(i);
    EXPECT_TRUE(data.has_value()) << reader->entry(i).name << ": "
                                  << (data ? "" : data.error().text());
    result.push_back({reader->entry(i), data ? std::string(data->begin(), data->end()) : ""});
  }
  return result;
}

inline std::string entry_content(const std::vector<ReadEntry>& entries, std::string_view name) {
  for (const ReadEntry& e : entries) {
    if (e.entry.name == name) return e.content;
  }
  ADD_FAILURE() << "no entry " << name;
  return {};
}

inline std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16) |
         static_cast<std::uint32_t>(b[at + 3]) << 24;
}

inline void put_le16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void put_le32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  put_le16(b, at, static_cast<std::uint16_t>(v));
  put_le16(b, at + 2, static_cast<std::uint16_t>(v >> 16));
}

// Offset of the central directory header of entry `index` (archives without comment).
inline std::size_t central_header_at(const std::vector<std::uint8_t>& b, std::size_t index) {
  std::size_t at = le32(b, b.size() - 6);
  for (std::size_t i = 0; i < index; ++i) {
    at += 46 + (b[at + 28] | b[at + 29] << 8) + (b[at + 30] | b[at + 31] << 8) +
          (b[at + 32] | b[at + 33] << 8);
  }
  return at;
}

}  // namespace valdrin::cleaners::testing
