// The asset provider that the shell serves the page from, and the serving
// rules: request-path normalisation, the fallback order and content types.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/error.hpp"

namespace valdrin::shell {

enum class CspHashKind { script, style };

struct CspHash {
  CspHashKind kind = CspHashKind::script;
  std::string_view source;  // "'sha256-<44 Base64 characters>'"

  friend bool operator==(const CspHash&, const CspHash&) = default;
};

struct StoredAsset {
  std::string_view path;
  std::span<const std::uint8_t> bytes;  // as stored (compressed)
};

class AssetProvider {
 public:
  virtual ~AssetProvider() = default;
  virtual void prepare_assets() = 0;
  // The expanded file whose path equals `path` exactly, or nothing.
  [[nodiscard]] virtual std::optional<std::vector<std::uint8_t>> load_asset(
      std::string_view path) const = 0;
  [[nodiscard]] virtual std::vector<StoredAsset> list_assets() const = 0;
  // The global hashes, then the per-page ones of `html_path`.
  [[nodiscard]] virtual std::vector<CspHash> csp_hashes_of(std::string_view html_path) const = 0;
};

struct ServedAsset {
  std::string path;  // the candidate that was found
  std::vector<std::uint8_t> bytes;
  std::string content_type;
};

// Drops one trailing "/", decodes percent-escapes (invalid UTF-8 becomes
// U+FFFD) and makes the path absolute; "" means "index.html".
[[nodiscard]] std::string normalise_request_path(std::string_view request_path);

// The content type by the bytes' signature, else by the path's extension.
[[nodiscard]] std::string content_type_of(std::string_view path,
                                          std::span<const std::uint8_t> bytes);

// Tries the path, path + ".html", path + "/index.html", then "index.html";
// fails with "asset not found: {path}" when none is there.
[[nodiscard]] ShellResult<ServedAsset> serve_asset(const AssetProvider& assets,
                                                   std::string_view request_path);

}  // namespace valdrin::shell
