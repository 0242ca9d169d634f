// The beam frame driver's snapshot extension "BFS1" (see frame_driver_state.h).
#include "machine/frame_driver_state.h"

#include <cstring>

#include "ppu/ppu.h"
#include "machine/exec_residue.h"
#include "machine/frame_driver.h"
#include "util/le_bytes.h"
#include "machine/saveload.h"
#include "machine/snapshot.h"

namespace {

enum : uint32_t {
  kHeaderBytes = 16,
  // The header's last word: bit 0 the WAI flag, bit 1 the resume PC is held
  // (the guest has booted).  Files written before bit 1 hold only the WAI
  // flag, and their resume PC 0 means the next frame boots; readers that
  // know only those refuse a word with bit 1 set rather than misread it.
  kFlagWai = 1,
  kFlagBooted = 2,
};

// The guest can never resume in the I/O area of the system banks nor in the
// vector block of banks $00/$80; WRAM and the low page are always fine.
bool resume_pc_allowed(uint32_t pc) {
  if (pc > 0xFFFFFF) return false;
  uint32_t bank = pc >> 16, addr = pc & 0xFFFF;
  if (bank == 0x7E || bank == 0x7F || addr < 0x2000) return true;
  bool system = bank <= 0x3F || (bank >= 0x80 && bank <= 0xBF);
  if (system && addr >= 0x2000 && addr <= 0x5FFF) return false;
  if ((bank == 0x00 || bank == 0x80) && addr >= 0xFFE0) return false;
  return true;
}

struct Position {
  uint32_t pc;
  bool wai, booted;
};

bool refuse(const char *field) {
  RtlStateRefusalNote("beam frame state", field);
  return false;
}

bool header_valid(const uint8_t *h, Position *p) {
  if (std::memcmp(h, "BFS1", 4) != 0) return refuse("magic");
  if (le_get32(h + 4) != kHeaderBytes) return refuse("header size");
  const uint32_t pc = le_get32(h + 8), flags = le_get32(h + 12);
  if (flags & ~uint32_t(kFlagWai | kFlagBooted)) return refuse("flags");
  // Without the mark, a resume PC of 0 is the older files' "boot next frame".
  const bool booted = (flags & kFlagBooted) || pc != 0;
  if (booted && !resume_pc_allowed(pc)) return refuse("resume PC");
  *p = {booted ? pc : 0, booted && (flags & kFlagWai), booted};
  return true;
}

}  // namespace

const char *snes_beam_frame_driver_state_identity() { return "beam-frame-state-v1"; }

bool snes_beam_frame_driver_state_preflight(const uint8_t *payload, uint64_t size) {
  if (!payload || size < 8) return false;
  int version = 0;
  uint64_t g = RtlSnapshotGuestSize(&version);
  uint64_t r = ppu_rasterStateSize();
  if (!g || le_get32(payload + 4) != uint32_t(version)) return refuse("machine version");
  // The execution state's own size word tells its form: files written
  // before the current record still load.
  if (size < g + kHeaderBytes + 4) return refuse("size");
  uint64_t e = RtlExecutionStateSizeOf(le_get32(payload + g + kHeaderBytes));
  if (!e) return refuse("execution state size");
  if (size != g + kHeaderBytes + e + r) return refuse("size");
  Position p;
  if (!header_valid(payload + g, &p)) return false;
  if (!RtlExecutionStateValid(payload + g + kHeaderBytes, e)) return false;
  return ppu_rasterStateValid(payload + g + kHeaderBytes + e, r);
}

bool snes_beam_frame_driver_state_machine_clock(const uint8_t *extension, uint64_t size, uint64_t *clock) {
  if (!extension || !clock || size < kHeaderBytes + 4) return false;
  const uint64_t e = RtlExecutionStateSizeOf(le_get32(extension + kHeaderBytes));
  if (!e || size < kHeaderBytes + e) return false;
  *clock = RtlExecutionStateMasterClock(extension + kHeaderBytes);
  return true;
}

void snes_beam_frame_driver_state_save(SaveLoadInfo *sli) {
  uint8_t h[kHeaderBytes] = {};
  uint32_t pc = 0;
  uint8_t wai = 0;
  snes_beam_frame_driver_get_position(&pc, &wai);
  const bool booted = snes_beam_frame_driver_booted();
  std::memcpy(h, "BFS1", 4);
  le_put32(h + 4, kHeaderBytes);
  le_put32(h + 8, booted ? pc : 0);
  le_put32(h + 12, (wai ? uint32_t(kFlagWai) : 0u) | (booted ? uint32_t(kFlagBooted) : 0u));
  sli->copy(sli, h, sizeof h);
  RtlSaveExecutionState(sli);
  if (!ppu_rasterStateSave(sli)) RtlStateStreamFail(sli);
}

void snes_beam_frame_driver_state_load(SaveLoadInfo *sli, int) {
  uint8_t h[kHeaderBytes] = {};
  sli->copy(sli, h, sizeof h);
  Position p;
  if (sli_failed(sli) || !header_valid(h, &p) || !RtlLoadExecutionState(sli) || !ppu_rasterStateLoad(sli)) {
    RtlStateStreamFail(sli);
    return;
  }
  snes_beam_frame_driver_set_position(p.pc, uint8_t(p.wai), p.booted);
}

void snes_beam_frame_driver_state_loaded(int) { RtlApplyExecutionState(); }
