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

// Pages trees deeper than this are taken as damage when looking for resources.
constexpr int max_ancestors = 256;

void append_stream_data(std::string& out, QPDFObjectHandle stream) {
  std::shared_ptr<Buffer> data = stream.getStreamData(qpdf_dl_specialized);
  out.append(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
}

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

std::expected<std::vector<QPDFObjGen>, std::string> page_list(QPDF& document) {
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
    std::string out;
    if (contents.isStream()) {
      append_stream_data(out, contents);
    } else if (contents.isArray()) {
      bool first = true;
      for (int i = 0, n = contents.getArrayNItems(); i < n; ++i) {
        QPDFObjectHandle stream = contents.getArrayItem(i);
        if (!stream.isStream()) continue;  // as viewers do: other elements are ignored
        if (!first) out += '\n';
        append_stream_data(out, stream);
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
    for (int level = 0; level < max_ancestors && node.isDictionary(); ++level) {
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
