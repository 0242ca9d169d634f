// HD frame records: frames, pictures, tilemaps, sealing into fitted
// segments, the transform and the view, and the capture's frame life cycle.
//
//   frames ............ create / destroy / sampling / set line
//   pictures .......... FNV-1a hashed, stored once per distinct image
//   sealing ........... camera segments and reciprocal-linear fits
//   transform, view ... what the host's renderer reads
//   capture ........... bind, reset, the per-line step
#include "ppu/hd_jobs.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "ppu/ppu.h"

namespace {

constexpr uint64_t kFnvBasis = 0xCBF29CE484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001B3ull;

bool writable(const SnesHdFrame *frame) { return frame && !frame->sealed && !frame->overflow; }

// Mixes in whole 16-bit words rather than bytes, so the value differs from a byte-wise FNV-1a of
// the same memory.
uint64_t hash_vram(const uint16_t *vram) {
  uint64_t h = kFnvBasis;
  for (int i = 0; i < 32768; i++) h = (h ^ vram[i]) * kFnvPrime;
  return h;
}

// v & (v - 1) clears the lowest set bit: 64 & 63 is 0, while 96 & 95 leaves 64.
bool power_of_two(int v, int max) { return v >= 1 && v <= max && (v & (v - 1)) == 0; }

bool finite_within(double v, double limit) { return std::isfinite(v) && std::fabs(v) <= limit; }

// Integer part wrapped to 10 bits signed by its bit 13; the fraction kept.
double wrap10(double v) {
  // floor keeps the fraction non-negative below zero too: -0.25 splits into -1 and 0.75.
  double n = std::floor(v);
  int64_t i = static_cast<int64_t>(n);
  // With bit 13 clear, 0x0405 wraps to 5. With it set, 0x2005 keeps its low ten bits under a
  // negative sign and becomes -1019.
  i = (i & 0x2000) ? (i | ~int64_t{0x3FF}) : (i & 0x3FF);
  return static_cast<double>(i) + (v - n);
}

// --- sealing --------------------------------------------------------------

struct TermFit {
  double intercept, slope;
};

// A fitted term must keep the line's sign over the whole line (F +- slope/2)
// and stay away from zero, or 1/F blows up between lines; on core lines it
// must also land near the line's own value.
bool fit_holds(const SnesHdLine *lines, int s, int t, int e, int d, int term, const TermFit &f) {
  // s..t is the whole segment and e..d its core. A line whose term is zero has no sign to match,
  // so it rejects the fit.
  for (int i = s; i < t; i++) {
    double v = lines[i].m7[term];
    auto same_sign = [v](double g) { return v > 0 ? g > 0 : v < 0 && g < 0; };
    double F = lines[i].line * f.slope + f.intercept;
    if (!std::isfinite(F) || !same_sign(F)) return false;
    // Half a line each way is the range SnesHdFrameTransform evaluates, so its division never
    // meets zero there.
    for (double g : {F - f.slope / 2, F + f.slope / 2})
      if (!same_sign(g) || std::fabs(g) < 1.0 / 65536) return false;
    // The tolerance is 2.5% of the value but at least 2: a term of 400 may be off by 10, a term of
    // 40 by 2. Lines outside the core need only the right sign.
    if (i >= e && i < d && std::fabs(1 / F - v) > std::fmax(0.025 * std::fabs(v), 2)) return false;
  }
  return true;
}

// Fits 1/term over the middle of the segment, leaving out an eighth at each end: 224 lines drop 28
// per side and keep a core of 168. Every early return leaves fitMask at 0, and
// SnesHdFrameTransform then blends neighbouring lines instead.
void seal_segment(SnesHdLine *lines, int s, int t) {
  int k = (t - s) / 8;
  int e = s + k, d = t - k;
  if (d - e <= 3) return;
  TermFit fits[4];
  uint8_t mask = 0;
  bool crossesZero = false;
  // A term that is constant over the core stays out of the mask and is later read from each line's
  // own m7. One varying term whose range touches zero has no usable reciprocal and ends the fit
  // for the whole segment.
  for (int term = 0; term < 4; term++) {
    double lo = lines[e].m7[term], hi = lo;
    for (int i = e; i < d; i++) {
      lo = std::fmin(lo, lines[i].m7[term]);
      hi = std::fmax(hi, lines[i].m7[term]);
    }
    fits[term] = {lo, 0};
    if (lo == hi) continue;
    mask |= 1 << term;
    if (lo <= 0 && hi >= 0) crossesZero = true;
  }
  if (!mask || crossesZero) return;

  auto check = [&]() {
    for (int term = 0; term < 4; term++)
      if ((mask >> term & 1) && !fit_holds(lines, s, t, e, d, term, fits[term])) return false;
    return true;
  };
  // Two points: the core's ends.
  for (int term = 0; term < 4; term++) {
    if (!(mask >> term & 1)) continue;
    double le = lines[e].line, ld = lines[d - 1].line;
    double slope = (1 / lines[d - 1].m7[term] - 1 / lines[e].m7[term]) / (ld - le);
    fits[term] = {1 / lines[e].m7[term] - le * slope, slope};
  }
  bool accepted = check();
  if (!accepted) {  // least squares over the core
    double w = (lines[e].line + lines[d - 1].line) / 2.0;
    for (int term = 0; term < 4; term++) {
      if (!(mask >> term & 1)) continue;
      double sxy = 0, sxx = 0, sy = 0;
      for (int i = e; i < d; i++) {
        double y = 1 / lines[i].m7[term], x = lines[i].line - w;
        sxy += y * x;
        sxx += x * x;
        sy += y;
      }
      double slope = sxy / sxx;
      fits[term] = {sy / (d - e) - w * slope, slope};
    }
    accepted = check();
  }
  if (!accepted) return;
  // The fit goes to all lines of the segment, including the ends left out of the core, which
  // fit_holds has checked for sign.
  for (int i = s; i < t; i++) {
    for (int term = 0; term < 4; term++) {
      lines[i].fit[term] = fits[term].intercept;
      lines[i].fit[4 + term] = fits[term].slope;
    }
    lines[i].fitMask = mask;
  }
}

// --- capture helpers ------------------------------------------------------

void drop(SnesHdFrame **frame) {
  SnesHdFrameDestroy(*frame);
  *frame = nullptr;
}

const uint32_t *surface_row(const Ppu *ppu, int line) {
  return reinterpret_cast<const uint32_t *>(reinterpret_cast<const uint8_t *>(ppu->pixels) +
                                            static_cast<size_t>(line - 1) * ppu->pitch);
}

}  // namespace

// ---------------------------------------------------------------------------
// Frames
// ---------------------------------------------------------------------------

SnesHdFrame *SnesHdFrameCreate(int width, int lineCount) {
  if (width < 1 || width > kSnesHdMaxWidth || lineCount < 1 || lineCount > kSnesHdMaxLines)
    return nullptr;
  SnesHdFrame *frame = static_cast<SnesHdFrame *>(calloc(1, sizeof(SnesHdFrame)));
  if (!frame) return nullptr;
  // Zeroed records have kind None, which SnesHdFrameSeal refuses, so each line must be set before
  // the frame can be sealed.
  frame->lines = static_cast<SnesHdLine *>(calloc(lineCount, sizeof(SnesHdLine)));
  if (!frame->lines) {
    free(frame);
    return nullptr;
  }
  frame->width = width;
  frame->lineCount = lineCount;
  frame->sampling = 1;
  // Zero would be a valid picture index, so -1 marks that there is no last picture yet.
  frame->lastPictureIndex = -1;
  return frame;
}

void SnesHdFrameDestroy(SnesHdFrame *frame) {
  if (!frame) return;
  for (uint32_t i = 0; i < frame->pictureCount; i++) free(frame->pictures[i]);
  for (uint32_t i = 0; i < frame->tilemapCount; i++) free(frame->tilemaps[i]);
  free(frame->lines);
  free(frame);
}

bool SnesHdFrameSetSampling(SnesHdFrame *frame, int sampling) {
  if (!frame || frame->sealed || sampling < 1 || sampling > 4) return false;
  frame->sampling = sampling;
  return true;
}

// The hash narrows the search and memcmp decides, so a collision cannot merge two images. The
// search runs before the limit test, so a known image is still found when the table is full.
// Failing to store a new one sets overflow, which blocks further writes and viewing.
int SnesHdFrameAddPicture(SnesHdFrame *frame, const uint16_t *vram) {
  if (!writable(frame) || !vram) return -1;
  uint64_t h = hash_vram(vram);
  for (uint32_t i = 0; i < frame->pictureCount; i++) {
    const SnesHdPicture *p = frame->pictures[i];
    if (p->hash == h && memcmp(p->vram, vram, sizeof p->vram) == 0) return static_cast<int>(i);
  }
  SnesHdPicture *p = frame->pictureCount < kSnesHdMaxPictures
                         ? static_cast<SnesHdPicture *>(malloc(sizeof(SnesHdPicture)))
                         : nullptr;
  if (!p) {
    frame->overflow = true;
    return -1;
  }
  p->hash = h;
  memcpy(p->vram, vram, sizeof p->vram);
  frame->pictures[frame->pictureCount] = p;
  return static_cast<int>(frame->pictureCount++);
}

int SnesHdFrameAddTilemap(SnesHdFrame *frame, const uint8_t *bytes, int width, int height) {
  if (!writable(frame) || !bytes || !power_of_two(width, 1024) || !power_of_two(height, 512))
    return -1;
  size_t n = static_cast<size_t>(width) * height;
  // The size seeds the hash, so the same bytes as 64x32 and as 32x64 start from different values.
  uint64_t h = kFnvBasis ^ (static_cast<uint64_t>(height) << 32 | static_cast<uint32_t>(width));
  for (size_t i = 0; i < n; i++) h = (h ^ bytes[i]) * kFnvPrime;
  for (uint32_t i = 0; i < frame->tilemapCount; i++) {
    const SnesHdTilemap *m = frame->tilemaps[i];
    if (m->hash == h && m->width == static_cast<uint32_t>(width) &&
        m->height == static_cast<uint32_t>(height) && memcmp(m->tiles, bytes, n) == 0)
      return static_cast<int>(i);
  }
  // Unlike a picture, a tilemap that cannot be stored does not mark the frame as overflowed; the
  // caller just gets -1.
  if (frame->tilemapCount >= kSnesHdMaxTilemaps) return -1;
  SnesHdTilemap *m = static_cast<SnesHdTilemap *>(malloc(sizeof(SnesHdTilemap)));
  if (!m) return -1;
  m->hash = h;
  m->width = width;
  m->height = height;
  memcpy(m->tiles, bytes, n);
  memset(m->tiles + n, 0, sizeof m->tiles - n);
  frame->tilemaps[frame->tilemapCount] = m;
  return static_cast<int>(frame->tilemapCount++);
}

// Checks everything before writing, so a refused line leaves the old record whole. Pictures and
// tilemaps must be added first, as the record's references are tested against the current counts.
bool SnesHdFrameSetLine(SnesHdFrame *frame, int index, const SnesHdLine *line) {
  if (!writable(frame) || !line || index < 0 || static_cast<uint32_t>(index) >= frame->lineCount)
    return false;
  if (line->kind < kSnesHdLineNative || line->kind > kSnesHdLineMode7) return false;
  if (line->tilemapNumber > frame->tilemapCount || line->brightness > 15) return false;
  if (line->kind >= kSnesHdLineFixed && line->pictureIndex >= frame->pictureCount) return false;
  // X and Y are linear in screen X and in the sub-line position taken separately, so their
  // extremes lie at the four corners tested here.
  if (line->kind == kSnesHdLineFloat) {
    const double *a = line->affineFloat;
    for (int i = 0; i < 8; i++)
      if (!finite_within(a[i], 1e9)) return false;
    for (double sx : {static_cast<double>(line->originX),
                      static_cast<double>(line->originX) + frame->width}) {
      for (double p : {0.0, 1.0}) {
        double x = a[0] + a[4] * p + sx * (a[2] + a[6] * p);
        double y = a[1] + a[5] * p + sx * (a[3] + a[7] * p);
        if (!finite_within(x, 256e6) || !finite_within(y, 256e6)) return false;
      }
    }
  }
  if (line->kind == kSnesHdLineMode7) {
    for (double v : line->m7)
      if (!finite_within(v, 32768)) return false;
    if (line->line > 512) return false;
  }
  SnesHdLine &dst = frame->lines[index];
  memcpy(&dst, line, sizeof dst);
  // Fits belong to the segments of the frame being sealed, so one carried in from another frame is
  // discarded.
  dst.fitMask = 0;
  return true;
}

// Each matrix term may change by half the larger magnitude or by 64, whichever is greater: 300 to
// 180 passes with a difference of 120 against 150. Centre and scroll must match exactly and b must
// be the very next line, so argument order matters. The negated comparison makes NaN fail.
bool hd_same_camera(const SnesHdLine *a, const SnesHdLine *b) {
  if (!a || !b || a->kind != kSnesHdLineMode7 || b->kind != kSnesHdLineMode7) return false;
  for (int k = 0; k < 4; k++) {
    double limit = std::fmax(0.5 * std::fmax(std::fabs(a->m7[k]), std::fabs(b->m7[k])), 64);
    if (!(std::fabs(a->m7[k] - b->m7[k]) <= limit)) return false;
  }
  return a->cameraTag == b->cameraTag && a->m7sel == b->m7sel &&
         a->colourFlags == b->colourFlags && b->line == a->line + 1 &&
         memcmp(a->m7 + 4, b->m7 + 4, 4 * sizeof(double)) == 0;
}

// Splits the lines greedily into runs of one camera, comparing each line with the one before it
// rather than with the run's first, so gradual change can add up over a run. A refusal for an
// uncaptured line leaves the frame open.
bool SnesHdFrameSeal(SnesHdFrame *frame) {
  if (!writable(frame)) return false;
  SnesHdLine *lines = frame->lines;
  int n = static_cast<int>(frame->lineCount);
  for (int i = 0; i < n; i++)
    if (lines[i].kind == kSnesHdLineNone) return false;
  for (int i = 0; i < n; i++) lines[i].fitMask = 0;
  for (int s = 0; s < n;) {
    int t = s + 1;
    while (t < n && hd_same_camera(&lines[t - 1], &lines[t])) t++;
    if (t - s > 1) seal_segment(lines, s, t);
    s = t;
  }
  frame->sealed = true;
  return true;
}

bool SnesHdFrameTransform(const SnesHdFrame *frame, int index, double position, double out[4]) {
  if (!frame || !frame->sealed || !out || index < 0 ||
      static_cast<uint32_t>(index) >= frame->lineCount || !std::isfinite(position) ||
      position < 0 || position >= 1)
    return false;
  const SnesHdLine &l = frame->lines[index];
  if (l.kind == kSnesHdLineFloat) {
    for (int i = 0; i < 4; i++) out[i] = l.affineFloat[i] + l.affineFloat[4 + i] * position;
    return true;
  }
  if (l.kind != kSnesHdLineMode7) return false;
  double c = l.line + position - 0.5;
  double m[4];
  if (l.fitMask) {
    for (int k = 0; k < 4; k++)
      m[k] = (l.fitMask >> k & 1) ? 1 / (l.fit[4 + k] * c + l.fit[k]) : l.m7[k];
  } else {
    // Between lines without a fit, lean toward the neighbour of the same
    // camera on the side of the position.
    const SnesHdLine *toward = nullptr;
    if (position < 0.5 && index > 0 && hd_same_camera(&frame->lines[index - 1], &l))
      toward = &frame->lines[index - 1];
    else if (position >= 0.5 && static_cast<uint32_t>(index) + 1 < frame->lineCount &&
             hd_same_camera(&l, &frame->lines[index + 1]))
      toward = &frame->lines[index + 1];
    // The weight is 0 at mid-line and 0.5 at the edge, so neighbours meet halfway. With terms 100
    // and 110, the upper line approaches 105 at its bottom and the lower one starts at 105.
    double w = std::fabs(position - 0.5);
    for (int k = 0; k < 4; k++) m[k] = toward ? l.m7[k] + (toward->m7[k] - l.m7[k]) * w : l.m7[k];
  }
  double dx = wrap10(l.m7[6] - l.m7[4]);
  // Bit 1 of m7sel flips vertically by counting the line down from 255.
  double dy = wrap10(l.m7[7] - l.m7[5]) + ((l.m7sel & 2) ? 255 - c : c);
  double x = l.m7[4] * 256 + dx * m[0] + dy * m[1];
  double y = l.m7[5] * 256 + dx * m[2] + dy * m[3];
  double sx = m[0], sy = m[2];
  // Bit 0 flips horizontally: the row starts at the mapping of screen X 255 and steps backwards.
  if (l.m7sel & 1) {
    x += 255 * m[0];
    y += 255 * m[2];
    sx = -sx;
    sy = -sy;
  }
  // Up to here x and y belong to the centre of pixel 0; half a step back reaches its left edge.
  // This uses the step after any flip has negated it.
  out[0] = x - sx / 2;
  out[1] = y - sy / 2;
  out[2] = sx;
  out[3] = sy;
  return true;
}

// The view borrows the frame's pointers, so it must not be used after the frame is destroyed.
bool SnesHdFrameView(const SnesHdFrame *frame, SnesHdView *view) {
  if (!frame || !view || !frame->sealed || frame->overflow) return false;
  view->width = frame->width;
  view->lineCount = frame->lineCount;
  view->pictureCount = frame->pictureCount;
  view->lines = frame->lines;
  view->pictures = frame->pictures;
  view->bytes = sizeof(SnesHdFrame) + uint64_t{frame->lineCount} * sizeof(SnesHdLine) +
                uint64_t{frame->pictureCount} * sizeof(SnesHdPicture) +
                uint64_t{frame->tilemapCount} * sizeof(SnesHdTilemap);
  view->tilemapCount = frame->tilemapCount;
  view->tilemaps = frame->tilemaps;
  view->sampling = frame->sampling;
  return true;
}

// ---------------------------------------------------------------------------
// Capture
// ---------------------------------------------------------------------------

SnesHdCapture *SnesHdCaptureCreate() {
  return static_cast<SnesHdCapture *>(calloc(1, sizeof(SnesHdCapture)));
}

// Takes effect when the next frame is created; one already being built keeps its own value.
bool SnesHdCaptureSetSampling(SnesHdCapture *capture, int sampling) {
  if (!capture || sampling < 1 || sampling > 4) return false;
  capture->sampling = sampling;
  return true;
}

// Keeps the binding, height and sampling. Any frame pointer obtained from SnesHdCaptureFrame
// dangles afterwards.
void SnesHdCaptureReset(SnesHdCapture *capture) {
  if (!capture) return;
  drop(&capture->building);
  drop(&capture->completed);
  capture->lastLine = 0;
  capture->failed = false;
}

bool SnesHdCaptureBind(SnesHdCapture *capture, Ppu *ppu, int height) {
  if (!capture) return false;
  if (!ppu) {
    // The back pointer is cleared only if it still names this capture, so another capture's
    // binding survives.
    if (capture->ppu && capture->ppu->hdCapture == capture) capture->ppu->hdCapture = nullptr;
    capture->ppu = nullptr;
    capture->height = 0;
    SnesHdCaptureReset(capture);
    return true;
  }
  if (height < 1 || height > 240) return false;
  // Refused before anything changes, so the current binding and frames stay.
  if (ppu->hdCapture && ppu->hdCapture != capture) return false;
  if (capture->ppu == ppu && capture->height == static_cast<uint32_t>(height)) {
    ppu->hdCapture = capture;
    return true;
  }
  if (capture->ppu && capture->ppu->hdCapture == capture) capture->ppu->hdCapture = nullptr;
  SnesHdCaptureReset(capture);
  capture->ppu = ppu;
  capture->height = height;
  ppu->hdCapture = capture;
  return true;
}

void SnesHdCaptureDestroy(SnesHdCapture *capture) {
  if (!capture) return;
  // Unbinding first drops both frames and clears the Ppu's back pointer, which would otherwise
  // refer to freed memory.
  SnesHdCaptureBind(capture, nullptr, 0);
  free(capture);
}

// The capture keeps ownership. The frame lives until the next last line, a reset, a rebind that
// drops frames, or destruction.
SnesHdFrame *SnesHdCaptureFrame(SnesHdCapture *capture) {
  return capture ? capture->completed : nullptr;
}

void SnesHdCaptureLine(SnesHdCapture *capture, Ppu *ppu, int line) {
  if (!capture || !ppu) return;
  uint32_t width = 256 + 2u * ppu->extraSpace;
  // A line number that does not increase means a new pass over the picture, and a new width does
  // not fit the old records. Both discard the partial frame and clear an earlier failure.
  if (line == 1 || line <= capture->lastLine || width != capture->width) {
    drop(&capture->building);
    capture->failed = false;
    capture->width = width;
  }
  capture->lastLine = line;
  if (!ppu->pixels || width > kSnesHdMaxWidth || ppu->pitch < width * 4) {
    capture->failed = true;
  } else if (!capture->failed) {
    // Without a Mode 7 line no frame is created, and the last line then leaves completed null.
    if (!capture->building && (ppu->regs.bgmode & 7) == 7) {
      // The frame starts at its first Mode 7 line; the lines above it are
      // kept as the native rows already in the host surface.
      capture->building = SnesHdFrameCreate(width, capture->height);
      if (!capture->building) {
        capture->failed = true;
      } else {
        SnesHdFrameSetSampling(capture->building, capture->sampling ? capture->sampling : 1);
        SnesHdLine *native = static_cast<SnesHdLine *>(calloc(1, sizeof(SnesHdLine)));
        if (!native) capture->failed = true;
        for (int n = 1; native && n < line && !capture->failed; n++) {
          memset(native, 0, sizeof *native);
          memcpy(native->nativePixels, surface_row(ppu, n), width * 4);
          native->kind = kSnesHdLineNative;
          native->line = static_cast<uint16_t>(n);
          if (!SnesHdFrameSetLine(capture->building, n - 1, native)) capture->failed = true;
        }
        free(native);
      }
      if (capture->failed) drop(&capture->building);
    }
    if (capture->building && !SnesHdFrameCaptureLine(capture->building, line - 1, ppu, line, 0, 0))
      capture->failed = true;
  }
  // The previous frame is dropped even when the new one fails, so the host gets null rather than a
  // stale picture. A skipped line makes sealing fail, and a frame without pictures has no Mode 7
  // layer to redraw.
  if (line == static_cast<int>(capture->height)) {
    drop(&capture->completed);
    SnesHdFrame *frame = capture->building;
    capture->building = nullptr;
    if (frame && !capture->failed && frame->pictureCount > 0 && SnesHdFrameSeal(frame))
      capture->completed = frame;
    else
      SnesHdFrameDestroy(frame);
  }
}
