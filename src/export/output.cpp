#include "export/output.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <utility>

#include "cells/text.hpp"

namespace ll::exports {

std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string system_error_text(int errno_value) {
  return std::system_category().message(errno_value);
}

Status prepare_parent_folder(const std::filesystem::path& destination) {
  const std::filesystem::path parent = destination.parent_path();
  if (parent.empty()) return {};
  std::error_code ec;
  std::filesystem::file_status st = std::filesystem::status(parent, ec);
  if (!ec && std::filesystem::exists(st)) return {};
  std::filesystem::create_directories(parent, ec);
  if (ec) return fail("Failed to create directory: " + ec.message());
  return {};
}

Status refuse_same_file(const std::filesystem::path& destination,
                        const std::filesystem::path& source) {
  std::error_code ec;
  if (std::filesystem::equivalent(destination, source, ec) && !ec) {
    return fail("Refusing to export onto the source file itself: " +
                std::string(reinterpret_cast<const char*>(destination.u8string().c_str())));
  }
  return {};
}

namespace {

// Part of the destination's name keeps the temporary file recognisable; the cut leaves room
// for the suffix within the 255-byte name limit and splits no UTF-8 character.
std::string staged_name(const std::filesystem::path& target) {
  std::string name = target.filename().string();
  name.resize(cells::cut_at_character(name, 100).size());
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  unsigned char bytes[12];
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    // No kernel randomness: the clock still keeps two exports apart.
    std::uint64_t x =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (unsigned char& b : bytes) {
      x = x * 6364136223846793005u + 1442695040888963407u;
      b = static_cast<unsigned char>(x >> 56);
    }
  }
  std::string suffix;
  for (const unsigned char b : bytes) suffix += kDigits[b % 36];
  return "." + name + "." + suffix + ".tmp";
}

}  // namespace

StagedOutput::StagedOutput(std::filesystem::path destination, std::filesystem::path staged,
                           bool in_place)
    : destination_(std::move(destination)),
      staged_(std::move(staged)),
      staged_text_(reinterpret_cast<const char*>(staged_.u8string().c_str())),
      in_place_(in_place) {}

StagedOutput::StagedOutput(StagedOutput&& other) noexcept
    : destination_(std::move(other.destination_)),
      staged_(std::move(other.staged_)),
      staged_text_(std::move(other.staged_text_)),
      in_place_(other.in_place_),
      done_(std::exchange(other.done_, true)) {}

StagedOutput::~StagedOutput() {
  if (!done_ && !in_place_) ::unlink(staged_.c_str());
}

std::expected<StagedOutput, std::string> StagedOutput::prepare(
    const std::filesystem::path& destination) {
  std::filesystem::path target = destination;
  struct stat st {};
  if (::stat(destination.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return StagedOutput(destination, destination, true);
    // Replacing by rename would get past a file the user made read-only.
    if (::access(destination.c_str(), W_OK) != 0) return std::unexpected(system_error_text(errno));
    std::error_code ec;
    if (std::filesystem::is_symlink(destination, ec)) {
      // The link stays; the file it points to is replaced.
      std::filesystem::path real = std::filesystem::canonical(destination, ec);
      if (!ec) target = std::move(real);
    }
  }
  std::filesystem::path staged = target.parent_path() / staged_name(target);
  return StagedOutput(std::move(target), std::move(staged), false);
}

Status StagedOutput::commit() {
  if (done_ || in_place_) return {};
  done_ = true;
  struct stat st {};
  if (::lstat(staged_.c_str(), &st) != 0) return {};
  if (::stat(destination_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    (void)::chmod(staged_.c_str(), st.st_mode & 07777);
  }
  if (::rename(staged_.c_str(), destination_.c_str()) != 0) {
    const int error = errno;
    ::unlink(staged_.c_str());
    return fail(system_error_text(error));
  }
  return {};
}

struct BufferedOutput::State {
  int fd = -1;
  std::string error;  // the first failure; every later call answers it
  // Bytes not yet handed to the system, in file order: data[0, committed) is what the
  // 8192-byte buffer would already have written out, the rest is that buffer.
  std::string data;
  std::size_t committed = 0;
  std::size_t hold = 0;  // committed bytes kept back until there are more than this

  Status write_all(const char* p, std::size_t n) {
    while (n > 0) {
      const ssize_t w = ::write(fd, p, n);
      if (w < 0) {
        if (errno == EINTR) continue;
        error = system_error_text(errno);
        return fail(error);
      }
      p += w;
      n -= static_cast<std::size_t>(w);
    }
    return {};
  }

  Status release() {
    const std::size_t n = committed;
    committed = 0;
    // What failed to go out is not retried at release.
    Status written = write_all(data.data(), n);
    data.erase(0, n);
    return written;
  }
};

BufferedOutput::BufferedOutput(std::unique_ptr<State> state) : state_(std::move(state)) {}
BufferedOutput::BufferedOutput(BufferedOutput&&) noexcept = default;
BufferedOutput& BufferedOutput::operator=(BufferedOutput&&) noexcept = default;

BufferedOutput::~BufferedOutput() {
  if (state_ && state_->fd >= 0) {
    (void)flush();
    ::close(state_->fd);
  }
}

std::expected<BufferedOutput, std::string> BufferedOutput::create(
    const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(system_error_text(errno));
  auto state = std::make_unique<State>();
  state->fd = fd;
  state->data.reserve(kBufferSize);
  return BufferedOutput(std::move(state));
}

void BufferedOutput::hold_writes(std::size_t bytes) {
  state_->hold = bytes;
  state_->data.reserve(bytes + 2 * kBufferSize);
}

Status BufferedOutput::write(std::string_view bytes) {
  State& s = *state_;
  if (!s.error.empty()) return fail(s.error);
  if (s.fd < 0) return fail(system_error_text(EBADF));
  if (bytes.empty()) return {};  // an empty view may carry no pointer, which memcpy must not get
  if (bytes.size() <= kBufferSize - (s.data.size() - s.committed)) {
    s.data.append(bytes);
    return {};
  }
  s.committed = s.data.size();  // the buffer is full: out it goes
  if (bytes.size() >= kBufferSize) {
    // A piece as large as the buffer goes straight to the file, after what is held.
    if (s.committed + bytes.size() > s.hold) {
      if (auto st = s.release(); !st) return st;
      return s.write_all(bytes.data(), bytes.size());
    }
    s.data.append(bytes);
    s.committed = s.data.size();
    return {};
  }
  if (s.committed > s.hold) {
    if (auto st = s.release(); !st) return st;
  }
  s.data.append(bytes);
  return {};
}

Status BufferedOutput::flush() {
  State& s = *state_;
  if (!s.error.empty()) return fail(s.error);
  if (s.fd < 0) return fail(system_error_text(EBADF));
  s.committed = s.data.size();
  return s.release();
}

bool BufferedOutput::failed() const { return !state_->error.empty(); }

Status BufferedOutput::sync() {
  State& s = *state_;
  if (!s.error.empty()) return fail(s.error);
  if (s.fd < 0 || s.committed == 0) return {};
  return s.release();
}

Status BufferedOutput::close() {
  State& s = *state_;
  if (s.fd < 0) return fail(system_error_text(EBADF));
  Status flushed = flush();
  const int fd = s.fd;
  s.fd = -1;
  if (::close(fd) != 0 && flushed) return fail(system_error_text(errno));
  if (flushed) s.error = system_error_text(EBADF);  // writes after close fail
  return flushed;
}

}  // namespace ll::exports
