// Fuzzes the content-stream parser and writer and the redaction walk: what
// parses must be written, read back as the same operations and written again
// to the same bytes; the walk over fixed fonts and forms must not crash.
// Run by scripts/run-fuzz; seeds in tests/fuzz/seeds/pdf_content_fuzz/.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cleaners/pdf/content.hpp"
#include "cleaners/pdf/redact.hpp"
#include "cleaners/tests/pdf/content_equivalence.hpp"

namespace {

struct Fixture {
  Fixture() {
    document.emptyPDF();
    QPDFObjectHandle form = document.newStream("BT /F1 9 Tf (inner SECRET7) Tj ET /Fm1 Do");
    form.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    resources = QPDFObjectHandle::parse(
        &document,
        "<< /Font << /F1 << /Subtype /Type1 /Encoding << /Differences [1 /f_i 66 /g7] >> "
        "/FirstChar 32 /Widths [250 300] >> /T0 << /Subtype /Type0 /Encoding /Identity-H "
        "/ToUnicode /Identity-H /DescendantFonts [<< /W [1 [500] 3 9 700] >>] >> >> "
        "/XObject << /Fm1 " +
            form.unparse() + " >> >>");
    form.getDict().replaceKey("/Resources", resources);
  }
  QPDF document;
  QPDFObjectHandle resources;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace valdrin::cleaners::pdf;
  std::string_view content(reinterpret_cast<const char*>(data), size);
  auto parsed = parse_content_stream(content);
  if (parsed) {
    std::string written = encode_operations(*parsed);
    auto again = parse_content_stream(written);
    if (!again || !equivalent(*again, *parsed) || encode_operations(*again) != written) {
      __builtin_trap();
    }
  }

  static Fixture fixture;  // read-only once built
  std::vector<valdrin::core::CustomPattern> patterns{{"s", "S", "SECRET[0-9]|e", std::nullopt}};
  RedactionContext context{{}, fixture.document, patterns, {}, false, 100, std::nullopt};
  VisitedForms visited;
  std::vector<ChangedStream> changed;
  (void)redact_content_stream(context, content, fixture.resources, 0, visited, changed);
  return 0;
}
