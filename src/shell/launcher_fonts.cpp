// Font files checked whole with FreeType, the way the atlas builder will
// load them: the same face, character map, size request and load and
// render flags, so a glyph that passes here passes there.
#include "shell/launcher_fonts.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <imgui_freetype.h>
#include <imgui_internal.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include "util/text_util.h"

namespace {

constexpr unsigned kBuilderFlags = ImGuiFreeTypeBuilderFlags_NoHinting;
// What the builder passes to FreeType for those flags.
constexpr FT_Int32 kLoadFlags = FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING | FT_LOAD_TARGET_NORMAL;
// The atlas leaves one pixel between glyphs.
constexpr uint64_t kGlyphPadding = 1;

// FreeType's own texts for its error codes.
struct FtErrorText {
  int code;
  const char *text;
};
#undef FTERRORS_H_
#define FT_ERRORDEF(e, v, s) {v, s},
#define FT_ERROR_START_LIST const FtErrorText kFtErrors[] = {
#define FT_ERROR_END_LIST {0, nullptr}};
#include FT_ERRORS_H

const char *ft_error_text(FT_Error error) {
  for (const FtErrorText *e = kFtErrors; e->text; e++)
    if (e->code == FT_ERROR_BASE(error)) return e->text;
  return "unknown error";
}

std::string ft_reason(const char *what, FT_Error error) {
  return std::string(what) + " (FreeType: " + ft_error_text(error) + ")";
}

std::string code_point(unsigned c) {
  char text[16];
  snprintf(text, sizeof text, "U+%04X", c);
  return text;
}

// Every glyph the atlas would take from the face: it loads, renders as
// grey levels (the only kind the atlas blits for these flags), draws
// something where it is a printable ASCII character, and fits the budget;
// and some glyph draws something.  "" when all do.
std::string check_glyphs(FT_Face face, const ImWchar *ranges, uint64_t *budget) {
  uint64_t used = 0;
  int mapped = 0, drawn = 0;
  for (const ImWchar *r = ranges; r[0] && r[1]; r += 2) {
    for (unsigned c = r[0]; c <= r[1]; c++) {
      FT_UInt glyph = FT_Get_Char_Index(face, c);
      if (!glyph) continue;
      mapped++;
      FT_Error error = FT_Load_Glyph(face, glyph, kLoadFlags);
      if (error) return ft_reason(("the glyph of " + code_point(c) + " does not load").c_str(), error);
      if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
        return "the glyph of " + code_point(c) + " is not an outline";
      // The outline's box decides the bitmap's size before anything is
      // drawn, so a huge glyph costs nothing here.
      FT_BBox box;
      FT_Outline_Get_CBox(&face->glyph->outline, &box);
      int64_t w = ((int64_t(box.xMax) + 63) >> 6) - (int64_t(box.xMin) >> 6);
      int64_t h = ((int64_t(box.yMax) + 63) >> 6) - (int64_t(box.yMin) >> 6);
      if (w > kLauncherFontGlyphSide || h > kLauncherFontGlyphSide)
        return "the glyph of " + code_point(c) + " would be " + std::to_string(w) + " x " + std::to_string(h) +
               " pixels, more than " + std::to_string(kLauncherFontGlyphSide) + " a side";
      if (w > 0 && h > 0 && uint64_t(w) * uint64_t(h) > kLauncherFontGlyphPixels)
        return "the glyph of " + code_point(c) + " would be " + std::to_string(w) + " x " + std::to_string(h) +
               " pixels, more than the " + std::to_string(kLauncherFontGlyphPixels) + " one glyph may cover";
      error = FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
      if (error) return ft_reason(("the glyph of " + code_point(c) + " does not render").c_str(), error);
      const FT_Bitmap &bitmap = face->glyph->bitmap;
      if (bitmap.rows && bitmap.pixel_mode != FT_PIXEL_MODE_GRAY)
        return "the glyph of " + code_point(c) + " renders in an unknown pixel mode";
      if (bitmap.width > unsigned(kLauncherFontGlyphSide) || bitmap.rows > unsigned(kLauncherFontGlyphSide))
        return "the glyph of " + code_point(c) + " renders larger than " + std::to_string(kLauncherFontGlyphSide) +
               " pixels a side";
      if (uint64_t(bitmap.width) * bitmap.rows > kLauncherFontGlyphPixels)
        return "the glyph of " + code_point(c) + " renders " + std::to_string(bitmap.width) + " x " +
               std::to_string(bitmap.rows) + " pixels, more than the " + std::to_string(kLauncherFontGlyphPixels) +
               " one glyph may cover";
      // Every printable ASCII character has ink in any font; one that
      // draws nothing comes from a file whose glyph data is gone (its
      // offsets zeroed, or zeros where an interrupted copy stopped), and
      // the launcher would draw its labels empty.
      if (c > 0x20 && c < 0x7F && (!bitmap.width || !bitmap.rows))
        return "the glyph of " + code_point(c) + " ('" + char(c) + "') draws nothing";
      if (bitmap.width && bitmap.rows) drawn++;
      used += (uint64_t(bitmap.width) + kGlyphPadding) * (uint64_t(bitmap.rows) + kGlyphPadding);
      if (used > *budget)
        return "its glyphs need more than the " + std::to_string(*budget) + " pixels left in the font atlas";
    }
  }
  if (!mapped) return "it has none of the characters it is used for";
  // Only spaces are blank by right: a font none of whose glyphs draws
  // anything has lost its glyph data.
  if (!drawn) return "none of its glyphs draws anything";
  *budget -= used;
  return "";
}

uint32_t be32(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// An OpenType file (or the first font of a collection, the one the atlas
// takes) whose table directory names bytes past the file's end was cut
// short: FreeType reads what is missing as empty glyphs and would draw
// blanks without a word.  "" when whole, or when the file is not an
// OpenType one (FreeType then judges it alone).
std::string check_tables(const uint8_t *data, size_t size) {
  if (size < 12) return "";
  size_t dir = 0;
  if (!memcmp(data, "ttcf", 4)) {
    if (size < 16) return "it is cut short (its collection header)";
    dir = be32(data + 12);
    if (dir > size - 12) return "it is cut short (its first font's table directory)";
  }
  uint32_t tag = be32(data + dir);
  if (tag != 0x00010000 && memcmp(data + dir, "OTTO", 4) && memcmp(data + dir, "true", 4)) return "";
  size_t tables = size_t(data[dir + 4]) << 8 | data[dir + 5];
  if (tables * 16 > size - dir - 12) return "it is cut short (its table directory)";
  for (size_t i = 0; i < tables; i++) {
    const uint8_t *record = data + dir + 12 + i * 16;
    uint64_t offset = be32(record + 8), length = be32(record + 12);
    if (offset + length > size) {
      char name[5] = {char(record[0]), char(record[1]), char(record[2]), char(record[3]), 0};
      for (char &c : name)
        if (c && (c < 0x20 || c > 0x7E)) c = '?';
      return std::string("it is cut short (its table '") + name + "' runs past its " + std::to_string(size) +
             " bytes)";
    }
  }
  return "";
}

std::string check_font(const uint8_t *data, size_t size, const ImWchar *ranges, float pixel_size,
                       uint64_t *budget) {
  std::string cut = check_tables(data, size);
  if (!cut.empty()) return cut;
  FT_Library library = nullptr;
  FT_Error error = FT_Init_FreeType(&library);
  if (error) return ft_reason("FreeType cannot start", error);
  FT_Face face = nullptr;
  std::string why;
  error = FT_New_Memory_Face(library, data, FT_Long(size), 0, &face);
  if (error) {
    why = ft_reason("it is not a font FreeType can read", error);
  } else if ((error = FT_Select_Charmap(face, FT_ENCODING_UNICODE))) {
    why = ft_reason("it has no Unicode character map", error);
  } else {
    // The builder asks for the nominal height of the whole pixel size.
    FT_Size_RequestRec request = {};
    request.type = FT_SIZE_REQUEST_TYPE_REAL_DIM;
    request.height = FT_Long(uint32_t(pixel_size)) * 64;
    error = FT_Request_Size(face, &request);
    why = error ? ft_reason("it cannot be drawn at that size", error) : check_glyphs(face, ranges, budget);
  }
  if (face) FT_Done_Face(face);
  FT_Done_FreeType(library);
  return why;
}

std::string open_refusal(int error) {
  if (error == EISDIR) return "it is a folder, not a file";
  if (error == EINVAL) return "it is not a regular file";
  return strerror(error);
}

}  // namespace

void launcher_fonts_choose_builder(ImFontAtlas *atlas, bool font_files) {
  atlas->FontBuilderIO = font_files ? ImGuiFreeType::GetBuilderForFreeType() : ImFontAtlasGetBuilderForStbTruetype();
  atlas->FontBuilderFlags = font_files ? kBuilderFlags : 0;
  // The library picks the texture's width from the glyphs' total area, so
  // one glyph as wide as the check allows, among few others, would be
  // wider than the texture and fail the pack (an assertion, not an error).
  // A file's atlas is laid out 4096 pixels wide: the widest glyph and its
  // padding always fit, and the height is trimmed to what is used.
  atlas->TexDesiredWidth = font_files ? 4096 : 0;
  static_assert(kLauncherFontGlyphSide + 2 * kGlyphPadding <= 4096);
}

void *launcher_fonts_read_checked(const char *path, const ImWchar *ranges, float pixel_size, uint64_t *budget,
                                  int *size, std::string *why) {
  *size = 0;
  why->clear();
  FILE *f = OpenRegularFile(path);
  if (!f) {
    *why = open_refusal(errno);
    return nullptr;
  }
  struct stat st;
  if (fstat(fileno(f), &st) != 0) {
    *why = strerror(errno);
    fclose(f);
    return nullptr;
  }
  if (st.st_size == 0 || uint64_t(st.st_size) > kLauncherFontFileMax) {
    *why = st.st_size == 0 ? std::string("it is empty")
                           : std::to_string(uint64_t(st.st_size)) + " bytes, more than the " +
                                 std::to_string(kLauncherFontFileMax) + " a font file may have";
    fclose(f);
    return nullptr;
  }
  size_t n = size_t(st.st_size);
  uint8_t *data = static_cast<uint8_t *>(ImGui::MemAlloc(n));
  bool read = data && fread(data, 1, n, f) == n;
  if (!read) *why = data ? "it could not be read whole" : "out of memory";
  fclose(f);
  if (read) *why = check_font(data, n, ranges, pixel_size, budget);
  if (!why->empty()) {
    ImGui::MemFree(data);
    return nullptr;
  }
  *size = int(n);
  return data;
}
