// Capture of Mode 7 frames for the host's high-resolution Mode 7 renderer.
//
// An `SnesHdCapture` is bound by the host to one `Ppu` and a frame height.
// While the picture is composed, each visible line is copied into the line
// record of the `SnesHdFrame` being built: always the composed native row,
// and for a plain Mode 7 line also what the GPU needs to redraw that layer
// at a higher resolution (window and sprite planes, palette, a reference to
// the VRAM image, the line's Mode 7 registers and transform).  At the frame's
// last line the frame is sealed: lines of one camera are grouped into
// segments, and where the matrix terms vary along a segment as a perspective
// projection does, 1/term is fitted by a line so that the matrix can be
// evaluated between lines.  The host then reads the sealed frame through
// `SnesHdFrameView` and `SnesHdFrameTransform`.
//
// Every operation reports failure by its result (false, null or -1) and
// prints nothing.  All of it runs on the main thread.
#pragma once

#include <cstddef>
#include <cstdint>

struct Ppu;

enum : uint8_t {
  kSnesHdLineNone = 0,    // not captured
  kSnesHdLineNative = 1,  // only the native row
  kSnesHdLineFixed = 2,   // `affineFixed` governs
  kSnesHdLineFloat = 3,   // `affineFloat` governs
  kSnesHdLineMode7 = 4,   // `m7` governs
};

// `pixelFlags` bits.
enum : uint8_t {
  kSnesHdBg1Main = 1 << 0,
  kSnesHdBg1Sub = 1 << 1,
  kSnesHdObjMain = 1 << 2,
  kSnesHdObjSub = 1 << 3,
  kSnesHdColourWindow = 1 << 4,
  kSnesHdBg2Main = 1 << 5,  // EXTBG only
  kSnesHdBg2Sub = 1 << 6,
};

enum : int { kSnesHdMaxWidth = 1024, kSnesHdMaxLines = 512, kSnesHdMaxPictures = 512,
             kSnesHdMaxTilemaps = 16 };

// One line; pixel arrays are indexed by record pixel 0..width-1, the rest
// stays zero.
struct SnesHdLine {
  uint32_t nativePixels[1024];   // 0x00RRGGBB as composed
  uint32_t overlayPixels[1024];  // premultiplied ARGB; alpha 0 none
  uint16_t objectCodes[1024];    // the sprite line's pixel words
  uint16_t objectColours[1024];  // BGR555 of those sprite pixels
  uint16_t palette[256];         // CGRAM at this line
  uint8_t pixelFlags[1024];
  uint8_t nativeMask[1024];      // nonzero: keep the native pixel
  int32_t affineFixed[6];        // 8 fraction bits: start X, Y; step X, Y per pixel; per line
  int16_t originX;               // screen X of record pixel 0
  int16_t clipLeft, clipRight;   // screen X range the Mode 7 layer is drawn in
  uint16_t pictureIndex;
  uint16_t fixedColour;          // COLDATA
  uint8_t kind;
  uint8_t m7sel, brightness, cgwsel, cgadsub;
  double affineFloat[8];         // X, Y, step X, step Y bases, then their slopes per sub-line
  double m7[8];                  // A, B, C, D, centre X, centre Y, HOFS, VOFS
  double fit[8];                 // intercepts, then slopes, of 1/term for A-D
  uint16_t line;                 // screen line 1..240
  int16_t cameraTag;
  uint8_t fitMask;               // bit k: term k evaluated from `fit`
  uint8_t colourFlags;           // bit 0 direct colour, bit 1 EXTBG
  int32_t tilemapOffsetX, tilemapOffsetY;
  uint16_t tilemapNumber;        // 1-based; 0 none
};
static_assert(sizeof(SnesHdLine) == 0x3B00);

struct SnesHdPicture {
  uint64_t hash;  // FNV-1a 64 over the image's 16-bit words
  uint16_t vram[32768];
};

struct SnesHdTilemap {
  uint64_t hash;
  uint32_t width, height;  // powers of two, 1..1024 x 1..512
  uint8_t tiles[1024 * 512];
};

struct SnesHdFrame {
  uint32_t width;         // 1..1024
  uint32_t lineCount;     // 1..512
  uint32_t pictureCount;  // 0..512
  uint32_t sampling;      // 1..4 sub-line samples
  bool sealed;            // read only
  bool overflow;          // a picture could not be stored; cannot be viewed
  SnesHdLine *lines;
  SnesHdPicture *pictures[kSnesHdMaxPictures];
  uint32_t tilemapCount;
  SnesHdTilemap *tilemaps[kSnesHdMaxTilemaps];
  // The VRAM image the last captured line referred to: reused without
  // hashing while the image and its change counter stay.
  const uint16_t *lastPictureSource;
  int32_t lastPictureIndex;
  uint32_t lastPictureChanges;
};

struct SnesHdView {
  uint32_t width, lineCount, pictureCount;
  const SnesHdLine *lines;
  const SnesHdPicture *const *pictures;
  uint64_t bytes;  // header, lines, pictures, tilemaps at full allocation
  uint32_t tilemapCount;
  const SnesHdTilemap *const *tilemaps;
  uint32_t sampling;
};

struct SnesHdCapture {
  Ppu *ppu;                // bound Ppu (its `hdCapture` points back), or null
  SnesHdFrame *building;   // frame being composed
  SnesHdFrame *completed;  // last sealed frame
  uint32_t height;         // lines per frame, 1..240
  uint32_t width;          // width of `building`
  int32_t lastLine;        // last line handed to the capture
  uint32_t sampling;       // for new frames; 0 counts as 1
  bool failed;             // the frame being composed cannot be completed
};

// Capture.
SnesHdCapture *SnesHdCaptureCreate();
bool SnesHdCaptureSetSampling(SnesHdCapture *capture, int sampling);
// Null ppu unbinds and drops both frames.  Rebinding the same Ppu and height
// keeps the frames; anything else drops them.  A Ppu has at most one capture.
bool SnesHdCaptureBind(SnesHdCapture *capture, Ppu *ppu, int height);
void SnesHdCaptureReset(SnesHdCapture *capture);
void SnesHdCaptureDestroy(SnesHdCapture *capture);
SnesHdFrame *SnesHdCaptureFrame(SnesHdCapture *capture);
// The per-line step, right after visible line `line` was composed.
void SnesHdCaptureLine(SnesHdCapture *capture, Ppu *ppu, int line);

// Fills record `index` from the Ppu after `line` (1-240) was composed, the
// row read from host surface column sourceX.  True when the record holds at
// least the native row.
bool SnesHdFrameCaptureLine(SnesHdFrame *frame, int index, Ppu *ppu, int line, int sourceX,
                            int overlaySet);
// Attaches a frame without pictures as the Ppu's `hdFrameCapture` (null
// detaches); line composition then fills it.
bool PpuSetHdFrameCapture(Ppu *ppu, SnesHdFrame *frame);

// Frames.
SnesHdFrame *SnesHdFrameCreate(int width, int lineCount);
void SnesHdFrameDestroy(SnesHdFrame *frame);
bool SnesHdFrameSetSampling(SnesHdFrame *frame, int sampling);
int SnesHdFrameAddPicture(SnesHdFrame *frame, const uint16_t *vram);  // index, or -1
int SnesHdFrameAddTilemap(SnesHdFrame *frame, const uint8_t *bytes, int width, int height);
bool SnesHdFrameSetLine(SnesHdFrame *frame, int index, const SnesHdLine *line);
bool SnesHdFrameSeal(SnesHdFrame *frame);
// Mode 7 mapping of line `index` at sub-line position 0 <= position < 1:
// out = X and Y of the left edge of screen X 0 and the steps per screen
// pixel, in 1/256 texel.  Sealed frames only.
bool SnesHdFrameTransform(const SnesHdFrame *frame, int index, double position, double out[4]);
bool SnesHdFrameView(const SnesHdFrame *frame, SnesHdView *view);
// Whether line b continues line a's camera.
bool hd_same_camera(const SnesHdLine *a, const SnesHdLine *b);

// CPU sampler: re-composes Mode 7 pixels of a sealed frame at a multiple of
// its resolution, computing what the host's GPU renderer computes, pixel for
// pixel.
//
// A sample's colour depends only on its line, its record pixel's flags and
// sprite word and colour, and the Mode 7 colour index it fetched; the cache
// keeps colours under that key.  A zeroed cache is empty; zero it again
// before sampling another frame.
enum : int { kSnesHdSampleCacheSize = 1024 };
struct SnesHdSampleCache {
  uint64_t keys[kSnesHdSampleCacheSize];  // key + 1; 0 empty
  uint32_t colours[kSnesHdSampleCacheSize];
};
// Renders the rectangle x..x+width-1, y..y+height-1 of the frame's raster at
// `scale` (1..64) as 0x00RRGGBB into `pixels`, rows `pitch` bytes apart.
// Lines other than native-only take the frame's sampling per axis: each
// pixel averages sampling x sampling samples of the raster at scale x
// sampling, each channel rounded half up.  False, drawing nothing, unless
// the frame is sealed and the rectangle lies inside the raster.
bool SnesHdFrameRenderRegion(const SnesHdFrame *frame, int scale, int x, int y, int width, int height,
                             uint32_t *pixels, int pitch);
// One sample at (x, y) of the raster at `scale` (1..256, sampling
// included): the native pixel at scale 1, on native-only lines and where the
// native mask is set; black outside the line's clip; otherwise the Mode 7
// layer with the line's sprites, windows, colour math, brightness and
// overlay.  `transforms` holds the sample row's mapping
// (`SnesHdFrameTransform` at sub-line position (y mod scale) / scale) for
// kinds 3 and 4; null has the sample compute it.  `cache` may be null.
// Out-of-range arguments give 0.
uint32_t SnesHdSample(const SnesHdFrame *frame, int scale, int x, int y, const double transforms[4],
                      SnesHdSampleCache *cache);

// Copy and fill operations.
// Copies line sourceIndex of a sealed source into record `index` of an open
// frame, shifted left by sourceX record pixels (0..source width; pixels past
// the source's width become zero), re-adding its picture and tilemap to the
// target.  False when refused or when a picture or tilemap cannot be added.
bool SnesHdFrameCopyLine(SnesHdFrame *frame, int index, const SnesHdFrame *source, int sourceIndex,
                         int sourceX);
// Copies every line of a sealed source of the same width to lines
// start.. of an open frame, pictures and tilemaps re-added and renumbered.
bool SnesHdFrameCopyRows(SnesHdFrame *frame, int start, const SnesHdFrame *source);
// Fills every line's overlayPixels (premultiplied ARGB) from an image of
// lineCount rows of width pixels, rows `pitch` bytes apart.
bool SnesHdFrameSetOverlay(SnesHdFrame *frame, const uint32_t *pixels, int pitch);
// Fills every line's nativePixels and nativeMask from two such images (the
// mask one byte per pixel, rows maskPitch bytes apart).
bool SnesHdFrameSetNative(SnesHdFrame *frame, const uint32_t *pixels, int pitch, const uint8_t *mask,
                          int maskPitch);
