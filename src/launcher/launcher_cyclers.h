// Small model operations behind the settings rows and the dashboard cells.
//
// Settings rows (launcher_cyclers.cpp): cyclers that step one working
// setting to its next choice, toggles, clamped setters and the label of
// each choice.  Orders, wraps and clamps are fixed per setting; a value the
// row does not know always moves to one documented choice, so a hand-edited
// config.ini can never trap a row.  Operations tied to a descriptor offer
// do nothing while the offer is off.
//
// Players, cards, paks and saves (launcher_cards.cpp): player tabs and the
// multitap, the virtual stylus, the two memory-card slots, the Transfer Pak
// files per port, the PLAY gate, the audio device, the battery save
// (import, backup and clear), MSU-1, solar, integer scale, HD pack and the
// game's password record.
//
// Every operation accepts a null model (setters then do nothing, labels
// return their default text, queries 0 unless stated) and ignores
// out-of-range indexes.  Labels point into the model, the descriptor or a
// static buffer that the next call of the same label operation reuses.
// Main thread only.
#pragma once

#include "launcher/launcher_model.h"

extern "C" {

// ---------------------------------------------------------------------------
// Cyclers, toggles and setters of the working settings
// ---------------------------------------------------------------------------
void launcher_model_cycle_freq(LauncherModel *model);          // 32000, 44100, 48000, 32040
void launcher_model_volume_delta(LauncherModel *model, int delta);  // clamps 0..100
void launcher_model_cycle_window_size(LauncherModel *model);   // 960, 1280, 1600, 1920
void launcher_model_cycle_supersampling(LauncherModel *model);  // 1..4
void launcher_model_cycle_aa(LauncherModel *model);            // 0, 2, 4, 8
void launcher_model_toggle_texture_filter(LauncherModel *model);
void launcher_model_cycle_fmv_filter(LauncherModel *model);    // 1..4
void launcher_model_cycle_screen_kind(LauncherModel *model);
void launcher_model_set_screen_kind(LauncherModel *model, int kind);
void launcher_model_toggle_scanlines(LauncherModel *model);
void launcher_model_set_scanline_strength_pct(LauncherModel *model, int pct);  // 1..100
void launcher_model_toggle_frame_interp(LauncherModel *model);
void launcher_model_cycle_interp_fps(LauncherModel *model);
void launcher_model_toggle_spu_hq(LauncherModel *model);
void launcher_model_toggle_rewind_enabled(LauncherModel *model);
void launcher_model_cycle_rewind_depth(LauncherModel *model);     // 50, 100, 150, 200
void launcher_model_cycle_rewind_interval(LauncherModel *model);  // 1, 4, 8, 12, 15, 30
void launcher_model_cycle_vsync(LauncherModel *model);  // 1 on, 2 off, 3 adaptive, 4 VRR (when allowed)
void launcher_model_toggle_vsync(LauncherModel *model);
void launcher_model_set_vsync(LauncherModel *model, int vsync);
void launcher_model_toggle_skip_fmv(LauncherModel *model);
void launcher_model_toggle_turbo_loads(LauncherModel *model);
void launcher_model_cycle_fullscreen(LauncherModel *model);  // 0 off, 1 borderless, 2 exclusive
void launcher_model_set_fullscreen(LauncherModel *model, int mode);
void launcher_model_toggle_fullscreen(LauncherModel *model);
void launcher_model_cycle_language(LauncherModel *model);
// Players 1 and 2 share the step: 0, 5, ..., 50, then 0.
void launcher_model_cycle_deadzone_pct(LauncherModel *model);
void launcher_model_cycle_display_layout(LauncherModel *model);
// The new cell count (1..16); the current one while the profile has no cells.
int launcher_model_ws_cells_delta(LauncherModel *model, int delta);
void launcher_model_toggle_widescreen(LauncherModel *model);
void launcher_model_toggle_adaptive_view(LauncherModel *model);
void launcher_model_cycle_aspect(LauncherModel *model);
// One row for aspect, widescreen and the adaptive view together.
void launcher_model_cycle_view_mode(LauncherModel *model);
void launcher_model_set_run_ahead(LauncherModel *model, int frames);  // 0..4
void launcher_model_toggle_automatic_quality(LauncherModel *model);
void launcher_model_toggle_record_replay(LauncherModel *model);
void launcher_model_set_internal_resolution(LauncherModel *model, int index);
// Construction rule: a value the descriptor does not list becomes its first.
void launcher_model_apply_internal_resolution_settings(LauncherModel *model);
// A non-empty path also switches the output to OpenGL (the shaders need it).
void launcher_model_set_shader_path(LauncherModel *model, const char *path);
void launcher_model_clear_shader_path(LauncherModel *model);

// Renderer choice: by index into the descriptor's renderer ids (whose id is
// mirrored into the settings' renderer text), by label only, or 0/1.
void launcher_model_apply_renderer_settings(LauncherModel *model);  // at construction
void launcher_model_toggle_renderer(LauncherModel *model);
void launcher_model_set_renderer(LauncherModel *model, int index);
void launcher_model_set_renderer_id(LauncherModel *model, const char *id);

// ---------------------------------------------------------------------------
// Labels
// ---------------------------------------------------------------------------
const char *launcher_model_window_size_label(const LauncherModel *model);  // "960 × 720"
const char *launcher_model_supersampling_label(const LauncherModel *model);
const char *launcher_model_aa_label(const LauncherModel *model);
const char *launcher_model_texture_filter_label(const LauncherModel *model);
const char *launcher_model_fmv_filter_label(const LauncherModel *model);
const char *launcher_model_screen_kind_name(const LauncherModel *model, int index);
const char *launcher_model_screen_kind_label(const LauncherModel *model);
int launcher_model_scanline_strength_pct(const LauncherModel *model);
const char *launcher_model_interp_fps_label(const LauncherModel *model);
const char *launcher_model_rewind_depth_label(const LauncherModel *model);
const char *launcher_model_rewind_interval_label(const LauncherModel *model);
const char *launcher_model_vsync_label(const LauncherModel *model);
const char *launcher_model_fullscreen_label(const LauncherModel *model);
const char *launcher_model_language_label(const LauncherModel *model);
const char *launcher_model_deadzone_pct_label(const LauncherModel *model);
const char *launcher_model_display_layout_label(const LauncherModel *model);
const char *launcher_model_ws_cells_label(const LauncherModel *model);
const char *launcher_model_aspect_label(const LauncherModel *model);
const char *launcher_model_view_mode_label(const LauncherModel *model);
const char *launcher_model_renderer_label(const LauncherModel *model);
const char *launcher_model_renderer_label_at(const LauncherModel *model, int index);
const char *launcher_model_internal_resolution_label(const LauncherModel *model);
const char *launcher_model_internal_resolution_label_at(const LauncherModel *model, int index);

// ---------------------------------------------------------------------------
// Queries
// ---------------------------------------------------------------------------
int launcher_model_aspect_offered(const LauncherModel *model, int kind);  // 0 4:3, 1 16:9, 2 21:9
int launcher_model_renderer_count(const LauncherModel *model);
int launcher_model_renderer_offered(const LauncherModel *model);
const char *launcher_model_renderer_id(const LauncherModel *model);
const char *launcher_model_renderer_note(const LauncherModel *model);
int launcher_model_render_pipeline_offered(const LauncherModel *model);
int launcher_model_render_pipeline_children_enabled(const LauncherModel *model);
int launcher_model_internal_resolution_offered(const LauncherModel *model);
int launcher_model_internal_resolution_count(const LauncherModel *model);
int launcher_model_internal_resolution_index(const LauncherModel *model);  // -1: not listed
const char *launcher_model_internal_resolution_note(const LauncherModel *model);
int launcher_model_screen_kind_count(const LauncherModel *model);
int launcher_model_record_replay_available(const LauncherModel *model);
const char *launcher_model_record_replay_tooltip(const LauncherModel *model);  // null when empty
const char *launcher_model_user_dir(const LauncherModel *model);
// The name (or id) of the first enabled mod feature that forces VSync off;
// null when none does or the provider cannot list features.
const char *launcher_model_vsync_forced_off_by(const LauncherModel *model);

// Every label a cycler walks through, for a row that shows all choices.
// The cycler runs on a static scratch copy of the model (plain data only;
// the real model is never touched) until a label repeats or 64 were seen.
// Each label (63 characters kept) is handed to emit with user; the number
// emitted is returned (0 for null arguments).
typedef void (*LauncherCycleFn)(LauncherModel *model);
typedef const char *(*LauncherLabelFn)(const LauncherModel *model);
typedef void (*LauncherLabelEmitFn)(const char *label, void *user);
int launcher_model_each_cycle_label(const LauncherModel *model, LauncherCycleFn cycle, LauncherLabelFn label,
                                    LauncherLabelEmitFn emit, void *user);

// Exchanges players 1 and 2's input settings: source, pad link, pad mode,
// deadzone and gamepad GUID.
void swap_seats_0_1(LauncherModel *model);

// ---------------------------------------------------------------------------
// Players, tabs, multitap and stylus
// ---------------------------------------------------------------------------
int launcher_model_visible_player_count(const LauncherModel *model);  // 1 for a null model
int launcher_model_player_tabs(const LauncherModel *model);           // 0: no tab row
int launcher_model_controller_port(const LauncherModel *model, int tab);  // -1: none
int launcher_model_player_tab(const LauncherModel *model);
void launcher_model_set_player_tab(LauncherModel *model, int tab);
const OvraneLauncherCFixedController *launcher_model_fixed_controller(const LauncherModel *model, int port);
int launcher_model_dashboard_tabbed(const LauncherModel *model);
int launcher_model_multitap_available(const LauncherModel *model);
int launcher_model_multitap_enabled(const LauncherModel *model);
void launcher_model_toggle_multitap(LauncherModel *model);
int launcher_model_multitap_analog_available(const LauncherModel *model);
int launcher_model_multitap_analog_enabled(const LauncherModel *model);
void launcher_model_toggle_multitap_analog(LauncherModel *model);
int launcher_model_netplay_room_max_players(const LauncherModel *model, int flag);  // 2 for a null model
int launcher_model_virtual_stylus_available(const LauncherModel *model);
int launcher_model_virtual_stylus_enabled(const LauncherModel *model);
void launcher_model_toggle_virtual_stylus(LauncherModel *model);

// ---------------------------------------------------------------------------
// Memory cards (cards 0 and 1)
// ---------------------------------------------------------------------------
// Bit k-1 set when block k (1..15) holds data; 0 when nothing is known.
int launcher_model_memcard_blocks_used(const LauncherModel *model, int card);
void launcher_model_set_memcard_path(LauncherModel *model, int card, const char *path);
// Writes a blank card at path, then stores and inspects it.
void launcher_model_new_memcard(LauncherModel *model, int card, const char *path);
int launcher_model_memcard_slot_count(const LauncherModel *model, int n);
void launcher_model_toggle_memcard(LauncherModel *model, int card);
int launcher_model_card_tabs(const LauncherModel *model);
int launcher_model_card_tab(const LauncherModel *model);
void launcher_model_set_card_tab(LauncherModel *model, int tab);

// ---------------------------------------------------------------------------
// Accessory paks (ports below launcher_model_pak_ports)
// ---------------------------------------------------------------------------
int launcher_model_pak_ports(const LauncherModel *model);  // 0..4
int launcher_model_tpak_enabled(const LauncherModel *model, int port);
int launcher_model_n64_pak_kind(const LauncherModel *model, int port);  // 0 none, 1 Transfer Pak
void launcher_model_set_n64_pak_kind(LauncherModel *model, int port, int kind);
void launcher_model_toggle_tpak(LauncherModel *model, int port);
void launcher_model_set_tpak_rom(LauncherModel *model, int port, const char *path);
void launcher_model_set_tpak_save(LauncherModel *model, int port, const char *path);
void launcher_model_clear_tpak(LauncherModel *model, int port);
void launcher_model_refresh_tpak_files(LauncherModel *model);
// The first Transfer Pak port whose cartridge or save cannot be read; -1 none.
int launcher_model_tpak_blocking_port(const LauncherModel *model);
int launcher_model_tpak_file_readable(const char *path);
// The host's table of one pak kind per port, written by the launcher; a
// null table registers none (count 1).  Returns 1.
int ovrane_launcher_set_n64_pak_options(int count, uint32_t *kinds);
int launcher_model_n64_pak_options(void);

// ---------------------------------------------------------------------------
// PLAY gate, audio device, saves and the rest
// ---------------------------------------------------------------------------
int launcher_model_can_launch(const LauncherModel *model);
void launcher_model_set_audio_device(LauncherModel *model, const char *name);
const char *launcher_model_audio_device_label(const LauncherModel *model);  // "(system default)"
// Size in bytes of the file at a UTF-8 path; -1 when it cannot be measured.
long long launcher_native_save_size(const char *path);
const char *launcher_model_native_save_path(const LauncherModel *model);
// Copies source over the battery save atomically, keeping the old one as
// "<save>.bak".  1 on success; a source that is the save itself (by its
// device and inode, whatever the spelling), no regular file, of another
// size than the battery RAM, or any file for a ROM without battery RAM is
// refused with the reason in save_notice.
int launcher_model_import_sram(LauncherModel *model, const char *source);
// Moves the battery save to "<save>.bak": the backup is written durably
// first and the save deleted only after that.  1 on success.
int launcher_model_clear_sram(LauncherModel *model);
// Why the last path chosen for `setting` was not kept, or null when the last
// one was: "shader", "msu1", "hdpack", "card0".."card1", "tpak_rom0".."3",
// "tpak_save0".."3".  The path setters refuse a path longer than its field
// holds and leave the setting as it was.
const char *launcher_model_path_notice(const LauncherModel *model, const char *setting);
void launcher_model_toggle_msu1(LauncherModel *model);
void launcher_model_set_msu1_dir(LauncherModel *model, const char *dir);
void launcher_model_set_solar_zip(LauncherModel *model, const char *text);
void launcher_model_set_solar_country(LauncherModel *model, const char *text);
void launcher_model_set_solar_source(LauncherModel *model, int source);
void launcher_model_set_solar_manual_step(LauncherModel *model, int step);
void launcher_model_set_solar_full_sun(LauncherModel *model, int watts);
void launcher_model_toggle_integer_scale(LauncherModel *model);
void launcher_model_toggle_hdpack(LauncherModel *model);
void launcher_model_set_hdpack_dir(LauncherModel *model, const char *dir);

// The password record: 22 bytes ("ZRLPASS\0", version 1, twelve digits 1..8,
// check byte) at the descriptor's offset in its record file, or the first
// line of its text file.  Reload leaves password_text empty for anything
// malformed; commit refuses a text that is not exactly twelve digits 1..8
// before any file is opened, and returns 1 when it wrote the file.
void launcher_model_password_reload(LauncherModel *model);
int launcher_model_password_commit(LauncherModel *model, const char *text);

}  // extern "C"
