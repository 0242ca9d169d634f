// Rollback blobs, which run-ahead and rewind write and read every frame:
// a snapshot image (guarded when the game gives an identity), the game's
// rollback extension of C bytes, the u32 C, then the execution-state
// residue "RBRS" (exec_residue.h):
//   0          A       snapshot image, written with the rollback flag set
//   A          C       the game's rollback extension (none in this game)
//   A + C      4       C
//   A + C + 4  18,616  residue record, always the current version 9
// A blob is A + C + 18,620 bytes.
// And the audio producer cursor run-ahead rewinds so that a replayed
// frame's samples replace the speculative ones.
#pragma once

#include <cstdint>

enum : uint32_t { kRollbackTailBytes = 4 + 18616 };  // the length word and the residue

// Blob size, 0 on failure (null buffer, no machine, too small a capacity,
// a refusing game extension).
uint64_t RtlRollbackSaveToMemory(uint8_t *buffer, uint64_t capacity);
// All or nothing: a refused blob leaves the machine as it was.  The live
// audio output ring is kept and the state generation does not move.
bool RtlRollbackLoadFromMemory(const uint8_t *buffer, uint64_t size);
// Bytes a blob may need: the snapshot as measured now (or at the last
// measure that succeeded; at least 1 MiB), the 18,620 bytes of length word
// and residue (so at least 1,067,196), the game's rollback bound and the
// extra bound; saturates at UINT64_MAX.
uint64_t RtlRollbackSnapshotBound();

// Netplay's form of the blob: the S-DSP output ring reads as empty in it
// (ring and both counters 0), so that peers in the same state write the
// same bytes whatever their audio output did; the live ring is kept.
// HashedBytes is the part that excludes the residue (size - 18,616; 0
// below that).  The ring-blanked file save does the same for a snapshot
// file.  Nothing in this system calls them yet.
uint64_t RtlNetplaySnapshotToMemory(uint8_t *buffer, uint64_t capacity);
uint64_t RtlNetplaySnapshotHashedBytes(uint64_t size);
bool RtlSaveSnapshotRingBlanked(const char *path);

// The S-DSP output ring's write counter (0 without a machine), and its
// rewind (never behind the read counter).  Both take the audio lock.
uint32_t RtlAudioProducerCursor();
void RtlAudioRewindProducer(uint32_t cursor);

// Runs routine(userData) as a guest-scope run and puts the machine back
// afterwards as if it never ran: the machine snapshot, the execution-state
// residue and the Snes, DMA and picture-unit records are taken before and
// restored after; the tail-call context and the speculative flag too.
// While it runs, RtlGuestScopeActive() is true (audio-port writes and the
// picture unit's recording are dropped, frames are speculative) and every
// RtlGuestScopeCheckpoint() spends one unit of `budget`; at the last unit
// the routine is abandoned by a long jump and the result is 0.
// Refused (0) without a routine, with a zero budget, without a machine,
// off the guest's main thread, inside another scope, with guest frames on
// the shadow call stack, inside an interrupt context or while a bridge
// run is in progress.  The result is the routine's, or 0 when the machine
// could not be put back.  Nothing in this system calls it yet.
typedef int RtlGuestScopeRoutine(void *userData);
int RtlGuestScopeRun(RtlGuestScopeRoutine *routine, void *userData, uint32_t budget);
