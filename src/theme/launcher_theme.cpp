// Themes: palette choice, the built-in palettes and the theme_game.ini
// colour overrides.
#include "theme/launcher_theme.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "util/text_util.h"

namespace {

// The order matters: kDefault must stay 0 because its colours live in their own table, and the
// others index kHexPalettes as palette - 1. kPsp is 2, for example, so it reads column 1. A new
// palette goes before kPaletteCount and needs a matching column in each row.
enum Palette {
  kDefault,
  kPlayStation,
  kPsp,
  kPs2,
  kCdi,
  kGameBoy,
  kGameBoyColor,
  kGameBoyAdvance,
  kGenesis,
  kNintendoDs,
  kNintendo64,
  kNes,
  kPaletteCount
};

// These keys are matched exactly, including case. The position is the colour index k shared by
// kDefaultColours, the rows of kHexPalettes, kColourFields and the bits of the override flags, so
// a reordering has to be made in all of them together.
const char *const kColourNames[kLauncherThemeColourCount] = {
    "background", "background2", "panel",      "panel_hovered", "control", "control_hovered",
    "border",     "accent",      "accent_dim", "accent_text",   "accent2", "text",
    "text_muted", "good",        "warn",       "focus_ring"};

// The default palette is given as exact channel values, the others to eight
// bits per channel in the notation theme_game.ini uses.
const LngColor kDefaultColours[kLauncherThemeColourCount] = {
    {0.039f, 0.051f, 0.086f, 1}, {0.071f, 0.09f, 0.145f, 1},  {0.078f, 0.102f, 0.157f, 1},
    {0.125f, 0.165f, 0.243f, 1}, {0.106f, 0.137f, 0.208f, 1}, {0.145f, 0.188f, 0.278f, 1},
    {0.169f, 0.208f, 0.314f, 1}, {0.604f, 0.361f, 1, 1},      {0.431f, 0.247f, 0.812f, 1},
    {1, 1, 1, 1},                {0.604f, 0.361f, 1, 1},      {0.925f, 0.933f, 0.965f, 1},
    {0.529f, 0.565f, 0.659f, 1}, {0.275f, 0.89f, 0.608f, 1},  {0.961f, 0.698f, 0.235f, 1},
    {0.22f, 0.882f, 0.902f, 1}};

// Rows: colours in theme order; columns: kPlayStation..kNes.
const char *const kHexPalettes[kLauncherThemeColourCount][kPaletteCount - 1] = {
    {"#0A0C14", "#060B16", "#030713", "#060B0F", "#0B0E08", "#0E0A10", "#0C0B17", "#090C13", "#090B0E", "#131416", "#0D0E10"},
    {"#10141F", "#1C334D", "#061736", "#0B161B", "#12170D", "#17101A", "#151325", "#0F1521", "#0F1216", "#1B1C1F", "#16181B"},
    {"#121826", "#1F3045B8", "#060E1DF0", "#0E191F", "#151A0F", "#1A121D", "#18162A", "#111826", "#13161A", "#191A1D", "#191B1E"},
    {"#1C2740", "#30475ED9", "#0A172EF7", "#13262D", "#1F2716", "#281B2D", "#25223F", "#1B273C", "#1D2228", "#25272B", "#26292E"},
    {"#161D2E", "#33475CD1", "#0E1B30", "#132228", "#192012", "#211725", "#1E1C33", "#151D2D", "#181C21", "#202125", "#202327"},
    {"#212D45", "#455E75F2", "#14294A", "#1A3138", "#242D19", "#2E2034", "#292645", "#1F2C43", "#222A31", "#2D2F34", "#2C3036"},
    {"#283248", "#A6D1F247", "#294D7DB8", "#27444C", "#2E3820", "#3C2943", "#343053", "#26344C", "#343C44", "#34363C", "#33373D"},
    {"#2E7DFF", "#B8E5FF", "#4294FF", "#4ADAC8", "#8BAC0F", "#DB3D9D", "#766DF1", "#17A2E6", "#14C9E2", "#E03A2F", "#E53227"},
    {"#1A5AD6", "#5299C4", "#1F52B2", "#29A597", "#608219", "#A42873", "#534ABD", "#0E73B3", "#0C8DAA", "#AF251D", "#A81E17"},
    {"#FFFFFF", "#09141F", "#FFFFFF", "#051516", "#0B0E08", "#FFFFFF", "#FFFFFF", "#FFFFFF", "#050B0E", "#FFFFFF", "#FFFFFF"},
    {"#2E7DFF", "#B8E5FF", "#2E7DFF", "#F0C163", "#9A5CFF", "#9A5CFF", "#766DF1", "#17A2E6", "#5492ED", "#3473E0", "#E53227"},
    {"#E8ECF5", "#ECEEF6", "#F0F5FF", "#EFF4F2", "#E9EDE0", "#EFEAF1", "#EBEAF4", "#E9EDF5", "#ECF0F4", "#EDEEF1", "#ECECEE"},
    {"#7E8AA3", "#8790A8", "#A8C2E5", "#94B1B4", "#8B9279", "#988A9E", "#8682A5", "#7F8BA4", "#8E98A3", "#8A8E98", "#8A8E96"},
    {"#46E39B", "#46E39B", "#46E39B", "#46E39B", "#46E39B", "#46E39B", "#46E39B", "#46E39B", "#46E39B", "#46E39B", "#46E39B"},
    {"#F5B23C", "#F5B23C", "#F5B23C", "#F5B23C", "#F5B23C", "#F5B23C", "#F5B23C", "#F5B23C", "#F5B23C", "#F5B23C", "#F5B23C"},
    {"#38E1E6", "#A6EBFF", "#38E1E6", "#F0C163", "#38E1E6", "#38E1E6", "#38E1E6", "#38E1E6", "#38E1E6", "#38E1E6", "#38E1E6"}};

// One set for the whole process: each load replaces it, and each theme built afterwards has it
// laid over its palette.
LauncherThemeOverrides g_game_overrides;
int g_game_overrides_loaded;

// A file this large is no colour list; the rest is ignored rather than read.
const size_t kOverridesFileLimit = 65536;

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Matches mostly by prefix and falls back to kDefault for a null, empty or unknown key. "psp" and
// "cdi" must be exactly three characters long, while "gba" followed by anything still selects
// kGameBoyAdvance.
Palette PaletteForKey(const char *key) {
  if (!key || !key[0]) return kDefault;
  // Each character is read only once the one before it is known not to be the terminator. A key of
  // "g" gives c1 = c2 = 0 and falls through to the default.
  char c0 = Upper(key[0]), c1 = key[1] ? Upper(key[1]) : 0, c2 = (key[1] && key[2]) ? Upper(key[2]) : 0;
  switch (c0) {
    case 'P':
      if (c1 != 'S') return kDefault;
      // Reading key[3] stays in bounds because c2 == 'P' already proves that three characters
      // precede it.
      if (c2 == 'P' && key[3] == 0) return kPsp;
      if (std::strcmp(key, "ps2") == 0) return kPs2;
      return kPlayStation;
    case 'C':
      return (c1 == 'D' && c2 == 'I' && key[3] == 0) ? kCdi : kDefault;
    case 'G':
      if (c1 == 'B') return c2 == 'A' ? kGameBoyAdvance : c2 == 'C' ? kGameBoyColor : kGameBoy;
      return c1 == 'E' ? kGenesis : kDefault;
    case 'N':
      if (c1 == 'D' && c2 == 'S') return kNintendoDs;
      if (c1 == '6' && c2 == '4') return kNintendo64;
      if (c1 == 'E' && c2 == 'S') return kNes;
      return kDefault;
    default:
      return kDefault;
  }
}

// "#RRGGBB" or "#RRGGBBAA" of exactly `length` characters.
bool ParseColour(const char *text, size_t length, LngColor *out) {
  // The length is tested first, so an empty value is rejected before text[0] is read.
  if ((length != 7 && length != 9) || text[0] != '#') return false;
  // Alpha starts at 1, which makes the six-digit form opaque.
  float channel[4] = {0, 0, 0, 1};
  // Seven characters give three channels and nine give four. "B8" becomes 11 * 16 + 8 = 184, then
  // 184 / 255, about 0.72.
  for (size_t i = 0; i < (length - 1) / 2; ++i) {
    int hi = HexDigitValue(text[1 + 2 * i]), lo = HexDigitValue(text[2 + 2 * i]);
    if (hi < 0 || lo < 0) return false;
    channel[i] = static_cast<float>(hi * 16 + lo) / 255.0f;
  }
  *out = {channel[0], channel[1], channel[2], channel[3]};
  // The output is written only after every digit has passed, so a failed parse leaves the caller's
  // colour as it was.
  return true;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == '\n'; }

// Narrows the range in place without touching the text. A range of nothing but spaces ends with
// begin == end, and the comparisons keep both pointers inside the original bounds.
void Trim(const char **begin, const char **end) {
  while (*begin < *end && IsSpace(**begin)) ++*begin;
  while (*end > *begin && IsSpace((*end)[-1])) --*end;
}

// Pointers to members let loops reach the named fields by colour index; the order must follow
// kColourNames.
LngColor LauncherTheme::*const kColourFields[kLauncherThemeColourCount] = {
    &LauncherTheme::background,  &LauncherTheme::background2,    &LauncherTheme::panel,
    &LauncherTheme::panel_hovered, &LauncherTheme::control,      &LauncherTheme::control_hovered,
    &LauncherTheme::border,      &LauncherTheme::accent,         &LauncherTheme::accent_dim,
    &LauncherTheme::accent_text, &LauncherTheme::accent2,        &LauncherTheme::text,
    &LauncherTheme::text_muted,  &LauncherTheme::good,           &LauncherTheme::warn,
    &LauncherTheme::focus_ring};

LngColor *ThemeColour(LauncherTheme *theme, int k) { return &(theme->*kColourFields[k]); }

// One trimmed, non-empty line inside the colours section.
void ParseColourLine(const char *line, const char *end, LauncherThemeOverrides *out) {
  // The search is bounded by end because the line is a slice of the whole text and has no
  // terminator of its own.
  const char *eq = static_cast<const char *>(std::memchr(line, '=', static_cast<size_t>(end - line)));
  if (!eq) return;  // not a key line; ignored without a word
  const char *key = line, *key_end = eq;
  Trim(&key, &key_end);
  const char *value = eq + 1;
  while (value < end && IsSpace(*value)) ++value;
  const char *value_end = value;
  // A ';' ends the value anywhere, but a '#' does so only after a space and past the value's
  // start, since colours themselves begin with '#'. "#112233 # note" therefore yields "#112233".
  for (; value_end < end; ++value_end) {
    if (*value_end == ';') break;
    if (*value_end == '#' && value_end > value && IsSpace(value_end[-1])) break;
  }
  Trim(&value, &value_end);
  size_t key_length = static_cast<size_t>(key_end - key);
  for (int k = 0; k < kLauncherThemeColourCount; ++k) {
    // Comparing lengths first keeps "background" from matching "background2" and keeps memcmp
    // within both strings.
    if (std::strlen(kColourNames[k]) != key_length || std::memcmp(kColourNames[k], key, key_length) != 0) continue;
    LngColor colour;
    // A bad colour leaves the loop for the message below, as an unknown key does, and any value
    // accepted from an earlier line stays.
    if (!ParseColour(value, static_cast<size_t>(value_end - value), &colour)) break;
    out->colours[k] = colour;
    // Bit k marks colour k as given: "accent" has index 7 and sets 0x80. A repeated key overwrites
    // the colour and leaves the bit set, so the last valid line wins.
    out->flags |= 1u << k;
    return;
  }
  std::fprintf(stderr, "ovrane-ui: theme_game.ini: skipped \"%.*s\"\n", static_cast<int>(end - line), line);
}

}  // namespace

// Rebuilds the whole theme from scratch, so nothing from its previous contents survives. Returns
// the pointer it was given, or null for null.
LauncherTheme *launcher_theme_for_game(LauncherTheme *theme, const char *theme_key) {
  if (!theme) return nullptr;
  Palette palette = PaletteForKey(theme_key);
  *theme = LauncherTheme{};
  for (int k = 0; k < kLauncherThemeColourCount; ++k) {
    if (palette == kDefault) {
      *ThemeColour(theme, k) = kDefaultColours[k];
    } else {
      const char *hex = kHexPalettes[k][palette - 1];
      // The result can be ignored because each table entry is a well-formed string of seven or
      // nine characters.
      ParseColour(hex, std::strlen(hex), ThemeColour(theme, k));
    }
  }
  theme->scanline = {0, 0, 0, 0.18f};
  theme->gap_xs = 4;
  theme->gap_sm = 8;
  theme->gap_md = 16;
  theme->gap_lg = 24;
  theme->rounding_control = 6;
  theme->rounding_panel = palette == kPsp ? 16 : 14;
  theme->row_height = 44;
  theme->font_size = 18;
  theme->size_large = 34;
  theme->size_small = 13;
  theme->focus_ring_width = 2.5f;
  theme->background_kind = palette == kPs2 ? 1 : palette == kPsp ? 2 : 0;
  theme->scanlines = (palette == kDefault || palette == kGenesis || palette == kNes) ? 1 : 0;
  // This comes last so that the file's colours win over the palette. Only colours can be
  // overridden; sizes, gaps and background settings stay as set above.
  launcher_theme_apply_game_overrides(theme);
  return theme;
}

// Clears the output before looking at the text, so null text yields an empty set and a return of
// 0. Lines are sliced in place, and the input is never modified.
int launcher_theme_overrides_parse(const char *text, LauncherThemeOverrides *out) {
  if (!out) return 0;
  *out = LauncherThemeOverrides{};
  if (!text) return 0;
  bool in_colours = false;
  const char *cursor = text;
  while (*cursor) {
    const char *line_end = std::strchr(cursor, '\n');
    if (!line_end) line_end = cursor + std::strlen(cursor);
    const char *line = cursor, *end = line_end;
    // At the last line the cursor stays on the terminator, which ends the loop instead of stepping
    // past it.
    cursor = *line_end ? line_end + 1 : line_end;
    Trim(&line, &end);
    if (line == end) continue;
    if (*line == '[') {
      // Any other section header turns the flag off again, so keys count only under the colours
      // header. The length test comes first and keeps the six-byte compare inside the line.
      in_colours = (end - line) == 8 && std::memcmp(line + 1, "colors", 6) == 0;
      continue;
    }
    if (*line == ';' || !in_colours) continue;
    ParseColourLine(line, end, out);
  }
  // The colours held, each once however many lines gave it.
  return __builtin_popcount(out->flags);
}

// Discards the earlier overrides before opening anything, so a null path or a file that cannot be
// opened leaves none in force. Themes already built keep their colours until the overrides are
// applied to them or they are built again.
int launcher_theme_load_game_overrides(const char *path) {
  g_game_overrides = LauncherThemeOverrides{};
  g_game_overrides_loaded = 1;
  FILE *file = path ? OpenRegularFile(path) : nullptr;
  if (!file) return 0;
  // The extra byte holds the terminator when the file fills the limit.
  char *text = static_cast<char *>(std::malloc(kOverridesFileLimit + 1));
  if (!text) {
    std::fclose(file);
    return 0;
  }
  size_t length = std::fread(text, 1, kOverridesFileLimit, file);
  std::fclose(file);
  text[length] = 0;
  int accepted = launcher_theme_overrides_parse(text, &g_game_overrides);
  std::free(text);
  return accepted;
}

// Copies only the colours whose bit is set and returns those bits, so a caller can tell which
// fields changed. Null arguments change nothing and return 0.
uint32_t launcher_theme_overrides_apply(const LauncherThemeOverrides *overrides, LauncherTheme *theme) {
  if (!overrides || !theme) return 0;
  for (int k = 0; k < kLauncherThemeColourCount; ++k)
    if (overrides->flags & (1u << k)) *ThemeColour(theme, k) = overrides->colours[k];
  return overrides->flags;
}

uint32_t launcher_theme_apply_game_overrides(LauncherTheme *theme) {
  return launcher_theme_overrides_apply(&g_game_overrides, theme);
}

// The pointer refers to the shared set itself, so its contents change with the next load; the
// caller must not free it.
const LauncherThemeOverrides *launcher_theme_game_overrides() { return &g_game_overrides; }

// Reports that a load was attempted, not that it succeeded: it is 1 even when the file was
// missing.
int launcher_theme_game_overrides_loaded() { return g_game_overrides_loaded; }

const LauncherTheme *g_th;
