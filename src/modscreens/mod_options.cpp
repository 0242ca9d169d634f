// Mod option controls (see mod_options.h).  Sections: the option row; the
// label and width; integers; bindings and their capture feed; text and
// Browse.
#include "modscreens/mod_options.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "launcher/launcher_options.h"
#include "launcher/launcher_pickers.h"
#include "shell/launcher_settings_page.h"
#include "shell/launcher_settings_panels.h"
#include "modscreens/mod_shared.h"
#include "modscreens/ms_local.h"
#include "theme/ui_text.h"

// One capture is shared by all binding rows: mod_binding_capture_event fills in `captured`, and
// the row whose id is `control_id` collects it on its next draw.
ModBindingCapture s_mod_binding_capture;

using ms_local::Terminate;

namespace {

// The control functions take `value` as a bare pointer and write up to this many bytes, so each
// caller's buffer must be at least this large.
constexpr size_t kValueSize = 128;

const char *T(const char *text) { return launcher_i18n_text(text); }
bool Same(const char *a, const char *b) { return a && b && !strcmp(a, b); }

// Null becomes an empty string, and longer text is cut to 127 characters plus the terminator.
void Put(char *value, const char *text) { snprintf(value, kValueSize, "%s", text ? text : ""); }

// A provider may fill a field to the brim; every text is cut at its last
// byte before anything reads it.
OvraneLauncherCModOption Sealed(const OvraneLauncherCModOption &o) {
  OvraneLauncherCModOption s = o;
  Terminate(s.id);
  Terminate(s.label);
  Terminate(s.description);
  Terminate(s.group);
  Terminate(s.value);
  Terminate(s.default_value);
  return s;
}

// The id a control will get, without marking it alive: a control inside a
// group (the integer box and its step buttons) is only reported as the
// group's active item when nothing kept its id alive before the group.
ImGuiID IdOf(const char *label) { return ImGui::GetCurrentWindow()->GetIDNoKeepAlive(label); }

// While this is null, SDL is asked for the keyboard focus instead.
ModFocusProbe *s_focus_probe = nullptr;
bool KeyboardFocused() { return s_focus_probe ? s_focus_probe() : SDL_GetKeyboardFocus() != nullptr; }

void ClearCapture() { s_mod_binding_capture = ModBindingCapture(); }

// Integer edit state per control: the number being edited and the option
// value it was taken from.  Never removed (a few dozen options per run).
struct IntegerEdit {
  long long edited = 0;
  // Compared with the option's text on each draw; a difference means the value changed elsewhere
  // and the edit starts over from it.
  std::string source;
};
std::unordered_map<ImGuiID, IntegerEdit> s_integer_edits;

// Text edit state per box: its own edit buffer, and whether it holds an
// edit not yet handed on (from the box's activation to the frame that sees
// it let go).  A box that loses focus commits a frame or more after the
// next box took it, so one shared buffer would hand it the other box's
// text; never removed (a few dozen options per run).
struct TextEdit {
  char buffer[kValueSize] = "";
  bool editing = false;
};
std::unordered_map<ImGuiID, TextEdit> s_text_edits;

// Accepts only a string that is a number to its last character: "12" parses, "12ms" and "" do not.
// On failure *out is left as it was.
bool ParseInteger(const char *text, long long *out) {
  if (!text || !text[0]) return false;
  // strtoll sets errno on overflow but never clears it, so a stale ERANGE would reject a good
  // number.
  errno = 0;
  char *end = nullptr;
  long long v = strtoll(text, &end, 10);
  if (errno == ERANGE || !end || *end) return false;
  *out = v;
  return true;
}

// The lower bound is tested last, so it wins if the range is inverted: with min 10 and max 5 every
// input gives 10.
long long Clamp(long long v, long long min, long long max) {
  if (v > max) v = max;
  if (v < min) v = min;
  return v;
}

// ImGui's 64-bit slider accepts only bounds within half the signed range, -2^62 to 2^62 - 1, and
// asserts beyond it. Wider ranges fall back to the input box.
constexpr long long kSliderLimit = 1LL << 62;
// Up to this magnitude each integer has an exact double of its own; beyond it neighbouring values
// would merge on the way through the scaled slider.
constexpr long long kExactDouble = (1LL << 53) - 1;

// The decimals the scaled slider shows: one, plus one per factor of ten
// the scale holds while it is at least 20.
int ScaleDecimals(long long scale) {
  // Scale 10 skips the loop and gives 1 decimal; 100 is divided once to 10 and gives 2; 1000 gives
  // 3.
  int d = 0;
  while (scale >= 20) scale /= 10, d++;
  return d + 1;
}

// Tests the item submitted last, so it has to follow the control directly. Disabled items count
// too, which lets a read-only option still explain itself.
void DescriptionTooltip(const OvraneLauncherCModOption &o) {
  if (!o.description[0] || !ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(420.0f);
  ImGui::TextUnformatted(o.description);
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

// The choices are walked twice: first to find the label of the current value for the closed combo,
// then, only while it is open, to list them. On a pick the choice's value, not its label, goes
// into `value`.
bool DrawChoice(const OvraneLauncherCModProvider *p, const OvraneLauncherCModFeature &f,
                const OvraneLauncherCModOption &o, char *value) {
  mod_option_control(T(o.label));
  // A current value that matches no choice is shown as its raw text.
  std::string preview = o.value;
  bool previewed = false;
  for (int i = 0; p->feature_choice_get && i < o.choice_count && !previewed; i++) {
    OvraneLauncherCModChoice c{};
    if (!p->feature_choice_get(p->context, f.package_id, f.id, o.id, i, &c)) continue;
    Terminate(c.value);
    Terminate(c.label);
    if (strcmp(c.value, o.value)) continue;
    preview = c.label[0] ? c.label : c.value;
    previewed = true;
  }
  bool changed = false;
  if (ui_text_begin_combo("##choice", preview.c_str())) {
    for (int i = 0; p->feature_choice_get && i < o.choice_count; i++) {
      OvraneLauncherCModChoice c{};
      if (!p->feature_choice_get(p->context, f.package_id, f.id, o.id, i, &c)) continue;
      Terminate(c.value);
      Terminate(c.label);
      bool selected = !strcmp(c.value, o.value);
      // The index as id keeps choices with equal labels apart.
      ImGui::PushID(i);
      // Picking the entry that is already selected also counts as a change and is handed to the
      // provider again.
      if (ui_text_selectable(c.label[0] ? c.label : c.value, selected)) {
        Put(value, c.value);
        changed = true;
      }
      if (selected) ImGui::SetItemDefaultFocus();
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  return changed;
}

}  // namespace

void mod_set_focus_probe(ModFocusProbe *probe) { s_focus_probe = probe; }

// ---------------------------------------------------------------------------
// The option row
// ---------------------------------------------------------------------------
extern "C" void draw_mod_feature_option(LauncherModel *model, const OvraneLauncherCModFeature *feature,
                                        const OvraneLauncherCModOption *option) {
  // Each type's control writes its new text into `value` and returns true only when there is
  // something to store; the store itself happens once, at the end of the row.
  const OvraneLauncherCModProvider *p = model ? model->desc.mod_provider : nullptr;
  if (!p || !feature || !option) return;
  const OvraneLauncherCModOption o = Sealed(*option);
  OvraneLauncherCModFeature f = *feature;
  Terminate(f.package_id);
  Terminate(f.id);
  // The controls below use fixed labels such as "##integer" and "##text". This id keeps the rows
  // apart, and the edit maps are keyed by the result, so two options with the same id under one
  // parent would share an edit.
  ImGui::PushID(o.id);
  char value[kValueSize];
  Put(value, o.value);
  bool changed = false;
  if (o.read_only) ImGui::BeginDisabled();
  switch (o.type) {
    case 0: {
      // Any text other than exactly "true" shows as off.
      bool on = Same(o.value, "true");
      bool clicked;
      if (g_psx_compact_settings && g_th) {
        row_label_right(o.label, g_th, ImGui::GetFrameHeight());
        clicked = ImGui::Checkbox("##boolean", &on);
      } else {
        clicked = ui_text_checkbox(T(o.label), &on);
      }
      if (clicked) {
        Put(value, on ? "true" : "false");
        changed = true;
      }
      break;
    }
    case 1:
      changed = DrawChoice(p, f, o, value);
      break;
    case 4:
      changed = draw_mod_binding_option(&o, value);
      break;
    case 3:
      changed = draw_mod_text_option(model, f.package_id, f.id, &o, value);
      break;
    // Every type without a case of its own is edited as an integer. The three ids single out the
    // one option that may use the audio buffer slider.
    default:
      changed = draw_mod_integer_option(&o, value,
                                        Same(f.package_id, "psx.audio.low-latency") &&
                                            Same(f.id, "low-latency-audio") && Same(o.id, "target_ms"));
      break;
  }
  DescriptionTooltip(o);
  if (o.read_only) ImGui::EndDisabled();
  // A provider without a setter counts as a failed store. The BIOS state is refreshed whether or
  // not the store succeeded.
  if (!o.read_only && changed) {
    if (!p->feature_set_option || !p->feature_set_option(p->context, f.package_id, f.id, o.id, value))
      mod_note_error(model);
    mod_refresh_bios(model);
  }
  ImGui::PopID();
}

// ---------------------------------------------------------------------------
// Label and width
// ---------------------------------------------------------------------------
void mod_option_control(const char *label) {
  // Draws the label and sets the width of the next item only, so the control must be submitted
  // right after this call.
  if (!label) label = "";
  if (g_psx_compact_settings && g_th) {
    float w = settings_fit_w(label, g_th, 230.0f, false);
    row_label_right(label, g_th, w);
    ImGui::SetNextItemWidth(w);
    return;
  }
  float avail = ImGui::GetContentRegionAvail().x;
  float x0 = ImGui::GetCursorPosX();
  // 490 is the control column at 260 plus the full control width of 230. With 480 available, the
  // label takes its own line and the control goes below it.
  bool beside = avail >= 490.0f && ImGui::CalcTextSize(label).x <= 240.0f;
  // A wrap position of 0 wraps at the edge of the content region.
  ImGui::PushTextWrapPos(beside ? x0 + 250.0f : 0.0f);
  ImGui::TextUnformatted(label);
  ImGui::PopTextWrapPos();
  if (beside) ImGui::SameLine(x0 + 260.0f);
  float w = ImGui::GetContentRegionAvail().x;
  if (w > 230.0f) w = 230.0f;
  // ImGui reads a zero width as the default and a negative one as a distance from the right edge,
  // so a cramped row must not get either.
  if (w < 1.0f) w = 1.0f;
  ImGui::SetNextItemWidth(w);
}

// ---------------------------------------------------------------------------
// Integers
// ---------------------------------------------------------------------------
long long mod_integer_commit_value(long long value, long long min, long long max, long long step) {
  // Clamps, then rounds down to the grid that starts at min: with 20 to 180 in steps of 5, 93 has
  // offset 73, remainder 3, and becomes 90. A max off the grid cannot be reached: 0 to 10 in steps
  // of 4 turns 10 into 8.
  long long v = Clamp(value, min, max);
  if (step < 1) step = 1;
  // (v - min) can exceed the signed range for manifest ranges near the
  // ends of 64 bits; unsigned arithmetic gives the same grid everywhere.
  unsigned long long offset = (unsigned long long)v - (unsigned long long)min;
  return (long long)((unsigned long long)v - offset % (unsigned long long)step);
}

bool draw_mod_integer_option(const OvraneLauncherCModOption *option, char *value, bool audio_buffer) {
  // Returns true only in the frame that commits a number; until then the edit lives in
  // s_integer_edits and `value` is untouched.
  if (!option || !value) return false;
  const OvraneLauncherCModOption o = Sealed(*option);
  mod_option_control(T(o.label));
  long long parsed = o.min;
  if (!ParseInteger(o.value, &parsed)) parsed = o.min;
  long long clamped = Clamp(parsed, o.min, o.max);

  // The slider is used only if the option declares exactly this range and step; otherwise the
  // option gets the general controls below. The clamp above keeps the number small enough for the
  // cast to int.
  if (audio_buffer && o.max == 180 && o.min == 20 && o.step == 5) {
    int ms = int(clamped);
    if (!draw_audio_buffer_slider("##audio_buffer", &ms)) return false;
    snprintf(value, kValueSize, "%d", ms);
    return true;
  }

  IntegerEdit &edit = s_integer_edits[IdOf("##integer")];
  // While the provider's text stays the same, an unfinished edit survives from frame to frame.
  if (edit.source != o.value) {
    edit.edited = clamped;
    edit.source = o.value;
  }
  long long step = o.step > 0 ? o.step : 1;
  bool changed;
  long long lo = o.min, hi = o.max;
  if (o.decimal_display && o.display_scale < 2 && lo >= -kSliderLimit && hi <= kSliderLimit - 1) {
    changed = ImGui::SliderScalar("##integer", ImGuiDataType_S64, &edit.edited, &lo, &hi, "%lld");
  } else if (o.decimal_display && o.display_scale >= 2 && lo >= -kExactDouble && hi <= kExactDouble) {
    // The slider works on the scaled number and converts back: with scale 10 a raw 125 shows as
    // 12.5, and moving it to 12.7 gives raw 127.
    double scale = double(o.display_scale);
    double shown = double(edit.edited) / scale, dlo = double(lo) / scale, dhi = double(hi) / scale;
    char format[16];
    snprintf(format, sizeof format, "%%.%df", ScaleDecimals(o.display_scale));
    changed = ImGui::SliderScalar("##integer", ImGuiDataType_Double, &shown, &dlo, &dhi, format,
                                  ImGuiSliderFlags_AlwaysClamp);
    if (changed) {
      // Clamped before the conversion back, which is undefined out of range.
      double raw = std::round(shown * scale);
      // Written as a negated test so that a NaN, which fails every comparison, also ends up at the
      // lower bound.
      if (!(raw >= double(lo))) raw = double(lo);
      if (raw > double(hi)) raw = double(hi);
      edit.edited = (long long)raw;
    }
  } else {
    // Typed numbers are not limited here; the range and the grid are applied at the commit.
    changed = ImGui::InputScalar("##integer", ImGuiDataType_S64, &edit.edited, &step, &step, "%lld");
  }
  // A drag or typed edit is stored once, when the control is let go, not on every frame it
  // changes. The second half catches a change made while the control is not active.
  bool commit = ImGui::IsItemDeactivatedAfterEdit() || (changed && !ImGui::IsItemActive());
  if (!commit) return false;
  long long v = mod_integer_commit_value(edit.edited, o.min, o.max, o.step);
  snprintf(value, kValueSize, "%lld", v);
  // The control shows, and steps from, the number committed, not the one
  // typed: a provider that keeps it gives back the same text, so nothing
  // else would bring the edit back onto the range and the step grid.
  edit.edited = v;
  // If the provider keeps the commit, its text equals `source` and the edit stays. If it refuses
  // 90 and still reports "85", the texts differ and the next draw goes back to 85.
  edit.source = value;
  return true;
}

// ---------------------------------------------------------------------------
// Bindings
// ---------------------------------------------------------------------------
namespace {

// Turns a stored token into button text. A token that is unknown or out of range, such as
// "mouse:7", is shown as it is.
void BindingLabel(const std::string &token, char *out, size_t size) {
  static const char *const kMouse[5] = {"Left mouse", "Middle mouse", "Right mouse", "Mouse X1", "Mouse X2"};
  if (token.empty() || token == "none") {
    snprintf(out, size, "%s", "Add...");
    return;
  }
  if (token == "wheel:up" || token == "wheel:down") {
    snprintf(out, size, "%s", token == "wheel:up" ? "Wheel up" : "Wheel down");
    return;
  }
  long long n = 0;
  if (!token.compare(0, 6, "mouse:") && ParseInteger(token.c_str() + 6, &n) && n >= 1 && n <= 5) {
    snprintf(out, size, "%s", kMouse[n - 1]);
    return;
  }
  // The same 1 to 511 range that the capture accepts; a scancode SDL has no name for falls through
  // to the raw token.
  if (!token.compare(0, 4, "key:") && ParseInteger(token.c_str() + 4, &n) && n >= 1 && n <= 511) {
    const char *name = SDL_GetScancodeName(SDL_Scancode(n));
    if (name && name[0]) {
      snprintf(out, size, "%s", name);
      return;
    }
  }
  snprintf(out, size, "%s", token.c_str());
}

}  // namespace

bool draw_mod_binding_option(const OvraneLauncherCModOption *option, char *value) {
  if (!option || !value) return false;
  const OvraneLauncherCModOption o = Sealed(*option);
  int frame = ImGui::GetFrameCount();
  ModBindingCapture &cap = s_mod_binding_capture;
  // A capture ends once its row has missed a frame or the window loses the keyboard. A row last
  // drawn in frame 100 keeps it in 101, when another row may be drawn first, and loses it in 102.
  if (cap.control_id && (frame - cap.last_frame > 1 || !KeyboardFocused())) ClearCapture();

  ImGuiID id = IdOf("##binding");
  // Missing or empty pieces stay "none": "key:4,,mouse:1" gives key:4, none, mouse:1. Pieces after
  // the third are ignored.
  std::string slots[3] = {"none", "none", "none"};
  {
    const char *s = o.value;
    for (int i = 0; i < 3; i++) {
      const char *comma = strchr(s, ',');
      std::string piece = comma ? std::string(s, size_t(comma - s)) : std::string(s);
      if (!piece.empty()) slots[i] = piece;
      if (!comma) break;
      s = comma + 1;
    }
  }
  bool changed = false;
  if (cap.control_id == id) {
    cap.last_frame = frame;
    if (!cap.captured.empty()) {
      // Must be copied before ClearCapture, which resets the object that `cap` refers to, slot and
      // token included.
      slots[cap.slot] = cap.captured;
      ClearCapture();
      changed = true;
    }
  }

  ImGui::TextUnformatted(T(o.label));
  ImGui::SameLine(260.0f);
  for (int i = 0; i < 3; i++) {
    ImGui::PushID(i);
    if (i) ImGui::SameLine();
    bool capturing = cap.control_id == id && cap.slot == i;
    char label[96];
    if (capturing)
      snprintf(label, sizeof label, "%s", "Press...");
    else
      BindingLabel(slots[i], label, sizeof label);
    if (ImGui::Button(label, ImVec2(120, 0))) {
      // Starting here drops a capture that was waiting in another slot or row.
      ClearCapture();
      cap.control_id = id;
      cap.slot = i;
      cap.last_frame = frame;
      // Copied because the event handler never sees the option.
      cap.wheel_allowed = o.wheel_allowed != 0;
      capturing = true;
    }
    if (ImGui::IsItemHovered()) {
      ImGui::SetTooltip("%s\nClick to rebind; right-click to clear. Escape cancels.%s", label,
                        o.wheel_allowed ? " Wheel input is allowed." : "");
      if (!capturing && ImGui::IsMouseClicked(ImGuiMouseButton_Right)) {
        slots[i] = "none";
        changed = true;
      }
    }
    ImGui::PopID();
  }
  ImGui::SameLine();
  if (ImGui::SmallButton("Reset")) {
    // Returns at once, so the default replaces any slot change made in the same frame.
    Put(value, o.default_value);
    return true;
  }
  if (changed) {
    // Trailing empty slots are dropped but earlier ones hold their place: a key in the third slot
    // alone gives "none,none,key:4", in the first alone "key:4".
    std::string joined = slots[0];
    if (slots[1] != "none" || slots[2] != "none") joined += "," + slots[1];
    if (slots[2] != "none") joined += "," + slots[2];
    Put(value, joined.c_str());
  }
  return changed;
}

bool mod_binding_capture_event(const SDL_Event *e) {
  ModBindingCapture &cap = s_mod_binding_capture;
  // True means the event was taken by the capture. The token is only recorded here; the capture
  // itself ends when the row collects it, or on Escape.
  if (!e || !cap.control_id) return false;
  switch (e->type) {
    case SDL_KEYDOWN: {
      if (e->key.repeat) return false;
      int code = int(e->key.keysym.scancode);
      // Escape cancels, so it can never be bound through a capture.
      if (code == SDL_SCANCODE_ESCAPE) {
        ClearCapture();
      } else if (code >= 1 && code <= 511) {
        cap.captured = "key:" + std::to_string(code);
      }
      return true;
    }
    case SDL_KEYUP:
    case SDL_MOUSEBUTTONUP:
      return true;
    case SDL_MOUSEBUTTONDOWN:
      // Other buttons are swallowed without being recorded, and the capture goes on waiting.
      if (e->button.button >= 1 && e->button.button <= 5)
        cap.captured = "mouse:" + std::to_string(int(e->button.button));
      return true;
    case SDL_MOUSEWHEEL: {
      if (!cap.wheel_allowed) return true;
      // SDL reports reversed values for a flipped wheel, so a y of 1 there means down. A purely
      // horizontal turn has y 0 and records nothing.
      int y = e->wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e->wheel.y : e->wheel.y;
      if (y > 0) cap.captured = "wheel:up";
      if (y < 0) cap.captured = "wheel:down";
      return true;
    }
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------
// Text and Browse
// ---------------------------------------------------------------------------
bool draw_mod_text_option(LauncherModel *model, const char *package_id, const char *feature_id,
                          const OvraneLauncherCModOption *option, char *value) {
  if (!option || !value) return false;
  const OvraneLauncherCModOption o = Sealed(*option);
  mod_option_control(T(o.label));
  const OvraneLauncherCModProvider *p = model ? model->desc.mod_provider : nullptr;
  // Only whether a path is registered for this option matters here; it decides if the Browse and
  // Clear buttons appear.
  bool path = p && ovrane_launcher_get_mod_text_path_v1(p, package_id, feature_id, o.id, nullptr);
  const ImGuiID id = IdOf("##text");
  TextEdit &edit = s_text_edits[id];
  // A box that stopped being drawn while it was edited (the view changed)
  // never sees itself let go: its edit is dropped, as the library drops it.
  if (edit.editing && ImGui::GetActiveID() != id && GImGui->ActiveIdPreviousFrame != id) edit.editing = false;
  // Outside an edit the buffer follows the provider's value on every frame.
  if (!edit.editing) snprintf(edit.buffer, sizeof edit.buffer, "%s", o.value);

  const ImGuiStyle &style = ImGui::GetStyle();
  // Two button texts, two frame paddings for each button, and the gap between the buttons.
  float buttons = ImGui::CalcTextSize("Browse").x + ImGui::CalcTextSize("Clear").x + 4 * style.FramePadding.x +
                  style.ItemSpacing.x;
  float avail = ImGui::GetContentRegionAvail().x;
  bool fits = false;
  if (path) {
    // The buttons share the line only if at least 96 remain for the box; otherwise they go below
    // it.
    fits = avail >= 96 + buttons + style.ItemSpacing.x;
    float box = fits ? avail - (buttons + style.ItemSpacing.x) : avail;
    // Still the width mod_option_control set, since no item has used it up yet; it caps the box
    // before being replaced.
    float limit = ImGui::CalcItemWidth();
    if (box > limit) box = limit;
    if (box < 1) box = 1;
    ImGui::SetNextItemWidth(box);
  }
  bool changed = false;
  ImGui::InputText("##text", edit.buffer, sizeof edit.buffer);
  if (ImGui::IsItemActivated()) edit.editing = true;
  if (ImGui::IsItemDeactivatedAfterEdit()) {
    Put(value, edit.buffer);
    changed = true;
  }
  // Cleared only after the buffer has been handed on; from the next frame the box shows the
  // provider's value again.
  if (ImGui::IsItemDeactivated()) edit.editing = false;
  if (!path) return changed;
  if (fits) ImGui::SameLine();
  bool browse = ImGui::Button("Browse");
  if (avail >= buttons) ImGui::SameLine();
  if (ImGui::Button("Clear")) {
    // Also overrides text the box committed in this same frame.
    value[0] = 0;
    changed = true;
  }
  // Clicking Browse can make the box commit in the same frame. That text goes along as pending and
  // is stored by the browse call, so false is returned to keep the row from storing it as well.
  if (browse) {
    ovu_mod_text_browse(p, package_id, feature_id, o.id, T(o.label), model, changed ? value : nullptr);
    return false;
  }
  return changed;
}

void ovu_mod_text_browse(const OvraneLauncherCModProvider *provider, const char *package_id, const char *feature_id,
                         const char *option_id, const char *title, LauncherModel *model, const char *pending) {
  OvraneLauncherCModTextPath reg{};
  if (!provider || !ovrane_launcher_get_mod_text_path_v1(provider, package_id, feature_id, option_id, &reg)) return;
  Terminate(reg.title);
  // The copy kept by the picker's callback holds plain pointers to the provider and model, so both
  // must still exist when a file is chosen.
  auto store = [provider, model](const std::string &pkg, const std::string &feat, bool has_feat,
                                 const std::string &opt, const char *v) {
    if (launcher_mod_text_path_set(provider, pkg.c_str(), has_feat ? feat.c_str() : nullptr, opt.c_str(), v))
      mod_refresh_bios(model);
    else
      mod_note_error(model);
  };
  // The ids are copied into strings because the callback may outlive the caller's buffers.
  std::string pkg = package_id ? package_id : "", feat = feature_id ? feature_id : "",
              opt = option_id ? option_id : "";
  // Keeps a null feature id distinct from an empty one, so null is passed on as null.
  bool has_feat = feature_id != nullptr;
  // Stored before the picker opens, so cancelling it does not lose the typed text.
  if (pending) store(pkg, feat, has_feat, opt, pending);
  std::vector<std::string> patterns;
  for (int i = 0; i < reg.pattern_count && i < 8; i++) {
    Terminate(reg.patterns[i]);
    if (reg.patterns[i][0]) patterns.emplace_back(reg.patterns[i]);
  }
  ui_pick_file(model, title, patterns, reg.title[0] ? reg.title : nullptr,
               [store, pkg, feat, has_feat, opt](const char *chosen) {
                 // Without a chosen file the stored path stays as it is.
                 if (!chosen || !chosen[0]) return;
                 store(pkg, feat, has_feat, opt, chosen);
               });
}
