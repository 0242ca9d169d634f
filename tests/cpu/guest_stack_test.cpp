// The shadow call stack, its resolvers, the tail-call context, abandoned
// handler sites, the host context and the frame watchdog.

#include <gtest/gtest.h>

#include <chrono>
#include <csetjmp>
#include <string>

#include "cpu/cpu_state.h"
#include "cpu/guest_stack.h"
#include "cpu/interp_bridge.h"
#include "machine/rtl.h"

namespace {

class GuestStack : public ::testing::Test {
 protected:
  void SetUp() override {
    cpu_guest_scope_unwind();
    g_cpu.S = 0x1F00;
    g_cpu.host_return_valid = 0;
  }
  void TearDown() override {
    cpu_guest_scope_unwind();
    snes_frame_counter = 0;
    WatchdogSetTimeoutMs(0);
    WatchdogSetClockForTest(nullptr);
  }
  // A translated frame entered with S and a return kind; tail marks a tail jump.
  static void Push(const char *name, uint16_t s, uint8_t kind, bool tail = false) {
    if (tail) cpu_tailcall_inherit_return_context(s, kind);
    g_cpu.S = s;
    g_cpu.host_return_valid = kind;
    OvraneStackPush(name);
    uint16_t es;
    uint8_t hrv;
    if (cpu_take_tailcall_return_context(&es, &hrv)) {
      EXPECT_EQ(es, s);
    }
  }
};

TEST_F(GuestStack, ResolversCountCallEnteredFramesAboveTheAncestor) {
  // Frames A, B, C, D (D current); a return with S at B's entry S leaves
  // C and D: the count is 1 plus the call-entered frames above C.
  struct Case {
    bool c_tail, d_tail;
    int skip;
  } cases[] = {{false, false, 2}, {false, true, 1}, {true, false, 2}, {true, true, 1}};
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << "C tail " << k.c_tail << ", D tail " << k.d_tail);
    cpu_guest_scope_unwind();
    Push("A", 0x1F00, 2);
    Push("B", 0x1EF0, 2);
    Push("C", 0x1EE0, 2, k.c_tail);
    Push("D", 0x1ED0, 2, k.d_tail);
    EXPECT_EQ(cpu_resolve_ancestor_skip(0x1EF0), k.skip);
    // After a fallback called from D returned out of B (S = B's entry S + its
    // return size), D itself passes the count on minus one: D, C and B must
    // all unwind, one count per call-entered frame above B, plus one.
    EXPECT_EQ(cpu_resolve_post_return_skip(0x1EF2), 1 + !k.c_tail + !k.d_tail);
    // Out of D itself: D returns 0 to C.
    EXPECT_EQ(cpu_resolve_post_return_skip(0x1ED2), 1);
    EXPECT_EQ(cpu_resolve_ancestor_skip(0x1234), -1);
    EXPECT_EQ(cpu_resolve_post_return_skip(0x1234), -1);
  }
}

TEST_F(GuestStack, ResolversNeedTwoFramesAndTranslatedOnes) {
  Push("A", 0x1F00, 2);
  EXPECT_EQ(cpu_resolve_ancestor_skip(0x1F00), -1);
  EXPECT_EQ(cpu_resolve_post_return_skip(0x1F02), -1);
  // An interpreter frame never matches, even with the same S.
  cpu_guest_scope_unwind();
  g_cpu.S = 0x1F00;
  OvraneStackPushInterpreter("interp@$008000");
  Push("B", 0x1EF0, 2);
  EXPECT_EQ(cpu_resolve_ancestor_skip(0x1F00), -1);
}

TEST_F(GuestStack, FullStackPushesAreIgnoredByTheirPops) {
  static char names[kOvraneStackCap][16];
  for (int i = 0; i < kOvraneStackCap; i++) {
    std::snprintf(names[i], sizeof names[i], "f%d", i);
    OvraneStackPush(names[i]);
  }
  ASSERT_EQ(g_ovrane_stack_top, 64);
  OvraneStackPush("f64");
  OvraneStackPush("f65");
  EXPECT_EQ(g_ovrane_stack_top, 64);
  EXPECT_STREQ(g_last_ovrane_func, "f65");
  // The two pops of the unrecorded frames leave the 64 below them in place.
  EXPECT_EQ(OvraneStackPop(), 64);
  EXPECT_EQ(OvraneStackPop(), 64);
  EXPECT_STREQ(g_last_ovrane_func, "f63");
  EXPECT_EQ(OvraneStackPop(), 63);
  EXPECT_STREQ(g_last_ovrane_func, "f62");
  // An empty stack stays empty.
  cpu_guest_scope_unwind();
  EXPECT_EQ(OvraneStackPop(), 0);
  EXPECT_STREQ(g_last_ovrane_func, "(none)");
  EXPECT_EQ(g_ovrane_yield_popped_top, 0);
}

TEST_F(GuestStack, TailcallContextIsTakenOnceAndMarksTheTopFrame) {
  Push("A", 0x1F00, 3);
  uint16_t s = 0xAAAA;
  uint8_t hrv = 0xAA;
  EXPECT_EQ(cpu_take_tailcall_return_context(&s, &hrv), 0);
  EXPECT_EQ(s, 0xAAAA);
  EXPECT_EQ(g_cpu_entry_tailcall[0], 0);
  EXPECT_EQ(g_cpu_entry_hrv[0], 3);

  cpu_tailcall_inherit_return_context(0x1E00, 2);
  EXPECT_EQ(cpu_take_tailcall_return_context(&s, &hrv), 1);
  EXPECT_EQ(s, 0x1E00);
  EXPECT_EQ(hrv, 2);
  EXPECT_EQ(g_cpu_entry_tailcall[0], 1);
  EXPECT_EQ(g_cpu_entry_hrv[0], 2);
  EXPECT_EQ(cpu_take_tailcall_return_context(&s, &hrv), 0);

  // The deadline form: the top frame no longer counts as translated.
  cpu_tailcall_inherit_return_context(0x1E00, 3);
  EXPECT_EQ(cpu_take_tailcall_return_context(nullptr, &hrv), 1);
  EXPECT_EQ(hrv, 3);
  EXPECT_EQ(g_cpu_entry_s_valid[0], 0);
  EXPECT_EQ(g_tailcall_context_valid, 0);
}

TEST_F(GuestStack, AbandonedSitesAreCountedOncePerSiteAndBalanceS) {
  CpuState cpu{};
  int rows = g_unresolved_abandon_count;
  uint64_t total = g_unresolved_abandon_total;
  testing::internal::CaptureStderr();
  for (uint32_t f = 7; f < 10; f++) {
    snes_frame_counter = f;
    EXPECT_EQ(cpu_unresolved_abandon_balanced(&cpu, 0x80ABCD, 0x1F00, 3), 0);
  }
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(cpu.S, 0x1F03);
  EXPECT_EQ(g_unresolved_abandon_total, total + 3);
  ASSERT_EQ(g_unresolved_abandon_count, rows + 1);
  const UnresolvedAbandonSite &r = g_unresolved_abandons[rows];
  EXPECT_EQ(r.hits, 3u);
  EXPECT_EQ(r.first_frame, 7u);
  EXPECT_EQ(r.last_frame, 9u);
  size_t first = err.find("first hit site=$80ABCD");
  EXPECT_NE(first, std::string::npos);
  EXPECT_EQ(err.find("first hit", first + 1), std::string::npos);

  // The legacy boolean kind restores the entry S itself.
  cpu_unresolved_abandon_balanced(&cpu, 0x80ABCD, 0x1E00, 1);
  EXPECT_EQ(cpu.S, 0x1E00);

  testing::internal::CaptureStderr();
  for (uint32_t site = 0x100000; g_unresolved_abandon_count < kUnresolvedAbandonCap; site++)
    cpu_unresolved_abandon_balanced(&cpu, site, 0x1F00, 2);
  uint64_t over = g_unresolved_abandon_overflow;
  cpu_unresolved_abandon_balanced(&cpu, 0x7FFFFF, 0x1F00, 2);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_unresolved_abandon_overflow, over + 1);
  EXPECT_EQ(g_unresolved_abandon_count, kUnresolvedAbandonCap);
}

struct HostProbe {
  int depth_seen = -1;
  const char *name_seen = nullptr;
  uint8_t hrv_seen = 0xFF;
};

TEST_F(GuestStack, HostContextRunsEmptyAndRestoresTheGuestContext) {
  Push("A", 0x1F00, 2);
  Push("B", 0x1EF0, 3);
  cpu_interrupt_context_enter();
  cpu_tailcall_inherit_return_context(0x1EE0, 2);
  g_cpu.host_return_valid = 3;
  HostProbe probe;
  cpu_with_host_context(
      &g_cpu,
      [](void *u) {
        HostProbe *p = static_cast<HostProbe *>(u);
        p->depth_seen = g_ovrane_stack_top;
        p->name_seen = g_last_ovrane_func;
        p->hrv_seen = g_cpu.host_return_valid;
        // A balanced guest call inside is fine.
        OvraneStackPush("inner");
        OvraneStackPop();
      },
      &probe);
  EXPECT_EQ(probe.depth_seen, 0);
  EXPECT_STREQ(probe.name_seen, "(host)");
  EXPECT_EQ(probe.hrv_seen, 0);
  EXPECT_EQ(g_ovrane_stack_top, 2);
  EXPECT_STREQ(g_last_ovrane_func, "B");
  EXPECT_TRUE(cpu_interrupt_context_active());
  EXPECT_EQ(g_tailcall_context_valid, 1);
  EXPECT_EQ(g_cpu.host_return_valid, 3);
  EXPECT_EQ(cpu_interrupt_context_leave(), 0);
  EXPECT_EQ(cpu_interrupt_context_leave(), 0);
}

TEST_F(GuestStack, HostContextLeftUnfinishedAborts) {
  EXPECT_DEATH(cpu_with_host_context(&g_cpu, [](void *) { OvraneStackPush("left open"); }, nullptr),
               "host context returned with an unfinished guest call");
}

TEST_F(GuestStack, AotResumeRequestIsHandedOverOnce) {
  Push("A", 0x1F00, 2);
  uint32_t pc = 1;
  uint16_t s = 0;
  uint8_t hrv = 0;
  EXPECT_FALSE(cpu_take_aot_resume(&pc, &s, &hrv));
  cpu_arm_aot_resume(0x12808123, 0x1E80, 3);
  ASSERT_TRUE(cpu_take_aot_resume(&pc, &s, &hrv));
  EXPECT_EQ(pc, 0x808123u);
  EXPECT_EQ(s, 0x1E80);
  EXPECT_EQ(hrv, 3);
  EXPECT_EQ(g_cpu_entry_hrv[0], 3);
  EXPECT_FALSE(cpu_take_aot_resume(&pc, &s, &hrv));
  // $00:0000 is work RAM's low mirror, a PC like any other.
  cpu_arm_aot_resume(0x000000, 0x1E82, 2);
  ASSERT_TRUE(cpu_take_aot_resume(&pc, &s, &hrv));
  EXPECT_EQ(pc, 0u);
  EXPECT_EQ(s, 0x1E82);
  EXPECT_FALSE(cpu_take_aot_resume(&pc, &s, &hrv));
}

// ---------------------------------------------------------------------------
// Watchdog
// ---------------------------------------------------------------------------

uint64_t s_fake_ms;
uint64_t FakeClock() { return s_fake_ms; }

// Calls WatchdogCheck up to max times; the call count at which it jumped
// out, or -1.  Nothing with a destructor lives between setjmp and the jump.
int CallsUntilTrip(int max) {
  static volatile int calls;
  calls = 0;
  if (setjmp(g_watchdog_jmp) != 0) return calls;
  while (calls < max) {
    calls = calls + 1;
    WatchdogCheck();
  }
  return -1;
}

TEST_F(GuestStack, WatchdogTripsOnlyPastFiveSecondsAndOnlyOnEveryTenThousandthCall) {
  WatchdogSetClockForTest(FakeClock);
  snes_frame_counter = 3;
  struct Case {
    uint64_t elapsed_ms;
    int calls;
    int tripped_at;
  } cases[] = {
      {5000, 20000, -1},     // exactly 5.0 s is not past the limit
      {5001, 9999, -1},      // the clock is not read before the 10,000th call
      {5001, 10000, 10000},  // and then it is
      {60000, 30000, 10000},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << k.elapsed_ms << " ms, " << k.calls << " calls");
    s_fake_ms = 1000;
    WatchdogFrameStart();
    s_fake_ms = 1000 + k.elapsed_ms;
    testing::internal::CaptureStderr();
    int at = CallsUntilTrip(k.calls);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(at, k.tripped_at);
    EXPECT_EQ(g_watchdog_tripped, at > 0 ? 1 : 0);
    if (at > 0) {
      EXPECT_NE(err.find("=== WATCHDOG: Frame 3 exceeded"), std::string::npos) << err;
      // Disarmed for the rest of the frame.
      EXPECT_EQ(CallsUntilTrip(20000), -1);
    }
  }
}

TEST_F(GuestStack, WatchdogStaysQuietOnceTheFrameEnded) {
  // Guest code run after the frame (a generic driver's draw runs the IRQ
  // handler) must not jump to the finished frame's jump point.
  WatchdogSetClockForTest(FakeClock);
  snes_frame_counter = 3;
  s_fake_ms = 0;
  WatchdogFrameStart();
  WatchdogFrameEnd();
  s_fake_ms = 100000;
  EXPECT_EQ(CallsUntilTrip(30000), -1);
  EXPECT_EQ(g_watchdog_tripped, 0);
}

TEST_F(GuestStack, WatchdogNeverTripsInFrameZero) {
  WatchdogSetClockForTest(FakeClock);
  s_fake_ms = 0;
  WatchdogFrameStart();
  s_fake_ms = 100000;
  snes_frame_counter = 0;
  EXPECT_EQ(CallsUntilTrip(30000), -1);
}

TEST_F(GuestStack, WatchdogMeasuresWallTimeNotProcessorTime) {
  // Busy for 30 ms of wall time with the default 5 s limit: a processor-time
  // clock misread as milliseconds would have given up after 5 ms.
  snes_frame_counter = 1;
  WatchdogFrameStart();
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(30);
  static volatile bool tripped;
  tripped = false;
  if (setjmp(g_watchdog_jmp) != 0) {
    tripped = true;
  } else {
    while (std::chrono::steady_clock::now() < until)
      for (int i = 0; i < 10000; i++) WatchdogCheck();
  }
  EXPECT_FALSE(tripped);
}

TEST_F(GuestStack, FrameStartEmptiesTheGuestContext) {
  Push("A", 0x1F00, 2);
  cpu_interrupt_context_enter();
  cpu_tailcall_inherit_return_context(0x1E00, 2);
  WatchdogFrameStart();
  EXPECT_EQ(g_ovrane_stack_top, 0);
  EXPECT_FALSE(cpu_interrupt_context_active());
  EXPECT_EQ(g_tailcall_context_valid, 0);
}

}  // namespace
