// The PlayStation settings pages over a fake provider: the card sorting
// rules, heading groups, the PGXP page's existence, the page columns, and
// the Faithful/Best presets (status, what is left out, an apply that stops
// at a refusal).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../launcher/fake_mod_provider.h"
#include "launcher/launcher_model.h"
#include "shell/launcher_settings_page.h"
#include "shell/launcher_settingsb_panels.h"
#include "../launcher/settings_ui.h"
#include "support/imgui_drawn_text.h"

namespace {

using namespace skvtest::tap;
using skvtest::FakeFeature;
using skvtest::FakeOption;

// Checks the PlayStation settings pages against a fake provider, from the sorting of single
// options to whole drawn pages. The fixture builds a model whose provider values and launcher
// settings start out reading as Faithful, so a test changes one thing and sees which card, heading
// or preset status follows. The logic tests call the psx_ functions directly; the drawing tests
// run a page through SettingsUi and then look up the recorded widgets by label. Applying a preset
// writes option values first, then feature switches, then the launcher's own settings, and the
// refusal test depends on that order.
const char kImage[] = "psx.enhancement.image-filtering";

struct PsxTest : ::testing::Test {
  // Declared before the model, so it is destroyed after it: the model's desc keeps a pointer to
  // this provider's table.
  skvtest::FakeModProvider provider;
  std::unique_ptr<LauncherModel> m = std::make_unique<LauncherModel>();
  const int32_t resolutions[1] = {1};
  const char *const resolution_labels[1] = {"1x"};
  PsxTest() {
    OvraneLauncherCConfig desc{};
    desc.renderer_offered = 1;
    desc.frame_interpolation_offered = 1;
    launcher_model_init(m.get(), nullptr, &desc, nullptr);
    m->profile = launcher_profile_psx();
    // Set after launcher_model_init, which was given a desc without a provider.
    m->desc.mod_provider = &provider.table;
    m->rom_selected = 1;
    m->disc_status = 1;  // the disc is accepted, so the mods may change
    // Both presets expect this renderer. With index 0 the status reads Custom, so the preset tests
    // would start from the wrong state.
    m->settings.renderer_index = 1;
    // These values read as Faithful with image-filtering on and pgxp off. An option's second
    // string is its group, which becomes a page heading unless it equals the feature's name.
    // Changing a value, a choice list or a group here shifts the row counts and preset results
    // expected below.
    provider.features = {
        {kPsxSettingsPackage,
         "display",
         "Display",
         "",
         true,
         {{"video.texture_lod", "", "off", 1, {"off", "mipmap"}},
          {"video.dithering", "", "on", 1, {"on", "fine"}},
          {"video.geometry_correction", "", "false"},
          {"video.pgxp_depth", "", "false"},
          {"video.bloom", "Display", "0", 2},  // the feature's own name: no heading
          {"video.scanline_mix", "Scanlines", "0", 2},
          {"video.crt_mask", "Scanlines", "0", 2}}},
        {kImage,
         "image-filtering",
         "Image filtering",
         "",
         true,
         {{"smoothing", "", "sharp", 1, {"sharp", "smooth"}},
          {"texture_filtering", "", "nearest", 1, {"nearest"}},  // lacks "bilinear"
          {"fmv_filtering", "", "nearest", 1, {"nearest", "bicubic"}, true}}},  // read-only
        {"psx.enhancement.pgxp", "pgxp", "PGXP", "", false, {}},
    };
  }
  // What the provider holds for an option, "?" when it has no such option.
  std::string Value(const char *pkg, const char *feat, const char *opt) {
    // The "?" makes a mistyped id fail the comparison with a readable value instead of
    // dereferencing null.
    FakeOption *o = provider.FindOption(pkg, feat, opt);
    return o ? o->value : "?";
  }
};

// The cases also pin down precedence. The pgxp feature wins over the option's prefix, so
// audio.volume lands on PGXP there but audio.reverb in general lands on Audio. A pgxp_ option
// moves between PGXP tuning and Display with has_pgxp alone. In the display feature, an empty
// option id still gets a card, Effects.
TEST(PsxCards, SortingRules) {
  struct Case {
    const char *feature, *option;
    bool has_pgxp;
    const char *card;
  } cases[] = {
      {"pgxp", "audio.volume", true, "PGXP"},
      {"display", "video.pgxp_depth", true, "PGXP tuning"},
      {"display", "video.pgxp_depth", false, "Display"},
      {"general", "audio.reverb", false, "Audio"},
      {"general", "controller.deadzone", false, "Input"},
      {"display", "video.geometry_correction", false, "Picture"},
      {"display", "video.perspective_texturing", true, "Picture"},
      {"general", "video.fast_boot", false, "System"},
      {"general", "video.bios_hle", false, "System"},
      {"general", "video.low_latency_input", false, "System"},
      {"general", "runtime.cpu_overclock", false, "System"},
      {"general", "memcard.slot1", false, "System"},
      {"display", "video.fov_scale", false, "Image"},
      {"display", "video.accurate_blending", false, "Image"},
      {"display", "video.bloom", false, "Effects"},
      {"display", "", false, "Effects"},
  };
  // The message names the feature and option because all the cases fail on this same line.
  for (const Case &c : cases)
    EXPECT_STREQ(psx_option_card(c.feature, c.option, c.has_pgxp), c.card) << c.feature << " " << c.option;
}

TEST_F(PsxTest, HeadingsAndRowsByCard) {
  // A group equal to the feature's name is sorted into a card instead.
  EXPECT_EQ(psx_page_headings(m.get(), "display"), std::vector<std::string>{"Scanlines"});
  // Counts by heading: video.scanline_mix and video.crt_mask. Neither is counted again under the
  // Effects card below, which holds just video.bloom.
  EXPECT_EQ(psx_runtime_rows(m.get(), "display", nullptr, "Scanlines", false), 2);
  EXPECT_EQ(psx_runtime_rows(m.get(), "display", "Effects", nullptr, false), 1);  // video.bloom
  // These are video.texture_lod and video.dithering. Of the other five options, one is on Picture,
  // one on Display, one on Effects and two are under Scanlines.
  EXPECT_EQ(psx_runtime_rows(m.get(), "display", "Image", nullptr, false), 2);
  // Without a "pgxp" settings feature: no PGXP page, the pgxp_ options on
  // the Display card.
  EXPECT_FALSE(psx_has_pgxp_page(m.get()));
  EXPECT_EQ(psx_runtime_rows(m.get(), "display", "Display", nullptr, false), 1);
  EXPECT_EQ(psx_runtime_rows(m.get(), "display", "PGXP tuning", nullptr, false), 0);
  // The fixture already has a feature with the id "pgxp", but in the package psx.enhancement.pgxp,
  // and that one does not create the page. It takes one in kPsxSettingsPackage, after which
  // video.pgxp_depth moves from Display to PGXP tuning.
  provider.features.push_back({kPsxSettingsPackage, "pgxp", "PGXP", "", true, {}});
  EXPECT_TRUE(psx_has_pgxp_page(m.get()));
  EXPECT_EQ(psx_runtime_rows(m.get(), "display", "Display", nullptr, false), 0);
  EXPECT_EQ(psx_runtime_rows(m.get(), "display", "PGXP tuning", nullptr, false), 1);
  // An empty feature id matches nothing; no provider answers nothing.
  EXPECT_FALSE(psx_feature(m.get(), kPsxSettingsPackage, "", nullptr));
  m->desc.mod_provider = nullptr;
  EXPECT_TRUE(psx_page_headings(m.get(), "display").empty());
  EXPECT_FALSE(psx_preset_available(m.get()));
}

TEST_F(PsxTest, DisplayPageColumnsAndCardPlacement) {
  // Each pair straddles a breakpoint: the second column starts at exactly 840 and the third at
  // exactly 1500.
  EXPECT_EQ(psx_page_columns(839), 1);
  EXPECT_EQ(psx_page_columns(840), 2);
  EXPECT_EQ(psx_page_columns(1499), 2);
  EXPECT_EQ(psx_page_columns(1500), 3);
  struct Case {
    float width;
    // Columns (by x order) of Display, Image, Effects, Scanlines.
    std::vector<int> column;
  } cases[] = {{1000, {0, 1, 1, 0}}, {1600, {0, 1, 2, 0}}, {700, {0, 0, 0, 0}}};
  for (const Case &c : cases) {
    skvtest::SettingsUi ui(c.width);
    ui.settle([&] { draw_psx_settings_page(m.get(), &ui.theme, 1); });
    std::vector<float> xs;
    for (const char *card : {"card:Display", "card:Image", "card:Effects", "card:Scanlines"}) {
      // Find gives null for a card that was not drawn, so the assert must come before the position
      // is read.
      const Hit *h = Find(card);
      ASSERT_NE(h, nullptr) << card << " at " << c.width;
      xs.push_back(h->min.x);
    }
    // Turns x positions into column numbers by ranking the distinct values, so no pixel offsets
    // are fixed in the test. At width 1000 the cards lie at a, b, b, a; the distinct sorted values
    // are a, b, and the result is 0, 1, 1, 0. This relies on cards in one column sharing exactly
    // the same left edge.
    std::vector<float> sorted = xs;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    std::vector<int> got;
    for (float x : xs) got.push_back(int(std::find(sorted.begin(), sorted.end(), x) - sorted.begin()));
    EXPECT_EQ(got, c.column) << c.width;
    // Image and Effects share the second column at this width, so Effects must start below the end
    // of Image, with one pixel of tolerance.
    if (c.width == 1000) EXPECT_GT(Find("card:Effects")->min.y, Find("card:Image")->max.y - 1);
    // The flag is global, so a value left set by drawing the page would carry over into whatever
    // is drawn next.
    EXPECT_FALSE(g_psx_compact_settings);
  }
}

TEST_F(PsxTest, PresetStatusSkipsUnusableRowsAndNeedsTheLauncherSettings) {
  ASSERT_TRUE(psx_preset_available(m.get()));
  // Read-only and choice-lacking rows are left out, so these values match
  // Faithful even though one of them never could be Best.
  EXPECT_FALSE(psx_preset_entry(m.get(), kPsxPreset[1], nullptr, nullptr));  // texture_filtering
  // Its choices do include "bicubic", so it is the read-only mark alone that leaves this row out.
  EXPECT_FALSE(psx_preset_entry(m.get(), kPsxPreset[2], nullptr, nullptr));  // read-only fmv
  EXPECT_TRUE(psx_preset_entry(m.get(), kPsxPreset[0], nullptr, nullptr));
  EXPECT_EQ(psx_current_preset(m.get()), kPsxPresetFaithful);
  struct Case {
    const char *name;
    void (*change)(OvraneLauncherCSettings *);
  } cases[] = {
      {"display aspect", [](OvraneLauncherCSettings *s) { s->display_aspect = 1; }},
      {"frame interpolation", [](OvraneLauncherCSettings *s) { s->frame_interpolation = 1; }},
      {"widescreen", [](OvraneLauncherCSettings *s) { s->widescreen = 1; }},
      {"renderer", [](OvraneLauncherCSettings *s) { s->renderer_index = 0; }},
  };
  for (const Case &c : cases) {
    // Restored after each case, so that a Custom result comes from one changed setting and not
    // from an earlier case.
    OvraneLauncherCSettings saved = m->settings;
    c.change(&m->settings);
    EXPECT_EQ(psx_current_preset(m.get()), kPsxPresetCustom) << c.name;
    m->settings = saved;
  }
  // A switch feature the wrong way round also makes it Custom.
  provider.Find("psx.enhancement.pgxp", "pgxp")->enabled = true;
  EXPECT_EQ(psx_current_preset(m.get()), kPsxPresetCustom);
}

TEST_F(PsxTest, ApplyBestSetsTheUsableRowsAndTheLauncherSettings) {
  // Start from settings that neither preset accepts and a feature switched off, so the checks
  // below show that the apply wrote them.
  m->settings.frame_interpolation = 1;
  m->settings.display_aspect = 2;
  provider.Find(kImage, "image-filtering")->enabled = false;
  psx_apply_preset(m.get(), true);
  EXPECT_EQ(Value(kImage, "image-filtering", "smoothing"), "smooth");
  EXPECT_EQ(Value(kImage, "image-filtering", "texture_filtering"), "nearest");  // left out
  EXPECT_EQ(Value(kImage, "image-filtering", "fmv_filtering"), "nearest");      // read-only
  EXPECT_EQ(Value(kPsxSettingsPackage, "display", "video.texture_lod"), "mipmap");
  EXPECT_EQ(Value(kPsxSettingsPackage, "display", "video.geometry_correction"), "true");
  EXPECT_TRUE(provider.Find(kImage, "image-filtering")->enabled);
  EXPECT_EQ(m->settings.frame_interpolation, 0);
  EXPECT_EQ(m->settings.display_aspect, 0);
  // Reads as Best although texture_filtering and fmv_filtering still hold "nearest": the status
  // skips the same rows that the apply leaves out.
  EXPECT_EQ(psx_current_preset(m.get()), kPsxPresetBest);
  psx_apply_preset(m.get(), false);
  EXPECT_EQ(psx_current_preset(m.get()), kPsxPresetFaithful);
  EXPECT_STREQ(m->mod_notice, "");
}

TEST_F(PsxTest, ApplyStopsAtTheFirstRefusal) {
  // Rows are applied in the preset table's order, not the order of the fixture's features.
  // Smoothing and geometry_correction come before dithering and keep their new values, while
  // texture_lod comes after it and is never reached.
  provider.refuse = "video.dithering";
  psx_apply_preset(m.get(), true);
  EXPECT_STREQ(m->mod_notice, "refused by the test");
  EXPECT_EQ(Value(kImage, "image-filtering", "smoothing"), "smooth");                // before: kept
  EXPECT_EQ(Value(kPsxSettingsPackage, "display", "video.dithering"), "on");         // refused
  EXPECT_EQ(Value(kPsxSettingsPackage, "display", "video.texture_lod"), "off");      // after: not set
  EXPECT_EQ(Value(kPsxSettingsPackage, "display", "video.geometry_correction"), "true");  // earlier row
  // With a start position of 0, rfind can match only at the beginning of the entry, so npos means
  // the call is not an enable call. Switches follow the options, so a refused option must leave
  // them all untouched.
  for (const std::string &call : provider.log) EXPECT_EQ(call.rfind("enable", 0), std::string::npos) << call;
  // A refused switch stops before the launcher's own settings change.
  provider.refuse = "pgxp";
  // Emptied so that the notice checked below can't be the one left by the first refusal.
  m->mod_notice[0] = 0;
  // Faithful needs 0 here, so a 1 that survives shows that the apply stopped before this step.
  m->settings.frame_interpolation = 1;
  psx_apply_preset(m.get(), false);
  EXPECT_STREQ(m->mod_notice, "refused by the test");
  EXPECT_EQ(m->settings.frame_interpolation, 1);
}

TEST_F(PsxTest, PresetButtonsGreyWhenTheModsMayNotChange) {
  skvtest::SettingsUi ui(1000);
  auto draw = [&] { draw_psx_settings_page(m.get(), &ui.theme, 1); };
  ui.settle(draw);
  EXPECT_NE(Find("preset:Faithful"), nullptr);
  ASSERT_NE(Find("Best"), nullptr);
  EXPECT_TRUE(Find("Best")->enabled);
  ui.click("Best", draw);
  EXPECT_EQ(psx_current_preset(m.get()), kPsxPresetBest);
  m->disc_status = 0;  // no accepted disc: mods are locked
  // The greyed state is decided while drawing, so the page has to be drawn again after disc_status
  // changes.
  ui.settle(draw);
  EXPECT_FALSE(Find("Best")->enabled);
  EXPECT_FALSE(Find("Faithful")->enabled);
}

}  // namespace

namespace {

TEST_F(PsxTest, PackageBlockSwitchesItsFeatureAndNotesARefusal) {
  skvtest::SettingsUi ui(700);
  auto draw = [&] { psx_package_group(m.get(), kImage); };
  ui.settle(draw);
  EXPECT_EQ(Labels("block:"), std::vector<std::string>{"image-filtering"});
  // The block lists all three options, including the read-only one and the one that lacks a preset
  // choice; those limits matter to presets, not to what is shown.
  EXPECT_EQ(Labels("option:"), (std::vector<std::string>{"smoothing", "texture_filtering", "fmv_filtering"}));
  ui.click("enabled:image-filtering", draw);
  EXPECT_FALSE(provider.Find(kImage, "image-filtering")->enabled);
  // The first click switched the feature off, so the second asks to switch it on. Still being off
  // afterwards means the refusal was honoured.
  provider.refuse = "image-filtering";
  ui.click("enabled:image-filtering", draw);
  EXPECT_FALSE(provider.Find(kImage, "image-filtering")->enabled);
  EXPECT_STREQ(m->mod_notice, "refused by the test");
}

// The feature's name is the package's text: its header shows it whole.
TEST_F(PsxTest, PackageBlockHeaderShowsTheFeatureNameWhole) {
  skvtest::SettingsUi ui(700);
  // ImGui normally hides the part of a label from "##" on, so a name passed straight in as a label
  // would lose " ## filters".
  provider.Find(kImage, "image-filtering")->name = "Image ## filters";
  auto draw = [&] { psx_package_group(m.get(), kImage); };
  ui.settle(draw);
  std::string drawn;
  const ImDrawData *dd = ImGui::GetDrawData();
  // Reads back the glyphs drawn rather than the recorded label, which could be whole even if the
  // screen text was cut. Spaces leave no glyph, so the text searched for is "Image##filters"
  // without them.
  for (int l = 0; l < dd->CmdListsCount; l++) drawn += skvtest::DrawnGlyphs(dd->CmdLists[l], ImGui::GetFont());
  EXPECT_NE(drawn.find("Image##filters"), std::string::npos) << drawn;
}

}  // namespace
