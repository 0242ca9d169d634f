// The online-play interface as the in-game features and the host see it.
//
// This build has no session layer: every query answers as if no online
// session existed, the actions do nothing, and the configuration record
// with its defaults and environment overrides is kept for a session layer
// to be put behind the same names.
#pragma once

#include <cstddef>
#include <cstdint>

struct SnesNetplayConfig {
  int32_t enabled;       // SNES_NETPLAY: set, not empty, not beginning with "0"
  int32_t local_slot;    // SNES_NET_SLOT
  int32_t slot_count;    // SNES_NET_SLOTS
  int32_t reserved0;
  int32_t reserved1;
  int32_t input_player;  // SNES_NET_INPUT_PLAYER
  int32_t input_delay;   // SNES_NET_DELAY, in frames
  int32_t rollback_prediction;  // SNES_RB_PREDICTION
  int32_t rollback_mode;        // SNES_NET_MODE: 1 "rollback"/"rb", 0 any other word
  uint32_t session_id;          // SNES_NET_SESSION_ID
  char bind_address[64];        // SNES_NET_BIND
  char peer_address[64];        // SNES_NET_PEER
  int32_t transport;            // SNES_NET_TRANSPORT: 1 "ice"/"ICE", 2 "lan"/"LAN"
  uint8_t reserved2[16];
};
static_assert(sizeof(SnesNetplayConfig) == 188);
static_assert(offsetof(SnesNetplayConfig, local_slot) == 4);
static_assert(offsetof(SnesNetplayConfig, slot_count) == 8);
static_assert(offsetof(SnesNetplayConfig, input_player) == 20);
static_assert(offsetof(SnesNetplayConfig, input_delay) == 24);
static_assert(offsetof(SnesNetplayConfig, rollback_prediction) == 28);
static_assert(offsetof(SnesNetplayConfig, rollback_mode) == 32);
static_assert(offsetof(SnesNetplayConfig, session_id) == 36);
static_assert(offsetof(SnesNetplayConfig, bind_address) == 40);
static_assert(offsetof(SnesNetplayConfig, peer_address) == 104);
static_assert(offsetof(SnesNetplayConfig, transport) == 168);
static_assert(offsetof(SnesNetplayConfig, reserved2) == 172);

// The whole record set to its defaults; null is ignored.
void snes_netplay_config_defaults(SnesNetplayConfig *config);
// The environment overrides in record order; unset or empty variables
// leave their field.  Null is ignored.
void snes_netplay_apply_env(SnesNetplayConfig *config);

// Queries with their fixed answers.
int snes_netplay_active();         // 0: callers act locally
int snes_netplay_is_running();     // 0
int snes_netplay_rollback_active();  // 0
int snes_netplay_quiesced();       // 0
int snes_netplay_draining();       // 0
const char *snes_netplay_transport_name();  // "none"
int snes_netplay_ice_failed();     // 0
int snes_netplay_local_slot();     // -1
int snes_netplay_is_spectator();   // 0
int snes_netplay_slot_count();     // 2
int snes_netplay_input_player();   // 0
uint32_t snes_netplay_sim_tick();  // 0
uint32_t snes_netplay_frames_finished();  // 0
int snes_netplay_start();          // -1: no session started
int snes_netplay_connect_timed_out();   // 0
int snes_netplay_needs_local_sample();  // 0
int snes_netplay_input_desync();   // 0
int snes_netplay_peer_disconnected();  // 0
int snes_netplay_poll_admit();     // 1
int snes_netplay_remote_lead();    // 0
int snes_netplay_input_delay();    // 2
uint32_t snes_netplay_published_inputs();  // 0
uint32_t snes_netplay_active_mask();  // 0
int snes_netplay_refusal();        // 0
int snes_netplay_is_host();        // 0
int snes_netplay_menu_open();      // 0: the shared menu may not open
int snes_netplay_menu_paused();    // 0
int snes_netplay_menu_ready();     // 0
int snes_netplay_menu_idle();      // 0
int snes_netplay_menu_save();      // 0: request not accepted
int snes_netplay_menu_load();      // 0
int snes_netplay_menu_close();     // 0
int snes_netplay_request_save();   // 0
int snes_netplay_request_load();   // 0
int snes_netplay_state_barrier();  // 0
int snes_netplay_return_to_lobby_requested();
extern int g_return_to_lobby_stub;  // the only state this layer keeps

// Actions that do nothing in this build.
void snes_netplay_set_profile_caps(uint32_t caps);
void snes_netplay_set_sync_byte_hooks(void *hooks);
void snes_netplay_shutdown();
void snes_netplay_connect_wait_reset();
void snes_netplay_stage_local(uint32_t input);
void snes_netplay_pump();
void snes_netplay_apply_host_sync();
void snes_netplay_finish_frame();
void snes_netplay_menu_cursor(int cursor);
void snes_netplay_diag_tick();
void snes_netplay_log_peer_disconnect();
void snes_netplay_note_slow_operation(const char *operation, double milliseconds);

void snes_netplay_request_return_to_lobby();
void snes_netplay_clear_return_to_lobby();
