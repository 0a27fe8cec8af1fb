#include "export/writers/xlsx/deflate.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace ll::exports {
namespace {

// Raw inflate of a whole stream; nothing when zlib refuses it or it does not end.
std::optional<std::string> inflate_all(const std::vector<std::uint8_t>& stream) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return std::nullopt;
  std::string out;
  std::vector<char> buf(1 << 16);
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buf.data());
    z.avail_out = static_cast<uInt>(buf.size());
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buf.data(), buf.size() - z.avail_out);
  }
  inflateEnd(&z);
  if (rc != Z_STREAM_END) return std::nullopt;
  return out;
}

// Chunks of sheet-like text, random bytes (stored when they do not compress) and an empty one.
std::vector<std::string> sample_chunks() {
  std::vector<std::string> chunks;
  std::mt19937 random(7);
  for (int i = 0; i < 12; ++i) {
    std::string chunk;
    if (i % 4 == 3) {
      for (int k = 0; k < 300000; ++k) chunk += static_cast<char>(random());
    } else {
      for (int k = 0; chunk.size() < 200000; ++k)
        chunk += "<c r=\"A" + std::to_string(i * 100000 + k) + "\"><v>1</v></c>";
    }
    chunks.push_back(std::move(chunk));
  }
  chunks.emplace_back();
  return chunks;
}

// Whatever the number of workers, the chunks come out in order and join into one stream.
TEST(XlsxDeflate, ChunksJoinIntoOneStreamInOrder) {
  const std::vector<std::string> chunks = sample_chunks();
  std::string whole;
  for (const std::string& c : chunks) whole += c;
  for (const unsigned workers : {0u, 1u, 3u}) {
    ChunkDeflater deflater(workers);
    std::vector<std::uint8_t> stream;
    std::uint32_t crc = 0;
    const ChunkDeflater::Sink sink = [&](const DeflatedChunk& d) -> Status {
      stream.insert(stream.end(), d.bytes().begin(), d.bytes().end());
      crc = crc32_join(crc, d.crc, d.raw_size);
      return {};
    };
    for (std::string c : chunks) ASSERT_TRUE(deflater.submit(c, sink));
    ASSERT_TRUE(deflater.drain(sink));
    stream.insert(stream.end(), kDeflateEnd, kDeflateEnd + 2);
    EXPECT_EQ(inflate_all(stream), whole) << workers << " workers";
    EXPECT_EQ(crc, crc32_of(whole)) << workers << " workers";
  }
}

// A sink that fails (a full disk) ends the stream with its error, and nothing hangs after.
TEST(XlsxDeflate, FailingSinkStopsTheStream) {
  for (const unsigned workers : {0u, 3u}) {
    ChunkDeflater deflater(workers);
    int delivered = 0;
    const ChunkDeflater::Sink sink = [&](const DeflatedChunk&) -> Status {
      if (++delivered == 3) return fail("No space left on device");
      return {};
    };
    Status st;
    for (std::string c : sample_chunks()) {
      st = deflater.submit(c, sink);
      if (!st) break;
    }
    if (st) st = deflater.drain(sink);
    ASSERT_FALSE(st) << workers << " workers";
    EXPECT_EQ(st.error(), "No space left on device");
  }
}

}  // namespace
}  // namespace ll::exports
