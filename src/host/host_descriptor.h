// SnesDesktopDescriptor: the one record through which a game tells the
// desktop host what it is and how it wants to be hosted.  The game defines
// one constant instance and hands it to didediroro_desktop_main, which keeps
// its address in g_game for the life of the process.
//
// Every field is optional except display_name and game_info; zero, null or
// an empty text means "the host's default" or "no hook".  Texts are UTF-8;
// the host keeps the pointers and never copies or frees them.  Hooks run on
// the main thread.
#pragma once

#include <cstdint>

#include "util/rom_identity.h"

struct RtlGameInfo;
struct OvraneLauncherCConfig;
struct OvraneLauncherCModProvider;
struct SnesReplayGame;
struct SnesHdFrame;
struct HiresComposeSources;  // host_renderer.h

// SnesRomRevision, a row of the game's table of known ROM revisions, is the
// identity check's (util/rom_identity.h).

// Handed to on_post_frame after every simulated frame.
struct HostFrameStats {
  uint32_t frame;             // simulated frames, counting from 1
  double seconds_since_start; // since the main loop began
  double frame_seconds;       // since this frame's step began
  int32_t audio_rate;         // output rate in Hz, 0 with audio off
};

struct SnesDesktopDescriptor {
  const char *display_name;    // required: titles, crash report, ROM messages
  const char *window_title;    // zero = "<display_name> (Recompiled)"
  const char *launcher_title;  // zero = "<display_name> — Launcher"
  const char *region;          // shown as "(%s)" after the name
  const char *rom_filename;    // expected ROM, looked up beside the executable, then the working directory
  const char *rom_sha256;      // expected SHA-256 of the image (no copier header), 64 digits; 64 zeros = unknown
  const char *rom_crc32;       // expected CRC-32, 8 digits; used only with a valid rom_sha256
  const char *game_id;         // mod catalog id; zero = no mod runtime
  const char *version;         // zero = "dev"
  const char *env_prefix;      // second prefix of HostGetenv; zero = none
  const char *sram_path;       // battery-save path handed to the launcher
  const char *default_config;  // config.ini text of a first start; zero = the host's own
  const RtlGameInfo *game_info;  // required: registered with RtlRegisterGame
  int32_t players;             // clamped to 2..8 for pad seats
  int32_t offers_widescreen;
  int32_t offers_msu1;
  double simulation_hz;        // not above 0 (or NaN) = 60.098811862
  int32_t native_width;        // below 1 = 256
  int32_t native_height;       // below 1 = 224
  int32_t widescreen_frame;    // the picture sits centred in a wider frame
  int32_t state_menu_defaults; // F7/F8 state-menu and rewind hotkeys
  int32_t offers_display_aspect;
  int32_t offers_shaders;
  void *(*create_spc_player)();  // its third pointer slot is a reset function
  OvraneLauncherCModProvider *(*create_mod_provider)();
  const SnesReplayGame *replay_session;  // zero = replay off
  SnesHdFrame *(*hd_frame_hook)();
  void (*on_config_loaded)();
  void (*on_rom_loaded)(const uint8_t *bytes, uint32_t size);
  void (*on_state_loaded)();
  void (*on_pre_frame)();
  void (*on_post_frame)(const HostFrameStats *stats);
  int (*allow_catch_up)();
  void (*adjust_native_size)(int drawable_width, int drawable_height, int *width, int *height);
  void (*on_pre_draw)(uint32_t frame);
  void (*on_post_draw)(const uint32_t *pixels, uint32_t frame);
  bool (*present_hook)(uint32_t *dst, int dst_pitch, const uint32_t *src, int width, int height,
                       float present_alpha);
  double (*presentation_hz)(double display_hz);
  int (*default_window_width)(int native_width);
  int (*default_window_height)();
  void (*adjust_viewport)(int native_width, int native_height, int output_width, int output_height,
                          int rect[4]);
  const char *const *aspect_labels;
  int32_t aspect_count;
  const char *aspect_row_label;  // zero = "Aspect ratio"
  const char *aspect_help;
  const char *const *accepted_sha1;
  int32_t accepted_sha1_count;
  int32_t offers_rewind;
  int32_t in_game_launcher;
  const char *launcher_gesture;  // zero = "Select+L3"
  void (*configure_launcher)(OvraneLauncherCConfig *config);
  void (*on_shutdown)();
  const SnesRomRevision *revisions;
  int32_t revision_count;        // below 0 counts as 0
  const char *rom_note;          // zero or empty = kHostDefaultRomNote
  int (*on_post_capture)(const uint32_t *pixels, uint32_t frame);
  int32_t state_menu_pad;
  bool (*compose_hires)(uint32_t *dst, int pitch, HiresComposeSources *sources, int width, int height,
                        float present_alpha);
  const char *const *action_labels;
  int32_t action_count;          // 1..3 used; anything else turns the actions off
};

// The note shown with ROM identity results when the game gives none.
extern const char kHostDefaultRomNote[];
// The launcher's ROM note when the game's digest is unknown.
extern const char kHostUnknownDigestNote[];

// The descriptor in use (null before didediroro_desktop_main stores it).
extern const SnesDesktopDescriptor *g_game;
