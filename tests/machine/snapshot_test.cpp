// Snapshots: the save stream kinds, exact sizes, the round trip of a
// running machine, refusal of damaged images with the machine untouched,
// the game table's checks and the atomic file write.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "apu/apu.h"
#include "apu/dsp.h"
#include "ppu/ppu.h"
#include "apu/spc700.h"
#include "support/machine_helpers.h"
#include "platform/fs.h"
#include "machine/audio_sync.h"
#include "machine/cpu_regs.h"
#include "cpu/cpu_state.h"
#include "util/digest.h"
#include "machine/dma.h"
#include "cpu/interp816.h"
#include "machine/joypad.h"
#include "machine/rtl.h"
#include "machine/saveload.h"
#include "machine/snapshot.h"
#include "support/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------------------
// A small guest: the interpreter runs a test ROM over the machine's bus, and
// the test game's snapshot extension carries what lives outside the chips
// (the CPU record with its clocks, the interpreter's registers, the NMI line).
// ---------------------------------------------------------------------------

struct Guest {
  Interp816 *cpu = nullptr;
  uint8_t nmiLine = 0;
  uint8_t nmiEnable = 0;  // $4200 bit 7 as the guest wrote it
  bool refuseLoad = false;
  int loadedCalls = 0;
  int preflightCalls = 0;
  bool preflightAnswer = true;
  bool gate = true;
  uint64_t preflightSize = 0;
};
Guest g_guest;

uint8_t GuestRead(void *, uint32_t a) { return snes_read(g_snes, a); }
void GuestWrite(void *, uint32_t a, uint8_t v) {
  if ((a & 0x40FFFF) == 0x4200) g_guest.nmiEnable = v >> 7;
  snes_write(g_snes, a, v);
}

void RunSteps(int n) {
  for (int i = 0; i < n; i++) {
    int cycles = interp816_runOpcode(g_guest.cpu);
    g_cpu.master_clock += uint64_t(cycles) * 6;
    snes_sync_master_clock(g_snes, g_cpu.master_clock);
    uint8_t line = g_snes->nmiFlagBeam && g_guest.nmiEnable;
    if (line && !g_guest.nmiLine) g_guest.cpu->nmiWanted = 1;
    g_guest.nmiLine = line;
    apu_runCycles(g_snes->apu, 3);
  }
}

void ExtSave(SaveLoadInfo *sli) {
  CpuState c = g_cpu;
  c.ram = nullptr;
  sli->copy(sli, &c, sizeof c);
  interp816_saveload(g_guest.cpu, sli);
  sli_field(sli, g_guest.nmiLine);
  sli_field(sli, g_guest.nmiEnable);
}

void ExtLoad(SaveLoadInfo *sli, int) {
  CpuState c;
  sli->copy(sli, &c, sizeof c);
  // Writes the live interpreter before it can know the outcome, as a real
  // extension may: a refusal must still leave nothing changed.
  interp816_saveload(g_guest.cpu, sli);
  sli_field(sli, g_guest.nmiLine);
  sli_field(sli, g_guest.nmiEnable);
  if (g_guest.refuseLoad) {
    g_cpu.A ^= 0x5A5A;
    RtlStateStreamFail(sli);
    return;
  }
  if (sli_failed(sli)) return;
  c.ram = g_ram;
  g_cpu = c;
}

void ExtLoaded(int) { g_guest.loadedCalls++; }
bool Preflight(const uint8_t *, uint64_t size) {
  g_guest.preflightCalls++;
  g_guest.preflightSize = size;
  return g_guest.preflightAnswer;
}
bool Gate() { return g_guest.gate; }
const char *Identity() { return "test-identity"; }

RtlGameInfo BareGame() {
  RtlGameInfo g{};
  g.title = "snaptest";
  g.snapshot_save = ExtSave;
  g.snapshot_load = ExtLoad;
  g.snapshot_loaded = ExtLoaded;
  g.load_preflight = Preflight;
  g.saveload_gate = Gate;
  return g;
}
RtlGameInfo GuardedGame() {
  RtlGameInfo g = BareGame();
  g.snapshot_identity = Identity;
  return g;
}

// Every byte of the records a load could change, raw (padding included):
// equal hashes mean the machine was not touched.
std::array<uint8_t, 32> MachineHash() {
  Sha256Context ctx;
  ovmod_sha256_init(&ctx);
  auto add = [&](const void *p, size_t n) { ovmod_sha256_update(&ctx, p, n); };
  Snes *s = g_snes;
  add(s, sizeof *s);
  add(s->cpu, sizeof(Cpu));
  add(s->apu, sizeof(Apu));
  add(s->apu->dsp, sizeof(Dsp));
  add(s->apu->spc, sizeof(Spc));
  add(s->ppu, sizeof(Ppu));
  add(s->dma, sizeof(Dma));
  if (s->cart->sramSize > 0) add(s->cart->sram, size_t(s->cart->sramSize));
  add(g_ram, kWramSize);
  add(&g_cpu, sizeof g_cpu);
  size_t padBytes = 0;
  const uint8_t *pads = joypad_state_blob(&padBytes);
  add(pads, padBytes);
  if (g_guest.cpu) add(g_guest.cpu, sizeof(Interp816));
  add(&g_guest.nmiLine, 1);
  add(&g_guest.nmiEnable, 1);
  int version = snes_saveload_get_version();
  add(&version, sizeof version);
  std::array<uint8_t, 32> out;
  ovmod_sha256_final(&ctx, out.data());
  return out;
}

Bytes Save() {
  uint64_t n = RtlSaveSnapshotToMemory(nullptr, 0);
  Bytes b(n);
  EXPECT_EQ(RtlSaveSnapshotToMemory(b.data(), b.size()), n);
  return b;
}

uint32_t Get32(const Bytes &b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
void Put32(Bytes &b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
void Keep(Bytes &b, size_t n) {
  if (n < b.size()) b.erase(b.begin() + long(n), b.end());
}

// Payload offsets of the sections ahead of the DMA unit (the audio unit's
// section has a fixed size).
constexpr size_t kCpuAt = 8;
constexpr size_t kApuAt = kCpuAt + 24;
constexpr size_t kDspAt = kApuAt + 65580;  // the S-DSP's registers come first
constexpr size_t kDspBlockAt = 99296;  // the S-DSP's 588-byte timing block
constexpr size_t kAfterApu = kApuAt + 99874;

class Snapshot : public mtest::MachineTest {
 protected:
  void TearDown() override {
    RtlRegisterGame(nullptr);
    interp816_free(g_guest.cpu);
    g_guest = Guest();
    snes_saveload_set_version(12);
    MachineTest::TearDown();
  }
  // The demo ROM a little way into its first frames, with the game table
  // given (or none).
  void BootGuest(const RtlGameInfo *game, int steps = 60000) {
    RtlRegisterGame(game);
    ASSERT_NE(BootRom("demo"), nullptr);
    RtlApuUseMasterClock(true, 0);  // the demo uploads its sound program through the ports
    g_guest.cpu = interp816_init(nullptr, GuestRead, GuestWrite);
    ASSERT_NE(g_guest.cpu, nullptr);
    interp816_reset(g_guest.cpu);
    RunSteps(steps);
  }
  RtlGameInfo game_{};
};

// ---------------------------------------------------------------------------
// Streams
// ---------------------------------------------------------------------------

TEST(SaveStreams, MemoryStreamBoundsWatchAndPeek) {
  uint8_t buf[8] = {};
  uint8_t four[4] = {1, 2, 3, 4};
  MemorySaveLoadInfo m = sli_memory_stream(buf, sizeof buf, 0, true);
  m.base.copy(&m.base, four, 4);
  m.base.copy(&m.base, four, 4);
  EXPECT_EQ(m.position, 8u);
  m.base.copy(&m.base, four, 1);  // one past the capacity
  EXPECT_TRUE(m.failed);
  EXPECT_EQ(m.position, 8u);
  EXPECT_FALSE(memory_sli_peek(&m.base, 0, four, 1)) << "saving streams cannot peek";

  // Measuring counts and reports where the watched block went.
  uint64_t where = 0;
  uint8_t block[16];
  MemorySaveLoadInfo count = sli_memory_stream(nullptr, 0, 8, true);
  count.watchPointer = block;
  count.watchLength = sizeof block;
  count.watchOffset = &where;
  count.base.copy(&count.base, four, 4);
  count.base.copy(&count.base, block, 8);  // same pointer, other length: not the block
  count.base.copy(&count.base, block, sizeof block);
  EXPECT_FALSE(count.failed);
  EXPECT_EQ(count.position, 8u + 4 + 8 + 16);
  EXPECT_EQ(where, 20u);

  // Loading: no buffer fails; peek stays inside and does not move.
  MemorySaveLoadInfo none = sli_memory_stream(nullptr, 0, 0, false);
  none.base.copy(&none.base, four, 1);
  EXPECT_TRUE(none.failed);
  uint8_t src[6] = {9, 8, 7, 6, 5, 4};
  MemorySaveLoadInfo l = sli_memory_stream(src, sizeof src, 2, false);
  uint8_t out[4] = {};
  ASSERT_NE(l.base.peek, nullptr);
  EXPECT_TRUE(l.base.peek(&l.base, 1, out, 3));
  EXPECT_EQ(out[0], 6);
  EXPECT_FALSE(l.base.peek(&l.base, 1, out, 4)) << "one byte beyond the end";
  EXPECT_FALSE(l.base.peek(&l.base, SIZE_MAX, out, 2)) << "offset overflow";
  EXPECT_EQ(RtlStateBytesRemaining(&l.base), 4);
  l.base.copy(&l.base, out, 4);
  EXPECT_EQ(out[0], 7);
  EXPECT_EQ(RtlStateBytesRemaining(&l.base), 0);
  // Overflowing position + length fails instead of wrapping.
  MemorySaveLoadInfo wrap = sli_memory_stream(nullptr, 0, UINT64_MAX - 1, true);
  wrap.base.copy(&wrap.base, four, 4);
  EXPECT_TRUE(wrap.failed);
  EXPECT_EQ(RtlStateBytesRemaining(&wrap.base), -1);
  EXPECT_EQ(RtlStateBytesRemaining(nullptr), -1);
}

TEST(SaveStreams, FileStreamAndCheckingStream) {
  skvtest::TempDir dir;
  std::string path = dir.file("s.bin");
  FILE *f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  uint8_t data[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  FileSaveLoadInfo w = sli_file_stream(f, true);
  w.base.copy(&w.base, data, sizeof data);
  EXPECT_FALSE(w.failed);
  fclose(f);

  f = fopen(path.c_str(), "rb");
  FileSaveLoadInfo r = sli_file_stream(f, false);
  uint8_t in[6] = {};
  r.base.copy(&r.base, in, 6);
  EXPECT_EQ(RtlStateBytesRemaining(&r.base), 4);
  r.base.copy(&r.base, in, 2);  // the remaining read continues where it was
  EXPECT_EQ(in[0], 7);
  r.base.copy(&r.base, in, 6);  // only 2 left
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(RtlStateBytesRemaining(&r.base), -1);
  fclose(f);

  // The checking stream writes no destination and fails on a short source,
  // or when a section refuses what it would load (RtlStateStreamFail), so
  // the dry pass of a load refuses before anything changes.
  uint8_t src[4] = {0xAA, 0xBB, 0xCC, 0xDD};
  MemorySaveLoadInfo c = sli_check_stream(src, sizeof src, 0, nullptr);
  uint8_t dst[4] = {0, 0, 0, 0};
  c.base.copy(&c.base, dst, 3);
  EXPECT_EQ(dst[0], 0);
  EXPECT_EQ(c.position, 3u);
  c.base.copy(&c.base, dst, 2);
  EXPECT_TRUE(c.failed);
  MemorySaveLoadInfo refused = sli_check_stream(src, sizeof src, 0, nullptr);
  RtlStateStreamFail(&refused.base);
  EXPECT_TRUE(refused.failed);
}

// The checking stream's look at the S-DSP block: each bad value alone fails.
TEST(SaveStreams, CheckingStreamInspectsTheDspTimingBlock) {
  DspClockState live{};
  struct Case {
    const char *name;
    size_t offset;
    uint8_t value;
    bool ok;
  } cases[] = {
      {"clean block", 0, 0, true},
      {"step 31", 0x80, 31, true},
      {"step 32", 0x80, 32, false},
      {"echo history position 7", 0xE6, 7, true},
      {"echo history position 8", 0xE6, 8, false},
      {"voice 0 mode 8", 0xFF, 8, true},
      {"voice 0 mode 12", 0xFF, 12, false},
      {"voice 7 mode 1", 0xFF + 44 * 7, 1, false},
      {"voice 7 mode 4", 0xFF + 44 * 7, 4, true},
  };
  for (const Case &c : cases) {
    Bytes block(sizeof live, 0);
    if (c.offset) block[c.offset] = c.value;
    MemorySaveLoadInfo s = sli_check_stream(block.data(), block.size(), 0, &live);
    s.base.copy(&s.base, &live, sizeof live);
    EXPECT_EQ(!s.failed, c.ok) << c.name;
    // The same bytes copied to another destination are not inspected.
    MemorySaveLoadInfo other = sli_check_stream(block.data(), block.size(), 0, &live);
    DspClockState elsewhere{};
    other.base.copy(&other.base, &elsewhere, sizeof elsewhere);
    EXPECT_FALSE(other.failed) << c.name;
  }
  EXPECT_EQ(live.step, 0) << "checked, never written";
}

// ---------------------------------------------------------------------------
// Saving and measuring
// ---------------------------------------------------------------------------

TEST_F(Snapshot, SizeQueryIsExactForBareAndGuardedImages) {
  game_ = BareGame();
  BootGuest(&game_, 2000);
  uint64_t bare = RtlSaveSnapshotToMemory(nullptr, 0);
  ASSERT_GT(bare, 8u);
  Bytes img(bare);
  EXPECT_EQ(RtlSaveSnapshotToMemory(img.data(), bare - 1), 0u);
  EXPECT_EQ(RtlSaveSnapshotToMemory(img.data(), bare), bare);
  EXPECT_EQ(std::memcmp(img.data(), "SLTR", 4), 0);
  EXPECT_EQ(Get32(img, 4), 12u);
  EXPECT_EQ(RtlSaveSnapshotToMemory(img.data(), 7), 0u);

  // The measure counts header and machine only; the rest is the extension.
  int version = 0;
  uint64_t wramAt = 0;
  uint64_t guest = RtlSnapshotGuestLayout(&version, &wramAt);
  EXPECT_EQ(version, 12);
  EXPECT_EQ(guest, RtlSnapshotGuestSize(nullptr));
  EXPECT_EQ(bare - guest, sizeof(CpuState) + 28 + 2);
  ASSERT_LT(wramAt + kWramSize, guest);
  EXPECT_EQ(std::memcmp(img.data() + wramAt, g_ram, kWramSize), 0);

  // Guarded: the same payload plus 52 bytes, and exact again.
  game_ = GuardedGame();
  uint64_t guarded = RtlSaveSnapshotToMemory(nullptr, 0);
  EXPECT_EQ(guarded, bare + 52);
  Bytes g(guarded);
  EXPECT_EQ(RtlSaveSnapshotToMemory(g.data(), guarded - 1), 0u);
  EXPECT_EQ(RtlSaveSnapshotToMemory(g.data(), 47), 0u);
  ASSERT_EQ(RtlSaveSnapshotToMemory(g.data(), guarded), guarded);
  EXPECT_EQ(std::memcmp(g.data(), "RSGUARD\x01", 8), 0);
  EXPECT_EQ(std::memcmp(g.data() + 16, "test-identity\0\0\0", 16), 0);
  EXPECT_EQ(std::memcmp(g.data() + 48, img.data(), bare), 0);
  EXPECT_EQ(Get32(g, guarded - 4), crc32_compute(g.data(), guarded - 4));

  g_guest.gate = false;
  EXPECT_EQ(RtlSaveSnapshotToMemory(nullptr, 0), 0u);
}

TEST(SnapshotGuard, IdentityRulesAndFinish) {
  EXPECT_FALSE(snes_snapshot_guard_identity_valid(nullptr));
  EXPECT_FALSE(snes_snapshot_guard_identity_valid(""));
  EXPECT_TRUE(snes_snapshot_guard_identity_valid(std::string(31, 'a').c_str()));
  EXPECT_FALSE(snes_snapshot_guard_identity_valid(std::string(32, 'a').c_str()));
  EXPECT_EQ(snes_snapshot_guard_finish(nullptr, 0, 10, "id"), 62u);
  EXPECT_EQ(snes_snapshot_guard_finish(nullptr, 0, UINT64_MAX - 51, "id"), 0u);
  EXPECT_EQ(snes_snapshot_guard_finish(nullptr, 0, UINT64_MAX - 52, "id"), UINT64_MAX);
  Bytes b(62);
  EXPECT_EQ(snes_snapshot_guard_finish(b.data(), 61, 10, "id"), 0u);
  EXPECT_EQ(snes_snapshot_guard_finish(b.data(), 62, 10, ""), 0u);
  ASSERT_EQ(snes_snapshot_guard_finish(b.data(), 62, 10, "id"), 62u);
  const uint8_t *payload = nullptr;
  uint64_t size = 0;
  EXPECT_TRUE(snes_snapshot_guard_open(b.data(), b.size(), "id", &payload, &size));
  EXPECT_EQ(payload, b.data() + 48);
  EXPECT_EQ(size, 10u);
  EXPECT_FALSE(snes_snapshot_guard_open(b.data(), b.size(), "ie", &payload, &size));
  EXPECT_FALSE(snes_snapshot_guard_open(b.data(), b.size(), nullptr, &payload, &size));
  // A bare payload is one only when there is no identity.
  Bytes bare(20, 1);
  EXPECT_TRUE(snes_snapshot_guard_open(bare.data(), bare.size(), nullptr, &payload, &size));
  EXPECT_FALSE(snes_snapshot_guard_open(bare.data(), bare.size(), "id", &payload, &size));
}

// A state carries the ROM it was saved for: another ROM refuses it (its
// memories, battery RAM among them, would replace this ROM's), while an
// image without a tag, or a run that names no ROM, loads as before.
TEST(SnapshotGuard, AStateOfAnotherRomIsRefused) {
  const std::string a = "0123456789ABCDEF" + std::string(48, '0'), b = "fedcba9876543210" + std::string(48, '1');
  const uint8_t *payload = nullptr;
  uint64_t size = 0;
  auto image = [](const char *rom, const char *identity) {
    EXPECT_TRUE(RtlSetSnapshotRomTag(rom));
    Bytes img(62);
    EXPECT_EQ(snes_snapshot_guard_finish(img.data(), img.size(), 10, identity), 62u);
    return img;
  };
  const Bytes of_a = image(a.c_str(), "id"), untagged = image(nullptr, "id");
  EXPECT_EQ(Bytes(of_a.begin() + 40, of_a.begin() + 48), (Bytes{0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}));
  Bytes plain(32, 0);
  plain[0] = 'i';
  plain[1] = 'd';
  EXPECT_EQ(Bytes(untagged.begin() + 16, untagged.begin() + 48), plain) << "as every image before the tag";
  const std::string long_id(24, 'L');
  const Bytes long_of_a = image(a.c_str(), long_id.c_str());
  struct Case {
    const char *running;
    const Bytes *img;
    const char *identity;
    bool loads;
  } cases[] = {
      {a.c_str(), &of_a, "id", true},
      {b.c_str(), &of_a, "id", false},
      {nullptr, &of_a, "id", true},  // a run that names no ROM
      {b.c_str(), &untagged, "id", true},
      {b.c_str(), &long_of_a, long_id.c_str(), true},  // no room for a tag
      {a.c_str(), &of_a, "ie", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.running ? c.running : "(none)") + " " + c.identity);
    ASSERT_TRUE(RtlSetSnapshotRomTag(c.running));
    testing::internal::CaptureStderr();
    EXPECT_EQ(snes_snapshot_guard_open(c.img->data(), c.img->size(), c.identity, &payload, &size), c.loads);
    const std::string told = testing::internal::GetCapturedStderr();
    const bool other_rom = !c.loads && !strcmp(c.identity, "id");
    EXPECT_EQ(told, other_rom ? "[snapshot] not loaded: the state was saved by another ROM (rom-0123456789abcdef)\n"
                              : "");
  }
  // A text that is no SHA-256 leaves the tag as it was.
  ASSERT_TRUE(RtlSetSnapshotRomTag(b.c_str()));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(RtlSetSnapshotRomTag("0123456789abcdeX"));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("not a SHA-256 for a ROM tag"), std::string::npos);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(snes_snapshot_guard_open(of_a.data(), of_a.size(), "id", &payload, &size));
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(RtlSetSnapshotRomTag(nullptr));
}

// ---------------------------------------------------------------------------
// Round trip
// ---------------------------------------------------------------------------

struct Observed {
  Bytes image;  // machine and extension as a snapshot sees them
  Bytes wram, vram, aram;
  CpuState cpu;
  Cpu regs;
  uint64_t beam;
};

Observed Observe() {
  Observed o;
  o.image = Save();
  o.wram.assign(g_ram, g_ram + kWramSize);
  const uint8_t *vram = reinterpret_cast<const uint8_t *>(g_snes->ppu->vram);
  o.vram.assign(vram, vram + sizeof g_snes->ppu->vram);
  o.aram.assign(g_snes->apu->ram, g_snes->apu->ram + sizeof g_snes->apu->ram);
  o.cpu = g_cpu;
  o.regs = *g_snes->cpu;
  o.beam = g_snes->beamClock;
  return o;
}

TEST_F(Snapshot, RoundTripRestoresTheMachineAndRunsOnLikeTheStraightRun) {
  game_ = BareGame();
  BootGuest(&game_, 150000);
  ASSERT_GT(g_snes->ppu->regs.tm, 0) << "the ROM has set up its picture";
  ASSERT_GE(skvtest::ReadRomResult(g_ram).progress, 2) << "frames have run";
  Observed at = Observe();
  uint64_t generation = RtlStateGeneration();

  RunSteps(100000);  // the straight run
  Observed straight = Observe();
  ASSERT_NE(straight.wram, at.wram);
  ASSERT_NE(straight.cpu.master_clock, at.cpu.master_clock);
  ASSERT_NE(straight.aram, at.aram) << "the demo's sound program ran";

  ASSERT_TRUE(RtlLoadSnapshotFromMemory(at.image.data(), at.image.size()));
  EXPECT_EQ(RtlStateGeneration(), generation + 1);
  EXPECT_EQ(g_guest.loadedCalls, 1);
  Observed back = Observe();
  EXPECT_EQ(back.image, at.image);
  EXPECT_EQ(back.wram, at.wram);
  EXPECT_EQ(back.vram, at.vram);
  EXPECT_EQ(back.aram, at.aram);
  EXPECT_EQ(back.cpu.master_clock, at.cpu.master_clock);
  EXPECT_EQ(back.cpu.A, at.cpu.A);
  EXPECT_EQ(std::memcmp(&back.regs, &at.regs, sizeof(Cpu)), 0);
  EXPECT_EQ(g_snes->beamClock, at.cpu.master_clock) << "the beam follows the loaded CPU clock";
  EXPECT_EQ(g_cpu.ram, g_ram);

  RunSteps(100000);  // the same run again from the snapshot
  Observed resumed = Observe();
  EXPECT_EQ(resumed.cpu.master_clock, straight.cpu.master_clock);
  EXPECT_EQ(resumed.wram, straight.wram);
  EXPECT_EQ(resumed.aram, straight.aram);
  EXPECT_TRUE(resumed.image == straight.image) << "machine and guest state equal the straight run's";
}

// ---------------------------------------------------------------------------
// Refusals
// ---------------------------------------------------------------------------

struct Damage {
  const char *name;
  bool guarded;  // damage a guarded image (game with an identity)
  void (*apply)(Bytes &img);
};

size_t PpuTagAt(const Bytes &payload) {
  const uint8_t *p = static_cast<const uint8_t *>(
      memmem(payload.data() + kAfterApu, payload.size() - kAfterApu, "PPU0", 4));
  return p ? size_t(p - payload.data()) : 0;
}

size_t JoypadAt() {
  int version;
  return size_t(RtlSnapshotGuestSize(&version)) - 2 - kJoypadStateBytes;
}

const Damage kDamages[] = {
    {"empty", false, [](Bytes &b) { b.clear(); }},
    {"header only, 7 bytes", false, [](Bytes &b) { Keep(b, 7); }},
    {"truncated in the audio unit", false, [](Bytes &b) { Keep(b, 50000); }},
    {"truncated in the picture unit", false, [](Bytes &b) { Keep(b, kAfterApu + 1000); }},
    {"truncated where the timing block starts", false,
     [](Bytes &b) { Keep(b, PpuTagAt(b) + 8 + 66656 + size_t(g_snes->cart->sramSize)); }},
    {"truncated in WRAM", false, [](Bytes &b) { Keep(b, b.size() - 70000); }},
    {"truncated at the last machine byte", false, [](Bytes &b) { Keep(b, b.size() - 1 - sizeof(CpuState) - 30); }},
    {"wrong magic", false, [](Bytes &b) { b[3] = 'X'; }},
    {"DSP-1 magic on another cartridge", false, [](Bytes &b) { std::memcpy(b.data(), "SLP1", 4); }},
    {"version 10", false, [](Bytes &b) { Put32(b, 4, 10); }},
    {"version 13", false, [](Bytes &b) { Put32(b, 4, 13); }},
    {"picture tag damaged", false, [](Bytes &b) { b[PpuTagAt(b) + 3] = '1'; }},
    {"picture length damaged", false, [](Bytes &b) { Put32(b, PpuTagAt(b) + 4, 66655); }},
    {"S-DSP step out of range", false, [](Bytes &b) { b[kDspBlockAt + 0x80] = 32; }},
    {"S-DSP voice mode 12", false, [](Bytes &b) { b[kDspBlockAt + 0xFF + 44 * 3] = 12; }},
    // The joypads' 58 bytes end two bytes before the machine's end (the
    // NMI flag and the field parity follow); their flag bytes are 0 or 1.
    {"pad 1 connected flag $FF", false, [](Bytes &b) { b[JoypadAt() + 16] = 0xFF; }},
    {"pad 8 connected flag 2", false, [](Bytes &b) { b[JoypadAt() + 23] = 2; }},
    {"multitap flag of port 2 is 2", false, [](Bytes &b) { b[JoypadAt() + 25] = 2; }},
    {"port 1 I/O bit $40", false, [](Bytes &b) { b[JoypadAt() + 26] = 0x40; }},
    {"auto read valid 2", false, [](Bytes &b) { b[JoypadAt() + 56] = 2; }},
    {"guarded: one flipped payload byte", true, [](Bytes &b) { b[48 + 200000] ^= 0x01; }},
    {"guarded: flipped CRC byte", true, [](Bytes &b) { b.back() ^= 0x80; }},
    {"guarded: identity differs", true, [](Bytes &b) { b[16] = 'T'; }},
    {"guarded: identity padding differs", true, [](Bytes &b) { b[16 + 31] = 1; }},
    {"guarded: one byte short", true, [](Bytes &b) { b.pop_back(); }},
    {"guarded: one byte long", true, [](Bytes &b) { b.push_back(0); }},
    {"guarded: stored length too large", true, [](Bytes &b) { b[8] ^= 0x04; }},
    {"guarded: wrong guard magic", true, [](Bytes &b) { b[7] = 0x02; }},
    {"guarded: bare payload", true, [](Bytes &b) { b.erase(b.begin(), b.begin() + 48); Keep(b, b.size() - 4); }},
};

TEST_F(Snapshot, DamagedImagesAreRefusedWithTheMachineUntouched) {
  game_ = BareGame();
  BootGuest(&game_, 80000);
  Bytes bare = Save();
  game_ = GuardedGame();
  Bytes guarded = Save();
  RunSteps(20000);  // the live machine is now elsewhere
  const auto before = MachineHash();
  for (const Damage &d : kDamages) {
    game_ = d.guarded ? GuardedGame() : BareGame();
    Bytes img = d.guarded ? guarded : bare;
    d.apply(img);
    EXPECT_FALSE(RtlLoadSnapshotFromMemory(img.data(), img.size())) << d.name;
    EXPECT_TRUE(MachineHash() == before) << d.name;
  }
  EXPECT_EQ(g_guest.loadedCalls, 0);
  // A guarded image for a game without an identity is refused too.
  game_ = BareGame();
  EXPECT_FALSE(RtlLoadSnapshotFromMemory(guarded.data(), guarded.size()));
  EXPECT_FALSE(RtlLoadSnapshotFromMemory(nullptr, 0));
  EXPECT_TRUE(MachineHash() == before);
  // The undamaged images still load.
  EXPECT_TRUE(RtlLoadSnapshotFromMemory(bare.data(), bare.size()));
  game_ = GuardedGame();
  EXPECT_TRUE(RtlLoadSnapshotFromMemory(guarded.data(), guarded.size()));
  EXPECT_EQ(g_guest.loadedCalls, 2);
}

// The beam's arithmetic takes its position as inside the frame, so a state
// whose beam stands at or past its line's end, or below the last line, is
// refused like any other malformed state, and the machine runs on as it
// was.  Positions inside the frame load and run.
TEST_F(Snapshot, BeamPositionsOutsideTheFrameAreRefused) {
  game_ = BareGame();
  BootGuest(&game_, 40000);
  int version;
  const size_t machine = size_t(RtlSnapshotGuestSize(&version));
  const Bytes saved = Save();
  const size_t timingAt = PpuTagAt(saved) + 8 + 66656 + size_t(g_snes->cart->sramSize);
  const unsigned shortLen = snes_line_clocks(240, true);  // 1,360 when the short line is on
  struct Case {
    const char *what;
    unsigned h, v;
    uint8_t odd;
    bool loads;
  } cases[] = {
      {"the last clock of a line", 1363, 10, 0, true},
      {"the last clock of the last line", 1363, 261, 1, true},
      {"the last clock of line 240 of an odd field", shortLen - 1, 240, 1, true},
      {"at the line's length", 1364, 10, 0, false},
      {"far past the line's end", 0xFFFF, 10, 0, false},
      {"at the length of line 240 of an odd field", shortLen, 240, 1, false},
      {"the line after the last", 0, 262, 0, false},
      {"far below the frame", 100, 0xFFFF, 0, false},
  };
  RunSteps(5000);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Bytes img = saved;
    img[timingAt] = uint8_t(c.h);
    img[timingAt + 1] = uint8_t(c.h >> 8);
    img[timingAt + 2] = uint8_t(c.v);
    img[timingAt + 3] = uint8_t(c.v >> 8);
    img[machine - 1] = c.odd;
    const auto before = MachineHash();
    ASSERT_EQ(RtlLoadSnapshotFromMemory(img.data(), img.size()), c.loads);
    if (c.loads) {
      EXPECT_EQ(g_snes->hPos, c.h);
      EXPECT_EQ(g_snes->vPos, c.v);
    } else {
      EXPECT_STREQ(RtlSnapshotRefusal(), "its contents do not fit this machine: timing beam position");
      EXPECT_TRUE(MachineHash() == before);
    }
    RunSteps(2000);
    EXPECT_LT(g_snes->vPos, 262);
    EXPECT_LT(g_snes->hPos, 1364);
  }
}

TEST_F(Snapshot, RefusingExtensionPutsMachineAndGuestBack) {
  game_ = BareGame();
  BootGuest(&game_, 80000);
  Bytes old = Save();
  RunSteps(30000);
  Observed now = Observe();
  uint64_t generation = RtlStateGeneration();
  g_guest.refuseLoad = true;
  EXPECT_FALSE(RtlLoadSnapshotFromMemory(old.data(), old.size()));
  g_guest.refuseLoad = false;
  Observed after = Observe();
  EXPECT_TRUE(after.image == now.image) << "machine and extension state as before the load";
  EXPECT_EQ(after.wram, now.wram);
  EXPECT_EQ(after.cpu.master_clock, now.cpu.master_clock);
  EXPECT_EQ(after.beam, now.beam);
  EXPECT_EQ(g_guest.loadedCalls, 0);
  EXPECT_EQ(RtlStateGeneration(), generation);
  EXPECT_EQ(snes_saveload_get_version(), 12);
}

TEST_F(Snapshot, VersionsGateAndPreflight) {
  game_ = BareGame();
  BootGuest(&game_, 40000);
  g_snes->oddFrame = 1;
  Bytes v12 = Save();
  // A version-11 payload: the machine part without oddFrame, extension kept.
  int version;
  size_t machine = size_t(RtlSnapshotGuestSize(&version));
  Bytes v11 = v12;
  v11.erase(v11.begin() + long(machine) - 1);
  Put32(v11, 4, 11);

  ASSERT_TRUE(RtlLoadSnapshotFromMemory(v11.data(), v11.size()));
  EXPECT_EQ(g_snes->oddFrame, 0);
  EXPECT_EQ(snes_saveload_get_version(), 11) << "the stream keeps the loaded version";
  EXPECT_EQ(g_guest.preflightSize, v11.size());
  EXPECT_EQ(RtlSaveSnapshotToMemory(nullptr, 0), v12.size()) << "saving returns to version 12";
  ASSERT_TRUE(RtlLoadSnapshotFromMemory(v12.data(), v12.size()));
  EXPECT_EQ(g_snes->oddFrame, 1);

  const auto before = MachineHash();
  game_.min_snapshot_version = 12;
  EXPECT_FALSE(RtlLoadSnapshotFromMemory(v11.data(), v11.size()));
  g_guest.preflightAnswer = false;
  int calls = g_guest.preflightCalls;
  EXPECT_FALSE(RtlLoadSnapshotFromMemory(v12.data(), v12.size()));
  EXPECT_EQ(g_guest.preflightCalls, calls + 1);
  g_guest.preflightAnswer = true;
  g_guest.gate = false;
  EXPECT_FALSE(RtlLoadSnapshotFromMemory(v12.data(), v12.size()));
  EXPECT_TRUE(MachineHash() == before);
  EXPECT_EQ(g_guest.loadedCalls, 2);
}

TEST_F(Snapshot, DspOneSnapshotsStayWithDspOneCartridges) {
  using mtest::HeaderSpec;
  HeaderSpec dsp1;
  dsp1.chipset = 0x03;
  dsp1.ramCode = 3;
  HeaderSpec plain;
  plain.chipset = 0x02;  // ROM, RAM and battery
  plain.ramCode = 3;
  ASSERT_NE(Boot(mtest::MakeImage(0x20000, {dsp1})), nullptr);
  ASSERT_NE(g_snes->cart->dsp1, nullptr);
  Bytes fromDsp1 = Save();
  EXPECT_EQ(std::memcmp(fromDsp1.data(), "SLP1", 4), 0);
  EXPECT_TRUE(RtlLoadSnapshotFromMemory(fromDsp1.data(), fromDsp1.size()));

  ASSERT_NE(Boot(mtest::MakeImage(0x20000, {plain})), nullptr);
  Bytes fromPlain = Save();
  ASSERT_EQ(fromDsp1.size(), fromPlain.size() + 716) << "same SRAM: the DSP-1 adds its 716-byte section";
  EXPECT_FALSE(RtlLoadSnapshotFromMemory(fromDsp1.data(), fromDsp1.size()));
  EXPECT_TRUE(RtlLoadSnapshotFromMemory(fromPlain.data(), fromPlain.size()));
}

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

int g_fail_rename = 0;
int FailingRename(const char *, const char *) {
  g_fail_rename++;
  errno = EIO;
  return -1;
}

TEST_F(Snapshot, FileSaveIsAtomicAndLoadChecksTheFile) {
  game_ = GuardedGame();
  BootGuest(&game_, 40000);
  skvtest::TempDir dir;
  std::string path = dir.file("slot.sav");
  Bytes first = Save();
  ASSERT_TRUE(RtlSaveSnapshot(path.c_str()));
  Bytes onDisk;
  ASSERT_TRUE(skvtest::ReadFileBytes(path, onDisk));
  EXPECT_EQ(onDisk, first);

  // A save that fails at the commit keeps the old file whole.
  RunSteps(10000);
  g_platform_fs.rename = FailingRename;
  g_platform_fs.rename_noreplace = FailingRename;
  EXPECT_FALSE(RtlSaveSnapshot(path.c_str()));
  platform_fs_restore_defaults();
  EXPECT_GT(g_fail_rename, 0);
  ASSERT_TRUE(skvtest::ReadFileBytes(path, onDisk));
  EXPECT_EQ(onDisk, first);
  EXPECT_EQ(skvtest::ListDir(dir.path()), std::vector<std::string>{"slot.sav"}) << "no temporary left";

  ASSERT_TRUE(RtlLoadSnapshot(path.c_str()));
  EXPECT_EQ(Save(), first);

  // Empty, oversized and missing files are refused unread.
  RunSteps(1000);
  const auto before = MachineHash();
  std::string empty = dir.file("empty.sav"), huge = dir.file("huge.sav");
  ASSERT_TRUE(skvtest::WriteFileBytes(empty, "", 0));
  ASSERT_TRUE(skvtest::WriteFileBytes(huge, first.data(), first.size()));
  ASSERT_EQ(truncate(huge.c_str(), off_t(kSnapshotMaxBytes) + 1), 0);
  const std::string fifo = dir.file("fifo.sav");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Each refusal says which it is.
  const std::pair<std::string, std::string> refused[] = {
      {empty, "the file is empty"},
      {huge, "the file cannot be read whole: it is " + std::to_string(kSnapshotMaxBytes + 1) +
                 " bytes, more than the " + std::to_string(kSnapshotMaxBytes) + " a save state may have"},
      {dir.file("missing.sav"), "the file cannot be read whole: it does not exist"},
      {dir.path(), "the file cannot be read whole: it is a folder, not a file"},
      {fifo, "the file cannot be read whole: it is a pipe or socket, not a file"}};
  for (const auto &r : refused) {
    EXPECT_FALSE(RtlLoadSnapshot(r.first.c_str())) << r.first;
    EXPECT_STREQ(RtlSnapshotRefusal(), r.second.c_str());
  }
  EXPECT_TRUE(MachineHash() == before);
}

// Without a game identity a failed file save says on standard output what
// failed: the file that could not be opened, or a write that did not
// complete.  With an identity it fails without a message.
TEST_F(Snapshot, FileSaveFailuresAreNamedWithoutAnIdentity) {
  skvtest::TempDir dir;
  const std::string missing = dir.file("none/slot.sav"), slot = dir.file("slot.sav");
  struct Case {
    const char *what;
    bool guarded;
    std::string path;
    bool failCommit;
    bool ok;
    std::string out;
  } cases[] = {
      {"saved", false, slot, false, true, ""},
      {"no folder to open the file in", false, missing, false, false, "Failed fopen for save: " + missing + "\n"},
      {"the write does not complete", false, slot, true, false, "Save write error: " + slot + "\n"},
      {"no folder, with an identity", true, missing, false, false, ""},
      {"the write does not complete, with an identity", true, slot, true, false, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    game_ = c.guarded ? GuardedGame() : BareGame();
    if (!g_guest.cpu) BootGuest(&game_, 20000);
    if (c.failCommit) {
      g_platform_fs.rename = FailingRename;
      g_platform_fs.rename_noreplace = FailingRename;
    }
    testing::internal::CaptureStdout();
    const bool ok = RtlSaveSnapshot(c.path.c_str());
    const std::string out = testing::internal::GetCapturedStdout();
    platform_fs_restore_defaults();
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(out, c.out);
  }
  EXPECT_FALSE(skvtest::FileExists(dir.file("none")));
  EXPECT_EQ(skvtest::ListDir(dir.path()), std::vector<std::string>{"slot.sav"}) << "no temporary left";
}

}  // namespace
