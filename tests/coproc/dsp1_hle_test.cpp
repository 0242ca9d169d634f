// The high-level commands: helpers, arithmetic, projection, timing and the
// port protocol (the record's mode flag is set directly; the build never
// sets it).
#include <cmath>
#include <cstddef>
#include <string>

#include "coproc/dsp1_fixture.h"
#include "machine/saveload.h"

namespace {

// Checks the high-level DSP-1 commands on two levels. The first tests call the command functions
// directly, mostly through run(), which gathers the success flag, the count and up to four result
// words in an Out. Command 0x02 fills a projection state that 0x06 and 0x0A read, so a test passes
// the same state to all three and runs the setup first. The later tests send the same commands
// byte by byte through the port with Dsp1HlePort, where the record holds that state and a busy
// countdown decides when RQM rises.
struct Out {
  bool ok;
  int count;
  int16_t r[4];
};

// The capacity of 4 is the size of r. Without a state the projection commands 0x02, 0x06 and 0x0A
// are refused. Out starts zeroed, so a refused call reads as zeros unless the call writes
// something.
Out run(uint8_t command, std::vector<int16_t> params, Dsp1HleProjection *state = nullptr) {
  Out o{};
  o.ok = dsp1_hle_execute_state(state, command, params.data(), int(params.size()), o.r, 4, &o.count);
  return o;
}

TEST(Dsp1Hle, ShapesAndRefusals) {
  int in = -1, out = -1;
  EXPECT_TRUE(dsp1_hle_command_shape(0x02, &in, &out));
  EXPECT_EQ(in, 7);
  EXPECT_EQ(out, 4);
  EXPECT_TRUE(dsp1_hle_command_shape(0x80, nullptr, nullptr));
  for (int unknown : {0x01, 0x03, 0x12, 0x81, 0xFF}) EXPECT_FALSE(dsp1_hle_command_shape(uint8_t(unknown), &in, &out)) << unknown;

  int16_t p[7] = {0x4000, 0x4000}, r[4];
  // Anything but 0 will do: it makes the clearing on a refused call visible.
  int count = 99;
  EXPECT_FALSE(dsp1_hle_execute(0x00, p, 1, r, 4, &count)) << "parameter count";
  EXPECT_EQ(count, 0) << "the count is cleared first";
  // 0x04 gives two words, so room for one is too little even though its parameters are right.
  EXPECT_FALSE(dsp1_hle_execute(0x04, p, 2, r, 1, &count)) << "result capacity";
  EXPECT_FALSE(dsp1_hle_execute(0x00, nullptr, 2, r, 4, &count)) << "no parameters";
  EXPECT_FALSE(dsp1_hle_execute(0x00, p, 2, nullptr, 4, &count)) << "no results";
  EXPECT_FALSE(dsp1_hle_execute(0x55, p, 0, r, 4, &count)) << "unknown";
  // With no parameters and no results there is nothing to read or write, so null arrays pass here
  // though 0x00 is refused with either one.
  EXPECT_TRUE(dsp1_hle_execute(0x80, nullptr, 0, nullptr, 0, &count));
  EXPECT_EQ(count, 0);
  // A setup that 0x02 accepts when it has a state, as the straight-angle test below shows, so the
  // missing state is what refuses it here.
  int16_t setup[7] = {0, 0, 0, 0x100, 0x80, 0, 0};
  EXPECT_FALSE(dsp1_hle_execute(0x02, setup, 7, r, 4, &count)) << "projection needs a state";
  EXPECT_FALSE(dsp1_hle_execute(0x06, setup, 3, r, 4, &count));
  EXPECT_FALSE(dsp1_hle_execute(0x0A, setup, 1, r, 4, &count));
  dsp1_hle_state_reset(nullptr);
}

TEST(Dsp1Hle, ProductsAndTheUnsafeSums) {
  // Products are fractions of 0x8000: 0x4000 * 0x4000 is 0x10000000, which shifted right by 15 is
  // 0x2000; 0x20 adds one to that. The shift rounds down, so -1 * 1 gives -1 and not 0. 0x08
  // returns twice the sum of squares, low word first: 2 * (9 + 16) = 50. 0x18 subtracts the fourth
  // value's square and keeps 16 bits after the shift, so three squares of -0x8000 make 0x18000,
  // kept as -0x8000.
  struct { uint8_t cmd; std::vector<int16_t> p; std::vector<int16_t> r; } cases[] = {
      {0x00, {0x4000, 0x4000}, {0x2000}},
      {0x20, {0x4000, 0x4000}, {0x2001}},
      {0x00, {0x7FFF, 0x7FFF}, {0x7FFE}},
      {0x00, {-0x8000, 0x4000}, {-0x4000}},
      {0x00, {-1, 1}, {-1}},
      {0x20, {0, 0}, {1}},
      // Three squares of -0x8000 pass 32 bits: the low 32 are kept.
      {0x08, {-0x8000, -0x8000, -0x8000}, {0x0000, -0x8000}},
      {0x08, {3, 4, 0}, {50, 0}},
      {0x18, {-0x8000, -0x8000, -0x8000, 0}, {-0x8000}},
      {0x18, {0x4000, 0, 0, 0x4000}, {0}},
      {0x18, {0x4000, 0x4000, 0, 0}, {0x4000}},
      {0x10, {0, 5}, {0x7FFF, 0x002F}},
      {0x10, {0x4000, 0}, {0x7FFF, 1}},
      {0x10, {0x2000, 0}, {0x7FFF, 2}},
      {0x10, {-0x4000, 0}, {-0x4000, 2}},
      {0x10, {-0x8000, 0}, {-0x4000, 1}},
      {0x10, {0x4001, 0}, {0x7FFE, 1}},
      {0x10, {-0x4001, 0}, {-0x7FFE, 1}},
      {0x28, {0, 0, 0}, {0}},
      {0x28, {0x4000, 0, 0}, {16383}},
  };
  for (auto &c : cases) {
    Out o = run(c.cmd, c.p);
    ASSERT_TRUE(o.ok) << std::hex << int(c.cmd) << " " << c.p[0];
    ASSERT_EQ(o.count, int(c.r.size()));
    for (size_t i = 0; i < c.r.size(); i++) EXPECT_EQ(o.r[i], c.r[i]) << std::hex << int(c.cmd) << " " << c.p[0] << " r" << i;
  }
  // Lengths whose normalised square falls outside the root table fail.
  EXPECT_FALSE(run(0x28, {-0x8000, 0, 0}).ok);
  EXPECT_FALSE(run(0x28, {-0x8000, -0x8000, -0x8000}).ok);
}

TEST(Dsp1Hle, SinCosAtTheQuarters) {
  // An angle of 0x4000 is a quarter turn and 0x2000 an eighth, whose sine is 0.7071 * 32768 =
  // 23170. Plus one does not fit 16 signed bits, so cos 0 is 0x7FFF, while the half turn reaches
  // the full -0x8000.
  struct { int16_t angle, sin, cos; } q[] = {
      {0, 0, 0x7FFF}, {0x4000, 0x7FFF, 0}, {-0x4000, -0x7FFF, 0}, {-0x8000, 0, -0x8000}, {0x2000, 23170, 23170},
  };
  for (auto c : q) {
    EXPECT_EQ(dsp1_hle_sin(c.angle), c.sin) << c.angle;
    EXPECT_EQ(dsp1_hle_cos(c.angle), c.cos) << c.angle;
  }
  // The odd step of 97 lands mostly between round angles. The tolerance of 0.0006 is about 20
  // units of the 16-bit result.
  for (int a = -0x7FFF; a <= 0x7FFF; a += 97) {
    double rad = a * M_PI / 32768.0;
    EXPECT_NEAR(dsp1_hle_sin(int16_t(a)) / 32768.0, std::sin(rad), 0.0006) << a;
    EXPECT_NEAR(dsp1_hle_cos(int16_t(a)) / 32768.0, std::cos(rad), 0.0006) << a;
  }
}

TEST(Dsp1Hle, NormalisationClipAndRoot) {
  // The rows keep v = m * 2^e, with the mantissa shifted left until it fills the word: 0x00FF *
  // 128 = 0x7F80, so e is -7. Zero has no leading bit to find and ends at the limit of -15.
  struct { int16_t v, m, e; } n16[] = {{0, 0, -15}, {1, 0x4000, -14}, {-1, -0x8000, -15}, {0x4000, 0x4000, 0},
                                       {0x00FF, 0x7F80, -7}, {-0x0100, -0x8000, -7}, {0x7FFF, 0x7FFF, 0}};
  for (auto c : n16) {
    int16_t m, e;
    dsp1_hle_norm16(c.v, &m, &e);
    EXPECT_EQ(m, c.m) << c.v;
    EXPECT_EQ(e, c.e) << c.v;
  }
  // Here k counts left shifts, and the mantissa is taken from bit 15 up: 0x10000000 shifted once
  // is 0x20000000, and that shifted right by 15 is 0x4000. Zero and -1 stop at the limit of 30.
  struct { int32_t x; int16_t m; int k; } n32[] = {
      {0x20000000, 0x4000, 0}, {0x10000000, 0x4000, 1}, {0, 0, 30}, {-1, -0x8000, 30}, {128, 0x4000, 22},
      {0x02000800, 0x4001 - 1, 4},  // k = 4 takes bits 11-14 off: here bit 11 (1)
  };
  for (auto c : n32) {
    int16_t m;
    int k;
    dsp1_hle_norm32(c.x, &m, &k);
    EXPECT_EQ(k, c.k) << std::hex << c.x;
    EXPECT_EQ(m, c.m) << std::hex << c.x;
  }
  // A positive exponent saturates by sign alone, so 5 with exponent 1 gives 0x7FFF and not 10;
  // zero stays zero.
  EXPECT_EQ(dsp1_hle_clip(5, 1), 0x7FFF);
  EXPECT_EQ(dsp1_hle_clip(-5, 3), -0x7FFF);
  EXPECT_EQ(dsp1_hle_clip(0, 3), 0);
  EXPECT_EQ(dsp1_hle_clip(-0x4000, 0), -0x4000);
  EXPECT_EQ(dsp1_hle_clip(-0x4000, -2), -0x1000);
  // A plain arithmetic shift by 16 would leave -1 for a negative mantissa; the result has to be 0.
  EXPECT_EQ(dsp1_hle_clip(-0x4000, -16), 0);
  EXPECT_EQ(dsp1_hle_scale(0x10000000, -2), 0x0800) << "h = 0x2000 normalised to 0x4000, shifted by 3";
  for (uint64_t v : {0ull, 1ull, 2ull, 15ull, 16ull, 1000000ull, 0xFFFFFFFFFFFFFFFFull}) {
    uint64_t r = dsp1_hle_isqrt(v);
    EXPECT_LE(r * r, v) << v;
    // Together with the check above this pins r to the root rounded down. The wide type matters at
    // the largest v: r is 0xFFFFFFFF, and the square of r + 1 = 2^32 would wrap to 0 in 64 bits.
    EXPECT_GT((unsigned __int128)(r + 1) * (r + 1), (unsigned __int128)v) << v;
  }
}

TEST(Dsp1Hle, InvariantsOverInputTables) {
  // 0x04 keeps the radius, 0x0C keeps the length of the vector it turns.
  for (int16_t radius : {0x0100, 0x1000, 0x4000, 0x7FFF, -0x3000}) {
    // The counter is an int because the bound 0x8000 does not fit int16_t.
    for (int angle = -0x8000; angle < 0x8000; angle += 0x0B33) {
      Out o = run(0x04, {int16_t(angle), radius});
      ASSERT_TRUE(o.ok);
      double len = std::hypot(double(o.r[0]), double(o.r[1]));
      // The tolerance has a fixed part, which rules for short vectors, and a share of the length:
      // a radius of 0x4000 may be off by about 20.
      EXPECT_NEAR(len, std::abs(double(radius)), 4 + std::abs(radius) * 0.001) << angle << " r " << radius;
    }
  }
  for (auto v : std::vector<std::pair<int16_t, int16_t>>{{0x1000, 0}, {0x2000, -0x1800}, {-0x3000, 0x3000}, {100, 200}}) {
    for (int angle = -0x8000; angle < 0x8000; angle += 0x0D11) {
      Out o = run(0x0C, {int16_t(angle), v.first, v.second});
      ASSERT_TRUE(o.ok);
      EXPECT_NEAR(std::hypot(double(o.r[0]), double(o.r[1])), std::hypot(double(v.first), double(v.second)),
                  4 + std::hypot(double(v.first), double(v.second)) * 0.002)
          << angle;
    }
  }
  // 0x10 times its input is about 1.
  for (int16_t m : {0x0001, 0x0123, 0x2000, 0x3FFF, 0x4001, 0x5555, 0x7FFF, -0x0123, -0x4001, -0x7FFF}) {
    for (int16_t e : {-3, 0, 4}) {
      Out o = run(0x10, {m, e});
      ASSERT_TRUE(o.ok);
      // Both pairs are read as mantissa / 32768 * 2^exponent. For example {0x2000, 0} is 0.25, and
      // its inverse comes back as 0x7FFF with exponent 2, just under 4. Zero is left out of the
      // mantissas, since it has no inverse.
      double x = m / 32768.0 * std::ldexp(1.0, e), inv = o.r[0] / 32768.0 * std::ldexp(1.0, o.r[1]);
      EXPECT_NEAR(x * inv, 1.0, 0.001) << m << " e " << e;
    }
  }
}

TEST(Dsp1Hle, ProjectionAtStraightAngles) {
  // Azimuth and zenith 0: the normal is the z axis, every formula reduces
  // to a handful of products.
  Dsp1HleProjection st{};
  // The last word is the zenith. The call fills st, from which the 0x06 and 0x0A calls below take
  // the view.
  Out setup = run(0x02, {0, 0, 0, 0x100, 0x80, 0, 0}, &st);
  ASSERT_TRUE(setup.ok);
  EXPECT_EQ(setup.count, 4);
  EXPECT_EQ(setup.r[0], 0);
  EXPECT_EQ(setup.r[1], -0x7FFF) << "1/sin Z is unbounded: clipped";
  EXPECT_EQ(setup.r[2], 0);
  EXPECT_EQ(setup.r[3], 0);
  EXPECT_EQ(st.nz, 0x7FFE);
  EXPECT_EQ(st.gz, 128) << "centre 255 along the normal, less D2";
  // Mantissa 0x4000 with exponent 1 reads as 0.5 * 2, exactly 1.0.
  EXPECT_EQ(st.icz_m, 0x4000);
  EXPECT_EQ(st.icz_e, 1);
  EXPECT_EQ(st.valid, 1);

  // A point 64 to the side at the depth of G projects to about 64.
  Out p = run(0x06, {0x40, 0, 128}, &st);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.r[0], 63);
  EXPECT_EQ(p.r[1], 0);
  EXPECT_EQ(p.r[2], 255);

  // Raster line 0: the same scale on both axes, no cross terms.
  Out line = run(0x0A, {0}, &st);
  ASSERT_TRUE(line.ok);
  EXPECT_EQ(line.r[0], 513);
  EXPECT_EQ(line.r[1], 0);
  EXPECT_EQ(line.r[2], 0);
  EXPECT_EQ(line.r[3], 513);

  // The zenith range is checked, and a refused setup leaves no state.
  EXPECT_TRUE(run(0x02, {0, 0, 0, 0x100, 0x80, 0, 0x3800}, &st).ok);
  // 0x3800 is the last zenith accepted and 0x3801 the first refused; the negative side is checked
  // below.
  EXPECT_FALSE(run(0x02, {0, 0, 0, 0x100, 0x80, 0, 0x3801}, &st).ok);
  // The good setup just before left a usable state. The refused one has to clear valid, or 0x06
  // would go on projecting with the old view.
  EXPECT_EQ(st.valid, 0);
  EXPECT_FALSE(run(0x06, {0x40, 0, 128}, &st).ok);
  EXPECT_FALSE(run(0x02, {0, 0, 0, 0x100, 0x80, 0, -0x3801}, &st).ok);
  dsp1_hle_state_reset(&st);
  EXPECT_EQ(st.nz, 0);
}

// Extreme and random inputs through every command: under the sanitizers a
// shift or sum that overflows stops the test.
TEST(Dsp1Hle, EveryCommandTakesAnyInput) {
  const int16_t edges[] = {-0x8000, -0x7FFF, -0x3801, -1, 0, 1, 0x00FF, 0x3800, 0x4000, 0x7FFF};
  const uint8_t commands[] = {0x00, 0x20, 0x02, 0x04, 0x06, 0x08, 0x0A, 0x0C, 0x10, 0x18, 0x28, 0x80};
  uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    // The low bits of such a generator repeat after short periods, so eight of them are dropped.
    return (seed >> 8) & 0xFFFF;
  };
  // One state serves all rounds: 0x06 and 0x0A run with what the same round's 0x02 left, valid or
  // not.
  Dsp1HleProjection st{};
  int ok = 0;
  for (int round = 0; round < 4000; round++) {
    for (uint8_t cmd : commands) {
      int in = 0;
      ASSERT_TRUE(dsp1_hle_command_shape(cmd, &in, nullptr));
      std::vector<int16_t> p(static_cast<size_t>(in));
      // About three words in four are random and the rest come from the edge table, whose length
      // the 10 has to match.
      for (int16_t &v : p) v = (next() & 3) ? int16_t(next()) : edges[next() % 10];
      // A refusal is a permitted answer, so successes are just counted.
      ok += run(cmd, p, &st).ok;
    }
  }
  // 4000 rounds of 12 commands make 48000 calls, and more than 32000 must succeed, so the test
  // cannot pass on refusals alone. Random zeniths out of range make 0x02 fail, and 0x06 and 0x0A
  // with it.
  EXPECT_GT(ok, 4000 * 8);
}

// ---------------------------------------------------------------------------
// The port in high-level mode
// ---------------------------------------------------------------------------

class Dsp1HlePort : public Dsp1Chip {
 protected:
  // The flag has to be set before the reset, which then leaves the port ready for a command byte:
  // DRC 1 and RQM up, as the first port test checks.
  void SetUp() override {
    Dsp1Chip::SetUp();
    d->hle_active = 1;
    dsp1_reset(d);
  }
  // Lets exactly n DSP cycles pass.
  void Tick(uint64_t n) {
    // A leftover fraction could make the step a cycle longer, so it is dropped first. dsp1_sync
    // takes an absolute time, hence the sum with the current clock.
    d->clock_remainder = 0;
    dsp1_sync(d, d->clock + upd::master_clocks_for(n));
  }
  // Bit 7 of the status port. Reading it leaves the countdown alone, so a check costs no time.
  bool Rqm() { return (dsp1_read(d, 1) & 0x80) != 0; }
  // Writes a byte once RQM is up, letting the busy time pass first.
  void Put(uint8_t v) {
    Tick(d->hle.busy);
    // On failure this leaves Put without writing, but the calling test goes on.
    ASSERT_TRUE(Rqm());
    dsp1_write(d, 0, v);
  }
  void PutWord(int16_t w) {
    Put(uint8_t(w));
    Put(uint8_t(uint16_t(w) >> 8));
  }
  uint8_t Get() {
    Tick(d->hle.busy);
    // An EXPECT, because gtest's fatal ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(Rqm());
    return dsp1_read(d, 0);
  }
  int16_t GetWord() {
    // Read in a statement of its own: inside one expression the order of two Get calls would be
    // unspecified, and the bytes could swap.
    uint8_t lo = Get();
    return int16_t(lo | Get() << 8);
  }
  // The port must be waiting for a command when this is called. It returns right after the last
  // byte, with the countdown still at its full value, so a test can compare hle.busy with the
  // command's time.
  void Command(uint8_t cmd, std::vector<int16_t> params) {
    Put(cmd);
    for (int16_t p : params) PutWord(p);
  }
};

TEST_F(Dsp1HlePort, OneCommandEndToEnd) {
  EXPECT_EQ(d->drc, 1);
  EXPECT_TRUE(Rqm());
  // Written without Put, since the next checks look at the port straight after the byte.
  dsp1_write(d, 0, 0x00);
  // The phase goes from 0, waiting for a command, to 1, taking parameters, then 2, delivering
  // results, and back to 0; 3 is the failed state.
  EXPECT_EQ(d->hle.phase, 1);
  EXPECT_EQ(d->drc, 0) << "parameters come in 16-bit transfers";
  EXPECT_FALSE(Rqm());
  PutWord(0x4000);
  PutWord(0x4000);
  EXPECT_EQ(d->hle.phase, 2);
  EXPECT_EQ(d->hle.busy, 4u);
  EXPECT_EQ(GetWord(), 0x2000);
  EXPECT_EQ(d->hle.phase, 0);
  EXPECT_EQ(d->drc, 1);
  // The port is busy after the last result as well, before it takes the next command.
  EXPECT_EQ(d->hle.busy, 3u);
  EXPECT_EQ(dsp1_command_count(d, 0x00), 1u);

  // A command without parameters ends at once.
  Put(0x80);
  EXPECT_EQ(d->hle.phase, 0);
  EXPECT_EQ(d->hle.busy, 2u);
  Tick(2);
  EXPECT_TRUE(Rqm());
}

TEST_F(Dsp1HlePort, BusyTimesFollowTheTable) {
  // For 0x02 the time depends on the first and sixth words: with 0x0EE0 first, a sixth word of
  // -0x8000 takes 505 cycles, 0x00C0 takes 517 and 0 takes 521.
  struct Case { uint8_t cmd; std::vector<int16_t> p; uint32_t busy; } cases[] = {
      {0x00, {1, 2}, 4}, {0x20, {1, 2}, 4}, {0x04, {1, 2}, 4}, {0x0C, {1, 2, 3}, 4}, {0x08, {1, 2, 3}, 6},
      {0x18, {1, 2, 3, 4}, 6}, {0x10, {0x4000, 0}, 40}, {0x28, {0x4000, 0, 0}, 65},
      {0x02, {0x0880, 0, 0, 0x100, 0x80, 0, 0}, 529}, {0x02, {0x0800, 0, 0, 0x100, 0x80, 0, 0}, 483},
      {0x02, {0x0EE0, 0, 0, 0x100, 0x80, -0x8000, 0}, 505}, {0x02, {0x0EE0, 0, 0, 0x100, 0x80, 0x00C0, 0}, 517},
      {0x02, {0x0EE0, 0, 0, 0x100, 0x80, 0, 0}, 521}, {0x02, {0x0123, 0, 0, 0x100, 0x80, 0, 0}, 503},
  };
  for (auto &c : cases) {
    Command(c.cmd, c.p);
    EXPECT_EQ(d->hle.busy, c.busy) << std::hex << int(c.cmd) << " " << c.p[0];
    // Pins the exact cycle: for a time of 529, RQM is still low after 528 and up after 529.
    Tick(c.busy - 1);
    EXPECT_FALSE(Rqm()) << std::hex << int(c.cmd);
    Tick(1);
    EXPECT_TRUE(Rqm()) << std::hex << int(c.cmd);
    d->hle_active = 1;
    dsp1_reset(d);  // leave the delivery for the next case
  }

  // 0x06 looks at the last setup's P0 and P5 and its own X and Y.
  struct P6 { int16_t P0, P5, X, Y; uint32_t busy; } p6[] = {
      {0x0800, 0, 0, 0x0B0F, 336}, {0x0800, 0, 0, 0x0B10, 334}, {0x0EE0, 0x00C0, 0x0430, 0, 327},
      {0x0EE0, -0x8000, 0x0100, 0, 339}, {0x0EE0, 0, 0x0100, 0, 334}, {0x0EE0, 0x00C0, 0x0E60, 0x0080, 351},
      {0x0EE0, 0x00C0, 0x0E60, 0x0070, 353}, {0x0EE0, -0x8000, 0x0E60, 0, 353}, {0x0EE0, 0, 0x0E60, 0, 356},
      {0x0EE0, 0x00C0, 0x0EE0, 0x0B10, 346}, {0x0EE0, 0x00C0, 0x0EE0, 0x0A50, 342}, {0x0EE0, 0x00C0, 0x0EE0, 0, 344},
      {0x0EE0, -0x8000, 0x0EE0, 0, 321}, {0x0EE0, 0, 0x0EE0, 0x0BD0, 298}, {0x0EE0, 0, 0x0EE0, 0, 338},
      {0x0EE0, 0, 0x0500, 0, 338}, {0x0100, 0, 0, 0, 338},
  };
  // A whole setup runs for each row because the time of 0x06 depends on that setup's words too.
  // Some rows sit on either side of a limit: with P0 0x0800, a Y of 0x0B0F takes 336 cycles and
  // 0x0B10 takes 334.
  for (auto c : p6) {
    d->hle_active = 1;
    dsp1_reset(d);
    Command(0x02, {c.P0, 0, 0, 0x100, 0x80, c.P5, 0x1000});
    // The four results have to be taken before the port accepts the next command byte.
    for (int i = 0; i < 4; i++) GetWord();
    Command(0x06, {c.X, c.Y, 0});
    EXPECT_EQ(d->hle.busy, c.busy) << std::hex << c.P0 << " " << c.P5 << " " << c.X << " " << c.Y;
  }
}

TEST_F(Dsp1HlePort, StatusPollsNeverAdvanceButDataAccessesTakeSix) {
  Command(0x10, {0x4000, 0});
  ASSERT_EQ(d->hle.busy, 40u);
  for (int i = 0; i < 100; i++) EXPECT_FALSE(Rqm());
  EXPECT_EQ(d->hle.busy, 40u);
  // Without a run between them each data read lets 6 cycles pass; the one
  // that finds 6 or fewer left completes and already delivers.
  for (int i = 0; i < 6; i++) EXPECT_EQ(dsp1_read(d, 0), 0) << i;
  // 40 - 6 * 6 = 4, few enough for the next read to complete the wait.
  EXPECT_EQ(d->hle.busy, 4u);
  EXPECT_EQ(dsp1_read(d, 0), 0xFF) << "low byte of 0x7FFF";
  EXPECT_EQ(d->hle.result_index, 1);
  // After a run the accounting starts over: the clock moved.
  Tick(1);
  EXPECT_EQ(dsp1_read(d, 0), 0x7F);
  EXPECT_EQ(d->hle.busy, 2u);
  Tick(1);
  EXPECT_EQ(d->hle.busy, 1u);
  EXPECT_EQ(dsp1_read(d, 0), 0) << "a run moved the clock: no accounting, RQM still low";
  EXPECT_EQ(dsp1_read(d, 0), 1) << "now without a run: the countdown completes and delivers";
}

TEST_F(Dsp1HlePort, RasterLinesContinueUntilAWrite) {
  Command(0x02, {0x0100, 0x0200, 0x0050, 0x0400, 0x0020, 0x1000, 0x2000});
  for (int i = 0; i < 4; i++) GetWord();
  // Taken after the setup, so direct calls on the copy give the expected words without touching
  // the port's own state.
  Dsp1HleProjection copy = d->hle.projection;
  Command(0x0A, {5});
  EXPECT_EQ(d->hle.busy, 130u) << "the first line";
  for (int16_t v : {5, 6, 7}) {
    Out want = run(0x0A, {v}, &copy);
    ASSERT_TRUE(want.ok);
    for (int i = 0; i < 4; i++) EXPECT_EQ(GetWord(), want.r[i]) << "line " << v << " r" << i;
    EXPECT_EQ(d->hle.phase, 2);
    EXPECT_EQ(d->hle.busy, 121u);
  }
  EXPECT_NE(run(0x0A, {5}, &copy).r[0], run(0x0A, {7}, &copy).r[0]) << "the lines differ";
  // A write during delivery stops the continuation after this line.
  GetWord();
  Tick(d->hle.busy);
  dsp1_write(d, 0, 0x00);
  EXPECT_EQ(d->hle.written, 1);
  // A line is 8 bytes: GetWord read two, the write used up one, and five remain before the port
  // returns to waiting for a command.
  for (int i = 0; i < 5; i++) Get();
  EXPECT_EQ(d->hle.phase, 0);
  EXPECT_EQ(d->drc, 1);
}

TEST_F(Dsp1HlePort, FailureDumpsTheLast32AccessesAndStaysFailed) {
  // Ten commands make 70 data accesses, at one command byte, four parameter bytes and two result
  // bytes apiece, well over the 32 the dump holds. The status polls of Put and Get do not appear
  // in it.
  for (int i = 0; i < 10; i++) {
    Command(0x00, {int16_t(i), 2});
    GetWord();
  }
  testing::internal::CaptureStderr();
  Put(0x55);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(dsp1_hle_failed(d));
  EXPECT_EQ(dsp1_hle_failed_command(d), 0x55);
  // Each dump line: "[dsp1-host] master=N W=xx sr=..."; keep "Wxx"/"Rxx".
  std::vector<std::string> entries;
  for (size_t at = err.find("[dsp1-host] master="); at != std::string::npos; at = err.find("[dsp1-host] master=", at + 1)) {
    // The label is 19 characters long; the first space after it ends the clock value, and the
    // letter W or R follows.
    size_t kind = err.find(' ', at + 19) + 1;
    ASSERT_EQ(err[kind + 1], '=');
    entries.push_back(err.substr(kind, 1) + err.substr(kind + 2, 2));
    EXPECT_NE(err.find(" input_byte=", kind), std::string::npos);
  }
  ASSERT_EQ(entries.size(), 32u) << err;
  EXPECT_EQ(entries.back(), "W55");
  EXPECT_EQ(entries[entries.size() - 2], "R00") << "the last result's high byte";
  EXPECT_NE(err.find("[dsp1] HLE stopped on unsupported or invalid command 55; rebuild with DIDEDIRORO_DSP1_IMPL=LLE "
                     "and provide firmware\n"),
            std::string::npos);
  // Time does not bring the port back, and neither does the write below; the reset at the end
  // does.
  Tick(10000);
  EXPECT_FALSE(Rqm());
  EXPECT_EQ(dsp1_read(d, 0), 0);
  dsp1_write(d, 0, 0x00);
  EXPECT_EQ(d->hle.phase, 3);
  dsp1_reset(d);
  EXPECT_FALSE(dsp1_hle_failed(d));
  EXPECT_TRUE(Rqm());
}

TEST_F(Dsp1HlePort, ZenithOutOfRangeFailsNamingTheSetup) {
  testing::internal::CaptureStderr();
  Command(0x02, {0, 0, 0, 0x100, 0x80, 0, 0x3801});
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("invalid command 02;"), std::string::npos) << err;
  EXPECT_EQ(dsp1_hle_failed_command(d), 0x02);
  // The few entries written so far are all dumped.
  EXPECT_NE(err.find("W=02"), std::string::npos);
  // Projection and raster lines need a setup since the reset.
  dsp1_reset(d);
  testing::internal::CaptureStderr();
  // The parameter is an ordinary one; the command fails because no setup has run since the reset.
  Command(0x0A, {0});
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(dsp1_hle_failed_command(d), 0x0A);
}

TEST_F(Dsp1HlePort, ClockMovesBothWaysAndSaveKeepsThePort) {
  Command(0x10, {0x2000, 0});
  // Time 5 lies before the point to which sending the command brought the clock. The clock
  // follows, and the countdown stays at its full 40.
  dsp1_sync(d, 5);
  EXPECT_EQ(d->clock, 5u);
  EXPECT_EQ(d->hle.busy, 40u);
  // The port's state goes through the save section and comes back.
  std::vector<uint8_t> buf(716);
  MemorySaveLoadInfo save = sli_memory_stream(buf.data(), buf.size(), 0, true);
  dsp1_saveload(d, &save.base);
  Dsp1 *other = dsp1_create();
  other->hle_active = 1;
  MemorySaveLoadInfo load = sli_memory_stream(buf.data(), buf.size(), 0, false);
  dsp1_saveload(other, &load.base);
  // The comparison ends where last_access begins, so that member and what comes after it are left
  // out.
  EXPECT_EQ(std::memcmp(&other->hle, &d->hle, offsetof(Dsp1HleState, last_access)), 0);
  EXPECT_EQ(other->hle.busy, 40u);
  EXPECT_EQ(other->hle.phase, 2);
  dsp1_destroy(other);
  EXPECT_EQ(dsp1_instructions_executed(d), 0u) << "high-level mode runs no instructions";
}

}  // namespace
