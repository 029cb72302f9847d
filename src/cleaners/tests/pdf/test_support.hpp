// Test helpers for the PDF cleaner: a builder of small hand-written PDF files,
// a scratch directory, and runners for qpdf and pdftotext.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cleaners/pdf/qpdf.hpp"

namespace valdrin::cleaners::pdf::testing {

// Objects are numbered from 1 in the order they are added; build() writes the
// header, the objects, a correct cross-reference table and the trailer.
class PdfBuilder {
 public:
  int reserve() {
    objects_.emplace_back();
    return static_cast<int>(objects_.size());
  }
  void set(int number, std::string body) { objects_[static_cast<std::size_t>(number - 1)] = body; }
  int add(std::string body) {
    int number = reserve();
    set(number, std::move(body));
    return number;
  }
  // `entries` go inside the stream dictionary, /Length is added.
  int add_stream(const std::string& data, const std::string& entries = "") {
    return add("<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" +
               data + "\nendstream");
  }
  std::string build(int root, const std::string& trailer_extra = "") const {
    std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects_.size(); ++i) {
      offsets.push_back(out.size());
      out += std::to_string(i + 1) + " 0 obj\n" + objects_[i] + "\nendobj\n";
    }
    std::size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects_.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
      char line[32];
      std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
      out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects_.size() + 1) + " /Root " +
           std::to_string(root) + " 0 R " + trailer_extra + " >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
  }

 private:
  std::vector<std::string> objects_;
};

inline std::string ref(int number) {
  return std::to_string(number) + " 0 R";
}

inline const char* helvetica =
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
    "/Encoding /WinAnsiEncoding >>";

// A document whose pages each show one content (or several streams); every
// page uses `resources` (a dictionary text, may name objects added before).
struct SimpleDocument {
  PdfBuilder builder;
  int pages_node = 0;
  std::vector<int> pages;

  SimpleDocument() { pages_node = builder.reserve(); }

  int add_page(const std::vector<std::string>& contents, const std::string& resources) {
    std::string contents_entry;
    if (contents.size() == 1) {
      contents_entry = ref(builder.add_stream(contents[0]));
    } else {
      contents_entry = "[";
      for (const std::string& c : contents) contents_entry += " " + ref(builder.add_stream(c));
      contents_entry += " ]";
    }
    int page = builder.add("<< /Type /Page /Parent " + ref(pages_node) +
                           " /MediaBox [0 0 612 792] /Resources " + resources + " /Contents " +
                           contents_entry + " >>");
    pages.push_back(page);
    return page;
  }

  // A page with the given entries besides /Type, /Parent and /MediaBox.
  int add_page_object(const std::string& entries) {
    int page = builder.add("<< /Type /Page /Parent " + ref(pages_node) +
                           " /MediaBox [0 0 612 792] " + entries + " >>");
    pages.push_back(page);
    return page;
  }

  std::string build(const std::string& pages_extra = "", const std::string& trailer_extra = "") {
    std::string kids;
    for (int page : pages) kids += ref(page) + " ";
    builder.set(pages_node, "<< /Type /Pages /Kids [ " + kids + "] /Count " +
                                std::to_string(pages.size()) + " " + pages_extra + " >>");
    int catalog = builder.add("<< /Type /Catalog /Pages " + ref(pages_node) + " >>");
    return builder.build(catalog, trailer_extra);
  }
};

class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pdf_test_XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data())) path_ = buffer.data();
  }
  ~ScratchDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  std::string write(const std::string& name, const std::string& bytes) const {
    std::string file = (path_ / name).string();
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  }
  std::string path(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct CommandResult {
  int status = -1;
  std::string output;
};

// Runs a shell command (arguments quoted by the caller), collecting stdout;
// the status is the exit code, -1 when it did not exit normally.
inline CommandResult run_command(const std::string& command) {
  CommandResult result;
  std::FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (!pipe) return result;
  std::array<char, 4096> chunk;
  std::size_t n = 0;
  while ((n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0)
    result.output.append(chunk.data(), n);
  int status = ::pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

inline std::string shell_quoted(const std::string& path) {
  return "'" + path + "'";
}

inline bool have_tool(const char* tool) {
  return run_command(std::string("command -v ") + tool).status == 0;
}

// An in-memory document for walking content without a file.
inline std::unique_ptr<QPDF> empty_document() {
  auto document = std::make_unique<QPDF>();
  document->emptyPDF();
  return document;
}

}  // namespace valdrin::cleaners::pdf::testing
