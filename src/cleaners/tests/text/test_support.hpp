// Fixture builders for the file-to-text reader's tests: compound files with
// BIFF8/BIFF5 workbook streams, and ODS/XLSX packages from XML texts.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "cleaners/formats/zip.hpp"

namespace valdrin::cleaners::testing {

// put16 writes the low 16 bits of v, low byte first, and put32 writes two such halves, low half
// first. All fixture integers are therefore little-endian.
inline void put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
inline void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
// memcpy takes the double's 64-bit pattern without a pointer cast, and the low 32 bits are written
// first, so the eight bytes come out little-endian.
inline void put_double(std::string& out, double d) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &d, sizeof bits);
  put32(out, static_cast<std::uint32_t>(bits));
  put32(out, static_cast<std::uint32_t>(bits >> 32));
}
// Each UTF-16 unit becomes two little-endian bytes, with no count and no terminator; callers add
// their own.
inline std::string u16le(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) put16(out, c);
  return out;
}

// A compound file with 512-byte sectors: sector 0 is the FAT, sector 1 the
// directory. Streams go into regular sectors (padded to the mini-stream
// cutoff), or, with `mini`, those under 4096 bytes into the mini stream,
// whose FAT is sector 2 and whose container follows it.
inline std::string compound_file(const std::map<std::u16string, std::string>& streams,
                                 bool mini = false) {
  constexpr std::uint32_t free_sector = 0xFFFFFFFF;
  constexpr std::uint32_t end_of_chain = 0xFFFFFFFE;
  constexpr std::uint32_t fat_sector = 0xFFFFFFFD;
  // The FAT starts with two entries: sector 0 is marked as holding the FAT, and sector 1, the
  // directory, is a one-sector chain. Chains added later therefore start at sector 2.
  std::vector<std::uint32_t> fat = {fat_sector, end_of_chain};
  std::string data;
  std::string directory;
  // Writes one 128-byte directory entry. The name is padded to 64 bytes, then its byte length
  // including the terminator is written, e.g. "Workbook" (8 units) gives 18. Next come the type,
  // colour and empty links, and the start sector and size at offset 0x74.
  auto entry = [&](const std::u16string& name, std::uint8_t type, std::uint32_t start,
                   std::uint32_t size) {
    std::string e = u16le(name);
    e.resize(64, '\0');
    put16(e, static_cast<std::uint32_t>((name.size() + 1) * 2));
    e += static_cast<char>(type);
    e += static_cast<char>(1);  // black
    put32(e, free_sector);      // left
    put32(e, free_sector);      // right
    put32(e, free_sector);      // child
    e.resize(0x74, '\0');
    put32(e, start);
    put32(e, size);
    put32(e, 0);
    directory += e;
  };
  // Appends bytes padded to whole 512-byte sectors and chains them in the FAT from the current FAT
  // size. For example, 4096 bytes added when the FAT has 2 entries take sectors 2 to 9, with
  // entries 3 to 9 and then end_of_chain. Sector numbers match positions in data only because data
  // and fat grow together.
  auto add_chain = [&](std::string bytes) {
    auto first = static_cast<std::uint32_t>(fat.size());
    std::size_t sectors = (bytes.size() + 511) / 512;
    for (std::size_t i = 0; i < sectors; ++i) {
      fat.push_back(i + 1 == sectors ? end_of_chain : first + static_cast<std::uint32_t>(i) + 1);
    }
    bytes.resize(sectors * 512, '\0');
    data += bytes;
    return first;
  };

  std::string mini_stream;
  std::vector<std::uint32_t> mini_fat;
  std::vector<std::pair<std::u16string, std::pair<std::uint32_t, std::uint32_t>>> mini_entries;
  // Streams under 4096 bytes go into 64-byte mini sectors chained in mini_fat the same way. The
  // mini FAT is written as one sector padded with all-ones (free) entries. Because it is the first
  // chain added, it lands at sector 2, where the header points.
  if (mini) {
    for (const auto& [name, bytes] : streams) {
      if (bytes.size() >= 4096) continue;
      auto first = static_cast<std::uint32_t>(mini_fat.size());
      std::size_t sectors = (bytes.size() + 63) / 64;
      for (std::size_t i = 0; i < sectors; ++i) {
        mini_fat.push_back(i + 1 == sectors ? end_of_chain
                                            : first + static_cast<std::uint32_t>(i) + 1);
      }
      std::string padded = bytes;
      padded.resize(sectors * 64, '\0');
      mini_stream += padded;
      mini_entries.push_back({name, {first, static_cast<std::uint32_t>(bytes.size())}});
    }
    std::string mini_fat_bytes;
    for (std::uint32_t f : mini_fat) put32(mini_fat_bytes, f);
    mini_fat_bytes.resize(512, '\xFF');
    add_chain(mini_fat_bytes);  // sector 2
  }
  // The root entry's start is the mini stream's container chain, or end_of_chain when no stream
  // went into it. Its size is the mini stream's size.
  std::uint32_t container = mini_stream.empty() ? end_of_chain : add_chain(mini_stream);
  entry(u"Root Entry", 5, container, static_cast<std::uint32_t>(mini_stream.size()));
  for (const auto& [name, start_size] : mini_entries) {
    entry(name, 2, start_size.first, start_size.second);
  }
  // Regular streams shorter than 4096 bytes are padded to 4096 so they are not under the
  // mini-stream cutoff. The directory records the padded size, so readers see the trailing zeros
  // as part of the stream.
  for (const auto& [name, bytes] : streams) {
    if (mini && bytes.size() < 4096) continue;
    std::string stream = bytes;
    if (stream.size() < 4096) stream.resize(4096, '\0');
    std::uint32_t first = add_chain(stream);
    entry(name, 2, first, static_cast<std::uint32_t>(stream.size()));
  }
  // One directory sector holds four 128-byte entries: the root and at most three streams.
  directory.resize(512, '\0');
  // The single FAT sector holds 128 four-byte entries, so every sector of the file must fall
  // within those 128.
  fat.resize(128, free_sector);

  // The header: signature, fixed fields, then from 0x2C the FAT count, the directory start, the
  // 4096 cutoff, the mini FAT start and count, and no extra DIFAT sectors.
  std::string out = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
  out.resize(0x18, '\0');
  put16(out, 0x3E);
  put16(out, 3);
  put16(out, 0xFFFE);
  put16(out, 9);
  put16(out, 6);
  out.resize(0x2C, '\0');
  put32(out, 1);  // FAT sectors
  put32(out, 1);  // first directory sector
  put32(out, 0);
  put32(out, 4096);
  put32(out, mini ? 2 : end_of_chain);  // mini FAT
  put32(out, mini ? 1 : 0);
  put32(out, end_of_chain);  // DIFAT
  put32(out, 0);
  put32(out, 0);  // the FAT is sector 0
  // Only the first of the header's 109 FAT-location slots is used. The header then ends at byte
  // 512, and sector 0 (the FAT) follows it directly.
  for (int i = 1; i < 109; ++i) put32(out, free_sector);
  for (std::uint32_t f : fat) put32(out, f);
  out += directory;
  out += data;
  return out;
}

// A BIFF record: 16-bit type, 16-bit body length, then the body.
inline std::string record(std::uint16_t type, const std::string& body) {
  std::string out;
  put16(out, type);
  put16(out, static_cast<std::uint32_t>(body.size()));
  return out + body;
}

// A BIFF8 string with a 16-bit count: compressed (8-bit) or high-byte.
inline std::string biff8_string(const std::u16string& text, bool high_byte,
                                bool short_count = false) {
  std::string out;
  if (short_count) {
    out += static_cast<char>(text.size());
  } else {
    put16(out, static_cast<std::uint32_t>(text.size()));
  }
  out += static_cast<char>(high_byte ? 1 : 0);
  for (char16_t c : text) {
    if (high_byte) {
      put16(out, c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// The six bytes that start a BIFF cell record: row, column and XF index 15.
inline std::string cell_header(std::uint16_t row, std::uint16_t column) {
  std::string out;
  put16(out, row);
  put16(out, column);
  put16(out, 15);  // XF
  return out;
}

// A workbook stream: globals (BOF, extra records, BOUNDSHEETs, EOF), then
// each sheet's substream (BOF, its records, EOF). BOUNDSHEET offsets are
// filled in; a sheet whose `type` is 0x20 gets a chart BOF.
struct SheetSpec {
  // Widened byte by byte to UTF-16 for BIFF8, or written as raw bytes for BIFF5.
  std::string name;  // Latin-1 only
  std::string records;
  // Written into the sheet's BOF. The value 0x0020 also sets the sheet-type byte of its BOUNDSHEET
  // to 2.
  std::uint16_t bof_type = 0x0010;
};

inline std::string workbook_stream(const std::vector<SheetSpec>& sheets,
                                   const std::string& globals = "", bool biff5 = false) {
  auto bof = [&](std::uint16_t type) {
    std::string body;
    put16(body, biff5 ? 0x0500 : 0x0600);
    put16(body, type);
    body.resize(biff5 ? 8 : 16, '\0');
    return record(0x0809, body);
  };
  auto boundsheet = [&](std::uint32_t offset, const SheetSpec& sheet) {
    std::string body;
    put32(body, offset);
    body += '\0';
    body += static_cast<char>(sheet.bof_type == 0x0020 ? 2 : 0);
    if (biff5) {
      body += static_cast<char>(sheet.name.size());
      body += sheet.name;
    } else {
      std::u16string wide(sheet.name.begin(), sheet.name.end());
      body += biff8_string(wide, false, true);
    }
    return record(0x0085, body);
  };
  // The first pass sizes the globals with placeholder offsets, since a BOUNDSHEET's size does not
  // depend on its offset. Each sheet's offset is then this size plus the substreams before it. For
  // example, one BIFF8 sheet "Only" with no extra globals gives a BOF of 20, a BOUNDSHEET of 16
  // and an EOF of 4, so the sheet's BOF sits at 40.
  std::size_t globals_size = bof(0x0005).size() + globals.size() + record(0x000A, "").size();
  for (const SheetSpec& sheet : sheets) globals_size += boundsheet(0, sheet).size();
  std::string out = bof(0x0005);
  std::string substreams;
  std::string sheet_records;
  for (const SheetSpec& sheet : sheets) {
    sheet_records +=
        boundsheet(static_cast<std::uint32_t>(globals_size + substreams.size()), sheet);
    substreams += bof(sheet.bof_type) + sheet.records + record(0x000A, "");
  }
  out += globals + sheet_records + record(0x000A, "");
  return out + substreams;
}

inline std::string xls_file(const std::vector<SheetSpec>& sheets, const std::string& globals = "",
                            bool biff5 = false) {
  // The stream is named "Book" for BIFF5 and "Workbook" for BIFF8. It goes into regular sectors,
  // padded to 4096 bytes.
  return compound_file({{biff5 ? u"Book" : u"Workbook", workbook_stream(sheets, globals, biff5)}});
}

// A ZIP package of the given entries, stored.
inline std::string package(const std::vector<std::pair<std::string, std::string>>& entries) {
  // The writer appends to out inside the inner block. The block ends the writer's life before out
  // is copied into the returned string. Every entry is stored uncompressed.
  std::vector<std::uint8_t> out;
  {
    formats::ZipWriter writer(out);
    formats::ZipWriteOptions options;
    options.method = formats::zip_method_stored;
    for (const auto& [name, data] : entries) {
      (void)writer.start_entry(name, options);
      (void)writer.write(
          std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
    }
    (void)writer.finish();
  }
  return std::string(out.begin(), out.end());
}

// An ODS package whose spreadsheet body holds `tables` (table:table elements).
inline std::string ods_file(const std::string& tables) {
  // Declares the office, table, text and calcext namespaces that the fixtures' element and
  // attribute prefixes use. "mimetype" is the package's first entry.
  std::string content =
      R"(<?xml version="1.0" encoding="UTF-8"?>)"
      R"(<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
      R"(xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" )"
      R"(xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" )"
      R"(xmlns:calcext="urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0">)"
      R"(<office:body><office:spreadsheet>)" +
      tables + R"(</office:spreadsheet></office:body></office:document-content>)";
  return package(
      {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", content}});
}

inline const char* const package_relationships_ns =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// The relationships of a workbook part with one sheet and shared strings.
inline std::string workbook_relationships(const std::string& sheet_target,
                                          const std::string& strings_target) {
  // rId1 targets the worksheet and rId2 the shared strings. Both targets are relative to the
  // workbook part's folder.
  const std::string rel = package_relationships_ns;
  return R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
         R"(<Relationship Id="rId1" Type=")" +
         rel + R"(/worksheet" Target=")" + sheet_target +
         R"("/>)"
         R"(<Relationship Id="rId2" Type=")" +
         rel + R"(/sharedStrings" Target=")" + strings_target +
         R"("/>)"
         R"(</Relationships>)";
}

inline std::string package_root_relationships(const std::string& workbook_target) {
  return R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
         R"(<Relationship Id="rId1" Type=")" +
         std::string(package_relationships_ns) + R"(/officeDocument" Target=")" + workbook_target +
         R"("/></Relationships>)";
}

// An XLSX package with one sheet "S": the worksheet and shared-strings parts as given.
inline std::string xlsx_package(const std::string& sheet_xml, const std::string& strings_xml) {
  const std::string ns = R"(xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")";
  // The workbook's single sheet "S" refers to rId1, which workbook_relationships points at
  // worksheets/sheet1.xml. The root relationships point at xl/workbook.xml.
  return package({
      {"_rels/.rels", package_root_relationships("xl/workbook.xml")},
      {"xl/workbook.xml", "<workbook " + ns + " xmlns:r=\"" + package_relationships_ns +
                              "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/>"
                              "</sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels",
       workbook_relationships("worksheets/sheet1.xml", "sharedStrings.xml")},
      {"xl/sharedStrings.xml", strings_xml},
      {"xl/worksheets/sheet1.xml", sheet_xml},
  });
}

// An XLSX package with one sheet "S" whose sheetData is `rows`, and shared strings.
inline std::string xlsx_file(const std::string& rows, const std::string& shared_strings) {
  // The caller gives bare row and shared-string elements; the worksheet and sst roots and the main
  // namespace are added here.
  const std::string ns = R"(xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")";
  return xlsx_package("<worksheet " + ns + "><sheetData>" + rows + "</sheetData></worksheet>",
                      "<sst " + ns + ">" + shared_strings + "</sst>");
}

// One BIFF12 record: type and size in 7-bit groups, then the body.
inline std::string biff12_record(std::uint32_t type, const std::string& body) {
  std::string out;
  // Writes v in 7-bit groups, low group first. The high bit marks a following byte only while
  // value remains and another byte is allowed. For example, the type 0x9C becomes 0x9C 0x01, and a
  // size of 300 becomes 0xAC 0x02.
  auto varint = [&out](std::uint32_t v, int max_bytes) {
    for (int i = 0; i < max_bytes; ++i) {
      std::uint8_t b = v & 0x7F;
      v >>= 7;
      if (v != 0 && i + 1 < max_bytes) b |= 0x80;
      out += static_cast<char>(b);
      if ((b & 0x80) == 0) break;
    }
  };
  // The type takes at most 2 bytes (14 bits) and the size at most 4 bytes (28 bits).
  varint(type, 2);
  varint(static_cast<std::uint32_t>(body.size()), 4);
  return out + body;
}

// An XLWideString: a 32-bit count of UTF-16 units, then the units.
inline std::string xl_wide_string(const std::u16string& text) {
  std::string out;
  // The count is of UTF-16 units, not bytes, so "S" is a count of 1 followed by two bytes.
  put32(out, static_cast<std::uint32_t>(text.size()));
  return out + u16le(text);
}

// An XLSB package with one sheet "S": the worksheet and shared-strings parts
// as given (BIFF12 record streams).
inline std::string xlsb_package(const std::string& sheet_bin, const std::string& strings_bin) {
  // The one workbook record's body: visibility 0, sheet id 1, the relationship id "rId1" matching
  // workbook_relationships, and the sheet name "S".
  std::string bundle_sheet;
  put32(bundle_sheet, 0);  // visibility
  put32(bundle_sheet, 1);  // sheet id
  bundle_sheet += xl_wide_string(u"rId1") + xl_wide_string(u"S");
  return package({
      {"_rels/.rels", package_root_relationships("xl/workbook.bin")},
      {"xl/workbook.bin", biff12_record(0x9C, bundle_sheet)},
      {"xl/_rels/workbook.bin.rels",
       workbook_relationships("worksheets/sheet1.bin", "sharedStrings.bin")},
      {"xl/sharedStrings.bin", strings_bin},
      {"xl/worksheets/sheet1.bin", sheet_bin},
  });
}

}  // namespace valdrin::cleaners::testing
