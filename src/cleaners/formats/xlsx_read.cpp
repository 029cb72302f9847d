// XLSX reader for the text of a workbook whose extension does not say its
// format: the workbook part (found through the package relationships), its
// relationships to the worksheets, the shared strings and each worksheet's
// sheetData, all through pugixml and matched by local name so that any
// namespace prefix works. Cell kinds follow the t attribute: s, str,
// inlineStr, b, e, d (ISO text) and n (a number).
// Tested by src/cleaners/tests/text/workbook_test.cpp.
#include <pugixml.hpp>

#include <charconv>
#include <cstring>
#include <limits>
#include <optional>

#include "cleaners/formats/workbook.hpp"
#include "cleaners/formats/workbook_package.hpp"

namespace valdrin::cleaners::formats {

namespace {

// Returns the text after the first colon, or the whole name: "x:sheet" gives "sheet". So any
// prefix, or none, matches.
std::string_view local_name(const char* name) {
  std::string_view n(name);
  std::size_t colon = n.find(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// The first attribute whose local name matches wins, so "id" finds r:id on a sheet element. A null
// return means no match.
const char* attribute(const pugi::xml_node& node, std::string_view wanted) {
  for (const pugi::xml_attribute& a : node.attributes()) {
    if (local_name(a.name()) == wanted) return a.value();
  }
  return nullptr;
}

// Returns the first element child with that local name. A missing child is pugixml's empty node,
// whose children() is empty, so callers can chain calls without checks.
pugi::xml_node child(const pugi::xml_node& node, std::string_view wanted) {
  for (pugi::xml_node c : node.children()) {
    if (c.type() == pugi::node_element && local_name(c.name()) == wanted) return c;
  }
  return {};
}

// parse_ws_pcdata keeps text nodes that are only white space, so a string of spaces is not lost.
bool parse(pugi::xml_document& document, const std::string& xml) {
  return static_cast<bool>(
      document.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_ws_pcdata));
}

// The t texts of a string item in order, leaving out phonetic runs (rPh).
std::string string_item_text(const pugi::xml_node& item) {
  std::string text;
  for (pugi::xml_node c : item.children()) {
    if (c.type() != pugi::node_element) continue;
    std::string_view name = local_name(c.name());
    if (name == "t") {
      text += c.text().get();
    } else if (name == "r") {
      if (pugi::xml_node t = child(c, "t")) text += t.text().get();
    }
  }
  return text;
}

// "BC12" gives column 54 and row 11 (both from 0).
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_reference(std::string_view r) {
  // Letters accumulate in base 26 with A = 1: B then C gives 2 * 26 + 3 = 55, returned as 54. Only
  // capitals are taken, and a column past 2^20 gives nullopt.
  std::uint64_t column = 0;
  std::size_t i = 0;
  while (i < r.size() && r[i] >= 'A' && r[i] <= 'Z') {
    column = column * 26 + static_cast<std::uint64_t>(r[i] - 'A' + 1);
    if (column > (1u << 20)) return std::nullopt;
    ++i;
  }
  // Both letters and digits are required, so "A", "12" and "a1" give nullopt. So do "A0" and any
  // characters after the row number.
  if (i == 0 || i == r.size()) return std::nullopt;
  std::uint64_t row = 0;
  auto [end, ec] = std::from_chars(r.data() + i, r.data() + r.size(), row);
  if (ec != std::errc() || end != r.data() + r.size() || row == 0 ||
      row > std::numeric_limits<std::uint32_t>::max()) {
    return std::nullopt;
  }
  // Returned as row first, then column.
  return std::pair{static_cast<std::uint32_t>(row - 1), static_cast<std::uint32_t>(column - 1)};
}

CellValue error_value(std::string_view text) {
  if (text == "#DIV/0!") return CellError::div0;
  if (text == "#N/A") return CellError::na;
  if (text == "#NAME?") return CellError::name;
  if (text == "#NULL!") return CellError::null;
  if (text == "#NUM!") return CellError::num;
  if (text == "#REF!") return CellError::ref;
  if (text == "#DATA!" || text == "#GETTING_DATA") return CellError::data;
  // Any other text, #VALUE! included, becomes the value error.
  return CellError::value;
}

class XlsxWorkbook final : public PackagedWorkbook {
 public:
  explicit XlsxWorkbook(WorkbookPackage package) : PackagedWorkbook(std::move(package)) {}

  std::expected<void, std::string> load() {
    const std::string workbook_part = this->workbook_part("xl/workbook.xml");
    auto xml = read_part(workbook_part);
    if (!xml) return std::unexpected(xml.error());
    pugi::xml_document document;
    if (!parse(document, *xml)) return std::unexpected(std::string("invalid workbook part"));
    pugi::xml_node root = document.document_element();
    // The root element must be named workbook, under any prefix.
    if (local_name(root.name()) != "workbook") {
      return std::unexpected(std::string("the workbook part holds no workbook"));
    }
    auto rels = part_relationships(package_, workbook_part);
    for (pugi::xml_node sheet : child(root, "sheets").children()) {
      if (local_name(sheet.name()) != "sheet") continue;
      const char* name = attribute(sheet, "name");
      const char* id = attribute(sheet, "id");
      std::optional<std::string_view> rel_id;
      if (id) rel_id = id;
      // A sheet without a name gets an empty name; without an id it has no relationship id for
      // target_of.
      sheets_.push_back(SheetPart{name ? name : "", target_of(rels, rel_id)});
    }
    for (const Relationship& r : rels) {
      if (!r.type.ends_with("/sharedStrings")) continue;
      auto strings = package_.read(r.target);
      if (!strings || !*strings) continue;
      pugi::xml_document sst;
      // A shared strings part that fails to parse fails the whole load, while a missing part does
      // not. Every si under the root is appended in order, so indexes match.
      if (!parse(sst, **strings)) return std::unexpected(std::string("invalid shared strings"));
      for (pugi::xml_node item : sst.document_element().children()) {
        if (local_name(item.name()) == "si") strings_.push_back(string_item_text(item));
      }
    }
    return {};
  }

 private:
  std::expected<SheetRange, std::string> read_sheet(const std::string& part) override {
    auto xml = read_part(part);
    if (!xml) return std::unexpected(xml.error());
    pugi::xml_document document;
    if (!parse(document, *xml)) return std::unexpected(std::string("invalid worksheet"));
    // A missing sheetData gives the empty node and so a sheet with no cells.
    pugi::xml_node data = child(document.document_element(), "sheetData");
    std::vector<Cell> cells;
    std::uint32_t next_row = 0;
    for (pugi::xml_node row : data.children()) {
      if (local_name(row.name()) != "row") continue;
      std::uint32_t row_index = next_row;
      // A row r that doesn't start with digits, or is 0, falls back to one past the previous row;
      // anything after the digits is ignored. A row with r="3" followed by one without r gives
      // indexes 2 and 3.
      if (const char* r = attribute(row, "r")) {
        std::uint32_t n = 0;
        auto [end, ec] = std::from_chars(r, r + std::strlen(r), n);
        if (ec == std::errc() && n > 0) row_index = n - 1;
      }
      next_row = row_index + 1;
      std::uint32_t next_column = 0;
      for (pugi::xml_node c : row.children()) {
        if (local_name(c.name()) != "c") continue;
        std::uint32_t column = next_column;
        std::uint32_t cell_row = row_index;
        // A valid cell reference sets both row and column, overriding the row element. Otherwise
        // the cell takes the next column, so A1 followed by a cell without r lands in column 1.
        if (const char* r = attribute(c, "r")) {
          if (auto position = parse_reference(r)) std::tie(cell_row, column) = *position;
        }
        next_column = column + 1;
        cells.push_back(Cell{cell_row, column, value(c)});
      }
    }
    return make_range(std::move(cells));
  }

  // The type defaults to n. inlineStr is tested before v because an inline string keeps its text
  // in is, not in v.
  CellValue value(const pugi::xml_node& c) const {
    const char* t = attribute(c, "t");
    std::string_view type = t ? t : "n";
    pugi::xml_node v = child(c, "v");
    std::string_view text = v ? v.text().get() : "";
    if (type == "inlineStr") {
      pugi::xml_node is = child(c, "is");
      return is ? CellValue(string_item_text(is)) : CellValue(std::monostate{});
    }
    // Every other type needs a v element; without one the cell is empty.
    if (!v) return std::monostate{};
    if (type == "s") {
      std::size_t index = 0;
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), index);
      // A bad or out-of-range index gives an empty cell, not an error.
      if (ec != std::errc() || index >= strings_.size()) return std::monostate{};
      return strings_[index];
    }
    if (type == "str") return std::string(text);
    // Only "1" and "true" are true; any other text is false.
    if (type == "b") return text == "1" || text == "true";
    if (type == "e") return error_value(text);
    // Dates are kept as their ISO text, not converted.
    if (type == "d") return IsoText{std::string(text)};
    double number = 0;
    // Unknown types are read as numbers. Parsing stops at the first byte that doesn't fit, so
    // "1.5x" gives 1.5, while text that doesn't start a number gives an empty cell.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (ec != std::errc()) return std::monostate{};
    return number;
  }

  std::vector<std::string> strings_;
};

}  // namespace

WorkbookResult open_xlsx(std::span<const std::uint8_t> bytes) {
  return open_packaged_workbook<XlsxWorkbook>(bytes);
}

}  // namespace valdrin::cleaners::formats
