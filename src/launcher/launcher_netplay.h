// The lobby service's table of operations and the records it fills.  The
// launcher does no networking itself: every online-play screen reaches the
// service through OvraneLauncherCNetplayCallbacks, which the host hands over
// in the game descriptor.
//
// C layout on purpose (host and launcher may be built apart): slot 0 is the
// host's user data and slot N is at byte 8N; every operation takes the user
// data first.  A null slot means the feature is not offered.  Records passed
// by pointer are zeroed by the launcher before the call; an int result of 0
// means nothing was filled.  Texts are NUL-terminated within their fields.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

struct OvraneLauncherCSettings;

struct OvraneLauncherCNetplayLobby {
  char id[40];  // "lan:" + host:port names a LAN/Direct IP lobby
  char name[160];
  int32_t players;
  int32_t max_players;
  int32_t locked;      // a password is set
  int32_t latency_ms;  // below 0: unknown
  int32_t type;        // 1 VAD-Udur
  char country[4];
  int32_t spectators_allowed;
  int32_t spectator_seats;
  int32_t spectators;
  int32_t latency_estimated;
};

struct OvraneLauncherCNetplayMember {
  int32_t seat;  // -1: none
  char name[64];
  char account_id[40];  // empty for signed-out players
  int32_t ready;
  int32_t host;
  int32_t rtt_ms;  // below 0: unknown
  int32_t local;
  int32_t bios_known;
  int32_t has_scph_dump;
  int32_t uses_openbios;
  int32_t spectator;
  int32_t card_capable;
  int32_t has_card;
  int32_t card_offered;
  char country[4];
  int32_t mods_known;
  int32_t missing_mods;
  int32_t missing_files;
  char missing_files_list[248];  // "package/feature" entries joined by ';'
  uint8_t host_data[8];
};

// The negotiated match.  The launcher reads only the named fields and
// carries the rest whole into the settings block, which takes it to the game.
struct OvraneLauncherCNetplayMatch {
  int32_t active;
  int32_t local_seat;
  uint8_t host_data_a[132];
  uint32_t session_id;
  int32_t input_delay;  // frames
  uint8_t host_data_b[100];
};

struct OvraneLauncherCNetplayAddress {
  char address[64];
  char label[64];  // e.g. the network adapter's name
};

struct OvraneLauncherCNetplayChatLine {
  char author[64];
  char message_id[40];
  char author_account_id[40];
  char text[256];
  int32_t own;
  int32_t system;
  uint32_t sequence;  // changes when a new line arrives
};

struct OvraneLauncherCNetplayOnlinePlayer {
  char name[64];
  char account_id[40];
  char country[4];
  char lobby_name[64];
  int32_t in_lobby;
  int32_t hosting;
  int32_t local;
};

struct OvraneLauncherCNetplayQueue {
  char id[48];
  char label[64];  // the id is shown when empty
  char description[128];
  char release_text[52];
};

struct OvraneLauncherCNetplayOffer {
  char opponent[64];
  char handle[64];
  char country[4];
  char queue_name[64];
  int32_t latency_ms;  // below 0: unknown
  int32_t seconds_left;
};

struct OvraneLauncherCNetplayLobbyMod {
  char package_id[96];
  char version[32];
  char name[64];
  int32_t installed;
  char unavailable_reason[96];
  int32_t built_in;
  uint8_t host_data[4];
  char host_runs[192];    // lines separated by LF
  char feature_ids[192];  // joined by ','
};

// A slot the launcher never calls; kept so the numbering stays fixed.
typedef void (*OvraneLauncherCNetplayUnused)(void);

// 125 pointer-sized slots; the trailing number is the slot.
struct OvraneLauncherCNetplayCallbacks {
  void *user;                                                                  // 0
  const char *(*lobby_url)(void *user);                                        // 1
  void (*set_lobby_url)(void *user, const char *url);                          // 2
  int (*connect)(void *user);                                                  // 3
  int (*connected)(void *user);                                                // 4
  void (*poll)(void *user);                                                    // 5
  void (*set_name)(void *user, const char *name);                              // 6
  const char *(*saved_name)(void *user);                                       // 7
  void (*refresh_lobbies)(void *user);                                         // 8
  int (*lobby_count)(void *user);                                              // 9
  int (*lobby_get)(void *user, int index, OvraneLauncherCNetplayLobby *row);   // 10
  int (*local_ip)(void *user, char *buffer, int size);                         // 11
  int (*public_ip)(void *user, char *buffer, int size);                        // 12
  int (*create_lobby)(void *user, const char *name, const char *endpoint, const char *password,
                      const OvraneLauncherCSettings *settings, int lan, int max_players);  // 13
  int (*join_lobby)(void *user, const char *lobby_id, const char *password, const char *bind_endpoint);  // 14
  void (*leave_lobby)(void *user, int zero);                                   // 15
  int (*in_room)(void *user);                                                  // 16
  int (*is_host)(void *user);                                                  // 17
  int (*member_count)(void *user);                                             // 18
  int (*member_get)(void *user, int index, OvraneLauncherCNetplayMember *row);  // 19
  int (*move_member)(void *user, int from_seat, int to_seat);                  // 20
  OvraneLauncherCNetplayUnused slot21, slot22;                                 // 21-22
  void (*set_mods_ready)(void *user, int ready);                               // 23
  int (*start_match)(void *user, const OvraneLauncherCSettings *settings);     // 24
  int (*launch_pending)(void *user);                                           // 25
  void (*ack_launch)(void *user);                                              // 26
  int (*match_get)(void *user, OvraneLauncherCNetplayMatch *match);            // 27
  int (*local_address)(void *user, int index, OvraneLauncherCNetplayAddress *row);  // 28
  void (*kick)(void *user, int seat);                                          // 29
  const char *(*last_error)(void *user);                                       // 30
  void (*clear_error)(void *user);                                             // 31
  int (*input_delay)(void *user);                                              // 32
  void (*set_input_delay)(void *user, int frames);                             // 33
  int (*room_setting_a)(void *user);                                           // 34: read on sync, unused
  OvraneLauncherCNetplayUnused slot35;                                         // 35
  int (*room_max_players)(void *user);                                         // 36
  int (*room_setting_b)(void *user);                                           // 37: read on sync, unused
  OvraneLauncherCNetplayUnused slot38;                                         // 38
  int (*rollback)(void *user);                                                 // 39
  void (*set_rollback)(void *user, int on);                                    // 40
  int (*input_prediction)(void *user);                                         // 41
  void (*set_input_prediction)(void *user, int frames);                        // 42
  int (*multitap_analog)(void *user);                                          // 43
  void (*set_multitap_analog)(void *user, int on);                             // 44
  int (*connecting)(void *user);                                               // 45
  OvraneLauncherCNetplayUnused slot46, slot47, slot48, slot49;                 // 46-49
  void (*cancel_downloads)(void *user);                                        // 50
  int (*download_progress)(void *user);                                        // 51
  int (*transfer_error)(void *user, char *buffer, int size);                   // 52
  int (*lobby_types_offered)(void *user);                                      // 53
  int (*lobby_type)(void *user);                                               // 54
  void (*set_lobby_type)(void *user, int type);                                // 55
  void (*lobby_mods_changed)(void *user);                                      // 56
  int (*lobby_mod_count)(void *user);                                          // 57
  int (*lobby_mod_get)(void *user, int index, OvraneLauncherCNetplayLobbyMod *row);  // 58
  int (*lobby_missing_mod_count)(void *user);                                  // 59
  int (*download_all)(void *user);                                             // 60
  int (*downloads_available)(void *user);                                      // 61
  int (*download_mod)(void *user, int index);                                  // 62
  int (*mod_download_progress)(void *user, int index);                         // 63
  int (*request_seat)(void *user, int seat);                                   // 64
  int (*request_swap)(void *user, int seat);                                   // 65
  int (*swap_request_get)(void *user, char *name, int size, int *seat);        // 66
  void (*swap_respond)(void *user, int accept);                                // 67
  int (*swap_status)(void *user);                                              // 68
  void (*clear_swap_status)(void *user);                                       // 69
  int (*spectators_allowed)(void *user);                                       // 70
  void (*set_spectators_allowed)(void *user, int on);                          // 71
  int (*spectators_enabled)(void *user);                                       // 72
  int (*spectator_slots)(void *user);                                          // 73
  OvraneLauncherCNetplayUnused slot74, slot75;                                 // 74-75
  int (*first_spectator_seat)(void *user, int zero);                           // 76
  void (*set_local_card)(void *user, int card_state, int offer);               // 77
  int (*guest_cards_allowed)(void *user);                                      // 78
  void (*set_guest_cards)(void *user, int on, int zero);                       // 79
  int (*room_chat_send)(void *user, const char *text);                         // 80
  int (*room_chat_count)(void *user);                                          // 81
  int (*room_chat_get)(void *user, int index, OvraneLauncherCNetplayChatLine *row);  // 82
  int (*host_may_spectate)(void *user);                                        // 83
  int (*players_online_count)(void *user);                                     // 84
  int (*players_online_get)(void *user, int index, OvraneLauncherCNetplayOnlinePlayer *row);  // 85
  int (*server_chat_send)(void *user, const char *text);                       // 86
  int (*server_chat_count)(void *user);                                        // 87
  int (*server_chat_get)(void *user, int index, OvraneLauncherCNetplayChatLine *row);  // 88
  int (*name_rejected)(void *user, const char *name);                          // 89
  int (*signin_available)(void *user);                                         // 90
  int (*begin_signin)(void *user);                                             // 91
  int (*signin_state)(void *user);                                             // 92: 0 out, 1 waiting, 2 in, 3 failed
  const char *(*account_name)(void *user);                                     // 93
  const char *(*account_handle)(void *user);                                   // 94
  const char *(*signin_error)(void *user);                                     // 95
  void (*sign_out)(void *user);                                                // 96
  int (*set_display_name)(void *user, const char *name);                       // 97
  int (*report)(void *user, const char *const *message_ids, int count, const char *reason_code,
                const char *note);                                             // 98
  void (*push_blocks)(void *user, const char *account_ids);                    // 99
  void (*set_list_source)(void *user, int source);                             // 100: 1 LAN, 2 server
  int (*automatch_available)(void *user);                                      // 101
  int (*queue_count)(void *user);                                              // 102
  int (*queue_get)(void *user, int index, OvraneLauncherCNetplayQueue *row);   // 103
  int (*join_queue)(void *user, const char *queue_id);                         // 104
  void (*leave_queue)(void *user);                                             // 105
  int (*automatch_state)(void *user);                                          // 106
  int (*queue_seconds)(void *user);                                            // 107
  int (*queue_waiting)(void *user);                                            // 108
  int (*offer_get)(void *user, OvraneLauncherCNetplayOffer *row);              // 109
  void (*offer_respond)(void *user, int accept);                               // 110
  const char *(*matchmaking_error)(void *user);                                // 111
  int (*connection_type_count)(void *user);                                    // 112
  const char *(*connection_type_get)(void *user, int index, int *id);          // 113
  int (*connection_type)(void *user);                                          // 114
  void (*set_connection_type)(void *user, int id);                             // 115
  int (*max_players)(void *user, int lan);                                     // 116
  int (*set_max_players)(void *user, int count);                               // 117
  int (*accept_launch_record)(void *user, const char *record, char *error, int size);  // 118
  OvraneLauncherCNetplayUnused slot119;                                        // 119
  void (*first_visit_a)(void *user, int one);                                  // 120
  int (*relay_info)(void *user, char *buffer, int size);                       // 121
  void (*set_local_ready)(void *user, int ready);                              // 122
  int (*relay_variant)(void *user, int zero);                                  // 123
  void (*first_visit_b)(void *user, int one);                                  // 124
};

}  // extern "C"
