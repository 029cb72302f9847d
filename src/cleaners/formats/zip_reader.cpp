// ZIP reader: finds the end record in the last 64 KiB, follows the ZIP64
// locator when a field is saturated, parses the central directory, and reads an
// entry through its local header. Deflate is raw zlib, method 93 is a sequence
// of Zstandard frames. An entry streams through 64 KiB buffers and may never
// pass its declared size; a whole read fills one buffer of exactly that size.
// Tested by src/cleaners/tests/formats/zip_test.cpp
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <system_error>

#include "cleaners/formats/input_file.hpp"
#include "cleaners/formats/zip.hpp"
#include "cleaners/text/path.hpp"
#include "valdrin/core/utf8.hpp"

namespace valdrin::cleaners::formats {
namespace {

// Signatures of the local header, central header, end record, ZIP64 end record and ZIP64 locator,
// compared against the first four bytes of a record as read by u32 (little-endian).
constexpr std::uint32_t sig_local = 0x04034b50;
constexpr std::uint32_t sig_central = 0x02014b50;
constexpr std::uint32_t sig_end = 0x06054b50;
constexpr std::uint32_t sig_zip64_end = 0x06064b50;
constexpr std::uint32_t sig_zip64_locator = 0x07064b50;
// Fixed parts of the records; a name, extra field and comment of variable length follow each of
// them.
constexpr std::size_t end_record_size = 22;
constexpr std::size_t central_header_size = 46;
constexpr std::size_t local_header_size = 30;
// The end record sits within its own size plus the longest comment of the end.
constexpr std::size_t end_search_span = end_record_size + 0xFFFF;
// Size of each read from the source and of each decoder output buffer, so streaming an entry holds
// only a few buffers of this size whatever the entry's size.
constexpr std::size_t stream_chunk = 64 * 1024;

// ZIP fields are little-endian: the first byte is the low one, so bytes 0x34 0x12 give 0x1234.
std::uint16_t u16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
std::uint32_t u32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint64_t u64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(u32(p)) | static_cast<std::uint64_t>(u32(p + 4)) << 32;
}

// Every error in this file is built here, so the code and the text shown to the user always travel
// together.
std::unexpected<ZipError> fail(ZipErrorCode code, std::string message) {
  return std::unexpected(ZipError{code, std::move(message)});
}
std::unexpected<ZipError> invalid(std::string_view why) {
  return fail(ZipErrorCode::not_an_archive, "invalid zip archive: " + std::string(why));
}

// Byte source over an opened file that refuses a range reaching past the end before asking the
// file.
class FileSource final : public ByteSource {
 public:
  explicit FileSource(InputFile file) : file_(std::move(file)) {}

  std::uint64_t size() const override { return file_.size(); }
  bool read_at(std::uint64_t offset, std::span<std::uint8_t> out) override {
    // Comparing the length with size minus offset, rather than adding offset and length, cannot
    // wrap for an offset near 2^64; the first test keeps the subtraction from wrapping.
    if (offset > file_.size() || out.size() > file_.size() - offset) return false;
    return file_.read_at(offset, out);
  }

 private:
  InputFile file_;
};

// Byte source over borrowed bytes; it copies out of the span and owns nothing.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  bool read_at(std::uint64_t offset, std::span<std::uint8_t> out) override {
    if (offset > bytes_.size() || out.size() > bytes_.size() - offset) return false;
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
    return true;
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

// Reads a whole range into a fresh vector, after checking the range against the file size. A
// corrupt length is therefore refused as not_an_archive before any memory is allocated, and the
// allocation can never exceed the size of the file.
std::expected<std::vector<std::uint8_t>, ZipError> read_range(ByteSource& source,
                                                              std::uint64_t offset,
                                                              std::uint64_t length) {
  if (offset > source.size() || length > source.size() - offset) {
    return invalid("a record points outside the file");
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
  // The range lies inside the file, so a failed read here is an I/O error and not a malformed
  // archive.
  if (!source.read_at(offset, bytes)) return fail(ZipErrorCode::io, "couldn't read the archive");
  return bytes;
}

// Replaces saturated central-directory fields from the ZIP64 extra field.
bool apply_zip64_extra(std::span<const std::uint8_t> extra, ZipEntry& entry, bool need_usize,
                       bool need_csize, bool need_offset) {
  // The extra field is a chain of blocks, each with a 2-byte tag, a 2-byte length and its data.
  // The walk stops at the first block tagged 0x0001.
  std::size_t pos = 0;
  while (pos + 4 <= extra.size()) {
    const std::uint16_t id = u16(&extra[pos]);
    const std::uint16_t len = u16(&extra[pos + 2]);
    pos += 4;
    // A block whose length runs past the field makes the whole field malformed.
    if (len > extra.size() - pos) return false;
    if (id == 0x0001) {
      std::size_t at = pos;
      const std::size_t stop = pos + len;
      // Each saturated field takes the next 8 bytes in the order uncompressed size, compressed
      // size, offset. A field that is not saturated has no slot, so with only the offset saturated
      // its value is the first 8 bytes.
      auto take = [&](std::uint64_t& field) {
        if (at + 8 > stop) return false;
        field = u64(&extra[at]);
        at += 8;
        return true;
      };
      if (need_usize && !take(entry.uncompressed_size)) return false;
      if (need_csize && !take(entry.compressed_size)) return false;
      if (need_offset && !take(entry.local_header_offset)) return false;
      return true;
    }
    pos += len;
  }
  // No 0x0001 block was found: that is fine only when nothing needed replacing.
  return !(need_usize || need_csize || need_offset);
}

std::unexpected<ZipError> too_long() {
  return fail(ZipErrorCode::corrupt_data, "entry data is longer than its declared size");
}
std::unexpected<ZipError> stopped() {
  return fail(ZipErrorCode::stopped, "stopped by the consumer");
}

// The compressed bytes of an entry, read from the source piece by piece.
class CompressedInput {
 public:
  // Hands out the compressed bytes of one entry in pieces of at most stream_chunk bytes, starting
  // at `offset`.
  CompressedInput(ByteSource& source, std::uint64_t offset, std::uint64_t length)
      : source_(source), offset_(offset), remaining_(length) {}
  // The next piece; empty once all is read. False when the source fails.
  [[nodiscard]] bool next(std::span<const std::uint8_t>& piece) {
    // The last piece is the remainder: 150,000 compressed bytes come as 65,536, 65,536 and 18,928.
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, buffer_.size()));
    std::span<std::uint8_t> out(buffer_.data(), n);
    if (n != 0 && !source_.read_at(offset_, out)) return false;
    offset_ += n;
    remaining_ -= n;
    // The piece points into buffer_, so it is overwritten by the next call; decoders must use up a
    // piece before asking for another.
    piece = out;
    return true;
  }
  [[nodiscard]] bool done() const { return remaining_ == 0; }

 private:
  ByteSource& source_;
  std::uint64_t offset_;
  std::uint64_t remaining_;
  std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(stream_chunk);
};

// Counts what is handed on, refuses to pass the declared size, and keeps the CRC.
class CheckedSink {
 public:
  // Wraps the caller's sink by reference, so the sink must outlive this object. `declared` is the
  // entry's declared uncompressed size.
  CheckedSink(const ZipReader::Sink& sink, std::uint64_t declared)
      : sink_(sink), declared_(declared) {}
  [[nodiscard]] std::expected<void, ZipError> put(std::span<const std::uint8_t> piece) {
    // Decoders may emit empty output on a step; such pieces are neither counted nor passed on.
    if (piece.empty()) return {};
    // produced_ never exceeds declared_, so the subtraction cannot wrap. A stream that decodes
    // past its declared size fails here, before the extra bytes reach the sink.
    if (piece.size() > declared_ - produced_) return too_long();
    produced_ += piece.size();
    // The CRC covers exactly the bytes handed on, and it is updated before the sink runs.
    crc_ = crc32_z(crc_, piece.data(), piece.size());
    if (!sink_(piece)) return stopped();
    return {};
  }
  [[nodiscard]] std::uint64_t produced() const { return produced_; }
  [[nodiscard]] std::uint32_t crc() const { return static_cast<std::uint32_t>(crc_); }

 private:
  const ZipReader::Sink& sink_;
  std::uint64_t declared_;
  std::uint64_t produced_ = 0;
  // zlib's starting CRC value.
  uLong crc_ = crc32_z(0, nullptr, 0);
};

std::unexpected<ZipError> source_failed() {
  return fail(ZipErrorCode::io, "couldn't read the archive");
}

// Stored data passes through unchanged; CheckedSink still enforces the size and computes the CRC.
std::expected<void, ZipError> copy_stored(CompressedInput& in, CheckedSink& out) {
  while (!in.done()) {
    std::span<const std::uint8_t> piece;
    if (!in.next(piece)) return source_failed();
    if (auto put = out.put(piece); !put) return put;
  }
  return {};
}

// A negative window-bits value makes zlib read raw deflate with no zlib header or trailer, which
// is how ZIP stores method 8.
std::expected<void, ZipError> inflate_raw(CompressedInput& in, CheckedSink& out) {
  z_stream zs{};
  if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) {
    return fail(ZipErrorCode::out_of_memory, "couldn't start inflating");
  }
  // The guard releases the inflate state on every return path, including the early error returns
  // below.
  struct End {
    z_stream& zs;
    ~End() { inflateEnd(&zs); }
  } end{zs};
  std::vector<std::uint8_t> buffer(stream_chunk);
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    // Only an empty input buffer is refilled, because next() overwrites the bytes zlib may still
    // be pointing at.
    if (zs.avail_in == 0 && !in.done()) {
      std::span<const std::uint8_t> piece;
      if (!in.next(piece)) return source_failed();
      zs.next_in = const_cast<Bytef*>(piece.data());
      zs.avail_in = static_cast<uInt>(piece.size());
    }
    zs.next_out = buffer.data();
    zs.avail_out = static_cast<uInt>(buffer.size());
    rc = inflate(&zs, Z_NO_FLUSH);
    if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR) {
      return fail(ZipErrorCode::corrupt_data, "invalid deflate data");
    }
    if (rc == Z_MEM_ERROR) return fail(ZipErrorCode::out_of_memory, "out of memory inflating");
    // Output is handed on after every call, so the declared-size limit stops a runaway stream
    // after at most one extra buffer.
    if (auto put = out.put({buffer.data(), buffer.size() - zs.avail_out}); !put) return put;
    // zlib reports Z_BUF_ERROR when it cannot make progress. Once every compressed byte has been
    // fed in without reaching the stream end, the data is truncated, and this also keeps the loop
    // from spinning forever.
    if (rc == Z_BUF_ERROR && zs.avail_in == 0 && in.done()) {
      return fail(ZipErrorCode::corrupt_data, "deflate data ends early");
    }
  }
  return {};
}

// Decodes method 93. ZSTD_decompressStream moves from one frame to the next by itself, so an entry
// made of several concatenated frames decodes as a single stream.
std::expected<void, ZipError> decompress_zstd(CompressedInput& in, CheckedSink& out) {
  std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> ctx(ZSTD_createDCtx(), &ZSTD_freeDCtx);
  if (!ctx) return fail(ZipErrorCode::out_of_memory, "couldn't start Zstandard decoding");
  std::vector<std::uint8_t> buffer(stream_chunk);
  auto invalid_data = [](std::size_t code) {
    return fail(ZipErrorCode::corrupt_data,
                std::string("invalid Zstandard data: ") + ZSTD_getErrorName(code));
  };
  std::size_t pending = 0;  // 0 once a frame is complete
  std::span<const std::uint8_t> piece;
  ZSTD_inBuffer input{nullptr, 0, 0};
  for (;;) {
    // A new piece is read only when the decoder has consumed the previous one, for the same
    // buffer-reuse reason as in inflate_raw.
    if (input.pos == input.size) {
      // An entry with zero compressed bytes leaves at once with nothing produced; read_chunks then
      // accepts it only if its declared size is 0.
      if (in.done()) break;
      if (!in.next(piece)) return source_failed();
      input = {piece.data(), piece.size(), 0};
    }
    ZSTD_outBuffer output{buffer.data(), buffer.size(), 0};
    pending = ZSTD_decompressStream(ctx.get(), &output, &input);
    if (ZSTD_isError(pending)) return invalid_data(pending);
    if (auto put = out.put({buffer.data(), output.pos}); !put) return put;
  }
  // Flush what the decoder still holds once all input is in.
  while (pending != 0) {
    ZSTD_outBuffer output{buffer.data(), buffer.size(), 0};
    pending = ZSTD_decompressStream(ctx.get(), &output, &input);
    if (ZSTD_isError(pending)) return invalid_data(pending);
    if (auto put = out.put({buffer.data(), output.pos}); !put) return put;
    // No output while the decoder still reports work left means the last frame is incomplete, and
    // without this check the loop would never end.
    if (output.pos == 0 && pending != 0) {
      return fail(ZipErrorCode::corrupt_data, "Zstandard data ends early");
    }
  }
  return {};
}

}  // namespace

std::expected<std::unique_ptr<ByteSource>, std::string> open_file_source(
    const std::filesystem::path& path) {
  // A path containing a NUL byte is refused with a fixed text before the file is opened.
  if (has_nul(path.native())) return std::unexpected(std::string(nul_in_path_text));
  auto file = InputFile::open(path.native());
  if (!file) return std::unexpected(file.error().text());
  return std::make_unique<FileSource>(std::move(*file));
}

std::unique_ptr<ByteSource> memory_source(std::span<const std::uint8_t> bytes) {
  return std::make_unique<MemorySource>(bytes);
}

// Builds the reader in place and fills its entry list. Any failure discards the reader together
// with the source it took over.
std::expected<ZipReader, ZipError> ZipReader::open(std::unique_ptr<ByteSource> source) {
  ZipReader reader(std::move(source));
  ByteSource& src = *reader.source_;
  const std::uint64_t file_size = src.size();
  // A file shorter than one end record cannot hold one.
  if (file_size < end_record_size) return fail(ZipErrorCode::not_an_archive, "not a zip archive");

  // Only the last end_search_span bytes are searched. For a 1,000,000-byte file the tail starts at
  // 934,443; a file of 100 bytes is searched from 0.
  const std::uint64_t tail_start = file_size - std::min<std::uint64_t>(file_size, end_search_span);
  auto tail = read_range(src, tail_start, file_size - tail_start);
  if (!tail) return std::unexpected(tail.error());

  // The last signature whose comment length reaches exactly to the end of the
  // file; failing that, the last signature at all.
  std::size_t end_at = SIZE_MAX;
  // Scans backward from the last offset at which a full 22-byte record still fits; a 22-byte tail
  // is checked only at 0. A signature-like sequence inside a comment is passed over in favour of
  // one whose comment length lands exactly on the end of the file.
  for (std::size_t i = tail->size() - end_record_size + 1; i-- > 0;) {
    if (u32(&(*tail)[i]) != sig_end) continue;
    if (end_at == SIZE_MAX) end_at = i;
    // The 16-bit comment length sits at offset 20 of the end record.
    if (i + end_record_size + u16(&(*tail)[i + 20]) == tail->size()) {
      end_at = i;
      break;
    }
  }
  if (end_at == SIZE_MAX) return fail(ZipErrorCode::not_an_archive, "not a zip archive");
  const std::uint8_t* end = &(*tail)[end_at];
  // The end record holds the total entry count at offset 10, the directory size at 12 and the
  // directory offset at 16.
  std::uint64_t entry_count = u16(end + 10);
  std::uint64_t cd_size = u32(end + 12);
  std::uint64_t cd_offset = u32(end + 16);
  const std::uint64_t end_offset = tail_start + end_at;

  // A value of all ones in any field means the true value lives in the ZIP64 end record. Its
  // 20-byte locator sits right before the end record, so an end record closer than 20 bytes to the
  // start cannot have one.
  if ((entry_count == 0xFFFF || cd_size == 0xFFFFFFFF || cd_offset == 0xFFFFFFFF) &&
      end_offset >= 20) {
    auto locator = read_range(src, end_offset - 20, 20);
    if (!locator) return std::unexpected(locator.error());
    // Without a locator signature the saturated 32-bit values are kept as they are.
    if (u32(locator->data()) == sig_zip64_locator) {
      // The locator's 64-bit field at offset 8 gives the offset of the ZIP64 end record, whose
      // fixed part is 56 bytes; read_range refuses an offset outside the file.
      auto record = read_range(src, u64(locator->data() + 8), 56);
      if (!record) return std::unexpected(record.error());
      if (u32(record->data()) != sig_zip64_end) return invalid("bad ZIP64 end record");
      // The ZIP64 end record holds the total entry count, the directory size and the directory
      // offset as 64-bit fields at offsets 32, 40 and 48.
      entry_count = u64(record->data() + 32);
      cd_size = u64(record->data() + 40);
      cd_offset = u64(record->data() + 48);
    }
  }

  if (cd_offset > file_size || cd_size > file_size - cd_offset) {
    return invalid("the central directory lies outside the file");
  }
  // Every central header takes at least 46 bytes, so a 460-byte directory holds at most 10
  // entries. This also bounds the reserve below by the file size.
  if (entry_count > cd_size / central_header_size) {
    return invalid("more entries than the central directory holds");
  }
  auto cd = read_range(src, cd_offset, cd_size);
  if (!cd) return std::unexpected(cd.error());

  reader.entries_.reserve(static_cast<std::size_t>(entry_count));
  std::size_t pos = 0;
  for (std::uint64_t n = 0; n < entry_count; ++n) {
    // Each header must fit in the directory and start with its signature. A directory shorter than
    // entry_count headers is refused rather than read past its end.
    if (pos + central_header_size > cd->size() || u32(&(*cd)[pos]) != sig_central) {
      return invalid("bad central directory header");
    }
    const std::uint8_t* h = &(*cd)[pos];
    ZipEntry entry;
    // The byte at offset 5 is the upper byte of "version made by", which names the host system.
    entry.host_system = h[5];
    entry.flags = u16(h + 8);
    entry.method = u16(h + 10);
    entry.crc32 = u32(h + 16);
    entry.compressed_size = u32(h + 20);
    entry.uncompressed_size = u32(h + 24);
    const std::size_t name_len = u16(h + 28);
    const std::size_t extra_len = u16(h + 30);
    const std::size_t comment_len = u16(h + 32);
    entry.external_attributes = u32(h + 38);
    entry.local_header_offset = u32(h + 42);
    const std::size_t record_len = central_header_size + name_len + extra_len + comment_len;
    // Name, extra field and comment must all lie inside the directory bytes that were read.
    if (record_len > cd->size() - pos) return invalid("bad central directory header");
    entry.name.assign(reinterpret_cast<const char*>(h + central_header_size), name_len);
    // Any of the three 32-bit fields that is all ones must be replaced from the ZIP64 extra field.
    const bool need_usize = entry.uncompressed_size == 0xFFFFFFFF;
    const bool need_csize = entry.compressed_size == 0xFFFFFFFF;
    const bool need_offset = entry.local_header_offset == 0xFFFFFFFF;
    if (need_usize || need_csize || need_offset) {
      std::span<const std::uint8_t> extra(h + central_header_size + name_len, extra_len);
      if (!apply_zip64_extra(extra, entry, need_usize, need_csize, need_offset)) {
        return invalid("bad ZIP64 extra field");
      }
    }
    reader.entries_.push_back(std::move(entry));
    pos += record_len;
  }
  return reader;
}

// Refuses the entry for a bad index, encryption, an unsupported method or a declared size over the
// limit, without touching the source.
std::expected<void, ZipError> ZipReader::check(std::size_t index) const {
  if (index >= entries_.size()) {
    return fail(ZipErrorCode::bad_state, "no entry " + std::to_string(index));
  }
  const ZipEntry& entry = entries_[index];
  // Bit 0 of the general-purpose flags marks an encrypted entry.
  if ((entry.flags & 0x0001) != 0) {
    return fail(ZipErrorCode::encrypted,
                "entry \"" + core::quoted_bytes(entry.name) + "\" is encrypted");
  }
  if (entry.method != zip_method_stored && entry.method != zip_method_deflate &&
      entry.method != zip_method_zstd) {
    return fail(ZipErrorCode::unsupported,
                "unsupported compression method " + std::to_string(entry.method));
  }
  if (entry.uncompressed_size > zip_max_entry_size) {
    return fail(ZipErrorCode::too_large, "entry \"" + core::quoted_bytes(entry.name) +
                                             "\" inflates to " +
                                             std::to_string(entry.uncompressed_size) +
                                             " bytes, more than the 2 GiB an entry may hold");
  }
  return {};
}

// Decodes one entry and passes its bytes to the sink. The checks from check() run first, so an
// encrypted or oversized entry reads nothing from the source.
std::expected<void, ZipError> ZipReader::read_chunks(std::size_t index, const Sink& sink) {
  if (auto readable = check(index); !readable) return readable;
  const ZipEntry& entry = entries_[index];
  auto header = read_range(*source_, entry.local_header_offset, local_header_size);
  if (!header) return std::unexpected(header.error());
  if (u32(header->data()) != sig_local) return invalid("bad local file header");
  // The data starts after the local header's own name and extra lengths, at offsets 26 and 28,
  // which may differ from the central directory's; this is why the local header is read at all.
  const std::uint64_t data_offset = entry.local_header_offset + local_header_size +
                                    u16(header->data() + 26) + u16(header->data() + 28);
  // The whole compressed range must lie inside the source before any decoding starts.
  if (data_offset > source_->size() || entry.compressed_size > source_->size() - data_offset) {
    return invalid("a record points outside the file");
  }
  // A stored entry's data is its content, so the two sizes must be equal.
  if (entry.method == zip_method_stored && entry.compressed_size != entry.uncompressed_size) {
    return fail(ZipErrorCode::corrupt_data, "stored entry sizes differ");
  }

  CompressedInput input(*source_, data_offset, entry.compressed_size);
  CheckedSink output(sink, entry.uncompressed_size);
  std::expected<void, ZipError> decoded;
  switch (entry.method) {
    case zip_method_stored:
      decoded = copy_stored(input, output);
      break;
    case zip_method_deflate:
      decoded = inflate_raw(input, output);
      break;
    // check() has already limited the method to the three known values, so anything reaching here
    // is Zstandard.
    default:
      decoded = decompress_zstd(input, output);
      break;
  }
  if (!decoded) return decoded;
  // CheckedSink only catches output that is too long; output that is too short is caught here,
  // after the decoder has finished.
  if (output.produced() != entry.uncompressed_size) {
    return fail(ZipErrorCode::corrupt_data, "entry data is shorter than its declared size");
  }
  // A CRC mismatch is reported only after every byte has reached the sink, which is why a
  // streaming consumer must discard what it received when this fails.
  if (output.crc() != entry.crc32) return fail(ZipErrorCode::invalid_checksum, "Invalid checksum");
  return {};
}

// Caps how much memory a whole read reserves up front. Returns 0 for an index out of range.
std::uint64_t ZipReader::producible_size(std::size_t index) const {
  if (index >= entries_.size()) return 0;
  const ZipEntry& entry = entries_[index];
  // Deflate gives at most 258 bytes per 2 bits of input (1032 per byte);
  // Zstandard at most one 128 KiB block per four bytes (an RLE block).
  std::uint64_t per_byte = 1;
  if (entry.method == zip_method_deflate) per_byte = 1032;
  if (entry.method == zip_method_zstd) per_byte = 32768;
  // Compressed bytes cannot exceed the source, so the smaller of the two is used.
  const std::uint64_t room =
      source_->size() > entry.compressed_size ? entry.compressed_size : source_->size();
  // The limit is compared with max divided by per_byte, which avoids overflowing the
  // multiplication. A deflate entry with 1,000 compressed bytes and a declared 4 GiB gets
  // 1,032,000.
  const std::uint64_t bound =
      room > zip_max_entry_size / per_byte ? zip_max_entry_size : room * per_byte;
  return std::min({entry.uncompressed_size, bound, zip_max_entry_size});
}

// Shared by read and read_text; Buffer is a vector of bytes or a string, and both grow by insert.
template <class Buffer>
std::expected<Buffer, ZipError> ZipReader::read_into(std::size_t index) {
  Buffer data;
  // The declared size bounds what the read hands on, so the buffer never
  // grows past it, and it is reserved only up to what the compressed bytes
  // can give: an entry that claims gigabytes from a few bytes reserves
  // little. Pages are only touched as the data arrives.
  try {
    // A reserve the allocator cannot meet throws bad_alloc, which is reported as out_of_memory
    // naming the entry.
    data.reserve(static_cast<std::size_t>(producible_size(index)));
  } catch (const std::bad_alloc&) {
    return fail(ZipErrorCode::out_of_memory,
                "not enough memory for entry \"" + core::quoted_bytes(entries_[index].name) +
                    "\" (" + std::to_string(entries_[index].uncompressed_size) + " bytes)");
  }
  auto read = read_chunks(index, [&](std::span<const std::uint8_t> piece) {
    data.insert(data.end(), piece.begin(), piece.end());
    return true;
  });
  // On any error the partly filled buffer is dropped, and only the error is returned.
  if (!read) return std::unexpected(read.error());
  return data;
}

std::expected<std::vector<std::uint8_t>, ZipError> ZipReader::read(std::size_t index) {
  return read_into<std::vector<std::uint8_t>>(index);
}

std::expected<std::string, ZipError> ZipReader::read_text(std::size_t index) {
  return read_into<std::string>(index);
}

}  // namespace valdrin::cleaners::formats
