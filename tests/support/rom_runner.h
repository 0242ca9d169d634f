// Runs one of our test ROMs on the whole machine: SnesInit over the image,
// the 65816 interpreter on the paced bus accessors (so the master clock
// advances by each access's region speed, plus 6 per internal cycle), the
// DRAM refresh charge after every instruction, and NMI/IRQ raised from the
// machine's flags.  Frames go through RtlRunFrame with a game table whose
// run-frame slot runs the interpreter to the next frame wrap and whose reset
// hook restarts the CPU at the reset vector.
//
// One runner at a time (the machine is a process-wide record).
#pragma once

#include <cstdint>
#include <vector>

#include "support/test_support.h"

struct Interp816;
struct Snes;

namespace skvtest {

class RomRunner {
 public:
  RomRunner() = default;
  ~RomRunner();
  RomRunner(const RomRunner &) = delete;
  RomRunner &operator=(const RomRunner &) = delete;

  // Creates the machine from the image; false (test failure noted) when the
  // machine refuses it.
  bool Boot(const std::vector<uint8_t> &image);
  bool BootRom(const std::string &name) { return Boot(LoadRom(name)); }

  // One frame through RtlRunFrame with the given input word.
  void Frame(uint32_t input = 0);
  // Frames until the result block leaves "running" or maxFrames pass.
  RomResult Run(uint32_t maxFrames, uint32_t input = 0);
  // One instruction (or one wait step) with its charges and interrupts.
  void Step();

  Snes *snes() const { return snes_; }
  Interp816 *cpu() const { return cpu_; }
  uint64_t steps() const { return steps_; }
  RomResult Result() const;

 private:
  static void RunFrameSlot();
  static void ResetSlot();
  void RunToFrameEnd();

  Snes *snes_ = nullptr;
  Interp816 *cpu_ = nullptr;
  uint32_t accesses_ = 0;  // bus accesses of the step in progress
  uint64_t steps_ = 0;
  bool inVblank_ = false;
};

}  // namespace skvtest
