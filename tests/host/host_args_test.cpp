// The command line: every option with good and bad values, what stays in
// the vector, the messages of refusals and the usage text.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/host_args.h"
#include "support/test_support.h"

namespace {

// A writable argument vector as main receives it.
struct Argv {
  std::vector<std::string> text;
  std::vector<char *> ptrs;
  explicit Argv(std::vector<std::string> t) : text(std::move(t)) {
    for (std::string &s : text) ptrs.push_back(s.data());
    ptrs.push_back(nullptr);
  }
  int argc() const { return int(text.size()); }
};

struct ParseResult {
  int ok;
  SnesHostArgs args;
  std::vector<std::string> kept;
  std::string err;
};

ParseResult Parse(std::vector<std::string> words) {
  Argv v(std::move(words));
  int argc = v.argc();
  char **argv = v.ptrs.data();
  ParseResult r;
  testing::internal::CaptureStderr();
  r.ok = didediroro_host_args_parse(&argc, &argv, &r.args);
  r.err = testing::internal::GetCapturedStderr();
  for (int i = 0; i < argc; i++) r.kept.push_back(argv[i]);
  EXPECT_EQ(argv[argc], nullptr);
  // Texts pointing into the vector die with it: keep copies where needed.
  return r;
}

std::string Cwd() {
  char buf[4096];
  return getcwd(buf, sizeof buf) ? buf : "";
}

TEST(HostArgs, AcceptedOptionsFillTheRecord) {
  struct Case {
    std::vector<std::string> argv;
    std::function<void(const SnesHostArgs &)> check;
  };
  const std::string cwd = Cwd();
  const Case cases[] = {
      {{"p"},
       [](const SnesHostArgs &a) {
         EXPECT_EQ(a.rom, nullptr);
         EXPECT_EQ(a.coverage_capture, -1);
         EXPECT_EQ(a.capture_from, -1);
         EXPECT_EQ(a.capture_to, -1);
         EXPECT_EQ(a.exit_at_frame, -1);
         EXPECT_EQ(a.capture_every, 1);
         EXPECT_EQ(a.capture_width, 0);
       }},
      {{"p", "--no-launcher", "--paused", "--expose-coverage-mod"},
       [](const SnesHostArgs &a) {
         EXPECT_EQ(a.no_launcher, 1);
         EXPECT_EQ(a.paused, 1);
         EXPECT_EQ(a.expose_coverage_mod, 1);
         EXPECT_EQ(a.launcher, 0);
       }},
      {{"p", "--launcher"}, [](const SnesHostArgs &a) { EXPECT_EQ(a.launcher, 1); }},
      {{"p", "--coverage-capture=on"}, [](const SnesHostArgs &a) { EXPECT_EQ(a.coverage_capture, 1); }},
      {{"p", "--coverage-capture=off"}, [](const SnesHostArgs &a) { EXPECT_EQ(a.coverage_capture, 0); }},
      {{"p", "--capture-size", "16x16"},
       [](const SnesHostArgs &a) {
         EXPECT_EQ(a.capture_width, 16);
         EXPECT_EQ(a.capture_height, 16);
       }},
      {{"p", "--capture-size", "16384x16384"},
       [](const SnesHostArgs &a) {
         EXPECT_EQ(a.capture_width, 16384);
         EXPECT_EQ(a.capture_height, 16384);
       }},
      {{"p", "--capture-every", "1"}, [](const SnesHostArgs &a) { EXPECT_EQ(a.capture_every, 1); }},
      {{"p", "--capture-every", "5"}, [](const SnesHostArgs &a) { EXPECT_EQ(a.capture_every, 5); }},
      {{"p", "--capture-from", "10", "--capture-to", "20", "--exit-at-frame", "300"},
       [](const SnesHostArgs &a) {
         EXPECT_EQ(a.capture_from, 10);
         EXPECT_EQ(a.capture_to, 20);
         EXPECT_EQ(a.exit_at_frame, 300);
       }},
      // A range of one frame (frames are numbered from 1, and a first
      // frame of 0 is the start), and either end alone.
      {{"p", "--capture-from", "0", "--capture-to", "1"},
       [](const SnesHostArgs &a) {
         EXPECT_EQ(a.capture_from, 0);
         EXPECT_EQ(a.capture_to, 1);
       }},
      {{"p", "--capture-from", "7"},
       [](const SnesHostArgs &a) {
         EXPECT_EQ(a.capture_from, 7);
         EXPECT_EQ(a.capture_to, -1);
       }},
      {{"p", "--capture-to", "3"},
       [](const SnesHostArgs &a) {
         EXPECT_EQ(a.capture_from, -1);
         EXPECT_EQ(a.capture_to, 3);
       }},
      // A later repetition replaces the earlier value.
      {{"p", "--exit-at-frame", "3", "--exit-at-frame", "7"},
       [](const SnesHostArgs &a) { EXPECT_EQ(a.exit_at_frame, 7); }},
      {{"p", "--exit-at-frame", "1"}, [](const SnesHostArgs &a) { EXPECT_EQ(a.exit_at_frame, 1); }},
      {{"p", "--exit-at-frame", "2147483647"},
       [](const SnesHostArgs &a) { EXPECT_EQ(a.exit_at_frame, 2147483647); }},
      // Relative paths become absolute, into the record's own buffers.
      {{"p", "--config", "c.ini", "--script", "s.txt", "--framedump", "fd", "--load-state", "l.sav",
        "--resume-state", "r.sav", "--capture-out", "co", "--capture-wav", "a.wav", "--input-script", "in.txt"},
       [cwd](const SnesHostArgs &a) {
         EXPECT_STREQ(a.config, (cwd + "/c.ini").c_str());
         EXPECT_EQ(a.config, a.config_buf);
         EXPECT_STREQ(a.script, (cwd + "/s.txt").c_str());
         EXPECT_STREQ(a.framedump, (cwd + "/fd").c_str());
         EXPECT_STREQ(a.load_state, (cwd + "/l.sav").c_str());
         EXPECT_STREQ(a.resume_state, (cwd + "/r.sav").c_str());
         EXPECT_STREQ(a.capture_out, (cwd + "/co").c_str());
         EXPECT_STREQ(a.capture_wav, (cwd + "/a.wav").c_str());
         EXPECT_STREQ(a.input_script, (cwd + "/in.txt").c_str());
       }},
      {{"p", "game.sfc"}, [cwd](const SnesHostArgs &a) { EXPECT_STREQ(a.rom, (cwd + "/game.sfc").c_str()); }},
      // No /x: its ".." is left for the open to meet, as the kernel would.
      {{"p", "--rom", "/x/../roms/./b.sfc"}, [](const SnesHostArgs &a) { EXPECT_STREQ(a.rom, "/x/../roms/b.sfc"); }},
      // --help wins over everything else on the line, unknown options too.
      {{"p", "--bogus", "-h"}, [](const SnesHostArgs &a) { EXPECT_EQ(a.help, 1); }},
      {{"p", "--launcher", "--no-launcher", "--help"}, [](const SnesHostArgs &a) { EXPECT_EQ(a.help, 1); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.argv));
    ParseResult r = Parse(c.argv);
    ASSERT_EQ(r.ok, 1) << r.err;
    c.check(r.args);
  }
}

TEST(HostArgs, RefusalsPrintTheirMessage) {
  struct Case {
    std::vector<std::string> argv;
    const char *message;
    bool usage;
  };
  const Case cases[] = {
      {{"p", "--coverage-capture=onx"}, "--coverage-capture requires on or off\n", false},
      {{"p", "--coverage-capture="}, "--coverage-capture requires on or off\n", false},
      {{"p", "--capture-size", "15x100"}, "--capture-size expects WxH, got '15x100'\n", false},
      {{"p", "--capture-size", "16384x16385"}, "--capture-size expects WxH, got '16384x16385'\n", false},
      {{"p", "--capture-size", "big"}, "--capture-size expects WxH, got 'big'\n", false},
      // Two whole numbers and nothing else.
      {{"p", "--capture-size", "64x48abc"}, "--capture-size expects WxH, got '64x48abc'\n", false},
      {{"p", "--capture-size", "64x48x9"}, "--capture-size expects WxH, got '64x48x9'\n", false},
      {{"p", "--capture-size", "+64x48"}, "--capture-size expects WxH, got '+64x48'\n", false},
      {{"p", "--capture-size", "64x+48"}, "--capture-size expects WxH, got '64x+48'\n", false},
      {{"p", "--capture-size", " 64x48"}, "--capture-size expects WxH, got ' 64x48'\n", false},
      {{"p", "--capture-size", "x48"}, "--capture-size expects WxH, got 'x48'\n", false},
      {{"p", "--exit-at-frame"}, "--exit-at-frame requires a value\n\n", true},
      // A count that is no whole number from 1 up would run for ever.
      {{"p", "--exit-at-frame", "0"}, "--exit-at-frame expects a number of frames from 1 up, got '0'\n\n", true},
      {{"p", "--exit-at-frame", "-5"}, "--exit-at-frame expects a number of frames from 1 up, got '-5'\n\n", true},
      {{"p", "--exit-at-frame", "abc"}, "--exit-at-frame expects a number of frames from 1 up, got 'abc'\n\n", true},
      {{"p", "--exit-at-frame", "12x"}, "--exit-at-frame expects a number of frames from 1 up, got '12x'\n\n", true},
      {{"p", "--exit-at-frame", ""}, "--exit-at-frame expects a number of frames from 1 up, got ''\n\n", true},
      {{"p", "--exit-at-frame", " 5"}, "--exit-at-frame expects a number of frames from 1 up, got ' 5'\n\n", true},
      {{"p", "--exit-at-frame", "2147483648"},
       "--exit-at-frame expects a number of frames from 1 up, got '2147483648'\n\n", true},
      // Capture values that would take every frame, or none.
      {{"p", "--capture-every", "0"}, "--capture-every expects a number of frames from 1 up, got '0'\n\n", true},
      {{"p", "--capture-every", "-3"}, "--capture-every expects a number of frames from 1 up, got '-3'\n\n", true},
      {{"p", "--capture-every", "abc"}, "--capture-every expects a number of frames from 1 up, got 'abc'\n\n", true},
      {{"p", "--capture-from", "abc"}, "--capture-from expects a frame number from 0 up, got 'abc'\n\n", true},
      {{"p", "--capture-to", "-1"}, "--capture-to expects a frame number from 1 up, got '-1'\n\n", true},
      // No frame is numbered 0, so a range ending there takes none.
      {{"p", "--capture-to", "0"}, "--capture-to expects a frame number from 1 up, got '0'\n\n", true},
      {{"p", "--capture-from", "0", "--capture-to", "0"},
       "--capture-to expects a frame number from 1 up, got '0'\n\n", true},
      {{"p", "--capture-from", "5", "--capture-to", "3"},
       "--capture-from 5 comes after --capture-to 3: no frame would be captured\n\n", true},
      {{"p", "--capture-out"}, "--capture-out requires a value\n\n", true},
      {{"p", "--rom"}, "--rom requires a path\n\n", true},
      {{"p", "--config"}, "--config requires a path\n\n", true},
      {{"p", "--resume-state"}, "--resume-state requires a path\n\n", true},
      {{"p", "--launcher", "--no-launcher"}, "--launcher and --no-launcher are mutually exclusive\n\n", true},
      // The built-in ROM has no file: a ROM file beside it names another game.
      {{"p", "--builtin-rom", "--rom", "/r/a.sfc"}, "--builtin-rom and a ROM file are mutually exclusive\n\n", true},
      {{"p", "/r/a.sfc", "--builtin-rom"}, "--builtin-rom and a ROM file are mutually exclusive\n\n", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.argv));
    ParseResult r = Parse(c.argv);
    EXPECT_EQ(r.ok, 0);
    EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
    EXPECT_EQ(r.err.find("usage: p [options] [<rom>]") != std::string::npos, c.usage) << r.err;
  }
}

TEST(HostArgs, UnrecognisedArgumentsStayInOrderAndOnlyRealOptionsAreRejected) {
  ParseResult r = Parse({"prog", "first.sfc", "-", "--weird", "second.sfc", "", "--paused", "-x"});
  ASSERT_EQ(r.ok, 1);
  // The first positional is the ROM; the second positional, the lone "-",
  // the empty text and unknown options stay for the caller.
  EXPECT_EQ(r.kept, (std::vector<std::string>{"prog", "-", "--weird", "second.sfc", "", "-x"}));
  EXPECT_EQ(r.args.paused, 1);

  std::vector<char *> lone = {const_cast<char *>("prog"), const_cast<char *>("-"), const_cast<char *>(""),
                              nullptr};
  EXPECT_EQ(didediroro_host_args_reject_unknown(3, lone.data(), "prog", nullptr), 1);

  // An unknown option, and a second ROM (which would be ignored without a
  // word), are refused with the usage.
  struct Refused {
    const char *word;
    const char *message;
  } refused[] = {
      {"-x", "unknown option: -x\n\n"},
      {"second.sfc", "unexpected argument: second.sfc (only one ROM can be named)\n\n"},
      {"b\nforged.sfc", "unexpected argument: b\\x0aforged.sfc (only one ROM can be named)\n\n"},
  };
  for (const Refused &c : refused) {
    SCOPED_TRACE(c.word);
    std::vector<char *> two = {const_cast<char *>("prog"), const_cast<char *>("-"), const_cast<char *>(c.word),
                               nullptr};
    testing::internal::CaptureStderr();
    EXPECT_EQ(didediroro_host_args_reject_unknown(3, two.data(), "prog", nullptr), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind(std::string(c.message) + "usage: prog [options] [<rom>]\n\n", 0), 0u) << err;
  }

  // Without the "=" the coverage switch is just an unknown option.
  ParseResult bare = Parse({"prog", "--coverage-capture"});
  ASSERT_EQ(bare.ok, 1);
  EXPECT_EQ(bare.kept, (std::vector<std::string>{"prog", "--coverage-capture"}));
}

TEST(HostArgs, RomFlagOverridesThePositionalWithANoteOnlyWhenTheyDiffer) {
  ParseResult same = Parse({"p", "/r/a.sfc", "--rom", "/r/a.sfc"});
  ASSERT_EQ(same.ok, 1);
  EXPECT_EQ(same.err, "");
  EXPECT_STREQ(same.args.rom, "/r/a.sfc");

  ParseResult differ = Parse({"p", "/r/a.sfc", "--rom", "/r/b.sfc"});
  ASSERT_EQ(differ.ok, 1);
  EXPECT_EQ(differ.err, "note: --rom /r/b.sfc overrides the positional ROM /r/a.sfc\n");
  EXPECT_STREQ(differ.args.rom, "/r/b.sfc");
  EXPECT_EQ(differ.kept, (std::vector<std::string>{"p"}));
  // The paths reach the terminal quoted: a name cannot forge a line.
  ParseResult odd = Parse({"p", "/r/a\x1b]0;x\a.sfc", "--rom", "/r/b\nforged.sfc"});
  EXPECT_EQ(odd.err, "note: --rom /r/b\\x0aforged.sfc overrides the positional ROM /r/a\\x1b]0;x\\x07.sfc\n");
}

// Start-up changes into the executable's folder after the parse: a path
// option kept relative would open its namesake there.  Every path option is
// made absolute whole, or refused with the reason.
struct PathOption {
  const char *flag;  // null: the positional ROM
  const char *SnesHostArgs::*field;
};
const PathOption kPathOptions[] = {
    {nullptr, &SnesHostArgs::rom},
    {"--rom", &SnesHostArgs::rom},
    {"--config", &SnesHostArgs::config},
    {"--script", &SnesHostArgs::script},
    {"--framedump", &SnesHostArgs::framedump},
    {"--resume-state", &SnesHostArgs::resume_state},
    {"--load-state", &SnesHostArgs::load_state},
    {"--capture-out", &SnesHostArgs::capture_out},
    {"--capture-wav", &SnesHostArgs::capture_wav},
    {"--input-script", &SnesHostArgs::input_script},
};

// With L a link to a folder elsewhere, "L/../x" names the x beside the
// folder L names, as an open of it finds: every path option hands on the
// file that stat of the same text names, never the x beside L.
TEST(HostArgs, APathThroughALinkAndDotDotNamesWhatTheKernelNames) {
  skvtest::TempDir here, away;
  ASSERT_EQ(mkdir(away.file("inner").c_str(), 0755), 0);
  ASSERT_EQ(symlink(away.file("inner").c_str(), here.file("L").c_str()), 0);
  ASSERT_TRUE(skvtest::WriteFileBytes(away.file("x"), "the file L/../x names", 21));
  ASSERT_TRUE(skvtest::WriteFileBytes(here.file("x"), "the x beside L", 14));
  struct Back {
    std::string to = Cwd();
    ~Back() { EXPECT_EQ(chdir(to.c_str()), 0); }
  } back;
  ASSERT_EQ(chdir(here.path().c_str()), 0);
  struct stat named;
  ASSERT_EQ(stat("L/../x", &named), 0);
  for (const PathOption &o : kPathOptions) {
    SCOPED_TRACE(o.flag ? o.flag : "positional ROM");
    std::vector<std::string> argv = {"p"};
    if (o.flag) argv.push_back(o.flag);
    argv.push_back("L/../x");
    ParseResult r = Parse(argv);
    ASSERT_EQ(r.ok, 1) << r.err;
    const char *given = r.args.*o.field;
    ASSERT_NE(given, nullptr);
    EXPECT_EQ(given[0], '/') << given;
    struct stat opened;
    ASSERT_EQ(stat(given, &opened), 0) << given;
    EXPECT_EQ(opened.st_ino, named.st_ino) << given;
    EXPECT_EQ(skvtest::ReadText(given), "the file L/../x names");
  }
}

TEST(HostArgs, EveryPathOptionIsMadeAbsoluteWholeOrRefused) {
  skvtest::TempDir root;
  struct Back {
    std::string to = Cwd();
    ~Back() { EXPECT_EQ(chdir(to.c_str()), 0); }
  } back;
  ASSERT_EQ(chdir(root.path().c_str()), 0);
  const std::string here = Cwd();
  // Full paths of 600 bytes (that exist), of the most a path holds, and one
  // byte past it.
  for (size_t full : {size_t(600), size_t(4095), size_t(4096)}) {
    const std::string absolute = skvtest::LongPath(here, full);
    // One byte past what a path holds, no file can be named either.
    if (full < 4096) ASSERT_TRUE(skvtest::WriteFileBytes(absolute, "x", 1));
    const std::string relative = absolute.substr(here.size() + 1);
    for (const PathOption &o : kPathOptions) {
      SCOPED_TRACE(std::string(o.flag ? o.flag : "positional ROM") + ", " + std::to_string(full) + " bytes");
      std::vector<std::string> argv = {"p"};
      if (o.flag) argv.push_back(o.flag);
      argv.push_back(relative);
      ParseResult r = Parse(argv);
      if (full <= 4095) {
        ASSERT_EQ(r.ok, 1) << r.err;
        EXPECT_EQ(r.args.*o.field, absolute);
        continue;
      }
      EXPECT_EQ(r.ok, 0);
      const std::string reason = std::string(o.flag ? o.flag : "the ROM") +
                                 " is refused: its full path would be longer than 4095 bytes: ";
      EXPECT_EQ(r.err.rfind(reason, 0), 0u) << r.err.substr(0, 200);
      EXPECT_EQ(std::string(didediroro_host_args_refusal()).rfind(reason, 0), 0u);
    }
  }
}

TEST(HostArgs, UsageTextIsTheDocumentedBlock) {
  testing::internal::CaptureStderr();
  didediroro_host_args_usage(nullptr, "extra line\n");
  std::string text = testing::internal::GetCapturedStderr();
  EXPECT_EQ(text.rfind("usage: <game> [options] [<rom>]\n\n  <rom>                 ROM to run.", 0), 0u);
  // Every option of the command line has its line, --help last before the extra.
  for (const char *opt : {"--rom <path>", "--builtin-rom", "--no-launcher", "--launcher ", "--config <path>", "--expose-coverage-mod",
                          "--coverage-capture=on|off", "--paused", "--script <path>", "--framedump <dir>",
                          "--capture-out <dir>", "--capture-size WxH", "--capture-from/--capture-to N",
                          "--capture-wav <file>", "--input-script <file>", "--exit-at-frame N",
                          "--load-state <path>", "--resume-state <path>"})
    EXPECT_NE(text.find(opt), std::string::npos) << opt;
  // The capture's size when none is given is what the capture uses.
  EXPECT_NE(text.find("  --capture-size WxH    drawable size a window would have (default 1920x1080).\n"),
            std::string::npos);
  const char *tail = "  --help, -h            this message.\nextra line\n";
  EXPECT_EQ(text.substr(text.size() - strlen(tail)), tail);
  // --config says where the settings and the saves are.
  EXPECT_NE(text.find("  --config <path>       read settings from this config.ini (made from\n"
                      "                        the defaults when missing); saves stay in\n"
                      "                        the executable's directory.\n"),
            std::string::npos);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2 + 26 + 1);
}

}  // namespace
