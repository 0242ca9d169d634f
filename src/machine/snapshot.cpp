// Snapshots: the header and guard, saving to memory and files, the dry
// checking pass and the all-or-nothing load, and the measuring operations.
#include "machine/snapshot.h"
#include "platform/fs.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "apu/apu.h"
#include "apu/dsp.h"
#include "ppu/ppu.h"
#include "util/atomic_file.h"
#include "machine/audio_sync.h"
#include "machine/cart.h"
#include "machine/cpu_regs.h"
#include "cpu/cpu_state.h"
#include "cpu/interp_bridge.h"
#include "util/digest.h"
#include "machine/dma.h"
#include "util/le_bytes.h"
#include "machine/rtl.h"
#include "machine/saveload.h"
#include "machine/save_slots.h"
#include "machine/snes.h"
#include "machine/neighbours.h"
#include "util/player_file.h"
#include "util/text_util.h"

static uint8_t s_rollback_load, s_rollback_save;

bool RtlIsRollbackLoad() { return s_rollback_load != 0; }
bool RtlIsRollbackSave() { return s_rollback_save != 0; }
void rtl_snapshot_set_rollback(bool save, bool load) {
  s_rollback_save = save;
  s_rollback_load = load;
}

static const uint8_t kGuardMagic[8] = {'R', 'S', 'G', 'U', 'A', 'R', 'D', 0x01};
static constexpr uint32_t kPpuSectionLength = 66656;  // after the "PPU0" tag and its length word

// ---------------------------------------------------------------------------
// Game table and header
// ---------------------------------------------------------------------------

static bool gate_open() {
  const RtlGameInfo *g = g_rtl_game_info;
  return !g || !g->saveload_gate || g->saveload_gate();
}

static const char *game_identity() {
  const RtlGameInfo *g = g_rtl_game_info;
  return g && g->snapshot_identity ? g->snapshot_identity() : nullptr;
}

// Snapshots do not cross between DSP-1 cartridges and the others.
static const char *payload_magic() { return g_snes->cart && g_snes->cart->dsp1 ? "SLP1" : "SLTR"; }

// ---------------------------------------------------------------------------
// Guard
// ---------------------------------------------------------------------------

static uint8_t s_rom_tag[kSnapshotRomTagBytes];  // all zero: no ROM given

// Why the last load was refused, for a caller that must say so (a script's
// exit line); "" after a load that went through.
static char s_refusal[160];

// The reason, with the section and field a check named when there is one.
static bool refuse_load(const char *why) {
  const char *detail = RtlStateRefusalDetail();
  snprintf(s_refusal, sizeof s_refusal, "%s%s%s", why, detail[0] ? ": " : "", detail);
  return false;
}

const char *RtlSnapshotRefusal() { return s_refusal; }

bool RtlSetSnapshotRomTag(const char *sha256_hex) {
  uint8_t tag[kSnapshotRomTagBytes] = {};
  if (sha256_hex && sha256_hex[0]) {
    for (uint32_t i = 0; i < 2 * kSnapshotRomTagBytes; i++) {
      const int v = HexDigitValue(sha256_hex[i]);
      if (v < 0) {
        fprintf(stderr, "[snapshot] not a SHA-256 for a ROM tag: %s\n", QuotedText(sha256_hex).c_str());
        return false;
      }
      tag[i / 2] = uint8_t(tag[i / 2] << 4 | v);
    }
  }
  memcpy(s_rom_tag, tag, sizeof tag);
  return true;
}

bool snes_snapshot_guard_identity_valid(const char *identity) {
  return identity && identity[0] && memchr(identity, 0, kSnapshotIdentityField) != nullptr;
}

// Whether an identity leaves room for the ROM tag after its NUL.
static bool has_tag_room(const char *identity) {
  return strlen(identity) < kSnapshotIdentityField - kSnapshotRomTagBytes;
}

static bool tag_is_zero(const uint8_t *tag) {
  for (uint32_t i = 0; i < kSnapshotRomTagBytes; i++)
    if (tag[i]) return false;
  return true;
}

static void identity_field(const char *identity, uint8_t out[kSnapshotIdentityField]) {
  memset(out, 0, kSnapshotIdentityField);
  memcpy(out, identity, strlen(identity));  // < 32 by the validity check
  if (has_tag_room(identity))
    memcpy(out + kSnapshotIdentityField - kSnapshotRomTagBytes, s_rom_tag, kSnapshotRomTagBytes);
}

// The identity field of an image against the running game's: the text
// must match; the ROM tags must match where both are given.
static bool identity_matches(const uint8_t *field, const char *identity) {
  uint8_t want[kSnapshotIdentityField];
  identity_field(identity, want);
  if (!has_tag_room(identity)) return memcmp(field, want, sizeof want) == 0;
  const uint32_t text = kSnapshotIdentityField - kSnapshotRomTagBytes;
  if (memcmp(field, want, text) != 0) return false;
  const uint8_t *theirs = field + text, *ours = want + text;
  if (tag_is_zero(theirs) || tag_is_zero(ours) || memcmp(theirs, ours, kSnapshotRomTagBytes) == 0) return true;
  char hex[2 * kSnapshotRomTagBytes + 1];
  HexBytes(theirs, kSnapshotRomTagBytes, hex, false);
  char why[sizeof s_refusal];
  snprintf(why, sizeof why, "the state was saved by another ROM (rom-%s)", hex);
  fprintf(stderr, "[snapshot] not loaded: %s\n", why);
  return refuse_load(why);
}

uint64_t snes_snapshot_guard_finish(uint8_t *buffer, uint64_t capacity, uint64_t payloadLength,
                                    const char *identity) {
  if (!snes_snapshot_guard_identity_valid(identity)) return 0;
  if (payloadLength > UINT64_MAX - kSnapshotGuardOverhead) return 0;
  uint64_t total = payloadLength + kSnapshotGuardOverhead;
  if (!buffer) return total;
  if (capacity < total) return 0;
  memcpy(buffer, kGuardMagic, sizeof kGuardMagic);
  le_put64(buffer + 8, payloadLength);
  identity_field(identity, buffer + 16);
  le_put32(buffer + total - 4, crc32_compute(buffer, total - 4));
  return total;
}

bool snes_snapshot_guard_open(const uint8_t *image, uint64_t size, const char *identity, const uint8_t **payload,
                              uint64_t *payloadSize) {
  if (!image || !payload || !payloadSize) return false;
  bool guarded = size >= sizeof kGuardMagic && memcmp(image, kGuardMagic, sizeof kGuardMagic) == 0;
  if (!guarded) {
    if (identity) return false;
    *payload = image;
    *payloadSize = size;
    return true;
  }
  if (!snes_snapshot_guard_identity_valid(identity) || size < kSnapshotGuardOverhead) return false;
  uint64_t length = le_get64(image + 8);
  if (length != size - kSnapshotGuardOverhead) return false;
  // A damaged image is refused as damaged before its tag is judged.
  if (crc32_compute(image, size - 4) != le_get32(image + size - 4)) return false;
  if (!identity_matches(image + 16, identity)) return false;
  *payload = image + kSnapshotGuardHeader;
  *payloadSize = length;
  return true;
}

// ---------------------------------------------------------------------------
// Saving
// ---------------------------------------------------------------------------

// Header, machine and (with `extension`) the game's extension into
// buffer[0..capacity), or only counted with a null buffer.  The position, 0
// on failure.
static uint64_t save_payload(uint8_t *buffer, uint64_t capacity, bool extension = true) {
  MemorySaveLoadInfo m = sli_memory_stream(buffer, capacity, 0, true);
  if (buffer && capacity < 8) {
    m.failed = 1;
  } else {
    uint8_t head[8];
    memcpy(head, payload_magic(), 4);
    le_put32(head + 4, kSnapshotVersion);
    m.base.copy(&m.base, head, sizeof head);
  }
  // A snapshot holds the audio unit where the CPU stands.
  interp_bridge_apu_catch_up();
  RtlApuLock();
  snes_saveload_set_version(kSnapshotVersion);
  snes_saveload(g_snes, &m.base);
  const RtlGameInfo *g = g_rtl_game_info;
  if (extension && g && g->snapshot_save) g->snapshot_save(&m.base);
  RtlApuUnlock();
  return m.failed ? 0 : m.position;
}

uint64_t RtlSaveSnapshotToMemory(uint8_t *buffer, uint64_t capacity) {
  if (!g_snes || !gate_open()) return 0;
  const char *identity = game_identity();
  uint64_t offset = 0;
  if (identity) {
    if (!snes_snapshot_guard_identity_valid(identity)) return 0;
    if (buffer && capacity < kSnapshotGuardHeader) return 0;
    offset = kSnapshotGuardHeader;
  }
  uint64_t length = save_payload(buffer ? buffer + offset : nullptr, buffer ? capacity - offset : 0);
  if (!length) return 0;
  return identity ? snes_snapshot_guard_finish(buffer, capacity, length, identity) : length;
}

bool RtlSaveSnapshot(const char *path) {
  if (!path || !g_snes || !gate_open()) return false;
  // A state file the player made read-only (a moment kept on purpose), or
  // a FIFO or folder under its name, is theirs: the rename would replace it.
  const char *why = nullptr;
  if (PlayerFileVerdict verdict = PlayerFileCheck(path, &why); verdict != kPlayerFileReplaceable) {
    fprintf(stderr, "[saves] %s %s; the state was not written to it\n", path, why);
    // The errno says what is there, for the output open's reasons.
    struct stat st;
    const mode_t kind = stat(path, &st) == 0 ? st.st_mode & S_IFMT : 0;
    errno = verdict == kPlayerFileReadOnly ? EACCES
            : kind == S_IFDIR ? EISDIR
            : kind == S_IFIFO || kind == S_IFSOCK ? ENXIO
            : kind == S_IFCHR || kind == S_IFBLK ? ENODEV
            : EINVAL;
    return false;
  }
  bool quiet = game_identity() != nullptr;
  uint64_t size = RtlSaveSnapshotToMemory(nullptr, 0);
  uint8_t *image = size && size <= SIZE_MAX ? static_cast<uint8_t *>(malloc(size)) : nullptr;
  bool ok = image && RtlSaveSnapshotToMemory(image, size) == size;
  // The file is replaced in one rename, so a failed save keeps the old one.
  // It carries the battery RAM, so others read it at most as they may read
  // the battery save; the owner keeps read and write.
  const int mode = RtlBatteryCarrierMode(path);
  if (ok) {
    AtomicFile *f = mode >= 0 ? ovrane_atomic_file_begin_with_mode(path, size, unsigned(mode))
                              : ovrane_atomic_file_begin(path, size);
    if (!f) {
      free(image);
      if (!quiet) printf("Failed fopen for save: %s\n", path);
      return false;
    }
    if (ovrane_atomic_file_write(f, image, size)) {
      ok = ovrane_atomic_file_commit(f) != 0;
    } else {
      ovrane_atomic_file_abort(f);
      ok = false;
    }
  }
  free(image);
  if (!ok && !quiet) printf("Save write error: %s\n", path);
  return ok;
}

// ---------------------------------------------------------------------------
// Loading
// ---------------------------------------------------------------------------

bool RtlLoadedClocksHold(uint64_t machine, const RtlLoadedClock *clocks, size_t count) {
  if (machine >= kRtlLoadedClockCeiling) {
    RtlStateRefusalNote(count ? clocks[0].section : "machine", "master clock");
    return false;
  }
  for (size_t i = 0; i < count; i++) {
    const uint64_t c = clocks[i].clock;
    const uint64_t apart = c > machine ? c - machine : machine - c;
    if (apart > kRtlLoadedClockWindow) {
      RtlStateRefusalNote(clocks[i].section, clocks[i].field);
      return false;
    }
  }
  return true;
}

// The fields of the chips' sections the dry pass holds once the sections
// have passed: budgets a sync spends in a loop and the clocks it runs the
// chip up to.  Their places in the payload are where the checking stream
// saw the live chip's field go by.
namespace {

enum ChipWatch : size_t { kWatchCx4Budget, kWatchSuperFx, kWatchSa1Clock, kWatchCount };

// A sync banks at most what the clocks' window gives (they are held to it),
// so a budget beyond one second of the chip's time was never banked; one
// spent past zero overshoots by one step at most (a DMA of 64 KiB at the
// slowest waits is the longest).
constexpr int64_t kCx4BudgetLimit = int64_t(kCx4ChipHz);
constexpr int64_t kSuperFxBudgetLimit = int64_t(kRtlLoadedClockWindow);

struct ChipFields {
  SliWatch watch[kWatchCount] = {};
};

void watch_chips(const Cart *cart, ChipFields *f) {
  for (SliWatch &w : f->watch) w = SliWatch{nullptr, 0, UINT64_MAX};
  if (!cart) return;
  if (cart->cx4) f->watch[kWatchCx4Budget] = {&cart->cx4->budget, sizeof cart->cx4->budget, UINT64_MAX};
  if (cart->superfx) f->watch[kWatchSuperFx] = {&cart->superfx->regs, sizeof cart->superfx->regs, UINT64_MAX};
  if (cart->sa1) f->watch[kWatchSa1Clock] = {&cart->sa1->clock, sizeof cart->sa1->clock, UINT64_MAX};
}

bool field_at(const ChipFields &f, ChipWatch w, const uint8_t *payload, uint64_t size, uint64_t within,
              uint64_t *value) {
  const uint64_t at = f.watch[w].offset;
  if (at == UINT64_MAX || at + within + 8 > size) return false;
  *value = le_get64(payload + at + within);
  return true;
}

bool budget_holds(int64_t budget, int64_t limit, const char *section) {
  if (budget >= -limit && budget <= limit) return true;
  RtlStateRefusalNote(section, "budget");
  return false;
}

// The chips' budgets, and their clocks against the machine's clock the
// extension installs when the game says it carries one.  A state without
// one leaves the live machine's clock, which has nothing to do with the
// time the state was saved at: its chips' clocks are then put at the
// machine's once it has loaded (*rebase).
bool chips_hold(const ChipFields &f, const uint8_t *payload, uint64_t size, uint64_t extensionAt, bool *rebase) {
  uint64_t v;
  if (field_at(f, kWatchCx4Budget, payload, size, 0, &v) && !budget_holds(int64_t(v), kCx4BudgetLimit, "Cx4"))
    return false;
  if (field_at(f, kWatchSuperFx, payload, size, offsetof(SuperFxRegs, budget), &v) &&
      !budget_holds(int64_t(v), kSuperFxBudgetLimit, "SuperFX"))
    return false;
  uint64_t machine = 0;
  const RtlGameInfo *g = g_rtl_game_info;
  *rebase = !g || !g->loaded_machine_clock || extensionAt >= size ||
            !g->loaded_machine_clock(payload + extensionAt, size - extensionAt, &machine);
  if (*rebase) return true;
  RtlLoadedClock clocks[2];
  size_t n = 0;
  if (field_at(f, kWatchSuperFx, payload, size, offsetof(SuperFxRegs, lastSync), &v)) clocks[n++] = {"SuperFX", "clock", v};
  if (field_at(f, kWatchSa1Clock, payload, size, 0, &v)) clocks[n++] = {"SA-1", "clock", v};
  return RtlLoadedClocksHold(machine, clocks, n);
}

// Names the section a failed stream stopped in.
bool section_passed(const MemorySaveLoadInfo &c, const char *section) {
  if (!c.failed) return true;
  RtlStateRefusalNote(section, "section");
  return false;
}

}  // namespace

// The dry pass: the payload runs through a checking stream on a scratch
// machine whose CPU register file and DMA record are copies (the only
// records snes_saveload changes by itself); the checking copy writes no
// destination, so the live chips keep their state.  The fields the chips
// later spend in loops are then held (chips_hold).  On success *machineEnd
// is the payload offset where the game's extension starts, and *rebase
// tells that the chips' clocks are to be put at the machine's after the
// load.
static bool dry_pass(const uint8_t *payload, uint64_t size, uint32_t version, uint64_t *machineEnd, bool *rebase) {
  Snes scratch = *g_snes;
  Cpu cpu = *g_snes->cpu;
  Dma dma = *g_snes->dma;
  scratch.cpu = &cpu;
  scratch.dma = &dma;
  ChipFields chips;
  watch_chips(g_snes->cart, &chips);
  MemorySaveLoadInfo c = sli_check_stream(payload, size, 8, &scratch.apu->dsp->clock);
  c.watches = chips.watch;
  c.watchCount = kWatchCount;
  snes_saveload_set_version(static_cast<int>(version));
  cpu_saveload(&cpu, &c.base);
  if (!section_passed(c, "CPU")) return false;
  apu_saveload(scratch.apu, &c.base);
  if (!section_passed(c, "audio unit")) return false;
  dma_saveload(&dma, &c.base);
  if (!section_passed(c, "DMA")) return false;
  uint8_t tag[8];
  if (!memory_sli_peek(&c.base, 0, tag, sizeof tag) || memcmp(tag, "PPU0", 4) != 0 ||
      le_get32(tag + 4) != kPpuSectionLength) {
    RtlStateRefusalNote("picture unit", "tag");
    return false;
  }
  // The beam's position opens the machine's timing block, which follows the
  // picture unit and the cartridge.
  const uint64_t ppuAt = c.position;
  ppu_saveload(scratch.ppu, &c.base);
  if (!section_passed(c, "picture unit")) return false;
  cart_saveload(scratch.cart, &c.base);
  if (!section_passed(c, "cartridge")) return false;
  uint8_t beam[4];
  if (!memory_sli_peek(&c.base, 0, beam, sizeof beam)) {
    RtlStateRefusalNote("timing", "section");
    return false;
  }
  snes_saveload_machine_tail(&scratch, &c.base);
  if (!section_passed(c, "timing, WRAM and joypads")) return false;
  // The field's parity is the machine's last byte (none before version 12).
  const bool odd = version >= 12 && payload[c.position - 1] != 0;
  const bool interlace = (payload[ppuAt + 8 + offsetof(PpuRegs, setini)] & 1) != 0;
  if (!snes_beam_position_valid(le_get16(beam), le_get16(beam + 2), odd, interlace)) {
    RtlStateRefusalNote("timing", "beam position");
    return false;
  }
  if (!chips_hold(chips, payload, size, c.position, rebase)) return false;
  *machineEnd = c.position;
  return true;
}

// Puts the machine (and the game's extension, when the image has it) back
// from an image of save_payload.
static bool restore_payload(const uint8_t *image, uint64_t size, bool extension) {
  MemorySaveLoadInfo m = sli_memory_stream(const_cast<uint8_t *>(image), size, 8, false);
  snes_saveload_set_version(kSnapshotVersion);
  snes_saveload(g_snes, &m.base);
  const RtlGameInfo *g = g_rtl_game_info;
  if (extension && g && g->snapshot_load && !m.failed && m.position < size)
    g->snapshot_load(&m.base, kSnapshotVersion);
  return !m.failed;
}

// The copy of the live machine a load puts back when the game's extension
// refuses.  With the extension when it can be saved now; otherwise the
// machine alone, which suffices for an extension that checks everything
// before it changes anything (the beam driver's does).
struct Backup {
  uint8_t *image = nullptr;
  uint64_t size = 0;
  bool extension = false;
};

static bool take_backup(Backup *b, bool extension) {
  b->extension = extension;
  b->size = save_payload(nullptr, 0, extension);
  b->image = b->size ? static_cast<uint8_t *>(malloc(b->size)) : nullptr;
  if (b->image && save_payload(b->image, b->size, extension) == b->size) return true;
  free(b->image);
  *b = Backup();
  return false;
}

// Saved aside around a rollback load, which keeps the live output ring.
static uint8_t s_ring_aside[kDspRingFrames * 4 + 8];

bool RtlLoadSnapshotFromMemory(const uint8_t *image, uint64_t size) {
  s_refusal[0] = 0;
  RtlStateRefusalClear();
  if (!image || size > kSnapshotMaxBytes || !g_snes) return refuse_load("it is no state this machine can read");
  const RtlGameInfo *g = g_rtl_game_info;
  if (!gate_open()) return refuse_load("the game allows no load now");
  const uint8_t *payload;
  uint64_t length;
  if (!snes_snapshot_guard_open(image, size, game_identity(), &payload, &length))
    return s_refusal[0] ? false : refuse_load("it is damaged, or not a state of this game");
  if (length < 8 || memcmp(payload, payload_magic(), 4) != 0)
    return refuse_load("it is damaged, or not a state of this game");
  uint32_t version = le_get32(payload + 4);
  if (version < kSnapshotOldestVersion || version > kSnapshotVersion || (g && version < g->min_snapshot_version))
    return refuse_load("it was saved in a format this build does not read");
  if (g && g->load_preflight && !g->load_preflight(payload, length)) return refuse_load("the game refused it");

  int previousVersion = snes_saveload_get_version();
  RtlApuLock();
  uint64_t machineEnd = 0;
  bool rebase = false;
  if (!dry_pass(payload, length, version, &machineEnd, &rebase)) {
    snes_saveload_set_version(previousVersion);
    RtlApuUnlock();
    return refuse_load("its contents do not fit this machine");
  }
  // The game's extension is the one part the dry pass cannot check.  When
  // it will run, the live machine is copied first so that a refusing
  // extension leaves everything as it was.
  bool extension = g && g->snapshot_load && machineEnd < length;
  Backup backup;
  if (extension && !take_backup(&backup, true) && !take_backup(&backup, false)) {
    snes_saveload_set_version(previousVersion);
    RtlApuUnlock();
    return refuse_load("no memory to keep the machine while it loads");
  }
  Dsp *dsp = g_snes->apu ? g_snes->apu->dsp : nullptr;
  const bool rollback = s_rollback_load != 0;
  if (rollback) dsp_output_ring_save(dsp, s_ring_aside);
  MemorySaveLoadInfo m = sli_memory_stream(const_cast<uint8_t *>(payload), length, 8, false);
  snes_saveload_set_version(static_cast<int>(version));
  snes_saveload(g_snes, &m.base);
  if (extension && !m.failed) g->snapshot_load(&m.base, static_cast<int>(version));
  if (m.failed) {
    if (!restore_payload(backup.image, backup.size, backup.extension))
      fprintf(stderr, "[snapshot] the machine could not be put back after a refused load\n");
    if (rollback) dsp_output_ring_restore(dsp, s_ring_aside);
    snes_saveload_set_version(previousVersion);
    RtlApuUnlock();
    free(backup.image);
    return refuse_load("its contents do not fit this machine");
  }
  if (rollback)
    dsp_output_ring_restore(dsp, s_ring_aside);
  else
    rtl_render_reset_recovery();
  RtlApuUnlock();
  free(backup.image);

  g_snes->beamClock = g_cpu.master_clock;
  if (!rollback && g_snes_mod_hooks.audio_stop_all) g_snes_mod_hooks.audio_stop_all();
  PpuResetWidescreenOamHistory(g_snes->ppu);
  if (g_snes_diag_hooks.replay_state_loaded) g_snes_diag_hooks.replay_state_loaded();
  if (g && g->snapshot_loaded) g->snapshot_loaded(static_cast<int>(version));
  if (rebase) cart_set_coprocessor_clocks(g_snes->cart, g_cpu.master_clock);
  // A rollback steps back within the same state history.
  if (!rollback) rtl_state_generation_advance();
  return true;
}

bool RtlLoadSnapshot(const char *path) {
  s_refusal[0] = 0;
  RtlStateRefusalClear();
  if (!path) return refuse_load("no file");
  if (!gate_open()) return refuse_load("the game allows no load now");
  size_t size = 0;
  // A pipe, a folder or a file over the bound is refused before a byte is
  // read, with which of them it is.
  std::string reason;
  uint8_t *image = platform_fs_read_alloc(path, kSnapshotMaxBytes, "a save state", &size, &reason);
  if (!image) refuse_load(("the file cannot be read whole: " + reason).c_str());
  else if (size < 1) refuse_load("the file is empty");
  bool ok = image && size >= 1 && RtlLoadSnapshotFromMemory(image, size);
  free(image);
  return ok;
}

uint64_t rtl_snapshot_save_machine(uint8_t *buffer, uint64_t capacity) {
  if (!g_snes) return 0;
  return save_payload(buffer, capacity, false);
}

bool rtl_snapshot_restore_machine(const uint8_t *image, uint64_t size) {
  if (!g_snes || !image || size < 8 || memcmp(image, payload_magic(), 4) != 0) return false;
  RtlApuLock();
  bool ok = restore_payload(image, size, false);
  RtlApuUnlock();
  return ok;
}

// ---------------------------------------------------------------------------
// Measuring
// ---------------------------------------------------------------------------

uint64_t RtlSnapshotGuestLayout(int *version, uint64_t *wramOffset) {
  if (version) *version = kSnapshotVersion;
  if (!g_snes) return 0;
  uint64_t wram = UINT64_MAX;
  MemorySaveLoadInfo m = sli_memory_stream(nullptr, 0, 8, true);
  m.watchPointer = g_snes->ram;
  m.watchLength = kWramSize;
  m.watchOffset = &wram;
  RtlApuLock();
  int previousVersion = snes_saveload_get_version();
  uint8_t e = g_snes->cpu->e;
  snes_saveload_set_version(kSnapshotVersion);
  snes_saveload(g_snes, &m.base);
  snes_saveload_set_version(previousVersion);
  g_snes->cpu->e = e;
  RtlApuUnlock();
  if (m.failed || wram == UINT64_MAX) return 0;
  if (wramOffset) *wramOffset = wram;
  return m.position;
}

uint64_t RtlSnapshotGuestSize(int *version) { return RtlSnapshotGuestLayout(version, nullptr); }
