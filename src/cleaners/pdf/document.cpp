// The PDF object model on qpdf. Page content and resources are our own walks
// (qpdf's inherited-attribute lookup does not tell where a value came from);
// saving uses QPDFWriter with a deterministic /ID and drops unreferenced
// objects, so a replaced content stream cannot keep the old text.
// Tested by src/cleaners/tests/pdf/document_test.cpp and tests/pdf/clean_test.cpp.
#include "cleaners/pdf/document.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <set>

#include <zlib.h>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFWriter.hh>

namespace valdrin::cleaners::pdf {

namespace {

// New content is compressed here at a fast level: the writer keeps Flate
// data as it is, and would deflate plain data at zlib's slower default.
// Nothing for short content, which is left plain.
constexpr int content_compression_level = 3;
constexpr std::size_t min_compressed_size = 256;

std::optional<std::string> deflated(const std::string& content) {
  if (content.size() < min_compressed_size) return std::nullopt;
  uLongf size = compressBound(static_cast<uLong>(content.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                reinterpret_cast<const Bytef*>(content.data()), static_cast<uLong>(content.size()),
                content_compression_level) != Z_OK) {
    return std::nullopt;
  }
  out.resize(size);
  return out;
}

}  // namespace

// qpdf reads an object it cannot parse (a /Length beyond any file, say) as
// null and only warns.
std::optional<std::string> unreadable_reference(QPDF& document, QPDFObjectHandle object) {
  (void)document.getWarnings();  // only the warnings of this reading count
  if (!object.isIndirect() || !object.isNull()) return std::nullopt;
  // The warning names the file and offsets; the object says enough.
  if (document.getWarnings().empty()) return std::nullopt;
  return "object " + object.getObjGen().unparse(' ') + " cannot be read";
}

std::expected<void, std::string> append_stream_data(QPDF& document, std::string& out,
                                                    QPDFObjectHandle stream) {
  (void)document.getWarnings();
  std::shared_ptr<Buffer> data = stream.getStreamData(qpdf_dl_specialized);
  // qpdf warns, and gives what it decoded so far, when a filter's data ends early.
  if (!document.getWarnings().empty()) {
    return std::unexpected("stream " + stream.getObjGen().unparse(' ') +
                           " cannot be decoded in full");
  }
  out.append(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
  return {};
}

std::expected<std::unique_ptr<QPDF>, LoadError> load_document(const std::string& path) {
  // The file system would stop at a NUL and open another file than the one named.
  if (path.find('\0') != std::string::npos) {
    return std::unexpected(LoadError{false, "file name contained an unexpected NUL byte"});
  }
  // qpdf would report a folder by a failed read of its first bytes.
  if (struct stat status{}; ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
    return std::unexpected(LoadError{false, std::strerror(EISDIR)});
  }
  auto document = std::make_unique<QPDF>();
  document->setSuppressWarnings(true);
  try {
    document->processFile(path.c_str());
  } catch (const QPDFExc& e) {
    return std::unexpected(LoadError{e.getErrorCode() == qpdf_e_password, e.what()});
  } catch (const std::exception& e) {
    return std::unexpected(LoadError{false, e.what()});
  }
  return document;
}

std::expected<std::unique_ptr<QPDF>, LoadError> load_document_from_memory(
    const std::string& name, std::span<const std::uint8_t> bytes) {
  auto document = std::make_unique<QPDF>();
  document->setSuppressWarnings(true);
  try {
    document->processMemoryFile(name.c_str(), reinterpret_cast<const char*>(bytes.data()),
                                bytes.size());
  } catch (const QPDFExc& e) {
    return std::unexpected(LoadError{e.getErrorCode() == qpdf_e_password, e.what()});
  } catch (const std::exception& e) {
    return std::unexpected(LoadError{false, e.what()});
  }
  return document;
}

std::expected<void, std::string> check_page_tree(QPDF& document) {
  try {
    // The node qpdf starts from: it climbs from the catalog's /Pages while
    // the node names a parent.
    QPDFObjectHandle top = document.getRoot().getKey("/Pages");
    // An unreadable node would read as no pages at all.
    if (auto unreadable = unreadable_reference(document, top)) {
      return std::unexpected("page tree " + *unreadable);
    }
    std::set<QPDFObjGen> climbed;
    while (top.isDictionary() && top.hasKey("/Parent") && climbed.insert(top.getObjGen()).second) {
      if (climbed.size() > static_cast<std::size_t>(max_page_tree_depth)) break;
      top = top.getKey("/Parent");
    }
    // Walked as qpdf walks it (a node with /Kids is a node, anything else a
    // page), but with a stack of our own.
    struct Open {
      QPDFObjectHandle node;
      int depth;
    };
    std::vector<Open> open{{top, 1}};
    std::set<QPDFObjGen> nodes;
    while (!open.empty()) {
      Open at = std::move(open.back());
      open.pop_back();
      if (auto unreadable = unreadable_reference(document, at.node)) {
        return std::unexpected("page tree " + *unreadable);
      }
      if (!at.node.isDictionary() || !at.node.hasKey("/Kids")) continue;
      if (at.depth > max_page_tree_depth) {
        return std::unexpected(std::string("the page tree is nested too deeply"));
      }
      // A node met twice would be walked twice, a loop for ever.
      if (at.node.isIndirect() && !nodes.insert(at.node.getObjGen()).second) {
        return std::unexpected(std::string("the page tree holds a node more than once"));
      }
      QPDFObjectHandle kids = at.node.getKey("/Kids");
      if (!kids.isArray()) continue;
      for (int i = kids.getArrayNItems() - 1; i >= 0; --i) {
        open.push_back(Open{kids.getArrayItem(i), at.depth + 1});
      }
    }
    return {};
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

std::expected<std::vector<QPDFObjGen>, std::string> page_list(QPDF& document) {
  // qpdf's own walk recurses once per level.
  if (auto checked = check_page_tree(document); !checked) return std::unexpected(checked.error());
  try {
    std::vector<QPDFObjGen> pages;
    for (const QPDFObjectHandle& page : document.getAllPages()) pages.push_back(page.getObjGen());
    return pages;
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

std::expected<std::string, std::string> page_content(QPDF& document, QPDFObjGen id) {
  try {
    QPDFObjectHandle page = document.getObjectByObjGen(id);
    if (!page.isDictionary())
      return std::unexpected(std::string("page object is not a dictionary"));
    QPDFObjectHandle contents = page.getKey("/Contents");
    if (auto unreadable = unreadable_reference(document, contents)) {
      return std::unexpected(std::move(*unreadable));
    }
    std::string out;
    if (contents.isStream()) {
      if (auto appended = append_stream_data(document, out, contents); !appended) {
        return std::unexpected(std::move(appended.error()));
      }
    } else if (contents.isArray()) {
      bool first = true;
      for (int i = 0, n = contents.getArrayNItems(); i < n; ++i) {
        QPDFObjectHandle stream = contents.getArrayItem(i);
        if (auto unreadable = unreadable_reference(document, stream)) {
          return std::unexpected(std::move(*unreadable));
        }
        if (!stream.isStream()) continue;  // as viewers do: other elements are ignored
        if (!first) out += '\n';
        if (auto appended = append_stream_data(document, out, stream); !appended) {
          return std::unexpected(std::move(appended.error()));
        }
        first = false;
      }
    }
    // No /Contents, or one of another kind: the page shows nothing.
    return out;
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

QPDFObjectHandle page_resources(QPDF& document, QPDFObjGen id) {
  try {
    QPDFObjectHandle node = document.getObjectByObjGen(id);
    std::set<QPDFObjGen> seen;
    for (int level = 0; level < max_page_tree_depth && node.isDictionary(); ++level) {
      if (node.isIndirect() && !seen.insert(node.getObjGen()).second) break;
      QPDFObjectHandle resources = node.getKey("/Resources");
      if (resources.isIndirect()) {
        return resources.isDictionary() ? resources : QPDFObjectHandle::newDictionary();
      }
      if (resources.isDictionary()) return resources;
      node = node.getKey("/Parent");
    }
  } catch (const std::exception&) {
    // an unreadable resource dictionary counts as an empty one
  }
  return QPDFObjectHandle::newDictionary();
}

std::expected<void, std::string> change_page_content(QPDF& document, QPDFObjGen id,
                                                     const std::string& content) {
  try {
    QPDFObjectHandle page = document.getObjectByObjGen(id);
    if (!page.isDictionary())
      return std::unexpected(std::string("page object is not a dictionary"));
    if (!page.hasKey("/Contents")) return std::unexpected(std::string("page has no /Contents"));
    QPDFObjectHandle contents = page.getKey("/Contents");
    if (contents.isStream()) {
      change_stream_content(document, contents.getObjGen(), content);
    } else if (contents.isArray()) {
      if (contents.getArrayNItems() == 1) {
        QPDFObjectHandle only = contents.getArrayItem(0);
        if (!only.isIndirect()) {
          return std::unexpected(std::string("the only /Contents element is not a reference"));
        }
        change_stream_content(document, only.getObjGen(), content);
      } else {
        page.replaceKey("/Contents", document.newStream(content));
      }
    }
    return {};
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

void change_stream_content(QPDF& document, QPDFObjGen id, const std::string& content) {
  try {
    QPDFObjectHandle stream = document.getObjectByObjGen(id);
    if (!stream.isStream()) return;
    if (auto packed = deflated(content)) {
      stream.replaceStreamData(*packed, QPDFObjectHandle::newName("/FlateDecode"),
                               QPDFObjectHandle::newNull());
      return;
    }
    stream.replaceStreamData(content, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
  } catch (const std::exception&) {
    // never fails: an object that cannot take the data keeps its own
  }
}

std::expected<std::vector<std::uint8_t>, std::string> save_document(QPDF& document) {
  try {
    QPDFWriter writer(document);
    writer.setOutputMemory();
    writer.setDeterministicID(true);
    writer.write();
    std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    const unsigned char* bytes = buffer->getBuffer();
    return std::vector<std::uint8_t>(bytes, bytes + buffer->getSize());
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace valdrin::cleaners::pdf
