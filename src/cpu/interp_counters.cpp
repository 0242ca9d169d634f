// Interpreter counters, PC sampler, opcode histogram and the host clock.
//
// The page counters are bumped inline by the step (see
// interp_counters_local.h) and the totals are their sums; the profilers live
// here and cost nothing per step while off beyond one test of their switch.

#include "cpu/interp_counters.h"

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cpu/interp_counters_local.h"

namespace interp_counters {

PageCount s_interp_pages[0x10000];
uint64_t s_interp816_opcodes_run;
// For this switch and the two below, -1 means not resolved yet. The first query reads the
// environment and stores 0 or 1, so later changes to the environment go unnoticed until a reset.
int s_phase_ms = -1;
int s_oh_on = -1;
int s_profilers = -1;

namespace {

uint32_t s_pc_sample_skip;
uint32_t s_pc_buckets[4096];
// Holds the address most recently sampled into each bucket, which the dump prints as that bucket's
// label.
uint32_t s_pc24[4096];
uint32_t s_pc_bucket_total;

uint32_t s_oh_sample;
uint32_t s_oh_count[256];
uint32_t s_oh_tot[256];

double s_scale = -1.0;  // ns per tick; 0 when the counter is unavailable

// The rate is fixed because monotonic_read already combines seconds and nanoseconds into one
// nanosecond count, giving a scale of 1.0.
bool monotonic_frequency(int64_t *tps) {
  *tps = 1000000000;
  return true;
}

bool monotonic_read(int64_t *ticks) {
  timespec ts;
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return false;
  *ticks = static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
  return true;
}

const HostCounter kMonotonic = {monotonic_frequency, monotonic_read};
const HostCounter *s_counter = &kMonotonic;

// An unresolved switch (-1) counts as on, so s_profilers drops to 0 only once both switches have
// been read and found off. With phase 0 and histogram still -1, the result is 1.
void refresh_profilers() { s_profilers = (s_phase_ms != 0 || s_oh_on != 0) ? 1 : 0; }

}  // namespace

bool phase_ms_on() {
  if (s_phase_ms < 0) {
    // Presence alone turns this on, so even an empty value or "0" enables it, unlike the histogram
    // switch.
    s_phase_ms = getenv("DIDEDIRORO_PHASE_MS") != nullptr ? 1 : 0;
    refresh_profilers();
  }
  return s_phase_ms != 0;
}

bool opcode_hist_on() {
  if (s_oh_on < 0) {
    const char *v = getenv("DIDEDIRORO_INTERP_OPCODE_HIST");
    // Unset, empty or anything starting with '0' means off.
    s_oh_on = (v != nullptr && v[0] != '\0' && v[0] != '0') ? 1 : 0;
    refresh_profilers();
  }
  return s_oh_on != 0;
}

void pc_sampler_step(uint32_t nextPc24) {
  if (!phase_ms_on()) return;
  // Seven calls return here and the eighth is sampled, then the count restarts.
  if (++s_pc_sample_skip <= 7) return;
  s_pc_sample_skip = 0;
  // Multiplicative hash: the product wraps at 32 bits and its top 12 bits give an index of 0 to
  // 4095, matching the table size. Address 1 gives 0x9E3779B1 >> 20 = 0x9E3, bucket 2531.
  // Addresses that collide share one count.
  uint32_t bucket = (nextPc24 * 0x9E3779B1u) >> 20;
  s_pc_buckets[bucket] += 1;
  s_pc24[bucket] = nextPc24;
  s_pc_bucket_total += 1;
}

bool opcode_hist_begin() {
  if (!opcode_hist_on()) return false;
  // The post-increment makes the first call a sample, then one in every 64. Wrapping at 2^32 keeps
  // the spacing, as that is a multiple of 64.
  return (s_oh_sample++ & 63) == 0;
}

void opcode_hist_record(uint8_t opcode, uint64_t t0, uint64_t t1) {
  uint64_t dt = t1 - t0;
  // Pin an oversized interval to the 32-bit maximum, since the cast below would otherwise keep
  // just its low bits.
  if (dt > 0xFFFFFFFFull) dt = 0xFFFFFFFFull;
  s_oh_count[opcode] += 1;
  s_oh_tot[opcode] += static_cast<uint32_t>(dt);  // the 32-bit sum may wrap
}

void set_host_counter(const HostCounter *counter) {
  s_counter = counter ? counter : &kMonotonic;
  // Forces the next clock read to ask the new counter for its frequency.
  s_scale = -1.0;
}

// Returns switches to unresolved, so the environment is read again. The installed host counter and
// its scale are left as they are.
void reset_for_test() {
  memset(s_interp_pages, 0, sizeof s_interp_pages);
  s_interp816_opcodes_run = 0;
  s_phase_ms = -1;
  s_oh_on = -1;
  s_profilers = -1;
  s_pc_sample_skip = 0;
  memset(s_pc_buckets, 0, sizeof s_pc_buckets);
  memset(s_pc24, 0, sizeof s_pc24);
  s_pc_bucket_total = 0;
  s_oh_sample = 0;
  memset(s_oh_count, 0, sizeof s_oh_count);
  memset(s_oh_tot, 0, sizeof s_oh_tot);
}

}  // namespace interp_counters

using namespace interp_counters;

// Plain loops over the pages: the post-mortem report reads the totals from a
// fatal-signal handler.
uint64_t interp816_insns_total() {
  uint64_t sum = 0;
  for (const PageCount &p : s_interp_pages) sum += p.insns;
  return sum;
}

uint64_t interp816_cycles_total() {
  uint64_t sum = 0;
  for (const PageCount &p : s_interp_pages) sum += p.cycles;
  return sum;
}
// An index past the last page reads as 0 instead of running off the array.
uint64_t interp816_page_insns(uint32_t index) { return index > 0xFFFF ? 0 : s_interp_pages[index].insns; }
uint64_t interp816_page_cycles(uint32_t index) { return index > 0xFFFF ? 0 : s_interp_pages[index].cycles; }
uint32_t interp816_page_count() { return 0x10000; }

uint64_t didediroro_host_now_ns() {
  if (s_scale < 0) {
    int64_t f = 0;
    // A 10 MHz counter gives 100 ns per tick. A failed or non-positive frequency stores 0, which
    // makes each later call return 0 until set_host_counter resets the scale.
    s_scale = (s_counter->frequency(&f) && f > 0) ? 1e9 / static_cast<double>(f) : 0.0;
  }
  if (s_scale == 0) return 0;
  int64_t t = 0;
  if (!s_counter->read(&t)) t = 0;
  return static_cast<uint64_t>(static_cast<double>(t) * s_scale);
}

void interp816_perf_dump() {
  // Stable rank by count: a selection of the 16 best, ties in bucket order.
  bool taken[4096] = {};
  fprintf(stderr, "[phase] top interp PCs (sampled %u):\n", s_pc_bucket_total);
  for (int rank = 0; rank < 16; rank++) {
    int best = -1;
    for (int b = 0; b < 4096; b++)
      if (!taken[b] && (best < 0 || s_pc_buckets[b] > s_pc_buckets[best])) best = b;
    // An empty bucket as the best means nothing sampled remains, so fewer than 16 lines may print.
    if (best < 0 || s_pc_buckets[best] == 0) break;
    taken[best] = true;
    double pct = s_pc_bucket_total ? 100.0 * s_pc_buckets[best] / s_pc_bucket_total : 0.0;
    fprintf(stderr, "  $%06X  %u (%.1f%%)\n", s_pc24[best], s_pc_buckets[best], pct);
  }
  // Each dump starts a new sampling window, while the skip counter carries on.
  memset(s_pc_buckets, 0, sizeof s_pc_buckets);
  memset(s_pc24, 0, sizeof s_pc24);
  s_pc_bucket_total = 0;
}

void interp816_opcode_hist_dump() {
  uint64_t total = 0;
  uint32_t samples = 0;
  for (int op = 0; op < 256; op++) {
    total += s_oh_tot[op];
    samples += s_oh_count[op];
  }
  fprintf(stderr, "[opcode_hist] samples=%d totalhost_ns=%llu\n", static_cast<int>(samples),
          static_cast<unsigned long long>(total));
  bool taken[256] = {};
  for (int rank = 0; rank < 24; rank++) {
    int best = -1;
    // Ranked by summed time, not by sample count; the strict comparison leaves ties with the lower
    // opcode.
    for (int op = 0; op < 256; op++)
      if (!taken[op] && (best < 0 || s_oh_tot[op] > s_oh_tot[best])) best = op;
    // The zero-count test also guards the division for the average below.
    if (best < 0 || s_oh_count[best] == 0) break;
    taken[best] = true;
    // With a total of 0 each opcode's sum is 0 too, so the fallback prints 0.0 without dividing by
    // zero.
    double pct = total ? 100.0 * s_oh_tot[best] / static_cast<double>(total) : 100.0 * s_oh_tot[best];
    fprintf(stderr, "  op=%02X cnt=%u tot_ns=%u avg=%llu (%.1f%%)\n", best, s_oh_count[best], s_oh_tot[best],
            static_cast<unsigned long long>(s_oh_tot[best] / s_oh_count[best]), pct);
  }
  memset(s_oh_count, 0, sizeof s_oh_count);
  memset(s_oh_tot, 0, sizeof s_oh_tot);
}
