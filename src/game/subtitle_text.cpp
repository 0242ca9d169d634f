// The subtitle script and bitmap fonts, where they are found, and the three
// text primitives everything else draws with.
//
// Map: decoding rule and glyph lookup; script reader; font reader;
// TryLoad and SubtitlesInit; RunWidth, DrawRun and DrawBoxedLine.
//
// Both files may be anything a user points the SKARVELO_SUBTITLE_*
// variables at, so every reader works in bounded pieces and every pixel
// write is clipped to the canvas.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "game/subtitles.h"
#include "game/subtitles_local.h"
#include "platform/env_path.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "util/text_util.h"

namespace {

SubtitleEntry s_entries[kSubtitleMaxEntries];
int s_nentries;
SubtitleFont s_fonts[3];
SubtitleFont *s_font = &s_fonts[0];
int s_nobox;
int s_loaded;
int s_trace = -1;  // -1 = not read yet

uint32_t s_img[kSubtitleCanvasW * kSubtitleCanvasH];

void ClearFont(SubtitleFont *f) {
  memset(f, 0, sizeof *f);
  f->height = 13;
}

void FreeEntries() {
  for (int i = 0; i < s_nentries; i++) {
    free(s_entries[i].key);
    free(s_entries[i].text);
    s_entries[i] = SubtitleEntry{};
  }
  s_nentries = 0;
}

// Script, fonts and the load flag; the caption state is the overlay's.
void ForgetLoaded() {
  FreeEntries();
  for (SubtitleFont &f : s_fonts) ClearFont(&f);
  s_font = &s_fonts[0];
  s_nobox = 0;
  s_loaded = 0;
}


// Escapes and the first bracket pair; out has room for strlen(in) + 1.
void ProcessText(const char *in, char *out, int32_t *hs, int32_t *he) {
  *hs = *he = -1;
  size_t n = 0;
  bool open = false, closed = false;
  for (const char *p = in; *p; p++) {
    if (p[0] == '\\' && p[1] == 'n') {
      out[n++] = '\n';
      p++;
    } else if (*p == '[' && !open) {
      open = true;
      *hs = int32_t(n);
    } else if (*p == ']' && open && !closed) {
      closed = true;
      *he = int32_t(n);
    } else {
      out[n++] = *p;
    }
  }
  out[n] = 0;
  if (!closed) *hs = *he = -1;
}

}  // namespace

int32_t s_sub_shown = -1;

// --- Decoding --------------------------------------------------------------------

const char *SubtitleDecode(const char *p, const char *end, uint32_t *code) {
  uint8_t lead = uint8_t(*p++);
  int more;
  uint32_t c;
  if (lead < 0xC0) {
    more = 0;
    c = lead;
  } else if (lead < 0xE0) {
    more = 1;
    c = lead & 0x1F;
  } else if (lead < 0xF0) {
    more = 2;
    c = lead & 0x0F;
  } else {
    more = 3;
    c = lead & 0x07;
  }
  // A byte that is not a continuation ends the sequence early; the run's
  // end (or its NUL, which is no continuation) is never passed.
  for (; more > 0 && p < end && (uint8_t(*p) & 0xC0) == 0x80; more--) c = c << 6 | (uint8_t(*p++) & 0x3F);
  if (c == 0x2018 || c == 0x2019) c = '\'';
  else if (c == 0x201C || c == 0x201D) c = '"';
  else if (c == 0x2013 || c == 0x2014) c = '-';
  *code = c;
  return p;
}

static const SubtitleGlyph *FindGlyph(const SubtitleFont *f, uint32_t code) {
  for (int i = 0; i < f->count; i++)
    if (f->glyphs[i].code == code) return &f->glyphs[i];
  return nullptr;
}

const SubtitleGlyph *SubtitleGlyphFor(uint32_t code) {
  const SubtitleGlyph *g = FindGlyph(s_font, code);
  return g ? g : FindGlyph(s_font, '?');
}

SubtitleFont *SubtitleCurrentFont() { return s_font; }
SubtitleFont *SubtitleFontAt(int index) { return &s_fonts[index < 0 || index > 2 ? 0 : index]; }
void SubtitleSetFont(int index) { s_font = SubtitleFontAt(index); }
void SubtitleSetNoBox(int on) { s_nobox = on ? 1 : 0; }
uint32_t *SubtitleCanvas() { return s_img; }
int SubtitleShown() { return s_sub_shown; }
int SubtitlesLoaded() { return s_loaded; }

int SubtitleTextTrace() {
  if (s_trace < 0) s_trace = getenv("SKARVELO_TEXT_TRACE") ? 1 : 0;
  return s_trace;
}
void SubtitleForgetTraceSwitch() { s_trace = -1; }

// --- Script ------------------------------------------------------------------------

namespace {
// The last file a loader refused for more than being missing, with the
// reason ("'FILE': it is a pipe or socket, not a file"); told with the
// rest of what is missing once the subtitles are asked for.
std::string s_refused;

FILE *OpenSubtitleFile(const char *path, uint64_t max_bytes, const char *what) {
  std::string why;
  FILE *f = platform_fs_fopen_within(path, max_bytes, what, &why);
  if (!f && errno != ENOENT) s_refused = QuotedPath(path) + ": " + why;
  return f;
}
}  // namespace

int SubtitleLoadScript(const char *path) {
  FILE *f = OpenSubtitleFile(path, kSubtitleScriptMaxBytes, "a subtitle script");
  if (!f) return 0;
  FreeEntries();
  // The first 8,191 bytes of a line; the rest is dropped, never taken for
  // a line of its own.
  static char line[8192];
  TextLine read;
  while (s_nentries < kSubtitleMaxEntries && ReadTextLine(f, line, sizeof line, &read)) {
    if (!line[0]) continue;
    char *col[6] = {line};
    int tabs = 0;
    for (char *p = line; *p && tabs < 5; p++)
      if (*p == '\t') {
        *p = 0;
        col[++tabs] = p + 1;
      }
    if (tabs < 4 || !col[4][0]) continue;
    SubtitleEntry &e = s_entries[s_nentries];
    e.key = strdup(col[0]);
    e.text = static_cast<char *>(malloc(strlen(col[4]) + 1));
    if (!e.key || !e.text) {
      free(e.key);
      free(e.text);
      e = SubtitleEntry{};
      continue;
    }
    ProcessText(col[4], e.text, &e.highlight_start, &e.highlight_end);
    if (strcmp(e.key, "name.rank") == 0) {
      // The game draws its own number after this text.
      size_t n = strlen(e.text);
      while (n && (e.text[n - 1] == ' ' || (e.text[n - 1] >= '0' && e.text[n - 1] <= '9'))) n--;
      e.text[n] = 0;
      if (e.highlight_end > int32_t(n)) e.highlight_start = e.highlight_end = -1;
    }
    s_nentries++;
  }
  fclose(f);
  return s_nentries;
}

const SubtitleEntry *SubtitleFind(const char *key) {
  if (!key) return nullptr;
  for (int i = 0; i < s_nentries; i++)
    if (strcmp(s_entries[i].key, key) == 0) return &s_entries[i];
  return nullptr;
}

int SubtitleEntryCount() { return s_nentries; }

// --- Fonts ---------------------------------------------------------------------------

int SubtitleLoadFont(const char *path) {
  FILE *f = OpenSubtitleFile(path, kSubtitleFontMaxBytes, "a subtitle font");
  if (!f) return 0;
  SubtitleFont *font = s_font;
  bool had_glyphs = font->count > 0;
  SubtitleGlyph *glyph = nullptr;
  int glyph_rows = 0, tallest = 0;
  char line[256];
  TextLine read;
  while (ReadTextLine(f, line, sizeof line, &read)) {
    if (strncmp(line, "char: ", 6) == 0) {
      if (font->count >= kSubtitleMaxGlyphs) break;
      glyph = &font->glyphs[font->count++];
      *glyph = SubtitleGlyph{};
      glyph_rows = 0;
      const char *name = line + 6;
      if (strcmp(name, "space") == 0) glyph->code = ' ';
      else if (*name) SubtitleDecode(name, name + strlen(name), &glyph->code);
      continue;
    }
    if (glyph) {
      if (!line[0]) {
        glyph = nullptr;
        continue;
      }
      if (glyph_rows < kSubtitleGlyphRows) {
        int n = int(strnlen(line, kSubtitleGlyphMaxWidth));
        uint32_t bits = 0;
        for (int c = 0; c < n; c++)
          if (line[c] == '#') bits |= 1u << c;
        glyph->rows[glyph_rows++] = bits;
        if (n > glyph->width) glyph->width = n;
        if (glyph_rows > tallest) tallest = glyph_rows;
      }
      continue;
    }
    if (strncmp(line, "# style:", 8) == 0) font->outline = strstr(line + 8, "outline") ? 1 : 0;
  }
  fclose(f);
  if (tallest > 0) font->height = had_glyphs && font->height > tallest ? font->height : tallest;
  return font->count;
}

// --- Finding the files ----------------------------------------------------------------

int SubtitleTryLoad(SubtitleLoaderFn *loader, const char *variable, const char *relative) {
  if (getenv(variable) && *getenv(variable)) {
    const char *value = platform_env_path(variable);
    return value ? loader(value) : 0;
  }
  char exe[900];
  if (plat_exe_path(exe, sizeof exe)) {
    char *slash = strrchr(exe, '/'), *back = strrchr(exe, '\\');
    char *cut = back > slash ? back : slash;
    if (cut) {
      cut[1] = 0;
      char path[1024];
      // A path that does not fit would name some other file.
      int n = snprintf(path, sizeof path, "%s%s", exe, relative);
      if (n > 0 && n < int(sizeof path) && loader(path)) return 1;
    }
  }
  return loader(relative);
}

std::string SubtitleWhereLooked(const char *variable, const char *relative) {
  if (getenv(variable) && *getenv(variable)) {
    const char *value = platform_env_path(variable);
    return "'" + std::string(value ? value : getenv(variable)) + "' (" + variable + ")";
  }
  std::string where;
  char exe[900];
  if (plat_exe_path(exe, sizeof exe)) {
    char *slash = strrchr(exe, '/'), *back = strrchr(exe, '\\');
    char *cut = back > slash ? back : slash;
    if (cut && size_t(cut + 1 - exe) + strlen(relative) < 1024) {
      cut[1] = 0;
      where = "'" + std::string(exe) + relative + "' and ";
    }
  }
  char cwd[1024];
  const bool here = getcwd(cwd, sizeof cwd) != nullptr;
  return where + "'" + (here ? std::string(cwd) + "/" : std::string()) + relative + "'";
}

namespace {
// Why the subtitles could not load ("" when they did), told once they are
// asked for: a start that never asks for them hears nothing of files it
// does not need.
std::string s_missing;
bool s_missing_told;
}  // namespace

void SubtitlesTellMissing() {
  if (s_missing.empty() || s_missing_told) return;
  s_missing_told = true;
  fprintf(stderr, "[subtitles] %s; subtitles off\n", s_missing.c_str());
}

void SubtitlesInit() {
  // A second start begins from empty fonts, never doubling their glyphs.
  ForgetLoaded();
  const char *force = getenv("SKARVELO_SUBTITLES");
  s_sub_force = -1;
  if (force && *force) s_sub_force = force[0] == '0' ? 0 : 1;
  s_missing.clear();
  s_missing_told = false;
  s_font = &s_fonts[0];
  s_refused.clear();
  if (!SubtitleTryLoad(SubtitleLoadFont, "SKARVELO_SUBTITLE_FONT", "translation/font/subtitle-font.txt")) {
    s_missing = "font not found (looked for " +
                SubtitleWhereLooked("SKARVELO_SUBTITLE_FONT", "translation/font/subtitle-font.txt") + ")";
    if (!s_refused.empty()) s_missing = "font not read (" + s_refused + ")";
  } else {
    s_font = &s_fonts[1];
    if (!SubtitleTryLoad(SubtitleLoadFont, "SKARVELO_SUBTITLE_FONT_SMALL", "translation/font/subtitle-font-small.txt"))
      s_fonts[1] = s_fonts[0];
    s_font = &s_fonts[2];
    if (!SubtitleTryLoad(SubtitleLoadFont, "SKARVELO_SUBTITLE_FONT_TINY", "translation/font/subtitle-font-tiny.txt"))
      s_fonts[2] = s_fonts[1];
    s_font = &s_fonts[0];
    s_refused.clear();
    if (!SubtitleTryLoad(SubtitleLoadScript, "SKARVELO_SUBTITLE_FILE", "translation/script.tsv")) {
      s_missing = "script not found or empty (looked for " +
                  SubtitleWhereLooked("SKARVELO_SUBTITLE_FILE", "translation/script.tsv") + ")";
      if (!s_refused.empty()) s_missing = "script not read (" + s_refused + ")";
    }
  }
  if (s_missing.empty()) s_loaded = 1;
  else if (s_sub_force == 1) SubtitlesTellMissing();
}

void SubtitleTextResetForTests() {
  ForgetLoaded();
  s_trace = -1;
}

// --- Primitives -------------------------------------------------------------------------

int SubtitleRunWidth(const char *start, const char *end) {
  int w = 0;
  for (const char *p = start; p < end;) {
    uint32_t code;
    p = SubtitleDecode(p, end, &code);
    if (const SubtitleGlyph *g = SubtitleGlyphFor(code)) w += g->width + 1;
  }
  return w > 0 ? w - 1 : 0;
}

static void Put(uint32_t *canvas, int W, int X, int Y, uint32_t colour) {
  if (X >= 0 && X < W && Y >= 0 && Y < kSubtitleCanvasH) canvas[Y * W + X] = colour;
}

void SubtitleDrawRun(uint32_t *canvas, int W, int x, int y, const char *start, const char *end, uint32_t fill,
                     uint32_t outline) {
  if (W > kSubtitleCanvasW) W = kSubtitleCanvasW;
  const SubtitleFont *font = s_font;
  int height = font->height < kSubtitleGlyphRows ? font->height : kSubtitleGlyphRows;
  for (int pass = 0; pass < 2; pass++) {
    int pen = x;
    for (const char *p = start; p < end;) {
      uint32_t code;
      p = SubtitleDecode(p, end, &code);
      const SubtitleGlyph *g = SubtitleGlyphFor(code);
      if (!g) continue;
      for (int r = 0; r < height; r++) {
        uint32_t bits = g->rows[r];
        for (int c = 0; c < g->width; c++) {
          if (!(bits >> c & 1)) continue;
          int X = pen + c, Y = y + r;
          if (pass == 1) Put(canvas, W, X, Y, fill);
          else if (!font->outline) Put(canvas, W, X + 1, Y + 1, outline);
          else
            for (int dy = -1; dy <= 1; dy++)
              for (int dx = -1; dx <= 1; dx++) Put(canvas, W, X + dx, Y + dy, outline);
        }
      }
      pen += g->width + 1;
    }
  }
}

void SubtitleDrawBoxedLine(uint32_t *canvas, const char *text, int center_x, int x, int y, uint32_t colour,
                           uint32_t outline, int level) {
  const char *end = text + strlen(text);
  int w = SubtitleRunWidth(text, end);
  if (center_x >= 0) x = center_x - w / 2;
  uint32_t box = s_nobox ? 0 : uint32_t(level * 150 / 255) << 24;
  for (int Y = y - 1; Y <= y + s_font->height - 1; Y++)
    for (int X = x - 2; X <= x + w + 2; X++) Put(canvas, kSubtitleCanvasW, X, Y, box);
  SubtitleDrawRun(canvas, kSubtitleCanvasW, x, y, text, end, colour, outline);
}
