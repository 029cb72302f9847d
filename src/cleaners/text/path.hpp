// File-name parts of a path given as text (UTF-8 bytes on this platform), by
// the rules of the application's path operations: trailing slashes and "."
// components do not count, and a path that ends in ".." has no file name.
#pragma once

#include <optional>
#include <string_view>

namespace valdrin::cleaners {

// The operating system takes a path up to its first NUL byte, so a path that
// holds one would name another file (the input itself, for the copy).
inline constexpr std::string_view nul_in_path_text = "file name contained an unexpected NUL byte";
[[nodiscard]] inline bool has_nul(std::string_view path) {
  return path.find('\0') != std::string_view::npos;
}

struct FileNameParts {
  std::string_view name;
  std::string_view stem;
  std::optional<std::string_view> extension;  // none without a dot or with only a leading one
};

// Nothing when the path has no file name (empty, a root, ending in "..").
[[nodiscard]] std::optional<FileNameParts> file_name_parts(std::string_view path);

// The path without its last component; nothing for an empty path or a root.
// A bare file name has the empty parent.
[[nodiscard]] std::optional<std::string_view> parent_path(std::string_view path);

}  // namespace valdrin::cleaners
