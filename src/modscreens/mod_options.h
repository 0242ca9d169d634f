// The option controls of mod features and packages: one labelled control
// per option, its edit turned into the option's text value ("true" /
// "false", a choice value, a decimal integer, free text or up to three
// binding tokens "none", "key:N", "mouse:N", "wheel:up", "wheel:down"
// joined by commas) and handed to the provider.
//
// Main thread only, inside an ImGui frame.  Value buffers are 128 bytes
// owned by the caller, filled first with the option's current value.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <string>

#include "launcher/launcher_model.h"
#include "mods/mod_provider.h"

union SDL_Event;

// The one binding capture of the process: the ImGui id of the capturing
// binding control (0: none), the slot 0..2 it captures, the ImGui frame it
// was last drawn on, whether the wheel may bind, and the text the frame
// loop captured ("" while listening).
struct ModBindingCapture {
  ImGuiID control_id = 0;
  int slot = 0;
  int last_frame = 0;
  bool wheel_allowed = false;
  std::string captured;
};
extern ModBindingCapture s_mod_binding_capture;

extern "C" {
// One option row of a feature; a change goes to slot 19 (a refusal ends in
// the notice line) and is followed by the BIOS refresh on BIOS consoles.
void draw_mod_feature_option(LauncherModel *model, const OvraneLauncherCModFeature *feature,
                             const OvraneLauncherCModOption *option);
}

// An option label, and the width of the control that follows.
void mod_option_control(const char *label);
// Integer options (and any unknown type): slider or input box, committed
// on deactivation, clamped and aligned to the step grid from min; the
// control then shows the committed number.  The audio-buffer form is the
// shell's 20..180 ms slider.  True on a commit.
bool draw_mod_integer_option(const OvraneLauncherCModOption *option, char *value, bool audio_buffer);
// Three binding slots with capture, right-click clear and Reset.  True when
// the value changed.
bool draw_mod_binding_option(const OvraneLauncherCModOption *option, char *value);
// A text box (shared edit buffer, written on deactivation) with Browse and
// Clear for a registered path option.  True when the value changed.
bool draw_mod_text_option(LauncherModel *model, const char *package_id, const char *feature_id,
                          const OvraneLauncherCModOption *option, char *value);
// Stores a pending value, then opens the file picker of a registered text
// path option; the chosen path is stored through launcher_mod_text_path_set.
void ovu_mod_text_browse(const OvraneLauncherCModProvider *provider, const char *package_id, const char *feature_id,
                         const char *option_id, const char *title, LauncherModel *model, const char *pending_value);

// The frame loop's feed of the binding capture: true when the event was
// taken (and must go no further).  Escape cancels; a key press gives
// "key:N", a button 1..5 "mouse:N", an allowed wheel turn "wheel:up" or
// "wheel:down"; releases and other buttons are swallowed; repeats and
// everything else go on.  False while no capture is active.
bool mod_binding_capture_event(const SDL_Event *event);

// The committed form of an integer edit: clamped into [min, max] (min wins
// when min > max) and aligned down to the step grid starting at min (a
// step below 1 counts as 1); exact for every 64-bit range.
long long mod_integer_commit_value(long long value, long long min, long long max, long long step);

// Test seam: whether a window of this program has keyboard focus (SDL's
// answer by default).  Null restores SDL's.
typedef bool ModFocusProbe(void);
void mod_set_focus_probe(ModFocusProbe *probe);
