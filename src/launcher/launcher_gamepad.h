// The launcher's own gamepad reading: the list of connected pads for the
// controller screens, the pressed-button mask a binding is captured from,
// and the at-rest test that keeps a button still held from an earlier
// screen from being captured.  Up to eight pads are kept open in a
// process-wide slot table; the back end polls once per frame.  Main thread
// only (SDL's controller calls and the table are unlocked).
#pragma once

#include <cstdint>

extern "C" {

// One entry of the per-frame list of connected pads.
struct LauncherPadInfo {
  uint32_t instance_id;  // SDL joystick instance id
  char name[64];         // SDL's name, "Gamepad" without one; cut to 63
  char guid[40];         // SDL's GUID as 32 hexadecimal digits
  int32_t gyro_valid;    // 1 when a gyroscope reading was taken this frame
  float gyro_z;          // third gyroscope component, valid with gyro_valid
};

// The connected pads of this frame, published by the frame loop's pad step
// (launcher_binds_refresh_pads) for the source lists and controller screens.
extern LauncherPadInfo g_pads[8];
extern int g_pad_count;

// Lists up to `capacity` (1..8, larger is cut to 8) connected pads in SDL's
// order, opens newly seen ones into the first free slot, closes those no
// longer listed, and reads the gyroscope when wanted.  Returns the number
// of entries filled; a null list or capacity below 1 gives 0 and changes
// nothing.
int launcher_input_poll(LauncherPadInfo *pads, int capacity, bool gyro_wanted);
// Bit i set when button i (0..25) of the opened pad is held; 0 for a pad
// no slot holds.  Reads SDL's current state; pumps no events.
uint32_t launcher_input_gamepad_button_mask(uint32_t instance_id);
// True when no button is held and both sticks and both triggers lie within
// -7999..7999; true as well for a pad no slot holds.
bool launcher_input_gamepad_at_rest(uint32_t instance_id);
// Switches off gyroscopes, closes every open pad and clears the table.
void launcher_input_shutdown();

}  // extern "C"
