// Display colour profiles: the console's 15-bit colours as a particular kind
// of television showed them (display gamma, gain and black level, the
// display's primaries taken to sRGB through CIE XYZ, the sRGB transfer
// curve), precomputed into one 32K-entry table and applied to rows of
// 32-bit pixels.  Profile 0 ("raw") has no table: pixels pass unchanged.
#pragma once

#include <cstddef>
#include <cstdint>

enum : int {
  kSnesColorLutRaw = 0,
  kSnesColorLutCrt = 1,
  kSnesColorLutComposite = 2,
  kSnesColorLutTrinitron = 3,
};

// "raw", "crt", "composite", "trinitron" (exact case) to kinds 0-3.
bool snes_color_lut_kind_from_name(const char *name, int *kind);
// "Raw", "CRT", "Composite", "Trinitron"; "Raw" for any other kind.
const char *snes_color_lut_kind_name(int kind);
// Kind 0: 0, no table.  Kinds 1-3: builds the table and activates it (1), or
// -1 when it cannot be allocated.  Other kinds: -1.  Deactivates first.
int snes_color_lut_setup_kind(int kind);
// The profile named by DIDEDIRORO_SCREEN: 1 when a table was built, 0 for an
// unset, "raw" or unknown value (the table then stays as it was) or when the
// table cannot be allocated.
int snes_color_lut_setup();
bool snes_color_lut_active();
// 0xAARRGGBB pixels through the active table (alpha kept; each channel's top
// five bits select the entry); a plain copy without one.  src may equal dst.
void snes_color_lut_map(const uint32_t *src, uint32_t *dst, size_t count);
