// The embedded asset table: binary search over the sorted static entries,
// each stream expanded with the Brotli decoder only when it is asked for.
// Tested by config/tests/assets_test.cpp.
#include "config/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace valdrin::config {

std::optional<std::vector<std::uint8_t>> brotli_expand(std::span<const std::uint8_t> stream) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;
  std::vector<std::uint8_t> out;
  std::uint8_t chunk[16384];
  std::size_t available_in = stream.size();
  const std::uint8_t* next_in = stream.data();
  for (;;) {
    std::size_t available_out = sizeof chunk;
    std::uint8_t* next_out = chunk;
    const auto result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                                      &available_out, &next_out, nullptr);
    out.insert(out.end(), chunk, next_out);
    if (result == BROTLI_DECODER_RESULT_SUCCESS) return out;
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    return std::nullopt;  // an error, or input ended before the stream did
  }
}

std::optional<std::vector<std::uint8_t>> EmbeddedAssetTable::load_asset(
    std::string_view path) const {
  const auto it = std::ranges::lower_bound(assets_, path, {}, &EmbeddedAsset::path);
  if (it == assets_.end() || it->path != path) return std::nullopt;
  return brotli_expand(it->brotli);
}

std::vector<shell::StoredAsset> EmbeddedAssetTable::list_assets() const {
  std::vector<shell::StoredAsset> out;
  out.reserve(assets_.size());
  for (const auto& asset : assets_) out.push_back({asset.path, asset.brotli});
  return out;
}

std::vector<shell::CspHash> EmbeddedAssetTable::csp_hashes_of(std::string_view html_path) const {
  std::vector<shell::CspHash> out(global_hashes_.begin(), global_hashes_.end());
  for (const auto& page : page_hashes_) {
    if (page.path == html_path) out.insert(out.end(), page.hashes.begin(), page.hashes.end());
  }
  return out;
}

}  // namespace valdrin::config
