// ZIP packages of workbooks: the ZIP reader over an owned copy of the bytes,
// entry lookup by exact name, and relationship target resolution.
// Tested by src/cleaners/tests/text/workbook_test.cpp.
#include "cleaners/formats/workbook_package.hpp"

#include <pugixml.hpp>

#include <vector>

namespace valdrin::cleaners::formats {

// The bytes are copied to the heap and the ZIP reader is opened over a view of that copy; the
// package then moves the unique_ptr rather than the vector, so the viewed bytes keep their address
// for as long as the package and its reader live.
std::expected<WorkbookPackage, std::string> WorkbookPackage::open(
    std::span<const std::uint8_t> bytes) {
  auto copy = std::make_unique<std::vector<std::uint8_t>>(bytes.begin(), bytes.end());
  auto reader = ZipReader::open(memory_source(*copy));
  if (!reader) return std::unexpected(reader.error().text());
  return WorkbookPackage(std::move(copy), std::move(*reader));
}

bool WorkbookPackage::has(std::string_view name) const {
  // A linear scan with an exact, case-sensitive comparison and no path normalization, so the name
  // must be spelled as the ZIP stores it.
  for (std::size_t i = 0; i < reader_.entry_count(); ++i) {
    if (reader_.entry(i).name == name) return true;
  }
  return false;
}

std::expected<std::optional<std::string>, std::string> WorkbookPackage::read(
    std::string_view name) {
  // Only the first entry with this name is read; the three outcomes are the reader's error text,
  // an empty optional when no entry matches, or the decompressed text.
  for (std::size_t i = 0; i < reader_.entry_count(); ++i) {
    if (reader_.entry(i).name != name) continue;
    auto data = reader_.read_text(i);
    if (!data) return std::unexpected(data.error().text());
    return std::optional<std::string>(std::move(*data));
  }
  return std::optional<std::string>();
}

// Example: base "xl/worksheets/sheet1.xml" and target "../media/a.png" join to
// "xl/worksheets/../media/a.png", whose segments xl, worksheets, .., media, a.png reduce to
// "xl/media/a.png"; a ".." above the root is simply dropped.
std::string resolve_part_name(std::string_view base, std::string_view target) {
  std::string joined;
  if (!target.empty() && target.front() == '/') {
    joined = std::string(target.substr(1));
  } else {
    std::size_t slash = base.rfind('/');
    joined =
        (slash == std::string_view::npos ? std::string() : std::string(base.substr(0, slash + 1))) +
        std::string(target);
  }
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The bound is <= so the text after the last slash is visited too; empty segments from doubled
  // or trailing slashes and "." segments are skipped.
  while (start <= joined.size()) {
    std::size_t end = joined.find('/', start);
    if (end == std::string::npos) end = joined.size();
    std::string part = joined.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(std::move(part));
    }
    start = end + 1;
  }
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

// For part "xl/workbook.xml" this reads "xl/_rels/workbook.xml.rels", and for "" it reads
// "_rels/.rels"; a read error and a missing part both give an empty list.
std::vector<Relationship> part_relationships(WorkbookPackage& package, std::string_view part) {
  std::vector<Relationship> out;
  std::size_t slash = part.rfind('/');
  std::string folder(slash == std::string_view::npos ? std::string_view()
                                                     : part.substr(0, slash + 1));
  std::string file(slash == std::string_view::npos ? part : part.substr(slash + 1));
  auto xml = package.read(folder + "_rels/" + file + ".rels");
  if (!xml || !*xml) return out;
  pugi::xml_document document;
  if (!document.load_buffer((*xml)->data(), (*xml)->size())) return out;
  // Element and attribute names are compared without any prefix before a colon, so prefixed and
  // unprefixed spellings both match.
  auto local = [](const char* name) {
    std::string_view n(name);
    std::size_t colon = n.find(':');
    return colon == std::string_view::npos ? n : n.substr(colon + 1);
  };
  for (pugi::xml_node r : document.document_element().children()) {
    if (local(r.name()) != "Relationship") continue;
    Relationship relationship;
    for (pugi::xml_attribute a : r.attributes()) {
      std::string_view name = local(a.name());
      if (name == "Id") relationship.id = a.value();
      if (name == "Type") relationship.type = a.value();
      if (name == "Target") relationship.target = resolve_part_name(part, a.value());
    }
    // A relationship whose Target is absent or resolves to nothing is left out, so every listed
    // target is non-empty.
    if (!relationship.target.empty()) out.push_back(std::move(relationship));
  }
  return out;
}

std::vector<std::string> PackagedWorkbook::sheet_names() const {
  std::vector<std::string> names;
  for (const SheetPart& sheet : sheets_) names.push_back(sheet.name);
  return names;
}

SheetResult PackagedWorkbook::sheet_range(std::string_view name) {
  for (const SheetPart& sheet : sheets_) {
    if (sheet.name == name) return read_sheet(sheet.part);
  }
  return std::unexpected(std::string("no sheet named ") + std::string(name));
}

std::expected<std::string, std::string> PackagedWorkbook::read_part(const std::string& name) {
  auto data = package_.read(name);
  if (!data) return std::unexpected(data.error());
  if (!*data) return std::unexpected("no part " + name + " in the package");
  return std::move(**data);
}

std::string PackagedWorkbook::workbook_part(std::string_view fallback) {
  std::string part;
  // Every officeDocument relationship is visited, and the last one found wins.
  for (const Relationship& r : part_relationships(package_, "")) {
    if (r.type.ends_with("/officeDocument")) part = r.target;
  }
  return part.empty() ? std::string(fallback) : part;
}

std::string PackagedWorkbook::target_of(const std::vector<Relationship>& rels,
                                        std::optional<std::string_view> id) {
  std::string target;
  for (const Relationship& r : rels) {
    // Without an id nothing matches and the result is ""; among duplicate ids the last one wins.
    if (id && r.id == *id) target = r.target;
  }
  return target;
}

}  // namespace valdrin::cleaners::formats
