// Mode 7 line capture: after a visible line is composed, its state is copied
// into a line record of the HD frame being built.  Lines that the GPU path
// cannot redraw (other modes, interlace, pseudo hi-res, mosaic, overlays, an
// enhancer) keep only their native row.
#include <algorithm>
#include <cstring>

#include "ppu/hd_jobs.h"
#include "ppu/ppu_local.h"

namespace {


bool overlay_covers(const Ppu *ppu, int line, int overlaySet) {
  for (int i = 0; i < 5; i++) {
    if (overlaySet && (i == 1 || i == 4)) continue;
    const PpuOverlayRect &r = ppu->overlayCapture[i];
    if (!ppu->overlayPixels[i] || !ppu->overlayPitch[i] || r.x0 >= r.x1 || r.y0 >= r.y1) continue;
    if (line - 1 >= r.y0 && line - 1 < r.y1) return true;
  }
  return false;
}

bool native_only(const Ppu *ppu, int line, int overlaySet) {
  const PpuRegs &r = ppu->regs;
  // The high nibble is the block size minus one, so enable bits with a zero nibble change nothing.
  // BG2's enable bit matters only with EXTBG, which is what makes BG2 visible in Mode 7.
  bool mosaic = (r.mosaic >> 4) != 0;
  return (r.bgmode & 7) != 7 || (r.inidisp & 0x80) || (r.setini & 0x09) ||
         (mosaic && ((r.mosaic & 1) || ((r.mosaic & 2) && (r.setini & 0x40)))) ||
         ppu->lineEnhancer || (ppu->hudSplit & 0x80) || overlay_covers(ppu, line, overlaySet);
}

// Sets `bit` over the spans of `win` whose mask bit equals `masked`.
void mark_spans(uint8_t *flags, const PpuWindows &win, bool masked, uint8_t bit) {
  for (int i = 0; i < win.nr; i++) {
    if (((win.bits >> i) & 1) != masked) continue;
    // Edges are view columns and go negative in the left margin; the origin turns them into buffer
    // indices, and the clamp keeps writes inside flags.
    int x0 = std::max(win.edges[i] + kPpuLineOrigin, 0);
    int x1 = std::min(win.edges[i + 1] + kPpuLineOrigin, static_cast<int>(kPpuLineWidth));
    for (int x = x0; x < x1; x++) flags[x] |= bit;
  }
}

// The main and sub screens have separate enable and window registers, so each gets its own span
// list and bit. A set bit means the layer may show in that column, not that it has an opaque pixel
// there.
void mark_layer(uint8_t *flags, const Ppu *ppu, int line, int layer, uint8_t mainBit,
                uint8_t subBit) {
  const PpuRegs &r = ppu->regs;
  for (int screen = 0; screen < 2; screen++) {
    uint8_t enabled = (screen ? r.ts : r.tm) & g_snes_ppu_dbg_layer_mask;
    if (!(enabled >> layer & 1)) continue;
    PpuWindows win;
    if (((screen ? r.tsw : r.tmw) >> layer) & 1)
      PpuWindows_CalcWithExtra(&win, ppu, layer, line, ppu->extraLeft, ppu->extraRight);
    else
      PpuWindows_Clear(&win, ppu, layer, line);
    mark_spans(flags, win, false, screen ? subBit : mainBit);
  }
}

}  // namespace

bool PpuSetHdFrameCapture(Ppu *ppu, SnesHdFrame *frame) {
  // A frame that already holds pictures is refused; null ends the capture. Only the pointer is
  // kept, so the frame must outlive its use here.
  if (!ppu || (frame && frame->pictureCount)) return false;
  ppu->hdFrameCapture = frame;
  return true;
}

bool SnesHdFrameCaptureLine(SnesHdFrame *frame, int index, Ppu *ppu, int line, int sourceX,
                            int overlaySet) {
  if (!frame || !ppu || frame->sealed || index < 0 ||
      static_cast<uint32_t>(index) >= frame->lineCount || line < 1 || line > 240 || !ppu->pixels ||
      sourceX < 0)
    return false;
  const uint32_t w = 256 + 2u * ppu->extraSpace;
  // The first test must precede the unsigned subtraction, which would wrap. With extraSpace 32, w
  // is 320, so sourceX 32 allows a frame width up to 288.
  if (w < static_cast<uint32_t>(sourceX) || w - sourceX < frame->width || ppu->pitch < w * 4)
    return false;

  SnesHdLine &l = frame->lines[index];
  memset(&l, 0, sizeof l);
  const uint32_t *row = reinterpret_cast<const uint32_t *>(
      reinterpret_cast<const uint8_t *>(ppu->pixels) + static_cast<size_t>(line - 1) * ppu->pitch);
  memcpy(l.nativePixels, row + sourceX, frame->width * 4);
  // The record is a valid native line from here on; kind becomes Mode 7 only at the end, so a
  // failed picture leaves a usable native record.
  l.kind = kSnesHdLineNative;
  if (native_only(ppu, line, overlaySet)) return true;

  const PpuRegs &r = ppu->regs;
  const bool extbg = r.setini & 0x40;
  uint8_t flags[kPpuLineWidth] = {};
  mark_layer(flags, ppu, line, 0, kSnesHdBg1Main, kSnesHdBg1Sub);
  mark_layer(flags, ppu, line, 4, kSnesHdObjMain, kSnesHdObjSub);
  PpuWindows colour;
  // Index 5 selects the colour window. Here the masked spans are the ones flagged, the reverse of
  // mark_layer.
  PpuWindows_CalcWithExtra(&colour, ppu, 5, line, ppu->extraLeft, ppu->extraRight);
  mark_spans(flags, colour, true, kSnesHdColourWindow);
  if (extbg) mark_layer(flags, ppu, line, 1, kSnesHdBg2Main, kSnesHdBg2Sub);

  // The picture: the last one again while the image has not changed.
  const uint16_t *source = ppu->vramOverride ? ppu->vramOverride : ppu->vram;
  int picture;
  // An override image is added anew on each line, since the change counter is compared only for
  // the unit's own VRAM.
  if (!ppu->vramOverride && frame->pictureCount && frame->lastPictureSource == ppu->vram &&
      frame->lastPictureChanges == ppu->vramChanges)
    picture = frame->lastPictureIndex;
  else
    picture = SnesHdFrameAddPicture(frame, source);
  if (picture < 0) return false;
  frame->lastPictureSource = source;
  frame->lastPictureChanges = ppu->vramChanges;
  frame->lastPictureIndex = picture;

  const int a = r.m7matrix[kPpuM7A], b = r.m7matrix[kPpuM7B];
  const int c = r.m7matrix[kPpuM7C], d = r.m7matrix[kPpuM7D];
  const int x0 = ppu_m7_sext13(r.m7matrix[kPpuM7X]), y0 = ppu_m7_sext13(r.m7matrix[kPpuM7Y]);
  const int h = ppu_m7_sext13(r.m7matrix[kPpuM7Hofs]), v = ppu_m7_sext13(r.m7matrix[kPpuM7Vofs]);
  const double dx = ppu_m7_fold10(h - x0), dy = ppu_m7_fold10(v - y0);
  const double y = (r.m7sel & 2) ? 255 - line : line;
  // Matrix entries have 8 fraction bits, hence the division. With a = d = 256 and b = c = 0,
  // column 0 lands on h horizontally, barring folding.
  double startX = (b * (dy + y) + a * dx) / 256 + x0;
  double startY = (d * (dy + y) + c * dx) / 256 + y0;
  double stepX = a / 256.0, stepY = c / 256.0;
  if (r.m7sel & 1) {
    // Flipped, column 0 shows what column 255 would, and the walk runs backwards.
    startX += 255 * stepX;
    startY += 255 * stepY;
    stepX = -stepX;
    stepY = -stepY;
  }
  double lineX = b / 256.0, lineY = d / 256.0;
  if (r.m7sel & 2) {
    // With vertical flip y falls as the line number rises, so the per-line change is negated.
    lineX = -lineX;
    lineY = -lineY;
  }
  const double affine[6] = {startX, startY, stepX, stepY, lineX, lineY};
  // Stored with 8 fraction bits, truncated toward zero: a step of 1.5 becomes 384.
  for (int k = 0; k < 6; k++) l.affineFixed[k] = static_cast<int32_t>(affine[k] * 256);

  l.originX = static_cast<int16_t>(sourceX - ppu->surfaceLeft);
  l.clipLeft = static_cast<int16_t>(-ppu->extraLeft);
  l.clipRight = static_cast<int16_t>(ppu->extraRight + 256);
  l.pictureIndex = static_cast<uint16_t>(picture);
  l.fixedColour = r.fixed_color;
  l.m7sel = r.m7sel;
  l.brightness = r.inidisp & 15;
  l.cgwsel = r.cgwsel;
  l.cgadsub = r.cgadsub;
  memcpy(l.palette, ppu->cgram, sizeof l.palette);
  for (uint32_t i = 0; i < frame->width; i++) {
    int t = sourceX - ppu->surfaceLeft + static_cast<int>(i) + kPpuLineOrigin;
    // Columns outside the line buffer keep the zeros from the memset.
    if (t < 0 || t >= kPpuLineWidth) continue;
    uint16_t code = ppu->objLine[t];
    l.pixelFlags[i] = flags[t];
    l.objectCodes[i] = code;
    l.objectColours[i] = ppu->cgram[code & 0xFF];
    // Bit 15 marks a sprite pixel carrying its own 15-bit colour, which replaces the palette
    // lookup; the mark is stripped.
    if (ppu->extraObjects && ((code >> 8) & 15) == 4 && (ppu->extraObjColor[t] & 0x8000))
      l.objectColours[i] = ppu->extraObjColor[t] & 0x7FFF;
  }
  const double m7[8] = {double(a), double(b), double(c), double(d),
                        double(x0), double(y0), double(h), double(v)};
  memcpy(l.m7, m7, sizeof m7);
  l.line = static_cast<uint16_t>(line);
  l.kind = kSnesHdLineMode7;
  l.colourFlags = (extbg ? 2 : 0) | (r.cgwsel & 1);
  return true;
}
