// Line captions: story and dialogue lines recognised by their fingerprint,
// shown in a word-wrapped box that fades with the game's own text.
//
// Map: the line table; brightness of the game's text; the picture under
// the box; the step (recognition, level, group, change test); composing
// (text, wrap, geometry, drawing, fading).
//
// Lines shown one after another on one screen are chained into a group of
// up to four; the box is laid out for the whole chain (the lines still to
// come included, invisible) from its first line on, so it does not jump.
#include <cstdio>
#include <cstring>

#include "features/osd.h"
#include "game/game_data.h"
#include "game/subtitles.h"
#include "game/subtitles_local.h"
#include "machine/rtl.h"
#include "ppu/ppu.h"

int32_t s_sub_ngroup;

namespace {

struct SubtitleLine {
  uint64_t fingerprint;
  const char *key;
  uint8_t source;  // 0 the BG3 text fingerprint, 1 the sprite hash
  uint8_t at_top;
  const char *preceding_key;  // the line this one continues, or null
};

const char *const kIntroKeys[19] = {"intro.01", "intro.02", "intro.03", "intro.04", "intro.05", "intro.06", "intro.07",
                                    "intro.08", "intro.09", "intro.10", "intro.11", "intro.12", "intro.13", "intro.14",
                                    "intro.15", "intro.16", "intro.17", "intro.18", "intro.19"};

constexpr int kTextBytes = 2048, kTextMax = kTextBytes - 1;
constexpr int kMaxLines = 4, kWrapWidth = 232;
constexpr uint32_t kFill = 0xFFFFFFFF, kOutline = 0xFF313131, kBoxFill = 0x96000000, kStrike = 0xFFF84018;
constexpr uint32_t kCorrFill = 0xFFFF9A30, kCorrOutline = 0xFFE6E032, kCorrShadow = 0xFF311884;

int32_t s_group[kMaxLines];
int32_t s_peaked;
// What the published line caption shows.
int32_t s_last_target = -1, s_last_new, s_last_old, s_last_scribble, s_last_n;
uint64_t s_last_black;
int32_t s_box_x, s_box_y, s_box_w, s_box_h;
char s_text[kTextBytes];
int32_t s_tr_row = -2, s_tr_level;
uint64_t s_tr_bg3, s_tr_obj;

// Rows 1-19 are the intro's; the ending's keys come with its fingerprints.
void BuildRows(SubtitleLine rows[kSubtitleLineRows]) {
  GameDataSubtitleTables t = GameDataSubtitles();
  for (int i = 0; i < kSubtitleLineRows; i++) {
    SubtitleLine &r = rows[i];
    r.fingerprint = t.lines ? t.lines[i] : 0;
    if (i < 19) {
      r.key = kIntroKeys[i];
      r.source = i == 10 || i == 11 ? 1 : 0;
      r.at_top = i == 8 ? 1 : 0;
      r.preceding_key = i == 4 ? "intro.04" : i == 6 ? "intro.06" : nullptr;
    } else {
      r.key = t.ending_keys ? t.ending_keys[i - 19] : nullptr;
      r.source = 0;
      r.at_top = 1;
      r.preceding_key = nullptr;
    }
  }
}

bool SameKey(const char *a, const char *b) { return a && b && strcmp(a, b) == 0; }

int ColourBrightness(uint16_t c) {
  int r = c & 31, g = c >> 5 & 31, b = c >> 10 & 31;
  int m = r > g ? r : g;
  return (m > b ? m : b) * 255 / 31;
}

// The brightest colour of the palettes the text's tiles use (rows 0-27).
int Bg3Brightness(const Ppu *ppu) {
  bool seen[8] = {};
  int best = 0;
  for (uint32_t i = 0; i < 896; i++) {
    uint16_t e, words[8];
    if (!SubtitleBg3Entry(ppu, i, &e, words)) continue;
    int p = e >> 10 & 7;
    if (seen[p]) continue;
    seen[p] = true;
    for (int c = 1; c <= 3; c++) {
      int v = ColourBrightness(ppu->cgram[p * 4 + c]);
      if (v > best) best = v;
    }
  }
  return best;
}

int SpriteBrightness(const Ppu *ppu) {
  for (int n = 0; n < 128; n++) {
    int y = ppu->oam[2 * n] >> 8;
    if (y < 0x90 || y > 0xDF) continue;
    int p = ppu->oam[2 * n + 1] >> 9 & 7, best = 0;
    for (int c = 1; c <= 15; c++) {
      int v = ColourBrightness(ppu->cgram[128 + p * 16 + c]);
      if (v > best) best = v;
    }
    return best;
  }
  return 0;
}

// The game's picture under a canvas pixel: outside the screen or without
// a picture it counts as near-black, so the box stays transparent there.
bool NearBlack(const Ppu *ppu, int X, int Y) {
  if (X < 0 || X >= kSubtitleCanvasW || Y < 0 || Y >= kSubtitleCanvasH || !ppu->pixels) return true;
  uint32_t px = ppu->pixels[size_t(Y) * (ppu->pitch / 4) + size_t(X) + ppu->extraLeft];
  return (px >> 16 & 255) <= 12 && (px >> 8 & 255) <= 12 && (px & 255) <= 12;
}

uint64_t BlackHash(const Ppu *ppu) {
  uint64_t h = kSubtitleH0;
  for (int r = 0; r < s_box_h; r++)
    for (int c = 0; c < s_box_w; c++) h = SubtitleMix(h, NearBlack(ppu, s_box_x + c, s_box_y + r) ? 1 : 0);
  return h;
}

void Append(int &len, const char *text) {
  while (*text && len < kTextMax) s_text[len++] = *text++;
  s_text[len] = 0;
}

struct WrapLine {
  int start, end, w;
};

// Words never wider than 232 pixels together on a line; a wider word keeps
// a line of its own.  Returns the line count (the rest is dropped).
int Wrap(int len, WrapLine lines[kMaxLines]) {
  const char *end = s_text + len;
  const SubtitleGlyph *space = SubtitleGlyphFor(' ');
  int sa = space ? space->width + 1 : 5;
  int n = 0, pos = 0;
  while (n < kMaxLines) {
    enum { kEnd, kBreak, kWrapped } why = kEnd;
    int start = pos, last = pos, lw = 0;
    bool has_word = false;
    for (;;) {
      if (pos >= len) {
        why = kEnd;
        break;
      }
      if (s_text[pos] == '\n') {
        why = kBreak;
        break;
      }
      if (s_text[pos] == ' ') {
        pos++;
        continue;
      }
      int word = pos, ww = 0;
      const char *p = s_text + pos;
      while (p < end && *p != ' ' && *p != '\n') {
        uint32_t code;
        p = SubtitleDecode(p, end, &code);
        const SubtitleGlyph *g = SubtitleGlyphFor(code);
        ww += g ? g->width + 1 : 1;
      }
      if (has_word && lw + sa + ww > kWrapWidth) {
        pos = word;
        why = kWrapped;
        break;
      }
      lw = has_word ? lw + sa + ww : ww;
      has_word = true;
      pos = int(p - s_text);
      last = pos;
    }
    lines[n++] = {start, has_word ? last : pos, (lw > 1 ? lw : 1) - 1};
    if (why == kEnd) break;
    if (why == kBreak) pos++;
  }
  return n;
}

void Compose(const Ppu *ppu, const SubtitleLine rows[], int row, int level, int old, int scribble) {
  // Text of the group, then the lines that will follow it.
  int len = 0, newest = -1, ahead = -1;
  s_text[0] = 0;
  for (int k = 0; k < s_sub_ngroup; k++) {
    const SubtitleEntry *e = SubtitleFind(rows[s_group[k]].key);
    if (!e) continue;
    if (len > 0 && len < kTextMax) s_text[len++] = '\n';
    if (s_sub_ngroup > 1 && k == s_sub_ngroup - 1) newest = len;
    Append(len, e->text);
  }
  int cur = s_group[s_sub_ngroup - 1];
  for (int guard = 0; guard < kSubtitleLineRows; guard++) {
    int next = -1;
    for (int i = 0; i < kSubtitleLineRows && next < 0; i++)
      if (SameKey(rows[i].preceding_key, rows[cur].key)) next = i;
    const SubtitleEntry *e = next < 0 ? nullptr : SubtitleFind(rows[next].key);
    if (!e) break;
    if (len < kTextMax) s_text[len++] = '\n';
    if (ahead < 0) ahead = len;
    Append(len, e->text);
    cur = next;
  }
  s_text[len] = 0;
  // The struck word of a line shown alone, and what replaces it.
  int span_s = -1, span_e = -1;
  const SubtitleEntry *own = SubtitleFind(rows[row].key);
  if (s_sub_ngroup == 1 && own && own->highlight_start >= 0) {
    span_s = own->highlight_start < len ? own->highlight_start : len;
    span_e = own->highlight_end < len ? own->highlight_end : len;
  }
  const SubtitleEntry *corr = SubtitleFind("intro.20");
  SubtitleSetFont(kSubtitleFontSmall);
  // The intro's lines over its own dark panels need no box.
  const char *key = rows[row].key;
  bool nobox = strncmp(key, "intro.0", 7) == 0 && key[7] >= '4' && key[7] <= '9' && !key[8];
  SubtitleSetNoBox(nobox);
  if (len == 0) {
    snes_osd_set_caption(nullptr, 0, 0, 0, 0);
    SubtitleSetFont(kSubtitleFontNormal);
    SubtitleSetNoBox(0);
    return;
  }
  WrapLine lines[kMaxLines];
  int nlines = Wrap(len, lines), maxw = 0;
  for (int k = 0; k < nlines; k++)
    if (lines[k].w > maxw) maxw = lines[k].w;

  int sh = SubtitleFontAt(kSubtitleFontSmall)->height, lh = sh + 2;
  int top = span_s >= 0 ? lh : 3, extra = span_s >= 0 ? sh - 1 : 0;
  // One word wider than the canvas would make a box wider than the canvas:
  // the box is limited to it and the text clipped at its edge.
  int box_w = maxw + 7 > kSubtitleCanvasW ? kSubtitleCanvasW : maxw + 7;
  int box_h = extra + 4 + nlines * lh;
  int box_x = (kSubtitleCanvasW - box_w) / 2, box_y = rows[row].at_top ? 14 : 214 - box_h;
  s_box_x = box_x, s_box_y = box_y, s_box_w = box_w, s_box_h = box_h;

  uint32_t *img = SubtitleCanvas();  // box_w x box_h, stride box_w
  for (int r = 0; r < box_h; r++)
    for (int c = 0; c < box_w; c++)
      img[r * box_w + c] = NearBlack(ppu, box_x + c, box_y + r) || nobox ? 0 : kBoxFill;
  auto line_x = [&](int k) { return (maxw - lines[k].w) / 2 + 3; };
  auto line_y = [&](int k) { return top + k * lh; };
  for (int k = 0; k < nlines; k++)
    SubtitleDrawRun(img, box_w, line_x(k), line_y(k), s_text + lines[k].start, s_text + lines[k].end, kFill, kOutline);
  int newest_row = newest < 0 ? 0 : box_h, ahead_row = box_h;
  for (int k = nlines - 1; k >= 0; k--) {
    if (newest >= 0 && lines[k].start >= newest) newest_row = line_y(k) - 1;
    if (ahead >= 0 && lines[k].start >= ahead) ahead_row = line_y(k) - 1;
  }
  if (scribble && span_s >= 0) {
    for (int k = 0; k < nlines; k++) {
      if (span_s < lines[k].start || span_s >= lines[k].end) continue;
      int sw = SubtitleRunWidth(s_text + span_s, s_text + span_e), sx, lpad;
      if (lines[k].start < span_s) {
        sx = line_x(k) + 1 + SubtitleRunWidth(s_text + lines[k].start, s_text + span_s);
        lpad = s_text[span_s - 1] == ' ' ? 2 : 0;
      } else {
        sx = line_x(k);
        lpad = 2;
      }
      int rpad = span_e >= lines[k].end || s_text[span_e] == ' ' ? 2 : 0;
      for (int r = line_y(k) + sh * 2 / 5, rr = 0; rr < 2; rr++, r++)
        for (int X = sx - lpad; X < sx + sw + rpad; X++)
          if (X >= 0 && X < box_w && r >= 0 && r < kSubtitleCanvasH) img[r * box_w + X] = kStrike;
      if (scribble == 2 && corr && corr->text[0]) {
        const char *ce = corr->text + strlen(corr->text);
        int cw = SubtitleRunWidth(corr->text, ce);
        int cx = sx + (sw - cw) / 2, cy = line_y(k) - sh;
        SubtitleDrawRun(img, box_w, cx + 1, cy + 2, corr->text, ce, kCorrShadow, kCorrShadow);
        SubtitleDrawRun(img, box_w, cx, cy + 1, corr->text, ce, kCorrFill, kCorrOutline);
      }
      break;
    }
  }
  // The newest line fades with the game's text, the older ones at their
  // own level; the lines still to come are laid out but invisible.
  int lim = ahead_row < box_h ? ahead_row : box_h;
  for (int r = 0; r < box_h; r++) {
    uint32_t *px = img + r * box_w;
    int factor = r >= lim ? 0 : r >= newest_row ? level : old;
    if (factor == 255) continue;
    for (int c = 0; c < box_w; c++) px[c] = (px[c] & 0x00FFFFFF) | ((px[c] >> 24) * uint32_t(factor) / 255) << 24;
  }
  snes_osd_set_caption(img, box_w, box_h, box_x, box_y);
  SubtitleSetFont(kSubtitleFontNormal);
  SubtitleSetNoBox(0);
}

}  // namespace

void SubtitleForgetLineCache() { s_last_target = -1; }

void SubtitleForgetLine() {
  if (s_last_target == -1) return;
  snes_osd_set_caption(nullptr, 0, 0, 0, 0);
  s_sub_shown = -1;
  s_last_target = -1;
}

void SubtitleLineStep(const Ppu *ppu) {
  SubtitleLine rows[kSubtitleLineRows];
  BuildRows(rows);
  int layers = ppu->regs.tm | ppu->regs.ts;
  uint64_t bg3 = layers & 4 ? SubtitleBg3Fingerprint(ppu) : 0;
  uint64_t obj = layers & 0x10 ? SubtitleSpriteHash(ppu) : 0;
  bool trace = SubtitleTextTrace();
  int frame = int(snes_frame_counter);
  if (trace && (bg3 != s_tr_bg3 || obj != s_tr_obj))
    fprintf(stderr, "[subtitles] f=%d bg3=%016llx obj=%016llx\n", frame, static_cast<unsigned long long>(bg3),
            static_cast<unsigned long long>(obj));
  s_tr_bg3 = bg3;
  s_tr_obj = obj;

  // 1. Recognition: a zero value never matches, nor a line without text.
  int row = -1;
  for (int i = 0; i < kSubtitleLineRows && row < 0; i++) {
    uint64_t v = rows[i].source ? obj : bg3;
    if (v && v == rows[i].fingerprint && SubtitleFind(rows[i].key)) row = i;
  }
  if (row < 0) {
    if (trace && (s_tr_row != -1 || s_tr_level != 0)) {
      fprintf(stderr, "[subtitles] f=%d line=%s level=%u\n", frame, "-", 0u);
      s_tr_row = -1;
      s_tr_level = 0;
    }
    SubtitleForgetLine();
    return;
  }
  // 2. How bright the game's text is now.
  int t = (rows[row].source ? SpriteBrightness(ppu) : Bg3Brightness(ppu)) * (ppu->regs.inidisp & 15);
  int level = t / 15;
  if (trace && (row != s_tr_row || level != s_tr_level)) {
    fprintf(stderr, "[subtitles] f=%d line=%s level=%u\n", frame, rows[row].key, unsigned(level));
    s_tr_row = row;
    s_tr_level = level;
  }
  if (t <= 14) {
    SubtitleForgetLine();
    return;
  }
  // 3. The crossed-out word's state, from the sprites scribbling on it.
  int scribble = 0;
  if (strcmp(rows[row].key, "intro.19") == 0) {
    int n = 0;
    for (int i = 0; i < 128; i++)
      if ((ppu->oam[2 * i] >> 8) < 0xE0 && !SubtitleSpriteHighX(ppu, i)) n++;
    scribble = n >= 4 ? 2 : n >= 1 ? 1 : 0;
  }
  // 4. The group: older lines stay at full opacity while the newest fades
  // in, and fade with it once it has been at full brightness.
  int pos = -1;
  for (int k = 0; k < s_sub_ngroup; k++)
    if (s_group[k] == row) pos = k;
  int old = level;
  if (pos >= 0 && pos == s_sub_ngroup - 1) {
    if (level == 255) {
      s_peaked = 1;
      old = 255;
    } else {
      old = s_peaked ? level : 255;
    }
  } else if (pos >= 0) {
    s_peaked = 1;
    old = level;
  } else {
    if (s_sub_ngroup >= 1 && s_sub_ngroup <= 3 && SameKey(rows[row].preceding_key, rows[s_group[s_sub_ngroup - 1]].key)) {
      s_group[s_sub_ngroup++] = row;
    } else {
      s_group[0] = row;
      s_sub_ngroup = 1;
    }
    s_peaked = level == 255 ? 1 : 0;
    old = 255;
  }
  // 5. Redrawn only when what it shows would change.
  uint64_t black = BlackHash(ppu);
  if (s_last_target == row && s_last_new == level && s_last_old == old && s_last_scribble == scribble &&
      s_last_n == s_sub_ngroup && s_last_black == black)
    return;
  s_last_target = row;
  s_last_new = level;
  s_last_old = old;
  s_last_scribble = scribble;
  s_last_n = s_sub_ngroup;
  s_last_black = black;
  s_sub_shown = row;
  Compose(ppu, rows, row, level, old, scribble);
}

SubtitleBox SubtitleLastBox() { return {s_box_x, s_box_y, s_box_w, s_box_h}; }

void SubtitleLinesResetForTests() {
  s_sub_ngroup = 0;
  s_peaked = 0;
  s_last_target = -1;
  s_last_new = s_last_old = s_last_scribble = s_last_n = 0;
  s_last_black = 0;
  s_box_x = s_box_y = s_box_w = s_box_h = 0;
  s_text[0] = 0;
  s_tr_row = -2;
  s_tr_level = 0;
  s_tr_bg3 = s_tr_obj = 0;
}
