// The ZIP package of an ODS, XLSX or XLSB workbook held in memory, with its
// entries looked up by name.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

}  // namespace valdrin::cleaners::formats
