// The game panel and its pieces, drawn headless: the picture's height
// budget, the disc verdict checklist for each profile kind and state, the
// file buttons, and the save row's password editor, battery-save line,
// import through a stand-in zenity or the built-in browser, judged by the
// file picked, and the confirmed clear.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/launcher_backend.h"
#include "shell/launcher_browser.h"
#include "shell/launcher_look.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_pickers.h"
#include "launcher/launcher_select.h"
#include "theme/launcher_theme.h"
#include "../launcher/drawn_text.h"
#include "../launcher/headless_imgui.h"
#include "../launcher/scratch_folder.h"
#include "../launcher/tap_record.h"
#include "platform/fs.h"
#include "support/fake_zenity.h"
#include "support/fs_fault.h"
#include "support/test_support.h"
#include "shell/launcher_dashboard.h"
#include "shell/launcher_gamepanel.h"
#include "shell/launcher_views.h"

namespace {

using namespace skvtest::tap;
const OvraneLauncherCDisc kDiscs[2] = {{1, "", "/discs/one.cue"}, {2, "", "/discs/two.cue"}};
// n discs from the fixture table (at most two).
void SetDiscs(LauncherModel *m, int n) {
  m->desc.discs = kDiscs;
  m->disc_entry_count = n;
}

const char kDash[] = "\xE2\x80\x94";
const char kEllipsis[] = "\xE2\x80\xA6";

struct Ui {
  ImGuiContext *ctx;
  LauncherTheme theme{};
  Ui() {
    ctx = skvtest::HeadlessImGui(1280, 800);
    launcher_theme_for_game(&theme, nullptr);
    g_th = &theme;
    launcher_look_set_tap(Record);
  }
  ~Ui() {
    launcher_look_set_tap(nullptr);
    g_th = nullptr;
    ImGui::DestroyContext(ctx);
  }
  void frame(const std::function<void()> &draw, float width = 500) {
    g_hits.clear();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(width, 800));
    ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
    draw();
    ImGui::End();
    ImGui::Render();
  }
  void click(const std::string &label, const std::function<void()> &draw, float width = 500) {
    frame(draw, width);  // children take their size on their second frame
    frame(draw, width);
    const Hit *h = Find(label);
    ASSERT_NE(h, nullptr) << label;
    Press(h, [&] { frame(draw, width); });
  }
};

std::unique_ptr<LauncherModel> Model(const OvraneLauncherCConfig *desc = nullptr) {
  auto m = std::make_unique<LauncherModel>();
  launcher_model_init(m.get(), nullptr, desc, nullptr);
  return m;
}

// ---------------------------------------------------------------------------
// Height budget
// ---------------------------------------------------------------------------
TEST(LauncherGamePanel, PictureBudgetAddsEachReservation) {
  skvtest::FakeZenity zenity;
  zenity.Answer("", 1);  // a desktop picker is available
  g_native_picker_failed = false;
  Ui ui;
  LauncherSystemProfile tabbed_psx = *launcher_profile_psx();
  tabbed_psx.dashboard_tabbed = 1;
  LauncherSystemProfile flat_psx = *launcher_profile_psx();
  flat_psx.dashboard_tabbed = 0;
  struct Case {
    const char *what;
    std::function<void(LauncherModel *)> set;
    float want;
  } cases[] = {
      {"no profile", [](LauncherModel *m) { m->profile = nullptr; }, 198},
      {"cartridge", [](LauncherModel *) {}, 198},
      {"cartridge, two discs", [](LauncherModel *m) { SetDiscs(m, 2); }, 260},
      {"battery saves", [](LauncherModel *m) { m->has_native_saves = 1; }, 198 + 96},
      {"password file", [](LauncherModel *m) { m->desc.password_text_file = "pw.txt"; }, 198 + 96},
      {"missing BIOS",
       [](LauncherModel *m) {
         m->desc.bios_info = "BIOS";
         m->desc.bios_offered = 1;
         m->bios_ok = 0;
       },
       198 + 110},
      {"described BIOS present",
       [](LauncherModel *m) {
         m->desc.bios_info = "BIOS";
         m->desc.bios_offered = 1;
         m->bios_ok = 1;
       },
       198},
      {"MSU-1 offer", [](LauncherModel *m) { m->msu1_patch_pending = 1; }, 198 + 198},
      {"picker failed", [](LauncherModel *) { g_native_picker_failed = true; }, 198 + 84},
      {"disc, one disc", [](LauncherModel *m) { m->profile = launcher_profile_psx(); }, 372},
      {"disc, two discs, tabbed",
       [&](LauncherModel *m) {
         m->profile = &tabbed_psx;
         SetDiscs(m, 2);
       },
       464},
      {"disc, two discs",
       [&](LauncherModel *m) {
         m->profile = &flat_psx;
         SetDiscs(m, 2);
       },
       434},
      {"everything",
       [](LauncherModel *m) {
         m->has_native_saves = 1;
         m->desc.password_record_file = "pw.bin";
         m->msu1_patch_pending = 1;
       },
       198 + 96 + 96 + 198},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    g_native_picker_failed = false;
    auto m = Model();
    m->bios_ok = 1;
    c.set(m.get());
    ui.frame([&] { EXPECT_FLOAT_EQ(game_panel_reserve(m.get(), 300), c.want); });
  }
  g_native_picker_failed = false;
}

TEST(LauncherGamePanel, WrappedTextsReserveTheirHeightAndThePictureIsCappedOrDropped) {
  skvtest::FakeZenity zenity;
  zenity.Answer("", 1);
  g_native_picker_failed = false;
  Ui ui;
  ui.frame([&] {
    float line = ImGui::GetTextLineHeight(), gap = ImGui::GetStyle().ItemSpacing.y;
    float pad = ImGui::GetStyle().WindowPadding.y;
    auto m = Model();
    snprintf(m->setup_notice, sizeof m->setup_notice, "short");
    EXPECT_FLOAT_EQ(game_panel_reserve(m.get(), 300), 198 + line + gap);
    m->setup_notice[0] = 0;
    // A refused Import's reason under the save row, and only with the row.
    snprintf(m->save_notice, sizeof m->save_notice, "%s", std::string(120, 'n').c_str());
    const float notice = ImGui::CalcTextSize(m->save_notice, nullptr, false, 300).y;
    EXPECT_GT(notice, line);
    EXPECT_FLOAT_EQ(game_panel_reserve(m.get(), 300), 198);
    m->has_native_saves = 1;
    EXPECT_FLOAT_EQ(game_panel_reserve(m.get(), 300), 198 + 96 + notice + gap);
    m->has_native_saves = 0;
    m->save_notice[0] = 0;
    snprintf(m->rom_verdict_text, sizeof m->rom_verdict_text, "%s", std::string(200, 'w').c_str());
    float wrapped = ImGui::CalcTextSize(m->rom_verdict_text, nullptr, false, 300).y;
    EXPECT_GT(wrapped, line);
    EXPECT_FLOAT_EQ(game_panel_reserve(m.get(), 300), 198 + wrapped + 40);
    // The disc layout shows the explanation elsewhere.
    m->profile = launcher_profile_psx();
    EXPECT_FLOAT_EQ(game_panel_reserve(m.get(), 300), 372);
    m->profile = launcher_profile_snes();
    m->rom_verdict_text[0] = 0;
    struct Case {
      float visible, want;
    } cases[] = {
        {2000, 368},                     // capped
        {2 * pad + 198 + 200, 200},      // what is left
        {2 * pad + 198 + 96, 96},        // the smallest picture
        {2 * pad + 198 + 95.5f, 0},      // too small: none at all
        {0, 0},
    };
    for (const Case &c : cases) EXPECT_FLOAT_EQ(game_panel_picture_height(m.get(), c.visible, 300), c.want) << c.visible;
  });
  g_native_picker_failed = false;
}

// ---------------------------------------------------------------------------
// Verdict block
// ---------------------------------------------------------------------------
TEST(LauncherVerdict, HeadlineAndChecklistFollowTheDiscState) {
  Ui ui;
  LauncherSystemProfile region = *launcher_profile_psx();
  region.region_check = 1;
  LauncherSystemProfile serial = *launcher_profile_psx();
  serial.region_check = 0;
  struct Case {
    const char *what;
    const LauncherSystemProfile *profile;
    int chosen, status, sbi, netplay, tracks;
    std::string headline;
    std::vector<std::string> rows;
    int glyphs;
    int tracks_expected = 0;
  } cases[] = {
      {"no file, serial kind", &serial, 0, 1, 2, 1, 4, "No disc selected",
       {std::string("Serial=") + kDash, std::string("Region=") + kDash, std::string("ISO header=") + kDash,
        std::string("SBI File=") + kDash},
       0},
      {"no file, region kind", &region, 0, 1, 0, 0, 0, "No disc selected",
       {std::string("Region=") + kDash, std::string("Disc image=") + kDash}, 0},
      {"not recognized", &serial, 1, 0, 0, 0, 0, "Disc not recognized",
       {"Serial=SLUS-00001", "Region=NTSC-U", "ISO header=OK", "SBI File=N/A"}, 3},
      {"verified", &serial, 1, 1, 2, 0, 0, "Disc verified",
       {"Serial=SLUS-00001", "Region=NTSC-U", "ISO header=OK", "SBI File=OK"}, 4},
      {"warnings, SBI missing", &serial, 1, 2, 1, 0, 0, "Disc verified (warnings)",
       {"Serial=SLUS-00001", "Region=NTSC-U", "ISO header=OK", "SBI File=Missing"}, 4},
      {"failed, region kind", &region, 1, 3, 0, 0, 0, "Disc verification failed",
       {"Region=NTSC-U", "Disc image=Matches"}, 2},
      {"netplay tracks", &region, 1, 1, 0, 1, 3, "Disc verified", {"Region=NTSC-U", "Disc image=Matches", "Tracks=3"}, 3},
      {"netplay, no count asked for", &region, 1, 1, 0, 1, 0, "Disc verified", {"Region=NTSC-U", "Disc image=Matches"}, 2},
      {"netplay, count expected and missing", &region, 1, 1, 0, 1, 0, "Disc verified",
       {"Region=NTSC-U", "Disc image=Matches", std::string("Tracks=") + kDash}, 3, 1},
      {"expected count, offline", &region, 1, 1, 0, 0, 0, "Disc verified", {"Region=NTSC-U", "Disc image=Matches"}, 2, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    auto m = Model();
    m->profile = c.profile;
    m->rom_selected = c.chosen;
    m->disc_status = c.status;
    m->disc_sbi_state = c.sbi;
    m->netplay_on = c.netplay;
    m->disc_track_count = c.tracks;
    m->disc_track_count_expected = c.tracks_expected;
    m->disc_netplay_ok = 1;
    m->disc_region_ok = 1;
    snprintf(m->disc_serial, sizeof m->disc_serial, "SLUS-00001");
    snprintf(m->disc_region, sizeof m->disc_region, "NTSC-U");
    ui.frame([&] { draw_verdict_block(m.get(), &ui.theme, 400, 0, 0); });
    std::vector<std::string> texts = Labels("text:");
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts[0], c.headline);
    EXPECT_EQ(Labels("row:"), c.rows);
    // Without icon textures the headline carries a mark of its own when a
    // file is chosen; the rest are the checklist's.
    EXPECT_EQ(Count("mark:") + Count("cross:"), c.glyphs + (c.chosen ? 1 : 0));
  }
}

TEST(LauncherVerdict, DiscSelectorShowsOnlyForSeveralDiscsThatMayChange) {
  Ui ui;
  struct Case {
    int discs, fixed;
    bool shown;
  } cases[] = {{1, 0, false}, {2, 0, true}, {2, 1, false}, {0, 0, false}};
  for (const Case &c : cases) {
    auto m = Model();
    m->profile = launcher_profile_psx();
    SetDiscs(m.get(), c.discs);
    m->fixed_rom = c.fixed;
    for (bool boxed : {false, true}) {
      ui.frame([&] { draw_disc_selector(m.get(), &ui.theme, 300, boxed); });
      EXPECT_EQ(Find("##disc_selection") != nullptr, c.shown) << c.discs << c.fixed << boxed;
      EXPECT_EQ(Labels("text:").size(), c.shown ? 1u : 0u);
    }
  }
}

// The disc layout has one selector: the verdict block's compact one on a
// dashboard without tabs, the boxed "Disc to boot" strip with tabs.
TEST(LauncherGamePanel, DiscLayoutDrawsOneSelectorTabbedOrNot) {
  Ui ui;
  for (int tabbed : {0, 1}) {
    SCOPED_TRACE(tabbed);
    LauncherSystemProfile profile = *launcher_profile_psx();
    profile.dashboard_tabbed = tabbed;
    auto m = Model();
    m->profile = &profile;
    SetDiscs(m.get(), 2);
    g_game_visible_h = 800;
    ui.frame([&] { draw_game_panel(m.get(), &ui.theme, true); });
    EXPECT_EQ(Count("##disc_selection"), 1);
    std::vector<std::string> texts = Labels("text:");
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Disc Selection"), tabbed ? 0 : 1);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Disc to boot"), tabbed ? 1 : 0);
  }
}

// ---------------------------------------------------------------------------
// File buttons
// ---------------------------------------------------------------------------
TEST(LauncherGamePanel, FileButtonsNameTheMediaSbiAndTheBuiltInBrowser) {
  skvtest::FakeZenity zenity;  // no answer yet: no desktop picker
  g_native_picker_failed = false;
  Ui ui;
  struct Case {
    const char *what;
    int sbi, fixed;
    bool picker;
    std::vector<std::string> buttons;
    const char *note;
  } cases[] = {
      {"no picker", 0, 0, false, {"Browse For ROM", "Browse For ROM (built-in)"},
       "No desktop file picker (zenity/kdialog) found."},
      {"picker", 0, 0, true, {"Browse For ROM"}, nullptr},
      {"SBI needed", 1, 0, true, {"Browse For ROM / SBI"}, nullptr},
      {"fixed disc", 0, 1, true, {}, "This disc was chosen before the game started. To change it, quit and start again."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.picker) zenity.Answer("", 1);
    auto m = Model();
    m->disc_sbi_state = c.sbi;
    m->fixed_rom = c.fixed;
    g_game_visible_h = 800;
    ui.frame([&] { draw_game_panel(m.get(), &ui.theme, true); });
    std::vector<std::string> buttons;
    for (const Hit &h : g_hits)
      if (h.label.rfind("Browse For", 0) == 0) buttons.push_back(h.label);
    EXPECT_EQ(buttons, c.buttons);
    std::vector<std::string> texts = Labels("text:");
    if (c.note) EXPECT_NE(std::find(texts.begin(), texts.end(), c.note), texts.end());
  }
}

TEST(LauncherGamePanel, BuiltInBrowseOpensTheBrowserAndAPickedFileBecomesTheRom) {
  skvtest::TempDir dir;
  const std::string rom = dir.file("game.sfc");
  ASSERT_TRUE(skvtest::WriteFileBytes(rom, std::string(1024, 'r').data(), 1024));
  skvtest::FakeZenity zenity;
  g_native_picker_failed = false;
  Ui ui;
  auto m = Model();
  auto draw = [&] { draw_game_panel(m.get(), &ui.theme, true); };
  g_game_visible_h = 200;  // no picture: the buttons stay inside the window
  ui.click("Browse For ROM (built-in)", draw);
  EXPECT_TRUE(zenity.Dialogs().empty());  // never the desktop dialog
  // The browser holds the request with the profile's patterns.
  EXPECT_TRUE(builtin_picker_matches("/x/other.sfc"));
  EXPECT_TRUE(builtin_picker_matches("/x/Game (Japan).zip"));  // PLAY takes a ZIP holding the ROM
  EXPECT_FALSE(builtin_picker_matches("/x/notes.txt"));
  builtin_picker_finish(rom.c_str());
  EXPECT_STREQ(m->rom_path, rom.c_str());
  EXPECT_EQ(m->rom_selected, 1);
}

// The desktop dialog offers the ZIP a ROM came in, and the file it hands
// back is taken, as PLAY and the command line take it.
TEST(LauncherGamePanel, DesktopBrowseOffersAndTakesAZippedRom) {
  skvtest::TempDir dir;
  const std::string zip = dir.file("Game (Japan).zip");
  ASSERT_TRUE(skvtest::WriteFileBytes(zip, "PK\x03\x04", 4));
  skvtest::FakeZenity zenity;
  zenity.Answer(zip, 0);
  g_native_picker_failed = false;
  Ui ui;
  auto m = Model();
  auto draw = [&] { draw_game_panel(m.get(), &ui.theme, true); };
  g_game_visible_h = 200;
  ui.click("Browse For ROM", draw);
  const auto dialogs = zenity.Dialogs();
  ASSERT_FALSE(dialogs.empty());
  std::string args;
  for (const std::string &a : dialogs.back()) args += a + " ";
  EXPECT_NE(args.find("--file-filter=SNES ROM (.sfc .smc .fig .swc .zip) | *.[sS][fF][cC] *.[sS][mM][cC] "
                      "*.[fF][iI][gG] *.[sS][wW][cC] *.[zZ][iI][pP]"),
            std::string::npos)
      << args;
  EXPECT_STREQ(m->rom_path, zip.c_str());
  EXPECT_EQ(m->rom_selected, 1);
}

// The verdict's explanation breaks at its blanks only: the file name of an
// unsafe ZIP entry keeps its "../" on one line at every width of the
// panel (the toolkit's wrapping breaks after each dot), and every glyph of
// it is drawn, none cut at the panel's edge.
TEST(LauncherGamePanel, TheVerdictKeepsAFileNameWholeWithinThePanel) {
  skvtest::FakeZenity zenity;
  zenity.Answer("", 1);
  g_native_picker_failed = false;
  Ui ui;
  auto m = Model();
  m->rom_selected = 1;
  m->rom_verdict = 5;
  const std::string text = "Unsafe ZIP path: ../Super_Adventure_(Europe)_(Rev_1).sfc.";
  snprintf(m->rom_verdict_text, sizeof m->rom_verdict_text, "%s", text.c_str());
  g_game_visible_h = 200;
  const std::string whole = skvtest::Unblanked(text);
  auto draw = [&] { draw_game_panel(m.get(), &ui.theme, true); };
  for (float width = 160; width <= 420; width += 1) {
    SCOPED_TRACE(width);
    ui.frame(draw, width);
    ui.frame(draw, width);
    // The verdict's lines are the drawn lines that are pieces of it.
    std::string drawn;
    bool dots_whole = false;
    const ImDrawData *dd = ImGui::GetDrawData();
    for (int l = 0; l < dd->CmdListsCount; l++)
      for (const skvtest::DrawnLine &line : skvtest::DrawnLines(dd->CmdLists[l]))
        if (whole.find(line.text) != std::string::npos) {
          drawn += line.text;
          dots_whole |= line.text.find("../") != std::string::npos;
        }
    EXPECT_EQ(drawn, whole);
    EXPECT_TRUE(dots_whole);
    if (drawn != whole || !dots_whole) break;
  }
  g_native_picker_failed = false;
}

TEST(LauncherGamePanel, CopyDetailsPutsTheRomReportOnTheClipboard) {
  skvtest::FakeZenity zenity;
  zenity.Answer("", 1);
  g_native_picker_failed = false;
  Ui ui;
  auto m = Model();
  m->rom_selected = 1;
  snprintf(m->rom_file_name, sizeof m->rom_file_name, "game.sfc");
  snprintf(m->rom_sha256, sizeof m->rom_sha256, "%s", std::string(64, 'a').c_str());
  snprintf(m->rom_verdict_text, sizeof m->rom_verdict_text, "This file matches no known dump.");
  m->rom_verdict = 4;  // whatever a path file of the shared working folder named at construction
  g_game_visible_h = 200;
  auto draw = [&] { draw_game_panel(m.get(), &ui.theme, true); };
  ui.frame(draw);
  EXPECT_EQ(Labels("text:")[0], "ROM not recognized");
  ui.click("Copy details", draw);
  char report[2048];
  ASSERT_GT(launcher_model_rom_report(m.get(), report, sizeof report), 0);
  ASSERT_NE(ImGui::GetClipboardText(), nullptr);
  EXPECT_STREQ(ImGui::GetClipboardText(), report);
  EXPECT_NE(std::string(report).find(std::string(64, 'a')), std::string::npos);
}

// ---------------------------------------------------------------------------
// Save row
// ---------------------------------------------------------------------------
TEST(LauncherSaveRow, PasswordEditCancelsOrCommitsEvenAnEmptyText) {
  skvtest::TempDir dir;
  const std::string file = dir.file("pw.txt");
  ASSERT_TRUE(skvtest::WriteFileBytes(file, "1234-5678-1234\n", 15));
  Ui ui;
  OvraneLauncherCConfig desc{};
  desc.password_text_file = file.c_str();
  desc.password_label = "Game password";
  auto m = Model(&desc);
  snprintf(m->password_text, sizeof m->password_text, "1234-5678-1234");
  auto draw = [&] { draw_save_row(m.get(), &ui.theme); };
  ui.frame(draw);
  std::vector<std::string> texts = Labels("text:");
  EXPECT_EQ(texts, (std::vector<std::string>{"Game password", "1234-5678-1234"}));
  // Cancel keeps the stored text and commits nothing.
  ui.click("Edit", draw);
  ASSERT_NE(Find("##pwedit"), nullptr);
  ui.click("Cancel", draw);
  EXPECT_EQ(Find("##pwedit"), nullptr);
  EXPECT_EQ(skvtest::ReadText(file), "1234-5678-1234\n");
  EXPECT_STREQ(m->password_text, "1234-5678-1234");
  // Save commits what the field holds, here emptied.
  ui.click("Edit", draw);
  ImGuiIO &io = ImGui::GetIO();
  io.KeyMap[ImGuiKey_A] = 'A';
  io.KeyMap[ImGuiKey_Delete] = 127;
  const Hit *field = Find("##pwedit");
  ASSERT_NE(field, nullptr);
  io.MousePos = Centre(field);
  io.MouseDown[0] = true;
  ui.frame(draw);
  io.MouseDown[0] = false;
  ui.frame(draw);
  io.KeyCtrl = true;
  io.KeysDown[ImGui::GetKeyIndex(ImGuiKey_A)] = true;
  ui.frame(draw);
  io.KeysDown[ImGui::GetKeyIndex(ImGuiKey_A)] = false;
  io.KeyCtrl = false;
  io.KeysDown[ImGui::GetKeyIndex(ImGuiKey_Delete)] = true;
  ui.frame(draw);
  io.KeysDown[ImGui::GetKeyIndex(ImGuiKey_Delete)] = false;
  ui.frame(draw);
  ui.click("Save", draw);
  EXPECT_EQ(skvtest::ReadText(file), "\n");
  EXPECT_STREQ(m->password_text, "");
  EXPECT_EQ(Find("##pwedit"), nullptr);
}

// A password that could not be written keeps the editor open and says why
// under the row; the file keeps the old one.
TEST(LauncherSaveRow, APasswordNotSavedKeepsTheEditorOpenWithWhy) {
  skvtest::TempDir dir;
  const std::string file = dir.file("pw.txt");
  ASSERT_TRUE(skvtest::WriteFileBytes(file, "1234-5678-1234\n", 15));
  Ui ui;
  OvraneLauncherCConfig desc{};
  desc.password_text_file = file.c_str();
  auto m = Model(&desc);
  snprintf(m->password_text, sizeof m->password_text, "1234-5678-1234");
  auto draw = [&] { draw_save_row(m.get(), &ui.theme); };
  ui.frame(draw);
  ui.click("Edit", draw);
  skvtest::InstallFsFault(skvtest::FsFault::kRename, "pw.txt");
  testing::internal::CaptureStderr();
  ui.click("Save", draw);
  testing::internal::GetCapturedStderr();
  platform_fs_restore_defaults();
  ui.frame(draw);
  EXPECT_NE(Find("##pwedit"), nullptr) << "the editor stays open";
  const std::vector<std::string> texts = Labels("text:");
  const std::string want = std::string("Not saved (") + skvtest::FsFaultReason(skvtest::FsFault::kRename) + ")";
  EXPECT_NE(std::find(texts.begin(), texts.end(), want), texts.end()) << testing::PrintToString(texts);
  EXPECT_EQ(skvtest::ReadText(file), "1234-5678-1234\n");
  // The next Save that works closes the editor, and the notice goes.
  ui.click("Save", draw);
  ui.frame(draw);
  EXPECT_EQ(Find("##pwedit"), nullptr);
  ui.click("Edit", draw);
  EXPECT_EQ(Labels("text:").size(), 1u) << testing::PrintToString(Labels("text:"));
  ui.click("Cancel", draw);
}

TEST(LauncherSaveRow, PasswordLabelFallsBackInOrder) {
  Ui ui;
  struct Case {
    const char *first, *second, *want;
  } cases[] = {{"A", "B", "A"}, {"", "B", "B"}, {nullptr, "", "Password"}, {nullptr, nullptr, "Password"}};
  for (const Case &c : cases) {
    OvraneLauncherCConfig desc{};
    desc.password_text_file = "pw.txt";
    desc.password_label = c.first;
    desc.password_label_alt = c.second;
    auto m = Model(&desc);
    ui.frame([&] { draw_save_row(m.get(), &ui.theme); });
    std::vector<std::string> texts = Labels("text:");
    ASSERT_EQ(texts.size(), 2u) << testing::PrintToString(texts);
    EXPECT_EQ(texts[0], c.want);
    EXPECT_EQ(texts[1], "(Not set)");
  }
}

TEST(LauncherSaveRow, BatteryLineShowsTheNameShortenedOrNoSaveYet) {
  skvtest::TempDir dir;
  const std::string accented = std::string("Sauvegarde-\xC3\xA9t\xC3\xA9-") + std::string(120, 'x') + ".srm";
  const std::string long_path = dir.file(accented);
  ASSERT_TRUE(skvtest::WriteFileBytes(long_path, "s", 1));
  const std::string short_path = dir.file("game.srm");
  ASSERT_TRUE(skvtest::WriteFileBytes(short_path, "s", 1));
  Ui ui;
  struct Case {
    std::string path;
    float width;
    std::string want;  // "<prefix>…" checked as a prefix of the name
    bool import_on, clear_on;
  } cases[] = {
      {dir.file("none.srm"), 500, "no save yet", true, false},
      {"", 500, "no save yet", false, false},
      {short_path, 500, "game.srm", true, true},
      {long_path, 500, kEllipsis, true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    OvraneLauncherCConfig desc{};
    desc.battery_save_path = c.path.c_str();
    auto m = Model(&desc);
    m->has_native_saves = 1;
    ui.frame([&] { draw_save_row(m.get(), &ui.theme); }, c.width);
    std::vector<std::string> texts = Labels("text:");
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "Save");
    if (c.want == kEllipsis) {
      // A prefix of whole characters and the mark, narrower than the name.
      const std::string &t = texts[1];
      ASSERT_GT(t.size(), strlen(kEllipsis));
      EXPECT_EQ(t.substr(t.size() - strlen(kEllipsis)), kEllipsis);
      std::string prefix = t.substr(0, t.size() - strlen(kEllipsis));
      EXPECT_EQ(accented.compare(0, prefix.size(), prefix), 0);
      EXPECT_LT(prefix.size(), accented.size());
      EXPECT_NE(static_cast<unsigned char>(accented[prefix.size()]) & 0xC0, 0x80);
      // The shortened name ends before Import, never under it.
      const Hit *shown = Find("text:" + t);
      ASSERT_NE(shown, nullptr);
      EXPECT_LT(shown->max.x, Find("Import")->min.x);
    } else {
      EXPECT_EQ(texts[1], c.want);
    }
    ASSERT_NE(Find("Import"), nullptr);
    EXPECT_EQ(Find("Import")->enabled, c.import_on);
    EXPECT_EQ(Find("Clear")->enabled, c.clear_on);
  }
}

TEST(LauncherSaveRow, ImportGoesThroughTheDesktopPickerAndClearAsksFirst) {
  skvtest::TempDir dir;
  const std::string save = dir.file("game.srm");
  ASSERT_TRUE(skvtest::WriteFileBytes(save, "old", 3));
  const std::string source = dir.file("other.sav");
  ASSERT_TRUE(skvtest::WriteFileBytes(source, "new", 3));
  skvtest::FakeZenity zenity;
  zenity.Answer(source, 0);
  g_native_picker_failed = false;
  Ui ui;
  OvraneLauncherCConfig desc{};
  desc.battery_save_path = save.c_str();
  auto m = Model(&desc);
  m->has_native_saves = 1;
  auto draw = [&] { draw_save_row(m.get(), &ui.theme); };
  ui.click("Import", draw);
  EXPECT_EQ(skvtest::ReadText(save), "new");
  EXPECT_EQ(skvtest::ReadText(save + ".bak"), "old");
  const auto dialogs = zenity.Dialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  std::string args;
  for (const std::string &a : dialogs[0]) args += a + " ";
  EXPECT_NE(args.find("Import SRAM save"), std::string::npos) << args;
  EXPECT_NE(args.find("*.[sS][rR][mM]"), std::string::npos) << args;

  // Clear: nothing until confirmed; Cancel leaves the save alone.
  ui.click("Clear", draw);
  EXPECT_EQ(skvtest::ReadText(save), "new");
  EXPECT_EQ(Labels("modal:"), std::vector<std::string>{"Clear the battery save? It is kept as game.srm.cleared, "
                                                       "replacing the save an earlier Clear kept."});
  ui.click("Cancel##clear", draw);
  EXPECT_EQ(skvtest::ReadText(save), "new");
  ui.frame(draw);
  EXPECT_TRUE(Labels("modal:").empty());
  ui.click("Clear", draw);
  ui.click("Clear##confirm", draw);
  EXPECT_FALSE(std::filesystem::exists(save));
  EXPECT_EQ(skvtest::ReadText(save + ".bak"), "new");
  EXPECT_EQ(skvtest::ReadText(save + ".cleared"), "new");
  EXPECT_EQ(skvtest::ReadText(save + ".before-import"), "old");
  ui.frame(draw);
  EXPECT_TRUE(Labels("modal:").empty());

  // An Import the launcher refuses says why under the row, until the next
  // Import or Clear that happens.
  desc.native_save_size = [](void *, const char *) { return 8LL; };
  m = Model(&desc);
  m->has_native_saves = 1;
  zenity.Answer(source, 0);
  ui.click("Import", draw);
  ui.frame(draw);
  EXPECT_FALSE(std::filesystem::exists(save));
  const std::string why = "Not imported: other.sav is 3 bytes; this game's battery save is 8 bytes.";
  EXPECT_EQ(Labels("text:" + why).size(), 1u);
}

// The battery RAM of the ROM the import tables choose.
long long g_battery_bytes = 4;
long long BatteryBytes(void *, const char *) { return g_battery_bytes; }

// The built-in browser's "Use selected file", clicked where its body ends
// (the button is checked to be the one under the pointer first).
void ConfirmBuiltinPick(Ui &ui, const std::function<void()> &draw) {
  ImGuiWindow *body = nullptr;
  for (ImGuiWindow *w : GImGui->Windows)
    if (!strcmp(w->Name, "##builtin_picker_modal") && w->Active) body = w;
  ASSERT_NE(body, nullptr);
  ImGuiIO &io = ImGui::GetIO();
  io.MousePos = ImVec2(body->DC.CursorStartPos.x + 90, body->DC.CursorMaxPos.y - 17);
  ui.frame(draw);
  ASSERT_EQ(GImGui->HoveredId, body->GetID("Use selected file"));
  io.MouseDown[0] = true;
  ui.frame(draw);
  io.MouseDown[0] = false;
  ui.frame(draw);
  io.MousePos = ImVec2(-100, -100);
  ui.frame(draw);
}

}  // namespace

// The save row's Import judges the pick by what it is, as the player meets
// it through the desktop dialog (Z) or the built-in browser (B): the files
// at the start, the pick, the files afterwards and the notice under the
// row.  At the start saves/save.srm holds 1111, its backup 0777, the copy
// the last Import kept 0555 and the one the last Clear kept 0333;
// import.srm holds 2222, pipe.srm is a FIFO and elsewhere/dangling.srm a
// link to nothing.
TEST(LauncherSaveRow, ImportJudgesThePickByWhatItIs) {
  const char *itself = "Not imported: save.srm is the battery save itself.";
  struct Case {
    const char *name;
    char via;
    const char *pick;  // Z: under the scratch folder; B: typed in the File field of the browser
    long long battery;  // the ROM's battery RAM
    bool linked_save;   // saves/save.srm links to elsewhere/real.srm
    const char *save, *bak, *before_import, *cleared;
    const char *notice;
  } cases[] = {
      {"the save by its absolute path", 'Z', "saves/save.srm", 4, false, "1111", "0777", "0555", "0333", itself},
      {"the save through ./", 'Z', "./saves/save.srm", 4, false, "1111", "0777", "0555", "0333", itself},
      {"the save typed as ./save.srm", 'B', "./save.srm", 4, false, "1111", "0777", "0555", "0333", itself},
      {"a link to the save", 'Z', "elsewhere/link.srm", 4, false, "1111", "0777", "0555", "0333",
       "Not imported: link.srm is the battery save itself."},
      {"the save through a linked folder", 'Z', "linked/save.srm", 4, false, "1111", "0777", "0555", "0333", itself},
      {"the file a linked save names", 'Z', "elsewhere/real.srm", 4, true, "1111", "0777", "0555", "0333",
       "Not imported: real.srm is the battery save itself."},
      {"another save", 'Z', "import.srm", 4, false, "2222", "1111", "1111", "0333", ""},
      {"the copy the last Import kept (an undo)", 'B', "save.srm.before-import", 4, false, "0555", "1111", "1111",
       "0333", ""},
      {"the copy the last Clear kept", 'Z', "saves/save.srm.cleared", 4, false, "0333", "1111", "1111", "0333", ""},
      {"a save for a ROM without battery RAM", 'Z', "import.srm", 0, false, "1111", "0777", "0555", "0333",
       "Not imported: this ROM keeps no battery save."},
      {"a FIFO in the dialog", 'Z', "pipe.srm", 4, false, "1111", "0777", "0555", "0333",
       "Not imported: pipe.srm is not a file."},
      {"a FIFO in the browser", 'B', "../pipe.srm", 4, false, "1111", "0777", "0555", "0333",
       "Not imported: pipe.srm is not a file."},
      {"a link to nothing in the dialog", 'Z', "elsewhere/dangling.srm", 4, false, "1111", "0777", "0555", "0333",
       "Not imported: dangling.srm is a link to a file that does not exist."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder f;
    const std::string saves = f.path("saves"), save = "saves/save.srm";
    std::filesystem::create_directories(saves);
    std::filesystem::create_directories(f.path("elsewhere"));
    if (c.linked_save) {
      f.put("elsewhere/real.srm", std::string("1111"));
      ASSERT_EQ(symlink(f.path("elsewhere/real.srm").c_str(), save.c_str()), 0);
    } else {
      f.put(save, std::string("1111"));
    }
    f.put(save + ".bak", std::string("0777"));
    f.put(save + ".before-import", std::string("0555"));
    f.put(save + ".cleared", std::string("0333"));
    f.put("import.srm", std::string("2222"));
    ASSERT_EQ(mkfifo(f.path("pipe.srm").c_str(), 0600), 0);
    ASSERT_EQ(symlink(f.path(save).c_str(), f.path("elsewhere/link.srm").c_str()), 0);
    ASSERT_EQ(symlink(saves.c_str(), f.path("linked").c_str()), 0);
    ASSERT_EQ(symlink(f.path("elsewhere/gone.srm").c_str(), f.path("elsewhere/dangling.srm").c_str()), 0);

    skvtest::FakeZenity zenity;
    if (c.via == 'Z') zenity.Answer(f.path(c.pick), 0);
    g_native_picker_failed = false;
    g_picker = BuiltinPickerState();
    g_battery_bytes = c.battery;
    Ui ui;
    OvraneLauncherCConfig desc{};
    desc.battery_save_path = save.c_str();
    desc.native_save_size = BatteryBytes;
    auto m = Model(&desc);
    m->has_native_saves = 1;
    auto draw = [&] {
      draw_save_row(m.get(), &ui.theme);
      draw_builtin_picker_modal(m.get(), ui.theme);
    };
    ui.click("Import", draw);
    if (c.via == 'B') {
      // The browser opens in the saves folder with nothing picked, and
      // shows the two copies among the saves.
      ASSERT_TRUE(g_picker.open);
      EXPECT_EQ(std::string(g_picker.directory), saves);
      EXPECT_STREQ(g_picker.selection, "");
      std::vector<PickerEntry> rows;
      ASSERT_TRUE(builtin_picker_list(g_picker.directory, 0, &rows));
      std::vector<std::string> shown;
      for (const PickerEntry &r : rows) shown.push_back(std::filesystem::path(r.path).filename().string());
      EXPECT_EQ(shown, (std::vector<std::string>{"save.srm", "save.srm.before-import", "save.srm.cleared"}));
      // Typed into the File field, which has the keyboard from the start.
      for (const char *ch = c.pick; *ch; ch++) ImGui::GetIO().AddInputCharacter(static_cast<unsigned char>(*ch));
      ui.frame(draw);
      ui.frame(draw);
      ASSERT_STREQ(g_picker.selection, c.pick);
      ConfirmBuiltinPick(ui, draw);
      EXPECT_FALSE(g_picker.open) << g_picker.error;
    } else {
      ASSERT_EQ(zenity.Dialogs().size(), 1u);
    }
    ui.frame(draw);
    EXPECT_STREQ(m->save_notice, c.notice);
    if (c.notice[0]) EXPECT_EQ(Labels("text:" + std::string(c.notice)).size(), 1u);
    EXPECT_EQ(skvtest::ReadText(save), c.save);
    EXPECT_EQ(skvtest::ReadText(save + ".bak"), c.bak);
    EXPECT_EQ(skvtest::ReadText(save + ".before-import"), c.before_import);
    EXPECT_EQ(skvtest::ReadText(save + ".cleared"), c.cleared);
    EXPECT_EQ(skvtest::ListDir(saves),
              (std::vector<std::string>{"save.srm", "save.srm.bak", "save.srm.before-import", "save.srm.cleared"}));
    EXPECT_TRUE(zenity.Warnings().empty());
    g_picker = BuiltinPickerState();
  }
  g_battery_bytes = 4;
}

// The Import dialog lists every battery save the launcher takes, in any
// letter case, as the built-in browser does, and nothing else: each file
// is clicked in the desktop dialog, then looked for in the browser.
TEST(LauncherSaveRow, BothPickersOfferTheSavesImportTakesInAnyCase) {
  struct Case {
    const char *name;
    bool taken;
  } cases[] = {
      {"lower.srm", true}, {"UPPER.SRM", true},    {"Mixed.Srm", true},     {"other.SAV", true},
      {"x.SRM.BEFORE-IMPORT", true}, {"x.srm.Cleared", true}, {"notes.txt", false}, {"save.srm.bak", false},
      {"SRM", false},
  };
  ScratchFolder f;
  const std::string save = "saves/save.srm";
  for (const Case &c : cases) f.put(std::string("picks/") + c.name, std::string("2222"));
  skvtest::FakeZenity zenity;
  g_native_picker_failed = false;
  g_picker = BuiltinPickerState();
  Ui ui;
  OvraneLauncherCConfig desc{};
  desc.battery_save_path = save.c_str();
  auto m = Model(&desc);
  m->has_native_saves = 1;
  auto draw = [&] { draw_save_row(m.get(), &ui.theme); };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    f.put(save, std::string("1111"));
    zenity.Click(f.path(std::string("picks/") + c.name));
    ui.click("Import", draw);
    ASSERT_EQ(zenity.Dialogs().size(), 1u);
    zenity.ClearCalls();
    EXPECT_EQ(skvtest::ReadText(save), c.taken ? "2222" : "1111");
  }
  // No desktop dialog: the browser holds the same request.
  skvtest::FakeZenity none;
  ui.click("Import", draw);
  ASSERT_TRUE(g_picker.open);
  for (const Case &c : cases)
    EXPECT_EQ(builtin_picker_matches(f.path(std::string("picks/") + c.name)), c.taken) << c.name;
  g_picker = BuiltinPickerState();
}

// The whole launcher at its default sizes (the one this game seeds and the
// launcher's own), with either font it may ship and a ROM that is not
// recognised (its verdict text above the buttons): a refused Import's
// notice of three lines under the save row lies inside the visible part of
// the game card, whether the desktop dialog or the built-in browser served
// the pick (the browser's two rows push the row down, with no picture left
// to give up its height).
TEST(LauncherGamePanel, ARefusedImportsNoticeIsInViewAtTheDefaultSizes) {
  // The launcher takes Lato from the system's fonts when the build found
  // it, else its built-in font.
  const char *lato = "/usr/share/fonts/truetype/lato/Lato-Regular.ttf";
  struct Case {
    int width, height;
    bool desktop;
    const char *font;
  } cases[] = {{900, 700, true, ""},   {900, 700, false, ""},   {1100, 880, true, ""},   {1100, 880, false, ""},
               {900, 700, true, lato}, {900, 700, false, lato}, {1100, 880, true, lato}, {1100, 880, false, lato}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << (c.desktop ? ", desktop dialog, " : ", built-in, ")
                                    << (c.font[0] ? c.font : "built-in font"));
    if (c.font[0] && !skvtest::FileExists(c.font)) continue;
    ScratchFolder f;
    f.put("saves/save.srm", std::string("1111"));
    const std::string rom = f.put("game.sfc", std::string(1024, 'r'));
    skvtest::FakeZenity zenity;
    if (c.desktop) zenity.Answer("", 1);
    g_native_picker_failed = false;
    g_picker = BuiltinPickerState();
    ImGuiContext *ctx = skvtest::HeadlessImGui(float(c.width), float(c.height));
    LauncherTheme theme;
    launcher_theme_for_game(&theme, nullptr);
    apply_scale(&theme, 1.0f, c.font, "", "", "");
    g_th = &theme;
    launcher_look_set_tap(Record);
    OvraneLauncherCConfig desc{};
    desc.title = "Trumbel Vantesca Skarvelo";
    desc.expected_crc32 = 0x12345678;
    desc.has_expected_crc32 = 1;
    desc.rom_note = "Headered (.smc) and headerless (.sfc) copies of the right dump both work; renaming a file does "
                    "not change which dump it is.";
    desc.battery_save_path = "saves/save.srm";
    auto m = Model(&desc);
    m->has_native_saves = 1;
    launcher_model_set_rom(m.get(), rom.c_str());
    ASSERT_NE(m->rom_verdict_text[0], 0);
    auto frame = [&] {
      g_hits.clear();
      ImGui::NewFrame();
      draw_ui(m.get(), &theme, float(c.width));
      ImGui::Render();
    };
    auto card = [] {
      for (ImGuiWindow *w : GImGui->Windows)
        if (w->Active && strstr(w->Name, "/game_")) return w;
      return static_cast<ImGuiWindow *>(nullptr);
    };
    for (int i = 0; i < 3; ++i) frame();
    ASSERT_NE(card(), nullptr);
    // A FIFO named so that its refusal takes three lines in the card, with
    // or without a scroll bar.
    const float wide = card()->ContentRegionRect.GetWidth(), narrow = wide - ImGui::GetStyle().ScrollbarSize;
    auto lines = [](const std::string &text, float width) {
      return std::lround(ImGui::CalcTextSize(text.c_str(), nullptr, false, width).y / ImGui::GetFontSize());
    };
    std::string pick = "save", notice;
    for (;;) {
      notice = "Not imported: " + pick + ".srm is not a file.";
      if (lines(notice, wide) == 3 && lines(notice, narrow) == 3) break;
      ASSERT_LT(lines(notice, wide), 4);
      pick += " kept";
    }
    pick += ".srm";
    ASSERT_EQ(mkfifo(f.path(pick).c_str(), 0600), 0);
    if (c.desktop) zenity.Answer(f.path(pick), 0);
    const Hit *import = Find("Import");
    ASSERT_NE(import, nullptr);
    if (import->max.y > card()->InnerClipRect.Max.y) {
      // Out of sight: the player scrolls the card down to the row first.
      ImGui::SetScrollY(card(), card()->ScrollMax.y);
      frame();
      import = Find("Import");
      ASSERT_LE(import->max.y, card()->InnerClipRect.Max.y);
    }
    Press(import, frame);
    if (!c.desktop) {
      ASSERT_TRUE(g_picker.open);
      builtin_picker_finish(f.path(pick).c_str());  // the browser's confirm
    }
    for (int i = 0; i < 3; ++i) frame();
    ASSERT_EQ(std::string(m->save_notice), notice);
    const Hit *shown = Find("text:" + notice);
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(std::lround((shown->max.y - shown->min.y) / ImGui::GetFontSize()), 3);
    // What the card shows: its inside, within every window around it.
    const ImRect seen = card()->InnerClipRect;
    EXPECT_GE(shown->min.y, seen.Min.y);
    EXPECT_LE(shown->max.y, seen.Max.y) << "the last line ends " << shown->max.y - seen.Max.y << " below the card";
    launcher_look_set_tap(nullptr);
    g_th = nullptr;
    g_picker = BuiltinPickerState();
    ImGui::DestroyContext(ctx);
  }
  g_native_picker_failed = false;
}
