// Picture unit record and register file.
//
//   life cycle ........ ppu_init / ppu_free / ppu_reset
//   snapshots ......... "PPU0" (ppu_saveload) and the latch residue
//   surfaces .......... PpuBeginDrawing, the hi-res surface
//   registers ......... ppu_write ($2100-$2133), ppu_read ($2134-$213F)
#include <cstdlib>
#include <cstring>
#include <new>

#include "machine/layer_hooks.h"
#include "ppu/ppu_local.h"
#include "ppu/ppu_machine.h"

// Both size tables hold the small size in entries 0-7 and the large one in entries 8-15, indexed
// by the OBSEL size field. Selection 6, for example, gives 16x32 from entry 6 and 32x64 from entry
// 14, so the two tables must stay in step.
const uint8_t kPpuObjWidth[16] = {8, 8, 8, 16, 16, 32, 16, 16, 16, 32, 64, 32, 64, 64, 32, 32};
const uint8_t kPpuObjHeight[16] = {8, 8, 8, 16, 16, 32, 32, 32, 16, 32, 64, 32, 64, 64, 64, 32};

// Spreads the 8 bits of a bitplane byte over the 8 bytes of a word, one 0/1 byte per pixel with
// the leftmost pixel in the lowest byte. Row 0 is the normal order and row 1 the mirrored one:
// 0x80 gives 1 in row 0 and 1 << 56 in row 1.
static constexpr PpuPlaneExpandTable make_plane_expand() {
  PpuPlaneExpandTable e{};
  for (int m = 0; m < 2; m++)
    for (int b = 0; b < 256; b++)
      for (int k = 0; k < 8; k++)
        if (b >> (m ? k : 7 - k) & 1) e.t[m][b] |= uint64_t{1} << (8 * k);
  return e;
}
const PpuPlaneExpandTable kPpuPlaneExpand = make_plane_expand();

// Both hooks are optional. Without the beam hook, OAM and CGRAM reads use the plain port address;
// without the latch hook, $2137 takes the machine's own beam position.
PpuBeamHook *g_ppu_beam_hook = nullptr;
PpuLatchPositionHook *g_ppu_latch_position_hook = nullptr;
// While this is 3, writes still change the memories and registers, but the register note, the VRAM
// hooks and the widened-X invalidation are skipped.
uint8_t g_ppu_wlog_src = 0;
uint8_t g_snes_ppu_dbg_layer_mask = 255;
uint8_t s_guest_scope = 0;

static PpuVramWriteLogHook *s_vram_write_log_hook = nullptr;
void ppu_set_vram_write_log_hook(PpuVramWriteLogHook *fn) { s_vram_write_log_hook = fn; }

// "PPU0" covers the register block and the memories, which lie back to back
// in the record so they move as one transfer.
static constexpr uint32_t kPpu0Length = 64 + 66592;
// The single 66592-byte transfer in ppu_saveload starts at cgram and runs through the arrays
// behind it: 512 bytes of CGRAM, 512 of OAM, 32 of high table, 65536 of VRAM. Reordering or
// padding these fields would change the snapshot layout, so it stops the build here.
static_assert(offsetof(Ppu, oam) - offsetof(Ppu, cgram) == 512);
static_assert(offsetof(Ppu, oamHighTable) - offsetof(Ppu, cgram) == 1024);
static_assert(offsetof(Ppu, vram) - offsetof(Ppu, cgram) == 1056);
static_assert(sizeof(Ppu) - offsetof(Ppu, cgram) >= 66592);

// ---------------------------------------------------------------------------
// Life cycle
// ---------------------------------------------------------------------------

static void reset_history(Ppu *ppu) {
  ppu->objHistoryOn = 1;
  ppu->objHistoryLine = -1;
}

Ppu *ppu_init() {
  Ppu *ppu = static_cast<Ppu *>(calloc(1, sizeof(Ppu)));
  if (!ppu) return nullptr;
  reset_history(ppu);
  return ppu;
}

// The record owns neither its surfaces nor the capture, so only the record is freed. The capture
// is unbound first, while the record still exists.
void ppu_free(Ppu *ppu) {
  if (!ppu) return;
  if (ppu->hdCapture) SnesHdCaptureBind(ppu->hdCapture, nullptr, 0);
  free(ppu);
}

// Clears the record in place but carries the host's bindings across: surfaces, pitches, render
// flags, overlays and the HD capture. Any field not saved here returns to zero, including
// extraRight and the change counters, so a new host binding needs both a save and a restore line.
void ppu_reset(Ppu *ppu) {
  uint32_t pitch = ppu->pitch, flags = ppu->renderFlags, hiresPitch = ppu->hiresPitch;
  uint32_t *pixels = ppu->pixels, *hiresPixels = ppu->hiresPixels;
  SnesHdCapture *hd = ppu->hdCapture;
  uint32_t overlayPitch[5];
  uint32_t *overlayPixels[5];
  memcpy(overlayPitch, ppu->overlayPitch, sizeof overlayPitch);
  memcpy(overlayPixels, ppu->overlayPixels, sizeof overlayPixels);
  memset(ppu, 0, sizeof *ppu);
  ppu->pitch = pitch;
  ppu->pixels = pixels;
  ppu->renderFlags = flags;
  ppu->hdCapture = hd;
  ppu->hiresPixels = hiresPixels;
  ppu->hiresPitch = hiresPitch;
  memcpy(ppu->overlayPitch, overlayPitch, sizeof overlayPitch);
  memcpy(ppu->overlayPixels, overlayPixels, sizeof overlayPixels);
  if (hd) SnesHdCaptureReset(hd);
  // The one port setting whose reset value is not zero: a step of 0 would leave the VRAM address
  // standing still until $2115 is written.
  ppu->vramIncrement = 1;
  reset_history(ppu);
}

// One path serves saving and loading, since sli->copy decides the direction; the order and sizes
// of the copies are therefore the format. The length in the header is little endian: 66656 is
// 0x10460, stored as 60 04 01 00.
void ppu_saveload(Ppu *ppu, SaveLoadInfo *sli) {
  uint8_t head[8] = {'P', 'P', 'U', '0', kPpu0Length & 0xFF, (kPpu0Length >> 8) & 0xFF,
                     (kPpu0Length >> 16) & 0xFF, kPpu0Length >> 24};
  sli->copy(sli, head, sizeof head);
  sli->copy(sli, &ppu->regs, sizeof ppu->regs);
  // A loaded block holds only what the register writes keep: scrolls of 10
  // bits, the Mode 7 origin and offsets of 13.
  for (int i = 0; i < 4; i++) {
    // The register writes apply the same masks, so a save passes through here unchanged and only a
    // loaded block can be altered.
    ppu->regs.hscroll[i] &= 0x3FF;
    ppu->regs.vscroll[i] &= 0x3FF;
  }
  for (int i = kPpuM7X; i <= kPpuM7Vofs; i++)
    ppu->regs.m7matrix[i] = static_cast<int16_t>(static_cast<uint16_t>(ppu->regs.m7matrix[i]) & 0x1FFF);
  // The change counters tell the HD capture and the caches that VRAM or OAM
  // moved under them; compare against a copy taken before the transfer.
  struct Aside {
    uint16_t vram[32768];
    uint16_t oam[256];
    uint8_t high[32];
  };
  // About 66 KB, hence the heap rather than the stack, and nothrow so that a failed allocation
  // falls back to the pessimistic branch below.
  Aside *aside = new (std::nothrow) Aside;
  if (aside) {
    memcpy(aside->vram, ppu->vram, sizeof aside->vram);
    memcpy(aside->oam, ppu->oam, sizeof aside->oam);
    memcpy(aside->high, ppu->oamHighTable, sizeof aside->high);
  }
  sli->copy(sli, ppu->cgram, 66592);
  if (!aside) {  // cannot tell: say both changed, which only costs a rebuild
    ppu->vramChanges++;
    ppu->oamChanges++;
    return;
  }
  // A load that brings back identical contents leaves the counters alone, so nothing is rebuilt
  // for it. CGRAM has no counter here and is not compared.
  if (memcmp(aside->vram, ppu->vram, sizeof aside->vram) != 0) ppu->vramChanges++;
  if (memcmp(aside->oam, ppu->oam, sizeof aside->oam) != 0 ||
      memcmp(aside->high, ppu->oamHighTable, sizeof aside->high) != 0)
    ppu->oamChanges++;
  delete aside;
}

void ppu_setGuestScope(uint8_t flag) { s_guest_scope = flag ? 1 : 0; }
uint8_t ppu_guestScope() { return s_guest_scope; }

// Unlike reset_history alone, which runs on memory that is already zero, this is for a record in
// use, so the remembered positions, keys and motion have to be cleared as well.
void PpuResetWidescreenOamHistory(Ppu *ppu) {
  if (!ppu) return;
  reset_history(ppu);
  memset(ppu->objHistoryX, 0, sizeof ppu->objHistoryX);
  memset(ppu->objHistoryKey, 0, sizeof ppu->objHistoryKey);
  memset(ppu->objKeyValid, 0, sizeof ppu->objKeyValid);
  memset(ppu->objMotion, 0, sizeof ppu->objMotion);
}

// Collects the port latches, flip-flops, counters and sprite history that the PPU0 block does not
// carry; a full restore needs both.
void ppu_rb_residue_get(const Ppu *ppu, PpuResidue *out) {
  if (!ppu || !out) return;
  // Clearing first also fixes the padding bytes, so equal states do not differ by leftover memory.
  memset(out, 0, sizeof *out);
  out->vramAdr = ppu->vramAdr;
  out->vramReadLatch = ppu->vramReadLatch;
  out->vramIncOnHigh = ppu->vramIncOnHigh;
  out->vramRemap = ppu->vramRemap;
  out->vramIncrement = ppu->vramIncrement;
  out->cgramAdr = ppu->cgramAdr;
  out->cgramSecond = ppu->cgramSecond;
  out->cgramBuffer = ppu->cgramBuffer;
  out->scrollLatch = ppu->scrollLatch;
  out->hscrollLatch = ppu->hscrollLatch;
  out->m7Latch = ppu->m7Latch;
  out->mosaicStartLine = ppu->mosaicStartLine;
  out->m7StartX = ppu->m7StartX;
  out->m7StartY = ppu->m7StartY;
  // Horizontal counter in the low half, vertical in the high half: 0x0154 and 0x00E1 pack to
  // 0x00E10154.
  out->counters = ppu->hCounter | static_cast<uint32_t>(ppu->vCounter) << 16;
  out->hCounterFlip = ppu->hCounterFlip;
  out->vCounterFlip = ppu->vCounterFlip;
  out->countersLatched = ppu->countersLatched;
  out->timeOver = ppu->timeOver;
  out->rangeOver = ppu->rangeOver;
  out->interlaceField = ppu->interlaceField;
  out->overscanLatched = ppu->overscanLatched;
  out->interlaceLatched = ppu->interlaceLatched;
  out->oamAdr = ppu->oamAdr;
  out->oamHigh = ppu->oamHigh;
  out->oamSecond = ppu->oamSecond;
  out->oamBuffer = ppu->oamBuffer;
  out->objHistoryLine = ppu->objHistoryLine;
  memcpy(out->objHistoryX, ppu->objHistoryX, sizeof out->objHistoryX);
  memcpy(out->objHistoryKey, ppu->objHistoryKey, sizeof out->objHistoryKey);
  memcpy(out->objKeyValid, ppu->objKeyValid, sizeof out->objKeyValid);
  memcpy(out->objMotion, ppu->objMotion, sizeof out->objMotion);
}

// Flags must be exactly 0 or 1 because the port code toggles them with ^= 1, shifts them into
// status bits and ORs them into table indexes. A 2 in oamSecond would toggle between 2 and 3 and
// never reach the first-byte state again.
static uint8_t flag01(uint8_t v) { return v ? 1 : 0; }

void ppu_rb_residue_set(Ppu *ppu, const PpuResidue *in) {
  if (!ppu || !in) return;
  ppu->vramAdr = in->vramAdr;
  ppu->vramReadLatch = in->vramReadLatch;
  ppu->vramIncOnHigh = flag01(in->vramIncOnHigh);
  // Two bits, as $2115 stores it.
  ppu->vramRemap = in->vramRemap & 3;
  ppu->vramIncrement = in->vramIncrement;
  ppu->cgramAdr = in->cgramAdr;
  ppu->cgramSecond = flag01(in->cgramSecond);
  ppu->cgramBuffer = in->cgramBuffer;
  ppu->scrollLatch = in->scrollLatch;
  ppu->hscrollLatch = in->hscrollLatch;
  ppu->m7Latch = in->m7Latch;
  ppu->mosaicStartLine = in->mosaicStartLine;
  ppu->m7StartX = in->m7StartX;
  ppu->m7StartY = in->m7StartY;
  ppu->hCounter = in->counters & 0xFFFF;
  ppu->vCounter = in->counters >> 16;
  ppu->hCounterFlip = flag01(in->hCounterFlip);
  ppu->vCounterFlip = flag01(in->vCounterFlip);
  ppu->countersLatched = flag01(in->countersLatched);
  ppu->timeOver = flag01(in->timeOver);
  ppu->rangeOver = flag01(in->rangeOver);
  ppu->interlaceField = flag01(in->interlaceField);
  ppu->overscanLatched = flag01(in->overscanLatched);
  ppu->interlaceLatched = flag01(in->interlaceLatched);
  ppu->oamAdr = in->oamAdr;
  ppu->oamHigh = flag01(in->oamHigh);
  ppu->oamSecond = flag01(in->oamSecond);
  ppu->oamBuffer = in->oamBuffer;
  ppu->objHistoryLine = in->objHistoryLine;
  // The sizes come from the destination here and in the getter, so the arrays in both structures
  // must have the same length.
  memcpy(ppu->objHistoryX, in->objHistoryX, sizeof ppu->objHistoryX);
  memcpy(ppu->objHistoryKey, in->objHistoryKey, sizeof ppu->objHistoryKey);
  memcpy(ppu->objKeyValid, in->objKeyValid, sizeof ppu->objKeyValid);
  memcpy(ppu->objMotion, in->objMotion, sizeof ppu->objMotion);
}

// ---------------------------------------------------------------------------
// Surfaces
// ---------------------------------------------------------------------------

void PpuBeginDrawing(Ppu *ppu, uint32_t *pixels, uint32_t pitch, uint32_t renderFlags) {
  // The environment is read on the first call only; changing the variable later has no effect.
  static bool mask_read = false;
  if (!mask_read) {
    mask_read = true;
    const char *v = getenv("DIDEDIRORO_LAYER_MASK");
    // Base 0 accepts decimal, 0x hex and leading-zero octal. Text that is no number gives 0, which
    // clears every bit of the mask.
    if (v && *v) g_snes_ppu_dbg_layer_mask = static_cast<uint8_t>(strtoul(v, nullptr, 0));
  }
  ppu->pitch = pitch;
  ppu->pixels = pixels;
  ppu->renderFlags = renderFlags;
  // The per-line and per-frame hi-res marks describe one frame, so they restart with each frame.
  // Without a bound surface this is not needed, as unbinding clears them.
  if (ppu->hiresPixels) {
    memset(ppu->hiresLine, 0, sizeof ppu->hiresLine);
    ppu->hiresFrame = 0;
  }
}

// Returns 1 when the binding changed and 0 when it was refused; a refused pitch leaves the
// previous surface bound. The pitch is in bytes, so 1024 to 5376 means 256 to 1344 pixels of 4
// bytes. A null surface unbinds whatever the pitch says.
int PpuBindHiresSurface(Ppu *ppu, uint32_t *pixels, uint32_t pitch) {
  if (!ppu) return 0;
  if (pixels) {
    if (pitch < 1024 || pitch > 5376 || pitch % 4 != 0) return 0;
    ppu->hiresPixels = pixels;
    ppu->hiresPitch = pitch;
    return 1;
  }
  ppu->hiresPixels = nullptr;
  ppu->hiresPitch = 0;
  memset(ppu->hiresLine, 0, sizeof ppu->hiresLine);
  ppu->hiresFrame = 0;
  return 1;
}

int PpuHiresLine(const Ppu *ppu, int line) {
  if (!ppu || line < 1 || line > 240) return 0;
  return ppu->hiresLine[line % 240];
}

int PpuHiresFrame(const Ppu *ppu) { return ppu ? ppu->hiresFrame : 0; }

// ---------------------------------------------------------------------------
// Registers
// ---------------------------------------------------------------------------

// The VRAM port's address translation: remap modes rotate the low bits so a
// linear DMA lays out bitplane rows of 2, 4 or 8 bpp characters.
static uint16_t vram_remap(const Ppu *ppu) {
  // Mode 1 rotates 8 bits, mode 2 nine and mode 3 ten, each left by 3. In mode 1 address 0x21
  // becomes 0x09: column 1 of row 1 turns into word 1 of character 1. Only the result is
  // translated; vramAdr itself stays linear, so the increment works on the linear address.
  uint16_t a = ppu->vramAdr;
  switch (ppu->vramRemap) {
    case 1: a = (a & 0xFF00) | ((a << 3) & 0xF8) | ((a >> 5) & 7); break;
    case 2: a = (a & 0xFE00) | ((a << 3) & 0x1F8) | ((a >> 6) & 7); break;
    case 3: a = (a & 0xFC00) | ((a << 3) & 0x3F8) | ((a >> 7) & 7); break;
    default: break;
  }
  // VRAM has 32768 words, so bit 15 is dropped and the upper half mirrors the lower.
  return a & 0x7FFF;
}

static void vram_prefetch(Ppu *ppu) { ppu->vramReadLatch = ppu->vram[vram_remap(ppu)]; }

static void set_bit(uint8_t *bits, int n, bool on) {
  if (on) bits[n >> 3] |= 1 << (n & 7);
  else bits[n >> 3] &= ~(1 << (n & 7));
}

// The two tables commit differently: a high-table byte lands at once, while a low-table byte waits
// in oamBuffer until its partner arrives and both are stored as one word.
static void write_oam(Ppu *ppu, uint8_t value) {
  if (ppu->oamHigh) {
    // Only the low four address bits count, so the 32 bytes repeat every 16 word addresses.
    ppu->oamHighTable[((ppu->oamAdr * 2) & 0x1E) | ppu->oamSecond] = value;
    ppu->oamChanges++;
    // The address moves only after the second byte of a pair. Stepping past 255 wraps to 0 and
    // returns to the low table.
    if (ppu->oamSecond && ppu->oamAdr++ == 255) ppu->oamHigh = 0;
  } else if (!ppu->oamSecond) {
    ppu->oamBuffer = value;
  } else {
    // The index is kept because the address advances before the tests below. Even words carry a
    // sprite's X in the low byte, and word >> 1 is the sprite number.
    int word = ppu->oamAdr;
    ppu->oam[word] = static_cast<uint16_t>(value << 8 | ppu->oamBuffer);
    ppu->oamChanges++;
    ppu->oamAdr++;
    if (word == 255) ppu->oamHigh = 1;
    // A new X byte invalidates the widened X remembered for the sprite.
    if (!(word & 1) && g_ppu_wlog_src != 3) set_bit(ppu->objFullXValid, word >> 1, false);
  }
  ppu->oamSecond ^= 1;
}

// Replaces one half of the addressed word and keeps the other. The read latch is not refreshed by
// a write.
static void write_vram(Ppu *ppu, bool high, uint8_t value) {
  uint16_t adr = vram_remap(ppu);
  uint16_t &w = ppu->vram[adr];
  w = high ? static_cast<uint16_t>((w & 0x00FF) | value << 8)
           : static_cast<uint16_t>((w & 0xFF00) | value);
  ppu->vramChanges++;
  if (g_ppu_wlog_src != 3) {
    // The log takes a byte address, two per word with the high half at the odd one; the hooks
    // after it take the word address.
    if (s_vram_write_log_hook) s_vram_write_log_hook(adr * 2u + (high ? 1 : 0), value, value);
    if (g_snes_game_hooks.vram_write) g_snes_game_hooks.vram_write(adr);
    WsShadowOnVramWrite(adr, w);
  }
  // Only the half chosen by $2115 bit 7 steps the address, so a low/high pair written with 0x80
  // there fills one word before moving on. The step comes last because the hooks use the address
  // just written.
  if (high == (ppu->vramIncOnHigh != 0)) ppu->vramAdr += ppu->vramIncrement;
}

// Two latches feed the value: bits 3-7 come from the one shared with the vertical scrolls, bits
// 0-2 from the horizontal one. Writing 0x34 then 0x01 gives 0x100 | 0x30 | 4 = 0x134. A vertical
// write in between would replace only the 0x30 part.
static void write_hscroll(Ppu *ppu, int layer, uint8_t value) {
  ppu->regs.hscroll[layer] =
      ((value << 8) | (ppu->scrollLatch & 0xF8) | (ppu->hscrollLatch & 7)) & 0x3FF;
  ppu->scrollLatch = value;
  ppu->hscrollLatch = value;
}

static void write_vscroll(Ppu *ppu, int layer, uint8_t value) {
  ppu->regs.vscroll[layer] = ((value << 8) | ppu->scrollLatch) & 0x3FF;
  ppu->scrollLatch = value;
}

// Mode 7 registers share a latch of their own, separate from the scroll latches: 0x00 then 0x01
// stores 0x0100, which is 1.0 for a matrix entry. With the 13-bit mask the value is kept without
// sign extension.
static void write_m7(Ppu *ppu, int index, uint8_t value, uint16_t mask) {
  ppu->regs.m7matrix[index] = static_cast<int16_t>((value << 8 | ppu->m7Latch) & mask);
  ppu->m7Latch = value;
}

void ppu_write(Ppu *ppu, uint8_t adr, uint8_t value) {
  if (adr >= 0x34) return;
  // The OAM, VRAM and CGRAM data ports are left out of the note, as are writes made in guest
  // scope.
  if (adr != 0x04 && adr != 0x18 && adr != 0x19 && adr != 0x22 && !s_guest_scope &&
      g_ppu_wlog_src != 3)
    ppu_wlog_note_reg(0x2100 + adr, value);
  // Recorded before the switch, so the entry carries the line on which the write arrives; other
  // PPU records do not reach the raster log.
  if (ppu == g_ppu) ppu_rasterRecord(0x2100 + adr, ppu_machine_vline(), value);

  PpuRegs &r = ppu->regs;
  switch (adr) {
    case 0x00: r.inidisp = value; break;
    case 0x01: r.obsel = value; break;
    // Writing either address register reloads the full address from both stored bytes and restarts
    // at the first byte of a pair, dropping a half-written word.
    case 0x02:
      r.oamaddl = value;
      ppu->oamAdr = value;
      ppu->oamSecond = 0;
      ppu->oamHigh = r.oamaddh & 1;
      break;
    case 0x03:
      r.oamaddh = value;
      ppu->oamSecond = 0;
      ppu->oamHigh = value & 1;
      ppu->oamAdr = r.oamaddl;
      break;
    case 0x04: write_oam(ppu, value); break;
    case 0x05: r.bgmode = value; break;
    case 0x06:
      r.mosaic = value;
      ppu->mosaicStartLine = 0;
      break;
    case 0x07: case 0x08: case 0x09: case 0x0A: r.bgsc[adr - 0x07] = value; break;
    case 0x0B: r.bg12nba = value; break;
    case 0x0C: r.bg34nba = value; break;
    // One port drives two registers: the Mode 7 offset and the BG1 scroll each combine the byte
    // with their own latch, so both calls are needed in any mode. $210E does the same vertically.
    case 0x0D:
      write_m7(ppu, kPpuM7Hofs, value, 0x1FFF);
      write_hscroll(ppu, 0, value);
      break;
    case 0x0E:
      write_m7(ppu, kPpuM7Vofs, value, 0x1FFF);
      write_vscroll(ppu, 0, value);
      break;
    case 0x0F: case 0x11: case 0x13: write_hscroll(ppu, (adr - 0x0D) >> 1, value); break;
    case 0x10: case 0x12: case 0x14: write_vscroll(ppu, (adr - 0x0E) >> 1, value); break;
    case 0x15: {
      // Selectors 2 and 3 both step by 128.
      static const uint8_t kIncrement[4] = {1, 32, 128, 128};
      ppu->vramIncrement = kIncrement[value & 3];
      ppu->vramRemap = (value >> 2) & 3;
      ppu->vramIncOnHigh = value >> 7;
      break;
    }
    // Each address byte refills the read latch, so the first read after setting the address
    // already returns that word.
    case 0x16:
      ppu->vramAdr = (ppu->vramAdr & 0xFF00) | value;
      vram_prefetch(ppu);
      break;
    case 0x17:
      ppu->vramAdr = static_cast<uint16_t>((ppu->vramAdr & 0x00FF) | value << 8);
      vram_prefetch(ppu);
      break;
    case 0x18: write_vram(ppu, false, value); break;
    case 0x19: write_vram(ppu, true, value); break;
    case 0x1A: r.m7sel = value; break;
    case 0x1B: case 0x1C: case 0x1D: case 0x1E: write_m7(ppu, adr - 0x1B, value, 0xFFFF); break;
    case 0x1F: write_m7(ppu, kPpuM7X, value, 0x1FFF); break;
    case 0x20: write_m7(ppu, kPpuM7Y, value, 0x1FFF); break;
    case 0x21:
      ppu->cgramAdr = value;
      ppu->cgramSecond = 0;
      break;
    case 0x22:
      // As with OAM, a colour is stored only when its second byte arrives; $2121 resets the
      // pairing.
      if (!ppu->cgramSecond) {
        ppu->cgramBuffer = value;
      } else {
        ppu->cgram[ppu->cgramAdr] = static_cast<uint16_t>(value << 8 | ppu->cgramBuffer);
        ppu->cgramAdr++;
      }
      ppu->cgramSecond ^= 1;
      break;
    case 0x23: r.w12sel = value; break;
    case 0x24: r.w34sel = value; break;
    case 0x25: r.wobjsel = value; break;
    case 0x26: case 0x27: case 0x28: case 0x29: r.window[adr - 0x26] = value; break;
    case 0x2A: r.wbglog = value; break;
    case 0x2B: r.wobjlog = value; break;
    case 0x2C: r.tm = value; break;
    case 0x2D: r.ts = value; break;
    case 0x2E: r.tmw = value; break;
    case 0x2F: r.tsw = value; break;
    case 0x30: r.cgwsel = value; break;
    case 0x31: r.cgadsub = value; break;
    case 0x32:
      // Bits 5 to 7 pick the channels that take the 5-bit intensity, and more than one may be set:
      // 0x3F sets red alone to 31, 0xE0 clears all three.
      if (value & 0x80) r.fixed_color = (r.fixed_color & ~0x7C00) | (value & 0x1F) << 10;
      if (value & 0x40) r.fixed_color = (r.fixed_color & ~0x03E0) | (value & 0x1F) << 5;
      if (value & 0x20) r.fixed_color = (r.fixed_color & ~0x001F) | (value & 0x1F);
      break;
    case 0x33: r.setini = value; break;
    default: break;  // $2100-$2133 holes: nothing to store
  }
}

// Reads during active display see what the PPU itself is fetching; the
// switch exists to compare against the plain port behaviour.
static bool render_reads_on() {
  // -1 means not yet looked up. Only a value beginning with 0 turns the feature off; unset or
  // anything else leaves it on.
  static int on = -1;
  if (on < 0) {
    const char *v = getenv("DIDEDIRORO_PPU_RENDER_READS");
    on = (v && v[0] == '0') ? 0 : 1;
  }
  return on != 0;
}

// h and v hold a position only when this returns true, so callers must test it before looking at
// them.
static bool beam_at(int reg, int *h, int *v) {
  return render_reads_on() && g_ppu_beam_hook && g_ppu_beam_hook(reg, h, v);
}

// OAM byte the sprite fetch is reading at beam (h, v), during active display.
static int render_oam_address(const Ppu *ppu, int h, int v) {
  if (h <= 1020) {
    // Four clocks make a dot, and sprite evaluation moves on one sprite, 4 bytes, every two dots.
    // Without priority rotation dot 0 gives 0, dots 1 and 2 give 4, dot 3 gives 8; with it the
    // count starts at the sprite the OAM address points to. The mask wraps after sprite 127.
    int dot = h / 4;
    if (ppu->regs.oamaddh & 0x80) {
      int base = ppu->oamHigh ? ((ppu->oamAdr * 2) & 0x1E) + ppu->oamSecond
                              : ppu->oamAdr * 2 + ppu->oamSecond;
      return ((base / 4 + (dot + 1) / 2) * 4) & 0x1FC;
    }
    return (dot * 2 + 2) & 0x1FC;
  }
  // Active display never reaches the short line (240 of an odd field).
  int dot = int(ppu_machine_dot_at(h, false));
  int n = 0;
  for (int line = 0; line < v; line++) n = ppu_objTimeIndex(ppu, line, 69, n);
  if (dot >= 270) n = ppu_objTimeIndex(ppu, v, (dot < 339 ? dot : 339) - 270, n);
  return n * 4;
}

// The port address is stepped whether or not the beam overrides the value, so a read during active
// display returns different data but leaves the address where a normal read would.
static int read_oam(Ppu *ppu) {
  int value;
  if (ppu->oamHigh) {
    value = ppu->oamHighTable[((ppu->oamAdr * 2) & 0x1E) | ppu->oamSecond];
  } else {
    uint16_t w = ppu->oam[ppu->oamAdr];
    value = ppu->oamSecond ? w >> 8 : w & 0xFF;
  }
  int h, v;
  // Needs forced blank off and a visible line: below 225, or below 240 with the overscan bit of
  // SETINI.
  if (!(ppu->regs.inidisp & 0x80) && beam_at(0x2138, &h, &v) &&
      v < ((ppu->regs.setini & 4) ? 240 : 225)) {
    int a = render_oam_address(ppu, h, v);
    value = a < 0x200 ? (a & 1 ? ppu->oam[a >> 1] >> 8 : ppu->oam[a >> 1] & 0xFF)
                      : ppu->oamHighTable[a & 0x1F];
  }
  if (ppu->oamSecond) {
    ppu->oamAdr++;
    // The 8-bit address has wrapped, so reading passes from the low table to the high one or back,
    // as writing does.
    if (ppu->oamAdr == 0) ppu->oamHigh = ppu->oamHigh ? 0 : 1;
  }
  ppu->oamSecond ^= 1;
  return value;
}

static int read_cgram(Ppu *ppu) {
  int index = ppu->cgramAdr;
  int h, v;
  // In the visible part of a line with no layer enabled on the sub screen, the read sees colour 0
  // whatever the port address is. The address still advances below.
  if (!(ppu->regs.inidisp & 0x80) && beam_at(0x213B, &h, &v) && v >= 1 &&
      v <= ((ppu->regs.setini & 4) ? 239 : 224) && h >= 88 && h <= 1095 &&
      !(ppu->regs.ts & 0x1F))
    index = 0;
  int value;
  if (!ppu->cgramSecond) {
    value = ppu->cgram[index] & 0xFF;
  } else {
    // Colours have 15 bits, so bit 15 reads as 0 even though a write stores it.
    value = (ppu->cgram[index] >> 8) & 0x7F;
    ppu->cgramAdr++;
  }
  ppu->cgramSecond ^= 1;
  return value;
}

void ppu_checkOverscan(Ppu *ppu) { ppu->overscanLatched = ppu->regs.setini >> 2 & 1; }

// Reloads the OAM address from the registers at the start of vertical blank, but only if the
// screen is not in forced blank. The interlace bit is latched either way.
void ppu_handleVblank(Ppu *ppu) {
  if (!(ppu->regs.inidisp & 0x80)) {
    ppu->oamSecond = 0;
    ppu->oamAdr = ppu->regs.oamaddl;
    ppu->oamHigh = ppu->regs.oamaddh & 1;
  }
  ppu->interlaceLatched = ppu->regs.setini & 1;
}

int ppu_read(Ppu *ppu, uint8_t adr) {
  if (adr >= 0x38 && adr <= 0x3B && ppu == g_ppu)
    ppu_rasterRecord(0xA100 + adr, ppu_machine_vline(), 0);
  switch (adr) {
    case 0x34: case 0x35: case 0x36: {
      // Signed 16-bit A times the signed high byte of B, read as three bytes. A = 0x0100 and B =
      // 0x0200 give 512, so $2134 to $2136 return 0x00, 0x02, 0x00.
      int32_t product = static_cast<int32_t>(ppu->regs.m7matrix[kPpuM7A]) *
                        static_cast<int8_t>(static_cast<uint16_t>(ppu->regs.m7matrix[kPpuM7B]) >> 8);
      return (product >> (8 * (adr - 0x34))) & 0xFF;
    }
    case 0x37:
      // With latching disabled the old counters and the latched flag stay. The read itself returns
      // 0 in both cases.
      if (ppu_machine_latch_enable()) {
        if (g_ppu_latch_position_hook) {
          g_ppu_latch_position_hook(&ppu->hCounter, &ppu->vCounter);
        } else {
          ppu->hCounter = static_cast<uint16_t>(ppu_machine_hpos() / 4);
          ppu->vCounter = static_cast<uint16_t>(ppu_machine_vline());
        }
        ppu->countersLatched = 1;
      }
      return 0;
    case 0x38: return read_oam(ppu);
    case 0x39: case 0x3A: {
      bool high = adr == 0x3A;
      int value = high ? ppu->vramReadLatch >> 8 : ppu->vramReadLatch & 0xFF;
      // The latch is refilled before the address steps, so it trails by one word. After setting
      // 0x1000 with a step of 1, word reads return 0x1000, 0x1000 again, then 0x1001; swapping the
      // two lines would lose the repeat.
      if (high == (ppu->vramIncOnHigh != 0)) {
        vram_prefetch(ppu);
        ppu->vramAdr += ppu->vramIncrement;
      }
      return value;
    }
    case 0x3B: return read_cgram(ppu);
    case 0x3C: {
      // The 9-bit counter comes out in two reads: 0x154 gives 0x54, then 1. The flip-flop is
      // separate from the vertical one, and $213F resets both.
      int value = ppu->hCounterFlip ? (ppu->hCounter >> 8) & 1 : ppu->hCounter & 0xFF;
      ppu->hCounterFlip ^= 1;
      return value;
    }
    case 0x3D: {
      int value = ppu->vCounterFlip ? (ppu->vCounter >> 8) & 1 : ppu->vCounter & 0xFF;
      ppu->vCounterFlip ^= 1;
      return value;
    }
    case 0x3E: return ppu->timeOver << 7 | ppu->rangeOver << 6 | 1;
    case 0x3F: {
      int value = ppu->interlaceField << 7 | ppu->countersLatched << 6 | 3;
      // Cleared after the value is built, so the flag is reported once; the next $213C and $213D
      // reads start at the low byte.
      ppu->countersLatched = 0;
      ppu->hCounterFlip = 0;
      ppu->vCounterFlip = 0;
      return value;
    }
    default: return 0;
  }
}

// Turns the 9-bit OAM X into a signed screen position. Two words make a sprite, so either word
// index selects the same one, and bit 8 comes from the sprite's two-bit field in the high table.
int PpuDecodeOamX(const Ppu *ppu, int wordIndex) {
  int n = (wordIndex >> 1) & 127;
  int x = (ppu->oam[n * 2] & 0xFF) | ((ppu->oamHighTable[n >> 2] >> ((n & 3) * 2)) & 1) << 8;
  bool fullValid = (ppu->objFullXValid[n >> 3] >> (n & 7)) & 1;
  // A remembered wide X counts only while its low 9 bits still equal what OAM holds; otherwise it
  // is stale and the position is worked out below.
  if (ppu->objFullXOn && fullValid && (ppu->objFullX[n] & 0x1FF) == x) return ppu->objFullX[n];
  bool rightHint = (ppu->objRightHints[n >> 3] >> (n & 7)) & 1;
  // Beyond the right margin the value means a position left of the screen: with extraRight 0, 496
  // becomes -16. With extraRight 64, 300 is ambiguous; it stays 300 unless hints are on and the
  // sprite has none, which makes it -212.
  if (x > 255 + ppu->extraRight || ((x & 0x100) && ppu->objRightHintsOn && !rightHint))
    return x - 512;
  return x;
}
