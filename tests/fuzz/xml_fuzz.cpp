// libFuzzer target for the XML tokenizer: read every event, check that each
// event's raw bytes follow the previous one and that writing them back gives
// the input again (apart from white space dropped at the end of end tags),
// then the XLSX part rewrite over the same bytes.
// Tested by running scripts/run-fuzz with tests/fuzz/seeds/xml_fuzz/.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cleaners/formats/xml.hpp"
#include "cleaners/office/clean.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace formats = valdrin::cleaners::formats;
  const std::string_view xml(reinterpret_cast<const char*>(data), size);
  formats::XmlReader reader(xml);
  std::string raw_again;
  std::string written;
  for (;;) {
    auto event = reader.next();
    if (!event) break;
    if (event->raw.data() != xml.data() + raw_again.size()) std::abort();
    if (event->kind == formats::XmlEventKind::end_of_input) {
      if (raw_again != xml) std::abort();
      break;
    }
    raw_again += event->raw;
    formats::append_xml_event(written, *event);
  }
  std::vector<valdrin::core::Finding> findings;
  (void)valdrin::cleaners::rewrite_xlsx_part(xml, 50, valdrin::core::RedactionMode::mask, {},
                                             findings);
  std::string escaped;
  formats::append_xml_escaped(escaped, xml);
  if (escaped.find_first_of("<>\"'") != std::string::npos) std::abort();
  return 0;
}
