// Widescreen setters and margin placement.
//
//   view .............. extents, anchor, the extra-space override
//   HUD ............... split line, sprite bands and shift ranges
//   layers ............ masks and band tables with their validation
//   sprites, other .... OAM hints and full X, extra objects, overlays
//   placement ......... span split, margin gaps, the three merges
#include "ppu/ppu_widescreen.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// A range passes only if it is non-empty and both ends fit a byte, so 0 to 255 is accepted and 0
// to 256 is refused.
inline bool byte_range(int a, int b) { return a >= 0 && b <= 255 && a < b; }
inline bool fits16(int v) { return v >= -32768 && v <= 32767; }
inline uint8_t clamp_byte(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// Resets the three layer masks, the window expansion byte and, in one sweep, the memory from
// clampBandStart through viewportInsetRight. The sweep relies on the field order in Ppu: a field
// declared between those two is zeroed as well, and one moved outside them no longer is. The
// static_assert below checks only the order of the end points.
void clear_bands(Ppu *ppu) {
  ppu->layerClamp = ppu->layerMirror = ppu->layerRepeat = 0;
  uint8_t *from = ppu->clampBandStart;
  uint8_t *to = ppu->viewportInsetRight + sizeof ppu->viewportInsetRight;
  memset(from, 0, static_cast<size_t>(to - from));
  ppu->windowExpansion = 0;
}
static_assert(offsetof(Ppu, viewportInsetRight) > offsetof(Ppu, clampBandStart) &&
              offsetof(Ppu, windowExpansion) > offsetof(Ppu, viewportInsetRight));

// Changing the capacity starts the view afresh: the anchor, the full-X switch and the band tables
// are dropped, so callers must set those after this call. With centred, the surface still reserves
// the margins but both extents stay 0 until derive_sides gives them a size.
void set_extra(Ppu *ppu, uint16_t extra, bool centred) {
  extra = std::min<uint16_t>(extra, kPpuMaxExtraSpace);
  ppu->extraSpace = ppu->surfaceLeft = ppu->surfaceRight = extra;
  ppu->extraLeft = ppu->extraRight = centred ? 0 : extra;
  ppu->viewAnchor = 0;
  ppu->objFullXOn = 0;
  clear_bands(ppu);
}

// The extents from the requested margins: without the anchor each side is
// capped by the capacity and the picture sits in the middle of the surface;
// with it the sides share twice the capacity and the surface follows them.
void derive_sides(Ppu *ppu, int left, int right, int param) {
  const int e = ppu->extraSpace;
  left = std::max(left, 0);
  right = std::max(right, 0);
  if (!ppu->viewAnchor) {
    ppu->extraLeft = static_cast<uint16_t>(std::min(left, e));
    ppu->extraRight = static_cast<uint16_t>(std::min(right, e));
    ppu->surfaceLeft = ppu->surfaceRight = static_cast<uint16_t>(e);
  } else {
    const int m = kPpuMaxMargin;
    // The left side is served first and the right side gets what remains of twice the capacity.
    // With e = 100 and m at least 150, requests of 150 and 80 give l = 150 and r = 50.
    int l = std::min({left, 2 * e, m});
    int r = std::min({right, 2 * e, m, 2 * e - l});
    // Unused capacity is halved between the two surface margins. With e = 100, l = 60, r = 40 and
    // m at least 110, s is 60 + 50 = 110 and the right margin is 90. The clamp keeps both margins
    // within m, and its bounds are in order only while e is no larger than m.
    int s = std::clamp(l + (2 * e - l - r) / 2, 2 * e - m, m);
    ppu->extraLeft = static_cast<uint16_t>(l);
    ppu->extraRight = static_cast<uint16_t>(r);
    ppu->surfaceLeft = static_cast<uint16_t>(s);
    ppu->surfaceRight = static_cast<uint16_t>(2 * e - s);
  }
  ppu->sideParam = static_cast<uint8_t>(std::clamp(param, 0, 16));
}

// An unknown layer is ignored and leaves the tables alone, while a bad range for a known layer
// stores 0, 0. Callers can therefore switch a band off by passing an empty range.
void set_line_band(uint8_t *start, uint8_t *end, int layer, int a, int b) {
  if (layer < 0 || layer > 3) return;
  bool ok = byte_range(a, b);
  start[layer] = ok ? static_cast<uint8_t>(a) : 0;
  end[layer] = ok ? static_cast<uint8_t>(b) : 0;
}

// Keeps first + count within the 128 sprites: f = 120 with c = 20 is stored as 120 and 8. A bad
// first index or a count of zero or less clears the range instead of being trimmed.
void set_shift_range(uint8_t *first, uint8_t *count, int f, int c) {
  if (f < 0 || f > 127 || c <= 0) {
    *first = *count = 0;
    return;
  }
  *first = static_cast<uint8_t>(f);
  *count = static_cast<uint8_t>(std::min(c, 128 - f));
}

// Stores a world band's ranges, or zeros; returns whether it was valid.
bool set_world_range(Ppu *ppu, int i, int lineStart, int lineEnd, int worldStart, int worldEnd) {
  // The four values are accepted or zeroed together, so a half-valid band never remains. The index
  // is not checked here; the slot setters check slot and entry before they compute it.
  bool ok = byte_range(lineStart, lineEnd) && fits16(worldStart) && fits16(worldEnd) &&
            worldStart < worldEnd;
  ppu->worldBandLineStart[i] = ok ? static_cast<uint8_t>(lineStart) : 0;
  ppu->worldBandLineEnd[i] = ok ? static_cast<uint8_t>(lineEnd) : 0;
  ppu->worldBandStart[i] = ok ? static_cast<int16_t>(worldStart) : 0;
  ppu->worldBandEnd[i] = ok ? static_cast<int16_t>(worldEnd) : 0;
  return ok;
}

// Each slot has one flag word with a bit per entry. The mirror and repeat setters clear the bit
// and the clip setter sets it, so an entry reused for another purpose does not keep its old clip
// flag.
void set_clip_bit(Ppu *ppu, int slot, int entry, bool on) {
  if (on)
    ppu->worldBandClip[slot] |= 1 << entry;
  else
    ppu->worldBandClip[slot] &= ~(1 << entry);
}

// Accepts one to eight segments. Source ranges must lie within 0 to 256 but may overlap or come in
// any order; target ranges must ascend without overlapping and may extend into the margins.
bool elastic_valid(const PpuElasticSegment *s, int count, int lineStart, int lineEnd) {
  if (!s || count < 1 || count > 8 || !byte_range(lineStart, lineEnd)) return false;
  for (int i = 0; i < count; i++) {
    if (s[i].sourceStart >= s[i].sourceEnd || s[i].sourceStart < 0 || s[i].sourceEnd > 256 ||
        s[i].targetStart >= s[i].targetEnd)
      return false;
    // Touching targets are fine: a segment may start at 100 when the one before it ends at 100.
    // Gaps between targets are accepted too.
    if (i > 0 && s[i].targetStart < s[i - 1].targetEnd) return false;
  }
  return true;
}

// Column x lives at index x + kPpuLineOrigin, so negative columns address the left margin and the
// lowest valid x is -kPpuLineOrigin.
inline bool in_buffer(int x) { return x >= -kPpuLineOrigin && x < kPpuLineWidth - kPpuLineOrigin; }

// Merges one column by keeping the larger word; on a tie dst stays as it is. What is already in
// dst therefore takes part in the result. Neither index is checked, so callers must keep both
// columns inside the buffer.
inline void take(uint16_t *dst, const uint16_t *src, int x, int from) {
  uint16_t w = src[from + kPpuLineOrigin];
  uint16_t &d = dst[x + kPpuLineOrigin];
  if (w > d) d = w;
}

// The C++ remainder takes the sign of the dividend; this brings it into 0 to m - 1, so -3 modulo 8
// gives 5. The divisor m must be positive.
inline int mod_pos(int a, int m) { return ((a % m) + m) % m; }

}  // namespace

// ---------------------------------------------------------------------------
// View
// ---------------------------------------------------------------------------

void PpuSetExtraSpace(Ppu *ppu, uint16_t extra) {
  if (ppu) set_extra(ppu, extra, false);
}

void PpuSetExtraSpaceCentered(Ppu *ppu, uint16_t extra) {
  if (ppu) set_extra(ppu, extra, true);
}

// Changes only the extents, the surface split and the clamped parameter. The bands and the
// capacity stay, so set the capacity first, because it limits both sides.
void PpuSetExtraSideSpace(Ppu *ppu, int left, int right, int param) {
  if (ppu) derive_sides(ppu, left, right, param);
}

// The sides are derived again from the current extents, not from the margins first requested. If
// 150 was already capped to 100 without the anchor, turning the anchor on leaves 100. Set the
// anchor first and the side space afterwards to get the wider side.
void PpuSetWidescreenViewAnchor(Ppu *ppu, bool anchor) {
  if (!ppu) return;
  ppu->viewAnchor = anchor ? 1 : 0;
  derive_sides(ppu, ppu->extraLeft, ppu->extraRight, ppu->sideParam);
}

// The environment is read on the first call only and the result is kept. Inside the function -2
// means not read yet; callers see -1 for no override, or a value from 0 to kPpuMaxExtraSpace.
int PpuWsExtraOverride() {
  static int value = -2;
  if (value == -2) {
    const char *v = getenv("DIDEDIRORO_WS_EXTRA");
    value = -1;
    if (v && *v) {
      char *end;
      long n = strtol(v, &end, 10);
      // The end != v test rejects text without a leading number, while trailing text is tolerated:
      // "40px" yields 40. Zero is a real override, distinct from -1.
      if (end != v && n >= 0) value = static_cast<int>(std::min<long>(n, kPpuMaxExtraSpace));
    }
  }
  return value;
}

// ---------------------------------------------------------------------------
// HUD
// ---------------------------------------------------------------------------

void PpuSetWidescreenHudSplit(Ppu *ppu, int split, int bandStart, int bandEnd) {
  if (!ppu) return;
  bool band = bandStart > 0 && bandStart < bandEnd;
  // Only seven bits are kept because bit 7 of hudSplit holds the always-visible flag. An unusable
  // band forces the line to 0, although its clamped X limits are still stored below.
  uint8_t line = band ? static_cast<uint8_t>(split & 0x7F) : 0;
  ppu->hudObjLine = line;
  ppu->hudObjXStart = clamp_byte(bandStart);
  ppu->hudObjXEnd = clamp_byte(bandEnd);
  ppu->hudSplit = static_cast<uint8_t>((ppu->hudSplit & 0x80) | line);
}

// Touches bit 7 alone, so it can be called before or after PpuSetWidescreenHudSplit without losing
// the split line.
void PpuSetWidescreenHudAlwaysVisible(Ppu *ppu, bool on) {
  if (ppu) ppu->hudSplit = static_cast<uint8_t>((ppu->hudSplit & 0x7F) | (on ? 0x80 : 0));
}

// Writes the same three band fields as PpuSetWidescreenHudSplit, so the later call wins. It leaves
// hudSplit alone and accepts lines up to 255 rather than 127.
void PpuSetWsHudOamBand(Ppu *ppu, int line, int xStart, int xEnd) {
  if (!ppu) return;
  ppu->hudObjLine = xStart > 0 && xStart < xEnd ? clamp_byte(line) : 0;
  ppu->hudObjXStart = clamp_byte(xStart);
  ppu->hudObjXEnd = clamp_byte(xEnd);
}

// Overwrites the first shift range with one that starts at sprite 0; the second range is not
// affected.
void PpuSetWsHudOamShift(Ppu *ppu, int count) {
  if (!ppu) return;
  ppu->hudObjShiftFirst = 0;
  ppu->hudObjShiftCount = static_cast<uint8_t>(std::clamp(count, 0, 128));
}

void PpuSetWsHudOamShiftRange(Ppu *ppu, int first, int count) {
  if (ppu) set_shift_range(&ppu->hudObjShiftFirst, &ppu->hudObjShiftCount, first, count);
}

void PpuSetWsHudOamShiftRange2(Ppu *ppu, int first, int count) {
  if (ppu) set_shift_range(&ppu->hudObjShiftFirst2, &ppu->hudObjShiftCount2, first, count);
}

void PpuSetWidescreenBg3Widen(Ppu *ppu, int line) {
  if (ppu) ppu->bg3Widen = clamp_byte(line);
}

void PpuSetWidescreenLayerMask(Ppu *ppu, int mask) {
  if (ppu) ppu->wsLayerMask = mask & 15;
}

// The selection is stored as layer + 1 so that 0 can mean no capture; a layer other than 0 or 1
// turns it off.
void PpuSetMode2LayerCapture(Ppu *ppu, int layer) {
  if (ppu) ppu->layerCaptureSel = layer == 0 || layer == 1 ? static_cast<uint8_t>(layer + 1) : 0;
}

// Returns null while no layer is selected, so callers must test the result. The pointer refers to
// storage inside the Ppu and must not be freed or outlive it.
const uint8_t *PpuGetMode2LayerCapture(const Ppu *ppu) {
  return ppu && ppu->layerCaptureSel ? &ppu->layerCapturePixels[0][0] : nullptr;
}

const uint8_t *PpuGetMode2Bg1Palette(const Ppu *ppu) {
  return ppu ? &ppu->layerCapturePalettes[0][0] : nullptr;
}

// ---------------------------------------------------------------------------
// Layers
// ---------------------------------------------------------------------------

void PpuSetWidescreenLayerClamp(Ppu *ppu, int mask) {
  if (ppu) ppu->layerClamp = mask & 15;
}
void PpuSetWidescreenLayerMirror(Ppu *ppu, int mask) {
  if (ppu) ppu->layerMirror = mask & 15;
}
void PpuSetWidescreenLayerRepeat(Ppu *ppu, int mask) {
  if (ppu) ppu->layerRepeat = mask & 15;
}

void PpuSetWidescreenLayerClampBand(Ppu *ppu, int layer, int start, int end) {
  if (ppu) set_line_band(ppu->clampBandStart, ppu->clampBandEnd, layer, start, end);
}
void PpuSetWidescreenLayerRepeatBand(Ppu *ppu, int layer, int start, int end) {
  if (ppu) set_line_band(ppu->repeatBandStart, ppu->repeatBandEnd, layer, start, end);
}
void PpuSetWidescreenLayerStretchBand(Ppu *ppu, int layer, int start, int end) {
  if (ppu) set_line_band(ppu->stretchBandStart, ppu->stretchBandEnd, layer, start, end);
}

void PpuSetWidescreenLayerAnchorBandSlot(Ppu *ppu, int slot, int layer, int lineStart,
                                         int lineEnd, int xStart, int xEnd) {
  if (!ppu || slot < 0 || slot > 1 || layer < 0 || layer > 3) return;
  // Two slots of four layers share one flat table: slot 1, layer 2 is index 6.
  int i = slot * 4 + layer;
  // Unlike the line range, the X range may not start at 0. If either range fails, all four values
  // are zeroed.
  bool ok = byte_range(lineStart, lineEnd) && xStart > 0 && byte_range(xStart, xEnd);
  ppu->anchorBandLineStart[i] = ok ? static_cast<uint8_t>(lineStart) : 0;
  ppu->anchorBandLineEnd[i] = ok ? static_cast<uint8_t>(lineEnd) : 0;
  ppu->anchorBandXStart[i] = ok ? static_cast<uint8_t>(xStart) : 0;
  ppu->anchorBandXEnd[i] = ok ? static_cast<uint8_t>(xEnd) : 0;
}
void PpuSetWidescreenLayerAnchorBand(Ppu *ppu, int layer, int lineStart, int lineEnd, int xStart,
                                     int xEnd) {
  PpuSetWidescreenLayerAnchorBandSlot(ppu, 0, layer, lineStart, lineEnd, xStart, xEnd);
}

// The amounts are stored as 0 to 255, with negatives becoming 0. PpuApplyMarginGap subtracts the
// left one and adds the right one to the span values in the margins.
void PpuSetWidescreenLayerMarginGap(Ppu *ppu, int layer, int left, int right) {
  if (!ppu || layer < 0 || layer > 3) return;
  ppu->marginGapLeft[layer] = clamp_byte(left);
  ppu->marginGapRight[layer] = clamp_byte(right);
}

void PpuSetWidescreenLayerViewportInset(Ppu *ppu, int layer, int left, int right) {
  if (!ppu || layer < 0 || layer > 3) return;
  ppu->viewportInsetLeft[layer] = clamp_byte(left);
  ppu->viewportInsetRight[layer] = clamp_byte(right);
}

void PpuSetWidescreenWindowExpansion(Ppu *ppu, int layers, int windows) {
  // Six layer bits sit below two window bits: layers 0x05 with windows 2 gives 0x85.
  if (ppu) ppu->windowExpansion = static_cast<uint8_t>((layers & 0x3F) | (windows & 3) << 6);
}

void PpuSetWidescreenLayerWorldMirrorBandSlot(Ppu *ppu, int slot, int entry, int lineStart,
                                              int lineEnd, int worldStart, int worldEnd) {
  if (!ppu || slot < 0 || slot > 1 || entry < 0 || entry > 3) return;
  // The stride is five although this setter takes entries 0 to 3, because the clip setter also
  // uses entry 4. Slot 1 thus begins at index 5.
  int i = slot * 5 + entry;
  set_world_range(ppu, i, lineStart, lineEnd, worldStart, worldEnd);
  set_clip_bit(ppu, slot, entry, false);
  // Period and clip mode are zeroed along with the clip bit, so an entry that earlier held a
  // repeat or clip band becomes a plain mirror band.
  ppu->worldBandPeriod[i] = 0;
  ppu->worldBandClipMode[i] = 0;
}
void PpuSetWidescreenLayerWorldMirrorBand(Ppu *ppu, int entry, int lineStart, int lineEnd,
                                          int worldStart, int worldEnd) {
  PpuSetWidescreenLayerWorldMirrorBandSlot(ppu, 0, entry, lineStart, lineEnd, worldStart,
                                           worldEnd);
}

void PpuSetWidescreenLayerWorldClipBandSlot(Ppu *ppu, int slot, int entry, int lineStart,
                                            int lineEnd, int mode, int worldStart, int worldEnd) {
  if (!ppu || slot < 0 || slot > 1 || entry < 0 || entry > 4 || mode < 0 || mode > 3) return;
  int i = slot * 5 + entry;
  bool ok = set_world_range(ppu, i, lineStart, lineEnd, worldStart, worldEnd);
  // The clip bit follows the result of the range check, so a refused range leaves neither a flag
  // nor a mode behind.
  set_clip_bit(ppu, slot, entry, ok);
  ppu->worldBandPeriod[i] = 0;
  // Stored as mode + 1, which keeps mode 0 distinct from an entry with no clip.
  ppu->worldBandClipMode[i] = ok ? static_cast<uint8_t>(mode + 1) : 0;
}
void PpuSetWidescreenLayerWorldClipBand(Ppu *ppu, int entry, int lineStart, int lineEnd, int mode,
                                        int worldStart, int worldEnd) {
  PpuSetWidescreenLayerWorldClipBandSlot(ppu, 0, entry, lineStart, lineEnd, mode, worldStart,
                                         worldEnd);
}

void PpuSetWidescreenLayerWorldRepeatBandSlot(Ppu *ppu, int slot, int entry, int lineStart,
                                              int lineEnd, int worldStart, int worldEnd,
                                              int period) {
  if (!ppu || slot < 0 || slot > 1 || entry < 0 || entry > 3) return;
  int i = slot * 5 + entry;
  bool ok = period > 0 && set_world_range(ppu, i, lineStart, lineEnd, worldStart, worldEnd);
  // With a period of zero or less the && stops before set_world_range runs, so the entry's old
  // range would survive without this explicit clear.
  if (!ok) set_world_range(ppu, i, 0, 0, 0, 0);
  set_clip_bit(ppu, slot, entry, false);
  ppu->worldBandClipMode[i] = 0;
  // The period is capped at the band width: a band from 100 to 150 with period 80 stores 50. With
  // a longer period, PpuMergeWorldBoundedBackground would take columns from beyond the band's far
  // edge.
  ppu->worldBandPeriod[i] = ok ? static_cast<int16_t>(std::min(period, worldEnd - worldStart)) : 0;
}
void PpuSetWidescreenLayerWorldRepeatBand(Ppu *ppu, int entry, int lineStart, int lineEnd,
                                          int worldStart, int worldEnd, int period) {
  PpuSetWidescreenLayerWorldRepeatBandSlot(ppu, 0, entry, lineStart, lineEnd, worldStart,
                                           worldEnd, period);
}

void PpuSetWidescreenLayerElasticBandSlot(Ppu *ppu, int slot, int layer, int lineStart,
                                          int lineEnd, const PpuElasticSegment *segments,
                                          int count) {
  if (!ppu || slot < 0 || slot > 5 || layer < 0 || layer > 3) return;
  int i = slot * 4 + layer;
  // Wiping first means that neither a refused request nor a shorter list leaves old segments
  // behind. It also means segments must not point into this same table entry.
  memset(ppu->elasticBandSegments[i], 0, sizeof ppu->elasticBandSegments[i]);
  if (!elastic_valid(segments, count, lineStart, lineEnd)) {
    ppu->elasticBandLineStart[i] = ppu->elasticBandLineEnd[i] = ppu->elasticBandCount[i] = 0;
    return;
  }
  ppu->elasticBandLineStart[i] = static_cast<uint8_t>(lineStart);
  ppu->elasticBandLineEnd[i] = static_cast<uint8_t>(lineEnd);
  ppu->elasticBandCount[i] = static_cast<uint8_t>(count);
  // The segments are copied, so the caller's array may be temporary, as it is in
  // PpuSetWidescreenLayerElasticSplitBandSlot.
  memcpy(ppu->elasticBandSegments[i], segments, count * sizeof *segments);
}
void PpuSetWidescreenLayerElasticBand(Ppu *ppu, int layer, int lineStart, int lineEnd,
                                      const PpuElasticSegment *segments, int count) {
  PpuSetWidescreenLayerElasticBandSlot(ppu, 0, layer, lineStart, lineEnd, segments, count);
}

// Builds a map that stretches the gap range over the left margin and the keep range over the right
// one, moving the outer parts along unstretched. The current extents are baked into the targets,
// so call it again whenever the extents change.
bool PpuSetWidescreenLayerElasticSplitBandSlot(Ppu *ppu, int slot, int layer, int lineStart,
                                               int lineEnd, int gapStart, int gapEnd,
                                               int keepStart, int keepEnd) {
  if (!ppu || slot < 0 || slot > 5 || layer < 0 || layer > 3) return false;
  const int l = ppu->extraLeft, r = ppu->extraRight;
  bool gap = gapStart < gapEnd, keep = keepStart < keepEnd;
  PpuElasticSegment s[5];
  int n = 0;
  auto add = [&](int ss, int se, int ts, int te) {
    s[n++] = {static_cast<int16_t>(ss), static_cast<int16_t>(se), static_cast<int16_t>(ts),
              static_cast<int16_t>(te)};
  };
  // With neither range given, the picture maps to itself and the margins get no target.
  if (!gap && !keep) {
    add(0, 256, 0, 256);
  } else if (gap && keep && keepStart >= gapEnd && keepEnd <= 256) {
    // With l = r = 40, a gap of 64 to 96 and a keep range of 160 to 192, the targets are -40 to
    // 24, 24 to 96, 96 to 160, 160 to 232 and 232 to 296. The tests around the calls drop empty
    // pieces, which elastic_valid would refuse.
    if (gapStart != 0) add(0, gapStart, -l, gapStart - l);
    add(gapStart, gapEnd, gapStart - l, gapEnd);
    if (gapEnd < keepStart) add(gapEnd, keepStart, gapEnd, keepStart);
    add(keepStart, keepEnd, keepStart, keepEnd + r);
    if (keepEnd != 256) add(keepEnd, 256, keepEnd + r, 256 + r);
  }
  // An unbuildable request clears the band and reports failure.
  PpuSetWidescreenLayerElasticBandSlot(ppu, slot, layer, lineStart, lineEnd, s, n);
  // The stored count is 0 after a refusal, so comparing it with n also catches a bad line range or
  // a negative gapStart that only the validation finds.
  return n > 0 && ppu->elasticBandCount[slot * 4 + layer] == n;
}

// ---------------------------------------------------------------------------
// Sprites and other settings
// ---------------------------------------------------------------------------

void PpuWsSetOamLeftHints(Ppu *ppu, const uint8_t bits[16]) {
  if (!ppu) return;
  if (bits)
    memcpy(ppu->objLeftHints, bits, sizeof ppu->objLeftHints);
  else
    memset(ppu->objLeftHints, 0, sizeof ppu->objLeftHints);
  // A null table is the way to switch the hints off; a table of zeros still leaves them on.
  ppu->objLeftHintsOn = bits ? 1 : 0;
}

void PpuWsSetOamRightHints(Ppu *ppu, const uint8_t bits[16]) {
  if (!ppu) return;
  if (bits)
    memcpy(ppu->objRightHints, bits, sizeof ppu->objRightHints);
  else
    memset(ppu->objRightHints, 0, sizeof ppu->objRightHints);
  ppu->objRightHintsOn = bits ? 1 : 0;
}

void PpuWsEnableOamFullX(Ppu *ppu, bool on) {
  // Stored positions and their valid bits are left untouched, so positions may be set before or
  // after switching this on.
  if (ppu) ppu->objFullXOn = on ? 1 : 0;
}

void PpuWsSetOamFullX(Ppu *ppu, int sprite, int x) {
  if (!ppu || sprite < 0 || sprite > 127) return;
  ppu->objFullX[sprite] = static_cast<int16_t>(x);
  // One valid bit per sprite, eight to a byte: sprite 13 is bit 5 of byte 1.
  ppu->objFullXValid[sprite >> 3] |= 1 << (sprite & 7);
}

void PpuSetExtraObjects(Ppu *ppu, const void *records, uint64_t count) {
  if (!ppu) return;
  // Only the pointer is kept, so the records must stay alive until they are replaced or cleared
  // with null.
  ppu->extraObjects = records;
  ppu->extraObjectCount = records ? count : 0;
}

void PpuSetWidescreenLineEnhancer(Ppu *ppu, PpuLineEnhancerFn *fn, void *userData) {
  if (!ppu) return;
  ppu->lineEnhancer = fn;
  ppu->lineEnhancerUser = fn ? userData : nullptr;
}

void PpuClearOverlayCaptures(Ppu *ppu) {
  if (ppu) memset(ppu->overlayCapture, 0, sizeof ppu->overlayCapture);
}

void PpuClearOverlayBindings(Ppu *ppu) {
  if (!ppu) return;
  PpuClearOverlayCaptures(ppu);
  memset(ppu->overlayPixels, 0, sizeof ppu->overlayPixels);
  memset(ppu->overlayPitch, 0, sizeof ppu->overlayPitch);
}

int PpuBindOverlaySurface(Ppu *ppu, int index, uint32_t *pixels, uint32_t pitch) {
  if (!ppu || index < 0 || index > 4) return 0;
  // Null pixels unbind the surface, drop its capture rectangle and count as success, whatever the
  // pitch.
  if (!pixels) {
    ppu->overlayPixels[index] = nullptr;
    ppu->overlayPitch[index] = 0;
    ppu->overlayCapture[index] = {};
    return 1;
  }
  // A refused pitch returns before anything is written, so the earlier binding stays in force. The
  // pixel buffer remains the caller's and must outlive the binding.
  if (pitch < 1024 || pitch > 5379 || pitch % 4 != 0) return 0;
  ppu->overlayPixels[index] = pixels;
  ppu->overlayPitch[index] = pitch;
  return 1;
}

int PpuSetOverlayCapture(Ppu *ppu, int index, int x, int y, int w, int h, int flags) {
  if (!ppu || index < 0 || index > 4 || w <= 0 || h <= 0) return 0;
  int x0 = std::max(x, -kPpuMaxMargin), x1 = std::min<long>(static_cast<long>(x) + w, 800);
  int y0 = std::max(y, 0), y1 = std::min<long>(static_cast<long>(y) + h, 240);
  // A rectangle that is clipped away entirely is refused and the previous capture stays. A partly
  // visible one is trimmed: y = -8 with h = 20 becomes 0 to 12.
  if (x0 >= x1 || y0 >= y1) return 0;
  PpuOverlayRect &r = ppu->overlayCapture[index];
  // The whole record is replaced, including any sprite range set for index 4, so
  // PpuSetOverlayOamRange has to be called after this.
  r = {static_cast<int16_t>(x0), static_cast<int16_t>(x1), static_cast<int16_t>(y0),
       static_cast<int16_t>(y1), static_cast<uint8_t>(flags & 1), 0,
       static_cast<uint8_t>(index == 4 ? 128 : 0), 0};
  return 1;
}

int PpuSetOverlayOamRange(Ppu *ppu, int first, int count) {
  // A range past sprite 127 is refused here rather than trimmed as in set_shift_range: from 120,
  // the largest count is 8.
  if (!ppu || first < 0 || first > 127 || count <= 0 || count > 128 - first) return 0;
  PpuOverlayRect &r = ppu->overlayCapture[4];
  // Sprite ranges apply to index 4 only and need a non-empty capture rectangle there first.
  if (r.x0 >= r.x1 || r.y0 >= r.y1) return 0;
  r.firstOam = static_cast<uint8_t>(first);
  r.oamCount = static_cast<uint8_t>(count);
  return 1;
}

// ---------------------------------------------------------------------------
// Margin placement
// ---------------------------------------------------------------------------

void PpuWindowsSplit(PpuWindows *windows, int16_t *values, int x) {
  // Splitting adds a span, so a list that already has seven is left as it is. Callers get no
  // signal and must cope with an unsplit span.
  if (!windows || !values || windows->nr >= 7) return;
  int n = windows->nr;
  for (int i = 0; i < n; i++) {
    // Only an x strictly inside a span splits it; on an existing edge or outside the list nothing
    // changes, so repeating a split is harmless.
    if (x <= windows->edges[i] || x >= windows->edges[i + 1]) continue;
    // Both shifts run from the top down so that each entry is moved before it is overwritten.
    for (int j = n + 1; j > i + 1; j--) windows->edges[j] = windows->edges[j - 1];
    windows->edges[i + 1] = static_cast<int16_t>(x);
    for (int j = n; j > i + 1; j--) values[j] = values[j - 1];
    values[i + 1] = values[i];
    // Span i + 1 takes span i's mask bit; later bits move up by one.
    uint8_t low = windows->bits & ((1u << (i + 1)) - 1);
    // For bits 101 and a split of span 0, low is 001 and high is 1010, giving 1011: both halves
    // keep the bit and the old span 2 becomes span 3.
    uint8_t high = static_cast<uint8_t>((windows->bits >> i) << (i + 1));
    windows->bits = low | high;
    windows->nr = static_cast<uint8_t>(n + 1);
    return;
  }
}

void PpuApplyMarginGap(const Ppu *ppu, int layer, PpuWindows *windows, int16_t *values) {
  if (!ppu || !windows || !values || layer < 0 || layer > 3) return;
  int gl = ppu->marginGapLeft[layer], gr = ppu->marginGapRight[layer];
  if ((gl == 0 && gr == 0) || (ppu->extraLeft == 0 && ppu->extraRight == 0)) return;
  // After these cuts a span lies wholly in one margin or in the picture. A single span from -40 to
  // 296 with value 5 and gaps 8 and 16 becomes -3, 5 and 21. If the list was too full to split, a
  // span still crossing a boundary keeps its value.
  PpuWindowsSplit(windows, values, 0);
  PpuWindowsSplit(windows, values, 256);
  for (int i = 0; i < windows->nr; i++) {
    if (windows->edges[i + 1] <= 0) values[i] = static_cast<int16_t>(values[i] - gl);
    else if (windows->edges[i] >= 256) values[i] = static_cast<int16_t>(values[i] + gr);
  }
}

void PpuMergePaddedBackground(const Ppu *ppu, uint16_t *dst, const uint16_t *src, bool repeat,
                              bool useSurface) {
  if (!ppu || !dst || !src) return;
  // The surface margins can be wider than the visible extents, so useSurface also pads columns
  // outside the view.
  int l = std::min<int>(useSurface ? ppu->surfaceLeft : ppu->extraLeft, kPpuMaxMargin);
  int r = std::min<int>(useSurface ? ppu->surfaceRight : ppu->extraRight,
                        kPpuLineWidth - kPpuLineOrigin - 256);
  for (int x = 0; x < 256; x++) take(dst, src, x, x);
  for (int k = 1; k <= l; k++) {
    // Repeating fills column -1 from 255; mirroring fills it from 1, so the edge column is not
    // doubled. On the right, column 256 comes from 0 or from 254.
    int from = repeat ? 256 - k : k;
    if (in_buffer(from)) take(dst, src, -k, from);
  }
  for (int k = 1; k <= r; k++) {
    int from = repeat ? k - 1 : 255 - k;
    if (in_buffer(from)) take(dst, src, 255 + k, from);
  }
}

void PpuMergeWorldBoundedBackground(const Ppu *ppu, uint16_t *dst, const uint16_t *src,
                                    int worldStart, int worldEnd, int origin, bool clip,
                                    int period) {
  if (!ppu || !dst || !src) return;
  const int first = -ppu->extraLeft, last = 255 + ppu->extraRight;
  // World bounds become screen columns: with origin 1000, a band from 900 to 1300 runs from -100
  // up to, but not including, 300.
  const int s = worldStart - origin, e = worldEnd - origin;
  auto drawn = [&](int x) { return x >= first && x <= last && in_buffer(x); };
  for (int x = first; x <= last; x++) {
    if (!in_buffer(x)) continue;
    // Clip and repeat copy picture columns straight through even outside the band; only the mirror
    // case below replaces them.
    const bool view = x >= 0 && x <= 255;
    const bool inside = x >= s && x < e;
    int from = x;
    if (clip) {
      if (!view && !inside) continue;
    } else if (period > 0) {
      // Works back from the band's left edge in whole periods. With s = -8 and period 4, columns
      // -9, -10 and -13 read -5, -6 and -5.
      if (!view && x < s) from = s + period - 1 - mod_pos(s - x - 1, period);
      else if (!view && x >= e) from = e + mod_pos(x - e, period) - period;
    } else if (!inside) {
      // The reflection doubles the edge column: with s = -8, column -9 reads -8 and -10 reads -7.
      // It is done once only, so a column farther out than the band is wide leaves dst unchanged.
      from = x < s ? 2 * s - 1 - x : 2 * e - 1 - x;
      if (from < s || from >= e) continue;
    }
    // The source must lie within the visible extents as well as the buffer; otherwise dst keeps
    // its word.
    if (drawn(from)) take(dst, src, x, from);
  }
}

void PpuMergeElasticBackground(const Ppu *ppu, uint16_t *dst, const uint16_t *src,
                               const PpuElasticSegment *segments, int count) {
  if (!ppu || !dst || !src || !segments) return;
  for (int i = 0; i < count; i++) {
    const PpuElasticSegment &g = segments[i];
    // Empty segments are skipped, which also keeps the division by span below from dividing by
    // zero.
    if (g.sourceStart >= g.sourceEnd || g.targetStart >= g.targetEnd) continue;
    int x0 = std::max<int>(g.targetStart, -ppu->extraLeft);
    int x1 = std::min<int>(g.targetEnd, 256 + ppu->extraRight);
    int span = g.targetEnd - g.targetStart, width = g.sourceEnd - g.sourceStart;
    for (int x = x0; x < x1; x++) {
      if (!in_buffer(x)) continue;
      // Samples at the middle of each target column. Stretching source 64 to 96 over target 24 to
      // 96, columns 24, 60 and 95 read 64, 80 and 95, so the source end is never passed.
      int from = g.sourceStart + ((2 * (x - g.targetStart) + 1) * width) / (2 * span);
      if (from >= 0 && from <= 255) take(dst, src, x, from);
    }
  }
}
