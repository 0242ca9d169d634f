// The launcher's whole state for one run (LauncherModel) and the constant
// per-console profiles (LauncherSystemProfile) it points to.
//
// One model is built per launcher run by launcher_model_init and committed
// once by launcher_model_commit.  It is one plain record of fixed size: it
// owns no heap objects and is valid when zero-filled.  Texts the launcher
// keeps are copied into its buffers, cut silently at capacity - 1; lists and
// callbacks of the descriptor are borrowed for the run (the descriptor's
// owner keeps them alive until ovrane_launcher_run_window returns).
//
// Every launcher_model_ operation accepts a null model, ignores
// out-of-range indexes, and answers with its neutral value (0, -1, "" or
// "Nearest").  Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "consoles/start_list_records.h"
#include "launcher/launcher_records.h"

extern "C" {

// ---------------------------------------------------------------------------
// System profiles
// ---------------------------------------------------------------------------
struct LauncherProfileButton {
  const char *name;
  int32_t index;
};

struct LauncherPadMode {
  int32_t mode;
  int32_t button_count;  // buttons active in this mode
};

struct LauncherSystemProfile {
  const char *id;            // "snes", "psx", ...; screens compare it
  const char *console_name;  // the first descriptor name that selects it
  const char *binds_key;     // binding files' identifier; null for several
  const char *media_noun;
  const LauncherProfileButton *buttons;  // display order; null: none listed
  int32_t button_count;                  // at most 24 are used
  const char *pad_image;
  const char *pad_image_analog;
  const char *pad_image_digital;
  int32_t max_players;
  int32_t multitap;  // players beyond two need a multitap
  int32_t config_layout;
  const LauncherPadMode *pad_modes;
  int32_t pad_mode_count;
  const int32_t *bind_order;  // capture-all order
  int32_t bind_order_rows[2];
  int32_t pak_support;
  int32_t dashboard_tabbed;
  int32_t card_tabs[2];  // kind, switch
  int32_t disc_layout;   // 1: the game comes on discs
  int32_t region_check;
  int32_t paks_on_every_port;  // further per-console switches
  int32_t card_count;
  int32_t widescreen_cells_offered;
  int32_t bios_required;
  uint32_t hotkey_mask;  // bit n shows hotkey n
  // Panel id lists, each also ending with a null entry.
  const char *const *dashboard_panels;
  int32_t dashboard_panel_count;
  const char *const *settings_panels;
  int32_t settings_panel_count;
  const char *const *page_panels;
  int32_t page_panel_count;
  const char *const *screen_kind_names;
  int32_t screen_kind_count;
  const char *const *file_patterns;
  int32_t file_pattern_count;
  const char *file_filter_label;  // null: none
  const char *const *renderer_labels;
  int32_t renderer_label_count;
  int32_t hide_sample_rate;
  const char *brand_image;
  const char *wordmark_image;
  // Whether a card never inspected shows its usage word anyway; null: no.
  int (*card_preview)(const struct LauncherModel *model, int card);
};

enum { kLauncherProfileCount = 17 };

// The built-in profiles in their table order (the SNES profile is last).
const LauncherSystemProfile *launcher_profile_at(int index);
const LauncherSystemProfile *launcher_profile_snes();
const LauncherSystemProfile *launcher_profile_psx();
// The profile a descriptor selects: its console_name compared whole and
// without regard to case in the selection order; missing, empty or unknown
// names fall back to the PlayStation profile when the descriptor offers any
// of pad modes, window sizes, renderer, BIOS or supersampling, else to the
// SNES profile.  A null descriptor selects the SNES profile.
const LauncherSystemProfile *launcher_profile_for(const OvraneLauncherCConfig *descriptor);

// ---------------------------------------------------------------------------
// The model
// ---------------------------------------------------------------------------
enum {
  kLauncherPathSize = 512,
  kLauncherMaxDiscs = 8,
  kLauncherBindButtons = 24,
  kLauncherBindNameSize = 32,
  kLauncherAssistMax = 16,
};

struct LauncherModel {
  // Game identity.
  char title[128];
  char subtitle[128];
  char console_name[64];
  char media_noun[32];
  char rom_cache_file_name[kLauncherPathSize];
  char box_art_path[kLauncherPathSize];
  char user_dir[kLauncherPathSize];  // config folder with its separator; "" unknown

  // Offered features, descriptor lists and values, host services: the
  // descriptor as normalised at construction (flags 0 or 1, counts
  // clamped, absent lists zeroed, setup callbacks only with the wizard).
  OvraneLauncherCConfig desc;
  int32_t has_descriptor;
  int32_t has_native_saves;
  int32_t texture_filters_kept;  // labels, values and count all given
  int32_t refresh_class;         // 1..7
  int32_t assist_initial_action;  // 0-based; -1 none
  int32_t disc_entry_count;       // entries up to the first without a default path

  // Profile and players.
  const LauncherSystemProfile *profile;
  int32_t player_count;  // 1..8
  int32_t netplay_on;
  int32_t netplay_seats;  // 2..8
  int32_t netplay_seats_reported;  // the service accepted the seat count
  int32_t netplay_activity_reported;

  // ROM choice and identity.
  int32_t rom_selected;
  char rom_path[kLauncherPathSize];
  char rom_file_name[256];
  char rom_size_text[48];
  int32_t rom_verdict;  // 0..6; 1 verified
  char rom_sha256[65];
  char rom_sha1[41];
  char rom_crc32[9];
  char rom_revision_name[128];
  char rom_verdict_text[1024];
  int32_t rom_crc_matched;     // an expected CRC-32 is given and equal
  int32_t rom_sha256_matched;  // in the expected SHA-256 list
  int32_t rom_sha1_matched;    // in the expected SHA-1 list
  char patched_rom_path[kLauncherPathSize];
  char patched_rom_sha1[41];

  // Discs.
  char disc_paths[kLauncherMaxDiscs][kLauncherPathSize];
  char disc_labels[kLauncherMaxDiscs][32];
  int32_t disc_selected;
  // The disc identity block: the verify-image answer for the chosen file.
  char disc_serial[32];
  char disc_region[8];
  int32_t disc_region_ok;
  int32_t disc_status;  // 0 not checked, 1 verified, 3 refused, else checked
  int32_t disc_track_count;
  int32_t disc_track_count_expected;  // the image check answered, so a count should be known
  int32_t disc_netplay_ok;
  char disc_content_id[65];
  char disc_netplay_note[256];
  int32_t disc_sbi_state;  // 2 present, 1 missing
  int32_t disc_serial_check;  // 2: refused
  char disc_required_serial[96];
  int32_t disc_refused_latch;  // refused by the setup check, kept for the same path
  int32_t disc_note_pending;   // the disc note should be revealed again

  // Start-from entries (none in this build's descriptors; start_list.h).
  LauncherStartEntry start_entries[kLauncherStartCapacity];
  int32_t start_entry_count;
  int32_t selected_start;  // -1 none

  // BIOS state.
  int32_t bios_ok;
  int32_t bios_status_warn;
  int32_t bios_needs_prepare;
  int32_t builtin_bios_available;
  char bios_status_text[256];
  int32_t bios_not_needed;
  int32_t bios_unusable_notice;
  int32_t bios_switch_confirm_open;
  char bios_candidate_path[kLauncherPathSize];
  int32_t bios_regen_flow;
  int32_t bios_restore_pending;
  char bios_previous_path[kLauncherPathSize];
  int32_t bios_play_prompt_open;

  // Setup wizard and jobs.
  int32_t setup_wizard_open;
  int32_t setup_page;  // 0 build tools, 1 BIOS and disc
  int32_t pgo_confirm_open;
  int32_t fmv_timing_confirm_open;
  int32_t setup_busy;  // a setup job runs or its result is not yet taken
  int32_t prepare_done;
  char job_title[128];
  char job_status[256];
  int32_t toolchain_auto_download;
  int32_t toolchain_use_system_tools;
  int32_t toolchain_update_skipped;
  char toolchain_zip_path[kLauncherPathSize];

  // PLAY: 0 idle, 1 requested, 2 announced, 3 launching.
  int32_t launch_phase;
  char disc_note_seen[256];
  int32_t disc_note_frames;

  // Settings.
  OvraneLauncherCSettings settings;  // the working copy
  OvraneLauncherCSettings defaults;
  int32_t defaults_available;

  // Navigation and actions.
  int32_t view;  // LauncherView 0..9
  int32_t config_player;  // 0..7
  int32_t restore_defaults_open;
  int32_t abort_requested;
  int32_t action;  // LauncherAction: 0 none, 1 play, 2 quit, 3 restart
  int32_t lobby_list_startup;
  char relaunch_exe[kLauncherPathSize];
  char mod_notice[256];
  char prepare_error[1024];
  // Why the last Import or Clear of the battery save did not happen, shown
  // under its row; empty after one that did.  Room for the names it gives
  // whole: two of the save's (under 600 bytes each) and a system message.
  char save_notice[1536];
  // In the in-game launcher: the ROM of the game it opened over ("" else).
  char running_rom_path[kLauncherPathSize];

  // Bindings.
  char key_names[kLauncherBindButtons][kLauncherBindNameSize];  // player 1
  char bind_names[3][kLauncherBindButtons][kLauncherBindNameSize];
  int32_t assist_default_keys[kLauncherAssistMax];
  int32_t assist_default_buttons[kLauncherAssistMax];

  // Fixed media, artwork, save panel, memory cards.
  int32_t fixed_rom;
  char artwork_dir[kLauncherPathSize];
  int32_t save_panel_option;
  uint16_t card_state[2];  // bit 14: the inspection marked it
  uint8_t card_blocks[2][15];
  int32_t card_formatted[2];

  // Setup and toolchain.
  int32_t toolchain_ready;
  int32_t toolchain_update;
  int32_t toolchain_step_done;
  char toolchain_version[64];
  char toolchain_latest[64];
  char setup_notice[640];  // the last job or setup error the wizard shows

  // Online play.
  char np_player_name[64];
  char np_service_text[256];
  char np_lobby_title[96];
  char np_host_port[8];
  char np_address[64];
  char np_join_address[64];
  char np_join_port[16];
  int32_t np_counter_a;  // 6
  int32_t np_counter_b;  // 10
  int32_t np_signed_in;
  char np_lobby_notice[96];
  int32_t np_state;  // the online-play state flag of the lobby pages
  int32_t np_startup_values[2];

  // Setup jobs (one at a time, on a worker thread; see launcher_jobs.h).
  // setup_wizard_open above is the wizard's open flag.
  float job_spinner;    // indeterminate-progress phase 0..1
  float job_progress;   // last non-negative fraction; -1 indeterminate
  char setup_notice_seen[640];  // the error text last revealed
  int32_t setup_notice_frames;  // reveal countdown
  int32_t track_layout_accepted;

  // Transfer Pak inspection per pak port (lm_inspect_tpak).
  uint8_t tpak_inspected[4];
  uint8_t tpak_rom_readable[4];  // the cartridge file opens and holds a byte
  uint8_t tpak_save_readable[4];
  uint8_t tpak_info[4][152];  // the descriptor's pak_inspect record

  // Why the last path chosen for one setting was not kept (it does not fit
  // the setting's field, and a cut path names another file), and which
  // setting that was (launcher_model_path_notice); both empty once a path
  // is kept.
  char path_notice[1024];
  char path_notice_for[16];

  // ROM patches (launcher_patch.h).
  char rom_patch_status[256];
  int32_t msu1_patch_pending;  // offered for the chosen ROM, not yet handled
  int32_t msu1_patch_handled;  // applied or declined in this run

  // Input sources and binding capture (launcher_capture.h).
  int32_t pad_instance[8];  // SDL instance id of the player's pad
  char pad_name[8][64];
  int32_t zapper_follows_mouse;
  int32_t zapper_crosshair_on;
  int32_t skip_confirm_open;
  int32_t capture_active;  // a binding capture listens
  int32_t capture_index;   // button row, or shortcut action
  int32_t capture_slot;    // 1: the row's second key
  int32_t capture_pad;     // from the gamepad, else keys and mouse
  int32_t capture_mouse_ok;
  int32_t capture_shortcut;  // for an assist shortcut
  int32_t capture_map_all;
  int32_t capture_map_all_step;  // 0..23
  int32_t capture_wait_release;  // ignore the pad until it rests
  int32_t camera_capture_active;
  int32_t camera_capture_index;  // 0..11
  int32_t hotkey_capture_active;
  int32_t hotkey_capture_index;  // 0..20
  // Players, memory cards and the password record (launcher_cyclers.h).
  uint16_t memcard_usage[2];     // bit k-1: block k (1..15) holds data
  uint8_t memcard_created[2];    // just written blank by launcher_model_new_memcard
  uint8_t memcard_formatted[2];  // the inspection found a formatted card
  uint8_t memcard_inspected[2];  // usage and formatted are valid
  int32_t player_tab;            // 0..7
  int32_t card_tab;              // 0..1
  char password_text[128];       // as shown; "" none
  // Online play lobby (lobby): the status line the lobby screens show, the
  // Player Name and Host Lobby modals' flags and errors, and the match
  // values the host's PLAY sends.
  char np_status[160];
  int32_t np_name_modal_open;
  int32_t np_name_prompted;
  char np_name_error[128];
  int32_t np_host_modal_open;
  char np_host_error[128];
  int32_t np_rollback;
  int32_t np_input_delay;  // frames
  int32_t np_delay_manual;
  int32_t np_input_prediction;  // frames
  int32_t np_prediction_manual;
  // Bindings (launcher_binds.h): the matched pads, the light-gun flags and
  // the labels the controller screens show, rebuilt from the binding files.
  char key_label[8][kLauncherBindButtons][kLauncherBindNameSize];
  char key_label_alt[8][kLauncherBindButtons][kLauncherBindNameSize];
  char pad_label[8][kLauncherBindButtons][kLauncherBindNameSize];
  char pad_label_alt[8][kLauncherBindButtons][kLauncherBindNameSize];
  char camera_label[12][kLauncherBindNameSize];
  char hotkey_label[21][kLauncherBindNameSize];
  // Why a chord captured for the hotkey was not stored (shown under its
  // row, which keeps the chord in force); "" when nothing failed.
  char hotkey_note[21][160];
  // Start list of disc-based editions (consoles/start_list.h).
  int32_t start_from_offered;         // the list is offered; nothing sets it in this edition
  LauncherStartSummary start_summary;
  // Online play screens (lobbyui): the Player Name edit buffer, the Report
  // modal, the other modal flags, the lobby list and hosting state, and the
  // network settings the lobby list remembers.  np_state is the netplay
  // mode (0 not chosen, 1 LAN / Direct IP, 2 online), np_lobby_title the
  // lobby name, np_address the advertised address, np_host_port the port
  // text and np_service_text the lobby server address.
  char np_name_edit[64];
  int32_t np_report_open;
  char np_report_message_id[40];
  char np_report_name[64];
  int32_t np_report_reason;
  char np_report_note[512];
  char np_report_error[160];
  int32_t np_blocklist_open;  // the shell's "Ignored & Blocked" modal
  int32_t np_automatch_open;
  int32_t np_offer_shown;
  int32_t np_list_requested;
  char np_preferred_ip[64];
  struct NpLocalAddress {
    char address[64];
    char label[64];
  } np_local_addresses[8];
  int32_t np_local_address_count;
  int32_t np_selected_lobby;  // -1 none
  int32_t np_hosting_lan;
  int32_t np_lan_room;
  char np_room_endpoint[96];
  int32_t np_room_players;
  char np_lobby_password[64];
  char np_join_password[64];
  int32_t np_join_modal_open;
  int32_t np_join_direct_open;
  int32_t np_netsettings_open;
  char np_netsettings_edit[256];
  char np_server_chat_input[256];
  uint32_t np_server_chat_seq;
  bool np_server_chat_refocus;
  char np_public_ip[64];
  int32_t np_public_ip_asked;
  char np_relay_text[200];
  // Lobby room (room): the Lobby Settings and Lobby Mods popups' open flags
  // and the room chat's input, last sequence and refocus flag.
  int32_t np_lobby_settings_open;
  int32_t np_lobby_mods_open;
  char np_room_chat_input[256];
  uint32_t np_room_chat_seq;
  bool np_room_chat_refocus;
  // Mods view (modscreens): the search text both panes share, the feature
  // and package shown in the detail (provider indices) and the Features /
  // Installed packages switch.
  char mod_search_text[96];
  int32_t mod_selected_feature;
  int32_t mod_selected_package;
  uint8_t mod_show_packages;
};

// ---------------------------------------------------------------------------
// Construction and commit
// ---------------------------------------------------------------------------
// Builds the model.  settings and descriptor may be null; cached_rom is the
// path the host already knows (may be null).
void launcher_model_init(LauncherModel *model, const OvraneLauncherCSettings *settings,
                         const OvraneLauncherCConfig *descriptor, const char *cached_rom);
// Copies the working settings into settings (when given), then remembers
// the chosen cartridge in the ROM cache file.
void launcher_model_commit(LauncherModel *model, OvraneLauncherCSettings *settings);

// ---------------------------------------------------------------------------
// Navigation and defaults
// ---------------------------------------------------------------------------
// Views above 9 (and negative ones) are ignored.  Entering an online view
// (3, 7, 8, 9) with online play on tells netplay_activity (1, view) once;
// entering the dashboard after that tells (0, 0).
void launcher_model_set_view(LauncherModel *model, int view);
void launcher_model_open_config(LauncherModel *model, int player);  // view 2, player 0..7
int launcher_model_can_restore_defaults(const LauncherModel *model);
void launcher_model_request_restore_defaults(LauncherModel *model);
void launcher_model_cancel_restore_defaults(LauncherModel *model);
// Defaults over the working copy, keeping record_replay, then the rewind
// and run-ahead rules of construction; closes the confirmation.
void launcher_model_restore_defaults(LauncherModel *model);

// ---------------------------------------------------------------------------
// Window and filter
// ---------------------------------------------------------------------------
void launcher_model_cycle_scale(LauncherModel *model);           // 0..5 -> +1, else 1; not in fullscreen
void launcher_model_set_scale(LauncherModel *model, int scale);  // 1..6; not in fullscreen
void launcher_model_toggle_filter(LauncherModel *model);
void launcher_model_cycle_scaling_filter(LauncherModel *model);  // Nearest, Linear, Sharp fractional
const char *launcher_model_scaling_filter_label(const LauncherModel *model);
void launcher_model_toggle_affine_filter(LauncherModel *model);
void launcher_model_toggle_frame_blend(LauncherModel *model);

// ---------------------------------------------------------------------------
// ROM
// ---------------------------------------------------------------------------
const char *launcher_model_rom_path(const LauncherModel *model);
// The prepared patched ROM when there is one, else the chosen path.
const char *launcher_model_effective_rom_path(const LauncherModel *model);
int launcher_model_rom_verified(const LauncherModel *model);
int launcher_model_rom_has_fingerprint(const LauncherModel *model);
// In the in-game launcher: whether the chosen ROM is the game it opened
// over, which RESUME resumes from memory without reading its file.
int launcher_model_resumes_running_game(const LauncherModel *model);
// The chosen ROM is the one built into the program (its path is the
// program's label for it, no file): the game the in-game launcher opened
// over, or the ROM a start asked for opened the launcher on.
int launcher_model_rom_is_builtin(const LauncherModel *model);
int launcher_model_rom_headline(const LauncherModel *model, char *buffer, size_t size);
int launcher_model_rom_report(const LauncherModel *model, char *buffer, size_t size);

// ---------------------------------------------------------------------------
// Discs (disc-based games only)
// ---------------------------------------------------------------------------
int launcher_model_disc_count(const LauncherModel *model);
int launcher_model_disc_selected(const LauncherModel *model);  // -1 without discs
int launcher_model_disc_number(const LauncherModel *model, int index);
const char *launcher_model_disc_label(LauncherModel *model, int index);
const char *launcher_model_disc_path(const LauncherModel *model, int index);
const char *launcher_model_disc_suggested_name(const LauncherModel *model, int index);
int launcher_model_disc_ready(const LauncherModel *model, int index);
int launcher_model_discs_ready_count(const LauncherModel *model);
int launcher_model_disc_serial_ok(const LauncherModel *model);
int launcher_model_disc_serial_refused(const LauncherModel *model);
const char *launcher_model_disc_note(const LauncherModel *model, char *buffer, size_t size, int *reveal);
// True for the first two calls (frames) after the refused-serial note changed.
int launcher_model_disc_note_reveal(LauncherModel *model);

// The scroll change that brings top - margin .. bottom + margin into the
// band view_top .. view_bottom (positive scrolls down); 0 when it is in.
float launcher_model_scroll_into_view(float top, float bottom, float view_top, float view_bottom, float margin);

// ---------------------------------------------------------------------------
// Path files (the ROM cache file)
// ---------------------------------------------------------------------------
// Reads a path file (as named, then in the executable's folder) and accepts
// its first line only when that file opens; out holds 1024 bytes.
int lm_try_cached_rom_name(const char *name, char *out);
// Remembers a verified cartridge in the ROM cache file beside the
// executable (in the working directory only when that cannot be written).
void lm_persist_cart_rom(const LauncherModel *model);
// The path of a path file: name itself when it holds a separator or a drive
// prefix, or folder is empty; else folder "/" name.  1 when it fits.
int lm_cache_candidate_path(const char *folder, const char *name, char *out, size_t capacity);
// After a setup step: rom.cfg, disc.cfg and bios.cfg in the executable's
// folder and relaunch_exe's folder, or in the working directory when
// neither takes them (unless the descriptor keeps no path files), then the
// host's persisted callback.
void lm_persist_setup_sidecars(const LauncherModel *model);
// Writes "%s\n" of content durably (whole-file replace), or deletes the file
// for empty content.  1 when written (or deleted); callers may ignore it.
int lm_write_sidecar_in_dir(const char *folder, const char *name, const char *content);
int lm_same_cache_name(const char *a, const char *b);
int lps_streq_ci(const char *a, const char *b);

}  // extern "C"

#include "launcher/launcher_capture.h"
// The settings rows and the players, cards, paks and saves operations.
#include "launcher/launcher_cyclers.h"
#include "launcher/launcher_binds.h"
#include "lobby/lobby_ui.h"
#include "lobby/lobby_room.h"
// The controller panels of the dashboard and the settings page (ctlA).
#include "bindings/ctl_panels.h"
