#include "export/output.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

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

struct BufferedOutput::State {
  int fd = -1;
  std::size_t used = 0;
  std::string error;  // the first failure; every later call answers it
  char buffer[kBufferSize];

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

std::expected<BufferedOutput, std::string> BufferedOutput::create(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(system_error_text(errno));
  auto state = std::make_unique<State>();
  state->fd = fd;
  return BufferedOutput(std::move(state));
}

Status BufferedOutput::write(std::string_view bytes) {
  State& s = *state_;
  if (!s.error.empty()) return fail(s.error);
  if (s.fd < 0) return fail(system_error_text(EBADF));
  if (bytes.empty()) return {};  // an empty view may carry no pointer, which memcpy must not get
  if (bytes.size() <= kBufferSize - s.used) {
    std::memcpy(s.buffer + s.used, bytes.data(), bytes.size());
    s.used += bytes.size();
    return {};
  }
  if (auto st = flush(); !st) return st;
  // A piece as large as the buffer goes straight to the file.
  if (bytes.size() >= kBufferSize) return s.write_all(bytes.data(), bytes.size());
  std::memcpy(s.buffer, bytes.data(), bytes.size());
  s.used = bytes.size();
  return {};
}

Status BufferedOutput::flush() {
  State& s = *state_;
  if (!s.error.empty()) return fail(s.error);
  if (s.fd < 0) return fail(system_error_text(EBADF));
  const std::size_t n = s.used;
  s.used = 0;  // what failed to go out is not retried at release
  return s.write_all(s.buffer, n);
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
