// HD frame copy and fill operations: lines moved between frames (their
// pictures and tilemaps re-added to the target, so the indices stay valid)
// and the overlay and native planes filled from row-pitched images.
#include <cstdlib>
#include <cstring>

#include "ppu/hd_jobs.h"

namespace {

// Since a source must be sealed and a target must not be, a frame can never be copied onto itself.
bool open_frame(const SnesHdFrame *frame) { return frame && !frame->sealed && !frame->overflow; }

// Shifts one pixel array left by `shift` elements of `size` bytes: element i
// of the target takes source element i + shift, zero past the source's width.
void shift_plane(void *dst, const void *src, size_t size, uint32_t target_width, uint32_t source_width,
                 uint32_t shift, size_t capacity) {
  // Clearing the full capacity first keeps the record rule that elements past the width are zero.
  memset(dst, 0, capacity * size);
  // The subtraction is unsigned, so the caller must ensure shift <= source_width. Source width
  // 256, shift 200 and target width 100 give n = 56, and the other 44 target pixels stay zero.
  uint32_t n = source_width - shift;
  if (n > target_width) n = target_width;
  memcpy(dst, static_cast<const uint8_t *>(src) + size_t(shift) * size, size_t(n) * size);
}

const uint8_t *row(const void *image, int pitch, uint32_t y) {
  return static_cast<const uint8_t *>(image) + size_t(pitch) * y;
}

}  // namespace

// Works on a heap copy and hands it to SnesHdFrameSetLine last, so a refused copy leaves the
// target line as it was. A picture added before a later step fails does stay in the target.
bool SnesHdFrameCopyLine(SnesHdFrame *frame, int index, const SnesHdFrame *source, int sourceIndex,
                         int sourceX) {
  if (!open_frame(frame) || !source || !source->sealed || index < 0 || uint32_t(index) >= frame->lineCount ||
      sourceIndex < 0 || uint32_t(sourceIndex) >= source->lineCount || sourceX < 0 ||
      uint32_t(sourceX) > source->width)
    return false;
  const SnesHdLine &in = source->lines[sourceIndex];
  // 15 KiB: kept off the stack.
  SnesHdLine *out = static_cast<SnesHdLine *>(malloc(sizeof(SnesHdLine)));
  if (!out) return false;
  memcpy(out, &in, sizeof *out);
  uint32_t w = frame->width, sw = source->width, sx = uint32_t(sourceX);
  shift_plane(out->nativePixels, in.nativePixels, 4, w, sw, sx, kSnesHdMaxWidth);
  shift_plane(out->overlayPixels, in.overlayPixels, 4, w, sw, sx, kSnesHdMaxWidth);
  shift_plane(out->objectCodes, in.objectCodes, 2, w, sw, sx, kSnesHdMaxWidth);
  shift_plane(out->objectColours, in.objectColours, 2, w, sw, sx, kSnesHdMaxWidth);
  shift_plane(out->pixelFlags, in.pixelFlags, 1, w, sw, sx, kSnesHdMaxWidth);
  shift_plane(out->nativeMask, in.nativeMask, 1, w, sw, sx, kSnesHdMaxWidth);
  // Mappings and clips are in screen X; only the record's start moves.
  out->originX = int16_t(in.originX + sourceX);
  bool ok = true;
  // Kinds from Fixed up refer to a picture by its index in their own frame. Source picture 5 may
  // become target picture 0, so the index is replaced by what the target returns.
  if (in.kind >= kSnesHdLineFixed) {
    int picture = in.pictureIndex < source->pictureCount
                      ? SnesHdFrameAddPicture(frame, source->pictures[in.pictureIndex]->vram)
                      : -1;
    ok = picture >= 0;
    out->pictureIndex = uint16_t(picture);
  }
  // Numbers are 1-based: 3 reads tilemaps[2], and a returned index 0 is stored as 1. A failed add
  // would store 0, but ok is then false and the record is discarded.
  if (ok && in.tilemapNumber) {
    const SnesHdTilemap *m =
        in.tilemapNumber <= source->tilemapCount ? source->tilemaps[in.tilemapNumber - 1] : nullptr;
    int tilemap = m ? SnesHdFrameAddTilemap(frame, m->tiles, int(m->width), int(m->height)) : -1;
    ok = tilemap >= 0;
    out->tilemapNumber = uint16_t(tilemap + 1);
  }
  ok = ok && SnesHdFrameSetLine(frame, index, out);
  free(out);
  return ok;
}

// Stops at the first line that fails, and the lines copied before it stay in the target. The sum
// is taken in 64 bits so a large start cannot wrap past the bounds test.
bool SnesHdFrameCopyRows(SnesHdFrame *frame, int start, const SnesHdFrame *source) {
  if (!open_frame(frame) || !source || !source->sealed || source->width != frame->width || start < 0 ||
      uint64_t(start) + source->lineCount > frame->lineCount)
    return false;
  for (uint32_t i = 0; i < source->lineCount; i++)
    if (!SnesHdFrameCopyLine(frame, start + int(i), source, int(i), 0)) return false;
  return true;
}

// Writes straight into the records, and SnesHdFrameSetLine replaces a whole record, overlay
// included, so set the lines first. Line kinds are not changed here.
bool SnesHdFrameSetOverlay(SnesHdFrame *frame, const uint32_t *pixels, int pitch) {
  if (!open_frame(frame) || !pixels || pitch < 0 || size_t(pitch) < size_t(frame->width) * 4) return false;
  for (uint32_t y = 0; y < frame->lineCount; y++)
    memcpy(frame->lines[y].overlayPixels, row(pixels, pitch, y), size_t(frame->width) * 4);
  return true;
}

bool SnesHdFrameSetNative(SnesHdFrame *frame, const uint32_t *pixels, int pitch, const uint8_t *mask,
                          int maskPitch) {
  // Both images are checked before the first write, so a refusal changes neither plane. A pitch
  // may exceed the row size; the padding is skipped.
  if (!open_frame(frame) || !pixels || !mask || pitch < 0 || size_t(pitch) < size_t(frame->width) * 4 ||
      maskPitch < 0 || uint32_t(maskPitch) < frame->width)
    return false;
  for (uint32_t y = 0; y < frame->lineCount; y++) {
    memcpy(frame->lines[y].nativePixels, row(pixels, pitch, y), size_t(frame->width) * 4);
    memcpy(frame->lines[y].nativeMask, row(mask, maskPitch, y), frame->width);
  }
  return true;
}
