// Widescreen background world provider for a side-scrolling room whose
// level layout lives in work RAM: recognises the scene, checks that the
// layout rebuilt from work RAM and ROM matches what the game put into VRAM,
// and then lets the widescreen shadow layers ask for any 8x8 tile of the
// level.  No caller in this program; a game that uses it calls a configure
// function once per frame.
//
// Switches, read once: DIDEDIRORO_WS_BG_MARGINS (on unless it begins with
// "0") and DIDEDIRORO_WS_BG_MARGINS_DEBUG (on when set and not beginning
// with "0"; prints "[zrl23_bg]" on the first and every 120th call).
#pragma once

#include <cstdint>

struct Snes;
struct Ppu;

// One background layer's level layout, all addresses in work RAM except
// the VRAM base (a word address).
struct BgStream {
  uint16_t screenMap;    // 32 x 32 bytes: block-map number per 256 x 256 screen
  uint16_t blockMap;     // 16-bit block entries, 256 per block-map number
  uint16_t tilePointer;  // 24-bit ROM pointer (address, bank) to 8-byte blocks
  uint16_t cameraX, cameraY;
  uint8_t screenRegister;  // expected BGnSC
  uint16_t vramBase;       // 64 x 32 tilemap
};
extern const BgStream kBgStreams[2];  // BG1, BG2

// Configures (or clears) the shadow layers for this frame, then runs
// WsShadowFrame.  bg1RepeatRight (pixels, >= 256 and a multiple of 8, else
// off) repeats BG1's last 32 columns before it; bg2SourceCanvas serves BG2
// from its layout without the VRAM majority check.
void Zrl23ConfigureWsBgMarginsForRoom(Snes *snes, Ppu *ppu, uint8_t *wram, int enable, int bg1RepeatRight,
                                      int bg2SourceCanvas);
void Zrl23ConfigureWsBgMargins(Snes *snes, Ppu *ppu, uint8_t *wram, int enable);

// The provider installed for an accepted layer (context: its BgStream).
// 0 no tile, 1 the layout's tile, 2 a door-shifted tile, 3 a substituted
// tile (repeat band, BG2 canvas).  Tile coordinates in 8-pixel units.
int world_provider(void *stream, int tileX, int tileY, uint16_t *tile);
// The tilemap word of world pixel (x, y) rebuilt from the layout.
uint16_t world_tile(uint16_t screenMap, uint16_t blockMap, uint16_t tilePointer, int x, int y);
// A door's body at world pixel (x, y) of BG1.
bool door_body(int x, int y);

// Forgets the cached switches, the call counter and the active flag.
void Zrl23ResetForTests();
