// Translation-table engine: translates a game's own text in place.  A table
// file lists patches of the cartridge ROM image, of work RAM and of VRAM,
// each with its source bytes and a replacement per language (bytes, or UTF-8
// text encoded through the table's glyph mappings); the frame hook writes
// the selected language's replacement wherever the source (or another known
// translation) is found.  The engine knows nothing of a particular game.
//
// Plain-argument interface (the `_c` functions); main thread only.  Memory
// that holds neither a patch's source nor any of its known translations is
// never written, and addresses outside the ROM image, the 128 KiB work RAM
// or the 64 KiB VRAM skip the patch.
#pragma once

#include <cstddef>
#include <cstdint>

// The largest table file that is read (16 MiB).
constexpr uint64_t kXlateTableMaxBytes = 16u << 20;

// Resets the engine and loads the table at path for the language ("off"
// when null or empty).  The table must be a regular file of at most
// kXlateTableMaxBytes; anything else (a folder, a FIFO, a device, a larger
// file) is refused before a byte is read.  1 on success; 0 with the reason
// in last_error ("missing translation table path", "cannot open translation
// table: " + path + ": " + why, "invalid translation line " + number, "the
// translation table was not read: the run is stopping" once a stop is
// asked of the run while it is read).
int snes_text_xlate_init_c(const char *path, const char *language);
// The same with the table's text given in memory; `name` stands for the
// path in the statistics.
int snes_text_xlate_init_text_c(const char *name, const char *text, size_t size, const char *language);
// Back to the defaults; memory already patched stays as it is.
void snes_text_xlate_shutdown_c();
// Selects a language ("off" when null or empty); the next frame hook
// rewrites the ROM patches and checks the VRAM patches again.
void snes_text_xlate_set_language_c(const char *language);
// Before each guest frame: ROM patches after a language change, RAM
// patches every call, VRAM patches after a reported VRAM write.
void snes_text_xlate_on_frame_c();
// The PPU's report of a write through the VRAM data ports (the address is
// not used), through the console core's game table (skarvelo_install_core_hooks).
void snes_text_xlate_on_vram_write_c(uint32_t wordIndex);
// Valid until the next call that changes it.
const char *snes_text_xlate_last_error_c();
// "stats" (also for a null command) or the unsupported-command object, as
// one line of JSON cut to size - 1 characters; returns the whole text's
// length, 0 for a null buffer or a size <= 0.
int snes_text_xlate_debug_json_c(const char *command, char *buffer, int size);
// The language in effect ("off" when unloaded), cut to size - 1 characters.
void snes_text_xlate_identity_c(char *buffer, int size);

// Reports received through snes_text_xlate_on_vram_write_c since the
// process started, loaded or not (for tests of the PPU's report path).
uint64_t snes_text_xlate_vram_reports_for_tests();
