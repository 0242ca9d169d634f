// Frame dumper (--framedump <dir>): for every frame in a range, a JSON
// record with the CRC-32 of work RAM and the raw work RAM; with
// DIDEDIRORO_FRAMEDUMP_PIXELS=1 also the presented picture as BMP, and with
// DIDEDIRORO_FRAMEDUMP_VIDEO=1 besides the picture unit's VRAM, CGRAM and
// main registers.  Each file takes its name only once it is whole; the
// first one that cannot be written ends the dump (FrameDump_Failure), and
// the host ends the run with it.  Main thread.
#pragma once

#include <cstdint>
#include <string>

struct Ppu;

// Once at start-up, before the main loop: reads the range
// (DIDEDIRORO_FRAMEDUMP_START/END, inclusive), creates the directory and
// installs framedump_callback as the runtime's per-frame hook.  False,
// with the reason on standard error and no hook, when a bound is past the
// last frame number or the directory can be neither made nor written (a
// path through a file, a missing parent).
bool FrameDump_Init(const char *directory);
// The directory check of FrameDump_Init alone (the directory is made when
// missing), with its reason on standard error and in *reason (when given):
// the start asks before anything it cannot undo.  A name longer than 511
// bytes is refused before anything is made.
bool FrameDump_FolderUsable(const char *directory, std::string *reason = nullptr);
// The range check of FrameDump_Init alone: a bound past 4294967295 is
// refused, with its reason on standard error and in *reason (when given).
bool FrameDump_RangeUsable(std::string *reason = nullptr);
// Why the dump ended ("framedump cannot write '<path>': <reason>"), the
// run's exit reason; null while every file was written.
const char *FrameDump_Failure();
// Back to the state of a process that was never given --framedump.
void FrameDump_ResetForTests();
// The per-frame hook: frame number and the 128 KiB work RAM.
void framedump_callback(uint32_t frame, const uint8_t *wram);
// After each present, with the number of the frame just simulated.
void FrameDump_Present(uint32_t frame, const uint32_t *pixels, unsigned pitch, unsigned width, unsigned height);
void FrameDump_Ppu(uint32_t frame, const Ppu *ppu);
