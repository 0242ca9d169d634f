// The picture processing unit: one record, `Ppu`, holding the console's PPU
// register file with its write latches, the three video memories, the
// widescreen view settings, the caches and line buffers of the composer and
// the binding of the host's output surfaces.
//
// During a frame the unit composes no pixels; it keeps registers and
// memories up to date and evaluates each line's sprites (for $213E).  After
// the frame the composer turns one visible line at a time into 32-bit pixels
// 0x00RRGGBB in the bound host surface.
//
// Pixel words.  The line buffers hold 16-bit words: bits 0-7 the CGRAM index
// (0 = backdrop colour), bits 8-11 the layer code (0 BG1, 1 BG2 (and BG4 of
// Mode 0), 2 BG3, 4 sprite of palettes 4-7, 5 backdrop, 6 sprite of palettes
// 0-3), bits 12-15 the rank.  The larger word is in front, so every layer
// writes with one compare and one store and layers may be drawn in any order.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "machine/saveload.h"

static_assert(std::endian::native == std::endian::little,
              "the register block and the snapshot section are little-endian images");

struct Ppu;
struct SnesHdCapture;  // high-resolution Mode 7 capture (bound by the host)
struct SnesHdFrame;

// Register block: 64 bytes, saved in "PPU0" and copied into every raster base
// picture; its byte layout is a file format.
struct PpuRegs {
  uint8_t inidisp;      // $2100: bit 7 force blank, bits 0-3 brightness
  uint8_t obsel;        // $2101
  uint8_t oamaddl;      // $2102
  uint8_t oamaddh;      // $2103: bit 0 high table, bit 7 priority rotation
  uint8_t bgmode;       // $2105
  uint8_t mosaic;       // $2106: bits 4-7 size - 1, bits 0-3 layers
  uint8_t bgsc[4];      // $2107-$210A
  uint8_t bg12nba;      // $210B
  uint8_t bg34nba;      // $210C
  uint8_t m7sel;        // $211A
  uint8_t setini;       // $2133
  uint16_t hscroll[4];  // 10 bits
  uint16_t vscroll[4];  // 10 bits
  int16_t m7matrix[8];  // A, B, C, D (16 bits), X, Y, HOFS, VOFS (13 bits)
  uint16_t fixed_color; // $2132, BGR555
  uint8_t w12sel;       // $2123
  uint8_t w34sel;       // $2124
  uint8_t wobjsel;      // $2125
  uint8_t reserved51;   // always 0
  uint8_t window[4];    // $2126-$2129: WH0-WH3
  uint8_t wbglog;       // $212A
  uint8_t wobjlog;      // $212B
  uint8_t tm;           // $212C
  uint8_t ts;           // $212D
  uint8_t tmw;          // $212E
  uint8_t tsw;          // $212F
  uint8_t cgadsub;      // $2131
  uint8_t cgwsel;       // $2130
};
static_assert(sizeof(PpuRegs) == 64);
static_assert(offsetof(PpuRegs, hscroll) == 14 && offsetof(PpuRegs, vscroll) == 22);
static_assert(offsetof(PpuRegs, m7matrix) == 30 && offsetof(PpuRegs, fixed_color) == 46);
static_assert(offsetof(PpuRegs, w12sel) == 48 && offsetof(PpuRegs, window) == 52);
static_assert(offsetof(PpuRegs, tm) == 58 && offsetof(PpuRegs, cgwsel) == 63);

enum : int {
  kPpuM7A = 0, kPpuM7B, kPpuM7C, kPpuM7D, kPpuM7X, kPpuM7Y, kPpuM7Hofs, kPpuM7Vofs,
};

// Latches and sprite history carried by the run-back residue and embedded in
// every raster base picture; 956 bytes, little-endian, a file format.
#pragma pack(push, 1)
struct PpuResidue {
  uint16_t vramAdr;
  uint16_t vramReadLatch;
  uint8_t vramIncOnHigh, vramRemap, vramIncrement;
  uint8_t cgramAdr, cgramSecond, cgramBuffer;
  uint8_t scrollLatch, hscrollLatch, m7Latch, mosaicStartLine;
  uint8_t zero14[2];
  int32_t m7StartX, m7StartY;
  uint32_t counters;  // hCounter in bits 0-15, vCounter in bits 16-31
  uint8_t hCounterFlip, vCounterFlip, countersLatched;
  uint8_t timeOver, rangeOver;
  uint8_t interlaceField, overscanLatched, interlaceLatched;
  uint8_t oamAdr, oamHigh, oamSecond, oamBuffer;
  int16_t objHistoryLine;
  int16_t objHistoryX[128];
  uint8_t zero298[2];
  uint32_t objHistoryKey[128];
  uint8_t objKeyValid[16];
  uint8_t objMotion[128];
};
#pragma pack(pop)
static_assert(sizeof(PpuResidue) == 956);
static_assert(offsetof(PpuResidue, m7StartX) == 16 && offsetof(PpuResidue, oamAdr) == 36);
static_assert(offsetof(PpuResidue, objHistoryX) == 42 && offsetof(PpuResidue, objHistoryKey) == 300);
static_assert(offsetof(PpuResidue, objMotion) == 828);

// `renderFlags` given to PpuBeginDrawing.
enum : uint32_t {
  kPpuRenderFast = 1u << 0,          // fast composer; clear: every line per pixel
  kPpuRenderNoSpriteLimits = 1u << 3 // lift the 32-sprite / 34-sliver line limits
};

// Line buffers cover screen x = -544 .. 799; column x is entry x + 544.
enum : int { kPpuLineOrigin = 544, kPpuLineWidth = 1344, kPpuMaxMargin = 544 };

// The backdrop pixel word (layer code 5, colour 0) a cleared buffer holds.
enum : uint16_t { kPpuBackdropWord = 0x0500 };

// Sprite sizes in pixels, indexed by size bit x 8 + (obsel >> 5).  Sizes 6
// and 7 are rectangular (16x32 / 32x64 and 16x32 / 32x32).  Shared by the
// composer's sprite evaluation and the sprite fetch index of OAM reads.
extern const uint8_t kPpuObjWidth[16];
extern const uint8_t kPpuObjHeight[16];

// Widescreen records (meaning in ppu_widescreen.h).
struct PpuElasticSegment {
  int16_t sourceStart, sourceEnd, targetStart, targetEnd;
};
struct PpuOverlayRect {
  int16_t x0, x1, y0, y1;  // x in -544..800, y in 0..240; empty when x0 >= x1
  uint8_t flags;
  uint8_t firstOam, oamCount;  // the sprite overlay's OAM range
  uint8_t reserved;
};
static_assert(sizeof(PpuOverlayRect) == 12);
// Extra object: a caller-owned picture that the composer merges into the
// sprite line like a sprite (records set by PpuSetExtraObjects).  Rows are
// counted like sprite Y: row 0 of the picture is visible line 1.
struct PpuExtraObject {
  int32_t x;            // screen column of the left edge
  int32_t line;         // first picture row (visible line - 1)
  uint16_t width, height;
  uint16_t stride;      // pixels per row, at least the width
  uint8_t priority;     // 0-3, as a sprite's
  uint8_t colourMath;   // nonzero: takes part in colour math (as palettes 4-7)
  int8_t rank;          // sprite index it sorts with; negative: skipped
  uint32_t orderKey;    // lower is in front among equal ranks; 0: skipped
  const int16_t *pixels;  // bit 15 set: opaque, BGR555 in bits 0-14
};
// A host's per-line picture enhancer; while one is set the composer leaves
// some margin columns to it.  Nothing in the system installs one.
typedef void PpuLineEnhancerFn(void *userData, Ppu *ppu, int line);

struct Ppu {
  // 1. Register block.
  PpuRegs regs;

  // 2. Port latches.
  uint16_t vramAdr;        // word address
  uint8_t vramIncOnHigh;   // advance after $2119 / $213A (else $2118 / $2139)
  uint8_t vramRemap;       // 0-3
  uint8_t vramIncrement;   // 1, 32 or 128
  uint8_t reserved2a;
  uint16_t vramReadLatch;  // prefetched word
  uint8_t cgramAdr, cgramSecond, cgramBuffer;
  uint8_t oamAdr;          // word address 0-255
  uint8_t oamHigh;         // accesses go to the high table
  uint8_t oamSecond, oamBuffer;
  uint8_t timeOver, rangeOver;
  uint8_t scrollLatch, hscrollLatch;
  uint8_t mosaicStartLine; // 1 after the line-0 job, 0 after a $2106 write
  uint8_t m7Latch;
  uint8_t reserved2b[3];
  int32_t m7StartX, m7StartY;  // Mode 7 source of column 0, 1/256 pixel (per-pixel renderer)
  uint8_t interlaceField, overscanLatched, interlaceLatched, reserved2c;
  uint16_t hCounter, vCounter;
  uint8_t hCounterFlip, vCounterFlip, countersLatched, reserved2d;

  // 3. Widescreen view (all zero in a 256-pixel picture).
  uint16_t extraLeft, extraRight;   // columns drawn left and right of the view
  uint16_t extraSpace;              // configured capacity per side, at most 272
  uint8_t sideParam, viewAnchor;
  uint16_t surfaceLeft, surfaceRight;  // output columns left of x 0 and right of x 255
  uint8_t hudSplit;                 // bits 0-6 split line, bit 7 HUD always visible
  uint8_t hudObjXStart, hudObjXEnd, hudObjShiftFirst, hudObjShiftCount;
  uint8_t hudObjLine, hudObjShiftFirst2, hudObjShiftCount2;
  uint8_t bg3Widen;                 // first line BG3 is widened; 0 never
  uint8_t wsLayerMask;              // bits 0-3
  uint8_t layerCaptureSel;          // 0 off, 1 BG1, 2 BG2

  // 4. Layer capture planes (row n is visible line n + 1).
  uint8_t layerCapturePixels[224][256];
  uint8_t layerCapturePalettes[224][256];

  // 5. Widescreen layer settings read by the window code.
  uint8_t layerClamp, layerMirror, layerRepeat;
  uint8_t clampBandStart[4], clampBandEnd[4];
  uint8_t repeatBandStart[4], repeatBandEnd[4];
  uint8_t stretchBandStart[4], stretchBandEnd[4];
  // Anchor, world and elastic bands are [slot][layer] tables, slot-major.
  uint8_t anchorBandLineStart[8], anchorBandLineEnd[8], anchorBandXStart[8], anchorBandXEnd[8];
  uint8_t marginGapLeft[4], marginGapRight[4];
  uint8_t worldBandLineStart[10], worldBandLineEnd[10];  // entries BG1-BG4, sprites
  int16_t worldBandStart[10], worldBandEnd[10];
  uint8_t worldBandClip[2];      // per slot, bit n: entry n is a clip band
  int16_t worldBandPeriod[10];   // repeat period; 0 mirror
  uint8_t worldBandClipMode[10]; // BG layer whose scroll places the band, + 1; 0 none
  uint8_t elasticBandLineStart[24], elasticBandLineEnd[24], elasticBandCount[24];
  PpuElasticSegment elasticBandSegments[24][8];
  uint8_t viewportInsetLeft[4], viewportInsetRight[4];
  uint8_t windowExpansion;  // bits 0-5 layer mask, bits 6-7: 1 window 1, 2 window 2, 3 both

  // 6. Sprite position history (placement of sprites in the margins).
  uint8_t objHistoryOn;
  uint8_t objLeftHintsOn;
  uint8_t objLeftHints[16];   // one bit per sprite
  uint8_t objRightHintsOn;
  uint8_t objRightHints[16];
  uint8_t objFullXOn;
  int16_t objFullX[128];
  uint8_t objFullXValid[16];
  int16_t objHistoryLine;     // -1 when stale
  int16_t objHistoryX[128];
  uint8_t reserved6[2];
  uint32_t objHistoryKey[128];
  uint8_t objKeyValid[16];
  uint8_t objMotion[128];

  // 7. Composer caches.
  uint8_t mosaicKey;      // mosaic size + 1 that mosaicTable was built for
  uint8_t brightnessKey;  // brightness that brightnessLut was built for
  uint8_t lineHasObjects;
  uint8_t reserved7;
  uint32_t renderFlags;
  uint8_t reserved7b[4];

  // 8. Line buffers (pixel words, index x + 544).
  uint16_t mainLine[kPpuLineWidth];
  uint16_t subLine[kPpuLineWidth];
  uint16_t objLine[kPpuLineWidth];

  // 9. Extra objects (caller-owned records; composed by the widescreen code).
  const void *extraObjects;
  uint64_t extraObjectCount;
  int16_t extraObjColor[kPpuLineWidth];   // bit 15: the extra object's own BGR555 colour
  uint64_t extraObjRank[kPpuLineWidth];
  uint16_t overlayLayerLine[4][kPpuLineWidth];
  int16_t overlayObjLine[kPpuLineWidth];
  PpuOverlayRect overlayCapture[5];       // the fifth is the sprite overlay

  // 10. Output binding.
  uint32_t pitch;                // bytes per row of `pixels`
  uint32_t *pixels;              // host surface
  SnesHdFrame *hdFrameCapture;
  SnesHdCapture *hdCapture;
  uint32_t *hiresPixels;
  uint32_t hiresPitch;
  uint8_t hiresLine[240];        // line 240 shares index 0
  uint8_t hiresFrame;
  const uint16_t *vramOverride;  // replacement VRAM image for tile fetches
  uint32_t overlayPitch[5];
  uint32_t *overlayPixels[5];
  uint8_t brightnessLut[127];    // 0-31 plain, 32-62 saturated sums, 63-126 halved sums
  uint8_t mosaicTable[256];      // x - x mod size
  PpuLineEnhancerFn *lineEnhancer;
  void *lineEnhancerUser;
  uint32_t vramChanges, oamChanges;

  // 11. Video memories.
  uint16_t cgram[256];
  uint16_t oam[256];
  uint8_t oamHighTable[32];
  uint16_t vram[32768];
};

// Window span list of one layer and line: span i covers edges[i] up to
// edges[i + 1] (exclusive); bit i of `bits` set: span i is masked (for the
// colour window: inside the window).
struct PpuWindows {
  int16_t edges[8];
  uint8_t nr;
  uint8_t bits;
};

// Hooks the machine installs at reset; either may be null.  The beam hook
// answers whether it knows the beam at the access to `reg` and then gives
// the H position in master clocks within the line and the V line.
typedef bool PpuBeamHook(int reg, int *h, int *v);
typedef void PpuLatchPositionHook(uint16_t *hCounter, uint16_t *vCounter);
extern PpuBeamHook *g_ppu_beam_hook;
extern PpuLatchPositionHook *g_ppu_latch_position_hook;

// Told of every VRAM data-port write that is not a replay, with the byte
// offset and the byte written (twice).  No caller installs one by default.
typedef void PpuVramWriteLogHook(uint32_t byteOffset, uint8_t value, uint8_t value2);
void ppu_set_vram_write_log_hook(PpuVramWriteLogHook *fn);

// Origin of the access in progress: 0 CPU, 1 DMA, 2 HDMA, 3 raster replay.
extern uint8_t g_ppu_wlog_src;
// Layers shown (bits 0-3 BG1-BG4, bit 4 sprites); 255 unless
// DIDEDIRORO_LAYER_MASK says otherwise.
extern uint8_t g_snes_ppu_dbg_layer_mask;

// Life cycle.
Ppu *ppu_init();            // zero-filled record, or null when memory is exhausted
void ppu_free(Ppu *ppu);    // null accepted
void ppu_reset(Ppu *ppu);   // keeps the surface bindings and render flags
void ppu_saveload(Ppu *ppu, SaveLoadInfo *sli);  // "PPU0", both directions
void ppu_setGuestScope(uint8_t flag);
uint8_t ppu_guestScope();
void PpuResetWidescreenOamHistory(Ppu *ppu);
void ppu_rb_residue_get(const Ppu *ppu, PpuResidue *out);
void ppu_rb_residue_set(Ppu *ppu, const PpuResidue *in);

// Surface binding (before each frame's draw).
void PpuBeginDrawing(Ppu *ppu, uint32_t *pixels, uint32_t pitch, uint32_t renderFlags);
int PpuBindHiresSurface(Ppu *ppu, uint32_t *pixels, uint32_t pitch);
int PpuHiresLine(const Ppu *ppu, int line);
int PpuHiresFrame(const Ppu *ppu);

// Registers: adr is the low byte of $21xx.  Reads give the value in the low
// 8 bits; registers that are not readable give 0 (the bus shows its own).
void ppu_write(Ppu *ppu, uint8_t adr, uint8_t value);
int ppu_read(Ppu *ppu, uint8_t adr);

// Beam calls at the start of vertical blank (line 225), in this order.
void ppu_checkOverscan(Ppu *ppu);  // latches SETINI's overscan bit
void ppu_handleVblank(Ppu *ppu);   // reloads the OAM address, latches interlace

// ---------------------------------------------------------------------------
// Raster record and replay.  Only the machine's picture unit (g_ppu) is
// recorded.  During a frame every write to $2100-$2133, every read of
// $2138-$213B, each HDMAEN write and the line-0 job are logged with the beam
// line; after the frame the driver replays them:
//
//   if (!ppu_rasterReplayReady()) refuse;
//   ppu_rasterRenderBegin(ppu);
//   for (n = 1; n <= 224; n++) { ppu_rasterApplyLine(ppu, n - 1); ppu_renderRasterLine(ppu, n); }
//   ppu_rasterRenderEnd(ppu);
//
// so an event at beam line L (0-223) shows from line L + 1 on; events of the
// V-blank lines before the field and of line 0 show from line 1.
// ---------------------------------------------------------------------------

// Register codes of the raster log besides $2100-$2133.
enum : uint16_t {
  kPpuRasterHdmaen = 0x420C,    // HDMAEN write
  kPpuRasterLine0 = 0x2000,     // the line-0 job
  kPpuRasterReadBase = 0xA100,  // + $38..$3B: a data-port read
};

void ppu_rasterBeginPicture(Ppu *ppu);  // arm picture mode (registers and memories)
void ppu_rasterBegin(Ppu *ppu);         // arm register mode (registers only)
// One event at beam line 0-261; the machine calls it for $420C writes.
void ppu_rasterRecord(uint16_t code, int line, uint8_t value);
void ppu_rasterFieldBoundary();  // start of V-blank: the recording field completes
void ppu_rasterReset();
bool ppu_rasterReplayReady();    // false: the field to replay overflowed (or not armed)
void ppu_rasterRenderBegin(Ppu *ppu);
void ppu_rasterApplyLine(Ppu *ppu, int line);
void ppu_renderRasterLine(Ppu *ppu, int line);
void ppu_rasterRenderEnd(Ppu *ppu);
int ppu_rasterTakeHdmaen(uint8_t *value);

// "PJR2" raster state blob (921,720 bytes) carried by the beam driver's
// snapshot extension.  Save refuses (0) while replaying or when a field that
// matters overflowed; load refuses a bad blob as a whole and changes nothing.
uint32_t ppu_rasterStateSize();
int ppu_rasterStateSave(SaveLoadInfo *sli);
bool ppu_rasterStateValid(const uint8_t *blob, size_t size);
int ppu_rasterStateLoad(SaveLoadInfo *sli);
int ppu_rasterDebugDump(char *buffer, size_t size);  // JSON; returns the length written

// Line jobs.  ppu_runLineState is the beam's (line 0 of each frame, or every
// line when the picture unit runs per line): sprite evaluation for $213E and
// the line-0 effects, no pixels.  ppu_runLine also draws (frame-at-once
// driver).  The inspection form serves a Ppu that is not the machine's.
void PpuRunLineJob(Ppu *ppu, int line, bool draw, bool stateJob);
void ppu_runLine(Ppu *ppu, int line);
void ppu_runLineState(Ppu *ppu, int line);
void ppu_drawCapturedLine(Ppu *ppu, int line, bool draw);
void ppu_drawInspectionLine(Ppu *ppu, int line, bool draw);

// PPU write log: a ring of the last 131,072 register writes for the state
// dump.  `line` is the line of the last line-state job + 1 in that frame (0
// before the frame's first job).
#pragma pack(push, 1)
struct PpuWriteLogEntry {
  uint32_t frame;
  int16_t line;
  uint16_t reg;   // $21xx or $420C
  uint8_t value;
  uint8_t src;    // g_ppu_wlog_src
  uint8_t unused[2];
};
#pragma pack(pop)
static_assert(sizeof(PpuWriteLogEntry) == 12);
void ppu_wlog_note_reg(uint16_t reg, uint8_t value);
void ppu_wlog_position(uint32_t *frame, int *line);
// The writes that built frame F's picture, oldest first: frame F-1's V-blank
// writes (given frame F and line -1) and frame F's own up to line 224.
int ppu_wlog_collect(uint32_t frame, PpuWriteLogEntry *out, int max, int *wrapped);

// Sprite the fetch phase is reading at `step` (0-69) of line `line`, or
// `fallback` when no sprite is in range there (OAM reads during display).
int ppu_objTimeIndex(const Ppu *ppu, int line, int step, int fallback);
// Layer capture of Mode 1/2 BG1 or BG2 into layerCapturePixels/Palettes.
void PpuCaptureBackground_4bpp(Ppu *ppu, int line, int screen, int layer);
// Writes the overlay scratch line of a layer (0-3 BG1-BG4 from
// overlayLayerLine, 4 sprites from overlayObjLine) into row line - 1 of its
// bound overlay surface, over the capture rectangle's columns: transparent
// (0) where the scratch entry has colour 0, else the opaque CGRAM colour at
// the line's brightness.  The surface is centred on the 256 view columns.
void PpuWriteOverlayRenderLine(Ppu *ppu, int layer, int line);

// Per-pixel renderer: lines the composer's fast path does not serve (BG
// modes 4-6, Mode 7 EXTBG or direct colour, 512-dot output, or every line
// when kPpuRenderFast is clear).  Resolves each column on its own and reads
// the sprites the composer drew into objLine.
void ppu_draw_whole_line_legacy(Ppu *ppu, int line);
// Layer of the pixel at column x (0-3 BG1-BG4, 4 sprite of palettes 4-7,
// 6 sprite of palettes 0-3, 5 backdrop) and its BGR555 components.
int ppu_resolve_pixel(Ppu *ppu, int x, int line, int sub, int *r, int *g, int *b);
// Column x inside the combined window of layer 0-3, sprites (4) or colour (5).
bool ppu_window_contains(const Ppu *ppu, int window, int x);
// BG3 map entry used as offset-per-tile data for tile column `column`
// (row 0 horizontal entries, row 1 vertical).
uint16_t ppu_read_offset(const Ppu *ppu, int column, int row);

// Sprite X of OAM word index 2n, widened to a signed position.
int PpuDecodeOamX(const Ppu *ppu, int wordIndex);

// Window spans (layers 0-3 BG1-BG4, 4 sprites, 5 colour window).
PpuWindows *PpuWindows_Clear(PpuWindows *out, const Ppu *ppu, int layer, int line);
PpuWindows *PpuWindows_CalcWithExtra(PpuWindows *out, const Ppu *ppu, int layer, int line,
                                     int extraLeft, int extraRight);
int PpuWindows_ClipWorld(PpuWindows *win, const Ppu *ppu, int layer, int line);
int PpuWorldClipBounds(const Ppu *ppu, int layer, int line, int *left, int *right);

// Layer dispatch (screen 0 main, 1 sub; line 1 is the first visible line).
void PpuDrawSprites(Ppu *ppu, int line, int screen, bool copy);
int PpuDrawBackgrounds(Ppu *ppu, int line, int screen);

// Tile layer renderers; `buf` is a line buffer (index x + 544).
void PpuDrawBackground_2bpp_policy(Ppu *ppu, uint16_t *buf, int line, int screen, int layer,
                                   uint16_t high, uint16_t low, bool mosaic);
void PpuDrawBackground_4bpp_policy(Ppu *ppu, uint16_t *buf, int line, int screen, int layer,
                                   uint16_t high, uint16_t low, bool mosaic);
void PpuDrawBackground_2bpp(Ppu *ppu, uint16_t *buf, int line, int screen, int layer,
                            uint16_t high, uint16_t low);
void PpuDrawBackground_4bpp(Ppu *ppu, uint16_t *buf, int line, int screen, int layer,
                            uint16_t high, uint16_t low);
void PpuDrawBackground_2bpp_mosaic(Ppu *ppu, uint16_t *buf, int line, int screen, int layer,
                                   uint16_t high, uint16_t low);
void PpuDrawBackground_4bpp_mosaic(Ppu *ppu, uint16_t *buf, int line, int screen, int layer,
                                   uint16_t high, uint16_t low);
void PpuDrawBackgroundBig(Ppu *ppu, uint16_t *buf, int line, int screen, int layer,
                          int bitsPerPixel, uint16_t high, uint16_t low, bool mosaic);
void PpuDrawBackground_4bpp_opt(Ppu *ppu, int line, int screen, int layer,
                                uint16_t high, uint16_t low);

// Composer: line 1-240.  With draw off only the sprites are evaluated (the
// $213E flags and the object line); stateJob marks the beam's line jobs.
int PpuDrawVisibleLine(Ppu *ppu, int line, bool draw, bool stateJob);
// Merges the extra objects on picture row `row` (visible line - 1) into the
// sprite buffers, which hold `width` entries for the columns firstX onward:
// an opaque pixel wins where its key (rank relative to `firstSprite`, then
// order key) is below the rank already there.  True when a pixel won.
bool PpuComposeExtraObjects(const PpuExtraObject *records, uint64_t count, int row, int firstX,
                            int width, int firstSprite, uint16_t *objLine, int16_t *extraObjColor,
                            uint64_t *extraObjRank);
// Composes line 1-240 of a Ppu that is not the machine's (an inspection
// copy) into its bound surface, without feeding any capture; line 0 runs
// the line-0 mosaic refresh.  The line enhancer and $213E flags survive.
void PpuDrawDetachedLine(Ppu *ppu, int line);
