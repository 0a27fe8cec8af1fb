#include "sources/xlsx/zip_package.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace ll::sources::xlsx {
namespace {

// Compound-file signature of legacy binary workbooks and of encrypted OOXML packages.
constexpr std::array<unsigned char, 8> kOle2Magic = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

std::string system_text(int err) { return std::strerror(err); }

bool starts_with_ole2(int fd) {
  std::array<unsigned char, 8> head{};
  const ssize_t got = ::pread(fd, head.data(), head.size(), 0);
  return got == static_cast<ssize_t>(head.size()) && head == kOle2Magic;
}

std::string zip_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

struct FileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using ZipFile = std::unique_ptr<zip_file_t, FileCloser>;

}  // namespace

struct ZipPackage::State {
  zip_t* archive = nullptr;
  ~State() {
    if (archive != nullptr) zip_discard(archive);
  }

  [[nodiscard]] std::expected<ZipFile, std::string> open_entry(std::string_view name) const {
    const std::string key(name);
    const zip_int64_t index = zip_name_locate(archive, key.c_str(), ZIP_FL_NOCASE);
    if (index < 0) return std::unexpected("Part " + key + " is missing");
    zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0);
    if (file == nullptr) return std::unexpected("Zip error: " + key + ": " + zip_strerror(archive));
    return ZipFile(file);
  }
};

ZipPackage::ZipPackage(std::unique_ptr<State> state) : state_(std::move(state)) {}
ZipPackage::ZipPackage(ZipPackage&&) noexcept = default;
ZipPackage& ZipPackage::operator=(ZipPackage&&) noexcept = default;
ZipPackage::~ZipPackage() = default;

std::expected<ZipPackage, std::string> ZipPackage::open(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected("I/O error: " + system_text(errno));
  struct stat info {};
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    const int err = S_ISDIR(info.st_mode) ? EISDIR : errno;
    ::close(fd);
    return std::unexpected("I/O error: " + system_text(err));
  }
  if (starts_with_ole2(fd)) {
    ::close(fd);
    return std::unexpected(
        "Zip error: not a zip archive (a legacy .xls or password-protected workbook; only Office "
        "Open XML workbooks can be read)");
  }
  int code = 0;
  zip_t* archive = zip_fdopen(fd, ZIP_RDONLY, &code);
  if (archive == nullptr) {
    ::close(fd);  // zip_fdopen takes the descriptor only on success
    return std::unexpected("Zip error: " + zip_text(code));
  }
  auto state = std::make_unique<State>();
  state->archive = archive;
  return ZipPackage(std::move(state));
}

bool ZipPackage::has(std::string_view name) const {
  const std::string key(name);
  return zip_name_locate(state_->archive, key.c_str(), ZIP_FL_NOCASE) >= 0;
}

std::expected<std::string, std::string> ZipPackage::read(std::string_view name, std::size_t cap) const {
  auto file = state_->open_entry(name);
  if (!file) return std::unexpected(std::move(file.error()));
  std::string out;
  for (;;) {
    const std::size_t at = out.size();
    out.resize(at + kChunkBytes);
    const zip_int64_t got = zip_fread(file->get(), out.data() + at, kChunkBytes);
    if (got < 0) {
      return std::unexpected("Zip error: " + std::string(name) + ": " + zip_file_strerror(file->get()));
    }
    out.resize(at + static_cast<std::size_t>(got));
    if (got == 0) break;
    if (out.size() > cap) {
      return std::unexpected("Part " + std::string(name) + " inflates to more than " +
                             std::to_string(cap >> 20) + " MiB");
    }
  }
  return out;
}

Status ZipPackage::stream(std::string_view name, const BufferFn& buffer, const ChunkFn& sink) const {
  auto file = state_->open_entry(name);
  if (!file) return fail(std::move(file.error()));
  for (;;) {
    char* area = buffer(kChunkBytes);
    if (area == nullptr) return fail("Out of memory while reading " + std::string(name));
    const zip_int64_t got = zip_fread(file->get(), area, kChunkBytes);
    if (got < 0) return fail("Zip error: " + std::string(name) + ": " + zip_file_strerror(file->get()));
    const bool last = got == 0;
    if (!sink(static_cast<std::size_t>(got), last) || last) return {};
  }
}

}  // namespace ll::sources::xlsx
