// ZIP writer: each entry's local header is written with blank sizes, its data
// is compressed straight into the buffer (raw deflate at level 6, Zstandard at
// level 3), and the header is patched when the entry ends. No ZIP64, no extra
// fields, no data descriptors, no comment. Also the write-option rules for
// copies of entries (permissions, MS-DOS time).
// Tested by src/cleaners/tests/formats/zip_test.cpp
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <chrono>
#include <unordered_set>

#include "cleaners/formats/zip.hpp"
#include "valdrin/core/utf8.hpp"

namespace valdrin::cleaners::formats {
namespace {

// Levels used for every deflate and Zstandard entry.
constexpr int deflate_default_level = 6;
constexpr int zstd_default_level = 3;
// 0xFFFFFFFF itself would announce ZIP64 values to a reader.
constexpr std::uint64_t max_plain_size = 0xFFFFFFFE;
// The end record counts entries in 16-bit fields.
constexpr std::size_t max_plain_entries = 0xFFFF;
// The Unix regular-file type bits, added to every entry's mode in the upper half of the external
// attributes.
constexpr std::uint32_t regular_file_bits = 0100000;
// Upper byte: the Unix host system, so readers take the upper half of the external attributes as a
// Unix mode; lower byte: 63.
constexpr std::uint16_t made_by = (zip_host_unix << 8) | 63;
// General-purpose flag bit 11 marks a name as UTF-8.
constexpr std::uint16_t flag_utf8 = 1u << 11;
// Each compressor step grows the output by this much and then trims off what was not used.
constexpr std::size_t out_chunk = 256 * 1024;

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, static_cast<std::uint16_t>(v));
  put16(out, static_cast<std::uint16_t>(v >> 16));
}
// Overwrites 4 bytes that were already written, little-endian; `at` must lie at least 4 bytes
// before the end.
void patch32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::unexpected<ZipError> fail(ZipErrorCode code, std::string message) {
  return std::unexpected(ZipError{code, std::move(message)});
}

// Non-ASCII names are marked as UTF-8 only when they are; a name in an old
// code page keeps the meaning a reader gives an unmarked name.
bool needs_utf8_flag(std::string_view s) {
  const bool non_ascii =
      std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  return non_ascii && core::is_valid_utf8(s);
}

// Days since 1970-01-01 to a civil date (Howard Hinnant's algorithm).
void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  // Shifting the epoch to 0000-03-01 places the leap day at the end of each counted year, and
  // 146,097 is the number of days in a 400-year era. For z = 0: era 4, doe 135,080, yoe 369, doy
  // 306, mp 10, which gives day 1 of month 1, and since m ≤ 2 the year becomes 1970.
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
}

// What the central directory needs about each entry. The sizes and offset are 32-bit because the
// writer never produces ZIP64.
struct CentralRecord {
  std::string name;
  std::uint16_t flags;
  std::uint16_t method;
  std::uint16_t version_needed;
  std::uint16_t time;
  std::uint16_t date;
  std::uint32_t crc;
  std::uint32_t compressed;
  std::uint32_t uncompressed;
  std::uint32_t external;
  std::uint32_t offset;
};

}  // namespace

DosDateTime dos_date_time_from_unix(std::int64_t seconds) {
  // Rounds toward negative infinity so the time of day is never negative. Seconds = −1 gives day
  // −1 with rest 86,399, which is 23:59:59 on 1969-12-31.
  const std::int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  const std::int64_t rest = seconds - days * 86400;
  std::int64_t year = 0;
  unsigned month = 0;
  unsigned day = 0;
  civil_from_days(days, year, month, day);
  // Years that MS-DOS fields cannot hold (a 7-bit offset from 1980) fall back to the default
  // 1980-01-01 00:00:00.
  if (year < 1980 || year > 2107) return {};
  const auto hour = static_cast<unsigned>(rest / 3600);
  const auto minute = static_cast<unsigned>(rest % 3600 / 60);
  const auto second = static_cast<unsigned>(rest % 60);
  // Seconds are stored halved, in 5 bits. 12:34:56 packs as 12 << 11 | 34 << 5 | 28; 2000-01-01
  // packs as 20 << 9 | 1 << 5 | 1.
  return {static_cast<std::uint16_t>(hour << 11 | minute << 5 | second / 2),
          static_cast<std::uint16_t>(static_cast<unsigned>(year - 1980) << 9 | month << 5 | day)};
}

DosDateTime dos_date_time_now() {
  const auto now = std::chrono::system_clock::now();
  return dos_date_time_from_unix(
      std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count());
}

std::uint32_t unix_permissions(std::uint32_t external_attributes, std::uint8_t host_system) {
  // Attributes of all zeros carry no information, so the usual file mode is used.
  if (external_attributes == 0) return 0644;
  // A nonzero upper half is read as a Unix mode, and only its permission bits are kept: 0100755
  // gives 0755.
  if ((external_attributes >> 16) != 0) return (external_attributes >> 16) & 0777;
  switch (host_system) {
    case zip_host_ms_dos: {
      // MS-DOS attributes: bit 0x10 marks a directory and gets 0775; bit 0x01 marks read-only and
      // removes all write bits, so a read-only file gets 0664 & ~0222 = 0444.
      std::uint32_t mode = (external_attributes & 0x10) != 0 ? 0775 : 0664;
      if ((external_attributes & 0x01) != 0) mode &= ~std::uint32_t{0222};
      return mode;
    }
    case zip_host_unix:
      return 0;
    default:
      return 0644;
  }
}

// Keeps the source entry's method, so writing a copy fails with unsupported if that method is not
// one of the three the writer handles.
ZipWriteOptions copy_write_options(const ZipEntry& source) {
  const DosDateTime now = dos_date_time_now();
  return {source.method, now.time, now.date,
          unix_permissions(source.external_attributes, source.host_system)};
}

// State of the archive being written. header_at and data_at locate the open entry's local header
// and data in `out`, so the header can be patched once the compressed size is known. One deflate
// stream and one Zstandard context are reused across entries.
struct ZipWriter::Impl {
  std::vector<std::uint8_t>& out;
  std::vector<CentralRecord> records;
  std::unordered_set<std::string> names;
  bool in_entry = false;
  bool failed = false;
  bool finished = false;
  std::size_t header_at = 0;
  std::size_t data_at = 0;
  std::uint64_t uncompressed = 0;
  std::uint32_t crc = 0;
  z_stream zs{};
  // Set only after deflateInit2 succeeds, so the destructor ends the stream only if it was
  // started; ZSTD_freeCCtx accepts null.
  bool zs_live = false;
  ZSTD_CCtx* zstd = nullptr;

  explicit Impl(std::vector<std::uint8_t>& o) : out(o) {}
  ~Impl() {
    if (zs_live) deflateEnd(&zs);
    ZSTD_freeCCtx(zstd);
  }

  // Marks the writer as failed, so every later call returns bad_state.
  std::expected<void, ZipError> poison(ZipError error) {
    failed = true;
    return std::unexpected(std::move(error));
  }

  // Runs the entry's compressor over `data`; `last` ends the stream.
  std::expected<void, ZipError> compress(std::span<const std::uint8_t> data, bool last) {
    // Compressed bytes go straight into `out` after the open entry's local header.
    CentralRecord& rec = records.back();
    if (rec.method == zip_method_stored) {
      out.insert(out.end(), data.begin(), data.end());
      return {};
    }
    if (rec.method == zip_method_deflate) {
      zs.next_in = const_cast<Bytef*>(data.data());
      std::size_t remaining = data.size();
      for (;;) {
        if (zs.avail_in == 0 && remaining > 0) {
          // avail_in is a 32-bit uInt, so input is fed to zlib in steps of at most 1 GiB.
          const auto step = static_cast<uInt>(std::min<std::size_t>(remaining, 1u << 30));
          zs.avail_in = step;
          remaining -= step;
        }
        const std::size_t used = out.size();
        out.resize(used + out_chunk);
        zs.next_out = out.data() + used;
        zs.avail_out = static_cast<uInt>(out_chunk);
        // Z_FINISH is requested only when the stream is ending and every step of input has been
        // handed over.
        const int flush = last && remaining == 0 ? Z_FINISH : Z_NO_FLUSH;
        const int rc = deflate(&zs, flush);
        out.resize(out.size() - zs.avail_out);
        if (rc == Z_STREAM_ERROR) {
          return poison({ZipErrorCode::corrupt_data, "deflate failed"});
        }
        // When finishing, the loop runs until zlib reports the end of the stream; otherwise it
        // stops once all input has been taken in, and anything zlib still buffers comes out on a
        // later call.
        if (flush == Z_FINISH ? rc == Z_STREAM_END : (zs.avail_in == 0 && remaining == 0)) break;
      }
      return {};
    }
    ZSTD_inBuffer input{data.data(), data.size(), 0};
    for (;;) {
      const std::size_t used = out.size();
      out.resize(used + out_chunk);
      ZSTD_outBuffer output{out.data() + used, out_chunk, 0};
      const std::size_t left =
          ZSTD_compressStream2(zstd, &output, &input, last ? ZSTD_e_end : ZSTD_e_continue);
      out.resize(used + output.pos);
      if (ZSTD_isError(left)) {
        return poison({ZipErrorCode::corrupt_data,
                       std::string("Zstandard compression failed: ") + ZSTD_getErrorName(left)});
      }
      // ZSTD_e_end must be repeated until it reports nothing left to flush; with ZSTD_e_continue
      // the loop stops once the input is consumed.
      if (last ? left == 0 : input.pos == input.size) break;
    }
    return {};
  }

  // Flushes the compressor, then fills in the CRC and sizes. In the local header these sit at
  // offsets 14, 18 and 22, after the signature, version, flags, method, time and date.
  std::expected<void, ZipError> end_entry() {
    if (!in_entry) return {};
    // Cleared before compressing, so a second call after a failure does nothing.
    in_entry = false;
    if (auto done = compress({}, true); !done) return done;
    CentralRecord& rec = records.back();
    const std::uint64_t compressed = out.size() - data_at;
    // The entry's compressed size must fit the 32-bit field without using the ZIP64 marker value.
    if (compressed > max_plain_size) {
      return poison(
          {ZipErrorCode::too_large, "entry \"" + core::quoted_bytes(rec.name) + "\" is too large"});
    }
    rec.crc = crc;
    rec.compressed = static_cast<std::uint32_t>(compressed);
    // write() already keeps the uncompressed total at or below max_plain_size, so this cast loses
    // nothing.
    rec.uncompressed = static_cast<std::uint32_t>(uncompressed);
    patch32(out, header_at + 14, rec.crc);
    patch32(out, header_at + 18, rec.compressed);
    patch32(out, header_at + 22, rec.uncompressed);
    return {};
  }
};

ZipWriter::ZipWriter(std::vector<std::uint8_t>& out) : impl_(std::make_unique<Impl>(out)) {
  // The output vector is emptied so that header offsets count from the start of the archive.
  out.clear();
}
ZipWriter::~ZipWriter() = default;

std::expected<void, ZipError> ZipWriter::start_entry(std::string_view name,
                                                     const ZipWriteOptions& options) {
  Impl& s = *impl_;
  if (s.failed || s.finished) return fail(ZipErrorCode::bad_state, "the archive is closed");
  // Starting a new entry closes the previous one.
  if (auto done = s.end_entry(); !done) return done;
  if (options.method != zip_method_stored && options.method != zip_method_deflate &&
      options.method != zip_method_zstd) {
    return s.poison(
        {ZipErrorCode::unsupported,
         "compression method " + std::to_string(options.method) + " cannot be written"});
  }
  if (name.size() > 0xFFFF) {
    return s.poison({ZipErrorCode::too_large, "entry name is too long"});
  }
  // The name is recorded before the checks below; if any of them fails, the writer is poisoned, so
  // the stale record does no harm.
  if (!s.names.emplace(name).second) {
    return s.poison({ZipErrorCode::duplicate_name,
                     "duplicate entry name \"" + core::quoted_bytes(name) + "\""});
  }
  if (s.records.size() >= max_plain_entries) {
    return s.poison({ZipErrorCode::too_large, "too many entries for a plain zip archive"});
  }
  // The new entry's offset must fit the 32-bit offset field.
  if (s.out.size() > max_plain_size) {
    return s.poison({ZipErrorCode::too_large, "the archive is too large for a plain zip archive"});
  }

  if (options.method == zip_method_deflate) {
    // A stream from an earlier deflate entry is reset rather than created again.
    if (s.zs_live) {
      deflateReset(&s.zs);
    } else {
      if (deflateInit2(&s.zs, deflate_default_level, Z_DEFLATED, -MAX_WBITS, 8,
                       Z_DEFAULT_STRATEGY) != Z_OK) {
        return s.poison({ZipErrorCode::corrupt_data, "couldn't start deflate"});
      }
      s.zs_live = true;
    }
  } else if (options.method == zip_method_zstd) {
    if (s.zstd == nullptr) s.zstd = ZSTD_createCCtx();
    // The reset clears any earlier entry's parameters, so the level is set again for every entry.
    if (s.zstd == nullptr ||
        ZSTD_isError(ZSTD_CCtx_reset(s.zstd, ZSTD_reset_session_and_parameters)) ||
        ZSTD_isError(ZSTD_CCtx_setParameter(s.zstd, ZSTD_c_compressionLevel, zstd_default_level))) {
      return s.poison({ZipErrorCode::corrupt_data, "couldn't start Zstandard compression"});
    }
  }

  CentralRecord rec{};
  rec.name = std::string(name);
  rec.flags = needs_utf8_flag(name) ? flag_utf8 : 0;
  rec.method = options.method;
  // Version needed to extract: 63 for Zstandard entries, 20 for the others.
  rec.version_needed = options.method == zip_method_zstd ? 63 : 20;
  rec.time = options.dos_time;
  rec.date = options.dos_date;
  // The Unix mode goes in the upper half: 0644 becomes 0100644, shifted left by 16.
  rec.external = (options.unix_permissions | regular_file_bits) << 16;
  // Checked against max_plain_size above, so it fits in 32 bits.
  rec.offset = static_cast<std::uint32_t>(s.out.size());

  s.header_at = s.out.size();
  put32(s.out, 0x04034b50);
  put16(s.out, rec.version_needed);
  put16(s.out, rec.flags);
  put16(s.out, rec.method);
  put16(s.out, rec.time);
  put16(s.out, rec.date);
  put32(s.out, 0);  // CRC-32 and sizes are patched when the entry ends
  put32(s.out, 0);
  put32(s.out, 0);
  put16(s.out, static_cast<std::uint16_t>(name.size()));
  // Extra-field length: the writer never writes extra fields.
  put16(s.out, 0);
  s.out.insert(s.out.end(), name.begin(), name.end());
  s.data_at = s.out.size();
  s.records.push_back(std::move(rec));
  // Running totals for the entry just opened; end_entry reads them.
  s.uncompressed = 0;
  s.crc = 0;
  s.in_entry = true;
  return {};
}

std::expected<void, ZipError> ZipWriter::write(std::span<const std::uint8_t> data) {
  Impl& s = *impl_;
  if (s.failed || s.finished || !s.in_entry) {
    return fail(ZipErrorCode::bad_state, "no entry is open for writing");
  }
  // Written as a subtraction so the sum cannot overflow; an entry whose total would exceed
  // max_plain_size is refused before anything is compressed.
  if (data.size() > max_plain_size - s.uncompressed) {
    return s.poison({ZipErrorCode::too_large,
                     "entry \"" + core::quoted_bytes(s.records.back().name) + "\" is too large"});
  }
  s.uncompressed += data.size();
  // The CRC covers the uncompressed bytes as the caller supplies them.
  s.crc = static_cast<std::uint32_t>(crc32_z(s.crc, data.data(), data.size()));
  return s.compress(data, false);
}

std::expected<void, ZipError> ZipWriter::finish() {
  Impl& s = *impl_;
  if (s.failed || s.finished) return fail(ZipErrorCode::bad_state, "the archive is closed");
  // The last entry is completed first, so its compressed size counts toward the directory offset.
  if (auto done = s.end_entry(); !done) return done;
  const std::uint64_t cd_offset = s.out.size();
  // The directory offset must fit the end record's 32-bit field.
  if (cd_offset > max_plain_size) {
    return s.poison({ZipErrorCode::too_large, "the archive is too large for a plain zip archive"});
  }
  // One central header per entry, in the order the entries were written.
  for (const CentralRecord& rec : s.records) {
    put32(s.out, 0x02014b50);
    put16(s.out, made_by);
    put16(s.out, rec.version_needed);
    put16(s.out, rec.flags);
    put16(s.out, rec.method);
    put16(s.out, rec.time);
    put16(s.out, rec.date);
    put32(s.out, rec.crc);
    put32(s.out, rec.compressed);
    put32(s.out, rec.uncompressed);
    put16(s.out, static_cast<std::uint16_t>(rec.name.size()));
    put16(s.out, 0);  // extra
    put16(s.out, 0);  // comment
    put16(s.out, 0);  // disk
    put16(s.out, 0);  // internal attributes
    put32(s.out, rec.external);
    put32(s.out, rec.offset);
    s.out.insert(s.out.end(), rec.name.begin(), rec.name.end());
  }
  const std::uint64_t cd_size = s.out.size() - cd_offset;
  // The directory size must fit the end record's 32-bit field.
  if (cd_size > max_plain_size) {
    return s.poison({ZipErrorCode::too_large, "the archive is too large for a plain zip archive"});
  }
  put32(s.out, 0x06054b50);
  // The disk number and the number of the disk holding the directory are both 0.
  put16(s.out, 0);
  put16(s.out, 0);
  // The entry count on this disk and the total count are equal; start_entry keeps both below
  // 0xFFFF.
  put16(s.out, static_cast<std::uint16_t>(s.records.size()));
  put16(s.out, static_cast<std::uint16_t>(s.records.size()));
  put32(s.out, static_cast<std::uint32_t>(cd_size));
  put32(s.out, static_cast<std::uint32_t>(cd_offset));
  // Comment length: no archive comment.
  put16(s.out, 0);
  // Once finished, every further call returns bad_state.
  s.finished = true;
  return {};
}

}  // namespace valdrin::cleaners::formats
