#include "platform/emoji_font.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-font.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define SKV_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SKV_LEAK_CHECKED 1
#endif
#endif

#if defined(SKV_LEAK_CHECKED)
// Fontconfig keeps its configuration and font caches for the life of the
// process and never frees them (Pango loads them on a thread of its own);
// the leak checker is told that this is not ours to mend.
extern "C" const char *__lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

namespace {

// Made on first use and kept for the process, as the font stack caches
// its fonts per map.  Main thread only.
PangoFontMap *g_font_map;
PangoContext *g_context;

bool Ready() {
  if (g_context) return true;
  g_font_map = pango_cairo_font_map_new();
  if (!g_font_map) return false;
  g_context = pango_font_map_create_context(g_font_map);
  if (!g_context) return false;
  pango_context_set_language(g_context, pango_language_from_string("en-us"));
  cairo_font_options_t *options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  pango_cairo_context_set_font_options(g_context, options);
  cairo_font_options_destroy(options);
  return true;
}

// Whether every glyph of the layout is a real glyph of a colour font: a
// missing glyph (the box) or one taken from an outline fallback font does
// not count as a colour emoji.
bool AllColour(PangoLayout *layout) {
  PangoLayoutIter *it = pango_layout_get_iter(layout);
  bool all = true, any = false;
  do {
    PangoLayoutRun *run = pango_layout_iter_get_run_readonly(it);
    if (!run) continue;
    PangoFont *font = run->item->analysis.font;
    FcBool colour = FcFalse;
    if (font && PANGO_IS_FC_FONT(font)) {
      FcPattern *pattern = pango_fc_font_get_pattern(PANGO_FC_FONT(font));
      if (!pattern || FcPatternGetBool(pattern, FC_COLOR, 0, &colour) != FcResultMatch) colour = FcFalse;
    }
    for (int g = 0; g < run->glyphs->num_glyphs; g++) {
      PangoGlyph glyph = run->glyphs->glyphs[g].glyph;
      if (glyph == PANGO_GLYPH_EMPTY) continue;  // joiners and selectors draw nothing
      any = true;
      if (!colour || (glyph & PANGO_GLYPH_UNKNOWN_FLAG)) all = false;
    }
  } while (pango_layout_iter_next_run(it));
  pango_layout_iter_free(it);
  return all && any;
}

}  // namespace

int plat_emoji_draw(const char *utf8, size_t len, double font_px, int max_side, PlatEmojiImage *out) {
  if (!out) return 0;
  memset(out, 0, sizeof *out);
  if (!utf8 || len == 0 || len > 4096 || !(font_px > 0) || max_side <= 0) return 0;
  if (!g_utf8_validate(utf8, gssize(len), nullptr)) return 0;
  if (!Ready()) return 0;
  PangoLayout *layout = pango_layout_new(g_context);
  PangoFontDescription *desc = pango_font_description_new();
  pango_font_description_set_family(desc, "Noto Color Emoji");
  pango_font_description_set_weight(desc, PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(desc, PANGO_STYLE_NORMAL);
  pango_font_description_set_stretch(desc, PANGO_STRETCH_NORMAL);
  pango_font_description_set_absolute_size(desc, font_px * PANGO_SCALE);
  pango_layout_set_font_description(layout, desc);
  pango_font_description_free(desc);
  pango_layout_set_width(layout, 4096 * PANGO_SCALE);
  pango_layout_set_height(layout, 4096 * PANGO_SCALE);
  pango_layout_set_text(layout, utf8, int(len));
  PangoRectangle ink, logical;
  pango_layout_get_extents(layout, &ink, &logical);
  int w = int(std::ceil(double(logical.width) / PANGO_SCALE));
  int h = int(std::ceil(double(logical.height) / PANGO_SCALE));
  int ok = 0;
  if (w >= 1 && h >= 1 && w <= max_side && h <= max_side) {
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t *cr = cairo_create(surface);
    if (cairo_status(cr) == CAIRO_STATUS_SUCCESS) {
      cairo_set_source_rgba(cr, 1, 1, 1, 1);
      pango_cairo_update_layout(cr, layout);
      pango_cairo_show_layout(cr, layout);
      cairo_surface_flush(surface);
      const uint8_t *src = cairo_image_surface_get_data(surface);
      int stride = cairo_image_surface_get_stride(surface);
      uint8_t *pixels = static_cast<uint8_t *>(malloc(size_t(w) * size_t(h) * 4));
      if (src && pixels) {
        // ARGB32 is a native 32-bit word per pixel: B, G, R, A in memory here.
        for (int y = 0; y < h; y++) memcpy(pixels + size_t(y) * size_t(w) * 4, src + size_t(y) * size_t(stride), size_t(w) * 4);
        out->width = w;
        out->height = h;
        out->pixels = pixels;
        out->colour = AllColour(layout);
        ok = 1;
      } else {
        free(pixels);
      }
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  g_object_unref(layout);
  return ok;
}

void plat_emoji_image_free(PlatEmojiImage *image) {
  if (!image) return;
  free(image->pixels);
  memset(image, 0, sizeof *image);
}
