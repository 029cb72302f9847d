// One interface over the spreadsheet formats we read for their text (legacy
// XLS, ODS, XLSX, XLSB): the sheet names in workbook order, and a sheet's
// used range with its cells by kind.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace valdrin::cleaners::formats {

// A date or time as the serial day number the file stores.
struct DateSerial {
  double value = 0;
  friend bool operator==(const DateSerial&, const DateSerial&) = default;
};
// A date-time or duration as ISO 8601 text ("2024-02-29", "PT10H10M").
struct IsoText {
  std::string text;
  friend bool operator==(const IsoText&, const IsoText&) = default;
};
enum class CellError : std::uint8_t { div0, na, name, null, num, ref, value, data };

// Empty, integer, floating-point number, text, boolean, serial date, ISO text, error.
using CellValue = std::variant<std::monostate, std::int64_t, double, std::string, bool, DateSerial,
                               IsoText, CellError>;

struct Cell {
  std::uint32_t row = 0;
  std::uint32_t column = 0;
  CellValue value;

  friend bool operator==(const Cell&, const Cell&) = default;
};

// The rectangle from the first used row and column to the last. Only cells
// that hold something are listed, sorted by row and then column; every other
// position of the rectangle is empty. With no cells the rectangle is empty.
struct SheetRange {
  std::uint32_t first_row = 0;
  std::uint32_t first_column = 0;
  std::uint32_t last_row = 0;
  std::uint32_t last_column = 0;
  std::vector<Cell> cells;

  [[nodiscard]] bool empty() const { return cells.empty(); }
};

// The extracted text of a workbook is held, scanned and written whole; a
// workbook whose text (a tab for every empty position included) would pass
// this many bytes cannot be read within bounds.
inline constexpr std::uint64_t max_workbook_text_bytes = std::uint64_t{256} << 20;
// Repeated cells (ODS) are expanded only up to this many per sheet.
inline constexpr std::uint64_t max_sheet_cells = std::uint64_t{1} << 22;

// Why a sheet could not be read. `too_large` marks a sheet that is readable
// but beyond the bounds above: that fails the whole reading, where a damaged
// sheet is only left out.
struct SheetError {
  SheetError(std::string text, bool beyond_bounds = false)  // NOLINT: from a message
      : message(std::move(text)), too_large(beyond_bounds) {}
  std::string message;
  bool too_large = false;
};
using SheetResult = std::expected<SheetRange, SheetError>;

class Workbook {
 public:
  virtual ~Workbook() = default;
  // Every sheet the workbook lists, in its order.
  [[nodiscard]] virtual std::vector<std::string> sheet_names() const = 0;
  // The first sheet of that name; the error is a message text.
  [[nodiscard]] virtual SheetResult sheet_range(std::string_view name) = 0;
};

using WorkbookResult = std::expected<std::unique_ptr<Workbook>, std::string>;

// Each reader takes the whole file image, keeps its own copy and fails with
// its message.
[[nodiscard]] WorkbookResult open_xls(std::span<const std::uint8_t> bytes);
[[nodiscard]] WorkbookResult open_ods(std::span<const std::uint8_t> bytes);
[[nodiscard]] WorkbookResult open_xlsx(std::span<const std::uint8_t> bytes);
[[nodiscard]] WorkbookResult open_xlsb(std::span<const std::uint8_t> bytes);

// Chooses the format by the extension as written in the path: exactly "xls"
// or "ods" opens that format; any other spelling tries XLS, XLSX, XLSB and
// ODS in turn, failing with "Cannot detect file format" when none opens it.
// A file that cannot be read fails with the operating system's text.
[[nodiscard]] WorkbookResult open_workbook(const std::filesystem::path& path);

// The rectangle of `cells` (sorted here, empty values dropped).
[[nodiscard]] SheetRange make_range(std::vector<Cell> cells);

// The text of one cell for the extracted text of a workbook.
[[nodiscard]] std::string cell_text(const CellValue& value);
// The shortest decimal that reads back as `value`, never with an exponent.
[[nodiscard]] std::string float_text(double value);

// The binary workbooks (XLS, XLSB) share these encodings: an RK number (30
// bits of a double or of an integer, optionally divided by 100) and an error
// code byte.
[[nodiscard]] CellValue rk_value(std::uint32_t rk);
[[nodiscard]] CellValue error_value(std::uint8_t code);

}  // namespace valdrin::cleaners::formats
