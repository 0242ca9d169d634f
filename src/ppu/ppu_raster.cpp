// Raster record and replay of the machine's picture unit.
//
//   raster log ........ two fields (recording, last completed), each a base
//                       picture plus up to 65,536 events by line code
//   replay ............ install the completed field, apply events line by
//                       line around the composer, put the live state back
//   "PJR2" ............ the raster log as a snapshot blob
//   write log ......... ring of the last 131,072 register writes
//   line jobs ......... sprite history, line-0 effects, the per-line call
//
// Guest execution only appends events: one bounded store per PPU access and
// one base-picture copy per field.  Nothing here allocates except the blob
// save and load.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ppu/hd_jobs.h"
#include "ppu/ppu_local.h"
#include "ppu/ppu_machine.h"
#include "machine/snes_regs.h"
#include "machine/rtl.h"

namespace {

#pragma pack(push, 1)
struct PpuRasterEvent {
  uint16_t line;  // line code: beam line + 37 below 225, beam line - 225 from 225 on
  uint16_t reg;
  uint8_t value;
  uint8_t zero;
};

// One field; this layout is also the "PJR2" slot format.
struct PpuRasterField {
  PpuRasterPicture base;
  uint8_t lastHdmaen;  // HDMAEN in force at the field start
  uint8_t zero[3];
  uint32_t count;
  // A nonzero value makes ppu_rasterReplayReady report false. In picture mode it also stops the
  // replay and the snapshot, since a memory port sequence with a gap cannot be reproduced.
  uint32_t overflow;   // events dropped because the field was full
  PpuRasterEvent events[65536];
};
#pragma pack(pop)
static_assert(sizeof(PpuRasterEvent) == 6);
static_assert(offsetof(PpuRasterField, count) == 67624);
// 67,624 bytes up to count, two 4-byte counters and 65,536 events of 6 bytes give 460,848. A
// change here changes the blob format as well.
static_assert(sizeof(PpuRasterField) == 460848);

constexpr uint32_t kMaxEvents = 65536;
// A 24-byte header plus two slots of 460,848 bytes.
constexpr uint32_t kBlobSize = 921720;
constexpr size_t kBlobSlot0 = 24;
constexpr int kLastLineCode = 261;

// s_raster_cur selects the slot being recorded. The other slot holds the last completed field, but
// only once s_raster_have_completed is set.
PpuRasterField s_field[2];
int s_raster_cur;
int s_raster_armed;
int s_raster_have_completed;
int s_raster_memory;  // picture mode (registers and memories); 0 is register mode
// Set from a successful ppu_rasterRenderBegin to ppu_rasterRenderEnd. Meanwhile recording ignores
// events and a snapshot save is refused, because the Ppu holds replayed rather than live state.
int s_raster_rendering;
int s_raster_render;
uint32_t s_raster_next;
PpuRasterPicture s_raster_guest;  // the live state while a replay runs
uint8_t s_raster_hdmaen;
// One-shot flag: a replayed HDMAEN event parks its value in s_raster_hdmaen until
// ppu_rasterTakeHdmaen collects it.
int s_raster_hdmaen_pending;

// Must stay a power of two, since ring positions are taken by masking with kWlogEntries - 1.
constexpr uint32_t kWlogEntries = 0x20000;
PpuWriteLogEntry s_wlog[kWlogEntries];
// Counts every append and is masked only when indexing, so comparing it with kWlogEntries tells
// whether old entries have been overwritten.
uint32_t s_wlog_head;
int s_wlog_line = 225;
int64_t s_wlog_line_frame = -1;

// Lines outside 0-261 are clamped, so the result always fits kLastLineCode, which the blob check
// enforces.
inline uint16_t line_code(int line) {
  if (line < 0) line = 0;
  if (line > 261) line = 261;
  return static_cast<uint16_t>(line < 225 ? line + 37 : line - 225);
}
inline int line_of_code(int code) { return code < 37 ? code + 225 : code - 37; }

// The memory ports: register mode replays registers only, so their writes
// would leave half-applied port state.
inline bool memory_port(uint16_t reg) {
  return reg == 0x2104 || (reg >= 0x2115 && reg <= 0x2119) || reg == 0x2121 || reg == 0x2122;
}

// Shared by the recorder and the blob check, so a loaded field can hold only codes that could have
// been recorded in its mode. Codes 0xA138-0xA13B are port reads of $2138-$213B; they matter
// because on the hardware such reads move the memory port addresses.
bool code_allowed(uint16_t code, bool pictureMode) {
  if (code == kPpuRasterLine0) return pictureMode;
  if (code >= 0x8000) return pictureMode && code >= 0xA138 && code <= 0xA13B;
  if (code == kPpuRasterHdmaen) return true;
  if (code < 0x2100 || code > 0x2133) return false;
  return pictureMode || !memory_port(code);
}

void store_picture(PpuRasterPicture *pic, const Ppu *ppu, bool memories) {
  // Clearing first leaves the unused parts zero: the sprite history part of the residue and, in
  // register mode, the memories and change counters.
  memset(pic, 0, sizeof *pic);
  pic->regs = ppu->regs;
  PpuResidue r;
  ppu_rb_residue_get(ppu, &r);
  memcpy(&pic->residue, &r, kPpuResidueLatchBytes);
  if (!memories) return;
  memcpy(pic->cgram, ppu->cgram, sizeof pic->cgram);
  memcpy(pic->oam, ppu->oam, sizeof pic->oam);
  memcpy(pic->oamHighTable, ppu->oamHighTable, sizeof pic->oamHighTable);
  memcpy(pic->vram, ppu->vram, sizeof pic->vram);
  pic->vramChanges = ppu->vramChanges;
  pic->oamChanges = ppu->oamChanges;
}

// Old events stay in the array and only count is reset, so a reader must stop at count.
void start_field(PpuRasterField *f, const Ppu *ppu, bool memories) {
  store_picture(&f->base, ppu, memories);
  f->lastHdmaen = g_didediroro_last_hdmaen;
  memset(f->zero, 0, sizeof f->zero);
  f->count = 0;
  f->overflow = 0;
}

// Before the first field boundary there is no completed field, so the replay runs from the one
// still being recorded.
int replay_slot() { return s_raster_have_completed ? s_raster_cur ^ 1 : s_raster_cur; }

void apply_event(Ppu *ppu, const PpuRasterEvent &e) {
  uint8_t src = g_ppu_wlog_src;
  // Source 3 marks replayed accesses: ppu_rasterRecord and ppu_wlog_note_reg both drop them, so a
  // replay does not log itself again. The caller's source is put back at the end.
  g_ppu_wlog_src = 3;
  if (e.reg == kPpuRasterHdmaen) {
    s_raster_hdmaen = e.value;
    s_raster_hdmaen_pending = 1;
  } else if (e.reg == kPpuRasterLine0) {
    ppu_refresh_mosaic_table(ppu);
    ppu->interlaceField ^= 1;
    ppu->mosaicStartLine = 1;
    ppu->timeOver = ppu->rangeOver = 0;
  } else if (e.reg >= 0x8000) {
    // The cast drops the 0xA1 prefix, so 0xA139 reads port 0x39. The value is discarded; the read
    // is repeated for its effect on the port state.
    ppu_read(ppu, static_cast<uint8_t>(e.reg));
  } else {
    ppu_write(ppu, static_cast<uint8_t>(e.reg), e.value);
  }
  g_ppu_wlog_src = src;
}

// Appends printf output to a bounded buffer while counting the full length,
// so a caller learns what the whole text needs.
struct TextOut {
  char *buf;
  size_t size;
  size_t len;
};

__attribute__((format(printf, 2, 3))) void text_put(TextOut *t, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  // Once the buffer is full, vsnprintf gets a null pointer with size 0, which the standard allows,
  // and still returns the length needed. len can therefore grow past size, and callers must
  // compare the two before using it as an offset.
  char *dst = t->len < t->size ? t->buf + t->len : nullptr;
  size_t room = t->len < t->size ? t->size - t->len : 0;
  int n = vsnprintf(dst, room, fmt, ap);
  va_end(ap);
  if (n > 0) t->len += static_cast<size_t>(n);
}

// One field as JSON: its counts, a few base registers and its events while
// 64 bytes of room remain.  Returns the length the output needs.
size_t raster_dump_field(char *buf, size_t size, const char *name, const PpuRasterField *f) {
  TextOut t{buf, size, 0};
  const PpuRegs &r = f->base.regs;
  text_put(&t,
           "\"%s\":{\"count\":%d,\"dropped\":%u,\"base\":{\"inidisp\":\"0x%02X\",\"tm\":\"0x%02X\","
           "\"tmw\":\"0x%02X\",\"cgadsub\":\"0x%02X\",\"bg1h\":%u,\"bg1v\":%u},\"entries\":[",
           name, static_cast<int>(f->count), f->overflow, r.inidisp, r.tm, r.tmw, r.cgadsub,
           r.hscroll[0], r.vscroll[0]);
  uint32_t count = f->count > kMaxEvents ? kMaxEvents : f->count;
  // An entry takes at most 34 characters, so the 64-byte margin also leaves room for the closing
  // brackets and the terminator. The list may stop early while "count" still gives the full
  // number.
  for (uint32_t i = 0; i < count && t.len + 64 < size; i++) {
    const PpuRasterEvent &e = f->events[i];
    text_put(&t, "%s{\"l\":%u,\"r\":\"0x%04X\",\"v\":\"0x%02X\"}", i ? "," : "",
             static_cast<unsigned>(line_of_code(e.line)), e.reg, e.value);
  }
  text_put(&t, "]}");
  return t.len;
}

}  // namespace

uint64_t raster_picture_set(Ppu *ppu, const PpuRasterPicture *pic) {
  ppu->regs = pic->regs;
  memcpy(ppu->cgram, pic->cgram, sizeof ppu->cgram);
  memcpy(ppu->oam, pic->oam, sizeof ppu->oam);
  memcpy(ppu->oamHighTable, pic->oamHighTable, sizeof ppu->oamHighTable);
  memcpy(ppu->vram, pic->vram, sizeof ppu->vram);
  PpuResidue r;
  ppu_rb_residue_get(ppu, &r);  // keeps the sprite history as it is
  memcpy(&r, &pic->residue, kPpuResidueLatchBytes);
  ppu_rb_residue_set(ppu, &r);
  // The registers were copied in without passing through ppu_write, so the brightness key has to
  // be reset here by hand.
  ppu->brightnessKey = 255;
  // Restoring the counters along with the memories keeps the two in step; a cache keyed on them
  // would otherwise mistake one picture's tiles for another's.
  ppu->vramChanges = pic->vramChanges;
  ppu->oamChanges = pic->oamChanges;
  return pic->vramChanges | static_cast<uint64_t>(pic->oamChanges) << 32;
}

// ---------------------------------------------------------------------------
// Recording
// ---------------------------------------------------------------------------

static void arm(Ppu *ppu, int memory) {
  if (s_guest_scope) return;
  s_raster_rendering = 0;
  // Arming again in the same mode keeps the log, so this may be called repeatedly. A change of
  // mode starts over in slot 0 and drops the completed field, which was recorded under the other
  // mode's rules.
  if (s_raster_armed && s_raster_memory == memory) return;
  s_raster_memory = memory;
  s_raster_armed = 1;
  s_raster_cur = 0;
  s_raster_have_completed = 0;
  start_field(&s_field[0], ppu, memory != 0);
}

void ppu_rasterBeginPicture(Ppu *ppu) { arm(ppu, 1); }
void ppu_rasterBegin(Ppu *ppu) { arm(ppu, 0); }

PpuRasterRecordObserver *g_ppu_raster_record_observer;

void ppu_rasterRecord(uint16_t code, int line, uint8_t value) {
  // The observer runs before the filters, so it also sees events that are not stored, such as
  // those arriving while the log is unarmed.
  if (g_ppu_raster_record_observer) [[unlikely]]
    g_ppu_raster_record_observer(code, line, value);
  if (s_guest_scope || !s_raster_armed || s_raster_rendering) return;
  if (!code_allowed(code, s_raster_memory != 0) || g_ppu_wlog_src == 3) return;
  PpuRasterField &f = s_field[s_raster_cur];
  // A full field keeps its first 65,536 events and only counts the rest.
  if (f.count >= kMaxEvents) {
    f.overflow++;
    return;
  }
  // Events are appended unsorted. ppu_rasterApplyLine stops at the first event with a later code,
  // so callers must record in beam order.
  f.events[f.count++] = {line_code(line), code, value, 0};
}

void ppu_rasterFieldBoundary() {
  if (s_guest_scope || !g_ppu || !s_raster_armed) return;
  s_raster_rendering = 0;
  s_raster_have_completed = 1;
  s_raster_cur ^= 1;
  start_field(&s_field[s_raster_cur], g_ppu, s_raster_memory != 0);
}

void ppu_rasterReset() {
  if (s_guest_scope) return;
  s_raster_armed = 0;
  s_raster_have_completed = 0;
  s_raster_rendering = 0;
  s_raster_render = 0;
  s_raster_hdmaen_pending = 0;
  s_raster_memory = 0;
}

bool ppu_rasterReplayReady() {
  return s_raster_armed && s_field[replay_slot()].overflow == 0;
}

// ---------------------------------------------------------------------------
// Replay
// ---------------------------------------------------------------------------

void ppu_rasterRenderBegin(Ppu *ppu) {
  if (!s_raster_armed) return;
  // The live state must be saved before the base picture overwrites it. Register mode saves
  // registers and latches only, because it leaves the memories alone.
  store_picture(&s_raster_guest, ppu, s_raster_memory != 0);
  int slot = replay_slot();
  const PpuRasterField &f = s_field[slot];
  if (s_raster_memory) {
    // Returning before s_raster_rendering is set turns the later apply and end calls into no-ops,
    // so the live state stays in place. Register mode still replays an overflowed field.
    if (f.overflow) return;
    raster_picture_set(ppu, &f.base);
  } else {
    ppu->regs = f.base.regs;
    // The latches hold the previous byte of registers written in two halves; without them the
    // field's first scroll or matrix write could combine with a stale byte.
    ppu->scrollLatch = f.base.residue.scrollLatch;
    ppu->hscrollLatch = f.base.residue.hscrollLatch;
    ppu->m7Latch = f.base.residue.m7Latch;
  }
  s_raster_render = slot;
  s_raster_next = 0;
  s_raster_hdmaen_pending = 0;
  s_raster_rendering = 1;
}

void ppu_rasterApplyLine(Ppu *ppu, int line) {
  if (!s_raster_armed || !s_raster_rendering || line < 0) return;
  const PpuRasterField &f = s_field[s_raster_render];
  uint16_t code = line_code(line);
  // The count is read on every pass: it must not be cached across writes.
  while (s_raster_next < f.count && f.events[s_raster_next].line <= code)
    apply_event(ppu, f.events[s_raster_next++]);
}

void ppu_renderRasterLine(Ppu *ppu, int line) {
  if (!ppu || line < 1 || line > 240) return;
  PpuDrawVisibleLine(ppu, line, true, false);
  // Capture follows the draw and happens only if the capture belongs to this Ppu and the line lies
  // within its height.
  SnesHdCapture *hd = ppu->hdCapture;
  if (hd && hd->ppu == ppu && !s_guest_scope && line <= static_cast<int>(hd->height))
    SnesHdCaptureLine(hd, ppu, line);
}

void ppu_rasterRenderEnd(Ppu *ppu) {
  if (!s_raster_armed || !s_raster_rendering) return;
  s_raster_rendering = 0;
  if (s_raster_memory) {
    raster_picture_set(ppu, &s_raster_guest);
    s_raster_hdmaen_pending = 0;
    return;
  }
  // Register mode keeps the replayed registers; bring them up to the live
  // field's writes, then give back the OAM port state the guest left.
  if (s_raster_have_completed) {
    // The replay ended on the completed field, one field behind the guest. Applying the events
    // recorded since then brings the registers up to date; HDMAEN is skipped, as it would raise
    // the pending flag after the picture is over.
    const PpuRasterField &f = s_field[s_raster_cur];
    for (uint32_t i = 0; i < f.count; i++)
      if (f.events[i].reg != kPpuRasterHdmaen) apply_event(ppu, f.events[i]);
  }
  // Replay includes OAM address writes but not $2104 data writes, so the address it leaves has
  // missed the steps those made. The saved values replace it.
  ppu->oamAdr = s_raster_guest.residue.oamAdr;
  ppu->oamHigh = s_raster_guest.residue.oamHigh;
  ppu->oamSecond = s_raster_guest.residue.oamSecond;
  ppu->oamBuffer = s_raster_guest.residue.oamBuffer;
}

int ppu_rasterTakeHdmaen(uint8_t *value) {
  // If several HDMAEN events were applied since the last call, only the newest value is returned.
  if (!s_raster_hdmaen_pending) return 0;
  s_raster_hdmaen_pending = 0;
  if (value) *value = s_raster_hdmaen;
  return 1;
}

// ---------------------------------------------------------------------------
// "PJR2"
// ---------------------------------------------------------------------------

static inline uint32_t get32(const uint8_t *p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}
static inline void put32(uint8_t *p, uint32_t v) { memcpy(p, &v, 4); }

uint32_t ppu_rasterStateSize() { return kBlobSize; }

// The change counters are cache keys of the Ppu they were counted on: a
// blob carries each base picture's counters as the changes made since, so
// that it depends only on what the guest did and a load can rebase them on
// the loading Ppu's own counters (replaying a field then brings the counters
// back to the live ones exactly when the memories match again).
// Register mode keeps no counters.
static void put_slot(uint8_t *dst, const PpuRasterField &f, const Ppu *ppu) {
  uint32_t count = f.count > kMaxEvents ? kMaxEvents : f.count;
  // Only the used events are copied. The rest of the slot keeps the zeros from calloc, so
  // leftovers of earlier fields do not reach the blob.
  memcpy(dst, &f, offsetof(PpuRasterField, events) + count * sizeof(PpuRasterEvent));
  if (!ppu) return;
  // With a live counter of 1000 and a base of 970, 30 is stored. A load on a Ppu whose counter is
  // 5000 turns that into 4970. Unsigned arithmetic keeps the distance right across a wrap.
  uint32_t vram = ppu->vramChanges - f.base.vramChanges;
  uint32_t oam = ppu->oamChanges - f.base.oamChanges;
  memcpy(dst + offsetof(PpuRasterPicture, vramChanges), &vram, 4);
  memcpy(dst + offsetof(PpuRasterPicture, oamChanges), &oam, 4);
}

static void rebase_counters(PpuRasterField *f, const Ppu *ppu) {
  if (!ppu) return;
  // The same subtraction undoes the one in put_slot. The Ppu's counters must already have their
  // final values, or the distance to the base picture is wrong.
  f->base.vramChanges = ppu->vramChanges - f->base.vramChanges;
  f->base.oamChanges = ppu->oamChanges - f->base.oamChanges;
}

int ppu_rasterStateSave(SaveLoadInfo *sli) {
  if (s_raster_rendering) return 0;
  if (s_raster_memory && (s_field[s_raster_cur].overflow ||
                          (s_raster_have_completed && s_field[s_raster_cur ^ 1].overflow)))
    return 0;
  uint8_t *blob = static_cast<uint8_t *>(calloc(1, kBlobSize));
  if (!blob) return 0;
  memcpy(blob, "PJR2", 4);
  put32(blob + 4, kBlobSize);
  if (s_raster_armed) {
    // Header words after the magic and size: recording slot, armed, have completed, picture mode.
    // Each is 0 or 1, and the load reads them from the same offsets.
    put32(blob + 8, static_cast<uint32_t>(s_raster_cur));
    put32(blob + 12, 1);
    put32(blob + 16, static_cast<uint32_t>(s_raster_have_completed));
    put32(blob + 20, static_cast<uint32_t>(s_raster_memory));
    for (int k = 0; k < 2; k++)
      if (k == s_raster_cur || s_raster_have_completed)
        put_slot(blob + kBlobSlot0 + k * sizeof(PpuRasterField), s_field[k], s_raster_memory ? g_ppu : nullptr);
  } else {
    put32(blob + 20, static_cast<uint32_t>(s_raster_memory));
  }
  sli->copy(sli, blob, kBlobSize);
  free(blob);
  return 1;
}

static bool refuse_raster(const char *field) {
  RtlStateRefusalNote("raster state", field);
  return false;
}

bool ppu_rasterStateValid(const uint8_t *blob, size_t size) {
  if (!blob || size != kBlobSize) return refuse_raster("size");
  if (memcmp(blob, "PJR2", 4) != 0) return refuse_raster("magic");
  if (get32(blob + 4) != kBlobSize) return refuse_raster("header size");
  for (int k = 0; k < 4; k++)
    if (get32(blob + 8 + 4 * k) > 1) return refuse_raster("header flag");
  bool picture = get32(blob + 20) != 0;
  for (int k = 0; k < 2; k++) {
    const uint8_t *slot = blob + kBlobSlot0 + k * sizeof(PpuRasterField);
    // The count is checked before the event loop, since it bounds how far the loop reads into the
    // slot.
    uint32_t count = get32(slot + offsetof(PpuRasterField, count));
    if (count > kMaxEvents) return refuse_raster("event count");
    if (picture && get32(slot + offsetof(PpuRasterField, overflow)) != 0) return refuse_raster("overflow flag");
    const uint8_t *ev = slot + offsetof(PpuRasterField, events);
    for (uint32_t i = 0; i < count; i++, ev += sizeof(PpuRasterEvent)) {
      uint16_t line, reg;
      memcpy(&line, ev, 2);
      memcpy(&reg, ev + 2, 2);
      if (line > kLastLineCode) return refuse_raster("event line");
      if (!code_allowed(reg, picture)) return refuse_raster("event register");
    }
  }
  return true;
}

int ppu_rasterStateLoad(SaveLoadInfo *sli) {
  uint8_t *blob = static_cast<uint8_t *>(calloc(1, kBlobSize));
  if (!blob) return 0;
  sli->copy(sli, blob, kBlobSize);
  // Checked before any global is changed, so a refused blob leaves the current log as it was.
  if (!ppu_rasterStateValid(blob, kBlobSize)) {
    free(blob);
    return 0;
  }
  memcpy(s_field, blob + kBlobSlot0, sizeof s_field);
  s_raster_cur = static_cast<int>(get32(blob + 8));
  s_raster_armed = static_cast<int>(get32(blob + 12));
  s_raster_have_completed = static_cast<int>(get32(blob + 16));
  s_raster_memory = static_cast<int>(get32(blob + 20));
  if (s_raster_memory)
    for (PpuRasterField &f : s_field) rebase_counters(&f, g_ppu);
  // The blob carries no replay position, so a load always leaves the replay stopped.
  s_raster_hdmaen_pending = 0;
  s_raster_next = 0;
  s_raster_rendering = 0;
  s_raster_render = 0;
  free(blob);
  return 1;
}

int ppu_rasterDebugDump(char *buffer, size_t size) {
  if (!buffer || size == 0) return 0;
  TextOut t{buffer, size, 0};
  text_put(&t, "{\"armed\":%d,\"have_completed\":%d,", s_raster_armed, s_raster_have_completed);
  // Too little room for two fields: the text ends after the opening part and is not complete JSON.
  if (t.len >= size || size - t.len < 264) return static_cast<int>(t.len < size ? t.len : size - 1);
  size_t half = (size - t.len) / 2;
  size_t n = raster_dump_field(buffer + t.len, half, "completed", &s_field[s_raster_cur ^ 1]);
  // A result that did not fit was cut to half - 1 characters, so writing continues there, over its
  // terminator.
  t.len += n < half ? n : half - 1;
  text_put(&t, ",");
  if (t.len < size) {
    n = raster_dump_field(buffer + t.len, size - t.len, "recording", &s_field[s_raster_cur]);
    t.len += n;
  }
  text_put(&t, "}");
  return static_cast<int>(t.len < size ? t.len : size - 1);
}

// ---------------------------------------------------------------------------
// Write log
// ---------------------------------------------------------------------------

static void wlog_append(uint16_t reg, uint8_t value) {
  PpuWriteLogEntry &e = s_wlog[s_wlog_head & (kWlogEntries - 1)];
  e.frame = snes_frame_counter;
  e.line = static_cast<int16_t>(s_wlog_line_frame == snes_frame_counter ? s_wlog_line : 0);
  e.reg = reg;
  e.value = value;
  e.src = g_ppu_wlog_src;
  s_wlog_head++;
}

void ppu_wlog_note_reg(uint16_t reg, uint8_t value) {
  if (s_guest_scope || g_ppu_wlog_src == 3) return;
  wlog_append(reg, value);
}

void ppu_wlog_position(uint32_t *frame, int *line) {
  if (frame) *frame = snes_frame_counter;
  if (line) *line = s_wlog_line_frame == snes_frame_counter ? s_wlog_line : 0;
}

int ppu_wlog_collect(uint32_t frame, PpuWriteLogEntry *out, int max, int *wrapped) {
  // At exactly 131,072 writes nothing has been overwritten yet, hence the strict comparison.
  bool ringWrapped = s_wlog_head > kWlogEntries;
  uint32_t first = ringWrapped ? s_wlog_head - kWlogEntries : 0;
  auto inWindow = [frame](const PpuWriteLogEntry &e, bool *previous) {
    *previous = e.frame == frame - 1 && e.line > 224;
    return (e.frame == frame && e.line <= 224) || *previous;
  };
  if (wrapped) {
    *wrapped = 0;
    if (ringWrapped) {
      const PpuWriteLogEntry &oldest = s_wlog[first & (kWlogEntries - 1)];
      bool previous;
      inWindow(oldest, &previous);
      // If the oldest surviving entry already lies in the window or later, earlier entries of the
      // window may be lost. The signed difference keeps the order right when the frame counter
      // wraps.
      if (static_cast<int32_t>(oldest.frame - frame) >= 0 || previous) *wrapped = 1;
    }
  }
  if (!out || max <= 0) return 0;
  int n = 0;
  for (uint32_t i = first; i != s_wlog_head && n < max; i++) {
    const PpuWriteLogEntry &e = s_wlog[i & (kWlogEntries - 1)];
    bool previous;
    if (!inWindow(e, &previous)) continue;
    out[n] = e;
    if (previous) {
      out[n].frame = frame;
      out[n].line = -1;
    }
    n++;
  }
  return n;
}

// ---------------------------------------------------------------------------
// Line jobs
// ---------------------------------------------------------------------------

// Where each sprite stood at the last refresh and whether it is moving; the
// margin placement hides still sprites that left the view.
static void refresh_sprite_history(Ppu *ppu) {
  for (int i = 0; i < 128; i++) {
    int x = PpuDecodeOamX(ppu, 2 * i);
    // The high table holds two bits per sprite, the upper one being the size. Sprite 5 uses byte
    // 1, bit 3.
    uint32_t size = (ppu->oamHighTable[i >> 2] >> ((i & 3) * 2 + 1)) & 1;
    // The key combines Y, tile, attributes and size but leaves out X, so a match means the same
    // sprite at the same height, and only sideways movement is measured.
    uint32_t key = (ppu->oam[2 * i] >> 8) | static_cast<uint32_t>(ppu->oam[2 * i + 1]) << 8 | size << 24;
    uint8_t bit = static_cast<uint8_t>(1 << (i & 7));
    if ((ppu->objKeyValid[i >> 3] & bit) && key == ppu->objHistoryKey[i]) {
      int moved = abs(x - ppu->objHistoryX[i]);
      // A step of 1 to 31 pixels sets the count to 4. Anything else, a larger jump included, lets
      // it run down by one per refresh, so a sprite counts as still after four refreshes without
      // such a step.
      if (moved >= 1 && moved <= 31)
        ppu->objMotion[i] = 4;
      else if (ppu->objMotion[i])
        ppu->objMotion[i]--;
    } else {
      ppu->objMotion[i] = 0;
      ppu->objKeyValid[i >> 3] |= bit;
    }
    ppu->objHistoryX[i] = static_cast<int16_t>(x);
    ppu->objHistoryKey[i] = key;
  }
}

void PpuRunLineJob(Ppu *ppu, int line, bool draw, bool stateJob) {
  if (stateJob) {
    // Writes made after this job belong to the following line.
    s_wlog_line = line + 1;
    s_wlog_line_frame = snes_frame_counter;
  }
  if (ppu->objHistoryLine < 0 || line < ppu->objHistoryLine || (line == 0 && ppu->objHistoryLine != 0))
    refresh_sprite_history(ppu);
  ppu->objHistoryLine = static_cast<int16_t>(line);
  if (stateJob && line == 0 && s_raster_memory && ppu == g_ppu)
    ppu_rasterRecord(kPpuRasterLine0, ppu_machine_vline(), 0);
  if (line >= 1) {
    if (line == 1) {
      // The marks are set while lines are drawn, so they are cleared before the first visible
      // line; otherwise the previous picture's 512-dot lines would still be flagged.
      memset(ppu->hiresLine, 0, sizeof ppu->hiresLine);
      ppu->hiresFrame = 0;
    }
    PpuDrawVisibleLine(ppu, line, draw, stateJob);
    return;
  }
  ppu_refresh_mosaic_table(ppu);
  ppu->interlaceField ^= 1;
  ppu->mosaicStartLine = 1;
  ppu->timeOver = ppu->rangeOver = 0;
}

void ppu_runLine(Ppu *ppu, int line) { PpuRunLineJob(ppu, line, true, true); }
void ppu_runLineState(Ppu *ppu, int line) { PpuRunLineJob(ppu, line, false, true); }
// Without the state job the write-log position stays put and no line-0 event is recorded.
void ppu_drawCapturedLine(Ppu *ppu, int line, bool draw) { PpuRunLineJob(ppu, line, draw, false); }

void ppu_drawInspectionLine(Ppu *ppu, int line, bool draw) {
  // The live Ppu is refused because even an undrawn job changes its sprite history and interlace
  // field.
  if (!ppu || ppu == g_ppu) return;
  s_detached_line_depth++;
  PpuRunLineJob(ppu, line, draw, false);
  s_detached_line_depth--;
}
