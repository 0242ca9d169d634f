// The standard runtime settings pages shared by this family's hosts:
// display, graphics, audio and system settings on the pages Display,
// Graphics, Audio and System, chosen by a feature mask, with the host's own
// items appended.  The host serves the items through the descriptor's
// callbacks by their ids ("display.fullscreen", "audio.volume", ...).
#pragma once

#include <cstdint>

#include "features/runtime_menu.h"

// Feature bits; bit 19 adds two items ("display.menu_dim" and
// "display.menu_opacity").  Other bits name nothing and are ignored.
enum : uint64_t {
  kOvraneRtFeatFullscreen = 1ull << 0,
  kOvraneRtFeatWindowScale = 1ull << 1,
  kOvraneRtFeatViewMode = 1ull << 2,
  kOvraneRtFeatWidescreenHud = 1ull << 3,
  kOvraneRtFeatIntegerScale = 1ull << 4,
  kOvraneRtFeatLinearFilter = 1ull << 5,
  kOvraneRtFeatTextureFilter = 1ull << 6,
  kOvraneRtFeatResolutionScale = 1ull << 7,
  kOvraneRtFeatColorCorrection = 1ull << 8,
  kOvraneRtFeatLcdGhosting = 1ull << 9,
  kOvraneRtFeatAudio = 1ull << 10,
  kOvraneRtFeatVolume = 1ull << 11,
  kOvraneRtFeatResume = 1ull << 12,
  kOvraneRtFeatSaveState = 1ull << 13,
  kOvraneRtFeatLoadState = 1ull << 14,
  kOvraneRtFeatReset = 1ull << 15,
  kOvraneRtFeatFmvFilter = 1ull << 16,
  kOvraneRtFeatReturnToLauncher = 1ull << 17,
  kOvraneRtFeatQuit = 1ull << 18,
  kOvraneRtFeatMenuBackdrop = 1ull << 19,
  kOvraneRtFeatPauseInMenu = 1ull << 20,
  kOvraneRtFeatStateSlot = 1ull << 21,
};

// View-mode bits: which modes besides the native one are offered.
enum : uint32_t { kOvraneRtViewWidescreen = 1u << 1, kOvraneRtViewThird = 1u << 2 };

struct OvraneRuntimeUiStandardDesc {
  OvraneRuntimeUiDesc base;  // everything but its item table and count
  uint64_t features;
  uint32_t view_modes;
  const char *native_label;      // null: "Native"
  const char *widescreen_label;  // null: "16:9 fixed"
  const char *third_label;       // null: "Adaptive"
  int32_t window_scale_max;      // below 1: 8
  int32_t resolution_scale_max;  // below 1: 8
  const OvraneRuntimeUiItem *extra_items;  // copied behind the standard items
  uint64_t extra_item_count;
  int32_t state_slot_count;  // below 1: 10
};

// The menu model over the standard items; null for a null descriptor, when
// no item results, or when memory runs out.  The item table and its
// labels, values and confirmation texts are owned by the model.
OvraneRuntimeUi *ovrane_runtime_ui_create_standard(const OvraneRuntimeUiStandardDesc *desc);
