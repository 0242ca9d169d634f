// The host report and the post-mortem dump through their interfaces: the
// JSON escape (UTF-8 kept, anything else replaced), the breadcrumb ring and
// its cuts, the fatal message, the report's members and their order, the
// shadow stack's cap, the fault record, the crash copy, and the dump's
// failure to open its file.  Everything that logs a breadcrumb runs in a
// forked child, so each starts with an empty ring.
#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "cpu/cpu_state.h"
#include "cpu/guest_stack.h"
#include "diagnostics/host_report.h"
#include "diagnostics/post_mortem.h"
#include "machine/rtl.h"
#include "machine/snes.h"
#include "platform/crash.h"
#include "report_check.h"

namespace {

using reporttest::LoadReport;
using reporttest::RunInChild;
using reporttest::Text;

// The result is read back as a C string, so this relies on the escape ending its output with a
// zero byte even for null text. `capacity` is passed on as given while the buffer stays at 1024
// bytes, so a case must not ask for more than that.
std::string Escape(const char *text, size_t capacity = 256) {
  char out[1024];
  host_report_json_escape(out, capacity, text);
  return out;
}

// A byte that is not part of valid UTF-8 comes out as two backslashes, an x and two hex digits. To
// a JSON parser that is one literal backslash, so a reader of the report sees the text \xff and
// not a control or a broken character. Valid sequences of two, three and four bytes pass through
// unchanged, and so does 0x7F.
TEST(HostReportEscape, EscapesControlsAndKeepsOnlyValidUtf8) {
  struct Case {
    const char *in, *out;
  } cases[] = {
      {"a\"b", "a\\\"b"},
      {"back\\slash", "back\\\\slash"},
      {"t\tn\nr\r", "t\\tn\\nr\\r"},
      {"\x01\x1f", "\\u0001\\u001f"},
      {"lone \xFF byte", "lone \\\\xff byte"},
      {"caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x8E\xAE", "caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x8E\xAE"},
      {"cut \xE2\x80", "cut \\\\xe2\\\\x80"},          // a sequence missing its last byte
      {"overlong \xC0\xAF", "overlong \\\\xc0\\\\xaf"},  // '/' in two bytes
      {"surrogate \xED\xA0\x80", "surrogate \\\\xed\\\\xa0\\\\x80"},
      {"caf\xE9", "caf\\\\xe9"},  // two folders one byte apart read apart
      {"caf\xE8", "caf\\\\xe8"},
      {"\x7F", "\x7F"},
  };
  for (const Case &c : cases) EXPECT_EQ(Escape(c.in), c.out) << c.in;
  EXPECT_EQ(Escape(nullptr), "");
}

TEST(HostReportEscape, StopsWhenFewerThanSevenBytesRemain) {
  // Room for two plain bytes (9 - 7): the third would leave fewer than 7.
  EXPECT_EQ(Escape("abcdef", 9), "abc");
  // The first escape takes 6 of the 12 bytes and leaves 6, one short, so the second is dropped
  // whole rather than cut in the middle. With 13 bytes, 7 are left and the second fits exactly
  // with its terminator.
  EXPECT_EQ(Escape("\x01\x02", 12), "\\u0001");
  EXPECT_EQ(Escape("\x01\x02", 13), "\\u0001\\u0002") << "seven bytes left is enough";
  char tiny[4];
  // A buffer smaller than seven bytes holds no character at all, but it is still terminated and
  // the returned length is 0, so a caller can print it without checking.
  EXPECT_EQ(host_report_json_escape(tiny, sizeof tiny, "abc"), 0u);
  EXPECT_STREQ(tiny, "");
}

TEST(HostReportStamp, UtcTimeInBothShapes) {
  char a[32], b[32];
  // The stamp's hour is the library's hour at one of the two readings
  // around it (an hour may turn between them).
  const time_t before = time(nullptr);
  // The second argument chooses the shape: 1 gives the dashed form with T and Z used inside the
  // report, 0 the compact digits and underscore, the same shape that appears in the names of crash
  // copies.
  host_report_utc_stamp(a, 1);
  const time_t after = time(nullptr);
  host_report_utc_stamp(b, 0);
  // The seconds pattern lets the tens digit reach 6, so a leap second written as 60 still matches.
  EXPECT_TRUE(std::regex_match(a, std::regex("20[0-9]{2}-[01][0-9]-[0-3][0-9]T[0-2][0-9]:[0-5][0-9]:[0-6][0-9]Z"))) << a;
  EXPECT_TRUE(std::regex_match(b, std::regex("20[0-9]{6}_[0-9]{6}"))) << b;
  auto hour = [](time_t t) {
    struct tm utc;
    gmtime_r(&t, &utc);
    char text[32];
    strftime(text, sizeof text, "%Y-%m-%dT%H:", &utc);
    return std::string(text);
  };
  // Fourteen characters reach through the colon after the hour, as in "2031-05-06T07:", which is
  // just what the lambda's format produces. Minutes and seconds are left out because they may move
  // on between the readings.
  const std::string got = std::string(a).substr(0, 14);
  EXPECT_TRUE(got == hour(before) || got == hour(after))
      << got << " is neither " << hour(before) << " nor " << hour(after) << ": the same calendar as the C library's";
}

TEST(HostReport, NoMinidumpOnThisPlatformAndTheCopyGoesToTheOutputDirectory) {
  skvtest::TempDir dir;
  EXPECT_EQ(host_report_write_minidump(nullptr), nullptr);
  std::string report = dir.file("r.json");
  ASSERT_TRUE(skvtest::WriteFileBytes(report, "{\"x\": 1}\n", 9));
  // The output directory is state of the whole process, and this test runs in the test process
  // itself rather than in a child. That is why the last line puts it back to ".": later tests
  // would otherwise inherit a folder that does not exist.
  host_report_set_output_directory(dir.path().c_str());
  host_report_set_output_directory("");       // ignored
  host_report_set_output_directory(nullptr);  // ignored
  const char *copy = host_report_preserve_crash_copy(report.c_str());
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(std::regex_match(copy, std::regex(dir.path() + "/crash_report_[0-9]{8}_[0-9]{6}\\.json"))) << copy;
  EXPECT_EQ(skvtest::ReadText(copy), "{\"x\": 1}\n");
  // A source that cannot be read gives null even though the output directory is good; the next
  // step turns this round, with a readable source and a missing directory.
  EXPECT_EQ(host_report_preserve_crash_copy(dir.file("missing.json").c_str()), nullptr);
  host_report_set_output_directory(dir.file("gone").c_str());
  EXPECT_EQ(host_report_preserve_crash_copy(report.c_str()), nullptr) << "no folder, no copy";
  host_report_set_output_directory(".");
}

// The members on a stream are the same text the report carries: wrapped in
// braces they parse, in their order, each ending in a comma.
TEST(HostReport, MembersOnAStreamParseInOrder) {
  skvtest::TempDir dir;
  auto r = RunInChild(dir, [] {
    host_report_breadcrumb("one");
    // The fatal message is also logged as a breadcrumb, so the ring's write index is 2 after these
    // two calls, not 1.
    host_report_fatal("two");
    FILE *f = fopen("members.json", "w");
    if (!f) return 1;
    fputs("{\n", f);
    host_report_dump_json(f);
    // Since each member ends in a comma, the object needs one more member before its closing
    // brace; without "end" the trailing comma would make the text invalid JSON.
    fputs("  \"end\": 0\n}\n", f);
    return fclose(f) == 0 ? 0 : 2;
  });
  ASSERT_EQ(r.status, 0) << r.err;
  skvtest::JsonDoc doc;
  ASSERT_TRUE(LoadReport(dir.file("members.json"), doc));
  std::vector<std::string> keys;
  for (skvtest::JsonRef m : doc.root()) keys.push_back(std::string(m.key()));
  EXPECT_EQ(keys, (std::vector<std::string>{"build", "os", "sdl", "modules", "breadcrumbs", "fatal", "end"}));
  EXPECT_EQ(Text(doc.root()["build"]["game"]), "unknown") << "before init";
  EXPECT_EQ(Text(doc.root()["build"]["version"]), "dev");
  EXPECT_EQ(doc.root()["breadcrumbs"]["write_idx"].asInt(), 2);
  EXPECT_EQ(Text(doc.root()["breadcrumbs"]["events"][0]["msg"]), "one");
  // Breadcrumb times count from the first one logged, so the first is at 0 whatever the time of
  // day.
  EXPECT_EQ(doc.root()["breadcrumbs"]["events"][0]["t_ms"].asInt(), 0);
}

// The report names the drivers last noted while SDL ran and never asks SDL
// itself (asked when it is not running, SDL sets an error it allocates: a
// crash handler must not), in a crash dump and before SDL starts alike.
TEST(HostReport, TheSdlDriversAreTheOnesNotedWhileSdlRan) {
  skvtest::TempDir dir;
  auto r = RunInChild(dir, [] {
    // The dummy drivers let SDL start without a display or sound device, and they give the later
    // steps known names to compare with. They must be set before SDL_Init, which makes the choice.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    static char buf[1 << 16];
    // SDL's error text is cleared just before the dump, so whatever is there afterwards was caused
    // by the dump asking SDL something. Otherwise the result is the slice from "video_driver" up
    // to the closing brace, which holds both driver names.
    auto sdl = [](int crashing) {
      PlatOut o;
      plat_out_init(&o, buf, sizeof buf);
      SDL_ClearError();
      host_report_dump_json_to(&o, crashing);
      if (SDL_GetError()[0]) return std::string("asked SDL: ") + SDL_GetError();
      const char *at = strstr(buf, "\"video_driver\"");
      return at ? std::string(at, strcspn(at, "}")) : std::string("no sdl member");
    };
    const std::string none = "\"video_driver\": \"(none)\", \"audio_driver\": \"(none)\"";
    const std::string dummy = "\"video_driver\": \"dummy\", \"audio_driver\": \"dummy\"";
    struct Step {
      const char *what;
      std::string got, want;
    };
    std::vector<Step> steps;
    steps.push_back({"before SDL, crashing", sdl(1), none});
    steps.push_back({"before SDL", sdl(0), none});
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO) != 0) return 99;
    // SDL is running here, yet the report must still say (none): the names change only when they
    // are noted, not when a dump is made.
    steps.push_back({"up but not noted", sdl(1), none});
    host_report_note_sdl_drivers();
    steps.push_back({"noted, crashing", sdl(1), dummy});
    SDL_Quit();
    // Noting again after SDL_Quit clears the names, so a later crash does not report drivers that
    // are no longer in use.
    host_report_note_sdl_drivers();
    steps.push_back({"after the quit, crashing", sdl(1), none});
    // Mismatches are counted and printed to standard error because a failed expectation inside a
    // forked child would not reach the parent's test result. The count becomes the exit status,
    // and 99 is kept for SDL failing to start.
    int failed = 0;
    for (const Step &s : steps)
      if (s.got != s.want) fprintf(stderr, "%s: %s\n", s.what, s.got.c_str()), failed++;
    return failed;
  });
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST(HostReport, CrashDrillIsOffWhenTheSwitchIsEmpty) {
  skvtest::TempDir dir;
  auto r = RunInChild(dir, [] {
    setenv("DIDEDIRORO_CRASH_TEST", "", 1);
    // 130 ticks go past the 119 that the armed run below counts, so a drill wrongly armed by an
    // empty value would show itself in the return value.
    for (int i = 0; i < 130; i++)
      if (host_report_crash_test_tick() != 0) return 1;
    return 0;
  });
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  auto armed = RunInChild(dir, [] {
    setenv("DIDEDIRORO_CRASH_TEST", "later", 1);
    // Once armed, each tick returns its own number, starting at 1. The loop stops at 119 so that
    // the child ends normally and can report its status.
    for (int i = 1; i < 120; i++)
      if (host_report_crash_test_tick() != i) return 1;
    return 0;
  });
  EXPECT_EQ(armed.status, 0) << "119 counted ticks, no firing yet: " << armed.err;
}

// 200 breadcrumbs (numbered by their index, the first is the init's), a
// 300-character one and one with every kind
// of escape, a fatal message, a shadow stack 70 deep, then the report.
int WriteFullReport() {
  // Init logs index 0, the loop 1 to 196, the long line is 197, the escapes 198 and the fatal
  // message 199, which makes 200. The expected event positions in the test below depend on this
  // count, so adding or removing a breadcrumb here shifts them.
  host_report_init("Game \"Q\"", "1.2");
  for (int i = 1; i < 197; i++) host_report_breadcrumb("crumb %d", i);
  std::string long_text(300, 'x');
  // Index 190 is the last character that survives the ring's cut to 191, so finding E at the end
  // shows that the cut falls exactly there.
  long_text[190] = 'E';
  host_report_breadcrumb("%s", long_text.c_str());
  host_report_breadcrumb("q\" b\\ t\t c\x01 ff\xFF ok\xC3\xA9");
  if (host_report_has_fatal()) return 10;
  host_report_fatal("bad \"thing\"");
  if (!host_report_has_fatal()) return 11;
  // The shadow stack holds pointers, not copies, so the names need storage that outlives the loop.
  static char names[70][16];
  for (int i = 0; i < 70; i++) {
    snprintf(names[i], sizeof names[i], "fn_%02d", i);
    if (i < kOvraneStackCap) g_ovrane_stack[i] = names[i];
  }
  g_ovrane_stack[5] = nullptr;
  // The depth goes past the stored slots on purpose: names 64 to 69 were never stored, and the
  // dump must cap its walk rather than read beyond the array.
  g_ovrane_stack_top = 70;
  g_last_ovrane_func = "last\xFF";
  g_cpu.A = 0x1234;
  g_cpu.DB = 0x7E;
  g_cpu.flag_e = 1;
  g_ram[0x0100] = 9;
  // Work RAM starts at bank 7E and each bank is 0x10000 bytes, so offset 0x18000 is address
  // 7F8000. The value should appear as the fourth entry of that member.
  g_ram[0x18000 + 3] = 200;
  snes_frame_counter = 77;
  ovrane_post_mortem_dump("atexit", nullptr);
  return 0;
}

TEST(PostMortem, ReportHoldsEveryMemberInOrder) {
  skvtest::TempDir dir;
  auto r = RunInChild(dir, WriteFullReport);
  ASSERT_EQ(r.status, 0) << r.err;
  skvtest::JsonDoc doc;
  ASSERT_TRUE(LoadReport(dir.file("last_run_report.json"), doc));
  skvtest::JsonRef root = doc.root();
  std::vector<std::string> keys;
  for (skvtest::JsonRef m : root) keys.push_back(std::string(m.key()));
  const std::vector<std::string> want = {
      "reason",         "timestamp",         "build",          "os",           "sdl",
      "modules",        "breadcrumbs",       "fatal",          "seh",          "status",
      "cpu",            "wram",              "ovrane_stack",   "stack_balance", "stack_balance_disabled",
      "unresolved_abandons", "dispatch_log", "ppu_frames",     "wram_probes",  "dma_events",
      "execution_share", "trace_recent",     "dbpb_recent",    "scoped_tripwire", "px_tripwire",
      "threads"};
  EXPECT_EQ(keys, want);
  EXPECT_EQ(Text(root["reason"]), "atexit");
  EXPECT_TRUE(std::regex_match(Text(root["timestamp"]), std::regex("[0-9-]{10}T[0-9:]{8}Z")));
  EXPECT_EQ(Text(root["build"]["game"]), "Game \"Q\"");
  EXPECT_EQ(Text(root["build"]["version"]), "1.2");
  EXPECT_EQ(root["build"]["pe_timestamp"].asInt(), 0);
  EXPECT_EQ(Text(root["os"]["platform"]), "linux");
  EXPECT_EQ(root["os"]["arch"].asInt(), 9);
  EXPECT_GE(root["os"]["cpus"].asInt(), 1);
  EXPECT_GT(root["os"]["ram_total_mb"].asInt(), 0);
  EXPECT_TRUE(std::regex_match(Text(root["sdl"]["compiled"]), std::regex("2\\.[0-9]+\\.[0-9]+")));
  EXPECT_EQ(Text(root["sdl"]["video_driver"]), "(none)");
  bool self_listed = false;
  for (skvtest::JsonRef m : root["modules"])
    if (Text(m["path"]).find("diagnostics_tests") != std::string::npos && m["size"].asInt() > 0) self_listed = true;
  EXPECT_TRUE(self_listed) << "the program's own image is a module";

  skvtest::JsonRef crumbs = root["breadcrumbs"];
  EXPECT_EQ(crumbs["write_idx"].asInt(), 200);
  skvtest::JsonRef events = crumbs["events"];
  // The ring keeps 160 entries, so of 200 the oldest left is 200 - 160 = 40, and event i is
  // breadcrumb 40 + i. That puts the long line, number 197, at 157.
  ASSERT_EQ(events.size(), 160u);
  EXPECT_EQ(Text(events[0]["msg"]), "crumb 40") << "entries 40 to 199, oldest first";
  EXPECT_EQ(Text(events[156]["msg"]), "crumb 196");
  std::string cut = Text(events[157]["msg"]);
  EXPECT_EQ(cut.size(), 191u);
  EXPECT_EQ(cut.back(), 'E');
  EXPECT_EQ(Text(events[158]["msg"]), "q\" b\\ t\t c\x01 ff\\xff ok\xC3\xA9");
  EXPECT_EQ(Text(events[159]["msg"]), "FATAL: bad \"thing\"");
  EXPECT_EQ(Text(root["fatal"]), "bad \"thing\"");

  EXPECT_TRUE(root["seh"].isNull());
  EXPECT_EQ(root["status"]["frame"].asInt(), 77);
  EXPECT_EQ(root["cpu"]["A"].asInt(), 0x1234);
  EXPECT_EQ(root["cpu"]["DB"].asInt(), 0x7E);
  EXPECT_EQ(root["cpu"]["emulation"].asInt(), 1);
  EXPECT_EQ(root["wram"]["wram_0100"].size(), 16u);
  EXPECT_EQ(root["wram"]["wram_0100"][0].asInt(), 9);
  EXPECT_EQ(root["wram"]["wram_7F8000"].size(), 4u);
  EXPECT_EQ(root["wram"]["wram_7F8000"][3].asInt(), 200);
  EXPECT_EQ(root["wram"]["wram_1925"].size(), 32u);

  skvtest::JsonRef stack = root["ovrane_stack"];
  EXPECT_EQ(stack["top"].asInt(), 70);
  EXPECT_EQ(Text(stack["last_func"]), "last\\xff");
  ASSERT_EQ(stack["frames"].size(), 64u) << "only the 64 stored names";
  // Frames are listed from the deepest stored slot down, so frame i is slot 63 - i. The emptied
  // slot 5 therefore shows up at 58, as a question mark that keeps the other positions in place.
  EXPECT_EQ(Text(stack["frames"][0]), "fn_63");
  EXPECT_EQ(Text(stack["frames"][58]), "?") << "slot 5 had no name";
  EXPECT_EQ(Text(stack["frames"][63]), "fn_00");

  ASSERT_GE(root["threads"].size(), 1u);
  EXPECT_EQ(Text(root["threads"][0]["name"]), "diagnostics_tes") << "named from /proc (15 characters)";
  // Threads without frames are passed over, so this stays false if no thread at all has a
  // backtrace.
  bool frames = false;
  for (skvtest::JsonRef t : root["threads"])
    if (t["frames"].size() > 0) frames = t["frames"].size() <= 24;
  EXPECT_TRUE(frames) << "the calling thread's frames, at most 24";

  // Stderr: each breadcrumb with its time; the first at +0.000s.
  EXPECT_EQ(r.err.rfind("[host +0.000s] host_report: Game \"Q\" 1.2\n", 0), 0u) << r.err;
  // A line longer than an entry reaches standard error whole: only the
  // ring's copy is cut.
  std::string whole(300, 'x');
  whole[190] = 'E';
  EXPECT_NE(r.err.find("s] " + whole + "\n"), std::string::npos) << "printed whole";
  EXPECT_NE(r.err.find("[post_mortem] crash report preserved: ./crash_report_"), std::string::npos)
      << "a fatal message makes a copy";
  int copies = 0;
  for (const std::string &name : skvtest::ListDir(dir.path()))
    if (name.rfind("crash_report_", 0) == 0) copies++;
  EXPECT_EQ(copies, 1);
}

TEST(PostMortem, FaultRecordBecomesTheSehMember) {
  skvtest::TempDir dir;
  auto r = RunInChild(dir, [] {
    // Zeroing the record first leaves the fields not set here at zero, so the dump reads no stray
    // values.
    PlatCrashInfo info{};
    info.signal_number = 11;
    info.pc = 0x401000;
    info.fault_addr = 0x10;
    info.has_access = 1;
    info.access = 2;
    g_last_ovrane_func = "fn \"x\"";
    // Passing a record is what fills "seh"; with null, as in the full report above, that member is
    // null. No fatal message is set here, so the preserved copy can only come from the record.
    ovrane_post_mortem_dump("seh", &info);
    return 0;
  });
  ASSERT_EQ(r.status, 0) << r.err;
  skvtest::JsonDoc doc;
  ASSERT_TRUE(LoadReport(dir.file("last_run_report.json"), doc));
  skvtest::JsonRef seh = doc.root()["seh"];
  EXPECT_EQ(seh["code"].asInt(), 11);
  EXPECT_EQ(seh["address"].asInt(), 0x401000);
  EXPECT_EQ(Text(seh["last_ovrane_func"]), "fn \"x\"") << "escaped, so the report stays valid";
  EXPECT_EQ(Text(seh["access"]), "execute");
  EXPECT_EQ(seh["fault_addr"].asInt(), 0x10);
  EXPECT_EQ(Text(doc.root()["reason"]), "seh");
  EXPECT_TRUE(doc.root()["fatal"].isNull());
  EXPECT_NE(r.err.find("crash report preserved"), std::string::npos) << "a crash is always copied";
  for (const std::string &name : skvtest::ListDir(dir.path())) EXPECT_EQ(name.find(".dmp"), std::string::npos);
}

// The dump places this text between two of its own members, so a section must write whole members,
// each ending in a comma. The two-space indent is what the position checks below search for.
void GameSection(PlatOut *o) { plat_out_str(o, "  \"game\": {\"room\": 3},\n"); }

TEST(PostMortem, GameSectionFollowsTheShadowStack) {
  skvtest::TempDir dir;
  auto r = RunInChild(dir, [] {
    ovrane_post_mortem_set_game_section(GameSection);
    // A null reason is accepted and written as "unknown".
    ovrane_post_mortem_dump(nullptr, nullptr);
    return 0;
  });
  ASSERT_EQ(r.status, 0) << r.err;
  skvtest::JsonDoc doc;
  ASSERT_TRUE(LoadReport(dir.file("last_run_report.json"), doc));
  EXPECT_EQ(Text(doc.root()["reason"]), "unknown");
  EXPECT_EQ(doc.root()["game"]["room"].asInt(), 3);
  std::string text = skvtest::ReadText(dir.file("last_run_report.json"));
  // The leading newline and two spaces tie each search to a top-level member, so the same word
  // deeper in the report or inside a string is not matched.
  EXPECT_LT(text.find("\n  \"ovrane_stack\""), text.find("\n  \"game\""));
  EXPECT_LT(text.find("\n  \"game\""), text.find("\n  \"stack_balance\""));
  EXPECT_EQ(r.err, "") << "no crash, no fatal message: no copy";
}

TEST(PostMortem, AReportThatCannotBeOpenedIsSaidSo) {
  skvtest::TempDir dir;
  ASSERT_EQ(mkdir(dir.file("last_run_report.json").c_str(), 0755), 0);  // a folder in the way
  auto r = RunInChild(dir, [] {
    ovrane_post_mortem_dump("atexit", nullptr);
    return 0;
  });
  // Failing to write the report does not end the process: the dump returns and the child still
  // exits with 0, so the message on standard error is the only sign.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "[post_mortem] cannot write last_run_report.json: a folder is there, not a file\n");
}

// A report that stops growing part way (a file-size limit, a full disk) is
// said so and removed: a cut report would pass for all there was.
TEST(PostMortem, AReportCutShortIsRemovedAndSaidSo) {
  skvtest::TempDir dir;
  auto r = RunInChild(dir, [] {
    // As under "ulimit -f 1" with SIGXFSZ ignored: no file grows past 1 KiB.
    signal(SIGXFSZ, SIG_IGN);
    // Ignoring the signal comes first, since its default action would kill the child at the first
    // write past the limit. With it ignored, that write fails with EFBIG instead, whose text is
    // the "File too large" expected below. The limit is set in the child, so the other tests are
    // not bound by it.
    struct rlimit limit = {1024, 1024};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 9;
    ovrane_post_mortem_dump("atexit", nullptr);
    return 0;
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "[post_mortem] cannot write last_run_report.json: File too large\n");
  EXPECT_FALSE(skvtest::FileExists(dir.file("last_run_report.json")));
}

}  // namespace
