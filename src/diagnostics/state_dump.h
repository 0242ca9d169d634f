// State dump: one snapshot of the machine as files sharing a stem (picture,
// memories, registers, this frame's picture-unit writes, DMA transfers,
// SuperFX jobs, audio-port events and an info record), for the automation
// script's dump lines.  Reads the machine through its globals and changes
// nothing.  Main thread.
#pragma once

#include <cstdint>

// Writes "<dir>/<stem><suffix>" (just "<stem><suffix>" for an empty
// directory), the directory made first when it is missing.  Each file takes
// its name only once it is whole; the first that cannot be written ends the
// dump.  pixels may be null (no picture files); otherwise the
// 256-pixel view starts x_offset columns into each row, rows pitch bytes
// apart.  0 when every file was written completely, -1 when any failed
// (each failure prints "state_dump: ..." on standard error).  A stem that
// is empty, "." or "..", or holds a path separator writes nothing (-1).
int snes_state_dump(const char *dir, const char *stem, const uint32_t *pixels, int pitch, int x_offset, int height,
                    uint32_t frame);

// Which files a dump wrote: a caller that must tell a dump that wrote
// nothing from one that lost a file or two (the script fails on the first).
struct SnesStateDumpReport {
  int written;        // files written completely
  int missing;        // files of the set that are missing or cut short
  char missing_names[256];  // their suffixes in the order written, blank-separated (".wram.bin .apu.tsv")
  // Why the first file failed ("cannot write '<path>': <reason>"); empty
  // when every file was written.
  char failure[4400];
};
// snes_state_dump that also fills report (when not null).  A refused stem
// writes nothing and names nothing missing.
int snes_state_dump_report(const char *dir, const char *stem, const uint32_t *pixels, int pitch, int x_offset,
                           int height, uint32_t frame, SnesStateDumpReport *report);
// A stem the dump accepts: not empty, ".", "..", and without a path separator.
bool snes_state_dump_stem_ok(const char *stem);
