// Legacy XLS reader: the workbook stream of a compound file as BIFF8 (or
// BIFF5) records. The globals give the code page, the sheets (BOUNDSHEET) and
// the shared strings (SST with its CONTINUE records); a sheet's substream is
// read on demand from its offset for LABELSST, LABEL, RSTRING, RK, MULRK,
// NUMBER, BOOLERR and FORMULA (cached result, text from the next STRING).
// Blank cells (BLANK, MULBLANK) hold nothing. Dates stay serial numbers.
// Tested by src/cleaners/tests/text/xls_test.cpp.
#include <iconv.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <optional>

#include "cleaners/formats/cfb.hpp"
#include "cleaners/formats/workbook.hpp"
#include "valdrin/core/utf8.hpp"

namespace valdrin::cleaners::formats {

namespace {

namespace record {
// Record type numbers as they appear in the first word of each record header; CONTINUE records are
// never handled on their own but folded into the record before them by RecordStream.
constexpr std::uint16_t formula = 0x0006;
constexpr std::uint16_t eof = 0x000A;
constexpr std::uint16_t filepass = 0x002F;
constexpr std::uint16_t continue_ = 0x003C;
constexpr std::uint16_t codepage = 0x0042;
constexpr std::uint16_t boundsheet = 0x0085;
constexpr std::uint16_t mulrk = 0x00BD;
constexpr std::uint16_t rstring = 0x00D6;
constexpr std::uint16_t sst = 0x00FC;
constexpr std::uint16_t labelsst = 0x00FD;
constexpr std::uint16_t number = 0x0203;
constexpr std::uint16_t label = 0x0204;
constexpr std::uint16_t boolerr = 0x0205;
constexpr std::uint16_t string = 0x0207;
constexpr std::uint16_t rk = 0x027E;
constexpr std::uint16_t bof = 0x0809;
}  // namespace record

// The version word at the start of a BOF record's data; read_globals accepts this value and 0x0500
// and fails the open on any other.
constexpr std::uint16_t biff8_version = 0x0600;
constexpr std::uint16_t bof_chart = 0x0020;
constexpr std::uint16_t default_codepage = 1252;

// Little-endian reads with no bounds check; each call site checks the length first.
std::uint16_t u16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t u32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
// Byte 7 becomes the most significant, so the eight bytes are read as a little-endian IEEE double.
double f64(const std::uint8_t* p) {
  std::uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | p[i];
  return std::bit_cast<double>(bits);
}

// UTF-16LE code units to UTF-8; a lone surrogate becomes U+FFFD.
void append_utf16(std::string& out, const std::vector<std::uint16_t>& units) {
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      // Example: D83D then DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and the low
      // surrogate is consumed.
      c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    core::append_utf8(out, c);
  }
}

// Code pages listed here get the name iconv knows them by; any other number is written as "CP" and
// its digits, so 1251 becomes "CP1251".
std::string iconv_name(std::uint16_t codepage) {
  switch (codepage) {
    case 367:
      return "ASCII";
    case 1200:
      return "UTF-16LE";
    case 10000:
    case 32768:
      return "MACINTOSH";
    case 32769:
      return "CP1252";
    default:
      return "CP" + std::to_string(codepage);
  }
}

// 8-bit text of a BIFF5 file in its code page; undecodable bytes become U+FFFD.
std::string decode_codepage(std::uint16_t codepage, const std::uint8_t* data, std::size_t size) {
  std::string out;
  if (size == 0) return out;
  iconv_t cd = iconv_open("UTF-8", iconv_name(codepage).c_str());
  // An unknown code page falls back to CP1252, and if iconv cannot open even that, each byte is
  // taken as the code point of the same value.
  if (cd == reinterpret_cast<iconv_t>(-1)) cd = iconv_open("UTF-8", "CP1252");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    for (std::size_t i = 0; i < size; ++i) core::append_utf8(out, data[i]);
    return out;
  }
  std::vector<char> input(data, data + size);
  char* in = input.data();
  std::size_t in_left = input.size();
  // Four output bytes per input byte plus slack covers UTF-8 growth; should iconv still report
  // E2BIG, what it wrote is kept and the loop converts the rest into the emptied buffer.
  std::vector<char> buffer(size * 4 + 16);
  while (in_left > 0) {
    char* dst = buffer.data();
    std::size_t dst_left = buffer.size();
    std::size_t r = iconv(cd, &in, &in_left, &dst, &dst_left);
    out.append(buffer.data(), static_cast<std::size_t>(dst - buffer.data()));
    // Any other failure, such as an invalid or truncated sequence, costs one input byte, and the
    // reset returns the converter to its initial shift state before it continues.
    if (r == static_cast<std::size_t>(-1)) {
      if (errno == E2BIG) continue;
      out += "\xEF\xBF\xBD";
      ++in;
      --in_left;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  iconv_close(cd);
  return out;
}

struct Record {
  std::uint16_t type = 0;
  // The record's data, then each CONTINUE record's data that follows it.
  std::vector<std::span<const std::uint8_t>> fragments;
};

class RecordStream {
 public:
  RecordStream(std::span<const std::uint8_t> stream, std::size_t offset)
      : stream_(stream), at_(offset) {}

  // Each CONTINUE right after the record is appended as a further fragment; its type is peeked
  // before read_header consumes it, so the next non-CONTINUE record stays unread.
  std::optional<Record> next() {
    auto header = read_header();
    if (!header) return std::nullopt;
    Record r;
    r.type = header->first;
    r.fragments.push_back(header->second);
    while (at_ + 4 <= stream_.size() && u16(stream_.data() + at_) == record::continue_) {
      auto more = read_header();
      if (!more) break;
      r.fragments.push_back(more->second);
    }
    return r;
  }

 private:
  std::optional<std::pair<std::uint16_t, std::span<const std::uint8_t>>> read_header() {
    // A header is the type and the data size, two words; a header or data running past the stream
    // end returns nothing without moving the position, which ends the walk.
    if (at_ + 4 > stream_.size()) return std::nullopt;
    std::uint16_t type = u16(stream_.data() + at_);
    std::uint16_t size = u16(stream_.data() + at_ + 2);
    if (at_ + 4 + size > stream_.size()) return std::nullopt;
    auto data = stream_.subspan(at_ + 4, size);
    at_ += 4 + size;
    return std::pair{type, data};
  }

  std::span<const std::uint8_t> stream_;
  std::size_t at_;
};

// Reads across the fragments of one record. Running past the end sets a
// sticky failure and yields zeros.
class FragmentReader {
 public:
  // Only a reference to the fragments is kept, so the Record they belong to must outlive the
  // reader.
  explicit FragmentReader(const std::vector<std::span<const std::uint8_t>>& fragments)
      : fragments_(fragments) {}

  bool ok() const { return ok_; }
  bool at_fragment_end() const {
    return index_ < fragments_.size() && offset_ >= fragments_[index_].size();
  }
  bool next_fragment() {
    if (index_ + 1 >= fragments_.size()) return false;
    ++index_;
    offset_ = 0;
    return true;
  }

  std::uint8_t u8() {
    // Exhausted and empty fragments are stepped over before a byte is taken, so a value split
    // across a CONTINUE boundary still reads as one.
    while (index_ < fragments_.size() && offset_ >= fragments_[index_].size()) {
      if (!next_fragment()) {
        ok_ = false;
        return 0;
      }
    }
    if (index_ >= fragments_.size()) {
      ok_ = false;
      return 0;
    }
    return fragments_[index_][offset_++];
  }
  std::uint16_t u16() {
    std::uint16_t lo = u8();
    return static_cast<std::uint16_t>(lo | (u8() << 8));
  }
  std::uint32_t u32() {
    std::uint32_t lo = u16();
    return lo | (static_cast<std::uint32_t>(u16()) << 16);
  }
  // Unlike characters, skipping consumes no option byte at a fragment boundary; runs and extension
  // data are skipped as plain bytes.
  void skip(std::uint64_t count) {
    while (count > 0 && ok_) {
      if (index_ >= fragments_.size()) {
        ok_ = false;
        return;
      }
      std::size_t left = fragments_[index_].size() - offset_;
      if (left == 0) {
        if (!next_fragment()) ok_ = false;
        continue;
      }
      std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(left, count));
      offset_ += take;
      count -= take;
    }
  }

  // The characters of a BIFF8 string: a CONTINUE boundary inside them brings
  // a new option byte that says whether the rest is compressed.
  std::string characters(std::size_t count, bool high_byte) {
    std::vector<std::uint16_t> units;
    // The reservation is capped so that a count larger than the record could hold does not
    // allocate in advance.
    units.reserve(std::min<std::size_t>(count, 65536));
    while (units.size() < count && ok_) {
      if (at_fragment_end()) {
        if (!next_fragment()) {
          ok_ = false;
          break;
        }
        // Bit 0 of the new option byte chooses 16-bit units for the remaining characters, whatever
        // the string's own flags said.
        high_byte = (u8() & 0x01) != 0;
        continue;
      }
      units.push_back(high_byte ? u16() : u8());
    }
    std::string out;
    append_utf16(out, units);
    return out;
  }

  // XLUnicodeRichExtendedString (cch is 16 bits) or ShortXLUnicodeString (8 bits).
  std::string biff8_string(bool short_count) {
    std::size_t count = short_count ? u8() : u16();
    std::uint8_t flags = u8();
    std::uint16_t runs = (flags & 0x08) ? u16() : 0;
    std::uint32_t extension = (flags & 0x04) ? u32() : 0;
    std::string text = characters(count, (flags & 0x01) != 0);
    skip(std::uint64_t{runs} * 4);
    skip(extension);
    return text;
  }

  // BIFF5 strings have no option byte: count bytes are taken as they are and decoded through the
  // code page, and a short read decodes what was gathered.
  std::string biff5_string(bool short_count, std::uint16_t codepage) {
    std::size_t count = short_count ? u8() : u16();
    std::vector<std::uint8_t> bytes;
    bytes.reserve(count);
    for (std::size_t i = 0; i < count && ok_; ++i) bytes.push_back(u8());
    return decode_codepage(codepage, bytes.data(), bytes.size());
  }

 private:
  const std::vector<std::span<const std::uint8_t>>& fragments_;
  std::size_t index_ = 0;
  std::size_t offset_ = 0;
  bool ok_ = true;
};

struct SheetEntry {
  std::string name;
  std::uint32_t offset = 0;
};

class XlsWorkbook final : public Workbook {
 public:
  // The globals must parse before the workbook is returned, so the sheet list and shared strings
  // exist before any sheet is read; a file that has no Workbook or Book stream but has an
  // EncryptedPackage stream is reported as encrypted.
  static WorkbookResult open(std::span<const std::uint8_t> bytes) {
    auto file = CompoundFile::open(bytes);
    if (!file) return std::unexpected(file.error());
    const CfbEntry* stream = file->find_stream("Workbook");
    if (!stream) stream = file->find_stream("Book");
    if (!stream) {
      if (file->find_stream("EncryptedPackage")) {
        return std::unexpected(std::string("the workbook is encrypted"));
      }
      return std::unexpected(std::string("no Workbook stream in the compound document"));
    }
    auto data = file->read(*stream);
    if (!data) return std::unexpected(data.error());
    auto workbook = std::unique_ptr<XlsWorkbook>(new XlsWorkbook(std::move(*data)));
    if (auto globals = workbook->read_globals(); !globals) {
      return std::unexpected(globals.error());
    }
    return workbook;
  }

  std::vector<std::string> sheet_names() const override {
    std::vector<std::string> names;
    for (const SheetEntry& sheet : sheets_) names.push_back(sheet.name);
    return names;
  }

  SheetResult sheet_range(std::string_view name) override {
    for (const SheetEntry& sheet : sheets_) {
      // The first sheet with that exact name is read; its offset comes from the BOUNDSHEET record
      // and counts from the start of the workbook stream.
      if (sheet.name == name) return read_sheet(sheet.offset);
    }
    return std::unexpected(std::string("no sheet named ") + std::string(name));
  }

 private:
  explicit XlsWorkbook(std::vector<std::uint8_t> stream) : stream_(std::move(stream)) {}

  bool biff8() const { return version_ == biff8_version; }

  std::string record_string(FragmentReader& reader, bool short_count) const {
    // BIFF5 text is decoded with the code page seen so far, so a sheet name read before any
    // CODEPAGE record uses the default.
    return biff8() ? reader.biff8_string(short_count) : reader.biff5_string(short_count, codepage_);
  }

  std::expected<void, std::string> read_globals() {
    RecordStream records(stream_, 0);
    auto first = records.next();
    if (!first || first->type != record::bof || first->fragments[0].size() < 4) {
      return std::unexpected(std::string("not a BIFF5 or BIFF8 workbook"));
    }
    version_ = u16(first->fragments[0].data());
    if (version_ != biff8_version && version_ != 0x0500) {
      return std::unexpected(std::string("unsupported BIFF version"));
    }
    // CODEPAGE, BOUNDSHEET and SST are taken from the globals; FILEPASS fails the open whatever
    // was read before it.
    while (auto r = records.next()) {
      const auto& data = r->fragments[0];
      switch (r->type) {
        case record::eof:
          return {};
        case record::filepass:
          return std::unexpected(std::string("the workbook is encrypted"));
        case record::codepage:
          if (data.size() >= 2) codepage_ = u16(data.data());
          break;
        case record::boundsheet: {
          // Seven bytes is the smallest BOUNDSHEET: a 32-bit substream offset, two skipped bytes
          // and the 8-bit length of the name.
          if (data.size() < 7) break;
          FragmentReader reader(r->fragments);
          std::uint32_t offset = reader.u32();
          reader.skip(2);
          SheetEntry sheet{record_string(reader, true), offset};
          sheets_.push_back(std::move(sheet));
          break;
        }
        case record::sst:
          read_sst(*r);
          break;
        default:
          break;
      }
    }
    return {};  // a stream cut short ends the globals where it ends
  }

  void read_sst(const Record& r) {
    FragmentReader reader(r.fragments);
    // The first 32-bit word, the total reference count, is skipped; the second is the number of
    // unique strings listed.
    reader.skip(4);
    std::uint32_t unique = reader.u32();
    for (std::uint32_t i = 0; i < unique && reader.ok(); ++i) {
      // A string may begin in the next CONTINUE fragment, and entering it here takes no option
      // byte because the string's own header follows. When a string fails the loop stops, so
      // strings_ can be shorter than the count and a LABELSST index past it adds no cell.
      if (reader.at_fragment_end() && !reader.next_fragment()) break;
      std::string text = record_string(reader, false);
      if (!reader.ok()) break;
      strings_.push_back(std::move(text));
    }
  }

  std::expected<SheetRange, std::string> read_sheet(std::uint32_t offset) const {
    RecordStream records(stream_, offset);
    auto first = records.next();
    if (!first || first->type != record::bof || first->fragments[0].size() < 4) {
      return std::unexpected(std::string("the sheet does not start with a BOF record"));
    }
    // A chart sheet's BOF carries this type in its second word, and it yields an empty range
    // without reading further.
    if (u16(first->fragments[0].data() + 2) == bof_chart) return SheetRange{};
    std::vector<Cell> cells;
    // A FORMULA whose text result follows in the next STRING record.
    bool pending = false;
    std::uint16_t pending_row = 0;
    std::uint16_t pending_column = 0;
    int depth = 0;  // embedded charts bring their own BOF and EOF
    while (auto r = records.next()) {
      if (r->type == record::bof) {
        ++depth;
        continue;
      }
      if (r->type == record::eof) {
        if (depth == 0) break;
        --depth;
        continue;
      }
      // Records inside an embedded chart's BOF and EOF are skipped; only the EOF at depth zero
      // ends the sheet.
      if (depth > 0) continue;
      const auto& data = r->fragments[0];
      const std::uint8_t* p = data.data();
      auto add = [&](std::uint16_t row, std::uint16_t column, CellValue value) {
        cells.push_back(Cell{row, column, std::move(value)});
      };
      switch (r->type) {
        // NUMBER is row, column, a 16-bit format index, then the double at byte 6, 14 bytes in
        // all; RK has the same prefix followed by a 32-bit RK value.
        case record::number:
          if (data.size() >= 14) add(u16(p), u16(p + 2), f64(p + 6));
          break;
        case record::rk:
          if (data.size() >= 10) add(u16(p), u16(p + 2), rk_value(u32(p + 6)));
          break;
        case record::mulrk: {
          if (data.size() < 6) break;
          std::uint16_t row = u16(p);
          std::uint16_t column = u16(p + 2);
          // MULRK holds row, first column, 6-byte pairs of format index and RK value, then a
          // 2-byte last column that the bound leaves out: with 18 bytes, pairs start at 4 and 10,
          // giving two cells in consecutive columns. The size check above keeps size - 2 from
          // wrapping.
          for (std::size_t at = 4; at + 6 <= data.size() - 2; at += 6, ++column) {
            add(row, column, rk_value(u32(p + at + 2)));
          }
          break;
        }
        case record::labelsst:
          if (data.size() >= 10) {
            std::uint32_t index = u32(p + 6);
            if (index < strings_.size()) add(u16(p), u16(p + 2), strings_[index]);
          }
          break;
        case record::label:
        case record::rstring: {
          if (data.size() < 8) break;
          FragmentReader reader(r->fragments);
          std::uint16_t row = reader.u16();
          std::uint16_t column = reader.u16();
          // The 16-bit format index is skipped; the text then uses a 16-bit character count in
          // both BIFF versions.
          reader.skip(2);
          std::string text = record_string(reader, false);
          add(row, column, std::move(text));
          break;
        }
        case record::boolerr:
          if (data.size() >= 8) {
            // Byte 6 is the value, and a non-zero byte 7 marks it as an error code rather than a
            // boolean.
            if (p[7] != 0) {
              add(u16(p), u16(p + 2), error_value(p[6]));
            } else {
              add(u16(p), u16(p + 2), p[6] != 0);
            }
          }
          break;
        case record::formula: {
          if (data.size() < 20) break;
          std::uint16_t row = u16(p);
          std::uint16_t column = u16(p + 2);
          // Each FORMULA clears any pending text result, so a STRING record is attached only to
          // the most recent formula.
          pending = false;
          // The cached result is the 8 bytes at offset 6; when the word at bytes 12-13 is 0xFFFF
          // they are not a double but a typed result, with its type in byte 6 and its value in
          // byte 8. Type 0 is text, left pending for the next STRING record, and type 3 is an
          // empty text cell.
          if (u16(p + 12) != 0xFFFF) {
            add(row, column, f64(p + 6));
          } else if (p[6] == 0x00) {
            pending = true;
            pending_row = row;
            pending_column = column;
          } else if (p[6] == 0x01) {
            add(row, column, p[8] != 0);
          } else if (p[6] == 0x02) {
            add(row, column, error_value(p[8]));
          } else if (p[6] == 0x03) {
            add(row, column, std::string());
          }
          break;
        }
        case record::string:
          if (pending) {
            FragmentReader reader(r->fragments);
            std::string text = record_string(reader, false);
            add(pending_row, pending_column, std::move(text));
            pending = false;
          }
          break;
        default:
          break;
      }
    }
    // A position written by two records keeps the later record's value.
    return make_range(std::move(cells));
  }

  std::vector<std::uint8_t> stream_;
  // version_ and codepage_ are set in read_globals and decide how read_sheet decodes every string;
  // sheets_ and strings_ are filled only there.
  std::uint16_t version_ = biff8_version;
  std::uint16_t codepage_ = default_codepage;
  std::vector<SheetEntry> sheets_;
  std::vector<std::string> strings_;
};

}  // namespace

WorkbookResult open_xls(std::span<const std::uint8_t> bytes) {
  return XlsWorkbook::open(bytes);
}

}  // namespace valdrin::cleaners::formats
