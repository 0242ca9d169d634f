// The byte layout host builds of other editions rely on: the lobby table's
// slot numbering and the sizes of the records it exchanges.
#include <gtest/gtest.h>

#include <cstddef>

#include "launcher/launcher_records.h"

namespace {

// Pins the binary layout of the launcher's C records by comparing offsets and sizes with fixed
// numbers. The first test samples members of the callback table and checks each against eight
// bytes per slot, then checks the table's whole size. The second does the same for the exchanged
// records, mostly by size alone. The tests share no state, so either can fail without the other.
TEST(LauncherRecords, NetplaySlotsSitAtEightBytesPerSlot) {
  struct Slot {
    size_t offset;
    int slot;
  };
// Ties a member's name to the slot number written beside it: rollback at slot 39 has to start at
// byte 312.
#define SLOT(name, n) {offsetof(OvraneLauncherCNetplayCallbacks, name), n}
  const Slot slots[] = {
      SLOT(user, 0),           SLOT(lobby_url, 1),          SLOT(refresh_lobbies, 8),
      SLOT(public_ip, 12),     SLOT(create_lobby, 13),      SLOT(move_member, 20),
      SLOT(set_mods_ready, 23), SLOT(match_get, 27),        SLOT(local_address, 28),
      SLOT(last_error, 30),    SLOT(room_setting_a, 34),    SLOT(room_max_players, 36),
      SLOT(rollback, 39),      SLOT(connecting, 45),        SLOT(cancel_downloads, 50),
      SLOT(mod_download_progress, 63), SLOT(spectator_slots, 73), SLOT(first_spectator_seat, 76),
      SLOT(set_guest_cards, 79), SLOT(host_may_spectate, 83), SLOT(name_rejected, 89),
      SLOT(signin_state, 92),  SLOT(push_blocks, 99),       SLOT(set_list_source, 100),
      SLOT(offer_get, 109),    SLOT(set_connection_type, 115), SLOT(max_players, 116),
      SLOT(accept_launch_record, 118), SLOT(first_visit_a, 120), SLOT(relay_variant, 123),
      SLOT(first_visit_b, 124),
  };
#undef SLOT
  for (const Slot &s : slots) EXPECT_EQ(s.offset, 8u * s.slot) << "slot " << s.slot;
  // Slots 0 to 124 make 125 entries, or 1000 bytes. A member added after first_visit_b moves no
  // sampled offset, so only this size catches it.
  EXPECT_EQ(sizeof(OvraneLauncherCNetplayCallbacks), 125u * 8);
}

TEST(LauncherRecords, NetplayRecordsHaveTheirFixedSizes) {
  EXPECT_EQ(sizeof(OvraneLauncherCNetplayMatch), 248u);
  // A size alone would miss two members of equal width trading places, so a few inner offsets are
  // checked as well.
  EXPECT_EQ(offsetof(OvraneLauncherCNetplayMatch, local_seat), 4u);
  EXPECT_EQ(offsetof(OvraneLauncherCNetplayMatch, session_id), 140u);
  EXPECT_EQ(offsetof(OvraneLauncherCNetplayMatch, input_delay), 144u);
  EXPECT_EQ(sizeof(OvraneLauncherCNetplayLobby), 240u);
  EXPECT_EQ(sizeof(OvraneLauncherCNetplayMember), 424u);
  EXPECT_EQ(offsetof(OvraneLauncherCNetplayMember, missing_files_list), 168u);
  EXPECT_EQ(sizeof(OvraneLauncherCNetplayAddress), 128u);
  EXPECT_EQ(sizeof(OvraneLauncherCNetplayChatLine), 412u);
  EXPECT_EQ(sizeof(OvraneLauncherCNetplayOnlinePlayer), 184u);
  EXPECT_EQ(sizeof(OvraneLauncherCNetplayQueue), 292u);
  EXPECT_EQ(sizeof(OvraneLauncherCNetplayOffer), 204u);
  EXPECT_EQ(sizeof(OvraneLauncherCNetplayLobbyMod), 684u);
  EXPECT_EQ(sizeof(OvraneLauncherCBiosCheck), 176u);
  EXPECT_EQ(sizeof(OvraneLauncherCMemoryCardInfo), 20u);
}

}  // namespace
