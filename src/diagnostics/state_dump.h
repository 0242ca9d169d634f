// State dump: one snapshot of the machine as files sharing a stem (picture,
// memories, registers, this frame's picture-unit writes, DMA transfers,
// SuperFX jobs, audio-port events and an info record), for the automation
// script's dump lines.  Reads the machine through its globals and changes
// nothing.  Main thread.
#pragma once

#include <cstdint>

// Writes "<dir>/<stem><suffix>" (just "<stem><suffix>" for an empty
// directory).  pixels may be null (no picture files); otherwise the
// 256-pixel view starts x_offset columns into each row, rows pitch bytes
// apart.  0 when every file was written completely, -1 when any failed
// (each failure prints "state_dump: ..." on standard error).  A stem that
// is empty, "." or "..", or holds a path separator writes nothing (-1).
int snes_state_dump(const char *dir, const char *stem, const uint32_t *pixels, int pitch, int x_offset, int height,
                    uint32_t frame);
