// The game layer's face: the process entry, this game's two static tables
// (the host descriptor and the runtime game table), the hooks they point
// at, the two cheats that mod packages switch on, and the test aids read
// from SKARVELO_ environment variables.
//
// The game reaches the host only through kGameHost and the runtime only
// through kGameInfo; the host calls nothing here by name but the entry.
#pragma once

#include "host/host_descriptor.h"
#include "host/host_neighbours.h"
#include "machine/rtl.h"

extern const SnesDesktopDescriptor kGameHost;
extern const RtlGameInfo kGameInfo;
// The accepted dump's SHA-256 (64 hex digits, 64 zeros while unknown) and
// CRC-32 (8 hex digits), as the build was configured.
extern const char kGameRomSha256[];
extern const char kGameRomCrc32[];

// The process entry's work (main only calls it): the game's console-core
// hooks, the launcher's host controls, a start without arguments turned
// into "--launcher", the embedded demo ROM as the host's built-in ROM, then
// the desktop main (which fills the other layers' hook tables).  Returns
// the exit status.
int SkarveloMain(int argc, char **argv);
// Fills the game's table of the console core (machine/layer_hooks.h): the
// translation engine's VRAM watch.  This game watches no WRAM write and no
// interpreted step, so those slots stay empty.
void skarvelo_install_core_hooks();
// Creates launcher-window.ini beside config_path (where the launcher reads
// it) when it is missing; a file that is there is not touched at all.
void SeedLauncherWindowSize(const char *config_path);
// The descriptor's configure_launcher hook, run as a launcher opens: the
// box-art image and the launcher's first window size.
void ConfigureLauncher(OvraneLauncherCConfig *config);

// Game table slots.
void GameInitialize();
void GameRunOneFrame();
void GameDrawPpuFrame();
void GameSessionReset();
void SkarveloDebugCommandsInit();

// Cheats (switched by the mod runtime's plugin activation).
void CheatStageSelectOn();
void CheatLivesOn();
void CheatsReset();
bool CheatStageSelectActive();
bool CheatLivesActive();

// Writes the memory dumps that SKARVELO_TEST_RAMDUMP asks for.
void TestRamDump();

// Forgets the cached test switches and dump settings, the cheats and the
// traced BG mode (for tests that run several configurations in one process).
void GameResetForTests();
void GameResetDumpSettingsForTests();
