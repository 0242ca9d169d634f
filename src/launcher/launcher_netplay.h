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

// Fixes the binary contract for online play: fixed-size records, one table of function pointers,
// and compile-time checks that pin both to exact bytes. Lists are pulled by the launcher, as a
// count call and then indexed get calls that each fill one record the caller owns; choices and
// commands go the other way through the set, join, start and respond operations. A changed field
// or slot therefore involves three places: its declaration, its slot number if it has one, and its
// assertion at the bottom. The settings block passes through by pointer only, so a forward
// declaration is enough and its layout is not part of this header.
struct OvraneLauncherCSettings;

// The text fields are multiples of four bytes and the rest are 4-byte integers, so the compiler
// adds no padding: 40 + 160 for the texts, then ten 4-byte fields, gives 240. A text length that
// is not a multiple of four would bring hidden padding into the contract.
struct OvraneLauncherCNetplayLobby {
  // Holds 39 characters and the NUL. The "lan:" prefix takes four of them, which leaves 35 for
  // host, colon and port together.
  char id[40];  // "lan:" + host:port names a LAN/Direct IP lobby
  char name[160];
  int32_t players;
  int32_t max_players;
  int32_t locked;      // a password is set
  // The zeroed record reads as a known latency of 0 ms, not as unknown, so a filler without a
  // measurement has to write a negative number itself.
  int32_t latency_ms;  // below 0: unknown
  int32_t type;        // 1 VAD-Udur
  // Room for three characters and the NUL; the four bytes also keep the integer after it aligned
  // without padding.
  char country[4];
  int32_t spectators_allowed;
  int32_t spectator_seats;
  int32_t spectators;
  int32_t latency_estimated;
};

// Flags are int32_t rather than bool so that both sides agree on their width whatever compiler
// built them. The field sizes add up to 424 bytes with no gaps.
struct OvraneLauncherCNetplayMember {
  // Zeroing the record leaves seat 0 here, which is not the "none" value, so a member without a
  // seat needs -1 written explicitly.
  int32_t seat;  // -1: none
  char name[64];
  // Has the same 40 bytes as the account ids in the chat line and online player records, so an id
  // that fits one fits the others and can be compared as text.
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
  // All entries share 247 characters, separators included: "a/b;c/d" is two entries in seven
  // characters. The length also places host_data at 168 + 248 = 416.
  char missing_files_list[248];  // "package/feature" entries joined by ';'
  // Opaque bytes with no meaning given on this side. They still count towards the size of 424, so
  // they cannot be dropped as unread.
  uint8_t host_data[8];
};

// The negotiated match.  The launcher reads only the named fields and
// carries the rest whole into the settings block, which takes it to the game.
struct OvraneLauncherCNetplayMatch {
  int32_t active;
  int32_t local_seat;
  // Opaque to the launcher, but part of what the game receives: copying only the named fields
  // would lose it. Its 132 bytes start at 8 and end at 140, a multiple of four, so session_id
  // follows without padding.
  uint8_t host_data_a[132];
  uint32_t session_id;
  int32_t input_delay;  // frames
  // The second opaque span, from byte 148 to the end of the record at 248. As with the first one,
  // only a copy of the whole structure carries it along.
  uint8_t host_data_b[100];
};

// Two texts of 64 bytes each, 128 in all; each holds up to 63 characters and its NUL.
struct OvraneLauncherCNetplayAddress {
  char address[64];
  char label[64];  // e.g. the network adapter's name
};

// One layout serves both chats: room_chat_get and server_chat_get fill the same record, so a
// change made for one changes the other.
struct OvraneLauncherCNetplayChatLine {
  char author[64];
  // Text of up to 39 characters; report takes message ids as texts too, in an array.
  char message_id[40];
  char author_account_id[40];
  char text[256];
  int32_t own;
  int32_t system;
  // Test it for being different, not for being greater: the promise is only that it changes, and
  // an unsigned counter wraps from 4294967295 to 0.
  uint32_t sequence;  // changes when a new line arrives
};

// Three texts and a country code take 172 bytes, then three flags bring the record to 184.
struct OvraneLauncherCNetplayOnlinePlayer {
  char name[64];
  char account_id[40];
  char country[4];
  // Holds 63 characters where the lobby record's own name holds 159, so a long lobby name cannot
  // appear here in full and the two texts are no reliable way to match a player to a lobby row.
  char lobby_name[64];
  int32_t in_lobby;
  int32_t hosting;
  int32_t local;
};

// Text only, 48 + 64 + 128 + 52 = 292 bytes, so it has no alignment needs of its own.
struct OvraneLauncherCNetplayQueue {
  // The key of the queue, in the form join_queue takes; label is for display and may be empty, so
  // it cannot stand in for the id.
  char id[48];
  char label[64];  // the id is shown when empty
  char description[128];
  char release_text[52];
};

// Describes a single pending offer, not a list row: offer_get takes no index, and offer_respond
// names no offer.
struct OvraneLauncherCNetplayOffer {
  char opponent[64];
  char handle[64];
  char country[4];
  char queue_name[64];
  // As in the lobby record, zeroed memory means 0 ms here, so unknown has to be written as a
  // negative number.
  int32_t latency_ms;  // below 0: unknown
  int32_t seconds_left;
};

// The largest of the records at 684 bytes. Its two joined lists at the end each have a fixed 192
// bytes, so their entries compete for 191 characters.
struct OvraneLauncherCNetplayLobbyMod {
  char package_id[96];
  char version[32];
  char name[64];
  int32_t installed;
  char unavailable_reason[96];
  int32_t built_in;
  // Four opaque bytes that keep host_runs at byte 300; removing them would shift both lists after
  // them.
  uint8_t host_data[4];
  char host_runs[192];    // lines separated by LF
  char feature_ids[192];  // joined by ','
};

// A slot the launcher never calls; kept so the numbering stays fixed.
typedef void (*OvraneLauncherCNetplayUnused)(void);

// 125 pointer-sized slots; the trailing number is the slot.
struct OvraneLauncherCNetplayCallbacks {
  // The only slot that is data rather than a function. The launcher has no type for what it points
  // to and can only hand it back.
  void *user;                                                                  // 0
  // Returns text without a caller's buffer, and the table has no operation to release it, so the
  // storage stays the host's.
  const char *(*lobby_url)(void *user);                                        // 1
  void (*set_lobby_url)(void *user, const char *url);                          // 2
  int (*connect)(void *user);                                                  // 3
  int (*connected)(void *user);                                                // 4
  void (*poll)(void *user);                                                    // 5
  void (*set_name)(void *user, const char *name);                              // 6
  const char *(*saved_name)(void *user);                                       // 7
  void (*refresh_lobbies)(void *user);                                         // 8
  int (*lobby_count)(void *user);                                              // 9
  // The list may change between lobby_count and this call, so the result has to be tested before
  // the row is used: on 0 the row is still all zeros.
  int (*lobby_get)(void *user, int index, OvraneLauncherCNetplayLobby *row);   // 10
  // Unlike the records, a text buffer has no fixed size in the contract, so size is the only bound
  // the host has; it must be the real capacity, NUL included.
  int (*local_ip)(void *user, char *buffer, int size);                         // 11
  int (*public_ip)(void *user, char *buffer, int size);                        // 12
  int (*create_lobby)(void *user, const char *name, const char *endpoint, const char *password,
                      const OvraneLauncherCSettings *settings, int lan, int max_players);  // 13
  int (*join_lobby)(void *user, const char *lobby_id, const char *password, const char *bind_endpoint);  // 14
  // The second parameter is named after the value to pass, as in slots 76, 79 and 123. Dropping it
  // would change the call while every layout check below still passed.
  void (*leave_lobby)(void *user, int zero);                                   // 15
  int (*in_room)(void *user);                                                  // 16
  int (*is_host)(void *user);                                                  // 17
  int (*member_count)(void *user);                                             // 18
  int (*member_get)(void *user, int index, OvraneLauncherCNetplayMember *row);  // 19
  int (*move_member)(void *user, int from_seat, int to_seat);                  // 20
  // Two pointers in one declaration, at bytes 168 and 176. Without them set_mods_ready would slide
  // from 184 to 168 and every later slot would move with it. Their type takes no arguments, so an
  // accidental call that passes the user data does not compile.
  OvraneLauncherCNetplayUnused slot21, slot22;                                 // 21-22
  void (*set_mods_ready)(void *user, int ready);                               // 23
  int (*start_match)(void *user, const OvraneLauncherCSettings *settings);     // 24
  int (*launch_pending)(void *user);                                           // 25
  void (*ack_launch)(void *user);                                              // 26
  // Fills one record, hence no index. On a result of 0 the zeroed record remains, so its active
  // field reads 0 too.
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
  // Four placeholders covering bytes 368 to 399, which puts cancel_downloads at 400.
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
  // Has two outputs, the name buffer and the seat, and size bounds only the name. On a result of 0
  // neither was filled, so seat must not be read.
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
  // The ids come as an array of text pointers whose length is count; the array needs no null entry
  // at its end. Both const qualifiers keep the host from altering the array or the texts.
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
  // Test the result before reading the row: an unfilled one shows a latency of 0 ms and 0 seconds
  // left, which look like real values.
  int (*offer_get)(void *user, OvraneLauncherCNetplayOffer *row);              // 109
  void (*offer_respond)(void *user, int accept);                               // 110
  const char *(*matchmaking_error)(void *user);                                // 111
  int (*connection_type_count)(void *user);                                    // 112
  // Gives two results, the text as return value and the id through the pointer. Index and id are
  // separate numbers: row 2 may carry id 7, and it is the 7 that set_connection_type takes and
  // connection_type is compared with.
  const char *(*connection_type_get)(void *user, int index, int *id);          // 113
  int (*connection_type)(void *user);                                          // 114
  void (*set_connection_type)(void *user, int id);                             // 115
  int (*max_players)(void *user, int lan);                                     // 116
  int (*set_max_players)(void *user, int count);                               // 117
  // The size belongs to error, not to record: record is read-only input that ends at its NUL, and
  // error is the buffer to be written.
  int (*accept_launch_record)(void *user, const char *record, char *error, int size);  // 118
  OvraneLauncherCNetplayUnused slot119;                                        // 119
  // The parameter is named after the value to pass, here 1, and the same holds for slot 124.
  void (*first_visit_a)(void *user, int one);                                  // 120
  int (*relay_info)(void *user, char *buffer, int size);                       // 121
  void (*set_local_ready)(void *user, int ready);                              // 122
  int (*relay_variant)(void *user, int zero);                                  // 123
  void (*first_visit_b)(void *user, int one);                                  // 124
};

}  // extern "C"

// The layout is the contract with hosts built apart from the launcher, so a
// slot or field that moves must stop the build rather than call the wrong
// function or read the wrong bytes at run time.
static_assert(sizeof(void *) == 8, "the netplay table puts slot N at byte 8N");
// Compares the byte position only, for example lobby_get at 8 * 10 = 80. Return and parameter
// types are not compared, so a changed signature has to be matched on the host's side by hand. The
// use supplies the closing semicolon.
#define OVRANE_NP_SLOT(name, n) \
  static_assert(offsetof(OvraneLauncherCNetplayCallbacks, name) == 8 * (n), "netplay slot " #n " moved")
// Checks size as well as position because alignment can hide a change: with name cut from 160 to
// 158 bytes, players would still be aligned to byte 200 and only the size test would fail. The
// record name is pasted onto the common prefix, so uses give just "Lobby" or "Member".
#define OVRANE_NP_FIELD(rec, field, at, bytes)                                            \
  static_assert(offsetof(OvraneLauncherCNetplay##rec, field) == (at) &&                    \
                    sizeof(OvraneLauncherCNetplay##rec::field) == (bytes),                 \
                "OvraneLauncherCNetplay" #rec "::" #field " moved or changed size")
// Catches what the field checks cannot see, a field added at the end. The size matters because one
// side provides the memory and the other fills it: a host with a longer record would write past
// the launcher's.
#define OVRANE_NP_SIZE(rec, bytes) \
  static_assert(sizeof(OvraneLauncherCNetplay##rec) == (bytes), "OvraneLauncherCNetplay" #rec " changed size")
// Every slot is listed, placeholders included. The total size alone would not notice a swap:
// rollback and input_prediction have the same signature, so exchanging them would still compile at
// each call, and only their checks at bytes 312 and 328 would fail.
OVRANE_NP_SLOT(user, 0); OVRANE_NP_SLOT(lobby_url, 1); OVRANE_NP_SLOT(set_lobby_url, 2);
OVRANE_NP_SLOT(connect, 3); OVRANE_NP_SLOT(connected, 4); OVRANE_NP_SLOT(poll, 5);
OVRANE_NP_SLOT(set_name, 6); OVRANE_NP_SLOT(saved_name, 7); OVRANE_NP_SLOT(refresh_lobbies, 8);
OVRANE_NP_SLOT(lobby_count, 9); OVRANE_NP_SLOT(lobby_get, 10); OVRANE_NP_SLOT(local_ip, 11);
OVRANE_NP_SLOT(public_ip, 12); OVRANE_NP_SLOT(create_lobby, 13); OVRANE_NP_SLOT(join_lobby, 14);
OVRANE_NP_SLOT(leave_lobby, 15); OVRANE_NP_SLOT(in_room, 16); OVRANE_NP_SLOT(is_host, 17);
OVRANE_NP_SLOT(member_count, 18); OVRANE_NP_SLOT(member_get, 19); OVRANE_NP_SLOT(move_member, 20);
OVRANE_NP_SLOT(slot21, 21); OVRANE_NP_SLOT(slot22, 22); OVRANE_NP_SLOT(set_mods_ready, 23);
OVRANE_NP_SLOT(start_match, 24); OVRANE_NP_SLOT(launch_pending, 25); OVRANE_NP_SLOT(ack_launch, 26);
OVRANE_NP_SLOT(match_get, 27); OVRANE_NP_SLOT(local_address, 28); OVRANE_NP_SLOT(kick, 29);
OVRANE_NP_SLOT(last_error, 30); OVRANE_NP_SLOT(clear_error, 31); OVRANE_NP_SLOT(input_delay, 32);
OVRANE_NP_SLOT(set_input_delay, 33); OVRANE_NP_SLOT(room_setting_a, 34); OVRANE_NP_SLOT(slot35, 35);
OVRANE_NP_SLOT(room_max_players, 36); OVRANE_NP_SLOT(room_setting_b, 37); OVRANE_NP_SLOT(slot38, 38);
OVRANE_NP_SLOT(rollback, 39); OVRANE_NP_SLOT(set_rollback, 40); OVRANE_NP_SLOT(input_prediction, 41);
OVRANE_NP_SLOT(set_input_prediction, 42); OVRANE_NP_SLOT(multitap_analog, 43);
OVRANE_NP_SLOT(set_multitap_analog, 44); OVRANE_NP_SLOT(connecting, 45); OVRANE_NP_SLOT(slot46, 46);
OVRANE_NP_SLOT(slot47, 47); OVRANE_NP_SLOT(slot48, 48); OVRANE_NP_SLOT(slot49, 49);
OVRANE_NP_SLOT(cancel_downloads, 50); OVRANE_NP_SLOT(download_progress, 51);
OVRANE_NP_SLOT(transfer_error, 52); OVRANE_NP_SLOT(lobby_types_offered, 53); OVRANE_NP_SLOT(lobby_type, 54);
OVRANE_NP_SLOT(set_lobby_type, 55); OVRANE_NP_SLOT(lobby_mods_changed, 56);
OVRANE_NP_SLOT(lobby_mod_count, 57); OVRANE_NP_SLOT(lobby_mod_get, 58);
OVRANE_NP_SLOT(lobby_missing_mod_count, 59); OVRANE_NP_SLOT(download_all, 60);
OVRANE_NP_SLOT(downloads_available, 61); OVRANE_NP_SLOT(download_mod, 62);
OVRANE_NP_SLOT(mod_download_progress, 63); OVRANE_NP_SLOT(request_seat, 64);
OVRANE_NP_SLOT(request_swap, 65); OVRANE_NP_SLOT(swap_request_get, 66); OVRANE_NP_SLOT(swap_respond, 67);
OVRANE_NP_SLOT(swap_status, 68); OVRANE_NP_SLOT(clear_swap_status, 69);
OVRANE_NP_SLOT(spectators_allowed, 70); OVRANE_NP_SLOT(set_spectators_allowed, 71);
OVRANE_NP_SLOT(spectators_enabled, 72); OVRANE_NP_SLOT(spectator_slots, 73); OVRANE_NP_SLOT(slot74, 74);
OVRANE_NP_SLOT(slot75, 75); OVRANE_NP_SLOT(first_spectator_seat, 76); OVRANE_NP_SLOT(set_local_card, 77);
OVRANE_NP_SLOT(guest_cards_allowed, 78); OVRANE_NP_SLOT(set_guest_cards, 79);
OVRANE_NP_SLOT(room_chat_send, 80); OVRANE_NP_SLOT(room_chat_count, 81); OVRANE_NP_SLOT(room_chat_get, 82);
OVRANE_NP_SLOT(host_may_spectate, 83); OVRANE_NP_SLOT(players_online_count, 84);
OVRANE_NP_SLOT(players_online_get, 85); OVRANE_NP_SLOT(server_chat_send, 86);
OVRANE_NP_SLOT(server_chat_count, 87); OVRANE_NP_SLOT(server_chat_get, 88);
OVRANE_NP_SLOT(name_rejected, 89); OVRANE_NP_SLOT(signin_available, 90); OVRANE_NP_SLOT(begin_signin, 91);
OVRANE_NP_SLOT(signin_state, 92); OVRANE_NP_SLOT(account_name, 93); OVRANE_NP_SLOT(account_handle, 94);
OVRANE_NP_SLOT(signin_error, 95); OVRANE_NP_SLOT(sign_out, 96); OVRANE_NP_SLOT(set_display_name, 97);
OVRANE_NP_SLOT(report, 98); OVRANE_NP_SLOT(push_blocks, 99); OVRANE_NP_SLOT(set_list_source, 100);
OVRANE_NP_SLOT(automatch_available, 101); OVRANE_NP_SLOT(queue_count, 102); OVRANE_NP_SLOT(queue_get, 103);
OVRANE_NP_SLOT(join_queue, 104); OVRANE_NP_SLOT(leave_queue, 105); OVRANE_NP_SLOT(automatch_state, 106);
OVRANE_NP_SLOT(queue_seconds, 107); OVRANE_NP_SLOT(queue_waiting, 108); OVRANE_NP_SLOT(offer_get, 109);
OVRANE_NP_SLOT(offer_respond, 110); OVRANE_NP_SLOT(matchmaking_error, 111);
OVRANE_NP_SLOT(connection_type_count, 112); OVRANE_NP_SLOT(connection_type_get, 113);
OVRANE_NP_SLOT(connection_type, 114); OVRANE_NP_SLOT(set_connection_type, 115);
OVRANE_NP_SLOT(max_players, 116); OVRANE_NP_SLOT(set_max_players, 117);
OVRANE_NP_SLOT(accept_launch_record, 118); OVRANE_NP_SLOT(slot119, 119); OVRANE_NP_SLOT(first_visit_a, 120);
OVRANE_NP_SLOT(relay_info, 121); OVRANE_NP_SLOT(set_local_ready, 122); OVRANE_NP_SLOT(relay_variant, 123);
OVRANE_NP_SLOT(first_visit_b, 124);
// In each group a field's position plus its size gives the next position, 0 + 40 = 40 and 40 + 160
// = 200, which shows there are no gaps. A deliberate change of one length means new positions for
// all fields after it.
OVRANE_NP_FIELD(Lobby, id, 0, 40); OVRANE_NP_FIELD(Lobby, name, 40, 160);
OVRANE_NP_FIELD(Lobby, players, 200, 4); OVRANE_NP_FIELD(Lobby, max_players, 204, 4);
OVRANE_NP_FIELD(Lobby, locked, 208, 4); OVRANE_NP_FIELD(Lobby, latency_ms, 212, 4);
OVRANE_NP_FIELD(Lobby, type, 216, 4); OVRANE_NP_FIELD(Lobby, country, 220, 4);
OVRANE_NP_FIELD(Lobby, spectators_allowed, 224, 4); OVRANE_NP_FIELD(Lobby, spectator_seats, 228, 4);
OVRANE_NP_FIELD(Lobby, spectators, 232, 4); OVRANE_NP_FIELD(Lobby, latency_estimated, 236, 4);
// The last field ends at 236 + 4 = 240, the whole size, so there is no padding at the end either.
OVRANE_NP_SIZE(Lobby, 240);
OVRANE_NP_FIELD(Member, seat, 0, 4); OVRANE_NP_FIELD(Member, name, 4, 64);
OVRANE_NP_FIELD(Member, account_id, 68, 40); OVRANE_NP_FIELD(Member, ready, 108, 4);
OVRANE_NP_FIELD(Member, host, 112, 4); OVRANE_NP_FIELD(Member, rtt_ms, 116, 4);
OVRANE_NP_FIELD(Member, local, 120, 4); OVRANE_NP_FIELD(Member, bios_known, 124, 4);
OVRANE_NP_FIELD(Member, has_scph_dump, 128, 4); OVRANE_NP_FIELD(Member, uses_openbios, 132, 4);
OVRANE_NP_FIELD(Member, spectator, 136, 4); OVRANE_NP_FIELD(Member, card_capable, 140, 4);
OVRANE_NP_FIELD(Member, has_card, 144, 4); OVRANE_NP_FIELD(Member, card_offered, 148, 4);
OVRANE_NP_FIELD(Member, country, 152, 4); OVRANE_NP_FIELD(Member, mods_known, 156, 4);
OVRANE_NP_FIELD(Member, missing_mods, 160, 4); OVRANE_NP_FIELD(Member, missing_files, 164, 4);
OVRANE_NP_FIELD(Member, missing_files_list, 168, 248); OVRANE_NP_FIELD(Member, host_data, 416, 8);
OVRANE_NP_SIZE(Member, 424);
OVRANE_NP_FIELD(Match, active, 0, 4); OVRANE_NP_FIELD(Match, local_seat, 4, 4);
// The opaque spans are pinned like named fields, since the launcher reads session_id and
// input_delay from between them.
OVRANE_NP_FIELD(Match, host_data_a, 8, 132); OVRANE_NP_FIELD(Match, session_id, 140, 4);
OVRANE_NP_FIELD(Match, input_delay, 144, 4); OVRANE_NP_FIELD(Match, host_data_b, 148, 100);
OVRANE_NP_SIZE(Match, 248);
OVRANE_NP_FIELD(Address, address, 0, 64); OVRANE_NP_FIELD(Address, label, 64, 64);
OVRANE_NP_SIZE(Address, 128);
OVRANE_NP_FIELD(ChatLine, author, 0, 64); OVRANE_NP_FIELD(ChatLine, message_id, 64, 40);
OVRANE_NP_FIELD(ChatLine, author_account_id, 104, 40); OVRANE_NP_FIELD(ChatLine, text, 144, 256);
OVRANE_NP_FIELD(ChatLine, own, 400, 4); OVRANE_NP_FIELD(ChatLine, system, 404, 4);
OVRANE_NP_FIELD(ChatLine, sequence, 408, 4);
OVRANE_NP_SIZE(ChatLine, 412);
OVRANE_NP_FIELD(OnlinePlayer, name, 0, 64); OVRANE_NP_FIELD(OnlinePlayer, account_id, 64, 40);
OVRANE_NP_FIELD(OnlinePlayer, country, 104, 4); OVRANE_NP_FIELD(OnlinePlayer, lobby_name, 108, 64);
OVRANE_NP_FIELD(OnlinePlayer, in_lobby, 172, 4); OVRANE_NP_FIELD(OnlinePlayer, hosting, 176, 4);
OVRANE_NP_FIELD(OnlinePlayer, local, 180, 4);
OVRANE_NP_SIZE(OnlinePlayer, 184);
OVRANE_NP_FIELD(Queue, id, 0, 48); OVRANE_NP_FIELD(Queue, label, 48, 64);
OVRANE_NP_FIELD(Queue, description, 112, 128); OVRANE_NP_FIELD(Queue, release_text, 240, 52);
// 292 is a multiple of four but not of eight. That holds while no record has an 8-byte member; a
// pointer or int64_t would raise the alignment to eight and add padding.
OVRANE_NP_SIZE(Queue, 292);
OVRANE_NP_FIELD(Offer, opponent, 0, 64); OVRANE_NP_FIELD(Offer, handle, 64, 64);
OVRANE_NP_FIELD(Offer, country, 128, 4); OVRANE_NP_FIELD(Offer, queue_name, 132, 64);
OVRANE_NP_FIELD(Offer, latency_ms, 196, 4); OVRANE_NP_FIELD(Offer, seconds_left, 200, 4);
OVRANE_NP_SIZE(Offer, 204);
OVRANE_NP_FIELD(LobbyMod, package_id, 0, 96); OVRANE_NP_FIELD(LobbyMod, version, 96, 32);
OVRANE_NP_FIELD(LobbyMod, name, 128, 64); OVRANE_NP_FIELD(LobbyMod, installed, 192, 4);
OVRANE_NP_FIELD(LobbyMod, unavailable_reason, 196, 96); OVRANE_NP_FIELD(LobbyMod, built_in, 292, 4);
OVRANE_NP_FIELD(LobbyMod, host_data, 296, 4); OVRANE_NP_FIELD(LobbyMod, host_runs, 300, 192);
OVRANE_NP_FIELD(LobbyMod, feature_ids, 492, 192);
OVRANE_NP_SIZE(LobbyMod, 684);
// 1000 bytes in all. This is the check that notices a slot appended after first_visit_b, which
// leaves the 125 position checks unaffected.
OVRANE_NP_SIZE(Callbacks, 125 * 8);
#undef OVRANE_NP_SLOT
#undef OVRANE_NP_FIELD
#undef OVRANE_NP_SIZE
