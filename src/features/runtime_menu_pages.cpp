// The standard runtime settings pages (see runtime_menu_pages.h).
#include "features/runtime_menu_pages.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "features/runtime_menu_local.h"

namespace {

// Ranges whose maximum the host chooses.
enum MaxFrom { kFixed, kWindowScaleMax, kResolutionScaleMax, kStateSlots };

// Template for one standard item. ovrane_runtime_ui_create_standard copies the rows whose bit is
// set into real items, may replace max through max_from, and puts confirm into a separate table
// with the same index. kStandard fills the fields by position, so a new or moved field means
// changing every row.
struct StandardItem {
  // Index of the feature bit. Rows may share one: bit 19 selects both backdrop items.
  int bit;
  const char *id;
  const char *page;
  const char *label;
  int32_t kind;
  int32_t min, max, step;
  // kFixed keeps max from the row. With any other source chosen_max ignores the row's own max.
  MaxFrom max_from;
  const char *const *options;
  uint64_t option_count;
  const char *description;
  const char *confirm;
};

// A label's position is its value, because these rows have min 0 and no value list: "Exclusive" is
// 2. The row in kStandard repeats the number of labels, so change both together.
const char *const kFullscreenModes[] = {"Windowed", "Borderless", "Exclusive"};
const char *const kTextureFilters[] = {"Nearest", "Linear"};
const char *const kFmvFilters[] = {"Nearest", "Bilinear", "Sharp", "Bicubic"};

constexpr int32_t T = kOvraneRuntimeUiToggle, R = kOvraneRuntimeUiRange, C = kOvraneRuntimeUiChoice,
                  A = kOvraneRuntimeUiAction;
// Must match the bit of the "display.view_mode" row and kOvraneRtFeatViewMode; it decides which
// item receives the labels built at run time.
constexpr int kViewModeBit = 2;

// In menu order; the view-mode options are built from the descriptor.
const StandardItem kStandard[] = {
    {0, "display.fullscreen", "Display", "Fullscreen", C, 0, 2, 1, kFixed, kFullscreenModes, 3,
     "Choose windowed or fullscreen output.", nullptr},
    {1, "display.window_scale", "Display", "Window scale", R, 1, 8, 1, kWindowScaleMax, nullptr, 0,
     "Resize the window in native-size steps.", nullptr},
    {2, "display.view_mode", "Display", "View mode", C, 0, 2, 1, kFixed, nullptr, 0,
     "Native, fixed widescreen, or live window aspect.", nullptr},
    {3, "display.widescreen_hud", "Display", "Edge HUD", T, 0, 1, 1, kFixed, nullptr, 0,
     "Anchor status groups to widescreen edges.", nullptr},
    {19, "display.menu_dim", "Display", "Game dimming", R, 0, 100, 10, kFixed, nullptr, 0,
     "How dark the game gets behind a menu.", nullptr},
    {19, "display.menu_opacity", "Display", "Menu opacity", R, 0, 100, 10, kFixed, nullptr, 0,
     "How solid the menus' backgrounds are.", nullptr},
    {4, "graphics.integer_scale", "Graphics", "Integer scaling", T, 0, 1, 1, kFixed, nullptr, 0,
     "Snap output to whole native-pixel multiples.", nullptr},
    {5, "graphics.linear_filter", "Graphics", "Linear filter", T, 0, 1, 1, kFixed, nullptr, 0,
     "Smooth the final game image.", nullptr},
    {6, "graphics.texture_filter", "Graphics", "Texture filtering", C, 0, 1, 1, kFixed, kTextureFilters, 2,
     "Choose nearest or linear sampling.", nullptr},
    {16, "graphics.fmv_filter", "Graphics", "FMV filtering", C, 0, 3, 1, kFixed, kFmvFilters, 4,
     "Choose how full-motion video is scaled up.", nullptr},
    {7, "graphics.resolution_scale", "Graphics", "Resolution scale", R, 1, 8, 1, kResolutionScaleMax, nullptr, 0,
     "Set the internal rendering resolution.", nullptr},
    {8, "graphics.color_correction", "Graphics", "Color correction", T, 0, 1, 1, kFixed, nullptr, 0,
     "Use display-aware handheld color correction.", nullptr},
    {9, "graphics.lcd_ghosting", "Graphics", "LCD ghosting", T, 0, 1, 1, kFixed, nullptr, 0,
     "Simulate the original LCD response.", nullptr},
    {10, "audio.enabled", "Audio", "Audio", T, 0, 1, 1, kFixed, nullptr, 0, "Enable or mute game audio output.",
     nullptr},
    {11, "audio.volume", "Audio", "Volume", R, 0, 100, 5, kFixed, nullptr, 0, "Set the in-game mixer volume.", nullptr},
    {12, "system.resume", "System", "Resume game", A, 0, 0, 1, kFixed, nullptr, 0,
     "Close settings and return to the game.", nullptr},
    {21, "system.state_slot", "System", "State slot", R, 1, 10, 1, kStateSlots, nullptr, 0,
     "The slot Save state and Load state use.", nullptr},
    {13, "system.save_state", "System", "Save state", A, 0, 0, 1, kFixed, nullptr, 0, "Save the current state.",
     nullptr},
    {14, "system.load_state", "System", "Load state", A, 0, 0, 1, kFixed, nullptr, 0, "Load the current state slot.",
     nullptr},
    {20, "system.pause_in_menu", "System", "Pause in menu", T, 0, 1, 1, kFixed, nullptr, 0,
     "Hold the game while a menu is open.", nullptr},
    {15, "system.reset", "System", "Reset game", A, 0, 0, 1, kFixed, nullptr, 0, "Reset the emulated machine.",
     nullptr},
    {17, "system.return_to_launcher", "System", "Return to launcher", A, 0, 0, 1, kFixed, nullptr, 0,
     "Close the game, open the launcher. Press twice.", "Press again for the launcher"},
    {18, "system.quit", "System", "Quit game", A, 0, 0, 1, kFixed, nullptr, 0, "Close the game. Press twice.",
     "Press again to quit"},
};

// The shift binds tighter than the mask: features 0x6 with bit 2 gives 1, with bit 0 gives 0. The
// bit must stay within 0..63.
bool has(uint64_t features, int bit) { return features >> bit & 1; }

// A host limit below 1, as in a zeroed descriptor, selects the default: window_scale_max 0 gives
// 8, while 4 stays 4.
int32_t chosen_max(const OvraneRuntimeUiStandardDesc *d, MaxFrom from, int32_t fixed) {
  switch (from) {
    case kWindowScaleMax:
      return d->window_scale_max < 1 ? 8 : d->window_scale_max;
    case kResolutionScaleMax:
      return d->resolution_scale_max < 1 ? 8 : d->resolution_scale_max;
    case kStateSlots:
      return d->state_slot_count < 1 ? 10 : d->state_slot_count;
    default:
      return fixed;
  }
}

// Holds the tables until a model exists to own them. There is no destructor, so each failing path
// has to call release itself; tables that were never allocated are null, which free accepts.
struct Owned {
  OvraneRuntimeUiItem *items;
  const char **labels;
  int32_t *values;
  const char **confirms;
  void release() {
    free(items);
    free(labels);
    free(values);
    free(confirms);
  }
};

}  // namespace

// Works in two passes over kStandard, one to count and one to fill. Both must apply the same test,
// or the fill would run past the allocation or leave empty items.
OvraneRuntimeUi *ovrane_runtime_ui_create_standard(const OvraneRuntimeUiStandardDesc *desc) {
  if (!desc) return nullptr;
  // Only the bits the table names are counted: a stray bit must not make
  // an empty item that every renderer would then read through null texts.
  uint64_t count = 0;
  // Counts rows rather than bits, so bit 19 alone adds 2.
  for (const StandardItem &s : kStandard)
    if (has(desc->features, s.bit)) count++;
  // A null extra table makes its count irrelevant.
  uint64_t extra = desc->extra_items ? desc->extra_item_count : 0;
  // Keeps both the sum and the byte size below from overflowing. The margin of 32 has to cover all
  // rows of kStandard, so it must grow if the table ever does beyond that.
  if (extra > SIZE_MAX / sizeof(OvraneRuntimeUiItem) - 32) return nullptr;
  count += extra;
  if (count == 0) return nullptr;

  Owned o{};
  // Zeroed memory leaves option_values null for the items that do not set it.
  o.items = static_cast<OvraneRuntimeUiItem *>(calloc(size_t(count), sizeof(OvraneRuntimeUiItem)));
  // These are the bits of the rows that carry a confirm text. A prompt on a row with another bit
  // needs that bit here too, or it is dropped whenever this table is not allocated.
  bool confirms = has(desc->features, 17) || has(desc->features, 18);
  if (confirms) o.confirms = static_cast<const char **>(calloc(size_t(count), sizeof(const char *)));
  int view_count = 0;
  if (has(desc->features, kViewModeBit)) {
    // Three entries hold the native mode and the two optional ones.
    o.labels = static_cast<const char **>(calloc(3, sizeof(const char *)));
    o.values = static_cast<int32_t *>(calloc(3, sizeof(int32_t)));
    // The list closes up but the mode numbers stay fixed. With only the third mode offered, the
    // labels are Native and Adaptive and the values 0 and 2, so the host still receives 2.
    if (o.labels && o.values) {
      o.labels[view_count] = desc->native_label ? desc->native_label : "Native";
      o.values[view_count++] = 0;
      if (desc->view_modes & kOvraneRtViewWidescreen) {
        o.labels[view_count] = desc->widescreen_label ? desc->widescreen_label : "16:9 fixed";
        o.values[view_count++] = 1;
      }
      if (desc->view_modes & kOvraneRtViewThird) {
        o.labels[view_count] = desc->third_label ? desc->third_label : "Adaptive";
        o.values[view_count++] = 2;
      }
    }
  }
  // One check covers all the allocations, since a null in any of them can wait until here.
  if (!o.items || (confirms && !o.confirms) || (has(desc->features, kViewModeBit) && (!o.labels || !o.values))) {
    o.release();
    return nullptr;
  }

  uint64_t n = 0;
  for (const StandardItem &s : kStandard) {
    if (!has(desc->features, s.bit)) continue;
    OvraneRuntimeUiItem &it = o.items[n];
    it.id = s.id;
    it.path = s.page;
    it.label = s.label;
    it.description = s.description;
    it.kind = s.kind;
    it.min = s.min;
    it.max = chosen_max(desc, s.max_from, s.max);
    it.step = s.step;
    it.options = s.options;
    it.option_count = s.option_count;
    // The table row has no labels of its own; here it gets the lists built above.
    if (s.bit == kViewModeBit) {
      it.options = o.labels;
      it.option_count = uint64_t(view_count);
      it.option_values = o.values;
    }
    // Shares the item's index. Slots of the host's extra items stay null, meaning no prompt.
    if (o.confirms) o.confirms[n] = s.confirm;
    n++;
  }
  // n now equals the number of standard items. The copy is shallow, so the texts of the extra
  // items remain the host's.
  if (extra) memcpy(o.items + n, desc->extra_items, size_t(extra) * sizeof(OvraneRuntimeUiItem));

  // Works on a copy, so the caller's descriptor keeps its own item table and count.
  OvraneRuntimeUiDesc base = desc->base;
  base.items = o.items;
  base.item_count = count;
  OvraneRuntimeUi *ui = ovrane_runtime_ui_create(&base);
  if (!ui) {
    o.release();
    return nullptr;
  }
  // Ownership passes only once the model exists; before that the tables are released here. After
  // these lines the model frees them, and calling release as well would free them twice.
  ui->owned_items = o.items;
  ui->owned_view_labels = o.labels;
  ui->owned_view_values = o.values;
  ui->owned_confirms = o.confirms;
  return ui;
}
