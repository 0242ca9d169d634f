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

enum : uint32_t { kHeaderBytes = 16 };

// The guest can never resume in the I/O area of the system banks nor in the
// vector block of banks $00/$80; WRAM and the low page are always fine.
bool resume_pc_allowed(uint32_t pc) {
  if (pc > 0xFFFFFF) return false;
  uint32_t bank = pc >> 16, addr = pc & 0xFFFF;
  if (pc == 0 || bank == 0x7E || bank == 0x7F || addr < 0x2000) return true;
  bool system = bank <= 0x3F || (bank >= 0x80 && bank <= 0xBF);
  if (system && addr >= 0x2000 && addr <= 0x5FFF) return false;
  if ((bank == 0x00 || bank == 0x80) && addr >= 0xFFE0) return false;
  return true;
}

bool header_valid(const uint8_t *h, uint32_t *pc, uint32_t *wai) {
  if (std::memcmp(h, "BFS1", 4) != 0 || le_get32(h + 4) != kHeaderBytes) return false;
  *pc = le_get32(h + 8);
  *wai = le_get32(h + 12);
  return *wai < 2 && resume_pc_allowed(*pc);
}

}  // namespace

const char *snes_beam_frame_driver_state_identity() { return "beam-frame-state-v1"; }

bool snes_beam_frame_driver_state_preflight(const uint8_t *payload, uint64_t size) {
  if (!payload || size < 8) return false;
  int version = 0;
  uint64_t g = RtlSnapshotGuestSize(&version);
  uint64_t r = ppu_rasterStateSize();
  if (!g || le_get32(payload + 4) != uint32_t(version)) return false;
  // The execution state's own size word tells its form: files written
  // before the current record still load.
  if (size < g + kHeaderBytes + 4) return false;
  uint64_t e = RtlExecutionStateSizeOf(le_get32(payload + g + kHeaderBytes));
  if (!e || size != g + kHeaderBytes + e + r) return false;
  uint32_t pc, wai;
  if (!header_valid(payload + g, &pc, &wai)) return false;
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
  std::memcpy(h, "BFS1", 4);
  le_put32(h + 4, kHeaderBytes);
  le_put32(h + 8, pc);
  le_put32(h + 12, wai ? 1 : 0);
  sli->copy(sli, h, sizeof h);
  RtlSaveExecutionState(sli);
  if (!ppu_rasterStateSave(sli)) RtlStateStreamFail(sli);
}

void snes_beam_frame_driver_state_load(SaveLoadInfo *sli, int) {
  uint8_t h[kHeaderBytes] = {};
  sli->copy(sli, h, sizeof h);
  uint32_t pc, wai;
  if (sli_failed(sli) || !header_valid(h, &pc, &wai) || !RtlLoadExecutionState(sli) || !ppu_rasterStateLoad(sli)) {
    RtlStateStreamFail(sli);
    return;
  }
  snes_beam_frame_driver_set_position(pc, uint8_t(wai != 0));
}

void snes_beam_frame_driver_state_loaded(int) { RtlApplyExecutionState(); }
