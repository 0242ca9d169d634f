// I/O register routing of the CPU's accesses to $2000-$5FFF (banks with bit
// 6 clear): the picture unit, the audio ports with their timing, the WRAM
// port, the joypads, the internal registers, DMA and the coprocessor
// windows; and ROM pointers for code that reads tables directly.
#pragma once

#include <cstddef>
#include <cstdint>

// Sticky flag: a ROM pointer went off rails (or the frame driver refused a
// picture).
extern uint8_t g_fail;
// The audio-port access being synchronised (register, 1 for a write); the
// clock conversion reads them to place the access at its own lead.
extern uint16_t s_apu_access_adr;
extern uint8_t s_apu_access_write;

uint8_t ReadRegOpenBus(uint16_t address, uint8_t openBus);
// ReadRegOpenBus with CpuState's last data-bus byte as the open-bus value.
uint8_t ReadReg(uint16_t address);
// Low byte first; the audio ports are read as a pair.
uint16_t ReadRegWord(uint16_t address);
void WriteReg(uint16_t address, uint8_t value);
// Two byte writes; the audio ports take the high byte first.
void WriteRegWord(uint16_t address, uint16_t value);

// Main-CPU write to an audio port ($2140-$217F): queued at the audio cycle
// of its master-clock time (dropped during a guest-scope run, or when a
// port-write observer takes it).
void RtlApuWrite(uint16_t address, uint8_t value);
// Bring the audio unit up to the CPU's current access; the caller holds the
// audio lock.  The second form applies that register's access lead.
void rtl_sync_apu_to_cpu_locked();
void rtl_sync_apu_for_access_locked(uint16_t address);
// Guest-clock mode: runs the audio unit towards a frame position in chunks
// of at most one frame (17,088 cycles), releasing the audio lock between
// chunks, within `budget` cycles; true when the target was reached.
bool rtl_apu_run_guest_chunked(uint64_t target, uint32_t budget, bool frameBoundary);
void rtl_port_log_cpu(uint16_t address, char kind, uint8_t value);

// The cartridge's bytes at a 24-bit address; the ROM start off rails (null
// only when no ROM is loaded).
const uint8_t *RomPtr(uint32_t address);

// A guest long pointer (16-bit address and bank) plus an offset, resolved
// to host bytes: WRAM for banks $7E/$7F and for offsets below $2000 of the
// banks with bit 6 clear, otherwise as RomPtr (Cx4 RAM included).
struct LongPtr {
  uint16_t addr;
  uint8_t bank;
};
const uint8_t *IndirPtr_Slow(LongPtr ptr, uint32_t offset);
void MemCpy(void *dst, const void *src, size_t size);
// Prints "Unreachable!", sets the last WRAM byte to 1 and returns 0.
int Unreachable();

// Sound-program upload.  The long pointer at WRAM[D] (low, high, bank)
// names a stream of blocks (16-bit length, 16-bit audio-RAM address,
// bytes); a block of length 0 ends it and gives the entry point.  Queued
// port writes are run out first; the bytes then go straight into audio RAM.
// With the audio CPU still in its boot program the program is started at
// the entry point (when not 0) directly.  Otherwise the live form waits for
// the boot program's transfer signal first and ends with its jump command,
// while the plain form only clears the ports.  1 on success, 0 (with a
// "[apu]" line) when a budget ran out or the stream has no end block within
// 513 blocks (then nothing is touched).
int RtlUploadSpcImageFromDp();
int RtlUploadSpcImageFromDpLive();
// The live upload in place of the game's upload routine, leaving the guest
// registers as that routine does: A's low byte, X and Y 0; Z and C set; N
// and V clear.
int RtlHandleSpcUpload();
