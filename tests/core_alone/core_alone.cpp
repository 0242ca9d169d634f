// The console core on its own: this one file drives the SPC700 and the 65816
// interpreter over flat memories and is linked against the core's libraries
// alone (see tests/CMakeLists.txt), with nothing above them on its link line
// and no SDL, Dear ImGui or Pango.  A core library that came to need a layer
// above would stop it from linking.  It exits 0 when both programs ran as
// written.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "apu/spc700.h"
#include "cpu/interp816.h"

namespace {

// mov a,#$42; mov $10,a; inc a; mov $11,a; bra (self)
bool RunSpc700() {
  static const uint8_t kProgram[] = {0xE8, 0x42, 0xC4, 0x10, 0xBC, 0xC4, 0x11, 0x2F, 0xFE};
  std::vector<uint8_t> memory(65536);
  std::memcpy(&memory[0x200], kProgram, sizeof kProgram);
  Spc *spc = spc_init(nullptr);
  if (!spc) return false;
  SpcTestBus bus{};
  bus.memory = memory.data();
  spc->testBus = &bus;
  spc->pc = 0x200;
  for (int i = 0; i < 8; i++) spc_runOpcode(spc);
  bool ok = memory[0x10] == 0x42 && memory[0x11] == 0x43 && spc->pc == 0x207;
  spc_free(spc);
  return ok;
}

struct Flat {
  std::vector<uint8_t> mem = std::vector<uint8_t>(1 << 24);
  static uint8_t Read(void *u, uint32_t adr) { return static_cast<Flat *>(u)->mem[adr & 0xFFFFFF]; }
  static void Write(void *u, uint32_t adr, uint8_t v) { static_cast<Flat *>(u)->mem[adr & 0xFFFFFF] = v; }
};

// From the reset vector: lda #$42; sta $10; inc a; sta $11; bra (self)
bool Run65816() {
  static const uint8_t kProgram[] = {0xA9, 0x42, 0x85, 0x10, 0x1A, 0x85, 0x11, 0x80, 0xFE};
  Flat flat;
  std::memcpy(&flat.mem[0x8000], kProgram, sizeof kProgram);
  flat.mem[0xFFFC] = 0x00;
  flat.mem[0xFFFD] = 0x80;
  Interp816 *cpu = interp816_init(&flat, Flat::Read, Flat::Write);
  if (!cpu) return false;
  interp816_reset(cpu);
  for (int i = 0; i < 8; i++) interp816_runOpcode(cpu);
  bool ok = flat.mem[0x10] == 0x42 && flat.mem[0x11] == 0x43 && cpu->pc == 0x8007;
  interp816_free(cpu);
  return ok;
}

}  // namespace

int main() {
  bool spc = RunSpc700(), cpu = Run65816();
  if (!spc) std::fprintf(stderr, "core_alone: the SPC700 program did not run as written\n");
  if (!cpu) std::fprintf(stderr, "core_alone: the 65816 program did not run as written\n");
  return spc && cpu ? 0 : 1;
}
