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
constexpr size_t kAnchorValidAt = kResiduePortQueueAt + 16432;
constexpr size_t kFrameStartClockAt = kResidueFrameClockAt;       // frame clock 0: master clock
constexpr size_t kFramePositionAt = kResidueFrameClockAt + 8;     // 1: audio cycles at the frame start
constexpr size_t kFrameEndPositionAt = kResidueFrameClockAt + 16; // 2: at its end
constexpr size_t kFrameLengthAt = kResidueFrameClockAt + 24;      // 3: its length in audio cycles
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

static bool refuse(const char *field) {
  RtlStateRefusalNote("execution state", field);
  return false;
}

// Audio cycles in `clocks` master clocks, as the frame timeline counts them.
static uint64_t audio_cycles_in(uint64_t clocks) { return clocks / kFrameClocks * kApuCyclesPerFrame + clocks % kFrameClocks * kApuCyclesPerFrame / kFrameClocks; }

// The record's own clocks against its CPU master clock, each as far from
// it as a machine that wrote the record could have left it: the clocks of
// the machine's timeline within the window either way, the frame
// timeline's audio positions no further than the machine's own time (they
// start with it, or later at a reset), the access offset between the
// machine's audio time and the audio unit's count, and the durations a
// sync spends within the window.  An instruction starts before the
// clock; how long before is not bounded: a CPU stopped by STP (or waiting
// with no interrupt) starts nothing while the clock runs on for as long as
// it is left, and the chips, synced up to that start, have nothing to run.
// A frame's start stands at most this far behind the machine's clock: a
// frame runs one frame of clocks, and an interrupt run gives it back a
// second past its deadline at the latest.
constexpr uint64_t kFrameLagLimit = 2 * kRtlLoadedClockWindow;

static bool frame_start_holds(uint64_t start, uint64_t master) {
  return start <= master ? master - start <= kFrameLagLimit : start - master <= kRtlLoadedClockWindow;
}

static bool record_clocks_hold(const uint8_t *r, bool frameClock) {
  const uint64_t master = le_get64(r + kMasterClockAt);
  const RtlLoadedClock beam = {"execution state", "beam clock", le_get64(r + kResidueBeamClockAt)};
  if (!RtlLoadedClocksHold(master, &beam, 1)) return false;
  if (le_get64(r + kInsnStartClockAt) > master) return refuse("instruction start clock");
  // Syncs and charges happen at the machine's clock, which never goes back.
  if (le_get64(r + kLastSyncMasterAt) > master) return refuse("audio last sync clock");
  if (le_get64(r + kRefreshAt + 8) > master) return refuse("refresh charged clock");
  if (!frame_start_holds(le_get64(r + kFrameStartAt), master)) return refuse("audio frame start clock");
  const uint64_t audioWindow = audio_cycles_in(kRtlLoadedClockWindow);
  const uint64_t audioNow = audio_cycles_in(master) + audioWindow;
  if (frameClock) {  // the older record has none: the live one stays
    // Taken at a frame's start, and 0 from a reset until the next one.
    if (le_get64(r + kFrameStartClockAt) > master) return refuse("frame clock");
    if (le_get64(r + kFramePositionAt) > audioNow) return refuse("frame audio position");
    if (le_get64(r + kFrameEndPositionAt) > audioNow) return refuse("frame audio end position");
    if (le_get64(r + kFrameLengthAt) > audio_cycles_in(kFrameLagLimit) + kApuCyclesPerFrame)
      return refuse("frame audio length");
  }
  // The audio unit's count may stand ahead of the machine's time by what
  // one sync overshoots, never more than the window.
  const int64_t offset = int64_t(le_get64(r + kResidueApuOffsetAt));
  if (offset < -int64_t(audioWindow) || offset > int64_t(audioNow)) return refuse("audio access offset");
  // What the guest-clock mode owes the audio unit: 256 per port access, and
  // an access takes at least 6 master clocks.
  const uint64_t owed = le_get64(r + kPaceEstimateAt) - le_get64(r + kLastSyncCyclesAt);
  if (owed > 256 * (kRtlLoadedClockWindow / 6)) return refuse("audio pace estimate");
  if (le_get64(r + kRefreshAt) > kRtlLoadedClockWindow) return refuse("refresh phase");
  return true;
}

// The checks of a record whose fields are those of the current version
// (an older record is zero past its end); `frameClock`: it carries the
// frame clock.
static bool residue_valid(const uint8_t *r, bool zeroRam, bool frameClock) {
  if (!record_clocks_hold(r, frameClock)) return false;
  if (zeroRam) {
    for (size_t i = 0; i < kResidueCpuRamBytes; i++)
      if (r[kResidueCpuRamAt + i]) return refuse("WRAM pointer");
  }
  uint8_t kind = r[kResidueReturnKindAt];
  if (kind != 0 && kind != 2 && kind != 3) return refuse("return kind");
  const char *queue = apu_port_sched_fault(r + kResiduePortQueueAt, audio_cycles_in(kRtlLoadedClockWindow));
  if (queue) return refuse(queue);
  if (r[kResiduePpuAt + 5] > 3) return refuse("VRAM address remap");
  uint8_t step = r[kResiduePpuAt + 6];
  if (step != 1 && step != 0x20 && step != 0x80) return refuse("VRAM address step");
  static const struct {
    size_t at;
    const char *name;
  } kFlags[] = {
      {kAnchorValidAt, "audio-port anchor flag"},
      {kTimelineValidAt, "frame timeline flag"},
      {kMemselAt, "FastROM flag"},
      {kApuDrivingAt, "audio driving flag"},
      {kResidueFrameOpenAt, "frame open flag"},
      {kResiduePpuAt + 4, "VRAM high-byte increment flag"},
      {kResiduePpuAt + 8, "second CGRAM byte flag"},
      {kResiduePpuAt + 37, "OAM high table flag"},
      {kResiduePpuAt + 38, "second OAM byte flag"},
  };
  for (const auto &f : kFlags)
    if (r[f.at] > 1) return refuse(f.name);
  for (size_t at = kResidueCpuAt + 14; at <= kResidueCpuAt + 22; at++)  // the nine flag bytes
    if (r[at] > 1) return refuse("CPU flag");
  for (size_t at = kResiduePpuAt + 0x1C; at <= kResiduePpuAt + 0x23; at++)  // counter and field flags
    if (r[at] > 1) return refuse("picture counter flag");
  return interp_bridge_rb_state_valid(r + kResidueBridgeAt, interp_bridge_rb_state_size(), le_get64(r + kMasterClockAt)) != 0;
}

bool rtl_rb_residue_valid(const uint8_t *r, bool zeroRam) {
  if (!r) return false;
  if (std::memcmp(r + kMagicAt, "RBRS", 4) != 0) return refuse("magic");
  if (le_get32(r + kVersionAt) != kResidueVersion) return refuse("version");
  return residue_valid(r, zeroRam, true);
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
  if (std::memcmp(record, "RBRS", 4) != 0) return refuse("magic");
  if (le_get32(record + kVersionAt) != version) return refuse("version");
  le_put32(record + kVersionAt, kResidueVersion);
  return residue_valid(record, zeroRam, size != kResidueOldBytes);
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
  if (size != RtlExecutionStateSizeOf(recordBytes)) return refuse("size");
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
  if (sli_failed(sli)) return false;
  if (size != kResidueBytes && size != kResidueV8Bytes && size != kResidueOldBytes) return refuse("size");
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
