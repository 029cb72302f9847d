// AppError's display texts, the form in which the page receives it.
// Tested by src/app/ipc/tests/json_records_test.cpp.
#include "app/records.hpp"

namespace valdrin::app {

std::string AppError::display_text() const {
  if (const auto* c = std::get_if<Clipboard>(&v_)) return "clipboard error: " + c->text;
  return "file error: " + std::get<File>(v_).text;
}

}  // namespace valdrin::app
