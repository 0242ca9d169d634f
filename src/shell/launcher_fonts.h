// Font files for the launcher's font atlas, read and checked whole with
// FreeType before the atlas is given them.
//
// A font file comes from the assets folder, which a player may fill with
// anything, and the atlas rasterises every glyph of its ranges in one go:
// a file that does not open as a font, names glyphs FreeType cannot load
// or render, or whose glyphs would need more pixels than the atlas budget,
// is refused here with the reason, and the caller falls back.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <string>

// The pixels the glyphs of one atlas may take (that of a 4096 x 4096
// texture), and the side one glyph may have.
constexpr uint64_t kLauncherFontAtlasPixels = uint64_t(4096) * 4096;
constexpr int kLauncherFontGlyphSide = 1024;
// And the pixels one glyph may cover: the FreeType builder draws each glyph
// into scratch blocks of 256 KiB at 4 bytes a pixel, and writes past a block
// for a larger glyph.
constexpr uint64_t kLauncherFontGlyphPixels = 65536;
// The bytes a font file may have (the Japanese collection has 19 MiB).
constexpr uint64_t kLauncherFontFileMax = uint64_t(64) << 20;

// Sets the atlas's builder: FreeType (without hinting, as the check below
// draws) when it holds any font file, else the library's own rasteriser,
// which then draws only the library's built-in font.
void launcher_fonts_choose_builder(ImFontAtlas *atlas, bool font_files);

// Reads `path` and checks that FreeType opens it and can render every
// glyph it maps in `ranges` (pairs, 0-terminated) at `pixel_size`, within
// what is left of *budget (pixels; lowered by what the font takes).  The
// bytes, allocated by the UI library for the atlas to own, go to *data and
// *size; else null, with the reason in *why.
void *launcher_fonts_read_checked(const char *path, const ImWchar *ranges, float pixel_size, uint64_t *budget,
                                  int *size, std::string *why);
