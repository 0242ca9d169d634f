/*
 * Implements the parts of the netplay call helpers that need no template. There is one np_seal
 * overload per record type, a shared text copy, and functions for the slots whose outputs do not
 * fit the generic shapes. np_fetch picks the overload by the record's type, so a new record type
 * needs one here before it can be fetched.
 */
#include "lobby/lobby_calls.h"

namespace {

// N is deduced from the array, so passing a pointer fails to compile instead of sealing the wrong
// byte.
template <size_t N>
void Seal(char (&field)[N]) {
  field[N - 1] = 0;
}

}  // namespace

void np_seal(OvraneLauncherCNetplayLobby *r) {
  Seal(r->id);
  Seal(r->name);
  Seal(r->country);
}

void np_seal(OvraneLauncherCNetplayMember *r) {
  Seal(r->name);
  Seal(r->account_id);
  Seal(r->country);
  Seal(r->missing_files_list);
}

void np_seal(OvraneLauncherCNetplayMatch *) {}

void np_seal(OvraneLauncherCNetplayAddress *r) {
  Seal(r->address);
  Seal(r->label);
}

void np_seal(OvraneLauncherCNetplayChatLine *r) {
  Seal(r->author);
  Seal(r->message_id);
  Seal(r->author_account_id);
  Seal(r->text);
}

void np_seal(OvraneLauncherCNetplayOnlinePlayer *r) {
  Seal(r->name);
  Seal(r->account_id);
  Seal(r->country);
  Seal(r->lobby_name);
}

void np_seal(OvraneLauncherCNetplayQueue *r) {
  Seal(r->id);
  Seal(r->label);
  Seal(r->description);
  Seal(r->release_text);
}

void np_seal(OvraneLauncherCNetplayOffer *r) {
  Seal(r->opponent);
  Seal(r->handle);
  Seal(r->country);
  Seal(r->queue_name);
}

void np_seal(OvraneLauncherCNetplayLobbyMod *r) {
  Seal(r->package_id);
  Seal(r->version);
  Seal(r->name);
  Seal(r->unavailable_reason);
  Seal(r->host_runs);
  Seal(r->feature_ids);
}

int np_copy_text(const char *text, char *out, size_t size) {
  if (out && size) {
    // At most size - 1 bytes are taken so that the terminator fits: with size 4, "lobby" becomes
    // "lob".
    size_t n = text ? strnlen(text, size - 1) : 0;
    memcpy(out, text ? text : "", n);
    out[n] = 0;
  }
  return text != nullptr;
}

int np_swap_request_get(const NpTable *np, char *name, int size, int *seat) {
  int none = -1;
  // The host gets a valid pointer to write through even when the caller wants no seat.
  if (!seat) seat = &none;
  *seat = -1;
  if (!name || size <= 0) return 0;
  memset(name, 0, static_cast<size_t>(size));
  if (!np || !np->swap_request_get) return 0;
  int answer = np->swap_request_get(np->user, name, size, seat);
  name[size - 1] = 0;
  if (!answer) {
    name[0] = 0;
    *seat = -1;
  }
  return answer;
}

int np_connection_type_get(const NpTable *np, int index, char *out, size_t size, int *id) {
  int unused = 0;
  if (!id) id = &unused;
  *id = 0;
  const char *label = np && np->connection_type_get ? np->connection_type_get(np->user, index, id) : nullptr;
  if (!label) *id = 0;
  return np_copy_text(label, out, size);
}

int np_in_room(const NpTable *np, int lan_room_flag) {
  if (!np || !np->in_room) return lan_room_flag ? 1 : 0;
  return np->in_room(np->user) ? 1 : 0;
}
