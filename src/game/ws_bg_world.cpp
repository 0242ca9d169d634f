// Widescreen background world provider.  Sections: the layout reader, the
// caches, the door test, the provider, the per-frame configuration.
//
// Whatever the game's tables hold, reads stay inside work RAM (every
// work-RAM address is 16 bits) and ROM goes through cart_read.
#include "game/ws_bg_world.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/cart.h"
#include "machine/snes.h"
#include "ppu/ppu.h"
#include "ppu/ws_shadow.h"

// Rebuilds the two background layers' tiles from level tables in work RAM and blocks in ROM, so
// that the shadow layers can fetch tiles the game has not drawn. The configure call stores the
// machine pointers that the readers share, empties the caches, and tests each layer's layout
// against VRAM. An accepted layer gets world_provider, which answers from the cached layout and
// may substitute tiles in a repeat band or around a door. Tile requests depend on that stored
// state, so a configure call must come first.
const BgStream kBgStreams[2] = {
    {0xE800, 0x2800, 0x09C5, 0x1E5D, 0x1E60, 0x51, 0x5000},
    {0xEC00, 0xA600, 0x09C8, 0x1E9D, 0x1EA0, 0x59, 0x5800},
};

namespace {

Snes *s_snes;
Ppu *s_ppu;
uint8_t *s_wram;
uint8_t s_bg2_canvas;
uint16_t s_bg1_repeat;
bool s_active;
uint32_t s_calls;
int s_setting = -1, s_debug = -1;  // -1 = not read yet

constexpr int kSlots = 4096;
// Storing key + 1 keeps BG1's tile (0, 0), whose key is 0, distinct from an empty slot.
uint32_t s_tile_keys[kSlots];  // key + 1; 0 empty
uint16_t s_tile_values[kSlots];
uint32_t s_door_keys[kSlots];
uint8_t s_door_values[kSlots];

// The shift leaves the top 12 bits of the product, 0-4095, so it must change together with kSlots.
// Colliding keys simply overwrite each other.
int slot(uint32_t key) { return int((key * 0x9E3779B1u) >> 20); }

void clear_caches() {
  memset(s_tile_keys, 0, sizeof s_tile_keys);
  memset(s_door_keys, 0, sizeof s_door_keys);
}

uint8_t rd8(uint16_t a) { return s_wram[a]; }
// Little-endian; the second byte's address wraps, so a read at 0xFFFF takes its high byte from
// 0x0000.
uint16_t rd16(uint16_t a) { return uint16_t(s_wram[a] | s_wram[uint16_t(a + 1)] << 8); }

// Compares addresses, not contents: a copied BgStream would be taken for BG1.
bool is_bg2(const BgStream *st) { return st == &kBgStreams[1]; }

// The layout's tile at tile (tx, ty), cached.
uint16_t layout_tile(const BgStream *st, int tx, int ty) {
  // Ten bits each for column and row, then the layer bit. A coordinate of 1024 or more would spill
  // into the next field and alias another tile.
  uint32_t key = uint32_t(tx) | uint32_t(ty) << 10 | (is_bg2(st) ? 1u << 20 : 0);
  int i = slot(key);
  if (s_tile_keys[i] == key + 1) return s_tile_values[i];
  uint16_t t = world_tile(st->screenMap, st->blockMap, st->tilePointer, tx * 8, ty * 8);
  s_tile_keys[i] = key + 1;
  s_tile_values[i] = t;
  return t;
}

uint16_t vram_entry(const Ppu *ppu, const BgStream *st, int x, int y) {
  // Bit 8 of x selects the right-hand 32 x 32 half, 1024 words further on. Pixel (264, 16) gives
  // (32 + 2) * 32 + 1 = word 1089 from the base.
  uint32_t a = st->vramBase + ((((x >> 8) & 1) * 32 + ((y >> 3) & 31)) * 32 + ((x >> 3) & 31));
  // Bit 15, the vertical flip, is dropped here and in wt, so the comparison with VRAM ignores it.
  return uint16_t(ppu->vram[a & 0x7FFF] & 0x7FFF);
}

uint16_t wt(const BgStream *st, int x, int y) {
  return uint16_t(world_tile(st->screenMap, st->blockMap, st->tilePointer, x, y) & 0x7FFF);
}

// The stack of three blocks starting at block row `row` of column bx.
bool door_stack(int bx, int row) {
  const BgStream *st = &kBgStreams[0];
  uint16_t p[12];
  for (int b = 0; b < 3; b++) {
    int y = (row + b) * 16;
    p[4 * b] = layout_tile(st, bx / 8, y / 8);
    p[4 * b + 1] = layout_tile(st, bx / 8 + 1, y / 8);
    p[4 * b + 2] = layout_tile(st, bx / 8, y / 8 + 1);
    p[4 * b + 3] = layout_tile(st, bx / 8 + 1, y / 8 + 1);
  }
  // Each right half mirrors its left, the middle block mirrors itself vertically, and the bottom
  // block is the top one upside down. With p[0] = 0x0010, p[1] must be 0x4010, p[10] 0x8010 and
  // p[11] 0xC010.
  if (p[1] != (p[0] ^ 0x4000) || p[3] != (p[2] ^ 0x4000) || p[5] != (p[4] ^ 0x4000) || p[6] != (p[4] ^ 0x8000) ||
      p[7] != (p[4] ^ 0xC000) || p[8] != (p[2] ^ 0x8000) || p[9] != (p[2] ^ 0xC000) || p[10] != (p[0] ^ 0x8000) ||
      p[11] != (p[0] ^ 0xC000))
    return false;
  int n0 = p[0] & 0x3FF, n2 = p[2] & 0x3FF, n4 = p[4] & 0x3FF;
  return n0 != n2 && n0 != n4 && n2 != n4;
}

bool door_uncached(int x, int y) {
  int bx = x & ~15, row = y >> 4;
  const BgStream *st = &kBgStreams[0];
  // Every block of a valid stack has a mirrored top pair, so this cheap test rejects most others
  // before the stacks are read.
  if (layout_tile(st, bx / 8 + 1, row * 2) != (layout_tile(st, bx / 8, row * 2) ^ 0x4000)) return false;
  // The block may be the top, middle or bottom of a stack, hence three possible starting rows.
  for (int r = row; r >= 0 && r > row - 3; r--) {
    if (r >= 510) continue;  // the stack would leave the level
    if (door_stack(bx, r)) return true;
  }
  return false;
}

}  // namespace

uint16_t world_tile(uint16_t screenMap, uint16_t blockMap, uint16_t tilePointer, int x, int y) {
  uint8_t screen = rd8(uint16_t(screenMap + ((y >> 8) & 31) * 32 + ((x >> 8) & 31)));
  // Pixel (0x128, 0x34) reads screen 1 of the map, then block row 3, column 2 of that screen; x &
  // 8 then picks the right-hand tile.
  uint16_t entryAddress = uint16_t(blockMap + 2 * ((screen << 8) | (y & 0xF0) | ((x >> 4) & 15)));
  uint16_t e = rd16(entryAddress);
  uint8_t bank = rd8(uint16_t(tilePointer + 2));
  uint16_t a = uint16_t(rd16(tilePointer) + e * 8 + (x & 8 ? 2 : 0) + (y & 8 ? 4 : 0));
  Cart *cart = s_snes ? s_snes->cart : nullptr;
  if (!cart) return 0;
  return uint16_t(cart_read(cart, bank, a) | cart_read(cart, bank, uint16_t(a + 1)) << 8);
}

bool door_body(int x, int y) {
  if (x < 0 || y < 0 || x > 8191 || y > 8191) return false;
  uint32_t key = uint32_t(x >> 4) | uint32_t(y >> 4) << 10;
  int i = slot(key);
  if (s_door_keys[i] == key + 1) return s_door_values[i] != 0;
  bool door = door_uncached(x, y);
  s_door_keys[i] = key + 1;
  s_door_values[i] = door ? 1 : 0;
  return door;
}

int world_provider(void *stream, int tileX, int tileY, uint16_t *tile) {
  const BgStream *st = static_cast<const BgStream *>(stream);
  if (!st || !tile || !s_wram || tileX < 0 || tileY < 0 || tileX >= 1024 || tileY >= 1024) return 0;
  if (is_bg2(st)) {
    *tile = layout_tile(st, tileX, tileY);
    return s_bg2_canvas ? 3 : 1;
  }
  int r = s_bg1_repeat / 8;
  // The repeat start is at least 256 pixels, so r - 32 is never negative. With a start of 512, r
  // is 64 and column 70 reads column 32 + 6 = 38.
  if (r && tileX >= r) {
    *tile = layout_tile(st, r - 32 + (tileX - r) % 32, tileY);
    return 3;
  }
  int x = 8 * tileX, y = 8 * tileY;
  if (door_body(x, y)) {
    bool l = door_body(x - 16, y), rt = door_body(x + 16, y);
    if (l || rt) {
      // Both blocks of a pair yield the same seam: blocks at 240 and 256 give 240 + 16 and 256 +
      // 0.
      int edge = (x & ~15) + 16 * (rt ? 1 : 0);
      int limit = rd16(st->cameraX) + 128;
      int shift = 0;
      if (limit < edge && l) shift = 2;
      else if (rt) shift = -2;
      if (shift) {
        int col = tileX + shift;
        // A door at the level's border has no column beyond it to borrow.
        if (col < 0 || col >= 1024) return 0;
        *tile = layout_tile(st, col, tileY);
        return 2;
      }
    }
  }
  *tile = layout_tile(st, tileX, tileY);
  return 1;
}

namespace {

int sign9(int v) { return (v & 0x1FF) >= 0x100 ? (v & 0x1FF) - 0x200 : (v & 0x1FF); }
int sign8(int v) { return (v & 0xFF) >= 0x80 ? (v & 0xFF) - 0x100 : (v & 0xFF); }

bool try_layer(const Ppu *ppu, int L) {
  const BgStream *st = &kBgStreams[L];
  int camX = rd16(st->cameraX), camY = rd16(st->cameraY);
  int hs = ppu->regs.hscroll[L], vs = ppu->regs.vscroll[L];
  // The scroll registers give only the position within the tilemap, which repeats every 512 pixels
  // across and 256 down; the camera supplies the rest. Camera 0x1234 with scroll 0x0230 differs by
  // -4 after wrapping, giving 0x1230.
  int ox = camX + sign9(hs - camX), oy = camY + sign8(vs - camY);
  if (ox < 0 || oy < 0 || !(rd8(uint16_t(st->tilePointer + 1)) & 0x80)) return false;
  uint16_t samples[12];
  int differences = 0;
  for (int j = 0; j < 12; j++) {
    int x = ox + 10 + 20 * j, y = oy + 12 + 36 * (j % 6);
    samples[j] = vram_entry(ppu, st, x, y);
    // One mismatch among the twelve samples is tolerated; the second rejects the layer.
    if (wt(st, x, y) != samples[j] && ++differences > 1) return false;
  }
  if (L == 1 && !s_bg2_canvas) {
    // A BG2 that is mostly one tile (sky, a wall) proves little: it must
    // also match on a grid of its other tiles.
    int best = 0, count = 0;
    for (int j = 0; j < 12; j++) {
      int c = 0;
      for (int k = 0; k < 12; k++) c += samples[k] == samples[j];
      if (c > count) best = j, count = c;
    }
    if (count > 9) {
      int matches = 0, differ = 0;
      bool accepted = false;
      // Only layout tiles unlike the dominant one count. Six matches accept, a second difference
      // rejects, and running out of tiles before six matches rejects too.
      for (int k = 0; k < 28 && !accepted; k++)
        for (int c = 0; c < 32; c++) {
          int x = ox + 4 + 8 * c, y = oy + 4 + 8 * k;
          uint16_t t = wt(st, x, y);
          if (t == samples[best]) continue;
          if (t == vram_entry(ppu, st, x, y)) {
            if (++matches == 6) {
              accepted = true;
              break;
            }
          } else if (++differ == 2) {
            return false;
          }
        }
      if (!accepted) return false;
    }
  }
  WsShadowSetWorld(L, ox, oy);
  WsShadowSetScroll(L, hs, vs);
  WsShadowSetWorldProvider(L, world_provider, const_cast<BgStream *>(st), L == 0);
  WsShadowSetBlankTile(L, -1);
  WsShadowSetRespectGameWrites(L, 60);
  return true;
}

int read_switch(const char *name, bool unsetOn) {
  const char *v = getenv(name);
  if (!v) return unsetOn ? 1 : 0;
  // An empty value leaves a default-off switch off, but a default-on switch on.
  if (!unsetOn && !*v) return 0;
  return v[0] == '0' ? 0 : 1;
}

}  // namespace

void Zrl23ConfigureWsBgMarginsForRoom(Snes *snes, Ppu *ppu, uint8_t *wram, int enable, int bg1RepeatRight,
                                      int bg2SourceCanvas) {
  if (!ppu) return;
  s_snes = snes;
  s_ppu = ppu;
  s_wram = wram;
  s_bg2_canvas = uint8_t(bg2SourceCanvas ? 1 : 0);
  s_bg1_repeat = bg1RepeatRight >= 256 && bg1RepeatRight <= 0xFFFF && bg1RepeatRight % 8 == 0
                     ? uint16_t(bg1RepeatRight) : 0;
  if (s_setting < 0) s_setting = read_switch("DIDEDIRORO_WS_BG_MARGINS", true);
  if (s_debug < 0) s_debug = read_switch("DIDEDIRORO_WS_BG_MARGINS_DEBUG", false);
  bool scene = false;
  int accepted = 0;
  // The mask ignores the BG3 priority bit but keeps the tile-size bits of BG1 and BG2, so 16 x 16
  // tiles fail the mode test below.
  int mode = ppu->regs.bgmode & 0x37;
  if (s_setting && snes && enable && wram && (mode == 1 || mode == 2)) {
    // The layout may have changed since the last call, so cached tiles and doors must go before
    // the layers are tested.
    clear_caches();
    if (ppu->regs.bgsc[0] == kBgStreams[0].screenRegister && ppu->regs.bgsc[1] == kBgStreams[1].screenRegister) {
      scene = true;
      for (int L = 0; L < 2; L++) accepted += try_layer(ppu, L) ? 1 : 0;
    }
  }
  if (!accepted) {
    clear_caches();
    // Resets the shadow layers only on the change from accepted to rejected, not on every idle
    // frame.
    if (s_active) WsShadowReset();
  }
  s_active = accepted > 0;
  WsShadowFrame(ppu);
  if (s_debug && s_calls++ % 120 == 0)
    fprintf(stderr, "[zrl23_bg] scene=%u layers=%u/%u\n", scene ? 1u : 0u, WsShadowLayerActive(0) ? 1u : 0u,
            WsShadowLayerActive(1) ? 1u : 0u);
}

void Zrl23ConfigureWsBgMargins(Snes *snes, Ppu *ppu, uint8_t *wram, int enable) {
  Zrl23ConfigureWsBgMarginsForRoom(snes, ppu, wram, enable, 0, 0);
}

void Zrl23ResetForTests() {
  s_active = false;
  s_calls = 0;
  s_setting = s_debug = -1;
  clear_caches();
}
