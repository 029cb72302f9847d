// The ZIP package of an ODS, XLSX or XLSB workbook held in memory, with its
// entries looked up by name, and what the XLSX and XLSB readers share on it.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cleaners/formats/workbook.hpp"
#include "cleaners/formats/zip.hpp"

namespace valdrin::cleaners::formats {

class WorkbookPackage {
 public:
  // Keeps its own copy of the bytes. The error is the ZIP reader's text.
  [[nodiscard]] static std::expected<WorkbookPackage, std::string> open(
      std::span<const std::uint8_t> bytes);

  [[nodiscard]] bool has(std::string_view name) const;
  // The decompressed entry; nothing when there is no such entry, and the ZIP
  // reader's text when it cannot be read.
  [[nodiscard]] std::expected<std::optional<std::string>, std::string> read(std::string_view name);

 private:
  WorkbookPackage(std::unique_ptr<std::vector<std::uint8_t>> bytes, ZipReader reader)
      : bytes_(std::move(bytes)), reader_(std::move(reader)) {}

  std::unique_ptr<std::vector<std::uint8_t>> bytes_;  // the reader's source views it
  ZipReader reader_;
};

struct Relationship {
  std::string id;
  std::string type;
  std::string target;  // resolved to a part name
};

// The relationships of `part` ("" for the package's own), from its .rels
// part; none when that part is missing or no XML.
[[nodiscard]] std::vector<Relationship> part_relationships(WorkbookPackage& package,
                                                           std::string_view part);

// A part name resolved against the folder of `base` ("xl/workbook.xml" and
// "worksheets/sheet1.xml" give "xl/worksheets/sheet1.xml"; a target that
// starts with "/" is taken from the package root).
[[nodiscard]] std::string resolve_part_name(std::string_view base, std::string_view target);

// A workbook whose sheets are parts of its package (XLSX, XLSB). The reader
// lists the sheets in `sheets_` when it loads and reads one sheet's part in
// read_sheet.
class PackagedWorkbook : public Workbook {
 public:
  [[nodiscard]] std::vector<std::string> sheet_names() const override;
  [[nodiscard]] SheetResult sheet_range(std::string_view name) override;

 protected:
  struct SheetPart {
    std::string name;
    std::string part;
  };

  explicit PackagedWorkbook(WorkbookPackage package) : package_(std::move(package)) {}

  [[nodiscard]] virtual std::expected<SheetRange, std::string> read_sheet(
      const std::string& part) = 0;
  // The part's bytes; a missing part is an error that names it.
  [[nodiscard]] std::expected<std::string, std::string> read_part(const std::string& name);
  // The target of the package's officeDocument relationship, or `fallback`.
  [[nodiscard]] std::string workbook_part(std::string_view fallback);
  // The target of the relationship `id` names among `rels`; "" for none.
  [[nodiscard]] static std::string target_of(const std::vector<Relationship>& rels,
                                             std::optional<std::string_view> id);

  WorkbookPackage package_;
  std::vector<SheetPart> sheets_;
};

// Opens the package and loads a Reader (a PackagedWorkbook with a public
// constructor from the package and a public load()).
template <class Reader>
[[nodiscard]] WorkbookResult open_packaged_workbook(std::span<const std::uint8_t> bytes) {
  auto package = WorkbookPackage::open(bytes);
  if (!package) return std::unexpected(package.error());
  auto workbook = std::make_unique<Reader>(std::move(*package));
  if (auto loaded = workbook->load(); !loaded) return std::unexpected(loaded.error());
  return workbook;
}

}  // namespace valdrin::cleaners::formats
