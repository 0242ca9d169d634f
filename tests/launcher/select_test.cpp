// Selection flows: subchannel picks, disc entries and sibling discs, start
// entries, the BIOS check/confirm/prepare flow with fake host callbacks,
// setup and build-tools decisions, and the PLAY handshake.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_identify.h"
#include "launcher/launcher_jobs.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_patch.h"
#include "launcher/launcher_select.h"
#include "scratch_folder.h"

namespace {

// Jobs the flows start: the worker is never run, only its start recorded.
std::vector<int> g_started_kinds;
// Returns 1 without calling the worker it is handed, so the flow goes on as if a thread had
// started. The kind is read from g_prep_job at that moment, which means a flow has to fill the job
// before it starts the thread.
int RecordStart(void *(*)(void *), void *) {
  g_started_kinds.push_back(g_prep_job.kind);
  return 1;
}
// The names are relative, so this must run after the scratch folder has become the working
// directory. Table tests call it for each row, or a path saved by one row could be read back when
// the next row's model is built. g_prep_job is not cleared, so its fields mean something only when
// g_started_kinds is not empty.
void ResetJobs() {
  g_started_kinds.clear();
  // The working folder and the executable's (ScratchFolder's "bin").
  for (const char *name : {"bios.cfg", "rom.cfg", "disc.cfg", "bin/bios.cfg", "bin/rom.cfg", "bin/disc.cfg"})
    std::remove(name);
}
// What the setup path file of the working folder holds ("" when none).
std::string Sidecar(const char *name) {
  std::vector<uint8_t> bytes;
  // A missing file and an empty one give the same "", which is enough for callers that search the
  // text for a path.
  if (!skvtest::ReadFileBytes(name, bytes)) return "";
  return std::string(bytes.begin(), bytes.end());
}

// A scratch working folder with no job started and no path files yet.
class Folder : public ScratchFolder {
 public:
  // The base constructor has already changed into the scratch folder when this body runs, so
  // ResetJobs removes files there and nowhere else.
  Folder() {
    launcher_jobs_set_thread_start(RecordStart);
    ResetJobs();
  }
  // Runs before the base destructor, so the recording start is taken out while the scratch folder
  // is still the working directory.
  ~Folder() { launcher_jobs_set_thread_start(nullptr); }
  // Hides the base's template, which needs an argument with data() and size(), so that a string
  // literal can be passed too. The default text serves tests that only need the file to exist.
  std::string put(const std::string &name, const std::string &text = "data") const {
    return ScratchFolder::put(name, text);
  }
};

// The last argument of init is the game file named at opening; null here means a test chooses its
// game later. Some callers pass a temporary descriptor such as BiosConsole(), so the model cannot
// rely on its address after init, and later changes go through m->desc.
std::unique_ptr<LauncherModel> Build(const OvraneLauncherCConfig &d, const OvraneLauncherCSettings *s = nullptr) {
  auto m = std::make_unique<LauncherModel>();
  launcher_model_init(m.get(), s, &d, nullptr);
  return m;
}

OvraneLauncherCConfig Psx() {
  // The empty braces zero every flag and callback, so a test offers just the features it sets
  // itself.
  OvraneLauncherCConfig d{};
  d.console_name = "PLAYSTATION";
  return d;
}

std::string g_sbi_out;
int g_sbi_answer;
// Ignores the paths it is given and answers from the two globals. The output path is written for a
// refusal too, while the notice is written only when the answer is 0.
int Sbi(const char *, const char *, char *out, int out_size, char *notice, int notice_size) {
  snprintf(out, static_cast<size_t>(out_size), "%s", g_sbi_out.c_str());
  if (!g_sbi_answer) snprintf(notice, static_cast<size_t>(notice_size), "SBI refused.");
  return g_sbi_answer;
}

TEST(LauncherSelect, SubchannelPicksNeverBecomeTheGameFile) {
  Folder f;
  const std::string cue = f.put("game.cue"), other = f.put("other.cue");
  OvraneLauncherCConfig d = Psx();
  auto m = Build(d);
  // No file of this name was made, so the refusal comes from the extension and the lack of a
  // chosen disc. The spellings .SBI, .Sbi and .sbi in this test all have to be recognised.
  launcher_model_set_rom(m.get(), f.path("game.SBI").c_str());
  EXPECT_FALSE(m->rom_selected);
  EXPECT_STREQ(m->setup_notice, "Select a supported disc first, then select its matching SBI file.");

  launcher_model_set_rom(m.get(), cue.c_str());
  EXPECT_STREQ(m->setup_notice, "");
  // The first model was built without a handler; the second one gets it, so the picks below go
  // through Sbi instead of ending at the built-in notice.
  d.sbi_attach = Sbi;
  auto h = Build(d);
  launcher_model_set_rom(h.get(), cue.c_str());
  g_sbi_answer = 0;
  launcher_model_set_rom(h.get(), f.path("game.Sbi").c_str());
  EXPECT_EQ(h->rom_path, cue);
  EXPECT_STREQ(h->setup_notice, "SBI refused.");
  // A handler answering with another subchannel file does not loop.
  g_sbi_answer = 1;
  g_sbi_out = f.path("again.sbi");
  launcher_model_set_rom(h.get(), f.path("game.sbi").c_str());
  EXPECT_EQ(h->rom_path, cue);
  // When the handler answers with an ordinary disc file, that file becomes the game. The
  // subchannel file itself never reaches rom_path.
  g_sbi_out = other;
  launcher_model_set_rom(h.get(), f.path("game.sbi").c_str());
  EXPECT_EQ(h->rom_path, other);
}

// Three rules are tried here in turn: the whole path without its extension, then a stem that a
// single entry has, and failing both, the picked path is stored in the current entry. Case is
// ignored throughout.
TEST(LauncherSelect, DiscEntriesFollowTheChosenFile) {
  Folder f;
  const std::string a = f.put("a/Game.cue"), b = f.put("b/game.cue"), c = f.put("c/Extra.cue");
  const OvraneLauncherCDisc discs[] = {{1, nullptr, a.c_str()}, {2, nullptr, b.c_str()}, {3, nullptr, c.c_str()}};
  OvraneLauncherCConfig d = Psx();
  d.discs = discs;
  d.disc_count = 3;
  auto m = Build(d);

  // The whole path names entry 1 even with another extension and case.
  std::string upper = b.substr(0, b.size() - 4) + ".BIN";
  // The stem cannot decide here, as a/Game and b/game are equal once case is ignored; only the
  // folder part leads to index 1. No .BIN file was made, so the match is on the name alone.
  launcher_model_set_rom(m.get(), upper.c_str());
  EXPECT_EQ(m->disc_selected, 1);
  // disc_selected is an index from 0, while settings.selected_disc holds the entry's own disc
  // number, so index 1 goes with 2.
  EXPECT_EQ(m->settings.selected_disc, 2);

  launcher_model_select_disc(m.get(), 2);
  EXPECT_EQ(m->rom_path, c);
  EXPECT_EQ(m->settings.selected_disc, 3);


  // A unique stem in another folder names its entry.
  const std::string moved = f.put("e/extra.cue");
  // Moves the selection away from entry 2 first; otherwise the stem match below would pass even if
  // it changed nothing.
  launcher_model_select_disc(m.get(), 0);
  launcher_model_set_rom(m.get(), moved.c_str());
  EXPECT_EQ(m->disc_selected, 2);
  // An entry found by its stem keeps its own path, c/Extra.cue, although the picked file lies in
  // folder e.
  EXPECT_EQ(launcher_model_disc_path(m.get(), 2), c);

  // Two entries share the stem "game": a third folder's game.cue selects
  // neither and becomes the current entry's own path.
  const std::string elsewhere = f.put("d/GAME.cue");
  // The current entry is still 2 from the step above, so the path lands there and replaces
  // c/Extra.cue, even though the stems differ.
  launcher_model_set_rom(m.get(), elsewhere.c_str());
  EXPECT_EQ(m->disc_selected, 2);
  EXPECT_EQ(launcher_model_disc_path(m.get(), 2), elsewhere);
}

// Sibling names come from disc 1's file with the disc number rewritten: "Saga (Disc 1) disc
// 12.cue" gives "Saga (Disc 2) disc 12.cue", which exists and fills entry index 1. The word and
// spacing before the number are kept, so only files named in the same style are found.
TEST(LauncherSelect, AutofillFindsSiblingDiscs) {
  Folder f;
  const std::string one = f.put("Saga (Disc 1) disc 12.cue");
  const std::string two = f.put("Saga (Disc 2) disc 12.cue");
  f.put("Saga (Disc 2) disc 22.cue");  // "disc 12" must stay as it is
  const std::string three = f.put("Saga (CD3) disc 12.cue");
  // f.path only builds the names and makes no files, so these entries start with paths that lead
  // nowhere and are open to being filled.
  const std::string m2 = f.path("missing2.cue"), m3 = f.path("missing3.cue"), m1b = f.path("missing1b.cue");
  const OvraneLauncherCDisc discs[] = {
      {1, nullptr, one.c_str()}, {2, nullptr, m2.c_str()}, {3, nullptr, m3.c_str()}, {1, nullptr, m1b.c_str()}};
  OvraneLauncherCConfig d = Psx();
  d.discs = discs;
  d.disc_count = 4;
  auto m = Build(d);
  // The result counts the entries filled: one of the three missing discs.
  EXPECT_EQ(launcher_model_autofill_sibling_discs(m.get()), 1);
  EXPECT_EQ(launcher_model_disc_path(m.get(), 1), two);
  // "Disc 1" does not become "CD3"; the "disc 12" word is blocked by its
  // second digit, so nothing else names disc 3; entry 4 shares disc 1.
  EXPECT_EQ(launcher_model_disc_path(m.get(), 2), f.path("missing3.cue"));
  EXPECT_EQ(launcher_model_disc_path(m.get(), 3), f.path("missing1b.cue"));
  (void)three;
}

TEST(LauncherSelect, StartEntries) {
  Folder f;
  const std::string a = f.put("d1.cue"), b = f.put("d2.cue");
  const OvraneLauncherCDisc discs[] = {{1, nullptr, a.c_str()}, {2, nullptr, b.c_str()}};
  OvraneLauncherCConfig d = Psx();
  d.discs = discs;
  d.disc_count = 2;
  auto m = Build(d);
  // -1 stands for no start entry. The descriptor offers none, so the test fills the model's table
  // by hand below.
  EXPECT_EQ(m->selected_start, -1);
  m->start_entry_count = 3;
  auto entry = [](int kind, int disc) {
    LauncherStartEntry e{};
    e.kind = kind;
    e.disc = disc;
    return e;
  };
  // The three entries differ in how they may be chosen: the first is tied to disc number 2, the
  // second has disc 0 and so no tie, and the third has a kind that selection does not accept.
  m->start_entries[0] = entry(1, 2);
  m->start_entries[1] = entry(2, 0);
  m->start_entries[2] = entry(7, 0);
  m->settings.record_replay = 1;
  launcher_model_select_start(m.get(), 0);
  EXPECT_EQ(m->selected_start, 0);
  // The entry's disc number 2 is looked up in the disc table and gives index 1, so choosing a
  // start entry also changes the disc. It turns replay recording off as well.
  EXPECT_EQ(m->disc_selected, 1);
  EXPECT_EQ(m->settings.record_replay, 0);
  // Choosing disc 1 drops a start entry tied to disc 2.
  launcher_model_select_disc(m.get(), 0);
  EXPECT_EQ(m->selected_start, -1);
  launcher_model_select_start(m.get(), 1);
  EXPECT_EQ(m->selected_start, 1);
  launcher_model_select_start(m.get(), 2);
  // A refused entry does not leave the earlier choice in place: the selection goes from 1 to -1.
  EXPECT_EQ(m->selected_start, -1);
}

// launcher_model_launch_due is meant to be polled once a frame and moves the launch on by itself.
// After a request the first call answers no, so the announcement can be drawn, the second answers
// yes, and later ones answer no until launcher_model_launch_finish allows a new request.
TEST(LauncherSelect, LaunchIsDueOncePerRequest) {
  auto m = Build(OvraneLauncherCConfig{});
  EXPECT_FALSE(launcher_model_launch_due(m.get()));
  launcher_model_launch_request(m.get());
  EXPECT_TRUE(launcher_model_launch_announced(m.get()));
  EXPECT_FALSE(launcher_model_launch_due(m.get()));  // the "Launching..." frame
  EXPECT_TRUE(launcher_model_launch_due(m.get()));
  EXPECT_FALSE(launcher_model_launch_due(m.get()));
  launcher_model_launch_request(m.get());  // ignored while launching
  // Phase 3 is the state after the launch was handed out. A second request must not take it back
  // to the announcement, or the game would be started twice.
  EXPECT_EQ(m->launch_phase, 3);
  launcher_model_launch_finish(m.get(), 0);
  EXPECT_FALSE(launcher_model_launch_announced(m.get()));
  // A pending action (quit) holds the launch back.
  launcher_model_launch_request(m.get());
  m->action = 2;
  EXPECT_FALSE(launcher_model_launch_due(m.get()));
  EXPECT_FALSE(launcher_model_launch_due(m.get()));
  m->action = 0;
  // Without the hold, the second call would have been the due one. The launch comes at the first
  // call after action is cleared, so the announcement frame was counted during the hold and the
  // request was not lost.
  EXPECT_TRUE(launcher_model_launch_due(m.get()));
}

// --- BIOS ------------------------------------------------------------------
struct BiosAnswer {
  // What the status callback returns. 0 means the check itself failed, which the launcher reports
  // differently from a finished check whose result says the BIOS is not usable.
  int ok;
  OvraneLauncherCBiosCheck result;
};
BiosAnswer g_builtin, g_file;
int g_bios_calls;
// An empty path asks about the built-in BIOS and any other path about a chosen file, so a test can
// give the two different answers. The counter lets a test prove that a request was dropped before
// any check was made.
int BiosStatus(void *, const char *bios, const char *, OvraneLauncherCBiosCheck *r) {
  ++g_bios_calls;
  const BiosAnswer &a = bios[0] ? g_file : g_builtin;
  *r = a.result;
  return a.ok;
}
// This and PrepareGenerate never run, because RecordStart calls no worker. Their presence in the
// descriptor is what makes the launcher offer the matching job.
int BiosPrepare(const char *, char *, int, OvraneLauncherCProgressFn *, void *) { return 1; }
int PrepareGenerate(const char *, char *, int, char *, int, OvraneLauncherCProgressFn *, void *) { return 1; }
int g_tools_ready;
int ToolsReady(void *) { return g_tools_ready; }

// The two flags combine: usable without needs means ready now, usable with needs means it has to
// be prepared first, and not usable means refused. With an empty message the launcher supplies its
// own text.
OvraneLauncherCBiosCheck Check(int usable, int needs, const char *message = "") {
  OvraneLauncherCBiosCheck r{};
  r.usable = usable;
  r.needs_prepare = needs;
  snprintf(r.message, sizeof r.message, "%s", message);
  return r;
}

OvraneLauncherCConfig BiosConsole() {
  OvraneLauncherCConfig d = Psx();
  // This flag is what makes the console one with a BIOS; a status callback without it is never
  // called, as the end of BiosStatusRefresh checks.
  d.bios_offered = 1;
  d.bios_status = BiosStatus;
  return d;
}

TEST(LauncherSelect, BiosStatusRefresh) {
  Folder f;
  const std::string bios = f.put("scph.bin");
  struct Case {
    const char *name;
    bool callback;
    BiosAnswer builtin, file;
    std::string path;
    int ok;
    const char *text;
  } cases[] = {
      {"no callbacks, no BIOS", false, {}, {}, "", 1, "Using OpenBIOS."},
      {"no callbacks, missing file", false, {}, {}, f.path("none.bin"), 0, "BIOS file not found."},
      {"no callbacks, file opens", false, {}, {}, bios, 1, ""},
      {"built-in check fails", true, {0, {}}, {}, "", 0, "BIOS verification failed."},
      {"built-in usable", true, {1, Check(1, 0)}, {}, "", 1, "Using OpenBIOS."},
      {"built-in with its message", true, {1, Check(0, 0, "No BIOS inside.")}, {}, "", 0, "No BIOS inside."},
      {"chosen file checked", true, {1, Check(1, 0)}, {1, Check(1, 1, "Needs compiling.")}, bios, 1,
       "Needs compiling."},
      {"chosen file check fails", true, {1, Check(1, 0)}, {0, {}}, bios, 0, "BIOS verification failed."},
  };
  for (const Case &c : cases) {
    OvraneLauncherCConfig d = BiosConsole();
    if (!c.callback) d.bios_status = nullptr;
    // The answers have to be in place before Build, because the model checks its BIOS while it is
    // constructed.
    g_builtin = c.builtin;
    g_file = c.file;
    OvraneLauncherCSettings s{};
    snprintf(s.bios_path, sizeof s.bios_path, "%s", c.path.c_str());
    auto m = Build(d, &s);
    // bios_ok follows usable alone: the row with Check(1, 1) gives 1 although the file still needs
    // preparing. Without a callback, it is enough that the chosen file opens.
    EXPECT_EQ(m->bios_ok, c.ok) << c.name;
    EXPECT_STREQ(m->bios_status_text, c.text) << c.name;
  }
  // Not a BIOS console: always ready, never asked.
  g_bios_calls = 0;
  OvraneLauncherCConfig plain = Psx();
  plain.bios_status = BiosStatus;
  auto m = Build(plain);
  EXPECT_TRUE(launcher_model_bios_ready(m.get()));
  EXPECT_EQ(g_bios_calls, 0);
}

TEST(LauncherSelect, RequestingABios) {
  Folder f;
  const std::string current = f.put("current.bin"), next = f.put("next.bin");
  struct Case {
    const char *name;
    BiosAnswer file;
    bool wizard;
    std::string bios_after;
    int confirm;
    int restore;
    int unusable;
    const char *text;
  } cases[] = {
      {"unusable", {1, Check(0, 0)}, false, current, 0, 0, 1, "That file is not a usable BIOS."},
      {"unusable with a reason", {1, Check(0, 0, "Bad dump.")}, false, current, 0, 0, 1, "Bad dump."},
      {"usable", {1, Check(1, 0, "Fine.")}, false, next, 0, 0, 0, "Fine."},
      {"needs preparing", {1, Check(1, 1)}, false, current, 1, 0, 0,
       "This retail BIOS is not compiled into the current build. Generate & rebuild to add it (or Use OpenBIOS)."},
      {"check fails", {0, {}}, false, current, 1, 0, 0, "BIOS verification failed."},
      {"needs preparing inside the wizard", {1, Check(1, 1)}, true, next, 0, 1, 0,
       "This retail BIOS is not compiled into the current build. Generate & rebuild to add it (or Use OpenBIOS)."},
  };
  for (const Case &c : cases) {
    ResetJobs();
    // Construction checks the current BIOS too, so it gets a ready answer first. The row's own
    // answer is put in just before the request, which keeps the outcome down to the switch alone.
    g_builtin = {1, Check(1, 0)};
    g_file = {1, Check(1, 0)};
    OvraneLauncherCSettings s{};
    snprintf(s.bios_path, sizeof s.bios_path, "%s", current.c_str());
    auto m = Build(BiosConsole(), &s);
    m->setup_wizard_open = c.wizard;
    g_file = c.file;
    launcher_model_request_bios_path(m.get(), next.c_str());
    // A ready BIOS replaces the current one at once, and an unusable one leaves it alone. One that
    // needs preparing, or whose check failed, waits as a candidate behind the confirmation. Inside
    // the wizard there is no confirmation: the switch is made straight away and the previous path
    // is kept for a restore.
    EXPECT_EQ(m->settings.bios_path, c.bios_after) << c.name;
    EXPECT_EQ(m->bios_switch_confirm_open, c.confirm) << c.name;
    EXPECT_EQ(m->bios_restore_pending, c.restore) << c.name;
    EXPECT_EQ(m->bios_unusable_notice, c.unusable) << c.name;
    EXPECT_STREQ(m->bios_status_text, c.text) << c.name;
    if (c.restore) EXPECT_EQ(m->bios_previous_path, current) << c.name;
    if (c.confirm) EXPECT_EQ(m->bios_candidate_path, next) << c.name;
    // bios.cfg is written only when the switch is final. In the wizard row the settings already
    // hold the new path, but the file must not, since a restore is still pending.
    EXPECT_EQ(Sidecar("bios.cfg").find(next) != std::string::npos, c.bios_after == next && !c.restore) << c.name;
  }

  // The current BIOS again is no change; a relative name is made absolute.
  g_builtin = g_file = {1, Check(1, 0)};
  OvraneLauncherCSettings s{};
  snprintf(s.bios_path, sizeof s.bios_path, "%s", current.c_str());
  auto m = Build(BiosConsole(), &s);
  // Build has already asked for a status, so the counter is zeroed after it; 0 then shows that the
  // repeated path was dropped before any check.
  g_bios_calls = 0;
  launcher_model_request_bios_path(m.get(), current.c_str());
  EXPECT_EQ(g_bios_calls, 0);
  // The scratch folder is the working directory, so "next.bin" becomes the same absolute path as
  // next.
  launcher_model_request_bios_path(m.get(), "next.bin");
  EXPECT_EQ(m->settings.bios_path, next);
  launcher_model_request_bios_path(m.get(), "");
  EXPECT_STREQ(m->settings.bios_path, "");
  g_bios_calls = 0;
  launcher_model_request_bios_path(m.get(), "");  // none chosen: ignored
  EXPECT_EQ(g_bios_calls, 0);
}

// Accepting the confirmation tries the ways to prepare a BIOS in order. The BIOS's own prepare job
// comes before the game's, as the row offering both starts kind 5. Missing tools stop the game's
// job: the new BIOS is kept with the wizard open on page 0 if generating is required, and
// otherwise the old one comes back. With no way to prepare anything, the old one also comes back.
TEST(LauncherSelect, ContinuingWithANewBios) {
  Folder f;
  const std::string current = f.put("current.bin"), next = f.put("next.bin"), game = f.put("game.cue");
  struct Case {
    const char *name;
    bool wizard_offered, bios_prepare, prepare, toolchain_step, tools_ready, generate_required;
    int job_kind;  // -1 none
    const char *bios_after;  // "next" or "current"
    int wizard_open, page;
  } cases[] = {
      {"no wizard: the switch is undone", false, false, false, false, false, false, -1, "current", 0, 0},
      {"BIOS prepare job", true, true, true, false, false, false, 5, "next", 0, 0},
      {"tools missing, generating required", true, false, true, true, false, true, -1, "next", 1, 0},
      {"tools missing, restore", true, false, true, true, false, false, -1, "current", 0, 0},
      {"game prepare job", true, false, true, true, true, false, 0, "next", 0, 0},
      {"nothing to run: wizard on its BIOS page", true, false, false, false, false, false, -1, "current", 1, 1},
  };
  for (const Case &c : cases) {
    ResetJobs();
    OvraneLauncherCConfig d = BiosConsole();
    d.setup_wizard_offered = c.wizard_offered;
    if (c.bios_prepare) d.bios_prepare = BiosPrepare;
    if (c.prepare) d.prepare_generate = PrepareGenerate;
    d.toolchain_step_offered = c.toolchain_step;
    d.toolchain_is_ready = ToolsReady;
    d.generate_required = c.generate_required;
    g_tools_ready = c.tools_ready;
    g_builtin = g_file = {1, Check(1, 0)};
    OvraneLauncherCSettings s{};
    snprintf(s.bios_path, sizeof s.bios_path, "%s", current.c_str());
    auto m = Build(d, &s);
    // The game's prepare job needs a disc; without one the blocker is "Select a disc image first",
    // as BiosQueriesAndRegenBlocker checks.
    launcher_model_set_rom(m.get(), game.c_str());
    // The cached flag is cleared in every row, so what g_tools_ready answers is the only
    // difference between "tools missing, restore" and "game prepare job".
    m->toolchain_ready = 0;
    m->setup_wizard_open = 0;  // construction opened it (no ROM then): the switch starts outside it
    // Set after Build, so the current BIOS counted as ready at construction and the confirmation
    // opens for the new one.
    g_file = {1, Check(1, 1)};
    launcher_model_request_bios_path(m.get(), next.c_str());
    ASSERT_EQ(m->bios_switch_confirm_open, 1) << c.name;
    launcher_model_bios_confirm_accept(m.get());
    EXPECT_EQ(m->bios_switch_confirm_open, 0) << c.name;
    // -1 marks that nothing was started; 0 could not, since it is the kind of the game's prepare
    // job.
    EXPECT_EQ(g_started_kinds.empty() ? -1 : g_started_kinds[0], c.job_kind) << c.name;
    EXPECT_EQ(m->settings.bios_path, std::string(c.bios_after) == "next" ? next : current) << c.name;
    EXPECT_EQ(m->setup_wizard_open, c.wizard_open) << c.name;
    if (c.wizard_open) EXPECT_EQ(m->setup_page, c.page) << c.name;
    EXPECT_EQ(m->bios_regen_flow, 0) << c.name;
  }
}

TEST(LauncherSelect, BiosConfirmCancelAndPlayPrompt) {
  Folder f;
  const std::string next = f.put("next.bin");
  g_builtin = {1, Check(1, 0)};
  g_file = {1, Check(1, 1)};
  auto m = Build(BiosConsole());
  launcher_model_request_bios_path(m.get(), next.c_str());
  // Set by hand to act as a switch begun from the regenerate flow. Cancelling then leads back to
  // the wizard and clears the flag, besides dropping the candidate.
  m->bios_regen_flow = 1;
  launcher_model_bios_confirm_cancel(m.get());
  EXPECT_EQ(m->bios_switch_confirm_open, 0);
  EXPECT_STREQ(m->bios_candidate_path, "");
  EXPECT_EQ(m->setup_wizard_open, 1);
  EXPECT_EQ(m->bios_regen_flow, 0);

  launcher_model_bios_play_prompt(m.get());
  EXPECT_EQ(m->bios_play_prompt_open, 1);
  launcher_model_bios_play_cancel(m.get());
  EXPECT_EQ(m->bios_play_prompt_open, 0);
  // Writes the path directly, without the check and confirmation a request would bring, so that
  // choosing OpenBIOS has a path to clear.
  snprintf(m->settings.bios_path, sizeof m->settings.bios_path, "%s", next.c_str());
  launcher_model_bios_play_prompt(m.get());
  launcher_model_bios_play_use_openbios(m.get());
  EXPECT_EQ(m->bios_play_prompt_open, 0);
  EXPECT_STREQ(m->settings.bios_path, "");
}

// The blocker text names one obstacle at a time, and the test clears them in turn: no prepare
// callback, no disc, a running job, a refused disc. A null result means that nothing stands in the
// way.
TEST(LauncherSelect, BiosQueriesAndRegenBlocker) {
  Folder f;
  const std::string bios = f.put("b.bin"), game = f.put("g.cue");
  g_builtin = {1, Check(1, 0)};
  g_file = {1, Check(1, 1)};
  OvraneLauncherCConfig d = BiosConsole();
  d.setup_wizard_offered = 1;
  OvraneLauncherCSettings s{};
  snprintf(s.bios_path, sizeof s.bios_path, "%s", bios.c_str());
  auto m = Build(d, &s);
  EXPECT_TRUE(launcher_model_setup_needs_bios_regen(m.get()));
  EXPECT_STREQ(launcher_model_setup_bios_regen_blocker(m.get()), "Generate is unavailable (project/SDK not found)");
  m->desc.prepare_generate = PrepareGenerate;
  EXPECT_STREQ(launcher_model_setup_bios_regen_blocker(m.get()), "Select a disc image first");
  EXPECT_FALSE(launcher_model_bios_blocks_play(m.get()));  // no game yet
  launcher_model_set_rom(m.get(), game.c_str());
  // With a game chosen, a BIOS that still needs preparing holds PLAY back. A running job lifts
  // this particular block, as the check with setup_busy below shows.
  EXPECT_TRUE(launcher_model_bios_blocks_play(m.get()));
  EXPECT_EQ(launcher_model_setup_bios_regen_blocker(m.get()), nullptr);
  EXPECT_TRUE(launcher_model_can_start_bios_regen(m.get()));
  m->setup_busy = 1;
  EXPECT_STREQ(launcher_model_setup_bios_regen_blocker(m.get()), "Wait for the current job to finish");
  EXPECT_FALSE(launcher_model_bios_blocks_play(m.get()));
  m->setup_busy = 0;
  m->disc_status = 3;
  EXPECT_STREQ(launcher_model_setup_bios_regen_blocker(m.get()), "Disc image not accepted");
  m->desc.bios_prepare = BiosPrepare;
  // disc_status is still 3 here: a separate BIOS prepare job does not depend on the disc, so the
  // refused image no longer counts.
  EXPECT_EQ(launcher_model_setup_bios_regen_blocker(m.get()), nullptr);
  EXPECT_TRUE(launcher_model_bios_prepare_available(m.get()));
  EXPECT_STREQ(launcher_model_bios_prepare_title(m.get()), "Prepare this BIOS");
  EXPECT_STREQ(launcher_model_bios_prepare_button(m.get()), "Prepare BIOS");
  // The text is read at each call, so a host's own title takes effect without building the model
  // again.
  m->desc.bios_prepare_texts[0] = "Compile";
  EXPECT_STREQ(launcher_model_bios_prepare_title(m.get()), "Compile");
  EXPECT_TRUE(launcher_model_bios_applies(m.get()));
  EXPECT_TRUE(launcher_model_bundled_bios_offered(m.get()));
}

TEST(LauncherSelect, BuildToolsAndFinishingSetup) {
  Folder f;
  const std::string game = f.put("g.cue");
  // Has no capture, so it converts to the plain function pointer the descriptor takes.
  auto ensure = [](int, const char *, char *, int, OvraneLauncherCProgressFn *, void *) { return 1; };
  struct Case {
    const char *name;
    bool step, ensure, ready, update, auto_download, zip;
    int started;
    const char *notice;
    const char *status;
    int page;
  } cases[] = {
      {"step not offered", false, true, false, false, false, false, 0, "", "", 1},
      {"tools ready", true, true, true, false, false, false, 0, "", "Using existing portable toolchain.", 1},
      {"no installer", true, false, false, false, true, false, 0, "Toolchain install is not available in this build.",
       "", 0},
      {"no download, no zip", true, true, false, false, false, false, 0,
       "Select a cmake-clang-v1 toolchain zip, or enable automatic download.", "", 0},
      {"update pending", true, true, true, true, true, false, 1, "", "Downloading toolchain update…", 0},
      {"zip chosen", true, true, false, false, false, true, 1, "", "Installing toolchain from zip…", 0},
  };
  for (const Case &c : cases) {
    ResetJobs();
    OvraneLauncherCConfig d = Psx();
    d.setup_wizard_offered = 1;
    d.toolchain_step_offered = c.step;
    if (c.ensure) d.ensure_toolchain = ensure;
    auto m = Build(d);
    // These fields are set after Build, so they replace whatever construction found out about the
    // tools.
    m->toolchain_ready = c.ready;
    m->toolchain_update = c.update;
    m->toolchain_auto_download = c.auto_download;
    // No tc.zip exists in the folder. A path being set is enough to start the job, since reading
    // the zip would be the worker's task.
    if (c.zip) snprintf(m->toolchain_zip_path, sizeof m->toolchain_zip_path, "tc.zip");
    m->setup_page = 0;
    EXPECT_EQ(launcher_model_start_ensure_toolchain(m.get()), c.started) << c.name;
    EXPECT_EQ(int(g_started_kinds.size()), c.started) << c.name;
    EXPECT_STREQ(m->setup_notice, c.notice) << c.name;
    EXPECT_STREQ(m->job_status, c.status) << c.name;
    // The page moves from 0 to 1 only when there is nothing to install: the step is not offered,
    // or the tools are ready with no update waiting. A started job stays on page 0, as does a
    // refusal with its notice.
    EXPECT_EQ(m->setup_page, c.page) << c.name;
  }

  // Skipping an update keeps the tools and moves on.
  OvraneLauncherCConfig d = Psx();
  d.setup_wizard_offered = d.toolchain_step_offered = 1;
  auto m = Build(d);
  m->toolchain_ready = m->toolchain_update = 1;
  // Ready tools with an update waiting do not let the step pass by themselves; the update has to
  // be installed or skipped.
  EXPECT_FALSE(launcher_model_can_advance_toolchain(m.get()));
  launcher_model_skip_toolchain_update(m.get());
  EXPECT_TRUE(launcher_model_can_advance_toolchain(m.get()));
  EXPECT_EQ(m->setup_page, 1);

  // Finishing needs a verified disc.
  m->setup_wizard_open = 1;
  launcher_model_finish_setup(m.get());
  EXPECT_EQ(m->setup_wizard_open, 1);
  launcher_model_set_rom(m.get(), game.c_str());  // placeholder identity: verified
  EXPECT_TRUE(launcher_model_can_finish_setup(m.get()));
  launcher_model_finish_setup(m.get());
  EXPECT_EQ(m->setup_wizard_open, 0);
  // This is the file a later start reads the remembered game from, so finishing setup has to leave
  // the chosen path in it.
  EXPECT_NE(Sidecar("rom.cfg").find(game), std::string::npos);
}

TEST(LauncherSelect, GatesAndFmvConfirmations) {
  Folder f;
  const std::string game = f.put("g.cue");
  auto job = [](const char *, char *, int, char *, int, OvraneLauncherCProgressFn *, void *) { return 1; };
  OvraneLauncherCConfig d = Psx();
  d.fmv_optimise = job;
  auto m = Build(d);
  // The PlayStation console opens the mods page only once a disc is chosen, whereas the default
  // descriptor at the end of this test opens it without a game.
  EXPECT_FALSE(launcher_model_can_open_mods(m.get()));
  launcher_model_set_rom(m.get(), game.c_str());
  EXPECT_TRUE(launcher_model_can_open_mods(m.get()));
  EXPECT_FALSE(launcher_model_netplay_disc_ok(m.get()));  // no online play
  m->setup_busy = 1;
  EXPECT_FALSE(launcher_model_can_open_mods(m.get()));
  // A request made during a job is dropped, not kept for later: the confirmation stays closed
  // until it is asked for again.
  launcher_model_request_pgo_optimize(m.get());
  EXPECT_EQ(m->pgo_confirm_open, 0);
  m->setup_busy = 0;
  launcher_model_request_pgo_optimize(m.get());
  EXPECT_EQ(m->pgo_confirm_open, 1);
  launcher_model_pgo_confirm_cancel(m.get());
  EXPECT_EQ(m->pgo_confirm_open, 0);
  launcher_model_request_fmv_timing_optimize(m.get());  // no timing callback
  EXPECT_EQ(m->fmv_timing_confirm_open, 0);

  auto snes = Build(OvraneLauncherCConfig{});
  EXPECT_TRUE(launcher_model_can_open_mods(snes.get()));
  snes->abort_requested = 1;
  EXPECT_FALSE(launcher_model_can_open_mods(snes.get()));
}

// A path the launcher cannot hold whole is refused with its length and
// kept out (the held one stays), never cut to fit: a cut path names another
// file.  One that just fits is held whole.
TEST(LauncherSelect, APathTooLongToHoldIsRefusedNeverCut) {
  Folder f;
  const std::string before = f.put("before.bin");
  struct Entry {
    const char *name;
    // A plain function pointer, so each row can name a launcher function directly. The disc entry
    // needs a small wrapper, as its setter also takes an index, fixed here to 1.
    void (*set)(LauncherModel *, const char *);
    std::string (*held)(const LauncherModel *);
    const char *(*notice)(const LauncherModel *);
  } entries[] = {
      {"game file", launcher_model_set_rom, [](const LauncherModel *m) { return std::string(m->rom_path); },
       [](const LauncherModel *m) -> const char * { return m->setup_notice; }},
      {"disc entry", [](LauncherModel *m, const char *p) { launcher_model_set_disc_path(m, 1, p); },
       [](const LauncherModel *m) { return std::string(m->disc_paths[1]); },
       [](const LauncherModel *m) -> const char * { return m->setup_notice; }},
      {"BIOS", launcher_model_set_bios_path, [](const LauncherModel *m) { return std::string(m->settings.bios_path); },
       [](const LauncherModel *m) -> const char * { return m->bios_status_text; }},
      {"BIOS asked for", launcher_model_request_bios_path,
       [](const LauncherModel *m) { return std::string(m->settings.bios_path); },
       [](const LauncherModel *m) -> const char * { return m->bios_status_text; }},
      {"ROM patch", launcher_model_set_rom_patch,
       [](const LauncherModel *m) { return std::string(m->settings.rom_patch_path); },
       [](const LauncherModel *m) -> const char * { return m->rom_patch_status; }},
      {"dump to prepare", launcher_model_start_prepare_disc,
       [](const LauncherModel *) { return g_started_kinds.empty() ? std::string() : std::string(g_prep_job.input_path); },
       [](const LauncherModel *m) -> const char * { return m->setup_notice; }},
  };
  // Both entries start with a real path, so the refused cases can show that disc_paths[1] keeps
  // it.
  const OvraneLauncherCDisc discs[] = {{1, nullptr, before.c_str()}, {2, nullptr, before.c_str()}};
  // Includes the terminating zero, so the longest path that fits has capacity - 1 bytes: 511, as
  // the next test's message states. The lengths below are the last one that fits, the first one
  // that does not, and one well beyond.
  const size_t capacity = kLauncherPathSize;
  for (const Entry &e : entries) {
    for (size_t length : {capacity - 1, capacity, size_t(600)}) {
      SCOPED_TRACE(std::string(e.name) + ", " + std::to_string(length) + " bytes");
      ResetJobs();
      g_builtin = g_file = {1, Check(1, 0)};
      OvraneLauncherCConfig d = BiosConsole();
      d.discs = discs;
      d.disc_count = 2;
      d.rom_patch_offered = 1;
      d.setup_wizard_offered = 1;
      d.prepare_generate = PrepareGenerate;
      OvraneLauncherCSettings s{};
      snprintf(s.bios_path, sizeof s.bios_path, "%s", before.c_str());
      snprintf(s.rom_patch_path, sizeof s.rom_patch_path, "%s", before.c_str());
      auto m = Build(d, &s);
      const std::string held = e.held(m.get());
      // Pads the folder's path with 'p' up to the exact length. The subtraction is unsigned, so
      // the folder's own path has to be at least four bytes shorter than the wanted length. No
      // such file is made, so holding the path depends on its length alone.
      std::string path = f.path("");
      path += std::string(length - path.size() - 4, 'p') + ".bin";
      ASSERT_EQ(path.size(), length);
      e.set(m.get(), path.c_str());
      if (length < capacity) {
        EXPECT_EQ(e.held(m.get()), path);
      } else {
        EXPECT_EQ(e.held(m.get()), held) << "the held path stays";
        const std::string told = "That path is " + std::to_string(length) +
                                 " bytes long; the launcher holds at most " + std::to_string(capacity - 1) + ": ";
        const std::string shown = e.notice(m.get());  // the path itself may be cut in a short notice
        // Stops here if the notice is shorter than the expected start, because substr below would
        // throw on a position past the end.
        ASSERT_GE(shown.size(), told.size()) << shown;
        EXPECT_EQ(shown.substr(0, told.size()), told);
        EXPECT_EQ(shown.substr(told.size()), path.substr(0, shown.size() - told.size()));
      }
    }
  }
}

// A game file named to the launcher at its opening (the command line's
// ROM) whose path is too long to hold is refused with the reason, shown in
// the game panel's notice and on standard error; a remembered ROM does not
// take its place.
TEST(LauncherSelect, ANamedGameFileTooLongToHoldIsToldAtTheOpening) {
  Folder f;
  const std::string remembered = f.put("remembered.sfc", std::string(32768, 'r'));
  // Written after Folder cleared the path files and before init, so the launcher has a remembered
  // game it could wrongly fall back to.
  f.put("rom.cfg", remembered + "\n");
  std::string path = f.path("");
  path += std::string(600 - path.size() - 4, 'p') + ".sfc";
  OvraneLauncherCConfig d{};
  d.console_name = "SUPER NINTENDO";
  auto m = std::make_unique<LauncherModel>();
  testing::internal::CaptureStderr();
  launcher_model_init(m.get(), nullptr, &d, path.c_str());
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string told = "That path is 600 bytes long; the launcher holds at most 511: ";
  // rfind with position 0 tests that the notice starts with the message. The notice may cut the
  // path at its end, while the line on standard error must carry it whole.
  EXPECT_EQ(std::string(m->setup_notice).rfind(told, 0), 0u) << m->setup_notice;
  EXPECT_NE(err.find("[launcher] ROM not used: " + told + path + "\n"), std::string::npos) << err;
  EXPECT_FALSE(m->rom_selected);
  EXPECT_STREQ(m->rom_path, "");
}

// The calls without a result pass simply by returning. Those with one must give the answer that
// starts nothing and allows nothing: 0, or a null text for the blocker.
TEST(LauncherSelect, NullModelIsHarmless) {
  launcher_model_set_rom(nullptr, "x");
  launcher_model_select_disc(nullptr, 0);
  launcher_model_set_disc_path(nullptr, 0, "x");
  EXPECT_EQ(launcher_model_autofill_sibling_discs(nullptr), 0);
  launcher_model_select_start(nullptr, 0);
  launcher_model_refresh_bios_status(nullptr);
  launcher_model_request_bios_path(nullptr, "x");
  launcher_model_set_bios_path(nullptr, "x");
  launcher_model_bios_confirm_accept(nullptr);
  launcher_model_bios_confirm_cancel(nullptr);
  launcher_model_bios_play_generate(nullptr);
  launcher_model_setup_start_bios_regen(nullptr);
  launcher_model_finish_setup(nullptr);
  launcher_model_skip_toolchain_update(nullptr);
  EXPECT_EQ(launcher_model_start_ensure_toolchain(nullptr), 0);
  EXPECT_EQ(launcher_model_setup_bios_regen_blocker(nullptr), nullptr);
  EXPECT_EQ(launcher_model_bios_blocks_play(nullptr), 0);
  EXPECT_EQ(launcher_model_can_finish_setup(nullptr), 0);
  EXPECT_EQ(launcher_model_launch_due(nullptr), 0);
  launcher_model_launch_request(nullptr);
  launcher_model_launch_finish(nullptr, 1);
  lm_identify_rom(nullptr, nullptr, 0);
  run_verify(nullptr);
}

}  // namespace
