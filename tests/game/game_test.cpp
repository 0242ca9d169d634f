// The game layer: the process entry, launcher-window.ini, the cheats and
// their plugins, the per-frame hooks on a real machine and the test dumps.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <thread>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/game.h"
#include "host/host_main.h"
#include "host/host_rom_identity.h"
#include "mods/mod_runtime.h"
#include "mods/mod_runtime_local.h"
#include "util/digest.h"
#include "host/host_neighbours.h"
#include "ppu/ppu.h"
#include "platform/process.h"
#include "machine/cart.h"
#include "machine/neighbours.h"
#include "machine/rtl.h"
#include "machine/frame_driver.h"
#include "cpu/cpu_bus.h"
#include "machine/snes.h"
#include "diagnostics/post_mortem.h"
#include "support/machine_helpers.h"
#include "support/program_run.h"
#include "../host/xvfb_display.h"
#include "support/test_support.h"

namespace {

using skvtest::ReadText;

struct EntryRun {
  int status;
  int signature = 0, progress = -1, colours = -1;  // of the guest, after the run
  std::string err;
  std::vector<std::string> crumbs;
  bool Crumb(const std::string &prefix) const {
    for (const std::string &c : crumbs)
      if (c.rfind(prefix, 0) == 0) return true;
    return false;
  }
};

// SkarveloMain in a child process, its executable seeming to live in dir.
EntryRun RunEntry(const skvtest::TempDir &dir, std::vector<std::string> args, const char *video) {
  skvtest::ProgramOutcome o = skvtest::RunProgramInChild(
      dir, "skarvelo", args,
      {skvtest::EnvSet("SDL_VIDEODRIVER", video),
       skvtest::EnvDefault("SDL_AUDIODRIVER", "dummy"),  // test machines may have no sound card
       skvtest::EnvUnset("DISPLAY"), skvtest::EnvUnset("WAYLAND_DISPLAY")},
      [](int argc, char **argv) {
        int status = SkarveloMain(argc, argv);
        fflush(stderr);
        // What the guest did: its frame counter and the colours of its picture.
        if (FILE *f = fopen(".guest", "w")) {
          skvtest::RomResult res = skvtest::ReadRomResult(g_ram);
          std::vector<uint32_t> pixels(256 * 224);
          int colours = 0;
          if (g_ppu) {
            PpuBeginDrawing(g_ppu, pixels.data(), 256 * 4, kPpuRenderFast);
            GameDrawPpuFrame();
            std::sort(pixels.begin(), pixels.end());
            colours = int(std::unique(pixels.begin(), pixels.end()) - pixels.begin());
          }
          fprintf(f, "%d %d %d\n", res.signature ? 1 : 0, res.progress, colours);
          fclose(f);
        }
        return status;
      });
  EntryRun r;
  r.status = o.status;
  r.err = o.err;
  sscanf(ReadText(dir.file(".guest")).c_str(), "%d %d %d", &r.signature, &r.progress, &r.colours);
  unlink(dir.file(".guest").c_str());
  r.crumbs = skvtest::Breadcrumbs(r.err);
  return r;
}

TEST(GameEntry, RunsTheEmbeddedDemoHeadlessAsAnotherRom) {
  skvtest::TempDir dir;
  EntryRun r = RunEntry(dir, {"--exit-at-frame", "30"}, "dummy");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.Crumb("rom resolved: embedded demo ROM"));
  EXPECT_TRUE(r.Crumb("exit: RUN_FRAMES reached after 30 frames"));
  // The demo counts its V-blank interrupts: one per frame once its screen
  // is on (its first frames upload the sound program and load the screen,
  // with NMIs off); its picture is the checker board
  // of white, red and yellow tinted by colour math, and the green sprite:
  // four colours.
  EXPECT_EQ(r.signature, 1);
  EXPECT_GE(r.progress, 25);
  EXPECT_LE(r.progress, 30);
  EXPECT_EQ(r.colours, 4);
  EXPECT_NE(r.err.find("[Launcher] ROM not recognized: 'embedded demo ROM'\n[Launcher] Its header reads \"SKARVELO "
                       "DEMO\" v1.0 (Japan)."),
            std::string::npos)
      << r.err;
  if (snes_rom_digest_unknown(kGameHost.rom_sha256))  // a build made without the game's digest
    EXPECT_NE(r.err.find("This build was made without the digest of Trumbel Vantesca Skarvelo's own dump, so no file "
                         "is recognised as the game: this one runs as another ROM, through the interpreter."),
              std::string::npos)
        << r.err;
  else
    EXPECT_NE(r.err.find("Trumbel Vantesca Skarvelo needs Trumbel Vantesca Skarvelo (JPN) (SHA-256 "),
              std::string::npos);
  // The first start writes this game's default configuration; the
  // launcher's window size only comes with a launcher.
  EXPECT_NE(ReadText(dir.file("config.ini")).find("Shader = assets/shaders/Crisp (sharp bilinear).glslp"),
            std::string::npos);
  EXPECT_FALSE(skvtest::FileExists(dir.file("launcher-window.ini")));
}

// A test ROM's battery file, named after its SHA-256 as every other ROM's.
// "rom-" and the first 16 hex digits of a ROM's SHA-256: the name its
// battery file and its save states take.
std::string RomFileStem(const std::vector<uint8_t> &rom) {
  uint8_t digest[32];
  sha256_compute(rom.data(), rom.size(), digest);
  char hex[17];
  for (int i = 0; i < 8; i++) snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  return std::string("rom-") + hex;
}

std::string RomBatteryFile(const skvtest::TempDir &dir, const std::vector<uint8_t> &rom) {
  return dir.file("saves/" + RomFileStem(rom) + ".srm");
}

// A battery image of 8 KiB whose first byte is `first`, then `tag`.
std::vector<uint8_t> BatteryImage(uint8_t first, const char *tag) {
  std::vector<uint8_t> b(8192, 0);
  b[0] = first;
  memcpy(b.data() + 1, tag, strlen(tag));
  return b;
}

const std::vector<skvtest::EnvEdit> kHeadlessEnv = {
    skvtest::EnvSet("SDL_VIDEODRIVER", "dummy"), skvtest::EnvDefault("SDL_AUDIODRIVER", "dummy"),
    skvtest::EnvUnset("DISPLAY"), skvtest::EnvUnset("WAYLAND_DISPLAY")};
const skvtest::ProgramEntry kEntry = [](int argc, char **argv) { return SkarveloMain(argc, argv); };

// Waits until the battery file as the running program wrote it holds 8 KiB
// for which `ok` holds (false only after a minute: a run that never writes).
bool WaitForBattery(const std::string &srm, const std::function<bool(const std::vector<uint8_t> &)> &ok) {
  return skvtest::PollUntil([&] {
    std::vector<uint8_t> b;
    return skvtest::ReadFileBytes(srm, b) && b.size() == 8192 && ok(b);
  });
}

// The game saves in its battery RAM during play; a kill -9 soon after loses
// nothing, because the RAM is written once it has settled, and the next
// start has the save.
TEST(GameEntry, BatteryRamSurvivesAKill) {
  skvtest::TempDir dir;
  std::vector<uint8_t> rom = skvtest::LoadRom("battery_starts");  // counts its starts at $70:0000
  ASSERT_FALSE(rom.empty());
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("battery.sfc"), rom.data(), rom.size()));
  const std::string srm = RomBatteryFile(dir, rom);
  int pid = skvtest::StartProgramInChild(dir, "skarvelo", {dir.file("battery.sfc")}, kHeadlessEnv, kEntry);
  bool saved = WaitForBattery(srm, [](const std::vector<uint8_t> &b) {
    return b[0] == 1 && std::string(b.begin() + 1, b.begin() + 5) == "SAVE";
  });
  kill(pid, SIGKILL);
  skvtest::ProgramOutcome killed = skvtest::WaitProgramInChild(dir, pid);
  ASSERT_TRUE(saved) << "no battery save while the game ran\n" << killed.err;
  EXPECT_EQ(killed.status, 128 + SIGKILL);
  EntryRun next = RunEntry(dir, {dir.file("battery.sfc"), "--exit-at-frame", "5"}, "dummy");
  ASSERT_EQ(next.status, 0) << next.err;
  std::vector<uint8_t> b;
  ASSERT_TRUE(skvtest::ReadFileBytes(srm, b));
  ASSERT_EQ(b.size(), 8192u);
  EXPECT_EQ(b[0], 2) << "the second start found the first one's save";
}

// Battery RAM the game changes every frame never settles.  It still
// reaches the disk while the game runs (a kill -9 once it is there leaves
// the save), and a closed terminal or a plain kill ends the run like a
// quit, which writes the latest RAM.
TEST(GameEntry, BusyBatteryRamReachesTheDiskBeforeAKillAndAtAStopSignal) {
  skvtest::TempDir dir;
  std::vector<uint8_t> rom = skvtest::LoadRom("battery_busy");  // counts its frames at $70:0000
  ASSERT_FALSE(rom.empty());
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("busy.sfc"), rom.data(), rom.size()));
  const std::string srm = RomBatteryFile(dir, rom);
  auto frames_in = [](const std::vector<uint8_t> &b) { return int(b[0] | b[1] << 8); };
  auto busy = [](const std::vector<uint8_t> &b) { return std::string(b.begin() + 2, b.begin() + 6) == "BUSY"; };

  // The last run's output is gone before the next starts, so only this
  // run's can answer.
  auto start = [&](std::vector<std::string> more) {
    unlink(dir.file(".err").c_str());
    more.insert(more.begin(), dir.file("busy.sfc"));
    return skvtest::StartProgramInChild(dir, "skarvelo", more, kHeadlessEnv, kEntry);
  };
  // The loop runs (however slow the machine is to get there), and the busy
  // write reaches the disk while it does: the kill comes after that.
  int pid = start({});
  const bool looped =
      skvtest::PollUntil([&] { return ReadText(dir.file(".err")).find("entering main loop") != std::string::npos; });
  const bool written = looped && WaitForBattery(srm, busy);
  kill(pid, SIGKILL);
  skvtest::ProgramOutcome killed = skvtest::WaitProgramInChild(dir, pid);
  ASSERT_TRUE(looped) << "the main loop never started\n" << killed.err;
  ASSERT_TRUE(written) << "no busy battery write while the game ran\n" << killed.err;
  EXPECT_EQ(killed.status, 128 + SIGKILL);
  std::vector<uint8_t> b;
  ASSERT_TRUE(skvtest::ReadFileBytes(srm, b)) << killed.err;
  ASSERT_EQ(b.size(), 8192u);
  EXPECT_TRUE(busy(b));
  EXPECT_GT(frames_in(b), 60);

  for (int sig : {SIGHUP, SIGTERM}) {
    SCOPED_TRACE(sig);
    ASSERT_TRUE(skvtest::ReadFileBytes(srm, b));
    ASSERT_EQ(b.size(), 8192u);
    const int before = frames_in(b);
    // Frame dumps tell when the game has run 30 frames.
    const std::string dumps = dir.file("dumps-" + std::to_string(sig));
    ASSERT_EQ(mkdir(dumps.c_str(), 0777), 0);
    pid = start({"--framedump", dumps});
    const bool ran = skvtest::PollUntil([&] { return skvtest::FileExists(dumps + "/frame_000030.json"); });
    kill(pid, sig);
    skvtest::ProgramOutcome ended = skvtest::WaitProgramInChild(dir, pid);
    ASSERT_TRUE(ran) << "30 frames never ran\n" << ended.err;
    EXPECT_EQ(ended.status, 0) << ended.err;
    const char *reason = sig == SIGHUP ? "exit: hang-up signal after " : "exit: termination signal after ";
    std::vector<std::string> crumbs = skvtest::Breadcrumbs(ended.err);
    EXPECT_TRUE(
        std::any_of(crumbs.begin(), crumbs.end(), [&](const std::string &c) { return c.rfind(reason, 0) == 0; }))
        << ended.err;
    // Only the end of the run wrote: the RAM never settled.
    ASSERT_TRUE(skvtest::ReadFileBytes(srm, b)) << ended.err;
    ASSERT_EQ(b.size(), 8192u);
    EXPECT_TRUE(busy(b));
    EXPECT_GE(frames_in(b), before + 25) << "the frames of this run are in the file";
  }
}

// A frame that would never end (here an SA-1 whose sync is kept from
// giving the frame back: its observer puts the chip's clock back on every
// pass of its loop) still gives way to a stop signal: the chip's sync looks
// at the stop between batches of instructions and the frame ends, so the
// run ends as a stop does, with the exit line naming the signal and the
// battery RAM of that moment written.  The signal comes only once the
// child says it is inside that sync.
TEST(GameEntry, AStopSignalEndsAFrameThatWouldRunOn) {
  std::vector<uint8_t> rom = skvtest::LoadRom("sa1_units");
  ASSERT_FALSE(rom.empty());
  static constexpr uint8_t kMark = 0xC7;
  const skvtest::ProgramEntry entry = [](int argc, char **argv) {
    g_framedump_callback = [](uint32_t frame, const uint8_t *) {
      Cart *cart = g_snes ? g_snes->cart : nullptr;
      if (frame != 3 || !cart || !cart->sa1 || cart->sramSize < 1) return;
      cart->sram[cart->sramSize - 1] = kMark;
      // The SA-1 spins on a BRA to itself in its I-RAM.
      Sa1 *sa1 = cart->sa1;
      sa1->iram[0] = 0x80;
      sa1->iram[1] = 0xFE;
      sa1->r.cpu_reset = sa1->r.cpu_wait = 0;
      sa1->cpu->k = 0;
      sa1->cpu->pc = 0x3000;
      sa1->cpu->waiting = sa1->cpu->stopped = sa1->cpu->nmiWanted = 0;
      sa1->cpu->i = 1;
      static const uint32_t kSpin = 0x003000;
      sa1_set_observer(sa1, &kSpin, 1,
                       [](void *context, const Sa1ObserverEvent *, uint64_t) {
                         static bool told;
                         if (!told) {
                           told = true;
                           if (FILE *f = fopen(".insync", "w")) fclose(f);
                         }
                         static_cast<Sa1 *>(context)->clock = 0;
                       },
                       sa1);
    };
    return SkarveloMain(argc, argv);
  };
  // Each stop signal: the terminal's interrupt and hang-up as a kill's.
  for (const auto &[sig, name] : {std::pair<int, const char *>{SIGTERM, "termination signal"},
                                  {SIGINT, "interrupt signal"}, {SIGHUP, "hang-up signal"}}) {
    SCOPED_TRACE(name);
    skvtest::TempDir dir;
    ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("sa1.sfc"), rom.data(), rom.size()));
    const std::string srm = RomBatteryFile(dir, rom);
    const int pid = skvtest::StartProgramInChild(dir, "skarvelo", {dir.file("sa1.sfc")}, kHeadlessEnv, entry);
    const bool inside = skvtest::PollUntil([&] { return skvtest::FileExists(dir.file(".insync")); });
    kill(pid, sig);
    skvtest::ProgramOutcome ended = skvtest::WaitProgramInChild(dir, pid);
    ASSERT_TRUE(inside) << "the SA-1's sync was never entered\n" << ended.err;
    EXPECT_EQ(ended.status, 0) << ended.err;
    const std::vector<std::string> crumbs = skvtest::Breadcrumbs(ended.err);
    EXPECT_TRUE(std::any_of(crumbs.begin(), crumbs.end(),
                            [&](const std::string &c) { return c.rfind(std::string("exit: ") + name + " after ", 0) == 0; }))
        << ended.err;
    std::vector<uint8_t> b;
    ASSERT_TRUE(skvtest::ReadFileBytes(srm, b)) << ended.err;
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(b.back(), kMark) << "the battery RAM of the stop is written";
  }
}

// A state of each kind of chip board with one field past its bound (a
// budget a sync would spend for hours, a chip's clock or the beam's far from
// the machine's), its guard made valid again, given to the real start with
// --load-state: the start refuses it and ends with its status, naming the
// section and field, where it would have loaded and never ended its first
// frame.  The states are made here on the beam frame driver from the same
// ROMs (untagged, so any run of the ROM takes them).
TEST(GameEntry, AStatePastItsBoundsIsRefusedByTheStart) {
  struct Case {
    const char *rom;
    std::function<void(std::vector<uint8_t> &)> damage;
    const char *named;
  } cases[] = {
      {"cx4_program",
       [](std::vector<uint8_t> &img) {
         le_put64(img.data() + mtest::SnapshotFieldAt(&g_snes->cart->cx4->budget, 8), 1000000000000000000ull);
       },
       "Cx4 budget"},
      {"sa1_units",
       [](std::vector<uint8_t> &img) {
         const size_t at = mtest::SnapshotFieldAt(&g_snes->cart->sa1->clock, 8);
         le_put64(img.data() + at, le_get64(img.data() + at) + (1ull << 40));
       },
       "SA-1 clock"},
      {"superfx_draw",
       [](std::vector<uint8_t> &img) {
         SuperFx *fx = g_snes->cart->superfx;
         le_put64(img.data() + mtest::SnapshotFieldAt(&fx->regs, sizeof fx->regs) + offsetof(SuperFxRegs, budget),
                  1ull << 62);
       },
       "SuperFX budget"},
      {"dsp1_mul",
       [](std::vector<uint8_t> &img) {
         mtest::SnapshotSetMachineClock(img, 1ull << 40);  // the machine ahead of the chip
       },
       "DSP-1 clock"},
      {"demo",
       [](std::vector<uint8_t> &img) { img[mtest::SnapshotMasterClockAt() + 6] += 0x40; },
       "execution state beam clock"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.rom);
    skvtest::TempDir dir;
    std::vector<uint8_t> rom = skvtest::LoadRom(c.rom);
    ASSERT_FALSE(rom.empty());
    ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("game.sfc"), rom.data(), rom.size()));
    std::vector<uint8_t> img;
    {
      RtlGameInfo table = mtest::BeamGame("bounds");
      RtlRegisterGame(&table);
      testing::internal::CaptureStderr();  // a DSP-1 without firmware says so
      ASSERT_NE(SnesInit(rom.data(), rom.size()), nullptr);
      snes_beam_frame_driver_reset();
      for (int i = 0; i < 4; i++) RtlRunFrame(0);
      img.resize(RtlSaveSnapshotToMemory(nullptr, 0));
      const bool saved = !img.empty() && RtlSaveSnapshotToMemory(img.data(), img.size()) == img.size();
      if (saved) c.damage(img);
      snes_beam_frame_driver_reset();
      snes_free(g_snes);
      g_snes = nullptr;
      RtlRegisterGame(nullptr);
      RtlApuUseMasterClock(false, 0);
      testing::internal::GetCapturedStderr();
      ASSERT_TRUE(saved);
    }
    mtest::SnapshotReguard(img);
    ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("bad.state"), img.data(), img.size()));
    EntryRun r =
        RunEntry(dir, {dir.file("game.sfc"), "--load-state", dir.file("bad.state"), "--exit-at-frame", "3"}, "dummy");
    EXPECT_EQ(r.status, int(kHostExitStartFailed)) << r.err;
    EXPECT_TRUE(r.Crumb("load state FAILED to load: " + dir.file("bad.state"))) << r.err;
    // The reason follows the line that tells the state was not loaded.
    size_t told = r.err.find("\n[host] --load-state: ", r.err.find("[host] --load-state: cannot load"));
    ASSERT_NE(told, std::string::npos) << r.err;
    told++;
    const std::string line = r.err.substr(told, r.err.find('\n', told) - told);
    EXPECT_NE(line.find(std::string(": ") + c.named), std::string::npos) << line;
  }
}

// With the autosave on, slot 0 is written at a clean exit, after the
// battery save, and its state carries the battery RAM of that moment.  Any
// other battery save found at the next start (written by a run killed
// after its in-game save, cleared in the launcher, or put back by hand) is
// newer: the start leaves the autosave alone, says so, and the game starts
// from its battery save; a start that finds the battery save slot 0 was
// written beside loads the autosave and has nothing to say.  This is told
// by the files' contents, whatever their times say; only a slot 0 written
// before it recorded its battery file is weighed by the times.
TEST(GameEntry, TheAutosaveNeverPutsOlderBatteryRamOverANewerSave) {
  skvtest::TempDir dir;
  std::vector<uint8_t> rom = skvtest::LoadRom("battery_busy");  // counts its frames at $70:0000
  ASSERT_FALSE(rom.empty());
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("busy.sfc"), rom.data(), rom.size()));
  const char ini[] = "[Sound]\nEnableAudio = 0\n[General]\nAutosave = 1\n";
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("config.ini"), ini, sizeof ini - 1));
  const std::string state_name = "saves/" + RomFileStem(rom) + "-save0.sav";
  const std::string srm = RomBatteryFile(dir, rom), state = dir.file(state_name);
  auto frames_in = [](const std::vector<uint8_t> &b) { return int(b[0] | b[1] << 8); };
  const char *skipped = "was written: the autosave is not loaded, so the game starts from its battery save";
  const std::string loaded = "savestate load: " + state_name;

  EntryRun first = RunEntry(dir, {dir.file("busy.sfc"), "--exit-at-frame", "30"}, "dummy");
  ASSERT_EQ(first.status, 0) << first.err;
  ASSERT_TRUE(skvtest::FileExists(state + ".battery")) << first.err;
  // What the first run left, put back before each case.
  struct Kept {
    std::string path;
    std::vector<uint8_t> bytes;
  };
  std::vector<Kept> left;
  for (const std::string &name : skvtest::ListDir(dir.file("saves"))) {
    left.push_back({dir.file("saves/" + name), {}});
    ASSERT_TRUE(skvtest::ReadFileBytes(left.back().path, left.back().bytes));
  }
  struct stat st;
  ASSERT_EQ(stat(state.c_str(), &st), 0);
  const struct timespec written = st.st_mtim;
  auto date = [&](const std::string &path, int seconds) {
    struct timespec at[2] = {written, written};
    at[0].tv_sec += seconds;
    at[1].tv_sec += seconds;
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), at, 0), 0) << path;
  };

  struct Case {
    const char *name;
    bool newer;      // the battery file holds a later save, as a run killed after its busy write leaves it
    bool cleared;    // the launcher's Clear removed it (its copy kept as ".cleared")
    bool unrecorded;  // slot 0 carries no record, as one written before records existed
    int battery_at, state_at;  // seconds from slot 0's first time to the battery file's (or its copy's) and slot 0's
    bool skip;
  } cases[] = {
      {"a newer save, slot 0 dated an hour ahead", true, false, false, 0, 3600, true},
      {"a newer save dated an hour before slot 0", true, false, false, -3600, 0, true},
      {"a newer save dated as slot 0", true, false, false, 0, 0, true},
      {"a newer save dated after slot 0", true, false, false, 5, 0, true},
      {"the same save dated an hour after slot 0", false, false, false, 3600, 0, false},
      {"the save cleared before slot 0's time", false, true, false, -3600, 0, true},
      {"no record, a newer save dated after slot 0", true, false, true, 5, 0, true},
      {"no record, the same save dated before slot 0", false, false, true, -1, 0, false},
  };
  std::vector<uint8_t> b;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string &name : skvtest::ListDir(dir.file("saves"))) unlink(dir.file("saves/" + name).c_str());
    for (const Kept &k : left) ASSERT_TRUE(skvtest::WriteFileBytes(k.path, k.bytes.data(), k.bytes.size()));
    ASSERT_TRUE(skvtest::ReadFileBytes(srm, b));
    ASSERT_EQ(b.size(), 8192u);
    ASSERT_LT(frames_in(b), 100);
    if (c.newer) {
      b[0] = 750 & 0xFF;
      b[1] = 750 >> 8;
      ASSERT_TRUE(skvtest::WriteFileBytes(srm, b.data(), b.size()));
    }
    if (c.cleared) {
      ASSERT_EQ(rename(srm.c_str(), (srm + ".cleared").c_str()), 0);
      date(srm + ".cleared", c.battery_at);
    } else {
      date(srm, c.battery_at);
    }
    if (c.unrecorded) ASSERT_EQ(unlink((state + ".battery").c_str()), 0);
    date(state, c.state_at);

    EntryRun next = RunEntry(dir, {dir.file("busy.sfc"), "--exit-at-frame", "30"}, "dummy");
    ASSERT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(next.err.find(skipped) != std::string::npos, c.skip) << next.err;
    EXPECT_EQ(next.err.find(loaded) != std::string::npos, !c.skip) << next.err;
    // The battery RAM the run went on from is in the file.
    ASSERT_TRUE(skvtest::ReadFileBytes(srm, b));
    ASSERT_EQ(b.size(), 8192u);
    if (c.newer && c.skip)
      EXPECT_GE(frames_in(b), 750 + 20) << "the run went on from the newer save";
    else if (c.cleared)
      EXPECT_LT(frames_in(b), 45) << "a new game, not the autosave's";
    else
      EXPECT_LT(frames_in(b), 100);
  }

  // Another ROM run from the same folder has its own autosave: it never
  // loads this one's, whose battery RAM would then replace its own save,
  // and leaves this one's alone.
  std::vector<uint8_t> starts = skvtest::LoadRom("battery_starts");
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("starts.sfc"), starts.data(), starts.size()));
  std::vector<uint8_t> busy_state;
  ASSERT_TRUE(skvtest::ReadFileBytes(state, busy_state));
  EntryRun other = RunEntry(dir, {dir.file("starts.sfc"), "--exit-at-frame", "30"}, "dummy");
  ASSERT_EQ(other.status, 0) << other.err;
  EXPECT_EQ(other.err.find(loaded), std::string::npos) << other.err;
  ASSERT_TRUE(skvtest::ReadFileBytes(RomBatteryFile(dir, starts), b));
  ASSERT_EQ(b.size(), 8192u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 5), "\x01SAVE");
  std::vector<uint8_t> kept;
  ASSERT_TRUE(skvtest::ReadFileBytes(state, kept));
  EXPECT_TRUE(kept == busy_state);
  EXPECT_TRUE(skvtest::FileExists(dir.file("saves/" + RomFileStem(starts) + "-save0.sav")));
  // Nor does it take the other's state when asked to by name.
  EntryRun asked = RunEntry(dir, {dir.file("starts.sfc"), "--load-state", state, "--exit-at-frame", "30"}, "dummy");
  EXPECT_NE(asked.status, 0);
  EXPECT_NE(asked.err.find("[snapshot] not loaded: the state was saved by another ROM (" + RomFileStem(rom) + ")"),
            std::string::npos)
      << asked.err;
  ASSERT_TRUE(skvtest::ReadFileBytes(RomBatteryFile(dir, starts), b));
  ASSERT_EQ(b.size(), 8192u);
  EXPECT_EQ(std::string(b.begin() + 1, b.begin() + 5), "SAVE");
}

// Slot 0's name held by something that is no state file (a FIFO, a
// folder, an empty file) is no autosave: older than the battery save as it
// is, the start tells of no skipped autosave nor of a load that failed.  At
// the exit a FIFO or a folder stays as it is, so the autosave the player
// asked for is not written and the run ends with status 1; an empty file
// is replaced by the autosave.
TEST(GameEntry, ASlotZeroThatIsNoStateFileIsNoAutosave) {
  skvtest::TempDir dir;
  std::vector<uint8_t> rom = skvtest::LoadRom("battery_busy");
  ASSERT_FALSE(rom.empty());
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("busy.sfc"), rom.data(), rom.size()));
  const char ini[] = "[Sound]\nEnableAudio = 0\n[General]\nAutosave = 1\n";
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("config.ini"), ini, sizeof ini - 1));
  const std::string srm = RomBatteryFile(dir, rom), state = dir.file("saves/" + RomFileStem(rom) + "-save0.sav");
  const std::vector<uint8_t> b(8192, 0);  // a whole battery file
  ASSERT_EQ(mkdir(dir.file("saves").c_str(), 0700), 0);
  struct Case {
    const char *what;
    std::function<bool()> make;
    int status;
    mode_t left;  // the type under slot 0's name after the run
  } cases[] = {
      {"a FIFO", [&] { return mkfifo(state.c_str(), 0600) == 0; }, 1, S_IFIFO},
      {"a folder", [&] { return mkdir(state.c_str(), 0700) == 0; }, 1, S_IFDIR},
      {"an empty file", [&] { return skvtest::WriteFileBytes(state, "", 0); }, 0, S_IFREG},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string &name : skvtest::ListDir(dir.file("saves"))) {
      const std::string path = dir.file("saves/" + name);
      if (unlink(path.c_str()) != 0) ASSERT_EQ(rmdir(path.c_str()), 0) << path;
    }
    ASSERT_TRUE(skvtest::WriteFileBytes(srm, b.data(), b.size()));
    ASSERT_TRUE(c.make());
    struct timespec hour_before[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
    struct stat st;
    ASSERT_EQ(stat(srm.c_str(), &st), 0);
    hour_before[0] = hour_before[1] = st.st_mtim;
    hour_before[0].tv_sec -= 3600;
    hour_before[1].tv_sec -= 3600;
    ASSERT_EQ(utimensat(AT_FDCWD, state.c_str(), hour_before, 0), 0);

    EntryRun next = RunEntry(dir, {dir.file("busy.sfc"), "--exit-at-frame", "1"}, "dummy");
    ASSERT_EQ(next.status, c.status) << next.err;
    EXPECT_EQ(next.err.find("the autosave is not loaded"), std::string::npos) << next.err;
    EXPECT_EQ(next.err.find("LOAD FAILED"), std::string::npos) << next.err;
    ASSERT_EQ(lstat(state.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IFMT, c.left);
  }
}

// The backup keeps the battery save as it was before the run, however long
// the run lasts, and a run that never changes the battery RAM writes
// nothing: a ROM that counts its starts, from save 5 and backup 4, leaves
// save 6 and backup 5 after a short run and after one that went on past
// the write of its settled RAM; a ROM that never writes its battery RAM
// leaves both files alone.
TEST(GameEntry, TheBackupKeepsTheSaveFromBeforeTheRun) {
  struct Case {
    const char *rom;
    const char *frames;  // null: until the settled RAM is on disk, then a stop signal
    uint8_t save, bak;          // first bytes before
    uint8_t save_after, bak_after;
  } cases[] = {
      {"battery_starts", "30", 5, 4, 6, 5},
      {"battery_starts", nullptr, 5, 4, 6, 5},
      {"map_lorom", "30", 0x0A, 0x0B, 0x0A, 0x0B},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.rom) +
                 (c.frames ? std::string(" for ") + c.frames + " frames" : std::string(" past its settled write")));
    skvtest::TempDir dir;
    std::vector<uint8_t> rom = skvtest::LoadRom(c.rom);
    ASSERT_FALSE(rom.empty());
    ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("game.sfc"), rom.data(), rom.size()));
    const std::string srm = RomBatteryFile(dir, rom);
    ASSERT_EQ(mkdir(dir.file("saves").c_str(), 0777), 0);
    std::vector<uint8_t> save = BatteryImage(c.save, "SAVE"), bak = BatteryImage(c.bak, "SAVE");
    ASSERT_TRUE(skvtest::WriteFileBytes(srm, save.data(), save.size()));
    ASSERT_TRUE(skvtest::WriteFileBytes(srm + ".bak", bak.data(), bak.size()));
    if (c.frames) {
      EntryRun r = RunEntry(dir, {dir.file("game.sfc"), "--exit-at-frame", c.frames}, "dummy");
      ASSERT_EQ(r.status, 0) << r.err;
    } else {
      int pid = skvtest::StartProgramInChild(dir, "skarvelo", {dir.file("game.sfc")}, kHeadlessEnv, kEntry);
      const bool settled = WaitForBattery(srm, [&](const std::vector<uint8_t> &b) { return b[0] == c.save_after; });
      kill(pid, SIGTERM);
      skvtest::ProgramOutcome o = skvtest::WaitProgramInChild(dir, pid);
      ASSERT_TRUE(settled) << "no settled write while the game ran\n" << o.err;
      ASSERT_EQ(o.status, 0) << o.err;
    }
    std::vector<uint8_t> b;
    ASSERT_TRUE(skvtest::ReadFileBytes(srm, b));
    ASSERT_EQ(b.size(), 8192u);
    EXPECT_EQ(int(b[0]), c.save_after);
    ASSERT_TRUE(skvtest::ReadFileBytes(srm + ".bak", b));
    ASSERT_EQ(b.size(), 8192u);
    EXPECT_EQ(int(b[0]), c.bak_after);
  }
}

// What a start says is true of this platform and this run: a default start
// on the SDL renderer with no controller and no subtitles asked for gives
// no advice for another system, no word on the shipped shader and no
// subtitle fonts; a shader the player chose is told as not applied.
TEST(GameEntry, AStartSaysWhatHappensHere) {
  std::vector<uint8_t> rom = skvtest::LoadRom("map_lorom");
  ASSERT_FALSE(rom.empty());
  struct Case {
    const char *shader;  // config.ini's [Graphics] Shader, null: the shipped config
    const char *told;    // a line the run prints, null: none
  } cases[] = {
      {nullptr, nullptr},
      {"assets/shaders/mine.glslp", "[video] The shader assets/shaders/mine.glslp is not applied: shaders need the "
                                    "OpenGL output"},
  };
  const char *const kElsewhere[] = {"On Windows", "XInput", "Shaders are supported only", "[subtitles]",
                                    "mods: plan rejected"};
  for (const Case &c : cases) {
    skvtest::TempDir dir;
    ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("map_lorom.sfc"), rom.data(), rom.size()));
    if (c.shader) {
      std::string ini = std::string("[Graphics]\nShader = ") + c.shader + "\n";
      ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("config.ini"), ini.data(), ini.size()));
    }
    skvtest::ProgramOutcome o = skvtest::RunProgramInChild(
        dir, "skarvelo", {"--no-launcher", dir.file("map_lorom.sfc"), "--exit-at-frame", "3"}, kHeadlessEnv, kEntry);
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string said = o.err + o.out;
    for (const char *elsewhere : kElsewhere) EXPECT_EQ(said.find(elsewhere), std::string::npos) << elsewhere << "\n" << said;
    EXPECT_NE(said.find("[Gamepad] No controller connected; one plugged in while the game runs is picked up then.\n"),
              std::string::npos)
        << said;
    if (c.told)
      EXPECT_NE(said.find(c.told), std::string::npos) << said;
    else
      EXPECT_EQ(said.find("[video] The shader"), std::string::npos) << said;
  }
}

// The aids asked for on another ROM: map_lorom's battery RAM (8 KiB) is not
// raised, so the run writes no battery file, as it writes none without
// them; stderr says the aids are ignored.
TEST(GameEntry, TestAidsLeaveAnotherRomsBatteryFileAlone) {
  skvtest::TempDir dir;
  std::vector<uint8_t> rom = skvtest::LoadRom("map_lorom");
  ASSERT_FALSE(rom.empty());
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("map_lorom.sfc"), rom.data(), rom.size()));
  std::vector<skvtest::EnvEdit> env = kHeadlessEnv;
  env.push_back(skvtest::EnvSet("SKARVELO_TEST_INFINITE_LIVES", "1"));
  env.push_back(skvtest::EnvSet("SKARVELO_TEST_STAGE_SELECT", "1"));
  skvtest::ProgramOutcome o =
      skvtest::RunProgramInChild(dir, "skarvelo", {dir.file("map_lorom.sfc"), "--exit-at-frame", "30"}, env, kEntry);
  ASSERT_EQ(o.status, 0) << o.err;
  const std::string told =
      "[skarvelo] SKARVELO_TEST_STAGE_SELECT and SKARVELO_TEST_INFINITE_LIVES ignored: the running ROM is not "
      "Trumbel Vantesca Skarvelo\n";
  size_t at = o.err.find(told);
  ASSERT_NE(at, std::string::npos) << o.err;
  EXPECT_EQ(o.err.find(told, at + 1), std::string::npos) << "said once";
  EXPECT_FALSE(skvtest::FileExists(RomBatteryFile(dir, rom)));
}

TEST(GameEntry, APlainStartOpensTheLauncher) {
  skvtest::TempDir dir;
  // A video driver other than dummy makes the launcher a candidate; with no
  // display SDL then fails, after the decision.
  EntryRun plain = RunEntry(dir, {}, "x11");
  EXPECT_TRUE(plain.Crumb("launcher: opening GUI")) << testing::PrintToString(plain.crumbs);
  EXPECT_EQ(plain.status, 1);
  EntryRun with_arg = RunEntry(dir, {"--no-launcher"}, "x11");
  EXPECT_FALSE(with_arg.Crumb("launcher: opening GUI"));
  EXPECT_TRUE(with_arg.Crumb("rom resolved: embedded demo ROM"));
}

// The launcher's first window size is seeded as a launcher opens, beside
// the configuration it reads it from, and only when the file is missing.
TEST(GameEntry, LauncherWindowFileIsSeededOnlyWhenMissing) {
  skvtest::TempDir dir;
  const std::string config_path = dir.file("cfg/config.ini");
  std::filesystem::create_directories(dir.file("cfg"));
  OvraneLauncherCConfig config = {};
  config.config_path = config_path.c_str();
  ConfigureLauncher(&config);
  EXPECT_STREQ(config.box_art_path, "assets/img/boxart.png");
  EXPECT_EQ(ReadText(dir.file("cfg/launcher-window.ini")),
            "# Launcher dimensions in logical UI units.\nlogical_width=900\nlogical_height=700\n");
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("cfg/launcher-window.ini"), "", 0));
  ConfigureLauncher(&config);
  EXPECT_EQ(ReadText(dir.file("cfg/launcher-window.ini")), "");
  EXPECT_EQ(skvtest::ListDir(dir.file("cfg")).size(), 1u) << "nothing beside it";
}

// Started from a folder other than the executable's, a run leaves that
// folder as it was: what it writes (the exit report, rom.cfg, mods, the
// launcher's window size) goes beside the executable or beside the named
// configuration; a run refused for its command line or its inputs leaves
// its report there too, with the reason on its exit line; --help writes
// nothing anywhere.
TEST(GameEntry, AStartLeavesTheFolderItCameFromAsItWas) {
  std::string xvfb;
  const bool have_x = skvtest::XvfbDisplay::Installed(&xvfb);
  skvtest::TempDir dir;
  const std::string bin = dir.file("bin"), start = dir.file("start"), cfg = dir.file("cfg");
  for (const std::string &d : {bin, start, cfg}) std::filesystem::create_directories(d);
  const std::vector<uint8_t> rom = skvtest::LoadRom("demo");
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("game.sfc"), rom.data(), rom.size()));
  ASSERT_TRUE(skvtest::WriteFileBytes(start + "/afile", "x", 1));
  struct Case {
    const char *what;
    std::vector<std::string> args;
    int status;
    std::string exit_line;  // in the report beside the executable; "" for none at all
    bool launcher = false;
  } cases[] = {
      {"--help", {"--help"}, 0, ""},
      {"an unknown switch", {"--bogus"}, 2, "exit: command line refused: unknown option: --bogus"},
      {"a second ROM", {"a.sfc", "b.sfc"}, 2,
       "exit: command line refused: unexpected argument: b.sfc (only one ROM can be named)"},
      {"a missing input script", {"--input-script", "missing.txt"}, 3,
       "exit: capture: could not read input script '" + start + "/missing.txt': it does not exist"},
      {"--capture-out a file", {"--capture-out", "afile", "--exit-at-frame", "1"}, 3,
       "exit: capture: cannot create frame directory '" + start + "/afile': a file of that name is there"},
      {"the launcher with --config", {"--launcher", "--config", cfg + "/config.ini", dir.file("game.sfc")}, 0,
       "exit: player quit from the launcher", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<skvtest::SoftwareGlDisplay> display;
    if (c.launcher) {
      if (!have_x) {
        ADD_FAILURE() << "Xvfb is not installed: the launcher's start is not tried";
        continue;
      }
      display = std::make_unique<skvtest::SoftwareGlDisplay>();
      std::string error;
      ASSERT_TRUE(display->Start(&error)) << error;
    }
    std::filesystem::remove(bin + "/last_run_report.json");
    const std::vector<std::string> before = skvtest::ListDir(start), bin_before = skvtest::ListDir(bin);
    std::vector<skvtest::EnvEdit> env = {skvtest::EnvSet("SDL_VIDEODRIVER", c.launcher ? "x11" : "dummy"),
                                         skvtest::EnvDefault("SDL_AUDIODRIVER", "dummy")};
    if (c.launcher) env.push_back(skvtest::EnvSet("LNG_SCRIPT", "quit"));
    skvtest::ProgramOutcome o =
        skvtest::RunProgramInChild(dir, "bin/skarvelo", c.args, env, [&](int argc, char **argv) {
          if (chdir(start.c_str()) != 0) return 99;
          const int status = SkarveloMain(argc, argv);
          ovrane_post_mortem_dump("atexit", nullptr);  // the exit hook's (the child ends without it)
          return status;
        });
    EXPECT_EQ(o.status, c.status) << o.err;
    EXPECT_EQ(skvtest::ListDir(start), before) << "the start folder was written to";
    const std::string report = ReadText(bin + "/last_run_report.json");
    if (c.exit_line.empty()) {
      EXPECT_EQ(skvtest::ListDir(bin), bin_before) << "--help wrote beside the executable";
    } else {
      EXPECT_NE(report.find("\"msg\": \"" + c.exit_line + "\""), std::string::npos) << report;
    }
    if (c.launcher) {
      EXPECT_EQ(ReadText(bin + "/rom.cfg"), dir.file("game.sfc") + "\n");
      EXPECT_TRUE(skvtest::FileExists(cfg + "/launcher-window.ini"));
      EXPECT_TRUE(skvtest::FileExists(cfg + "/config.ini")) << "made from the defaults";
    }
  }
}

TEST(GameTables, DescriptorAndCheatPlugins) {
  EXPECT_STREQ(kGameHost.display_name, "Trumbel Vantesca Skarvelo");
  EXPECT_EQ(kGameHost.game_info, &kGameInfo);
  EXPECT_EQ(strlen(kGameHost.rom_sha256), 64u);
  EXPECT_EQ(strlen(kGameHost.rom_crc32), 8u);
  EXPECT_EQ(kGameInfo.reset_hook_a, kGameInfo.reset_hook_b);
  // Registered before main; activation clears both cheats first.
  const auto &registry = DIDEDiroro::plugin_registry();
  EXPECT_TRUE(registry.count("skarvelo.stage_select") && registry.count("skarvelo.infinite_lives"));
  skvtest::TempDir mods;
  ASSERT_TRUE(DIDEDiroro::mod_runtime_initialize(mods.path(), "game", std::string(64, 'a'), nullptr));
  CheatStageSelectOn();
  CheatLivesOn();
  EXPECT_TRUE(CheatStageSelectActive() && CheatLivesActive());
  snes_mod_runtime_activate_plugins_c();
  EXPECT_FALSE(CheatStageSelectActive() || CheatLivesActive());
}

// The program with this game's descriptor aimed at the demo ROM, a package
// beside it and the configuration in a folder of its own.
struct ModRun {
  int status;
  std::string err;
  int lives = -1;  // WRAM $AC in the frame-3 dump
};
ModRun RunWithPackage(const skvtest::TempDir &dir, const std::string &feature_body) {
  std::vector<uint8_t> demo = skvtest::LoadRom("demo");
  uint8_t digest[32];
  sha256_compute(demo.data(), demo.size(), digest);
  static char hex[65];
  for (int i = 0; i < 32; i++) snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  skvtest::WriteFileBytes(dir.file("demo.sfc"), demo.data(), demo.size());
  const std::string pkg = dir.file("mods/preloaded/packages/lives/1.0");
  std::string cmd = "rm -rf '" + dir.file("mods") + "' '" + dir.file("dump") + "' && mkdir -p '" + pkg + "' '" +
                    dir.file("dump") + "' '" + dir.file("cfg") + "'";
  EXPECT_EQ(system(cmd.c_str()), 0);
  if (!feature_body.empty()) {
    std::string text = std::string("format_version = 1\nid = \"lives\"\nversion = \"1.0\"\nname = \"Lives\"\n") +
                       "[[target]]\ngame_id = \"" + kGameHost.game_id + "\"\nrom_sha256 = \"" + hex + "\"\n" +
                       "[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = true\n" + feature_body;
    skvtest::WriteFileBytes(pkg + "/manifest.toml", text.data(), text.size());
  }
  skvtest::ProgramOutcome o = skvtest::RunProgramInChild(
      dir, "skarvelo", {dir.file("demo.sfc"), "--config", "cfg/config.ini", "--exit-at-frame", "5"},
      {skvtest::EnvSet("SDL_VIDEODRIVER", "dummy"), skvtest::EnvDefault("SDL_AUDIODRIVER", "dummy"),
       skvtest::EnvSet("SKARVELO_TEST_RAMDUMP", dir.file("dump")), skvtest::EnvSet("SKARVELO_TEST_RAMDUMP_FROM", "3"),
       skvtest::EnvSet("SKARVELO_TEST_RAMDUMP_EVERY", "0"), skvtest::EnvSet("SKARVELO_TEST_RAMDUMP_TO", "3")},
      [](int argc, char **argv) {
        SnesDesktopDescriptor d = kGameHost;
        d.rom_sha256 = hex;
        return didediroro_desktop_main(&d, argc, argv);
      });
  ModRun r{o.status, o.err};
  const std::string wram = ReadText(dir.file("dump/000003.wram"));
  if (wram.size() > 0xAC) r.lives = uint8_t(wram[0xAC]);
  return r;
}

TEST(GameMods, EnabledFeaturesSwitchPluginsOnAndMissingFilesStopTheStart) {
  skvtest::TempDir dir;
  ModRun plain = RunWithPackage(dir, "");
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.lives, 0) << "the demo never writes $AC";
  ModRun lives = RunWithPackage(dir, "[[plugin]]\nfeature = \"main\"\nid = \"skarvelo.infinite_lives\"\n");
  ASSERT_EQ(lives.status, 0) << lives.err;
  EXPECT_EQ(lives.lives, 2);
  ModRun missing = RunWithPackage(dir, "[[resource]]\nfeature = \"main\"\nid = \"file\"\nlabel = \"File\"\n");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("mods: plan rejected: Resolve the highlighted mod conflicts before Play.\n"),
            std::string::npos)
      << missing.err;
}

// A machine running the demo ROM under this game's table.
class GameFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char *v : {"SKARVELO_TEST_STAGE_SELECT", "SKARVELO_TEST_TRACE", "SKARVELO_TEST_INFINITE_LIVES",
                          "SKARVELO_TEST_RAMDUMP", "SKARVELO_TEST_RAMDUMP_FROM", "SKARVELO_TEST_RAMDUMP_EVERY",
                          "SKARVELO_TEST_RAMDUMP_TO"})
      unsetenv(v);
    GameResetForTests();
    GameResetDumpSettingsForTests();
    rom = skvtest::LoadRom("demo");
    ASSERT_FALSE(rom.empty());
    RtlRegisterGame(&kGameInfo);
    ASSERT_NE(SnesInit(rom.data(), rom.size()), nullptr);
    snes_frame_counter = 0;
    HostSetRunningRomIsGame(true);  // as the host says of the game's own dump
  }
  void TearDown() override {
    HostSetRunningRomIsGame(false);
    g_sram = nullptr;
    g_sram_size = 0;
    snes_free(g_snes);
    g_snes = nullptr;
    g_ppu = nullptr;
    GameResetForTests();
    // The beam driver's frame state outlives the machine: a later run in
    // this process (a forked program included) must not resume it.
    snes_beam_frame_driver_reset();
  }
  uint8_t &StageByte() { return g_snes->cart->rom[0x4DC9]; }
  std::vector<uint8_t> rom;
};

TEST_F(GameFrame, StageSelectFlagFollowsTheSwitch) {
  struct Case {
    uint8_t before;
    bool on;
    uint8_t after;
  };
  const Case cases[] = {{0x20, true, 0x40}, {0x40, true, 0x40}, {0x41, true, 0x41},
                        {0x40, false, 0x20}, {0x20, false, 0x20}, {0x41, false, 0x41}};
  for (const Case &c : cases) {
    CheatsReset();
    if (c.on) CheatStageSelectOn();
    StageByte() = c.before;
    GameRunOneFrame();
    EXPECT_EQ(StageByte(), c.after) << int(c.before) << " " << c.on;
  }
  // The environment switch counts when set at all, even empty.
  GameResetForTests();
  setenv("SKARVELO_TEST_STAGE_SELECT", "", 1);
  StageByte() = 0x20;
  GameRunOneFrame();
  EXPECT_EQ(StageByte(), 0x40);
  unsetenv("SKARVELO_TEST_STAGE_SELECT");
}

TEST_F(GameFrame, InfiniteLivesRaisesOnlyLowCounts) {
  std::vector<uint8_t> sram(0x1707, 0);
  CheatLivesOn();
  struct Case {
    uint8_t lives;
    uint8_t after;
  };
  for (const Case &c : {Case{0, 2}, Case{1, 2}, Case{2, 2}, Case{9, 9}}) {
    g_ram[0xAC] = c.lives;
    sram[0x1706] = c.lives;
    g_sram = sram.data();
    g_sram_size = 0x1707;
    GameRunOneFrame();
    EXPECT_EQ(g_ram[0xAC], c.after);
    EXPECT_EQ(sram[0x1706], c.after);
  }
  // Battery RAM of exactly 0x1706 bytes is never touched.
  sram[0x1706] = 0;
  g_sram_size = 0x1706;
  GameRunOneFrame();
  EXPECT_EQ(sram[0x1706], 0);
}

// On any other ROM the aids and cheats write nothing, the stage-select
// byte is not put back either, and stderr says once which were ignored.
TEST_F(GameFrame, AidsAndCheatsLeaveAnotherRomAlone) {
  HostSetRunningRomIsGame(false);
  std::vector<uint8_t> sram(0x1707, 0);
  g_sram = sram.data();
  g_sram_size = 0x1707;
  struct Case {
    bool env, cheats;
    uint8_t stage;
    const char *told;
  } cases[] = {
      {false, false, 0x40, ""},
      {false, true, 0x20,
       "[skarvelo] the cheat skarvelo.stage_select and the cheat skarvelo.infinite_lives ignored: the running ROM is "
       "not Trumbel Vantesca Skarvelo\n"},
      {true, true, 0x20,
       "[skarvelo] SKARVELO_TEST_STAGE_SELECT, SKARVELO_TEST_INFINITE_LIVES, the cheat skarvelo.stage_select and "
       "the cheat skarvelo.infinite_lives ignored: the running ROM is not Trumbel Vantesca Skarvelo\n"},
      {true, false, 0x20,
       "[skarvelo] SKARVELO_TEST_STAGE_SELECT and SKARVELO_TEST_INFINITE_LIVES ignored: the running ROM is not "
       "Trumbel Vantesca Skarvelo\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.env) + std::to_string(c.cheats));
    GameResetForTests();
    if (c.env) {
      setenv("SKARVELO_TEST_STAGE_SELECT", "1", 1);
      setenv("SKARVELO_TEST_INFINITE_LIVES", "1", 1);
    }
    if (c.cheats) {
      CheatStageSelectOn();
      CheatLivesOn();
    }
    StageByte() = c.stage;
    g_ram[0xAC] = 0;
    sram[0x1706] = 0;
    testing::internal::CaptureStderr();
    for (int f = 0; f < 3; f++) GameRunOneFrame();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.told);
    unsetenv("SKARVELO_TEST_STAGE_SELECT");
    unsetenv("SKARVELO_TEST_INFINITE_LIVES");
    EXPECT_EQ(StageByte(), c.stage);
    EXPECT_EQ(g_ram[0xAC], 0);
    EXPECT_EQ(sram[0x1706], 0);
  }
}

TEST_F(GameFrame, TracePrintsEverySixtiethFrameAndModeChanges) {
  setenv("SKARVELO_TEST_TRACE", "1", 1);
  testing::internal::CaptureStderr();
  for (uint32_t f : {0u, 1u, 60u}) {
    snes_frame_counter = f;
    if (f == 60) g_ppu->regs.bgmode = 3;
    GameRunOneFrame();
  }
  std::string err = testing::internal::GetCapturedStderr();
  unsetenv("SKARVELO_TEST_TRACE");
  // Frame 0 and 60 print the line; the mode prints first and on a change.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 4) << err;
  EXPECT_EQ(err.find("[trace] f=0 lives="), 0u) << err;
  EXPECT_NE(err.find("[trace] f=0 bgmode="), std::string::npos);
  EXPECT_EQ(err.find("[trace] f=1 "), std::string::npos);
  EXPECT_NE(err.find("[trace] f=60 bgmode=3\n"), std::string::npos);
  EXPECT_NE(err.find("lives=" + std::to_string(g_ram[0xAC]) + "/-1 "), std::string::npos) << err;
}

TEST_F(GameFrame, MemoryDumpsOfTheFrameWindow) {
  skvtest::TempDir dir;
  setenv("SKARVELO_TEST_RAMDUMP", dir.path().c_str(), 1);
  setenv("SKARVELO_TEST_RAMDUMP_FROM", "2", 1);
  setenv("SKARVELO_TEST_RAMDUMP_EVERY", "0", 1);  // every frame
  setenv("SKARVELO_TEST_RAMDUMP_TO", "3", 1);
  g_ppu->regs.bgmode = 0x09;
  g_ppu->regs.tm = 0x13;
  g_ppu->regs.bgsc[0] = 0x11;  // map $1000 (size bits dropped)
  g_ppu->regs.bg12nba = 0x21;
  g_ppu->regs.bg34nba = 0x43;
  g_ppu->regs.hscroll[0] = 5;
  for (uint32_t f = 0; f < 6; f++) {
    snes_frame_counter = f;
    TestRamDump();
  }
  for (const char *v : {"SKARVELO_TEST_RAMDUMP", "SKARVELO_TEST_RAMDUMP_FROM", "SKARVELO_TEST_RAMDUMP_EVERY",
                        "SKARVELO_TEST_RAMDUMP_TO"})
    unsetenv(v);
  EXPECT_EQ(skvtest::ListDir(dir.path()),
            (std::vector<std::string>{"000002.aram", "000002.ppu", "000002.vram", "000002.wram", "000003.aram",
                                      "000003.ppu", "000003.vram", "000003.wram"}));
  EXPECT_EQ(ReadText(dir.file("000002.wram")).size(), 131072u);
  EXPECT_EQ(ReadText(dir.file("000002.vram")).size(), 66592u);
  EXPECT_EQ(ReadText(dir.file("000002.aram")).size(), 65664u);
  EXPECT_EQ(ReadText(dir.file("000002.ppu")),
            "mode=1 main=13 sub=00 inidisp=" + [] {
              char b[3];
              snprintf(b, sizeof b, "%02x", g_ppu->regs.inidisp);
              return std::string(b);
            }() + " bg1:map=1000 chr=1000 h=5 v=0 bg2:map=0000 chr=2000 h=0 v=0 bg3:map=0000 chr=3000 h=0 v=0"
                  " bg4:map=0000 chr=4000 h=0 v=0\n");
}

}  // namespace
