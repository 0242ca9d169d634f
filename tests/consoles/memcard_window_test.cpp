// The Memory Card Manager window in headless ImGui frames against the fake
// card service: text fitting, icons, copying (to an unloaded card, by drag
// and drop), the prompts' generation checks, the close guard, and errors of
// the frame code ending as the notice.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "../launcher/env_var.h"
#include "../launcher/headless_imgui.h"
#include "../launcher/tap_record.h"
#include "consoles/memcard_ui.h"
#include "fake_card_service.h"
#include "shell/launcher_browser.h"
#include "shell/launcher_look.h"
#include "launcher/launcher_model.h"
#include "platform/fs.h"
#include "support/fake_zenity.h"
#include "support/test_support.h"

namespace {

namespace tap = skvtest::tap;
using constest::FakeCardService;
using constest::FakeSave;
namespace ui = card_manager_ui;

// The shell's dialog step with scripted answers ("" cancels).
std::deque<std::string> g_answers;
std::vector<cardpicker::Dialog> g_dialogs;
int Runner(cardpicker::Dialog *d) {
  g_dialogs.push_back(*d);
  std::string answer = g_answers.empty() ? "" : g_answers.front();
  if (!g_answers.empty()) g_answers.pop_front();
  if (answer.empty()) return 0;
  d->chosen = answer;
  return 1;
}
unsigned long Cancelled() { return 0; }

class CardManager : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_ = skvtest::HeadlessImGui(1280, 800);
    launcher_look_set_tap(tap::Record);
    g_answers.clear();
    g_dialogs.clear();
    ui::shutdown();
    fake_.files["/cards/a.mcd"] = {{"BASLUS-00001ALPHA", "Alpha", 1, {}}, {"BASLUS-00002BETA", "Beta", 2, {}}};
    fake_.files["/cards/b.mcd"] = {};
  }
  void TearDown() override {
    ui::shutdown();
    launcher_look_set_tap(nullptr);
    ImGui::DestroyContext(ctx_);
  }
  // What the dashboard's button does, with the two card paths.
  void Start(const std::string &card1, const std::string &card2) {
    ui::api = fake_.table();
    ui::service = ui::api->open();
    const std::string paths[2] = {card1, card2};
    for (int card = 0; card < 2; ++card) {
      try {
        ui::command(kCardOpOpen, card, 0, 0, paths[card], false, ui::kCurrentGeneration);
      } catch (const std::exception &) {
      }
    }
    fake_.log.clear();
    ui::open = true;
    Frames(3);
  }
  void Frame() {
    tap::g_hits.clear();
    ImGui::NewFrame();
    ui::draw(model_.get());
    ImGui::Render();
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) Frame();
  }
  ImVec2 At(const std::string &label) {
    const tap::Hit *h = tap::Find(label);
    EXPECT_NE(h, nullptr) << label;
    return h ? tap::Centre(h) : ImVec2(-1, -1);
  }
  void Click(const std::string &label) {
    ImGuiIO &io = ImGui::GetIO();
    io.MousePos = At(label);
    Frame();
    io.MouseDown[0] = true;
    Frame();
    io.MouseDown[0] = false;
    Frames(2);
  }
  void Serve() { ui::serve_pick(Runner, Cancelled); }
  // Any accepted command rebuilds both views from the fake's drafts.
  void Refresh() { ui::command(kCardOpBackupMain, 0, 0, 0, "/backups", false, ui::kCurrentGeneration); }
  // Exactly one copy was sent, of card 1's save `index` to card 2, based on
  // `generation`.
  void ExpectOneCopy(uint64_t index, uint64_t generation) {
    ASSERT_EQ(fake_.Of(kCardOpCopy).size(), 1u);
    const OvraneLauncherCCardRequest copy = fake_.Of(kCardOpCopy)[0].r;
    EXPECT_EQ(copy.card, 0);
    EXPECT_EQ(copy.save_index, index);
    EXPECT_EQ(copy.target, 1);
    EXPECT_EQ(copy.generation, generation);
    EXPECT_EQ(ui::notice, "Save copied to the other card draft. Use Save Card to write it.");
  }
  bool Shown(const std::string &label) { return tap::Find(label) != nullptr; }

  ImGuiContext *ctx_ = nullptr;
  std::unique_ptr<LauncherModel> model_ = std::make_unique<LauncherModel>();
  FakeCardService fake_;
};

TEST(CardManagerFit, ShortensWholeCharactersToTheWidth) {
  ImGuiContext *ctx = skvtest::HeadlessImGui(800, 600);
  ImGui::NewFrame();
  // The built-in font is monospaced; a narrow "." gives it the proportions
  // where a shortened word is narrower than the whole one.
  ImGui::GetFont()->IndexAdvanceX['.'] = 3.0f;
  auto w = [](const char *s) { return ImGui::CalcTextSize(s).x; };
  ASSERT_LT(w("abc..."), w("abcdef"));
  ASSERT_GT(w("abcd..."), w("abc..."));
  EXPECT_EQ(ui::fit("abcdef", w("abcdef")), "abcdef");
  EXPECT_EQ(ui::fit("abcdef", w("abc...")), "abc...");
  EXPECT_EQ(ui::fit("abcdef", w("abc...") - 0.5f), "ab...");
  EXPECT_EQ(ui::fit("abcdef", 1), "...");
  EXPECT_EQ(ui::fit("", 0), "");
  // Between "ab..." and the full text every answer is whole characters:
  // the euro sign's three bytes go together.
  const std::string euro = "ab\xE2\x82\xAC" "cd";
  for (float width = w("ab..."); width < w(euro.c_str()); width += 0.25f) {
    const std::string got = ui::fit(euro, width);
    EXPECT_TRUE(platform_fs_valid_utf8(got.c_str())) << width;
    EXPECT_TRUE(got == "ab..." || got == "ab\xE2\x82\xAC..." || got == "ab\xE2\x82\xAC" "c...") << got;
  }
  ImGui::EndFrame();
  ImGui::DestroyContext(ctx);
}

// The colours drawn this frame, as packed vertex colours.
bool Drawn(uint32_t colour) {
  ImDrawData *dd = ImGui::GetDrawData();
  for (int l = 0; dd && l < dd->CmdListsCount; ++l)
    for (const ImDrawVert &v : dd->CmdLists[l]->VtxBuffer)
      if (v.col == colour) return true;
  return false;
}

TEST_F(CardManager, IconsStepThroughTheirFramesAtTheirOwnPace) {
  const uint32_t two[2] = {0xFF1020E0, 0xFF20E010};
  const uint32_t three[3] = {0xFFE02010, 0xFF3377AA, 0xFF10E0E0};
  fake_.files["/cards/a.mcd"] = {{"TWO", "Two frames", 1, {two[0], two[1]}},
                                 {"THREE", "Three frames", 1, {three[0], three[1], three[2]}},
                                 {"NONE", "No icon", 1, {}}};
  Start("/cards/a.mcd", "/cards/b.mcd");
  struct Case {
    double time;
    int two_frame, three_frame;  // the frame each icon shows
  } cases[] = {{0.01, 0, 0}, {0.30, 0, 1}, {0.33, 1, 1}, {0.45, 1, 2}, {0.63, 1, 2}, {0.65, 0, 2}, {0.67, 0, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.time);
    GImGui->Time = c.time - ImGui::GetIO().DeltaTime;
    Frame();
    for (int f = 0; f < 2; ++f) EXPECT_EQ(Drawn(two[f]), f == c.two_frame) << "two-frame icon, frame " << f;
    for (int f = 0; f < 3; ++f) EXPECT_EQ(Drawn(three[f]), f == c.three_frame) << "three-frame icon, frame " << f;
  }
}

TEST_F(CardManager, CopyToAnUnloadedCardAsksForItsFileFirst) {
  Start("/cards/a.mcd", "");
  ASSERT_FALSE(ui::cards[1].loaded);
  Click("1:save:BASLUS-00002BETA");
  EXPECT_EQ(ui::cards[0].selected, 1);
  const uint64_t source_generation = ui::cards[0].generation;

  // Cancelled: nothing is opened and nothing copied.
  Click("1:Copy to Card 2");
  ASSERT_TRUE(ui::picker.pending);
  EXPECT_EQ(ui::picker.request.kind, cardpicker::kOpenCard);
  Serve();
  EXPECT_FALSE(ui::picker.pending);
  EXPECT_TRUE(fake_.log.empty());

  // A file that does not open: its error, no copy, no prompt.
  g_answers = {"/cards/missing.mcd"};
  Click("1:Copy to Card 2");
  Serve();
  Frames(2);
  EXPECT_EQ(ui::notice, "Cannot read /cards/missing.mcd");
  EXPECT_EQ(ui::cards[1].unavailable, "Cannot read /cards/missing.mcd");
  EXPECT_EQ(ui::cards[1].path, "/cards/missing.mcd");
  EXPECT_TRUE(fake_.Of(kCardOpCopy).empty());
  EXPECT_EQ(ui::guard.action, ui::kGuardNone);
  EXPECT_FALSE(Shown("Keep Editing"));

  // A good file: opened into card 2, then the copy with the source's
  // generation.
  g_answers = {"/cards/b.mcd"};
  Click("1:Copy to Card 2");
  Serve();
  ASSERT_EQ(fake_.Of(kCardOpOpen).size(), 2u);
  EXPECT_EQ(fake_.Of(kCardOpOpen).back().path, "/cards/b.mcd");
  ExpectOneCopy(1, source_generation);
  ASSERT_EQ(ui::cards[1].card.saves.size(), 1u);
  EXPECT_EQ(ui::cards[1].card.saves[0].title, "Beta");
  EXPECT_TRUE(ui::cards[1].dirty);
}

// With no desktop dialog the launcher's own browser serves the pick, with
// the kind's title and filter, and answers in a later frame through the
// same callback.  A save kind hands the browser its extension, which the
// browser gives a name typed without one before it looks for a file of
// that name (Browser.ANameThatGainsTheExtensionIsAskedAboutAsSaved), so
// the answer is used as it comes.
TEST_F(CardManager, WithoutADesktopDialogTheBuiltInBrowserTakesThePick) {
  EnvVar no_display("DISPLAY", nullptr);
  struct Case {
    cardpicker::Kind kind;
    const char *answer, *title;
    int browser_kind;
    std::vector<std::string> patterns;
    const char *extension;
  } cases[] = {
      {cardpicker::kSaveCardAs, "/cards/new.mcd", "Save Card As", 1, {"*.mcd", "*.mcr", "*.mc", "*.srm"}, "mcd"},
      {cardpicker::kExportSave, "/cards/out.bin", "Export PS1 save", 1, {"*.mcs"}, "mcs"},
      {cardpicker::kOpenCard, "/cards/a", "Open Card", 0, {"*.mcd", "*.mcr", "*.mc", "*.srm"}, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.answer);
    std::vector<std::string> got;
    ui::pick(c.kind, "/cards", [&](const std::filesystem::path &p) { got.push_back(p.native()); });
    ui::serve_pick(nullptr, cardpicker::desktop_dialog_error);
    EXPECT_FALSE(ui::picker.pending);
    EXPECT_TRUE(got.empty());  // not before the browser answers
    EXPECT_EQ(ui::notice, "");
    ASSERT_TRUE(g_picker.open);
    EXPECT_STREQ(g_picker.title, c.title);
    EXPECT_EQ(g_picker.kind, c.browser_kind);
    EXPECT_EQ(g_picker.patterns, c.patterns);
    EXPECT_EQ(g_picker.default_extension, c.extension);
    builtin_picker_finish(c.answer);
    EXPECT_EQ(got, std::vector<std::string>{c.answer});
  }
  // A cancel in the browser changes nothing.
  bool called = false;
  ui::pick(cardpicker::kImportSave, "/cards", [&](const std::filesystem::path &) { called = true; });
  ui::serve_pick(nullptr, cardpicker::desktop_dialog_error);
  builtin_picker_finish(nullptr);
  EXPECT_FALSE(called);
}

TEST_F(CardManager, DraggingASaveOntoTheOtherPaneCopiesIt) {
  Start("/cards/a.mcd", "/cards/b.mcd");
  ImGuiIO &io = ImGui::GetIO();
  auto drag = [&](const std::string &from, ImVec2 to) {
    io.MousePos = At(from);
    Frame();
    io.MouseDown[0] = true;
    Frame();
    for (int i = 1; i <= 6; ++i) {
      io.MousePos = ImVec2(io.MousePos.x + (to.x - io.MousePos.x) * i / 6, io.MousePos.y + (to.y - io.MousePos.y) * i / 6);
      Frame();
    }
    io.MouseDown[0] = false;
    Frames(2);
  };
  const uint64_t generation = ui::cards[0].generation;
  drag("1:save:BASLUS-00001ALPHA", At("2:Open Card"));
  ExpectOneCopy(0, generation);
  EXPECT_EQ(ui::cards[1].card.saves.size(), 1u);

  // A pane whose card structure is damaged takes no drop.
  fake_.drafts[1].structure_ok = false;
  Refresh();
  Frames(2);
  fake_.log.clear();
  drag("1:save:BASLUS-00001ALPHA", At("2:Open Card"));
  EXPECT_TRUE(fake_.Of(kCardOpCopy).empty());
}

TEST_F(CardManager, PromptsRefuseWhenTheDraftChangedAfterTheyOpened) {
  Start("/cards/a.mcd", "/cards/b.mcd");
  auto change_draft = [&] {
    fake_.Touch(0);
    Refresh();
    Frames(1);
  };
  change_draft();  // dirty, so Save Card is enabled

  // Save Card: confirmed after a change writes nothing.
  Click("1:Save Card");
  Frames(2);
  ASSERT_TRUE(Shown("Save"));
  change_draft();
  Click("Save");
  EXPECT_EQ(ui::notice, "Draft changed after confirmation was opened; review and save again.");
  EXPECT_TRUE(fake_.Of(kCardOpSave).empty());
  EXPECT_FALSE(ui::save_prompt.show);
  Frames(2);
  EXPECT_FALSE(Shown("Save"));
  // Unchanged: written, confirmed.
  Click("1:Save Card");
  Frames(2);
  Click("Save");
  ASSERT_EQ(fake_.Of(kCardOpSave).size(), 1u);
  EXPECT_EQ(fake_.Of(kCardOpSave)[0].r.confirmed, 1);
  EXPECT_EQ(ui::notice, "Memory Card 1 saved. Backups verified.");

  // Delete: the same rule with its own text.
  Click("1:save:BASLUS-00001ALPHA");
  Click("1:Delete");
  Frames(2);
  ASSERT_TRUE(Shown("Delete"));
  change_draft();
  Click("Delete");
  EXPECT_EQ(ui::notice, "Save selection changed; select it again");
  EXPECT_TRUE(fake_.Of(kCardOpDelete).empty());
  Frames(2);
  Click("1:save:BASLUS-00001ALPHA");
  Click("1:Delete");
  Frames(2);
  const uint64_t generation = ui::cards[0].generation;
  Click("Delete");
  ASSERT_EQ(fake_.Of(kCardOpDelete).size(), 1u);
  EXPECT_EQ(fake_.Of(kCardOpDelete)[0].r.save_index, 0u);
  EXPECT_EQ(fake_.Of(kCardOpDelete)[0].r.generation, generation);
  EXPECT_EQ(fake_.Of(kCardOpDelete)[0].r.confirmed, 1);
  EXPECT_EQ(ui::notice, "Save removed from the draft. Use Save Card to write changes.");
  EXPECT_EQ(ui::cards[0].card.saves.size(), 1u);
}

TEST_F(CardManager, ClosingWithBothDraftsDirtyAsksAboutCardOneThenCardTwo) {
  Start("/cards/a.mcd", "/cards/b.mcd");
  fake_.Touch(0);
  fake_.Touch(1);
  Refresh();
  Frames(2);
  // The window's close button, at the right end of its title bar.
  ImGuiWindow *w = ImGui::FindWindowByName("Memory Card Manager");
  ASSERT_NE(w, nullptr);
  const ImGuiStyle &st = ImGui::GetStyle();
  const ImRect bar = w->TitleBarRect();
  ImGuiIO &io = ImGui::GetIO();
  io.MousePos = ImVec2(bar.Max.x - st.FramePadding.x - ImGui::GetFontSize() / 2, bar.GetCenter().y);
  Frame();
  io.MouseDown[0] = true;
  Frame();
  io.MouseDown[0] = false;
  Frames(3);
  EXPECT_TRUE(ui::open);
  EXPECT_EQ(ui::guard.action, ui::kGuardClose);
  EXPECT_EQ(ui::guard.card, 0);
  ASSERT_TRUE(Shown("Discard Changes"));

  Click("Discard Changes");
  ASSERT_EQ(fake_.Of(kCardOpReload).size(), 1u);
  EXPECT_EQ(fake_.Of(kCardOpReload)[0].r.card, 0);
  EXPECT_EQ(fake_.Of(kCardOpReload)[0].r.confirmed, 1);
  EXPECT_TRUE(ui::open);
  EXPECT_EQ(ui::guard.card, 1);
  ASSERT_TRUE(Shown("Save and Continue"));

  Click("Save and Continue");
  ASSERT_EQ(fake_.Of(kCardOpSave).size(), 1u);
  EXPECT_EQ(fake_.Of(kCardOpSave)[0].r.card, 1);
  EXPECT_FALSE(ui::open);
  EXPECT_FALSE(ui::exit_ready);  // a close, not a quit
  EXPECT_EQ(ui::guard.action, ui::kGuardNone);
  Frames(2);
  EXPECT_EQ(ImGui::FindWindowByName("Memory Card Manager")->Active, false);
}

TEST_F(CardManager, OpeningAnotherCardOverADirtyDraftWaitsForTheUser) {
  Start("/cards/a.mcd", "/cards/b.mcd");
  fake_.Touch(0);
  Refresh();
  fake_.log.clear();
  g_answers = {"/cards/b.mcd"};
  Click("1:Open Card");
  Serve();
  Frames(2);
  EXPECT_TRUE(fake_.Of(kCardOpOpen).empty());
  ASSERT_TRUE(Shown("Keep Editing"));
  Click("Keep Editing");
  EXPECT_EQ(ui::guard.action, ui::kGuardNone);
  EXPECT_FALSE(Shown("Keep Editing"));
  EXPECT_TRUE(fake_.log.empty());
  EXPECT_EQ(ui::cards[0].path, "/cards/a.mcd");
}

TEST_F(CardManager, ErrorsOfTheFrameCodeBecomeTheNotice) {
  fake_.files["/cards/a.mcd"].push_back({"BAD\xFFNAME", "Bad name", 1, {}});
  Start("/cards/a.mcd", "/cards/b.mcd");
  // A second request before the shell took the first.
  Click("1:Open Card");
  Click("2:Open Card");
  EXPECT_EQ(ui::notice, "A file selection is already pending");
  EXPECT_EQ(ui::picker.request.kind, cardpicker::kOpenCard);
  Serve();
  // A save name that is not UTF-8 cannot become the proposed file name.
  Click("1:save:BAD\xFFNAME");
  Click("1:Export");
  EXPECT_EQ(ui::notice, "a card path is not valid UTF-8");
  EXPECT_FALSE(ui::picker.pending);
  // Export proposes the save's name in the card's folder and sends the
  // index and generation of the view it was asked from.
  Click("1:save:BASLUS-00002BETA");
  const uint64_t generation = ui::cards[0].generation;
  Click("1:Export");
  g_answers = {"/exports/beta.mcs"};
  Serve();
  ASSERT_EQ(g_dialogs.size(), 2u);  // the refused export never reached a dialog
  EXPECT_EQ(g_dialogs.back().file_name, "/cards/BASLUS-00002BETA.mcs");
  EXPECT_EQ(g_dialogs.back().initial_folder, "/cards");
  ASSERT_EQ(fake_.Of(kCardOpExport).size(), 1u);
  EXPECT_EQ(fake_.Of(kCardOpExport)[0].r.save_index, 1u);
  EXPECT_EQ(fake_.Of(kCardOpExport)[0].r.generation, generation);
  EXPECT_EQ(fake_.Of(kCardOpExport)[0].path, "/exports/beta.mcs");
  EXPECT_EQ(ui::notice, "MCS exported. No card changed and no backup created.");
  // A refusal inside a dialog's completion ends as the notice too.
  fake_.refuse_all = "The card service is busy";
  Click("1:Import");
  g_answers = {"/exports/beta.mcs"};
  Serve();
  EXPECT_EQ(ui::notice, "The card service is busy");
}

TEST_F(CardManager, ControlsAreEnabledByTheDraftAndTheSelection) {
  Start("/cards/a.mcd", "/cards/b.mcd");
  struct Case {
    const char *name;
    bool loaded, structure_ok, writable, dirty, selection;
    bool save, save_as, import, export_, copy, del, details;
  } cases[] = {
      {"sound, clean, nothing selected", true, true, true, false, false, false, true, true, false, false, false, false},
      {"sound, dirty, selected", true, true, true, true, true, true, true, true, true, true, true, true},
      {"read-only disk file", true, true, false, true, true, false, true, true, true, true, true, true},
      {"damaged structure", true, false, true, true, true, false, false, false, false, false, false, true},
      {"nothing loaded", false, true, true, true, true, false, false, false, false, false, false, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FakeCardService::Draft &d = fake_.drafts[0];
    d.loaded = c.loaded;
    d.structure_ok = c.structure_ok;
    d.writable = c.writable;
    d.dirty = c.dirty;
    Refresh();
    ui::cards[0].selected = c.selection ? 0 : -1;
    Frames(2);
    auto enabled = [&](const char *label) {
      const tap::Hit *h = tap::Find(std::string("1:") + label);
      EXPECT_NE(h, nullptr) << label;
      return h && h->enabled;
    };
    EXPECT_TRUE(enabled("Open Card"));
    EXPECT_TRUE(enabled("   Refresh"));
    EXPECT_EQ(enabled("Save Card"), c.save);
    EXPECT_EQ(enabled("Save Card As"), c.save_as);
    EXPECT_EQ(enabled("Import"), c.import);
    EXPECT_EQ(enabled("Export"), c.export_);
    EXPECT_EQ(enabled("Copy to Card 2"), c.copy);
    EXPECT_EQ(enabled("Delete"), c.del);
    EXPECT_EQ(enabled("Details"), c.details);
  }
}

TEST_F(CardManager, StatusLineAndTheEmptyCardHint) {
  Start("/cards/a.mcd", "/cards/b.mcd");
  struct Case {
    const char *name;
    bool valid, empty;
    const char *status;
    bool hint;
  } cases[] = {{"valid with saves", true, false, "Valid card | 12 / 15 blocks free", false},
               {"valid and empty", true, true, "Valid card | 15 / 15 blocks free", true},
               {"damaged and empty", false, true, "Damaged card | 15 / 15 blocks free", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fake_.drafts[0].valid = c.valid;
    if (c.empty) fake_.drafts[0].saves.clear();
    Refresh();
    Frames(2);
    EXPECT_EQ(tap::Labels("1:status:"), std::vector<std::string>{c.status});
    EXPECT_EQ(Shown("1:no saves"), c.hint);
  }
}

TEST_F(CardManager, BackupFoldersGoToTheServiceByWhich) {
  skvtest::FakeZenity zenity;
  skvtest::TempDir folder;
  Start("/cards/a.mcd", "/cards/b.mcd");
  Click("Backup locations");
  zenity.Answer("", 1);
  Click("Choose backup folder#1");
  EXPECT_TRUE(fake_.log.empty());  // cancelled
  zenity.Answer(folder.path(), 0);
  Click("Choose backup folder#1");
  Click("Choose backup folder#2");
  ASSERT_EQ(fake_.log.size(), 2u);
  EXPECT_EQ(fake_.log[0].r.op, kCardOpBackupMain);
  EXPECT_EQ(fake_.log[1].r.op, kCardOpBackupAlt);
  EXPECT_EQ(fake_.log[1].path, folder.path());
  EXPECT_EQ(fake_.backups[1], folder.path());
}

TEST_F(CardManager, DetailsShowTheSelectedSaveUntilClosed) {
  Start("/cards/a.mcd", "/cards/b.mcd");
  Click("1:save:BASLUS-00002BETA");
  Click("1:Details");
  Frames(2);
  EXPECT_TRUE(ui::details);
  EXPECT_EQ(ui::details_slot, 0);
  ImGuiWindow *w = ImGui::FindWindowByName("Save details");
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->Active);
  Click("Close");
  EXPECT_FALSE(ui::details);
  Frames(2);
  EXPECT_FALSE(ImGui::FindWindowByName("Save details")->Active);
  EXPECT_TRUE(ui::open);  // the manager stays
}

TEST_F(CardManager, ShutdownClosesTheSessionAndForgetsEverything) {
  Start("/cards/a.mcd", "/cards/b.mcd");
  Click("1:Open Card");
  ui::notice = "x";
  ui::delete_prompt.card = 1;
  ui::guard.action = ui::kGuardQuit;
  ui::shutdown();
  EXPECT_EQ(fake_.closed, 1);
  EXPECT_EQ(ui::service, nullptr);
  EXPECT_EQ(ui::api, nullptr);
  EXPECT_FALSE(ui::open || ui::picker.pending || ui::exit_ready);
  EXPECT_EQ(ui::guard.action, 0);
  EXPECT_EQ(ui::delete_prompt.card, -1);
  EXPECT_TRUE(ui::notice.empty());
  EXPECT_TRUE(ui::cards[0].path.empty());
  EXPECT_EQ(ui::cards[0].selected, -1);
  ui::shutdown();  // no session: the close slot is not called again
  EXPECT_EQ(fake_.closed, 1);
}

}  // namespace
