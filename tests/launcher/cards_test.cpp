// Players and tabs, memory cards, Transfer Pak ports, the PLAY gate, the
// battery save (import and the durable clear, with a failure at each file
// step) and the password record, against descriptor fixtures and real
// files in a scratch folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "machine/save_slots.h"
#include "machine/snes.h"
#include "cpu/cpu_bus.h"
#include "platform/fs.h"
#include "scratch_folder.h"
#include "util/backup_note.h"

namespace {

using Config = OvraneLauncherCConfig;

std::unique_ptr<LauncherModel> Build(const Config &d) {
  auto m = std::make_unique<LauncherModel>();
  launcher_model_init(m.get(), nullptr, &d, nullptr);
  return m;
}

Config Console(const char *name, int players) {
  Config d{};
  d.console_name = name;
  d.player_count = players;
  return d;
}

std::string Read(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
bool Exists(const std::string &path) { return std::filesystem::exists(path); }

TEST(LauncherPlayers, VisibleSeatsTabsAndPorts) {
  struct Case {
    const char *name;
    const char *console;
    int players, mouse, source2, mask, paks;
    int visible, tabs, ports;
  } cases[] = {
      {"one player", "SUPER NINTENDO", 1, 1, 1, 0, 4, 1, 0, 1},
      {"mouse on player 2", "SUPER NINTENDO", 1, 1, 3, 0, 4, 2, 2, 2},
      {"mouse not offered", "SUPER NINTENDO", 1, 0, 3, 0, 4, 1, 0, 1},
      {"two players, one pak port", "SUPER NINTENDO", 2, 0, 1, 0, 1, 2, 2, 1},
      {"mask bits 0 and 2", "SUPER NINTENDO", 4, 0, 1, 0x05, 4, 4, 2, 4},
      {"PlayStation without multitap", "PLAYSTATION", 8, 0, 1, 0, 4, 2, 2, 2},
      {"N64 paks on every port", "NINTENDO 64", 4, 0, 1, 0, 0, 4, 4, 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Config d = Console(c.console, c.players);
    d.mouse_offered = c.mouse;
    d.player_port_mask = static_cast<uint8_t>(c.mask);
    d.pak_port_count = c.paks;
    auto m = Build(d);
    m->settings.player_source[1] = c.source2;
    EXPECT_EQ(launcher_model_visible_player_count(m.get()), c.visible);
    EXPECT_EQ(launcher_model_player_tabs(m.get()), c.tabs);
    EXPECT_EQ(launcher_model_pak_ports(m.get()), c.ports);
  }
  Config d = Console("SUPER NINTENDO", 4);
  d.player_port_mask = 0x05;
  auto m = Build(d);
  EXPECT_EQ(launcher_model_controller_port(m.get(), 0), 0);
  EXPECT_EQ(launcher_model_controller_port(m.get(), 1), 2);
  EXPECT_EQ(launcher_model_controller_port(m.get(), 2), -1);
  EXPECT_EQ(launcher_model_controller_port(m.get(), -1), -1);
  launcher_model_set_player_tab(m.get(), 9);
  EXPECT_EQ(m->player_tab, 7);
  EXPECT_EQ(launcher_model_player_tab(m.get()), 1);  // two tabs
  m->desc.controller_panel_hidden = 1;
  EXPECT_EQ(launcher_model_player_tabs(m.get()), 0);
  EXPECT_EQ(launcher_model_player_tab(m.get()), 0);
  d.player_port_mask = 0;  // without a mask the tab is the port below the visible count
  m = Build(d);
  EXPECT_EQ(launcher_model_controller_port(m.get(), 3), 3);
  EXPECT_EQ(launcher_model_controller_port(m.get(), 4), -1);
  EXPECT_EQ(launcher_model_visible_player_count(nullptr), 1);
}

TEST(LauncherPlayers, MultitapPullsTheConfiguredPlayerBack) {
  Config d = Console("PLAYSTATION", 8);
  d.analog_offered = 1;
  auto m = Build(d);
  ASSERT_EQ(launcher_model_multitap_available(m.get()), 1);
  EXPECT_EQ(launcher_model_visible_player_count(m.get()), 2);
  launcher_model_toggle_multitap(m.get());
  EXPECT_EQ(launcher_model_multitap_enabled(m.get()), 1);
  EXPECT_EQ(launcher_model_visible_player_count(m.get()), 8);
  m->config_player = 4;  // player 5
  launcher_model_toggle_multitap(m.get());
  EXPECT_EQ(m->config_player, 1);  // player 2
  EXPECT_EQ(launcher_model_visible_player_count(m.get()), 2);
  launcher_model_toggle_multitap_analog(m.get());
  EXPECT_EQ(launcher_model_multitap_analog_enabled(m.get()), 1);
  // Digital-only pads by default and no analog offer: no analog multitap.
  d.analog_offered = 0;
  d.pad_modes_offered = 1;
  d.default_pad_mode = 2;
  m = Build(d);
  EXPECT_EQ(launcher_model_multitap_analog_available(m.get()), 0);
  launcher_model_toggle_multitap_analog(m.get());
  EXPECT_EQ(m->settings.multitap_analog, 0);
  // Two players or another console: no multitap at all.
  m = Build(Console("PLAYSTATION", 2));
  launcher_model_toggle_multitap(m.get());
  EXPECT_EQ(m->settings.multitap, 0);
  EXPECT_EQ(launcher_model_multitap_available(Build(Console("SUPER NINTENDO", 8)).get()), 0);
}

TEST(LauncherPlayers, RoomSeatsStylusAndFixedController) {
  static int answer;
  OvraneLauncherCNetplayCallbacks np{};
  np.max_players = [](void *, int lan) { return lan ? 3 : answer; };
  struct Case {
    int players, netplay, reply, lan, seats;
  } cases[] = {
      {1, 0, 0, 0, 2}, {6, 0, 0, 0, 6}, {4, 1, 12, 0, 8}, {4, 1, 1, 0, 4}, {4, 1, 0, 1, 3},
  };
  for (const Case &c : cases) {
    Config d = Console("SUPER NINTENDO", c.players);
    d.netplay_offered = c.netplay;
    d.netplay_callbacks = &np;
    answer = 0;  // construction asks too
    auto m = Build(d);
    answer = c.reply;
    EXPECT_EQ(launcher_model_netplay_room_max_players(m.get(), c.lan), c.seats) << c.players << " " << c.reply;
  }
  EXPECT_EQ(launcher_model_netplay_room_max_players(nullptr, 0), 2);

  Config d = Console("NINTENDO DS", 1);
  d.virtual_stylus_offered = 1;
  OvraneLauncherCFixedController fixed{1, "Arcade stick"};
  d.fixed_controller = &fixed;
  auto m = Build(d);
  EXPECT_EQ(launcher_model_virtual_stylus_enabled(m.get()), 1);  // zeroed setting: on
  launcher_model_toggle_virtual_stylus(m.get());
  EXPECT_EQ(m->settings.virtual_stylus, -1);
  EXPECT_EQ(launcher_model_virtual_stylus_enabled(m.get()), 0);
  launcher_model_toggle_virtual_stylus(m.get());
  EXPECT_EQ(m->settings.virtual_stylus, 1);
  EXPECT_EQ(launcher_model_fixed_controller(m.get(), 1), &fixed);
  EXPECT_EQ(launcher_model_fixed_controller(m.get(), 0), nullptr);
  fixed.name = "";
  EXPECT_EQ(launcher_model_fixed_controller(m.get(), 1), nullptr);
}

// --- Memory cards -----------------------------------------------------------------
int g_inspects;
int InspectBlocks1And3(const char *, OvraneLauncherCMemoryCardInfo *info) {
  ++g_inspects;
  info->formatted = 1;
  info->block_used[0] = info->block_used[2] = 1;
  return 1;
}
int InspectFails(const char *, OvraneLauncherCMemoryCardInfo *) { return 0; }
int PreviewYes(const LauncherModel *, int) { return 1; }

TEST(LauncherCards, UsageComesFromInspectionOnly) {
  ScratchFolder f;
  Config d = Console("PLAYSTATION", 2);
  auto m = Build(d);
  // Never inspected and no inspection service: nothing is known, so no
  // block counts as used (the panel must not show invented saves).
  EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 0), 0);
  EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 1), 0);
  LauncherSystemProfile preview = *m->profile;
  preview.card_preview = PreviewYes;
  m->profile = &preview;
  m->memcard_usage[1] = 0x12;
  EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 1), 0x12);

  d.memory_card_inspect = InspectBlocks1And3;
  m = Build(d);
  g_inspects = 0;
  launcher_model_set_memcard_path(m.get(), 1, "cards/one.mcd");
  EXPECT_EQ(g_inspects, 1);
  EXPECT_STREQ(m->settings.memory_card_path[1], "cards/one.mcd");
  EXPECT_EQ(m->memcard_inspected[1], 1);
  EXPECT_EQ(m->memcard_formatted[1], 1);
  EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 1), 0x5);
  launcher_model_set_memcard_path(m.get(), 1, nullptr);  // empty: not inspected
  EXPECT_EQ(g_inspects, 1);
  EXPECT_EQ(m->memcard_inspected[1], 0);
  EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 1), 0);
  m->desc.memory_card_inspect = InspectFails;
  launcher_model_set_memcard_path(m.get(), 0, "cards/bad.mcd");
  EXPECT_EQ(m->memcard_inspected[0], 0);
  EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 0), 0);
  EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 2), 0);
  launcher_model_set_memcard_path(m.get(), 2, "ignored");
  launcher_model_toggle_memcard(m.get(), 0);
  EXPECT_EQ(m->settings.memory_card_inserted[0], 0);  // construction inserts both
  launcher_model_toggle_memcard(m.get(), 5);

  // A new card is written blank, stored, inspected and marked created.
  std::string card = f.path("new.mcd");
  m->desc.memory_card_inspect = InspectBlocks1And3;
  launcher_model_new_memcard(m.get(), 0, card.c_str());
  EXPECT_EQ(std::filesystem::file_size(card), 131072u);
  EXPECT_STREQ(m->settings.memory_card_path[0], card.c_str());
  EXPECT_EQ(m->memcard_created[0], 1);
  // An existing file is never overwritten: nothing else happens.
  launcher_model_set_memcard_path(m.get(), 1, "");
  launcher_model_new_memcard(m.get(), 1, card.c_str());
  EXPECT_STREQ(m->settings.memory_card_path[1], "");
  EXPECT_EQ(m->memcard_created[1], 0);
}

TEST(LauncherCards, CardTabsAndSlots) {
  Config d = Console("PLAYSTATION", 2);
  auto m = Build(d);
  EXPECT_EQ(launcher_model_card_tabs(m.get()), 0);  // the profile has no dashboard tabs
  LauncherSystemProfile tabbed = *m->profile;
  tabbed.dashboard_tabbed = 1;
  m->profile = &tabbed;
  EXPECT_EQ(launcher_model_dashboard_tabbed(m.get()), 1);
  EXPECT_EQ(launcher_model_card_tabs(m.get()), 2);
  launcher_model_set_card_tab(m.get(), 4);
  EXPECT_EQ(m->card_tab, 1);
  EXPECT_EQ(launcher_model_card_tab(m.get()), 1);
  m->desc.memory_cards_offered = 1;
  EXPECT_EQ(launcher_model_card_tabs(m.get()), 1);
  EXPECT_EQ(launcher_model_card_tab(m.get()), 0);
  EXPECT_EQ(launcher_model_memcard_slot_count(m.get(), 2), 1);
  m->desc.memory_cards_offered = 0;
  EXPECT_EQ(launcher_model_memcard_slot_count(m.get(), 2), 2);
  tabbed.card_count = 7;  // other counts are two
  EXPECT_EQ(launcher_model_card_tabs(m.get()), 2);
}

// --- Transfer Paks and the PLAY gate ------------------------------------------------
TEST(LauncherPaks, TransferPakBlocksUntilItsFilesHoldBytes) {
  ScratchFolder f;
  std::string cart = f.put("gb/cart.gb", std::string("GBROM"));
  std::string save = f.put("gb/cart.sav", std::string());  // zero bytes
  Config d = Console("NINTENDO 64", 4);
  d.transfer_pak_offered = 1;
  auto m = Build(d);
  m->rom_selected = 1;
  snprintf(m->rom_size_text, sizeof m->rom_size_text, "8.00 MB (64 Mbit)");
  ASSERT_EQ(launcher_model_can_launch(m.get()), 1);
  launcher_model_set_tpak_rom(m.get(), 1, cart.c_str());
  EXPECT_EQ(m->settings.tpak_state[1], 1);
  EXPECT_EQ(launcher_model_tpak_enabled(m.get(), 1), 1);
  EXPECT_EQ(launcher_model_n64_pak_kind(m.get(), 1), 1);
  launcher_model_set_tpak_save(m.get(), 1, save.c_str());
  EXPECT_EQ(m->tpak_rom_readable[1], 1);
  EXPECT_EQ(m->tpak_save_readable[1], 0);
  EXPECT_EQ(launcher_model_tpak_blocking_port(m.get()), 1);
  EXPECT_EQ(launcher_model_can_launch(m.get()), 0);
  f.put("gb/cart.sav", std::string("S"));
  EXPECT_EQ(launcher_model_tpak_blocking_port(m.get()), 1);  // until refreshed
  launcher_model_refresh_tpak_files(m.get());
  EXPECT_EQ(launcher_model_tpak_blocking_port(m.get()), -1);
  EXPECT_EQ(launcher_model_can_launch(m.get()), 1);
  // Another cartridge drops the save that belonged to the first.
  launcher_model_set_tpak_rom(m.get(), 1, f.path("gb/other.gb").c_str());
  EXPECT_STREQ(m->settings.tpak_save_path[1], "");
  EXPECT_EQ(launcher_model_tpak_blocking_port(m.get()), 1);
  m->desc.in_game = 1;  // the running game already has its paks
  EXPECT_EQ(launcher_model_tpak_blocking_port(m.get()), -1);
  m->desc.in_game = 0;
  launcher_model_set_n64_pak_kind(m.get(), 1, 0);
  EXPECT_EQ(m->settings.tpak_state[1], -1);
  EXPECT_EQ(launcher_model_tpak_blocking_port(m.get()), -1);
  launcher_model_toggle_tpak(m.get(), 1);
  EXPECT_EQ(m->settings.tpak_state[1], 1);
  launcher_model_clear_tpak(m.get(), 1);
  EXPECT_EQ(m->settings.tpak_state[1], 0);
  EXPECT_STREQ(m->settings.tpak_rom_path[1], "");
  EXPECT_EQ(launcher_model_tpak_enabled(m.get(), 1), 0);
  launcher_model_set_tpak_rom(m.get(), 4, cart.c_str());  // beyond the ports
  EXPECT_STREQ(m->settings.tpak_rom_path[3], "");
  EXPECT_EQ(launcher_model_tpak_file_readable(save.c_str()), 1);
  EXPECT_EQ(launcher_model_tpak_file_readable("\xff\xfe.sav"), 0);

  // A host pak table decides the kinds and receives the launcher's choice.
  uint32_t kinds[4] = {0, 1, 2, 0};
  EXPECT_EQ(ovrane_launcher_set_n64_pak_options(3, kinds), 1);
  EXPECT_EQ(launcher_model_n64_pak_options(), 3);
  EXPECT_EQ(launcher_model_n64_pak_kind(m.get(), 2), 2);
  EXPECT_EQ(launcher_model_tpak_enabled(m.get(), 1), 1);
  launcher_model_set_n64_pak_kind(m.get(), 3, 2);
  EXPECT_EQ(kinds[3], 2u);
  EXPECT_EQ(m->settings.tpak_state[3], 0);
  ovrane_launcher_set_n64_pak_options(5, nullptr);
  EXPECT_EQ(launcher_model_n64_pak_options(), 1);
}

TEST(LauncherPlayGate, EachConditionAloneBlocksPlay) {
  static const uint8_t kSha[1][32] = {};
  static const char *const kSha1[] = {"0000000000000000000000000000000000000000"};
  static const OvraneLauncherCRevision kRevision[] = {{"US", nullptr, nullptr, nullptr, 1, nullptr}};
  struct Case {
    const char *name;
    const char *console;
    void (*change)(LauncherModel *);
    int allowed;
  } cases[] = {
      {"baseline", "SUPER NINTENDO", [](LauncherModel *) {}, 1},
      {"no ROM", "SUPER NINTENDO", [](LauncherModel *m) { m->rom_selected = 0; }, 0},
      {"unreadable", "SUPER NINTENDO", [](LauncherModel *m) { snprintf(m->rom_size_text, 8, "--"); }, 0},
      {"patch without file", "SUPER NINTENDO",
       [](LauncherModel *m) { m->desc.rom_patch_offered = m->settings.rom_patch_enabled = 1; }, 0},
      {"patch with file", "SUPER NINTENDO",
       [](LauncherModel *m) {
         m->desc.rom_patch_offered = m->settings.rom_patch_enabled = 1;
         snprintf(m->settings.rom_patch_path, 16, "fix.ips");
       },
       1},
      {"CRC-32 unverified", "SUPER NINTENDO", [](LauncherModel *m) { m->desc.has_expected_crc32 = 1; }, 0},
      {"CRC-32 verified", "SUPER NINTENDO",
       [](LauncherModel *m) {
         m->desc.has_expected_crc32 = 1;
         m->rom_verdict = 1;
       },
       1},
      {"SHA-256 unverified", "SUPER NINTENDO",
       [](LauncherModel *m) {
         m->desc.expected_sha256 = kSha;
         m->desc.expected_sha256_count = 1;
       },
       0},
      {"SHA-1 unverified", "SUPER NINTENDO",
       [](LauncherModel *m) {
         m->desc.expected_sha1 = kSha1;
         m->desc.expected_sha1_count = 1;
         m->rom_verdict = 2;
       },
       0},
      {"accepted revision unverified", "SUPER NINTENDO",
       [](LauncherModel *m) {
         m->desc.revisions = kRevision;
         m->desc.revision_count = 1;
       },
       0},
      {"disc not checked", "3DO", [](LauncherModel *m) { m->disc_status = 0; }, 0},
      {"disc refused", "3DO", [](LauncherModel *m) { m->disc_status = 3; }, 0},
      {"disc checked, fingerprint not asked", "3DO",
       [](LauncherModel *m) {
         m->disc_status = 2;
         m->desc.has_expected_crc32 = 1;
       },
       1},
      {"BIOS missing", "SUPER NINTENDO",
       [](LauncherModel *m) {
         m->desc.bios_offered = 1;
         m->bios_ok = 0;
       },
       0},
      {"setup job running", "SUPER NINTENDO", [](LauncherModel *m) { m->setup_busy = 1; }, 0},
      {"blocking pak port", "NINTENDO 64",
       [](LauncherModel *m) {
         m->desc.transfer_pak_offered = 1;
         m->settings.tpak_state[0] = 1;
       },
       0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto m = Build(Console(c.console, 2));
    m->rom_selected = 1;
    snprintf(m->rom_size_text, sizeof m->rom_size_text, "1.00 MB (8 Mbit)");
    m->disc_status = 1;
    c.change(m.get());
    EXPECT_EQ(launcher_model_can_launch(m.get()), c.allowed);
  }
  EXPECT_EQ(launcher_model_can_launch(nullptr), 0);
}

// --- Battery save ------------------------------------------------------------------
// Fails the n-th counted file call and remembers whether a rename had
// already put a new file in place.
int g_fail_at = -1, g_calls = 0;
bool g_renamed = false;
bool Trip() {
  if (g_calls++ != g_fail_at) return false;
  errno = EIO;
  return true;
}
void CountingFs() {
  g_platform_fs.open = [](const char *p, int fl, mode_t mo) { return Trip() ? -1 : g_platform_fs_default.open(p, fl, mo); };
  g_platform_fs.write = [](int fd, const void *d, size_t n) {
    return Trip() ? ssize_t(-1) : g_platform_fs_default.write(fd, d, n);
  };
  g_platform_fs.read = [](int fd, void *d, size_t n) { return Trip() ? ssize_t(-1) : g_platform_fs_default.read(fd, d, n); };
  g_platform_fs.fsync = [](int fd) { return Trip() ? -1 : g_platform_fs_default.fsync(fd); };
  g_platform_fs.close = [](int fd) { return g_platform_fs_default.close(fd) || Trip() ? -1 : 0; };
  g_platform_fs.rename = [](const char *a, const char *b) {
    if (Trip()) return -1;
    int r = g_platform_fs_default.rename(a, b);
    g_renamed = g_renamed || r == 0;
    return r;
  };
  g_platform_fs.unlink = [](const char *p) { return Trip() ? -1 : g_platform_fs_default.unlink(p); };
}

std::vector<std::string> Names(const std::string &folder) {
  std::vector<std::string> out;
  for (auto &e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(LauncherSaves, ClearKeepsSaveAndOldBackupOnAnyFailure) {
  ScratchFolder f;
  std::string save = f.path("game.srm");
  std::string folder = std::filesystem::path(save).parent_path().string();
  Config d = Console("SUPER NINTENDO", 2);
  d.battery_save_path = "game.srm";  // relative to the working folder
  auto m = Build(d);
  EXPECT_EQ(launcher_model_clear_sram(m.get()), 0);  // no save yet
  const std::string bytes = "SAVE-" + std::string(60, 'S');
  const std::vector<std::string> all = {"game.srm", "game.srm.bak", "game.srm.cleared"};
  int failures = 0;
  for (g_fail_at = 0;; ++g_fail_at) {
    f.put("game.srm", bytes);
    f.put("game.srm.bak", std::string("OLD BACKUP"));
    f.put("game.srm.cleared", std::string("OLD CLEARED"));
    g_calls = 0;
    g_renamed = false;
    CountingFs();
    testing::internal::CaptureStderr();
    int ok = launcher_model_clear_sram(m.get());
    const std::string log = testing::internal::GetCapturedStderr();
    platform_fs_restore_defaults();
    bool tripped = g_calls > g_fail_at;
    SCOPED_TRACE("failing call " + std::to_string(g_fail_at));
    // Only a clear that happened tells the game's first write that the
    // backup is made.
    EXPECT_EQ(ovrane_backup_take_note("game.srm"), ok);
    if (ok) {
      // Done (a failure that does not matter, such as closing the save
      // after reading it, may have been absorbed).
      EXPECT_FALSE(Exists(save));
      EXPECT_TRUE(Read(save + ".bak") == bytes);
      EXPECT_TRUE(Read(save + ".cleared") == bytes);
      EXPECT_STREQ(m->save_notice, "");
    } else {
      ++failures;
      EXPECT_TRUE(tripped);
      EXPECT_TRUE(Read(save) == bytes);
      // Each copy is replaced only by a whole one.
      const std::string bak = Read(save + ".bak"), cleared = Read(save + ".cleared");
      EXPECT_TRUE(bak == bytes || bak == "OLD BACKUP") << bak;
      EXPECT_TRUE(cleared == bytes || cleared == "OLD CLEARED") << cleared;
      EXPECT_EQ(Names(folder), all);
      // The launcher says why, under the row and on the log.
      EXPECT_EQ(std::string(m->save_notice).rfind("Not cleared: ", 0), 0u) << m->save_notice;
      EXPECT_NE(std::string(m->save_notice).find(strerror(EIO)), std::string::npos) << m->save_notice;
      EXPECT_EQ(log, "[ovu] " + std::string(m->save_notice) + "\n");
    }
    if (!tripped) break;
  }
  EXPECT_GE(failures, 5);
  EXPECT_EQ(Names(folder), (std::vector<std::string>{"game.srm.bak", "game.srm.cleared"}));
}

TEST(LauncherSaves, ImportSizeAndPathChoice) {
  ScratchFolder f;
  std::string source = f.put("backup/import.srm", std::string("IMPORTED"));
  Config d = Console("SUPER NINTENDO", 2);
  d.battery_save_path = "game.srm";
  auto m = Build(d);
  EXPECT_EQ(launcher_model_import_sram(m.get(), source.c_str()), 1);  // onto no file
  EXPECT_EQ(Read(f.path("game.srm")), "IMPORTED");
  EXPECT_FALSE(Exists(f.path("game.srm.bak")));
  f.put("game.srm", std::string("PLAYED"));
  EXPECT_EQ(launcher_model_import_sram(m.get(), source.c_str()), 1);  // onto a file
  EXPECT_EQ(Read(f.path("game.srm")), "IMPORTED");
  EXPECT_EQ(Read(f.path("game.srm.bak")), "PLAYED");
  // The game's first write keeps that backup (one note, under any spelling
  // of the path).
  EXPECT_EQ(ovrane_backup_take_note(f.path("game.srm").c_str()), 1);
  EXPECT_EQ(ovrane_backup_take_note("./game.srm"), 0);
  EXPECT_EQ(launcher_model_import_sram(m.get(), "game.srm"), 0);  // onto itself
  EXPECT_EQ(launcher_model_import_sram(m.get(), ""), 0);
  // A source that cannot be read leaves the save alone and says why on
  // the log, where a choice that was never offered says nothing.
  testing::internal::CaptureStderr();
  EXPECT_EQ(launcher_model_import_sram(m.get(), f.path("backup/gone.srm").c_str()), 0);
  EXPECT_EQ(launcher_model_import_sram(m.get(), ""), 0);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(ovrane_backup_take_note("game.srm"), 0) << "a failed import notes nothing";
  EXPECT_EQ(log.rfind("[ovu] ", 0), 0u) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_EQ(Read(f.path("game.srm")), "IMPORTED");
  EXPECT_EQ(launcher_native_save_size(f.path("game.srm").c_str()), 8);
  EXPECT_EQ(launcher_native_save_size(f.path("missing.srm").c_str()), -1);
  EXPECT_EQ(launcher_native_save_size("\xc3\x28.srm"), -1);
  // The descriptor's callback names the save for the chosen ROM.
  d.native_save_path = [](void *, const char *rom) { return rom[0] ? "per-rom.srm" : "none.srm"; };
  m = Build(d);
  EXPECT_STREQ(launcher_model_native_save_path(m.get()), "none.srm");
  EXPECT_STREQ(launcher_model_native_save_path(nullptr), "");
  // A save whose copies' names would not fit is left alone, and the
  // launcher says why.
  const std::string longer = std::string(250, 'n') + "/" + std::string(250, 'm') + "/" + std::string(90, 's');
  f.put(longer, std::string("PLAYED"));
  d.native_save_path = nullptr;
  d.battery_save_path = longer.c_str();
  m = Build(d);
  testing::internal::CaptureStderr();
  EXPECT_EQ(launcher_model_clear_sram(m.get()), 0);
  EXPECT_EQ(std::string(m->save_notice).rfind("Not cleared: the save's name ", 0), 0u) << m->save_notice;
  EXPECT_EQ(launcher_model_import_sram(m.get(), source.c_str()), 0);
  EXPECT_EQ(std::string(m->save_notice).rfind("Not imported: the save's name ", 0), 0u) << m->save_notice;
  EXPECT_NE(std::string(m->save_notice).find(" is too long."), std::string::npos) << m->save_notice;
  const std::string told = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 2) << told;
  EXPECT_EQ(Read(f.path(longer)), "PLAYED");
}

// The save that an Import or a Clear replaced stays on disk under a name
// of its own, whatever the game's runs write after it, and an Import that
// cannot be the game's battery save is refused with its reason.  Actions:
// I imports the file, U imports the save the last Import kept (an undo),
// C clears, R is a run of the game that saves (its
// battery RAM filled with the next letter), Q ends the process (the
// launcher's note for the run that follows it in the same process goes).
// Files are 2048 bytes of one letter: A the save at the start, B the
// imported file, C and D what the runs save; 0 is no file.
TEST(LauncherSaves, TheSaveAnImportOrClearReplacedOutlivesTheRunsAfterIt) {
  struct Case {
    const char *name;
    bool folder = true;        // saves/ exists at the start
    bool linked = false;       // saves/save.srm links to elsewhere/real.srm
    bool private_save = false; // the save at the start is 0600
    char start = 'A';
    size_t import_size = 2048;
    const char *actions;
    char save, bak, before_import, cleared;
    const char *notice = "";
  } cases[] = {
      {"import, quit, run, run", true, false, false, 'A', 2048, "IQRQR", 'D', 'C', 'A', 0},
      {"import, play, run", true, false, false, 'A', 2048, "IRQR", 'D', 'C', 'A', 0},
      {"clear, play, run", true, false, false, 'A', 2048, "CRQR", 'D', 'C', 0, 'A'},
      {"clear, quit, run, run", true, false, false, 'A', 2048, "CQRQR", 'D', 'C', 0, 'A'},
      {"import, clear, import", true, false, false, 'A', 2048, "ICI", 'B', 'B', 'A', 'B'},
      {"import on a first start", false, false, false, 0, 2048, "I", 'B', 0, 0, 0},
      {"import over a link", true, true, false, 'A', 2048, "I", 'B', 'A', 'A', 0},
      {"clear over a link, play, run", true, true, false, 'A', 2048, "CRQR", 'D', 'C', 0, 'A'},
      {"import, then import what it replaced", true, false, false, 'A', 2048, "IU", 'A', 'B', 'B', 0},
      {"a private save, run", true, false, true, 'A', 2048, "R", 'C', 'A', 0, 0},
      {"a private save, import, clear", true, false, true, 'A', 2048, "IC", 0, 'B', 'A', 'B'},
      {"import of a shorter file", true, false, false, 'A', 1024, "I", 'A', 0, 0, 0,
       "Not imported: import.srm is 1024 bytes; this game's battery save is 2048 bytes."},
      {"import of a longer file", true, false, false, 'A', 8192, "I", 'A', 0, 0, 0,
       "Not imported: import.srm is 8192 bytes; this game's battery save is 2048 bytes."},
  };
  auto image = [](char c, size_t n = 2048) { return std::string(n, c); };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder f;
    RtlSetSaveRoot(nullptr);
    RtlSetSaveRomIdentity(nullptr);
    const std::string save = "saves/save.srm", real = f.path("elsewhere/real.srm");
    if (c.folder) std::filesystem::create_directories(f.path("saves"));
    if (c.linked) {
      f.put("elsewhere/real.srm", image(c.start));
      ASSERT_EQ(symlink(real.c_str(), save.c_str()), 0);
    } else if (c.start) {
      f.put(save, image(c.start));
    }
    if (c.private_save) ASSERT_EQ(chmod(save.c_str(), 0600), 0);
    const std::string source = f.put("import.srm", image('B', c.import_size));
    Config d = Console("SUPER NINTENDO", 2);
    d.battery_save_path = save.c_str();
    d.native_save_size = [](void *, const char *) { return 2048LL; };
    auto m = Build(d);
    char next = 'C';
    for (const char *a = c.actions; *a; a++) {
      if (*a == 'I') launcher_model_import_sram(m.get(), source.c_str());
      if (*a == 'U') ASSERT_EQ(launcher_model_import_sram(m.get(), f.path(save + ".before-import").c_str()), 1);
      if (*a == 'C') ASSERT_EQ(launcher_model_clear_sram(m.get()), 1);
      if (*a == 'Q') ovrane_backup_take_note(save.c_str());
      if (*a == 'R') {
        snes_free(g_snes);
        g_snes = nullptr;
        ASSERT_NE(SnesInit(nullptr, 0), nullptr);
        ASSERT_EQ(g_sram_size, 2048);
        RtlReadSram();
        memset(g_sram, next++, 2048);
        ASSERT_TRUE(RtlWriteSram());
      }
    }
    ovrane_backup_take_note(save.c_str());
    auto expect = [&](const std::string &path, char want) {
      SCOPED_TRACE(path);
      if (!want) {
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path))) << Read(path).substr(0, 8);
      } else {
        EXPECT_EQ(Read(path), image(want, want == 'B' ? c.import_size : 2048));
      }
    };
    expect(save, c.save);
    expect(save + ".bak", c.bak);
    expect(save + ".before-import", c.before_import);
    expect(save + ".cleared", c.cleared);
    EXPECT_STREQ(m->save_notice, c.notice);
    if (c.linked) {
      // The link stays and the file it names holds the save.
      EXPECT_TRUE(std::filesystem::is_symlink(save));
      EXPECT_EQ(Read(real), image(c.save));
      EXPECT_EQ(Names(f.path("elsewhere")), std::vector<std::string>{"real.srm"});
    }
    if (c.private_save) {
      // Every copy of a private save is as private as the save.
      for (const std::string &name : Names(f.path("saves"))) {
        struct stat st;
        ASSERT_EQ(stat(f.path("saves/" + name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
      }
    }
    if (!c.start && c.save) {
      // A first save is made as the game's own first write makes one.
      const mode_t mask = umask(022);
      umask(mask);
      struct stat st;
      ASSERT_EQ(stat(save.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
    }
    snes_free(g_snes);
    g_snes = nullptr;
  }
}

// An Import on a first start makes the saves folder, however deep; one
// that cannot make it says why, and leaves what is there alone.  A save the
// player made read-only (by its mode, so the test holds for root too) is
// neither imported over nor cleared, and the notice says so.
TEST(LauncherSaves, AnImportThatCannotHappenSaysWhy) {
  ScratchFolder f;
  const std::string source = f.put("import.srm", std::string(16, 'B'));
  f.put("plain", std::string("x"));
  f.put("ro/save.srm", std::string(16, 'A'));
  ASSERT_EQ(chmod(f.path("ro/save.srm").c_str(), 0444), 0);
  struct Case {
    const char *save;
    const char *notice;
  } cases[] = {
      {"plain/save.srm", "Not imported: the folder of plain/save.srm cannot be made (Not a directory)."},
      {"deep/er/save.srm", ""},
      {"ro/save.srm", "Not imported: ro/save.srm is read-only; it was left as it is."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.save);
    Config d = Console("SUPER NINTENDO", 2);
    d.battery_save_path = c.save;
    auto m = Build(d);
    testing::internal::CaptureStderr();
    int ok = launcher_model_import_sram(m.get(), source.c_str());
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_STREQ(m->save_notice, c.notice);
    EXPECT_EQ(ok, c.notice[0] ? 0 : 1);
    if (ok) EXPECT_EQ(Read(f.path(c.save)), std::string(16, 'B'));
    EXPECT_EQ(log, c.notice[0] ? "[ovu] " + std::string(c.notice) + "\n" : "");
    ovrane_backup_take_note(c.save);
  }
  {
    Config d = Console("SUPER NINTENDO", 2);
    d.battery_save_path = "ro/save.srm";
    auto m = Build(d);
    testing::internal::CaptureStderr();
    EXPECT_EQ(launcher_model_clear_sram(m.get()), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_STREQ(m->save_notice, "Not cleared: ro/save.srm is read-only; it was left as it is.");
    EXPECT_EQ(Read(f.path("ro/save.srm")), std::string(16, 'A'));
    EXPECT_EQ(Names(f.path("ro")), std::vector<std::string>{"save.srm"}) << "no copy made of it either";
  }
  EXPECT_EQ(Read(f.path("plain")), "x");
  // The names reach the log quoted (the row shows them as they are).
  Config d = Console("SUPER NINTENDO", 2);
  d.battery_save_path = "save.srm";
  auto m = Build(d);
  testing::internal::CaptureStderr();
  EXPECT_EQ(launcher_model_import_sram(m.get(), f.path("gone\nforged.srm").c_str()), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[ovu] Not imported: gone\\x0aforged.srm cannot be read (No such file or directory).\n");
  EXPECT_STREQ(m->save_notice, "Not imported: gone\nforged.srm cannot be read (No such file or directory).");
}

// The notice gives the names it tells of whole, however many bytes their
// characters take: a picked file's name up to the longest a file can have
// (255 bytes), the save's path up to the longest the launcher takes.  A
// typed text longer than any name is cut where a character starts, and
// marked.  Each name here puts a two-byte character across the 200th and
// 300th bytes, where the notice used to cut them.
TEST(LauncherSaves, ANoticeGivesTheNamesWhole) {
  const std::string e = "\xC3\xA9";  // "é"
  auto repeat = [](const std::string &s, int n) {
    std::string out;
    for (int i = 0; i < n; i++) out += s;
    return out;
  };
  const std::string fifo = "f" + repeat(e, 124) + ".srm";          // 253 bytes
  const std::string sized = "s" + repeat(e, 124) + ".srm";
  const std::string dangling = "d" + repeat(e, 124) + ".srm";
  // 305 bytes, no file has it; the "x" puts the bound in the middle of an "é".
  const std::string typed = "x" + repeat(e, 150) + ".srm";
  const std::string folder = "plain/a" + repeat(e, 100) + "/" + repeat(e, 100) + "/save.srm";  // 417 bytes
  struct Case {
    const char *what;
    std::string save, source, notice;
  } cases[] = {
      {"a FIFO", "save.srm", fifo, "Not imported: " + fifo + " is not a file."},
      {"a file of another size", "save.srm", sized,
       "Not imported: " + sized + " is 3 bytes; this game's battery save is 8 bytes."},
      {"a link to nothing", "save.srm", dangling,
       "Not imported: " + dangling + " is a link to a file that does not exist."},
      {"a text longer than any name", "save.srm", typed,
       "Not imported: x" + repeat(e, 125) + "\xE2\x80\xA6 cannot be read (File name too long)."},
      {"a save whose folder cannot be made", folder, "import.srm",
       "Not imported: the folder of " + folder + " cannot be made (Not a directory)."},
  };
  ScratchFolder f;
  ASSERT_EQ(mkfifo(f.path(fifo).c_str(), 0600), 0);
  f.put(sized, std::string("abc"));
  f.put("import.srm", std::string(8, 'B'));
  f.put("plain", std::string("x"));
  ASSERT_EQ(symlink(f.path("gone.srm").c_str(), f.path(dangling).c_str()), 0);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Config d = Console("SUPER NINTENDO", 2);
    d.battery_save_path = c.save.c_str();
    d.native_save_size = [](void *, const char *) { return 8LL; };
    auto m = Build(d);
    testing::internal::CaptureStderr();
    EXPECT_EQ(launcher_model_import_sram(m.get(), f.path(c.source).c_str()), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::string(m->save_notice), c.notice);
    EXPECT_TRUE(platform_fs_valid_utf8(m->save_notice));
  }
}

TEST(LauncherSaves, SmallSettersCutTrimAndClamp) {
  Config d = Console("GAME BOY", 1);
  d.solar_offered = d.msu1_offered = d.integer_scale_offered = d.hd_pack_offered = 1;
  auto m = Build(d);
  launcher_model_set_solar_zip(m.get(), "  94110\t");
  EXPECT_STREQ(m->settings.solar_postal_code, "94110");
  launcher_model_set_solar_zip(m.get(), "12345678901234567890");
  EXPECT_STREQ(m->settings.solar_postal_code, "123456789012345");
  launcher_model_set_solar_country(m.get(), " \tUnited Kingdom ");
  EXPECT_STREQ(m->settings.solar_country, "United ");
  launcher_model_set_solar_full_sun(m.get(), 100);
  EXPECT_EQ(m->settings.solar_full_sun, 300);
  launcher_model_set_solar_full_sun(m.get(), 5000);
  EXPECT_EQ(m->settings.solar_full_sun, 1200);
  launcher_model_set_solar_manual_step(m.get(), 11);
  EXPECT_EQ(m->settings.solar_level, 8);
  launcher_model_set_solar_source(m.get(), 7);
  EXPECT_EQ(m->settings.solar_source, 1);
  launcher_model_toggle_msu1(m.get());
  launcher_model_toggle_integer_scale(m.get());
  launcher_model_toggle_hdpack(m.get());
  EXPECT_EQ(m->settings.msu1_enabled + m->settings.integer_scale + m->settings.hd_pack, 3);
  std::string longer(700, 'd');
  launcher_model_set_msu1_dir(m.get(), longer.c_str());
  launcher_model_set_hdpack_dir(m.get(), longer.c_str());
  EXPECT_STREQ(m->settings.msu1_dir, "");  // refused whole, never cut
  EXPECT_STREQ(m->settings.hd_pack_dir, "");
  EXPECT_STREQ(launcher_model_audio_device_label(m.get()), "(system default)");
  launcher_model_set_audio_device(m.get(), longer.c_str());
  EXPECT_EQ(strlen(m->settings.audio_device), 127u);
  launcher_model_set_audio_device(m.get(), nullptr);
  EXPECT_STREQ(launcher_model_audio_device_label(m.get()), "(system default)");
  // Not offered: the gated rows change nothing.
  m = Build(Console("GAME BOY", 1));
  launcher_model_set_solar_zip(m.get(), "94110");
  launcher_model_toggle_msu1(m.get());
  launcher_model_toggle_hdpack(m.get());
  EXPECT_STREQ(m->settings.solar_postal_code, "");
  EXPECT_EQ(m->settings.msu1_enabled + m->settings.hd_pack, 0);
}

// --- Password record -----------------------------------------------------------------
std::vector<uint8_t> Record(const uint8_t digits[12]) {
  std::vector<uint8_t> r = {'Z', 'R', 'L', 'P', 'A', 'S', 'S', 0, 1};
  r.insert(r.end(), digits, digits + 12);
  unsigned h = 0x9A ^ digits[0];
  for (int i = 1; i < 12; ++i) h = ((h * 33) ^ digits[i]) & 0xFF;
  r.push_back(uint8_t(h));
  return r;
}

TEST(LauncherPassword, RecordCommitGrowsTheFileAndReloads) {
  ScratchFolder f;
  std::string file = f.path("save/game.sav");
  std::filesystem::create_directories(f.path("save"));
  Config d = Console("SUPER NINTENDO", 2);
  d.password_record_file = file.c_str();
  d.password_record_offset = 4000;
  d.password_record_size = 2048;
  auto m = Build(d);
  EXPECT_STREQ(m->password_text, "");  // no file yet
  EXPECT_EQ(launcher_model_password_commit(m.get(), "1234-5678-8765-4321"), 0);  // a thirteenth digit
  EXPECT_FALSE(Exists(file));
  EXPECT_EQ(launcher_model_password_commit(m.get(), " 1234-5678 8765\t4321\r\n") , 0);
  EXPECT_EQ(launcher_model_password_commit(m.get(), "1234-5678-876"), 0);
  EXPECT_FALSE(Exists(file));
  EXPECT_EQ(launcher_model_password_commit(m.get(), " 1234-5678 8712\r\n"), 1);  // separators skipped
  EXPECT_EQ(std::filesystem::file_size(file), 4022u);
  std::string bytes = Read(file);
  EXPECT_EQ(bytes.substr(0, 4000), std::string(4000, '\0'));
  const uint8_t digits[12] = {1, 2, 3, 4, 5, 6, 7, 8, 8, 7, 1, 2};
  std::vector<uint8_t> expect = Record(digits);
  EXPECT_EQ(bytes.substr(4000), std::string(expect.begin(), expect.end()));
  EXPECT_STREQ(m->password_text, "1234-5678-8712");
  // A fresh model reads it back.
  EXPECT_STREQ(Build(d)->password_text, "1234-5678-8712");

  // Refused texts leave the file byte for byte as it was.
  for (const char *bad : {"1234-5678-8710", "1234-5678-8719", "1234-5678-871a", "1234-5678-87123", "", static_cast<const char *>(nullptr)}) {
    EXPECT_EQ(launcher_model_password_commit(m.get(), bad), 0) << (bad ? bad : "(null)");
    EXPECT_EQ(Read(file), bytes);
  }
  // A file already longer keeps its length and its other bytes.
  d.password_record_offset = 0;
  m = Build(d);
  EXPECT_STREQ(m->password_text, "");  // offset 0 holds zeros: wrong magic
  ASSERT_EQ(launcher_model_password_commit(m.get(), "888888888888"), 1);
  EXPECT_EQ(std::filesystem::file_size(file), 4022u);
  EXPECT_EQ(Read(file).substr(4000), bytes.substr(4000));
  EXPECT_STREQ(m->password_text, "8888-8888-8888");
}

TEST(LauncherPassword, DamagedRecordsReloadEmpty) {
  ScratchFolder f;
  const uint8_t digits[12] = {3, 1, 4, 1, 5, 2, 6, 5, 3, 5, 8, 7};
  std::vector<uint8_t> good = Record(digits);
  struct Case {
    const char *name;
    size_t at;
    uint8_t value;
  } cases[] = {
      {"intact", 0, 'Z'}, {"magic", 3, 'X'}, {"version", 8, 2}, {"digit 0", 12, 0}, {"digit 9", 20, 9},
      {"check byte", 21, uint8_t(good[21] ^ 1)},
  };
  Config d = Console("SUPER NINTENDO", 2);
  std::string file = f.path("pw.bin");
  d.password_record_file = file.c_str();
  d.password_record_offset = 16;
  for (const Case &c : cases) {
    std::vector<uint8_t> bytes(16, 0xEE);
    bytes.insert(bytes.end(), good.begin(), good.end());
    bytes[16 + c.at] = c.value;
    f.put("pw.bin", bytes);
    EXPECT_STREQ(Build(d)->password_text, std::string(c.name) == "intact" ? "3141-5265-3587" : "") << c.name;
  }
  f.put("pw.bin", std::vector<uint8_t>(good.begin(), good.begin() + 20));  // short read at offset 16
  EXPECT_STREQ(Build(d)->password_text, "");
}

// A commit whose write fails at any step keeps the old password in its
// file, whole (a record's neighbours too), shows it again and says why on
// the log; no temporary file stays beside it.
TEST(LauncherPassword, AFailedWriteKeepsTheOldPasswordAndSaysSo) {
  const uint8_t digits[12] = {3, 1, 4, 1, 5, 2, 6, 5, 3, 5, 8, 7};
  const std::vector<uint8_t> record = Record(digits);
  const std::string around = std::string(8, '\xEE') + std::string(record.begin(), record.end()) + std::string(34, '\xDD');
  const struct Form {
    const char *name;
    bool record;
    std::string old;
    const char *next, *shown;
  } forms[] = {
      {"password.txt", false, "OLD PASSWORD\n", "NEW", "OLD PASSWORD"},
      {"game.sav", true, around, "8888-8888-8888", "3141-5265-3587"},
  };
  const struct Fault {
    const char *step;
    int error;
    void (*install)();
  } faults[] = {
      {"write", ENOSPC, [] { g_platform_fs.write = [](int, const void *, size_t) { return errno = ENOSPC, ssize_t(-1); }; }},
      {"fsync", EIO, [] { g_platform_fs.fsync = [](int) { return errno = EIO, -1; }; }},
      {"rename", EIO, [] { g_platform_fs.rename = [](const char *, const char *) { return errno = EIO, -1; }; }},
      {"a file the player made read-only", EACCES, nullptr},
  };
  ScratchFolder f;
  for (const Form &form : forms) {
    for (const Fault &fault : faults) {
      SCOPED_TRACE(std::string(form.name) + " / " + fault.step);
      const std::string file = f.put(std::string("pw/") + form.name, form.old);
      Config d = Console("SUPER NINTENDO", 2);
      (form.record ? d.password_record_file : d.password_text_file) = file.c_str();
      d.password_record_offset = 8;
      d.password_record_size = 64;
      auto m = Build(d);
      ASSERT_STREQ(m->password_text, form.shown);
      if (fault.install) fault.install();
      else ASSERT_EQ(chmod(file.c_str(), 0444), 0);
      testing::internal::CaptureStderr();
      const int committed = launcher_model_password_commit(m.get(), form.next);
      platform_fs_restore_defaults();
      chmod(file.c_str(), 0644);
      const std::string err = testing::internal::GetCapturedStderr();
      EXPECT_EQ(committed, 0);
      EXPECT_EQ(Read(file), form.old);
      EXPECT_EQ(Names(f.path("pw")), std::vector<std::string>{form.name});
      EXPECT_STREQ(m->password_text, form.shown);
      EXPECT_EQ(err, "[ovu] the password was not saved to " + file + " (" + strerror(fault.error) + ")\n");
    }
    std::filesystem::remove_all(f.path("pw"));
  }
}

TEST(LauncherPassword, TextFileForm) {
  ScratchFolder f;
  Config d = Console("SUPER NINTENDO", 2);
  std::string file = f.path("password.txt");
  d.password_text_file = file.c_str();
  auto m = Build(d);
  EXPECT_EQ(launcher_model_password_commit(m.get(), "HELLO WORLD"), 1);
  EXPECT_EQ(Read(file), "HELLO WORLD\n");
  EXPECT_STREQ(m->password_text, "HELLO WORLD");
  f.put("password.txt", std::string("ABC\r\r\nsecond line\n"));
  launcher_model_password_reload(m.get());
  EXPECT_STREQ(m->password_text, "ABC");
  f.put("password.txt", std::string(300, 'x'));
  launcher_model_password_reload(m.get());
  EXPECT_EQ(strlen(m->password_text), 127u);
  d.password_text_file = "missing/dir/password.txt";
  m = Build(d);
  EXPECT_EQ(launcher_model_password_commit(m.get(), "X"), 0);
  EXPECT_STREQ(m->password_text, "");
}

}  // namespace
