// clean_file: the PDF, DOCX and XLSX/XLSM cleaners keep the format; every
// other file (and a PDF its cleaner refuses) goes through the file-to-text
// reader and the detection core's sanitize. The copy is written to a new
// file in the output's folder and renamed onto the output name once it is
// complete: a link of that name is replaced, never followed, and a failed
// write leaves nothing behind.
// Tested by src/app/tests/clean_file_test.cpp.
#include "app/clean_file.hpp"
#include "valdrin/core/utf8.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>

#include "app/temporary_files.hpp"
#include "cleaners/formats/cfb.hpp"
#include "cleaners/formats/input_file.hpp"
#include "cleaners/office/clean.hpp"
#include "cleaners/pdf/clean.hpp"
#include "cleaners/text/document_text.hpp"
#include "cleaners/text/path.hpp"
#include "valdrin/core/sanitize.hpp"

namespace valdrin::app::file_clean {

namespace {

struct Output {
  std::vector<std::uint8_t> document;  // a cleaner's package, or
  std::string text;                    // the sanitised text
  std::uint64_t findings_count = 0;
  std::uint8_t leak_score = 100;
  std::string extension;
  bool format_preserved = false;

  [[nodiscard]] std::span<const std::uint8_t> bytes() const {
    if (!document.empty()) return document;
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
  }
};

Output from_document(cleaners::CleanedDocument document, std::string extension) {
  return Output{std::move(document.bytes), {},  document.findingsCount, document.leakScore,
                std::move(extension),      true};
}

Output from_text(const cleaners::DocumentText& text, std::string key, std::uint8_t sensitivity,
                 core::RedactionMode mode, std::span<const core::CustomPattern> patterns) {
  core::SanitizeResult result = core::sanitize(text.text(), sensitivity, mode, patterns);
  bool plain = text.is_plain();
  return Output{{},
                std::move(result.sanitized),
                result.findings.size(),
                result.leakScore,
                plain ? std::move(key) : std::string("txt"),
                plain};
}

std::string system_text(int error) {
  return std::string(std::strerror(error));
}

// Whether the name `output` is itself the file that `input` reads (the same
// file, reached through a link at the input or a second hard link).
bool names_the_input(const std::string& output, const std::string& input) {
  struct stat out {};
  struct stat in {};
  if (::lstat(output.c_str(), &out) != 0 || ::stat(input.c_str(), &in) != 0) return false;
  return out.st_dev == in.st_dev && out.st_ino == in.st_ino;
}

bool write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

// A new file beside `destination`, created with the usual permissions; its
// name on success (held by `held` from before it exists), the system's error
// otherwise. The name is short, so that an output name near the length limit
// still has room for it.
std::expected<std::pair<int, std::string>, int> create_temporary(const std::string& destination,
                                                                 HeldTemporary& held) {
  std::filesystem::path target(destination);
  auto seed =
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      static_cast<std::uint64_t>(::getpid()) << 32;
  for (int attempt = 0; attempt < 32; ++attempt) {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    char name[32];
    std::snprintf(name, sizeof name, ".valdrin-%08x.tmp", static_cast<unsigned>(seed >> 32));
    std::filesystem::path temporary = target;
    temporary.replace_filename(name);
    held.hold(temporary.string());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return std::pair{fd, temporary.string()};
    const int error = errno;
    held.release();  // the name is another's
    if (error != EEXIST) return std::unexpected(error);
  }
  return std::unexpected(EEXIST);
}

std::expected<void, std::string> write_replacing(const std::string& destination,
                                                 std::span<const std::uint8_t> bytes) {
  if (cleaners::has_nul(destination)) {
    return std::unexpected(std::string(cleaners::nul_in_path_text));
  }
  const auto failed = [&](int error) {
    return std::unexpected("couldn't write " + lossy_text(destination) + ": " + system_text(error));
  };
  HeldTemporary held;
  auto temporary = create_temporary(destination, held);
  if (!temporary) return failed(temporary.error());
  const auto [fd, name] = *temporary;
  int error = 0;
  if (!write_all(fd, bytes) || ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(name.c_str(), destination.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(name.c_str());
    return failed(error);
  }
  return {};
}

}  // namespace

std::string lossy_text(std::string_view bytes) {
  return core::lossy_utf8(bytes);
}

std::string output_file_name(std::string_view path, std::string_view extension) {
  std::string stem = "output";
  if (auto parts = cleaners::file_name_parts(path); parts && core::is_valid_utf8(parts->stem)) {
    stem = std::string(parts->stem);
  }
  if (extension.empty()) return stem + ".clean";
  return stem + ".clean." + std::string(extension);
}

std::string output_path(std::string_view path, std::string_view extension) {
  std::string name = output_file_name(path, extension);
  auto parent = cleaners::parent_path(path);
  if (!parent || parent->empty()) return name;
  return (std::filesystem::path(std::string(*parent)) / name).string();
}

namespace {

std::expected<Output, std::string> clean_by_road(std::string_view path, std::uint8_t sensitivity,
                                                 core::RedactionMode mode,
                                                 std::span<const core::CustomPattern> patterns) {
  std::string key = cleaners::extension_key(path);
  if (key == "pdf") {
    auto cleaned = cleaners::clean_pdf(path, sensitivity, mode, patterns);
    if (cleaned) return from_document(std::move(*cleaned), key);
    // Either PDF error is dropped unread: the extracted text is cleaned instead.
    auto text = cleaners::read_document_text(path);
    if (!text) return std::unexpected(text.error());
    Output output = from_text(*text, key, sensitivity, mode, patterns);
    output.extension = "txt";
    output.format_preserved = false;
    return output;
  }
  if (key == "docx" || key == "xlsx" || key == "xlsm") {
    std::filesystem::path file{std::string(path)};
    auto cleaned = key == "docx" ? cleaners::clean_docx(file, sensitivity, mode, patterns)
                                 : cleaners::clean_xlsx(file, sensitivity, mode, patterns);
    if (!cleaned) return std::unexpected(cleaned.error());
    return from_document(std::move(*cleaned), key);
  }
  auto text = cleaners::read_document_text(path);
  if (!text) return std::unexpected(text.error());
  return from_text(*text, key, sensitivity, mode, patterns);
}

bool is_office_key(std::string_view key) {
  return key == "docx" || key == "xlsx" || key == "xlsm";
}

// A password-protected DOCX or XLSX is not a ZIP package at all: it is a
// compound file that holds the encrypted package and how it was encrypted.
bool is_encrypted_package(const cleaners::formats::InputFile& file) {
  constexpr std::uint8_t compound_signature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::uint8_t head[sizeof compound_signature] = {};
  if (!file.read_at(0, head) || std::memcmp(head, compound_signature, sizeof head) != 0) {
    return false;
  }
  auto bytes = file.read_all<std::vector<std::uint8_t>>();
  if (!bytes) return false;
  auto compound = cleaners::formats::CompoundFile::open(*bytes);
  return compound && compound->find_stream("EncryptionInfo") != nullptr &&
         compound->find_stream("EncryptedPackage") != nullptr;
}

// Answers before any road for what no road could read: a FIFO or a device
// (which would hold the clean, or never end) and an encrypted office file.
// Every other failure to open is left to the road, which answers it with its
// own text.
std::optional<std::string> refusal(std::string_view path) {
  if (cleaners::has_nul(path)) return std::nullopt;
  auto file = cleaners::formats::InputFile::open(std::string(path));
  if (!file) {
    if (file.error().error != 0) return std::nullopt;
    return "couldn't read " + lossy_text(path) + ": " + file.error().text();
  }
  if (is_office_key(cleaners::extension_key(path)) && is_encrypted_package(*file)) {
    return "couldn't read " + lossy_text(path) + ": the file is encrypted with a password";
  }
  return std::nullopt;
}

}  // namespace

std::expected<FileCleanResult, std::string> clean_file(
    std::string_view path, std::uint8_t sensitivity, core::RedactionMode mode,
    std::span<const core::CustomPattern> custom_patterns) {
  std::expected<Output, std::string> output;
  try {
    if (auto refused = refusal(path)) return std::unexpected(std::move(*refused));
    output = clean_by_road(path, sensitivity, mode, custom_patterns);
  } catch (const std::bad_alloc&) {
    // A file can need more memory than there is; that ends this clean, not the program.
    return std::unexpected(std::string("not enough memory to clean this file"));
  }
  if (!output) return std::unexpected(std::move(output.error()));

  std::string destination = output_path(path, output->extension);
  if (names_the_input(destination, std::string(path))) {
    return std::unexpected(lossy_text(destination) +
                           " is the input file itself; the copy was not written");
  }
  if (auto written = write_replacing(destination, output->bytes()); !written) {
    return std::unexpected(written.error());
  }
  return FileCleanResult{lossy_text(destination), output->findings_count, output->leak_score,
                         output->format_preserved};
}

}  // namespace valdrin::app::file_clean
