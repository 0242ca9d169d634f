// The view switch headless (an ImGui context with a built font atlas and no
// back end): header buttons and where they lead, the mods, assist and
// credits bodies, the global modals; the PLAY flow's commit through a fake
// mod provider; and, in a real window, the announced launch frame by frame.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>
#include <SDL.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "shell/launcher_backend.h"
#include "shell/launcher_gamepanel.h"
#include "launcher/launcher_model.h"
#include "shell/launcher_panels.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_identify.h"
#include "launcher/launcher_select.h"
#include "theme/launcher_theme.h"
#include "shell/launcher_views.h"
#include "support/test_support.h"
#include "../launcher/headless_imgui.h"
#include "../launcher/tap_record.h"
#include "../launcher/launcher_display.h"
#include "shell/launcher_dashboard.h"
#include "util/rom_file.h"

namespace {

using namespace skvtest::tap;
// Exact match on a label the tap recorded in the latest frame. Labels other than buttons carry a
// kind prefix, as in "text:CREDITS".
bool Has(const std::string &label) { return Find(label) != nullptr; }
// Button labels in the order they were drawn. A button is told apart by having no colon, since
// "text:", "tooltip:", "modal:" and the other prefixes all hold one; a button whose own label had
// a colon would be left out here.
std::vector<std::string> Buttons() {
  std::vector<std::string> out;
  for (const Hit &h : g_hits)
    if (h.label.find(':') == std::string::npos) out.push_back(h.label);
  return out;
}

// Stands in for the dashboard body and draws nothing, so the labels a header test finds come from
// the view switch itself and not from the body.
void NoDashboard(LauncherModel *, const LauncherTheme *, float, void *) {}

// --- A fake mod provider --------------------------------------------------------
struct FakeMods {
  // Returned by Commit: nonzero lets the launch go ahead, zero refuses it.
  int commit_result = 1;
  bool commit_throws = false;
  // Handed out by LastError as it stands. Null and "" are both tried, and both must lead to the
  // general failure text.
  const char *error = nullptr;
  int commits = 0;
  std::string committed_rom;
  std::vector<std::string> enabled_features;  // names; a disabled one is listed too
  int disabled_features = 0;
  int diagnostics = 0;
};
// Shared by all the provider callbacks, which ignore their user pointer. The Headless constructor
// and the loop fixture's SetUp reset it, so a test must set its values after those have run.
FakeMods g_mods;
// The call and its path are recorded before the throw, so a commit that throws is counted too. A
// null path is stored as "(null)" to keep it distinct from an empty one.
int Commit(void *, const char *rom) {
  g_mods.commits++;
  g_mods.committed_rom = rom ? rom : "(null)";
  if (g_mods.commit_throws) throw std::runtime_error("x");
  return g_mods.commit_result;
}
const char *LastError(void *) { return g_mods.error; }
// Enabled features take the low indices and disabled ones follow: with three enabled and one
// disabled the count is 4, and index 3 is the disabled row.
int FeatureCount(void *) { return int(g_mods.enabled_features.size()) + g_mods.disabled_features; }
int FeatureGet(void *, int i, OvraneLauncherCModFeature *row) {
  *row = OvraneLauncherCModFeature{};
  // The row is already cleared at this point, so a caller that ignores the 0 reads empty strings
  // and not leftovers.
  if (i < 0 || i >= FeatureCount(nullptr)) return 0;
  bool on = i < int(g_mods.enabled_features.size());
  snprintf(row->name, sizeof row->name, "%s", on ? g_mods.enabled_features[i].c_str() : "off");
  snprintf(row->id, sizeof row->id, "f%d", i);
  row->enabled = on;
  return 1;
}
int NoOption(void *, const char *, const char *, int, OvraneLauncherCModOption *) { return 0; }
int Enable(void *, const char *, const char *, int) { return 1; }
int SetOption(void *, const char *, const char *, const char *, const char *) { return 1; }
int PackageCount(void *) { return 0; }
int PackageGet(void *, int, OvraneLauncherCModPackage *) { return 0; }
int DiagCount(void *) { return g_mods.diagnostics; }
// There is no range check: the caller has to keep i below DiagCount. The code and message carry
// the index, so a test can tell which package a line belongs to.
int DiagGet(void *, int i, OvraneLauncherCModDiagnostic *row) {
  *row = OvraneLauncherCModDiagnostic{};
  snprintf(row->code, sizeof row->code, "pack%d", i);
  snprintf(row->message, sizeof row->message, "bad manifest %d", i);
  return 1;
}
// Every slot but these two stays null, which makes this a provider without feature, package or
// diagnostic lists. Callers keep the returned value in a local, because the descriptor holds only
// a pointer to it.
OvraneLauncherCModProvider CommitOnly() {
  OvraneLauncherCModProvider p{};
  p.commit = Commit;
  p.last_error = LastError;
  return p;
}
// Adds the list slots to the commit pair. Packages are offered but number zero, so both list
// choices can appear on the mods view while the second list has nothing in it.
OvraneLauncherCModProvider WithFeatures() {
  OvraneLauncherCModProvider p = CommitOnly();
  p.feature_count = FeatureCount;
  p.feature_get = FeatureGet;
  p.package_count = PackageCount;
  p.package_get = PackageGet;
  p.feature_option_get = NoOption;
  p.feature_enable = Enable;
  p.feature_set_option = SetOption;
  p.catalog_diagnostic_count = DiagCount;
  p.catalog_diagnostic_get = DiagGet;
  return p;
}

// A null descriptor is allowed. Tests that pass one set what they need afterwards through the
// model's own desc member.
std::unique_ptr<LauncherModel> Model(const OvraneLauncherCConfig *desc) {
  auto m = std::make_unique<LauncherModel>();
  launcher_model_init(m.get(), nullptr, desc, nullptr);
  return m;
}

// One ImGui context with the launcher's test hooks installed, for the lifetime of the object.
// Tests make a new one per case so that open popups, scroll positions and folded headers don't
// carry over.
struct Headless {
  ImGuiContext *ctx;
  LauncherTheme theme{};
  Headless() {
    ctx = skvtest::HeadlessImGui(1280, 800);
    launcher_theme_for_game(&theme, nullptr);
    launcher_views_set_tap(Record);
    launcher_views_set_test_draw(NoDashboard, nullptr);
    // Drops what an earlier case left behind. Anything a test wants from the fake provider must
    // therefore be assigned after its Headless is constructed.
    g_mods = FakeMods();
  }
  // The tap and the draw hook outlive this object unless they are cleared here, and the draw hook
  // may point at a local of the finished test.
  ~Headless() {
    launcher_views_set_tap(nullptr);
    launcher_views_set_test_draw(nullptr, nullptr);
    ImGui::DestroyContext(ctx);
  }
  void frame(LauncherModel *m) {
    // The record describes one frame only. Pointers from Find point into this vector, so they must
    // not be kept across a call to frame.
    g_hits.clear();
    ImGui::NewFrame();
    draw_ui(m, &theme, 1280);
    ImGui::Render();
  }
  // Several frames by default, because ImGui sizes windows and decides what is hovered from the
  // frame before; a state change may need more than one frame to show up in the record.
  void frames(LauncherModel *m, int n = 3) {
    for (int i = 0; i < n; ++i) frame(m);
  }
  void hover(LauncherModel *m, const std::string &label) {
    const Hit *h = Find(label);
    ASSERT_NE(h, nullptr) << label;
    // Aims at the middle of the recorded rectangle: a button from x 100 to 210 is pointed at in x
    // 155.
    ImGui::GetIO().MousePos = ImVec2((h->min.x + h->max.x) / 2, (h->min.y + h->max.y) / 2);
    // The first frame takes in the new pointer position, and the second draws with the hover
    // known, which is when a tooltip can be found.
    frames(m, 2);
  }
  // Presses the button as this frame shows it; the frames after it draw
  // what the press changed.
  void click(LauncherModel *m, const std::string &label) {
    hover(m, label);
    ImGuiIO &io = ImGui::GetIO();
    // Pressed for one whole frame and released for the next. An ImGui button answers to the
    // release by default, so setting both within a single frame would lose the click.
    io.MouseDown[0] = true;
    frame(m);
    io.MouseDown[0] = false;
    frames(m, 2);
  }
};

// ---------------------------------------------------------------------------
// Header
// ---------------------------------------------------------------------------
TEST(LauncherViews, DashboardHeaderShowsTheButtonsTheDescriptorOffers) {
  OvraneLauncherCModProvider mods = CommitOnly();
  struct Case {
    const OvraneLauncherCModProvider *provider;
    int assist;
    const char *credits;
    std::vector<std::string> buttons;
  } cases[] = {
      {nullptr, 0, nullptr, {"Settings"}},
      {&mods, 0, "", {"Settings", "Mods"}},  // this game: no assist tools, no credits
      {&mods, 1, "Made by us", {"Settings", "Mods", "Dozuro Zodez", "Credits"}},
      {nullptr, 1, nullptr, {"Settings", "Dozuro Zodez"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.buttons.size());
    Headless h;
    OvraneLauncherCConfig desc{};
    desc.mod_provider = c.provider;
    desc.assist_offered = c.assist;
    desc.credits_text = c.credits;
    auto m = Model(&desc);
    h.frames(m.get());
    // Compares the whole list, so the order from left to right counts as well as the presence, and
    // an extra button fails the case.
    EXPECT_EQ(Buttons(), c.buttons);
    // Right-aligned, 110 x 34, 6 apart, ending at the content edge.
    const Hit *last = Find(c.buttons.back());
    // With four buttons the row is 4 x 110 + 3 x 6 = 458 pixels wide and starts that far left of
    // this edge.
    EXPECT_FLOAT_EQ(last->max.x, 1280 - ImGui::GetStyle().WindowPadding.x);
    for (size_t i = 0; i < c.buttons.size(); ++i) {
      const Hit *b = Find(c.buttons[i]);
      EXPECT_FLOAT_EQ(b->max.x - b->min.x, 110);
      EXPECT_FLOAT_EQ(b->max.y - b->min.y, 34);
      if (i) EXPECT_FLOAT_EQ(b->min.x - Find(c.buttons[i - 1])->max.x, 6);
    }
  }
}

TEST(LauncherViews, HeaderButtonsAndBackLeadToTheirViews) {
  OvraneLauncherCModProvider mods = CommitOnly();
  OvraneLauncherCConfig desc{};
  desc.mod_provider = &mods;
  desc.assist_offered = 1;
  desc.credits_text = "Made by us";
  Headless h;
  auto m = Model(&desc);
  struct Go {
    const char *button;
    int view;
  } forward[] = {{"Settings", 1}, {"Mods", 4}, {"Dozuro Zodez", 5}, {"Credits", 6}};
  for (const Go &g : forward) {
    SCOPED_TRACE(g.button);
    // Each step starts from the dashboard again, since the click before it moved to another view
    // and the header row belongs to this one.
    m->view = 0;
    h.frames(m.get());
    h.click(m.get(), g.button);
    EXPECT_EQ(m->view, g.view);
  }
  // The target depends on the view alone: it is set directly here, with no history of how it was
  // reached. Views 9 and 3 go up to 8, and the rest go straight to 0.
  struct Back {
    int from, to;
  } back[] = {{9, 8}, {3, 8}, {2, 0}, {1, 0}, {4, 0}, {5, 0}, {6, 0}, {8, 0}};
  for (const Back &b : back) {
    SCOPED_TRACE(b.from);
    m->view = b.from;
    h.frames(m.get());
    // Back has to be the first button drawn, ahead of those in the body.
    EXPECT_EQ(Buttons().front(), "< Back");
    h.click(m.get(), "< Back");
    EXPECT_EQ(m->view, b.to);
  }
}

TEST(LauncherViews, ModsButtonIsDisabledWithItsReasonUntilADiscIsValid) {
  OvraneLauncherCModProvider mods = CommitOnly();
  OvraneLauncherCConfig desc{};
  desc.mod_provider = &mods;
  Headless h;
  auto m = Model(&desc);
  // Replaces the profile the model chose at init. The mods gate asks for a valid disc only under a
  // disc profile, so this must come before the first frame.
  m->profile = launcher_profile_psx();  // a disc game with no disc chosen
  ASSERT_FALSE(launcher_model_can_open_mods(m.get()));
  h.frames(m.get());
  ASSERT_TRUE(Has("Mods"));
  // A disabled button is still drawn and recorded; only its enabled flag tells the difference.
  EXPECT_FALSE(Find("Mods")->enabled);
  h.hover(m.get(), "Mods");
  EXPECT_TRUE(Has("tooltip:Please select a valid game disc first."));
  // The helper presses at the button's middle whether it is enabled or not, so an unchanged view
  // shows that the disabled state swallows the click.
  h.click(m.get(), "Mods");
  EXPECT_EQ(m->view, 0);
}

TEST(LauncherViews, LobbyRoomCaptionNamesTheEnabledFeatures) {
  OvraneLauncherCModProvider mods = WithFeatures();
  struct Case {
    bool provider;
    std::vector<std::string> enabled;
    const char *caption;
  } cases[] = {
      {false, {}, "LOBBY"},
      {true, {}, "Mods: vanilla match"},
      {true, {"Widescreen"}, "Mods: Widescreen"},
      {true, {"Widescreen", "Turbo", "Music"}, "Mods: Widescreen +2 more"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.caption);
    Headless h;
    g_mods.enabled_features = c.enabled;
    // One disabled feature is listed in every case to show that it is not counted: with nothing
    // enabled the caption stays "vanilla match", and with three enabled it reads +2 and not +3.
    g_mods.disabled_features = 1;
    OvraneLauncherCConfig desc{};
    desc.mod_provider = c.provider ? &mods : nullptr;
    auto m = Model(&desc);
    m->view = 7;
    h.frames(m.get());
    EXPECT_TRUE(Has(std::string("text:") + c.caption));
    // This view has no header buttons at all, not even Back.
    EXPECT_TRUE(Buttons().empty());
  }
}

// ---------------------------------------------------------------------------
// Backdrop
// ---------------------------------------------------------------------------
// Each frame paints the backdrop first, under the transparent launcher
// window: the upper band from the background colour at the top edge, and
// the scanlines over everything, one every third row.
TEST(LauncherViews, EveryViewIsDrawnOverTheBackdrop) {
  Headless h;
  OvraneLauncherCConfig desc{};
  auto m = Model(&desc);
  // The dashboard, the mods view and the credits view stand for the rest; the model and context
  // are reused, so the backdrop must come out the same after a switch.
  for (int view : {0, 4, 6}) {
    SCOPED_TRACE(view);
    m->view = view;
    h.frames(m.get(), 2);
    // The draw lists stay readable after Render until the next NewFrame, which is why they can be
    // examined here outside the frame.
    const ImDrawList *bg = ImGui::GetBackgroundDrawList();
    // The first four vertices are the upper band's rectangle, in ImGui's order: top left, top
    // right, bottom right, bottom left. The checks below index them directly and need all four to
    // exist.
    ASSERT_GE(bg->VtxBuffer.Size, 4);
    const LngColor &top = h.theme.background, &mid = h.theme.background2;
    EXPECT_EQ(bg->VtxBuffer[0].col, ImGui::ColorConvertFloat4ToU32(ImVec4(top.r, top.g, top.b, top.a)));
    // Vertex 3 is the lower left corner, so the band fades from background down to background2.
    EXPECT_EQ(bg->VtxBuffer[3].col, ImGui::ColorConvertFloat4ToU32(ImVec4(mid.r, mid.g, mid.b, mid.a)));
    EXPECT_EQ(bg->VtxBuffer[0].pos.x, 0);
    EXPECT_EQ(bg->VtxBuffer[0].pos.y, 0);
    EXPECT_EQ(bg->VtxBuffer[2].pos.x, 1280);
    // 800 rows: lines at 0, 3, ..., 798.
    const ImDrawList *fg = ImGui::GetForegroundDrawList();
    // Four vertices make one filled line, and 798 / 3 + 1 = 267 lines. The exact count also means
    // that nothing else was drawn in the foreground list.
    EXPECT_EQ(fg->VtxBuffer.Size / 4, 267);
    // The launcher window itself paints no background over it.
    ImGuiWindow *w = ImGui::FindWindowByName("##launcher");
    ASSERT_NE(w, nullptr);
    // With a background of its own the window would cover the backdrop, which lies in a list below
    // it.
    EXPECT_TRUE(w->Flags & ImGuiWindowFlags_NoBackground);
  }
}

// ---------------------------------------------------------------------------
// Bodies
// ---------------------------------------------------------------------------
TEST(LauncherViews, ModsViewShowsDiagnosticsAndTheListChoice) {
  OvraneLauncherCModProvider full = WithFeatures();
  OvraneLauncherCModProvider bare = CommitOnly();
  // Diagnostics without feature or package slots: the header must still appear, while the choice
  // between the two lists must not.
  bare.catalog_diagnostic_count = DiagCount;
  bare.catalog_diagnostic_get = DiagGet;
  struct Case {
    const OvraneLauncherCModProvider *provider;
    int diagnostics;
    const char *header;  // null: none
    bool radios;
  } cases[] = {
      {&full, 0, nullptr, true},
      {&full, 1, "header:1 mod package could not be loaded", true},
      {&bare, 2, "header:2 mod packages could not be loaded", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.diagnostics);
    Headless h;
    g_mods.diagnostics = c.diagnostics;
    OvraneLauncherCConfig desc{};
    desc.mod_provider = c.provider;
    auto m = Model(&desc);
    m->view = 4;
    h.frames(m.get());
    // Looks for a header of any text, so the case without diagnostics also fails on one that is
    // worded differently.
    bool any_header = std::any_of(g_hits.begin(), g_hits.end(),
                                  [](const Hit &x) { return x.label.rfind("header:", 0) == 0; });
    EXPECT_EQ(any_header, c.header != nullptr);
    EXPECT_EQ(Has("radio:Features"), c.radios);
    EXPECT_EQ(Has("radio:Installed packages"), c.radios);
    // Without a header there is nothing to unfold, and the clicks below would look for a null
    // label.
    if (!c.header) continue;
    // Folded at first; a click opens it to the explanation and one line per
    // package: its name, then its message, on the same line.
    const std::string explained =
        "text:These are not installed. Fix the manifest and restart, or run: quarrow validate <path>";
    EXPECT_FALSE(Has(explained));
    EXPECT_FALSE(Has("text:pack0"));
    h.click(m.get(), c.header);
    EXPECT_TRUE(Has(explained));
    for (int i = 0; i < c.diagnostics; ++i) {
      const Hit *name = Find("text:pack" + std::to_string(i));
      const Hit *message = Find("text:bad manifest " + std::to_string(i));
      ASSERT_NE(name, nullptr);
      ASSERT_NE(message, nullptr);
      // Find points into the record, so the distance from its start is the drawing order.
      EXPECT_LT(name - g_hits.data(), message - g_hits.data());
      // Name ending left of the message and both with the same top edge: together these show one
      // line, not two.
      EXPECT_LE(name->max.x, message->min.x);
      EXPECT_FLOAT_EQ(name->min.y, message->min.y);
    }
    // The same header folds the list again on a second click.
    h.click(m.get(), c.header);
    EXPECT_FALSE(Has("text:pack0"));
  }
}

TEST(LauncherViews, AssistViewOffersTheSpeedSliderOnlyWithARangeAndNoFixedScale) {
  struct Case {
    int scale, min, max;
    // Expected result: a scale of 1 with a range of 2 to 8 gives the slider, a scale of 4 replaces
    // it, and a range of 4 to 4 leaves nothing to choose.
    bool slider;
  } cases[] = {{1, 2, 8, true}, {4, 2, 8, false}, {1, 4, 4, false}};
  for (const Case &c : cases) {
    // Packs the case into one number for the trace: scale 1 with 2 to 8 becomes 128, scale 4 with
    // the same range 428.
    SCOPED_TRACE(c.scale * 100 + c.min * 10 + c.max);
    Headless h;
    auto m = Model(nullptr);
    m->desc.assist_offered = 1;
    m->desc.fast_forward_scale = c.scale;
    m->desc.fast_forward_min = c.min;
    m->desc.fast_forward_max = c.max;
    m->view = 5;
    h.frames(m.get());
    EXPECT_TRUE(Has("text:ASSIST TOOLS / CHEATS"));
    EXPECT_TRUE(Has("text:This optional host mode enables game-specific convenience features. The game window "
                    "should disclose when it is active."));
    EXPECT_EQ(Has("slider:##assist_fast_forward_speed"), c.slider);
    EXPECT_EQ(Has("text:FAST-FORWARD SPEED"), c.slider);
  }
  Headless h;
  auto m = Model(nullptr);
  m->desc.assist_note = "Shown in the corner.";
  m->view = 5;
  h.frames(m.get());
  EXPECT_TRUE(Has("text:Shown in the corner."));
  // The click is judged against the starting value, so the test does not depend on which way the
  // setting is by default.
  int before = m->settings.assist_enabled;
  h.click(m.get(), "checkbox:Enable Dozuro Zodez / Cheats");
  EXPECT_EQ(m->settings.assist_enabled, !before);
}

TEST(LauncherViews, CreditsViewFallsBackWhenNoneAreSupplied) {
  Headless h;
  auto m = Model(nullptr);
  m->view = 6;
  h.frames(m.get());
  EXPECT_TRUE(Has("text:CREDITS"));
  EXPECT_TRUE(Has("text:Credits have not been supplied for this title."));
  // The text is taken from the descriptor again while drawing, so a change after init shows
  // without a new model.
  m->desc.credits_text = "Music: someone";
  h.frames(m.get());
  EXPECT_TRUE(Has("text:Music: someone"));
}

// ---------------------------------------------------------------------------
// Global modals
// ---------------------------------------------------------------------------
// A body taller than the window with a note row at content y 1400..1440
// (1200..1240 for the row already in sight): the reveal request, made while
// drawing as the game panel does, scrolls the body once and is then gone.
struct NoteDraw {
  // Top of the note row, measured from the top of the body's content.
  float row = 1400;
  int asks = 0;  // frames that still raise the request
};
void TallBodyWithNote(LauncherModel *, const LauncherTheme *, float, void *user) {
  NoteDraw *d = static_cast<NoteDraw *>(user);
  // Taken before the Dummy, which moves the cursor down. It is in screen coordinates and so moves
  // with the scroll, as the reveal globals below expect.
  ImVec2 origin = ImGui::GetCursorScreenPos();
  // Makes the content 2000 pixels high. That is more than the 800-pixel window can show, so the
  // body has something to scroll.
  ImGui::Dummy(ImVec2(10, 2000));
  if (d->asks > 0) {
    d->asks--;
    g_disc_note_reveal = true;
    g_disc_note_top = origin.y + d->row;
    g_disc_note_bottom = origin.y + d->row + 40;
  }
}
// ImGui names a child window after its parent, a slash, its own name and an id, so "/body_" finds
// the body without knowing the id. Active leaves out windows not drawn in the latest frame; null
// means no body was drawn.
ImGuiWindow *BodyWindow() {
  for (ImGuiWindow *w : GImGui->Windows)
    if (strstr(w->Name, "/body_") && w->Active) return w;
  return nullptr;
}

TEST(LauncherViews, DiscNoteRevealScrollsTheBodyOnceWithItsMargin) {
  Headless h;
  auto m = Model(nullptr);
  h.frames(m.get(), 2);  // the body's height settles
  // The first row ends at 1440 and lies below the visible band; the second spans 20 to 60 and is
  // in sight at scroll 0.
  for (float row : {1400.0f, 20.0f}) {
    SCOPED_TRACE(row);
    NoteDraw draw;
    draw.row = row;
    // The hook keeps a pointer to this loop's local. No frame runs between the end of one pass and
    // the next call here, and the Headless destructor clears the last one.
    launcher_views_set_test_draw(TallBodyWithNote, &draw);
    h.frames(m.get(), 2);
    ImGuiWindow *body = BodyWindow();
    ASSERT_NE(body, nullptr);
    // The first pass leaves the body scrolled. Back at the top, both passes measure from the same
    // place, and the frame after it lets the position take effect.
    body->Scroll.y = 0;
    h.frames(m.get(), 1);
    const float view = body->InnerRect.GetHeight();
    // Asks in a single frame out of the three. The others give ImGui time to apply the scroll,
    // which it does at a later Begin of the window.
    draw.asks = 1;
    h.frames(m.get(), 3);
    EXPECT_FALSE(g_disc_note_reveal);
    // The row's end plus the margin reaches the band's bottom; a row in
    // sight moves nothing.
    EXPECT_FLOAT_EQ(body->Scroll.y, row > view ? row + 40 + 10 - view : 0) << view;
    float after = body->Scroll.y;
    h.frames(m.get(), 3);
    EXPECT_FLOAT_EQ(body->Scroll.y, after);  // no request, no further scroll
  }
}

TEST(LauncherViews, RestoreDefaultsModalRestoresOrCancelsAndThenCloses) {
  for (bool restore : {true, false}) {
    SCOPED_TRACE(restore);
    Headless h;
    auto m = Model(nullptr);
    m->defaults = m->settings;
    m->defaults_available = 1;
    // Picks a value that is sure to differ from the default: 40 as a rule, 41 when 40 is the
    // default itself. Otherwise restoring and cancelling would look alike.
    m->settings.volume = m->defaults.volume == 40 ? 41 : 40;
    int edited = m->settings.volume;
    launcher_model_request_restore_defaults(m.get());
    h.frames(m.get());
    ASSERT_TRUE(Has("modal:Restore default settings?"));
    EXPECT_TRUE(Has("text:This resets display, audio, controller, and launcher choices. Your selected ROM, SRAM, and "
                    "save states are not changed."));
    EXPECT_FLOAT_EQ(Find("Cancel")->max.x - Find("Cancel")->min.x, 120);
    EXPECT_FLOAT_EQ(Find("Restore Defaults")->max.x - Find("Restore Defaults")->min.x, 150);
    h.click(m.get(), restore ? "Restore Defaults" : "Cancel");
    // Either button clears the request flag; what differs is whether the edited volume survives.
    EXPECT_EQ(m->restore_defaults_open, 0);
    EXPECT_EQ(m->settings.volume, restore ? m->defaults.volume : edited);
    EXPECT_FALSE(Has("modal:Restore default settings?"));
  }
}

TEST(LauncherViews, ModalFollowsItsFlagAndNoneOpenForThisGame) {
  Headless h;
  auto m = Model(nullptr);
  h.frames(m.get());
  EXPECT_FALSE(std::any_of(g_hits.begin(), g_hits.end(), [](const Hit &x) { return x.label.rfind("modal:", 0) == 0; }));
  m->pgo_confirm_open = 1;
  h.frames(m.get());
  EXPECT_TRUE(Has("modal:Optimize FMV Playback?"));
  EXPECT_TRUE(Has("Start training"));
  m->pgo_confirm_open = 0;  // cleared elsewhere: gone on the next frame
  // One frame is enough here, with no click involved: the modal has to notice by itself that its
  // flag is gone.
  h.frame(m.get());
  EXPECT_FALSE(Has("modal:Optimize FMV Playback?"));
  h.frame(m.get());
  // ImGui keeps its own stack of open popups. An entry left there would go on blocking input after
  // the modal stopped being drawn.
  EXPECT_EQ(GImGui->OpenPopupStack.Size, 0);

  struct Case {
    // A pointer to member, so one loop can set and read a different flag of the same model for
    // each modal.
    int32_t LauncherModel::*flag;
    const char *title, *cancel;
  } cases[] = {
      {&LauncherModel::pgo_confirm_open, "Optimize FMV Playback?", "Cancel"},
      {&LauncherModel::fmv_timing_confirm_open, "Apply FMV Timing Opt?", "Cancel"},
      {&LauncherModel::bios_switch_confirm_open, "Switch BIOS?", "Cancel"},
      {&LauncherModel::bios_play_prompt_open, "BIOS not ready to Play", "Cancel"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.title);
    (*m).*c.flag = 1;
    h.frames(m.get());
    ASSERT_TRUE(Has(std::string("modal:") + c.title));
    h.click(m.get(), c.cancel);
    // The model is carried on to the next case, so each modal must be closed by its Cancel. Two
    // open at once would make the label ambiguous for Find.
    EXPECT_EQ((*m).*c.flag, 0);
    EXPECT_FALSE(Has(std::string("modal:") + c.title));
  }
}

TEST(LauncherViews, BiosModalsTellTheOpenBiosChoiceAndWhyGenerateIsOff) {
  Headless h;
  auto m = Model(nullptr);
  // Without the built-in BIOS the modal must leave out the button that switches to it.
  m->builtin_bios_available = 0;
  m->bios_switch_confirm_open = 1;
  h.frames(m.get());
  EXPECT_TRUE(Has("text:This retail BIOS is not compiled into the current build yet. Generate & rebuild will emit "
                  "its BIOS C and rebuild the game binary with your current disc and toolchain."));
  EXPECT_TRUE(Has("text:Selected: OpenBIOS"));
  EXPECT_FALSE(Has("Use OpenBIOS"));
  ASSERT_TRUE(Has("Generate & rebuild…"));
  EXPECT_FALSE(Find("Generate & rebuild…")->enabled);
  // The reason shows on hover although the button is disabled, as with the Mods button in the
  // header.
  h.hover(m.get(), "Generate & rebuild…");
  EXPECT_TRUE(Has("tooltip:Generate is unavailable (project/SDK not found).\nLaunch from Brimholt, or run the game "
                  "from its source tree (src/current)."));
  // Closes the first modal and lets it vanish before the other opens, as both use some of the same
  // labels.
  m->bios_switch_confirm_open = 0;
  h.frames(m.get());

  // With the open BIOS on offer: the added clause, and the button that
  // chooses it in place of the retail one.
  m->builtin_bios_available = 1;
  m->bios_play_prompt_open = 1;
  // The modal shows the file name alone, so "/bios/scph.bin" is expected as "scph.bin".
  snprintf(m->settings.bios_path, sizeof m->settings.bios_path, "/bios/scph.bin");
  h.frames(m.get());
  EXPECT_TRUE(Has("text:The selected retail BIOS is not compiled into this build. Generate & rebuild with it (same "
                  "disc and toolchain), switch to OpenBIOS to Play without rebuilding, or cancel and keep the current "
                  "selection."));
  EXPECT_TRUE(Has("text:Current selection: scph.bin"));
  h.click(m.get(), "Use OpenBIOS");
  EXPECT_EQ(m->bios_play_prompt_open, 0);
}

// ---------------------------------------------------------------------------
// PLAY without a frame loop
// ---------------------------------------------------------------------------
TEST(LauncherPlay, CommitDecidesWhetherTheLaunchGoesAhead) {
  OvraneLauncherCModProvider with_commit = CommitOnly();
  // A provider that is present but has no commit slot. It counts as nothing to commit, so its
  // result of 0 is not asked for and the launch goes ahead.
  OvraneLauncherCModProvider no_commit{};
  struct Case {
    const char *name;
    const OvraneLauncherCModProvider *provider;
    int result;
    bool throws;
    const char *error;
    int played;
    const char *notice;
  } cases[] = {
      {"no provider", nullptr, 1, false, nullptr, 1, ""},
      {"no commit slot", &no_commit, 0, false, nullptr, 1, ""},
      {"commit ok", &with_commit, 1, false, nullptr, 1, ""},
      {"fails silently", &with_commit, 0, false, nullptr, 0, "The mod operation failed."},
      {"fails with empty error", &with_commit, 0, false, "", 0, "The mod operation failed."},
      {"fails with reason", &with_commit, 0, false, "disk full", 0, "disk full"},
      {"throws", &with_commit, 1, true, "stale", 0, "stale"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // These tests need no ImGui context and so no Headless; the fake has to be reset by hand for
    // every case.
    g_mods = FakeMods();
    g_mods.commit_result = c.result;
    g_mods.commit_throws = c.throws;
    g_mods.error = c.error;
    OvraneLauncherCConfig desc{};
    desc.mod_provider = c.provider;
    auto m = Model(&desc);
    // An old notice is in place beforehand, so a failing case passes only if the failure writes
    // its own text over it.
    snprintf(m->mod_notice, sizeof m->mod_notice, "earlier");
    // In the "throws" case the result is 1, but the exception must count as a failure and must not
    // escape; the notice then comes from LastError.
    EXPECT_EQ(launch_play_now(m.get()), c.played);
    EXPECT_EQ(m->action, c.played ? 1 : 0);
    if (!c.played) EXPECT_STREQ(m->mod_notice, c.notice);
    // The synchronous commit answers alike and never sets the action.
    m->action = 0;
    EXPECT_EQ(mod_commit_launch(m.get()), c.played);
    EXPECT_EQ(m->action, 0);
  }
  // With no model there is nothing to commit, which counts as success, while there is also nothing
  // to launch, which counts as refusal.
  EXPECT_EQ(mod_commit_launch(nullptr), 1);
  EXPECT_EQ(launch_play_now(nullptr), 0);
}

TEST(LauncherPlay, FailedRomPatchStopsBeforeTheCommit) {
  OvraneLauncherCModProvider p = CommitOnly();
  // The patch is switched on in the settings both times. Only when the descriptor offers it may it
  // hold up the launch; otherwise the setting is ignored.
  for (int offered : {1, 0}) {
    SCOPED_TRACE(offered);
    g_mods = FakeMods();
    OvraneLauncherCConfig desc{};
    desc.mod_provider = &p;
    desc.rom_patch_offered = offered;
    auto m = Model(&desc);
    m->settings.rom_patch_enabled = 1;  // on, with an unverified ROM: the patch cannot apply
    EXPECT_EQ(launch_play_now(m.get()), !offered);
    EXPECT_EQ(m->action, offered ? 0 : 1);
    EXPECT_EQ(m->view, offered ? 4 : 0);  // where the patch block shows its error
    // No commit at all in the failing case: the patch is tried first, so a failure there leaves
    // the mods uncommitted.
    EXPECT_EQ(g_mods.commits, offered ? 0 : 1);
  }
}

TEST(LauncherPlay, CommitGetsTheEffectiveRomPath) {
  OvraneLauncherCModProvider p = CommitOnly();
  OvraneLauncherCConfig desc{};
  desc.mod_provider = &p;
  g_mods = FakeMods();
  auto m = Model(&desc);
  ASSERT_EQ(mod_commit_launch(m.get()), 1);
  EXPECT_EQ(g_mods.committed_rom, "");  // none chosen: "" and never null
  snprintf(m->rom_path, sizeof m->rom_path, "/games/a.sfc");
  snprintf(m->patched_rom_path, sizeof m->patched_rom_path, "/cache/a-patched.sfc");
  ASSERT_EQ(mod_commit_launch(m.get()), 1);
  // The expected path comes from the model's own rule. The test thus checks that the commit
  // receives that path, and leaves the choice between the two to the model.
  EXPECT_EQ(g_mods.committed_rom, launcher_model_effective_rom_path(m.get()));
}

// The host's load-image callback: its one ROM reader, so the launcher
// refuses what the start would, with the same reason.
int ReadLikeTheHost(void *, const char *path, void **data, size_t *size, char *error, int error_size) {
  std::string why;
  uint8_t *bytes = ReadRomFile(path, size, &why, nullptr);
  if (!bytes) snprintf(error, size_t(error_size), "%s", RomRefusalSentence(why).c_str());
  *data = bytes;
  return bytes != nullptr;
}
void FreeImage(void *, void *data) { free(data); }

// PLAY reads the chosen ROM again: a file changed since the launcher
// identified it is judged as it is now, refused in the launcher with its
// reason (PLAY off, the window open), and not written to the ROM cache file.
TEST(LauncherPlay, PlayGoesByTheRomAsItIsNow) {
  skvtest::TempDir dir;
  std::vector<uint8_t> rom(65536);
  // The shifted term moves the pattern on by one every 256 bytes: byte 0 is 0 and byte 256 is 7424
  // + 1, stored as 1. Without it each block of 256 would be the same.
  for (size_t i = 0; i < rom.size(); i++) rom[i] = uint8_t(i * 29 + (i >> 8));
  // One row of 32 bytes, the shape the descriptor takes together with a count of 1.
  static uint8_t digest[1][32];
  ovraneui_sha256_compute(rom.data(), rom.size(), digest[0]);
  const std::string path = dir.file("game.sfc"), cache = dir.file("rom.cfg");
  struct Case {
    const char *what;
    std::vector<uint8_t> now;  // the file's bytes at PLAY; empty: removed
    const char *reason;        // the verdict text after PLAY; null: it plays
    bool in_game = false;      // the in-game launcher, over the game of that file
  } cases[] = {
      {"unchanged", rom, nullptr},
      {"replaced by 100 bytes", std::vector<uint8_t>(100, 0x42), "100 bytes is too small for a ROM (at least 32768)."},
      {"removed", {}, "The file cannot be read."},
      // Resuming the running game needs nothing of its file.
      {"removed under the running game", {}, nullptr, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    g_mods = FakeMods();
    // Removed for each case, so that finding the cache at the end can only be the work of this
    // pass.
    unlink(cache.c_str());
    // Puts the good ROM back, since the case before may have replaced or deleted it.
    ASSERT_TRUE(skvtest::WriteFileBytes(path, rom.data(), rom.size()));
    OvraneLauncherCConfig desc{};
    desc.expected_sha256 = digest;
    desc.expected_sha256_count = 1;
    desc.load_image = ReadLikeTheHost;
    desc.release_image = FreeImage;
    desc.rom_cache_file_name = cache.c_str();
    desc.in_game = c.in_game;
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &desc, c.in_game ? path.c_str() : nullptr);
    launcher_model_set_rom(m.get(), path.c_str());
    // The ROM must be accepted and PLAY enabled before the file changes; only then does a refusal
    // below show that it was read again.
    ASSERT_EQ(m->rom_verdict, 1);
    ASSERT_TRUE(launcher_model_can_launch(m.get()));
    unlink(path.c_str());
    // An empty vector leaves the file deleted, so these cases cannot express a file of zero bytes.
    if (!c.now.empty()) ASSERT_TRUE(skvtest::WriteFileBytes(path, c.now.data(), c.now.size()));
    EXPECT_EQ(launch_play_now(m.get()), c.reason ? 0 : 1);
    EXPECT_EQ(m->action, c.reason ? 0 : 1);
    // The refusal also turns PLAY off: the earlier acceptance must not remain in the model.
    EXPECT_EQ(launcher_model_can_launch(m.get()), c.reason ? 0 : 1);
    if (c.reason) {
      EXPECT_EQ(m->rom_verdict, 6);
      EXPECT_STREQ(m->rom_verdict_text, c.reason);
      EXPECT_EQ(g_mods.commits, 0);
    }
    if (c.in_game) continue;
    // Writing the cache is part of this commit, not of PLAY. After a refusal it must leave no file
    // behind, or the next start would be pointed at a ROM that was just turned down.
    launcher_model_commit(m.get(), nullptr);
    EXPECT_EQ(skvtest::FileExists(cache), c.reason == nullptr);
  }
}

TEST(LauncherPlay, Ps2HostIsTheProfileIdOnly) {
  EXPECT_EQ(is_ps2_host(nullptr), 0);
  auto m = Model(nullptr);
  EXPECT_EQ(is_ps2_host(m.get()), 0);  // the SNES profile
  // A model without a profile must answer 0 and not follow the null pointer.
  m->profile = nullptr;
  EXPECT_EQ(is_ps2_host(m.get()), 0);
  for (int i = 0; i < kLauncherProfileCount; ++i) {
    const LauncherSystemProfile *p = launcher_profile_at(i);
    if (!p) continue;
    m->profile = p;
    // The id itself may be null, so it is tested before strcmp and again for the message.
    EXPECT_EQ(is_ps2_host(m.get()), p->id && !strcmp(p->id, "ps2")) << (p->id ? p->id : "null");
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// PLAY in the frame loop
// ---------------------------------------------------------------------------
namespace {

struct LoopRecord {
  // One entry per frame, so the size of this vector also serves as the frame counter in LoopHook.
  std::vector<int> phases;  // launch phase after each frame
  std::vector<int> views;
  int press_at = 1;         // frame after which PLAY is clicked
  bool press_again = false;  // PLAY again while "Launching..." shows
  // Frame after which the hook asks the window to close. It ends runs that PLAY does not end, so a
  // failed launch cannot keep the loop going for ever.
  int quit_at = 12;
};
LoopRecord g_loop;

// Clicks the footer's PLAY where the view switch places it: right-aligned,
// 210 x 46, under the body that leaves 92 pixels for the footer, below the
// footer's 1.5-pixel separator and its 22.25-pixel margin.
void ClickPlay(LauncherPlatform *p) {
  ImGuiWindow *w = ImGui::FindWindowByName("##launcher");
  ASSERT_NE(w, nullptr);
  // Half of the button's 210 pixels in from the right edge, which is its middle.
  int x = int(w->ContentRegionRect.Max.x - 105);
  // The last term is half the height of 46. The fixed terms add up to 46.75, so the point lies
  // 45.25 pixels, less the item spacing, above the bottom of the content.
  int y = int(w->ContentRegionRect.Max.y - 92 + ImGui::GetStyle().ItemSpacing.y + 1.5f + 22.25f + 23);
  SDL_WarpMouseInWindow(p->window, x, y);  // the UI reads the pointer itself
  SDL_Event e{};
  Uint32 id = SDL_GetWindowID(p->window);
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = id;
  e.motion.x = x;
  e.motion.y = y;
  SDL_PushEvent(&e);
  // The event is a union, so the motion fields are wiped before it is filled in as a button press.
  e = SDL_Event{};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.windowID = id;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.state = SDL_PRESSED;
  e.button.clicks = 1;
  e.button.x = x;
  e.button.y = y;
  SDL_PushEvent(&e);
  // SDL_PushEvent copies the event, so the same one can be turned into the release with only its
  // type and state changed.
  e.type = SDL_MOUSEBUTTONUP;
  e.button.state = SDL_RELEASED;
  SDL_PushEvent(&e);
}

// The phase argument is the point within a frame at which the loop calls the hook, and is not the
// model's launch_phase. Only point 1 is used, so each frame is recorded once.
void LoopHook(void *, LauncherModel *m, LauncherPlatform *p, int phase) {
  if (phase != 1) return;
  g_loop.phases.push_back(m->launch_phase);
  g_loop.views.push_back(m->view);
  // Counts from 1 and includes the current frame. The recording comes before the click, so the
  // phase stored for this frame does not yet show the press.
  int frame = int(g_loop.phases.size());
  if (frame == g_loop.press_at) ClickPlay(p);
  // Phase 2 is the frame that shows "Launching...". A request made then must not start a second
  // launch.
  if (g_loop.press_again && m->launch_phase == 2) launcher_model_launch_request(m);
  if (frame == g_loop.quit_at) p->quit_requested = 1;
}

class LauncherPlayLoop : public skvtest::LauncherGlTest {
 protected:
  void SetUp() override {
    LauncherGlTest::SetUp();
    // The base class may skip or fail the test; then no window of ours is opened, and TearDown
    // relies on platform_.window still being null.
    if (IsSkipped() || HasFatalFailure()) return;
    launcher_theme_for_game(&theme_, nullptr);
    ASSERT_EQ(launcher_platform_open(&platform_, "play", 640, 480), 1);
    launcher_views_set_test_draw(NoDashboard, nullptr);
    ovrane_launcher_set_host_frame_hook(LoopHook, nullptr);
    // Reset before the test body runs, so the body can set press_at, quit_at and the commit result
    // freely.
    g_loop = LoopRecord();
    g_mods = FakeMods();
  }
  void TearDown() override {
    // Both hooks are taken out before the window closes and the base class shuts down, so no later
    // test runs with them.
    launcher_views_set_test_draw(nullptr, nullptr);
    ovrane_launcher_set_host_frame_hook(nullptr, nullptr);
    if (platform_.window) launcher_platform_close(&platform_);
    LauncherGlTest::TearDown();
  }
  // Runs the whole loop and returns its result: 1 when the game is to be played, 2 when the window
  // was closed. The model stays in the fixture so that the test can read it afterwards.
  int Run(const OvraneLauncherCModProvider *provider) {
    OvraneLauncherCConfig desc{};
    desc.mod_provider = provider;
    model_ = Model(&desc);
    // PLAY is enabled: a chosen ROM of known size, which PLAY reads again.
    const std::vector<uint8_t> rom(65536, 0xEA);
    // EXPECT and not ASSERT, because a fatal gtest check can only be used in a function that
    // returns void.
    EXPECT_TRUE(skvtest::WriteFileBytes(rom_path_, rom.data(), rom.size()));
    model_->rom_selected = 1;
    snprintf(model_->rom_path, sizeof model_->rom_path, "%s", rom_path_.c_str());
    snprintf(model_->rom_size_text, sizeof model_->rom_size_text, "1.00 MB (8 Mbit)");
    return launcher_backend_run(&platform_, model_.get(), &theme_);
  }
  int Count(int phase) const { return int(std::count(g_loop.phases.begin(), g_loop.phases.end(), phase)); }

  LauncherTheme theme_;
  LauncherPlatform platform_{};
  std::unique_ptr<LauncherModel> model_;
  skvtest::TempDir dir_;
  // Must stay below dir_: members are initialised in the order they are declared, and this one
  // asks the directory for its path.
  const std::string rom_path_ = dir_.file("a.sfc");
};

TEST_F(LauncherPlayLoop, LaunchingShowsForExactlyOneFrameThenTheGamePlays) {
  OvraneLauncherCModProvider mods = CommitOnly();
  // PLAY is clicked after the second frame, when the launcher window has been laid out and
  // ClickPlay can read its content rectangle.
  g_loop.press_at = 2;
  g_loop.press_again = true;
  EXPECT_EQ(Run(&mods), 1);
  ASSERT_GE(g_loop.phases.size(), 4u);
  // The pointer reaches the button first; the frame after the press
  // announces, the next one commits and the run ends.
  auto pressed = std::find(g_loop.phases.begin(), g_loop.phases.end(), 1);
  ASSERT_NE(pressed, g_loop.phases.end());
  // Everything from the first requested frame to the end, so the list also rules out a repeated
  // phase and any frame after the commit.
  EXPECT_EQ(std::vector<int>(pressed, g_loop.phases.end()), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(Count(2), 1);
  EXPECT_EQ(g_loop.phases.back(), 3);
  EXPECT_EQ(model_->action, 1);
  EXPECT_EQ(g_mods.commits, 1);  // the second PLAY changed nothing
  EXPECT_EQ(g_mods.committed_rom, rom_path_);
}

TEST_F(LauncherPlayLoop, FailedCommitStaysOpenOnTheModsViewWithTheNotice) {
  OvraneLauncherCModProvider mods = CommitOnly();
  g_mods.commit_result = 0;
  g_loop.press_at = 2;
  g_loop.quit_at = 10;
  EXPECT_EQ(Run(&mods), 2);  // closed by the user afterwards, not played
  EXPECT_EQ(g_mods.commits, 1);
  EXPECT_EQ(model_->action, 0);
  EXPECT_EQ(model_->launch_phase, 0);  // PLAY is back
  EXPECT_EQ(model_->view, 4);
  EXPECT_STREQ(model_->mod_notice, "The mod operation failed.");
  // Exactly quit_at frames: the loop went on after the failed commit and ended because the hook
  // asked for it.
  EXPECT_EQ(int(g_loop.phases.size()), 10);
}

TEST_F(LauncherPlayLoop, BackgroundCommitRunsOnItsJobThenPlays) {
  OvraneLauncherCModProvider mods = CommitOnly();
  mods.async_commit = 1;  // no prepare operation: the commit runs as a job
  for (int ok : {1, 0}) {
    SCOPED_TRACE(ok);
    // Both passes use one window within one test, and SetUp runs only once, so the records are
    // reset here.
    g_loop = LoopRecord();
    g_mods = FakeMods();
    g_mods.commit_result = ok;
    g_mods.error = "worker failed";
    // More frames than the default 12, as the job finishes in its own time while the loop keeps
    // drawing.
    g_loop.quit_at = 40;
    EXPECT_EQ(Run(&mods), ok ? 1 : 2);
    // The job must run the commit once, however many frames pass while the loop waits for it.
    EXPECT_EQ(g_mods.commits, 1);
    EXPECT_EQ(model_->action, ok);
    if (!ok) {
      EXPECT_EQ(model_->view, 4);
      EXPECT_EQ(model_->launch_phase, 0);
      // Only the presence of a notice is checked here, not its wording.
      EXPECT_NE(model_->mod_notice[0], 0);
    }
  }
}

TEST_F(LauncherPlayLoop, WithoutAModProviderPlayEndsTheRun) {
  g_loop.press_at = 1;
  EXPECT_EQ(Run(nullptr), 1);
  EXPECT_EQ(model_->action, 1);
  // Well below the default quit_at of 12, so the run can only have been ended by PLAY.
  EXPECT_LE(g_loop.phases.size(), 5u);
}

}  // namespace
