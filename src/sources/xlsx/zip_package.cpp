/*
 * Opens a workbook's zip archive with libzip and hands out its entries, whole in a string or as a
 * run of chunks. The open step vets the descriptor before libzip gets it, and the archive handle
 * then lives in State, which the package owns. Both ways of reading get their entry handle from
 * State::open_entry and close it when the call returns. Streaming inflates either in line or
 * through ReadAhead, a ring of slots filled by a second thread; the buffer and sink callbacks run
 * on the calling thread in both cases.
 */
#include "sources/xlsx/zip_package.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace ll::sources::xlsx {
namespace {

// Compound-file signature of legacy binary workbooks and of encrypted OOXML packages.
constexpr std::array<unsigned char, 8> kOle2Magic = {0xD0, 0xCF, 0x11, 0xE0,
                                                     0xA1, 0xB1, 0x1A, 0xE1};

std::string system_text(int err) { return std::strerror(err); }

// pread leaves the file offset alone, so libzip later gets the descriptor still at the start. A
// file shorter than eight bytes gives a short read and counts as no match.
bool starts_with_ole2(int fd) {
  std::array<unsigned char, 8> head{};
  const ssize_t got = ::pread(fd, head.data(), head.size(), 0);
  return got == static_cast<ssize_t>(head.size()) && head == kOle2Magic;
}

std::string zip_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  // Copied into a string first, because zip_error_fini may free the text.
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

struct FileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using ZipFile = std::unique_ptr<zip_file_t, FileCloser>;

}  // namespace

// Sole owner of the archive handle. zip_discard closes it without writing anything back.
struct ZipPackage::State {
  zip_t* archive = nullptr;
  ~State() {
    if (archive != nullptr) zip_discard(archive);
  }

  [[nodiscard]] std::expected<ZipFile, std::string> open_entry(std::string_view name) const {
    // libzip wants a NUL-terminated name, which a string_view does not promise.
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
  // O_NONBLOCK: opening a named pipe must not hang the reader; regular files ignore it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected("I/O error: " + system_text(errno));
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    // Saved before close, which may overwrite errno.
    const int err = errno;
    ::close(fd);
    return std::unexpected("I/O error: " + system_text(err));
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    // Opening a directory read-only succeeds, so it is caught here and reported with the system's
    // own text for EISDIR.
    if (S_ISDIR(info.st_mode)) return std::unexpected("I/O error: " + system_text(EISDIR));
    return std::unexpected(std::string("I/O error: not a regular file"));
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

std::expected<std::string, std::string> ZipPackage::read(std::string_view name,
                                                         std::size_t cap) const {
  auto file = state_->open_entry(name);
  if (!file) return std::unexpected(std::move(file.error()));
  std::string out;
  for (;;) {
    const std::size_t at = out.size();
    out.resize(at + kChunkBytes);
    const zip_int64_t got = zip_fread(file->get(), out.data() + at, kChunkBytes);
    if (got < 0) {
      return std::unexpected("Zip error: " + std::string(name) + ": " +
                             zip_file_strerror(file->get()));
    }
    out.resize(at + static_cast<std::size_t>(got));
    if (got == 0) break;
    // Checked after the chunk is appended, so `out` can pass the cap by at most one chunk before
    // the read fails. With a cap of 64 MiB, 1024 full chunks are accepted and one more byte is
    // refused.
    if (out.size() > cap) {
      return std::unexpected("Part " + std::string(name) + " inflates to more than " +
                             std::to_string(cap >> 20) + " MiB");
    }
  }
  return out;
}

namespace {

// Inflates an entry on a thread of its own, a few chunks ahead of the parser, so that
// inflating and parsing a large part overlap instead of adding up. Memory stays at
// kSlots chunks whatever the part's size.
class ReadAhead {
 public:
  static constexpr std::size_t kSlots = 4;

  explicit ReadAhead(zip_file_t* file) : file_(file) {
    for (auto& slot : slots_) slot.data.resize(kChunkBytes);
    thread_ = std::thread([this] { produce(); });
  }
  // The flag is set under the mutex so that a waiting producer cannot miss it. A read already
  // under way is finished first, then join returns; after that nothing touches the zip file.
  ~ReadAhead() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Copies the next chunk into `out`; its size, 0 at the end, or -1 on a read error.
  zip_int64_t next(char* out) {
    // Must not be called again after it has returned 0 or -1: the producer has ended by then and
    // the wait would never finish.
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return produced_ > consumed_; });
    const Slot& slot = slots_[consumed_ % kSlots];
    lock.unlock();
    // Copied without the lock: the producer cannot refill this slot until consumed_ moves past it.
    if (slot.got > 0) std::memcpy(out, slot.data.data(), static_cast<std::size_t>(slot.got));
    const zip_int64_t got = slot.got;
    lock.lock();
    ++consumed_;
    lock.unlock();
    changed_.notify_all();
    return got;
  }

 private:
  struct Slot {
    std::vector<char> data;
    zip_int64_t got = 0;
  };

  void produce() {
    for (;;) {
      std::unique_lock lock(mutex_);
      // With 4 chunks produced and none consumed the ring is full and the producer waits. Once one
      // is consumed, chunk 4 goes into slot 4 % 4 = 0, the one just freed.
      changed_.wait(lock, [&] { return stop_ || produced_ - consumed_ < kSlots; });
      if (stop_) return;
      Slot& slot = slots_[produced_ % kSlots];
      lock.unlock();
      // Inflating runs unlocked so that the consumer can copy meanwhile; the slot becomes visible
      // to it only when produced_ is raised.
      slot.got = zip_fread(file_, slot.data.data(), kChunkBytes);
      lock.lock();
      ++produced_;
      const bool done = slot.got <= 0;
      lock.unlock();
      changed_.notify_all();
      if (done) return;
    }
  }

  zip_file_t* file_;
  std::array<Slot, kSlots> slots_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Running totals, not slot indexes: consumed_ <= produced_ <= consumed_ + kSlots.
  std::size_t produced_ = 0, consumed_ = 0;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace

Status ZipPackage::stream(std::string_view name, const BufferFn& buffer,
                          const ChunkFn& sink) const {
  auto file = state_->open_entry(name);
  if (!file) return fail(std::move(file.error()));
  zip_stat_t info;
  zip_stat_init(&info);
  // Under 256 KiB compressed, an entry is inflated in line without a thread. An entry whose
  // compressed size is unknown counts as large.
  const bool small =
      zip_stat(state_->archive, std::string(name).c_str(), ZIP_FL_NOCASE, &info) == 0 &&
      (info.valid & ZIP_STAT_COMP_SIZE) != 0 && info.comp_size < 4 * kChunkBytes;
  // Declared after `file` so that it is destroyed first: its thread is joined before the entry
  // handle closes.
  std::optional<ReadAhead> ahead;
  if (!small) {
    try {
      ahead.emplace(file->get());
    } catch (const std::system_error&) {
      // No thread to be had: inflate in line.
    }
  }
  for (;;) {
    char* area = buffer(kChunkBytes);
    if (area == nullptr) return fail("Out of memory while reading " + std::string(name));
    const zip_int64_t got = ahead ? ahead->next(area) : zip_fread(file->get(), area, kChunkBytes);
    if (got < 0)
      return fail("Zip error: " + std::string(name) + ": " + zip_file_strerror(file->get()));
    // The end shows only as a read of 0 bytes, so the sink gets a final call with nothing filled
    // and `last` set, even for an empty entry.
    const bool last = got == 0;
    if (!sink(static_cast<std::size_t>(got), last) || last) return {};
  }
}

}  // namespace ll::sources::xlsx
