// One row of the room's seat tables: the drag handle and drop target, the
// seat label, the player with the P2 memory-card toggle, the status, the
// latency and the kick button; and what a drop between seats does.
#include <cstdio>
#include <cstring>

#include "imgui.h"
#include "launcher/launcher_emoji.h"
#include "shell/launcher_look.h"
#include "lobby/lobby_match.h"
#include "lobby/lobby_room_local.h"

namespace {

// ImGui matches a drag with a target by this type name, so source and target must share it. The
// payload is one int: the seat number the drag began at.
const char *const kPayload = "NETPLAY_MEMBER_SLOT";

// The result of a seat lookup. The pointers lead into the caller's tables, so it must not outlive
// them. A null view means that no table holds the seat.
struct SeatAt {
  const LobbySeatView *view = nullptr;
  int row = -1;
  const OvraneLauncherCNetplayMember *member = nullptr;  // null: empty seat
};

// Turns a room-wide seat number into a table and a row. With tables starting at 0 (2 seats) and 2
// (4 seats), seat 3 gives 3 in the first, out of range, then row 1 in the second. Null views find
// nothing.
SeatAt Find(const LobbySeatView *views, int count, int seat) {
  SeatAt at;
  for (int v = 0; v < count && views; ++v) {
    const LobbySeatView &view = views[v];
    const int row = seat - view.first_seat;
    if (row < 0 || row >= view.count) continue;
    at.view = &view;
    at.row = row;
    // A missing `occupied` array counts as all seats empty, so `member` stays null.
    if (view.occupied && view.occupied[row]) at.member = &view.members[row];
    return at;
  }
  return at;
}

bool Spectating(const SeatAt &at) { return at.view && at.view->spectator_table; }

// The number after the prefix: players count from P1 across both
// consoles' tables, spectators from S1.
int Number(const LobbySeatView &view, int row) { return view.spectator_table ? row + 1 : view.first_seat + row + 1; }
// Without a view the row is -1 and the number comes out as 0; lobby_seat_drop turns such targets
// away before a message could show it.
int Number(const SeatAt &at) { return at.view ? Number(*at.view, at.row) : at.row + 1; }

// A request for the target seat: a free seat is asked for, a taken one is
// offered as a swap.
void Request(LauncherModel *m, const NpTable *np, const SeatAt &target, int seat) {
  char line[160];
  const char *prefix = target.view ? target.view->prefix : "P";
  // A missing request_seat callback is reported like a refusal. Success is silent, and nothing is
  // changed locally.
  if (!target.member) {
    if (!np->request_seat || np->request_seat(np->user, seat) != 0) {
      snprintf(line, sizeof line, "Could not move to %s%d (seat refused by the host).", prefix, Number(target));
      np_status_set(m, line);
    }
    return;
  }
  // Without a swap callback a taken seat can only be reported as taken; with one, its holder is
  // asked.
  if (!np->request_swap) {
    snprintf(line, sizeof line, "%s%d is taken.", prefix, Number(target));
    np_status_set(m, line);
  } else if (np->request_swap(np->user, seat) != 0) {
    snprintf(line, sizeof line, "Could not ask %s to swap seats.", target.member->name);
    np_status_set(m, line);
  }
}

// Moves a member directly, without asking them. A missing callback and success both return
// silently; only a non-zero answer writes a status.
void Move(LauncherModel *m, const NpTable *np, const SeatAt &dragged, const SeatAt &target, int from, int to) {
  if (!np->move_member || np->move_member(np->user, from, to) == 0) return;
  char line[160];
  snprintf(line, sizeof line, "Could not move %s to %s%d.", dragged.member ? dragged.member->name : "",
           target.view ? target.view->prefix : "P", Number(target));
  np_status_set(m, line);
}

const char *const kHostSpectateRefused = "This room cannot run the match with the host in the spectator table.";

// Three centred lines: the row's grip.
void DrawHandle(ImVec2 min, ImVec2 max, ImU32 colour) {
  // The middle line sits on the centre with the others 4 px above and below; each is 14 px wide
  // whatever the size of the box.
  ImDrawList *dl = ImGui::GetWindowDrawList();
  const float cx = (min.x + max.x) * 0.5f, cy = (min.y + max.y) * 0.5f;
  for (int i = -1; i <= 1; ++i)
    dl->AddLine(ImVec2(cx - 7, cy + 4.0f * i), ImVec2(cx + 7, cy + 4.0f * i), colour, 1.5f);
}

// A small card outline with a notch: the P2 memory card, filled when on.
bool CardToggle(const LauncherTheme *theme, bool on, bool clickable) {
  // The button is submitted first because its rectangle is what gets painted. Fill comes before
  // outline and notch, so the edges stay on top.
  const ImVec2 size(26, 18);
  ImGui::BeginDisabled(!clickable);
  const bool pressed = ImGui::InvisibleButton("##p2_memcard", size);
  ImGui::EndDisabled();
  look_tap("##p2_memcard", clickable);
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  ImDrawList *dl = ImGui::GetWindowDrawList();
  const ImU32 edge = ImGui::ColorConvertFloat4ToU32(np_col(on ? theme->good : theme->border));
  if (on) dl->AddRectFilled(a, b, ImGui::ColorConvertFloat4ToU32(np_col(theme->panel_hovered)), 3);
  dl->AddRect(a, b, edge, 3, 0, 1.5f);
  dl->AddLine(ImVec2(a.x + 5, b.y - 5), ImVec2(b.x - 5, b.y - 5), edge, 1.5f);
  return pressed && clickable;
}

// Two switches meet here: P2 offers the card and the host allows guest cards. The card is in only
// when both hold and P2 has one. P2 can flip the offer, the host the permission, and others just
// see the state.
void DrawCard(LauncherModel *m, const LauncherTheme *theme, const NpTable *np, const OvraneLauncherCNetplayMember &p2,
              bool local_is_host) {
  const bool allowed = np_ask<&NpTable::guest_cards_allowed>(np, 1) != 0;
  const bool on = allowed && p2.card_offered && p2.has_card;
  const bool own = p2.local != 0;
  bool clickable = false;
  // P2 needs a capable launcher and a card. The host can click to lift a ban or to act on an
  // offered card; when cards are allowed but none is offered, there is nothing for the host to
  // switch.
  if (own)
    clickable = p2.card_capable && p2.has_card;
  else if (local_is_host)
    clickable = !allowed || p2.card_offered;
  ImGui::SameLine(0, 10);
  // Each side sends the opposite of what it sees: P2 flips card_offered, the host flips `on`. With
  // cards banned `on` is false, so the host's click sends 1 and allows them.
  if (CardToggle(theme, on, clickable)) {
    if (own)
      np_tell<&NpTable::set_local_card>(np, np_local_memcard_has_card(m), p2.card_offered ? 0 : 1);
    else
      np_tell<&NpTable::set_guest_cards>(np, on ? 0 : 1, 0);
  }
  char tip[400];
  // Tests run from the active state to the first obstacle: launcher, then the host's ban, then the
  // card itself. With cards banned and none in the slot, the tip therefore speaks of the ban.
  if (on) {
    snprintf(tip, sizeof tip,
             "P2's memory card is in: %s brings their slot-1 card and it becomes\nslot 2 for everyone this match. "
             "The host's slot-2 card is not used.%s",
             p2.name, clickable ? "\nClick to turn it off." : "");
  } else if (!p2.card_capable) {
    snprintf(tip, sizeof tip, "%s's launcher cannot bring a memory card (older build).", p2.name);
  } else if (!allowed) {
    snprintf(tip, sizeof tip,
             "Guest memory cards are turned off by the host — the match uses the\nhost's slot choices only.%s",
             local_is_host ? "\nClick to allow P2's card." : "");
  } else if (p2.has_card) {
    if (own)
      snprintf(tip, sizeof tip, "%s",
               "Bring your memory card: your slot-1 card becomes slot 2 for\neveryone this match (needed for games "
               "like Yu-Gi-Oh! where each\nplayer duels from their own card). Click to turn it on.");
    else
      snprintf(tip, sizeof tip, "%s has a memory card but has not offered it. Only %s can turn\nthat on.", p2.name,
               p2.name);
  } else if (own) {
    snprintf(tip, sizeof tip, "%s",
             "No memory card enabled in your slot 1. Enable one on the\ndashboard to bring it to the match.");
  } else {
    snprintf(tip, sizeof tip, "%s has no slot-1 memory card to bring.", p2.name);
  }
  // Belongs to the toggle, the last item submitted, so no other widget may come between them.
  room_tooltip(tip);
}

}  // namespace

// Decides what a drop means: the host moves others directly, a player asks for a seat or a swap,
// and the host's own moves to or from the spectators have rules of their own.
void lobby_seat_drop(LauncherModel *m, const NpTable *np, const LobbySeatView *views, int view_count, int from,
                     int to, bool local_is_host) {
  if (!m || !np || from == to) return;
  const SeatAt dragged = Find(views, view_count, from), target = Find(views, view_count, to);
  // An empty seat cannot be dragged, and a target outside the tables is ignored. After this
  // dragged.member and target.view are not null.
  if (!dragged.member || !target.view) return;
  const bool may_spectate = np_ask<&NpTable::host_may_spectate>(np, 0) != 0;
  // Someone else was dragged: only the host may do that, and for others the drop ends without a
  // message.
  if (!dragged.member->local) {
    if (local_is_host) Move(m, np, dragged, target, from, to);
    return;
  }
  // The host's own move with a spectator seat at either end. If allowed and move_member exists, it
  // is made directly. If not allowed, a drop onto a spectator seat is refused, while leaving one
  // for P1 still goes through as a request.
  if (local_is_host && (Spectating(dragged) || Spectating(target))) {
    if (may_spectate && np->move_member) {
      Move(m, np, dragged, target, from, to);
    } else if (Spectating(target) && !may_spectate) {
      np_status_set(m, kHostSpectateRefused);
    } else {
      Request(m, np, target, to);
    }
    return;
  }
  // A swap would put the host into the spectator's seat, so it is refused here before the host is
  // asked.
  if (Spectating(dragged) && target.member && target.member->host && !may_spectate) {
    np_status_set(m, kHostSpectateRefused);
    return;
  }
  Request(m, np, target, to);
}

// Must run inside an open table with at least six columns. `np` may be null: the row still draws,
// but without drag, card toggle or kick.
void draw_lobby_seat_row(LauncherModel *m, const LauncherTheme *theme, const NpTable *np, const LobbySeatView &view,
                         int row, const LobbySeatView *views, int view_count, bool local_is_host, float line_height) {
  if (!m || !theme || row < 0 || row >= view.count) return;
  const int seat = view.first_seat + row;
  const bool occupied = view.occupied && view.occupied[row];
  // Bound for an empty seat too, so each use of `p` below has to stay behind a check of
  // `occupied`.
  const OvraneLauncherCNetplayMember &p = view.members[row];
  char slot[16];
  snprintf(slot, sizeof slot, "%s%d", view.prefix, Number(view, row));
  const float row_h = 42;
  // The room-wide seat number, not the row, keeps IDs apart when two tables both have a row 0.
  ImGui::TableNextRow(0, row_h);
  ImGui::PushID(seat);

  // Move column: the whole row takes drops; the handle starts drags.
  ImGui::TableSetColumnIndex(0);
  // Kept because the selectable moves the cursor: the handle goes back to this spot, and the text
  // and kick button take their height from it.
  const ImVec2 cell = ImGui::GetCursorPos();
  // Spans all columns to catch drops anywhere on the row; the overlap flag lets the handle and
  // buttons drawn over it still take the mouse.
  ImGui::Selectable("##member_row_drop", false,
                    ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap, ImVec2(0, row_h));
  // The drop target attaches to the last item, so this block has to come before the handle is
  // submitted.
  if (ImGui::BeginDragDropTarget()) {
    if (const ImGuiPayload *payload = ImGui::AcceptDragDropPayload(kPayload)) {
      int from = 0;
      // Copies the int out because the payload is raw bytes; its type and size must match what
      // SetDragDropPayload stores below.
      memcpy(&from, payload->Data, sizeof from);
      lobby_seat_drop(m, np, views, view_count, from, seat, local_is_host);
    }
    ImGui::EndDragDropTarget();
  }
  // The host can drag any occupied seat if moves are supported; others only their own, if they can
  // request a seat or a swap.
  const bool draggable = occupied && ((local_is_host && np && np->move_member) ||
                                      (p.local && np && (np->request_seat || np->request_swap)));
  ImGui::SetCursorPos(cell);
  ImGui::InvisibleButton("##member_drag_handle", ImVec2(28, row_h));
  look_tap(("handle:" + std::string(slot)).c_str(), draggable);
  DrawHandle(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
             ImGui::ColorConvertFloat4ToU32(np_col(draggable ? theme->text_muted : theme->border)));
  if (draggable && ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceAllowNullID)) {
    ImGui::SetDragDropPayload(kPayload, &seat, sizeof seat);
    ImGui::TextUnformatted(slot);
    ImGui::SameLine();
    ImGui::TextUnformatted(p.name);
    ImGui::SameLine();
    // Host is tested first, so a host who sits among the spectators is still shown as "Host".
    ImGui::TextColored(np_col(theme->good), "%s", p.host ? "Host" : view.spectator_table ? "Watching" : "Connected");
    ImGui::EndDragDropSource();
  }
  // Centres one line in the row: at a line height of 18, the text starts 12 px below the top of
  // the 42 px row.
  const float text_y = cell.y + (row_h - line_height) * 0.5f;

  // Slot.
  ImGui::TableSetColumnIndex(1);
  ImGui::SetCursorPosY(text_y);
  np_text_tapped(np_col(theme->text), slot);

  // Player.
  ImGui::TableSetColumnIndex(2);
  ImGui::SetCursorPosY(text_y);
  if (occupied) {
    np_draw_country_flag(theme, p.country);
    char shown[160];
    emoji_display(p.name, shown, sizeof shown);
    np_text_tapped(np_col(theme->text), shown);
    // No menu on your own name. It receives the name as stored, not the form prepared for display.
    if (!p.local) np_player_menu(m, theme, p.account_id, p.name, nullptr);
  } else {
    np_text_tapped(np_col(theme->text_muted), view.spectator_table ? "Open seat" : "Open slot");
  }
  // Seat numbers start at 0, so seat 1 is P2. The toggle also needs the PlayStation profile,
  // set_local_card and a local card state other than -1.
  if (room_is_psx(m) && !view.spectator_table && seat == 1 && np && np->set_local_card && np_local_memcard_has_card(m) != -1 &&
      occupied)
    DrawCard(m, theme, np, p, local_is_host);

  // Status.
  ImGui::TableSetColumnIndex(3);
  ImGui::SetCursorPosY(text_y);
  // The first match decides: empty, host, spectator, then player. Missing mods, files and BIOS
  // notes are therefore shown only for players who are not the host.
  if (!occupied) {
    np_text_tapped(np_col(theme->text_muted), "Waiting");
  } else if (p.host) {
    np_text_tapped(np_col(theme->good), "Host");
  } else if (view.spectator_table) {
    np_text_tapped(np_col(theme->text_muted), "Watching");
    room_tooltip("Runs the match in sync. Its controllers do not reach the game.");
  } else {
    // Missing mods hide missing files, and neither is claimed until mods_known is set.
    const bool mods = p.mods_known && p.missing_mods, files = p.mods_known && !mods && p.missing_files;
    if (mods)
      np_text_tapped(np_col(theme->warn), "Needs mods");
    else if (files)
      np_text_tapped(np_col(theme->warn), "Needs files");
    else
      np_text_tapped(np_col(p.ready ? theme->good : theme->warn), p.ready ? "Connected" : "Not ready");
    std::string tip;
    // Given only when no mod or file problem already explains the status.
    if (!p.ready && !mods && !files) tip = "Has not selected their copy of the game yet.";
    if (files) tip = "Has to select: " + lobby_files_labels(m, p.missing_files_list);
    if (p.bios_known) {
      char bios[96];
      snprintf(bios, sizeof bios, "BIOS: %s%s", p.uses_openbios ? "OpenBIOS" : "SCPH-1001",
               p.has_scph_dump ? "" : " (no SCPH dump)");
      // The BIOS note goes on a line of its own when a reason stands before it, and alone
      // otherwise.
      if (!tip.empty()) tip += '\n';
      tip += bios;
    }
    if (!tip.empty()) room_tooltip(tip.c_str());
  }

  // Latency.
  ImGui::TableSetColumnIndex(4);
  ImGui::SetCursorPosY(text_y);
  // A negative time means there is no measurement; your own row shows the dash as well.
  if (!occupied || p.local || p.rtt_ms < 0) {
    np_text_tapped(np_col(theme->text_muted), "—");
  } else {
    char ms[24];
    snprintf(ms, sizeof ms, "%d ms", p.rtt_ms);
    np_text_tapped(np_col(theme->text), ms);
  }

  // Kick.
  ImGui::TableSetColumnIndex(5);
  ImGui::SetCursorPosY(cell.y + (row_h - 34) * 0.5f);
  char boot[32];
  emoji_display("🥾", boot, sizeof boot);
  const bool kickable = local_is_host && occupied && !p.host && np && np->kick;
  if (kickable) {
    // Kicks at once, without asking. The button has no label of its own: the boot is measured and
    // drawn centred over it.
    if (ImGui::Button("##kick", ImVec2(34, 34))) np->kick(np->user, seat);
    look_tap(("##kick_" + std::string(slot)).c_str(), true);
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    const ImVec2 t = ImGui::CalcTextSize(boot);
    ImGui::GetWindowDrawList()->AddText(ImVec2((a.x + b.x - t.x) * 0.5f, (a.y + b.y - t.y) * 0.5f),
                                        ImGui::GetColorU32(ImGuiCol_Text), boot);
    room_tooltip("Kick player");
  } else {
    // As large as the real button, so the column keeps its width and the tooltip has an item to
    // attach to.
    ImGui::Dummy(ImVec2(34, 34));
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    ImDrawList *dl = ImGui::GetWindowDrawList();
    dl->AddRect(a, b, ImGui::ColorConvertFloat4ToU32(np_col(theme->border)), theme->rounding_control);
    const ImVec2 t = ImGui::CalcTextSize(boot);
    dl->AddText(ImVec2((a.x + b.x - t.x) * 0.5f, (a.y + b.y - t.y) * 0.5f),
                ImGui::GetColorU32(ImGuiCol_Text, 0.35f), boot);
    // The order matters: past the first three tests the viewer is the host and the seat holds a
    // guest, so only a missing `np` or kick callback is left.
    const char *why = !local_is_host ? "Only the host can kick"
                      : !occupied    ? (view.spectator_table ? "Open seat" : "Open slot")
                      : p.host       ? "Cannot kick the host"
                                     : "Kick unavailable";
    look_tap(("nokick:" + std::string(slot)).c_str(), false);
    room_tooltip(why);
  }
  ImGui::PopID();
}
