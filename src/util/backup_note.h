// Which files already had their ".bak" copy made in this process.
//
// A file kept with a backup (the battery save) holds two generations: the
// file and, as "<file>.bak", the one before it.  The backup is meant to
// hold the file as it was before this process changed it, so it is made
// once, by the first writer.  When another part of the program replaces the
// file and makes that copy itself before the game runs (the launcher's
// Import and Clear), it notes the file here, and the game's first write of
// the run takes the note instead of copying again: a second copy would put
// what was just imported in the backup's place and lose the file it
// replaced.
#pragma once

// The launcher's Import and Clear also keep the file they replaced or
// removed under a name of its own beside it, "<file>.before-import" and
// "<file>.cleared", which no battery write rotates: it stays until the next
// Import, or the next Clear, replaces it.
inline constexpr char kBackupBeforeImportSuffix[] = ".before-import";
inline constexpr char kBackupClearedSuffix[] = ".cleared";

// Notes that "<path>.bak" now holds the generation `path` had before this
// process replaced or removed it.
void ovrane_backup_note(const char *path);
// 1 when `path` was noted since the last take (the note is consumed), else
// 0.  Paths are compared in their absolute form, so "saves/x" and
// "./saves/x" are one file.
int ovrane_backup_take_note(const char *path);
