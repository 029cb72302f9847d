// The embedded asset table: the page's files as Brotli streams in static
// data, looked up by exact path and expanded on request, plus the
// content-security-policy hashes of the page script.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "shell/assets.hpp"

namespace valdrin::config {

struct EmbeddedAsset {
  std::string_view path;  // absolute, "/index.html"
  std::span<const std::uint8_t> brotli;
};

struct PageHashes {
  std::string_view path;
  std::span<const shell::CspHash> hashes;
};

class EmbeddedAssetTable final : public shell::AssetProvider {
 public:
  // `assets` sorted by path; all three refer to static data.
  constexpr EmbeddedAssetTable(std::span<const EmbeddedAsset> assets,
                               std::span<const shell::CspHash> global_hashes,
                               std::span<const PageHashes> page_hashes)
      : assets_(assets), global_hashes_(global_hashes), page_hashes_(page_hashes) {}

  void prepare_assets() override {}
  [[nodiscard]] std::optional<std::vector<std::uint8_t>> load_asset(
      std::string_view path) const override;
  [[nodiscard]] std::vector<shell::StoredAsset> list_assets() const override;
  [[nodiscard]] std::vector<shell::CspHash> csp_hashes_of(
      std::string_view html_path) const override;

 private:
  std::span<const EmbeddedAsset> assets_;
  std::span<const shell::CspHash> global_hashes_;
  std::span<const PageHashes> page_hashes_;
};

// The table of the page compiled into this program (generated at build time).
[[nodiscard]] EmbeddedAssetTable embedded_asset_table();

// Expands one Brotli stream; nothing when it is corrupt or truncated.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> brotli_expand(
    std::span<const std::uint8_t> stream);

}  // namespace valdrin::config
