// Every writer that opens a name someone else decides (a variable, a
// folder the user keeps, a folder others can write to), against what can be
// planted at that name: a pipe with no reader, a link to a file outside the
// folder, a folder, a link to a name outside that does not exist yet, and a
// second name (hard link) of a file outside.  Each returns at once (a
// blocking open would never return: the table runs in a guarded child,
// which the guard ends and fails), tells the failure with its reason,
// leaves what was planted as it was, and changes nothing outside.  A writer
// that puts a whole new file in place by rename takes the hard link's name
// for its own file and leaves the file outside as it was; one that writes
// into the file itself refuses the second name before it truncates.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bindings/keyboard_profiles.h"
#include "cpu/coverage.h"
#include "diagnostics/audio_trace.h"
#include "diagnostics/diag_session.h"
#include "diagnostics/frame_dump.h"
#include "diagnostics/dump_local.h"
#include "diagnostics/headless_capture.h"
#include "diagnostics/ovrane/trace_writer.h"
#include "diagnostics/post_mortem.h"
#include "diagnostics/replay_session_local.h"
#include "diagnostics/replay_writer.h"
#include "diagnostics/state_dump.h"
#include "host/host_args.h"
#include "host/host_commands.h"
#include "launcher/launcher_entry.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_patch.h"
#include "machine/dsp_capture.h"
#include "machine/frame_driver.h"
#include "machine/program_module.h"
#include "machine/rtl.h"
#include "machine/snes.h"
#include "modcore/modcore.h"
#include "mods/mod_state.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "support/program_run.h"
#include "support/test_support.h"
#include "util/atomic_file.h"
#include "util/digest.h"
#include "util/log_file.h"
#include "util/run_output.h"

namespace {

enum Plant { kFifo, kLinkOutside, kFolder, kDanglingLink, kHardLink };
const char *const kPlantName[] = {"pipe with no reader", "link to a file outside", "folder", "dangling link",
                                  "hard link to a file outside"};

// The words each kind is told with.
const char *Told(Plant p) {
  switch (p) {
    case kFifo: return platform_fs_output_reason(ENXIO);
    case kLinkOutside:
    case kDanglingLink: return platform_fs_output_reason(ELOOP);
    case kFolder: return platform_fs_output_reason(EISDIR);
    case kHardLink: return platform_fs_output_reason(EMLINK);
  }
  return "";
}

enum WriterKind {
  kInPlace,   // opens the name itself: everything planted is refused
  kRenames,   // a whole new file takes the name by rename: a hard link's name becomes its own file
  kElsewhere  // writes under a name of its own and leaves the plant alone
};
// One writer: it is handed the folder the name lies in and the name, and
// returns what it told (its message, or the reason of its errno); empty
// when it wrote.
struct Writer {
  const char *name;
  std::string leaf;  // the name it opens in its folder
  std::function<std::string(const std::string &folder, const std::string &file)> write;
  WriterKind kind = kInPlace;
  // The writer's own fixed failure text, where it tells no reason.
  const char *fixed = nullptr;
  // Its own text for a link at the name, where it looks for one first.
  const char *link_told = nullptr;
};

std::string Stderr(const std::function<void()> &run) {
  testing::internal::CaptureStderr();
  run();
  return testing::internal::GetCapturedStderr();
}

// A small keyboard adapter: one player, one row.
const char *const kRowIds[] = {"fire"};
int32_t Get(const KeyboardBindAdapter *, const char *, int, int, int) { return 4; }
int32_t Default(const KeyboardBindAdapter *, int, int, int) { return 5; }
void Apply(const KeyboardBindAdapter *, const char *, int, const int32_t *) {}
const KeyboardBindAdapter kAdapter = {"one", nullptr, nullptr, nullptr, 1,       1,       1,       kRowIds,
                                      Get,   Default, Apply,   nullptr, nullptr, nullptr, nullptr, nullptr};

// A small ROM and an IPS patch of one byte, for the launcher's patch writers.
const std::string kRom = "ROMBYTES", kPatch = std::string("PATCH\0\0\0\0\1P", 11) + "EOF";
std::string Sha1Hex(const std::string &b) {
  uint8_t d[20];
  snes_sha1_compute(b.data(), b.size(), d);
  char hex[41];
  for (int i = 0; i < 20; ++i) snprintf(hex + 2 * i, 3, "%02x", d[i]);
  return hex;
}
// A model with game.sfc chosen and verified in `folder`.
std::unique_ptr<LauncherModel> ModelWithRom(const std::string &folder) {
  auto m = std::make_unique<LauncherModel>();
  skvtest::WriteFileBytes(folder + "/game.sfc", kRom.data(), kRom.size());
  m->rom_selected = 1;
  m->rom_verdict = 1;
  snprintf(m->rom_path, sizeof m->rom_path, "%s/game.sfc", folder.c_str());
  snprintf(m->rom_sha1, sizeof m->rom_sha1, "%s", Sha1Hex(kRom).c_str());
  return m;
}

std::string Sha256Hex(const std::string &b) {
  uint8_t d[32];
  sha256_compute(b.data(), b.size(), d);
  char hex[65];
  for (int i = 0; i < 32; ++i) snprintf(hex + 2 * i, 3, "%02x", d[i]);
  return hex;
}

// The S-DSP capture fails the run when its file cannot be opened: it runs
// a frame in a child of its own, whose standard error is returned when the
// run failed.
std::string DspCaptureChild(const std::string &file) {
  skvtest::TempDir logs;
  const std::string err = logs.file("err");
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    skvtest::GuardForkedChild(parent);  // a writer that blocks must not outlive the test
    FILE *f = freopen(err.c_str(), "w", stderr);
    if (!f) _exit(5);
    static RtlGameInfo game{};
    game.title = "capture";
    game.run_frame = snes_beam_frame_driver_run_frame;
    game.reset_hook_b = snes_beam_frame_driver_reset;
    RtlRegisterGame(&game);
    setenv("DIDEDIRORO_DSPOUT", file.c_str(), 1);
    ovrane_dspout_forget();
    std::vector<uint8_t> rom = skvtest::LoadRom("snap_mix");
    snes_beam_frame_driver_reset();
    if (!SnesInit(rom.data(), rom.size())) _exit(3);
    RtlRunFrame(0);
    fflush(stderr);
    _exit(RunOutputFailure() ? 1 : 0);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return "no child";
  const std::string told = skvtest::ReadText(err);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "" : told.empty() ? "status " + std::to_string(status) : told;
}

std::vector<Writer> Writers() {
  return {
      {"log file (state traces, write logs, present log, audio statistics)", "out",
       [](const std::string &, const std::string &file) -> std::string {
         FILE *f = log_file_open("t", file.c_str(), 1);
         if (f) return fclose(f), "";
         return platform_fs_output_reason(errno);
       }},
      {"coverage journal (DIDEDIRORO_TIER2_JOURNAL)", "out",
       [](const std::string &folder, const std::string &file) -> std::string {
         setenv("DIDEDIRORO_TIER2_JOURNAL", file.c_str(), 1);
         setenv("DIDEDIRORO_COVERAGE_DIR", folder.c_str(), 1);
         std::string exe = folder + "/exe";
         skvtest::WriteFileBytes(exe, "x", 1);
         plat_set_exe_path_override(exe.c_str());
         unlink(exe.c_str());
         std::string err = Stderr([] {
           tier2_capture_configure(0, -1, 1);
           tier2_capture_set_identity("ab12", "main", "pd", "lorom");
           tier2_capture_journal("t");
         });
         tier2_capture_configure(0, -1, 0);
         tier2_capture_set_identity("", nullptr, nullptr, nullptr);
         Tier2CoverageReset();
         tier2_capture_configure(0, -1, -1);
         plat_set_exe_path_override(nullptr);
         unsetenv("DIDEDIRORO_TIER2_JOURNAL");
         unsetenv("DIDEDIRORO_COVERAGE_DIR");
         return err;
       }},
      {"keyboard profile's temporary file", "Arcade.ini.tmp",
       [](const std::string &folder, const std::string &) -> std::string {
         int r = ovu_kbp_save_as(&kAdapter, folder.c_str(), "Arcade", "binds.ini", 0, 0);
         if (r != 0) return "save answered " + std::to_string(r);
         return skvtest::ReadText(folder + "/Arcade.ini").find("fire") == std::string::npos ? "no profile" : "";
       },
       kElsewhere},
      {"diagnostic session log", "session-run1.log",
       [](const std::string &folder, const std::string &) -> std::string {
         std::string told;
         Stderr([&] {
           ovrane::diagnostics::DiagnosticSession s(
               ovrane::diagnostics::DiagnosticSession::gb_profile(folder, "run1"));
           if (s.status() == 3) told = s.message();
         });
         return told;
       }},
      {"headless capture WAV", "out",
       [](const std::string &, const std::string &file) -> std::string {
         SnesHostArgs args = {};
         args.capture_wav = file.c_str();
         args.exit_at_frame = -1;
         args.capture_from = args.capture_to = -1;
         std::string err = Stderr([&] { HeadlessCapture_Configure(&args); });
         std::string told = HeadlessCapture_Failure() ? HeadlessCapture_Failure() : "";
         Stderr([] { HeadlessCapture_Finish(); });
         HeadlessCapture_ResetForTests();
         return told;
       },
       kRenames},
      {"headless capture PNG frame", "frame_000001.png",
       [](const std::string &folder, const std::string &) -> std::string {
         SnesHostArgs args = {};
         args.capture_out = folder.c_str();
         args.capture_width = args.capture_height = 2;
         args.exit_at_frame = -1;
         args.capture_from = args.capture_to = -1;
         const uint32_t pixels[4] = {1, 2, 3, 4};
         Stderr([&] {
           HeadlessCapture_Configure(&args);
           HeadlessCapture_Present(pixels, 8, 2, 2, 0, 0, 2, 2, 1);
         });
         std::string told = HeadlessCapture_Failure() ? HeadlessCapture_Failure() : "";
         Stderr([] { HeadlessCapture_Finish(); });
         HeadlessCapture_ResetForTests();
         return told;
       },
       kRenames},
      {"script dump file (DIDEDIRORO_DUMP_DIR)", "d2.wram.bin",
       [](const std::string &folder, const std::string &) -> std::string {
         SnesStateDumpReport report;
         Stderr([&] { snes_state_dump_report(folder.c_str(), "d2", nullptr, 0, 0, 0, 1, &report); });
         return report.failure;
       },
       kRenames},
      {"frame dump file (--framedump)", "frame_000000.json",
       [](const std::string &folder, const std::string &) -> std::string {
         static uint8_t wram[131072];
         Stderr([&] {
           if (FrameDump_Init(folder.c_str())) framedump_callback(0, wram);
         });
         std::string told = FrameDump_Failure() ? FrameDump_Failure() : "";
         FrameDump_ResetForTests();
         return told;
       },
       kRenames},
      {"PPM picture (DIDEDIRORO_SCREENSHOT)", "out",
       [](const std::string &, const std::string &file) -> std::string {
         const uint32_t pixels[1] = {0};
         return Stderr([&] { WritePpm(file.c_str(), pixels, 4, 1, 1, 1, false); });
       },
       kRenames},
      {"audio trace WAV dump", "out",
       [](const std::string &, const std::string &file) -> std::string {
         return Stderr([&] { audio_trace_dump_wav(file.c_str(), -1, 0, nullptr, nullptr); });
       },
       kRenames},
      {"cover-art tool output", "out",
       [](const std::string &, const std::string &file) -> std::string {
         const char *argv[] = {"/bin/true", nullptr};
         int code = 0;
         return plat_run_with_output(argv, file.c_str(), 10000, 1000, &code) ? "" : platform_fs_output_reason(errno);
       }},
      {"coverage manifest (DIDEDIRORO_TIER2_MANIFEST)", "out",
       [](const std::string &, const std::string &file) -> std::string {
         CoverageText text{};
         coverage_text_append(&text, "{}\n", 3);
         int r = tier2_capture_replace(file.c_str(), &text);
         const int err = errno;
         coverage_text_free(&text);
         return r == 1 ? "" : platform_fs_output_reason(err);
       },
       kRenames},
      {"MSU-1 patched ROM beside the chosen one", "game.msu1.sfc",
       [](const std::string &folder, const std::string &) -> std::string {
         auto m = ModelWithRom(folder);
         const std::string patch = folder + "/msu.ips";
         skvtest::WriteFileBytes(patch, kPatch.data(), kPatch.size());
         m->desc.msu1_patch_file = patch.c_str();
         m->msu1_patch_pending = 1;
         const std::string err = Stderr([&] { launcher_model_apply_msu1_patch(m.get()); });
         if (skvtest::ReadText(folder + "/game.sfc") != kRom) return "the chosen ROM changed";
         return m->msu1_patch_handled ? "" : err;
       },
       kRenames},
      {"patched-ROM cache", Sha1Hex(kRom) + "-" + Sha1Hex(kPatch) + ".sfc",
       [](const std::string &folder, const std::string &) -> std::string {
         skvtest::TempDir source;
         auto m = ModelWithRom(source.path());
         const std::string patch = source.file("fix.ips");
         skvtest::WriteFileBytes(patch, kPatch.data(), kPatch.size());
         m->desc.rom_patch_offered = 1;
         m->desc.patched_rom_cache_dir = folder.c_str();
         launcher_model_set_rom_patch(m.get(), patch.c_str());
         return launcher_model_prepare_rom_patch(m.get()) ? "" : m->rom_patch_status;
       },
       kRenames, "Could not write the patched-ROM cache."},
      {"online-match hand-off status (OVRANE_NETPLAY_LAUNCH)", "rec.status",
       [](const std::string &folder, const std::string &) -> std::string {
         setenv("OVRANE_NETPLAY_LAUNCH", (folder + "/rec").c_str(), 1);
         OvraneLauncherCConfig d{};
         auto settings = std::make_unique<OvraneLauncherCSettings>();
         char out[64] = "";
         const std::string err =
             Stderr([&] { ovrane_launcher_run_window("T", settings.get(), &d, nullptr, nullptr, out, sizeof out); });
         unsetenv("OVRANE_NETPLAY_LAUNCH");
         // The refusal of the match itself is told whatever happens to its answer.
         return err.find("the status file") == std::string::npos ? "" : err;
       },
       kRenames},
      // The fixed temporary name of earlier builds is no write's now: what
      // is planted there stays, and the state is written under a name of
      // its own.
      {"mod state, beside the old temporary name", "state.toml.tmp",
       [](const std::string &folder, const std::string &) -> std::string {
         DIDEDiroro::Runtime rt;
         rt.root = folder;
         rt.selections["alpha"].version = "1";
         std::string error;
         return DIDEDiroro::save_state(rt, &error) ? "" : error;
       },
       kElsewhere},
      {"generic mod core's state file, beside the old temporary name", "state.toml.tmp",
       [](const std::string &folder, const std::string &) -> std::string {
         skvtest::TempDir rom;
         const std::string image = "original image";
         skvtest::WriteFileBytes(rom.file("game.sfc"), image.data(), image.size());
         ovmod_context *ctx = ovmod_create();
         std::string told;
         if (ovmod_initialize(ctx, folder.c_str(), "game", Sha256Hex(image).c_str()) != 1)
           told = std::string("not initialized: ") + ovmod_error(ctx);
         else if (ovmod_commit(ctx, rom.file("game.sfc").c_str()) != 1)
           told = ovmod_error(ctx);
         ovmod_destroy(ctx);
         return told;
       },
       kElsewhere},
      {"last chosen variant", "variants/last-selection.txt",
       [](const std::string &folder, const std::string &) -> std::string {
         SnesContentVariant v{};
         snprintf(v.id, sizeof v.id, "%s", "base");
         return snes_variant_store_last_selection(folder.c_str(), &v, 1) ? "" : platform_fs_output_reason(errno);
       },
       kRenames},
      {"replay file", "run.replay",
       [](const std::string &, const std::string &file) -> std::string {
         using ovrane::diagnostics::ReplayWriter;
         auto w = ReplayWriter::create(ReplayWriter::Format::fnv32);
         w->begin(file, "HEADER\n", {}, {});
         w->line("L\n");
         w->end();
         w->drain();
         std::string told = w->error() ? w->error() : "";
         w->shutdown();
         return told;
       },
       kInPlace, ovrane::diagnostics::kReplayTextWriteFailed},
      {"replay's checkpoint sidecar", "run.replay.sav",
       [](const std::string &folder, const std::string &) -> std::string {
         using ovrane::diagnostics::ReplayWriter;
         auto w = ReplayWriter::create(ReplayWriter::Format::fnv32);
         w->begin(folder + "/run.replay", "HEADER\n", {}, {});
         w->snapshot("S", 1, 'k');
         w->end();
         w->drain();
         std::string told = w->error() ? w->error() : "";
         w->shutdown();
         return told;
       },
       kInPlace, ovrane::diagnostics::kReplayTextWriteFailed},
      {"trace segment", "t-001.csv",
       [](const std::string &folder, const std::string &) -> std::string {
         OvraneTraceOptions options;
         OvraneTraceWriter *w = ovrane_trace_open((folder + "/t").c_str(), "a,b\n",
                                                  ovrane_trace_options(&options, 1 << 20, 2));
         if (!w) return "not opened";
         ovrane_trace_write(w, "1,2\n", 4);
         const char *error = ovrane_trace_close(w);
         return error ? error : "";
       },
       kInPlace, "cannot write diagnostic file"},
      {"diagnostic dump (ovrane_dump_file_store)", "out",
       [](const std::string &, const std::string &file) -> std::string {
         return Stderr([&] { ovrane_dump_file_store("t", file.c_str(), "x", 1); });
       },
       kRenames},
      {"BMP dump", "out",
       [](const std::string &, const std::string &file) -> std::string {
         const uint32_t pixels[1] = {0};
         return dump_write_bmp32(file.c_str(), pixels, 4, 1, 1) ? "" : platform_fs_output_reason(errno);
       },
       kRenames},
      {"post-mortem report", "out",
       [](const std::string &, const std::string &file) -> std::string {
         if (!ovrane_post_mortem_set_report_path(file.c_str())) return "no report path";
         return Stderr([] { ovrane_post_mortem_dump("atexit", nullptr); });
       },
       kRenames},
      {"bug report archive, under the partial name of earlier builds", "bug-report-run1-000000000001.zip.partial",
       [](const std::string &folder, const std::string &) -> std::string {
         std::string told;
         Stderr([&] {
           ovrane::diagnostics::DiagnosticSession s(
               ovrane::diagnostics::DiagnosticSession::gb_profile(folder, "run1"));
           if (s.report({1, 2, 3}, nullptr, 0, 0, 0, "what happened").empty()) told = "not queued: " + s.message();
           s.drain();
           if (s.message().rfind("Saved bug report", 0) != 0) told = s.message();
         });
         return told;
       },
       kElsewhere},
      {"S-DSP output capture (DIDEDIRORO_DSPOUT)", "out",
       [](const std::string &, const std::string &file) -> std::string { return DspCaptureChild(file); }},
      {"replay folder's probe file (DIDEDIRORO_REPLAY_DIR)", ".snes-replay-" + std::to_string(getpid()),
       [](const std::string &folder, const std::string &) -> std::string {
         setenv("DIDEDIRORO_REPLAY_DIR", folder.c_str(), 1);
         replay_session_reset_for_tests();
         const bool ok = replay_prepare_stem();
         const int err = errno;
         replay_session_reset_for_tests();
         unsetenv("DIDEDIRORO_REPLAY_DIR");
         return ok ? "" : platform_fs_output_reason(err);
       }},
  };
}

// What lies at the name after the write: what was planted, or for a
// writer that renames over a second name, a file of its own with one name.
std::string AfterWrite(const std::string &path, Plant p, WriterKind kind, const struct stat &kept) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return "nothing is there";
  bool same = false;
  switch (p) {
    case kFifo: same = S_ISFIFO(st.st_mode); break;
    case kLinkOutside:
    case kDanglingLink: same = S_ISLNK(st.st_mode); break;
    case kFolder: same = S_ISDIR(st.st_mode) && skvtest::ListDir(path).empty(); break;
    case kHardLink:
      if (kind == kRenames)
        return S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_ino != kept.st_ino ? "" : "not a file of its own";
      same = S_ISREG(st.st_mode) && st.st_ino == kept.st_ino;
      break;
  }
  return same ? "" : "what was planted changed";
}

// The whole table; a line per fault found, empty when none.
std::string RunTable() {
  std::string faults;
  for (const Writer &w : Writers()) {
    for (Plant p : {kFifo, kLinkOutside, kFolder, kDanglingLink, kHardLink}) {
      const std::string where = std::string(w.name) + " x " + kPlantName[p] + ": ";
      skvtest::TempDir folder, outside;
      const std::string kept = outside.file("kept"), name = folder.file(w.leaf);
      skvtest::WriteFileBytes(kept, "mine", 4);
      const size_t slash = w.leaf.rfind('/');
      if (slash != std::string::npos) mkdir(folder.file(w.leaf.substr(0, slash)).c_str(), 0700);
      int made = -1;
      switch (p) {
        case kFifo: made = mkfifo(name.c_str(), 0600); break;
        case kLinkOutside: made = symlink(kept.c_str(), name.c_str()); break;
        case kFolder: made = mkdir(name.c_str(), 0700); break;
        case kDanglingLink: made = symlink(outside.file("new").c_str(), name.c_str()); break;
        case kHardLink: made = link(kept.c_str(), name.c_str()); break;
      }
      struct stat kept_st;
      if (made != 0 || stat(kept.c_str(), &kept_st) != 0) {
        faults += where + "cannot plant: " + strerror(errno) + "\n";
        continue;
      }
      const std::string told = w.write(folder.path(), name);
      const bool writes = w.kind == kElsewhere || (w.kind == kRenames && p == kHardLink);
      const bool link = p == kLinkOutside || p == kDanglingLink;
      const std::string want = link && w.link_told ? w.link_told : w.fixed ? w.fixed : Told(p);
      if (writes && !told.empty()) faults += where + "the write failed: " + told + "\n";
      if (!writes && told.find(want) == std::string::npos)
        faults += where + "not told '" + want + "', told '" + told + "'\n";
      const std::string after = AfterWrite(name, p, w.kind, kept_st);
      if (!after.empty()) faults += where + after + "\n";
      if (skvtest::ReadText(kept) != "mine") faults += where + "the file outside changed\n";
      if (skvtest::ListDir(outside.path()) != std::vector<std::string>{"kept"})
        faults += where + "something was made outside\n";
    }
  }
  return faults;
}

TEST(OutputOpen, EveryWriterRefusesWhatIsPlantedAtItsNameAtOnce) {
  skvtest::TempDir dir;
  skvtest::ProgramOutcome o = skvtest::RunProgramInChild(dir, "writers", {}, {}, [](int, char **) {
    const std::string faults = RunTable();
    fputs(faults.c_str(), stderr);
    return faults.empty() ? 0 : 1;
  });
  EXPECT_EQ(o.status, 0) << o.err;
}

}  // namespace
