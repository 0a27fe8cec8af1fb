// The zip container of a package, written front to back through one file descriptor: parts
// deflated whole, or streamed as deflate bytes made elsewhere. Private to the XLSX writer.
#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cells/status.hpp"

namespace ll::exports {

// Every write is checked; the first failure is returned by that call and by every later one.
// Write errors: "Failed to save the workbook: <system text>". Not thread-safe.
class ZipWriter {
 public:
  // Creates or empties the file. Error: the system's text alone.
  [[nodiscard]] static std::expected<ZipWriter, std::string> create(
      const std::filesystem::path& path);
  ZipWriter(ZipWriter&&) noexcept;
  ZipWriter& operator=(ZipWriter&&) = delete;
  ~ZipWriter();  // closes without the central directory when close() was not reached

  // A whole part, deflated here.
  [[nodiscard]] Status add_part(std::string_view name, std::string_view data);

  // A streamed part: its local header, then deflate bytes, then the CRC-32 and size of what
  // they inflate to. Parts of 4 GiB or more are refused:
  // "Failed to save the workbook: <name> is larger than 4 GB".
  [[nodiscard]] Status begin_part(std::string_view name);
  [[nodiscard]] Status append_deflated(std::span<const std::uint8_t> bytes);
  [[nodiscard]] Status end_part(std::uint32_t crc, std::uint64_t raw_size);

  // The central directory, then the descriptor is closed; both checked.
  [[nodiscard]] Status close();

 private:
  struct Entry {
    std::string name;
    std::uint64_t offset = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressed = 0, raw = 0;
  };
  explicit ZipWriter(int fd);
  Status write(std::span<const std::uint8_t> bytes);
  Status write(std::string_view bytes);
  Status flush();
  Status failed(int errno_value);

  int fd_ = -1;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t offset_ = 0;  // of the next byte handed to write()
  std::vector<Entry> entries_;
  std::string error_;  // the first failure
};

}  // namespace ll::exports
