// Where save states and battery SRAM live on disk.
//
// Save states are snapshot files named by slot under the save root (slot 12
// is the quick slot, which may have a root of its own):
//   game gives a save prefix P   R/P<N>.sav        Q/Pquick.sav
//   else a title T               R/T_save<N>.sav   Q/T_quick.sav
//   else                         R/save<N>.sav     Q/quick.sav
// Battery SRAM of the game is R/save.srm; any other ROM's is
// R/rom-<first 16 hex digits of its SHA-256>.srm, so that no other ROM run
// from the same folder overwrites the game's.
//
// The backup "save.srm.bak" keeps the save as it was before the run: the
// first write of a run copies the file it replaces there, later writes of
// the run replace save.srm alone (each in one atomic rename), so there is
// always a whole battery file under its name.  The reader falls back to
// the ".bak" copy only when save.srm exists but is short or unreadable; a
// missing save.srm means there is no save.  The battery RAM is written only
// when it differs from what the file holds: while the game runs once a
// change has settled or the RAM has kept changing for a while
// (RtlWriteSramWhenSettled), and at shutdown.
#pragma once

#include <cstddef>
#include <cstdint>

enum : uint32_t {
  kSaveRootMax = 95,       // characters of a root
  // Bytes of a slot or battery path with its NUL: the longest root, '/'
  // and the longest name (another ROM's quick slot, 34 characters) fit.
  kSavePathCapacity = 160,
  kQuickSaveSlot = 12,
  kSramIdentityDigits = 16,  // hex digits of a ROM's SHA-256 in its battery file name
  kSramNameMax = 31,         // characters of a battery file name
  kSramSettleMs = 1000,      // unchanged battery RAM this long is written
  kSramBusyMs = 10000,       // battery RAM unsaved this long is written even while it changes
};

// A null or empty path restores "saves"; trailing "/" and "\" are removed
// (at least one character stays).  A root longer than 95 characters is
// refused (false) and the previous root kept, rather than cut to a folder
// nobody named.
bool RtlSetSaveRoot(const char *path);
// The same for the quick slot's root; null or empty means the save root.
bool RtlSetQuickSaveRoot(const char *path);
const char *RtlSaveRoot();

// Creates the save root (and "saves" first when the root lies inside it),
// then the quick root when it is set and differs.  Existing folders are fine.
void RtlEnsureSaveDir();
// Removes the temporary files that writes killed part-way left beside the
// slots, their pictures and the battery file, in both roots, where the
// real file is whole (ovrane_atomic_file_sweep); one "[saves]" line per
// root that had any.  Of the files made from another (the battery file's
// ".bak", ".before-import" and ".cleared" copies, the slots, their
// pictures and records) the temporary files go even while the file itself
// is missing; one more line when there were any.  (The launcher's Import
// writes the save through the durable write: its temporary files are the
// battery file's.)
void RtlSweepInterruptedWrites();

// Formats the slot's path into buffer and returns the length it needs
// (snprintf's rule: a result >= size means the buffer was too small).
int RtlSaveSlotPath(int slot, char *buffer, size_t size);
// Mode 1 saves the slot, any other mode loads it.  A path that does not fit
// fails with a message instead of naming a truncated file.  Only a save or
// load that happened is announced (RtlAnnounceSlot).
bool RtlSaveLoad(int mode, int slot);
// "*** Saved slot <n>: <path>" (or Loaded) on standard output, numbered as
// the player sees the slots (from 1; the quick slot by name).
void RtlAnnounceSlot(bool saved, int slot, const char *path);

// Reads R/save.srm into the cartridge's SRAM once after the machine is made
// (migrating a legacy "saves/<title>.srm" first), which starts the run;
// writes it at shutdown.  A folder or a file larger than the SRAM under
// either battery name is moved aside to "<name>.aside-<n>" (read or write),
// never cut or deleted.
void RtlReadSram();
// Writes the battery RAM when it differs from what the file holds.  False
// only when a write was needed and failed; a battery file the player made
// read-only is left alone with a warning (true: nothing failed).
bool RtlWriteSram();
bool RtlTryWriteSram();
// Battery RAM written while the game runs, so that a crash or a kill loses
// no in-game save: called often (once per loop iteration, modal overlays
// included) with a clock in milliseconds, it writes the RAM through
// RtlWriteSram once it differs from the file and has then stayed unchanged
// for kSramSettleMs, or once it has differed for kSramBusyMs while the game
// keeps changing it.  True when it wrote.  A failed write is tried again
// only after a later change (the end of the run still writes); while it
// keeps failing, only the first failure prints.
bool RtlWriteSramWhenSettled(uint64_t now_ms);
// Battery writes of this process that failed, for the player to be told.
uint32_t RtlSramWriteFailures();
// True once this run found its battery file read-only and left it alone:
// the game's progress is not reaching the disk, for the player to be told.
bool RtlSramLeftReadOnly();
// True when the battery save this run started from changed on disk after
// the file at `path` (a state) was last written: the battery file read
// whole at the start was written later, or the launcher's Clear removed
// it later (its "<file>.cleared" copy is dated then).  False without a
// battery file, before RtlReadSram, or when `path` cannot be read.  File
// times can lie (a clock set back, a copied folder, times that tie): this
// is the rule only for a state that has no record (below).
bool RtlBatterySavedAfter(const char *path);

// The record of the battery file a state was written beside, in
// "<state>.battery": the SHA-256 of the state file and of the battery file
// as they stand on disk ("none" for no battery file), as the text
// "state <64 hex>\nbattery <64 hex or none>\n".  The autosave's slot 0 is
// recorded each time it is written (after the battery file at exit), so
// the start can tell by content, never by a clock, whether the battery
// save is still the one slot 0 carries.
inline constexpr char kStateBatteryRecordSuffix[] = ".battery";
// Writes the record beside the state just written at `path`, with the
// battery file's permission bits.  Nothing for a machine without battery
// RAM.  False when it could not be written; no record is left then, and
// the state is judged as one written before records existed.
bool RtlRecordBatteryBesideState(const char *path);
// Whether the battery save on disk is another than the one the state at
// `path` was written beside (newer, imported, cleared, restored): by its
// record while the record belongs to that very state, else by
// RtlBatterySavedAfter.  False without battery RAM or before RtlReadSram.
bool RtlBatteryChangedSinceState(const char *path);
// The battery file's permission bits (07777), which its copies take; -1
// when there is no battery file.
int RtlBatteryFileMode();
// The permission bits of a file that carries the battery RAM (a save
// state, resume.sav) to be written at path: read and write for the owner
// always, and for others read at most as the battery save and the file now
// at path allow (a read-only battery save never locks the program out of
// its own slots, and a state made private stays private); a state's
// picture and record take its state's (path: the state's).  -1 when there
// is no battery file.
int RtlBatteryCarrierMode(const char *path);
// The battery path, with snprintf's result.
int RtlSramFilePath(char *buffer, size_t size);
// Names the battery file and the save-state slots after the running ROM:
// null or empty for the game ("save.srm", and the game table's slot names),
// else the ROM's SHA-256 in hexadecimal (copier header excluded; any letter
// case), of which the first 16 digits name the files: "rom-<digits>.srm",
// "rom-<digits>-save<N>.sav" and "rom-<digits>-savequick.sav".  So another
// ROM never replaces the game's saves, nor loads its states (the
// autosave's slot 0 among them), and no two other ROMs share theirs.
// False, the names kept, when the text does not start with 16 hex digits.
bool RtlSetSaveRomIdentity(const char *sha256_hex);
// The battery file's name under the save root.
const char *RtlSramFileName();
// The battery path a ROM of that identity would use (the rule above),
// without naming the running one; snprintf's result, or -1 (buffer
// untouched) when the text is no SHA-256.
int RtlSramFilePathFor(const char *sha256_hex, char *buffer, size_t size);
// The rotating write for any path: old file copied to path + ".bak", then
// the new bytes put in place atomically.  A read-only file is left alone
// (false, with a warning).
bool RtlWriteSramImage(const char *path, const uint8_t *bytes, size_t length);
