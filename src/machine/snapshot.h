// Snapshots of the machine: the payload ("SLTR", or "SLP1" with a DSP-1
// cartridge, version 12) that snes_saveload writes after an 8-byte header,
// the game's extension after it, and the identity guard that wraps both
// when the game table gives a snapshot identity.
//
// Guarded image for a payload of L bytes (little-endian):
//   0   8  "RSGUARD" and the byte 0x01
//   8   8  L
//   16  32 identity text, NUL-padded (at most 31 characters); for a text
//          of at most 23 characters its last 8 bytes are the ROM tag (the
//          first 8 bytes of the running ROM's SHA-256, zero when none was
//          given, as in every image written before the tag existed)
//   48  L  payload
//   48+L 4 CRC-32 of bytes 0 .. 47+L
//
// Loading is all-or-nothing: the machine payload first runs through a
// checking stream on a scratch machine, and when the game's extension then
// fails the machine is put back from a copy taken just before, so a
// refused snapshot leaves the live machine as it was.  Snapshots are taken
// and loaded between frames on the main thread.
#pragma once

#include <cstddef>
#include <cstdint>

enum : uint32_t {
  kSnapshotVersion = 12,
  kSnapshotOldestVersion = 11,          // lacks oddFrame
  kSnapshotMaxBytes = 16u * 1024 * 1024,  // larger images and files are refused unread
  kSnapshotGuardHeader = 48,
  kSnapshotGuardOverhead = 52,          // header + CRC
  kSnapshotIdentityField = 32,
  kSnapshotRomTagBytes = 8,  // at the end of the identity field
};

// Bytes written, 0 on failure; with a null buffer the bytes needed.
uint64_t RtlSaveSnapshotToMemory(uint8_t *buffer, uint64_t capacity);
// Writes the snapshot to a file atomically: a failed save keeps the old file.
// A file the user made read-only, or a name that is not a regular file, is
// left as it is with a line on standard error: false, errno EACCES for the
// read-only file, EISDIR for a folder, EINVAL for anything else.
bool RtlSaveSnapshot(const char *path);
bool RtlLoadSnapshotFromMemory(const uint8_t *image, uint64_t size);
bool RtlLoadSnapshot(const char *path);
// Why the last load (from memory or a file) was refused, in words for a
// message ("the state was saved by another ROM (rom-...)"); "" when it went
// through.
const char *RtlSnapshotRefusal();

// The clocks a load installs: every chip's clock, and the beam's, must
// stand within one second of console time of the machine's (the CPU's
// master clock), either way.  Between frames they are all synced to the
// same moment; a state whose clocks stand further apart was never written
// by this machine, and running a chip up to the machine's clock (or
// leaving it to wait for the machine) would take hours.
constexpr uint64_t kRtlLoadedClockWindow = 21477272;
struct RtlLoadedClock {
  const char *section;  // for the refusal: "SA-1"
  const char *field;    // "clock"
  uint64_t clock;
};
// Whether each of `clocks` stands within the window of `machine`; the first
// that does not is named in the load's refusal.  The one place loaded
// clocks are held: the dry pass and the execution state's checks call it.
bool RtlLoadedClocksHold(uint64_t machine, const RtlLoadedClock *clocks, size_t count);

// Header plus machine payload at version 12 (no guard, no extension), 0 on
// failure; stores 12 in *version.
uint64_t RtlSnapshotGuestSize(int *version);
// The same, and the payload offset of the 131,072-byte WRAM block; 0 when
// WRAM was not seen.
uint64_t RtlSnapshotGuestLayout(int *version, uint64_t *wramOffset);

// The machine alone (header plus machine payload at version 12; no guard,
// no game extension), for a state put back within the same frame: bytes
// written, 0 on failure, the bytes needed with a null buffer.  The restore
// loads such an image into the live machine; it is not a new state (no
// generation step, no audio recovery) and it replaces the output ring too.
uint64_t rtl_snapshot_save_machine(uint8_t *buffer, uint64_t capacity);
bool rtl_snapshot_restore_machine(const uint8_t *image, uint64_t size);

// The ROM the guarded images are written for and loaded into: its SHA-256
// in hexadecimal (the first 16 digits count; any letter case), or null or
// empty for none.  An image tagged for another ROM is refused with a line
// on standard error, since its memories (battery RAM among them) belong to
// that ROM; an untagged image loads as before.  False, the tag kept, when
// the text does not start with 16 hex digits.
bool RtlSetSnapshotRomTag(const char *sha256_hex);

// The guard.
bool snes_snapshot_guard_identity_valid(const char *identity);
// Completes a guarded image whose payload already sits at buffer + 48;
// returns payloadLength + 52, 0 on failure; a null buffer gives the size.
uint64_t snes_snapshot_guard_finish(uint8_t *buffer, uint64_t capacity, uint64_t payloadLength,
                                    const char *identity);
bool snes_snapshot_guard_open(const uint8_t *image, uint64_t size, const char *identity, const uint8_t **payload,
                              uint64_t *payloadSize);

// Set around the rollback operations (rollback.h): a rollback load keeps
// the live audio output ring, stops no mod audio and does not count as a
// new state.
bool RtlIsRollbackLoad();
bool RtlIsRollbackSave();
void rtl_snapshot_set_rollback(bool save, bool load);
