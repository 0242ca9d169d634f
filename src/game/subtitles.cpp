// The subtitle overlay: once per frame, the ROM label swap, the menu and
// title screens recognised by BG1 fingerprints and sprites (captions laid
// over the whole screen), and otherwise the line captions.
//
// Map: state and colours; label swap; menu drawing; the screens; the
// per-frame step; plugin registration.
#include <cstdio>
#include <cstring>
#include <string>

#include "features/osd.h"
#include "game/game_data.h"
#include "game/subtitles.h"
#include "game/subtitles_local.h"
#include "machine/cart.h"
#include "machine/rtl.h"
#include "machine/snes.h"
#include "mods/mod_runtime.h"
#include "ppu/ppu.h"

// Drives the overlay from SubtitlesAfterFrame, which settles the on/off switch, swaps the ROM
// label and then tests the BG1 bands from the most specific choice down to the line captions.
// Every menu caption ends in ShowScreen, which redraws the shared canvas only when the screen id
// or its state key changes and then lends it to the caption slot. The id in s_sub_shown is shared
// with the line captions, so a menu and a line replace each other there. Fingerprints and the old
// label come from game data, and the texts from the loaded script.
int32_t s_sub_force = -1;

namespace {

// Set and cleared by the plugin callbacks; it decides only while s_sub_force is neither 0 nor 1.
int32_t s_mod_on;
// Menu state keys: the continue screen and the main menu keep their own,
// the other screens share one.
int32_t s_continue_key = -1, s_main_key = -1, s_menu_key = -1;
// Main menu row, 0..6, used directly as an index into kMainMenuIds, so it must stay in that range.
int32_t s_last_sel;
// Values last traced for each band, so that a hash is printed when it changes and not on every
// frame.
uint64_t s_trace_q, s_trace_title, s_trace_rows10;

// Ordered from the top row of the menu down, because MainMenu turns the cursor's height into an
// index here.
const char *const kMainMenuIds[7] = {"menu.1p",      "menu.2p",      "menu.continue", "menu.ranking",
                                     "menu.records", "menu.option1", "menu.option2"};
// "Continue" in the game's own text encoding, written over the ROM's label.
const uint8_t kNew[kGameDataSubtitleLabelBytes] = {0x1A, 0x27, 0x27, 0x28, 0x2E, 0x27, 0x1C, 0x1E, 0x2B, 0x0A};
// Both places lie below 0x4FFFF, the bound that SwapLabel checks the ROM size against.
const uint32_t kLabelOffsets[2] = {0x4F752, 0x4F75F};

constexpr uint32_t kWhite = 0xFFFFFF, kPink = 0xFF6BAA, kGrey = 0xA0A0A0;

// The low four bits, 0..15; callers multiply by 17 to get a level of 0..255.
int Brightness() { return g_ppu->regs.inidisp & 15; }

// An item colour at level L (0..255); alpha is always full.
uint32_t Scale(uint32_t rgb, int L) {
  // Each channel is scaled on its own and rounded down: 0xFF6BAA at level 136 gives 136, 57 and
  // 90, so 0xFF88395A. A level above 255 would spill into the neighbouring channel.
  uint32_t r = (rgb >> 16 & 255) * uint32_t(L) / 255, g = (rgb >> 8 & 255) * uint32_t(L) / 255,
           b = (rgb & 255) * uint32_t(L) / 255;
  return 0xFF000000u | r << 16 | g << 8 | b;
}

// Takes the raw brightness 0..15, not the 0..255 level.
uint32_t OutlineColour(int b) {
  // Brightness 15 gives a grey of 49 and brightness 8 gives 26, so the outline fades along with
  // the text.
  uint32_t v = uint32_t(b) * 833 / 255;
  return 0xFF000000u | v << 16 | v << 8 | v;
}

// Centres a tiny-font line on row 28: a height of 13 starts it at row 22. It is computed on each
// call because the height comes from the loaded font.
int TitleRow() { return 28 - SubtitleFontAt(kSubtitleFontTiny)->height / 2; }

// A missing table or a zero entry counts as no match, so a screen without a known fingerprint is
// simply not recognised.
bool Matches(uint64_t value, int screen) {
  const uint64_t *screens = GameDataSubtitles().screens;
  return screens && screens[screen] != 0 && value == screens[screen];
}

void TraceHash(const char *name, uint64_t value, uint64_t *cache) {
  if (!SubtitleTextTrace() || value == *cache) return;
  fprintf(stderr, "[subtitles] f=%d %s=%016llx\n", int(snes_frame_counter), name,
          static_cast<unsigned long long>(value));
  *cache = value;
}

// Bytes that are neither label are someone else's and stay as they are;
// without the game's own label nothing is checked, so nothing is written.
void SwapLabel(bool on) {
  const uint8_t *old = GameDataSubtitles().old_label;
  Cart *cart = g_snes ? g_snes->cart : nullptr;
  if (!old || !cart || !cart->rom || cart->romSize <= 0x4FFFF) return;
  for (uint32_t at : kLabelOffsets) {
    uint8_t *p = cart->rom + at;
    // Comparing first makes this safe to repeat every frame: once the label is swapped the old
    // bytes no longer match, and nothing is written until the switch changes.
    if (on && memcmp(p, old, kGameDataSubtitleLabelBytes) == 0) memcpy(p, kNew, sizeof kNew);
    else if (!on && memcmp(p, kNew, sizeof kNew) == 0) memcpy(p, old, kGameDataSubtitleLabelBytes);
  }
}

void Publish() { snes_osd_set_caption(SubtitleCanvas(), kSubtitleCanvasW, kSubtitleCanvasH, 0, 0); }

// The state must pack everything that can change the picture, or a change would go undrawn. The id
// is compared as well because several screens share one stored key, where equal states are common.
int ShowScreen(int id, const SubtitleMenuItem *items, int count, int32_t state, int32_t *stored) {
  if (s_sub_shown == id && *stored == state) return 0;
  s_sub_shown = id;
  *stored = state;
  // The line caption's cache describes a caption no longer published.
  SubtitleForgetLineCache();
  uint32_t *canvas = SubtitleCanvas();
  memset(canvas, 0, sizeof(uint32_t) * kSubtitleCanvasW * kSubtitleCanvasH);
  // Spreads brightness over the full range: 15 becomes 255 and 8 becomes 136.
  int b = Brightness(), L = b * 17;
  for (int i = 0; i < count; i++) {
    const SubtitleEntry *e = SubtitleFind(items[i].key);
    if (!e) continue;
    SubtitleSetFont(items[i].font);
    SubtitleDrawBoxedLine(canvas, e->text, items[i].center_x, items[i].x, items[i].y, Scale(items[i].rgb, L),
                          OutlineColour(b), L);
  }
  SubtitleSetFont(kSubtitleFontNormal);
  Publish();
  return 1;
}

void ContinueScreen() {
  uint16_t c = g_ppu->cgram[33];
  // The colour is 15-bit with red in the low five bits and green in the next five. Strong red with
  // little green means that "yes" is highlighted: 0x001F selects it, while white, 0x7FFF, fails on
  // green.
  int yes = (c & 31) > 20 && (c >> 5 & 31) < 10 ? 1 : 0;
  const SubtitleMenuItem items[] = {
      {"continue.question", 128, 0, 31 - SubtitleFontAt(kSubtitleFontSmall)->height, kSubtitleFontSmall, kWhite},
      {"continue.yes", -1, 172, 153, kSubtitleFontNormal, yes ? kPink : kGrey},
      {"continue.no", -1, 172, 177, kSubtitleFontNormal, yes ? kGrey : kPink},
  };
  // The factor exceeds the largest value of yes, so each pair of brightness and choice has its own
  // key; 15 with yes gives 511.
  ShowScreen(-2, items, 3, Brightness() * 34 + yes, &s_continue_key);
}

void MainMenu() {
  // The cursor: the first sprite left of column 0x48 (X bit 8 clear), above
  // row 200, with tile 0x10; none keeps the row found last.
  for (int n = 0; n < 128; n++) {
    uint16_t w0 = g_ppu->oam[2 * n], w1 = g_ppu->oam[2 * n + 1];
    int high = SubtitleSpriteHighX(g_ppu, n);
    int x = w0 & 255, y = w0 >> 8;
    if (high || x >= 0x48 || y >= 200 || (w1 & 0x1FF) != 0x10) continue;
    // Rows are 24 pixels apart: y = 62 gives 48 / 24 = 2, "menu.continue". A y of 199 gives 7,
    // which the next line holds to 6 to stay inside the id table.
    int sel = (y - 14) / 24;
    s_last_sel = sel < 0 ? 0 : sel > 6 ? 6 : sel;
    break;
  }
  const SubtitleMenuItem items[] = {
      {"menu.title", 128, 0, 0, kSubtitleFontTiny, kWhite},
      {kMainMenuIds[s_last_sel], 128, 0, 200, kSubtitleFontSmall, kPink},
  };
  // The row is at most 6, so it never runs into the brightness part of the key.
  ShowScreen(-3, items, 2, Brightness() * 136 + s_last_sel, &s_main_key);
}

// Both halves of the records value, split at the first (and a second) "○".
void RecordsValue() {
  const SubtitleEntry *e = SubtitleFind("records.stage_value");
  if (!e) return;
  static const char kMark[] = "\xE2\x97\x8B";
  std::string text = e->text, parts[2];
  size_t first = text.find(kMark);
  // Without a mark the search result is npos, so the whole text becomes the left half and the
  // right half stays empty.
  parts[0] = text.substr(0, first);
  if (first != std::string::npos) {
    // The mark is three bytes long in UTF-8. Text after a second mark is dropped: "A○B○C" yields
    // "A" and "B".
    size_t from = first + 3, second = text.find(kMark, from);
    parts[1] = text.substr(from, second == std::string::npos ? std::string::npos : second - from);
  }
  int b = Brightness(), L = b * 17;
  const int centres[2] = {72, 184};
  SubtitleSetFont(kSubtitleFontTiny);
  for (int i = 0; i < 2; i++) {
    std::string &p = parts[i];
    size_t lo = p.find_first_not_of(' ');
    // Trims spaces at both ends so that the centring measures only the visible text; a half made
    // of spaces becomes empty and gets no box.
    p = lo == std::string::npos ? "" : p.substr(lo, p.find_last_not_of(' ') - lo + 1);
    if (p.size() > 63) p.resize(63);
    if (!p.empty())
      SubtitleDrawBoxedLine(SubtitleCanvas(), p.c_str(), centres[i], 0, 214, Scale(kWhite, L), OutlineColour(b), L);
  }
  SubtitleSetFont(kSubtitleFontNormal);
  // ShowScreen published the canvas before these halves were drawn, so it is published again with
  // them.
  Publish();
}

void RecordsScreen() {
  int T = TitleRow();
  const SubtitleMenuItem items[] = {
      {"records.title", 168, 0, T, kSubtitleFontTiny, kWhite},
      {"records.used", -1, 16, 97, kSubtitleFontTiny, kWhite},
      {"records.best", -1, 16, 145, kSubtitleFontTiny, kWhite},
      {"records.stage", -1, 16, 193, kSubtitleFontTiny, kWhite},
  };
  // The value is added only after a redraw, which has just cleared the canvas. Drawing it every
  // frame would lay its translucent box over itself and darken it.
  if (SubtitleShowMenu(-10, items, 4)) RecordsValue();
}

void TitleName() {
  const SubtitleMenuItem item = {"title.name", 128, 0, 10, kSubtitleFontTiny, kWhite};
  // The flag is global to the text primitives, so it is cleared again right after drawing;
  // otherwise later captions would lose their boxes too.
  SubtitleSetNoBox(1);
  SubtitleShowMenu(-12, &item, 1);
  SubtitleSetNoBox(0);
}

// Looks for two sprites on row 0x80, tile 2 at column 0x68 and tile 4 at column 0x78. Both must be
// present, in any order in the table; the mask drops the attribute bits above the nine-bit tile
// number.
bool StartPrompt() {
  bool left = false, right = false;
  for (int n = 0; n < 128; n++) {
    uint16_t w0 = g_ppu->oam[2 * n], w1 = g_ppu->oam[2 * n + 1];
    if (w0 >> 8 != 0x80) continue;
    if ((w1 & 0x1FF) == 2 && (w0 & 255) == 0x68) left = true;
    if ((w1 & 0x1FF) == 4 && (w0 & 255) == 0x78) right = true;
  }
  return left && right;
}

// Setting -1 matters as much as emptying the slot: the next ShowScreen then sees a different id
// and draws even if its state is unchanged.
void ClearShown() {
  snes_osd_set_caption(nullptr, 0, 0, 0, 0);
  s_sub_shown = -1;
}

}  // namespace

// The key holds brightness alone, so a screen with a moving selection has to call ShowScreen with
// a key of its own.
int SubtitleShowMenu(int id, const SubtitleMenuItem *items, int count) {
  return ShowScreen(id, items, count, Brightness() * 17, &s_menu_key);
}

// The result says whether the fingerprint was recognised, not whether anything was drawn; an
// unchanged screen still returns 1, which stops the caller from testing further bands.
int SubtitleTitleScreens(uint64_t fp) {
  int T = TitleRow(), L = Brightness() * 17;
  if (Matches(fp, kSubScreenNameEntry)) {
    const SubtitleMenuItem items[] = {{"name.title", 128, 0, T, kSubtitleFontTiny, kWhite},
                                      {"name.rank", 136, 0, 97, kSubtitleFontTiny, kWhite}};
    ShowScreen(-11, items, 2, L, &s_menu_key);
  } else if (Matches(fp, kSubScreenSetup)) {
    int manual = g_ram[0x0792] == 1 ? 1 : 0;
    const SubtitleMenuItem items[] = {{"setup.title", 128, 0, T, kSubtitleFontTiny, kWhite},
                                      {"setup.auto", -1, 16, 209, kSubtitleFontSmall, manual ? kGrey : kPink},
                                      {"setup.manual", -1, 112, 209, kSubtitleFontSmall, manual ? kPink : kGrey}};
    // The level is at most 255, so the choice sits alone in bit 8: manual at full brightness gives
    // 511.
    ShowScreen(-5, items, 3, manual * 256 + L, &s_menu_key);
  } else if (Matches(fp, kSubScreenStageSelect)) {
    const SubtitleMenuItem item = {"select.title", 128, 0, T, kSubtitleFontTiny, kWhite};
    SubtitleShowMenu(-4, &item, 1);
  } else if (Matches(fp, kSubScreenRankingTable)) {
    const SubtitleMenuItem items[] = {{"ranking.table", 128, 0, T, kSubtitleFontTiny, kWhite},
                                      {"ranking.level", 128, 0, 49, kSubtitleFontTiny, kWhite}};
    SubtitleShowMenu(-8, items, 2);
  } else if (Matches(fp, kSubScreenRankingMenu)) {
    const SubtitleMenuItem items[] = {{"menu.ranking", 128, 0, T, kSubtitleFontTiny, kWhite},
                                      {"ranking.mode", 128, 0, 88, kSubtitleFontTiny, kWhite},
                                      {"ranking.level", 128, 0, 112, kSubtitleFontTiny, kWhite},
                                      {"ranking.cancel", 128, 0, 192, kSubtitleFontTiny, kWhite}};
    SubtitleShowMenu(-7, items, 4);
  } else if (Matches(fp, kSubScreenRecordsMenu)) {
    const SubtitleMenuItem item = {"menu.records", 128, 0, T, kSubtitleFontTiny, kWhite};
    SubtitleShowMenu(-9, &item, 1);
  } else {
    return 0;
  }
  return 1;
}

void SubtitlesAfterFrame() {
  // A forced 0 or 1 wins over the mod set; any other value leaves the decision to s_mod_on.
  bool on = s_sub_force == 0 || s_sub_force == 1 ? s_sub_force == 1 : s_mod_on != 0;
  if (!SubtitlesLoaded()) {
    if (on) SubtitlesTellMissing();  // asked for by the mod set: why they stay off
    return;
  }
  if (!g_ppu) return;
  // Runs before the early return below, because switching off must also put the game's own label
  // back.
  SwapLabel(on);
  if (!on) {
    if (s_sub_shown != -1) {
      ClearShown();
      SubtitleForgetLineCache();
    }
    return;
  }
  const Ppu *ppu = g_ppu;
  // A layer counts when it is enabled on the main or the sub screen; bit 0 is BG1 and 0x10 is the
  // sprites.
  int layers = ppu->regs.tm | ppu->regs.ts;
  // Bit 7 is forced blank; with it set, or at brightness 0, nothing of the picture can be seen.
  bool visible = !(ppu->regs.inidisp & 0x80) && (ppu->regs.inidisp & 15);
  if ((layers & 1) && visible) {
    bool matched = true;
    // The tilemap is 32 entries wide, so this band is rows 4 and 5; the later ones are rows 1 and
    // 2, then 10 and 11. Each further band is hashed only after the earlier ones failed to match.
    uint64_t q = SubtitleBg1BandHash(ppu, 128, 192);
    TraceHash("bg1q", q, &s_trace_q);
    if (Matches(q, kSubScreenContinue)) {
      ContinueScreen();
    } else {
      uint64_t title = SubtitleBg1BandHash(ppu, 32, 96);
      TraceHash("bg1title", title, &s_trace_title);
      if (Matches(title, kSubScreenMainMenu)) {
        MainMenu();
      } else if (!SubtitleTitleScreens(title)) {
        uint64_t rows10 = SubtitleBg1BandHash(ppu, 320, 384);
        TraceHash("bg1rows10", rows10, &s_trace_rows10);
        if (Matches(rows10, kSubScreenRecords)) RecordsScreen();
        else if (Matches(rows10, kSubScreenTitleName)) TitleName();
        else matched = false;
      }
    }
    if (matched) {
      s_sub_ngroup = 0;
      return;
    }
  }
  if (visible && (layers & 0x10) && StartPrompt()) {
    const SubtitleMenuItem item = {"start.go", 152, 0, 147, kSubtitleFontNormal, kWhite};
    SubtitleShowMenu(-6, &item, 1);
    s_sub_ngroup = 0;
    return;
  }
  // Menu ids are -2 and below, so a menu caption that is no longer recognised, or has gone dark,
  // is removed here. A line row, 0 or above, is left to the line step.
  if (s_sub_shown <= -2) ClearShown();
  if (visible) SubtitleLineStep(ppu);
  else SubtitleForgetLine();
}

// Only the flag changes here; the label and the captions follow at the next SubtitlesAfterFrame.
void SubtitlesModOn() { s_mod_on = 1; }
void SubtitlesModReset() { s_mod_on = 0; }

// Runs before main: the mod runtime runs every reset callback and then the
// enabled plugins at each activation, so s_mod_on mirrors the active set.
__attribute__((constructor)) static void register_skarvelo_subtitles() {
  snes_mod_register_reset_callback(SubtitlesModReset);
  snes_mod_register_presentation_plugin("skarvelo.subtitles", SubtitlesModOn);
}

void SubtitlesResetForTests() {
  SubtitleTextResetForTests();
  IntroTextResetForTests();
  SubtitleLinesResetForTests();
  s_sub_force = -1;
  s_sub_shown = -1;
  s_mod_on = 0;
  // Real states are never negative, so -1 cannot match one.
  s_continue_key = s_main_key = s_menu_key = -1;
  s_last_sel = 0;
  s_trace_q = s_trace_title = s_trace_rows10 = 0;
  snes_osd_set_caption(nullptr, 0, 0, 0, 0);
}
