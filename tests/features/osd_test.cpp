// On-screen display on a test clock: frame-rate meter, status and message
// image, timed expiry across the tick wrap, the volume bar and the caption.
#include "features/osd.h"

#include "support/canvas_check.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// The test clock's state. Time stands still unless a test moves these, so expiry can be checked to
// the millisecond.
uint32_t s_now_ms;
uint64_t s_counter;
uint32_t TestTicks() { return s_now_ms; }
uint64_t TestCounter() { return s_counter; }
uint64_t TestFrequency() { return 6000; }  // a 60 Hz frame is 100 counts
const SnesOsdClock kTestClock = {TestTicks, TestCounter, TestFrequency};

class Osd : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before Quiet, which moves the test time and relies on the display reading it.
    snes_osd_set_clock(&kTestClock);
    s_now_ms = 1000;
    s_counter = 1;
    Quiet();
  }
  void TearDown() override {
    Quiet();
    snes_osd_set_clock(nullptr);
  }
  // Everything off and expired, so each test starts from a blank display.
  static void Quiet() {
    snes_osd_set_fps_visible(0);
    snes_osd_set_turbo(0);
    // Jumps far past the end of a message or volume bar. Asking for both images lets the display
    // notice the expiry, and present_done then clears the request for one more present that the
    // expiry raises.
    s_now_ms += 100000;
    snes_osd_image(nullptr, nullptr, nullptr);
    snes_osd_volume_image(nullptr, nullptr, nullptr);
    snes_osd_present_done();
  }
  struct Image {
    // Starting values of -1 and null show when a call left its outputs alone.
    const uint32_t *px = nullptr;
    int w = -1, h = -1;
    int ok = 0;
  };
  static Image Osd_() {
    Image i;
    i.ok = snes_osd_image(&i.px, &i.w, &i.h);
    return i;
  }
  static Image Volume() {
    Image i;
    i.ok = snes_osd_volume_image(&i.px, &i.w, &i.h);
    return i;
  }
};

TEST_F(Osd, MeterAveragesTheEntriesWrittenSoFarAndTheStatusShowsItAtOnce) {
  snes_osd_set_fps_visible(1);
  Image first = Osd_();
  ASSERT_EQ(first.ok, 1) << "the line shows before the first measurement";
  // Characters are 16 pixels wide and the box adds 8, so five of them make 88. One line is 24 high
  // and a second adds 18.
  EXPECT_EQ(first.w, 5 * 16 + 8) << "\"0 FPS\"";
  EXPECT_EQ(first.h, 24);
  EXPECT_EQ(snes_osd_fps(), 0.0f);
  // Eleven calls make ten gaps of 100 counts, since the first has nothing to measure from. 6000 /
  // 100 is 60; dividing the sum by all 64 places would give 9.375.
  for (int i = 0; i <= 10; i++) {
    snes_osd_note_frame();
    s_counter += 100;
  }
  EXPECT_FLOAT_EQ(snes_osd_fps(), 60.0f) << "the mean of 10 entries, not 10 x 60 / 64";
  EXPECT_EQ(Osd_().w, 6 * 16 + 8) << "\"60 FPS\"";
  // Past 64 entries the history wraps and the running average holds.
  for (int i = 0; i < 100; i++) {
    snes_osd_note_frame();
    s_counter += 200;
  }
  EXPECT_NEAR(snes_osd_fps(), 30.0f, 0.001f);
}

TEST_F(Osd, TurboAloneIsOneLineAndAMessageAddsASecondThatExpires) {
  snes_osd_set_turbo(1);
  Image turbo = Osd_();
  ASSERT_EQ(turbo.ok, 1);
  EXPECT_EQ(turbo.w, 88);
  EXPECT_EQ(turbo.h, 24);
  EXPECT_EQ(turbo.px[0], 0xFF202020u);
  snes_osd_push("Slot 3 saved here", 500);
  Image two = Osd_();
  EXPECT_EQ(two.h, 42);
  EXPECT_EQ(two.w, 17 * 16 + 8) << "the longer line sets the width";
  // A message of 500 ms is still there at 499 and gone at 500.
  s_now_ms += 499;
  EXPECT_EQ(Osd_().h, 42);
  s_now_ms += 1;
  Image back = Osd_();
  EXPECT_EQ(back.h, 24);
  EXPECT_EQ(back.w, 88);
  snes_osd_set_turbo(0);
  EXPECT_EQ(Osd_().ok, 0);
  EXPECT_EQ(snes_osd_needs_present(), 1) << "one more present erases the line";
  snes_osd_present_done();
  EXPECT_EQ(snes_osd_needs_present(), 0);
}

TEST_F(Osd, MessagesDefaultTo2000MsAndExpireAcrossTheTickWrap) {
  struct Case {
    uint32_t start;
    int duration, lasts;
  } cases[] = {{5000, 0, 2000}, {5000, -7, 2000}, {0xFFFFFF00u, 600, 600}, {0xFFFFFFFFu, 1, 1}};
  for (const Case &c : cases) {
    s_now_ms = c.start;
    snes_osd_push("HELLO", c.duration);
    s_now_ms = c.start + uint32_t(c.lasts - 1);
    EXPECT_EQ(snes_osd_needs_present(), 1) << c.start;
    EXPECT_EQ(Osd_().ok, 1) << c.start;
    s_now_ms = c.start + uint32_t(c.lasts);
    EXPECT_EQ(Osd_().ok, 0) << c.start;
    EXPECT_EQ(snes_osd_needs_present(), 1) << "needs-clear after expiry";
    snes_osd_present_done();
  }
  snes_osd_push("", 100);
  snes_osd_push(nullptr, 100);
  EXPECT_EQ(Osd_().ok, 0) << "empty and null texts are ignored";
  // Long texts are cut to 63 characters; bytes outside 0x20..0x7E draw "?".
  std::string longer(80, 'x');
  snes_osd_push(longer.c_str(), 100);
  EXPECT_EQ(Osd_().w, 63 * 16 + 8);
  snes_osd_push("\x01", 100);
  Image odd = Osd_();
  // Copied because the pointer belongs to the display, and the next push may draw into the same
  // buffer.
  std::vector<uint32_t> control(odd.px, odd.px + odd.w * odd.h);
  snes_osd_push("?", 100);
  Image question = Osd_();
  EXPECT_EQ(control, std::vector<uint32_t>(question.px, question.px + question.w * question.h));
}

TEST_F(Osd, VolumeBarLevelsTextAndRedrawRule) {
  auto white_rows = [](const Image &v) {
    int rows = 0;
    // Counts down the middle column of the track, rows 4 to 131. These 128 rows stand for 100%, so
    // a volume of 50 gives 64.
    for (int y = 4; y < 132; y++) rows += v.px[y * 60 + 30] == 0xFFFFFFFFu;
    return rows;
  };
  snes_osd_note_volume(150);
  Image full = Volume();
  ASSERT_EQ(full.ok, 1);
  EXPECT_EQ(full.w, 60);
  EXPECT_EQ(full.h, 160);
  EXPECT_EQ(white_rows(full), 128) << "150 shows as 100: the whole track";
  EXPECT_EQ(full.px[0], 0xC0202020u);
  // A quarter of 128 is 32 rows below the top of the track: 4 + 32 = 36.
  EXPECT_EQ(full.px[36 * 60 + 20], 0xFFC0C0C0u) << "75% tick";
  // "100%" starts at column -2: its "1" loses its two left columns.
  int text_ink = 0;
  // Four characters take 64 of the 60 columns, so centring starts at (60 - 64) / 2 = -2. Drawing
  // has to clip on the left and still leave ink in column 0.
  for (int y = 138; y < 160; y++) text_ink += full.px[y * 60 + 0] == 0xFFFFFFFFu;
  EXPECT_GT(text_ink, 0);

  snes_osd_note_volume(0);
  Image empty = Volume();
  EXPECT_EQ(white_rows(empty), 0);
  EXPECT_EQ(empty.px[70 * 60 + 30], 0xFF505050u);
  int ink_left = 60, ink_right = -1;
  for (int y = 138; y < 160; y++)
    for (int x = 0; x < 60; x++)
      if (empty.px[y * 60 + x] == 0xFFFFFFFFu) ink_left = std::min(ink_left, x), ink_right = std::max(ink_right, x);
  // Two characters are 32 wide: (60 - 32) / 2 = 14.
  EXPECT_GE(ink_left, 14) << "\"0%\" is centred at column 14";
  EXPECT_LT(ink_right, 14 + 32);

  // The same value again keeps the image but extends its time.
  snes_osd_note_volume(50);
  Volume();
  // Writes a mark into the display's own buffer; as long as it is there, nothing has been redrawn.
  uint32_t *pixels = const_cast<uint32_t *>(Volume().px);
  pixels[0] = 0x12345678;  // a redraw would restore the background
  s_now_ms += 1000;
  snes_osd_note_volume(50);
  // Now 2000 ms after the first report but 1000 after the second. Without the extension the bar
  // would have ended at 1500; with it, the end comes 500 ms from here.
  s_now_ms += 1000;
  Image kept = Volume();
  ASSERT_EQ(kept.ok, 1) << "shown 1500 ms from the second report";
  EXPECT_EQ(kept.px[0], 0x12345678u);
  EXPECT_EQ(white_rows(kept), 64);
  s_now_ms += 500;
  EXPECT_EQ(Volume().ok, 0);
  EXPECT_EQ(snes_osd_needs_present(), 1);
}

TEST_F(Osd, CaptionIsBorrowedAndAZeroSizeClearsIt) {
  const uint32_t pixels[4] = {1, 2, 3, 4};
  snes_osd_set_caption(pixels, 2, 2, 5, 6);
  const uint32_t *p = nullptr;
  int w = 0, h = 0, x = 0, y = 0;
  ASSERT_EQ(snes_osd_caption(&p, &w, &h, &x, &y), 1);
  // The same pointer comes back, so the pixels are not copied and the caller must keep them alive
  // while the caption is set.
  EXPECT_EQ(p, pixels);
  EXPECT_EQ(w * 1000 + h * 100 + x * 10 + y, 2256);
  // Clearing it also lets go of the local array before the test returns.
  snes_osd_set_caption(pixels, 0, 2, 5, 6);
  // Moved off the caption's address, so a write by the refused call would be seen.
  p = pixels + 1;
  EXPECT_EQ(snes_osd_caption(&p, &w, &h, &x, &y), 0);
  EXPECT_EQ(p, pixels + 1) << "outputs untouched";
}

TEST_F(Osd, SdlPathDrawsTheImageAtEightEightWithBlending) {
  // An opaque software target lets the drawn pixels be read back directly.
  SDL_Surface *target = SDL_CreateRGBSurfaceWithFormat(0, 200, 60, 32, SDL_PIXELFORMAT_ARGB8888);
  ASSERT_NE(target, nullptr);
  SDL_Renderer *renderer = SDL_CreateSoftwareRenderer(target);
  ASSERT_NE(renderer, nullptr) << SDL_GetError();
  SDL_SetRenderDrawColor(renderer, 0, 0, 255, 255);
  SDL_RenderClear(renderer);
  snes_osd_set_turbo(1);
  snes_osd_draw_sdl(renderer);
  SDL_RenderPresent(renderer);
  auto at = [&](int x, int y) { return static_cast<uint32_t *>(target->pixels)[y * (target->pitch / 4) + x]; };
  // The box of 88 x 24 covers columns 8 to 95 and rows 8 to 31. Just outside, at columns 7 and 96,
  // the blue of the cleared target must remain.
  EXPECT_EQ(at(7, 8), 0xFF0000FFu);
  EXPECT_EQ(at(8, 8), 0xFF202020u);
  EXPECT_EQ(at(8 + 87, 8 + 23), 0xFF202020u);
  EXPECT_EQ(at(8 + 88, 8), 0xFF0000FFu);
  EXPECT_EQ(snes_osd_needs_present(), 1);
  snes_osd_set_turbo(0);
  snes_osd_draw_sdl(renderer);
  // Drawing with nothing to show counts as the erasing present, so this path needs no call to
  // present_done.
  EXPECT_EQ(snes_osd_needs_present(), 0) << "the SDL path clears needs-clear";
  snes_osd_draw_sdl(nullptr);
  // The renderer draws into the surface, so it goes first.
  SDL_DestroyRenderer(renderer);
  SDL_FreeSurface(target);
}

}  // namespace

namespace {

// The display's pictures as drawn, each against its recorded CRC: the
// status box with the meter and turbo, the box grown by a message, and the
// volume bar full, half and empty.
TEST_F(Osd, PicturesMatchTheirRecordedCrcs) {
  struct Case {
    const char *name;
    // The setups capture nothing and so convert to plain function pointers; volume picks which of
    // the two images is compared.
    void (*setup)();
    bool volume;
    uint32_t crc;
  } cases[] = {
      {"osd_fps_turbo",
       [] {
         snes_osd_set_fps_visible(1);
         snes_osd_set_turbo(1);
       },
       false, 0x2A2CBB03},
      {"osd_turbo_message",
       [] {
         snes_osd_set_turbo(1);
         snes_osd_push("Slot 3 saved", 1000);
       },
       false, 0x33AEB6EA},
      {"osd_volume_150", [] { snes_osd_note_volume(150); }, true, 0xA5FF28CE},
      {"osd_volume_50", [] { snes_osd_note_volume(50); }, true, 0x277C0731},
      {"osd_volume_0", [] { snes_osd_note_volume(0); }, true, 0x380A763B},
  };
  for (const Case &c : cases) {
    // Without this, the frame-rate line of the first case would still be in the second picture.
    Quiet();
    c.setup();
    Image i = c.volume ? Volume() : Osd_();
    ASSERT_EQ(i.ok, 1) << c.name;
    EXPECT_TRUE(skvtest::CanvasCrcIs(c.name, i.px, i.w, i.h, c.crc));
  }
}

}  // namespace
