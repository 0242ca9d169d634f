// How the online-play screens call the host's netplay table.
//
// Every call goes through one of these helpers so that the table's rules
// hold at each call site without being repeated there:
//   - a null table or a null slot is a feature the host does not offer: the
//     call is not made and the caller's fallback is the answer;
//   - a record is zeroed before the host fills it, so a host that fills only
//     some fields leaves the rest zero, and a slot is never handed a null
//     record or buffer;
//   - an answer of 0 means nothing was filled: the record is zeroed again,
//     whatever the host wrote into it;
//   - the host's texts are taken as NUL-terminated within their fields, so
//     the last byte of every text field and buffer is forced to NUL after
//     each fill; a host that fills a field to its end cannot make a copy or
//     a draw read past the record;
//   - borrowed text results are copied at once (null reads as "").
#pragma once

#include <cstddef>
#include <cstring>

#include "launcher/launcher_netplay.h"

using NpTable = OvraneLauncherCNetplayCallbacks;

// Terminates every text field of a record the host filled.
void np_seal(OvraneLauncherCNetplayLobby *row);
void np_seal(OvraneLauncherCNetplayMember *row);
void np_seal(OvraneLauncherCNetplayMatch *row);  // no texts; kept for the one fetch path
void np_seal(OvraneLauncherCNetplayAddress *row);
void np_seal(OvraneLauncherCNetplayChatLine *row);
void np_seal(OvraneLauncherCNetplayOnlinePlayer *row);
void np_seal(OvraneLauncherCNetplayQueue *row);
void np_seal(OvraneLauncherCNetplayOffer *row);
void np_seal(OvraneLauncherCNetplayLobbyMod *row);

// Copies a borrowed text into out (cut to size, null as "").  1 when the
// text was not null.
int np_copy_text(const char *text, char *out, size_t size);

// slot(user, args...) when the table has it, else fallback.
//   int n = np_ask<&NpTable::member_count>(np, 0);
template <auto Slot, typename R, typename... A>
R np_ask(const NpTable *np, R fallback, A... args) {
  if (!np || !(np->*Slot)) return fallback;
  return (np->*Slot)(np->user, args...);
}

// For slots without a result: 1 when the call was made, 0 when the slot is
// missing.
template <auto Slot, typename... A>
int np_tell(const NpTable *np, A... args) {
  if (!np || !(np->*Slot)) return 0;
  (np->*Slot)(np->user, args...);
  return 1;
}

// Fills a record through slot(user, args..., row): zeroed first, zeroed
// again on an answer of 0, sealed otherwise.  The slot's answer, 0 when the
// slot is missing or row is null (then the slot is not called).
//   OvraneLauncherCNetplayMember m;
//   if (np_fetch<&NpTable::member_get>(np, &m, i)) ...
template <auto Slot, typename Rec, typename... A>
int np_fetch(const NpTable *np, Rec *row, A... args) {
  if (!row) return 0;
  memset(row, 0, sizeof *row);
  if (!np || !(np->*Slot)) return 0;
  int answer = (np->*Slot)(np->user, args..., row);
  if (!answer) {
    memset(row, 0, sizeof *row);
    return 0;
  }
  np_seal(row);
  return answer;
}

// A borrowed text result of slot(user, args...) copied into out.  1 when
// the slot exists and gave a text; out reads "" otherwise.
template <auto Slot, typename... A>
int np_text(const NpTable *np, char *out, size_t size, A... args) {
  const char *text = np && (np->*Slot) ? (np->*Slot)(np->user, args...) : nullptr;
  return np_copy_text(text, out, size);
}

// A slot that writes a text into a buffer, slot(user, buffer, size): the
// buffer is zeroed first, its last byte forced to NUL after the call, and
// emptied again on an answer of 0.  The slot's answer, 0 when it is missing
// or out is null.  size must fit an int (every buffer here is small).
template <auto Slot>
int np_fill(const NpTable *np, char *out, int size) {
  if (!out || size <= 0) return 0;
  memset(out, 0, static_cast<size_t>(size));
  if (!np || !(np->*Slot)) return 0;
  int answer = (np->*Slot)(np->user, out, size);
  out[size - 1] = 0;
  if (!answer) out[0] = 0;
  return answer;
}

// The two slots whose outputs are a text buffer and a number together.
// Another player's swap request: name filled (size bytes, sealed) and seat
// (-1 when none is given).  Non-zero while a request waits.
int np_swap_request_get(const NpTable *np, char *name, int size, int *seat);
// The label of connection type index (copied into out; "" and 0 when the
// host skips the entry) and its id (0 unless the host fills it).
int np_connection_type_get(const NpTable *np, int index, char *out, size_t size, int *id);

// Whether the local player is in a room: the host's answer, or the
// launcher's own LAN-room flag when the host has no such slot.
int np_in_room(const NpTable *np, int lan_room_flag);
