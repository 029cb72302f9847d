// ODS reader: content.xml of the package through pugixml. Each table:table is
// a sheet; rows and cells honour number-rows-repeated and
// number-columns-repeated, but a repeat is only expanded when it holds a
// value, so the trailing million-row repeats cost nothing. Covered cells
// count as cells. A cell's text is its text:p paragraphs joined by "\n", with
// text:s, text:tab and text:line-break expanded and annotations left out.
// Tested by src/cleaners/tests/text/ods_test.cpp.
#include <pugixml.hpp>

#include <charconv>
#include <cstring>
#include <limits>
#include <optional>

#include "cleaners/formats/workbook.hpp"
#include "cleaners/formats/workbook_package.hpp"
#include "valdrin/core/utf8.hpp"

namespace valdrin::cleaners::formats {

namespace {

// text:s c="N" beyond this is taken as this many spaces.
constexpr std::uint64_t max_space_run = 65536;
constexpr std::uint64_t last_position = std::numeric_limits<std::uint32_t>::max();

std::string_view local_name(const char* name) {
  std::string_view n(name);
  std::size_t colon = n.find(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

const char* attribute(const pugi::xml_node& node, std::string_view wanted) {
  for (const pugi::xml_attribute& a : node.attributes()) {
    if (local_name(a.name()) == wanted) return a.value();
  }
  return nullptr;
}

// The office: attribute of that name, else any attribute with that local
// name: LibreOffice writes calcext:value-type beside office:value-type.
const char* office_attribute(const pugi::xml_node& node, std::string_view wanted) {
  std::string qualified = "office:" + std::string(wanted);
  if (pugi::xml_attribute a = node.attribute(qualified.c_str())) return a.value();
  return attribute(node, wanted);
}

std::optional<CellError> error_named(std::string_view text) {
  static constexpr std::pair<std::string_view, CellError> names[] = {
      {"#DIV/0!", CellError::div0},  {"#N/A", CellError::na},     {"#NAME?", CellError::name},
      {"#NULL!", CellError::null},   {"#NUM!", CellError::num},   {"#REF!", CellError::ref},
      {"#VALUE!", CellError::value}, {"#DATA!", CellError::data},
  };
  for (const auto& [name, error] : names) {
    if (text == name) return error;
  }
  return std::nullopt;
}

std::uint64_t repeat_count(const pugi::xml_node& node, std::string_view name) {
  const char* value = attribute(node, name);
  if (!value) return 1;
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(value, value + std::strlen(value), n);
  if (ec != std::errc() || n == 0) return 1;
  return n;
}

// Text as read, with each ill-formed UTF-8 sequence made U+FFFD, as the
// other readers give their text.
std::string as_utf8(std::string text) {
  if (core::is_valid_utf8(text)) return text;
  return core::lossy_utf8(text);
}

// The text of one paragraph, walked with an explicit stack so that deep
// nesting cannot exhaust the call stack.
void append_paragraph(std::string& out, const pugi::xml_node& paragraph) {
  std::vector<pugi::xml_node> stack;
  for (pugi::xml_node child = paragraph.last_child(); child; child = child.previous_sibling()) {
    stack.push_back(child);
  }
  while (!stack.empty()) {
    pugi::xml_node node = stack.back();
    stack.pop_back();
    if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
      out += node.value();
      continue;
    }
    if (node.type() != pugi::node_element) continue;
    std::string_view name = local_name(node.name());
    if (name == "s") {
      std::uint64_t count = std::min(repeat_count(node, "c"), max_space_run);
      out.append(static_cast<std::size_t>(count), ' ');
    } else if (name == "tab") {
      out += '\t';
    } else if (name == "line-break") {
      out += '\n';
    } else if (name == "annotation" || name == "note") {
      continue;
    } else {
      for (pugi::xml_node child = node.last_child(); child; child = child.previous_sibling()) {
        stack.push_back(child);
      }
    }
  }
}

std::string paragraphs_text(const pugi::xml_node& cell, bool& any) {
  std::string text;
  any = false;
  for (pugi::xml_node child : cell.children()) {
    if (child.type() != pugi::node_element || local_name(child.name()) != "p") continue;
    if (any) text += '\n';
    any = true;
    append_paragraph(text, child);
  }
  return text;
}

CellValue cell_value(const pugi::xml_node& cell) {
  if (const char* extended = cell.attribute("calcext:value-type").as_string(nullptr);
      extended && std::string_view(extended) == "error") {
    bool any = false;
    std::string text = paragraphs_text(cell, any);
    if (auto error = error_named(text)) return *error;
  }
  const char* type = office_attribute(cell, "value-type");
  if (!type) return std::monostate{};
  std::string_view kind(type);
  auto number = [&](const char* text) -> CellValue {
    if (!text) return std::monostate{};
    double value = 0;
    std::string_view s(text);
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc()) return std::monostate{};
    return value;
  };
  if (kind == "float" || kind == "percentage" || kind == "currency") {
    return number(office_attribute(cell, "value"));
  }
  if (kind == "boolean") {
    const char* value = office_attribute(cell, "boolean-value");
    return value && std::string_view(value) == "true";
  }
  if (kind == "date") {
    const char* value = office_attribute(cell, "date-value");
    return value ? CellValue(IsoText{as_utf8(value)}) : CellValue(std::monostate{});
  }
  if (kind == "time") {
    const char* value = office_attribute(cell, "time-value");
    return value ? CellValue(IsoText{as_utf8(value)}) : CellValue(std::monostate{});
  }
  // string (and any type we do not know): the paragraphs' text
  bool any = false;
  std::string text = paragraphs_text(cell, any);
  if (!any) {
    if (const char* value = office_attribute(cell, "string-value")) return as_utf8(value);
  }
  return as_utf8(std::move(text));
}

struct SheetNode {
  std::string name;
  pugi::xml_node table;
};

class OdsWorkbook final : public Workbook {
 public:
  static WorkbookResult open(std::span<const std::uint8_t> bytes) {
    auto package = WorkbookPackage::open(bytes);
    if (!package) return std::unexpected(package.error());
    auto content = package->read("content.xml");
    if (!content) return std::unexpected(content.error());
    if (!*content) return std::unexpected(std::string("no content.xml in the package"));
    auto workbook = std::unique_ptr<OdsWorkbook>(new OdsWorkbook());
    pugi::xml_parse_result parsed = workbook->document_.load_buffer(
        (*content)->data(), (*content)->size(), pugi::parse_default | pugi::parse_ws_pcdata);
    if (!parsed) return std::unexpected(std::string("content.xml: ") + parsed.description());
    pugi::xml_node root = workbook->document_.document_element();
    if (local_name(root.name()) != "document-content") {
      return std::unexpected(std::string("content.xml holds no document content"));
    }
    pugi::xml_node spreadsheet;
    for (pugi::xml_node body : root.children()) {
      if (local_name(body.name()) != "body") continue;
      for (pugi::xml_node child : body.children()) {
        if (local_name(child.name()) == "spreadsheet") spreadsheet = child;
      }
    }
    if (!spreadsheet) return std::unexpected(std::string("the document is no spreadsheet"));
    for (pugi::xml_node table : spreadsheet.children()) {
      if (local_name(table.name()) != "table") continue;
      const char* name = attribute(table, "name");
      workbook->sheets_.push_back(SheetNode{as_utf8(name ? name : ""), table});
    }
    return workbook;
  }

  std::vector<std::string> sheet_names() const override {
    std::vector<std::string> names;
    for (const SheetNode& sheet : sheets_) names.push_back(sheet.name);
    return names;
  }

  SheetResult sheet_range(std::string_view name) override {
    for (const SheetNode& sheet : sheets_) {
      if (sheet.name == name) return read_table(sheet.table);
    }
    return std::unexpected(std::string("no sheet named ") + std::string(name));
  }

 private:
  OdsWorkbook() = default;

  static SheetResult read_table(const pugi::xml_node& table) {
    std::vector<Cell> cells;
    std::uint64_t row = 0;
    std::uint64_t expanded = 0;
    std::uint64_t expanded_bytes = 0;  // of text values, which each copy holds again
    const auto too_many = [] { return SheetError("the sheet holds too many cells", true); };
    const auto text_size = [](const CellValue& value) -> std::uint64_t {
      const auto* text = std::get_if<std::string>(&value);
      return text ? text->size() : 0;
    };
    // Rows may sit in header-rows, row-groups and rows containers, at any depth.
    std::vector<pugi::xml_node> stack;
    for (pugi::xml_node child = table.last_child(); child; child = child.previous_sibling()) {
      stack.push_back(child);
    }
    while (!stack.empty()) {
      pugi::xml_node node = stack.back();
      stack.pop_back();
      if (node.type() != pugi::node_element) continue;
      std::string_view name = local_name(node.name());
      if (name == "table-header-rows" || name == "table-row-group" || name == "table-rows") {
        for (pugi::xml_node c = node.last_child(); c; c = c.previous_sibling()) stack.push_back(c);
        continue;
      }
      if (name != "table-row") continue;
      std::uint64_t rows = repeat_count(node, "number-rows-repeated");
      std::vector<std::pair<std::uint64_t, CellValue>> row_cells;
      std::uint64_t column = 0;
      for (pugi::xml_node cell : node.children()) {
        std::string_view cell_name = local_name(cell.name());
        if (cell_name != "table-cell" && cell_name != "covered-table-cell") continue;
        std::uint64_t columns = repeat_count(cell, "number-columns-repeated");
        CellValue value = cell_value(cell);
        if (!std::holds_alternative<std::monostate>(value)) {
          // Counted before any copy is made, so a refused repeat costs nothing.
          if (columns > max_sheet_cells - expanded ||
              (text_size(value) != 0 &&
               columns > (max_workbook_text_bytes - expanded_bytes) / text_size(value))) {
            return std::unexpected(too_many());
          }
          expanded += columns;
          expanded_bytes += columns * text_size(value);
          for (std::uint64_t k = 0; k < columns; ++k) row_cells.emplace_back(column + k, value);
        }
        column += columns;
      }
      if (!row_cells.empty()) {
        std::uint64_t row_bytes = 0;
        for (const auto& [c, value] : row_cells) row_bytes += text_size(value);
        if (rows - 1 > (max_sheet_cells - expanded) / row_cells.size() ||
            (row_bytes != 0 && rows - 1 > (max_workbook_text_bytes - expanded_bytes) / row_bytes)) {
          return std::unexpected(too_many());
        }
        expanded += (rows - 1) * row_cells.size();
        expanded_bytes += (rows - 1) * row_bytes;
        for (std::uint64_t r = 0; r < rows; ++r) {
          for (const auto& [c, value] : row_cells) {
            if (row + r > last_position || c > last_position) {
              return std::unexpected(SheetError("a cell lies beyond the last row or column", true));
            }
            cells.push_back(
                Cell{static_cast<std::uint32_t>(row + r), static_cast<std::uint32_t>(c), value});
          }
        }
      }
      row += rows;
    }
    return make_range(std::move(cells));
  }

  pugi::xml_document document_;
  std::vector<SheetNode> sheets_;
};

}  // namespace

WorkbookResult open_ods(std::span<const std::uint8_t> bytes) {
  return OdsWorkbook::open(bytes);
}

}  // namespace valdrin::cleaners::formats
