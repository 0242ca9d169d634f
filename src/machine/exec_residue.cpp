// Execution-state residue: capture and apply of the "RBRS" record, its
// field checks, and the execution state that the beam driver's snapshot
// extension carries (loaded into a waiting buffer, applied by the post-load
// hook once the whole snapshot has loaded).
#include "machine/exec_residue.h"

#include <cstring>

#include "apu/apu.h"
#include "ppu/ppu.h"
#include "machine/audio_sync.h"
#include "machine/cart.h"
#include "cpu/cpu_bus.h"
#include "cpu/cpu_state.h"
#include "machine/dma.h"
#include "machine/frame_driver.h"
#include "machine/rollback.h"
#include "cpu/interp_bridge.h"
#include "util/le_bytes.h"
#include "machine/rtl.h"
#include "machine/saveload.h"
#include "machine/snes.h"
#include "machine/snes_regs.h"
#include "machine/snapshot.h"
#include "machine/neighbours.h"

static_assert(sizeof(CpuState) == 56 && sizeof(CpuState::ram) == kResidueCpuRamBytes,
              "the residue keeps CpuState byte for byte");
static_assert(offsetof(CpuState, ram) == kResidueCpuRamAt - kResidueCpuAt);
static_assert(offsetof(CpuState, host_return_valid) == kResidueReturnKindAt - kResidueCpuAt);
static_assert(uint32_t(kApuPortScheduleBytes) == 16440);
static_assert(sizeof(PpuResidue) <= 960);
static_assert(sizeof g_apu_frame_clock == 32);
static_assert(kResidueFrameClockAt == kResidueOldBytes);
static_assert(kResidueApuOffsetAt == kResidueV8Bytes);
static_assert(kResidueApuOffsetAt + 8 == kResidueBytes);
static_assert(kRollbackTailBytes == 4 + kResidueBytes);

namespace {

constexpr size_t kMagicAt = 0x0000;
constexpr size_t kVersionAt = 0x0004;
constexpr size_t kPaceEstimateAt = 0x4080;
constexpr size_t kLastSyncCyclesAt = 0x4088;
constexpr size_t kLastSyncMasterAt = 0x4090;
constexpr size_t kFrameStartAt = 0x4098;
constexpr size_t kMainCyclesAt = 0x40A0;
constexpr size_t kTimelineValidAt = 0x40AC;
constexpr size_t kMemselAt = 0x44B0;
constexpr size_t kLastHdmaenAt = 0x44B1;
constexpr size_t kApuDrivingAt = 0x44B2;
constexpr size_t kRefreshAt = 0x44B8;
constexpr size_t kHdmaPendingAt = 0x44C8;
constexpr size_t kQueueReadAt = kResiduePortQueueAt + 16384;
constexpr size_t kQueueWriteAt = kResiduePortQueueAt + 16388;
constexpr size_t kAnchorValidAt = kResiduePortQueueAt + 16432;
constexpr size_t kMasterClockAt = kResidueCpuAt + offsetof(CpuState, master_clock);
constexpr size_t kInsnStartClockAt = kResidueCpuAt + offsetof(CpuState, insn_start_clock);
constexpr uint64_t kStateWordBytes = 4;
constexpr uint64_t kCoprocessorClockBytes = 8;

// The execution state read by the snapshot extension, waiting for the
// post-load hook.
RollbackResidue s_loaded_execution;
uint8_t s_loaded_execution_valid;
uint8_t s_loaded_execution_keeps_clock;   // version 6: keep the live frame clock
uint8_t s_loaded_execution_keeps_offset;  // versions 6 and 8: keep the live access offset
// The Cx4's clock of a loaded state waits with the residue: a refused load
// must leave the chip as it was.
static uint8_t s_loaded_cx4_clock[8];

Cart *live_cart() { return g_snes ? g_snes->cart : nullptr; }

}  // namespace

// ---------------------------------------------------------------------------
// The record
// ---------------------------------------------------------------------------

void rtl_rb_residue_capture(RollbackResidue *record) {
  if (!record) return;
  uint8_t *r = record->bytes;
  std::memset(r, 0, kResidueBytes);
  std::memcpy(r + kMagicAt, "RBRS", 4);
  le_put32(r + kVersionAt, kResidueVersion);
  std::memcpy(r + kResidueCpuAt, &g_cpu, sizeof g_cpu);
  Snes *s = g_snes;
  if (s && s->apu) apu_port_sched_save(s->apu, r + kResiduePortQueueAt);
  le_put64(r + kResidueBeamClockAt, s ? s->beamClock : 0);
  le_put64(r + kPaceEstimateAt, g_apu_pace_cycles_estimate);
  le_put64(r + kLastSyncCyclesAt, g_apu_last_sync_cycles);
  le_put64(r + kLastSyncMasterAt, g_apu_last_sync_master);
  le_put64(r + kFrameStartAt, g_apu_frame_start_master);
  le_put64(r + kMainCyclesAt, g_main_cpu_cycles_estimate);
  le_put32(r + kResidueFrameCounterAt, snes_frame_counter);
  r[kTimelineValidAt] = g_apu_frame_time_valid;
  interp_bridge_rb_state_save(r + kResidueBridgeAt);
  r[kMemselAt] = g_memsel;
  r[kLastHdmaenAt] = g_didediroro_last_hdmaen;
  r[kApuDrivingAt] = g_interp_apu_driving != 0;
  r[kResidueFrameOpenAt] = snes_beam_frame_driver_frame_open();
  uint64_t phase = 0, charged = 0;
  snes_refresh_state_get(&phase, &charged);
  le_put64(r + kRefreshAt, phase);
  le_put64(r + kRefreshAt + 8, charged);
  r[kHdmaPendingAt] = s ? dma_hdma_pending_init_get(s->dma) : 0;
  if (s && s->ppu) {
    PpuResidue ppu;
    ppu_rb_residue_get(s->ppu, &ppu);
    std::memcpy(r + kResiduePpuAt, &ppu, sizeof ppu);
  }
  for (int i = 0; i < 4; i++) le_put64(r + kResidueFrameClockAt + 8 * i, g_apu_frame_clock[i]);
  le_put64(r + kResidueApuOffsetAt, static_cast<uint64_t>(rtl_apu_access_offset()));
}

void rtl_rb_residue_apply(const RollbackResidue *record) {
  if (!record) return;
  const uint8_t *r = record->bytes;
  uint8_t *ram = g_cpu.ram;
  std::memcpy(&g_cpu, r + kResidueCpuAt, sizeof g_cpu);
  g_cpu.ram = ram;
  Snes *s = g_snes;
  if (s && s->apu) apu_port_sched_restore(s->apu, r + kResiduePortQueueAt);
  if (s) s->beamClock = le_get64(r + kResidueBeamClockAt);
  g_apu_pace_cycles_estimate = le_get64(r + kPaceEstimateAt);
  g_apu_last_sync_cycles = le_get64(r + kLastSyncCyclesAt);
  g_apu_last_sync_master = le_get64(r + kLastSyncMasterAt);
  g_apu_frame_start_master = le_get64(r + kFrameStartAt);
  g_main_cpu_cycles_estimate = le_get64(r + kMainCyclesAt);
  snes_frame_counter = le_get32(r + kResidueFrameCounterAt);
  g_apu_frame_time_valid = r[kTimelineValidAt] ? 1 : 0;
  interp_bridge_rb_state_load(r + kResidueBridgeAt);
  g_memsel = r[kMemselAt] & 1;
  g_didediroro_last_hdmaen = r[kLastHdmaenAt];
  g_interp_apu_driving = r[kApuDrivingAt] ? 1 : 0;
  snes_beam_frame_driver_set_frame_open(r[kResidueFrameOpenAt] != 0);
  snes_refresh_state_set(le_get64(r + kRefreshAt), le_get64(r + kRefreshAt + 8));
  if (s) dma_hdma_pending_init_set(s->dma, r[kHdmaPendingAt]);
  if (s && s->ppu) {
    PpuResidue ppu;
    std::memcpy(&ppu, r + kResiduePpuAt, sizeof ppu);
    ppu_rb_residue_set(s->ppu, &ppu);
  }
  for (int i = 0; i < 4; i++) g_apu_frame_clock[i] = le_get64(r + kResidueFrameClockAt + 8 * i);
  rtl_apu_set_access_offset(static_cast<int64_t>(le_get64(r + kResidueApuOffsetAt)));
}

// The record's own clocks against its CPU master clock: the beam runs at
// the CPU's heels and an instruction starts before its end.  How long
// before is not bounded: a CPU stopped by STP (or waiting with no
// interrupt) starts nothing while the clock runs on for as long as it is
// left, and the chips, synced up to that start, have nothing to run.
static bool record_clocks_hold(const uint8_t *r) {
  const uint64_t master = le_get64(r + kMasterClockAt);
  const RtlLoadedClock beam = {"execution state", "beam clock", le_get64(r + kResidueBeamClockAt)};
  if (!RtlLoadedClocksHold(master, &beam, 1)) return false;
  if (le_get64(r + kInsnStartClockAt) > master) {
    RtlStateRefusalNote("execution state", "instruction start clock");
    return false;
  }
  return true;
}

bool rtl_rb_residue_valid(const uint8_t *r, bool zeroRam) {
  if (!r || std::memcmp(r + kMagicAt, "RBRS", 4) != 0 || le_get32(r + kVersionAt) != kResidueVersion) return false;
  if (!record_clocks_hold(r)) return false;
  if (zeroRam) {
    for (size_t i = 0; i < kResidueCpuRamBytes; i++)
      if (r[kResidueCpuRamAt + i]) return false;
  }
  uint8_t kind = r[kResidueReturnKindAt];
  if (kind != 0 && kind != 2 && kind != 3) return false;
  if (le_get32(r + kQueueWriteAt) - le_get32(r + kQueueReadAt) > kApuQueueSize) return false;
  if (r[kResiduePpuAt + 5] > 3) return false;  // VRAM address remap
  uint8_t step = r[kResiduePpuAt + 6];          // VRAM address step
  if (step != 1 && step != 0x20 && step != 0x80) return false;
  static const size_t kFlags[] = {
      kAnchorValidAt,      // port-queue anchor valid
      kTimelineValidAt,    // frame timeline valid
      kMemselAt,           // FastROM
      kApuDrivingAt,       // bridge drives the audio unit
      kResidueFrameOpenAt, // frame left open
      kResiduePpuAt + 4,   // VRAM increment on the high byte
      kResiduePpuAt + 8,   // second CGRAM byte
      kResiduePpuAt + 37,  // OAM high table
      kResiduePpuAt + 38,  // second OAM byte
  };
  for (size_t at : kFlags)
    if (r[at] > 1) return false;
  for (size_t at = kResidueCpuAt + 14; at <= kResidueCpuAt + 22; at++)  // the nine flag bytes
    if (r[at] > 1) return false;
  for (size_t at = kResiduePpuAt + 0x1C; at <= kResiduePpuAt + 0x23; at++)  // counter and field flags
    if (r[at] > 1) return false;
  return interp_bridge_rb_state_valid(r + kResidueBridgeAt, interp_bridge_rb_state_size()) != 0;
}

// ---------------------------------------------------------------------------
// Execution state
// ---------------------------------------------------------------------------

uint64_t RtlExecutionStateSize() { return RtlExecutionStateSizeOf(kResidueBytes); }

uint64_t RtlExecutionStateSizeOf(uint32_t recordBytes) {
  if (recordBytes != kResidueBytes && recordBytes != kResidueV8Bytes && recordBytes != kResidueOldBytes) return 0;
  Cart *c = live_cart();
  uint64_t size = kStateWordBytes + recordBytes;
  if (c && c->cx4) size += kCoprocessorClockBytes;
  if (c && c->dsp1) size += kCoprocessorClockBytes;
  return size;
}

// The checks of a record of `size` bytes (one of the three forms) read into
// `record` (kResidueBytes, zero past `size`).  An older form is only told by
// its size and version; its version field is patched so that the shared
// checks apply to the rest.
static bool record_valid(uint8_t *record, uint32_t size, bool zeroRam) {
  if (size == kResidueBytes) return rtl_rb_residue_valid(record, zeroRam);
  uint32_t version = size == kResidueOldBytes ? kResidueOldVersion : kResidueV8Version;
  if (std::memcmp(record, "RBRS", 4) != 0 || le_get32(record + kVersionAt) != version) return false;
  le_put32(record + kVersionAt, kResidueVersion);
  return rtl_rb_residue_valid(record, zeroRam);
}

// The Cx4's and the DSP-1's clocks after the record (`tail`, 8 bytes each
// for the chips the cartridge has) against the record's master clock.
static bool chip_clocks_hold(const uint8_t *record, const uint8_t *tail) {
  Cart *c = live_cart();
  RtlLoadedClock clocks[2];
  size_t n = 0;
  if (c && c->cx4) {
    clocks[n] = {"Cx4", "clock", le_get64(tail + kCoprocessorClockBytes * n)};
    n++;
  }
  if (c && c->dsp1) {
    clocks[n] = {"DSP-1", "clock", le_get64(tail + kCoprocessorClockBytes * n)};
    n++;
  }
  return RtlLoadedClocksHold(le_get64(record + kMasterClockAt), clocks, n);
}

bool RtlExecutionStateValid(const uint8_t *bytes, uint64_t size) {
  if (!bytes || size < kStateWordBytes) return false;
  uint32_t recordBytes = le_get32(bytes);
  if (size != RtlExecutionStateSizeOf(recordBytes)) return false;
  static RollbackResidue record;  // 18 KB: off the stack
  std::memset(record.bytes, 0, kResidueBytes);
  std::memcpy(record.bytes, bytes + kStateWordBytes, recordBytes);
  return record_valid(record.bytes, recordBytes, true) &&
         chip_clocks_hold(record.bytes, bytes + kStateWordBytes + recordBytes);
}

uint64_t RtlExecutionStateMasterClock(const uint8_t *bytes) {
  return le_get64(bytes + kStateWordBytes + kMasterClockAt);
}

void RtlSaveExecutionState(SaveLoadInfo *sli) {
  static RollbackResidue record;  // 18 KB: off the stack
  rtl_rb_residue_capture(&record);
  std::memset(record.bytes + kResidueCpuRamAt, 0, kResidueCpuRamBytes);
  uint8_t word[kStateWordBytes];
  le_put32(word, kResidueBytes);
  sli->copy(sli, word, sizeof word);
  sli->copy(sli, record.bytes, kResidueBytes);
  Cart *c = live_cart();
  if (c && c->cx4) cx4_saveload_clock(c->cx4, sli);
  if (c && c->dsp1) dsp1_saveload_clock(c->dsp1, sli);
}

bool RtlLoadExecutionState(SaveLoadInfo *sli) {
  s_loaded_execution_valid = 0;
  uint8_t word[kStateWordBytes] = {};
  sli->copy(sli, word, sizeof word);
  uint32_t size = le_get32(word);
  if (sli_failed(sli) || (size != kResidueBytes && size != kResidueV8Bytes && size != kResidueOldBytes))
    return false;
  std::memset(s_loaded_execution.bytes, 0, kResidueBytes);
  sli->copy(sli, s_loaded_execution.bytes, size);
  Cart *c = live_cart();
  // The chips' clocks wait aside: a load that is refused must leave the
  // live chips' clocks alone (the Cx4's is applied with the state, the
  // DSP-1's once the record is found valid).
  if (c && c->cx4) sli->copy(sli, s_loaded_cx4_clock, sizeof s_loaded_cx4_clock);
  uint8_t dsp1Clock[kCoprocessorClockBytes] = {};
  if (c && c->dsp1) sli->copy(sli, dsp1Clock, sizeof dsp1Clock);
  if (sli_failed(sli)) return false;
  s_loaded_execution_keeps_clock = size == kResidueOldBytes;
  s_loaded_execution_keeps_offset = size != kResidueBytes;
  uint8_t tail[2 * kCoprocessorClockBytes] = {};
  size_t at = 0;
  if (c && c->cx4) std::memcpy(tail + kCoprocessorClockBytes * at++, s_loaded_cx4_clock, kCoprocessorClockBytes);
  if (c && c->dsp1) std::memcpy(tail + kCoprocessorClockBytes * at++, dsp1Clock, kCoprocessorClockBytes);
  bool valid = record_valid(s_loaded_execution.bytes, size, false) && chip_clocks_hold(s_loaded_execution.bytes, tail);
  if (valid && c && c->dsp1 && sli->copy != snapshot_check_func) {
    MemorySaveLoadInfo clock = sli_memory_stream(dsp1Clock, sizeof dsp1Clock, 0, false);
    dsp1_saveload_clock(c->dsp1, &clock.base);
  }
  s_loaded_execution_valid = valid;
  return valid;
}

void RtlApplyExecutionState() {
  if (s_loaded_execution_valid) {
    RtlApuLock();
    if (s_loaded_execution_keeps_clock) {
      for (int i = 0; i < 4; i++) le_put64(s_loaded_execution.bytes + kResidueFrameClockAt + 8 * i, g_apu_frame_clock[i]);
    }
    if (s_loaded_execution_keeps_offset)
      le_put64(s_loaded_execution.bytes + kResidueApuOffsetAt, static_cast<uint64_t>(rtl_apu_access_offset()));
    rtl_rb_residue_apply(&s_loaded_execution);
    Cart *c = live_cart();
    if (c && c->cx4) {
      MemorySaveLoadInfo clock = sli_memory_stream(s_loaded_cx4_clock, sizeof s_loaded_cx4_clock, 0, false);
      cx4_saveload_clock(c->cx4, &clock.base);
    }
    RtlApuUnlock();
  }
  s_loaded_execution_valid = 0;
}
