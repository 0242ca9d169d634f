// Execution-state residue: what a resume in the middle of guest execution
// needs beyond the chips' snapshot sections (the CPU record with its
// clocks, queued audio-port writes, audio pacing counters, DRAM-refresh
// progress, the bridge's run-back record, the picture unit's latches and
// the pending HDMA set-up), kept as one fixed record "RBRS".
//
// Record layout (little-endian, 18,616 bytes, zero-filled before capture):
//   0x0000    4 "RBRS"          0x0004    4 version 9
//   0x0008   56 CpuState, byte for byte (its WRAM pointer at 0x20 is never
//               applied and is zero in saved execution states)
//   0x0040 16440 audio-port write schedule (queue, then its counters)
//   0x4078    8 beamClock       0x4080..0x40A0 audio pacing counters
//   0x40A8    4 snes_frame_counter              0x40AC 1 frame timeline valid
//   0x40B0 1024 the bridge's run-back record "SRBI" (584 bytes used)
//   0x44B0    1 g_memsel        0x44B1 1 last HDMAEN   0x44B2 1 bridge drives audio
//   0x44B3    1 the beam frame driver left its frame open (a frame stopped
//               part-way; 0 between frames)
//   0x44B8   16 DRAM-refresh phase and charged-up-to clock
//   0x44C8    1 HDMA set-up pending mask
//   0x44D0  960 the picture unit's latches (PpuResidue)
//   0x4890   32 the audio frame clock record
//   0x48B0    8 the access-to-audio-cycle offset (signed)
// Older records end earlier: version 8 (18,608 bytes) before the offset,
// version 6 (18,576 bytes) before the frame clock; what they lack keeps its
// live value when they are applied.
//
// An execution state, as written to a stream: the u32 size 18,616, the
// record, then 8 bytes of the Cx4's clock and 8 of the DSP-1's when the
// cartridge has them: 18,620 bytes, 18,628 with one of those chips, 18,636
// with both.  One read back may hold an older record, told by its size
// word: 18,612 / 18,620 / 18,628 bytes for version 8, 18,580 / 18,588 /
// 18,596 for version 6.  The beam frame driver's snapshot extension carries
// it (frame_driver_state.h); a rollback blob ends with the u32 length of
// the game's extension and the current record, 18,620 bytes, and its bound
// is 1 MiB plus those 18,620 (1,067,196) plus the game's and the extra
// bounds (rollback.h).
#pragma once

#include <cstddef>
#include <cstdint>

struct SaveLoadInfo;

constexpr uint32_t kResidueBytes = 18616;
constexpr uint32_t kResidueVersion = 9;
constexpr uint32_t kResidueV8Bytes = 18608;  // version 8: no access offset
constexpr uint32_t kResidueV8Version = 8;
constexpr uint32_t kResidueOldBytes = 18576;  // version 6: no frame clock either
constexpr uint32_t kResidueOldVersion = 6;

// Residue offsets other code checks.
constexpr size_t kResidueCpuAt = 0x0008;
constexpr size_t kResidueCpuRamAt = 0x0020;
constexpr size_t kResidueCpuRamBytes = 8;
constexpr size_t kResidueReturnKindAt = 0x0014;
constexpr size_t kResiduePortQueueAt = 0x0040;
constexpr size_t kResidueBeamClockAt = 0x4078;
constexpr size_t kResidueFrameCounterAt = 0x40A8;
constexpr size_t kResidueBridgeAt = 0x40B0;
constexpr size_t kResidueFrameOpenAt = 0x44B3;
constexpr size_t kResiduePpuAt = 0x44D0;
constexpr size_t kResidueFrameClockAt = 0x4890;
constexpr size_t kResidueApuOffsetAt = 0x48B0;

struct RollbackResidue {
  uint8_t bytes[kResidueBytes];
};

// Capture zero-fills the record first.  Apply keeps the live CpuState's
// WRAM pointer.  Callers hold the audio lock.
void rtl_rb_residue_capture(RollbackResidue *record);
void rtl_rb_residue_apply(const RollbackResidue *record);
// The field checks of a current-version record: magic and version, a zero WRAM
// pointer when `zeroRam`, the beam and instruction-start clocks within a
// second of the master clock (RtlLoadedClocksHold), a known return kind, a port queue of at most
// 1,024 entries, flag bytes 0 or 1, the VRAM step and remap in range and a
// valid bridge record.
bool rtl_rb_residue_valid(const uint8_t *record, bool zeroRam);

// Execution state: 18,620, 18,628 or 18,636 bytes by the cartridge's
// coprocessors.
uint64_t RtlExecutionStateSize();
// The size of an execution state whose size word is `recordBytes` (the
// current or an older record) on this cartridge; 0 for any other word.
uint64_t RtlExecutionStateSizeOf(uint32_t recordBytes);
// A state in memory of exactly the size its size word gives, with a record
// of that form that passes the field checks and a zero WRAM pointer.
bool RtlExecutionStateValid(const uint8_t *bytes, uint64_t size);
// The CPU master clock of a state in memory that RtlExecutionStateValid
// passed.
uint64_t RtlExecutionStateMasterClock(const uint8_t *bytes);
void RtlSaveExecutionState(SaveLoadInfo *sli);
// Reads a state into a waiting buffer (nothing live changes); true when it
// is valid.  RtlApplyExecutionState applies a waiting valid state once.
bool RtlLoadExecutionState(SaveLoadInfo *sli);
void RtlApplyExecutionState();
