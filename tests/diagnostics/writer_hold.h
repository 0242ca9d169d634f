// Holds back every replay writer thread started while a WriterHold lives,
// before the thread takes its first command, until Release() or the
// writer's shutdown: the ring fills with nothing consumed, however fast or
// slow the machine is.
#pragma once

#include <atomic>

#include "diagnostics/replay_writer.h"
#include "support/test_support.h"

namespace diagtest {

class WriterHold {
 public:
  WriterHold() {
    open().store(false);
    ovrane::diagnostics::replay_writer_set_start_hook(&Wait);
  }
  ~WriterHold() {
    Release();
    ovrane::diagnostics::replay_writer_set_start_hook(nullptr);
  }
  WriterHold(const WriterHold &) = delete;
  WriterHold &operator=(const WriterHold &) = delete;

  void Release() { open().store(true); }

 private:
  static std::atomic<bool> &open() {
    static std::atomic<bool> o{true};
    return o;
  }
  static void Wait(const std::atomic<bool> &stopping) {
    skvtest::PollUntil([&] { return open().load() || stopping.load(); });
  }
};

}  // namespace diagtest
