// The Display and Audio settings panels and the shader preset row, drawn
// headless: which rows each descriptor shape gets and in what order, the
// greyed states, the preset scan under a scratch assets folder and what a
// chosen preset is stored as, the volume and audio-buffer rows and the
// low-latency block reached through a fake mod catalogue.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/launcher_backend.h"
#include "launcher/launcher_cyclers.h"
#include "launcher/launcher_model.h"
#include "shell/launcher_panels.h"
#include "shell/launcher_settings_page.h"
#include "shell/launcher_settings_panels.h"
#include "theme/launcher_theme.h"
#include "../launcher/headless_imgui.h"
#include "../launcher/headless_ui.h"
#include "support/test_support.h"
#include "../launcher/tap_record.h"

namespace {

using namespace skvtest::tap;
namespace fs = std::filesystem;

// One assets folder for every test of this file; the presets root (kept
// by the launcher once worked out) is worked out afresh for it.
const std::string &AssetsBase() {
  // Created on the first call and kept until the program ends, so the tests share one folder. The
  // assets subfolder is also made just once, by the static below.
  static skvtest::TempDir dir;
  static bool made = fs::create_directories(fs::path(dir.path()) / "assets");
  (void)made;
  // Repeated on each call, so a folder set elsewhere in the process does not carry over. The order
  // matters: the remembered presets root is dropped after the new folder is in place, and is then
  // worked out from it.
  launcher_backend_set_assets_directory(dir.path().c_str());
  shader_presets_forget_root();
  return dir.path();
}

// Taller than the default so the longest panels fit.
struct Ui : skvtest::Ui {
  // The comma operator runs AssetsBase() before the base constructor receives its width, so the
  // assets folder is set before any part of the headless UI exists.
  Ui() : skvtest::Ui((AssetsBase(), 1280.0f), 900) {}
};

// The descriptor is passed on by pointer, so it has to live as long as the model is drawn; the
// tests keep both in one scope, descriptor first.
std::unique_ptr<LauncherModel> Model(const OvraneLauncherCConfig *desc) {
  auto m = std::make_unique<LauncherModel>();
  launcher_model_init(m.get(), nullptr, desc, nullptr);
  return m;
}

// The row labels, checkboxes and combos a frame showed, in order, each
// reduced to "<kind>:<label>" (values dropped).
std::vector<std::string> Rows() {
  std::vector<std::string> out;
  for (const Hit &h : g_hits) {
    const std::string &l = h.label;
    // Takes the hits that begin with "row:" and cuts those four characters, so "row:Volume"
    // becomes "Volume". A widget tapped under another kind alone, such as the MSU-1 checkbox, does
    // not appear and needs its own Find.
    if (l.rfind("row:", 0) == 0) out.push_back(l.substr(4));
  }
  return out;
}

// For taps whose value part is unknown or of no interest: "combo:VSync=" matches whatever value
// the combo shows.
bool HasPrefix(const std::string &prefix) {
  for (const Hit &h : g_hits)
    if (h.label.rfind(prefix, 0) == 0) return true;
  return false;
}

// --- Display rows ----------------------------------------------------------------

TEST(DisplayPanel, RowsPerDescriptorShape) {
  Ui ui;
  struct Case {
    const char *name;
    bool renderer, rewind;
    std::vector<std::string> rows;
    const char *vsync;  // the VSync widget's tap prefix
  } cases[] = {
      {"this build", true, false,
       {"Window scale", "Renderer", "Fullscreen", "Linear filtering", "Frame blending", "Shader", "VSync",
        "Run-ahead"},
       "combo:VSync="},
      {"basic set", false, false,
       {"Window scale", "Fullscreen", "Linear filtering", "Frame blending", "Run-ahead", "VSync", "Shader"},
       "checkbox:VSync="},
      {"rewind alone turns extended", false, true,
       {"Window scale", "Fullscreen", "Linear filtering", "Frame blending", "Shader", "VSync", "Rewind",
        "Rewind buffer", "Rewind interval", "Run-ahead"},
       "combo:VSync="},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    OvraneLauncherCConfig d{};
    // Only these two offers differ between the cases; the four on the next line are the same in
    // all. Either one switches the panel to its extended form, where VSync is a combo placed after
    // Shader; with neither, it is a checkbox placed before it.
    d.renderer_offered = c.renderer;
    d.rewind_offered = c.rewind;
    d.shader_offered = d.frame_blend_offered = d.vsync_offered = d.run_ahead_offered = 1;
    auto m = Model(&d);
    ui.frame([&] { draw_display_controls(m.get(), &ui.theme); });
    EXPECT_EQ(Rows(), c.rows);
    EXPECT_TRUE(HasPrefix(c.vsync));
    EXPECT_TRUE(Find("heading:DISPLAY"));
  }
}

TEST(DisplayPanel, BasicVsyncBoxShowsOffAndStoresOn) {
  Ui ui;
  OvraneLauncherCConfig d{};
  d.vsync_offered = 1;
  auto m = Model(&d);
  // The box has two states but the setting has more: 2 is shown as off, and a click stores 1
  // whatever non-on value was there before.
  m->settings.vsync = 2;
  auto draw = [&] { draw_display_controls(m.get(), &ui.theme); };
  ui.frame(draw);
  const Hit *box = Find("checkbox:VSync=off");
  ASSERT_TRUE(box);
  ui.click(Centre(box), draw);
  EXPECT_EQ(m->settings.vsync, 1);
}

// A mod catalogue in the test: features with their options, an optional
// refusing setter and the last error it reports.
struct FakeCatalogue {
  // features and options run in parallel: options[k] holds the options of features[k]. add()
  // extends both, and the lookup by index relies on it.
  std::vector<OvraneLauncherCModFeature> features;
  std::vector<std::vector<OvraneLauncherCModOption>> options;
  bool refuse = false;
  // The writes that were accepted, as "package/feature/option=value"; a refused one leaves no
  // entry.
  std::vector<std::string> writes;
  OvraneLauncherCModProvider table{};

  // Fills the provider's table of C callbacks. The lambdas capture nothing, so they convert to
  // plain function pointers and find their catalogue through the context argument. As the context
  // is this object's own address, a catalogue must stay where it was built: a copy's table would
  // still lead to the first one.
  FakeCatalogue() {
    table.context = this;
    table.feature_count = [](void *c) { return int(static_cast<FakeCatalogue *>(c)->features.size()); };
    table.feature_get = [](void *c, int i, OvraneLauncherCModFeature *row) {
      auto *f = static_cast<FakeCatalogue *>(c);
      // An index outside the list returns 0 and leaves the caller's row untouched.
      if (i < 0 || i >= int(f->features.size())) return 0;
      *row = f->features[i];
      return 1;
    };
    table.feature_option_get = [](void *c, const char *pkg, const char *feat, int i, OvraneLauncherCModOption *row) {
      auto *f = static_cast<FakeCatalogue *>(c);
      // Both the package and the feature id must match. An unknown pair, like an option index out
      // of range, ends in 0.
      for (size_t k = 0; k < f->features.size(); ++k)
        if (!strcmp(f->features[k].package_id, pkg) && !strcmp(f->features[k].id, feat)) {
          if (i < 0 || i >= int(f->options[k].size())) return 0;
          *row = f->options[k][i];
          return 1;
        }
      return 0;
    };
    // Records the write but does not change the stored option, so a row drawn after an accepted
    // write still reads the old value.
    table.feature_set_option = [](void *c, const char *pkg, const char *feat, const char *opt, const char *v) {
      auto *f = static_cast<FakeCatalogue *>(c);
      if (f->refuse) return 0;
      f->writes.push_back(std::string(pkg) + "/" + feat + "/" + opt + "=" + v);
      return 1;
    };
    table.last_error = [](void *c) { return static_cast<FakeCatalogue *>(c)->refuse ? "Buffer locked." : ""; };
  }
  // Appends a zeroed feature whose name is also its id, together with its empty option list. The
  // returned reference points into the vector and is good only until the next add(), so use it at
  // once, as the VSync test does.
  OvraneLauncherCModFeature &add(const char *package, const char *id, bool enabled) {
    OvraneLauncherCModFeature f{};
    snprintf(f.package_id, sizeof f.package_id, "%s", package);
    snprintf(f.id, sizeof f.id, "%s", id);
    snprintf(f.name, sizeof f.name, "%s", id);
    f.enabled = enabled;
    features.push_back(f);
    options.emplace_back();
    return features.back();
  }
  // Belongs to the feature added last, so add() has to come first: back() on an empty vector is
  // undefined.
  void option(const char *id, const char *value, int64_t min, int64_t max, int64_t step, bool read_only = false) {
    OvraneLauncherCModOption o{};
    snprintf(o.id, sizeof o.id, "%s", id);
    snprintf(o.value, sizeof o.value, "%s", value);
    o.min = min;
    o.max = max;
    o.step = step;
    o.type = 2;
    o.read_only = read_only;
    options.back().push_back(o);
    // Kept equal to the length of the list, since the feature row is the place where a reader of
    // the catalogue learns how many options to ask for.
    features.back().option_count = int(options.back().size());
  }
};

TEST(DisplayPanel, VsyncRowNamesTheModThatForcesItOff) {
  Ui ui;
  FakeCatalogue cat;
  cat.add("snes.fastrom", "Turbo frames", true).forces_vsync_off = 1;
  // Runs the basic and the extended panel. Without the mod the basic one would show a checkbox;
  // with it both show the same greyed combo reading Off and a line naming the mod.
  for (bool renderer : {false, true}) {
    SCOPED_TRACE(renderer);
    OvraneLauncherCConfig d{};
    d.vsync_offered = 1;
    d.renderer_offered = renderer;
    d.mod_provider = &cat.table;
    auto m = Model(&d);
    ui.frame([&] { draw_display_controls(m.get(), &ui.theme); });
    const Hit *combo = Find("combo:VSync=Off");
    ASSERT_TRUE(combo);
    EXPECT_FALSE(combo->enabled);
    EXPECT_TRUE(Find("text:Off while this mod is on: Turbo frames"));
    EXPECT_FALSE(HasPrefix("checkbox:VSync"));
  }
}

TEST(DisplayPanel, FmvFilterIsAFixedNearestButtonWhileAntialiasingIsOff) {
  Ui ui;
  OvraneLauncherCConfig d{};
  d.antialiasing_offered = d.fmv_filter_offered = 1;
  auto m = Model(&d);
  // With antialiasing off the row is still drawn, but as a disabled button fixed at Nearest.
  // Turning it on brings back the row that shows the stored filter.
  m->settings.antialiasing = 0;
  ui.frame([&] { draw_display_controls(m.get(), &ui.theme); });
  const Hit *nearest = Find("cycle:FMV filtering=Nearest");
  ASSERT_TRUE(nearest);
  EXPECT_FALSE(nearest->enabled);
  m->settings.antialiasing = 1;
  ui.frame([&] { draw_display_controls(m.get(), &ui.theme); });
  EXPECT_FALSE(Find("cycle:FMV filtering=Nearest"));
  EXPECT_TRUE(HasPrefix("cycle:FMV filtering="));
}

TEST(DisplayPanel, ThreadSwitchesNeedOpenGlAndAreGreyedUntilRenderThread) {
  Ui ui;
  OvraneLauncherCConfig d{};
  d.renderer_offered = d.render_pipeline_offered = 1;
  auto m = Model(&d);
  auto draw = [&] { draw_display_controls(m.get(), &ui.theme); };
  // With renderer index 0 the thread switches are not drawn at all; with index 1 they are. The two
  // dependent ones are then present but disabled until Render thread is ticked.
  m->settings.renderer_index = 0;
  ui.frame(draw);
  EXPECT_FALSE(HasPrefix("checkbox:Render thread"));
  m->settings.renderer_index = 1;
  m->settings.render_thread = 0;
  ui.frame(draw);
  ASSERT_TRUE(Find("checkbox:Render thread=off"));
  EXPECT_FALSE(Find("checkbox:Present thread=off")->enabled);
  EXPECT_FALSE(Find("checkbox:Smooth motion=off")->enabled);
  ui.click(Centre(Find("checkbox:Render thread=off")), draw);
  EXPECT_EQ(m->settings.render_thread, 1);
  EXPECT_TRUE(Find("checkbox:Present thread=off")->enabled);
  EXPECT_TRUE(Find("checkbox:Smooth motion=off")->enabled);
}

// The renderer and aspect tooltips wait for the normal hover delay (0.40 s)
// as the panel's other tooltips do; the frames are 1/60 s each.
TEST(DisplayPanel, RendererAndAspectTooltipsWaitForTheHoverDelay) {
  Ui ui;
  OvraneLauncherCConfig d{};
  d.renderer_offered = 1;
  static const char *const kAspects[] = {"4:3", "16:9"};
  d.aspect_labels = kAspects;
  d.aspect_label_count = 2;
  d.aspect_row_help = "Wider pictures show more of the stage.";
  auto m = Model(&d);
  auto draw = [&] { draw_display_controls(m.get(), &ui.theme); };
  // Looks for the tooltip among Dear ImGui's own windows, whose names begin with the ten
  // characters "##Tooltip_". Active tells one submitted this frame from one left over from an
  // earlier frame.
  auto tooltip_shown = [] {
    for (ImGuiWindow *w : GImGui->Windows)
      if (w->Active && !strncmp(w->Name, "##Tooltip_", 10)) return true;
    return false;
  };
  for (const char *row : {"combo:Renderer=", "cycle:Aspect ratio="}) {
    SCOPED_TRACE(row);
    // The pointer leaves the panel before each row, so the hover time starts from nothing and the
    // previous row's tooltip is gone.
    ImGui::GetIO().MousePos = ImVec2(-100, -100);
    ui.frame(draw);
    const Hit *item = nullptr;
    for (const Hit &h : g_hits)
      if (h.label.rfind(row, 0) == 0) item = &h;
    ASSERT_TRUE(item);
    ImGui::GetIO().MousePos = Centre(item);
    int early = 0;  // the first frame that showed it too soon
    // 23 frames of 1/60 s make 0.383 s, just short of the 0.40 s delay; the three after the check
    // bring it to 26 frames, or 0.433 s, just past it. The first early frame is kept so that a
    // failure tells when the tooltip came.
    for (int frame = 1; frame <= 23; frame++) {  // up to 0.38 s after the mouse came
      ui.frame(draw);
      if (!early && tooltip_shown()) early = frame;
    }
    EXPECT_EQ(early, 0);
    for (int frame = 0; frame < 3; frame++) ui.frame(draw);
    EXPECT_TRUE(tooltip_shown());
  }
  // The pointer still rests on the aspect row, the last one of the loop, so the tooltip on show is
  // the help text from the descriptor.
  EXPECT_TRUE(Find("tooltip:Wider pictures show more of the stage."));
}

TEST(DisplayPanel, ExtendedHdFolderEndingInASeparatorShowsNoneSelected) {
  Ui ui;
  OvraneLauncherCConfig d{};
  // The rewind offer is there to get the extended form of the panel, whose folder row shows just
  // the last part of the path. After "/packs/zelda/" that part is empty, which reads as none
  // selected; "/packs/zelda" gives "zelda".
  d.hd_pack_offered = d.rewind_offered = 1;
  auto m = Model(&d);
  snprintf(m->settings.hd_pack_dir, sizeof m->settings.hd_pack_dir, "/packs/zelda/");
  ui.frame([&] { draw_display_controls(m.get(), &ui.theme); });
  EXPECT_TRUE(Find("text:(none selected)"));
  snprintf(m->settings.hd_pack_dir, sizeof m->settings.hd_pack_dir, "/packs/zelda");
  ui.frame([&] { draw_display_controls(m.get(), &ui.theme); });
  EXPECT_TRUE(Find("text:zelda"));
}

// --- Shader presets ----------------------------------------------------------------

// The presets under the shared assets folder, emptied for each test.
struct Presets {
  static const std::string &Base() { return AssetsBase(); }
  static fs::path Root() { return fs::path(Base()) / "assets" / "shaders"; }
  // Removes the whole presets folder and does not create it again, so a test starts with no root
  // until its first Put(). The scan of a missing root and the Folder button test depend on that.
  // Failure goes to ec instead of being thrown.
  Presets() {
    std::error_code ec;
    fs::remove_all(Root(), ec);
  }
  // Creates the folders on the way, writes a small file and returns its path with forward slashes,
  // the form in which the scan lists paths. The temporary stream closes at the end of its
  // statement, so the file is complete before a scan can follow.
  static std::string Put(const std::string &rel) {
    fs::path p = Root() / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "shader\n";
    return p.generic_string();
  }
};

std::vector<std::string> PresetLabels() {
  std::vector<std::string> out;
  for (const ShaderPresetEntry &e : g_shader_presets) out.push_back(e.label);
  return out;
}

TEST(ShaderPresets, ScanSkipsHiddenAndForeignFilesAndLabelsTheRest) {
  Presets presets;
  // Nothing has been put yet, so the root does not exist; the scan must give an empty list and not
  // fail.
  refresh_shader_presets();
  EXPECT_TRUE(g_shader_presets.empty()) << "no root: no presets";
  Presets::Put("crt/crt-royale.glslp");
  Presets::Put("_private/test.glslp");
  Presets::Put(".git/x.glsl");
  Presets::Put("old/_wip.glslp");
  Presets::Put("presets/MyShader.GLSLP");
  Presets::Put("a.glslp.bak");
  Presets::Put("shader.glsl");
  Presets::Put("notes.txt");
  // A link back up the tree is not followed.
  fs::create_directory_symlink(Presets::Root(), Presets::Root() / "loop");
  refresh_shader_presets();
  // Three of the eight files remain. A name beginning with "_" or "." drops a file or everything
  // under a folder, and the last extension must be .glslp or .glsl in any case, so "a.glslp.bak"
  // is out. Labels join folder and file name, turn the dash into a space and capitalise each word:
  // "crt/crt-royale.glslp" becomes "Crt Crt Royale". Capitals inside a word stay, as in MyShader.
  EXPECT_EQ(PresetLabels(), (std::vector<std::string>{"Crt Crt Royale", "Presets MyShader", "Shader"}));
  EXPECT_EQ(g_shader_presets[0].path, (Presets::Root() / "crt/crt-royale.glslp").generic_string());
}

TEST(ShaderPresets, MatchingNeedsTheSameExistingFile) {
  Presets presets;
  std::string royale = Presets::Put("crt/crt-royale.glslp");
  struct Case {
    const char *stored;
    bool match;
  } cases[] = {
      {"", false},
      {"assets/shaders/crt/crt-royale.glslp", true},
      {"assets/shaders/crt/../crt/crt-royale.glslp", true},
      {"assets/shaders/crt/gone.glslp", false},
  };
  // A stored path may be relative to the assets folder's parent and may contain "..", as long as
  // it leads to the listed file. A path to a file that is gone matches nothing, and neither does
  // an empty or null one.
  for (const Case &c : cases) EXPECT_EQ(shader_path_matches(royale, c.stored), c.match) << c.stored;
  EXPECT_TRUE(shader_path_matches(royale, royale.c_str()));
  EXPECT_FALSE(shader_path_matches(royale, nullptr));
}

OvraneLauncherCConfig ShaderDesc() {
  OvraneLauncherCConfig d{};
  d.shader_offered = 1;
  d.console_name = "SUPER NINTENDO";
  return d;
}

// A link is listed by its own name, whether its file is inside the folder
// or outside it; one to nothing or to a folder is not, nor one under a
// hidden name.  A stored path names the entry of that very path, so a link
// and its target, the same file, preview apart.
TEST(ShaderPresets, LinksAreListedByTheirOwnNames) {
  Ui ui;
  Presets presets;
  const std::string real = Presets::Put("sub/real.glslp");
  // Lives to the end of the test: were this folder removed sooner, the links to the file in it
  // would lead nowhere and drop out of the list.
  skvtest::TempDir elsewhere;
  const std::string outside = elsewhere.file("theirs.glslp");
  std::ofstream(outside) << "shader\n";
  const fs::path root = Presets::Root();
  fs::create_symlink(real, root / "inside.glslp");
  // A relative target is resolved from the folder that holds the link, here the presets root, so
  // this one leads to sub/real.glslp as well.
  fs::create_symlink("sub/real.glslp", root / "relative.glsl");
  fs::create_symlink(outside, root / "outside.glslp");
  fs::create_symlink(root / "nothing.glslp", root / "gone.glslp");
  fs::create_symlink(outside, root / "_mine.glslp");
  // The name ends like a preset's but the target is a folder, so neither the link nor the
  // theirs.glslp behind it may be listed.
  fs::create_directory_symlink(elsewhere.path(), root / "folder.glslp");
  refresh_shader_presets();
  EXPECT_EQ(PresetLabels(), (std::vector<std::string>{"Inside", "Outside", "Relative", "Sub Real"}));
  ASSERT_EQ(g_shader_presets.size(), 4u);
  EXPECT_EQ(g_shader_presets[1].path, (root / "outside.glslp").generic_string());

  OvraneLauncherCConfig d = ShaderDesc();
  auto m = Model(&d);
  auto draw = [&] { draw_shader_row(m.get(), &ui.theme); };
  struct Case {
    const char *stored, *preview;
  } cases[] = {{"assets/shaders/inside.glslp", "Inside"},
               {"assets/shaders/sub/real.glslp", "Sub Real"},
               {"assets/shaders/outside.glslp", "Outside"}};
  // inside.glslp and sub/real.glslp are the same file, so a comparison by file identity alone
  // would preview one under the other's name.
  for (const Case &c : cases) {
    launcher_model_set_shader_path(m.get(), c.stored);
    ui.frame(draw);
    EXPECT_TRUE(Find(std::string("combo:Shader=") + c.preview)) << c.stored;
  }
  // Chosen from the list, the link is stored as the link.
  launcher_model_clear_shader_path(m.get());
  ui.frame(draw);
  ui.click(Centre(Find("combo:Shader=None")), draw);
  ui.frame(draw);
  const Hit *entry = Find("entry:Outside");
  ASSERT_TRUE(entry);
  ui.click(Centre(entry), draw);
  EXPECT_STREQ(m->settings.shader_path, "assets/shaders/outside.glslp");
}

// The folder is walked again only when one of its folders changed, not on
// every frame; a folder whose time is not two seconds before the walk (a
// change just now, or a clock ahead) is walked again each time, as its
// timestamp may not tell a second change.  Folder times are set, so the
// outcome does not hang on how fast the machine is.
TEST(ShaderPresets, TheFolderIsWalkedAgainOnlyWhenItChanged) {
  Ui ui;
  Presets presets;
  Presets::Put("a.glslp");
  Presets::Put("crt/b.glslp");
  const fs::path root = Presets::Root();
  // Sets access and modification time of the root and of crt to ten seconds ago, well beyond the
  // two-second margin. It must run after the files are changed, because adding or removing an
  // entry updates the folder's own time. A folder that has been removed is passed over.
  auto age = [&] {  // every folder's time ten seconds back
    for (const fs::path &f : {root, root / "crt"}) {
      if (!fs::exists(f)) continue;
      struct timespec now;
      clock_gettime(CLOCK_REALTIME, &now);
      now.tv_sec -= 10;
      const struct timespec times[2] = {now, now};
      EXPECT_EQ(utimensat(AT_FDCWD, f.c_str(), times, 0), 0) << f;
    }
  };
  age();
  refresh_shader_presets();
  // The counter runs on across tests, so the checks below compare with its value after this first
  // walk.
  const uint64_t walked = shader_presets_walks();
  OvraneLauncherCConfig d = ShaderDesc();
  auto m = Model(&d);
  for (int i = 0; i < 5; ++i) ui.frame([&] { draw_shader_row(m.get(), &ui.theme); });
  refresh_shader_presets();
  EXPECT_EQ(shader_presets_walks(), walked) << "nothing changed";

  Presets::Put("crt/c.glslp");  // a sub-folder changes, its time as recent as can be
  {
    struct timespec soon;
    clock_gettime(CLOCK_REALTIME, &soon);
    // A time 60 s ahead keeps crt inside the margin however slowly the test runs, so both
    // refreshes that follow must walk: walked + 2.
    soon.tv_sec += 60;
    const struct timespec times[2] = {soon, soon};
    ASSERT_EQ(utimensat(AT_FDCWD, (root / "crt").c_str(), times, 0), 0);
  }
  refresh_shader_presets();
  EXPECT_EQ(PresetLabels(), (std::vector<std::string>{"A", "Crt B", "Crt C"}));
  refresh_shader_presets();
  EXPECT_EQ(shader_presets_walks(), walked + 2) << "a change this recent is looked at again";
  // Moving the times back is itself a change, so the first refresh walks once more. The time it
  // then notes is old enough to rely on, and the second refresh does not walk: walked + 3.
  age();
  refresh_shader_presets();
  refresh_shader_presets();
  EXPECT_EQ(shader_presets_walks(), walked + 3);

  fs::remove(root / "a.glslp");
  // The folders get an old time again, but counted from a later now than at the previous call, so
  // it differs from the noted one and the removal is seen.
  age();
  refresh_shader_presets();
  EXPECT_EQ(PresetLabels(), (std::vector<std::string>{"Crt B", "Crt C"}));
  // The whole folder replaced: walked again, and found empty.
  fs::remove_all(root);
  // The new root also gets an old time, so it is not its recency that brings on the walk, and the
  // entries of the former folder must all go.
  fs::create_directories(root);
  age();
  refresh_shader_presets();
  EXPECT_TRUE(g_shader_presets.empty());
}

TEST(ShaderPresets, ChoosingAPresetStoresItUnderAssetsAndPreviewsItsLabel) {
  Ui ui;
  Presets presets;
  Presets::Put("crt/crt-royale.glslp");
  OvraneLauncherCConfig d = ShaderDesc();
  auto m = Model(&d);
  auto draw = [&] { draw_shader_row(m.get(), &ui.theme); };
  ui.frame(draw);
  const Hit *combo = Find("combo:Shader=None");
  ASSERT_TRUE(combo);
  // Opens the list. The entry can be clicked only after another frame, once its recorded position
  // is the one where the list really stands.
  ui.click(Centre(combo), draw);
  ui.frame(draw);  // the list is placed on its second frame
  const Hit *entry = Find("entry:Crt Crt Royale");
  ASSERT_TRUE(entry);
  EXPECT_TRUE(Find("entry:None"));
  ui.click(Centre(entry), draw);
  // The scan lists the full path, but a preset below the assets folder is stored from "assets/"
  // on, which is also the form the matching accepts.
  EXPECT_STREQ(m->settings.shader_path, "assets/shaders/crt/crt-royale.glslp");
  ui.frame(draw);
  EXPECT_TRUE(Find("combo:Shader=Crt Crt Royale"));
}

TEST(ShaderPresets, ForeignOrMissingFilePreviewsCustomUntilCleared) {
  Ui ui;
  Presets presets;
  Presets::Put("crt/crt-royale.glslp");
  skvtest::TempDir elsewhere;
  std::string outside = elsewhere.file("mine.glslp");
  std::ofstream(outside) << "x\n";
  OvraneLauncherCConfig d = ShaderDesc();
  auto m = Model(&d);
  auto draw = [&] { draw_shader_row(m.get(), &ui.theme); };
  // Two ways to have a stored path without an entry: an existing file outside the presets folder,
  // and a path inside it whose file is missing. Both preview as Custom, and neither is dropped by
  // drawing the row.
  for (std::string stored : {outside, std::string("assets/shaders/crt/deleted.glslp")}) {
    SCOPED_TRACE(stored);
    launcher_model_set_shader_path(m.get(), stored.c_str());
    ui.frame(draw);
    const Hit *combo = Find("combo:Shader=Custom");
    ASSERT_TRUE(combo);
    ui.click(Centre(combo), draw);
    ui.frame(draw);
    const Hit *custom = Find("entry:Custom");
    ASSERT_TRUE(custom);
    // Custom describes the present state and cannot be chosen, so it is listed greyed.
    EXPECT_FALSE(custom->enabled);
    // The point is inside the 1280 x 900 display but away from the list and the row. While the
    // popup is open it takes the mouse, so Clear can be pressed only after it has closed.
    ui.click(ImVec2(1200, 880), draw);  // a click outside closes the list
    const Hit *clear = Find("Shader Clear");
    ASSERT_TRUE(clear && clear->enabled);
    ui.click(Centre(clear), draw);
    ui.frame(draw);
    EXPECT_STREQ(m->settings.shader_path, "");
    EXPECT_TRUE(Find("combo:Shader=None"));
    // With nothing stored there is nothing to clear, and the button is greyed again.
    EXPECT_FALSE(Find("Shader Clear")->enabled);
  }
}

// The three buttons stay inside the panel: beside the list when a 120-wide
// list still fits, else on a line of their own under a full-width list
// (at 900 px the two-column Display panel is such a panel).
// Drawn with no theme given and none active, as a panel outside a run is.
TEST(ShaderPresets, ButtonsFitANarrowPanel) {
  Ui ui;
  Presets presets;
  OvraneLauncherCConfig d = ShaderDesc();
  auto m = Model(&d);
  const struct {
    float width;
    bool one_line;
  } cases[] = {{600, true}, {440, true}, {300, false}, {240, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.width);
    float right = 0;
    auto draw = [&] {
      ImGui::BeginChild("panel", ImVec2(c.width, 200));
      right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
      const LauncherTheme *active = g_th;
      // The active theme is taken away for this one call and put back before the frame goes on, as
      // the UI around the panel draws with it.
      g_th = nullptr;
      draw_shader_row(m.get(), nullptr);
      g_th = active;
      ImGui::EndChild();
    };
    ui.frame(draw);
    ui.frame(draw);
    const Hit *combo = Find("combo:Shader=None");
    const Hit *browse = Find("Shader Browse");
    const Hit *clear = Find("Shader Clear");
    ASSERT_TRUE(combo && browse && clear);
    EXPECT_LE(clear->max.x, right + 0.5f);
    EXPECT_LE(combo->max.x, right + 0.5f);
    EXPECT_GE(combo->max.x - combo->min.x, 120.0f);
    // The tops and bottoms tell the layout: Browse starts above the list's lower edge when they
    // share a line, below it when the buttons wrapped. When wrapped, at 300 the buttons still fit
    // under the list and line up with its left edge; at 240 they begin further left, at the start
    // of the row.
    EXPECT_EQ(browse->min.y < combo->max.y, c.one_line);
    // Under the list while they fit there, else from the row's start.
    if (!c.one_line) EXPECT_EQ(browse->min.x == combo->min.x, c.width > 250);
  }
}

// At file scope because the opener is a lambda without captures and can reach only globals. The
// test empties it before use.
std::vector<std::string> g_opened;

TEST(ShaderPresets, FolderCreatesThePresetsFolderAndOpensItsUrl) {
  Ui ui;
  Presets presets;
  g_opened.clear();
  settings_set_url_opener([](const char *url) { g_opened.push_back(url); });
  OvraneLauncherCConfig d = ShaderDesc();
  auto m = Model(&d);
  auto draw = [&] { draw_shader_row(m.get(), &ui.theme); };
  ui.frame(draw);
  // Drawing the row must not create the folder; the click does.
  EXPECT_FALSE(fs::exists(Presets::Root()));
  ui.click(Centre(Find("Shader Folder")), draw);
  // The opener is a process-wide setting, so it is put back before the ASSERT below can end the
  // test.
  settings_set_url_opener(nullptr);
  EXPECT_TRUE(fs::is_directory(Presets::Root()));
  ASSERT_EQ(g_opened.size(), 1u);
  // The root is an absolute path that begins with "/", so the URL has three slashes after "file:".
  EXPECT_EQ(g_opened[0], "file://" + Presets::Root().generic_string());
}

// --- Audio ---------------------------------------------------------------------------

TEST(AudioPanel, ThisBuildShowsSampleRateAndVolumeOnly) {
  Ui ui;
  OvraneLauncherCConfig d{};
  auto m = Model(&d);
  m->settings.audio_freq = 48000;
  ui.frame([&] { draw_audio_controls(m.get(), &ui.theme); });
  EXPECT_EQ(Rows(), (std::vector<std::string>{"Sample rate", "Volume"}));
  EXPECT_TRUE(Find("heading:AUDIO"));
  // A rate of 0 hides the row just as the profile's hide_sample_rate does further down, where the
  // rate is 48000 again so that the flag alone can be the cause.
  m->settings.audio_freq = 0;
  ui.frame([&] { draw_audio_controls(m.get(), &ui.theme); });
  EXPECT_EQ(Rows(), (std::vector<std::string>{"Volume"}));
  // A device name without a device list draws no device row.
  m->settings.audio_freq = 48000;
  snprintf(m->settings.audio_device, sizeof m->settings.audio_device, "USB");
  // A copy, so that the flag is not set in the profile the model was given, which other models may
  // point to.
  LauncherSystemProfile hidden = *m->profile;
  hidden.hide_sample_rate = 1;
  m->profile = &hidden;
  ui.frame([&] { draw_audio_controls(m.get(), &ui.theme); });
  EXPECT_EQ(Rows(), (std::vector<std::string>{"Volume"}));
}

// The blank label in the middle counts towards the three devices but must get no line in the list.
const char *const kDevices[] = {"USB DAC", "", "HDMI"};
const char *const kLanguages[] = {"English", "Deutsch"};

TEST(AudioPanel, EveryOptionalRowInOrder) {
  Ui ui;
  OvraneLauncherCConfig d{};
  d.audio_device_labels = kDevices;
  d.audio_device_count = 3;
  d.spu_hq_offered = 1;
  d.msu1_offered = 1;
  d.language_labels = kLanguages;
  d.language_count = 2;
  auto m = Model(&d);
  m->settings.audio_freq = 48000;
  OvraneLauncherCHostControls host{};
  host.sound_row = 1;
  ovrane_launcher_set_host_controls(&host);
  auto draw = [&] { draw_audio_controls(m.get(), &ui.theme); };
  ui.frame(draw);
  // The MSU-1 checkbox is missing here because it has no "row:" tap; the two checks below cover it
  // and its folder.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"Enable sound", "Sample rate", "Volume", "Output device",
                                              "High-quality SPU", "Language"}));
  EXPECT_TRUE(Find("checkbox:Enable MSU-1 music=off"));
  EXPECT_TRUE(Find("text:(not set)"));
  EXPECT_TRUE(Find("heading:LOCALIZATION"));
  // The device list: the default entry, then the named devices only.
  ui.click(Centre(Find("combo:Output device")), draw);
  ui.frame(draw);
  ImGuiWindow *list = nullptr;
  // The list has no tap of its own here, so it is found as the active popup among Dear ImGui's
  // windows.
  for (ImGuiWindow *w : GImGui->Windows)
    if (w->Active && (w->Flags & ImGuiWindowFlags_Popup)) list = w;
  ASSERT_TRUE(list);
  float row = ImGui::GetTextLineHeightWithSpacing();
  ImVec2 hdmi(list->Pos.x + 20, list->Pos.y + ImGui::GetStyle().WindowPadding.y + 2.5f * row);
  ui.click(hdmi, draw);
  ovrane_launcher_set_host_controls(nullptr);
  EXPECT_STREQ(m->settings.audio_device, "HDMI");
}

// A folder or preset path too long for its setting is told under the row
// it was chosen for, and under no other.
TEST(AudioPanel, ARefusedPathIsToldUnderItsOwnRowOnly) {
  Ui ui;
  OvraneLauncherCConfig d{};
  d.msu1_offered = d.shader_offered = 1;
  auto m = Model(&d);
  // 700 characters exceed the limit of 511 by themselves; with the 7 of "/packs/" the message must
  // say 707 bytes.
  const std::string longer(700, 'd');
  auto audio = [&] { draw_audio_controls(m.get(), &ui.theme); };
  auto shader = [&] { draw_shader_row(m.get(), &ui.theme); };
  launcher_model_set_msu1_dir(m.get(), ("/packs/" + longer).c_str());
  ui.frame(audio);
  std::vector<std::string> told = Labels("warn:");
  ASSERT_EQ(told.size(), 1u);
  // rfind with position 0 tests how the text begins. The end of the message, where the long path
  // continues, is left open.
  EXPECT_EQ(told[0].rfind("That path is 707 bytes long; the launcher holds at most 511: /packs/ddd", 0), 0u) << told[0];
  ui.frame(shader);
  EXPECT_EQ(Labels("warn:").size(), 0u);
  // The later refusal takes the place of the earlier one: the shader row now shows its warning and
  // the audio panel no longer shows the one for the MSU-1 folder.
  launcher_model_set_shader_path(m.get(), ("/shaders/" + longer).c_str());
  ui.frame(shader);
  EXPECT_EQ(Labels("warn:").size(), 1u);
  ui.frame(audio);
  EXPECT_EQ(Labels("warn:").size(), 0u);
}

TEST(AudioPanel, VolumeButtonsStepByFiveAndClamp) {
  Ui ui;
  OvraneLauncherCConfig d{};
  auto m = Model(&d);
  auto draw = [&] { draw_audio_controls(m.get(), &ui.theme); };
  struct Case {
    int start;
    const char *button;
    int want;
  } cases[] = {{100, "Volume +", 100}, {3, "Volume -", 0}, {50, "Volume +", 55}, {50, "Volume -", 45}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.start);
    m->settings.volume = c.start;
    ui.frame(draw);
    ui.click(Centre(Find(c.button)), draw);
    EXPECT_EQ(m->settings.volume, c.want);
  }
  // The text stays centred in its 74-px cell for one to three digits.
  for (int v : {0, 55, 100}) {
    m->settings.volume = v;
    ui.frame(draw);
    const Hit *minus = Find("Volume -"), *plus = Find("Volume +");
    const Hit *text = Find("volume:" + std::to_string(v) + "%");
    ASSERT_TRUE(minus && plus && text);
    // The cell lies between the two buttons, so its middle is halfway from the right edge of minus
    // to the left edge of plus. One pixel of tolerance covers rounding of the text position.
    float cell_mid = (minus->max.x + plus->min.x) / 2;
    EXPECT_NEAR((text->min.x + text->max.x) / 2, cell_mid, 1.0f) << v;
  }
}

// The slider has 33 positions, 0 to 32, for 20 to 180 ms in steps of 5. The text comes from the
// exact number, not from the position: 70 and 72 both stand at position 10, yet one reads
// Recommended and the other More reserve. Numbers outside the range, 15 and 200, are shown as they
// are and must not be pulled into it.
TEST(AudioBuffer, SliderPositionsGradesAndSteps) {
  Ui ui;
  struct Case {
    int ms;
    const char *text;
  } cases[] = {
      {72, "72 ms - More reserve"},  {15, "15 ms - Experimental"}, {200, "200 ms - More reserve"},
      {20, "20 ms - Experimental / Unstable"}, {65, "65 ms - Experimental"}, {70, "70 ms - Recommended"},
  };
  for (const Case &c : cases) {
    int v = c.ms;
    ui.frame([&] {
      ImGui::SetNextItemWidth(150);
      draw_audio_buffer_slider("##b", &v);
    });
    EXPECT_TRUE(Find(std::string("slider:") + c.text)) << c.ms;
    EXPECT_EQ(v, c.ms) << "drawing alone keeps the number";
  }
  // Moving one position from 72 (position 10) stores 75.
  int v = 72;
  // A change is reported in the frame where it happens, so the results are gathered with |= over
  // the press, drag and release.
  bool changed = false;
  auto draw = [&] {
    ImGui::SetNextItemWidth(150);
    changed |= draw_audio_buffer_slider("##b", &v);
  };
  ui.frame(draw);
  ImGuiIO &io = ImGui::GetIO();
  // Press on the handle at position 10 and drag right by one position.
  const Hit *s = Find("slider:72 ms - More reserve");
  ASSERT_TRUE(s);
  float grab_w = ImGui::GetStyle().GrabMinSize;
  // The travel of the handle's centre: the width less the padding on both sides and one handle. If
  // that were 128 px, a position would be 4 px wide and position 10 would lie 40 px from the
  // start.
  float usable = (s->max.x - s->min.x) - 2 * ImGui::GetStyle().FramePadding.x - grab_w;
  float x10 = s->min.x + ImGui::GetStyle().FramePadding.x + grab_w / 2 + usable * 10 / 32;
  float y = (s->min.y + s->max.y) / 2;
  // Hover, press, move and release get a frame each. Pressing at the handle's own position first
  // makes sure that the later move, and not the press, causes the new value: position 11, or 20 +
  // 11 x 5 = 75.
  io.MousePos = ImVec2(x10, y);
  ui.frame(draw);
  io.MouseDown[0] = true;
  ui.frame(draw);
  io.MousePos = ImVec2(x10 + usable / 32, y);
  ui.frame(draw);
  io.MouseDown[0] = false;
  ui.frame(draw);
  EXPECT_TRUE(changed);
  EXPECT_EQ(v, 75);
  // Reset stores 70 and counts as a change.
  changed = false;
  ui.click(Centre(Find("Reset to Defaults")), draw);
  EXPECT_TRUE(changed);
  EXPECT_EQ(v, 70);
}

// A model whose catalogue offers the audio buffer option at 72 ms. The model reads the catalogue
// through pointers into this object, so it is used where it was built. Members are destroyed in
// reverse order, so the model goes before the descriptor and the catalogue.
struct LowLatency {
  FakeCatalogue cat;
  OvraneLauncherCConfig d{};
  std::unique_ptr<LauncherModel> m;
  // max can be changed to give the right feature a range that is not the slider's.
  explicit LowLatency(bool enabled, int64_t max = 180) {
    cat.add("psx.audio.low-latency", "low-latency-audio", enabled);
    cat.option("target_ms", "72", 20, max, 5);
    d.mod_provider = &cat.table;
    m = Model(&d);
  }
};

TEST(AudioBuffer, BlockNeedsTheExactFeatureAndRange) {
  Ui ui;
  {
    FakeCatalogue other;
    // Same feature id and option but another package: not even the note about the next game start
    // may appear. With the right package and a maximum of 200, further down, the note stays and
    // just the slider is withheld.
    other.add("psx.audio.other", "low-latency-audio", true);
    other.option("target_ms", "72", 20, 180, 5);
    OvraneLauncherCConfig d{};
    d.mod_provider = &other.table;
    auto m = Model(&d);
    ui.frame([&] { draw_audio_controls(m.get(), &ui.theme); });
    EXPECT_FALSE(HasPrefix("slider:"));
    EXPECT_FALSE(Find("text:Applies at next game start."));
  }
  {
    LowLatency ll(true, 200);
    ui.frame([&] { draw_audio_controls(ll.m.get(), &ui.theme); });
    EXPECT_FALSE(HasPrefix("slider:")) << "a range other than 20..180 by 5 is not the buffer slider";
    EXPECT_TRUE(Find("text:Applies at next game start."));
  }
}

TEST(AudioBuffer, DisabledFeatureGreysTheBlockAndResetWritesThroughTheProvider) {
  Ui ui;
  {
    // A feature that is switched off keeps its block in view but greyed, and a click on Reset must
    // not reach the provider.
    LowLatency ll(false);
    auto draw = [&] { draw_audio_buffer_setting(ll.m.get(), &ui.theme); };
    ui.frame(draw);
    const Hit *reset = Find("Reset to Defaults");
    ASSERT_TRUE(reset);
    EXPECT_FALSE(reset->enabled);
    ui.click(Centre(reset), draw);
    EXPECT_TRUE(ll.cat.writes.empty());
  }
  {
    LowLatency ll(true);
    auto draw = [&] { draw_audio_buffer_setting(ll.m.get(), &ui.theme); };
    ui.frame(draw);
    EXPECT_TRUE(Find("slider:72 ms - More reserve"));
    ui.click(Centre(Find("Reset to Defaults")), draw);
    // Reset does not touch the model's settings: it goes out through feature_set_option as the
    // text "70" under the full package, feature and option ids.
    EXPECT_EQ(ll.cat.writes, (std::vector<std::string>{"psx.audio.low-latency/low-latency-audio/target_ms=70"}));
    ll.cat.writes.clear();
    // From here the provider turns writes down. Its last_error text must end up in mod_notice, and
    // the slider must fall back to the catalogue's 72 and not show the 70 that was refused.
    ll.cat.refuse = true;
    ui.click(Centre(Find("Reset to Defaults")), draw);
    EXPECT_TRUE(ll.cat.writes.empty());
    EXPECT_STREQ(ll.m->mod_notice, "Buffer locked.");
    EXPECT_TRUE(Find("slider:72 ms - More reserve")) << "the stored value shows again";
  }
}

}  // namespace
