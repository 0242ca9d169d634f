// Rewind: configuration from the host and the environment, the snapshot
// schedule on a running machine, selection and commit (the machine goes
// back to the chosen moment, the newer history is dropped), a refused load,
// and the filmstrip picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "features/overlay.h"
#include "features/rewind.h"
#include "machine/rtl.h"
#include "machine/snapshot.h"
#include "machine/snes.h"
#include "support/canvas_check.h"
#include "support/rom_runner.h"

namespace {

const char *const kEnv[] = {"DIDEDIRORO_REWIND", "DIDEDIRORO_REWIND_DEPTH", "DIDEDIRORO_REWIND_INTERVAL"};

class Rewind : public testing::Test {
 protected:
  void SetUp() override {
    for (const char *e : kEnv) unsetenv(e);
    snes_rewind_shutdown();
  }
  void TearDown() override {
    snes_rewind_shutdown();
    for (const char *e : kEnv) unsetenv(e);
  }
  // Configures and returns what it printed.
  static std::string Configure() {
    testing::internal::CaptureStderr();
    snes_rewind_configure();
    return testing::internal::GetCapturedStderr();
  }
};

// The selection as a snapshot index, read back through the seconds.
int Selection(int interval) { return int(std::lround(snes_rewind_selected_seconds() * 60.0f / float(interval))); }

// Snapshots held: the oldest reachable selection + 1 (0 or 1 when the
// filmstrip cannot open).
int Held(int interval) {
  if (!snes_rewind_open()) return -1;
  for (int i = 0; i < 300; i++) snes_rewind_step(-1);
  int n = Selection(interval) + 1;
  snes_rewind_close();
  return n;
}

std::vector<uint8_t> MachineImage() {
  std::vector<uint8_t> b(size_t(RtlSaveSnapshotToMemory(nullptr, 0)));
  b.resize(size_t(RtlSaveSnapshotToMemory(b.data(), b.size())));
  return b;
}

}  // namespace

// Declared first: host settings, once given, stay for the process.
TEST_F(Rewind, DefaultsAreSixtySnapshotsEverySixFrames) {
  EXPECT_EQ(Configure(), "[snes_rewind] 60 snapshots every 6 frames (6.0s of history)\n");
  EXPECT_EQ(snes_rewind_enabled(), 1);
  EXPECT_EQ(Configure(), "") << "a second configure changes nothing";
}

TEST_F(Rewind, HostSettingsAndTheEnvironmentWithTheirClamps) {
  struct Case {
    const char *depth, *interval;  // null: unset
    const char *printed;
  } cases[] = {
      {nullptr, nullptr, "[snes_rewind] 30 snapshots every 2 frames (1.0s of history)\n"},
      {"1000", nullptr, "[snes_rewind] 240 snapshots every 2 frames (8.0s of history)\n"},
      {"2", nullptr, "[snes_rewind] 4 snapshots every 2 frames (0.1s of history)\n"},
      {"many", nullptr, "[snes_rewind] 4 snapshots every 2 frames (0.1s of history)\n"},
      {"", "0", "[snes_rewind] 30 snapshots every 1 frames (0.5s of history)\n"},
      {nullptr, "100", "[snes_rewind] 30 snapshots every 60 frames (30.0s of history)\n"},
      {"12", "-5", "[snes_rewind] 12 snapshots every 1 frames (0.2s of history)\n"},
  };
  snes_rewind_set_defaults(1, 30, 2);
  snes_rewind_set_defaults(1, 0, -1);  // not positive: the earlier values stay
  for (const Case &c : cases) {
    SCOPED_TRACE(c.printed);
    snes_rewind_shutdown();  // as the host does on a settings change
    c.depth ? setenv(kEnv[1], c.depth, 1) : unsetenv(kEnv[1]);
    c.interval ? setenv(kEnv[2], c.interval, 1) : unsetenv(kEnv[2]);
    EXPECT_EQ(Configure(), c.printed);
    EXPECT_EQ(snes_rewind_enabled(), 1);
  }

  struct Off {
    int host_enabled;
    const char *env;
    int enabled;
  } offs[] = {{1, "0", 0}, {1, "0ff", 0}, {1, "1", 1}, {1, "", 1}, {0, nullptr, 0}, {0, "1", 0}};
  for (const Off &o : offs) {
    SCOPED_TRACE(o.env ? o.env : "(unset)");
    snes_rewind_shutdown();
    snes_rewind_set_defaults(o.host_enabled, 0, 0);
    o.env ? setenv(kEnv[0], o.env, 1) : unsetenv(kEnv[0]);
    std::string printed = Configure();
    EXPECT_EQ(snes_rewind_enabled(), o.enabled);
    EXPECT_EQ(printed.empty(), !o.enabled);
  }
}

TEST_F(Rewind, DisabledOrWithoutAMachineNothingIsRecordedAndTheSizeFailureIsToldOnce) {
  snes_rewind_set_defaults(0, 8, 1);
  Configure();
  snes_rewind_note_frame();
  EXPECT_EQ(snes_rewind_open(), 0);
  const uint32_t *px = reinterpret_cast<const uint32_t *>(1);
  int w = 1, h = 1;
  EXPECT_EQ(snes_rewind_overlay_image(&px, &w, &h), 0);
  EXPECT_EQ(px, nullptr);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);

  snes_rewind_shutdown();
  snes_rewind_set_defaults(1, 8, 1);
  Configure();
  ASSERT_EQ(g_snes, nullptr);
  testing::internal::CaptureStderr();
  for (int i = 0; i < 5; i++) snes_rewind_note_frame();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[snes_rewind] the machine gives no snapshot size; no history until it does\n");
  EXPECT_EQ(snes_rewind_open(), 0);
}

namespace {

// A machine running a test ROM, with rewind configured as given; each frame
// stamps its number into WRAM so that moments can be told apart, and the
// test keeps its own image of the machine at every moment rewind records.
class RewindMachine : public Rewind {
 protected:
  skvtest::RomRunner runner;
  int interval = 3;
  uint32_t frame = 0;
  std::vector<std::vector<uint8_t>> images;  // at each recorded moment, oldest first
  std::vector<uint32_t> frames;              // the frame stamped then

  void Start(int depth, int interval_) {
    interval = interval_;
    ASSERT_TRUE(runner.BootRom("frame_calls"));
    snes_rewind_set_defaults(1, depth, interval);
    Configure();
  }
  // Frames of the ROM; emulate = false only moves the stamp (the machine
  // after a commit is not resumed: the ROM's CPU lives outside snapshots).
  void Frames(int n, bool emulate = true) {
    for (int i = 0; i < n; i++) {
      if (emulate) runner.Frame();
      frame++;
      std::memcpy(&g_ram[0x1F000], &frame, 4);
      if (frame % uint32_t(interval) == 0) {
        images.push_back(MachineImage());
        frames.push_back(frame);
      }
      testing::internal::CaptureStderr();  // the size line of the first snapshot
      snes_rewind_note_frame();
      testing::internal::GetCapturedStderr();
    }
  }
  static uint32_t Stamp() {
    uint32_t v;
    std::memcpy(&v, &g_ram[0x1F000], 4);
    return v;
  }
};

}  // namespace

TEST_F(RewindMachine, CommitGoesBackToTheChosenSnapshotAndDropsTheNewerOnes) {
  Start(10, 3);
  Frames(2);
  EXPECT_EQ(snes_rewind_open(), 0) << "no snapshot yet";
  Frames(1);
  EXPECT_EQ(snes_rewind_open(), 0) << "a single snapshot";
  Frames(34);  // 12 moments recorded in a ring of 10 (the two oldest gone), one frame into the next interval
  ASSERT_EQ(images.size(), 12u);
  EXPECT_EQ(Held(3), 10);

  snes_rewind_step(-1);  // closed: ignored
  ASSERT_EQ(snes_rewind_open(), 1);
  EXPECT_EQ(snes_rewind_is_open(), 1);
  snes_rewind_step(1);  // newer than the newest: stays
  EXPECT_EQ(Selection(3), 0);
  snes_rewind_step(-1);
  snes_rewind_step(-1);
  snes_rewind_step(-1);
  snes_rewind_step(0);  // zero counts as newer
  EXPECT_EQ(Selection(3), 2);
  EXPECT_FLOAT_EQ(snes_rewind_selected_seconds(), 0.1f);
  snes_rewind_commit();
  EXPECT_EQ(snes_rewind_is_open(), 0);

  EXPECT_EQ(Stamp(), frames[9]);
  EXPECT_EQ(Stamp(), 30u);
  EXPECT_TRUE(MachineImage() == images[9]) << "the machine is as it was at that moment";
  EXPECT_EQ(Held(3), 8) << "the loaded snapshot is the newest";

  // Recording resumes a full interval after the commit, not at the interval
  // that was running.
  images.clear();
  frames.clear();
  frame = 99;
  Frames(2, false);
  EXPECT_EQ(Held(3), 8);
  Frames(1, false);
  EXPECT_EQ(Held(3), 9);

  // Committing the newest snapshot loads it and keeps everything.
  std::vector<uint8_t> newest = MachineImage();
  g_ram[0x1F000] ^= 0xFF;
  ASSERT_EQ(snes_rewind_open(), 1);
  snes_rewind_commit();
  EXPECT_TRUE(MachineImage() == newest);
  EXPECT_EQ(Held(3), 9);

  // Commit without an open filmstrip loads nothing.
  g_ram[0x1F000] ^= 0xFF;
  std::vector<uint8_t> now = MachineImage();
  snes_rewind_commit();
  EXPECT_TRUE(MachineImage() == now);
}

namespace {
bool Refuse(const uint8_t *, uint64_t) { return false; }
}  // namespace

TEST_F(RewindMachine, ARefusedSnapshotKeepsTheMachineAndTheRing) {
  Start(10, 1);
  Frames(6);
  RtlGameInfo refusing = *g_rtl_game_info;
  refusing.load_preflight = Refuse;
  RtlRegisterGame(&refusing);
  std::vector<uint8_t> now = MachineImage();
  ASSERT_EQ(snes_rewind_open(), 1);
  snes_rewind_step(-1);
  snes_rewind_step(-1);
  testing::internal::CaptureStderr();
  snes_rewind_commit();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[snes_rewind] snapshot 2 refused; staying put\n");
  EXPECT_EQ(snes_rewind_is_open(), 0);
  EXPECT_TRUE(MachineImage() == now);
  EXPECT_EQ(Stamp(), 6u);
  EXPECT_EQ(Held(1), 6);
}

namespace {

// A 256 x 224 picture whose pixels tell their position; alpha 0, so that
// the forced alpha shows.
std::vector<uint32_t> PositionPicture() {
  std::vector<uint32_t> p(256 * 224);
  for (int y = 0; y < 224; y++)
    for (int x = 0; x < 256; x++) p[size_t(y * 256 + x)] = uint32_t(x) | uint32_t(y) << 8 | 0x00550000;
  return p;
}

std::vector<uint32_t> Solid(uint32_t c) { return std::vector<uint32_t>(64 * 32, c); }

struct Strip {
  const uint32_t *px = nullptr;
  int w = 0, h = 0;
  uint32_t at(int x, int y) const { return px[y * w + x]; }
};

Strip Draw() {
  Strip s;
  EXPECT_EQ(snes_rewind_overlay_image(&s.px, &s.w, &s.h), 1);
  EXPECT_EQ(s.w, 512);
  EXPECT_EQ(s.h, 176);
  return s;
}

}  // namespace

TEST_F(RewindMachine, FilmstripShowsTheNewestSnapshotsOnTheRightWithTheirPictures) {
  Start(10, 1);
  Frames(1);  // no picture noted yet: a card without a thumbnail
  std::vector<uint32_t> green = Solid(0x0000C000), picture = PositionPicture();
  snes_rewind_note_framebuffer(green.data(), 64, 32);
  Frames(1);
  snes_rewind_note_framebuffer(picture.data(), 256, 224);
  Frames(1);
  ASSERT_EQ(snes_rewind_open(), 1);
  snes_rewind_note_framebuffer(green.data(), 64, 32);  // ignored while open
  Strip s = Draw();

  const int card5 = 12 + 78 * 5, card4 = 12 + 78 * 4, card3 = 12 + 78 * 3;
  for (int k = 0; k < 3; k++) EXPECT_EQ(s.at(12 + 78 * k + 30, 70), 0xE0101014u) << "card " << k << " stays empty";
  // Card 5: the newest, scaled from the position picture, alpha forced.
  struct Point {
    int x, y;
  } points[] = {{0, 0}, {35, 31}, {71, 62}};
  for (const Point &p : points) {
    int tx = p.x * 128 / 72, ty = p.y * 112 / 63;
    uint32_t want = picture[size_t((ty * 224 / 112) * 256 + tx * 256 / 128)] | 0xFF000000u;
    EXPECT_EQ(s.at(card5 + p.x, 42 + p.y) | 0u, (p.x < 1 || p.y < 1 || p.x > 70 || p.y > 61) ? 0xFFFFFFFFu : want)
        << p.x << "," << p.y;
  }
  EXPECT_EQ(s.at(card4 + 30, 70), 0xFF00C000u) << "card 4: the middle snapshot";
  EXPECT_EQ(s.at(card3 + 30, 70), 0xFF202028u) << "card 3: the oldest, without a picture";
  // Frames: 2 white pixels round the selected card, 1 grey round the others.
  EXPECT_EQ(s.at(card5 - 1, 41), 0xFFFFFFFFu);
  EXPECT_EQ(s.at(card5, 42), 0xFFFFFFFFu);
  EXPECT_EQ(s.at(card4 - 1, 41), 0xFF404048u);
  EXPECT_EQ(s.at(card4, 42), 0xFF00C000u);
  // The timeline is full at the newest snapshot.
  EXPECT_EQ(s.at(499, 31), 0xFFE0E0E0u);
  EXPECT_TRUE(skvtest::CanvasCrcIs("rewind_filmstrip", s.px, s.w, s.h, 0xDA77CFFF));

  snes_rewind_step(-1);
  snes_rewind_step(-1);
  s = Draw();
  EXPECT_EQ(s.at(13, 31), 0xFFE0E0E0u) << "the oldest leaves 2 pixels";
  EXPECT_EQ(s.at(14, 31), 0xFF303030u);
  EXPECT_EQ(s.at(card3 - 1, 41), 0xFFFFFFFFu) << "the frame follows the selection";
  EXPECT_EQ(s.at(card5 - 1, 41), 0xFF404048u);
  snes_rewind_close();
  EXPECT_EQ(Selection(1), 0);
  EXPECT_EQ(snes_rewind_overlay_image(&s.px, &s.w, &s.h), 0);
}

TEST_F(RewindMachine, AgeLabelRoundsToTenthsAndCarries) {
  struct Case {
    int interval, selection;
    const char *label;
  } cases[] = {{6, 25, "-2.5S"}, {1, 1, "-0.0S"}, {1, 59, "-1.0S"}, {6, 0, "-0.0S"}};
  ASSERT_TRUE(runner.BootRom("frame_calls"));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    snes_rewind_shutdown();
    snes_rewind_set_defaults(1, 60, c.interval);
    Configure();
    testing::internal::CaptureStderr();
    for (int i = 0; i < std::max(c.selection + 1, 2) * c.interval; i++) snes_rewind_note_frame();
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(snes_rewind_open(), 1);
    for (int i = 0; i < c.selection; i++) snes_rewind_step(-1);
    Strip s = Draw();
    // The same label drawn by hand where it must end (x 500, y 10).
    int len = int(strlen(c.label));
    std::vector<uint32_t> want(size_t(16 * len * 16), 0xE0101014);
    snes_ovl_draw_text(want.data(), 16 * len, 16, 0, 0, c.label, 0xFFE2E5EB, 2);
    int mismatches = 0;
    for (int y = 0; y < 16; y++)
      for (int x = 0; x < 16 * len; x++) mismatches += s.at(500 - 16 * len + x, 10 + y) != want[size_t(y * 16 * len + x)];
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(s.at(500, 10), 0xE0101014u);
  }
}
