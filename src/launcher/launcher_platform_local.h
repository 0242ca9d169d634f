// The arithmetic of the launcher window's creation size, placement and
// metrics, apart from SDL so every case can be checked without a display.
#pragma once

#include <cstdint>

struct LauncherPlatform;
struct ImageFile;

// The texture loader's decode, apart from GL so it can be fuzzed: the
// picture at `path` as RGBA within the texture limits and `max_side`
// (the context's GL_MAX_TEXTURE_SIZE), the colour key applied when
// `tolerance` >= 0.  False (with one line naming the file, unless it is
// missing) when the file is refused.
bool launcher_texture_decode(const char *path, int tolerance, int max_side, ImageFile *out);

// LNG_FORCE_USABLE_BOUNDS as "WxH" with both sides positive: 1 and the
// sides; else 0.
int launcher_platform_forced_usable(int *width, int *height);

// The size to create a window of req_w x req_h with on a usable area of
// usable_w x usable_h: shrunk to fit the area less 64 pixels on each axis,
// keeping the aspect, with the 820 x 600 floors where the room allows them.
// A request that fits, or an unknown area (a side <= 0), is kept.
void launcher_platform_creation_size(int req_w, int req_h, int usable_w, int usable_h, int *out_w, int *out_h);

// Placement of a visible window inside a usable rectangle, given the
// window's border sizes and r (window coordinates per logical unit).
struct LauncherPlacement {
  int width, height;  // the size to set
  int x, y;           // the position to move to (after the size is set)
  int maximize;       // the target did not fit the room: maximise afterwards
};
// Size step: what to set for a requested size, and whether to maximise.
void launcher_platform_placement_size(float r, int req_w, int req_h, int usable_w, int usable_h, int top,
                                      int left, int bottom, int right, LauncherPlacement *out);
// Position step, for the window's actual size after the size was set.
void launcher_platform_placement_position(int usable_x, int usable_y, int usable_w, int usable_h, int top,
                                          int left, int bottom, int right, int window_w, int window_h,
                                          LauncherPlacement *out);

// Fills the metrics of the record from the window size in window units
// (w, h), the size in pixels and the system's display scale (<= 0 counts as
// 1), applying LNG_FORCE_SCALE.
void launcher_platform_apply_metrics(LauncherPlatform *platform, int w, int h, int pixel_w, int pixel_h,
                                     float system_scale);

// The two switches, for the automation script and the tests.
int launcher_platform_hidden_window();
int launcher_platform_quit_sdl();
