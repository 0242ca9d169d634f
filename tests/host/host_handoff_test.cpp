// The launcher hand-off in-process: the settings block and descriptor built
// from g_config and a game descriptor, the way back into g_config and
// config.ini, the in-game launcher's restart decisions with a fake launcher
// run (over the real mod runtime too), what a pick and PLAY read of the
// ROM, the describe-ROM callback, and the exported setters.
#include <gtest/gtest.h>
#include <imgui.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../launcher/headless_imgui.h"
#include "../mods/mod_test_util.h"
#include "host/config.h"
#include "host/config_default.h"
#include "host/host_commands.h"
#include "host/host_descriptor.h"
#include "host/host_handoff.h"
#include "host/host_local.h"
#include "host/host_loop.h"
#include "host/host_relaunch.h"
#include "host/host_renderer.h"
#include "host/host_rom_identity.h"
#include "launcher/launcher_cyclers.h"
#include "launcher/launcher_entry.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_select.h"
#include "machine/save_slots.h"
#include "mods/mod_provider.h"
#include "mods/mod_runtime.h"
#include "platform/process.h"
#include "shell/launcher_views.h"
#include "theme/launcher_theme.h"
#include "support/test_support.h"
#include "support/zip_builder.h"
#include "util/digest.h"
#include "util/rom_file.h"
#include "util/text_util.h"

namespace {

// Runs in a scratch folder with a fresh configuration and the given game.
class HandOff {
 public:
  explicit HandOff(const SnesDesktopDescriptor &game) {
    char here[4096];
    if (getcwd(here, sizeof here)) old_ = here;
    EXPECT_EQ(chdir(dir_.path().c_str()), 0);
    // The launcher also keeps its ROM cache beside the executable: here
    // that is this folder, not the test binaries' shared one, where every
    // launcher test running beside this one would read the ROM it names.
    exe_ = dir_.file("skarvelo");
    plat_set_exe_path_override(exe_.c_str());
    ConfigResetForTests();
    RendererResetForTests();
    g_game = &game;
    g_active_config_file = "config.ini";
    HostPrepareRomIdentity(&game);
    g_relaunch = HostRelaunchRequest{};
  }
  ~HandOff() {
    HostSetLauncherRunner(nullptr);
    HostSetModStatePath(nullptr);
    g_game = nullptr;
    g_rom_path = "";
    ConfigResetForTests();  // frees the config texts the reloads kept
    plat_set_exe_path_override(nullptr);
    if (!old_.empty()) EXPECT_EQ(chdir(old_.c_str()), 0);
  }
  std::string put(const std::string &name, const std::string &text) const {
    std::string path = dir_.file(name);
    EXPECT_TRUE(skvtest::WriteFileBytes(path, text.data(), text.size()));
    return path;
  }
  std::string read(const std::string &name) const {
    FILE *f = fopen(dir_.file(name).c_str(), "rb");
    if (!f) return "";
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    fclose(f);
    return text;
  }

 private:
  skvtest::TempDir dir_;
  std::string old_, exe_;
};

SnesDesktopDescriptor Game() {
  SnesDesktopDescriptor g{};
  g.display_name = "Test Quest";
  g.players = 2;
  return g;
}

TEST(HostHandOff, SettingsBlockRows) {
  SnesDesktopDescriptor game = Game();
  HandOff h(game);
  h.put("config.ini", "");
  ParseConfigFile("config.ini");  // the start-up's defaults
  g_config.window_scale = 0;
  g_config.gamepad_deadzone = 8000;
  g_config.display_aspect = 7;
  g_config.enable_gamepad[0] = 1;
  g_config.enable_gamepad[3] = 1;
  g_config.rewind_depth = 100;
  OvraneLauncherCSettings s;
  struct VsyncCase {
    int config, block;
  } vsyncs[] = {{0, 2}, {1, 1}, {2, 3}};
  for (const VsyncCase &v : vsyncs) {
    g_config.vsync = uint8_t(v.config);
    FillLauncherSettings(&s, nullptr, "config.ini", 0);
    EXPECT_EQ(s.vsync, v.block) << v.config;
  }
  EXPECT_EQ(s.window_scale, 2);
  EXPECT_EQ(s.deadzone[0], 24);  // (8000 * 100 + 16383) / 32767
  EXPECT_EQ(s.deadzone[7], 24);
  EXPECT_EQ(s.display_aspect, 0);
  // No SourcePn seen: the source the host reads the player from: player 1
  // the keyboard (its gamepad flag notwithstanding), the others their
  // gamepad (player 2's slot is on by default) or nothing.
  EXPECT_EQ(s.player_source[0], 1);
  EXPECT_EQ(s.player_source[1], 2);
  EXPECT_EQ(s.player_source[2], 0);
  EXPECT_EQ(s.player_source[3], 2);
  g_config.enable_gamepad[0] = 0;
  FillLauncherSettings(&s, nullptr, "config.ini", 0);
  EXPECT_EQ(s.player_source[0], 1);
  EXPECT_EQ(s.rewind_depth, 0);  // rewind not offered
  game.offers_rewind = 1;
  FillLauncherSettings(&s, nullptr, "config.ini", 0);
  EXPECT_EQ(s.rewind_depth, 100);
}

TEST(HostHandOff, AssistSlots) {
  SnesDesktopDescriptor game = Game();
  static const char *const kActions[] = {"Dash", "Map"};
  game.action_labels = kActions;
  game.action_count = 2;
  HandOff h(game);
  g_config.save_state_menu_pad = 1384;
  g_config.action_key[0] = 20;
  g_config.action_pad[1] = 3;
  struct Case {
    int menu;
    int first_action_slot;
    int count;
    const char *first_label;
    uint32_t fixed_mask;
    int initial;
  } cases[] = {{0, 0, 2, "Dash", 0, 1}, {1, 1, 3, "Save states", 1, 2}};
  for (const Case &c : cases) {
    game.state_menu_pad = c.menu;
    OvraneLauncherCSettings s;
    OvraneLauncherCConfig d;
    FillLauncherSettings(&s, &d, "config.ini", 0);
    EXPECT_EQ(s.assist_keys[c.first_action_slot], 20) << c.menu;
    EXPECT_EQ(s.assist_buttons[c.first_action_slot + 1], 3) << c.menu;
    if (c.menu) EXPECT_EQ(s.assist_buttons[0], 1384);
    ASSERT_EQ(d.assist_action_count, c.count) << c.menu;
    EXPECT_STREQ(d.assist_action_labels[0], c.first_label) << c.menu;
    EXPECT_EQ(d.fixed_assist_mask, c.fixed_mask) << c.menu;
    EXPECT_EQ(d.assist_initial_action, c.initial) << c.menu;
    EXPECT_EQ(d.assist_default_buttons[0], c.menu ? 1384 : 0) << c.menu;
    EXPECT_STREQ(d.assist_note,
                 "Game actions use Player 1's assigned input device. Save-state keyboard shortcuts are in Hotkeys.");
  }
  game.action_count = 0;
  game.state_menu_pad = 1;
  OvraneLauncherCConfig d;
  FillLauncherSettings(nullptr, &d, "config.ini", 0);
  EXPECT_EQ(d.assist_action_count, 1);
  EXPECT_EQ(d.assist_bindings_fixed, 1);
  EXPECT_STREQ(d.assist_note, "Uses Player 1's controller. Keyboard shortcuts remain in Hotkeys.");
}

OvraneLauncherCConfig *s_configured;
int s_configured_revisions = -1;
void Configure(OvraneLauncherCConfig *d) {
  s_configured = d;
  s_configured_revisions = d->revision_count;
}

TEST(HostHandOff, DescriptorFields) {
  const std::string sha = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
  const std::string upper = "00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF";
  static const SnesRomRevision kRevisions[] = {{"Retail", nullptr, nullptr, nullptr, nullptr},
                                               {"Retail (JP)", nullptr, "abcd", "12345678", "Other region."}};
  SnesDesktopDescriptor game = Game();
  game.region = "Japan";
  game.rom_sha256 = sha.c_str();
  game.rom_crc32 = "DEADBEEF";
  game.sram_path = "saves/game.srm";
  game.revisions = kRevisions;
  game.revision_count = 2;
  game.offers_display_aspect = 1;
  game.configure_launcher = Configure;
  HandOff h(game);
  OvraneLauncherCConfig d;
  FillLauncherSettings(nullptr, &d, "config.ini", 0);
  EXPECT_STREQ(d.title, "Test Quest");
  EXPECT_STREQ(d.subtitle, "(Japan)");
  EXPECT_STREQ(d.console_name, "SUPER NINTENDO");
  EXPECT_STREQ(d.battery_save_path, "saves/game.srm");
  EXPECT_EQ(d.rom_cache_after_load, 1) << "the start-up remembers a ROM only once it has loaded";
  ASSERT_EQ(d.expected_sha256_count, 1u);
  EXPECT_EQ(d.expected_sha256[0][1], 0x11);
  EXPECT_EQ(d.has_expected_crc32, 1);
  EXPECT_EQ(d.expected_crc32, 0xDEADBEEFu);
  // The catalog gains the expected dump as its last row, the one accepted.
  ASSERT_EQ(d.revision_count, 3);
  EXPECT_EQ(d.revisions[0].accepted, 0);
  EXPECT_EQ(d.revisions[1].accepted, 0);
  EXPECT_STREQ(d.revisions[1].extra, "Other region.");
  EXPECT_EQ(d.revisions[2].accepted, 1);
  EXPECT_STREQ(d.rom_note, kHostDefaultRomNote);
  EXPECT_EQ(d.describe_rom, HostDescribeRom);
  ASSERT_EQ(d.aspect_label_count, 3);
  EXPECT_STREQ(d.aspect_labels[1], "8:7 (Square pixels)");
  EXPECT_STREQ(d.aspect_row_label, "Display aspect");
  EXPECT_EQ(d.display_aspect_offered, 1);
  EXPECT_EQ(d.frame_blend_offered + d.run_ahead_offered + d.vsync_offered + d.renderer_offered, 4);
  EXPECT_GT(d.renderer_count, 0);
  ASSERT_NE(d.mod_provider, nullptr);
  ASSERT_NE(d.mod_provider->package_count, nullptr);
  EXPECT_EQ(d.mod_provider->package_count(d.mod_provider->context), 1);  // the built-in HD package
  EXPECT_EQ(s_configured, &d);  // the game's hook runs last, on the filled record
  EXPECT_EQ(s_configured_revisions, 3);

  // In the in-game launcher: no battery save; an upper-case expected SHA-256
  // still accepts its row; without the aspect switch no aspect row.
  game.rom_sha256 = upper.c_str();
  game.offers_display_aspect = 0;
  HostPrepareRomIdentity(&game);
  FillLauncherSettings(nullptr, &d, "config.ini", 1);
  EXPECT_EQ(d.battery_save_path, nullptr);
  EXPECT_EQ(d.in_game, 1);
  EXPECT_EQ(d.revisions[2].accepted, 1);
  EXPECT_EQ(d.aspect_label_count, 0);
  EXPECT_EQ(d.display_aspect_offered, 0);

  // Without a SHA-256 the accepted SHA-1 list decides.
  static const char *const kSha1[] = {"ABCD"};
  game.rom_sha256 = nullptr;
  game.accepted_sha1 = kSha1;
  game.accepted_sha1_count = 1;
  HostPrepareRomIdentity(&game);
  FillLauncherSettings(nullptr, &d, "config.ini", 0);
  ASSERT_EQ(d.revision_count, 2);
  EXPECT_EQ(d.revisions[1].accepted, 1);
  EXPECT_EQ(d.expected_sha256_count, 0u);
  EXPECT_EQ(d.expected_sha1_count, 1u);

  // The all-zero placeholder is no digest: nothing expected, no row of its
  // own, nothing accepted, and the note says every file is another ROM.
  const std::string zeros(64, '0');
  game.rom_sha256 = zeros.c_str();
  game.rom_crc32 = "00000000";
  game.accepted_sha1 = nullptr;
  game.accepted_sha1_count = 0;
  HostPrepareRomIdentity(&game);
  FillLauncherSettings(nullptr, &d, "config.ini", 0);
  EXPECT_EQ(d.expected_sha256_count, 0u);
  EXPECT_EQ(d.has_expected_crc32, 0);
  ASSERT_EQ(d.revision_count, 2);
  EXPECT_EQ(d.revisions[0].accepted + d.revisions[1].accepted, 0);
  EXPECT_STREQ(d.rom_note, kHostUnknownDigestNote);
}

// The Hotkeys panel lists Screenshot when the host presents through OpenGL:
// before the start the presenter the renderer choice will make (the default
// config leaves OutputMethod unset, and Auto takes OpenGL for GPU Mode 7);
// in the game the one running, whatever the configuration would choose.
TEST(HostHandOff, ScreenshotIsOfferedForTheOutputTheHostUses) {
  SnesDesktopDescriptor game = Game();
  HandOff h(game);
  struct Case {
    const char *what;
    std::string config;
    int in_game;
    int running;  // the running presenter's OutputMethod (in the game)
    int offered;
  } cases[] = {
      {"the default config", kDefaultConfigIniContent, 0, -1, 1},
      {"Auto without GPU Mode 7", "[Graphics]\nMode7Enabled = 0\n", 0, -1, 0},
      {"Renderer = opengl", "[Graphics]\nMode7Enabled = 0\nRenderer = opengl\n", 0, -1, 1},
      {"Renderer = software", "[Graphics]\nRenderer = software\n", 0, -1, 0},
      {"OutputMethod = OpenGL", "[Graphics]\nMode7Enabled = 0\nOutputMethod = OpenGL\n", 0, -1, 1},
      {"in the game over OpenGL", kDefaultConfigIniContent, 1, kOutputOpenGL, 1},
      {"in the game after the fall-back to SDL", kDefaultConfigIniContent, 1, kOutputSdl, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ConfigResetForTests();
    h.put("config.ini", c.config);
    testing::internal::CaptureStderr();
    ParseConfigFile("config.ini");
    testing::internal::GetCapturedStderr();
    if (c.running >= 0) g_config.output_method = uint8_t(c.running);
    const HostConfig before = g_config;
    OvraneLauncherCConfig d;
    FillLauncherSettings(nullptr, &d, "config.ini", c.in_game);
    EXPECT_EQ(d.screenshot_offered, c.offered);
    EXPECT_EQ(g_config.output_method, before.output_method) << "the offer changes no setting";
    EXPECT_STREQ(g_config.renderer, before.renderer);
  }
}

// The launcher's save row names the battery file the start-up will use
// for the chosen ROM: the game's only for the game's own dump, every other
// ROM its own, nothing for a file the start-up refuses; and Import writes
// that file, not the game's.
TEST(HostHandOff, BatterySaveFollowsTheChosenRom) {
  std::vector<uint8_t> rom = skvtest::LoadRom("demo");
  ASSERT_FALSE(rom.empty());
  uint8_t digest[32];
  sha256_compute(rom.data(), rom.size(), digest);
  char hex[65], upper[65];
  HexBytes(digest, 32, hex, false);
  HexBytes(digest, 32, upper, true);
  const std::string own = "saves/rom-" + std::string(hex, 16) + ".srm";
  const std::string zeros(64, '0'), other = "ff" + std::string(62, '0');

  SnesDesktopDescriptor game = Game();
  game.sram_path = "saves/save.srm";
  HandOff h(game);
  const std::string plain = h.put("demo.sfc", std::string(rom.begin(), rom.end()));
  std::vector<uint8_t> zip = skvtest::BuildZip({{"demo.sfc", rom}});
  const std::string zipped = h.put("demo.zip", std::string(zip.begin(), zip.end()));
  const std::string empty = h.put("empty.sfc", "");
  struct Case {
    const char *what, *sha256, *crc32;
    std::string rom, battery;
  } cases[] = {
      {"digest unknown", zeros.c_str(), "00000000", plain, own},
      {"digest unknown, zipped", zeros.c_str(), "00000000", zipped, own},
      {"the game's dump", upper, "12345678", plain, "saves/save.srm"},
      {"another ROM than the game", other.c_str(), "12345678", plain, own},
      {"an empty file", upper, "12345678", empty, ""},
      {"a missing file", zeros.c_str(), "00000000", h.put("gone.sfc", "x") + ".none", ""},
      {"nothing chosen", zeros.c_str(), "00000000", "", ""},
  };
  OvraneLauncherCConfig d;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    game.rom_sha256 = c.sha256;
    game.rom_crc32 = c.crc32;
    HostPrepareRomIdentity(&game);
    FillLauncherSettings(nullptr, &d, "config.ini", 0);
    ASSERT_NE(d.native_save_path, nullptr);
    EXPECT_EQ(std::string(d.native_save_path(d.native_save_path_user, c.rom.c_str())), c.battery);
  }
  // The in-game launcher has no save row: the running game owns the file.
  FillLauncherSettings(nullptr, &d, "config.ini", 1);
  EXPECT_EQ(d.native_save_path, nullptr);

  // Through the launcher's model: without the game's digest, Import and
  // Clear work on the ROM's own file and leave the game's alone.  A ROM
  // without battery RAM (the demo) takes no Import at all.
  game.rom_sha256 = zeros.c_str();
  game.rom_crc32 = "00000000";
  HostPrepareRomIdentity(&game);
  FillLauncherSettings(nullptr, &d, "config.ini", 0);
  std::filesystem::create_directories("saves");
  h.put("saves/save.srm", "the game's own");
  auto model = std::make_unique<LauncherModel>();
  launcher_model_init(model.get(), nullptr, &d, plain.c_str());
  ASSERT_STREQ(launcher_model_rom_path(model.get()), plain.c_str());
  EXPECT_EQ(std::string(launcher_model_native_save_path(model.get())), own);
  const std::string import = h.put("import.srm", std::string(8192, 'i'));
  testing::internal::CaptureStderr();
  EXPECT_EQ(launcher_model_import_sram(model.get(), import.c_str()), 0);
  testing::internal::GetCapturedStderr();
  EXPECT_STREQ(model->save_notice, "Not imported: this ROM keeps no battery save.");
  EXPECT_FALSE(std::filesystem::exists(own));
  std::vector<uint8_t> starts = skvtest::LoadRom("battery_starts");  // 8 KiB of battery RAM
  ASSERT_FALSE(starts.empty());
  sha256_compute(starts.data(), starts.size(), digest);
  HexBytes(digest, 32, hex, false);
  const std::string starts_own = "saves/rom-" + std::string(hex, 16) + ".srm";
  const std::string starts_rom = h.put("starts.sfc", std::string(starts.begin(), starts.end()));
  launcher_model_init(model.get(), nullptr, &d, starts_rom.c_str());
  EXPECT_EQ(std::string(launcher_model_native_save_path(model.get())), starts_own);
  ASSERT_EQ(launcher_model_import_sram(model.get(), import.c_str()), 1);
  EXPECT_EQ(h.read(starts_own), std::string(8192, 'i'));
  EXPECT_EQ(h.read("saves/save.srm"), "the game's own");
  ASSERT_EQ(launcher_model_clear_sram(model.get()), 1);
  EXPECT_EQ(h.read(starts_own + ".bak"), std::string(8192, 'i'));
  EXPECT_EQ(h.read("saves/save.srm"), "the game's own");
}

// The launcher reads the chosen ROM through the host's reader: what the
// start-up would refuse is shown with the start-up's own reason (as an
// archive when it is one, else unreadable), offers no PLAY and is not
// remembered in rom.cfg; the same ROM plain or zipped is identified at its
// own size, may be played and is remembered.
TEST(HostHandOff, TheLauncherRefusesWhatTheStartUpRefuses) {
  std::vector<uint8_t> rom = skvtest::LoadRom("demo");
  ASSERT_FALSE(rom.empty());
  SnesDesktopDescriptor game = Game();
  const std::string zeros(64, '0');
  game.rom_sha256 = zeros.c_str();
  game.rom_crc32 = "00000000";
  HandOff h(game);
  std::vector<uint8_t> pad(40000);
  for (size_t i = 0; i < pad.size(); i++) pad[i] = uint8_t(i * 29 + i / 199);
  auto zip = [&](const char *name, const std::vector<skvtest::ZipMember> &members) {
    std::vector<uint8_t> bytes = skvtest::BuildZip(members);
    return h.put(name, std::string(bytes.begin(), bytes.end()));
  };
  std::filesystem::create_directories("folder.sfc");
  std::string sevenzip(40000, '\0'), gzip(40000, '\0');
  sevenzip.replace(0, 6, "7z\xBC\xAF\x27\x1C");
  gzip.replace(0, 4, std::string("\x1F\x8B\x08\0", 4));
  // gzip's two bytes, then no gzip header: a ROM that starts so.
  std::string gzip_like(rom.begin(), rom.end());
  gzip_like.replace(0, 4, std::string("\x1F\x8B\0\0", 4));
  const char *kUnreadable = "ROM unreadable", *kArchive = "Archive, not a ROM";
  struct Case {
    const char *what;
    std::string path;
    const char *sentence;  // null: playable
    const char *headline;
  } cases[] = {
      {"100 bytes", h.put("tiny.sfc", std::string(100, 'x')), "100 bytes is too small for a ROM (at least 32768).",
       kUnreadable},
      {"a folder", std::filesystem::absolute("folder.sfc").string(), "It is not a regular file.", kUnreadable},
      {"a ZIP without a ROM", zip("none.zip", {{"readme.txt", pad}}), "The ZIP archive holds no .sfc or .smc file.",
       kArchive},
      {"a large ZIP holding an empty ROM", zip("empty.zip", {{"game.sfc", {}}, {"pad.bin", pad}}),
       "The ROM inside the ZIP archive: 0 bytes is too small for a ROM (at least 32768).", kArchive},
      {"a 7-Zip archive", h.put("game.7z", sevenzip),
       "This is a 7-Zip archive, not a ROM. Extract it first, then select the .sfc or .smc file that was inside.",
       kArchive},
      {"a gzip file", h.put("game.sfc.gz", gzip),
       "This is a gzip archive, not a ROM. Extract it first, then select the .sfc or .smc file that was inside.",
       kArchive},
      {"gzip's two bytes alone", h.put("two.gz", "\x1F\x8B"),
       "This is a gzip archive, not a ROM. Extract it first, then select the .sfc or .smc file that was inside.",
       kArchive},
      {"a ROM that starts as gzip does", h.put("1f8b.sfc", gzip_like), nullptr, "ROM not verified"},
      {"the ROM", h.put("demo.sfc", std::string(rom.begin(), rom.end())), nullptr, "ROM not verified"},
      {"the ROM zipped", zip("demo.zip", {{"demo.sfc", rom, true}, {"pad.bin", pad}}), nullptr, "ROM not verified"},
  };
  OvraneLauncherCConfig d;
  FillLauncherSettings(nullptr, &d, "config.ini", 0);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    unlink("rom.cfg");
    auto model = std::make_unique<LauncherModel>();
    launcher_model_init(model.get(), nullptr, &d, c.path.c_str());
    ASSERT_STREQ(launcher_model_rom_path(model.get()), c.path.c_str());
    char headline[64];
    launcher_model_rom_headline(model.get(), headline, sizeof headline);
    EXPECT_STREQ(headline, c.headline);
    // The host's identity check takes the file for an archive exactly when
    // the launcher does.
    SnesRomIdentityResult id;
    EXPECT_EQ(snes_rom_identity_check_file(c.path.c_str(), nullptr, 0, zeros.c_str(), "Test Quest", nullptr, &id,
                                           nullptr, 0) == kRomArchive,
              std::string(c.headline) == kArchive);
    if (c.sentence) {
      EXPECT_STREQ(model->rom_verdict_text, c.sentence);
      EXPECT_EQ(RomRefusalSentence(snes_rom_file_refusal(c.path.c_str())), c.sentence);
      EXPECT_EQ(launcher_model_can_launch(model.get()), 0);
    } else {
      EXPECT_STREQ(model->rom_size_text, "0.12 MB (1 Mbit)") << "the ROM's own size";
      EXPECT_EQ(launcher_model_can_launch(model.get()), 1);
    }
    launcher_model_commit(model.get(), nullptr);
    EXPECT_EQ(h.read("rom.cfg"), c.sentence ? "" : c.path + "\n");
  }
}

// A pick is judged from one read: choosing a zipped ROM reads it (and
// inflates its entry) once, and the frames after it, the dashboard with its
// save row and the Mods view, read nothing more of it; PLAY re-checks it
// with one read more.
TEST(HostHandOff, APickIsReadOnceAndPlayReadsItOnceMore) {
  std::vector<uint8_t> rom = skvtest::LoadRom("demo");
  ASSERT_FALSE(rom.empty());
  SnesDesktopDescriptor game = Game();
  game.sram_path = "saves/save.srm";
  const std::string zeros(64, '0');
  game.rom_sha256 = zeros.c_str();
  game.rom_crc32 = "00000000";
  HandOff h(game);
  std::vector<uint8_t> zip = skvtest::BuildZip({{"demo.sfc", rom, true}});
  const std::string picked = h.put("demo.zip", std::string(zip.begin(), zip.end()));
  OvraneLauncherCConfig d;
  FillLauncherSettings(nullptr, &d, "config.ini", 0);
  auto model = std::make_unique<LauncherModel>();
  launcher_model_init(model.get(), nullptr, &d, nullptr);
  ASSERT_EQ(model->rom_selected, 0);
  ImGuiContext *ui = skvtest::HeadlessImGui(1280, 800);
  LauncherTheme theme;
  launcher_theme_for_game(&theme, nullptr);
  auto frames = [&](int view) {
    launcher_model_set_view(model.get(), view);
    for (int i = 0; i < 3; i++) {
      ImGui::NewFrame();
      draw_ui(model.get(), &theme, 1280);
      ImGui::Render();
    }
  };

  const uint64_t before = RomFileJudgements();
  launcher_model_set_rom(model.get(), picked.c_str());
  frames(0);
  frames(4);
  frames(0);
  EXPECT_EQ(RomFileJudgements() - before, 1u);
  char named[kSavePathCapacity];
  ASSERT_TRUE(HostBatteryFileFor(picked.c_str(), named, sizeof named));
  EXPECT_STREQ(launcher_model_native_save_path(model.get()), named);
  EXPECT_EQ(launcher_model_can_launch(model.get()), 1);

  const uint64_t at_play = RomFileJudgements();
  EXPECT_EQ(launch_play_now(model.get()), 1);
  EXPECT_EQ(model->action, 1);
  EXPECT_EQ(RomFileJudgements() - at_play, 1u);
  ImGui::DestroyContext(ui);
}

TEST(HostHandOff, ApplyingTheBlock) {
  SnesDesktopDescriptor game = Game();
  game.state_menu_pad = 1;
  static const char *const kActions[] = {"Dash"};
  game.action_labels = kActions;
  game.action_count = 1;
  HandOff h(game);
  struct Case {
    int vsync_block, vsync_config;
    int menu_pad, menu_pad_stored;
    int action_pad, action_pad_stored;
  } cases[] = {
      {0, 1, 0, 1384, -5, 0},   // unset VSync applies as on; 0 is the default pad; negative unbinds
      {1, 1, -1, -1, 7, 7},     // -1 stays unbound
      {2, 0, 50, -1, 50, 7},    // an invalid code keeps the stored one
      {3, 2, 1100, 1100, 104, 104},
  };
  g_config.save_state_menu_pad = 1384;
  for (const Case &c : cases) {
    OvraneLauncherCSettings s;
    FillLauncherSettings(&s, nullptr, "config.ini", 0);
    s.vsync = c.vsync_block;
    s.assist_buttons[0] = c.menu_pad;
    s.assist_buttons[1] = c.action_pad;
    ApplyLauncherSettings(&s, "config.ini");
    EXPECT_EQ(g_config.vsync, c.vsync_config) << c.vsync_block;
    EXPECT_EQ(g_config.save_state_menu_pad, c.menu_pad_stored) << c.vsync_block;
    EXPECT_EQ(g_config.action_pad[0], c.action_pad_stored) << c.vsync_block;
  }

  OvraneLauncherCSettings s;
  FillLauncherSettings(&s, nullptr, "config.ini", 0);
  s.volume = 140;
  s.enable_audio = 0;
  s.deadzone[0] = 25;
  s.player_source[1] = 2;
  s.player_source[5] = 2;  // beyond the two seats: left alone
  s.display_aspect = 2;    // the aspect switch is not offered
  ApplyLauncherSettings(&s, "config.ini");
  EXPECT_EQ(g_config.volume, 100);
  EXPECT_EQ(g_sdl_audio_mixer_volume, 128);
  EXPECT_EQ(g_config.enable_audio, 0);  // the launcher's sound switch is kept
  EXPECT_EQ(g_config.gamepad_deadzone, 8192);
  EXPECT_EQ(g_config.source[1], 2);
  EXPECT_EQ(g_config.enable_gamepad[1], 1);
  EXPECT_EQ(g_config.enable_gamepad[5], 0);
  EXPECT_EQ(g_config.display_aspect, 0);
  const std::string ini = h.read("config.ini");
  EXPECT_NE(ini.find("EnableAudio = 0"), std::string::npos) << ini;
  EXPECT_NE(ini.find("Volume = 100"), std::string::npos) << ini;
}

// A preset path longer than the launcher's field is shown there as none,
// never cut to name another file, and stays in force as config.ini has it.
TEST(HostHandOff, AShaderPathLongerThanTheLauncherHoldsIsShownAsNoneAndKept) {
  SnesDesktopDescriptor game = Game();
  game.offers_shaders = 1;
  HandOff h(game);
  const std::string longer = "/shaders/" + std::string(600, 'p') + ".glslp";
  h.put("config.ini", "[Graphics]\nShader = " + longer + "\n");
  ParseConfigFile("config.ini");
  ASSERT_EQ(g_config.shader ? std::string(g_config.shader) : "", longer);
  OvraneLauncherCSettings s;
  testing::internal::CaptureStderr();
  FillLauncherSettings(&s, nullptr, "config.ini", 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_STREQ(s.shader_path, "");
  EXPECT_NE(err.find("launcher: the shader path is 615 bytes long; the launcher holds at most 511"),
            std::string::npos)
      << err;
  ApplyLauncherSettings(&s, "config.ini");
  EXPECT_EQ(g_config.shader ? std::string(g_config.shader) : "", longer);
  EXPECT_NE(h.read("config.ini").find("Shader = " + longer + "\n"), std::string::npos);
}

// A visit that changes nothing keeps every player's source as the host had
// it: nothing stored that was not, and config.ini untouched.
TEST(HostHandOff, UntouchedSourcesSurviveAVisit) {
  SnesDesktopDescriptor game = Game();
  HandOff h(game);
  const std::string mine = "[GamepadMap]\nEnableGamepad1 = true\n# mine\n";
  h.put("config.ini", mine);
  ParseConfigFile("config.ini");
  ASSERT_EQ(ConfigHasPlayerSource(0), 0);
  OvraneLauncherCSettings s;
  FillLauncherSettings(&s, nullptr, "config.ini", 0);
  ApplyLauncherSettings(&s, "config.ini");
  EXPECT_EQ(g_config.source[0], 1);  // the keyboard still drives player 1
  EXPECT_EQ(g_config.enable_gamepad[0], 1);
  EXPECT_EQ(g_config.enable_gamepad[1], 1);
  EXPECT_EQ(h.read("config.ini"), mine);

  // A source the player did change is stored.
  FillLauncherSettings(&s, nullptr, "config.ini", 0);
  s.player_source[0] = 2;
  ApplyLauncherSettings(&s, "config.ini");
  EXPECT_EQ(g_config.source[0], 2);
  EXPECT_NE(h.read("config.ini").find("SourceP1 = 2"), std::string::npos) << h.read("config.ini");
}

// The launcher reads config.ini alone: a value config.local.ini sets is not
// the player's change, stays in force, and never reaches config.ini.
TEST(HostHandOff, LocalValuesStayLocalThroughAVisit) {
  SnesDesktopDescriptor game = Game();
  HandOff h(game);
  const std::string mine = "[Graphics]\nwindowscale=3   # big\n[Sound]\nVolume = 80\n";
  h.put("config.ini", mine);
  h.put("config.local.ini", "[Graphics]\nWindowScale = 1\n[Sound]\nVolume = 20\n");
  ParseConfigFileWithLocal("config.ini", "config.local.ini");
  OvraneLauncherCSettings s;
  OvraneLauncherCConfig d;
  FillLauncherSettings(&s, &d, "config.ini", 0);
  launcher_settings_load(&s, &d);  // as the launcher starts
  ASSERT_EQ(s.window_scale, 3);
  s.volume = 55;  // the one change
  ApplyLauncherSettings(&s, "config.ini");
  EXPECT_EQ(g_config.window_scale, 1);
  EXPECT_EQ(g_config.volume, 55);
  EXPECT_EQ(h.read("config.ini"), "[Graphics]\nwindowscale=3   # big\n[Sound]\nVolume = 55\n");
}

// The fake launcher run: plays on (or quits) after editing the block.
struct FakeRun {
  int action = 0;
  std::string chosen;
  void (*edit)(OvraneLauncherCSettings *) = nullptr;
  int runs = 0;
};
FakeRun s_fake;
int Fake(const char *, OvraneLauncherCSettings *s, OvraneLauncherCConfig *, const char *, const char *, char *out,
         size_t size) {
  ++s_fake.runs;
  if (s_fake.edit) s_fake.edit(s);
  snprintf(out, size, "%s", s_fake.chosen.c_str());
  return s_fake.action;
}

TEST(HostHandOff, InGameLauncherOutcomes) {
  SnesDesktopDescriptor game = Game();
  HandOff h(game);
  const std::string running = h.put("game.sfc", "cartridge bytes");
  const std::string copy = h.put("copy.sfc", "cartridge bytes");
  const std::string other = h.put("other.sfc", std::string(32768, 'o'));
  const std::string no_rom = h.put("no_rom.sfc", "other cartridge");
  g_rom_path = running.c_str();
  HostSetLauncherRunner(Fake);
  struct Case {
    const char *name;
    int action;
    std::string chosen;
    void (*edit)(OvraneLauncherCSettings *);
    bool still_running;
    int restart;
    const char *exit_reason;
  } cases[] = {
      {"same ROM under another path", 0, copy, nullptr, true, 0, nullptr},
      {"volume only", 0, "", [](OvraneLauncherCSettings *s) { s->volume = 10; }, true, 0, nullptr},
      {"sound off", 0, "", [](OvraneLauncherCSettings *s) { s->enable_audio = 0; }, true, 0, nullptr},
      {"different ROM", 0, other, nullptr, false, 1, "in-game launcher: restarting to apply a setting"},
      // The new process could not start it: the game goes on.
      {"different ROM that cannot run", 0, no_rom, nullptr, true, 0, nullptr},
      // No machine runs here, so the resume snapshot fails and the change applies live.
      {"audio rate without a snapshot", 0, "", [](OvraneLauncherCSettings *s) { s->audio_freq = 22050; }, true, 0,
       nullptr},
      {"quit", 1, "", nullptr, false, 0, "player quit from the in-game launcher"},
  };
  for (const Case &c : cases) {
    ConfigResetForTests();
    g_config.enable_audio = 0;  // as config.ini with the sound switched off
    g_config.audio_freq = 44100;
    g_relaunch = HostRelaunchRequest{};
    s_fake = FakeRun{};
    s_fake.action = c.action;
    s_fake.chosen = c.chosen;
    s_fake.edit = c.edit;
    bool running_flag = true;
    const char *reason = nullptr;
    g_input_state = 0x10;  // a key still held from the launcher
    uint32_t mask = RunInGameLauncher(&running_flag, &reason);
    EXPECT_EQ(s_fake.runs, 1) << c.name;
    EXPECT_EQ(running_flag, c.still_running) << c.name;
    EXPECT_EQ(g_relaunch.requested, c.restart) << c.name;
    EXPECT_EQ(reason ? std::string(reason) : "", c.exit_reason ? c.exit_reason : "") << c.name;
    EXPECT_EQ(mask & 0x10u, 0x10u) << c.name;
    // Every change reached g_config, live or for the next start.
    if (!strcmp(c.name, "volume only")) EXPECT_EQ(g_config.volume, 10);
    if (!strcmp(c.name, "sound off")) EXPECT_EQ(g_config.enable_audio, 0);
    if (!strcmp(c.name, "audio rate without a snapshot")) EXPECT_EQ(g_config.audio_freq, 22050);
    if (c.restart) {
      EXPECT_EQ(g_relaunch.rom_path, other) << c.name;
      EXPECT_EQ(g_relaunch.resume, 0) << c.name;
    }
    g_input_state = 0;
    g_overlay_release_mask = 0;
  }
}

// The mod selection file appearing, changing or disappearing is a change a
// running game cannot take; with no machine to snapshot it applies next time.
std::string s_mod_state;
TEST(HostHandOff, ModSelectionChangesAskForARestart) {
  SnesDesktopDescriptor game = Game();
  HandOff h(game);
  s_mod_state = h.put("state.toml", "a = 1\n");
  HostSetModStatePath(s_mod_state.c_str());
  HostSetLauncherRunner(Fake);
  struct Case {
    const char *name;
    void (*edit)(OvraneLauncherCSettings *);
    bool changed;
  } cases[] = {
      {"untouched", nullptr, false},
      {"rewritten alike", [](OvraneLauncherCSettings *) { skvtest::WriteFileBytes(s_mod_state, "a = 1\n", 6); },
       false},
      {"changed", [](OvraneLauncherCSettings *) { skvtest::WriteFileBytes(s_mod_state, "a = 2\n", 6); }, true},
      {"removed", [](OvraneLauncherCSettings *) { remove(s_mod_state.c_str()); }, true},
      {"appeared", [](OvraneLauncherCSettings *) { skvtest::WriteFileBytes(s_mod_state, "b = 1\n", 6); }, true},
  };
  for (const Case &c : cases) {
    s_fake = FakeRun{};
    s_fake.edit = c.edit;
    bool running_flag = true;
    const char *reason = nullptr;
    testing::internal::CaptureStderr();
    RunInGameLauncher(&running_flag, &reason);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("in-game launcher: the mods changed but the game cannot restart") != std::string::npos,
              c.changed)
        << c.name << ": " << err;
    EXPECT_TRUE(running_flag) << c.name;
  }
}

// The in-game launcher over the real mod runtime.  A feature ticked there
// and refused at RESUME (the running ROM is not the catalog's target), and
// at the close after it, is not in force: the game goes back without it,
// state.toml keeps it off and the next opening shows it off.  A change the
// commit takes (switching a feature off needs no ROM check) stays.
std::function<void(const OvraneLauncherCModProvider *, const char *running)> s_mods_visit;
int ModsVisit(const char *, OvraneLauncherCSettings *, OvraneLauncherCConfig *config, const char *,
              const char *running, char *out, size_t size) {
  if (out && size) out[0] = 0;
  s_mods_visit(config->mod_provider, running);
  return 0;  // back to the game
}
int Shown(const OvraneLauncherCModProvider *p, const char *feature) {
  for (int i = 0; i < p->feature_count(p->context); i++) {
    OvraneLauncherCModFeature f{};
    if (p->feature_get(p->context, i, &f) && !strcmp(f.package_id, "looks") && !strcmp(f.id, feature))
      return f.enabled;
  }
  return -1;
}

TEST(HostHandOff, InGameTheModsViewShowsTheSelectionInForce) {
  SnesDesktopDescriptor game = Game();
  HandOff h(game);
  modtest::ModsRoot root;
  root.Add("looks", "1.0", modtest::FeatureText("shine") + modtest::FeatureText("plain"));
  ASSERT_TRUE(root.Init());
  // In force from the start: "plain", committed for the catalog's own ROM.
  const OvraneLauncherCModProvider *runtime = snes_mod_runtime_launcher_provider_c();
  ASSERT_EQ(runtime->feature_enable(runtime->context, "looks", "plain", 1), 1);
  ASSERT_EQ(snes_mod_runtime_commit_digest_c(modtest::kSha.c_str()), 1);
  const std::string state = root.file("state.toml");
  HostSetModStatePath(state.c_str());
  const std::string running = h.put("game.sfc", "another ROM than the catalog's target");
  g_rom_path = running.c_str();
  struct ModsReady {
    ModsReady() { g_mods_ready = true; }
    ~ModsReady() { g_mods_ready = false; }
  } ready;
  HostSetLauncherRunner(ModsVisit);
  auto visit = [&](const char *what, std::function<void(const OvraneLauncherCModProvider *, const char *)> body) {
    SCOPED_TRACE(what);
    s_mods_visit = body;
    bool running_flag = true;
    const char *reason = nullptr;
    RunInGameLauncher(&running_flag, &reason);
    EXPECT_TRUE(running_flag);
    EXPECT_EQ(g_relaunch.requested, 0);
  };

  visit("ticked, refused at RESUME and at the close", [](const OvraneLauncherCModProvider *p, const char *rom) {
    EXPECT_EQ(Shown(p, "shine"), 0);
    ASSERT_EQ(p->feature_enable(p->context, "looks", "shine", 1), 1);
    EXPECT_EQ(p->commit(p->context, rom), 0);
    EXPECT_STREQ(p->last_error(p->context), "The selected ROM does not match this mod catalog target.");
    EXPECT_EQ(p->commit(p->context, rom), 0);
  });
  EXPECT_EQ(snes_mod_runtime_feature_enabled_c("looks", "shine"), 0);
  EXPECT_EQ(skvtest::ReadText(state).find("id = \"shine\"\nenabled = true"), std::string::npos);

  visit("what is in force, and a change the commit takes", [](const OvraneLauncherCModProvider *p, const char *rom) {
    EXPECT_EQ(Shown(p, "shine"), 0);
    EXPECT_EQ(Shown(p, "plain"), 1);
    ASSERT_EQ(p->feature_enable(p->context, "looks", "plain", 0), 1);
    EXPECT_EQ(p->commit(p->context, rom), 1);
  });
  visit("the change taken", [](const OvraneLauncherCModProvider *p, const char *) {
    EXPECT_EQ(Shown(p, "shine"), 0);
    EXPECT_EQ(Shown(p, "plain"), 0);
  });
  EXPECT_NE(skvtest::ReadText(state).find("id = \"plain\"\nenabled = false"), std::string::npos);
}

TEST(HostHandOff, DescribeRomOnATestRom) {
  std::vector<uint8_t> rom = skvtest::LoadRom("demo");
  ASSERT_GE(rom.size(), 0x8000u);
  ASSERT_EQ(rom.size() & (rom.size() - 1), 0u);  // a power of two: the sum is plain
  uint8_t *h = rom.data() + 0x7FC0;
  auto settle = [&] {
    h[28] = 0xFF, h[29] = 0xFF, h[30] = 0, h[31] = 0;
    uint32_t sum = 0;
    for (uint8_t b : rom) sum += b;
    uint16_t s = uint16_t(sum), comp = uint16_t(~s);
    h[28] = uint8_t(comp), h[29] = uint8_t(comp >> 8), h[30] = uint8_t(s), h[31] = uint8_t(s >> 8);
  };
  settle();
  char text[256];
  ASSERT_EQ(HostDescribeRom(nullptr, rom.data(), rom.size(), text, sizeof text), 1);
  std::string good = text;
  EXPECT_EQ(good.rfind("Its header reads \"", 0), 0u) << good;
  EXPECT_EQ(good.back(), '.');
  EXPECT_EQ(good.find("checksum"), std::string::npos) << good;
  rom[0x100] ^= 0x55;
  ASSERT_EQ(HostDescribeRom(nullptr, rom.data(), rom.size(), text, sizeof text), 1);
  EXPECT_NE(std::string(text).find(", but its checksum no longer matches, so it has been patched or is a bad dump."),
            std::string::npos)
      << text;
  EXPECT_EQ(HostDescribeRom(nullptr, rom.data(), rom.size(), text, 0), 0);
  std::vector<uint8_t> noise(0x10000, 0);
  strcpy(text, "stale");
  EXPECT_EQ(HostDescribeRom(nullptr, noise.data(), noise.size(), text, sizeof text), 0);
  EXPECT_STREQ(text, "");
}

TEST(HostHandOff, ExportedSetters) {
  SnesDesktopDescriptor game = Game();
  HandOff h(game);
  g_config_dirty = false;
  didediroro_set_vsync(7);
  EXPECT_EQ(didediroro_get_vsync(), 2);
  EXPECT_TRUE(g_config_dirty);
  didediroro_set_run_ahead(-3);
  EXPECT_EQ(didediroro_get_run_ahead(), 0);
  didediroro_set_fullscreen(5);
  EXPECT_EQ(didediroro_get_fullscreen(), 1);
  didediroro_set_window_scale(40);  // ignored while fullscreen
  EXPECT_NE(didediroro_get_window_scale(), 10);
  didediroro_set_fullscreen(0);
  didediroro_set_window_scale(40);
  EXPECT_EQ(didediroro_get_window_scale(), 10);
  didediroro_set_frame_blend(3);
  EXPECT_EQ(didediroro_get_frame_blend(), 1);
  g_snes_width = g_snes_height = 0;
  EXPECT_EQ(didediroro_desktop_frame_width(), 256);
  EXPECT_EQ(didediroro_desktop_frame_height(), 224);
  g_ws_active = true;
  g_ppu_render_flags = 1;
  didediroro_desktop_set_new_renderer(0);  // adaptive widescreen keeps the new path
  EXPECT_EQ(didediroro_desktop_new_renderer(), 1);
  g_ws_active = false;
  didediroro_desktop_set_new_renderer(0);
  EXPECT_EQ(didediroro_desktop_new_renderer(), 0);
  didediroro_desktop_set_widescreen(1);
  EXPECT_NE(h.read("config.ini").find("Widescreen = 1"), std::string::npos);
}

}  // namespace
