// The model operations behind the choice of what to play: the game file,
// the discs of a multi-disc game and their subchannel (SBI) files, the
// start-from entries, a console BIOS with its check, confirmation and
// preparation flow, the first-run setup decisions, the gates other screens
// ask, and the PLAY button's launch handshake.
//
// This game (a cartridge, no BIOS, no discs, no setup callbacks) reaches
// only the game-file selection and the launch request; the rest serves the
// disc-based profiles.  Every operation accepts a null model and then does
// nothing (queries answer 0 or null).  Main thread only.
#pragma once

#include "launcher/launcher_model.h"

extern "C" {

// --- Game file and discs ---------------------------------------------------
// Selects and identifies a game file; null or "" clears the choice.  A
// subchannel file (".sbi" in any case) never becomes the game file: it goes
// to the descriptor's SBI handler, whose answer is selected instead.
void launcher_model_set_rom(LauncherModel *model, const char *path);
void launcher_model_select_disc(LauncherModel *model, int index);
void launcher_model_set_disc_path(LauncherModel *model, int index, const char *path);
// Finds the missing discs of a set beside the first one that opens ("disc 1"
// -> "disc 2", "CD1" -> "CD2"); the number of entries filled.
int launcher_model_autofill_sibling_discs(LauncherModel *model);
void launcher_model_select_start(LauncherModel *model, int index);
int launcher_model_can_open_mods(const LauncherModel *model);
int launcher_model_netplay_disc_ok(const LauncherModel *model);
int launcher_model_disc_refused_by_setup(const LauncherModel *model);

// --- BIOS --------------------------------------------------------------------
void launcher_model_refresh_bios_status(LauncherModel *model);
// Whether the chosen (or built-in) BIOS can be used.
int launcher_model_bios_ready(const LauncherModel *model);
// The user's choice of a BIOS ("" for none): checked first, and a BIOS that
// must be prepared waits for a confirmation (or switches inside the wizard).
void launcher_model_request_bios_path(LauncherModel *model, const char *path);
// Stores the path directly (no check), refreshes the status, writes the path files.
void launcher_model_set_bios_path(LauncherModel *model, const char *path);
void launcher_model_bios_confirm_accept(LauncherModel *model);
void launcher_model_bios_confirm_cancel(LauncherModel *model);
void launcher_model_bios_play_prompt(LauncherModel *model);
void launcher_model_bios_play_use_openbios(LauncherModel *model);
void launcher_model_bios_play_cancel(LauncherModel *model);
void launcher_model_bios_play_generate(LauncherModel *model);
void launcher_model_setup_start_bios_regen(LauncherModel *model);

int launcher_model_bios_applies(const LauncherModel *model);
int launcher_model_bundled_bios_offered(const LauncherModel *model);
int launcher_model_bios_missing(const LauncherModel *model);
int launcher_model_bios_blocks_play(const LauncherModel *model);
int launcher_model_setup_bios_blocks_generate(const LauncherModel *model);
int launcher_model_setup_needs_bios_regen(const LauncherModel *model);
int launcher_model_bios_prepare_available(const LauncherModel *model);
int launcher_model_can_start_bios_regen(const LauncherModel *model);
// Why the BIOS cannot be generated now; null when nothing blocks it or the
// question does not arise.
const char *launcher_model_setup_bios_regen_blocker(const LauncherModel *model);
const char *launcher_model_bios_prepare_title(const LauncherModel *model);
const char *launcher_model_bios_prepare_note(const LauncherModel *model);
const char *launcher_model_bios_prepare_button(const LauncherModel *model);

// --- Setup ---------------------------------------------------------------------
int launcher_model_can_finish_setup(const LauncherModel *model);
void launcher_model_finish_setup(LauncherModel *model);
int launcher_model_setup_media_confirm_only(const LauncherModel *model);
int launcher_model_can_advance_toolchain(const LauncherModel *model);
void launcher_model_skip_toolchain_update(LauncherModel *model);
// 1 when a build-tools job started (the wizard then shows its progress).
int launcher_model_start_ensure_toolchain(LauncherModel *model);
void launcher_model_request_pgo_optimize(LauncherModel *model);
void launcher_model_pgo_confirm_cancel(LauncherModel *model);
void launcher_model_request_fmv_timing_optimize(LauncherModel *model);
void launcher_model_fmv_timing_confirm_cancel(LauncherModel *model);

// --- Launch request ------------------------------------------------------------
// Reads the chosen game file again and identifies what it holds now, so
// that PLAY, and the ROM cache file written when the window closes, go by
// the bytes there at PLAY and not by those found when the file was chosen.
// 0 when the file no longer passes (the report then says why); 1 when it
// does, when nothing is chosen, and for disc profiles (the host verifies
// their images).
int launcher_model_recheck_rom(LauncherModel *model);
// PLAY: requested (1) -> one frame painted with the announcement (2) ->
// launching (3); a failed launch returns to idle (0).
void launcher_model_launch_request(LauncherModel *model);
int launcher_model_launch_announced(const LauncherModel *model);
// True exactly once per request, on the frame after the announcement, and
// only while no launcher action is pending.
int launcher_model_launch_due(LauncherModel *model);
void launcher_model_launch_finish(LauncherModel *model, int ok);

}  // extern "C"
