// Build-time tool: compresses every file of the built page (ui/dist) with Brotli and writes a
// C++ source that defines ll::context::embedded_assets() over them, sorted by page path.
//
//   embed_assets <dist-dir> <output.cpp>
#include <brotli/encode.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Asset {
  std::string path;  // "/" + the path below dist, with forward slashes
  fs::path file;
};

[[noreturn]] void fail(const std::string& text) {
  std::fprintf(stderr, "embed_assets: %s\n", text.c_str());
  std::exit(1);
}

std::optional<std::vector<std::uint8_t>> read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return bytes;
}

BrotliEncoderMode mode_for(std::string_view path) {
  for (std::string_view ext : {".woff2", ".woff", ".ttf", ".otf"}) {
    if (path.ends_with(ext)) return BROTLI_MODE_FONT;
  }
  for (std::string_view ext : {".html", ".js", ".css", ".svg", ".json", ".txt", ".map"}) {
    if (path.ends_with(ext)) return BROTLI_MODE_TEXT;
  }
  return BROTLI_MODE_GENERIC;
}

std::vector<std::uint8_t> compress(const std::vector<std::uint8_t>& input, BrotliEncoderMode mode,
                                   const std::string& path) {
  std::vector<std::uint8_t> output(BrotliEncoderMaxCompressedSize(input.size()));
  std::size_t size = output.size();
  if (output.empty() ||
      !BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, mode, input.size(), input.data(),
                             &size, output.data())) {
    fail("cannot compress " + path);
  }
  output.resize(size);
  return output;
}

// Octal escapes never run into the next character, unlike \x.
std::string cpp_string(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f && c != '?') {  // '?' would start a trigraph in old modes
      out += static_cast<char>(c);
    } else {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\%03o", c);
      out += escape;
    }
  }
  return out + "\"";
}

std::vector<Asset> list_assets(const fs::path& dist) {
  std::error_code ec;
  if (!fs::is_regular_file(dist / "index.html", ec)) {
    fail(dist.string() + " holds no built page: run `npm run build` in ui/");
  }
  std::vector<Asset> assets;
  fs::recursive_directory_iterator it(dist, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    std::string relative = fs::relative(it->path(), dist, ec).generic_string();
    if (ec) break;
    assets.push_back({"/" + relative, it->path()});
  }
  if (ec) fail("cannot list " + dist.string() + ": " + ec.message());
  // Byte-wise order, which is what std::string_view comparison gives to lookups.
  std::sort(assets.begin(), assets.end(), [](const Asset& a, const Asset& b) { return a.path < b.path; });
  return assets;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) fail("usage: embed_assets <dist-dir> <output.cpp>");
  const fs::path dist = argv[1];
  const fs::path output = argv[2];

  std::ostringstream src;
  src << "// Generated at build time by tools/embed_assets.cpp from ui/dist. Do not edit.\n"
         "#include \"context/asset_table.hpp\"\n\n"
         "namespace ll::context {\nnamespace {\n\n";
  const std::vector<Asset> assets = list_assets(dist);
  for (std::size_t i = 0; i < assets.size(); ++i) {
    const auto bytes = read_file(assets[i].file);
    if (!bytes) fail("cannot read " + assets[i].file.string());
    const auto packed = compress(*bytes, mode_for(assets[i].path), assets[i].path);
    src << "// " << bytes->size() << " bytes before compression\n"
        << "const std::uint8_t kAsset" << i << "[] = {";
    for (std::size_t b = 0; b < packed.size(); ++b) {
      src << (b % 20 == 0 ? "\n" : "") << static_cast<unsigned>(packed[b]) << ',';
    }
    src << "\n};\n\n";
  }
  src << "const EmbeddedAsset kAssets[] = {\n";
  for (std::size_t i = 0; i < assets.size(); ++i) {
    src << "    {" << cpp_string(assets[i].path) << ", kAsset" << i << "},\n";
  }
  src << "};\n\n}  // namespace\n\n"
         "std::span<const EmbeddedAsset> embedded_assets() { return kAssets; }\n\n"
         "}  // namespace ll::context\n";

  const fs::path partial = output.string() + ".part";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << src.str();
    if (!out.flush()) fail("cannot write " + partial.string());
  }
  std::error_code ec;
  fs::rename(partial, output, ec);
  if (ec) fail("cannot write " + output.string() + ": " + ec.message());
  return 0;
}
