// Widescreen shadow world.
//
//   records ........... the two layers, their grids and statistics
//   configuration ..... setters, cell operations, queries
//   observer, lookup .. VRAM writes into the grid; margin answers
//   frame update ...... viewport capture; in history mode the vertical
//                       follow, the west seam, the store and the fold
//
// The grid of a layer is 8 MiB of entries plus its maps (13 MiB in all),
// allocated by the first WsShadowSetWorld and kept for the run.
#include "ppu/ws_shadow.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ppu/ppu.h"
#include "machine/rtl.h"

namespace {

// Cell count for one grid; the two bit maps take an eighth of this in bytes, and the age map takes
// one byte per cell.
constexpr int kCells = kWsGridColumns * kWsGridRows;

// Cached result of the repeat search on one tilemap row. A period of 0 with valid set records that
// no repeat was found, so a failed search is not run again for the same key.
struct PeriodicRow {
  bool valid;
  uint8_t key;
  uint8_t period;
};

// State of one background layer. The setters fill it, update_layer turns armed into observing once
// per frame, and the VRAM observer and WsShadowTile then work from it.
struct WsShadowLayer {
  // armed is a request that lasts for one update; observing is what the lookups test. worldKnown
  // says worldX holds an earlier position, so a direction can be derived from it.
  bool armed, observing, wideMap, periodicFold, worldSet, worldKnown;
  // Sign of the last horizontal change of worldX. It keeps its value while x stands still and is 0
  // until a first move.
  int32_t direction;
  uint8_t tileShift;
  int32_t worldX, worldY, scrollX, scrollY;
  WsShadowProvider *provider;
  void *providerContext;
  bool providerIsSource;
  WsShadowFilter *filter;
  void *filterContext;
  uint16_t mapBase;
  // Entries indexed by cell(); an entry means something only while its bit in valid is set,
  // because clearing and forgetting leave the words in place.
  uint16_t *world;
  uint8_t *valid;
  // Marks cells written by WsShadowPrefillTile, which a later prefill may replace. store() clears
  // the bit.
  uint8_t *provisional;
  // Holds the tile word plus one, so that 0 can mean "no blank tile" while tile word 0 stays
  // usable.
  int32_t blankTile;
  int32_t prevWorldCol, prevWorldRow;
  bool havePrev;
  // History mode: grid rows count from the top tile row of the view instead of from the top of the
  // world, so remembered columns must be moved when the view scrolls vertically.
  bool retainHistory;
  int32_t captureCols, westKeep, eastKeep, respectGameWrites;
  bool rejectEastEcho;
  uint16_t prevMapBase;
  bool prevRetain;
  // Low byte of the frame counter at the last observed VRAM write to the cell; 0 reads as no
  // write.
  uint8_t *age;
  // Snapshot of the previous frame's viewport, with a stride of 32 whatever prevCols is.
  // decide_shift compares it with the new viewport.
  uint16_t prevEntries[32 * 32];
  uint8_t prevSolid[32 * 32];
  int32_t prevCols, prevRows, prevViewCol, prevScrollY;
  // Set once a history frame has been completed; until then decide_shift answers 0.
  bool foldedOnce;
  const uint16_t *periodicVram;
  PeriodicRow periodicRows[32];
};

WsShadowLayer s_layers[2];
WsShadowMarginStats s_marginStats[2];

// Maps a layer number to its state, or null for anything but 0 and 1; the public functions rely on
// this as their range check.
WsShadowLayer *layer_of(int layer) { return layer == 0 || layer == 1 ? &s_layers[layer] : nullptr; }

// Cells treated as empty by the history comparisons. Bit 9 alone does not make an entry non-blank,
// so 0x0000 and 0x0200 both count as blank.
inline bool blank(uint16_t e) { return (e & ~0x0200) == 0 || e == 0x0DAE; }
// A shift of 0 means the tile size has not been read from the registers yet, and 8-pixel tiles are
// assumed.
inline int tile_shift(const WsShadowLayer &l) { return l.tileShift ? l.tileShift : 3; }
inline bool in_grid(int col, int row) {
  return col >= 0 && col < kWsGridColumns && row >= 0 && row < kWsGridRows;
}
inline int cell(int col, int row) { return col + row * kWsGridColumns; }
inline bool bit(const uint8_t *m, int i) { return (m[i >> 3] >> (i & 7)) & 1; }
inline void set_bit(uint8_t *m, int i, bool on) {
  if (on)
    m[i >> 3] |= 1 << (i & 7);
  else
    m[i >> 3] &= ~(1 << (i & 7));
}
inline int sign(int v) { return (v > 0) - (v < 0); }
// Remainder that stays in 0 to m-1 for negative a: mod_pos(-3, 8) is 5, where plain % gives -3.
inline int mod_pos(int a, int m) { return ((a % m) + m) % m; }
// Division rounding towards minus infinity for positive b, so pixels left of the origin land in
// negative tiles: floor_div(-1, 8) is -1 and floor_div(-8, 8) is also -1.
inline int floor_div(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

bool cell_valid(const WsShadowLayer &l, int col, int row) {
  return l.world && in_grid(col, row) && bit(l.valid, cell(col, row));
}

// Writes a definite entry: the cell becomes valid and loses its provisional mark, so later
// prefills leave it alone. Cells off the grid are dropped, but the grid itself must already be
// allocated.
void store(WsShadowLayer &l, int col, int row, uint16_t entry) {
  if (!in_grid(col, row)) return;
  int i = cell(col, row);
  l.world[i] = entry;
  set_bit(l.valid, i, true);
  set_bit(l.provisional, i, false);
}

void forget(WsShadowLayer &l, int col, int row) {
  if (in_grid(col, row)) set_bit(l.valid, cell(col, row), false);
}

// True while the last observed write is at most respectGameWrites frames old. The difference is
// taken modulo 256, so a wrapped counter works: a stamp of 250 and a counter byte of 4 give an age
// of 10.
bool protected_by_game_write(const WsShadowLayer &l, int i) {
  if (!l.respectGameWrites || !l.age[i]) return false;
  return ((snes_frame_counter - l.age[i]) & 0xFF) <= static_cast<uint32_t>(l.respectGameWrites);
}

void free_grid(WsShadowLayer &l) {
  free(l.world);
  free(l.valid);
  free(l.provisional);
  free(l.age);
  l.world = nullptr;
  l.valid = l.provisional = l.age = nullptr;
}

// Clearing the maps is enough to empty the grid, since reads go through the valid bits; the entry
// words are left untouched.
void clear_maps(WsShadowLayer &l) {
  if (!l.world) return;
  memset(l.valid, 0, kCells / 8);
  memset(l.provisional, 0, kCells / 8);
  memset(l.age, 0, kCells);
}

int view_rows(const WsShadowLayer &l) { return tile_shift(l) == 4 ? 16 : 29; }

}  // namespace

// ---------------------------------------------------------------------------
// Configuration
// ---------------------------------------------------------------------------

void WsShadowReset() {
  // The allocated grids are emptied but kept, as are the tuning values such as retainHistory,
  // westKeep and blankTile. Dropping worldKnown stops the next position from being compared with a
  // stale one.
  for (WsShadowLayer &l : s_layers) {
    clear_maps(l);
    l.worldKnown = l.armed = l.observing = l.periodicFold = l.worldSet = false;
    l.direction = 0;
    l.provider = nullptr;
    l.providerContext = nullptr;
    l.providerIsSource = false;
    l.havePrev = l.prevRetain = l.foldedOnce = false;
    l.prevCols = l.prevRows = 0;
    memset(l.periodicRows, 0, sizeof l.periodicRows);
  }
}

void WsShadowSetWorld(int layer, int x, int y) {
  WsShadowLayer *l = layer_of(layer);
  if (!l) return;
  // The four buffers are allocated together or not at all. If one allocation fails, the rest are
  // freed and the layer returns to its zero state, so a non-null world implies that all the maps
  // exist.
  if (!l->world) {
    l->world = static_cast<uint16_t *>(calloc(kCells, sizeof(uint16_t)));
    l->valid = static_cast<uint8_t *>(calloc(kCells / 8, 1));
    l->provisional = static_cast<uint8_t *>(calloc(kCells / 8, 1));
    l->age = static_cast<uint8_t *>(calloc(kCells, 1));
    if (!l->world || !l->valid || !l->provisional || !l->age) {
      free_grid(*l);
      *l = WsShadowLayer{};
      return;
    }
  }
  // Arms the layer for a single WsShadowFrame, so the position has to be set again for each frame
  // in which the shadow should stay active.
  l->armed = l->worldSet = true;
  // Setting the position removes the provider; WsShadowSetWorldProvider must therefore come after
  // this call.
  l->provider = nullptr;
  l->providerContext = nullptr;
  l->providerIsSource = false;
  // An equal x leaves the direction as it was, so a pause in scrolling does not change which world
  // screen wide-map writes are assigned to.
  if (l->worldKnown && x != l->worldX) l->direction = x > l->worldX ? 1 : -1;
  l->worldKnown = true;
  // Scroll starts out equal to the world position; a layer whose registers differ from it needs
  // WsShadowSetScroll afterwards.
  l->worldX = l->scrollX = x;
  l->worldY = l->scrollY = y;
}

void WsShadowSetScroll(int layer, int x, int y) {
  if (WsShadowLayer *l = layer_of(layer)) {
    l->scrollX = x;
    l->scrollY = y;
  }
}

void WsShadowSetWorldProvider(int layer, WsShadowProvider *callback, void *context, int flags) {
  if (WsShadowLayer *l = layer_of(layer)) {
    l->provider = callback;
    l->providerContext = context;
    // Bit 0 of flags lets the provider answer for tiles inside the picture too, not just the
    // margins. Without a callback the flag is ignored.
    l->providerIsSource = callback && (flags & 1);
  }
}

void WsShadowUseVram(int layer) {
  if (WsShadowLayer *l = layer_of(layer)) {
    l->armed = l->observing = l->periodicFold = l->worldSet = false;
    l->provider = nullptr;
    l->providerContext = nullptr;
    l->providerIsSource = false;
    l->filter = nullptr;
    l->filterContext = nullptr;
  }
}

void WsShadowUseFilteredVram(int layer, const Ppu *ppu, WsShadowFilter *filter, void *context) {
  WsShadowLayer *l = layer_of(layer);
  if (!l) return;
  // Clears the armed state first, then sets observing directly. The next WsShadowFrame drops both
  // the filter and observing, so this call belongs after it and must be repeated each frame.
  WsShadowUseVram(layer);
  if (!ppu || !filter) return;
  l->filter = filter;
  l->filterContext = context;
  l->observing = true;
  // Tile size comes from bits 4 and 5 of BGMODE for layers 0 and 1. It is read here because
  // update_layer returns before reading it when the layer is not armed.
  l->tileShift = (ppu->regs.bgmode >> (4 + layer)) & 1 ? 4 : 3;
}

void WsShadowSetPeriodicFold(int layer) {
  // The fold needs no grid, so it can arm a layer that never had a world position. periodicFold
  // itself persists across frames until a reset or a return to plain VRAM.
  if (WsShadowLayer *l = layer_of(layer)) l->armed = l->periodicFold = true;
}

void WsShadowSetBlankTile(int layer, int tile) {
  // Tile 0 is stored as 1, and values outside 0 to 65535 switch the blank tile off.
  if (WsShadowLayer *l = layer_of(layer)) l->blankTile = tile >= 0 && tile <= 65535 ? tile + 1 : 0;
}

void WsShadowSetRetainHistory(int layer, bool on) {
  if (WsShadowLayer *l = layer_of(layer)) l->retainHistory = on;
}
void WsShadowSetCaptureCols(int layer, int n) {
  if (WsShadowLayer *l = layer_of(layer)) l->captureCols = n;
}
void WsShadowSetWestKeep(int layer, int n) {
  if (WsShadowLayer *l = layer_of(layer)) l->westKeep = std::clamp(n, 0, 32);
}
void WsShadowSetEastKeep(int layer, int n) {
  if (WsShadowLayer *l = layer_of(layer)) l->eastKeep = std::clamp(n, 0, 32);
}
void WsShadowSetRejectEastEcho(int layer, bool on) {
  if (WsShadowLayer *l = layer_of(layer)) l->rejectEastEcho = on;
}
void WsShadowSetRespectGameWrites(int layer, int frames) {
  // The cap of 250 keeps the window below 256 frames, the range of the one-byte age stamps.
  if (WsShadowLayer *l = layer_of(layer)) l->respectGameWrites = std::clamp(frames, 0, 250);
}

// ---------------------------------------------------------------------------
// Cells
// ---------------------------------------------------------------------------

void WsShadowPrefillTile(int layer, int col, int row, uint16_t entry) {
  // Offers a guess for a cell not seen yet. It fills an empty cell or replaces an earlier guess,
  // while an entry put there by store() wins. History mode refuses it because its rows are not
  // world rows.
  WsShadowLayer *l = layer_of(layer);
  if (!l || l->retainHistory || !l->world || !(l->armed || l->observing)) return;
  WsShadowMarginStats &st = s_marginStats[layer];
  if (!in_grid(col, row)) {
    st.prefillsWritten++;
    return;
  }
  int i = cell(col, row);
  if (bit(l->valid, i)) {
    // Nothing to do when the value is already there or when the cell holds a definite entry.
    if (l->world[i] == entry || !bit(l->provisional, i)) return;
    l->world[i] = entry;
    st.prefillsReplaced++;
    return;
  }
  l->world[i] = entry;
  set_bit(l->valid, i, true);
  set_bit(l->provisional, i, true);
  st.prefillsWritten++;
}

void WsShadowForceTile(int layer, int col, int row, uint16_t entry) {
  WsShadowLayer *l = layer_of(layer);
  if (!l || l->retainHistory || !l->world || !(l->armed || l->observing) || !in_grid(col, row))
    return;
  // A recent write by the game outranks the forced tile; otherwise the forced tile replaces
  // whatever the cell holds.
  if (protected_by_game_write(*l, cell(col, row))) return;
  store(*l, col, row, entry);
}

static bool west_viewport_cell(const WsShadowLayer *l, int col, int row) {
  // Accepts only cells that history mode treats as remembered: left of the view's first column and
  // within the rows of the viewport. The row is a view row here, not a world row.
  return l && l->retainHistory && l->world && (l->armed || l->observing) && in_grid(col, row) &&
         col < floor_div(l->worldX, 1 << tile_shift(*l)) && row < view_rows(*l);
}

void WsShadowForceWestViewportTile(int layer, int col, int row, uint16_t entry) {
  WsShadowLayer *l = layer_of(layer);
  if (west_viewport_cell(l, col, row)) store(*l, col, row, entry);
}

void WsShadowPrefillWestViewportTile(int layer, int col, int row, uint16_t entry) {
  WsShadowLayer *l = layer_of(layer);
  // Only an empty cell is filled, but store() makes the entry definite, unlike the provisional
  // result of WsShadowPrefillTile.
  if (west_viewport_cell(l, col, row) && !cell_valid(*l, col, row)) store(*l, col, row, entry);
}

void WsShadowInvalidateTile(int layer, int col, int row) {
  WsShadowLayer *l = layer_of(layer);
  if (l && l->world) forget(*l, col, row);
}

bool WsShadowLookupWorldTile(int layer, int col, int row, uint16_t *out) {
  WsShadowLayer *l = layer_of(layer);
  if (!l || !cell_valid(*l, col, row)) return false;
  if (out) *out = l->world[cell(col, row)];
  return true;
}

int WsShadowDebugCell(int layer, int col, int row, uint16_t *out) {
  WsShadowLayer *l = layer_of(layer);
  if (!l || !cell_valid(*l, col, row)) return 0;
  int i = cell(col, row);
  if (out) *out = l->world[i];
  // 0 means no entry, 1 a definite one and 2 a prefilled guess that may still be replaced.
  return bit(l->provisional, i) ? 2 : 1;
}

void WsShadowGetMarginStats(int layer, WsShadowMarginStats *out) {
  if (!out) return;
  *out = layer == 0 || layer == 1 ? s_marginStats[layer] : WsShadowMarginStats{};
}

// ---------------------------------------------------------------------------
// Queries
// ---------------------------------------------------------------------------

bool WsShadowLayerActive(int layer) {
  const WsShadowLayer *l = layer_of(layer);
  // A filter or the periodic fold can answer margins without a grid, so any one of the three
  // sources is enough once the layer is observing.
  return l && l->observing && (l->filter || l->periodicFold || l->world);
}
int WsShadowWorldX(int layer) { return layer_of(layer) ? s_layers[layer].worldX : 0; }
int WsShadowWorldY(int layer) { return layer_of(layer) ? s_layers[layer].worldY : 0; }
int WsShadowScrollX(int layer) { return layer_of(layer) ? s_layers[layer].scrollX : 0; }
int WsShadowScrollY(int layer) { return layer_of(layer) ? s_layers[layer].scrollY : 0; }
int WsShadowPresentWorldY(int layer) {
  const WsShadowLayer *l = layer_of(layer);
  // In history mode the grid rows follow the scroll register, so that is the vertical position to
  // present.
  return l ? (l->retainHistory ? l->scrollY : l->worldY) : 0;
}

// ---------------------------------------------------------------------------
// VRAM observer and margin lookup
// ---------------------------------------------------------------------------

void WsShadowOnVramWrite(uint32_t address, uint16_t value) {
  if (!s_layers[0].observing && !s_layers[1].observing) return;
  for (WsShadowLayer &l : s_layers) {
    if (!l.observing || !l.world) continue;
    const int ts = tile_shift(l);
    // Word offset of the write from the tilemap base. Writes below the base wrap to large offsets
    // and fail the size checks below.
    const uint32_t d = (address - l.mapBase) & 0xFFFF;
    const int c = d & 31, r = (d >> 5) & 31;
    const int s = l.worldX >> (ts + 5);  // the view's 32-tile screen of the world
    int col;
    if (!l.wideMap) {
      if (d >= 1024) continue;
      col = c + 32 * s;
    } else {
      if (d >= 2048) continue;
      // The other tilemap screen holds the world screen the game is scrolling into.
      if ((s & 1) == static_cast<int>((d >> 10) & 1))
        col = c + 32 * s;
      else
        col = c + 32 * (l.direction < 0 ? s - 1 : s + 1);
    }
    const int w = l.worldY >> ts;
    // Picks the one row in the 32 starting at the view's top that shares the tilemap row: with w
    // 40 and r 5 the result is 69, and 69 modulo 32 is 5.
    const int row = w + mod_pos(r - w, 32);
    if (!in_grid(col, row)) continue;
    store(l, col, row, value);
    if (l.respectGameWrites) l.age[cell(col, row)] = snes_frame_counter & 0xFF;
  }
}

namespace {

// Reads the live tilemap with wrapping columns. In a wide map, columns 32-63 lie in the second
// screen, 1024 words after the first.
uint16_t map_entry(const WsShadowLayer &l, int col, int row) {
  col = mod_pos(col, l.wideMap ? 64 : 32);
  uint32_t a = l.mapBase + (row & 31) * 32 + (col & 31) + ((col & 32) ? 1024 : 0);
  return l.periodicVram[a & 0x7FFF];
}

// The tilemap row's repeat period at key column F, computed once per frame.
int row_period(WsShadowLayer &l, int row, int key) {
  PeriodicRow &pr = l.periodicRows[row];
  if (pr.valid && pr.key == key) return pr.period;
  int period = 0;
  // The shortest period is tried first, so a uniform row yields 4. A period counts only if it
  // holds across the 32 columns starting at key.
  for (int p : {4, 8, 16}) {
    bool repeats = true;
    for (int c = key + p; c <= key + 31 && repeats; c++)
      repeats = map_entry(l, c, row) == map_entry(l, c - p, row);
    if (repeats) {
      period = p;
      break;
    }
  }
  pr = {true, static_cast<uint8_t>(key), static_cast<uint8_t>(period)};
  return period;
}

// Chooses the entry when the grid has nothing: the row's repeat if one exists, then the blank
// tile, then the live tilemap entry. Each outcome that reaches a counter is tallied per side.
uint16_t miss(WsShadowLayer &l, WsShadowMarginStats &st, bool west, int hscroll,
              uint32_t entryAddress, uint16_t liveEntry) {
  if (l.periodicFold && l.periodicVram) {
    const int ts = tile_shift(l);
    const uint32_t d = (entryAddress - l.mapBase) & 0xFFFF;
    const int row = (d >> 5) & 31;
    const int col = (d & 31) + ((d >> 10) & 1) * 32;
    // Tilemap column at the left edge of the line's scroll position, from which the row's period
    // is measured.
    const int key = mod_pos(hscroll >> ts, 64);
    if (int p = row_period(l, row, key)) {
      int dist = mod_pos(col - key, 64);
      // Columns less than 32 from the key were part of the period test and stay live. Further ones
      // take the matching phase: key 10, period 8 and distance 45 read column 15. A column just
      // west of the key has distance 63, phase 7, because 64 is a multiple of each period.
      if (dist >= 32) {
        (west ? st.westPeriodic : st.eastPeriodic)++;
        return map_entry(l, key + dist % p, row);
      }
      return liveEntry;
    }
  }
  if (l.blankTile) {
    (west ? st.westBlank : st.eastBlank)++;
    return static_cast<uint16_t>(l.blankTile - 1);
  }
  (west ? st.westLive : st.eastLive)++;
  return liveEntry;
}

}  // namespace

uint16_t WsShadowTile(int layer, int screenX, int mapY, int hscroll, uint32_t entryAddress,
                      uint16_t liveEntry) {
  WsShadowLayer *l = layer_of(layer);
  if (!l) return liveEntry;
  const int ts = tile_shift(*l), T = 1 << ts;
  // A tile straddling the picture's edge is neither inside nor outside; several branches below
  // treat it differently from both.
  const bool inside = screenX >= 0 && screenX + T <= 256;
  const bool outside = screenX + T <= 0 || screenX >= 256;
  if (inside && !l->providerIsSource) return liveEntry;
  // The filter replaces only tiles wholly in the margins, and takes precedence over the grid and
  // the provider.
  if (l->filter) return outside ? l->filter(l->filterContext, entryAddress, liveEntry) : liveEntry;
  if (!l->observing) return liveEntry;
  WsShadowMarginStats &st = s_marginStats[layer];
  const bool west = screenX < 0;
  // Vertical distance from the scroll position, wrapped to 1024 pixels so that mapY may have
  // passed the end of the tilemap.
  const int y = mod_pos(mapY - l->scrollY, 1024);
  int col, row;
  bool haveFallback = false;
  uint16_t fallback = 0;
  if (l->retainHistory) {
    col = (l->worldX + screenX) >> ts;
    // Adding the scroll's offset within a tile counts rows from the view's top tile row: with
    // scroll 13, mapY 24 and 8-pixel tiles, (11 + 5) >> 3 is row 2.
    row = (y + mod_pos(l->scrollY, T)) >> ts;
  } else if (l->provider) {
    if (!outside && !l->providerIsSource) return liveEntry;
    // Reads the upper half of the 1024 range as rows above the scroll position: 1020 becomes -4.
    const int ys = (y & 0x200) ? y - 1024 : y;
    const int mapWidth = (l->wideMap ? 64 : 32) * T;
    // Shortest signed difference between this line's scroll and the layer's, so lines scrolled
    // separately reach the right world column. With a 256-pixel map, hscroll 4 and scrollX 252
    // give +8, not -248.
    const int dh = mod_pos(hscroll - l->scrollX + mapWidth / 2, mapWidth) - mapWidth / 2;
    const int wx = l->worldX + screenX + dh, wy = l->worldY + ys;
    col = wx >> ts;
    row = wy >> ts;
    if (wx >= 0 && wy >= 0) {
      uint16_t entry = liveEntry;
      // Answer 2 is used wherever the tile lies, 3 only when it is wholly in a margin. Answer 1 is
      // stored in the grid and goes through the lookup below, where a protected game write can win
      // over it.
      int answer = l->provider(l->providerContext, col, row, &entry);
      if (answer == 2) return entry;
      if (answer == 3 && outside) return entry;
      if (answer == 1) {
        if (in_grid(col, row) && l->world && !protected_by_game_write(*l, cell(col, row)))
          store(*l, col, row, entry);
        // Keeps the provider's entry for cases where no valid cell exists, such as a position off
        // the grid or a layer without one.
        haveFallback = true;
        fallback = entry;
      }
      if (!outside) return liveEntry;
    }
  } else {
    col = (l->worldX + screenX) >> ts;
    row = (l->worldY + y) >> ts;
  }
  if (cell_valid(*l, col, row)) {
    (west ? st.westHits : st.eastHits)++;
    return l->world[cell(col, row)];
  }
  if (haveFallback) return fallback;
  (west ? st.westMisses : st.eastMisses)++;
  return miss(*l, st, west, hscroll, entryAddress, liveEntry);
}

void WsShadowExtendEdges() {}
void WsShadowExtendSolidEdges() {}
void WsShadowContinueSeam() {}

// ---------------------------------------------------------------------------
// Frame update
// ---------------------------------------------------------------------------

int ScoreLiveViewportDy(const uint16_t *prevEntries, const uint8_t *prevSolid, int prevCols,
                        int prevRows, int prevViewCol, const uint16_t *curEntries,
                        const uint8_t *curSolid, int curCols, int curRows, int curViewCol, int dy,
                        int *mass) {
  // Compares row r of the current view with row r + dy of the previous one over the world columns
  // they share. Equal non-blank cells score 2 and differing non-blank cells 1; mass counts cells
  // that are non-blank in at least one view.
  int m = 0, score = 0;
  const int c0 = std::max(prevViewCol, curViewCol);
  const int c1 = std::min(prevViewCol + prevCols, curViewCol + curCols);
  // Fewer than four shared columns are too little evidence, and -1 reports that no score exists.
  if (c1 - c0 < 4) {
    if (mass) *mass = 0;
    return -1;
  }
  for (int wc = c0; wc < c1; wc++) {
    const int pc = wc - prevViewCol, cc = wc - curViewCol;
    for (int r = 0; r < curRows; r++) {
      const int pr = r + dy;
      if (pr < 0 || pr >= prevRows) continue;
      const bool was = prevSolid[pr * 32 + pc], is = curSolid[r * 32 + cc];
      if (was) {
        m++;
        if (is) score += prevEntries[pr * 32 + pc] == curEntries[r * 32 + cc] ? 2 : 1;
      } else if (is) {
        m++;
      }
    }
  }
  if (mass) *mass = m;
  // Requires at least 16 cells of mass, so a nearly empty picture gives no verdict instead of a
  // low score.
  return m > 15 ? score : -1;
}

namespace {

// One frame's visible tiles by view row and column, with a fixed stride of 32. solid caches the
// non-blank test.
struct Viewport {
  uint16_t entries[32 * 32];
  uint8_t solid[32 * 32];
  int cols, rows;
  uint16_t at(int r, int c) const { return entries[r * 32 + c]; }
  bool on(int r, int c) const { return solid[r * 32 + c]; }
};

// Counts non-blank cells in rows r0 up to but not including r1, with the range clipped to the
// viewport.
int count_rows(const uint8_t *solid, int rows, int cols, int r0, int r1) {
  int n = 0;
  for (int r = std::max(r0, 0); r < std::min(r1, rows); r++)
    for (int c = 0; c < cols; c++) n += solid[r * 32 + c] != 0;
  return n;
}

// The row with most non-blank cells among rows with more than 4 (the later
// on ties), else the last row with any; -1 when empty.
int deck_row(const uint8_t *solid, int rows, int cols) {
  int best = -1, bestCount = 4, last = -1;
  for (int r = 0; r < rows; r++) {
    int n = count_rows(solid, rows, cols, r, r + 1);
    if (n > 0) last = r;
    if (n > 4 && n >= bestCount) {
      best = r;
      bestCount = n;
    }
  }
  return best >= 0 ? best : last;
}

// Mean row of the non-blank cells, rounded; -1 when empty.
int centre_row(const uint8_t *solid, int rows, int cols) {
  long sum = 0, n = 0;
  for (int r = 0; r < rows; r++) {
    int k = count_rows(solid, rows, cols, r, r + 1);
    sum += static_cast<long>(k) * r;
    n += k;
  }
  // Rounds halves up: one cell in row 3 and one in row 4 give (14 + 2) / 4, which is row 4.
  return n ? static_cast<int>((2 * sum + n) / (2 * n)) : -1;
}

bool ylog_on() {
  const char *v = getenv("VEZAVEZAZO_VI_VIVI");
  return v && v[0] == '1';
}

int s_ylog_lines = 0;

// The shift (-1, 0 or +1 rows) for the remembered west columns.
int decide_shift(WsShadowLayer &l, const Viewport &cur, int viewCol, int T) {
  // Several independent estimates of the vertical movement are gathered first, then one is chosen
  // in a fixed order. A result of -1 means the picture moved down by a row and +1 that it moved
  // up. Only the sign survives, so a frame moves the remembered columns by one row at most.
  const int worldRow = floor_div(l.worldY, T);
  const bool havePrev = l.havePrev && l.prevCols > 0;
  int d = 0;
  bool near = false;
  // A change of more than 8 rows is taken as a jump, and d stays 0.
  if (havePrev && std::abs(worldRow - l.prevWorldRow) <= 8) {
    d = worldRow - l.prevWorldRow;
    near = true;
  }
  bool crossing = false;
  if (l.foldedOnce && havePrev) {
    int before = mod_pos(l.prevScrollY, T), now = mod_pos(l.scrollY, T);
    // The scroll passed a tile boundary: its offset within the tile went from the last three
    // pixels to the first three, or back. With 8-pixel tiles, 6 to 1 qualifies.
    crossing = (before >= T - 3 && now <= 2) || (before <= 2 && now >= T - 3);
  }
  auto score = [&](int dy, int cols) {
    if (!havePrev) return -1;
    return ScoreLiveViewportDy(l.prevEntries, l.prevSolid, l.prevCols, l.prevRows, l.prevViewCol,
                               cur.entries, cur.solid, cols, cur.rows, viewCol, dy, nullptr);
  };
  int best = -1, est = 0;
  for (int dy = -8; dy <= 8; dy++) {
    int s = score(dy, cur.cols);
    // The strict comparison keeps the lowest dy on a tie, and est stays 0 if no displacement can
    // be scored.
    if (s > best) {
      best = s;
      est = dy;
    }
  }
  const int id = score(0, cur.cols);
  // The displaced match must beat the unmoved one by at least 2 points, which filters out repeated
  // patterns that fit almost equally well.
  const bool estCounts = est != 0 && best >= 0 && (id < 0 || best > id + 1);

  const int curTotal = count_rows(cur.solid, cur.rows, cur.cols, 0, cur.rows);
  const int prevTotal =
      havePrev ? count_rows(l.prevSolid, l.prevRows, l.prevCols, 0, l.prevRows) : 0;
  int mass = 0;
  if (havePrev && curTotal >= 8 && prevTotal >= 8) {
    int bestK = 0, bestOverlap = -1, overlap0 = 0;
    // Compares only how many non-blank cells each row has, so it still works when the tile entries
    // or columns have changed. The winning offset must beat no movement by more than 2 cells.
    for (int k = -8; k <= 8; k++) {
      int o = 0;
      for (int h = 0; h < cur.rows; h++) {
        if (h + k < 0 || h + k >= l.prevRows) continue;
        o += std::min(count_rows(cur.solid, cur.rows, cur.cols, h, h + 1),
                      count_rows(l.prevSolid, l.prevRows, l.prevCols, h + k, h + k + 1));
      }
      if (k == 0) overlap0 = o;
      if (o > bestOverlap) {
        bestOverlap = o;
        bestK = k;
      }
    }
    if (bestK != 0 && overlap0 + 2 < bestOverlap) mass = sign(bestK);
  }

  int reveal = 0;
  if (havePrev && curTotal >= 8 && prevTotal >= 8 && l.prevRows >= 3) {
    int curTop = count_rows(cur.solid, cur.rows, cur.cols, 0, 2);
    int prevTop = count_rows(l.prevSolid, l.prevRows, l.prevCols, 0, 2);
    int curBottom = count_rows(cur.solid, cur.rows, cur.cols, cur.rows - 2, cur.rows);
    int prevBottom = count_rows(l.prevSolid, l.prevRows, l.prevCols, l.prevRows - 2, l.prevRows);
    // New content in the top two rows suggests movement down, in the bottom two movement up.
    // Failing both, the mean row of the non-blank cells decides.
    if (curTop > std::max(2, prevTop + 1)) {
      reveal = -1;
    } else if (curBottom > std::max(2, prevBottom + 1)) {
      reveal = 1;
    } else {
      int pc = centre_row(l.prevSolid, l.prevRows, l.prevCols);
      int cc = centre_row(cur.solid, cur.rows, cur.cols);
      reveal = pc < cc ? -1 : pc > cc ? 1 : 0;
    }
  }
  const int curDeck = deck_row(cur.solid, cur.rows, cur.cols);
  const int prevDeck = havePrev ? deck_row(l.prevSolid, l.prevRows, l.prevCols) : -1;
  // Positive when the fullest row is now higher in the view, matching the sign convention of the
  // other estimates.
  const int deckMove = curDeck >= 0 && prevDeck >= 0 ? prevDeck - curDeck : 0;
  auto confirm = [&](int dd) {
    // Tests the world movement against the view's first four columns, those nearest the remembered
    // ones. It is accepted if it scores better than standing still, or if standing still cannot be
    // scored.
    int sd = score(dd, std::min(4, cur.cols)), s0 = score(0, std::min(4, cur.cols));
    return sd > s0 || s0 < 0 ? sign(dd) : 0;
  };

  int s = 0;
  // The first matching case wins. On a boundary crossing only the world movement is considered;
  // after that come the fullest row, the edges, the row counts, the entry match and finally the
  // world movement.
  if (!l.foldedOnce) {
    s = 0;
  } else if (crossing) {
    s = near && d != 0 && !l.rejectEastEcho ? confirm(d) : 0;
  } else if (deckMove != 0) {
    s = sign(deckMove);
  } else if (reveal != 0 && (best < 0 || id < 0 || best > id + 2)) {
    s = mass != 0 ? mass : l.rejectEastEcho ? 0 : reveal;
  } else if (mass != 0) {
    s = mass;
  } else if (l.rejectEastEcho) {
    s = 0;
  } else if (estCounts) {
    s = sign(est);
  } else if (d != 0) {
    s = confirm(d);
  }

  // The trace stops after 200 lines. The first 16 frames are logged regardless, later ones only
  // when at least one estimate is non-zero.
  if (ylog_on() && s_ylog_lines < 200 &&
      (s_ylog_lines < 16 || est || mass || reveal || d || s || deckMove)) {
    s_ylog_lines++;
    fprintf(stderr,
            "[ws_ylog] est=%d mass=%d reveal=%d deck_d=%d world_dty=%d apply=%d ldeck=%d best=%d "
            "id=%d wy=%u sy=%u wrap=%d\n",
            est, mass, reveal, deckMove, d, s, curDeck, best, id, static_cast<unsigned>(l.worldY),
            static_cast<unsigned>(l.scrollY), crossing ? 1 : 0);
  }
  return s;
}

uint16_t grid_at(const WsShadowLayer &l, int col, int row) { return l.world[cell(col, row)]; }

// Moves the remembered west columns by s rows and fills the row uncovered.
void shift_west(WsShadowLayer &l, const Viewport &cur, int viewCol, int K, int s) {
  const int R = cur.rows;
  for (int col = viewCol - K; col < viewCol; col++) {
    if (col < 0 || col >= kWsGridColumns) continue;
    uint16_t entries[32];
    bool valid[32];
    // Lifts the whole column out before putting it back, since moving it in place would overwrite
    // rows still to be read.
    for (int r = 0; r < R; r++) {
      valid[r] = cell_valid(l, col, r);
      entries[r] = grid_at(l, col, r);
      forget(l, col, r);
    }
    bool any = false;
    for (int r = 0; r < R; r++) {
      int from = r + s;
      if (from >= 0 && from < R && valid[from]) {
        store(l, col, r, entries[from]);
        any = true;
      }
    }
    // A column with nothing left to move stays empty instead of gaining a lone tile at the edge.
    if (!any) continue;
    // Moving down (s below 0) uncovers row 0; moving up uncovers the last row.
    const int u = s < 0 ? 0 : R - 1;
    if (cell_valid(l, col, u)) continue;
    const int k = viewCol - col;
    // Mirrors around the view's left edge: the column next to the view borrows from view column 0,
    // the one beyond it from column 1.
    const int vc = std::min(k - 1, cur.cols - 1);
    if (cur.on(u, vc)) {
      store(l, col, u, cur.at(u, vc));
      continue;
    }
    // Otherwise the nearest valid cell inward from the edge is repeated, unless it is blank.
    for (int r = u - s; r >= 0 && r < R; r -= s) {
      if (!cell_valid(l, col, r)) continue;
      uint16_t e = grid_at(l, col, r);
      if (!blank(e)) store(l, col, u, e);
      break;
    }
  }
}

// Joins each remembered west column to the view: rows the run lacks are
// taken from the view column that matches it best.
void west_seam(WsShadowLayer &l, const Viewport &cur, int viewCol, int K) {
  const int R = cur.rows;
  for (int col = viewCol - K; col < viewCol; col++) {
    if (col < 0 || col >= kWsGridColumns) continue;
    // top and bottom span the column's remembered non-blank cells; a column without any has
    // nothing to join and is skipped.
    int top = -1, bottom = -1;
    for (int r = 0; r < R; r++) {
      if (cell_valid(l, col, r) && !blank(grid_at(l, col, r))) {
        if (top < 0) top = r;
        bottom = r;
      }
    }
    if (top < 0) continue;
    const uint16_t topEntry = grid_at(l, col, top), bottomEntry = grid_at(l, col, bottom);
    int chosen = -1, best = 0;
    for (int j = 0; j < std::min(12, cur.cols); j++) {
      int sc = 0;
      for (int r = top; r <= bottom; r++) {
        if (!cell_valid(l, col, r) || blank(grid_at(l, col, r))) continue;
        // A view column gains 2 for each remembered cell it also fills and loses 1 for each it
        // leaves blank. The strict comparison below favours the leftmost on ties.
        sc += cur.on(r, j) ? 2 : -1;
      }
      if (chosen < 0 || sc > best) {
        chosen = j;
        best = sc;
      }
    }
    // No convincing match: fall back to the mirrored view column, as shift_west does.
    if (best < 2) chosen = std::min(viewCol - col - 1, cur.cols - 1);
    int first = -1, last = -1;
    for (int r = 0; r < R; r++) {
      if (cur.on(r, chosen)) {
        if (first < 0) first = r;
        last = r;
      }
    }
    // Fills a cell only if it is not valid, so remembered tiles are never overwritten. Where the
    // view column is blank, the run's end tile can be repeated instead.
    auto fill = [&](int r, bool withEdge, uint16_t edge) {
      if (cell_valid(l, col, r)) return;
      if (cur.on(r, chosen))
        store(l, col, r, cur.at(r, chosen));
      else if (withEdge && !blank(edge))
        store(l, col, r, edge);
    };
    // When a matching view column starts higher, the run is extended up to that row without gaps.
    // Otherwise only the view column's own tiles are copied above it.
    if (first >= 0 && first < top && best >= 2) {
      for (int r = first; r < top; r++) fill(r, true, topEntry);
    } else if (top > 0 && cur.on(top, chosen)) {
      for (int r = 0; r < top; r++) fill(r, false, 0);
    }
    if (l.rejectEastEcho) continue;
    if (last > bottom && best >= 2) {
      for (int r = bottom + 1; r <= last; r++) fill(r, true, bottomEntry);
    } else if (cur.on(bottom, chosen)) {
      for (int r = bottom + 1; r < R; r++) fill(r, false, 0);
    }
  }
}

// True when column j is identical, row by row, to one of the first viewColumns columns; the
// capture has then probably wrapped round the tilemap.
bool column_echoes_view(const Viewport &v, int j, int viewColumns) {
  for (int k = 0; k < std::min(viewColumns, v.cols); k++) {
    bool same = true;
    for (int r = 0; r < v.rows && same; r++) same = v.at(r, j) == v.at(r, k);
    if (same) return true;
  }
  return false;
}

void update_layer(WsShadowLayer &l, const Ppu *ppu, int index) {
  // Consumes the request made since the last frame; a layer not armed again stops observing here.
  // The filter is dropped either way.
  l.observing = l.armed;
  l.armed = false;
  l.filter = nullptr;
  l.filterContext = nullptr;
  if (!l.observing) return;
  const uint8_t sc = ppu->regs.bgsc[index];
  l.wideMap = sc & 1;
  l.tileShift = (ppu->regs.bgmode >> (4 + index)) & 1 ? 4 : 3;
  // BGSC gives the tilemap base in its upper six bits, as a VRAM word address, and the double
  // width in bit 0.
  l.mapBase = static_cast<uint16_t>((sc & 0xFC) << 8);
  l.worldSet = false;
  if (l.periodicFold) {
    l.periodicVram = ppu->vram;
    // VRAM may have changed since the last frame, so the cached periods are discarded.
    memset(l.periodicRows, 0, sizeof l.periodicRows);
  }
  if (!l.world) return;
  // Entering history mode changes what a grid row means, and a new tilemap base changes the
  // picture, so old cells and the old snapshot cannot be used.
  if (l.retainHistory && (!l.prevRetain || l.mapBase != l.prevMapBase)) {
    clear_maps(l);
    l.havePrev = l.foldedOnce = false;
  }

  const int ts = tile_shift(l), T = 1 << ts;
  static Viewport v;  // main thread only; 3 KiB kept off the stack
  // A view not aligned to a tile shows one more column: 17 with 16-pixel tiles. With 8-pixel tiles
  // that would be 33, and the clamp holds it to the 32-column array.
  v.cols = std::clamp(std::max(256 / T + (mod_pos(l.worldX, T) ? 1 : 0), l.captureCols), 0, 32);
  v.rows = T == 8 ? 29 : 16;
  const int sx = floor_div(l.scrollX, T), sy = floor_div(l.scrollY, T);
  for (int i = 0; i < v.rows; i++) {
    for (int j = 0; j < v.cols; j++) {
      int col = mod_pos(sx + j, l.wideMap ? 64 : 32), row = mod_pos(sy + i, 32);
      uint32_t a = l.mapBase + row * 32 + (col & 31) + ((col & 32) ? 1024 : 0);
      uint16_t e = ppu->vram[a & 0x7FFF];
      v.entries[i * 32 + j] = e;
      v.solid[i * 32 + j] = !blank(e);
    }
  }
  const int viewCol = floor_div(l.worldX, T);
  if (!l.retainHistory) {
    const int worldRow = floor_div(l.worldY, T);
    // Outside history mode the visible tiles are simply recorded at their world cells, so they are
    // still known once they scroll into a margin.
    for (int i = 0; i < v.rows; i++)
      for (int j = 0; j < v.cols; j++) store(l, viewCol + j, worldRow + i, v.at(i, j));
    l.prevRetain = false;
    return;
  }

  const int K = l.westKeep < 1 ? 12 : l.westKeep;
  // The shift must precede the seam, which compares remembered rows with view rows, and both must
  // run before the snapshot and previous position are replaced below.
  if (int s = decide_shift(l, v, viewCol, T)) shift_west(l, v, viewCol, K, s);
  west_seam(l, v, viewCol, K);

  l.havePrev = true;
  l.prevWorldCol = viewCol;
  l.prevWorldRow = floor_div(l.worldY, T);
  const int viewColumns = 256 / T;
  for (int j = 0; j < v.cols; j++) {
    // Columns captured beyond the picture are rejected when they repeat a visible one. With
    // 8-pixel tiles the capture ends at column 32, so this affects only 16-pixel tiles.
    bool echo = l.rejectEastEcho && j >= viewColumns && column_echoes_view(v, j, viewColumns);
    for (int i = 0; i < v.rows; i++) {
      if (echo)
        forget(l, viewCol + j, i);
      else
        store(l, viewCol + j, i, v.at(i, j));
    }
  }
  memcpy(l.prevEntries, v.entries, sizeof l.prevEntries);
  memcpy(l.prevSolid, v.solid, sizeof l.prevSolid);
  l.prevCols = v.cols;
  l.prevRows = v.rows;
  l.prevViewCol = viewCol;
  l.prevScrollY = l.scrollY;

  // Fold: remembered tiles live at most K columns west and the east keep
  // east of the view.
  const int keepFrom = viewCol - K, keepTo = viewCol + l.eastKeep + v.cols;
  const int lastRow = T == 8 ? 32 : 19;
  for (int col = viewCol - K - 16; col < viewCol + std::max(l.eastKeep, 0) + v.cols + 8; col++) {
    if (col >= keepFrom && col < keepTo) continue;
    for (int r = 0; r <= lastRow; r++) forget(l, col, r);
  }
  l.foldedOnce = true;
  l.prevRetain = true;
  l.prevMapBase = l.mapBase;
}

}  // namespace

// Call once per frame after the positions and modes are set; it fixes the tilemap base, width and
// tile size that later VRAM writes and tile lookups depend on.
void WsShadowFrame(const Ppu *ppu) {
  if (!ppu) return;
  for (int i = 0; i < 2; i++) update_layer(s_layers[i], ppu, i);
}
