// The DSP-1 as the cartridge record drives it.  Until the chip itself is
// built the bodies are stand-ins: records exist, reads give fixed values,
// writes are dropped.
#pragma once

#include <cstdint>

struct SaveLoadInfo;
struct Dsp1;

Dsp1 *dsp1_create();
void dsp1_destroy(Dsp1 *dsp1);
void dsp1_load_firmware(Dsp1 *dsp1, const char *path);
void dsp1_reset(Dsp1 *dsp1);
void dsp1_sync(Dsp1 *dsp1, uint64_t masterClock);
void dsp1_saveload(Dsp1 *dsp1, SaveLoadInfo *sli);
void dsp1_saveload_clock(Dsp1 *dsp1, SaveLoadInfo *sli);
uint8_t dsp1_read(Dsp1 *dsp1, int select);
void dsp1_write(Dsp1 *dsp1, int select, uint8_t value);
