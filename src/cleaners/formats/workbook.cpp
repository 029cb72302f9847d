// Workbook helpers shared by the four readers: choosing the reader by the
// extension as written, the used rectangle of a sheet's cells, and the text
// of a cell (floats as their shortest round-trip digits, in fixed form).
// Tested by src/cleaners/tests/text/workbook_test.cpp.
#include "cleaners/formats/workbook.hpp"

#include "cleaners/formats/input_file.hpp"

#include <bit>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace valdrin::cleaners::formats {

WorkbookResult open_workbook(const std::filesystem::path& path) {
  auto bytes = read_input_file(path.string());
  if (!bytes) return std::unexpected(bytes.error().text());
  std::string extension = path.extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  if (extension == "xls") return open_xls(*bytes);
  if (extension == "ods") return open_ods(*bytes);
  for (auto* reader : {&open_xls, &open_xlsx, &open_xlsb, &open_ods}) {
    if (auto workbook = reader(*bytes)) return workbook;
  }
  return std::unexpected(std::string("Cannot detect file format"));
}

SheetRange make_range(std::vector<Cell> cells) {
  std::erase_if(cells,
                [](const Cell& c) { return std::holds_alternative<std::monostate>(c.value); });
  SheetRange range;
  if (cells.empty()) return range;
  std::stable_sort(cells.begin(), cells.end(), [](const Cell& a, const Cell& b) {
    return a.row != b.row ? a.row < b.row : a.column < b.column;
  });
  // A position given twice keeps its last value, as a later record overwrites.
  std::vector<Cell> unique;
  unique.reserve(cells.size());
  for (Cell& cell : cells) {
    if (!unique.empty() && unique.back().row == cell.row && unique.back().column == cell.column) {
      unique.back() = std::move(cell);
    } else {
      unique.push_back(std::move(cell));
    }
  }
  range.first_row = unique.front().row;
  range.last_row = unique.back().row;
  range.first_column = unique.front().column;
  range.last_column = unique.front().column;
  for (const Cell& cell : unique) {
    range.first_column = std::min(range.first_column, cell.column);
    range.last_column = std::max(range.last_column, cell.column);
  }
  range.cells = std::move(unique);
  return range;
}

// The shortest digits that read back as the value come from to_chars in
// scientific form; written out in fixed form they are padded with zeros (the
// fixed form of to_chars would print the exact binary value of a large one).
std::string float_text(double value) {
  std::array<char, 32> buffer{};
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                 std::chars_format::scientific);
  if (ec != std::errc()) return {};
  std::string_view text(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
  const std::size_t e = text.find('e');
  if (e == std::string_view::npos) return std::string(text);  // inf, nan
  std::string out;
  std::string_view mantissa = text.substr(0, e);
  if (mantissa.front() == '-') {
    out += '-';
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (char c : mantissa) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  std::string_view exponent_text = text.substr(e + 1);
  if (exponent_text.front() == '+') exponent_text.remove_prefix(1);
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
  // The value is 0.d1d2d3... times ten to the power `point`.
  const long point = static_cast<long>(exponent) + 1;
  const auto count = static_cast<long>(digits.size());
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (point >= count) {
    out += digits;
    out.append(static_cast<std::size_t>(point - count), '0');
  } else {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out += '.';
    out.append(digits, static_cast<std::size_t>(point));
  }
  return out;
}

std::string cell_text(const CellValue& value) {
  struct Visitor {
    std::string operator()(std::monostate) const { return {}; }
    std::string operator()(std::int64_t v) const { return std::to_string(v); }
    std::string operator()(double v) const { return float_text(v); }
    std::string operator()(const std::string& v) const { return v; }
    std::string operator()(bool v) const { return v ? "true" : "false"; }
    std::string operator()(const DateSerial& v) const { return float_text(v.value); }
    std::string operator()(const IsoText& v) const { return v.text; }
    std::string operator()(CellError e) const {
      switch (e) {
        case CellError::div0:
          return "#DIV/0!";
        case CellError::na:
          return "#N/A";
        case CellError::name:
          return "#NAME?";
        case CellError::null:
          return "#NULL!";
        case CellError::num:
          return "#NUM!";
        case CellError::ref:
          return "#REF!";
        case CellError::value:
          return "#VALUE!";
        case CellError::data:
          return "#DATA!";
      }
      return {};
    }
  };
  return std::visit(Visitor{}, value);
}

CellValue rk_value(std::uint32_t rk) {
  bool divide = (rk & 0x01) != 0;
  if (rk & 0x02) {
    auto integer = static_cast<std::int32_t>(rk) >> 2;
    if (!divide) return std::int64_t{integer};
    return static_cast<double>(integer) / 100;
  }
  double value = std::bit_cast<double>(std::uint64_t{rk & 0xFFFFFFFCu} << 32);
  return divide ? value / 100 : value;
}

CellValue error_value(std::uint8_t code) {
  switch (code) {
    case 0x00:
      return CellError::null;
    case 0x07:
      return CellError::div0;
    case 0x0F:
      return CellError::value;
    case 0x17:
      return CellError::ref;
    case 0x1D:
      return CellError::name;
    case 0x24:
      return CellError::num;
    case 0x2A:
      return CellError::na;
    case 0x2B:
      return CellError::data;
    default:
      return CellError::value;
  }
}

}  // namespace valdrin::cleaners::formats
