// The object-model operations on qpdf: which resources apply to a page, how
// page content is joined, and when replacing a page's content fails.
#include <gtest/gtest.h>

#include <string>

#include "cleaners/pdf/document.hpp"
#include "cleaners/tests/pdf/test_support.hpp"

namespace valdrin::cleaners::pdf {
namespace {

using testing::empty_document;

// A fresh fixture is built for each TEST_F, so every test starts from its own empty document, and
// objects made by one test never reach another.
class PdfDocument : public ::testing::Test {
 protected:
  QPDFObjectHandle object(const std::string& text) {
    // Parsing with the document lets reference text such as that from unparse() resolve inside it.
    // Making the result indirect gives it the object and generation number that the page functions
    // take.
    return document_->makeIndirectObject(QPDFObjectHandle::parse(document_.get(), text));
  }
  // Returns the reference text of a new stream, ready to be spliced into the dictionary text given
  // to object().
  std::string stream(const std::string& data) { return document_->newStream(data).unparse(); }
  // The /Marker of the resources chosen for the page, or "" for an empty dictionary.
  std::string chosen(QPDFObjectHandle page) {
    // Resources are looked up by object number, not by handle, just as the code under test
    // receives them.
    QPDFObjectHandle resources = page_resources(*document_, page.getObjGen());
    // Every case below, including bad references and a loop of parents, must still give a
    // dictionary; only the /Marker inside it tells the cases apart.
    EXPECT_TRUE(resources.isDictionary());
    QPDFObjectHandle marker = resources.getKey("/Marker");
    return marker.isName() ? marker.getName() : "";
  }

  std::unique_ptr<QPDF> document_ = empty_document();
};

TEST_F(PdfDocument, ResourcesComeFromThePageOrItsNearestAncestor) {
  // Only the root carries /Resources. The middle node has none, so pages under it must climb two
  // levels to find them.
  QPDFObjectHandle root = object("<< /Type /Pages /Resources << /Marker /root >> >>");
  QPDFObjectHandle middle = object("<< /Type /Pages /Parent " + root.unparse() + " >>");
  std::string by_ref = object("<< /Marker /referenced >>").unparse();
  std::string parent = " /Parent " + middle.unparse();
  EXPECT_EQ(chosen(object("<< /Resources << /Marker /own >>" + parent + " >>")), "/own");
  EXPECT_EQ(chosen(object("<< /Resources " + by_ref + parent + " >>")), "/referenced");
  EXPECT_EQ(chosen(object("<<" + parent + " >>")), "/root");  // a direct dictionary two levels up
  // An integer /Resources is passed over as if absent, and the search goes on up to the root.
  EXPECT_EQ(chosen(object("<< /Resources 7" + parent + " >>")), "/root");
  // A reference to something that is not a dictionary gives an empty one.
  EXPECT_EQ(chosen(object("<< /Resources " + object("[1]").unparse() + parent + " >>")), "");
  // No /Resources and no /Parent gives an empty dictionary, not a failure.
  EXPECT_EQ(chosen(object("<< >>")), "");
  // A loop of parents ends.
  QPDFObjectHandle a = object("<< /Type /Pages >>");
  // b is made first with a reference to a, and only then does a get b as its parent, closing the
  // loop.
  QPDFObjectHandle b = object("<< /Type /Pages /Parent " + a.unparse() + " >>");
  a.replaceKey("/Parent", b);
  EXPECT_EQ(chosen(object("<< /Parent " + a.unparse() + " >>")), "");
}

TEST_F(PdfDocument, PageContentJoinsStreamsWithALineFeed) {
  QPDFObjectHandle page =
      object("<< /Contents [" + stream("BT ET") + " null " + stream("q Q") + "] >>");
  // The null element is skipped, and the two streams are joined with one line feed between them.
  EXPECT_EQ(page_content(*document_, page.getObjGen()), "BT ET\nq Q");
  EXPECT_EQ(page_content(*document_, object("<< /Contents [] >>").getObjGen()), "");
  EXPECT_EQ(page_content(*document_, object("<< >>").getObjGen()), "");  // a blank page
  // A missing or integer /Contents reads as empty content, but a page that is no dictionary gives
  // no result at all.
  EXPECT_EQ(page_content(*document_, object("<< /Contents 5 >>").getObjGen()), "");
  EXPECT_FALSE(page_content(*document_, object("[1]").getObjGen()));
  // /Filter claims Flate data that the stream does not hold, so decoding fails and page_content
  // returns nothing.
  QPDFObjectHandle broken = document_->newStream("not deflate data");
  broken.getDict().replaceKey("/Filter", QPDFObjectHandle::newName("/FlateDecode"));
  EXPECT_FALSE(
      page_content(*document_, object("<< /Contents " + broken.unparse() + " >>").getObjGen()));
}

TEST_F(PdfDocument, ChangingPageContent) {
  struct Case {
    std::string page;
    std::optional<std::string> error;  // nothing: succeeds
  };
  const Case cases[] = {
      {"<< /Contents " + stream("old") + " >>", std::nullopt},
      {"<< /Contents [" + stream("old") + "] >>", std::nullopt},
      {"<< /Contents [" + stream("a") + " " + stream("b") + "] >>", std::nullopt},
      // Contents held by reference as an array counts like a direct array.
      {"<< /Contents " + object("[" + stream("a") + " " + stream("b") + "]").unparse() + " >>",
       std::nullopt},
      {"<< /Contents " + object("[" + stream("a") + "]").unparse() + " >>", std::nullopt},
      {"<< /Contents 5 >>", std::nullopt},  // nothing changes
      {"[1 2]", "page object is not a dictionary"},
      {"<< /Type /Page >>", "page has no /Contents"},
      {"<< /Contents [5] >>", "the only /Contents element is not a reference"},
  };
  for (const Case& c : cases) {
    QPDFObjectHandle page = object(c.page);
    // Every page, whether it holds one stream, an array or an array by reference, gets the same
    // replacement text.
    auto result = change_page_content(*document_, page.getObjGen(), "new");
    if (c.error) {
      ASSERT_FALSE(result) << c.page;
      EXPECT_EQ(result.error(), *c.error) << c.page;
    } else {
      ASSERT_TRUE(result) << c.page;
      // An integer /Contents is left as it is, so there is no new content to read back.
      if (page.getKey("/Contents").isInteger()) continue;
      EXPECT_EQ(page_content(*document_, page.getObjGen()), "new") << c.page;
    }
  }
}

TEST_F(PdfDocument, ChangingAStreamDropsItsFilters) {
  QPDFObjectHandle s = document_->newStream("x");
  s.getDict().replaceKey("/Filter", QPDFObjectHandle::newName("/ASCIIHexDecode"));
  // Dropping /Filter matters: the old filter would otherwise be applied when decoding the new,
  // plain bytes.
  change_stream_content(*document_, s.getObjGen(), "plain");
  EXPECT_FALSE(s.getDict().hasKey("/Filter"));
  auto data = s.getStreamData(qpdf_dl_generalized);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize()),
            "plain");
  // A non-stream object must be passed over without throwing; nothing about it is checked.
  change_stream_content(*document_, object("<< >>").getObjGen(), "ignored");  // not a stream
  // Longer content is stored compressed; it reads back the same.
  const std::string longer(4000, 'q');
  change_stream_content(*document_, s.getObjGen(), longer);
  data = s.getStreamData(qpdf_dl_generalized);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize()), longer);
  // The raw data being shorter than the 4000 decoded bytes shows that a filter was added for long
  // content.
  EXPECT_LT(s.getRawStreamData()->getSize(), longer.size());
}

}  // namespace
}  // namespace valdrin::cleaners::pdf
