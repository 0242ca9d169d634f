// Widescreen rendering: what the margins show once extra width is set (layer
// placements by band, anchor and HUD layouts, world clips, shadow-world
// tiles, HUD sprites, extra objects), the overlay capture of BG layers, and
// composing a detached inspection copy.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "ppu/ppu.h"
#include "ppu/ppu_scene.h"
#include "ppu/ppu_widescreen.h"
#include "ppu/ws_shadow.h"

using namespace ppuscene;

namespace {

constexpr uint32_t kUntouched = 0xDEADBEEF;

// A row-pitched picture as wide as the surface the extents ask for.
struct Wide {
  int width = 256, left = 0;
  std::vector<uint32_t> px;
  uint32_t at(int x, int line) const { return px[(line - 1) * width + left + x]; }
};

Wide ComposeWide(Ppu *ppu, uint32_t flags = kPpuRenderFast, int first = 1, int last = 224) {
  Wide w;
  w.width = 256 + 2 * ppu->extraSpace;
  w.left = ppu->surfaceLeft;
  w.px.assign(static_cast<size_t>(w.width) * 224, kUntouched);
  PpuBeginDrawing(ppu, w.px.data(), w.width * 4, flags);
  for (int line = first; line <= last; line++) PpuDrawVisibleLine(ppu, line, true, false);
  return w;
}

// The per-pixel renderer, drawing a copy of the record, must agree with the
// fast composer wherever both serve the margins.
void ExpectRenderersAgree(Ppu *ppu, const Wide &fast, int first, int last) {
  PpuPtr copy(ppu_init());
  *copy = *ppu;
  copy->hdCapture = nullptr;
  copy->hdFrameCapture = nullptr;
  for (uint32_t *&o : copy->overlayPixels) o = nullptr;
  Wide ref = ComposeWide(copy.get(), 0, first, last);
  for (int line = first; line <= last; line++)
    for (int x = -ppu->extraLeft; x <= 255 + ppu->extraRight; x++)
      if (fast.at(x, line) != ref.at(x, line)) {
        ADD_FAILURE() << "per-pixel renderer differs at " << x << "," << line << ": " << std::hex
                      << fast.at(x, line) << " vs " << ref.at(x, line);
        return;
      }
}

// A record with distinct CGRAM colours and every sprite out of the picture.
PpuPtr ScenePpu() {
  PpuPtr p = MakePpu();
  FillDistinctCgram(p.get());
  HideSprites(p.get());
  return p;
}

// BG1 of Mode 1 on a 64-column map whose every pixel names its map column:
// 4 bpp ramp characters (colours 1-8 left to right) with the palette of the
// tile column mod 8, flipped in the right 32-column screen.
uint16_t MapIndex(int m) {
  m &= 511;
  int t = m >> 3, c = m & 7;
  return static_cast<uint16_t>(16 * (t & 7) + (t >= 32 ? 8 - c : c + 1));
}

void RampScene(Ppu *ppu) {
  ppu->regs.bgmode = 0x01;
  ppu->regs.bgsc[0] = 0x01;  // map at 0, 64 columns
  ppu->regs.bg12nba = 0x02;  // BG1 characters at 0x2000
  SetTile(ppu, 4, 0x2000 + 16, kRamp1);
  for (int ty = 0; ty < 32; ty++)
    for (int t = 0; t < 64; t++)
      ppu->vram[(t >= 32 ? 1024 : 0) + ty * 32 + (t & 31)] = Entry(1, t & 7, false, t >= 32);
  ppu->regs.tm = 0x01;
}

// An extra-object record of packed rows (stride = width).
PpuExtraObject ExtraObject(int x, int line, int width, int height, int priority, int rank,
                           uint32_t orderKey, const int16_t *pixels) {
  PpuExtraObject o{};
  o.x = x;
  o.line = line;
  o.width = static_cast<uint16_t>(width);
  o.height = static_cast<uint16_t>(height);
  o.stride = static_cast<uint16_t>(width);
  o.priority = static_cast<uint8_t>(priority);
  o.rank = static_cast<int8_t>(rank);
  o.orderKey = orderKey;
  o.pixels = pixels;
  return o;
}

// The colour of map pixel m, or of the backdrop for m < 0.
uint32_t MapColour(const Ppu *ppu, int m) { return C(ppu, m < 0 ? 0 : MapIndex(m)); }

}  // namespace

// Each placement of BG1 into 32-pixel margins, seen at a few columns of one
// line: the map pixel shown there (-1 the backdrop).
TEST(WsRender, LayerPlacementsFillTheMargins) {
  struct Probe {
    int x, map;
  };
  struct Case {
    const char *what;
    std::function<void(Ppu *)> setup;
    std::vector<Probe> probes;
  } cases[] = {
      {"direct: the map continues", [](Ppu *) {}, {{-5, 507}, {-32, 480}, {260, 260}, {287, 287}}},
      {"mirror", [](Ppu *p) { PpuSetWidescreenLayerMirror(p, 1); }, {{-5, 5}, {-1, 1}, {260, 250}}},
      {"repeat", [](Ppu *p) { PpuSetWidescreenLayerRepeat(p, 1); }, {{-5, 251}, {260, 4}, {100, 100}}},
      {"repeat band", [](Ppu *p) { PpuSetWidescreenLayerRepeatBand(p, 0, 90, 110); },
       {{-5, 251}, {260, 4}}},
      {"repeat band elsewhere", [](Ppu *p) { PpuSetWidescreenLayerRepeatBand(p, 0, 10, 20); },
       {{-5, 507}}},
      {"clamp", [](Ppu *p) { PpuSetWidescreenLayerClamp(p, 1); }, {{-5, -1}, {260, -1}, {0, 0}}},
      {"stretch band", [](Ppu *p) { PpuSetWidescreenLayerStretchBand(p, 0, 90, 110); },
       {{-32, 0}, {0, 25}, {100, 105}, {287, 255}}},
      {"elastic band",
       [](Ppu *p) {
         const PpuElasticSegment segs[2] = {{0, 128, -32, 128}, {128, 256, 128, 288}};
         PpuSetWidescreenLayerElasticBandSlot(p, 3, 0, 90, 110, segs, 2);
       },
       {{-32, 0}, {100, 106}, {287, 255}}},
      {"world mirror band",
       [](Ppu *p) { PpuSetWidescreenLayerWorldMirrorBandSlot(p, 1, 0, 90, 110, -10, 270); },
       {{-32, 11}, {-12, 503}, {-5, 507}, {275, 264}}},
      {"world repeat band",
       [](Ppu *p) { PpuSetWidescreenLayerWorldRepeatBand(p, 0, 90, 110, -10, 270, 16); },
       {{-12, 4}, {-5, 507}, {275, 259}}},
      {"world clip band by BG1's scroll",
       [](Ppu *p) { PpuSetWidescreenLayerWorldClipBand(p, 0, 90, 110, 0, -10, 270); },
       {{-12, -1}, {-10, 502}, {269, 269}, {270, -1}}},
      {"world clip band by BG2's scroll",
       [](Ppu *p) {
         p->regs.hscroll[1] = 20;
         PpuSetWidescreenLayerWorldClipBand(p, 0, 90, 110, 1, -10, 270);
       },
       {{-31, -1}, {-30, 482}, {255, 255}, {256, -1}}},
      {"world clip band under mosaic: merged, blocks kept",
       [](Ppu *p) {
         p->regs.mosaic = 0x11;  // 2-pixel blocks on BG1: the layer cannot clip itself
         PpuSetWidescreenLayerWorldClipBand(p, 0, 90, 110, 0, -10, 270);
       },
       {{-12, -1}, {-10, 502}, {-9, 502}, {269, 268}, {270, -1}}},
      {"margin gap", [](Ppu *p) { PpuSetWidescreenLayerMarginGap(p, 0, 8, 4); },
       {{-5, 499}, {260, 264}, {10, 10}}},
      {"layer kept narrow by the layer mask", [](Ppu *p) { PpuSetWidescreenLayerMask(p, 2); },
       {{-5, -1}, {260, -1}}},
      {"anchor band",
       [](Ppu *p) { PpuSetWidescreenLayerAnchorBandSlot(p, 1, 0, 90, 110, 64, 192); },
       {{-32, 0}, {31, 63}, {32, -1}, {63, -1}, {64, 64}, {191, 191}, {192, -1}, {223, -1},
        {224, 192}, {287, 255}}},
      {"line enhancer keeps BG1 to the view",
       [](Ppu *p) { PpuSetWidescreenLineEnhancer(p, [](void *, Ppu *, int) {}, nullptr); },
       {{-5, -1}, {5, 5}, {260, -1}}},
      {"line enhancer with viewport insets",
       [](Ppu *p) {
         PpuSetWidescreenLineEnhancer(p, [](void *, Ppu *, int) {}, nullptr);
         PpuSetWidescreenLayerViewportInset(p, 0, 10, 6);
       },
       {{5, -1}, {10, 10}, {249, 249}, {250, -1}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PpuPtr p = ScenePpu();
    Ppu *ppu = p.get();
    RampScene(ppu);
    PpuSetExtraSpace(ppu, 32);
    c.setup(ppu);
    Wide pic = ComposeWide(ppu, kPpuRenderFast, 100, 100);
    for (const Probe &probe : c.probes)
      EXPECT_EQ(pic.at(probe.x, 100), MapColour(ppu, probe.map)) << "x " << probe.x;
  }
}

// Margins without layouts and with anchor bands are drawn the same way by
// the per-pixel renderer: tiles, sprites and a window that reaches column 255.
TEST(WsRender, PerPixelRendererDrawsTheSameMargins) {
  struct Case {
    const char *what;
    std::function<void(Ppu *)> setup;
  } cases[] = {
      {"plain margins", [](Ppu *) {}},
      {"anchored BG1 and a windowed BG2",
       [](Ppu *p) {
         PpuSetWidescreenLayerAnchorBand(p, 0, 20, 120, 40, 200);
         PpuSetWidescreenLayerAnchorBand(p, 1, 20, 120, 40, 200);
         p->regs.tmw = 0x02;
         p->regs.w12sel = 0x20;  // BG2 window 1
         p->regs.window[0] = 100;
         p->regs.window[1] = 200;
       }},
      {"Mode 2 with anchored layers",
       [](Ppu *p) {
         p->regs.bgmode = 0x02;
         p->regs.bgsc[2] = 0x18;  // an empty offset map
         PpuSetWidescreenLayerAnchorBandSlot(p, 1, 1, 1, 224, 80, 176);
       }},
      // Mosaic blocks are counted in picture columns, after the anchor has
      // moved a column into its margin.
      {"anchored layers under mosaic",
       [](Ppu *p) {
         PpuSetWidescreenLayerAnchorBand(p, 0, 20, 120, 42, 202);
         PpuSetWidescreenLayerAnchorBand(p, 1, 20, 120, 42, 202);
         p->regs.mosaic = 0x33;  // 4-pixel blocks on BG1 and BG2
       }},
      {"anchored 16x16 tiles",
       [](Ppu *p) {
         p->regs.bgmode = 0x31;
         PpuSetWidescreenLayerAnchorBand(p, 0, 20, 120, 42, 202);
       }},
      {"anchored 16x16 tiles under mosaic",
       [](Ppu *p) {
         p->regs.bgmode = 0x31;
         PpuSetWidescreenLayerAnchorBand(p, 0, 20, 120, 42, 202);
         p->regs.mosaic = 0x23;
       }},
      {"Mode 2 with anchored layers under mosaic",
       [](Ppu *p) {
         p->regs.bgmode = 0x02;
         p->regs.bgsc[2] = 0x18;
         PpuSetWidescreenLayerAnchorBandSlot(p, 1, 0, 1, 224, 81, 175);  // BG1, the ramp on top
         p->regs.mosaic = 0x33;
       }},
      {"Mode 3 with an anchored BG1",
       [](Ppu *p) {
         p->regs.bgmode = 0x03;
         PpuSetWidescreenLayerAnchorBand(p, 0, 1, 224, 42, 202);
       }},
      {"Mode 3 with an anchored BG1 under mosaic",
       [](Ppu *p) {
         p->regs.bgmode = 0x03;
         PpuSetWidescreenLayerAnchorBand(p, 0, 1, 224, 42, 202);
         p->regs.mosaic = 0x31;
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PpuPtr p = ScenePpu();
    Ppu *ppu = p.get();
    RampScene(ppu);
    ppu->regs.bgsc[1] = 0x08;  // BG2: a solid layer of its own
    ppu->regs.bg12nba = 0x22;
    SetSolidTile(ppu, 4, 0x2000 + 32, 3);
    FillMap(ppu, 0x0800, 0, 32, 0, 32, Entry(2, 2));
    FillMap(ppu, 0x0800, 5, 7, 0, 32, Entry(0));
    ppu->regs.tm = 0x13;
    ppu->regs.obsel = 0x02;  // sprite characters at 0x4000
    SetSolidTile(ppu, 4, 0x4010, 6);
    SetSprite(ppu, 0, -20, 30, 1, 1, 3);   // left margin
    SetSprite(ppu, 1, 262, 50, 1, 5, 3);   // right margin
    SetSprite(ppu, 2, 120, 70, 1, 3, 0, true);
    PpuSetExtraSpace(ppu, 24);
    c.setup(ppu);
    Wide fast = ComposeWide(ppu);
    EXPECT_EQ(fast.at(-18, 32), C(ppu, 128 + 16 + 6)) << "sprite in the left margin";
    EXPECT_EQ(fast.at(265, 52), C(ppu, 128 + 80 + 6)) << "sprite in the right margin";
    ExpectRenderersAgree(ppu, fast, 1, 224);
  }
}

// Random scenes with margins: both renderers keep unwidened layers (BG3
// before its widening line, layers outside the layer mask, clamped ones) to
// the picture's 256 columns, anchor only the layers the span renderers
// anchor (4-bit and 8-bit layers, not the 2-bit ones of Modes 0 and 1), and
// take the layers' windows, the sprite window and the colour window out to
// the margins alike.
TEST(WsRender, RandomScenesAgreeInTheMargins) {
  std::mt19937 rng(0x5CE4E);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const uint8_t kModes[] = {0x00, 0x01, 0x09, 0x02, 0x03};
  for (int scene = 0; scene < 48; scene++) {
    SCOPED_TRACE("scene " + std::to_string(scene));
    PpuPtr p = ScenePpu();
    Ppu *ppu = p.get();
    for (uint16_t &w : ppu->vram) w = static_cast<uint16_t>(rng());
    HideSprites(ppu);
    PpuRegs &r = ppu->regs;
    r.obsel = static_cast<uint8_t>(rng());
    for (int n = 0; n < 12; n++)  // some in the margins, under windows of their own
      SetSprite(ppu, n, pick(400) - 72, pick(64), pick(512), pick(8), pick(4), pick(2));
    r.bgmode = static_cast<uint8_t>(kModes[pick(5)] | (pick(3) == 0 ? pick(16) << 4 : 0));
    for (int k = 0; k < 4; k++) {
      r.bgsc[k] = static_cast<uint8_t>(rng());
      r.hscroll[k] = static_cast<uint16_t>(pick(1024));
      r.vscroll[k] = static_cast<uint16_t>(pick(1024));
    }
    r.bg12nba = static_cast<uint8_t>(rng());
    r.bg34nba = static_cast<uint8_t>(rng());
    r.tm = static_cast<uint8_t>(pick(32));
    r.ts = static_cast<uint8_t>(pick(32));
    if (pick(4) == 0) r.mosaic = static_cast<uint8_t>(pick(4) << 4 | pick(16));
    if (pick(2)) {  // windows on some layers, their edges at 0 and 255 now and then
      r.tmw = static_cast<uint8_t>(pick(32));
      r.tsw = static_cast<uint8_t>(pick(32));
      r.w12sel = static_cast<uint8_t>(rng());
      r.w34sel = static_cast<uint8_t>(rng());
      r.wobjsel = static_cast<uint8_t>(rng());
      r.wbglog = static_cast<uint8_t>(rng());
      for (uint8_t &e : r.window) e = static_cast<uint8_t>(pick(3) == 0 ? (pick(2) ? 0 : 255) : rng());
    }
    if (pick(2)) {  // colour math against the sub screen or the fixed colour
      r.cgwsel = static_cast<uint8_t>(rng() & 0xF2);
      r.cgadsub = static_cast<uint8_t>(rng());
      r.fixed_color = static_cast<uint16_t>(rng() & 0x7FFF);
    }
    PpuSetExtraSpace(ppu, static_cast<uint16_t>(8 + pick(57)));
    for (int n = pick(4); n > 0; n--) {
      int start = 1 + pick(40), x0 = 1 + pick(200);
      PpuSetWidescreenLayerAnchorBandSlot(ppu, pick(2), pick(4), start, start + 1 + pick(40), x0,
                                          x0 + 1 + pick(255 - x0));
    }
    if (pick(2)) PpuSetWidescreenBg3Widen(ppu, pick(64));
    if (pick(4) == 0) PpuSetWidescreenLayerMask(ppu, pick(16));
    if (pick(4) == 0) PpuSetWidescreenLayerClamp(ppu, pick(16));
    if (pick(4) == 0) PpuSetWidescreenLayerClampBand(ppu, pick(4), pick(30), pick(64));
    Wide fast = ComposeWide(ppu, kPpuRenderFast, 1, 64);
    ExpectRenderersAgree(ppu, fast, 1, 64);
  }
}

TEST(WsRender, WorldClipBounds) {
  struct Case {
    const char *what;
    std::function<void(Ppu *)> setup;
    int layer, line, ok, left, right;
  } cases[] = {
      {"inside the band", [](Ppu *) {}, 0, 15, 1, -50, 300},
      {"line outside the band", [](Ppu *) {}, 0, 25, 0, 0, 0},
      {"world starting inside the view: the view is kept",
       [](Ppu *p) { PpuSetWidescreenLayerWorldClipBand(p, 0, 10, 20, 0, 20, 200); }, 0, 15, 1, 0,
       256},
      {"no extra columns",
       [](Ppu *p) {
         PpuSetExtraSpaceCentered(p, 32);
         PpuSetWidescreenLayerWorldClipBand(p, 0, 10, 20, 0, -50, 300);
       },
       0, 15, 0, 0, 0},
      {"placed by BG2's scroll; the view is never clipped",
       [](Ppu *p) {
         p->regs.hscroll[1] = 100;
         PpuSetWidescreenLayerWorldClipBand(p, 0, 10, 20, 1, -50, 300);
       },
       0, 15, 1, -150, 256},
      {"world entirely right of the view",
       [](Ppu *p) { PpuSetWidescreenLayerWorldClipBand(p, 0, 10, 20, 0, 300, 400); }, 0, 15, 0, 0, 0},
      {"world entirely left of the view",
       [](Ppu *p) { PpuSetWidescreenLayerWorldClipBand(p, 0, 10, 20, 0, -100, -10); }, 0, 15, 0, 0, 0},
      {"clamped layer", [](Ppu *p) { PpuSetWidescreenLayerClamp(p, 1); }, 0, 15, 0, 0, 0},
      {"elastic line",
       [](Ppu *p) { PpuSetWidescreenLayerElasticSplitBandSlot(p, 5, 0, 14, 16, 16, 64, 96, 200); },
       0, 15, 0, 0, 0},
      {"anchored line", [](Ppu *p) { PpuSetWidescreenLayerAnchorBandSlot(p, 1, 0, 12, 18, 8, 9); },
       0, 15, 0, 0, 0},
      {"first slot holding the line is a mirror band",
       [](Ppu *p) {
         PpuSetWidescreenLayerWorldClipBandSlot(p, 1, 0, 10, 20, 0, -20, 280);
         PpuSetWidescreenLayerWorldMirrorBand(p, 0, 10, 20, -50, 300);
       },
       0, 15, 0, 0, 0},
      {"second slot",
       [](Ppu *p) { PpuSetWidescreenLayerWorldClipBandSlot(p, 1, 0, 30, 40, 0, -20, 280); }, 0, 35,
       1, -20, 280},
      {"sprites skip the layer checks",
       [](Ppu *p) {
         PpuSetWidescreenLayerMask(p, 2);
         PpuSetWidescreenLayerWorldClipBand(p, 4, 10, 20, 0, -40, 260);
       },
       4, 15, 1, -40, 260},
      {"a masked-out layer is not clipped", [](Ppu *p) { PpuSetWidescreenLayerMask(p, 2); }, 0, 15,
       0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PpuPtr p = MakePpu();
    Ppu *ppu = p.get();
    ppu->regs.bgmode = 1;
    PpuSetExtraSpace(ppu, 32);
    PpuSetWidescreenLayerWorldClipBand(ppu, 0, 10, 20, 0, -50, 300);
    c.setup(ppu);
    int left = 0, right = 0;
    EXPECT_EQ(PpuWorldClipBounds(ppu, c.layer, c.line, &left, &right), c.ok);
    if (c.ok) {
      EXPECT_EQ(left, c.left);
      EXPECT_EQ(right, c.right);
    }
  }
}

// Sprites obey the sprites' clip band: a margin sprite beyond the world is
// not drawn, the part inside is.
TEST(WsRender, SpriteWorldClip) {
  PpuPtr p = ScenePpu();
  Ppu *ppu = p.get();
  SetSolidTile(ppu, 4, 0x0010, 4);
  SetSolidTile(ppu, 4, 0x0020, 4);
  SetSprite(ppu, 0, -28, 10, 1, 0, 2, true);  // 16x16 over -28..-13
  ppu->regs.bgmode = 1;
  ppu->regs.tm = 0x10;
  PpuSetExtraSpace(ppu, 32);
  ppu->regs.hscroll[0] = 8;
  PpuSetWidescreenLayerWorldClipBand(ppu, 4, 1, 100, 0, -12, 264);  // world -20..256 on screen
  Wide pic = ComposeWide(ppu, kPpuRenderFast, 12, 12);
  EXPECT_EQ(pic.at(-21, 12), C(ppu, 0));
  EXPECT_EQ(pic.at(-20, 12), C(ppu, 128 + 4));
  EXPECT_EQ(pic.at(-13, 12), C(ppu, 128 + 4));
}

// HUD with the picture centred in a wider row: above the split line BG3's
// HUD parts go to the row's edges and shifted sprites follow their X band;
// everything else outside the drawn columns is black; below the split the
// margins are left to the host.
TEST(WsRender, HudKeepsToTheRowEdges) {
  PpuPtr p = ScenePpu();
  Ppu *ppu = p.get();
  ppu->regs.bgmode = 0x09;  // BG3 in front of everything
  ppu->regs.bgsc[2] = 0x08;  // BG3 map at 0x800 from tile row 3 (line 24) on, characters at 0
  for (int k = 1; k < 4; k++) SetSolidTile(ppu, 2, 8 * k, k);
  for (int t = 0; t < 32; t++)
    FillMap(ppu, 0x0800, t, t + 1, 3, 32, Entry(1 + t % 3, (t / 3) & 7, true));
  auto bg3 = [&](int col) { int t = col >> 3; return C(ppu, 4 * ((t / 3) & 7) + 1 + t % 3); };
  ppu->regs.bgsc[0] = 0x10;
  ppu->regs.bg12nba = 0x03;  // BG1: solid colour 9 everywhere
  SetSolidTile(ppu, 4, 0x3000 + 16, 9);
  FillMap(ppu, 0x1000, 0, 32, 0, 32, Entry(1));
  SetSolidTile(ppu, 4, 0x0100, 7);  // sprite character 16
  SetSprite(ppu, 0, 8, 10, 16, 0, 3);
  SetSprite(ppu, 1, 100, 10, 16, 1, 3);
  SetSprite(ppu, 2, 220, 10, 16, 2, 3);
  SetSprite(ppu, 3, 8, 20, 16, 3, 3);  // outside the shift range
  ppu->regs.tm = 0x15;

  PpuSetExtraSpaceCentered(ppu, 32);
  PpuSetWidescreenHudSplit(ppu, 40, 64, 192);
  PpuSetWidescreenHudAlwaysVisible(ppu, true);
  PpuSetWsHudOamShiftRange(ppu, 0, 3);
  PpuSetWidescreenLayerAnchorBand(ppu, 0, 100, 110, 64, 192);
  Wide pic = ComposeWide(ppu);

  // Line 12: BG3 split into three parts (BG1 lies behind it in the view).
  EXPECT_EQ(pic.at(-32, 30), bg3(0));
  EXPECT_EQ(pic.at(31, 30), bg3(63));
  EXPECT_EQ(pic.at(40, 30), C(ppu, 9));  // BG3 masked here: BG1 shows
  EXPECT_EQ(pic.at(100, 30), bg3(100));
  EXPECT_EQ(pic.at(200, 30), C(ppu, 9));
  EXPECT_EQ(pic.at(287, 30), bg3(255));
  // HUD sprites on line 12: left band to the left edge, middle in place,
  // right band to the right edge; sprite 3 is not shifted.
  EXPECT_EQ(pic.at(-24, 12), C(ppu, 128 + 7));
  EXPECT_EQ(pic.at(100, 12), C(ppu, 128 + 16 + 7));
  EXPECT_EQ(pic.at(252, 12), C(ppu, 128 + 32 + 7));
  EXPECT_EQ(pic.at(259, 12), C(ppu, 128 + 32 + 7));
  EXPECT_EQ(pic.at(8, 22), C(ppu, 128 + 48 + 7));
  EXPECT_EQ(pic.at(-9, 22), 0u);

  // Line 105: BG1 is the anchored margin layer; below the split BG3 has no
  // margins and the rest of the row is black.
  EXPECT_EQ(pic.at(-20, 105), C(ppu, 9));
  EXPECT_EQ(pic.at(40, 105), bg3(40));
  EXPECT_EQ(pic.at(280, 105), C(ppu, 9));
  // Line 150: nothing in the margins; the host's pixels stay.
  EXPECT_EQ(pic.at(-1, 150), kUntouched);
  EXPECT_EQ(pic.at(256, 150), kUntouched);
  EXPECT_EQ(pic.at(0, 150), bg3(0));

  // Without the HUD shown always, the split still lays BG3 out but the
  // margins outside the drawn columns stay black.
  PpuSetWidescreenHudAlwaysVisible(ppu, false);
  Wide plain = ComposeWide(ppu, kPpuRenderFast, 30, 30);
  EXPECT_EQ(plain.at(-32, 30), 0u);
  EXPECT_EQ(plain.at(100, 30), bg3(100));

  // The line's sprite limit counts HUD sprites where the console has them,
  // in the view, although they are drawn in the margin.
  PpuSetWidescreenHudAlwaysVisible(ppu, true);
  PpuSetWsHudOamShiftRange(ppu, 0, 40);
  for (int n = 0; n < 33; n++) SetSprite(ppu, n, 8, 30, 16, 0, 3);
  ppu->rangeOver = 0;
  PpuDrawVisibleLine(ppu, 32, false, false);
  EXPECT_EQ(ppu->rangeOver, 1);
}

// The shadow world supplies BG1's margin tiles while it observes the layer
// (plain 8x8 tiles in Mode 1, tile runs of Mode 2); a detached inspection
// line draws the live tiles instead.
TEST(WsRender, ShadowWorldTilesFillTheMargins) {
  for (int mode : {1, 2}) {
    SCOPED_TRACE(mode);
    PpuPtr p = ScenePpu();
    Ppu *ppu = p.get();
    RampScene(ppu);
    ppu->regs.bgmode = static_cast<uint8_t>(mode);
    ppu->regs.bgsc[0] = 0x00;  // a 32-column map
    ppu->regs.bgsc[2] = 0x18;  // Mode 2: an empty offset map
    PpuSetExtraSpace(ppu, 16);
    WsShadowReset();
    WsShadowSetWorld(0, 800, 0);
    WsShadowFrame(ppu);
    ASSERT_TRUE(WsShadowLayerActive(0));
    // World cell of screen columns -8..-1 on the first lines: (800 - 8) / 8.
    WsShadowForceTile(0, 99, 0, Entry(1, 5, false, true));
    Wide pic = ComposeWide(ppu, kPpuRenderFast, 1, 8);
    EXPECT_EQ(pic.at(-8, 3), C(ppu, 16 * 5 + 8));   // the remembered tile, flipped
    EXPECT_EQ(pic.at(-1, 3), C(ppu, 16 * 5 + 1));
    EXPECT_EQ(pic.at(-9, 3), MapColour(ppu, 247));  // not remembered: live
    EXPECT_EQ(pic.at(-8, 8), MapColour(ppu, 248));  // the next world row is not remembered

    PpuDrawDetachedLine(ppu, 3);
    EXPECT_EQ(pic.at(-8, 3), MapColour(ppu, 248));
  }
  WsShadowReset();
  WsShadowUseVram(0);
  WsShadowFrame(MakePpu().get());
  EXPECT_FALSE(WsShadowLayerActive(0));
}

// 16-pixel tiles: the remembered tile is placed by world X, not by the
// layer's scroll, so a world position off the 16-pixel grid shifts it.
TEST(WsRender, ShadowWorldTilesOfSixteenPixels) {
  PpuPtr p = ScenePpu();
  Ppu *ppu = p.get();
  ppu->regs.bgmode = 0x11;  // Mode 1, BG1 16x16
  ppu->regs.bg12nba = 0x02;
  for (int k : {1, 2, 17, 18}) SetTile(ppu, 4, 0x2000 + 16 * k, kRamp1);
  for (int t = 0; t < 32; t++) FillMap(ppu, 0, t, t + 1, 0, 32, Entry(1, t & 7));
  ppu->regs.tm = 0x01;
  PpuSetExtraSpace(ppu, 16);
  WsShadowReset();
  WsShadowSetWorld(0, 804, 0);
  WsShadowFrame(ppu);  // the view's first world column is 804 / 16 = 50, from map column 18
  WsShadowForceTile(0, 49, 0, Entry(1, 5));
  Wide pic = ComposeWide(ppu, kPpuRenderFast, 1, 20);
  EXPECT_EQ(pic.at(-16, 3), C(ppu, 16 * 5 + 5));  // world X 788: pixel 4 of the tile
  EXPECT_EQ(pic.at(-5, 3), C(ppu, 16 * 5 + 8));   // world X 799: pixel 15
  EXPECT_EQ(pic.at(-4, 3), C(ppu, 16 * 2 + 1));   // world X 800: the captured column
  EXPECT_EQ(pic.at(-16, 17), C(ppu, 16 * 7 + 5));  // world row 1 unknown: the live entry, still at world X
  EXPECT_EQ(pic.at(0, 3), C(ppu, 1));
  WsShadowReset();
  WsShadowUseVram(0);
  WsShadowFrame(ppu);
}

TEST(WsRender, DetachedLine) {
  PpuPtr p = ScenePpu();
  Ppu *ppu = p.get();
  RampScene(ppu);
  PpuSetExtraSpace(ppu, 16);
  Wide pic = ComposeWide(ppu, kPpuRenderFast, 1, 0);  // binds the surface, draws nothing
  int calls = 0;
  PpuSetWidescreenLineEnhancer(ppu, [](void *u, Ppu *, int) { ++*static_cast<int *>(u); }, &calls);
  ppu->timeOver = 1;
  ppu->rangeOver = 0;
  for (int n = 0; n < 40; n++) SetSprite(ppu, n, 4 * n, 4, 0, 0, 0);  // would set rangeOver
  PpuDrawDetachedLine(ppu, 6);
  EXPECT_EQ(pic.at(10, 6), MapColour(ppu, 10));
  EXPECT_EQ(pic.at(-5, 6), MapColour(ppu, 507));  // the enhancer's columns are drawn
  EXPECT_EQ(pic.at(10, 7), kUntouched);
  EXPECT_EQ(ppu->timeOver, 1);
  EXPECT_EQ(ppu->rangeOver, 0);
  EXPECT_NE(ppu->lineEnhancer, nullptr);
  EXPECT_EQ(ppu->lineEnhancerUser, &calls);

  PpuDrawDetachedLine(ppu, 241);
  ppu->mosaicStartLine = 0;
  ppu->regs.mosaic = 0x31;
  PpuDrawDetachedLine(ppu, 0);
  EXPECT_EQ(ppu->mosaicStartLine, 1);
  EXPECT_EQ(ppu->mosaicTable[7], 4);
  ppu->pixels = nullptr;
  PpuDrawDetachedLine(ppu, 9);  // no surface: nothing
  PpuDrawDetachedLine(nullptr, 9);
}

// Extra objects merged into the sprite buffers: which records take part,
// clipping to the buffer, and the key against a sprite already there.  The
// buffers hold columns 100-115; sprite 2 has column 101; the record's row 1
// is transparent in its column 5 (buffer entry 3).
TEST(WsRender, ComposeExtraObjects) {
  const int16_t opaque = static_cast<int16_t>(0x8000 | Bgr(31, 0, 0));
  std::vector<int16_t> pixels(6 * 2, opaque);
  pixels[6 + 5] = 0x7FFF;  // bit 15 clear: transparent
  auto base = [&] {
    PpuExtraObject o = ExtraObject(98, 4, 6, 2, 2, 3, 7, pixels.data());
    o.colourMath = 1;
    return o;
  };
  struct Case {
    const char *what;
    std::function<void(PpuExtraObject &)> change;
    int row, firstSprite;
    const char *won;  // buffer entries 0-3: x placed
  } cases[] = {
      {"behind the sprite ranked before it", [](PpuExtraObject &) {}, 5, 0, "x.x."},
      {"in front of a later sprite", [](PpuExtraObject &o) { o.rank = 1; }, 5, 0, "xxx."},
      {"behind the sprite of its own rank", [](PpuExtraObject &o) { o.rank = 2; }, 5, 0, "x.x."},
      {"rank counted from the first sprite", [](PpuExtraObject &) {}, 5, 3, "xxx."},
      {"rank wraps at 128", [](PpuExtraObject &o) { o.rank = 0; }, 5, 127, "xxx."},
      {"row 0 has no hole", [](PpuExtraObject &o) { o.rank = 1; }, 4, 0, "xxxx"},
      {"no pixels", [](PpuExtraObject &o) { o.pixels = nullptr; }, 5, 0, "...."},
      {"order key 0", [](PpuExtraObject &o) { o.orderKey = 0; }, 5, 0, "...."},
      {"priority 4", [](PpuExtraObject &o) { o.priority = 4; }, 5, 0, "...."},
      {"negative rank", [](PpuExtraObject &o) { o.rank = -1; }, 5, 0, "...."},
      {"stride below width", [](PpuExtraObject &o) { o.stride = 5; }, 5, 0, "...."},
      {"row above", [](PpuExtraObject &) {}, 3, 0, "...."},
      {"row below", [](PpuExtraObject &) {}, 6, 0, "...."},
      {"left of the buffer", [](PpuExtraObject &o) { o.x = 90; }, 5, 0, "...."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint16_t> obj(16, kPpuBackdropWord);
    std::vector<int16_t> colour(16, 0);
    std::vector<uint64_t> rank(16, ~0ull);
    obj[1] = 0x6482;
    rank[1] = 2ull << 32;
    const std::vector<uint16_t> objBefore = obj;
    const std::vector<uint64_t> rankBefore = rank;
    PpuExtraObject o = base();
    c.change(o);
    bool any = std::string(c.won).find('x') != std::string::npos;
    EXPECT_EQ(PpuComposeExtraObjects(&o, 1, c.row, 100, 16, c.firstSprite, obj.data(),
                                     colour.data(), rank.data()),
              any);
    uint64_t key = ((static_cast<uint64_t>(o.rank - c.firstSprite) & 127) << 32) | 7;
    for (int i = 0; i < 4; i++) {
      if (c.won[i] == 'x') {
        EXPECT_EQ(obj[i], (2 << 14) + 0x24C0) << i;
        EXPECT_EQ(colour[i], opaque) << i;
        EXPECT_EQ(rank[i], key) << i;
      } else {
        EXPECT_EQ(obj[i], objBefore[i]) << i;
        EXPECT_EQ(rank[i], rankBefore[i]) << i;
      }
    }
    EXPECT_EQ(obj[4], kPpuBackdropWord);
  }
  // Without the colour-math flag the word carries layer code 6, which never
  // takes part in colour math.
  std::vector<uint16_t> obj(16, kPpuBackdropWord);
  std::vector<int16_t> colour(16, 0);
  std::vector<uint64_t> rank(16, ~0ull);
  PpuExtraObject o = base();
  o.colourMath = 0;
  o.priority = 3;
  o.x = 100;
  EXPECT_TRUE(PpuComposeExtraObjects(&o, 1, 5, 100, 16, 0, obj.data(), colour.data(), rank.data()));
  EXPECT_EQ(obj[1], (3 << 14) + 0x2680);
  EXPECT_EQ(obj[5], kPpuBackdropWord);
  EXPECT_FALSE(PpuComposeExtraObjects(nullptr, 1, 5, 100, 16, 0, obj.data(), colour.data(),
                                      rank.data()));
}

// An extra object in the left margin shows its own colour; with its
// colour-math flag it takes part in colour math like a palette 4-7 sprite.
TEST(WsRender, ExtraObjectsInThePicture) {
  for (int math = 0; math < 2; math++) {
    SCOPED_TRACE(math);
    PpuPtr p = ScenePpu();
    Ppu *ppu = p.get();
    RampScene(ppu);
    ppu->regs.tm = 0x11;
    ppu->regs.cgadsub = 0x10;  // add the fixed colour to sprites
    ppu->regs.fixed_color = Bgr(0, 0, 10);
    std::vector<int16_t> pixels(8 * 4, static_cast<int16_t>(0x8000 | Bgr(20, 0, 0)));
    PpuExtraObject o = ExtraObject(-12, 0, 8, 4, 3, 0, 1, pixels.data());
    o.colourMath = static_cast<uint8_t>(math);
    PpuSetExtraSpace(ppu, 16);
    PpuSetExtraObjects(ppu, &o, 1);
    // It ranks with sprite 0: in front of sprite 5, behind sprite 0.
    ppu->regs.obsel = 0x02;
    SetSolidTile(ppu, 4, 0x4010, 2);
    SetSprite(ppu, 0, -6, 0, 1, 1, 3);
    SetSprite(ppu, 5, -16, 0, 1, 2, 3);
    Wide pic = ComposeWide(ppu, kPpuRenderFast, 1, 8);
    uint32_t want = Rgb(math ? Bgr(20, 0, 10) : Bgr(20, 0, 0));
    EXPECT_EQ(pic.at(-13, 1), C(ppu, 128 + 32 + 2));
    EXPECT_EQ(pic.at(-7, 1), want);
    EXPECT_EQ(pic.at(-6, 1), C(ppu, 128 + 16 + 2));
    EXPECT_EQ(pic.at(-12, 1), want);
    EXPECT_EQ(pic.at(-7, 4), want);
    EXPECT_EQ(pic.at(-4, 4), C(ppu, 128 + 16 + 2));
    EXPECT_EQ(pic.at(3, 4), MapColour(ppu, 3));
    EXPECT_EQ(pic.at(-8, 5), MapColour(ppu, 504));
    EXPECT_EQ(pic.at(-12, 5), C(ppu, 128 + 32 + 2));  // below the extra object
    ExpectRenderersAgree(ppu, pic, 1, 8);
  }
}

// A BG layer with a bound overlay rectangle is captured into its overlay
// surface; with the exclude flag its pixels leave the picture there.
TEST(WsRender, OverlayCaptureOfABackgroundLayer) {
  for (int exclude = 0; exclude < 2; exclude++) {
    SCOPED_TRACE(exclude);
    PpuPtr p = ScenePpu();
    Ppu *ppu = p.get();
    RampScene(ppu);
    ppu->regs.bgsc[0] = 0x00;
    FillMap(ppu, 0, 3, 4, 0, 32, Entry(0));  // map column 3 transparent
    ppu->regs.bgsc[1] = 0x08;  // BG2 solid behind it
    ppu->regs.bg12nba = 0x22;
    SetSolidTile(ppu, 4, 0x2000 + 32, 3);
    FillMap(ppu, 0x0800, 0, 32, 0, 32, Entry(2, 2));
    ppu->regs.tm = 0x03;
    std::vector<uint32_t> overlay(256 * 240, kUntouched);
    ASSERT_EQ(PpuBindOverlaySurface(ppu, 0, overlay.data(), 1024), 1);
    ASSERT_EQ(PpuSetOverlayCapture(ppu, 0, 16, 10, 32, 10, exclude), 1);
    Wide pic = ComposeWide(ppu, kPpuRenderFast, 1, 30);
    auto ov = [&](int x, int line) { return overlay[(line - 1) * 256 + x]; };
    EXPECT_EQ(ov(16, 15), 0xFF000000u | MapColour(ppu, 16));
    EXPECT_EQ(ov(47, 15), 0xFF000000u | MapColour(ppu, 47));
    EXPECT_EQ(ov(24, 15), 0u);  // transparent column
    EXPECT_EQ(ov(15, 15), 0u);
    EXPECT_EQ(ov(48, 15), 0u);
    EXPECT_EQ(ov(20, 25), 0u);  // rows outside the rectangle are cleared only
    const uint32_t bg2 = C(ppu, 32 + 3);
    EXPECT_EQ(pic.at(20, 15), exclude ? bg2 : MapColour(ppu, 20));
    EXPECT_EQ(pic.at(50, 15), MapColour(ppu, 50));
    EXPECT_EQ(pic.at(26, 15), bg2);
    EXPECT_EQ(pic.at(20, 25), MapColour(ppu, 20));
  }
}

// The Mode 7 layer is captured the same way; the sprites still merge over it.
TEST(WsRender, OverlayCaptureOfTheMode7Layer) {
  PpuPtr p = ScenePpu();
  Ppu *ppu = p.get();
  ppu->regs.bgmode = 7;
  ppu->regs.m7matrix[kPpuM7A] = ppu->regs.m7matrix[kPpuM7D] = 256;
  for (int i = 0; i < 16384; i++) ppu->vram[i] = 0x0001;       // every map cell: tile 1
  for (int i = 64; i < 128; i++) ppu->vram[i] = 0x0501;        // tile 1: colour 5
  SetSolidTile(ppu, 4, 0x4010, 3);
  ppu->regs.obsel = 0x02;
  SetSprite(ppu, 0, 4, 0, 1, 0, 3);
  ppu->regs.tm = 0x11;
  std::vector<uint32_t> overlay(256 * 240, kUntouched);
  ASSERT_EQ(PpuBindOverlaySurface(ppu, 0, overlay.data(), 1024), 1);
  ASSERT_EQ(PpuSetOverlayCapture(ppu, 0, 0, 0, 16, 4, 1), 1);
  Wide pic = ComposeWide(ppu, kPpuRenderFast, 1, 8);
  EXPECT_EQ(overlay[2 * 256 + 1], 0xFF000000u | C(ppu, 5));
  EXPECT_EQ(overlay[2 * 256 + 16], 0u);
  EXPECT_EQ(pic.at(1, 3), C(ppu, 0));        // excluded from the picture
  EXPECT_EQ(pic.at(5, 3), C(ppu, 128 + 3));  // the sprite merges over it
  EXPECT_EQ(pic.at(16, 3), C(ppu, 5));
  EXPECT_EQ(pic.at(1, 6), C(ppu, 5));        // below the rectangle
}

// Overlay output through its own interface: the surface is centred on the
// view, columns are clipped to it and to the rectangle.
TEST(WsRender, OverlayOutputPlacement) {
  PpuPtr p = MakePpu();
  Ppu *ppu = p.get();
  FillDistinctCgram(ppu);
  ppu->regs.inidisp = 0x08;
  std::vector<uint32_t> ovl(512 * 240, kUntouched);
  ASSERT_EQ(PpuBindOverlaySurface(ppu, 1, ovl.data(), 2048), 1);
  ASSERT_EQ(PpuSetOverlayCapture(ppu, 1, -200, 5, 300, 3, 0), 1);  // x -200..100, rows 5..7
  Wide pic = ComposeWide(ppu, kPpuRenderFast, 1, 0);                // builds the brightness table
  PpuDrawVisibleLine(ppu, 1, true, false);
  for (int x = -kPpuLineOrigin; x < kPpuLineWidth - kPpuLineOrigin; x++)
    ppu->overlayLayerLine[1][x + kPpuLineOrigin] = static_cast<uint16_t>(0x1100 + (x & 0xFF));
  PpuWriteOverlayRenderLine(ppu, 1, 7);
  auto at = [&](int x, int line) { return ovl[(line - 1) * 512 + 128 + x]; };
  auto lut = [&](int index) {
    uint16_t c = ppu->cgram[index];
    const uint8_t *l = ppu->brightnessLut;
    return 0xFF000000u | l[c & 31] << 16 | l[(c >> 5) & 31] << 8 | l[(c >> 10) & 31];
  };
  EXPECT_EQ(ovl[6 * 512 + 0], lut(-128 & 0xFF));  // first surface column is screen x -128
  EXPECT_EQ(at(99, 7), lut(99));
  EXPECT_EQ(at(100, 7), kUntouched);
  EXPECT_EQ(at(0, 7), 0u);  // colour 0: transparent
  PpuWriteOverlayRenderLine(ppu, 1, 9);  // below the rectangle
  EXPECT_EQ(at(10, 9), kUntouched);
  PpuWriteOverlayRenderLine(ppu, 2, 7);  // no surface bound for BG3
  PpuWriteOverlayRenderLine(ppu, 5, 7);
}
