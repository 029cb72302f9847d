// The ZIP reader and writer: round trips per method, the recorded write
// options, the permission and time rules, and damaged or unsupported archives.
#include <gtest/gtest.h>
#include <zlib.h>
#include <zstd.h>

#include <functional>
#include <random>

#include "cleaners/formats/zip.hpp"
#include "cleaners/tests/office/test_support.hpp"

namespace valdrin::cleaners::formats {
namespace {

using testing::central_header_at;
using testing::le32;
using testing::make_zip;
using testing::put_le16;
using testing::put_le32;
using testing::read_zip;

std::string mixed_content(std::size_t size) {
  std::mt19937 gen(7);
  std::string s;
  s.reserve(size);
  while (s.size() < size) {
    s += "<row r=\"" + std::to_string(gen() % 1000) + "\">";
    s.push_back(static_cast<char>(gen() & 0xFF));
  }
  s.resize(size);
  return s;
}

TEST(ZipRoundTrip, EveryMethodGivesBackItsBytesAndRecordsTheWriteOptions) {
  const std::string big = mixed_content(3 * 1024 * 1024 + 17);
  const std::vector<testing::FixtureEntry> entries = {
      {"stored.txt", "plain bytes", zip_method_stored, 0600},
      {"deflated.xml", big, zip_method_deflate, 0644},
      {"zstd.xml", big, zip_method_zstd, 0755},
      {"empty/", "", zip_method_deflate, 0755},
      {"empty-zstd", "", zip_method_zstd, 0644},
      {"n\xC3\xA4me.txt", "non-ASCII name", zip_method_stored, 0644},
      {"n\x84me.txt", "code-page name", zip_method_stored, 0644},
      {"n\xE0\x80\x80me.txt", "overlong form", zip_method_stored, 0644},
      {"n\xED\xA0\x80me.txt", "surrogate", zip_method_stored, 0644},
  };
  const auto archive = make_zip(entries);
  const auto read = read_zip(archive);
  ASSERT_EQ(read.size(), entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(entries[i].name);
    EXPECT_EQ(read[i].entry.name, entries[i].name);
    EXPECT_EQ(read[i].content, entries[i].content);
    EXPECT_EQ(read[i].entry.method, entries[i].method);
    EXPECT_EQ(read[i].entry.host_system, zip_host_unix);
    EXPECT_EQ(read[i].entry.external_attributes, (entries[i].permissions | 0100000) << 16);
    EXPECT_EQ(read[i].entry.flags & 0x0800, i == 5 ? 0x0800 : 0) << "only UTF-8 names are marked";
  }
  // No extra fields, no comments, and the zstd entry holds a Zstandard frame.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::size_t at = central_header_at(archive, i);
    EXPECT_EQ(archive[at + 30] | archive[at + 31] << 8, 0);
    EXPECT_EQ(archive[at + 32] | archive[at + 33] << 8, 0);
  }
  EXPECT_EQ(archive[archive.size() - 2] | archive[archive.size() - 1] << 8, 0);
  const std::size_t zstd_local = le32(archive, central_header_at(archive, 2) + 42);
  EXPECT_EQ(le32(archive, zstd_local + 30 + 8), 0xFD2FB528u);
}

TEST(ZipRoundTrip, DeflateIsAtTheDefaultLevel) {
  const std::string text = mixed_content(200000);
  const auto read_back = make_zip({{"a", text, zip_method_deflate}});
  // zlib's own raw deflate at level 6 gives the same bytes.
  z_stream zs{};
  ASSERT_EQ(deflateInit2(&zs, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::vector<std::uint8_t> expected(deflateBound(&zs, text.size()));
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  zs.avail_in = static_cast<uInt>(text.size());
  zs.next_out = expected.data();
  zs.avail_out = static_cast<uInt>(expected.size());
  ASSERT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  expected.resize(zs.total_out);
  deflateEnd(&zs);
  const std::size_t data_at = 30 + 1;
  ASSERT_EQ(le32(read_back, 18), expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), read_back.begin() + data_at));
}

TEST(ZipWriteOptions, DosTimeIsUtcAndFallsBackOutside1980To2107) {
  struct Case {
    std::int64_t seconds;
    std::uint16_t date;
    std::uint16_t time;
  };
  const Case cases[] = {
      {315532800, 0x21, 0},                                                  // 1980-01-01 00:00:00
      {315532799, 0x21, 0},                                                  // 1979-12-31 23:59:59
      {1709214330, (44 << 9) | (2 << 5) | 29, (13 << 11) | (45 << 5) | 15},  // 2024-02-29 13:45:30
      {4354819199, (127 << 9) | (12 << 5) | 31,
       (23 << 11) | (59 << 5) | 29},  // 2107-12-31 23:59:59
      {4354819200, 0x21, 0},          // 2108-01-01
      {-1, 0x21, 0},
  };
  for (const Case& c : cases) {
    const DosDateTime t = dos_date_time_from_unix(c.seconds);
    EXPECT_EQ(t.date, c.date) << c.seconds;
    EXPECT_EQ(t.time, c.time) << c.seconds;
  }
}

TEST(ZipWriteOptions, PermissionsFollowExternalAttributesAndHost) {
  struct Case {
    std::uint32_t external;
    std::uint8_t host;
    std::uint32_t mode;
  };
  const Case cases[] = {
      {0, zip_host_unix, 0644},
      {0, zip_host_ms_dos, 0644},
      {0100755u << 16, zip_host_unix, 0755},
      {(0100644u << 16) | 0x20, zip_host_ms_dos, 0644},  // upper bits win over the host
      {0040777u << 16, 11, 0777},
      {0x20, zip_host_ms_dos, 0664},
      {0x10, zip_host_ms_dos, 0775},
      {0x01, zip_host_ms_dos, 0444},
      {0x11, zip_host_ms_dos, 0555},
      {0x20, zip_host_unix, 0},
      {0x20, 10, 0644},  // NTFS
  };
  for (const Case& c : cases) {
    EXPECT_EQ(unix_permissions(c.external, c.host), c.mode)
        << std::oct << c.external << " host " << int{c.host};
  }
}

TEST(ZipWriter, RefusesWhatItCannotWrite) {
  std::vector<std::uint8_t> out;
  {
    ZipWriter writer(out);
    ASSERT_TRUE(writer.start_entry("a", {}));
    auto dup = writer.start_entry("a", {});
    ASSERT_FALSE(dup);
    EXPECT_EQ(dup.error().code, ZipErrorCode::duplicate_name);
    EXPECT_EQ(dup.error().text(), "duplicate entry name \"a\"");
    EXPECT_FALSE(writer.finish()) << "a failed writer refuses further work";
  }
  {
    // A name is quoted with its control bytes escaped.
    ZipWriter writer(out);
    const std::string name("a\0\x01", 3);
    ASSERT_TRUE(writer.start_entry(name, {}));
    auto dup = writer.start_entry(name, {});
    ASSERT_FALSE(dup);
    EXPECT_EQ(dup.error().text(), "duplicate entry name \"a\\0\\x01\"");
  }
  {
    ZipWriter writer(out);
    ZipWriteOptions bzip2;
    bzip2.method = 12;
    auto started = writer.start_entry("a", bzip2);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().text(), "compression method 12 cannot be written");
  }
  {
    ZipWriter writer(out);
    auto written = writer.write(std::vector<std::uint8_t>{1});
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().code, ZipErrorCode::bad_state);
  }
  {
    ZipWriter writer(out);
    ASSERT_TRUE(writer.finish());
    EXPECT_EQ(out.size(), 22u) << "an empty archive is one end record";
    EXPECT_EQ(read_zip(out).size(), 0u);
  }
}

// Archives damaged in one field each.
TEST(ZipReader, ReportsDamagedAndUnsupportedArchives) {
  const auto good = make_zip({{"a.xml", std::string(5000, 'x'), zip_method_deflate},
                              {"b.xml", "stored text", zip_method_stored},
                              {"c.xml", std::string(5000, 'z'), zip_method_zstd}});
  const std::size_t cd_a = central_header_at(good, 0);
  const std::size_t cd_b = central_header_at(good, 1);
  const std::size_t cd_c = central_header_at(good, 2);
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> damage;
    std::size_t entry;
    ZipErrorCode code;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"CRC of a deflated entry", [&](auto& b) { b[cd_a + 16] ^= 1; }, 0,
       ZipErrorCode::invalid_checksum, "Invalid checksum"},
      {"CRC of a stored entry", [&](auto& b) { b[cd_b + 16] ^= 1; }, 1,
       ZipErrorCode::invalid_checksum, "Invalid checksum"},
      {"CRC of a zstd entry", [&](auto& b) { b[cd_c + 16] ^= 1; }, 2,
       ZipErrorCode::invalid_checksum, "Invalid checksum"},
      {"encrypted flag", [&](auto& b) { b[cd_a + 8] |= 1; }, 0, ZipErrorCode::encrypted,
       "entry \"a.xml\" is encrypted"},
      {"bzip2 method", [&](auto& b) { put_le16(b, cd_a + 10, 12); }, 0, ZipErrorCode::unsupported,
       "unsupported compression method 12"},
      {"declared size too small", [&](auto& b) { put_le32(b, cd_a + 24, 4000); }, 0,
       ZipErrorCode::corrupt_data, "entry data is longer than its declared size"},
      {"declared size too large", [&](auto& b) { put_le32(b, cd_a + 24, 100000); }, 0,
       ZipErrorCode::corrupt_data, "entry data is shorter than its declared size"},
      {"declared zstd size too large", [&](auto& b) { put_le32(b, cd_c + 24, 100000); }, 2,
       ZipErrorCode::corrupt_data, "entry data is shorter than its declared size"},
      {"declared size past the limit", [&](auto& b) { put_le32(b, cd_a + 24, 0x80000001); }, 0,
       ZipErrorCode::too_large,
       "entry \"a.xml\" inflates to 2147483649 bytes, more than the 2 GiB an entry may hold"},
      {"compressed size past the end", [&](auto& b) { put_le32(b, cd_a + 20, 0x7FFFFFFF); }, 0,
       ZipErrorCode::not_an_archive, "invalid zip archive: a record points outside the file"},
      {"truncated deflate", [&](auto& b) { put_le32(b, cd_a + 20, 5); }, 0,
       ZipErrorCode::corrupt_data, "deflate data ends early"},
      {"stored sizes differ", [&](auto& b) { put_le32(b, cd_b + 24, 3); }, 1,
       ZipErrorCode::corrupt_data, "stored entry sizes differ"},
      {"local header offset", [&](auto& b) { put_le32(b, cd_b + 42, 3); }, 1,
       ZipErrorCode::not_an_archive, "invalid zip archive: bad local file header"},
      {"deflate garbage",
       [&](auto& b) {
         b[le32(b, cd_a + 42) + 30 + 5] = 0xFF;
         b[le32(b, cd_a + 42) + 30] = 0xFF;
       },
       0, ZipErrorCode::corrupt_data, "invalid deflate data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto bytes = good;
    c.damage(bytes);
    auto reader = ZipReader::open(memory_source(bytes));
    ASSERT_TRUE(reader);
    auto data = reader->read(c.entry);
    ASSERT_FALSE(data);
    EXPECT_EQ(data.error().code, c.code);
    EXPECT_EQ(data.error().text(), c.text);
  }
}

TEST(ZipReader, RejectsWhatIsNoArchive) {
  const auto good = make_zip({{"a", "x", zip_method_stored}});
  const std::size_t end = good.size() - 22;
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::string text;
  };
  auto patched = [&](std::size_t at, std::uint32_t v) {
    auto b = good;
    put_le32(b, at, v);
    return b;
  };
  auto patched16 = [&](std::size_t at, std::uint16_t v) {
    auto b = good;
    put_le16(b, at, v);
    return b;
  };
  const std::string text = "just some text\n";
  const std::vector<Case> cases = {
      {"empty file", {}, "not a zip archive"},
      {"a text file", std::vector<std::uint8_t>(text.begin(), text.end()), "not a zip archive"},
      {"directory offset past the end", patched(end + 16, 0x00FFFFFF),
       "invalid zip archive: the central directory lies outside the file"},
      {"more entries than fit", patched16(end + 10, 500),
       "invalid zip archive: more entries than the central directory holds"},
      {"bad central signature", patched(le32(good, end + 16), 0x12345678),
       "invalid zip archive: bad central directory header"},
  };
  for (const Case& c : cases) {
    auto reader = ZipReader::open(memory_source(c.bytes));
    ASSERT_FALSE(reader) << c.what;
    EXPECT_EQ(reader.error().text(), c.text) << c.what;
  }
}

TEST(ZipReader, FindsTheEndRecordBehindACommentThatLooksLikeOne) {
  auto bytes = make_zip({{"a", "payload", zip_method_deflate}});
  // A comment holding an end-record signature with an impossible comment length.
  const std::vector<std::uint8_t> comment = {'P', 'K', 5, 6, 0, 0, 0, 0, 0, 0, 0,  0,
                                             0,   0,   0, 0, 0, 0, 0, 0, 9, 9, 'x'};
  put_le16(bytes, bytes.size() - 2, static_cast<std::uint16_t>(comment.size()));
  bytes.insert(bytes.end(), comment.begin(), comment.end());
  const auto read = read_zip(bytes);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].content, "payload");
}

TEST(ZipReader, ReadsZip64Records) {
  // One stored entry whose sizes and offset sit in the ZIP64 extra field, and
  // an end record that defers to the ZIP64 end record.
  const std::string name = "big.bin";
  const std::string data = "zip64 payload";
  const auto crc = static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
  std::vector<std::uint8_t> b;
  auto u16 = [&](std::uint64_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  auto u32 = [&](std::uint64_t v) { u16(v & 0xFFFF), u16(v >> 16 & 0xFFFF); };
  auto u64 = [&](std::uint64_t v) { u32(v & 0xFFFFFFFF), u32(v >> 32); };
  u32(0x04034b50), u16(45), u16(0), u16(0), u16(0), u16(0x21), u32(crc), u32(0xFFFFFFFF),
      u32(0xFFFFFFFF), u16(name.size()), u16(20);
  b.insert(b.end(), name.begin(), name.end());
  u16(1), u16(16), u64(data.size()), u64(data.size());
  b.insert(b.end(), data.begin(), data.end());
  const std::uint64_t cd_at = b.size();
  u32(0x02014b50), u16(0x031E), u16(45), u16(0), u16(0), u16(0), u16(0x21), u32(crc),
      u32(0xFFFFFFFF), u32(0xFFFFFFFF), u16(name.size()), u16(28), u16(0), u16(0), u16(0),
      u32(0100640u << 16), u32(0xFFFFFFFF);
  b.insert(b.end(), name.begin(), name.end());
  u16(1), u16(24), u64(data.size()), u64(data.size()), u64(0);
  const std::uint64_t cd_size = b.size() - cd_at;
  const std::uint64_t z64_at = b.size();
  u32(0x06064b50), u64(44), u16(45), u16(45), u32(0), u32(0), u64(1), u64(1), u64(cd_size),
      u64(cd_at);
  u32(0x07064b50), u32(0), u64(z64_at), u32(1);
  u32(0x06054b50), u16(0), u16(0), u16(0xFFFF), u16(0xFFFF), u32(0xFFFFFFFF), u32(0xFFFFFFFF),
      u16(0);

  const auto read = read_zip(b);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].entry.name, name);
  EXPECT_EQ(read[0].content, data);
  EXPECT_EQ(read[0].entry.external_attributes, 0100640u << 16);
}

TEST(ZipReader, BuffersAreSizedToTheEntry) {
  // Each entry's bytes cost what they hold: thousands of tiny entries must not
  // each keep a decoding buffer.
  const std::string big = mixed_content(3 * 1024 * 1024 + 5);
  std::vector<testing::FixtureEntry> entries;
  for (std::uint16_t method : {zip_method_stored, zip_method_deflate, zip_method_zstd}) {
    entries.push_back({"tiny" + std::to_string(method), "x", method});
    entries.push_back({"big" + std::to_string(method), big, method});
  }
  const auto archive = make_zip(entries);
  auto reader = ZipReader::open(memory_source(archive));
  ASSERT_TRUE(reader);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(entries[i].name);
    auto data = reader->read(i);
    ASSERT_TRUE(data);
    EXPECT_EQ(std::string(data->begin(), data->end()), entries[i].content);
    EXPECT_EQ(data->capacity(), data->size());
  }
}

TEST(ZipReader, AnEntryThatClaimsMoreThanItsBytesCanGiveReservesOnlyThat) {
  // Each entry declares 2 GiB; the buffer reserved is bounded by what its
  // compressed bytes can give, by method, and the read then fails.
  std::vector<testing::FixtureEntry> entries;
  for (std::uint16_t method : {zip_method_stored, zip_method_deflate, zip_method_zstd}) {
    entries.push_back({"m" + std::to_string(method), std::string(1000, 'a'), method});
  }
  auto archive = make_zip(entries);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    testing::put_le32(archive, testing::central_header_at(archive, i) + 24, 0x80000000);
  }
  auto reader = ZipReader::open(memory_source(archive));
  ASSERT_TRUE(reader);
  const std::uint64_t per_byte[] = {1, 1032, 32768};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(entries[i].name);
    const std::uint64_t compressed = reader->entry(i).compressed_size;
    EXPECT_EQ(reader->producible_size(i), compressed * per_byte[i]);
    EXPECT_LT(reader->producible_size(i), std::uint64_t{64} << 20);
    auto data = reader->read(i);
    ASSERT_FALSE(data);
    EXPECT_EQ(data.error().text(), i == 0 ? "stored entry sizes differ"
                                          : "entry data is shorter than its declared size");
  }
}

TEST(ZipReader, StreamsAnEntryInPiecesAndChecksItAtTheEnd) {
  const std::string big = mixed_content(1024 * 1024 + 3);
  auto archive = make_zip({{"a", big, zip_method_deflate}, {"b", big, zip_method_zstd}});
  for (std::size_t index : {0u, 1u}) {
    auto reader = ZipReader::open(memory_source(archive));
    ASSERT_TRUE(reader);
    std::string joined;
    std::size_t largest = 0;
    auto read = reader->read_chunks(index, [&](std::span<const std::uint8_t> piece) {
      joined.append(piece.begin(), piece.end());
      largest = std::max(largest, piece.size());
      return true;
    });
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(joined, big);
    EXPECT_LE(largest, 64u * 1024);

    int calls = 0;
    auto stopped =
        reader->read_chunks(index, [&](std::span<const std::uint8_t>) { return ++calls < 2; });
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().code, ZipErrorCode::stopped);
    EXPECT_EQ(calls, 2);
  }
  // A wrong CRC shows only once every piece is out.
  archive[central_header_at(archive, 0) + 16] ^= 1;
  auto reader = ZipReader::open(memory_source(archive));
  ASSERT_TRUE(reader);
  std::size_t streamed = 0;
  auto read = reader->read_chunks(0, [&](std::span<const std::uint8_t> piece) {
    streamed += piece.size();
    return true;
  });
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().text(), "Invalid checksum");
  EXPECT_EQ(streamed, big.size());
}

TEST(ZipReader, OpensFilesAndReportsTheSystemsText) {
  auto missing = open_file_source("/nonexistent/dir/file.xlsx");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");
  auto folder = open_file_source("/");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "Is a directory");
}

}  // namespace
}  // namespace valdrin::cleaners::formats
