// The zip container of a workbook: entries found case-insensitively, read whole under a
// cap or streamed in chunks.
#pragma once
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "cells/status.hpp"

namespace ll::sources::xlsx {

// Chunk size of every streamed read.
inline constexpr std::size_t kChunkBytes = 64 * 1024;

class ZipPackage {
 public:
  // "I/O error: <system text>" when the file cannot be opened; "Zip error: <reason>" when
  // it is no zip archive (an OLE2 file is named as a legacy or protected workbook).
  [[nodiscard]] static std::expected<ZipPackage, std::string> open(
      const std::filesystem::path& path);

  ZipPackage(ZipPackage&&) noexcept;
  ZipPackage& operator=(ZipPackage&&) noexcept;
  ~ZipPackage();

  // Whether an entry of that name exists (OPC names compare case-insensitively).
  [[nodiscard]] bool has(std::string_view name) const;

  // The whole entry, failing once more than `cap` bytes have been inflated (the sizes the
  // archive declares are not trusted).
  [[nodiscard]] std::expected<std::string, std::string> read(std::string_view name,
                                                             std::size_t cap) const;

  // Feeds the entry to `sink` chunk by chunk into a buffer `sink` provides. `sink` gets
  // the bytes filled and answers false to stop early (then the result is success).
  // `buffer` is asked for a writable area of kChunkBytes before each read.
  using BufferFn = std::function<char*(std::size_t)>;
  using ChunkFn = std::function<bool(std::size_t filled, bool last)>;
  [[nodiscard]] Status stream(std::string_view name, const BufferFn& buffer,
                              const ChunkFn& sink) const;

 private:
  struct State;
  explicit ZipPackage(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace ll::sources::xlsx
