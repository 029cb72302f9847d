// Record writers: each appends one compact JSON object, keys in record order,
// numbers through std::to_chars (locale-free), texts through the shell's
// string escaper. Tested by src/app/ipc/tests/json_records_test.cpp.
#include "app/ipc/json_records.hpp"

#include <charconv>
#include <cstdint>

#include "shell/json_string.hpp"

namespace valdrin::app {
namespace {

// Twenty bytes hold the longest value, 18446744073709551615, so to_chars never runs out of room
// and only its end pointer is used.
void append_uint(std::string& out, std::uint64_t n) {
  char buf[20];
  auto end = std::to_chars(buf, buf + sizeof buf, n).ptr;
  out.append(buf, end);
}

// Writes `"key":`; the caller writes the value and any comma between members.
void append_key(std::string& out, std::string_view key) {
  out += '"';
  out += key;  // keys are fixed identifiers that need no escape
  out += "\":";
}

void append_bool(std::string& out, bool b) {
  out += b ? "true" : "false";
}

}  // namespace

// Start and end are written as unsigned decimal integers; a present customLabel is written even
// when empty, so an empty label stays distinct from none.
void write_finding_json(std::string& out, const core::Finding& finding) {
  out += "{\"type\":\"";
  out += core::finding_kind_name(finding.type);
  out += "\",\"start\":";
  append_uint(out, finding.start);
  out += ",\"end\":";
  append_uint(out, finding.end);
  if (finding.customLabel) {
    out += ",\"customLabel\":";
    shell::append_json_string(out, *finding.customLabel);
  }
  out += '}';
}

// A comma goes before every element but the first, so an empty span gives `[]`.
void write_findings_json(std::string& out, std::span<const core::Finding> findings) {
  out += '[';
  for (std::size_t i = 0; i < findings.size(); ++i) {
    if (i > 0) out += ',';
    write_finding_json(out, findings[i]);
  }
  out += ']';
}

void write_json(std::string& out, const ScanResult& result) {
  out += '{';
  append_key(out, "findings");
  write_findings_json(out, result.findings);
  out += ',';
  append_key(out, "leakScore");
  append_uint(out, result.leakScore);
  out += '}';
}

void write_json(std::string& out, const SanitizeTextResult& result) {
  // Sized once: growing a multi-megabyte answer would copy it and touch twice
  // the memory.
  std::size_t size = shell::json_string_size(result.sanitized) + 64 * result.findings.size() + 64;
  // The estimate allows 64 bytes per finding and 64 for the keys and score; a custom label adds
  // its escaped size plus 16 for its key. An estimate that is too small only lets the string grow
  // again.
  for (const auto& f : result.findings) {
    if (f.customLabel) size += shell::json_string_size(*f.customLabel) + 16;
  }
  // The reservation adds to what `out` already holds, so writing into a non-empty buffer still
  // gets the room.
  out.reserve(out.size() + size);
  out += '{';
  append_key(out, "sanitized");
  shell::append_json_string(out, result.sanitized);
  out += ',';
  append_key(out, "findings");
  write_findings_json(out, result.findings);
  out += ',';
  append_key(out, "leakScore");
  append_uint(out, result.leakScore);
  out += '}';
}

void write_json(std::string& out, const ClipboardCleanResult& result) {
  out += '{';
  append_key(out, "findingsCount");
  append_uint(out, result.findingsCount);
  out += ',';
  append_key(out, "leakScore");
  append_uint(out, result.leakScore);
  out += ',';
  append_key(out, "changed");
  append_bool(out, result.changed);
  out += '}';
}

void write_json(std::string& out, const FileCleanResult& result) {
  out += '{';
  append_key(out, "outputPath");
  shell::append_json_string(out, result.outputPath);
  out += ',';
  append_key(out, "findingsCount");
  append_uint(out, result.findingsCount);
  out += ',';
  append_key(out, "leakScore");
  append_uint(out, result.leakScore);
  out += ',';
  append_key(out, "formatPreserved");
  append_bool(out, result.formatPreserved);
  out += '}';
}

// Unlike the other writers this gives a bare JSON string rather than an object, e.g. `"clipboard
// error: held"`.
void write_json(std::string& out, const AppError& error) {
  shell::append_json_string(out, error.display_text());
}

}  // namespace valdrin::app
