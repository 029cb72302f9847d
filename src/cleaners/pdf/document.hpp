// The operations of the PDF object model that cleaning needs, on qpdf: load,
// pages, a page's content and resources, replacing contents, and saving.
// qpdf exceptions end here and become message texts.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cleaners/pdf/qpdf.hpp"

namespace valdrin::cleaners::pdf {

struct LoadError {
  bool needs_password = false;  // encrypted with a user password we do not have
  std::string message;
};

// Reads and parses the whole file with warnings suppressed; damaged files are
// repaired where qpdf can. No password is supplied. A path holding a NUL byte
// is refused.
[[nodiscard]] std::expected<std::unique_ptr<QPDF>, LoadError> load_document(
    const std::string& path);

// As load_document, from the file's bytes, read once by the caller; `name`
// only appears in messages. The bytes must outlive the document.
[[nodiscard]] std::expected<std::unique_ptr<QPDF>, LoadError> load_document_from_memory(
    const std::string& name, std::span<const std::uint8_t> bytes);

// Page tree nodes nested deeper than this are taken as damage.
inline constexpr int max_page_tree_depth = 256;

// Fails when the page tree nests more than max_page_tree_depth nodes, or
// holds one node twice (a loop, or two parents): qpdf's walk of it would
// overflow the stack or not end; and when one of its objects cannot be read.
// Walks the tree with a stack of its own.
[[nodiscard]] std::expected<void, std::string> check_page_tree(QPDF& document);

// The page objects in page order, once the tree passes check_page_tree.
[[nodiscard]] std::expected<std::vector<QPDFObjGen>, std::string> page_list(QPDF& document);

// The decoded bytes of the page's content streams, one line feed between two
// streams (so tokens at their ends cannot fuse); empty for a page without
// /Contents. Fails when the page is no dictionary, a content object of the
// file cannot be read, or a stream's filters cannot be decoded in full.
[[nodiscard]] std::expected<std::string, std::string> page_content(QPDF& document, QPDFObjGen page);

// Appends the stream's decoded data. Fails (and appends nothing) when its
// filters cannot be decoded, or qpdf warns while decoding: data is missing.
// Clears the document's warnings.
[[nodiscard]] std::expected<void, std::string> append_stream_data(QPDF& document, std::string& out,
                                                                  QPDFObjectHandle stream);

// Why `object`, a reference, cannot be read, when qpdf gave null for an
// object of the file it could not parse; nothing otherwise. Clears the
// document's warnings.
[[nodiscard]] std::optional<std::string> unreadable_reference(QPDF& document,
                                                              QPDFObjectHandle object);

// The resource dictionary that applies to the page: its own /Resources, else
// the nearest ancestor's, whether held directly or by reference. A reference
// to something else than a dictionary, or none at all, gives an empty one.
[[nodiscard]] QPDFObjectHandle page_resources(QPDF& document, QPDFObjGen page);

// Makes the page show exactly `content`: one content stream (alone or as the
// only element of an array) gets the bytes, an array of other length is
// replaced by one new stream. Fails when the page is no dictionary, has no
// /Contents, or its one-element array holds a direct object.
[[nodiscard]] std::expected<void, std::string> change_page_content(QPDF& document, QPDFObjGen page,
                                                                   const std::string& content);

// Replaces a stream's data, dropping its filters; does nothing for another object.
void change_stream_content(QPDF& document, QPDFObjGen id, const std::string& content);

// The complete file with a deterministic /ID, so equal documents give equal
// bytes. Objects no longer referenced (replaced content streams) are left out.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> save_document(QPDF& document);

}  // namespace valdrin::cleaners::pdf
