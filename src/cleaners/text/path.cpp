// Path parts by component: the path is cut at slashes, empty and "." pieces
// (but a leading ".") are skipped, and the last piece decides the file name.
// Tested by src/cleaners/tests/text/document_text_test.cpp.
#include "cleaners/text/path.hpp"

#include <vector>

namespace valdrin::cleaners {

namespace {

struct Piece {
  std::size_t start;
  std::size_t length;
};

std::vector<Piece> components(std::string_view path) {
  std::vector<Piece> pieces;
  std::size_t i = 0;
  if (!path.empty() && path[0] == '/') {
    pieces.push_back({0, 1});  // the root
    i = 1;
  }
  while (i < path.size()) {
    std::size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    std::string_view piece = path.substr(i, end - i);
    bool leading_dot = piece == "." && pieces.empty();
    if (!piece.empty() && (piece != "." || leading_dot)) pieces.push_back({i, end - i});
    i = end + 1;
  }
  return pieces;
}

}  // namespace

std::optional<FileNameParts> file_name_parts(std::string_view path) {
  auto pieces = components(path);
  if (pieces.empty()) return std::nullopt;
  std::string_view name = path.substr(pieces.back().start, pieces.back().length);
  bool root = pieces.back().start == 0 && name == "/";
  if (root || name == "." || name == "..") return std::nullopt;
  FileNameParts parts{name, name, std::nullopt};
  std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot != 0) {
    parts.stem = name.substr(0, dot);
    parts.extension = name.substr(dot + 1);
  }
  return parts;
}

std::optional<std::string_view> parent_path(std::string_view path) {
  auto pieces = components(path);
  if (pieces.empty()) return std::nullopt;
  const Piece& last = pieces.back();
  if (last.start == 0 && path.substr(0, 1) == "/" && last.length == 1) return std::nullopt;
  if (pieces.size() == 1) return std::string_view();
  const Piece& before = pieces[pieces.size() - 2];
  return path.substr(0, before.start + before.length);
}

}  // namespace valdrin::cleaners
