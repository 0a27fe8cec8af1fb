/*
 * Builds a zip archive in one forward pass, collecting output in a memory buffer before it reaches
 * the descriptor. A part runs through begin_part, append_deflated and end_part in that order, and
 * add_part does all three for data held in memory. The local header goes out with zero CRC and
 * sizes, which end_part patches once they are known. The entries gathered on the way become the
 * central directory in close(), without which the archive is incomplete. The running offset, less
 * the buffered bytes, tells which part of the file is already written.
 */
#include "export/writers/xlsx/zip_writer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "export/output.hpp"
#include "export/writers/xlsx/deflate.hpp"

namespace ll::exports {
namespace {

constexpr std::size_t kBufferSize = 1 << 20;
constexpr std::uint64_t kMax32 = 0xFFFFFFFFu;
// The year since 1980 sits from bit 9, the month from bit 5 and the day in the low five bits: 0 +
// 32 + 1 = 33.
constexpr std::uint16_t kDosDate =
    (0 << 9) | (1 << 5) | 1;  // 1980-01-01: a fixed time, same bytes every run

// Zip fields are little-endian, whatever the host: 0x1234 is stored as 34 12.
void put16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}
void put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The fields local and central headers share, from "version needed" to the name's length.
void put_common(std::string& out, std::uint32_t crc, std::uint64_t compressed, std::uint64_t raw,
                std::string_view name) {
  put16(out, 20);  // version needed: deflate
  put16(out, 0);   // flags
  put16(out, 8);   // deflate
  put16(out, 0);   // time
  put16(out, kDosDate);
  put32(out, crc);
  put32(out, static_cast<std::uint32_t>(compressed));
  put32(out, static_cast<std::uint32_t>(raw));
  put16(out, static_cast<std::uint16_t>(name.size()));
}

}  // namespace

std::expected<ZipWriter, std::string> ZipWriter::create(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(system_error_text(errno));
  return ZipWriter(fd);
}

ZipWriter::ZipWriter(int fd) : fd_(fd) { buffer_.reserve(kBufferSize); }

ZipWriter::ZipWriter(ZipWriter&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      buffer_(std::move(other.buffer_)),
      offset_(other.offset_),
      entries_(std::move(other.entries_)),
      error_(std::move(other.error_)) {}

ZipWriter::~ZipWriter() {
  if (fd_ >= 0) ::close(fd_);
}

Status ZipWriter::failed(int errno_value) {
  if (error_.empty()) error_ = "Failed to save the workbook: " + system_error_text(errno_value);
  return fail(error_);
}

Status ZipWriter::flush() {
  if (!error_.empty()) return fail(error_);
  // A write may take only part of the buffer, so the loop resumes at the first unwritten byte.
  for (std::size_t done = 0; done < buffer_.size();) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A result of zero is reported as an I/O error, since retrying it could loop forever.
    if (n <= 0) return failed(n < 0 ? errno : EIO);
    done += static_cast<std::size_t>(n);
  }
  buffer_.clear();
  return {};
}

Status ZipWriter::write(std::span<const std::uint8_t> bytes) {
  if (!error_.empty()) return fail(error_);
  // Counts bytes when they are accepted, not when they reach the disk, so header offsets are right
  // while data is still buffered.
  offset_ += bytes.size();
  // With 1,000,000 bytes buffered, another 100,000 would pass 1,048,576, so the buffer is emptied
  // first. A small block is therefore kept whole.
  if (buffer_.size() + bytes.size() > kBufferSize) {
    if (auto st = flush(); !st) return st;
  }
  if (bytes.size() >= kBufferSize) {
    buffer_.assign(bytes.begin(), bytes.end());
    return flush();
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  return {};
}

Status ZipWriter::write(std::string_view bytes) {
  return write(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

Status ZipWriter::add_part(std::string_view name, std::string_view data) {
  DeflatedChunk chunk;
  deflate_chunk(data, chunk);
  if (auto st = begin_part(name); !st) return st;
  if (auto st = append_deflated(chunk.bytes()); !st) return st;
  if (auto st = append_deflated(kDeflateEnd); !st) return st;
  return end_part(chunk.crc, chunk.raw_size);
}

Status ZipWriter::begin_part(std::string_view name) {
  // The offset is recorded before the header is written, so it marks the header's first byte, as
  // the directory requires.
  entries_.push_back({std::string(name), offset_, 0, 0, 0});
  std::string head;
  put32(head, 0x04034b50);
  put_common(head, 0, 0, 0, name);  // CRC and sizes are filled in by end_part
  put16(head, 0);                   // no extra field
  head += name;
  return write(head);
}

Status ZipWriter::append_deflated(std::span<const std::uint8_t> bytes) { return write(bytes); }

Status ZipWriter::end_part(std::uint32_t crc, std::uint64_t raw_size) {
  Entry& e = entries_.back();
  e.crc = crc;
  e.raw = raw_size;
  // What lies between the header and the current offset is the compressed data. For a part at 0
  // with a 10-byte name and offset_ now 540, that is 540 - 30 - 10 = 500.
  e.compressed = offset_ - e.offset - 30 - e.name.size();
  if (e.raw > kMax32 || e.compressed > kMax32 || e.offset > kMax32) {
    if (error_.empty()) error_ = "Failed to save the workbook: " + e.name + " is larger than 4 GB";
    return fail(error_);
  }
  // The header is still in the buffer for small parts; patch it there or on disk.
  std::string fields;
  put32(fields, crc);
  put32(fields, static_cast<std::uint32_t>(e.compressed));
  put32(fields, static_cast<std::uint32_t>(e.raw));
  // The CRC follows the 4-byte signature and five 2-byte fields, 14 bytes in; the two sizes come
  // right after it.
  const std::uint64_t at = e.offset + 14;
  const std::uint64_t buffered_from = offset_ - buffer_.size();
  if (at >= buffered_from) {
    std::memcpy(buffer_.data() + (at - buffered_from), fields.data(), fields.size());
    return {};
  }
  if (auto st = flush(); !st) return st;
  // pwrite leaves the file position alone, so later parts still go on at the end.
  const ssize_t n = ::pwrite(fd_, fields.data(), fields.size(), static_cast<off_t>(at));
  if (n != static_cast<ssize_t>(fields.size())) return failed(n < 0 ? errno : EIO);
  return {};
}

Status ZipWriter::close() {
  // The count field has 16 bits, and 0xFFFF is the Zip64 marker, so 65,534 parts is the limit.
  if (entries_.size() >= 0xFFFF) {
    if (error_.empty()) error_ = "Failed to save the workbook: too many parts";
    return fail(error_);
  }
  const std::uint64_t directory_at = offset_;
  std::string dir;
  for (const Entry& e : entries_) {
    put32(dir, 0x02014b50);
    put16(dir, 20);  // made by: MS-DOS attributes, version 2.0
    put_common(dir, e.crc, e.compressed, e.raw, e.name);
    put16(dir, 0);  // extra
    put16(dir, 0);  // comment
    put16(dir, 0);  // disk
    put16(dir, 0);  // internal attributes
    put32(dir, 0);  // external attributes
    put32(dir, static_cast<std::uint32_t>(e.offset));
    dir += e.name;
  }
  if (directory_at + dir.size() > kMax32) {
    if (error_.empty()) error_ = "Failed to save the workbook: the package is larger than 4 GB";
    return fail(error_);
  }
  const auto count = static_cast<std::uint16_t>(entries_.size());
  std::string end;
  put32(end, 0x06054b50);
  put16(end, 0);
  put16(end, 0);
  put16(end, count);
  put16(end, count);
  put32(end, static_cast<std::uint32_t>(dir.size()));
  put32(end, static_cast<std::uint32_t>(directory_at));
  put16(end, 0);
  if (auto st = write(dir); !st) return st;
  if (auto st = write(end); !st) return st;
  if (auto st = flush(); !st) return st;
  // The descriptor is given up before closing, so the destructor does not close it again, even if
  // this close fails.
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) return failed(errno);
  return {};
}

}  // namespace ll::exports
