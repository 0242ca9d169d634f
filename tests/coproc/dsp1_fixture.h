// A DSP-1 record with a program placed straight into its program memory,
// and a way to run it an exact number of instructions.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "coproc/dsp1.h"
#include "support/test_support.h"
#include "support/upd77c25_asm.h"

class Dsp1Chip : public ::testing::Test {
 protected:
  void SetUp() override {
    d = dsp1_create();
    ASSERT_NE(d, nullptr);
  }
  void TearDown() override { dsp1_destroy(d); }

  // Places `words` from address `at` and marks firmware present.
  void Load(const std::vector<uint32_t> &words, uint32_t at = 0) {
    for (size_t i = 0; i < words.size(); i++) d->program_rom[(at + i) & 0x7FF] = words[i];
    d->firmware_loaded = 1;
  }
  // Runs exactly n instructions from the current PC.
  void Run(uint64_t n) {
    d->clock = 0;
    d->clock_remainder = 0;
    d->cycle_budget = 0;
    dsp1_sync(d, upd::master_clocks_for(n));
  }

  Dsp1 *d = nullptr;
};
