// Zip packages written byte by byte, for the packages no well-behaved library writes: a part
// that inflates to gigabytes from a few megabytes, entry names that climb out of the root.
#pragma once
#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace ll::hostile {

struct ZipEntry {
  std::string name;
  std::string prefix;  // the part's bytes: prefix, then `chunk` `repeat` times, then suffix
  std::string chunk;
  std::uint32_t repeat = 0;
  std::string suffix;
};

namespace detail {

inline void put16(std::string& o, std::uint32_t v) {
  o += static_cast<char>(v & 0xff);
  o += static_cast<char>((v >> 8) & 0xff);
}
inline void put32(std::string& o, std::uint32_t v) {
  put16(o, v & 0xffff);
  put16(o, v >> 16);
}

// Raw deflate of `in` ending in a full flush, so that the bytes can be repeated: after a full
// flush the next block refers to nothing before it.
inline std::string deflate_part(z_stream& z, std::string_view in, int flush) {
  std::string out;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  char buf[1 << 16];
  do {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    deflate(&z, flush);
    out.append(buf, sizeof buf - z.avail_out);
  } while (z.avail_out == 0 || z.avail_in > 0);
  return out;
}

inline std::uint32_t crc_of(std::string_view s) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

}  // namespace detail

// Writes the entries deflated; false when the file cannot be written.
inline bool write_zip(const std::string& path, const std::vector<ZipEntry>& entries) {
  using namespace detail;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::string central;
  std::uint64_t offset = 0;
  for (const ZipEntry& e : entries) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    const std::string p = deflate_part(z, e.prefix, Z_FULL_FLUSH);
    std::string c;
    if (e.repeat > 0) c = deflate_part(z, e.chunk, Z_FULL_FLUSH);
    const std::string s = deflate_part(z, e.suffix, Z_FINISH);
    deflateEnd(&z);

    std::uint32_t crc = crc_of(e.prefix);
    const std::uint32_t chunk_crc = crc_of(e.chunk);
    for (std::uint32_t i = 0; i < e.repeat; ++i)
      crc = static_cast<std::uint32_t>(
          crc32_combine(crc, chunk_crc, static_cast<z_off_t>(e.chunk.size())));
    crc = static_cast<std::uint32_t>(
        crc32_combine(crc, crc_of(e.suffix), static_cast<z_off_t>(e.suffix.size())));
    const std::uint64_t csize = p.size() + std::uint64_t{c.size()} * e.repeat + s.size();
    const std::uint64_t usize =
        e.prefix.size() + std::uint64_t{e.chunk.size()} * e.repeat + e.suffix.size();
    if (csize > 0xffffffffu || usize > 0xffffffffu || offset > 0xffffffffu) return false;

    std::string header;
    put32(header, 0x04034b50);
    put16(header, 20);
    put16(header, 0x0800);  // UTF-8 names
    put16(header, 8);
    put16(header, 0);
    put16(header, 0x21);
    put32(header, crc);
    put32(header, static_cast<std::uint32_t>(csize));
    put32(header, static_cast<std::uint32_t>(usize));
    put16(header, static_cast<std::uint32_t>(e.name.size()));
    put16(header, 0);
    header += e.name;

    put32(central, 0x02014b50);
    put16(central, 20);
    central.append(header, 4, 26);  // version needed .. extra length, as in the local header
    put16(central, 0);              // comment
    put16(central, 0);              // disk
    put16(central, 0);              // internal attributes
    put32(central, 0);              // external attributes
    put32(central, static_cast<std::uint32_t>(offset));
    central += e.name;

    out << header << p;
    for (std::uint32_t i = 0; i < e.repeat; ++i) out << c;
    out << s;
    offset += header.size() + csize;
  }
  std::string end;
  put32(end, 0x06054b50);
  put16(end, 0);
  put16(end, 0);
  put16(end, static_cast<std::uint32_t>(entries.size()));
  put16(end, static_cast<std::uint32_t>(entries.size()));
  put32(end, static_cast<std::uint32_t>(central.size()));
  put32(end, static_cast<std::uint32_t>(offset));
  put16(end, 0);
  out << central << end;
  out.close();
  return static_cast<bool>(out);
}

}  // namespace ll::hostile
