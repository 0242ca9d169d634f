// Fixed answers of the online-play interface and its configuration record.
#include "features/netplay.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Set and cleared by the two functions at the end; the one piece of state behind the answers
// below.
int g_return_to_lobby_stub;

// Fields not assigned here stay 0 from the memset, among them enabled, local_slot,
// rollback_prediction and transport. Call it before snes_netplay_apply_env, which changes only the
// fields whose variables are set.
void snes_netplay_config_defaults(SnesNetplayConfig *config) {
  if (!config) return;
  memset(config, 0, sizeof *config);
  config->slot_count = 2;
  config->input_player = -1;
  config->input_delay = 2;
  config->rollback_mode = 1;
  config->session_id = 1;
  snprintf(config->bind_address, sizeof config->bind_address, "0.0.0.0:7777");
  snprintf(config->peer_address, sizeof config->peer_address, "127.0.0.1:7778");
}

// The variable's value when it is set and not empty, else null.
static const char *env_value(const char *name) {
  const char *v = getenv(name);
  return v && v[0] ? v : nullptr;
}

static void env_int(const char *name, int32_t *field) {
  // No range check is made, and text that does not start with a number stores 0 instead of keeping
  // the default.
  if (const char *v = env_value(name)) *field = int32_t(strtol(v, nullptr, 10));
}

static void env_text(const char *name, char *field, size_t capacity) {
  // A value longer than the field is cut to fit and still ends in a terminator.
  if (const char *v = env_value(name)) snprintf(field, capacity, "%s", v);
}

void snes_netplay_apply_env(SnesNetplayConfig *config) {
  if (!config) return;
  // Only the first character counts: "0" and "01" turn it off, while any other non-empty value,
  // even "no", turns it on.
  if (const char *v = env_value("SNES_NETPLAY")) config->enabled = v[0] != '0' ? 1 : 0;
  env_int("SNES_NET_SLOT", &config->local_slot);
  env_int("SNES_NET_SLOTS", &config->slot_count);
  env_int("SNES_NET_INPUT_PLAYER", &config->input_player);
  env_int("SNES_NET_DELAY", &config->input_delay);
  env_int("SNES_RB_PREDICTION", &config->rollback_prediction);
  // Any other non-empty value selects 0; an unset or empty variable keeps the mode already in the
  // record.
  if (const char *v = env_value("SNES_NET_MODE"))
    config->rollback_mode = strcmp(v, "rollback") == 0 || strcmp(v, "rb") == 0 ? 1 : 0;
  if (const char *v = env_value("SNES_NET_SESSION_ID")) config->session_id = uint32_t(strtoul(v, nullptr, 10));
  env_text("SNES_NET_BIND", config->bind_address, sizeof config->bind_address);
  env_text("SNES_NET_PEER", config->peer_address, sizeof config->peer_address);
  // Unlike the mode, an unknown name leaves the field as it was. Only the all-lower and all-upper
  // spellings match, so "Ice" changes nothing.
  if (const char *v = env_value("SNES_NET_TRANSPORT")) {
    if (strcmp(v, "ice") == 0 || strcmp(v, "ICE") == 0) config->transport = 1;
    else if (strcmp(v, "lan") == 0 || strcmp(v, "LAN") == 0) config->transport = 2;
  }
}

// These answers are constants that read neither the configuration record nor the environment, so
// enabling netplay in the record does not change them.
int snes_netplay_active() { return 0; }
int snes_netplay_is_running() { return 0; }
int snes_netplay_rollback_active() { return 0; }
int snes_netplay_quiesced() { return 0; }
int snes_netplay_draining() { return 0; }
const char *snes_netplay_transport_name() { return "none"; }
int snes_netplay_ice_failed() { return 0; }
// -1 stays distinct from slot 0, which is the record's default local_slot.
int snes_netplay_local_slot() { return -1; }
int snes_netplay_is_spectator() { return 0; }
// Equals the default slot_count but does not follow it: SNES_NET_SLOTS changes the record, not
// this answer. The same holds for the input delay of 2 below.
int snes_netplay_slot_count() { return 2; }
int snes_netplay_input_player() { return 0; }
uint32_t snes_netplay_sim_tick() { return 0; }
uint32_t snes_netplay_frames_finished() { return 0; }
int snes_netplay_start() { return -1; }
int snes_netplay_connect_timed_out() { return 0; }
int snes_netplay_needs_local_sample() { return 0; }
int snes_netplay_input_desync() { return 0; }
int snes_netplay_peer_disconnected() { return 0; }
// The one query here with a fixed answer of 1.
int snes_netplay_poll_admit() { return 1; }
int snes_netplay_remote_lead() { return 0; }
int snes_netplay_input_delay() { return 2; }
uint32_t snes_netplay_published_inputs() { return 0; }
uint32_t snes_netplay_active_mask() { return 0; }
int snes_netplay_refusal() { return 0; }
int snes_netplay_is_host() { return 0; }
int snes_netplay_menu_open() { return 0; }
int snes_netplay_menu_paused() { return 0; }
int snes_netplay_menu_ready() { return 0; }
int snes_netplay_menu_idle() { return 0; }
int snes_netplay_menu_save() { return 0; }
int snes_netplay_menu_load() { return 0; }
int snes_netplay_menu_close() { return 0; }
int snes_netplay_request_save() { return 0; }
int snes_netplay_request_load() { return 0; }
int snes_netplay_state_barrier() { return 0; }
// Reading does not consume the request; it stays 1 until the clear function runs.
int snes_netplay_return_to_lobby_requested() { return g_return_to_lobby_stub; }

// The operations from here to the slow-operation note have empty bodies: they keep none of their
// arguments, and shutdown does not clear a pending return to the lobby.
void snes_netplay_set_profile_caps(uint32_t) {}
void snes_netplay_set_sync_byte_hooks(void *) {}
void snes_netplay_shutdown() {}
void snes_netplay_connect_wait_reset() {}
void snes_netplay_stage_local(uint32_t) {}
void snes_netplay_pump() {}
void snes_netplay_apply_host_sync() {}
void snes_netplay_finish_frame() {}
void snes_netplay_menu_cursor(int) {}
void snes_netplay_diag_tick() {}
void snes_netplay_log_peer_disconnect() {}
void snes_netplay_note_slow_operation(const char *, double) {}

void snes_netplay_request_return_to_lobby() { g_return_to_lobby_stub = 1; }
void snes_netplay_clear_return_to_lobby() { g_return_to_lobby_stub = 0; }
