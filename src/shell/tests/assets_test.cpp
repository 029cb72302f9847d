// Serving the page's assets: path normalisation, the fallback order, content
// types by signature and extension, and the error of a table without the
// entry page. Uses an in-memory provider that records its lookups.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "shell/assets.hpp"

namespace valdrin::shell {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

const std::string png_signature = "\x89PNG\r\n\x1a\n....";

class FakeAssets final : public AssetProvider {
 public:
  explicit FakeAssets(std::map<std::string, std::string, std::less<>> files)
      : files_(std::move(files)) {}
  void prepare_assets() override {}
  std::optional<std::vector<std::uint8_t>> load_asset(std::string_view path) const override {
    lookups.emplace_back(path);
    auto it = files_.find(path);
    if (it == files_.end()) return std::nullopt;
    return bytes_of(it->second);
  }
  std::vector<StoredAsset> list_assets() const override { return {}; }
  std::vector<CspHash> csp_hashes_of(std::string_view) const override { return {}; }

  mutable std::vector<std::string> lookups;

 private:
  std::map<std::string, std::string, std::less<>> files_;
};

FakeAssets page() {
  return FakeAssets({{"/index.html", "<entry>"},
                     {"/about.html", "<about>"},
                     {"/docs/index.html", "<docs>"},
                     {"/assets/app.js", "js"},
                     {"/assets/a b.css", "css"},
                     {"/favicon.png", png_signature},
                     {"/logo", png_signature}});
}

struct ServeCase {
  const char* name;
  std::string request;
  std::string served_path;
  std::string content_type;
};

// What the test listings show for a case, in place of its bytes.
void PrintTo(const ServeCase& c, std::ostream* os) {
  *os << '"' << c.request << "\" serves " << c.served_path;
}

class ServeAsset : public testing::TestWithParam<ServeCase> {};

TEST_P(ServeAsset, FindsTheFirstCandidate) {
  const auto& c = GetParam();
  FakeAssets assets = page();
  auto served = serve_asset(assets, c.request);
  ASSERT_TRUE(served) << served.error().message;
  EXPECT_EQ(served->path, c.served_path);
  EXPECT_EQ(served->content_type, c.content_type);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, ServeAsset,
    testing::Values(ServeCase{"empty", "", "/index.html", "text/html"},
                    ServeCase{"root", "/", "/index.html", "text/html"},
                    ServeCase{"entry", "/index.html", "/index.html", "text/html"},
                    ServeCase{"unknown_route", "/settings", "/index.html", "text/html"},
                    ServeCase{"html_appended", "/about", "/about.html", "text/html"},
                    ServeCase{"folder_index", "/docs/", "/docs/index.html", "text/html"},
                    ServeCase{"script", "/assets/app.js", "/assets/app.js", "text/javascript"},
                    ServeCase{"relative", "assets/app.js", "/assets/app.js", "text/javascript"},
                    ServeCase{"escaped_slash", "/assets%2Fapp.js", "/assets/app.js",
                              "text/javascript"},
                    ServeCase{"escaped_space", "/assets/a%20b.css", "/assets/a b.css", "text/css"},
                    ServeCase{"icon", "/favicon.png", "/favicon.png", "image/png"},
                    ServeCase{"signature_beats_extension", "/logo", "/logo", "image/png"},
                    ServeCase{"invalid_utf8_escape", "/%FF", "/index.html", "text/html"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ServeAsset, TriesTheFallbacksInOrder) {
  FakeAssets assets = page();
  ASSERT_TRUE(serve_asset(assets, "/settings"));
  EXPECT_EQ(assets.lookups, (std::vector<std::string>{"/settings", "/settings.html",
                                                      "/settings/index.html", "/index.html"}));
}

TEST(ServeAsset, ServesTheIconBytesExactly) {
  FakeAssets assets = page();
  auto served = serve_asset(assets, "/favicon.png");
  ASSERT_TRUE(served);
  EXPECT_EQ(served->bytes, bytes_of(png_signature));
}

TEST(ServeAsset, TableWithoutEntryPageIsAnError) {
  FakeAssets assets(std::map<std::string, std::string, std::less<>>{{"/assets/app.js", "js"}});
  auto served = serve_asset(assets, "/nothing/");
  ASSERT_FALSE(served);
  EXPECT_EQ(served.error().message, "asset not found: /nothing");
}

TEST(NormaliseRequestPath, DecodesAndReplaces) {
  EXPECT_EQ(normalise_request_path("//"), "/");
  EXPECT_EQ(normalise_request_path("/%e2%9c%93"), "/\xE2\x9C\x93");
  EXPECT_EQ(normalise_request_path("/%C3"), "/\xEF\xBF\xBD");  // truncated sequence
  EXPECT_EQ(normalise_request_path("/%ED%A0%80"),
            "/\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");   // surrogate
  EXPECT_EQ(normalise_request_path("/100%"), "/100%");  // no escape to decode
  EXPECT_EQ(normalise_request_path("/%zz"), "/%zz");
}

TEST(ContentType, ByExtensionWhenNoSignature) {
  const std::vector<std::uint8_t> text = bytes_of("plain");
  EXPECT_EQ(content_type_of("/a.html", text), "text/html");
  EXPECT_EQ(content_type_of("/a.js", text), "text/javascript");
  EXPECT_EQ(content_type_of("/a.css", text), "text/css");
  EXPECT_EQ(content_type_of("/a.unknown", text), "application/octet-stream");
}

}  // namespace
}  // namespace valdrin::shell
