// The input-source list in headless Dear ImGui frames: entries found by
// their ids, in order, with their disabled state and tooltips, and the
// choices they apply.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "../launcher/binds_fixture.h"
#include "../launcher/headless_imgui.h"
#include "shell/launcher_panels.h"
#include "shell/launcher_sources.h"
#include "theme/ui_text.h"

namespace {

using bindtest::BindsTest;
using bindtest::ProfileById;

// One entry as the list shows it.
struct Row {
  // ImGui's HoveredId while the mouse was over the entry, so it can be compared with the hash that
  // Id() computes for a label.
  ImGuiID id;
  // Both are read on the same frame as id, and tooltip means that ImGui's first tooltip window was
  // active on that frame.
  bool disabled, tooltip;
};

// An entry by label, and its index for the entries drawn under one.
struct Want {
  const char *label;
  int index;  // -1: drawn without an id of its own
  bool disabled = false, tooltip = false;
};

// Expect() and Click() both rest on Rows(), which sweeps the mouse down the list, and on Id(),
// which computes the id an entry must have. Neither needs the list to report anything: only
// ImGui's hover state is read.
class SourcesTest : public BindsTest {
 protected:
  void SetUp() override {
    BindsTest::SetUp();
    ctx_ = skvtest::HeadlessImGui(600, 400);
    // The pad table is global, so its count is zeroed before and after each test to keep pads from
    // leaking into the next one.
    g_pad_count = 0;
  }
  void TearDown() override {
    ImGui::DestroyContext(ctx_);
    g_pad_count = 0;
    // HostSourcesForPlayerOne installs a pointer to a local struct. It is taken out here so that
    // later tests do not reach it.
    ovrane_launcher_set_host_controls(nullptr);
    BindsTest::TearDown();
  }
  // Pads are appended, so the order of the calls is the order the list sees them in. An empty guid
  // stands for a pad that reports none.
  void AddPad(uint32_t instance, const char *name, const char *guid) {
    LauncherPadInfo &pad = g_pads[g_pad_count++];
    pad = LauncherPadInfo{};
    pad.instance_id = instance;
    snprintf(pad.name, sizeof pad.name, "%s", name);
    snprintf(pad.guid, sizeof pad.guid, "%s", guid);
  }
  // One frame of the list of player0 (inside an open window, as in a combo).
  void Frame(int player0, const std::function<void()> &after = nullptr) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 400));
    ImGui::Begin("list", nullptr, ImGuiWindowFlags_NoDecoration);
    // The entries are drawn straight into this window, so their ids are hashed from its id stack.
    // The after callback runs before End() because the same stack is needed to compute matching
    // ids.
    draw_source_selectables(model_.get(), player0);
    if (after) after();
    ImGui::End();
    ImGui::Render();
  }
  // Draws a frame of its own, as GetID() gives the right hash only inside the list's window.
  ImGuiID Id(int player0, const char *label, int index) {
    ImGuiID id = 0;
    // An entry drawn under an index is a device's name, captioned as
    // outside text (theme/ui_text.h).
    Frame(player0, [&] {
      // Entries without an index hash their label directly, like any plain selectable.
      if (index < 0) {
        id = ImGui::GetID(label);
        return;
      }
      ImGui::PushID(index);
      // This pushes a level of its own above the index, hence the two PopID() calls. The item
      // itself is called "##text", so the index is what tells two equally named pads apart.
      ui_text_push_id(label);
      id = ImGui::GetID("##text");
      ImGui::PopID();
      ImGui::PopID();
    });
    return id;
  }
  // Every entry top to bottom, found by hovering down the list.
  std::vector<Row> Rows(int player0) {
    std::vector<Row> rows;
    ImGuiContext &g = *ImGui::GetCurrentContext();
    // The window is 400 high and starts at 0. A step of 3 pixels is finer than a text row, so no
    // entry is stepped over.
    for (float y = 2; y < 400; y += 3) {
      ImGui::GetIO().MousePos = ImVec2(100, y);
      // Two frames for each position: ImGui picks the hovered window from the windows of the frame
      // before, so on the very first frame there is none to hover.
      Frame(player0);
      Frame(player0);
      if (!g.HoveredId) continue;
      ImGuiWindow *tip = ImGui::FindWindowByName("##Tooltip_00");
      Row row{g.HoveredId, g.HoveredIdDisabled, tip && tip->Active};
      // A row taller than the step is hit several times. A new Row starts only when the id
      // changes, so the flags come from the topmost hit.
      if (rows.empty() || rows.back().id != row.id) rows.push_back(row);
      // Overwritten on each hit, so Click() aims at the lowest sampled position inside the entry.
      ys_[row.id] = y;
    }
    // Parks the mouse outside the window so that later frames neither hover an entry nor show its
    // tooltip.
    ImGui::GetIO().MousePos = ImVec2(-100, -100);
    Frame(player0);
    return rows;
  }
  void Expect(int player0, const std::vector<Want> &wants) {
    std::vector<Row> rows = Rows(player0);
    // Stops here when the counts differ, as the loop indexes both vectors together.
    ASSERT_EQ(rows.size(), wants.size());
    for (size_t i = 0; i < wants.size(); i++) {
      SCOPED_TRACE(wants[i].label);
      EXPECT_EQ(rows[i].id, Id(player0, wants[i].label, wants[i].index));
      EXPECT_EQ(rows[i].disabled, wants[i].disabled);
      EXPECT_EQ(rows[i].tooltip, wants[i].tooltip);
    }
  }
  // Rows() runs first to fill ys_ for the current list, since adding or removing a pad shifts the
  // entries below it.
  void Click(int player0, const char *label, int index) {
    ImGuiID id = Id(player0, label, index);
    Rows(player0);
    ASSERT_TRUE(ys_.count(id)) << label;
    ImGuiIO &io = ImGui::GetIO();
    io.MousePos = ImVec2(100, ys_[id]);
    Frame(player0);
    // Press and release get separate frames because ImGui detects a click from the change between
    // one frame and the next.
    io.MouseDown[0] = true;
    Frame(player0);
    io.MouseDown[0] = false;
    Frame(player0);
    io.MousePos = ImVec2(-100, -100);
    Frame(player0);
  }

  ImGuiContext *ctx_ = nullptr;
  std::map<ImGuiID, float> ys_;
};

// Serves both as a pad's GUID and as the key of its section in the config file, so the two must
// match exactly.
const char *kGuid = "030000005e0400008e02000010010000";

TEST_F(SourcesTest, SnesMovesAPadBetweenPlayers) {
  AddPad(3, "Pad", kGuid);
  Expect(0, {{"None", -1}, {"Keyboard", -1}, {"Pad", 0}});
  Click(0, "Pad", 0);
  EXPECT_EQ(model_->settings.player_source[0], 2);
  // The pad's instance id is 3 and the stored reference is 4, one more than the id. The NES and
  // PS2 test below finds the bare id in pad_instance instead.
  EXPECT_EQ(model_->settings.pad_ref[0], 4);
  EXPECT_STREQ(model_->settings.gamepad_guid[0], kGuid);
  // Player 2 sees it taken but movable, with the tooltip; "Keyboard" has none.
  Expect(1, {{"None", -1}, {"Keyboard", -1}, {"Pad", 0, false, true}});
  Click(1, "Pad", 0);
  EXPECT_EQ(model_->settings.player_source[1], 2);
  EXPECT_EQ(model_->settings.pad_ref[1], 4);
  // One SNES pad drives one player: the move leaves player 1 with none.
  EXPECT_EQ(model_->settings.player_source[0], 0);
  Click(1, "None", -1);
  EXPECT_EQ(model_->settings.player_source[1], 0);
  Click(1, "Keyboard", -1);
  EXPECT_EQ(model_->settings.player_source[1], 1);
}

TEST_F(SourcesTest, PadLabels) {
  struct Case {
    const char *what;
    std::function<void()> pads;
    std::vector<Want> rows;
  } cases[] = {
      {"no pad", [] {}, {{"None", -1}, {"Keyboard", -1}, {"(no gamepad connected)", -1, true}}},
      {"two identical pads",
       [&] { AddPad(1, "Pad", kGuid), AddPad(2, "Pad", kGuid); },
       {{"None", -1}, {"Keyboard", -1}, {"Pad", 0}, {"Pad (2)", 1}}},
      {"a nameless pad", [&] { AddPad(1, "Gamepad", kGuid); }, {{"None", -1}, {"Keyboard", -1}, {"Controller", 0}}},
      {"a pad without GUID is not listed",
       [&] { AddPad(1, "Bare", ""), AddPad(2, "%s%n", "abc"); },
       {{"None", -1}, {"Keyboard", -1}, {"%s%n", 0}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Each case's lambda appends pads, so the table is emptied before it runs. The last case also
    // shows that the index counts listed entries: "%s%n" is g_pads[1] but is drawn under 0, with
    // its percent signs kept as plain text.
    g_pad_count = 0;
    c.pads();
    Expect(0, c.rows);
  }
}

TEST_F(SourcesTest, ChoosingAPadAppliesItsSavedProfile) {
  const std::string config = std::string("[Controller.") + kGuid +
                             "]\nControls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, X, A, Y, B, Lb, Rb\n"
                             "Deadzone = 30\nName = Couch pad\n";
  // The section has to be on disk before the click, which is what brings its values into the
  // settings.
  ASSERT_TRUE(skvtest::WriteFileBytes(config_, config.data(), config.size()));
  AddPad(7, "Pad", kGuid);
  Click(1, "Pad", 0);
  EXPECT_EQ(model_->settings.player_source[1], 2);
  EXPECT_EQ(model_->settings.deadzone[1], 30);
  EXPECT_STREQ(model_->pad_name[1], "Couch pad");
  EXPECT_NE(File("config.ini").find("ControlsP2 = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, X, A,"),
            std::string::npos);
  // X is seventh in the Controls line but is expected at label index 4, so the label rows have an
  // order of their own.
  EXPECT_STREQ(model_->pad_label[1][4], "X");  // row A, refreshed from the new mapping
}

TEST_F(SourcesTest, KeyboardAndMouseForPlayerOne) {
  model_->desc.mouse_source_offered = 1;
  Expect(0, {{"None", -1}, {"Keyboard + Mouse", -1}, {"Keyboard", -1}, {"(no gamepad connected)", -1, true}});
  Click(0, "Keyboard + Mouse", -1);
  EXPECT_EQ(model_->settings.player_source[0], 1);
  // Both keyboard entries set player_source to 1. Only source_option tells them apart, which is
  // why choosing plain "Keyboard" has to clear it.
  EXPECT_EQ(model_->settings.mouse_settings.source_option, 1);
  Click(0, "Keyboard", -1);
  EXPECT_EQ(model_->settings.mouse_settings.source_option, 0);
  Expect(1, {{"None", -1}, {"Keyboard", -1}, {"(no gamepad connected)", -1, true}});
}

TEST_F(SourcesTest, NesAndPs2ListConnectedPads) {
  AddPad(1, "One", "G1");
  // No GUID, yet it is listed here, unlike in the SNES list: these profiles go by the instance id.
  AddPad(2, "Two", "");
  model_->profile = ProfileById("ps2");
  model_->settings.player_source[1] = 2;
  model_->pad_instance[1] = 2;  // player 2 holds pad "Two"
  Expect(0, {{"None", -1}, {"Keyboard", -1}, {"One", 0}, {"Two", 1, true}});
  Click(0, "One", 0);
  EXPECT_EQ(model_->settings.player_source[0], 2);
  EXPECT_EQ(model_->pad_instance[0], 1);
  model_->profile = ProfileById("nes");
  g_pad_count = 0;
  Expect(0, {{"None", -1}, {"Keyboard", -1}, {"(no gamepad connected)", -1, true}});
}

TEST_F(SourcesTest, PsxRemembersPads) {
  Use("psx");
  KnowPsxPad("KNOWN", "Stored", 1);
  KnowPsxPad("LIVE", "Old name", 0);
  AddPad(4, "Live pad", "LIVE");
  AddPad(5, "Extra", "EXTRA");
  SetPad(0, "OWN", "Gamepad");
  // Indices run on through remembered and connected pads. A stored pad that is connected takes its
  // live name, the player's own absent pad follows the stored ones, and unknown connected pads
  // come last.
  Expect(0, {{"None", -1},
             {"Keyboard", -1},
             {"Stored (disconnected)", 0},
             {"Live pad", 1},
             {"Controller (disconnected)", 2},
             {"Extra", 3}});
  model_->player_count = 2;
  Click(1, "Live pad", 1);
  EXPECT_EQ(model_->settings.player_source[1], 2);
  EXPECT_STREQ(model_->settings.gamepad_guid[1], "LIVE");
  EXPECT_EQ(model_->settings.deadzone[1], 25);  // the pad store's profile
  // Taken by player 2: disabled for player 1.
  Expect(0, {{"None", -1},
             {"Keyboard", -1},
             {"Stored (disconnected)", 0},
             {"Live pad", 1, true},
             {"Controller (disconnected)", 2},
             {"Extra", 3}});
}

// The counterpart of the SNES move: here a pad held by one player cannot be picked by another.
TEST_F(SourcesTest, OtherProfilesDisableATakenPad) {
  model_->profile = ProfileById("n64");
  AddPad(3, "Pad", kGuid);
  Click(0, "Pad", 0);
  Expect(1, {{"None", -1}, {"Keyboard", -1}, {"Pad", 0, true}});
}

// A host that chooses player 1's controller itself.
struct FakeHost {
  LauncherHostSource current{};
  int accept = 1, chosen = 0;
};
// The callbacks ignore their user pointer and reach the host through this global, so it must be
// set before the controls are installed.
FakeHost *g_host;
void HostGet(void *, void *out) { memcpy(out, &g_host->current, sizeof g_host->current); }
int HostSet(void *, const void *in) {
  g_host->chosen++;
  // A refusal leaves current untouched and returns 0, as a real host would keep its old choice.
  if (g_host->accept) memcpy(&g_host->current, in, sizeof g_host->current);
  return g_host->accept;
}

TEST_F(SourcesTest, HostSourcesForPlayerOne) {
  FakeHost host;
  g_host = &host;
  OvraneLauncherCHostControls controls{};
  EXPECT_STREQ(host_source_label(), "Automatic");
  EXPECT_EQ(host_selected_pad_live(), 1);  // no host callbacks
  controls.get_input_source = HostGet;
  controls.set_input_source = HostSet;
  ovrane_launcher_set_host_controls(&controls);
  Expect(0, {{"Automatic", -1}, {"Keyboard", -1}, {"None", -1}});
  Expect(1, {{"None", -1}, {"Keyboard", -1}, {"(no gamepad connected)", -1, true}});  // other players as before
  Click(0, "Keyboard", -1);
  EXPECT_EQ(host.current.kind, 1);
  EXPECT_EQ(model_->settings.player_source[0], 1);
  EXPECT_STREQ(host_source_label(), "Keyboard");
  Click(0, "None", -1);
  EXPECT_EQ(model_->settings.player_source[0], 0);
  EXPECT_EQ(host_selected_pad_live(), 0);

  // Changed after the controls were installed and expected to take effect, so the launcher reads
  // the struct through the pointer and it must stay alive.
  controls.xinput_mode = 1;
  Expect(0, {{"Automatic (keyboard + XInput)", -1},
             {"Keyboard", -1},
             {"None", -1},
             {"XInput controller 1", -1},
             {"XInput controller 2", -1},
             {"XInput controller 3", -1},
             {"XInput controller 4", -1}});
  Click(0, "XInput controller 3", -1);
  EXPECT_EQ(host.current.kind, 2);
  // Slots count from 0 and labels from 1, so controller 3 is slot 2.
  EXPECT_EQ(host.current.xinput_slot, 2);
  EXPECT_EQ(model_->settings.player_source[0], 2);
  EXPECT_STREQ(host_source_label(), "XInput controller 3");
  EXPECT_EQ(host_selected_pad_live(), 1);

  // A refused choice leaves player 1 as it was.
  host.accept = 0;
  // Asks for the keyboard directly. Had the host accepted, player_source would be 1 as after the
  // earlier click.
  host_choose_source(model_.get(), 1, 0);
  EXPECT_EQ(model_->settings.player_source[0], 2);
  host.accept = 1;
  // Kind 4 is labelled by the device's name, and by a fixed text while the name is empty.
  host.current.kind = 4;
  snprintf(host.current.device_path, sizeof host.current.device_path, "/dev/input/event9");
  EXPECT_STREQ(host_source_label(), "Selected SDL controller");
  snprintf(host.current.name, sizeof host.current.name, "Arcade stick");
  EXPECT_STREQ(host_source_label(), "Arcade stick");
  EXPECT_EQ(host_selected_pad_live(), 0);  // not connected
  g_host = nullptr;
}

}  // namespace
