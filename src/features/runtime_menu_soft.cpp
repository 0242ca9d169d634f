// Runtime settings menu: the software renderer and its pointer zones.
//
// The layout is computed once per call from the frame height (scale
// s = height / 224) so that drawing and hit-testing always agree.  Text
// uses a built-in 5 x 7 font in cells 6 units wide.
#include <cmath>
#include <cstring>
#include <vector>

#include "features/pixel_rows.h"
#include "features/runtime_menu.h"
#include "features/runtime_menu_local.h"
#include "theme/launcher_theme.h"

namespace {

// Code points 32..95; row 0 of a glyph in bits 0..4, bit 4 its leftmost pixel.
const uint64_t kFont5x7[64] = {
    0x000000000ull, 0x100421084ull, 0x00000014Aull, 0x2BEA52BEAull,  // ' ' '!' '"' '#'
    0x13C5751E4ull, 0x0E6820B38ull, 0x36554524Cull, 0x000000084ull,  // '$' '%' '&' "'"
    0x088842082ull, 0x208210888ull, 0x009575480ull, 0x0084F9080ull,  // '(' ')' '*' '+'
    0x208C00000ull, 0x0000F8000ull, 0x318000000ull, 0x020820820ull,  // ',' '-' '.' '/'
    0x3A39ACE2Eull, 0x388421184ull, 0x7D041062Eull, 0x3A211105Full,  // '0' '1' '2' '3'
    0x085F928C2ull, 0x3A210FA1Full, 0x3A31F4106ull, 0x21082083Full,  // '4' '5' '6' '7'
    0x3A317462Eull, 0x30417C62Eull, 0x018C03180ull, 0x208C03180ull,  // '8' '9' ':' ';'
    0x088882082ull, 0x001F07C00ull, 0x208208888ull, 0x10041062Eull,  // '<' '=' '>' '?'
    0x3AB56862Eull, 0x4631FC62Eull, 0x7A31F463Eull, 0x3A308422Eull,  // '@' 'A' 'B' 'C'
    0x72518C65Cull, 0x7E10F421Full, 0x4210F421Full, 0x3E31BC22Eull,  // 'D' 'E' 'F' 'G'
    0x4631FC631ull, 0x38842108Eull, 0x324210847ull, 0x4654C5251ull,  // 'H' 'I' 'J' 'K'
    0x7E1084210ull, 0x4631AD771ull, 0x4633AE631ull, 0x3A318C62Eull,  // 'L' 'M' 'N' 'O'
    0x4210F463Eull, 0x36558C62Eull, 0x4654F463Eull, 0x78217420Full,  // 'P' 'Q' 'R' 'S'
    0x10842109Full, 0x3A318C631ull, 0x11518C631ull, 0x2AB5AC631ull,  // 'T' 'U' 'V' 'W'
    0x462A22A31ull, 0x108454631ull, 0x7E082083Full, 0x39084210Eull,  // 'X' 'Y' 'Z' '['
    0x002222200ull, 0x38421084Eull, 0x000004544ull, 0x7C0000000ull,  // '\\' ']' '^' '_'
};

const char kHelpDefault[] = "UP/DOWN SELECT  LEFT/RIGHT CHANGE  ENTER ACCEPT";
const char kHelpFolder[] = "ENTER OPEN  ESC BACK";
const char *const kFooterLabels[4] = {"Back", "Up", "Down", "Close"};

// The order carries meaning: the first four zones follow the footer buttons, so hit_zone can
// return kZoneBack + k for button k, and all values from kZoneRow up refer to a menu row, which
// the pointer code tests with >=.
enum Zone { kZoneNone = 0, kZoneBack = 1, kZoneUp, kZoneDown, kZoneClose, kZoneRow, kZoneMinus, kZonePlus };

// Target frame with 32-bit pixels. The stride is in bytes, as the entry check against 4 * width
// shows.
struct Canvas {
  uint32_t *pixels;
  int width, height, stride;
};

struct Rgb {
  int r, g, b;
};

struct Rect {
  int x, y, w, h;
  // Half-open test: the right and bottom edges are outside, so adjacent rows share no pixel and a
  // rectangle of zero size contains nothing.
  bool contains(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
};

// All measures in pixels, already multiplied by s. Rows first up to first + visible are on screen,
// bounded by count, the full number of rows in the current view.
struct Layout {
  int s;
  Rect panel;
  int header_h;
  bool right_text_wraps;
  int row_h;
  int rows_top, rows_bottom;
  int visible, first, count;
  Rect buttons[4];
};

inline const char *safe(const char *text) { return text ? text : ""; }

// Maps 0..1 floats to 0..255 with rounding and clamping, so 0.5 becomes 128 and out-of-range theme
// values cannot spill into a neighbouring channel.
Rgb to_rgb(LngColor c) {
  auto ch = [](float v) {
    long n = lroundf(v * 255.0f);
    return int(n < 0 ? 0 : n > 255 ? 255 : n);
  };
  return {ch(c.r), ch(c.g), ch(c.b)};
}

// Expects a value already scaled to 0..255, unlike the channels in to_rgb.
int alpha_of(float f) {
  long n = lroundf(f);
  return int(n < 0 ? 0 : n > 255 ? 255 : n);
}

// Per-channel blend with an opaque result; alpha 255 stores the colour.
void fill(const Canvas &c, int x, int y, int w, int h, Rgb col, int alpha) {
  // Clipping moves the start but takes the end from the unclipped x, so x = -3 with w = 10 paints
  // columns 0 to 6. The end is summed in 64 bits so that it cannot overflow.
  int x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
  int64_t x1 = int64_t(x) + w, y1 = int64_t(y) + h;
  if (x1 > c.width) x1 = c.width;
  if (y1 > c.height) y1 = c.height;
  if (alpha <= 0) return;
  for (int yy = y0; yy < y1; yy++) {
    uint32_t *row = pixel_row(c.pixels, c.stride, yy);
    for (int xx = x0; xx < x1; xx++) {
      if (alpha >= 255) {
        row[xx] = 0xFF000000u | uint32_t(col.r) << 16 | uint32_t(col.g) << 8 | uint32_t(col.b);
        continue;
      }
      uint32_t f = row[xx];
      int fr = int(f >> 16 & 0xFF), fg = int(f >> 8 & 0xFF), fb = int(f & 0xFF);
      // The weights add up to 255 and the division truncates: 200 over 100 at alpha 128 gives
      // 38300 / 255 = 150.
      uint32_t r = uint32_t((col.r * alpha + fr * (255 - alpha)) / 255);
      uint32_t g = uint32_t((col.g * alpha + fg * (255 - alpha)) / 255);
      uint32_t b = uint32_t((col.b * alpha + fb * (255 - alpha)) / 255);
      row[xx] = 0xFF000000u | r << 16 | g << 8 | b;
    }
  }
}

// The four edges lie inside the rectangle. Corners are painted twice, which is harmless because
// the fill is opaque.
void outline(const Canvas &c, Rect r, int t, Rgb col) {
  fill(c, r.x, r.y, r.w, t, col, 255);
  fill(c, r.x, r.y + r.h - t, r.w, t, col, 255);
  fill(c, r.x, r.y, t, r.h, col, 255);
  fill(c, r.x + r.w - t, r.y, t, r.h, col, 255);
}

// Glyphs a text advances by: bytes of 128 and above take no cell.
int glyph_count(const char *text) {
  int n = 0;
  // Read as unsigned, since with a signed char the bytes from 128 up would be negative and pass
  // the < 128 test.
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(safe(text)); *p; p++)
    if (*p < 128) n++;
  return n;
}

// Includes the blank column after the last glyph: four glyphs at s = 2 give 48, though their cells
// of ink span 46. Callers that align or centre text correct for that extra s.
int text_width(const char *text, int s) { return glyph_count(text) * 6 * s; }

void draw_glyph(const Canvas &c, int x, int y, int ch, int s, Rgb col) {
  // The font stops at code 95, so lower case is folded to capitals; whatever is still outside the
  // table becomes '?', which also keeps the index within 0..63.
  if (ch >= 'a' && ch <= 'z') ch -= 'a' - 'A';
  if (ch < 32 || ch > 95) ch = '?';
  uint64_t bits = kFont5x7[ch - 32];
  // Row r, column k is bit 5 * r + 4 - k, from bit 4 at the top left to bit 30 at the bottom
  // right. Each set bit becomes an s by s square.
  for (int r = 0; r < 7; r++)
    for (int k = 0; k < 5; k++)
      if (bits >> (5 * r + 4 - k) & 1) fill(c, x + k * s, y + r * s, s, s, col, 255);
}

// Draws until the next glyph would pass `right`.
void draw_text(const Canvas &c, int x, int y, const char *text, int s, Rgb col, int right) {
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(safe(text)); *p; p++) {
    if (*p >= 128) continue;
    // Tests the 5-unit ink width and not the 6-unit cell, so a last glyph may end exactly at the
    // limit. The rest of the text is dropped without an ellipsis.
    if (x + 5 * s > right) return;
    draw_glyph(c, x, y, *p, s, col);
    x += 6 * s;
  }
}

void draw_text_right(const Canvas &c, int right, int y, const char *text, int s, Rgb col) {
  int w = text_width(text, s);
  // Adding s cancels the trailing gap, so the last glyph's ink ends at right and just passes the
  // limit test in draw_text.
  draw_text(c, right - w + s, y, text, s, col, right);
}

// Whole steps only: heights up to 447 give 1, 448 gives 2 and 1080 gives 4. The floor of 1 keeps
// small frames from a zero scale.
int scale_for(int height) { return height < 224 ? 1 : height / 224; }

// The header's right-hand text: the page title while a folder is open, else
// the subtitle, else the page title inside a page.
void right_text(const OvraneRuntimeUi *ui, char *out, size_t size) {
  out[0] = 0;
  if (ui->folder_depth == 0 && ui->desc.subtitle && ui->desc.subtitle[0]) {
    runtime_ui_copy(out, size, ui->desc.subtitle);
    return;
  }
  if (ui->in_page) ovrane_runtime_ui_page_title(ui, out, size);
}

const char *title_of(const OvraneRuntimeUi *ui) { return ui->desc.title ? ui->desc.title : "Settings"; }

// Derives everything from the menu state and frame size and stores nothing in ui. Pointer calls
// must therefore pass the same frame size as the renderer, or the zones will not match the
// picture.
void compute_layout(const OvraneRuntimeUi *ui, int width, int height, Layout *l) {
  int s = scale_for(height);
  l->s = s;
  // At most 244 units wide, with 6 units of margin on each side. A 320 x 224 frame gives a panel
  // 244 wide at x = 38.
  int pw = width - 12 * s < 244 * s ? width - 12 * s : 244 * s;
  if (pw < 1) pw = 1;
  l->panel = {(width - pw) / 2, 6 * s, pw, height - 12 * s};
  char right[256];
  right_text(ui, right, sizeof right);
  // Title and right text need a gap of 4 units within the panel less its 8-unit margins. At 244
  // units, 37 glyphs together fit (226 of 228), while 38 need 232 and push the right text to a
  // second line.
  l->right_text_wraps = (glyph_count(title_of(ui)) + glyph_count(right)) * 6 * s + 4 * s > pw - 16 * s;
  l->header_h = 38 * s + (l->right_text_wraps ? 10 * s : 0);
  bool tall = ui->desc.flags & kOvraneRuntimeUiFlagTallRows;
  l->row_h = (tall ? 26 : 15) * s;
  int bottom = l->panel.y + l->panel.h;
  l->rows_top = l->panel.y + l->header_h;
  // Reserves the footer buttons plus a line for help and status. In a frame 224 high with a
  // one-line header, rows span 44 to 184, which is 9 normal rows, or 44 to 180 and 5 tall ones.
  l->rows_bottom = bottom - (tall ? 32 : 28) * s - 6 * s;
  l->visible = (l->rows_bottom - l->rows_top) / l->row_h;
  // Keeps one row in view even when the frame is too low for header and footer.
  if (l->visible < 1) l->visible = 1;
  l->count = ovrane_runtime_ui_view_row_count(ui);
  int selected = ovrane_runtime_ui_view_selected_row(ui);
  // No scroll position is stored; the window follows from the selection. With 9 visible rows,
  // selecting row 12 gives first = 4 and puts the selection on the bottom line.
  l->first = selected >= l->visible ? selected - l->visible + 1 : 0;
  // Four buttons share the inner width with three gaps of 4 units: (244 - 16 - 12) / 4 = 54 units
  // each.
  int bw = (pw - 16 * s - 3 * 4 * s) / 4;
  for (int k = 0; k < 4; k++) l->buttons[k] = {l->panel.x + 8 * s + k * (bw + 4 * s), bottom - 26 * s, bw, 22 * s};
}

Rect row_rect(const Layout &l, int row) {
  return {l.panel.x + 4 * l.s, l.rows_top + (row - l.first) * l.row_h, l.panel.w - 8 * l.s, l.row_h};
}

// The "+" box sits at the row's right end, the value left of it, the "-"
// box left of the value.
struct RowParts {
  Rect minus, plus;
  int value_right;
};

// The minus box moves with the width of the value, so drawing and hit-testing must pass the same
// text. At s = 1 with the row ending at 278, plus starts at 265, the value ends at 262 and, for
// "50%", minus starts at 233. Without boxes both rectangles stay empty.
RowParts row_parts(const Layout &l, Rect row, const char *value, bool boxes) {
  int s = l.s, b = 9 * s;
  RowParts p{};
  int right = row.x + row.w - 4 * s;
  if (!boxes) {
    p.value_right = right;
    return p;
  }
  p.plus = {right - b, row.y + (row.h - b) / 2, b, b};
  p.value_right = p.plus.x - 3 * s;
  p.minus = {p.value_right - text_width(value, s) - 2 * s - b, p.plus.y, b, b};
  return p;
}

// The sign's 5 x 7 cell sits in the 9-unit box with 2 units free at the sides and 1 above and
// below.
void draw_box(const Canvas &c, Rect r, int s, const char *sign, Rgb frame, Rgb ink) {
  outline(c, r, s, frame);
  draw_text(c, r.x + (r.w - 5 * s) / 2, r.y + s, sign, s, ink, r.x + r.w);
}

void draw_toast(const OvraneRuntimeUi *ui, const Canvas &c, const LauncherTheme &t, int s) {
  // Room for one title and the eight body lines the loop below allows.
  const char *lines[9];
  int n = 0;
  if (ui->toast_title[0]) lines[n++] = ui->toast_title;
  int title_lines = n;
  // Body lines are split at newlines into a copy, at most eight of them.
  char body[kRuntimeUiToastBodySize];
  runtime_ui_copy(body, sizeof body, ui->toast_body);
  char *p = body;
  int body_lines = 0;
  // An empty body adds no line. At the eighth line the newline is still cut, so any further text
  // is left out; a trailing newline before that yields a blank last line.
  while (ui->toast_body[0] && body_lines < 8) {
    lines[n++] = p;
    body_lines++;
    char *nl = strchr(p, '\n');
    if (!nl) break;
    *nl = 0;
    p = nl + 1;
  }
  // Each line takes 9 units plus 6 for padding, so a title and two body lines make a box 33 units
  // high.
  Rect box = {2 * s, 4 * s, c.width - 4 * s, n * 9 * s + 6 * s};
  fill(c, box.x, box.y, box.w, box.h, to_rgb(t.panel), alpha_of(ui->opacity * 230));
  outline(c, box, s, to_rgb(t.accent2));
  for (int i = 0; i < n; i++) {
    Rgb col = i < title_lines ? to_rgb(t.accent2) : to_rgb(t.text);
    draw_text(c, box.x + 6 * s, box.y + 4 * s + i * 9 * s, lines[i], s, col, box.x + box.w - 4 * s);
  }
}

const char *help_text(const OvraneRuntimeUi *ui) {
  if (!ui->in_page) return kHelpDefault;
  RuntimeUiRowRef ref;
  if (!runtime_ui_row_ref(ui, ui->row, &ref)) return kHelpDefault;
  // A row without an item is a folder, so it gets the open/back hint.
  if (!ref.item) return kHelpFolder;
  return ref.item->description && ref.item->description[0] ? ref.item->description : kHelpDefault;
}

// Returns the zone under the point and sets *row for row zones, leaving -1 for the rest. Buttons
// are tested first, so they win where a very small frame makes rows overlap the footer.
int hit_zone(const OvraneRuntimeUi *ui, const Layout &l, int x, int y, int *row) {
  *row = -1;
  for (int k = 0; k < 4; k++)
    if (l.buttons[k].contains(x, y)) return kZoneBack + k;
  for (int r = l.first; r < l.count && r < l.first + l.visible; r++) {
    Rect rr = row_rect(l, r);
    if (!rr.contains(x, y)) continue;
    *row = r;
    OvraneRuntimeUiRow view;
    // A disabled row still shows its boxes, but a hit on them counts as a hit on the plain row.
    if (ui->in_page && ovrane_runtime_ui_view_row(ui, r, &view) && runtime_ui_adjustable(view.item) && view.enabled) {
      RowParts parts = row_parts(l, rr, view.value, true);
      if (parts.minus.contains(x, y)) return kZoneMinus;
      if (parts.plus.contains(x, y)) return kZonePlus;
    }
    return kZoneRow;
  }
  return kZoneNone;
}

}  // namespace

void ovrane_runtime_ui_render_argb8888(OvraneRuntimeUi *ui, uint32_t *pixels, int width, int height, int stride) {
  // The stride is compared in 64 bits because 4 * width could overflow an int.
  if (!ui || !pixels || width <= 0 || height <= 0 || int64_t(stride) < 4 * int64_t(width)) return;
  Canvas c = {pixels, width, height, stride};
  LauncherTheme t;
  launcher_theme_for_game(&t, ui->desc.theme_key);
  // With the menu closed just the toast is drawn, and the status countdown below does not advance.
  if (!ui->open) {
    if (ovrane_runtime_ui_toast_visible(ui)) draw_toast(ui, c, t, scale_for(height));
    return;
  }
  Layout l;
  compute_layout(ui, width, height, &l);
  int s = l.s;
  // 130 at the default dimming of 10/17.
  fill(c, 0, 0, width, height, {0, 0, 0}, alpha_of(ui->dimming * 130.0f / 0.5882353f));
  const Rect &p = l.panel;
  fill(c, p.x, p.y, p.w, p.h, to_rgb(t.panel), alpha_of(ui->opacity * 238.0f));
  outline(c, p, s, to_rgb(t.accent2));
  int inner_right = p.x + p.w - 8 * s;
  draw_text(c, p.x + 8 * s, p.y + 8 * s, title_of(ui), s, to_rgb(t.accent2), inner_right);
  char right[256];
  right_text(ui, right, sizeof right);
  draw_text_right(c, inner_right, p.y + (l.right_text_wraps ? 18 : 8) * s, right, s, to_rgb(t.text_muted));
  fill(c, p.x + 4 * s, p.y + l.header_h - 8 * s, p.w - 8 * s, s, to_rgb(t.border), 255);

  int selected = ovrane_runtime_ui_view_selected_row(ui);
  for (int r = l.first; r < l.count && r < l.first + l.visible; r++) {
    OvraneRuntimeUiRow view;
    if (!ovrane_runtime_ui_view_row(ui, r, &view)) continue;
    Rect rr = row_rect(l, r);
    // The highlight is opaque and has to come before the row's text and boxes.
    if (r == selected) fill(c, rr.x, rr.y, rr.w, rr.h, to_rgb(t.control_hovered), 255);
    int ty = rr.y + (rr.h - 7 * s) / 2;
    Rgb label = view.enabled ? to_rgb(t.text) : to_rgb(t.text_muted);
    Rgb muted = to_rgb(t.text_muted);
    bool boxes = runtime_ui_adjustable(view.item);
    RowParts parts = row_parts(l, rr, view.value, boxes);
    // The label stops before the value. With boxes, 14 units cover the minus box, its 2-unit gap
    // and 3 more units: in the "50%" example the limit is 230, left of the box at 233.
    int label_right = view.value[0] ? parts.value_right - text_width(view.value, s) - (boxes ? 14 * s : 4 * s)
                                    : rr.x + rr.w - 4 * s;
    draw_text(c, rr.x + 4 * s, ty, view.label, s, label, label_right);
    if (!view.item && ui->in_page) draw_text_right(c, rr.x + rr.w - 4 * s, ty, ">", s, muted);
    if (view.value[0]) draw_text_right(c, parts.value_right, ty, view.value, s, muted);
    if (boxes) {
      Rgb ink = view.enabled ? to_rgb(t.text) : muted;
      draw_box(c, parts.minus, s, "-", to_rgb(t.border), ink);
      draw_box(c, parts.plus, s, "+", to_rgb(t.border), ink);
    }
  }

  int text_y = l.rows_bottom + s;
  int help_right = inner_right;
  // The countdown drops by one per call with the menu open, so drawing twice per frame halves the
  // time a status is shown. The help text is shortened to end 6 units or so before the status.
  if (ui->status_frames > 0) {
    draw_text_right(c, inner_right, text_y, ui->status, s, to_rgb(t.accent2));
    help_right = inner_right - text_width(ui->status, s) - 6 * s;
    ui->status_frames--;
  }
  draw_text(c, p.x + 8 * s, text_y, help_text(ui), s, to_rgb(t.text_muted), help_right);
  for (int k = 0; k < 4; k++) {
    const Rect &b = l.buttons[k];
    outline(c, b, s, to_rgb(t.border));
    // Subtracting s removes the trailing gap so that the visible ink is centred.
    int w = text_width(kFooterLabels[k], s) - s;
    draw_text(c, b.x + (b.w - w) / 2, b.y + (b.h - 7 * s) / 2, kFooterLabels[k], s, to_rgb(t.text), b.x + b.w);
  }
  // Drawn last so that the toast covers the menu.
  if (ovrane_runtime_ui_toast_visible(ui)) draw_toast(ui, c, t, s);
}

// A positive phase is a press, zero a release and a negative one a cancel. A press just records
// its target; the action runs on release, and only over the same zone and row. A closed menu
// returns 0 and leaves the state untouched.
int ovrane_runtime_ui_handle_pointer(OvraneRuntimeUi *ui, int frame_width, int frame_height, int x, int y,
                                     int phase) {
  if (!ui || !ui->open) return 0;
  if (phase < 0 || frame_width <= 0 || frame_height <= 0) {
    ui->pointer_pressed = 0;
    return 1;
  }
  Layout l;
  compute_layout(ui, frame_width, frame_height, &l);
  int row = -1;
  int zone = hit_zone(ui, l, x, y, &row);
  if (phase > 0) {
    // Cleared first, so a press that is rejected below cannot leave an earlier one armed.
    ui->pointer_pressed = 0;
    if (zone == kZoneNone) return 1;
    if (zone >= kZoneRow && ui->in_page && (ui->desc.row_flags & kOvraneRuntimeUiRowSkipDisabled)) {
      OvraneRuntimeUiRow view;
      if (ovrane_runtime_ui_view_row(ui, row, &view) && !view.enabled) return 1;
    }
    ui->pointer_pressed = 1;
    ui->pointer_zone = zone;
    ui->pointer_row = row;
    return 1;
  }
  // The layout is computed anew for the release, so if the list has scrolled since the press, the
  // row index differs and nothing is triggered.
  bool same = ui->pointer_pressed && ui->pointer_zone == zone && ui->pointer_row == row && zone != kZoneNone;
  ui->pointer_pressed = 0;
  if (!same) return 1;
  switch (zone) {
    case kZoneBack:
      // Footer buttons go through the same input handler as keys and pads, and its result is
      // passed on.
      return ovrane_runtime_ui_handle_input(ui, kOvraneRuntimeUiBack, 1, 0);
    case kZoneUp:
      return ovrane_runtime_ui_handle_input(ui, kOvraneRuntimeUiUp, 1, 0);
    case kZoneDown:
      return ovrane_runtime_ui_handle_input(ui, kOvraneRuntimeUiDown, 1, 0);
    case kZoneClose:
      return ovrane_runtime_ui_handle_input(ui, kOvraneRuntimeUiClose, 1, 0);
    default:
      break;
  }
  // In the page list hit_zone reports no minus or plus zones, so any row hit here opens that
  // section.
  if (!ui->in_page) {
    ovrane_runtime_ui_enter_section(ui, row);
    return 1;
  }
  // The selection must move before the calls to ovrane_runtime_ui_adjust_current, which take no
  // row argument.
  ui->row = row;
  if (zone == kZoneMinus || zone == kZonePlus) {
    ovrane_runtime_ui_adjust_current(ui, zone == kZoneMinus ? -1 : 1, 0, 0);
    return 1;
  }
  OvraneRuntimeUiRow view;
  if (!ovrane_runtime_ui_view_row(ui, row, &view)) return 1;
  // A tap on the row itself opens a folder or triggers a toggle or action. Items of other kinds
  // are merely selected and change through their boxes.
  if (!view.item) ovrane_runtime_ui_enter_folder(ui, row);
  else if (view.item->kind == kOvraneRuntimeUiToggle || view.item->kind == kOvraneRuntimeUiAction)
    ovrane_runtime_ui_adjust_current(ui, 1, 1, 0);
  return 1;
}
