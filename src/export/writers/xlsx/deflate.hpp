// Deflate for the package parts: chunks compressed on their own, on worker threads while rows
// are still being formatted, whose outputs join into one stream. Private to the XLSX writer.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cells/status.hpp"

namespace ll::exports {

struct DeflatedChunk {
  std::vector<std::uint8_t> storage;  // room, reused from chunk to chunk without clearing
  std::size_t size = 0;               // of storage in use
  std::uint32_t crc = 0;              // CRC-32 of the input
  std::uint64_t raw_size = 0;         // bytes of input

  // Deflate blocks ending on a byte boundary, none final.
  [[nodiscard]] std::span<const std::uint8_t> bytes() const { return {storage.data(), size}; }
};

// The final empty block that closes a stream made of DeflatedChunk bytes.
inline constexpr std::uint8_t kDeflateEnd[2] = {0x03, 0x00};

// Compresses `in` into `out` (its buffer reused). Thread-safe; allocates only to grow `out`.
void deflate_chunk(std::string_view in, DeflatedChunk& out);

// CRC-32 of `a` followed by `b`, from the CRC of each and the length of `b`.
[[nodiscard]] std::uint32_t crc32_join(std::uint32_t a, std::uint32_t b, std::uint64_t b_size);
[[nodiscard]] std::uint32_t crc32_of(std::string_view bytes);

// Compresses submitted chunks in submission order on up to `workers` threads and hands each
// result, in that order, to the sink on the submitting thread. With no workers everything
// runs on the caller. At most about two chunks per worker are in flight, so memory stays flat.
// Not thread-safe: one producer.
class ChunkDeflater {
 public:
  using Sink = std::function<Status(const DeflatedChunk&)>;

  explicit ChunkDeflater(unsigned workers);
  ~ChunkDeflater();
  ChunkDeflater(const ChunkDeflater&) = delete;
  ChunkDeflater& operator=(const ChunkDeflater&) = delete;

  // Takes `chunk`'s bytes (leaving it an empty buffer with capacity to reuse) and hands the
  // results that are ready to `sink`. The sink's first error is returned.
  [[nodiscard]] Status submit(std::string& chunk, const Sink& sink);
  // Waits for every submitted chunk and hands the rest to `sink`.
  [[nodiscard]] Status drain(const Sink& sink);

  // Worker threads worth starting here: the cores this process may use, less the producer's.
  [[nodiscard]] static unsigned default_workers();

 private:
  struct Pool;
  std::unique_ptr<Pool> pool_;
  DeflatedChunk inline_;  // used when there are no workers
};

}  // namespace ll::exports
