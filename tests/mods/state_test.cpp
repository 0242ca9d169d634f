/*
 * Checks how mod choices are written to state.toml, read back, and answered from memory. The
 * ModState tests fill a Runtime or hand-write state text, run save_state, load_state or
 * read_state_text on it, and compare the file bytes, the messages and the maps in the Runtime. The
 * ModSelection tests leave the disk alone: they install packages into a Runtime, edit its
 * selections and ask the query functions what is in force. Some tests replace entries of the
 * process-wide g_platform_fs table or change process-wide capture settings, so they have to put
 * these back before another test runs.
 */
#include <gtest/gtest.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "cpu/coverage.h"
#include "mod_test_util.h"
#include "mods/mod_state.h"
#include "platform/fs.h"
#include "support/test_support.h"

namespace {

using namespace DIDEDiroro;
using modtest::MakePackage;
using skvtest::ReadText;
using skvtest::TempDir;

// Files the package under its id and then its version, so several versions of one id can stand
// side by side, while installing the same pair again replaces the first. The function returns void
// because gtest's ASSERT macros need that; a failed ASSERT leaves this helper, not the test that
// called it.
void Install(Runtime &rt, const Package &p) {
  ASSERT_FALSE(p.id.empty());
  rt.packages[p.id][p.version] = p;
}

// The length is passed along with the data, so text holding NUL bytes reaches the file whole. The
// damaged-file test relies on this.
void WriteText(const std::string &path, const std::string &text) {
  ASSERT_TRUE(skvtest::WriteFileBytes(path, text.data(), text.size()));
}

// --- Writer and reader ------------------------------------------------------

TEST(ModState, WritesTheExactTextAndReadsItBack) {
  TempDir dir;
  Runtime rt;
  rt.root = dir.path() + "/mods";  // created by the writer
  rt.shared_paths["msu.pack"] = "/data/pack.msu";
  PackageSelection &a = rt.selections["alpha"];
  a.version = "1.10.0";
  FeatureSelection &af = a.features["gfx"];
  af.enabled = true;
  af.explicit_ = true;
  af.values["mode"] = "say \"hi\"\\\t\nend";
  af.values["level"] = "3";
  // An empty path gets no [[resource]] block, which is why the expected text below names "rom"
  // alone.
  af.resource_paths["empty"] = "";
  af.resource_paths["rom"] = "/roms/other game.z64";
  rt.selections["beta"].version = "2";
  rt.selections["beta"].features["sfx"];  // a remembered default: not explicit, still written

  std::string error;
  ASSERT_TRUE(save_state(rt, &error)) << error;
  // Fixes the block order: shared resources, then the packages, then the features by package, with
  // a feature's values and resources directly after it. Keys come out sorted, so "level" precedes
  // "mode" although it was set later. A feature without values, like "sfx", gets no
  // [feature.values] header.
  const std::string expected =
      "format_version = 1\n"
      "\n[[shared_resource]]\nid = \"msu.pack\"\npath = \"/data/pack.msu\"\n"
      "\n[[package]]\nid = \"alpha\"\nversion = \"1.10.0\"\n"
      "\n[[package]]\nid = \"beta\"\nversion = \"2\"\n"
      "\n[[feature]]\npackage_id = \"alpha\"\nid = \"gfx\"\nenabled = true\n"
      "\n[feature.values]\nlevel = \"3\"\nmode = \"say \\\"hi\\\"\\\\\\t\\nend\"\n"
      "\n[[resource]]\npackage_id = \"alpha\"\nfeature_id = \"gfx\"\nid = \"rom\"\npath = \"/roms/other game.z64\"\n"
      "\n[[feature]]\npackage_id = \"beta\"\nid = \"sfx\"\nenabled = false\n";
  EXPECT_EQ(ReadText(dir.path() + "/mods/state.toml"), expected);
  EXPECT_EQ(skvtest::ListDir(dir.path() + "/mods"), std::vector<std::string>{"state.toml"}) << "no temporary file is left";

  // Nothing is installed, yet every selection comes back and is written again.
  Runtime back;
  back.root = rt.root;
  back.selections["stale"];  // emptied by the reader
  ASSERT_TRUE(load_state(back, &error)) << error;
  EXPECT_EQ(back.selections.count("stale"), 0u);
  const FeatureSelection &bf = back.selections["alpha"].features["gfx"];
  EXPECT_EQ(bf.values.at("mode"), "say \"hi\"\\\t\nend");
  EXPECT_TRUE(bf.explicit_);
  EXPECT_EQ(bf.resource_paths.count("empty"), 0u);  // an empty path disappears
  // The flag does not survive the round trip: "sfx" was saved as a default with explicit_ unset,
  // but a feature block read from the file counts as an explicit choice. The text carries no such
  // flag, so writing the selection again still gives the same bytes.
  EXPECT_TRUE(back.selections["beta"].features["sfx"].explicit_);
  EXPECT_EQ(state_text(back), expected);
}

TEST(ModState, ReaderKeepsWhatParses) {
  Runtime rt;
  // The package declares resource "r" under feature "second". The reader needs this, because the
  // resource blocks in the text below carry no feature_id and the owner has to be looked up in the
  // installed package.
  Install(rt, MakePackage("p", "1",
                          "[[feature]]\nid = \"second\"\nname = \"S\"\n"
                          "[[resource]]\nfeature = \"second\"\nid = \"r\"\nlabel = \"R\"\n"));
  testing::internal::CaptureStderr();
  // Mixes readable and unreadable lines to show that one bad line does not cost the rest. The id
  // before any header parses, so it brings no message, but it has no block to go to. The last
  // piece starts with a NUL, so its length is given: three odd bytes, eleven for [[package]] and a
  // newline make 15. Those leading bytes stop it from being taken as a header, and the message
  // shows them as \x escapes.
  read_state_text(rt,
                  "garbage without equals\n"
                  "id = \"before any header\"\n"
                  "[[resource]]\npackage_id = \"p\"\nid = \"r\"\npath = \"/found\"\n"
                  "[[resource]]\npackage_id = \"p\"\nid = \"nobody\"\npath = \"/lost\"\n"
                  "[[feature]]\npackage_id = \"p\"\nid = \"main\"\nenabled = yes\n"
                  "[feature.values]\nbad = unquoted\ngood = \"v\" # comment\n"
                  "[[shared_resource]]\npath = \"/no id yet\"\nid = \"k\"\npath = \"/shared\"\n"
                  "[[package]]\nversion = \"9\"\nid = \"p\"\nversion = \"1\"\r\n" +
                      std::string("\0\xff\xfe[[package]]\n", 15));
  // Each line that cannot be read is named with its number, as config.ini's are.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[mods] state.toml:1: cannot parse 'garbage without equals'; line ignored\n"
            "[mods] state.toml:14: cannot parse 'enabled = yes'; line ignored\n"
            "[mods] state.toml:16: cannot parse 'bad = unquoted'; line ignored\n"
            "[mods] state.toml:26: cannot parse '\\x00\\xff\\xfe[[package]]'; line ignored\n");
  EXPECT_EQ(rt.selections["p"].features["second"].resource_paths.at("r"), "/found");
  // "nobody" is declared by no installed package, so its path is dropped. Storing it under an
  // empty feature name would put a nameless feature block into the next saved file.
  EXPECT_EQ(rt.selections["p"].features.count(""), 0u);
  const FeatureSelection &main = rt.selections["p"].features["main"];
  EXPECT_FALSE(main.explicit_);  // "yes" is not a boolean here
  EXPECT_EQ(main.values.size(), 1u);
  EXPECT_EQ(main.values.at("good"), "v");
  // A path that comes before its block's id has no key to be stored under. Just the second path,
  // read after id = "k", is kept, and no entry with an empty key appears.
  EXPECT_EQ(rt.shared_paths, (std::map<std::string, std::string>{{"k", "/shared"}}));
  // The later of two version lines wins, and the carriage return before its newline does not
  // become part of the value.
  EXPECT_EQ(rt.selections["p"].version, "1");
}

// With temporary set, save_state starts from saved_selections and takes over just the resource
// paths from the adopted selections. For "p" the file therefore keeps version 1 and the value
// "mine", but gets the path /picked in place of /old. Package "q" appears merely to carry its new
// path: its version is empty and its feature is written as disabled, although the adopted set
// enables it.
TEST(ModState, TemporaryAdoptionSavesTheUsersOwnChoicesAndNewPaths) {
  TempDir dir;
  Runtime rt;
  rt.root = dir.path();
  FeatureSelection mine;
  mine.enabled = true, mine.explicit_ = true;
  mine.values["o"] = "mine";
  mine.resource_paths["r"] = "/old";
  rt.saved_selections["p"].version = "1";
  rt.saved_selections["p"].features["f"] = mine;
  // The adopted set: other values, a path picked meanwhile, a package the user never had.
  rt.selections["p"].version = "2";
  rt.selections["p"].features["f"].values["o"] = "theirs";
  rt.selections["p"].features["f"].resource_paths["r"] = "/picked";
  rt.selections["q"].features["g"].enabled = true;
  rt.selections["q"].features["g"].resource_paths["x"] = "/x";
  rt.temporary = true;
  std::string error;
  ASSERT_TRUE(save_state(rt, &error)) << error;
  EXPECT_EQ(ReadText(dir.file("state.toml")),
            "format_version = 1\n"
            "\n[[package]]\nid = \"p\"\nversion = \"1\"\n"
            "\n[[package]]\nid = \"q\"\nversion = \"\"\n"
            "\n[[feature]]\npackage_id = \"p\"\nid = \"f\"\nenabled = true\n"
            "\n[feature.values]\no = \"mine\"\n"
            "\n[[resource]]\npackage_id = \"p\"\nfeature_id = \"f\"\nid = \"r\"\npath = \"/picked\"\n"
            "\n[[feature]]\npackage_id = \"q\"\nid = \"g\"\nenabled = false\n"
            "\n[[resource]]\npackage_id = \"q\"\nfeature_id = \"g\"\nid = \"x\"\npath = \"/x\"\n");
  EXPECT_EQ(rt.saved_selections.count("q"), 0u);  // the copy was merged, not the record
}

TEST(ModState, MissingDamagedAndFolderStateFiles) {
  TempDir dir;
  Runtime rt;
  rt.root = dir.path();
  std::string error;
  // A missing file is the normal state before the first save: loading succeeds and selects
  // nothing.
  EXPECT_TRUE(load_state(rt, &error));
  EXPECT_TRUE(rt.selections.empty());
  // The array contains a NUL inside the first id, so its size is taken with sizeof; strlen would
  // stop at that byte. Subtracting 1 leaves out the terminator the compiler adds. The last block
  // is well formed and must still be found after the broken lines.
  static const char kDamaged[] = "\x01\x02[[package]]\nid = \"p\0\"\n\"#\n[[package]]\nid = \"ok\"\n";
  WriteText(dir.file("state.toml"), std::string(kDamaged, sizeof kDamaged - 1));
  // Damaged content is not a load failure. The call returns false when the file itself cannot be
  // read, as with the folder below.
  EXPECT_TRUE(load_state(rt, &error));
  EXPECT_EQ(rt.selections.count("ok"), 1u);
  ASSERT_EQ(remove(dir.file("state.toml").c_str()), 0);
  ASSERT_EQ(mkdir(dir.file("state.toml").c_str(), 0755), 0);
  EXPECT_FALSE(load_state(rt, &error));
  EXPECT_EQ(error, "cannot read mod state: state.toml: it is a folder, not a file");
}

// What is not the runtime's to replace -- a folder (with the user's files
// in it) or a FIFO under the name, a state.toml the user made read-only (by
// its mode, so the test holds for root too) -- is left as it is, and the
// refusal says why.  What was put at the fixed temporary name of earlier
// builds is no write's any more: the write takes a temporary name of its
// own and leaves a FIFO or another file's second name there as it is.
TEST(ModState, WhatIsNotTheRuntimesToReplaceIsLeftAsItIs) {
  enum Kind { kFolder, kFifo, kReadOnly, kFifoTemporary, kHardLinkTemporary };
  struct Case {
    const char *what;
    Kind kind;
    // The start of the expected message, or nullptr where the save must succeed.
    const char *error;
  } cases[] = {
      {"folder", kFolder, "state.toml is a folder; left unchanged"},
      {"FIFO", kFifo, "state.toml is not a regular file; left unchanged"},
      {"read-only file", kReadOnly, "state.toml is read-only; left unchanged"},
      {"FIFO at the old temporary name", kFifoTemporary, nullptr},
      {"another file's second name at the old temporary name", kHardLinkTemporary, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    Runtime rt;
    rt.root = dir.path();
    rt.selections["p"].version = "1";
    const std::string path = dir.file("state.toml");
    switch (c.kind) {
      case kFolder:
        ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
        WriteText(dir.file("state.toml/inner"), "x");
        break;
      case kFifo: ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); break;
      case kReadOnly:
        WriteText(path, "# mine\n");
        ASSERT_EQ(chmod(path.c_str(), 0444), 0);
        break;
      case kFifoTemporary: ASSERT_EQ(mkfifo(dir.file("state.toml.tmp").c_str(), 0644), 0); break;
      case kHardLinkTemporary:
        WriteText(dir.file("elsewhere.txt"), "keep me");
        // Both names now refer to one file, so writing through the temporary name, even after
        // truncating it, would destroy the content of elsewhere.txt.
        ASSERT_EQ(link(dir.file("elsewhere.txt").c_str(), dir.file("state.toml.tmp").c_str()), 0);
        break;
    }
    std::string error;
    EXPECT_EQ(save_state(rt, &error), c.error == nullptr) << error;
    // rfind with position 0 can match just at the start, which makes this a prefix test: the
    // message may go on after the expected words.
    if (c.error) EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    struct stat st;
    switch (c.kind) {
      case kFolder: EXPECT_EQ(ReadText(dir.file("state.toml/inner")), "x"); break;
      // The type is checked with lstat because opening a FIFO for reading would block while nobody
      // writes to it.
      case kFifo: EXPECT_TRUE(lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)); break;
      case kReadOnly: EXPECT_EQ(ReadText(path), "# mine\n"); break;
      case kFifoTemporary:
        EXPECT_TRUE(lstat(dir.file("state.toml.tmp").c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
        // Something at the old temporary name must not stop the save either, so the real file has
        // to exist and hold the package.
        EXPECT_NE(ReadText(path).find("[[package]]"), std::string::npos);
        break;
      case kHardLinkTemporary:
        EXPECT_EQ(ReadText(dir.file("elsewhere.txt")), "keep me");
        EXPECT_EQ(ReadText(dir.file("state.toml.tmp")), "keep me");
        EXPECT_NE(ReadText(path).find("[[package]]"), std::string::npos);
        break;
    }
  }
}

// --- Each write step failing ---------------------------------------------------

enum Step { kOpen, kWrite, kFsync, kClose, kRename, kNoStep };
// Selects the one file operation that fails; with kNoStep the functions below pass their calls
// through.
Step g_fail = kNoStep;

// Like the other replacements, it forwards to g_platform_fs_default and not to g_platform_fs. The
// latter holds these very functions during the test, so calling through it would recurse without
// end. The comma expression sets errno and then yields -1, as a failing system call would.
int FailOpen(const char *p, int f, mode_t m) {
  if (g_fail == kOpen) return errno = EACCES, -1;
  return g_platform_fs_default.open(p, f, m);
}
ssize_t FailWrite(int fd, const void *d, size_t n) {
  if (g_fail == kWrite) return errno = ENOSPC, -1;
  return g_platform_fs_default.write(fd, d, n);
}
int FailFsync(int fd) { return g_fail == kFsync ? (errno = EIO, -1) : g_platform_fs_default.fsync(fd); }
// The descriptor is really closed before the failure is reported, so the simulated error does not
// leak one.
int FailClose(int fd) {
  const int r = g_platform_fs_default.close(fd);
  return g_fail == kClose ? (errno = EIO, -1) : r;
}
int FailRename(const char *a, const char *b) {
  return g_fail == kRename ? (errno = EXDEV, -1) : g_platform_fs_default.rename(a, b);
}

// Whichever step fails, save_state must return false, report the errno text of that step, leave
// the old content in place and remove its temporary file. The rename case matters most: the new
// copy is complete by then but has not replaced anything yet.
TEST(ModState, EachFailingWriteStepKeepsTheOldFile) {
  struct Case {
    Step step;
    std::string error;
  } cases[] = {
      {kOpen, std::string("cannot write mod state: ") + strerror(EACCES)},
      {kWrite, std::string("cannot write mod state: ") + strerror(ENOSPC)},
      {kFsync, std::string("cannot write mod state: ") + strerror(EIO)},
      {kClose, std::string("cannot write mod state: ") + strerror(EIO)},
      {kRename, std::string("cannot write mod state: ") + strerror(EXDEV)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.error);
    TempDir dir;
    Runtime rt;
    rt.root = dir.path();
    WriteText(dir.file("state.toml"), "old\n");
    rt.selections["p"].version = "1";
    // The old file is written before the replacements go in, so it is set up with the real
    // functions. They are installed again in each round because the restore further down removes
    // them.
    g_platform_fs.open = FailOpen, g_platform_fs.write = FailWrite, g_platform_fs.fsync = FailFsync;
    g_platform_fs.close = FailClose, g_platform_fs.rename = FailRename;
    g_fail = c.step;
    std::string error;
    // The result is stored and checked after the defaults are back. The checks then read the
    // directory with the real functions, and a failing check cannot leave the replacements in
    // place for later tests.
    const bool ok = save_state(rt, &error);
    g_fail = kNoStep;
    platform_fs_restore_defaults();
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(ReadText(dir.file("state.toml")), "old\n");
    EXPECT_EQ(skvtest::ListDir(dir.path()), std::vector<std::string>{"state.toml"}) << "a failed write leaves no half copy";
  }
}

int s_opens;
// Counts opens that ask for write access. Reading the existing file for comparison is allowed, so
// read-only opens pass uncounted.
int CountOpen(const char *p, int f, mode_t m) {
  if (f & (O_WRONLY | O_RDWR)) s_opens++;
  return g_platform_fs_default.open(p, f, m);
}

// Every start commits the selection: an unchanged one must not touch the
// file, so that a read-only folder or a full disk costs nothing.  A copy
// an interrupted write left beside the whole file goes at the next read;
// one another copy is writing at that moment stays, and so does what an
// earlier build left at its fixed temporary name.
TEST(ModState, AnUnchangedSelectionIsNotWrittenAgain) {
  TempDir dir;
  Runtime rt;
  rt.root = dir.path();
  rt.selections["p"].version = "1";
  std::string error;
  ASSERT_TRUE(save_state(rt, &error)) << error;
  const std::string first = ReadText(dir.file("state.toml"));
  // Counting starts after the first save, which had to create the file. From here on the same
  // selection must cause no open for writing, and the changed version at least one.
  g_platform_fs.open = CountOpen;
  s_opens = 0;
  const bool same = save_state(rt, &error);
  const int opens_same = s_opens;
  rt.selections["p"].version = "2";
  const bool changed = save_state(rt, &error);
  // The counter runs on through both saves, so the first result is subtracted. The number of opens
  // a real write needs is left free, hence the check for at least one.
  const int opens_changed = s_opens - opens_same;
  platform_fs_restore_defaults();
  EXPECT_TRUE(same);
  EXPECT_EQ(opens_same, 0);
  EXPECT_TRUE(changed);
  EXPECT_GE(opens_changed, 1);
  EXPECT_NE(ReadText(dir.file("state.toml")), first);

  // The number after "tmp-" is a process id. This one lies far above what Linux hands out, so no
  // running process can own the copy and the next load may delete it.
  const std::string dead = dir.file("state.toml.tmp-2147483646-0x55d0c0ffee10-0");
  // Carries the id of the running test process, so the copy looks like a write still in progress
  // and must stay.
  const std::string alive = dir.file("state.toml.tmp-" + std::to_string(getpid()) + "-0x55d0c0ffee10-0");
  WriteText(dead, "format_version = 1\n[[pack");
  WriteText(alive, "format_version = 1\n[[pack");
  WriteText(dir.file("state.toml.tmp"), "x");
  Runtime back;
  back.root = dir.path();
  ASSERT_TRUE(load_state(back, &error));
  // The version comes from the whole file; the cut-off copies beside it add nothing to the
  // selection.
  EXPECT_EQ(back.selections["p"].version, "2");
  EXPECT_FALSE(skvtest::FileExists(dead));
  EXPECT_TRUE(skvtest::FileExists(alive)) << "another copy's write in progress";
  EXPECT_TRUE(skvtest::FileExists(dir.file("state.toml.tmp")));
}

// The file is compared by the selection it holds: a user's comments, the
// order of its blocks and its spacing survive every start that does not
// change the choice.
TEST(ModState, AFileThatSelectsTheSameKeepsItsCommentsAndOrder) {
  Runtime rt;
  rt.shared_paths["msu"] = "/data/pack.msu";
  rt.selections["a"].version = "1.0";
  FeatureSelection &on = rt.selections["a"].features["gfx"];
  on.enabled = on.explicit_ = true;
  on.values["level"] = "3";
  on.resource_paths["rom"] = "/roms/x.sfc";
  rt.selections["b"].version = "2";
  rt.selections["b"].features["sfx"];
  // The text the writer produces for this selection. It serves as the file content in one case, as
  // the base for altered ones, and as the expected result wherever the file has to be replaced.
  const std::string ours = state_text(rt);
  // Where same is true, the file must keep its bytes after the save; where it is false, it must
  // become exactly the writer's text. The last case cuts off the final feature block, "sfx" of
  // package "b". That feature is disabled and not explicit, yet its absence still counts as a
  // difference.
  struct Case {
    const char *what;
    std::string text;
    bool same;
  } cases[] = {
      {"as written", ours, true},
      {"comments, blank lines and spacing",
       "# my mods\nformat_version = 1\n\n[[package]]\n  id = \"a\"   # the graphics pack\nversion=\"1.0\"\n"
       "[[package]]\nid = \"b\"\nversion = \"2\"\n# keep this one\n[[shared_resource]]\nid = \"msu\"\n"
       "path = \"/data/pack.msu\"\n[[feature]]\npackage_id = \"b\"\nid = \"sfx\"\nenabled = false\n"
       "[[feature]]\npackage_id = \"a\"\nid = \"gfx\"\nenabled = true\n[feature.values]\nlevel = \"3\"\n"
       "[[resource]]\npackage_id = \"a\"\nfeature_id = \"gfx\"\nid = \"rom\"\npath = \"/roms/x.sfc\"\n",
       true},
      {"line ends of another system", [&] {
         std::string crlf;
         for (char c : ours) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
         return crlf;
       }(),
       true},
      {"one value differs",
       [&] {
         std::string t = ours;
         // The search text level = "3" is 11 characters long, so exactly that assignment is
         // exchanged and the rest stays as written.
         t.replace(t.find("level = \"3\""), 11, "level = \"4\"");
         return t;
       }(),
       false},
      {"a feature missing", ours.substr(0, ours.rfind("\n[[feature]]")), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // The Runtime is shared by the cases and just its root moves. It never loads the file, so
    // save_state itself has to read what is on disk in order to compare.
    rt.root = dir.path();
    WriteText(dir.file("state.toml"), c.text);
    std::string error;
    EXPECT_TRUE(save_state(rt, &error)) << error;
    EXPECT_EQ(ReadText(dir.file("state.toml")), c.same ? c.text : ours);
  }
}

// A state.toml of a later format is read as far as this version reads it
// and is never replaced: this version could not write back what it holds.
TEST(ModState, ANewerFormatIsReadWithAWarningAndLeftAlone) {
  TempDir dir;
  Runtime rt;
  rt.root = dir.path();
  // Besides the higher number, the text has keys this version does not use, "channel" and
  // "weight", the latter with an unquoted number. The exact comparison of stderr below shows that
  // they bring no messages of their own beside the one warning.
  const std::string newer =
      "format_version = 99\n\n[[package]]\nid = \"p\"\nversion = \"1\"\nchannel = \"beta\"\n"
      "\n[[feature]]\npackage_id = \"p\"\nid = \"f\"\nenabled = true\nweight = 0.5\n";
  WriteText(dir.file("state.toml"), newer);
  std::string error;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(load_state(rt, &error)) << error;
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[mods] warning: " + dir.file("state.toml") +
                     " is from a newer version (format_version 99); its selection is used as far as this version "
                     "reads it, and the file is left unchanged\n");
  EXPECT_EQ(rt.selections["p"].version, "1");
  EXPECT_TRUE(rt.selections["p"].features["f"].enabled);
  EXPECT_TRUE(rt.selections["p"].features["f"].explicit_);

  // The same selection: nothing to write, no complaint.
  EXPECT_TRUE(save_state(rt, &error)) << error;
  EXPECT_EQ(ReadText(dir.file("state.toml")), newer);
  // Another one stays in memory only.
  rt.selections["p"].features["f"].enabled = false;
  // Empties the text so that the message checked next must come from the refused save.
  error.clear();
  EXPECT_FALSE(save_state(rt, &error));
  EXPECT_EQ(error, "state.toml is from a newer version (format_version 99); left unchanged");
  EXPECT_EQ(ReadText(dir.file("state.toml")), newer);
  EXPECT_FALSE(skvtest::FileExists(dir.file("state.toml.tmp")));

  // This version's own number, or none, is written over as before.
  for (const char *head : {"format_version = 1\n", "", "format_version = 0\n"}) {
    SCOPED_TRACE(head);
    // The file lists the package alone, while the Runtime also holds feature "f", now disabled.
    // The selections therefore differ, and the save has to write; an equal selection would leave
    // the file untouched and prove nothing about the version number.
    WriteText(dir.file("state.toml"), std::string(head) + "[[package]]\nid = \"p\"\nversion = \"1\"\n");
    EXPECT_TRUE(save_state(rt, &error)) << error;
    EXPECT_EQ(ReadText(dir.file("state.toml")), state_text(rt));
  }
}

// --- Selection queries ------------------------------------------------------------

TEST(ModSelection, VersionsInForce) {
  Runtime rt;
  const std::string on = "default_enabled = true\n";
  Install(rt, MakePackage("p", "1.9.0", on));
  Install(rt, MakePackage("p", "1.10.0"));
  Install(rt, MakePackage("a", "1"));
  // Byte order of version text: 1.9.0 is the greatest.
  const Package *p = selected_package(rt, "p");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->version, "1.9.0");
  EXPECT_TRUE(rt.selections.empty());  // asking creates nothing
  EXPECT_EQ(selected_package(rt, "none"), nullptr);
  // Unlike selected_package, this question leaves a trace: it records the version in force and the
  // feature's default in selections, without marking the feature as an explicit choice. The two
  // checks below look at that record.
  EXPECT_TRUE(feature_enabled(rt, *p, p->features[0]));  // the manifest default
  EXPECT_FALSE(rt.selections["p"].features["main"].explicit_);
  EXPECT_EQ(rt.selections["p"].version, "1.9.0");

  rt.selections["p"].version = "1.10.0";
  EXPECT_EQ(selected_package(rt, "p")->version, "1.10.0");
  rt.selections["p"].version = "0.1";  // no longer installed
  EXPECT_EQ(selected_package(rt, "p")->version, "1.9.0");
  // Falling back to an installed version does not overwrite the stored one, so the user's choice
  // applies again if that version returns.
  EXPECT_EQ(rt.selections["p"].version, "0.1");

  // Three packages are installed, but two of them are versions of "p". The result has one entry
  // per id, in id order, so "a" comes first.
  const auto all = selected_packages(rt);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]->id, "a");
  const auto features = selected_features(rt);
  ASSERT_EQ(features.size(), 2u);
  EXPECT_EQ(features[1].first->id, "p");
}

TEST(ModSelection, OptionValuesAndFolders) {
  Runtime rt;
  Install(rt, MakePackage("p", "1",
                          "[[option]]\nfeature = \"main\"\nid = \"o\"\nlabel = \"O\"\ndefault = true\n"));
  const Package &p = *selected_package(rt, "p");
  // The manifest gives the default as a boolean, but option values are handled as text, so it
  // comes back as "true". A stored value takes its place once there is one.
  EXPECT_EQ(option_value(rt, p, p.features[0], p.options[0]), "true");
  rt.selections["p"].features["main"].values["o"] = "false";
  EXPECT_EQ(option_value(rt, p, p.features[0], p.options[0]), "false");
  Resource r;
  // These two words are matched exactly: the capitalised "Folder", a combined name and an empty
  // format in the next loop do not count as directories.
  for (const char *f : {"directory", "folder"}) {
    r.format = f;
    EXPECT_TRUE(resource_is_directory(r)) << f;
  }
  for (const char *f : {"", "Folder", "file-or-directory"}) {
    r.format = f;
    EXPECT_FALSE(resource_is_directory(r)) << f;
  }
}

TEST(ModSelection, BuiltinPackageFollowsCoverageCapture) {
  // Variables inherited from the shell could switch capture on or off by themselves, so they are
  // removed before the capture settings are made.
  unsetenv("DIDEDIRORO_TIER2_CAPTURE");
  unsetenv("DIDEDIRORO_TIER2");
  unsetenv("DIDEDIRORO_TIER2_JOURNAL");
  Runtime rt;
  Package builtin = MakePackage("builtin.coverage", "1");
  builtin.builtin = true;
  Install(rt, builtin);
  Install(rt, MakePackage("user", "1"));
  const Package &b = *selected_package(rt, "builtin.coverage");
  // The capture settings belong to the process and not to the Runtime, so the test sets its own
  // starting point in place of what an earlier test left.
  tier2_capture_set_default_enabled(false);
  tier2_capture_configure(0, -1, -1);

  EXPECT_FALSE(feature_enabled(rt, b, b.features[0]));
  // While capture is off and nothing was chosen, the built-in package is hidden and just "user" is
  // listed. The size is asserted because the next line indexes the result.
  ASSERT_EQ(visible_packages(rt).size(), 1u);
  EXPECT_EQ(visible_packages(rt)[0]->id, "user");

  FeatureSelection &sel = rt.selections["builtin.coverage"].features["main"];
  sel.enabled = true, sel.explicit_ = true;
  // This call has to come before the next check. The capture code has no access to this Runtime,
  // so the edited selection reaches it when feature_enabled evaluates the feature.
  EXPECT_TRUE(feature_enabled(rt, b, b.features[0]));
  EXPECT_TRUE(tier2_capture_enabled());
  EXPECT_EQ(visible_packages(rt).size(), 2u);

  // The configuration overrules the stored choice: the feature shows capture off.
  tier2_capture_configure(1, 0, -1);
  EXPECT_FALSE(feature_enabled(rt, b, b.features[0]));
  // The overruled choice is kept as stored; the configuration changes the answer, not the record.
  EXPECT_TRUE(sel.enabled);
  EXPECT_EQ(visible_packages(rt).size(), 2u);  // exposed as an option

  // Takes back the choice handed to the capture code and the configuration, since both would
  // outlive this Runtime and reach later tests.
  tier2_capture_set_selection(false);
  tier2_capture_configure(0, -1, -1);
}

}  // namespace
