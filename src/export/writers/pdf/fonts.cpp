/*
 * Turns font bytes into cairo font faces by way of FreeType. load_face copies the bytes, opens a
 * FreeType face on the copy and wraps it in a cairo face, whose user-data callback later frees
 * both. FreeType calls that create or release faces share one process-wide library and its mutex.
 * load_embedded_faces runs this for each built-in font and gives up at the first failure.
 */
#include "export/writers/pdf/fonts.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

namespace ll::exports::fonts {

namespace embedded {
extern const unsigned char roboto_regular[];
extern const std::size_t roboto_regular_size;
extern const unsigned char roboto_bold[];
extern const std::size_t roboto_bold_size;
extern const unsigned char roboto_italic[];
extern const std::size_t roboto_italic_size;
extern const unsigned char roboto_bolditalic[];
extern const std::size_t roboto_bolditalic_size;
}  // namespace embedded

namespace {

// FreeType's own message table (FT_Error_String is compiled out in Debian's build).
struct FtMessage {
  int code;
  const char* text;
};
#undef FTERRORS_H_
// The FreeType error header expands to a list of these macros, so including it inside the
// initializer below fills the array with code and text pairs. Its include guard is undefined above
// so that it can be read again.
#define FT_ERRORDEF(e, v, s) {v, s},
#define FT_ERROR_START_LIST {
#define FT_ERROR_END_LIST \
  { 0, nullptr }          \
  }                       \
  ;
constexpr FtMessage kFtMessages[] =
#include FT_ERRORS_H

    std::string freetype_text(FT_Error error) {
  for (const FtMessage& m : kFtMessages) {
    if (m.text != nullptr && m.code == error) return m.text;
  }
  return "FreeType error " + std::to_string(error);
}

// One library for the whole process, never destroyed: cairo may release a face long after
// the export that loaded it, even at process exit. Face creation and release go through the
// mutex (FreeType's rule for a shared library); cairo is never called while it is held.
struct Library {
  std::mutex mutex;
  FT_Library ft = nullptr;
  // Kept so that each load_face call can report a failed start.
  FT_Error init_error = 0;
};

// The static initializer runs once even when threads race for it, and the heap object has no
// destructor call at exit.
Library& library() {
  static Library* lib = [] {
    auto* l = new Library;
    l->init_error = FT_Init_FreeType(&l->ft);
    return l;
  }();
  return *lib;
}

// What cairo's user-data callback releases: the FreeType face, then the bytes it reads.
struct LoadedFace {
  FT_Face face = nullptr;
  unsigned char* bytes = nullptr;
};

// The face goes first because FreeType reads from the bytes without copying them. This takes the
// mutex, so a cairo call that drops the last reference while holding it would deadlock.
void release_face(void* data) {
  auto* loaded = static_cast<LoadedFace*>(data);
  {
    Library& lib = library();
    const std::lock_guard lock(lib.mutex);
    FT_Done_Face(loaded->face);
  }
  std::free(loaded->bytes);
  delete loaded;
}

// cairo compares the key's address, not its content.
const cairo_user_data_key_t kFaceKey{};

}  // namespace

// Drops one reference; cairo may hold others, and release_face runs when the last is gone.
FontFace::~FontFace() {
  if (face_ != nullptr) cairo_font_face_destroy(face_);
}

bool FontFace::usable() const {
  return face_ != nullptr && cairo_font_face_status(face_) == CAIRO_STATUS_SUCCESS;
}

std::span<const unsigned char> embedded_bytes(Face face) {
  switch (face) {
    case Face::Regular:
      return {embedded::roboto_regular, embedded::roboto_regular_size};
    case Face::Bold:
      return {embedded::roboto_bold, embedded::roboto_bold_size};
    case Face::Italic:
      return {embedded::roboto_italic, embedded::roboto_italic_size};
    case Face::BoldItalic:
      return {embedded::roboto_bolditalic, embedded::roboto_bolditalic_size};
  }
  return {};
}

std::expected<FontFace, std::string> load_face(std::span<const unsigned char> bytes) {
  Library& lib = library();
  if (lib.init_error != 0) return std::unexpected(freetype_text(lib.init_error));
  auto* loaded = new LoadedFace;
  // malloc(0) may return null, which would look like lack of memory, so empty input asks for one
  // byte.
  loaded->bytes = static_cast<unsigned char*>(std::malloc(bytes.empty() ? 1 : bytes.size()));
  if (loaded->bytes == nullptr) {
    delete loaded;
    return std::unexpected(std::string(std::strerror(ENOMEM)));
  }
  if (!bytes.empty()) std::memcpy(loaded->bytes, bytes.data(), bytes.size());
  FT_Error error = 0;
  {
    const std::lock_guard lock(lib.mutex);
    error = FT_New_Memory_Face(lib.ft, loaded->bytes, static_cast<FT_Long>(bytes.size()), 0,
                               &loaded->face);
  }
  if (error != 0) {
    std::free(loaded->bytes);
    delete loaded;
    return std::unexpected(freetype_text(error));
  }
  cairo_font_face_t* face = cairo_ft_font_face_create_for_ft_face(loaded->face, 0);
  cairo_status_t status = cairo_font_face_status(face);
  if (status == CAIRO_STATUS_SUCCESS) {
    // From success on, cairo owns loaded and frees it through release_face.
    status = cairo_font_face_set_user_data(face, &kFaceKey, loaded, &release_face);
  }
  if (status != CAIRO_STATUS_SUCCESS) {
    cairo_font_face_destroy(face);
    // The callback was not registered, so destroying the cairo face does not free loaded. The
    // cairo face goes first, as it refers to the FreeType face.
    release_face(loaded);
    return std::unexpected(std::string(cairo_status_to_string(status)));
  }
  return FontFace(face);
}

std::expected<std::array<FontFace, kFaceCount>, std::string> load_embedded_faces() {
  std::array<FontFace, kFaceCount> faces;
  for (std::size_t i = 0; i < kFaceCount; ++i) {
    // The array index is the numeric value of Face, so callers can look a font up by it. On an
    // error, the faces loaded so far are released with the array.
    auto face = load_face(embedded_bytes(static_cast<Face>(i)));
    if (!face) return std::unexpected(std::move(face.error()));
    faces[i] = std::move(*face);
  }
  return faces;
}

}  // namespace ll::exports::fonts
