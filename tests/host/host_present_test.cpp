// Presentation without a display: the placement of the picture, the
// renderer choices and the vsync rule, and the present path through a
// recording presenter table (drawing the surfaces, hi-res composition,
// blending, the frozen copy, the caption, the dumps).
#include <SDL.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "host/config.h"
#include "host/host_local.h"
#include "diagnostics/widescreen.h"
#include "ppu/ppu.h"
#include "util/digest.h"
#include "machine/snes.h"
#include "support/fs_fault.h"
#include "support/test_support.h"
#include "util/run_output.h"
#include "host/host_neighbours.h"
#include "host/host_loop.h"
#include "diagnostics/frame_dump.h"
#include "diagnostics/headless_capture.h"

namespace {

// ---------------------------------------------------------------------------
// Placement
// ---------------------------------------------------------------------------

struct RectCase {
  const char *what;
  // The picture's width, height and horizontal scale, then the output's size. Width counts
  // composed pixels: 512 at scale 2 has the shape of 256 at scale 1.
  int w, h, s, ow, oh;
  // 0 is 4:3, 1 is 8:7 and 2 is 1:1, as the shape of the whole picture and not of one pixel.
  int aspect;
  bool ignore;
  int x, y, rw, rh;
};

// The picture takes the largest size of its shape that fits, centred. For 8:7 in 1920x1080 the
// width is 1080 * 8 / 7 = 1234 and x is (1920 - 1234) / 2 = 343. A leftover thinner than one
// enlarged picture pixel is filled: in 513x448 a picture pixel is 2 wide and 1 column is spare, so
// the picture takes all 513; in 516x448 the 4 spare columns stay as two bars of 2. An empty output
// still gives a 1x1 rectangle.
TEST(PresentationRect, PlacesThePictureByAspectAndAbsorbsThinLeftovers) {
  const RectCase cases[] = {
      {"4:3 in 1080p", 256, 224, 1, 1920, 1080, 0, false, 240, 0, 1440, 1080},
      {"8:7 in 1080p", 256, 224, 1, 1920, 1080, 1, false, 343, 0, 1234, 1080},
      {"1:1 in 1080p", 256, 224, 1, 1920, 1080, 2, false, 420, 0, 1080, 1080},
      {"aspect above 2 counts as 4:3", 256, 224, 1, 1920, 1080, 7, false, 240, 0, 1440, 1080},
      {"ignore aspect fills", 256, 224, 1, 1920, 1080, 0, true, 0, 0, 1920, 1080},
      {"hi-res keeps the native shape", 512, 224, 2, 1920, 1080, 0, false, 240, 0, 1440, 1080},
      {"tall output letterboxes", 256, 224, 1, 1024, 1024, 1, false, 0, 64, 1024, 896},
      {"one spare column is absorbed", 256, 224, 1, 513, 448, 1, false, 0, 0, 513, 448},
      {"one spare row is absorbed", 256, 224, 1, 512, 449, 1, false, 0, 0, 512, 449},
      {"a spare wider than a picture pixel stays a bar", 256, 224, 1, 516, 448, 1, false, 2, 0, 512, 448},
      {"no output", 256, 224, 1, 0, 0, 0, false, 0, 0, 1, 1},
      {"narrower than the scale", 1, 224, 2, 640, 480, 0, false, 0, 0, 640, 480},
  };
  for (const RectCase &c : cases) {
    // Each case starts from the reset settings, so the aspect or the fill flag of one case can't
    // reach the next.
    ConfigResetForTests();
    g_config.display_aspect = uint8_t(c.aspect);
    g_config.ignore_aspect_ratio = c.ignore;
    int r[4];
    HostPresentationRect(c.w, c.h, c.s, c.ow, c.oh, r);
    EXPECT_EQ(r[0], c.x) << c.what;
    EXPECT_EQ(r[1], c.y) << c.what;
    EXPECT_EQ(r[2], c.rw) << c.what;
    EXPECT_EQ(r[3], c.rh) << c.what;
  }
  ConfigResetForTests();
}

// ---------------------------------------------------------------------------
// Renderer choices and vsync
// ---------------------------------------------------------------------------

TEST(RendererChoices, ListStartsWithAutoAndOpenGLAndNeverListsGLDrivers) {
  RendererResetForTests();
  RendererEnumerate();
  // Fatal, because the lines below read entries 0 and 1 without a further check.
  ASSERT_GE(g_renderer_count, 2);
  EXPECT_STREQ(g_renderer_id[0], "auto");
  EXPECT_STREQ(g_renderer_label[0], "Auto");
  EXPECT_STREQ(g_renderer_id[1], "opengl");
  EXPECT_STREQ(g_renderer_label[1], "OpenGL");
  // Starts at 2 because entry 1 is "opengl" itself; SDL's own GL drivers must not appear beside it
  // as second ways to the same choice.
  for (int i = 2; i < g_renderer_count; i++) {
    EXPECT_STRNE(g_renderer_id[i], "opengl");
    EXPECT_STRNE(g_renderer_id[i], "opengles2");
    EXPECT_STRNE(g_renderer_id[i], "opengles");
    // The software driver depends on how SDL was built, so its label is checked where it is listed
    // and its absence is no failure.
    if (!strcmp(g_renderer_id[i], "software")) {
      EXPECT_STREQ(g_renderer_label[i], "Software");
    }
  }
  // Compares addresses, not text: the pointer table must refer to the label storage itself.
  for (int i = 0; i < g_renderer_count; i++) EXPECT_EQ(g_renderer_label_ptr[i], g_renderer_label[i]);
  // Built once: a second call adds nothing.
  int n = g_renderer_count;
  RendererEnumerate();
  EXPECT_EQ(g_renderer_count, n);
}

// Gives -1 for an id that is not listed. Callers test for > 0, which also rules out entry 0, Auto.
int IndexOf(const char *id) {
  for (int i = 0; i < g_renderer_count; i++)
    if (!strcmp(g_renderer_id[i], id)) return i;
  return -1;
}

TEST(RendererChoices, ChoiceFollowsRendererThenOutputMethodAndMissingIdsFallBackToAuto) {
  RendererResetForTests();
  ConfigResetForTests();
  RendererEnumerate();
  // No renderer has been named since the reset, so the output method decides here; from the
  // direct3d11 step on, the name does.
  g_config.output_method = kOutputOpenGL;
  EXPECT_EQ(RendererChoice(), 1);
  g_config.output_method = kOutputSdl;
  EXPECT_EQ(RendererChoice(), 0);
  if (IndexOf("software") > 0) {
    g_config.output_method = kOutputSdlSoftware;
    EXPECT_EQ(RendererChoice(), IndexOf("software"));
  }
  // Needs an id this build lacks: Direct3D 11 is a Windows driver, and this file is built on POSIX
  // headers. Where the software driver is listed, output_method still asks for it, so the 0 below
  // shows that a missing name falls to Auto and not back to the output method.
  snprintf(g_config.renderer, sizeof g_config.renderer, "direct3d11");
  testing::internal::CaptureStderr();
  EXPECT_EQ(RendererChoice(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[video] Renderer 'direct3d11' is not available in this build; using Auto\n");
  // Auto itself is never "missing".
  snprintf(g_config.renderer, sizeof g_config.renderer, "auto");
  testing::internal::CaptureStderr();
  EXPECT_EQ(RendererChoice(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ConfigResetForTests();
}

TEST(RendererChoices, ApplyMapsChoicesOntoOutputMethod) {
  RendererResetForTests();
  RendererEnumerate();
  struct Case {
    int index;
    bool mode7;
    const char *id;
    int output;
  } cases[] = {
      {0, false, "auto", kOutputSdl},
      {0, true, "auto", kOutputOpenGL},  // GPU Mode 7 needs the OpenGL presenter
      {1, false, "opengl", kOutputOpenGL},
      {-1, false, "auto", kOutputSdl},
      {99, true, "auto", kOutputOpenGL},
  };
  // Cleared first, so that the null check in the loop tells what RendererApply did and not what
  // the caller's shell had set.
  unsetenv("SDL_RENDER_DRIVER");
  for (const Case &c : cases) {
    ConfigResetForTests();
    g_config.output_method = 1;
    g_config.mode7_enabled = c.mode7;
    RendererApply(c.index);
    EXPECT_STREQ(g_config.renderer, c.id) << c.index;
    EXPECT_EQ(g_config.output_method, c.output) << c.index;
    EXPECT_EQ(getenv("SDL_RENDER_DRIVER"), nullptr) << "Auto and OpenGL set no driver hint";
  }
  int sw = IndexOf("software");
  if (sw > 0) {
    ConfigResetForTests();
    RendererApply(sw);
    EXPECT_EQ(g_config.output_method, kOutputSdlSoftware);
  }
  ConfigResetForTests();
}

// Any answer above 0 means the game paces its own presents; PacedByHost's 0 leaves that to the
// host, the same as having no callback. Both ignore the rate they are given.
double PacedByGame(double) { return 120; }
double PacedByHost(double) { return 0; }

// Two conditions turn vsync off before the setting counts: a game that paces itself, and a
// disabled frame delay. Otherwise 0 and 1 pass through and 2 becomes -1, which is SDL's swap
// interval for adaptive vsync.
TEST(VsyncRule, OffWhenTheGamePacesOrFrameDelayIsOffElseFromVSync) {
  struct Case {
    double (*hz)(double);
    int disable_delay, vsync, want;
  } cases[] = {
      {nullptr, 0, 1, 1},     {nullptr, 0, 2, -1},    {nullptr, 0, 0, 0},
      {nullptr, 1, 1, 0},     {PacedByGame, 0, 1, 0}, {PacedByHost, 0, 2, -1},
  };
  for (const Case &c : cases) {
    SnesDesktopDescriptor d = {};
    d.presentation_hz = c.hz;
    // Points at the descriptor local to this pass of the loop, so g_game must be cleared after the
    // loop, before other code reads it.
    g_game = &d;
    ConfigResetForTests();
    g_config.disable_frame_delay = uint8_t(c.disable_delay);
    g_config.vsync = uint8_t(c.vsync);
    EXPECT_EQ(HostVsyncValue(), c.want) << c.disable_delay << " " << c.vsync;
  }
  g_game = nullptr;
  ConfigResetForTests();
}

// ---------------------------------------------------------------------------
// The present path through a recording presenter
// ---------------------------------------------------------------------------

// Hands out a buffer with padded rows (so pitch mistakes show) and keeps a
// packed copy of what was shown.
struct Recorder {
  // Width and height are in pixels, pitch is in bytes.
  int w = 0, h = 0, pitch = 0;
  // buffer is the padded memory handed to the present path; shown holds the rows without padding,
  // so tests index it by y * w + x. It keeps its content until the next RecEnd.
  std::vector<uint32_t> buffer, shown;
  int begins = 0, ends = 0;
};
// Global because the presenter table holds plain functions without a context argument.
Recorder s_rec;

// A width of 256 gives a pitch of 1,088 bytes, which is 272 pixels with 16 of padding. The fill
// value has a non-zero top byte, which Pattern never yields, so a pixel the present path leaves
// undrawn can't pass for a picture pixel.
void RecBegin(int w, int h, uint32_t **pixels, int *pitch) {
  s_rec.begins++;
  s_rec.w = w;
  s_rec.h = h;
  s_rec.pitch = w * 4 + 64;
  s_rec.buffer.assign(size_t(s_rec.pitch / 4) * size_t(h), 0xDEADBEEF);
  *pixels = s_rec.buffer.data();
  *pitch = s_rec.pitch;
}
// Copies row by row from the padded stride to the packed one. Code that took the width for the
// stride would leave its rows shifted here.
void RecEnd() {
  s_rec.ends++;
  s_rec.shown.resize(size_t(s_rec.w) * size_t(s_rec.h));
  for (int y = 0; y < s_rec.h; y++)
    memcpy(&s_rec.shown[size_t(y) * s_rec.w], &s_rec.buffer[size_t(y) * (s_rec.pitch / 4)], size_t(s_rec.w) * 4);
}
bool RecInit(SDL_Window *) { return true; }
void RecNothing() {}
void RecSize(int *w, int *h) { *w = *h = 0; }

// Gives neighbouring pixels and different seeds different colours, so a shifted, swapped or stale
// row shows up. The products wrap as unsigned numbers, and the mask keeps the top byte at 0. At
// (0, 0) the result is the seed itself, for seeds below 2^24.
uint32_t Pattern(int x, int y, uint32_t seed) { return (uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u ^ seed) & 0xFFFFFF; }

class PresentPath : public ::testing::Test {
 protected:
  // The present path works on globals that other tests use too, so all that the tests here rely on
  // is set again before each one. A zero frozen size means that no frame has been kept yet, and a
  // null g_ppu keeps the hi-res path out until a test calls MakePpu.
  void SetUp() override {
    ConfigResetForTests();
    // The entries are given by position: set-up, an empty function, output size, begin, end and
    // another empty function. Setting the whole table again also undoes the entries a test has
    // replaced.
    g_renderer_funcs = {RecInit, RecNothing, RecSize, RecBegin, RecEnd, RecNothing};
    s_rec = Recorder{};
    d_ = {};
    g_game = &d_;
    g_snes_width = 256;
    g_snes_height = 224;
    g_present_frame = 1;
    g_frozen_w = g_frozen_h = 0;
    g_present_horizontal_scale = 1;
    saved_ppu_ = g_ppu;
    g_ppu = nullptr;
    HideOsd();
  }
  // Earlier tests may have left a status line, a message or the volume
  // bar up; these tests look at the bare picture.
  static void HideOsd() {
    snes_osd_set_fps_visible(0);
    snes_osd_set_turbo(0);
    // A clock 100 seconds ahead. Asking for both images under it lets a timed message and the
    // volume bar see that their time is over; the normal clock returns only after that.
    static const SnesOsdClock kLater = {[] { return uint32_t(SDL_GetTicks() + 100000); },
                                        [] { return uint64_t(1); }, [] { return uint64_t(0); }};
    snes_osd_set_clock(&kLater);
    snes_osd_image(nullptr, nullptr, nullptr);
    snes_osd_volume_image(nullptr, nullptr, nullptr);
    snes_osd_set_clock(nullptr);
    snes_osd_present_done();
  }
  // Undoes what would outlive the test. The blender and the PPU are freed here, so tests that
  // create them must not. g_game has to be cleared because d_ goes away with the fixture.
  void TearDown() override {
    snes_osd_set_caption(nullptr, 0, 0, 0, 0);
    if (g_blend) ovrane_frame_blend_destroy(g_blend);
    g_blend = nullptr;
    g_blend_frame = 0;
    if (own_ppu_) ppu_free(own_ppu_);
    g_ppu = saved_ppu_;
    g_game = nullptr;
    ConfigResetForTests();
  }
  // Fills the main surface at the host's pitch for the current width.
  void FillSurface(uint32_t seed) {
    // The stride depends on g_snes_width, so a test must set the width before it fills. Columns
    // past the width, up to the stride, are filled as well, so a present that reads a row at the
    // wrong place finds a wrong pattern instead of blanks.
    int stride = HostPictureSurfacePitch(g_snes_width) / 4;
    for (int y = 0; y < g_snes_height; y++)
      for (int x = 0; x < stride; x++) g_my_pixels[size_t(y) * stride + x] = Pattern(x, y, seed);
  }
  Ppu *MakePpu() {
    // own_ppu_ remembers a single PPU for TearDown to free, so this is called once per test.
    own_ppu_ = ppu_init();
    g_ppu = own_ppu_;
    return own_ppu_;
  }
  SnesDesktopDescriptor d_;
  Ppu *saved_ppu_ = nullptr;
  Ppu *own_ppu_ = nullptr;
};

// The surfaces' pitch follows the width: a fixed 1,024-byte pitch makes
// rows of a wider frame overlap and reads run past the surface.
TEST_F(PresentPath, PresentsEveryNativeWidthFromItsOwnRows) {
  // Covers a frame narrower than 256 columns, the usual width, the hi-res width and a very wide
  // frame. The width also serves as the seed, so a row left from the pass before is found out.
  for (int width : {200, 256, 512, 2048}) {
    g_snes_width = width;
    g_snes_height = width == 2048 ? 240 : 224;
    FillSurface(uint32_t(width));
    DrawPpuFrameWithPerf();
    ASSERT_EQ(s_rec.w, width);
    ASSERT_EQ(s_rec.h, g_snes_height);
    int stride = HostPictureSurfacePitch(width) / 4;
    EXPECT_GE(stride, width);
    EXPECT_GE(stride, 256);
    // Counted rather than checked one by one, so a broken width gives one message and not
    // thousands.
    int bad = 0;
    for (int y = 0; y < g_snes_height; y++)
      for (int x = 0; x < width; x++) bad += s_rec.shown[size_t(y) * width + x] != Pattern(x, y, uint32_t(width));
    EXPECT_EQ(bad, 0) << "width " << width;
  }
}

TEST_F(PresentPath, KeepsAPackedFrozenCopyAndUpscalesItUnderAnOverlay) {
  FillSurface(7);
  // This present is what fills the frozen copy; it starts with a size of 0.
  DrawPpuFrameWithPerf();
  ASSERT_EQ(g_frozen_w, 256u);
  ASSERT_EQ(g_frozen_h, 224u);
  EXPECT_EQ(0, memcmp(g_frozen_frame, s_rec.shown.data(), 256 * 224 * 4));
  FillSurface(8);  // a later picture must not leak into the frozen present
  // With nothing over it, the frozen frame shows at twice its size: the pixel at (3, 5) comes from
  // (1, 2) of the kept picture.
  PresentFrozenWithOverlay();
  ASSERT_EQ(s_rec.w, 512);
  ASSERT_EQ(s_rec.h, 448);
  int bad = 0;
  for (int y = 0; y < 448; y++)
    for (int x = 0; x < 512; x++) bad += s_rec.shown[size_t(y) * 512 + x] != Pattern(x / 2, y / 2, 7);
  EXPECT_EQ(bad, 0);
  // The doubling is for the overlay alone and must not be recorded as the picture's own horizontal
  // scale.
  EXPECT_EQ(g_present_horizontal_scale, 1);
}

// The browser's title bar is where the OSD goes: a timed message waits
// while the panel is up and shows over the frozen game once it closes.
TEST_F(PresentPath, TimedMessagesStayOffTheSaveStateBrowser) {
  FillSurface(7);
  DrawPpuFrameWithPerf();
  snes_savestate_menu_open(0);
  PresentFrozenWithOverlay();
  // A copy, because the next present overwrites the recorder's picture.
  const std::vector<uint32_t> panel = s_rec.shown;
  snes_osd_push("Slot 3 saved", 0);
  snes_osd_set_fps_visible(1);
  PresentFrozenWithOverlay();
  EXPECT_EQ(s_rec.shown, panel) << "the message or the meter over the panel";
  snes_savestate_menu_close();
  PresentFrozenWithOverlay();
  // Looks at the 8,000 pixels of the top-left corner, compares them with the doubled picture and
  // asks for more than 100 that differ, which leaves the look of the text open.
  int covered = 0;
  for (int y = 0; y < 40; y++)
    for (int x = 0; x < 200; x++) covered += s_rec.shown[size_t(y) * 512 + x] != Pattern(x / 2, y / 2, 7);
  EXPECT_GT(covered, 100) << "the message shows once the browser is closed";
  // TearDown takes down the caption but not messages or the meter, so that is done here for tests
  // outside this fixture.
  HideOsd();
}

TEST_F(PresentPath, NullBufferStillEndsTheDraw) {
  // A presenter may fail to supply a buffer. The draw must still be closed, so begins and ends
  // stay paired, and no frozen copy may be made of a picture that was never drawn.
  g_renderer_funcs.BeginDraw = [](int, int, uint32_t **p, int *pitch) {
    *p = nullptr;
    *pitch = 0;
    s_rec.begins++;
  };
  g_renderer_funcs.EndDraw = [] { s_rec.ends++; };
  DrawPpuFrameWithPerf();
  EXPECT_EQ(s_rec.begins, 1);
  EXPECT_EQ(s_rec.ends, 1);
  EXPECT_EQ(g_frozen_w, 0u);
}

// The mean of each colour byte on its own, rounded down: 255 and 0 give 127. The top byte is not
// taken along and stays 0.
uint32_t Avg(uint32_t a, uint32_t b) {
  uint32_t out = 0;
  for (int s = 0; s < 24; s += 8) out |= ((((a >> s) & 255) + ((b >> s) & 255)) / 2) << s;
  return out;
}

TEST_F(PresentPath, BlendsWithThePreviousFrameAndHoldsItWhenAFrameIsPresentedAgain) {
  g_config.frame_blend = 1;
  // TearDown destroys it.
  g_blend = ovrane_frame_blend_create();
  g_present_frame = 1;
  FillSurface(1);
  DrawPpuFrameWithPerf();
  EXPECT_EQ(s_rec.shown[0], Pattern(0, 0, 1)) << "first frame unblended";
  g_present_frame = 2;
  FillSurface(2);
  DrawPpuFrameWithPerf();
  // The older side is picture 1 as drawn. From the next frame on, the expected values also use the
  // unblended earlier picture, so blends do not pile up over time.
  EXPECT_EQ(s_rec.shown[5], Avg(Pattern(5, 0, 2), Pattern(5, 0, 1)));
  // Frame 2 again with another picture: blended with frame 2, which stays
  // the previous frame.
  FillSurface(3);
  DrawPpuFrameWithPerf();
  EXPECT_EQ(s_rec.shown[5], Avg(Pattern(5, 0, 3), Pattern(5, 0, 2)));
  g_present_frame = 3;
  FillSurface(4);
  DrawPpuFrameWithPerf();
  // Picture 3 was shown under frame number 2 again and so never became the previous frame; frame 3
  // blends with picture 2.
  EXPECT_EQ(s_rec.shown[5], Avg(Pattern(5, 0, 4), Pattern(5, 0, 2)));
  EXPECT_EQ(0, memcmp(g_frozen_frame, s_rec.shown.data(), 256 * 224 * 4)) << "the frozen copy is the blended picture";
}

TEST_F(PresentPath, FrameLargerThanTheStagingAreaIsDrawnInPlaceUnblendedAndLeavesTheFrozenCopy) {
  g_config.frame_blend = 1;
  g_blend = ovrane_frame_blend_create();
  FillSurface(1);
  DrawPpuFrameWithPerf();
  // Copied out, because g_frozen_frame is the very storage that the next present might overwrite.
  std::vector<uint32_t> frozen(g_frozen_frame, g_frozen_frame + 256 * 224);
  g_snes_width = 4400;  // beyond the surfaces too: shown blank, never read past them
  g_snes_height = 224;
  g_present_frame = 2;
  DrawPpuFrameWithPerf();
  ASSERT_EQ(s_rec.w, 4400);
  EXPECT_EQ(g_frozen_w, 256u);
  EXPECT_EQ(0, memcmp(g_frozen_frame, frozen.data(), frozen.size() * 4));
  // The recorder's buffer starts with a non-zero fill, so zeros at both ends mean the blank was
  // really written.
  EXPECT_EQ(s_rec.shown[0], 0u);
  EXPECT_EQ(s_rec.shown.back(), 0u);
}

TEST_F(PresentPath, CaptionIsBlendedOverThePicture) {
  FillSurface(5);
  // Opaque, transparent and half-covering pixels, drawn at 2x its size.
  const uint32_t caption[3] = {0xFF102030, 0x00FFFFFF, 0x80FFFFFF};
  // The three caption pixels land on (10, 5), (11, 5) and (12, 5) of this 256-wide picture; the
  // check at (10, 6) shows that the row below stays bare.
  snes_osd_set_caption(caption, 3, 1, 10, 5);
  DrawPpuFrameWithPerf();
  auto at = [](int x, int y) { return s_rec.shown[size_t(y) * 256 + x]; };
  EXPECT_EQ(at(10, 5), 0xFF102030u) << "an opaque pixel is stored with its alpha";
  EXPECT_EQ(at(11, 5), Pattern(11, 5, 5));
  uint32_t under = Pattern(12, 5, 5), want = 0xFF000000u;
  // The alpha 0x80 is 128 of 255, leaving 127 parts for the picture. White over a channel of 0
  // gives 128, over a channel of 255 it stays 255. The stored top byte is 0xFF.
  for (int s = 0; s < 24; s += 8) want |= ((255 * 128 + ((under >> s) & 255) * 127) / 255) << s;
  EXPECT_EQ(at(12, 5), want);
  EXPECT_EQ(at(10, 6), Pattern(10, 6, 5));
  EXPECT_EQ(g_frozen_frame[5 * 256 + 10], Pattern(10, 5, 5)) << "the frozen copy has no caption";
}

// Hi-res: main and sub-screen pixels interleave on flagged lines, the
// composed picture centred in a wider frame.
TEST_F(PresentPath, ComposesHiresLinesCentredInTheNativeWidth) {
  Ppu *ppu = MakePpu();
  ASSERT_NE(ppu, nullptr);
  g_snes_width = 258;  // no widescreen frame: the picture is 256 wide
  const int pitch = HostPictureSurfacePitch(g_snes_width);
  // Both surfaces use one pitch, worked out for the 258-wide frame and not for the 256 columns of
  // the picture.
  ASSERT_TRUE(PpuBindHiresSurface(ppu, g_hires_pixels, uint32_t(pitch)));
  PpuBeginDrawing(ppu, g_my_pixels, uint32_t(pitch), 0);
  FillSurface(9);
  for (int y = 0; y < 224; y++)
    for (int x = 0; x < 256; x++) g_hires_pixels[size_t(y) * (pitch / 4) + x] = 0x1000000u - 1 - Pattern(x, y, 9);
  ppu->hiresLine[1] = 1;  // line 1 is picture row 0
  ppu->hiresFrame = 1;
  DrawPpuFrameWithPerf();
  ASSERT_EQ(s_rec.w, 516);
  ASSERT_EQ(g_present_horizontal_scale, 2);
  auto at = [](int x, int y) { return s_rec.shown[size_t(y) * 516 + x]; };
  const int stride = pitch / 4;
  // The frame is 258 wide and the picture 256, which leaves one native pixel on each side, or two
  // columns at double width: 0 and 1, 514 and 515.
  for (int x : {0, 1, 514, 515}) EXPECT_EQ(at(x, 0), 0u) << x;
  for (int x : {0, 77, 255}) {
    // Past the two border columns, native column x fills 2 + 2x and 3 + 2x. On a flagged line the
    // first comes from the hi-res surface and the second from the main one; column 77 lands on 156
    // and 157.
    EXPECT_EQ(at(2 + 2 * x, 0), g_hires_pixels[x]) << x;
    EXPECT_EQ(at(3 + 2 * x, 0), g_my_pixels[x]) << x;
    EXPECT_EQ(at(2 + 2 * x, 1), g_my_pixels[stride + x]) << "unflagged line doubles the main pixel";
    EXPECT_EQ(at(3 + 2 * x, 1), g_my_pixels[stride + x]);
  }
  EXPECT_FALSE(g_custom_frame);
}

// A composer that declines may narrow the sources; the host then composes
// what it left, centred.
bool NarrowingComposer(uint32_t *, int, HiresComposeSources *sources, int, int, float) {
  // Returning false declines the drawing, but the change to the sources stays in force for the
  // caller.
  sources->width = 128;
  return false;
}

TEST_F(PresentPath, DecliningComposerHandsItsRewrittenSourcesToTheHost) {
  Ppu *ppu = MakePpu();
  ASSERT_NE(ppu, nullptr);
  d_.compose_hires = NarrowingComposer;
  const int pitch = HostPictureSurfacePitch(256);
  ASSERT_TRUE(PpuBindHiresSurface(ppu, g_hires_pixels, uint32_t(pitch)));
  PpuBeginDrawing(ppu, g_my_pixels, uint32_t(pitch), 0);
  FillSurface(6);
  ppu->hiresFrame = 1;
  DrawPpuFrameWithPerf();
  ASSERT_EQ(s_rec.w, 512);
  EXPECT_EQ(s_rec.shown[127], 0u);
  // 128 source columns double to 256 in a frame of 512, so the borders are 128 wide and the
  // picture covers 128 to 383. No line is flagged, so main pixels are doubled: column 383 shows
  // main pixel 127.
  EXPECT_EQ(s_rec.shown[128], g_my_pixels[0]);
  EXPECT_EQ(s_rec.shown[128 + 255], g_my_pixels[127]);
  EXPECT_EQ(s_rec.shown[384], 0u);
  EXPECT_TRUE(g_custom_frame) << "a game composer marks the picture as the game's";
}

TEST_F(PresentPath, FrozenPresentWithoutAFrameIsBlackAtTwiceTheNativeSize) {
  // SetUp left the frozen size at 0, so the size of the picture comes from the native 256x224.
  PresentFrozenWithOverlay();
  ASSERT_EQ(s_rec.w, 512);
  ASSERT_EQ(s_rec.h, 448);
  int lit = 0;
  for (uint32_t p : s_rec.shown) lit += p != 0;
  EXPECT_EQ(lit, 0);
}

TEST_F(PresentPath, HiresFrameWithAnOddWidthDifferenceEndsTheProgram) {
  Ppu *ppu = MakePpu();
  ASSERT_NE(ppu, nullptr);
  // One more column than the 256 of the picture, which can't be split into two equal borders.
  g_snes_width = 257;
  // No surface is bound in this test, so both pitches are set by hand to the same value.
  ppu->pitch = uint32_t(HostPictureSurfacePitch(257));
  ppu->hiresPitch = ppu->pitch;
  ppu->hiresFrame = 1;
  // The death test runs the present in a child process, so the exit it expects does not end the
  // test program.
  EXPECT_EXIT(DrawPpuFrameWithPerf(), ::testing::ExitedWithCode(1), "Invalid hi-res frame surface");
}

bool PresentHookDraws(uint32_t *dst, int pitch, const uint32_t *, int width, int height, float) {
  // Fills the whole frame through the pitch, which is in bytes. Returning true tells the host that
  // the hook has drawn the picture.
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) dst[size_t(y) * (pitch / 4) + x] = 0x123456;
  return true;
}

TEST_F(PresentPath, GamePresentHookDrawsAndMarksACustomFrameEvenOnAHiresFrame) {
  Ppu *ppu = MakePpu();
  ASSERT_NE(ppu, nullptr);
  ppu->hiresFrame = 1;  // without compose_hires the hook gets the native width
  d_.present_hook = PresentHookDraws;
  DrawPpuFrameWithPerf();
  // 256 and not 512: the hi-res flag alone does not double the frame when the game draws it.
  EXPECT_EQ(s_rec.w, 256);
  EXPECT_TRUE(g_custom_frame);
  EXPECT_EQ(s_rec.shown[100], 0x123456u);
}

// The present series and the single screenshot, read once per run: each
// check runs in a child process of its own.
bool RunDumps(const std::string &dir) {
  std::string log = dir + "/log.csv", shot = dir + "/shot.ppm";
  // These must be set before the first present below, since the dump settings are read once per
  // run.
  setenv("DIDEDIRORO_PRESENT_LOG", log.c_str(), 1);
  setenv("DIDEDIRORO_SCREENSHOT", shot.c_str(), 1);
  // Written in hex, so the setting's parser has to take that form as well.
  setenv("DIDEDIRORO_SCREENSHOT_FRAME", "0x2", 1);
  setenv("DIDEDIRORO_SCREENSHOT_FROM", "2", 1);
  g_snes_width = 4;
  g_snes_height = 2;
  uint32_t crc[2] = {};
  double luma[2] = {};
  testing::internal::CaptureStderr();
  for (int f = 1; f <= 3; f++) {
    g_present_frame = uint32_t(f);
    // Multiples of a quarter are exact in binary, so the four decimals expected in the log hold no
    // rounding.
    g_present_alpha = 0.25 * f;
    // Rows are 256 pixels apart although the frame is 4 wide, because the surface's stride does
    // not go below 256.
    for (int y = 0; y < 2; y++)
      for (int x = 0; x < 256; x++) g_my_pixels[y * 256 + x] = Pattern(x, y, uint32_t(f));
    if (f >= 2) {
      uint32_t c = 0;
      uint64_t sum = 0;
      for (int y = 0; y < 2; y++) {
        // The checksum runs on from row to row over the 4 visible pixels, 16 bytes, and skips the
        // rest of the stride.
        c = crc32_update(c, &g_my_pixels[y * 256], 16);
        for (int x = 0; x < 4; x++) {
          uint32_t p = g_my_pixels[y * 256 + x];
          sum += (p >> 16 & 255) + (p >> 8 & 255) + (p & 255);
        }
      }
      crc[f - 2] = c;
      // The mean over 8 pixels of 3 channels, hence 24. Frame 2 goes to entry 0 and frame 3 to
      // entry 1.
      luma[f - 2] = double(sum) / 24.0;
    }
    DrawPpuFrameWithPerf();
  }
  // The host's PPM writer announces the screenshot, once.
  std::string err = testing::internal::GetCapturedStderr();
  std::string crumb = "screenshot: wrote " + shot + " (4x2) at frame 2\n";
  size_t at = err.find(crumb);
  // The line must be there and no second one after it, although three frames are presented.
  if (at == std::string::npos || err.find("screenshot:", at + crumb.size()) != std::string::npos) {
    fprintf(stderr, "breadcrumbs:\n%s\n", err.c_str());
    return false;
  }
  std::vector<uint8_t> bytes;
  if (!skvtest::ReadFileBytes(log, bytes)) return false;
  char want[256];
  // The present column counts logged rows from 0, so frame 2, the first one logged, is row 0.
  snprintf(want, sizeof want, "present,frame,alpha,crc32,luma\n0,2,0.5000,%08x,%.3f\n1,3,0.7500,%08x,%.3f\n", crc[0],
           luma[0], crc[1], luma[1]);
  if (std::string(bytes.begin(), bytes.end()) != want) {
    fprintf(stderr, "log:\n%s\nwant:\n%s\n", std::string(bytes.begin(), bytes.end()).c_str(), want);
    return false;
  }
  if (!skvtest::ReadFileBytes(shot, bytes)) return false;
  std::string header = "P6\n4 2\n255\n";
  // 24 is 4 x 2 pixels of 3 bytes each.
  if (bytes.size() != header.size() + 24 || memcmp(bytes.data(), header.data(), header.size()) != 0) return false;
  // The screenshot is of frame 2 and was not rewritten at frame 3.
  uint32_t p = Pattern(3, 1, 2);
  // The last pixel, (3, 1), has index 1 * 4 + 3 = 7. Its bytes are red, green and blue, without
  // alpha.
  const uint8_t *px = bytes.data() + header.size() + 7 * 3;
  return px[0] == uint8_t(p >> 16) && px[1] == uint8_t(p >> 8) && px[2] == uint8_t(p);
}

TEST_F(PresentPath, PresentLogAndScreenshotFollowTheirFrameSettings) {
  // A fresh process: the settings are read at the first present of a run.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  skvtest::TempDir dir;
  EXPECT_EXIT(exit(RunDumps(dir.path()) ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

// A present log whose write fails is told and removed: a cut log would
// pass for the presents of a shorter run.
bool RunFailingPresentLog(const std::string &dir) {
  const std::string log = dir + "/log.csv";
  setenv("DIDEDIRORO_PRESENT_LOG", log.c_str(), 1);
  // Set up before the first present so that the log's first write can meet the fault. The name
  // matches the file's ending.
  skvtest::InstallFsFault(skvtest::FsFault::kShortWrite, "/log.csv");
  g_snes_width = 4;
  g_snes_height = 2;
  testing::internal::CaptureStderr();
  for (int f = 1; f <= 3; f++) {
    g_present_frame = uint32_t(f);
    DrawPpuFrameWithPerf();
  }
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string told = "[present_log] cannot write '" + log + "': File too large; the log was removed\n";
  // Finding the same place from the front and from the back means the message occurs exactly once
  // in three presents.
  const bool ok = !skvtest::FileExists(log) && err.find(told) != std::string::npos && err.find(told) == err.rfind(told);
  if (!ok) fprintf(stderr, "messages:\n%s\n", err.c_str());
  return ok;
}

TEST_F(PresentPath, APresentLogThatCannotBeWrittenIsToldAndRemoved) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  skvtest::TempDir dir;
  EXPECT_EXIT(exit(RunFailingPresentLog(dir.path()) ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

// A present log that cannot be opened is told once and fails the run (the
// run was asked for it): it is not tried again, also once its folder is
// there, and nothing is made under its name.
bool RunUnopenedPresentLog(const std::string &dir) {
  // Clears a failure recorded earlier, so the one read after the loop belongs to this log.
  RunOutputResetForTests();
  const std::string folder = dir + "/later", log = folder + "/log.csv";
  setenv("DIDEDIRORO_PRESENT_LOG", log.c_str(), 1);
  g_snes_width = 4;
  g_snes_height = 2;
  testing::internal::CaptureStderr();
  for (int f = 1; f <= 4; f++) {
    // The first two presents find no folder. From the third on the log could be opened, which
    // would show up as a file if the host tried again.
    if (f == 3) mkdir(folder.c_str(), 0755);
    g_present_frame = uint32_t(f);
    DrawPpuFrameWithPerf();
  }
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string why = strerror(ENOENT);
  const std::string told = "[present_log] cannot open '" + log + "': " + why + "\n";
  const char *failure = RunOutputFailure();
  const bool ok = err.find(told) != std::string::npos && err.find(told) == err.rfind(told) &&
                  !skvtest::FileExists(log) && failure &&
                  std::string(failure) == "present_log cannot open '" + log + "': " + why;
  if (!ok) fprintf(stderr, "messages:\n%s\nfailure: %s\n", err.c_str(), failure ? failure : "(none)");
  return ok;
}

TEST_F(PresentPath, APresentLogThatCannotBeOpenedIsToldOnceAndFailsTheRun) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  skvtest::TempDir dir;
  EXPECT_EXIT(exit(RunUnopenedPresentLog(dir.path()) ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

// A directory 1,090 bytes long: it fits the 1,100-byte path buffers, the
// names of the files in it do not.
std::string DeepDirectory(const std::string &base) {
  // Adds parts of 100 bytes until 150 or fewer remain, then one last part for the rest, which
  // stays within the usual limit of 255 bytes for a name. A base of 20 bytes takes ten parts,
  // reaches 1,020 and gets a last one of 70. The base must be well below 1,090 bytes, since the
  // unsigned subtraction would wrap.
  std::string dir = base;
  while (1090 - dir.size() > 150) dir += "/" + std::string(99, 'd');
  dir += "/" + std::string(1090 - dir.size() - 1, 'e');
  std::filesystem::create_directories(dir);
  return dir;
}

// Names that do not fit are refused with a message, never cut short into
// files the user did not name.
bool RunLongDumpPaths(const std::string &base, bool log_named) {
  std::string dir = DeepDirectory(base);
  if (dir.size() != 1090 || !std::filesystem::is_directory(dir)) return false;
  // The file name adds 25 bytes with its slash, 1,115 in all, so the log's path is over the limit
  // while its directory is not.
  if (log_named) setenv("DIDEDIRORO_PRESENT_LOG", (dir + "/presents_of_this_run.csv").c_str(), 1);
  else setenv("DIDEDIRORO_SCREENSHOT_DIR", dir.c_str(), 1);
  g_snes_width = 4;
  g_snes_height = 2;
  testing::internal::CaptureStderr();
  for (int f = 1; f <= 2; f++) {
    g_present_frame = uint32_t(f);
    DrawPpuFrameWithPerf();
  }
  std::string err = testing::internal::GetCapturedStderr();
  std::vector<std::string> left = skvtest::ListDir(dir);
  // Removes the tree from its first long part down. The child leaves through exit, which does not
  // run the destructors of the test's local objects.
  std::filesystem::remove_all(base + "/" + std::string(99, 'd'));
  // The log is refused in both runs, since naming only the picture directory places a log in it
  // too. The message about the pictures is expected in that second case alone.
  bool ok = left.empty() && err.find("present log: path too long, not logging: '" + dir) != std::string::npos &&
            (log_named || err.find("present series: path too long, not writing pictures: '" + dir + "'\n") !=
                              std::string::npos);
  if (!ok) fprintf(stderr, "files left: %zu\nmessages:\n%s\n", left.size(), err.c_str());
  return ok;
}

TEST_F(PresentPath, OverlongPresentSeriesPathsAreRefused) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  skvtest::TempDir dir;
  EXPECT_EXIT(exit(RunLongDumpPaths(dir.path(), false) ? 0 : 1), ::testing::ExitedWithCode(0), "");
  // A second child, because the settings of the first can't be read again in the same run.
  EXPECT_EXIT(exit(RunLongDumpPaths(dir.path(), true) ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

// The overlay dump files are named once per run: a name set after the first
// frozen present is not used; each dump is written once.
bool RunOverlayDumps(const std::string &dir) {
  std::string browser = dir + "/browser.ppm", strip = dir + "/strip.ppm";
  setenv("DIDEDIRORO_OVERLAY_DUMP", browser.c_str(), 1);
  unsetenv("DIDEDIRORO_REWIND_DUMP");
  g_snes_width = 4;
  g_snes_height = 2;
  testing::internal::CaptureStderr();
  snes_savestate_menu_close();
  // This first frozen present fixes the dump names; the strip's name, set right after it, comes
  // too late.
  PresentFrozenWithOverlay();
  setenv("DIDEDIRORO_REWIND_DUMP", strip.c_str(), 1);
  PresentFrozenWithOverlay();
  snes_savestate_menu_open(0);
  PresentFrozenWithOverlay();
  std::vector<uint8_t> bytes;
  bool written = skvtest::ReadFileBytes(browser, bytes);
  // The file is removed before the browser is presented again, so a second dump would show up as a
  // new file.
  unlink(browser.c_str());
  PresentFrozenWithOverlay();
  snes_savestate_menu_close();
  std::string err = testing::internal::GetCapturedStderr();
  const std::string header = "P6\n8 4\n255\n";
  // The frozen present doubles the 4x2 frame to 8x4, so the file holds 96 bytes of colour after
  // its header. The messages are compared whole, which rules out a second line.
  bool ok = written && bytes.size() == header.size() + 8 * 4 * 3 && !skvtest::FileExists(strip) &&
            !skvtest::FileExists(browser) &&
            err == "[overlay_dump] wrote " + browser + " (8x4, save-state browser)\n";
  if (!ok) fprintf(stderr, "written %d, %zu bytes, messages:\n%s\n", written, bytes.size(), err.c_str());
  return ok;
}

TEST_F(PresentPath, OverlayDumpsAreNamedOncePerRunAndWrittenOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  skvtest::TempDir dir;
  EXPECT_EXIT(exit(RunOverlayDumps(dir.path()) ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

// A frame narrower than the surfaces' 256 columns goes through the present
// copy like any other, so its frame-BMP dumps see it too.
TEST_F(PresentPath, NarrowFrameReachesThePresentCopyDumps) {
  skvtest::TempDir dir;
  std::string bmp = dir.file("f.bmp");
  setenv("DIDEDIRORO_FRAME_BMP", bmp.c_str(), 1);
  setenv("DIDEDIRORO_FRAME_BMP_FRAME", "0", 1);
  // This test runs in the shared process, so the dump state is reset before the present to take up
  // the new variables, and again after they are unset so that later tests do not dump.
  RtlWidescreenPresentResetForTests();
  g_snes_width = 200;
  g_snes_height = 3;
  FillSurface(4);
  DrawPpuFrameWithPerf();
  unsetenv("DIDEDIRORO_FRAME_BMP");
  unsetenv("DIDEDIRORO_FRAME_BMP_FRAME");
  RtlWidescreenPresentResetForTests();
  for (int y = 0; y < 3; y++)
    for (int x : {0, 199}) EXPECT_EQ(s_rec.shown[size_t(y) * 200 + x], Pattern(x, y, 4)) << x << "," << y;
  std::vector<uint8_t> f;
  ASSERT_TRUE(skvtest::ReadFileBytes(bmp, f));
  ASSERT_EQ(f.size(), 54u + 200u * 3u * 4u);
  // The low 16 bits of the width field, lowest byte first.
  EXPECT_EQ(f[18] | f[19] << 8, 200);
  int bad = 0;
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 200; x++) {
      uint32_t p;
      memcpy(&p, &f[54 + (size_t(y) * 200 + x) * 4], 4);
      // The top byte is masked off, so the check is about colour and row order and leaves the
      // file's fourth byte open.
      bad += (p & 0xFFFFFF) != Pattern(x, y, 4);
    }
  EXPECT_EQ(bad, 0) << "the BMP holds the packed rows, top row first";
}

// ---------------------------------------------------------------------------
// Screenshot file
// ---------------------------------------------------------------------------

uint32_t Le32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

TEST(ScreenshotBmp, HeaderAndBottomUpRowsFollowTheLayout) {
  skvtest::TempDir dir;
  uint8_t rows[3 * 2 * 4];
  // The largest value is 23 * 11 = 253, so all 24 bytes differ and a swapped byte or row can't go
  // unseen.
  for (int i = 0; i < 24; i++) rows[i] = uint8_t(i * 11);
  std::string path = dir.file("s.bmp");
  ASSERT_TRUE(HostWriteScreenshotBmp(path.c_str(), rows, 3, 2));
  std::vector<uint8_t> f;
  ASSERT_TRUE(skvtest::ReadFileBytes(path, f));
  ASSERT_EQ(f.size(), 54u + 24u);
  EXPECT_EQ(f[0], 'B');
  EXPECT_EQ(f[1], 'M');
  // The size of the whole file: 54 bytes of headers and 24 of pixels.
  EXPECT_EQ(Le32(&f[2]), 78u);
  EXPECT_EQ(Le32(&f[6]), 0u);
  EXPECT_EQ(Le32(&f[10]), 54u);
  EXPECT_EQ(Le32(&f[14]), 40u);
  EXPECT_EQ(Le32(&f[18]), 3u);
  // A positive height means that the first row in the file is the bottom one.
  EXPECT_EQ(Le32(&f[22]), 2u);
  EXPECT_EQ(f[26] | f[27] << 8, 1);
  EXPECT_EQ(f[28] | f[29] << 8, 32);
  EXPECT_EQ(Le32(&f[30]), 0u);
  EXPECT_EQ(Le32(&f[34]), 24u);
  for (int i = 38; i < 54; i++) EXPECT_EQ(f[i], 0) << i;
  // The rows are stored in the order given, so the caller has to pass the bottom row first.
  EXPECT_EQ(0, memcmp(&f[54], rows, 24));
  EXPECT_FALSE(HostWriteScreenshotBmp(dir.file("missing/s.bmp").c_str(), rows, 3, 2));
  // The path itself can be written, as shown above; it is the width of 0 that is refused.
  EXPECT_FALSE(HostWriteScreenshotBmp(path.c_str(), rows, 0, 2));
}

}  // namespace
