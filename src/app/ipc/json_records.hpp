// The JSON forms of the records: compact, keys in the record's order, texts
// with the standard escapes and UTF-8 unescaped. The CLI prints with these too.
#pragma once

#include <span>
#include <string>

#include "app/records.hpp"
#include "valdrin/core/types.hpp"

namespace valdrin::app {

// `type`, `start`, `end`, then `customLabel` only when the finding has one.
void write_finding_json(std::string& out, const core::Finding& finding);
// A JSON array of findings.
void write_findings_json(std::string& out, std::span<const core::Finding> findings);

void write_json(std::string& out, const ScanResult& result);
void write_json(std::string& out, const SanitizeTextResult& result);
void write_json(std::string& out, const ClipboardCleanResult& result);
void write_json(std::string& out, const FileCleanResult& result);
// The display text as one JSON string.
void write_json(std::string& out, const AppError& error);

template <class Record>
[[nodiscard]] std::string to_json(const Record& record) {
  std::string out;
  write_json(out, record);
  return out;
}

}  // namespace valdrin::app
