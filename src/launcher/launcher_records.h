// The three records that cross between the game host and the launcher: the
// game descriptor OvraneLauncherCConfig, the settings block
// OvraneLauncherCSettings and the optional OvraneLauncherCHostControls, with
// their sub-records.
//
// The launcher library is shared with editions for other consoles, so the
// records carry fields this game never offers; they are kept and passed
// through so host and launcher stay built against one definition.  The host
// zeroes a record before filling it, and zero always means not offered, not
// set or the default.  A flag is any non-zero int32; a count below 1 or with
// a null list pointer means no list.  Texts and lists belong to the host and
// must live until ovrane_launcher_run_window returns; the launcher copies
// what it keeps and frees nothing.  Where a callback takes user data, the
// pointer is the field named beside it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/launcher_netplay.h"
#include "mods/mod_provider.h"

extern "C" {

// ---------------------------------------------------------------------------
// Descriptor sub-records
// ---------------------------------------------------------------------------
// A known dump of the game.
struct OvraneLauncherCRevision {
  const char *name;
  const char *sha256;  // 64 hex digits
  const char *sha1;    // 40 hex digits
  const char *crc32;   // 8 hex digits
  int32_t accepted;    // the dump this build needs
  const char *extra;   // note appended to the wrong-dump sentence when this record matched
};

// One disc of a disc-based game; the launcher stops at the first entry whose
// default path is empty.
struct OvraneLauncherCDisc {
  int32_t number;  // 0: its position + 1
  const char *label;  // empty: "Disc %d"
  const char *default_path;
};

// Filled by bios_status or bios_check.
struct OvraneLauncherCBiosCheck {
  int32_t usable;
  int32_t warn;
  char message[160];
  int32_t needs_prepare;
  int32_t not_needed;
};

// Filled by memory_card_inspect.
struct OvraneLauncherCMemoryCardInfo {
  int32_t formatted;
  uint8_t block_used[15];  // blocks 1..15, non-zero: in use
};

// What the fixed controller's test callback reports (648 bytes).
struct OvraneLauncherCFixedControllerReport {
  int32_t active;  // a test runs
  float level;     // 0..1
  char detail[512];
  char status[128];
};

// A controller the launcher shows instead of the player's choice.
struct OvraneLauncherCFixedController {
  int32_t port;
  const char *name;  // the card's title
  // The controller card (controller panel): texts, an optional device
  // list with the chosen index, the microphone boost and test.
  const char *note;
  const char *description;
  const char *device_caption;
  const char *const *device_labels;
  int32_t device_count;
  int32_t *selected_device;
  void *user;
  // operation 0 poll, 1 start, 2 stop; fills the report.
  void (*test)(void *user, int operation, int device, OvraneLauncherCFixedControllerReport *report);
  int32_t *microphone_gain_db;  // 0..30
};

// Filled by verify_image for a disc image; the launcher copies it into the
// model's disc identity block with the caps noted here.
struct OvraneLauncherCImageCheck {
  char serial[16];  // 15 kept
  char region[8];   // 7 kept
  int32_t region_ok;
  int32_t status;  // 0 not checked, 1 verified, 3 refused, else checked but not verified
  int32_t track_count;
  int32_t netplay_ok;
  char content_id[65];     // online play needs it non-empty
  char netplay_note[160];  // shown while online play is on and netplay_ok is 0
  int32_t sbi_state;       // 2 present, 1 missing, else not applicable
  int32_t abort;           // non-zero: the launcher must stop
  int32_t serial_check;    // 2: not the serial this build needs
  char expected_serial[96];
};

// Records owned by other consoles' features; the launcher only passes them.
struct OvraneLauncherCNetplayPreset;
struct OvraneLauncherCCardService;
struct OvraneLauncherCSettings;

// Progress of a setup job: fraction 0..1 and a caption.  `job` is the value
// the launcher passed with the callback.
typedef void OvraneLauncherCProgressFn(void *job, float fraction, const char *caption);

// ---------------------------------------------------------------------------
// OvraneLauncherCConfig: the game descriptor, built afresh for every run
// ---------------------------------------------------------------------------
struct OvraneLauncherCConfig {
  // Identity, accepted dumps and files.
  const char *title;     // null: "Unknown Game"
  const char *subtitle;  // null: nothing
  uint32_t expected_crc32;
  int32_t has_expected_crc32;
  const uint8_t (*expected_sha256)[32];
  uint64_t expected_sha256_count;
  const char *const *expected_sha1;  // 40 hex digits each, any case
  uint64_t expected_sha1_count;
  int32_t widescreen_offered;
  int32_t player_count;  // 0: 2; else 1..8, then the profile's maximum
  int32_t msu1_offered;
  const char *msu1_offer_text;
  const char *msu1_patch_file;  // IPS applied when MSU-1 music is on
  const char *battery_save_path;
  const char *console_name;  // chooses the profile; "SUPER NINTENDO" runs the config.ini bridge
  const char *theme_key;     // built-in palette; null: default
  const char *config_path;   // null: "config.ini"
  const char *binds_file;

  // Feature flags; each gates a row or feature.
  int32_t pad_modes_offered;
  int32_t analog_offered;
  int32_t default_pad_mode;  // 0..2
  int32_t controller_panel_hidden;
  int32_t aspect_mask;  // bit 1: 16:9, bit 2: 21:9 (4:3 always)
  int32_t window_size_offered;
  int32_t renderer_offered;
  int32_t supersampling_offered;
  int32_t antialiasing_offered;
  int32_t texture_filter_offered;
  int32_t screen_model_offered;
  int32_t frame_interpolation_offered;  // needs renderer_offered too
  int32_t spu_hq_offered;
  int32_t skip_fmv_offered;
  int32_t turbo_loads_offered;
  int32_t bios_offered;
  int32_t deadzone_shared;

  // Texts, lists and host services.
  const char *media_noun;  // null: "ROM"
  const char *const *language_labels;
  int32_t language_count;
  // (chosen path, zeroed record) -> non-zero when it filled the record.
  int (*verify_image)(const char *path, OvraneLauncherCImageCheck *result);
  int (*memory_card_inspect)(const char *card_path, OvraneLauncherCMemoryCardInfo *info);
  const char *box_art_path;
  const char *const *aspect_labels;
  int32_t aspect_label_count;
  int32_t aspect_experimental;
  const char *const *audio_device_labels;
  int32_t audio_device_count;
  const char *const *renderer_labels;
  int32_t renderer_count;
  const char *const *renderer_ids;  // up to 63 characters each
  const char *renderer_note;
  int32_t pak_port_count;  // 0..4
  // (cartridge path, save path or null, zeroed 152-byte record) -> non-zero when filled.
  int (*pak_inspect)(const char *cart_path, const char *save_path, void *record);
  int32_t config_bindings_hidden;
  int32_t mouse_source_offered;
  int32_t integer_scale_offered;
  int32_t hd_pack_offered;
  const char *password_text_file;
  const char *password_label_alt;
  const char *password_record_file;
  const char *password_label;
  int32_t password_record_size;    // 0 or less: 2048
  int32_t password_record_offset;  // below 0: 0
  int32_t zapper_offered;
  int32_t solar_offered;
  int32_t adaptive_view_offered;
  int32_t netplay_offered;  // effective only with netplay_callbacks
  const OvraneLauncherCNetplayCallbacks *netplay_callbacks;
  int32_t netplay_autoconnect;
  const char *netplay_autoconnect_note;  // up to 95 characters
  int32_t force_first_run_setup;
  int (*bios_check)(const char *path, OvraneLauncherCBiosCheck *result);
  int (*prepare_disc)(const char *input, char *out, int out_size, char *message, int message_size);
  const char *generate_label;
  const char *generate_help;
  const char *rom_cache_file_name;  // null: "rom.cfg"
  void (*setup_persisted)(void *user, const char *rom_path, const char *bios_path);
  void *setup_persisted_user;  // also for discs_persisted
  const OvraneLauncherCModProvider *mod_provider;  // null hides the mods view
  int32_t gyro_offered;
  int32_t scaling_filter_offered;
  int32_t affine_smoothing_offered;
  const char *const *display_layout_labels;
  int32_t display_layout_count;
  int32_t generate_step_offered;
  const char *generate_step_label;
  const char *generating_text;
  const char *sources_ready_text;
  // Setup job kind 0 and kind 1: (input, output path buffer, 512, message
  // buffer, 640, progress, job) -> non-zero for success.
  int (*prepare_generate)(const char *input, char *out, int out_size, char *message, int message_size,
                          OvraneLauncherCProgressFn *progress, void *job);
  int (*rebuild)(const char *input, char *out, int out_size, char *message, int message_size,
                 OvraneLauncherCProgressFn *progress, void *job);
  int32_t auto_build_after_generate;  // the rebuild starts when generation succeeds
  int32_t restart_after_build;        // a finished rebuild ends the launcher with 3
  const char *scheduling_rebuild_text;
  const char *exiting_for_rebuild_text;
  // Setup job kinds 3 and 4, called like prepare_generate.
  int (*fmv_optimise)(const char *input, char *out, int out_size, char *message, int message_size,
                      OvraneLauncherCProgressFn *progress, void *job);
  const char *fmv_optimise_texts[2];  // while running, when done
  int (*fmv_timing)(const char *input, char *out, int out_size, char *message, int message_size,
                    OvraneLauncherCProgressFn *progress, void *job);
  const char *fmv_timing_texts[2];
  int32_t generate_required;
  int32_t toolchain_step_offered;
  int (*toolchain_is_ready)(void *argument);  // the launcher passes its model
  // Setup job kind 2: (mode 0 system/zip, 1 install, 2 update; zip or null;
  // message buffer; its size; progress; job) -> 1 when usable tools are in place.
  int (*ensure_toolchain)(int mode, const char *zip_path, char *message, int message_size,
                          OvraneLauncherCProgressFn *progress, void *job);
  int32_t rewind_offered;  // also gates config.ini's [Rewind]
  int32_t vsync_offered;   // also gates config.ini's VSync
  int32_t setup_wizard_offered;
  // (current version, its size, latest version, its size) -> positive when newer.
  int (*toolchain_update_available)(char *current, int current_size, char *latest, int latest_size);
  const char *(*toolchain_missing_text)(void);
  const char *aspect_row_label;
  const char *aspect_row_help;
  const OvraneLauncherCSettings *defaults;  // null: no "Restore default settings?"
  int32_t assist_offered;
  const char *assist_note;
  const char *credits_text;
  int32_t per_player_bindings;
  const char *const *assist_action_labels;
  int32_t assist_action_count;  // 0..16
  int32_t identity_panel_offered;
  const char *identity_text;
  int32_t shader_offered;
  int32_t fmv_filter_offered;
  const int32_t *assist_default_keys;
  const int32_t *assist_default_buttons;
  int32_t fast_forward_min;  // below 1: 2
  int32_t fast_forward_max;  // below the lowest: the lowest
  int32_t rom_patch_offered;
  const void *rom_patch_info;
  const char *patched_rom_cache_dir;
  const char *expected_patched_sha1;
  const OvraneLauncherCDisc *discs;
  int32_t disc_count;  // at most 8 used
  const char *window_icon;
  void (*discs_persisted)(void *user, const char *const *disc_paths, int count, const char *bios_path);
  int32_t virtual_stylus_offered;
  int (*sbi_attach)(const char *image_path, const char *sbi_path, char *out, int out_size, char *notice,
                    int notice_size);
  int32_t frame_blend_offered;
  int32_t run_ahead_offered;
  int32_t display_aspect_offered;
  int32_t in_game;
  int32_t in_game_launcher_offered;
  int32_t scanlines_offered;
  const OvraneLauncherCNetplayPreset *netplay_presets;
  int32_t netplay_preset_count;  // 0..16
  const char *const *game_image_patterns;
  int32_t game_image_pattern_count;
  const char *game_image_filter_label;
  const char *bios_info;
  const char *const *bios_patterns;
  int32_t bios_pattern_count;
  const char *bios_filter_label;
  int (*bios_status)(void *user, const char *bios_path, const char *game_path, OvraneLauncherCBiosCheck *result);
  void *bios_status_user;
  int32_t rom_cache_volatile;
  // The host remembers the ROM it is handed at PLAY itself, once that ROM
  // has loaded; the launcher then writes the ROM cache file only when it
  // closes without PLAY.
  int32_t rom_cache_after_load;
  const char *const *internal_resolution_labels;
  const int32_t *internal_resolution_values;
  int32_t internal_resolution_count;
  const char *internal_resolution_note;
  int32_t render_pipeline_offered;
  void (*netplay_activity)(int active, int view);
  // Setup job kind 5: (input path, message buffer, 640, progress, job).
  int (*bios_prepare)(const char *input, char *message, int message_size, OvraneLauncherCProgressFn *progress,
                      void *job);
  const char *bios_prepare_texts[4];  // title, note, button, running status
  const char *bios_ready_text;        // null: "BIOS ready."
  int32_t assist_initial_action;      // 1-based
  const char *const *texture_filter_labels;
  const int32_t *texture_filter_values;
  int32_t texture_filter_count;
  const OvraneLauncherCRevision *revisions;
  int32_t revision_count;
  const char *rom_note;
  int (*describe_rom)(void *user, const uint8_t *bytes, size_t size, char *text, int text_size);
  void *describe_rom_user;
  int32_t fast_forward_scale;  // 1..999, else 1
  int32_t fixed_rom;
  const char *artwork_dir;
  int32_t save_panel_option;
  int32_t linear_filter_row_hidden;
  const OvraneLauncherCCardService *card_service;
  int32_t vrr_allowed;
  int32_t render_pipeline_option;
  int32_t memory_cards_offered;
  const char *(*native_save_path)(void *user, const char *rom_path);
  void *native_save_path_user;
  // The size in bytes of the battery RAM behind that save (with the same
  // user data), 0 when the ROM has no battery RAM, or a value below 0 when
  // not known; a save is imported only at that size, and never for a ROM
  // without battery RAM.  Optional.
  long long (*native_save_size)(void *user, const char *rom_path);
  // Kept only when both are given.
  int (*load_image)(void *user, const char *path, void **data, size_t *size, char *error, int error_size);
  void (*release_image)(void *user, void *data);
  void *load_image_user;
  int32_t mouse_offered;
  int32_t guncon_offered;
  int32_t negcon_offered;
  int32_t automatic_quality_offered;
  int32_t record_replay_offered;
  const char *record_replay_tooltip;
  const char *cover_url_template;  // "{serial}" placeholder
  int32_t assist_bindings_fixed;
  int32_t screenshot_offered;
  int (*rom_accepted)(const char *path);
  int32_t mouse_binding_offered;
  int32_t display_refresh_hz;
  int32_t transfer_pak_offered;
  uint8_t player_port_mask;
  const OvraneLauncherCFixedController *fixed_controller;
  uint32_t fixed_assist_mask;
  // The ROM handed to the run as its cached ROM is built into the program
  // (in the in-game launcher: the game that runs; before play: the ROM the
  // start was asked for), and that text is its label, which names no file.
  // The launcher shows it by that label, reads it only through load_image,
  // never remembers it as a file, and lets it be played whatever its
  // verdict, as the start plays it.
  int32_t running_rom_builtin;
};

// ---------------------------------------------------------------------------
// OvraneLauncherCSettings: every user setting the launcher edits
// ---------------------------------------------------------------------------
struct OvraneLauncherCMouseSettings {
  int32_t source_option;
  float sensitivity;  // 0.01..0.5
  int32_t invert_x;
  int32_t invert_y;
  int32_t mapping[2];
  int32_t button;  // -1: none
};

struct OvraneLauncherCSettings {
  int32_t output_method;  // 0 "SDL", 1 "SDL-Software", 2 "OpenGL"
  int32_t window_scale;
  int32_t fullscreen;  // 0 windowed, 1 desktop, 2 mode change
  int32_t ignore_aspect_ratio;
  int32_t linear_filtering;
  int32_t widescreen;
  int32_t unused_0;
  int32_t enable_audio;
  int32_t audio_freq;  // Hz
  int32_t volume;      // 0..100
  int32_t player_source[8];  // 0 none, 1 keyboard, 2 gamepad, 3 mouse, 4 GunCon
  int32_t deadzone[8];       // percent
  int32_t skip_launcher;
  int32_t msu1_enabled;
  char msu1_dir[512];
  int32_t pad_mode[8];
  int32_t display_aspect;  // 0 4:3, 1 8:7, 2 1:1, or an aspect_labels index
  int32_t window_size_preset;
  int32_t renderer_index;
  int32_t supersampling;
  int32_t antialiasing;
  int32_t texture_filter;
  int32_t screen_kind;
  int32_t frame_interpolation;
  int32_t interpolation_fps;
  int32_t spu_hq;
  int32_t skip_fmv;
  int32_t turbo_loads;
  int32_t language;
  char bios_path[512];
  char memory_card_path[2][512];
  int32_t memory_card_inserted[2];
  char audio_device[128];
  char tpak_rom_path[4][512];
  char tpak_save_path[4][512];
  int32_t tpak_state[4];  // positive on, negative off, 0 automatic
  OvraneLauncherCMouseSettings mouse_settings;
  int32_t integer_scale;
  int32_t hd_pack;
  char hd_pack_dir[512];
  int32_t widescreen_cells;
  int32_t adaptive_view;
  char player_name[64];
  OvraneLauncherCNetplayMatch netplay_match;  // cleared when the user quits
  char gamepad_guid[8][40];
  float gyro_sensitivity;  // 0.25..4
  int32_t sharp_fractional;
  int32_t affine_smoothing;
  char solar_postal_code[16];
  char solar_country[8];
  int32_t solar_source;  // 0 live sunlight, 1 fixed level
  int32_t solar_level;   // 0..8
  int32_t solar_full_sun;  // W/m²
  int32_t display_layout;
  int32_t unused_1[2];
  int32_t multitap;
  int32_t multitap_analog;
  int32_t assist_enabled;
  int32_t player_keys[8][24];
  int32_t player_buttons[8][24];
  int32_t fast_forward_speed;
  int32_t assist_keys[16];
  int32_t assist_buttons[16];
  int32_t rewind_depth;     // 50, 100, 150 or 200
  int32_t rewind_interval;  // 1, 4, 8, 12, 15 or 30 frames
  char identity_name[64];
  char shader_path[512];  // "": none
  int32_t fmv_filter;     // 1..4
  int32_t vsync;          // 1 on, 2 off, 3 adaptive, 4 variable refresh
  int32_t rom_patch_enabled;
  char rom_patch_path[512];
  char rom_patch_source_path[512];
  char rom_patch_sha1[41];
  char rom_patch_crc32[9];
  int32_t rewind_enabled;
  int32_t selected_disc;  // 1-based
  int32_t virtual_stylus;
  int32_t frame_blend;
  int32_t run_ahead;  // 0..4 frames
  char renderer[64];
  int32_t pad_ref[8];  // SDL instance id + 1; 0 none
  int32_t scanlines;
  int32_t scanline_strength;  // percent
  int32_t netplay_preset;
  int32_t internal_resolution;
  int32_t zapper_mouse;  // 1 on, -1 off
  int32_t zapper_crosshair;
  int32_t render_thread;
  int32_t present_thread;
  int32_t frame_generation;
  int32_t controller_option;
  int32_t automatic_quality;
  int32_t record_replay;
};

// ---------------------------------------------------------------------------
// OvraneLauncherCHostControls: optional host panels and input sources
// ---------------------------------------------------------------------------
// One host folder of the host-system panel.
struct OvraneLauncherCHostFolder {
  const char *id;
  const char *label;
  char *path;  // the host's buffer
  int32_t path_size;
  int32_t disabled;
};

// Registered once, before the first run; the launcher keeps the pointer, so
// the record must outlive every run.
struct OvraneLauncherCHostControls {
  void *user;  // passed to every callback
  const char *system_title;
  const char *system_note;
  const char *controller_note;
  OvraneLauncherCHostFolder *system_entries;
  int32_t system_count;
  // A non-empty result is chosen as the game file.
  const char *(*system_entry_changed)(void *user, int index);
  void (*get_input_source)(void *user, void *source);  // first int32: kind 1, 2 or 3
  int (*set_input_source)(void *user, const void *source);
  int32_t xinput_mode;
  int32_t sound_row;
  int32_t hide_skip_launcher;
};

}  // extern "C"
