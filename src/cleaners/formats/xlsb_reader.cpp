// XLSB reader: the BIFF12 records of the binary workbook parts. The workbook
// part lists the sheets (BrtBundleSh, with their relationship ids), the
// shared strings part holds BrtSSTItem records, and a sheet's cells are the
// BrtCell* and BrtFmla* records inside its sheet data, each after the
// BrtRowHdr of its row.
// Tested by src/cleaners/tests/text/workbook_test.cpp.
#include <bit>
#include <limits>
#include <optional>

#include "cleaners/formats/workbook.hpp"
#include "cleaners/formats/workbook_package.hpp"
#include "valdrin/core/utf8.hpp"

namespace valdrin::cleaners::formats {

namespace {

namespace record {
// Record type numbers compared with Biff12Record::type. read_sheet treats every type from cell_rk
// to formula_error as one range, so those ten must stay consecutive.
constexpr std::uint32_t row_header = 0x00;
constexpr std::uint32_t cell_rk = 0x02;
constexpr std::uint32_t cell_error = 0x03;
constexpr std::uint32_t cell_bool = 0x04;
constexpr std::uint32_t cell_real = 0x05;
constexpr std::uint32_t cell_string = 0x06;
constexpr std::uint32_t cell_shared_string = 0x07;
constexpr std::uint32_t formula_string = 0x08;
constexpr std::uint32_t formula_number = 0x09;
constexpr std::uint32_t formula_bool = 0x0A;
constexpr std::uint32_t formula_error = 0x0B;
constexpr std::uint32_t string_item = 0x13;
constexpr std::uint32_t begin_sheet_data = 0x91;
constexpr std::uint32_t end_sheet_data = 0x92;
constexpr std::uint32_t bundle_sheet = 0x9C;
}  // namespace record

// A string count of this value marks an absent string. wide_string returns nullopt for it but
// leaves ok() true, unlike a truncated count.
constexpr std::uint32_t null_string = 0xFFFFFFFF;

// One record's body, read with a sticky failure on overrun.
class Body {
 public:
  // Only a view is kept, so the record bytes must outlive the Body. ok_ is never reset, so after
  // one overrun every later read of this body counts as failed.
  explicit Body(std::string_view data) : data_(data) {}
  bool ok() const { return ok_; }
  std::uint8_t u8() {
    if (at_ + 1 > data_.size()) return fail<std::uint8_t>();
    return static_cast<std::uint8_t>(data_[at_++]);
  }
  // Little-endian: byte i goes to bits 8*i, so bytes 01 02 00 00 give 0x0201 = 513. Missing bytes
  // count as 0 and clear ok().
  std::uint32_t u32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(u8()) << (8 * i);
    return v;
  }
  double f64() {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(u8()) << (8 * i);
    return std::bit_cast<double>(v);
  }
  // XLWideString: a 32-bit count of UTF-16 code units, then the units.
  std::optional<std::string> wide_string() {
    std::uint32_t count = u32();
    if (!ok_ || count == null_string) return std::nullopt;
    // Each unit takes two bytes, so a count above half the remaining bytes is refused before the
    // loop. For example, count 2 with 3 bytes left fails. Once this check passes, every u8 in the
    // loop succeeds.
    if (count > (data_.size() - at_) / 2) {
      ok_ = false;
      return std::nullopt;
    }
    std::string out;
    for (std::uint32_t i = 0; i < count; ++i) {
      char32_t c = static_cast<std::uint16_t>(u8() | (u8() << 8));
      // A high surrogate with a unit after it consumes both. With a low surrogate they combine:
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. With anything else the pair
      // becomes one U+FFFD.
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count) {
        char32_t low = static_cast<std::uint16_t>(u8() | (u8() << 8));
        ++i;
        c = (low >= 0xDC00 && low <= 0xDFFF) ? 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00)
                                             : 0xFFFD;
      } else if (c >= 0xD800 && c <= 0xDFFF) {
        c = 0xFFFD;
      }
      core::append_utf8(out, c);
    }
    return out;
  }

 private:
  template <typename T>
  T fail() {
    ok_ = false;
    return T{};
  }

  std::string_view data_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

struct Biff12Record {
  std::uint32_t type = 0;
  std::string_view body;
};

// Record type in one or two bytes and size in up to four, 7 bits each.
class Biff12Stream {
 public:
  explicit Biff12Stream(std::string_view data) : data_(data) {}
  bool failed() const { return failed_; }

  // Returns nullopt both at a clean end and on a bad header or size, so callers check failed()
  // after their loop. Type and size are 7-bit groups, low group first, and a high bit means
  // another byte follows. For example, 9C 01 gives 0x1C | (1 << 7) = 0x9C. The type stops after
  // two bytes and the size after four, whatever the high bit says.
  std::optional<Biff12Record> next() {
    if (at_ >= data_.size()) return std::nullopt;
    std::uint32_t type = 0;
    for (int i = 0; i < 2; ++i) {
      if (at_ >= data_.size()) return fail();
      auto b = static_cast<std::uint8_t>(data_[at_++]);
      type |= static_cast<std::uint32_t>(b & 0x7F) << (7 * i);
      if (!(b & 0x80)) break;
    }
    std::uint32_t size = 0;
    for (int i = 0; i < 4; ++i) {
      if (at_ >= data_.size()) return fail();
      auto b = static_cast<std::uint8_t>(data_[at_++]);
      size |= static_cast<std::uint32_t>(b & 0x7F) << (7 * i);
      if (!(b & 0x80)) break;
    }
    if (size > data_.size() - at_) return fail();
    Biff12Record r{type, data_.substr(at_, size)};
    at_ += size;
    return r;
  }

 private:
  std::optional<Biff12Record> fail() {
    failed_ = true;
    return std::nullopt;
  }
  std::string_view data_;
  std::size_t at_ = 0;
  bool failed_ = false;
};

class XlsbWorkbook final : public PackagedWorkbook {
 public:
  explicit XlsbWorkbook(WorkbookPackage package) : PackagedWorkbook(std::move(package)) {}

  std::expected<void, std::string> load() {
    const std::string workbook_part = this->workbook_part("xl/workbook.bin");
    if (!workbook_part.ends_with(".bin"))
      return std::unexpected(std::string("not an XLSB workbook"));
    auto data = read_part(workbook_part);
    if (!data) return std::unexpected(data.error());
    auto rels = part_relationships(package_, workbook_part);
    Biff12Stream records(*data);
    while (auto r = records.next()) {
      if (r->type != record::bundle_sheet) continue;
      Body body(r->body);
      body.u32();
      body.u32();
      // A null id gives target_of no relationship id, and a null name becomes an empty sheet name.
      // Neither fails the load.
      auto id = body.wide_string();
      auto name = body.wide_string();
      // One check covers all four reads because the flag is sticky: a sheet record cut short
      // anywhere fails the whole load.
      if (!body.ok()) return std::unexpected(std::string("invalid sheet record in the workbook"));
      std::optional<std::string_view> rel_id;
      if (id) rel_id = *id;
      sheets_.push_back(SheetPart{name.value_or(""), target_of(rels, rel_id)});
    }
    if (records.failed()) return std::unexpected(std::string("invalid workbook record"));
    // Every sharedStrings relationship is read and its items are appended in order. A part that
    // can't be read or is missing is skipped silently.
    for (const Relationship& rel : rels) {
      if (!rel.type.ends_with("/sharedStrings")) continue;
      auto strings = package_.read(rel.target);
      if (!strings || !*strings) continue;
      Biff12Stream items(**strings);
      while (auto r = items.next()) {
        if (r->type != record::string_item) continue;
        Body body(r->body);
        // One byte ahead of the string is skipped. An unreadable string still adds an empty entry,
        // so later items keep their index.
        body.u8();
        strings_.push_back(body.wide_string().value_or(""));
      }
    }
    return {};
  }

 private:
  // Only records between begin_sheet_data and end_sheet_data are used. Reading stops at
  // end_sheet_data, so the bytes after it are never checked.
  std::expected<SheetRange, std::string> read_sheet(const std::string& part) override {
    auto data = read_part(part);
    if (!data) return std::unexpected(data.error());
    std::vector<Cell> cells;
    Biff12Stream records(*data);
    bool in_data = false;
    // The row from the last row header applies to every cell after it. Cells before any header get
    // row 0.
    std::uint32_t row = 0;
    while (auto r = records.next()) {
      if (r->type == record::begin_sheet_data) {
        in_data = true;
        continue;
      }
      if (r->type == record::end_sheet_data) break;
      if (!in_data) continue;
      Body body(r->body);
      if (r->type == record::row_header) {
        row = body.u32();
        continue;
      }
      if (r->type < record::cell_rk || r->type > record::formula_error) continue;
      // Each cell body starts with its column, then a 32-bit word that is skipped.
      std::uint32_t column = body.u32();
      body.u32();  // style and flags
      CellValue value;
      switch (r->type) {
        case record::cell_rk:
          value = rk_value(body.u32());
          break;
        case record::cell_error:
        case record::formula_error:
          value = error_value(body.u8());
          break;
        case record::cell_bool:
        case record::formula_bool:
          value = body.u8() != 0;
          break;
        case record::cell_real:
        case record::formula_number:
          value = body.f64();
          break;
        case record::cell_string:
        case record::formula_string:
          value = body.wide_string().value_or("");
          break;
        // An index past the loaded strings leaves the value default-constructed rather than
        // failing the sheet.
        case record::cell_shared_string: {
          std::uint32_t index = body.u32();
          if (index < strings_.size()) value = strings_[index];
          break;
        }
        default:
          break;
      }
      // A truncated cell body drops only that cell; the sheet still loads.
      if (body.ok()) cells.push_back(Cell{row, column, std::move(value)});
    }
    if (records.failed()) return std::unexpected(std::string("invalid worksheet record"));
    return make_range(std::move(cells));
  }

  std::vector<std::string> strings_;
};

}  // namespace

WorkbookResult open_xlsb(std::span<const std::uint8_t> bytes) {
  return open_packaged_workbook<XlsbWorkbook>(bytes);
}

}  // namespace valdrin::cleaners::formats
