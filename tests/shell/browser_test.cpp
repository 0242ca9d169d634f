// The built-in file browser in temporary folders.  Opening (start
// locations, preselection, titles) and the listing and filter are checked
// through their functions; the body is driven through headless Dear ImGui
// frames (a context with a built font atlas and no back end), with the
// mouse and keys injected through ImGuiIO.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"
#include "shell/launcher_browser.h"
#include "launcher/launcher_model.h"
#include "theme/launcher_theme.h"
#include "../launcher/env_var.h"
#include "support/imgui_drawn_text.h"
#include "support/test_support.h"

namespace {

enum { kKeyEnter = 13, kKeyBackspace = 8 };

// Runs the rest of a scope in another working directory.
class InDir {
 public:
  explicit InDir(const std::string &dir) {
    char buf[4096];
    old_ = getcwd(buf, sizeof buf) ? buf : "/";
    EXPECT_EQ(chdir(dir.c_str()), 0);
  }
  ~InDir() { (void)!chdir(old_.c_str()); }
  std::string old_;
};

std::string Cwd() {
  char buf[4096];
  return getcwd(buf, sizeof buf) ? buf : "";
}

struct Done {
  int calls = 0;
  std::vector<std::string> paths;
  PickCallback Fn() {
    return [this](const char *p) {
      calls++;
      paths.push_back(p ? p : "(null)");
    };
  }
};

// A headless ImGui frame loop drawing the browser either in a plain host
// window at the top left (as the wizard embeds it) or as the modal.
class Ui {
 public:
  Ui() {
    ctx_ = ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1280, 900);
    io.DeltaTime = 1.0f / 60.0f;
    io.KeyMap[ImGuiKey_Enter] = kKeyEnter;
    io.KeyMap[ImGuiKey_Backspace] = kKeyBackspace;
    unsigned char *px;
    int w, h;
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    launcher_theme_for_game(&theme_, nullptr);
  }
  ~Ui() { ImGui::DestroyContext(ctx_); }

  bool modal = false;

  void Frame() {
    ImGui::NewFrame();
    if (modal) {
      draw_builtin_picker_modal(nullptr, theme_);
    } else {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(800, 800));
      ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
      if (g_picker.open) draw_builtin_rom_picker_contents(nullptr, theme_, false);
      ImGui::End();
    }
    ImGui::Render();
  }
  void Frames(int n) {
    for (int i = 0; i < n; i++) Frame();
  }

  static ImGuiWindow *Window(const char *part) {
    for (ImGuiWindow *w : GImGui->Windows)
      if (strstr(w->Name, part) && w->Active) return w;
    return nullptr;
  }
  ImGuiWindow *Body() const { return Window(modal ? "##builtin_picker_modal" : "host"); }
  ImGuiWindow *List() const { return Window("##builtin_picker_entries"); }
  // The row texts of the last frame, spaces left out.
  std::string ListText() const { return skvtest::DrawnGlyphs(List()->DrawList, ImGui::GetIO().Fonts->Fonts[0]); }

  // Where the widgets are, from the last frame's layout.
  ImVec2 Row(int k) const {
    ImGuiWindow *w = List();
    float pitch = ImGui::GetFontSize() + ImGui::GetStyle().ItemSpacing.y;
    return ImVec2(w->DC.CursorStartPos.x + 30, w->DC.CursorStartPos.y + k * pitch + ImGui::GetFontSize() / 2);
  }
  ImVec2 Up() const { return ImVec2(List()->Pos.x + 41, List()->Pos.y - ImGui::GetStyle().ItemSpacing.y - 15); }
  ImVec2 Home() const { return ImVec2(Up().x + 82 + ImGui::GetStyle().ItemSpacing.x, Up().y); }
  ImVec2 FolderField() const { return ImVec2(List()->Pos.x + 300, Up().y - 15 - ImGui::GetStyle().ItemSpacing.y - 10); }
  ImVec2 NameField() const {
    return ImVec2(List()->Pos.x + 400, List()->Pos.y + 300 + ImGui::GetStyle().ItemSpacing.y + 9);
  }
  ImVec2 Confirm() const { return ImVec2(Body()->DC.CursorStartPos.x + 90, Body()->DC.CursorMaxPos.y - 17); }
  ImVec2 Cancel() const { return ImVec2(Confirm().x + 90 + ImGui::GetStyle().ItemSpacing.x + 55, Confirm().y); }

  void Click(ImVec2 at) {
    ImGuiIO &io = ImGui::GetIO();
    io.MousePos = at;
    Frame();
    io.MouseDown[0] = true;
    Frame();
    io.MouseDown[0] = false;
    Frame();
  }
  void Type(const std::string &text) {
    for (char c : text) ImGui::GetIO().AddInputCharacter((unsigned char)c);
    Frame();
  }
  void Press(int key) {
    ImGui::GetIO().KeysDown[key] = true;
    Frame();
    ImGui::GetIO().KeysDown[key] = false;
    Frame();
  }
  // The widget under the pointer carries this label (its ImGui identity)
  // in window w.
  bool Hovers(ImVec2 at, ImGuiWindow *w, const std::string &label) {
    ImGui::GetIO().MousePos = at;
    Frame();
    return GImGui->HoveredId != 0 && GImGui->HoveredId == w->GetID(label.c_str());
  }

 private:
  ImGuiContext *ctx_;
  LauncherTheme theme_;
};

class Browser : public ::testing::Test {
 protected:
  // A callback left pending by a test refers to its locals: dropped, never called.
  void SetUp() override {
    g_native_picker_failed = false;
    g_picker = BuiltinPickerState();
  }
  void TearDown() override { g_picker = BuiltinPickerState(); }
  std::string Dir(const std::string &rel) {
    std::string p = tmp_.file(rel);
    mkdir(p.c_str(), 0755);
    return p;
  }
  std::string File(const std::string &rel) {
    std::string p = tmp_.file(rel);
    std::ofstream(p) << "x";
    return p;
  }
  static PickRequest Request(int kind, const std::string &start, std::vector<std::string> patterns = {},
                             PickCallback done = nullptr) {
    PickRequest r;
    r.kind = kind;
    r.start_path = start;
    r.patterns = std::move(patterns);
    r.on_done = std::move(done);
    return r;
  }
  skvtest::TempDir tmp_;
};

TEST_F(Browser, StartLocationOrderAndPreselection) {
  std::string games = Dir("games"), appdir = Dir("app"), home = Dir("home");
  std::string rom = File("games/rom.sfc"), start = File("home/start.sfc");
  std::string appimage = appdir + "/Game.AppImage";  // the file itself need not exist
  std::string cwd = Cwd();
  struct Case {
    const char *what;
    int kind;
    std::string start, rom;
    const char *appimage, *home;
    std::string want_dir, want_sel;
  } cases[] = {
      {"start file, open", 0, start, rom, nullptr, nullptr, home, start},
      {"start file, save", 1, start, "", nullptr, nullptr, home, start},
      {"start file, folder", 2, start, "", nullptr, nullptr, home, ""},
      {"start folder", 0, games, rom, nullptr, nullptr, games, ""},
      {"missing start, game file", 0, games + "/nope", rom, appimage.c_str(), home.c_str(), games, rom},
      {"game file is a folder", 0, "", games, appimage.c_str(), home.c_str(), appdir, ""},
      {"appimage folder missing", 0, "", "", "/nonexistent/x.AppImage", home.c_str(), home, ""},
      {"home", 0, "", "", nullptr, home.c_str(), home, ""},
      {"home missing", 0, "", "", nullptr, "/nonexistent-home", cwd, ""},
      {"nothing", 0, "", "", nullptr, nullptr, cwd, ""},
  };
  auto model = std::make_unique<LauncherModel>();
  for (const Case &c : cases) {
    EnvVar a("OVRANE_APPIMAGE_PATH", c.appimage), h("HOME", c.home);
    snprintf(model->rom_path, sizeof model->rom_path, "%s", c.rom.c_str());
    open_builtin_picker(model.get(), Request(c.kind, c.start));
    EXPECT_TRUE(g_picker.open) << c.what;
    EXPECT_TRUE(g_picker.focus_name) << c.what;
    EXPECT_EQ(std::string(g_picker.directory), c.want_dir) << c.what;
    EXPECT_EQ(std::string(g_picker.selection), c.want_sel) << c.what;
  }
  // A null model is allowed.
  EnvVar h("HOME", home.c_str());
  open_builtin_picker(nullptr, Request(0, ""));
  EXPECT_EQ(std::string(g_picker.directory), home);
}

TEST_F(Browser, TitlesByKindAndCut) {
  struct Case {
    int kind;
    std::string title, want;
  } cases[] = {
      {0, "", "Select file"},   {1, "", "Save file"},     {2, "", "Select folder"},
      {3, "", "Select file"},   {2, "Mods", "Mods"},      {0, std::string(200, 't'), std::string(95, 't')},
  };
  for (const Case &c : cases) {
    PickRequest r = Request(c.kind, tmp_.path());
    r.title = c.title;
    r.embedded = c.kind == 2;
    open_builtin_picker(nullptr, std::move(r));
    EXPECT_EQ(std::string(g_picker.title), c.want) << c.kind;
    EXPECT_EQ(g_picker.embedded, c.kind == 2);
  }
}

TEST_F(Browser, FilterMatchesNamePartOnly) {
  struct Case {
    std::vector<std::string> patterns;
    const char *path;
    bool want;
  } cases[] = {
      {{}, "/x/anything", true},
      {{"*.sfc"}, "/x/GAME.SFC", true},
      {{"*.SFC"}, "/x/game.sfc", true},
      {{"*.sfc"}, "/x/game.smc", false},
      {{"*.sfc"}, "/x.sfc/readme", false},
      {{"*.tar.gz"}, "/x/a.TAR.GZ", true},
      {{"*.*"}, "/x/noext", true},
      {{"*"}, "/x/noext", true},
      {{""}, "/x/noext", true},
      {{"readme"}, "/x/README", true},
      {{"readme"}, "/x/readme.txt", false},
      {{"*.smc", "*.sfc"}, "/x/b.sfc", true},
  };
  for (const Case &c : cases) {
    g_picker.patterns = c.patterns;
    EXPECT_EQ(builtin_picker_matches(c.path), c.want) << c.path << " " << (c.patterns.empty() ? "" : c.patterns[0]);
  }
}

TEST_F(Browser, ListingOrderFilterAndBadEntries) {
  std::string d = Dir("list");
  Dir("list/Z");
  Dir("list/a");
  File("list/b.SFC");
  File("list/A.sfc");
  File("list/c.txt");
  File("list/\xff.sfc");  // not UTF-8
  symlink("Z", (d + "/zlink").c_str());
  symlink("nowhere", (d + "/broken.sfc").c_str());
  symlink("loop.sfc", (d + "/loop.sfc").c_str());
  g_picker.patterns = {"*.sfc"};
  std::vector<PickerEntry> rows;
  ASSERT_TRUE(builtin_picker_list(d.c_str(), 0, &rows));
  std::vector<std::string> got;
  for (auto &r : rows) got.push_back(std::string(r.is_folder ? "D " : "F ") + r.path.substr(d.size() + 1));
  EXPECT_EQ(got, (std::vector<std::string>{"D a", "D Z", "D zlink", "F A.sfc", "F b.SFC", "F \xff.sfc"}));
  ASSERT_TRUE(builtin_picker_list(d.c_str(), 2, &rows));
  EXPECT_EQ(rows.size(), 3u);  // folders only
  g_picker.patterns.clear();
  ASSERT_TRUE(builtin_picker_list((d + "/").c_str(), 0, &rows));
  EXPECT_EQ(rows.size(), 7u);  // the broken link and the loop are skipped
  EXPECT_EQ(rows[0].path, d + "/a");  // no doubled separator
  EXPECT_FALSE(builtin_picker_list((d + "/c.txt").c_str(), 0, &rows));
  EXPECT_TRUE(rows.empty());
  EXPECT_FALSE(builtin_picker_list("", 0, &rows));
}

TEST_F(Browser, RowsShowLabelsAndClicksSetFolderOrSelection) {
  std::string d = Dir("rows");
  Dir("rows/Z");
  std::string a = File("rows/A.sfc"), bad = File("rows/\xff.sfc");
  File("rows/b.SFC");
  Done done;
  open_builtin_picker(nullptr, Request(0, d, {"*.sfc"}, done.Fn()));
  Ui ui;
  ui.Frames(2);
  ASSERT_NE(ui.List(), nullptr);
  // The name that is not UTF-8 shows a replacement character (the test
  // font's fallback "?") and is kept by its real bytes.
  EXPECT_EQ(ui.ListText(), "[Folder]ZA.sfcb.SFC?.sfc");
  strcpy(g_picker.error, "stale");
  ui.Click(ui.Row(3));
  EXPECT_EQ(std::string(g_picker.selection), bad);
  EXPECT_STREQ(g_picker.error, "");
  ui.Click(ui.Confirm());
  EXPECT_EQ(done.paths, (std::vector<std::string>{bad}));
  EXPECT_FALSE(g_picker.open);

  open_builtin_picker(nullptr, Request(0, a, {"*.sfc"}, done.Fn()));
  EXPECT_EQ(std::string(g_picker.selection), a);
  ui.Frames(2);
  strcpy(g_picker.error, "stale");
  ui.Click(ui.Row(0));  // the folder
  EXPECT_EQ(std::string(g_picker.directory), d + "/Z");
  EXPECT_STREQ(g_picker.selection, "");
  EXPECT_STREQ(g_picker.error, "");
  EXPECT_TRUE(g_picker.open);
  EXPECT_EQ(done.calls, 1);  // no double-click or other action
}

TEST_F(Browser, FolderFieldUpHomeAndMessagePrecedence) {
  std::string d = Dir("f"), sub = Dir("f/sub");
  EnvVar h("HOME", d.c_str());
  open_builtin_picker(nullptr, Request(2, sub));
  Ui ui;
  ui.Frames(2);
  // A missing folder typed and entered: its message stays, the list is empty.
  g_picker.directory[0] = 0;
  ui.Click(ui.FolderField());
  ui.Type(d + "/missing");
  ui.Press(kKeyEnter);
  EXPECT_EQ(std::string(g_picker.directory), d + "/missing");
  EXPECT_STREQ(g_picker.error, "That folder does not exist or cannot be opened.");
  ui.Frames(2);
  EXPECT_STREQ(g_picker.error, "That folder does not exist or cannot be opened.");
  EXPECT_EQ(ui.List()->DC.CursorMaxPos.y, ui.List()->DC.CursorStartPos.y);  // no rows drawn
  // Home clears it; Enter on an existing folder clears a message too.
  ui.Click(ui.Home());
  EXPECT_EQ(std::string(g_picker.directory), d);
  EXPECT_STREQ(g_picker.error, "");
  strcpy(g_picker.error, "stale");
  ui.Click(ui.FolderField());
  ui.Press(kKeyEnter);
  EXPECT_STREQ(g_picker.error, "");
  // A folder that vanishes between frames.
  ui.Click(ui.Row(0));
  ASSERT_EQ(std::string(g_picker.directory), sub);
  rmdir(sub.c_str());
  ui.Frame();
  EXPECT_STREQ(g_picker.error, "Unable to open this folder.");
  ui.Click(ui.Confirm());
  EXPECT_STREQ(g_picker.error, "Open an existing folder first.");
  EXPECT_TRUE(g_picker.open);
  // Up walks to the parent; at the root it stays, still clearing the line.
  ui.Click(ui.Up());
  EXPECT_EQ(std::string(g_picker.directory), d);
  EXPECT_STREQ(g_picker.error, "");
  strcpy(g_picker.directory, "/");
  strcpy(g_picker.error, "stale");
  ui.Frame();
  ui.Click(ui.Up());
  EXPECT_STREQ(g_picker.directory, "/");
  EXPECT_STREQ(g_picker.error, "");
  // Without HOME, Home does nothing.
  {
    EnvVar none("HOME", nullptr);
    strcpy(g_picker.error, "stale");
    ui.Click(ui.Home());
    EXPECT_STREQ(g_picker.directory, "/");
    EXPECT_STREQ(g_picker.error, "stale");
  }
}

TEST_F(Browser, OpenConfirmErrorsAndTypedRelativeName) {
  std::string d = Dir("open"), other = Dir("other");
  std::string game = File("open/game.sfc");
  File("open/notes.txt");
  File("other/elsewhere.sfc");
  Done done;
  PickRequest r = Request(0, d, {"*.sfc"}, done.Fn());
  r.description = "SNES ROMs";
  open_builtin_picker(nullptr, std::move(r));
  Ui ui;
  ui.Frames(2);
  struct Case {
    const char *typed;
    const char *error;
  } cases[] = {
      {"", "Select an existing file matching: SNES ROMs"},
      {"notes.txt", "Select an existing file matching: SNES ROMs"},
      {"missing.sfc", "Select an existing file matching: SNES ROMs"},
      // The same name in the working directory must not be taken.
      {"elsewhere.sfc", "Select an existing file matching: SNES ROMs"},
  };
  InDir in(other);
  for (const Case &c : cases) {
    snprintf(g_picker.selection, sizeof g_picker.selection, "%s", c.typed);
    ui.Frame();
    ui.Click(ui.Confirm());
    EXPECT_STREQ(g_picker.error, c.error) << c.typed;
    EXPECT_EQ(done.calls, 0) << c.typed;
  }
  // Typed through the name field, which has focus from the start.
  g_picker.selection[0] = 0;
  g_picker.focus_name = true;
  ui.Frames(2);
  ui.Type("game.sfc");
  EXPECT_STREQ(g_picker.selection, "game.sfc");
  ui.Click(ui.Confirm());
  EXPECT_EQ(done.paths, (std::vector<std::string>{game}));
  EXPECT_FALSE(g_picker.open);
  // Without a description the error has the general wording.
  open_builtin_picker(nullptr, Request(0, d, {"*.sfc"}, done.Fn()));
  ui.Frames(2);
  ui.Click(ui.Confirm());
  EXPECT_STREQ(g_picker.error, "Select an existing file of the right type.");
}

TEST_F(Browser, SaveNeedsTwoPressesOverAnExistingFile) {
  std::string d = Dir("save");
  std::string existing = File("save/slot.srm");
  Done done;
  open_builtin_picker(nullptr, Request(1, d, {"*.srm"}, done.Fn()));
  Ui ui;
  ui.Frames(2);
  ImGuiWindow *body = ui.Body();
  struct Case {
    std::string typed;
    const char *error;
  } cases[] = {
      {"", "Type a file name to save as."},
      {"dir/", "Type a file name to save as."},
      {"nodir/new.srm", "That folder does not exist."},
      {"/nonexistent-folder/new.srm", "That folder does not exist."},
  };
  for (const Case &c : cases) {
    snprintf(g_picker.selection, sizeof g_picker.selection, "%s", c.typed.c_str());
    ui.Frame();
    ui.Click(ui.Confirm());
    EXPECT_STREQ(g_picker.error, c.error) << c.typed;
  }
  EXPECT_TRUE(ui.Hovers(ui.Confirm(), body, "Save here"));
  strcpy(g_picker.selection, "slot.srm");
  ui.Frame();
  ui.Click(ui.Confirm());
  EXPECT_TRUE(g_picker.overwrite_armed);
  EXPECT_STREQ(g_picker.error, "That file already exists. Press Overwrite to replace it.");
  EXPECT_EQ(done.calls, 0);
  EXPECT_TRUE(ui.Hovers(ui.Confirm(), body, "Overwrite"));
  // An edit in the name field disarms it.
  ui.Click(ui.NameField());
  ui.Press(kKeyBackspace);
  ui.Type("m");
  EXPECT_STREQ(g_picker.selection, "slot.srm");
  EXPECT_FALSE(g_picker.overwrite_armed);
  EXPECT_TRUE(ui.Hovers(ui.Confirm(), body, "Save here"));
  ui.Click(ui.Confirm());
  EXPECT_TRUE(g_picker.overwrite_armed);
  ui.Click(ui.Confirm());
  EXPECT_EQ(done.paths, (std::vector<std::string>{existing}));
  // A new name goes through at the first press.
  open_builtin_picker(nullptr, Request(1, d, {}, done.Fn()));
  strcpy(g_picker.selection, "fresh.srm");
  ui.Frames(2);
  ui.Click(ui.Confirm());
  EXPECT_EQ(done.paths.back(), d + "/fresh.srm");
}

// A save request's extension is given to a name typed without one before
// the browser looks for the file: the file asked about is the one saved.
TEST_F(Browser, ANameThatGainsTheExtensionIsAskedAboutAsSaved) {
  std::string d = Dir("ext");
  std::string existing = File("ext/mysave.mcs");
  Ui ui;
  struct Case {
    const char *typed;
    const char *want;   // on_done's path
    bool asked;         // the first press only arms the overwrite
  } cases[] = {
      {"mysave", "/mysave.mcs", true},      // gains the extension, and that file exists
      {"mysave.mcs", "/mysave.mcs", true},  // typed whole
      {"fresh", "/fresh.mcs", false},       // gains it, and nothing is there
      {"mysave.", "/mysave.", false},       // an empty extension is its own
      {".hidden", "/.hidden.mcs", false},   // a leading dot is no extension
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.typed);
    Done done;
    PickRequest r = Request(1, d, {"*.mcs"}, done.Fn());
    r.default_extension = "mcs";
    open_builtin_picker(nullptr, std::move(r));
    snprintf(g_picker.selection, sizeof g_picker.selection, "%s", c.typed);
    ui.Frames(2);
    ui.Click(ui.Confirm());
    if (c.asked) {
      EXPECT_EQ(done.calls, 0);
      EXPECT_TRUE(g_picker.overwrite_armed);
      EXPECT_STREQ(g_picker.error, c.typed == std::string("mysave")
                                       ? "mysave.mcs already exists. Press Overwrite to replace it."
                                       : "That file already exists. Press Overwrite to replace it.");
      ui.Click(ui.Confirm());
    }
    EXPECT_EQ(done.paths, (std::vector<std::string>{d + c.want}));
    g_picker = BuiltinPickerState();
  }
  // An open request keeps no extension to give.
  PickRequest open = Request(0, d);
  open.default_extension = "mcs";
  open_builtin_picker(nullptr, std::move(open));
  EXPECT_EQ(g_picker.default_extension, "");
}

// A folder given or typed relative to the working directory: its rows are
// full paths, and a clicked row is confirmed as it is (never joined onto
// the folder a second time), for an open and for a save over that file.
TEST_F(Browser, ClickedRowOfARelativeFolderIsTakenAsItIs) {
  std::string work = Dir("work"), roms = Dir("work/roms");
  std::string game = File("work/roms/game.sfc");
  Dir("work/elsewhere");
  InDir in(work);
  enum Start { kAbsolute, kRelative, kTyped };
  struct Case {
    const char *what;
    Start start;
    int kind;
  } cases[] = {
      {"absolute, open", kAbsolute, 0}, {"relative, open", kRelative, 0}, {"typed, open", kTyped, 0},
      {"absolute, save", kAbsolute, 1}, {"relative, save", kRelative, 1}, {"typed, save", kTyped, 1},
  };
  Ui ui;
  for (const Case &c : cases) {
    Done done;
    const std::string start = c.start == kAbsolute ? roms : c.start == kRelative ? "roms" : "elsewhere";
    open_builtin_picker(nullptr, Request(c.kind, start, {"*.sfc"}, done.Fn()));
    ui.Frames(2);
    if (c.start == kTyped) {
      g_picker.directory[0] = 0;
      ui.Click(ui.FolderField());
      ui.Type("roms");
      ui.Press(kKeyEnter);
      EXPECT_STREQ(g_picker.error, "") << c.what;
    }
    EXPECT_EQ(std::string(g_picker.directory), roms) << c.what;  // shown as the full path
    ui.Click(ui.Row(0));
    EXPECT_EQ(std::string(g_picker.selection), game) << c.what;
    ui.Click(ui.Confirm());
    if (c.kind == 1) {
      EXPECT_STREQ(g_picker.error, "That file already exists. Press Overwrite to replace it.") << c.what;
      ui.Click(ui.Confirm());
    }
    EXPECT_EQ(done.paths, (std::vector<std::string>{game})) << c.what << ": " << g_picker.error;
    g_picker = BuiltinPickerState();
  }
  // A relative start file is preselected by its full path.
  open_builtin_picker(nullptr, Request(0, "roms/game.sfc", {"*.sfc"}));
  EXPECT_EQ(std::string(g_picker.selection), game);
  EXPECT_EQ(std::string(g_picker.directory), roms);
}

// Names the UI library would read as identity markers ("##", "###") are
// shown whole, and each row is its own: a click picks that row's file.
TEST_F(Browser, NamesWithIdMarkersShowWholeAndEachRowIsItsOwn) {
  std::string d = Dir("marks");
  std::string a = File("marks/a###x.sfc"), b = File("marks/b###x.sfc"), g = File("marks/Game ## A.sfc");
  std::string folder = Dir("marks/z##y");
  open_builtin_picker(nullptr, Request(0, d, {"*.sfc"}));
  Ui ui;
  ui.Frames(2);
  EXPECT_EQ(ui.ListText(), "[Folder]z##ya###x.sfcb###x.sfcGame##A.sfc");
  const std::string rows[] = {a, b, g};
  for (int k = 0; k < 3; k++) {
    ui.Click(ui.Row(k + 1));
    EXPECT_EQ(std::string(g_picker.selection), rows[k]) << k;
  }
  ui.Click(ui.Row(0));
  EXPECT_EQ(std::string(g_picker.directory), folder);
}

TEST_F(Browser, CancelCallsOnceAndChainedRequestFindsFreshState) {
  std::string d = Dir("c");
  Done first, second;
  open_builtin_picker(nullptr, Request(0, d, {}, [&](const char *p) {
                        first.Fn()(p);
                        open_builtin_picker(nullptr, Request(2, d, {}, second.Fn()));
                      }));
  Ui ui;
  ui.Frames(2);
  strcpy(g_picker.error, "stale");
  ui.Click(ui.Cancel());
  EXPECT_EQ(first.paths, (std::vector<std::string>{"(null)"}));
  ASSERT_TRUE(g_picker.open);
  EXPECT_EQ(g_picker.kind, 2);
  EXPECT_STREQ(g_picker.title, "Select folder");
  EXPECT_STREQ(g_picker.error, "");
  ui.Frames(2);
  ui.Click(ui.Confirm());
  EXPECT_EQ(second.paths, (std::vector<std::string>{d}));
  EXPECT_EQ(first.calls, 1);
  EXPECT_FALSE(g_picker.open);
}

TEST_F(Browser, PathsTooLongForTheFieldsAreRefused) {
  std::string deep = tmp_.path();
  while (deep.size() < 800) {
    deep += "/" + std::string(200, 'd');
    mkdir(deep.c_str(), 0755);
  }
  std::string name = std::string(240, 'n') + ".sfc";
  std::string file = deep + "/" + name;
  std::ofstream(file) << "x";
  ASSERT_GE(file.size(), size_t(kPickerPathSize));
  // Too long to preselect: the folder is listed with nothing chosen.
  open_builtin_picker(nullptr, Request(0, file));
  EXPECT_EQ(std::string(g_picker.directory), deep);
  EXPECT_STREQ(g_picker.selection, "");
  Ui ui;
  ui.Frames(2);
  ui.Click(ui.Row(0));
  EXPECT_STREQ(g_picker.selection, "");
  EXPECT_STREQ(g_picker.error, "That path is too long to be used.");
}

TEST_F(Browser, ModalPresentation) {
  std::string d = Dir("m");
  File("m/a.sfc");
  Done done;
  Ui ui;
  ui.modal = true;
  ui.Frames(2);
  EXPECT_EQ(ui.Body(), nullptr);  // nothing while closed
  PickRequest embedded = Request(0, d, {}, done.Fn());
  embedded.embedded = true;
  open_builtin_picker(nullptr, std::move(embedded));
  ui.Frames(2);
  EXPECT_EQ(ui.Body(), nullptr);  // the wizard draws an embedded request
  open_builtin_picker(nullptr, Request(0, d, {}, done.Fn()));
  ui.Frames(3);
  ImGuiWindow *w = ui.Body();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->Flags & ImGuiWindowFlags_Modal);
  EXPECT_TRUE(w->Flags & ImGuiWindowFlags_NoMove);
  EXPECT_TRUE(w->Flags & ImGuiWindowFlags_AlwaysAutoResize);
  EXPECT_EQ(w->Size.x, 720);
  EXPECT_NEAR(w->Pos.x + w->Size.x / 2, 640, 1);  // positions are whole pixels
  EXPECT_NEAR(w->Pos.y + w->Size.y / 2, 450, 1);
  ui.Click(ui.Row(0));
  ui.Click(ui.Confirm());
  EXPECT_EQ(done.paths, (std::vector<std::string>{d + "/a.sfc"}));
  ui.Frames(2);
  EXPECT_EQ(ui.Body(), nullptr);  // the popup closed with the pick
  // Reopened (by a chained prompt, say), the popup shows again.
  open_builtin_picker(nullptr, Request(2, d, {}, done.Fn()));
  ui.Frames(3);
  ASSERT_NE(ui.Body(), nullptr);
  ui.Click(ui.Cancel());
  EXPECT_EQ(done.paths.back(), "(null)");
  ui.Frames(2);
  EXPECT_EQ(ui.Body(), nullptr);
}

}  // namespace
