// The four Roboto faces that every PDF embeds, and their loading into cairo font faces.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <utility>

// cairo's own declaration, so that users of this header need not see cairo.
typedef struct _cairo_font_face cairo_font_face_t;  // NOLINT(modernize-use-using)

namespace ll::exports::fonts {

enum class Face : std::uint8_t { Regular, Bold, Italic, BoldItalic };
inline constexpr std::size_t kFaceCount = 4;

// The face for a run's style.
[[nodiscard]] constexpr Face face_for(bool bold, bool italic) {
  if (bold) return italic ? Face::BoldItalic : Face::Bold;
  return italic ? Face::Italic : Face::Regular;
}

// The TrueType bytes compiled into the program.
[[nodiscard]] std::span<const unsigned char> embedded_bytes(Face face);

// An owned reference to a cairo font face.
class FontFace {
 public:
  FontFace() = default;
  explicit FontFace(cairo_font_face_t* face) : face_(face) {}
  FontFace(FontFace&& o) noexcept : face_(o.face_) { o.face_ = nullptr; }
  FontFace& operator=(FontFace&& o) noexcept {
    std::swap(face_, o.face_);
    return *this;
  }
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;
  ~FontFace();
  [[nodiscard]] cairo_font_face_t* get() const { return face_; }
  // True for a face that cairo can draw with.
  [[nodiscard]] bool usable() const;

 private:
  cairo_font_face_t* face_ = nullptr;
};

// Loads a face from a private copy of `bytes` through the process-wide FreeType library. The
// copy and the FreeType face are released when cairo lets go of the font face, which may be
// after the FontFace is gone (cairo caches fonts). Thread-safe. Error: FreeType's or cairo's
// text ("unknown file format").
[[nodiscard]] std::expected<FontFace, std::string> load_face(std::span<const unsigned char> bytes);

// The four embedded faces in the order regular, bold, italic, bold italic; the first failure
// ends the loading with its text.
[[nodiscard]] std::expected<std::array<FontFace, kFaceCount>, std::string> load_embedded_faces();

}  // namespace ll::exports::fonts
