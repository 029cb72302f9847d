// The embedded asset table: exact-path lookup with Brotli expansion, the
// stored streams, the CSP hash list, and the table generated from the page
// at build time (its script hash is the SHA-256 of the served script).
#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

#include "config/assets.hpp"

namespace valdrin::config {
namespace {

std::vector<std::uint8_t> compressed(std::string_view text) {
  std::size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
  std::vector<std::uint8_t> out(size);
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                                    out.data()));
  out.resize(size);
  return out;
}

std::string text_of(const std::vector<std::uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

TEST(EmbeddedAssetTable, LooksUpExactPathsAndExpands) {
  const auto entry = compressed("<!doctype html><div id=\"root\"></div>");
  const auto script = compressed(std::string(100000, 'x'));  // several output chunks
  const EmbeddedAsset assets[] = {{"/assets/a.js", script}, {"/index.html", entry}};
  const shell::CspHash global[] = {{shell::CspHashKind::script, "'sha256-x='"}};
  const shell::CspHash extra[] = {{shell::CspHashKind::style, "'sha256-y='"}};
  const PageHashes pages[] = {{"/other.html", extra}};
  EmbeddedAssetTable table(assets, global, pages);

  EXPECT_EQ(text_of(*table.load_asset("/index.html")), "<!doctype html><div id=\"root\"></div>");
  EXPECT_EQ(table.load_asset("/assets/a.js")->size(), 100000u);
  EXPECT_FALSE(table.load_asset("index.html"));  // exact paths only
  EXPECT_FALSE(table.load_asset("/index.htm"));
  ASSERT_EQ(table.list_assets().size(), 2u);
  EXPECT_EQ(table.list_assets()[1].bytes.size(), entry.size());  // as stored
  EXPECT_EQ(table.csp_hashes_of("/index.html"), (std::vector<shell::CspHash>{global[0]}));
  EXPECT_EQ(table.csp_hashes_of("/other.html"), (std::vector<shell::CspHash>{global[0], extra[0]}));
}

TEST(BrotliExpand, RefusesBrokenStreams) {
  auto stream = compressed("hello hello hello hello");
  EXPECT_EQ(text_of(*brotli_expand(stream)), "hello hello hello hello");
  EXPECT_FALSE(brotli_expand(std::span(stream).first(stream.size() - 2)));
  EXPECT_FALSE(brotli_expand(std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
}

std::string sha256_csp(const std::vector<std::uint8_t>& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  unsigned char base64[64];
  const int n = EVP_EncodeBlock(base64, digest, static_cast<int>(length));
  return "'sha256-" + std::string(reinterpret_cast<char*>(base64), n) + "'";
}

TEST(GeneratedTable, HoldsThePageAndItsScriptHash) {
  EmbeddedAssetTable table = embedded_asset_table();
  auto entry = serve_asset(table, "/");
  ASSERT_TRUE(entry) << entry.error().message;
  EXPECT_EQ(entry->path, "/index.html");
  EXPECT_NE(text_of(entry->bytes).find("id=\"root\""), std::string::npos);

  auto icon = serve_asset(table, "/favicon.png");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->content_type, "image/png");

  std::vector<std::string> scripts;
  for (const auto& stored : table.list_assets()) {
    EXPECT_TRUE(brotli_expand(stored.bytes)) << stored.path;
    EXPECT_TRUE(stored.path.starts_with('/')) << stored.path;
    if (stored.path.ends_with(".js")) scripts.emplace_back(stored.path);
  }
  ASSERT_EQ(scripts.size(), 1u);
  auto hashes = table.csp_hashes_of("/index.html");
  ASSERT_EQ(hashes.size(), 1u);
  EXPECT_EQ(hashes[0].kind, shell::CspHashKind::script);
  EXPECT_EQ(hashes[0].source.size(), 53u);
  EXPECT_EQ(hashes[0].source, sha256_csp(*table.load_asset(scripts[0])));
  // The entry page names the script it embeds.
  EXPECT_NE(text_of(entry->bytes).find(scripts[0]), std::string::npos);
}

}  // namespace
}  // namespace valdrin::config
