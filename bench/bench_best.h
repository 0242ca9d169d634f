// The timing rule the launcher benchmarks share: the best of 5 blocks of
// 40 calls, in ms per call.
#pragma once

#include <algorithm>
#include <chrono>

template <typename F>
double BestMs(F &&body) {
  using Clock = std::chrono::steady_clock;
  double best = 1e9;
  for (int block = 0; block < 5; block++) {
    auto t0 = Clock::now();
    for (int i = 0; i < 40; i++) body();
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / 40);
  }
  return best;
}
