// Widescreen shadow world: for BG1 and BG2, a 4096 x 1024 grid of tilemap
// entries remembered as they pass through the live view or through VRAM
// writes, which answers the tile renderers for columns outside the 256-pixel
// view.  A per-frame update captures the live viewport; in history mode it
// also follows vertical motion and keeps a bounded band of remembered
// columns west and east of the view.
//
// Nothing configures a layer unless a game calls these operations; an
// unconfigured layer is inactive, lookups return the live entry and the
// VRAM observer returns after two flag tests.  Layer indices other than 0
// and 1 and cells outside the grid are ignored everywhere.
#pragma once

#include <cstdint>

struct Ppu;

enum : int { kWsGridColumns = 4096, kWsGridRows = 1024 };

// Answers: 2 use the entry; 3 use it for a column wholly outside the view;
// 1 use it and remember it; anything else no answer.
typedef int WsShadowProvider(void *context, int worldCol, int worldRow, uint16_t *entry);
// Answers margin lookups itself: the entry to draw.
typedef uint16_t WsShadowFilter(void *context, uint32_t entryAddress, uint16_t liveEntry);

struct WsShadowMarginStats {  // "west": left of screen X 0; "east": any other
  uint64_t westHits, westMisses, eastHits, eastMisses;
  uint64_t prefillsWritten, prefillsReplaced;
  uint64_t westPeriodic, eastPeriodic, westBlank, eastBlank, westLive, eastLive;
};

// Configuration.
void WsShadowReset();
void WsShadowSetWorld(int layer, int x, int y);
void WsShadowSetScroll(int layer, int x, int y);
void WsShadowSetWorldProvider(int layer, WsShadowProvider *callback, void *context, int flags);
void WsShadowUseVram(int layer);
void WsShadowUseFilteredVram(int layer, const Ppu *ppu, WsShadowFilter *filter, void *context);
void WsShadowSetPeriodicFold(int layer);
void WsShadowSetBlankTile(int layer, int tile);
void WsShadowSetRetainHistory(int layer, bool on);
void WsShadowSetCaptureCols(int layer, int n);
void WsShadowSetWestKeep(int layer, int n);
void WsShadowSetEastKeep(int layer, int n);
void WsShadowSetRejectEastEcho(int layer, bool on);
void WsShadowSetRespectGameWrites(int layer, int frames);

// Cells.
void WsShadowPrefillTile(int layer, int col, int row, uint16_t entry);
void WsShadowForceTile(int layer, int col, int row, uint16_t entry);
void WsShadowForceWestViewportTile(int layer, int col, int row, uint16_t entry);
void WsShadowPrefillWestViewportTile(int layer, int col, int row, uint16_t entry);
void WsShadowInvalidateTile(int layer, int col, int row);
bool WsShadowLookupWorldTile(int layer, int col, int row, uint16_t *out);
int WsShadowDebugCell(int layer, int col, int row, uint16_t *out);  // 0 none, 1 valid, 2 provisional
void WsShadowGetMarginStats(int layer, WsShadowMarginStats *out);

// Queries.
bool WsShadowLayerActive(int layer);
int WsShadowWorldX(int layer);
int WsShadowWorldY(int layer);
int WsShadowScrollX(int layer);
int WsShadowScrollY(int layer);
int WsShadowPresentWorldY(int layer);

// Per write, per tile column, per frame.
void WsShadowOnVramWrite(uint32_t address, uint16_t value);
uint16_t WsShadowTile(int layer, int screenX, int mapY, int hscroll, uint32_t entryAddress,
                      uint16_t liveEntry);
void WsShadowFrame(const Ppu *ppu);
void WsShadowExtendEdges();
void WsShadowExtendSolidEdges();
void WsShadowContinueSeam();

// Agreement of two captured viewports (32 x 32, rows x columns) when the
// current one is moved by dy rows: the score, or -1 with too few common
// columns or too little mass; the mass through `mass`.
int ScoreLiveViewportDy(const uint16_t *prevEntries, const uint8_t *prevSolid, int prevCols,
                        int prevRows, int prevViewCol, const uint16_t *curEntries,
                        const uint8_t *curSolid, int curCols, int curRows, int curViewCol, int dy,
                        int *mass);
