// The netplay mode and sign-in pages, the Player Name, Report and automatch
// modals, the player menu, the chat panel, country flags and the slot-1
// memory card query.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "imgui.h"
#include "launcher/launcher_emoji.h"
#include "shell/launcher_look.h"
#include "launcher/launcher_options.h"
#include "lobby/lobby_match.h"
#include "lobby/lobby_ui.h"
#include "lobby/lobby_ui_local.h"
#include "lobby/ovrane_moderation.h"
#include "theme/ui_text.h"

namespace {

// ImGui time at which the sign-in page first saw state 1, with 0 meaning that no wait is being
// timed. It has to outlive a single frame because the page is redrawn from scratch each time.
double s_signin_waiting_since = 0;
// The same kind of timer for the mode page, kept apart so that its 5-second limit and the sign-in
// page's 10-second limit don't disturb each other.
double quiet_signin_since = 0;

// The code is what np_send_report hands to the report callback; the label is only shown in the
// combo.
struct Reason {
  const char *code, *label;
};
// np_report_reason is an index into this table, and entry 0 is both the preset choice and the
// fallback for an index out of range, so reordering changes what a report starts with.
const Reason kReasons[] = {
    {"harassment", "Harassment"},         {"hate_speech", "Hate speech"}, {"threats", "Threats"},
    {"sexual_content", "Sexual content"}, {"spam", "Spam"},               {"cheating_claim", "Cheating claim"},
    {"other", "Something else"},
};
constexpr int kReasonCount = static_cast<int>(sizeof kReasons / sizeof kReasons[0]);

// The short-circuit order matters: the table and all three pointers are tested before
// signin_available is called through one of them. A null table simply gives false.
bool SigninUsable(const NpTable *np) {
  return np && np->signin_available && np->begin_signin && np->signin_state && np->signin_available(np->user) != 0;
}

// Shared by the mode page and the sign-in page once the sign-in state is 2. The LAN card opens the
// same view 3 with np_state 1, so np_state is what tells the two modes apart and must be set here.
void GoOnline(LauncherModel *m) {
  m->np_state = 2;
  m->np_list_requested = 0;
  np_status_set(m, "Connecting to lobby server…");
  launcher_model_set_view(m, 3);
}

void Spacer(float h) { ImGui::Dummy(ImVec2(0, h)); }

// The size is the caller's limit for the converted text, capped at the 640 bytes of the local
// buffer: 96 stays 96, 1000 becomes 640. Null text is drawn as an empty string, and the fixed "%s"
// keeps percent signs in player text from being read as a format.
void EmojiTextColored(ImVec4 colour, const char *text, size_t size) {
  char shown[640];
  emoji_display(text ? text : "", shown, size < sizeof shown ? size : sizeof shown);
  ImGui::TextColored(colour, "%s", shown);
}

// Clears only the model's flag. The ImGui popup stays open until draw_netplay_player_modal sees
// the cleared flag and calls CloseCurrentPopup, which has to happen inside the popup.
void CloseNameModal(LauncherModel *m) {
  m->np_name_modal_open = 0;
  m->np_name_error[0] = 0;
}

}  // namespace

// Success is reported through np_name_modal_open: a refusal returns early with np_name_error
// filled and the flag still set, so the modal stays up with the typed text. Signed in, the name
// goes to the account; otherwise it goes into the settings and may rename the default lobby title.
void np_save_player_name(LauncherModel *m) {
  const NpTable *np = lobby_table(m);
  if (np && np->name_rejected && np->name_rejected(np->user, m->np_name_edit)) {
    np_copy_text("That name can't be used. Please pick another one.", m->np_name_error, sizeof m->np_name_error);
    return;
  }
  // A signed-in player's settings.player_name and lobby title are left untouched, so the local
  // name survives a later sign-out.
  if (np_ask<&NpTable::signin_state>(np, 0) == 2) {
    // A nonzero answer is a refusal. Without this callback the step is skipped and the name is
    // only passed on through set_name below.
    if (np && np->set_display_name && np->set_display_name(np->user, m->np_name_edit) != 0) {
      np_copy_text("That name can't be used. Please pick another one.", m->np_name_error, sizeof m->np_name_error);
      return;
    }
    np_tell<&NpTable::set_name>(np, static_cast<const char *>(m->np_name_edit));
    CloseNameModal(m);
    return;
  }
  // This must be built before settings.player_name is overwritten, since it needs the old name.
  // With the old name "Kit", the title "Kit's Lobby" counts as the default and follows a rename,
  // while "Friday games" is kept. The buffer has the title's size so that a cut-off default still
  // compares equal.
  char old_default[sizeof m->np_lobby_title];
  snprintf(old_default, sizeof old_default, "%s's Lobby", m->settings.player_name);
  // An empty title also counts as not typed, so it receives the new default.
  const bool typed_lobby_name = m->np_lobby_title[0] && strcmp(m->np_lobby_title, old_default) != 0;
  np_copy_text(m->np_name_edit, m->settings.player_name, sizeof m->settings.player_name);
  if (!typed_lobby_name)
    snprintf(m->np_lobby_title, sizeof m->np_lobby_title, "%s's Lobby", np_effective_name(m));
  np_tell<&NpTable::set_name>(np, static_cast<const char *>(m->settings.player_name));
  CloseNameModal(m);
}

namespace {

// Returns 1 when nothing is left after trimming, -1 when there is no send callback, and otherwise
// the callback's own answer, where np_chat_submit takes 0 as sent. Emoji are restored after
// trimming, into a larger buffer than the 256 bytes the trimmed text may use.
int ChatSendTrimmed(const ChatPanelIo &io, const char *text) {
  char trimmed[256];
  if (!np_chat_trim(text, trimmed, sizeof trimmed)) return 1;  // nothing to send
  char restored[1024];
  emoji_restore(trimmed, restored);
  return io.send ? io.send(io.user, restored) : -1;
}

}  // namespace

// --- Shared helpers -------------------------------------------------------------------

bool np_button(const char *label, ImVec2 size, bool enabled) {
  // BeginDisabled and EndDisabled must stay paired around the button. ImGui derives the button's
  // identity from its label, so two equal labels in one window need a PushID around them, as the
  // list loops here do.
  ImGui::BeginDisabled(!enabled);
  const bool pressed = ImGui::Button(label, size);
  ImGui::EndDisabled();
  // The tap is made whether or not the button is enabled, and passes that state along.
  look_tap(label, enabled);
  return pressed && enabled;
}

void np_text_tapped(ImVec4 colour, const char *text) {
  ImGui::TextColored(colour, "%s", text);
  look_tap_text("text:", text);
}

ImVec4 np_col(const LngColor &c) { return ImVec4(c.r, c.g, c.b, c.a); }

void np_status_set(LauncherModel *m, const char *text) { np_copy_text(text, m->np_status, sizeof m->np_status); }

void np_display_size_combo(LauncherModel *m) {
  const OvraneLauncherCConfig &d = m->desc;
  // With a single layout there is nothing to choose, so no control is drawn and the setting is
  // left as it is.
  if (d.display_layout_count <= 1 || !d.display_layout_labels) return;
  // At most 16 layouts are offered, whatever the host announces.
  const int count = d.display_layout_count > 16 ? 16 : d.display_layout_count;
  // A reference, so both the correction below and a pick in the list write straight into the
  // settings. A stored index of 20 with 16 layouts, or a negative one, becomes 0 before it is used
  // to read the labels.
  int &chosen = m->settings.display_layout;
  if (chosen < 0 || chosen >= count) chosen = 0;
  const char *preview = d.display_layout_labels[chosen] ? d.display_layout_labels[chosen] : "";
  ImGui::SetNextItemWidth(200);
  if (ImGui::BeginCombo("Your display##netplay_view", preview)) {
    for (int i = 0; i < count; ++i) {
      const char *label = d.display_layout_labels[i] ? d.display_layout_labels[i] : "";
      // The index keeps entries apart when two labels are equal or a null label is shown as empty.
      ImGui::PushID(i);
      if (ImGui::Selectable(label, i == chosen)) chosen = i;
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Only changes your view. Other players can use a different size.");
  ImGui::Spacing();
}

// Returns whether any text is left. For "  hi \n" the out buffer holds "hi" and the result is
// true; for blanks only it holds "" and the result is false. The buffers must not overlap, since
// the text is copied with memcpy.
bool np_chat_trim(const char *text, char *out, size_t size) {
  if (!out || size == 0) return false;
  // Emptied first, so that a false return still leaves a valid string for the caller.
  out[0] = 0;
  if (!text) return false;
  while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n') ++text;
  size_t n = strlen(text);
  while (n && (text[n - 1] == ' ' || text[n - 1] == '\t' || text[n - 1] == '\r' || text[n - 1] == '\n')) --n;
  // The cut comes after trimming, so outer blanks take no room. With a 256-byte buffer at most 255
  // bytes are kept, plus the terminator.
  if (n >= size) n = size - 1;
  memcpy(out, text, n);
  out[n] = 0;
  return n > 0;
}

// --- Mode card and mode page -------------------------------------------------------

bool np_mode_card(const LauncherTheme *theme, const char *id, const char *title, const char *description,
                  float width, bool online) {
  // Two positions are kept: the screen one places the draw-list shapes and texts, the window-local
  // one puts the layout cursor back at the end.
  const ImVec2 top = ImGui::GetCursorScreenPos();
  const ImVec2 start = ImGui::GetCursorPos();
  // The invisible button comes first because the hover and focus tests refer to the last item, and
  // their result picks the colours drawn afterwards. Its height of 150 is repeated in the bottom
  // corner below and must match it, or the clickable area and the picture differ.
  const bool clicked = ImGui::InvisibleButton(id, ImVec2(width, 150));
  const bool lit = ImGui::IsItemHovered() || ImGui::IsItemFocused();
  ImDrawList *dl = ImGui::GetWindowDrawList();
  const ImVec2 bottom(top.x + width, top.y + 150);
  dl->AddRectFilled(top, bottom, ImGui::GetColorU32(np_col(lit ? theme->panel_hovered : theme->panel)), 10);
  if (lit)
    dl->AddRect(top, bottom, ImGui::GetColorU32(np_col(online ? theme->accent : theme->focus_ring)), 10, 0, 2);
  else
    dl->AddRect(top, bottom, ImGui::GetColorU32(np_col(theme->border)), 10, 0, 1);
  ImGui::SetCursorScreenPos(ImVec2(top.x + 20, top.y + 18));
  ImGui::TextColored(np_col(online ? theme->accent2 : theme->text), "%s", title);
  ImGui::SetCursorScreenPos(ImVec2(top.x + 20, top.y + 50));
  ImGui::PushStyleColor(ImGuiCol_Text, np_col(theme->text_muted));
  // The cursor already stands 20 in from the card's left edge, so the wrap position is left + 20 +
  // width - 68, which is 48 short of the right edge. A card 420 wide gives lines up to 352 wide.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width - 48 - 20);
  ImGui::TextUnformatted(description);
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  // Undoes the cursor moves made for the texts and leaves the cursor 14 below the 150-high card.
  ImGui::SetCursorPos(ImVec2(start.x, start.y + 164));
  return clicked;
}

void draw_netplay_mode_page(LauncherModel *m, const LauncherTheme *theme) {
  if (!m || !theme) return;
  const NpTable *np = lobby_table(m);
  np_display_size_combo(m);
  np_tell<&NpTable::poll>(np);
  const float avail = ImGui::GetContentRegionAvail().x;
  // Both cards and the 24 gap between them have to fit. At 1000 available they are 420 each, 864
  // in total; at 700 they are (700 - 30) / 2 = 335 each, 694 in total.
  const float card_w = avail > 900 ? 420 : (avail - 30) * 0.5f;
  ImGui::TextColored(np_col(theme->accent2), "NETPLAY");
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + (avail < 760 ? avail : 760));
  ImGui::TextColored(np_col(theme->text_muted), "How do you want to play? You can change this any time by coming back here.");
  ImGui::PopTextWrapPos();
  Spacer(18);
  // Remembered because each card moves the cursor; the second card and the sign-in line are both
  // placed relative to this point.
  const ImVec2 cards_top = ImGui::GetCursorPos();
  const bool lan_clicked = np_mode_card(theme, "lan", "LAN / Direct IP",
                                        "Play with someone on your network, or connect straight to an address they "
                                        "give you. No account, no lobby server.",
                                        card_w, false);
  look_tap("lan", true);
  // Needs no sign-in check. The old status text is cleared so that a message from an online
  // session doesn't show up in LAN mode.
  if (lan_clicked) {
    m->np_list_requested = 0;
    m->np_state = 1;
    m->np_status[0] = 0;
    launcher_model_set_view(m, 3);
  }
  // From here the sign-in state decides three things: the card's text, whether it can be pressed,
  // and the line under the cards.
  const bool usable = SigninUsable(np);
  const int state = np_ask<&NpTable::signin_state>(np, 0);
  const bool waiting = usable && state == 1;
  const double now = ImGui::GetTime();
  // The timer starts on the first waiting frame and drops back to 0 as soon as the wait ends.
  // Because 0 means "not started", a clock that reads 0 is stored as 1e-9 instead.
  if (!waiting)
    quiet_signin_since = 0;
  else if (quiet_signin_since == 0)
    quiet_signin_since = now > 0 ? now : 1e-9;
  // A wait that began at 12.0 s counts as long from just after 17.0 s. The online card can then be
  // pressed again, so a stuck check doesn't lock the player out of the sign-in page.
  const bool long_wait = waiting && now - quiet_signin_since > 5;
  const char *description;
  bool enabled = true;
  // The first matching case wins. A long wait falls through to the usable case, since waiting
  // already implies usable. Only the first two cases disable the card.
  if (!np || !np->connect) {
    description = "Online play is not available in this build.";
    enabled = false;
  } else if (waiting && !long_wait) {
    description = "Checking your saved sign-in…";
    enabled = false;
  } else if (usable) {
    description = "Find players on the lobby server. Sign in with Discord so your name is yours across sessions.";
  } else {
    description = "Online play requires Discord sign-in. Sign-in is currently unavailable.";
  }
  ImGui::SetCursorPos(ImVec2(cards_top.x + card_w + 24, cards_top.y));
  ImGui::BeginDisabled(!enabled);
  const bool online_clicked = np_mode_card(theme, "online", "Online", description, card_w, true);
  ImGui::EndDisabled();
  look_tap("online", enabled);
  look_tap_text("card:", description);
  // State 2 skips the sign-in page; every other state goes to view 9 to sign in first.
  if (online_clicked && enabled) {
    if (state == 2)
      GoOnline(m);
    else
      launcher_model_set_view(m, 9);
  }
  // 40 below the bottom of the 150-high cards, whichever card was drawn last.
  ImGui::SetCursorPos(ImVec2(cards_top.x, cards_top.y + 190));
  if (usable && state == 2) {
    ImGui::TextColored(np_col(theme->text_muted), "Signed in as");
    ImGui::SameLine(0, 6);
    char account[64];
    np_text<&NpTable::account_name>(np, account, sizeof account);
    EmojiTextColored(np_col(theme->good), account, sizeof account);
  } else if (waiting) {
    np_text_tapped(np_col(theme->text), long_wait ? "Still checking your saved sign-in. Online play requires sign-in."
                                                  : "Checking your saved sign-in…");
  } else if (usable && state == 3) {
    char why[256];
    np_text<&NpTable::signin_error>(np, why, sizeof why);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 760);
    char line[300];
    // With no reason the line is just "Not signed in"; otherwise a dash and the reason follow.
    snprintf(line, sizeof line, "Not signed in%s%s", why[0] ? " — " : "", why);
    np_text_tapped(np_col(theme->warn), line);
    ImGui::PopTextWrapPos();
  }
}

// --- Sign-in page --------------------------------------------------------------------

void draw_netplay_signin_page(LauncherModel *m, const LauncherTheme *theme) {
  if (!m || !theme) return;
  const NpTable *np = lobby_table(m);
  np_tell<&NpTable::poll>(np);
  const int state = np_ask<&NpTable::signin_state>(np, 0);
  // Tested every frame after the poll, which is how the page moves on by itself once the browser
  // part is done. Nothing else is drawn in that frame.
  if (state == 2) {
    GoOnline(m);
    return;
  }
  ImGui::TextColored(np_col(theme->accent2), "SIGN IN");
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 640);
  ImGui::TextColored(np_col(theme->text),
                     "Signing in with Discord gives you a name that is yours across sessions and devices, on this "
                     "server and any other that uses it.");
  ImGui::TextColored(np_col(theme->text_muted),
                     "Online play on this server needs an account. LAN and Direct IP do not — go back and pick those "
                     "to play without signing in.");
  ImGui::PopTextWrapPos();
  Spacer(16);
  const double now = ImGui::GetTime();
  if (state == 1) {
    if (s_signin_waiting_since == 0) s_signin_waiting_since = now > 0 ? now : 1e-9;
    ImGui::TextColored(np_col(theme->accent2), "Waiting for Discord…");
    ImGui::TextWrapped("Finish signing in on the page that opened in your browser. This screen will move on by itself.");
    // The retry only appears after 10 seconds. Pressing it restarts the timer, so the button
    // disappears again for the next 10 while the state stays 1.
    if (now - s_signin_waiting_since > 10) {
      ImGui::TextWrapped("Still waiting. If the browser never opened, or you closed the page, start again:");
      if (np_button("Retry Discord Sign In", ImVec2(240, 36))) {
        np_ask<&NpTable::begin_signin>(np, 0);
        s_signin_waiting_since = now > 0 ? now : 1e-9;
      }
    }
  } else {
    // Any state other than waiting resets the timer, so that a later attempt gets its full 10
    // seconds before the retry is offered.
    s_signin_waiting_since = 0;
    // The call's answer isn't used here; the page follows the outcome through signin_state on the
    // following frames.
    if (np_button("Sign in with Discord", ImVec2(240, 40))) np_ask<&NpTable::begin_signin>(np, 0);
    if (state == 3) {
      char why[256];
      np_text<&NpTable::signin_error>(np, why, sizeof why);
      ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 640);
      ImGui::TextColored(np_col(theme->warn), "%s", why);
      ImGui::PopTextWrapPos();
    }
  }
  Spacer(20);
  if (np_button("Back", ImVec2(120, 34))) launcher_model_set_view(m, 8);
}

// --- Player Name modal ------------------------------------------------------------------

void launcher_netplay_open_player_name(LauncherModel *m) {
  // Only fills the edit buffer and raises the flag; the popup itself is opened by
  // draw_netplay_player_modal when it next runs. The buffer starts from the name others see, which
  // can be the account's and not the one in the settings.
  if (!m) return;
  np_copy_text(np_effective_name(m), m->np_name_edit, sizeof m->np_name_edit);
  m->np_name_error[0] = 0;
  m->np_name_modal_open = 1;
}

void draw_netplay_player_modal(LauncherModel *m, const LauncherTheme *theme) {
  if (!m || !theme) return;
  if (!m->np_name_modal_open) return;
  const NpTable *np = lobby_table(m);
  // The model flag is the master and the popup follows it. Testing IsPopupOpen first keeps a popup
  // that is already up from being opened again every frame.
  if (!ImGui::IsPopupOpen("Player Name")) ImGui::OpenPopup("Player Name");
  const ImGuiViewport *vp = ImGui::GetMainViewport();
  // The 0.5 pivot centres the window on that point. The condition limits this to the frame it
  // appears, so the player can drag it afterwards.
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Appearing,
                          ImVec2(0.5f, 0.5f));
  // When this returns false EndPopup must not be called, so leaving here is right.
  if (!ImGui::BeginPopupModal("Player Name", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  const char *label = "Player name";
  if (SigninUsable(np)) {
    const int state = np_ask<&NpTable::signin_state>(np, 0);
    if (state == 2) {
      ImGui::TextColored(np_col(theme->text_muted), "Signed in as");
      ImGui::SameLine(0, 6);
      char account[64];
      np_text<&NpTable::account_name>(np, account, sizeof account);
      EmojiTextColored(np_col(theme->good), account[0] ? account : "Signed in", sizeof account);
      char handle[64];
      if (np_text<&NpTable::account_handle>(np, handle, sizeof handle) && handle[0]) {
        ImGui::SameLine(0, 6);
        ImGui::TextColored(np_col(theme->text_muted), "@%s", handle);
      }
      if (np_button("Sign out", ImVec2(120, 0))) {
        np_tell<&NpTable::sign_out>(np);
        // An error about the account's name would no longer apply after signing out.
        m->np_name_error[0] = 0;
      }
      label = "Display name (other players see this)";
    } else if (state == 1) {
      ImGui::TextColored(np_col(theme->accent2), "Waiting for Discord…");
      ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 360);
      ImGui::TextUnformatted("Finish signing in on the page that opened in your browser, then come back here.");
      ImGui::PopTextWrapPos();
    } else {
      ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 360);
      ImGui::TextUnformatted(
          "Sign in with Discord so your name is yours across sessions. Online play requires sign-in; LAN does not.");
      ImGui::PopTextWrapPos();
      if (np_button("Sign in with Discord", ImVec2(200, 0))) {
        // 0 is "the browser sign-in started"; any other answer failed.
        if (np_ask<&NpTable::begin_signin>(np, -1) != 0) {
          np_text<&NpTable::signin_error>(np, m->np_name_error, sizeof m->np_name_error);
          if (!m->np_name_error[0])
            np_copy_text("Could not start the sign-in.", m->np_name_error, sizeof m->np_name_error);
        } else {
          m->np_name_error[0] = 0;
        }
      }
      if (state == 3) {
        char why[256];
        np_text<&NpTable::signin_error>(np, why, sizeof why);
        ImGui::TextColored(np_col(theme->warn), "%s", why);
      }
    }
    ImGui::Separator();
  }
  ImGui::TextUnformatted(label);
  ImGui::SetNextItemWidth(320);
  // With EnterReturnsTrue the result means "Enter was pressed", not "the text changed", which is
  // why edits are detected separately below.
  const bool entered = ImGui::InputText("##player_name", m->np_name_edit, sizeof m->np_name_edit,
                                        ImGuiInputTextFlags_EnterReturnsTrue);
  // The first edit removes the old error. An error raised by Save further down is set after this
  // point, so it shows from the next frame on.
  if (ImGui::IsItemEdited()) {
    m->np_name_error[0] = 0;
  } else if (m->np_name_error[0]) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 320);
    np_text_tapped(np_col(theme->warn), m->np_name_error);
    ImGui::PopTextWrapPos();
  }
  // Save is only drawn and Enter only acted on in the other branch, so a cancel can't also save in
  // the same frame.
  if (np_button("Cancel", ImVec2(120, 0))) {
    const char *name = np_effective_name(m);
    np_copy_text(name, m->np_name_edit, sizeof m->np_name_edit);
    m->np_name_error[0] = 0;
    if (!name[0]) {
      // Online play cannot go on without a name.
      m->np_name_prompted = 0;
      launcher_model_set_view(m, 0);
    }
    m->np_name_modal_open = 0;
    ImGui::CloseCurrentPopup();
  } else {
    ImGui::SameLine();
    const bool save = np_button("Save", ImVec2(120, 0), m->np_name_edit[0] != 0);
    // Disabling the button doesn't stop Enter in the text field, so the empty name is tested again
    // here.
    if ((save || entered) && m->np_name_edit[0]) {
      np_save_player_name(m);
      // The flag is still set after a refusal, and then the popup stays open to show the reason.
      if (!m->np_name_modal_open) ImGui::CloseCurrentPopup();
    }
  }
  ImGui::EndPopup();
}

// --- Player menu -----------------------------------------------------------------------

void np_player_menu(LauncherModel *m, const LauncherTheme *theme, const char *account_id, const char *display_name,
                    const char *message_id) {
  if (!m || !theme || m->np_state != 2) return;
  // The menu attaches to the last drawn item, so callers must call this straight after the
  // player's name. Plain text has no ID of its own, so the callers' PushID is what keeps the menus
  // of different lines apart.
  if (!ImGui::BeginPopupContextItem("##player_menu", ImGuiPopupFlags_MouseButtonRight)) return;
  const char *name = display_name && display_name[0] ? display_name : "Player";
  EmojiTextColored(np_col(theme->text_muted), name, 96);
  ImGui::Separator();
  if (account_id && account_id[0]) {
    // 0 means neither ignored nor blocked. The same value ticks the entries and decides what a
    // click toggles to.
    const int level = ovrane_moderation_level(account_id);
    const bool blocked = level == OVRANE_MODERATION_BLOCKED;
    // Ticked at either level, because blocking includes ignoring, but greyed out while blocked. A
    // click therefore only switches between 0 and ignored and can't weaken a block.
    if (ImGui::MenuItem("Ignore Player", nullptr, level != 0, !blocked))
      ovrane_moderation_set(account_id, name, level ? 0 : OVRANE_MODERATION_IGNORED);
    // Without AllowWhenDisabled the tooltip would be missing in just the case it explains, the
    // greyed-out entry.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
      ImGui::SetTooltip("%s", blocked ? "Already blocked, which includes this"
                                      : "Hide their chat. They can still be in your lobby.");
    // Unblocking goes to 0 and not back to ignored, even if the player was ignored before being
    // blocked.
    if (ImGui::MenuItem("Block Player", nullptr, blocked))
      ovrane_moderation_set(account_id, name, blocked ? 0 : OVRANE_MODERATION_BLOCKED);
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("Hide their chat, hide them from the lists, and ask the matchmaker not to pair you.");
    const NpTable *np = lobby_table(m);
    // Callers without a message to point at pass a null or empty id, and the report entry is left
    // out.
    if (np && message_id && message_id[0] && np->report) {
      ImGui::Separator();
      if (ImGui::MenuItem("Report Message...")) {
        // The id and name are copied because the chat panel passes pointers into a line that lives
        // only for one pass of its loop, while the report modal reads them on later frames. The
        // note, error and reason of an earlier report are reset with them.
        np_copy_text(message_id, m->np_report_message_id, sizeof m->np_report_message_id);
        np_copy_text(name, m->np_report_name, sizeof m->np_report_name);
        m->np_report_note[0] = 0;
        m->np_report_error[0] = 0;
        m->np_report_reason = 0;
        m->np_report_open = 1;
      }
      if (ImGui::IsItemHovered())
        ImGui::SetTooltip(
            "Send this line to the server's moderation queue. The server records what IT relayed, not text from "
            "here.");
    }
    ImGui::Separator();
    if (ImGui::MenuItem("Moderation list...")) m->np_blocklist_open = 1;
  } else {
    ImGui::TextColored(np_col(theme->text_muted), "Signed-out players cannot be ignored:");
    ImGui::TextColored(np_col(theme->text_muted), "there is no account to remember.");
  }
  ImGui::EndPopup();
}

// --- Report modal -------------------------------------------------------------------------

int np_send_report(LauncherModel *m) {
  // Returns 1 only when the callback accepts the report by answering 0. The caller then closes the
  // popup, as this function clears just the model flag; on failure the flag stays set and the note
  // is kept for another try.
  const NpTable *np = lobby_table(m);
  if (!np || !np->report || !m->np_report_message_id[0]) return 0;
  // The index is corrected here as well as in the modal, because it is about to be used to read
  // the table.
  if (m->np_report_reason < 0 || m->np_report_reason >= kReasonCount) m->np_report_reason = 0;
  // The callback takes a list of ids and its length; a list of one is sent.
  const char *ids[1] = {m->np_report_message_id};
  if (np->report(np->user, ids, 1, kReasons[m->np_report_reason].code, m->np_report_note) == 0) {
    m->np_report_open = 0;
    np_status_set(m, "Report sent to the moderation queue.");
    return 1;
  }
  np_copy_text("Could not send the report. Are you still connected?", m->np_report_error, sizeof m->np_report_error);
  return 0;
}

void draw_netplay_report_modal(LauncherModel *m, const LauncherTheme *theme) {
  if (!m || !theme || !m->np_report_open) return;
  if (!ImGui::IsPopupOpen("Report Message")) ImGui::OpenPopup("Report Message");
  const ImGuiViewport *vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Appearing,
                          ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(520, 0), ImGuiCond_Appearing);
  if (!ImGui::BeginPopupModal("Report Message", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  ImGui::TextColored(np_col(theme->text_muted), "Reporting a message from");
  ImGui::SameLine(0, 5);
  EmojiTextColored(np_col(theme->text), m->np_report_name, sizeof m->np_report_name);
  // Must come before the combo, whose preview reads the table with this index.
  if (m->np_report_reason < 0 || m->np_report_reason >= kReasonCount) m->np_report_reason = 0;
  ImGui::TextUnformatted("Reason");
  ImGui::SetNextItemWidth(260);
  if (ImGui::BeginCombo("##report_reason", kReasons[m->np_report_reason].label)) {
    for (int i = 0; i < kReasonCount; ++i)
      if (ImGui::Selectable(kReasons[i].label, i == m->np_report_reason)) m->np_report_reason = i;
    ImGui::EndCombo();
  }
  ImGui::TextUnformatted("Anything to add (optional)");
  ImGui::SetNextItemWidth(460);
  ImGui::InputTextWithHint("##report_note", "What happened, in a sentence", m->np_report_note,
                           sizeof m->np_report_note);
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 460);
  ImGui::TextColored(np_col(theme->text_muted),
                     "The server already has the message and records its own copy, along with a little of the "
                     "conversation around it. Nothing is sent from here except the reason and your note.");
  ImGui::PopTextWrapPos();
  if (m->np_report_error[0]) np_text_tapped(np_col(theme->warn), m->np_report_error);
  if (np_button("Cancel", ImVec2(120, 0))) {
    m->np_report_open = 0;
    ImGui::CloseCurrentPopup();
  } else {
    ImGui::SameLine();
    const NpTable *np = lobby_table(m);
    // These are the same conditions np_send_report tests first, so a button that can be pressed
    // never ends in its silent 0.
    const bool send = np_button("Send Report", ImVec2(150, 0), np && np->report && m->np_report_message_id[0]);
    if (send && np_send_report(m)) ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

// --- Chat panel -----------------------------------------------------------------------------

void draw_chat_panel(LauncherModel *m, const LauncherTheme *theme, const ChatPanelIo &io, const char *id,
                     const char *title, const char *empty_text, const char *input_hint, const char *failure_text,
                     char *input, uint32_t *last_sequence, bool *refocus) {
  if (!m || !theme || !input) return;
  // Keeps the "##chat_log" and "##chat_input" of one panel apart from those of another drawn in
  // the same window.
  ImGui::PushID(id);
  ImGui::TextColored(np_col(theme->accent2), "%s", title);
  ImGui::Spacing();
  const float frame = ImGui::GetFrameHeight();
  // Leaves the input row's height plus 10 at the bottom: with 300 available and a row of 24 the
  // log gets 266. In a small window it keeps at least 80.
  float log_h = ImGui::GetContentRegionAvail().y - (frame + 10);
  if (log_h < 80) log_h = 80;
  ImGui::BeginChild("##chat_log", ImVec2(0, log_h), true);
  ImGui::PushTextWrapPos(0);
  const int count = io.count ? io.count(io.user) : 0;
  if (count <= 0) {
    ImGui::TextColored(np_col(theme->text_muted), "%s", empty_text);
  } else {
    uint32_t sequence = 0;
    bool fetched = false;
    const int shown_max = count > 4096 ? 4096 : count;
    for (int i = 0; i < shown_max; ++i) {
      OvraneLauncherCNetplayChatLine line;
      // Zeroed for each line, so fields that the callback doesn't fill read as empty and not as
      // leftovers of the line before.
      memset(&line, 0, sizeof line);
      // A line that can't be fetched is skipped and the rest are still drawn.
      if (!io.get || !io.get(io.user, i, &line)) continue;
      np_seal(&line);
      // Ends up as the number of the last line fetched, counting lines that are hidden below, so a
      // hidden new line also scrolls the log.
      sequence = line.sequence;
      fetched = true;
      ImGui::PushID(i);
      if (line.system) {
        EmojiTextColored(np_col(theme->text_muted), line.text, 640);
        look_tap_text("chat:", line.text);
      } else if (np_chat_line_shown(&line)) {
        EmojiTextColored(np_col(line.own ? theme->good : theme->accent), line.author[0] ? line.author : "?",
                         sizeof line.author);
        // Must stand directly after the author's name, the item the menu attaches to. Your own
        // lines get no menu.
        if (!line.own) np_player_menu(m, theme, line.author_account_id, line.author, line.message_id);
        ImGui::SameLine(0, 6);
        EmojiTextColored(np_col(theme->text), line.text, 640);
        look_tap_text("chat:", (std::string(line.author) + ": " + line.text).c_str());
      }
      ImGui::PopID();
    }
    // Scrolls to the end only when the last line has changed, so a player reading further up isn't
    // pulled down every frame. It has to run before EndChild to move the log and not the window
    // around it. Without last_sequence there is no scrolling at all.
    if (fetched && last_sequence && sequence != *last_sequence) {
      ImGui::SetScrollHereY(1.0f);
      *last_sequence = sequence;
    }
  }
  ImGui::PopTextWrapPos();
  ImGui::EndChild();
  // Leaves room for the 72-wide Send button and the gap of 8 before it.
  ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 72 - 8);
  // SetKeyboardFocusHere acts on the next widget, so it has to come before the input field. The
  // flag is dropped at once, otherwise the field would grab the focus every frame.
  if (refocus && *refocus) {
    ImGui::SetKeyboardFocusHere();
    *refocus = false;
  }
  // The limit of 256 is fixed here, so the caller's input buffer must hold at least that many
  // bytes.
  const bool entered = ImGui::InputTextWithHint("##chat_input", input_hint, input, 256,
                                                ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackEdit,
                                                emoji_input_callback);
  // Enter takes the focus away from the field; this asks for it back on the next frame so the
  // player can go on typing.
  if (entered && refocus) *refocus = true;
  ImGui::SameLine(0, 8);
  const bool send = np_button(launcher_i18n_text("Send"), ImVec2(72, 0));
  if (entered || send) np_chat_submit(m, io, input, failure_text);
  ImGui::PopID();
}

// Decided anew each time the log is drawn, so lines come back as soon as their author is no longer
// ignored. System lines and your own skip the lookup.
bool np_chat_line_shown(const OvraneLauncherCNetplayChatLine *line) {
  if (line->system || line->own) return true;
  return !ovrane_moderation_is_ignored(line->author_account_id);
}

void np_chat_submit(LauncherModel *m, const ChatPanelIo &io, char *input, const char *failure_text) {
  char trimmed[256];
  // Blank input leaves quietly here; otherwise the 1 that ChatSendTrimmed returns for it would be
  // shown as a failed send.
  if (!np_chat_trim(input, trimmed, sizeof trimmed)) return;
  // The text is cleared only after a successful send, so a failed one can be tried again without
  // retyping.
  if (ChatSendTrimmed(io, input) != 0)
    np_status_set(m, failure_text);
  else
    input[0] = 0;
}

// --- Country flags ------------------------------------------------------------------------------

void np_draw_country_flag(const LauncherTheme *theme, const char *code) {
  // The second character is read only once the first is known not to be the terminator. Anything
  // after the second is ignored. An unusable code draws nothing and doesn't call SameLine, so the
  // name that follows starts the row itself.
  if (!theme || !code || !code[0] || !code[1]) return;
  if (!isalpha(static_cast<unsigned char>(code[0])) || !isalpha(static_cast<unsigned char>(code[1]))) return;
  const char a = static_cast<char>(toupper(static_cast<unsigned char>(code[0])));
  const char b = static_cast<char>(toupper(static_cast<unsigned char>(code[1])));
  // Backends other than "directwrite" are relied on for every flag; with that one, or with none,
  // the pair must be found by ovrane_emoji_flags_has, or the letters are shown in brackets.
  const bool colour_emoji = ovrane_emoji_backend_available() && strcmp(ovrane_emoji_backend_name(), "directwrite") != 0;
  if (colour_emoji || ovrane_emoji_flags_has(a, b)) {
    // The pair of regional indicators U+1F1E6 + letter, four UTF-8 bytes each.
    char glyph[9];
    const char letters[2] = {a, b};
    for (int i = 0; i < 2; ++i) {
      // Traced for "us": 'U' is 20 after 'A', giving U+1F1FA and the bytes F0 9F 87 BA; 'S' is 18
      // after it, giving U+1F1F8 and F0 9F 87 B8. Both letters must already be upper case here.
      const unsigned cp = 0x1F1E6u + static_cast<unsigned>(letters[i] - 'A');
      glyph[i * 4 + 0] = static_cast<char>(0xF0 | (cp >> 18));
      glyph[i * 4 + 1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      glyph[i * 4 + 2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      glyph[i * 4 + 3] = static_cast<char>(0x80 | (cp & 0x3F));
    }
    glyph[8] = 0;
    char shown[64];
    emoji_display(glyph, shown, sizeof shown);
    ImGui::TextUnformatted(shown);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%c%c", a, b);
  } else {
    ImGui::TextColored(np_col(theme->text_muted), "[%c%c]", a, b);
  }
  // Keeps the name that the caller draws next on the same row as the flag.
  ImGui::SameLine(0, 6);
}

// --- Automatch ----------------------------------------------------------------------------------

void draw_netplay_automatch_modal(LauncherModel *m, const LauncherTheme *theme) {
  if (!m || !theme) return;
  const NpTable *np = lobby_table(m);
  if (!np) return;
  const ImGuiViewport *vp = ImGui::GetMainViewport();
  const ImVec2 centre(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f);
  // Two popups are handled in turn: the queue picker, driven by np_automatch_open, and the found
  // match, driven by automatch_state. The picker's part doesn't return early, so an offer is still
  // handled when it is closed.
  if (m->np_automatch_open && !ImGui::IsPopupOpen("Automatch")) ImGui::OpenPopup("Automatch");
  ImGui::SetNextWindowPos(centre, ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  if (ImGui::BeginPopupModal("Automatch", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 420);
    ImGui::TextUnformatted(
        "Pick a queue. The server owns these settings for the whole match -- both players agreed to them by "
        "queueing here, so neither side can change them once a pair is found.");
    ImGui::PopTextWrapPos();
    int count = np_ask<&NpTable::queue_count>(np, 0);
    if (count > 64) count = 64;
    for (int i = 0; i < count; ++i) {
      OvraneLauncherCNetplayQueue q;
      // The first queue that can't be fetched ends the list, unlike the chat log, which skips such
      // a line.
      if (!np_fetch<&NpTable::queue_get>(np, &q, i)) break;
      ImGui::PushID(i);
      const char *queue = q.label[0] ? q.label : q.id;  // the server's name, shown whole
      const bool pick = ui_text_button(queue, ImVec2(280, 34));
      look_tap(queue, true);
      if (pick) {
        np_automatch_queue(m, q.id);
        m->np_automatch_open = 0;
        ImGui::CloseCurrentPopup();
      }
      if (q.description[0]) ImGui::TextColored(np_col(theme->text_muted), "%s", q.description);
      if (q.release_text[0]) ImGui::TextColored(np_col(theme->text_muted), "Release %s", q.release_text);
      ImGui::PopID();
    }
    if (count <= 0) ImGui::TextColored(np_col(theme->warn), "This server has no automatch queues.");
    if (np_button("Cancel", ImVec2(120, 0))) {
      m->np_automatch_open = 0;
      ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
  }
  const int state = np_ask<&NpTable::automatch_state>(np, 0);
  // States 2 and 3 are an offer waiting for an answer and one waiting for the other player. In any
  // other state the shown flag is reset, so the next offer opens its popup again.
  if (state != 2 && state != 3) {
    m->np_offer_shown = 0;
    if (ImGui::IsPopupOpen("Match found")) {
      // CloseCurrentPopup only works between begin and end, so the popup is begun once more just
      // to be closed.
      if (ImGui::BeginPopupModal("Match found", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
      }
    }
    return;
  }
  // Opened once per offer; going from state 2 to 3 keeps the same popup and only changes its
  // contents.
  if (!m->np_offer_shown) {
    ImGui::OpenPopup("Match found");
    m->np_offer_shown = 1;
  }
  ImGui::SetNextWindowPos(centre, ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  if (!ImGui::BeginPopupModal("Match found", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  OvraneLauncherCNetplayOffer offer;
  // Without the details the offer can still be answered; only a neutral line takes their place.
  const bool known = np_fetch<&NpTable::offer_get>(np, &offer) != 0;
  if (known) {
    np_draw_country_flag(theme, offer.country);
    EmojiTextColored(np_col(theme->text), offer.opponent[0] ? offer.opponent : "Opponent", sizeof offer.opponent);
    if (offer.handle[0]) {
      ImGui::SameLine(0, 6);
      ImGui::TextColored(np_col(theme->text_muted), "@%s", offer.handle);
    }
    if (offer.queue_name[0]) ImGui::Text("Queue: %s", offer.queue_name);
    // A negative value stands for an unknown latency, so 0 is still shown as a measurement.
    if (offer.latency_ms < 0)
      ImGui::TextUnformatted("Estimated latency: unknown");
    else
      ImGui::Text("Estimated latency: ~%d ms", offer.latency_ms);
    // The countdown is shown only while an answer is due, and turns to the warning colour from 5
    // seconds down.
    if (state == 2)
      ImGui::TextColored(np_col(offer.seconds_left > 5 ? theme->text : theme->warn), "Auto-declines in %ds",
                         offer.seconds_left);
  } else {
    ImGui::TextUnformatted("An opponent is ready.");
  }
  if (state == 2) {
    if (np_button("Accept", ImVec2(140, 34))) np_tell<&NpTable::offer_respond>(np, 1);
    ImGui::SameLine();
    if (np_button("Decline", ImVec2(140, 34))) np_tell<&NpTable::offer_respond>(np, 0);
    ImGui::TextColored(np_col(theme->text_muted), "Declining or letting this lapse puts you on a short queue cooldown.");
  } else {
    ImGui::TextColored(np_col(theme->accent2), "Waiting for %s to accept...",
                       known && offer.opponent[0] ? offer.opponent : "the other player");
    ImGui::TextUnformatted("If they decline you go back to the front of the queue, not the back.");
  }
  ImGui::EndPopup();
}

// --- Local memory card -----------------------------------------------------------------------

int np_local_memcard_has_card(const LauncherModel *m) {
  // The answers are -1 when the profile isn't "psx" or is missing, 0 for no card inserted, 1 for a
  // card that hasn't been looked into, and otherwise the inspected state. Callers must keep -1
  // apart from "no card".
  if (!m || !m->profile || !m->profile->id || strcmp(m->profile->id, "psx") != 0) return -1;
  if (!m->settings.memory_card_inserted[0]) return 0;
  // Inserted, but with no path set or not inspected yet: the card counts as present, because
  // card_state has nothing to say about it.
  if (!m->settings.memory_card_path[0][0] || !m->memcard_inspected[0]) return 1;
  // Only the low byte is passed on, so a state of 0x102 gives 2, and the result can't be mistaken
  // for the -1 above.
  return m->card_state[0] & 0xFF;
}
