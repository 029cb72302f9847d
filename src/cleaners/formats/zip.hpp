// ZIP archives: a reader over a seekable byte source and a writer into a
// growable buffer. Methods stored (0), deflate (8) and Zstandard (93).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace valdrin::cleaners::formats {

inline constexpr std::uint16_t zip_method_stored = 0;
inline constexpr std::uint16_t zip_method_deflate = 8;
inline constexpr std::uint16_t zip_method_zstd = 93;

inline constexpr std::uint8_t zip_host_ms_dos = 0;
inline constexpr std::uint8_t zip_host_unix = 3;

// The most an entry may inflate to. No part of a real document comes near it,
// while a few megabytes of deflate data can claim gigabytes; the writer could
// not store more than 4 GiB in a plain archive anyway.
inline constexpr std::uint64_t zip_max_entry_size = std::uint64_t{2} << 30;

enum class ZipErrorCode : std::uint8_t {
  not_an_archive,    // no end record, or records that point outside the file
  io,                // the source could not be read
  unsupported,       // a method or feature this layer does not handle
  encrypted,         // the entry needs a password
  corrupt_data,      // compressed data that does not decode to the declared size
  invalid_checksum,  // CRC-32 mismatch
  duplicate_name,    // writer: a name already written
  too_large,         // beyond the 32-bit fields of a plain archive, or zip_max_entry_size
  out_of_memory,     // no memory for an entry's bytes
  stopped,           // the consumer of streamed bytes asked to stop
  bad_state,         // used out of order, or an entry index out of range
};

struct ZipError {
  ZipErrorCode code = ZipErrorCode::not_an_archive;
  std::string message;  // the whole text shown to the user

  [[nodiscard]] const std::string& text() const { return message; }
};

// Random access to the bytes of an archive.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  [[nodiscard]] virtual std::uint64_t size() const = 0;
  // Fills `out` from `offset`; false when that range cannot be read in full.
  [[nodiscard]] virtual bool read_at(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
};

// Opens a file for reading with seeking; the error is the operating system's text.
[[nodiscard]] std::expected<std::unique_ptr<ByteSource>, std::string> open_file_source(
    const std::filesystem::path& path);
// A view of bytes that must outlive the source.
[[nodiscard]] std::unique_ptr<ByteSource> memory_source(std::span<const std::uint8_t> bytes);

struct ZipEntry {
  std::string name;  // raw bytes as stored
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  std::uint8_t host_system = 0;  // upper byte of "version made by"
  std::uint32_t external_attributes = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint64_t local_header_offset = 0;
};

class ZipReader {
 public:
  // Reads the end record (ZIP64 too) and the central directory.
  [[nodiscard]] static std::expected<ZipReader, ZipError> open(std::unique_ptr<ByteSource> source);

  [[nodiscard]] std::size_t entry_count() const { return entries_.size(); }
  [[nodiscard]] const ZipEntry& entry(std::size_t index) const { return entries_[index]; }

  // All decompressed bytes of one entry, checked against its CRC-32, in a
  // buffer of the declared size (at most zip_max_entry_size).
  [[nodiscard]] std::expected<std::vector<std::uint8_t>, ZipError> read(std::size_t index);
  // The same bytes as a string, for a part that is text.
  [[nodiscard]] std::expected<std::string, ZipError> read_text(std::size_t index);
  // The most the entry can inflate to: its declared size, bounded by what its
  // compressed bytes can give by its method.
  [[nodiscard]] std::uint64_t producible_size(std::size_t index) const;

  // Whether the entry can be read at all (encryption, method, size limit),
  // without reading it; read and read_chunks check the same first.
  [[nodiscard]] std::expected<void, ZipError> check(std::size_t index) const;

  // The same bytes handed to `sink` piece by piece as they are decoded, so an
  // entry of any size costs a few small buffers. The CRC-32 is checked once
  // the last piece is out: a consumer must drop what it got when this fails.
  // A sink that returns false stops the read with ZipErrorCode::stopped.
  using Sink = std::function<bool(std::span<const std::uint8_t>)>;
  [[nodiscard]] std::expected<void, ZipError> read_chunks(std::size_t index, const Sink& sink);

 private:
  explicit ZipReader(std::unique_ptr<ByteSource> source) : source_(std::move(source)) {}
  template <class Buffer>
  [[nodiscard]] std::expected<Buffer, ZipError> read_into(std::size_t index);

  std::unique_ptr<ByteSource> source_;
  std::vector<ZipEntry> entries_;
};

struct ZipWriteOptions {
  std::uint16_t method = zip_method_deflate;  // written at that method's default level
  std::uint16_t dos_time = 0;
  std::uint16_t dos_date = 0x21;          // 1980-01-01
  std::uint32_t unix_permissions = 0644;  // the regular-file bits are added by the writer
};

// MS-DOS date and time of `now` in UTC, or 1980-01-01 00:00:00 outside 1980-2107.
struct DosDateTime {
  std::uint16_t time = 0;
  std::uint16_t date = 0x21;
};
[[nodiscard]] DosDateTime dos_date_time_now();
[[nodiscard]] DosDateTime dos_date_time_from_unix(std::int64_t seconds_since_epoch);

// The permissions a rewritten entry gets from its source entry's external
// attributes and host system.
[[nodiscard]] std::uint32_t unix_permissions(std::uint32_t external_attributes,
                                             std::uint8_t host_system);

// Write options of a copy of `source`: its method and permissions, the current time.
[[nodiscard]] ZipWriteOptions copy_write_options(const ZipEntry& source);

// Writes a plain (non-ZIP64) archive into `out`, which it clears first. Each
// entry is compressed as its bytes arrive; its header is completed when the
// next entry starts or the archive is finished. After an error the writer
// refuses further work.
class ZipWriter {
 public:
  explicit ZipWriter(std::vector<std::uint8_t>& out);
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  [[nodiscard]] std::expected<void, ZipError> start_entry(std::string_view name,
                                                          const ZipWriteOptions& options);
  [[nodiscard]] std::expected<void, ZipError> write(std::span<const std::uint8_t> data);
  // Central directory and end record; no archive comment.
  [[nodiscard]] std::expected<void, ZipError> finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace valdrin::cleaners::formats
