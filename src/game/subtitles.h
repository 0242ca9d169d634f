// The English subtitle overlay: the script and bitmap fonts it draws with,
// the screen fingerprints it recognises the game's screens by, the text
// survey that collects new fingerprints, the menu captions and the
// word-wrapped line captions.
//
// The overlay never changes the game's code: after each frame it reads the
// PPU's memories, and when it recognises a screen it draws into its own
// 256 x 224 canvas (0xAARRGGBB) and lends that canvas to the on-screen
// display's caption slot.  Everything here runs on the main thread, after
// the game's frame and before the frame is presented.
//
// Fingerprints start at kSubtitleH0 and mix each value v as
// h = (h XOR v) x 0x100000001B3 (mod 2^64).  The fingerprints of this
// game's screens and lines are game data (game_data.h); a zero value there
// never matches.
#pragma once

#include <string>

#include <cstdint>

struct Ppu;

constexpr uint64_t kSubtitleH0 = 0x14650FB0739D0383ull;
constexpr int kSubtitleCanvasW = 256, kSubtitleCanvasH = 224;
constexpr int kSubtitleMaxEntries = 1024;
constexpr int kSubtitleMaxGlyphs = 160;
constexpr int kSubtitleGlyphRows = 24, kSubtitleGlyphMaxWidth = 31;
constexpr int kSubtitleLineRows = 43;
// The largest files read: a script of every entry's longest line, a font of
// every glyph's rows.  A larger file is refused before a byte is read.
constexpr uint64_t kSubtitleScriptMaxBytes = uint64_t(8) << 20;
constexpr uint64_t kSubtitleFontMaxBytes = uint64_t(1) << 20;

// --- Start-up and the per-frame steps --------------------------------------------
// Reads SKARVELO_TEXT_SURVEY (the survey's folder; unset or empty: no survey).
void IntroTextInit();
// The text survey: dumps each new BG3 text screen once it has been stable
// for nine frames.  Nothing without a PPU or a survey folder.
void IntroTextAfterFrame();
// SKARVELO_SUBTITLES (forced on or off), the three fonts and the script.
// Without the normal font or the script the overlay stays off for good.
void SubtitlesInit();
// Label swap, menu captions and line captions for the frame just run.
void SubtitlesAfterFrame();
// The presentation plugin "skarvelo.subtitles" and its reset callback.
void SubtitlesModOn();
void SubtitlesModReset();

// --- Fingerprints (pure functions of the PPU's state) ----------------------------
// The BG3 text fingerprint of g_ppu (which must exist).
uint64_t IntroTextFingerprint();
uint64_t SubtitleBg3Fingerprint(const Ppu *ppu);
// BG1 tilemap entries lo..hi-1 (whole entries and their tiles' pixels).
uint64_t SubtitleBg1BandHash(const Ppu *ppu, int lo, int hi);
// Sprites of the low OAM table whose Y lies in 0x90..0xDF.
uint64_t SubtitleSpriteHash(const Ppu *ppu);

// --- Script and fonts -----------------------------------------------------------
struct SubtitleEntry {
  char *key;                // owned
  char *text;               // owned, escapes processed, UTF-8
  int32_t highlight_start;  // byte offset of the bracketed span, -1 when none
  int32_t highlight_end;    // just past the span
};

struct SubtitleGlyph {
  uint32_t code;                      // Unicode code point
  int32_t width;                      // 0..31 pixels
  uint32_t rows[kSubtitleGlyphRows];  // bit c = pixel in column c
};

struct SubtitleFont {
  SubtitleGlyph glyphs[kSubtitleMaxGlyphs];
  int32_t count;
  int32_t height;   // rows per line; 13 until glyphs with rows are loaded
  uint8_t outline;  // full outline instead of a drop shadow
};

enum SubtitleFontIndex { kSubtitleFontNormal = 0, kSubtitleFontSmall = 1, kSubtitleFontTiny = 2 };

// Reads a script into the entries (replacing them); the entry count, 0 when
// the file cannot be opened or is over kSubtitleScriptMaxBytes (the entries
// then stay).
int SubtitleLoadScript(const char *path);
// Appends a font file's glyphs to the current font; its glyph count, 0
// when the file cannot be opened or is over kSubtitleFontMaxBytes.
int SubtitleLoadFont(const char *path);
typedef int SubtitleLoaderFn(const char *path);
// The variable's file when it names one (a relative one from the folder
// the program was started in); else the relative path beside the
// executable (1 when that loads anything); else relative to the working
// folder.  The loader's count, or 1.
int SubtitleTryLoad(SubtitleLoaderFn *loader, const char *variable, const char *relative);
// The files SubtitleTryLoad tries, quoted, for a message: the variable's,
// or the one beside the executable and the one in the working folder.
std::string SubtitleWhereLooked(const char *variable, const char *relative);
// Once a run: why the subtitles could not load ("[subtitles] ... (looked
// for ...); subtitles off"), when they did not.  SubtitlesInit calls it
// when SKARVELO_SUBTITLES asks for them, the frame step when the mod set
// does; a start that never asks for them is told nothing.
void SubtitlesTellMissing();

// The first entry with this key, or null.
const SubtitleEntry *SubtitleFind(const char *key);
int SubtitleEntryCount();
SubtitleFont *SubtitleFontAt(int index);
// The font the primitives use; callers set the normal font back after use.
void SubtitleSetFont(int index);

// --- Text primitives (current font) -----------------------------------------------
// Pixel width of the UTF-8 run [start, end).
int SubtitleRunWidth(const char *start, const char *end);
// Draws the run with its pen's top-left at (x, y) on a canvas of stride W
// (at most 256) and 224 rows: outline pass, then fill pass; pixels outside
// the canvas are not written.
void SubtitleDrawRun(uint32_t *canvas, int W, int x, int y, const char *start, const char *end, uint32_t fill,
                     uint32_t outline);
// One NUL-terminated line on a translucent black box (alpha level x 150 /
// 255; none while the no-box flag is set) of the 256-wide canvas; centred
// on center_x when that is >= 0, else starting at x.
void SubtitleDrawBoxedLine(uint32_t *canvas, const char *text, int center_x, int x, int y, uint32_t colour,
                           uint32_t outline, int level);
void SubtitleSetNoBox(int on);

// --- Menu captions ----------------------------------------------------------------
// One caption of a menu screen: the script key's text centred on center_x
// (or, when that is -1, starting at x) with its top row at y, in a font
// and colour scaled by the display's brightness.
struct SubtitleMenuItem {
  const char *key;
  int32_t center_x, x, y;
  int32_t font;  // SubtitleFontIndex
  uint32_t rgb;  // 0xRRGGBB at full brightness
};
// Draws the items of menu screen `id` (a negative id) over a cleared
// canvas and publishes it; 0 when that screen is already shown in the same
// state (brightness), 1 when it was drawn.  Items without a script entry
// are skipped.
int SubtitleShowMenu(int id, const SubtitleMenuItem *items, int count);
// The six title-side screens recognised by the BG1 rows 1-2 band; 1 when
// the fingerprint is one of them.
int SubtitleTitleScreens(uint64_t fingerprint);

// The caption canvas lent to the caption slot.
uint32_t *SubtitleCanvas();
// What the caption slot shows: -1 nothing, 0..42 a line row, else the
// negative id of a menu screen.
int SubtitleShown();
int SubtitlesLoaded();
// The box of the last line caption.
struct SubtitleBox {
  int32_t x, y, w, h;
};
SubtitleBox SubtitleLastBox();

// Forgets everything: script, fonts, switches, survey, captions and caches
// (for tests that run several configurations in one process).
void SubtitlesResetForTests();
