// N64 bindings: the runtimes' input.cfg (18 inputs for the keyboard
// device 0 "kb" and the pad device 1 "pad" that every gamepad shares, two
// slots per input, each slot one source), its display labels, and the N64
// pad store: the generic pad store over input.ini beside input.cfg with
// kN64PadSpec, holding per-gamepad mappings.
//
// A source is (kind, value): 0 none (value -1), 1 key (SDL scancode), 2
// gamepad button, 3 / 4 gamepad axis positive / negative, 5 raw joystick
// button, 6 / 7 raw joystick axis positive / negative.  Inputs in order: A
// B Z START DPAD_UP DPAD_DOWN DPAD_LEFT DPAD_RIGHT L R C_UP C_DOWN C_LEFT
// C_RIGHT STICK_UP STICK_DOWN STICK_LEFT STICK_RIGHT.
//
// input.cfg is the launcher's own: every set and reset rewrites it whole
// (header and rows) through a durable write, so a failed write keeps the
// old file; lines a user added are not kept.  A slot unbound against a
// bound default is written as a "none" row so the unbinding survives the
// next read (a missing row reads as the default).  A null or empty path
// means "input.cfg".  Out-of-range arguments make getters give (0, -1) and
// setters do nothing.  Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bindings/pad_binds.h"

extern "C" {

enum { kN64Devices = 2, kN64Inputs = 18 };

extern const char *const kN64InputKey[kN64Inputs];
extern const PadBindSpec kN64PadSpec;

// Reads input.cfg again (defaults for what it does not name).
void ovu_n64_binds_init(const char *path);
void ovu_n64_binds_get(const char *path, int device, int input, int slot, int *kind, int *value);
void ovu_n64_binds_set(const char *path, int device, int input, int slot, int kind, int value);
void ovu_n64_binds_default(int device, int input, int slot, int *kind, int *value);
void ovu_n64_binds_reset_device(const char *path, int device);
// The source as shown to the user ("Z", "D-Pad Up", "LT", "Axis 3-", "—"
// for none); cut to size; nothing for a null buffer or size 0.
void ovu_n64_binds_label(int kind, int value, char *out, size_t size);

// "input.ini" in the folder of `file`.
void ovu_n64_pad_binds_path(const char *file, char *out, size_t size);
// The generic pad store operations on kN64PadSpec (see pad_binds.h).
void ovu_n64_pad_binds_init(const char *path);
void ovu_n64_pad_binds_source(const char *path, const char *guid, int row, char *out, size_t size);
int ovu_n64_pad_binds_set(const char *path, const char *guid, int row, int kind, int code, int sign);
int ovu_n64_pad_binds_reset(const char *path, const char *guid);
int ovu_n64_pad_binds_remember(const char *path, const char *guid, const char *name, int deadzone);
int ovu_n64_pad_binds_save_profile(const char *path, const char *guid, const char *name, int custom, int deadzone);
int ovu_n64_pad_binds_rename(const char *path, const char *guid, const char *name);
int ovu_n64_pad_binds_delete(const char *path, const char *guid);
int ovu_n64_pad_binds_known_count(const char *path);
int ovu_n64_pad_binds_known_at(const char *path, int n, char *guid_out, size_t guid_size, char *name_out,
                               size_t name_size);
void ovu_n64_pad_binds_name(const char *path, const char *guid, char *out, size_t size);
int ovu_n64_pad_binds_name_is_custom(const char *path, const char *guid);
int ovu_n64_pad_binds_deadzone(const char *path, const char *guid);

}  // extern "C"
