// Any body either reads as a manifest or fails with a reader error; a manifest
// that reads is evaluated and its answer written.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/update/update.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  auto m = valdrin::app::parse_version_manifest(body);
  if (!m) {
    (void)m.error().text();
    return 0;
  }
  for (const auto& h : m->history) (void)valdrin::app::write_history_entry(h);
  auto info = valdrin::app::evaluate_manifest(body);
  if (info) (void)valdrin::app::write_update_info(*info);
  return 0;
}
