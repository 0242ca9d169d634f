// The SPC700 against the public per-instruction reference vectors (all 256
// opcodes, 250 cases each), run over a flat 64 KiB test bus (the vectors
// treat $F0-$FF and $FFC0-$FFFF as plain RAM).  Registers, every final RAM
// byte, the cycle count and the order of bus reads and writes (with their
// values) must match.
//
// Where this processor model deliberately differs from the vectors:
// - Dummy reads are not made: the model counts only accesses whose data it
//   uses.  The vectors leave most of them without a value (skipped here);
//   those they give a value are dropped below: the read of the byte after a
//   TCALL opcode, and the second operand read of TSET1 and TCLR1.
// - SLEEP and STOP count 3 cycles; the vectors record the processor idling
//   on after it.  EI and DI count 2 cycles (the cycle table's value); the
//   vectors take 3.
//
// The files are parsed on worker threads: 21 MB of JSON take several seconds
// on one thread under the sanitizers.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "apu/spc700.h"
#include "support/json.h"
#include "support/test_support.h"

namespace {

using skvtest::JsonDoc;
using skvtest::JsonRef;

struct Access {
  uint16_t address;
  uint8_t value;
  bool write;
  bool operator==(const Access &o) const = default;
};

std::string describe(const std::vector<Access> &list) {
  std::string s;
  char buf[32];
  for (const Access &a : list) {
    snprintf(buf, sizeof buf, " %c%04X=%02X", a.write ? 'W' : 'R', a.address, a.value);
    s += buf;
  }
  return s;
}

uint8_t packPsw(const Spc *s) {
  return uint8_t(s->negative << 7 | s->overflow << 6 | s->directPage << 5 | s->breakFlag << 4 |
                 s->halfCarry << 3 | s->interruptEnable << 2 | s->zero << 1 | s->carry);
}

void loadRegisters(Spc *s, JsonRef st) {
  s->a = uint8_t(st["a"].asInt());
  s->x = uint8_t(st["x"].asInt());
  s->y = uint8_t(st["y"].asInt());
  s->sp = uint8_t(st["sp"].asInt());
  s->pc = uint16_t(st["pc"].asInt());
  uint8_t p = uint8_t(st["psw"].asInt());
  s->negative = p >> 7 & 1;
  s->overflow = p >> 6 & 1;
  s->directPage = p >> 5 & 1;
  s->breakFlag = p >> 4 & 1;
  s->halfCarry = p >> 3 & 1;
  s->interruptEnable = p >> 2 & 1;
  s->zero = p >> 1 & 1;
  s->carry = p & 1;
  s->halted = 0;
}

// The cycle count the model gives where it differs from the vectors, else -1.
int modelCycles(int opcode) {
  switch (opcode) {
    case 0xEF: case 0xFF: return 3;
    case 0xA0: case 0xC0: return 2;
    default: return -1;
  }
}

// Index (among the accesses with a value) of a vector read the model does not make, else -1.
int skippedRead(int opcode) {
  if ((opcode & 0x0F) == 0x01) return 1;          // TCALL: the byte after the opcode
  if (opcode == 0x0E || opcode == 0x4E) return 4;  // TSET1, TCLR1: second operand read
  return -1;
}

struct FileResult {
  int cases = 0;
  int failures = 0;
  std::string report;  // the first few failing cases
};

FileResult runFile(Spc *spc, SpcTestBus &bus, int opcode) {
  FileResult result;
  char name[32];
  snprintf(name, sizeof name, "spc700/%02x.json.gz", opcode);
  std::string text, error;
  JsonDoc doc;
  if (!skvtest::ReadReferenceFile(skvtest::TestDataPath(name), text, error)) {
    result.failures = 1;
    result.report = error;
    return result;
  }
  if (!doc.Parse(text)) {
    result.failures = 1;
    result.report = std::string(name) + ": " + doc.error();
    return result;
  }
  uint8_t *ram = bus.memory;
  for (JsonRef t : doc.root()) {
    JsonRef in = t["initial"], out = t["final"];
    for (JsonRef pair : in["ram"]) ram[pair[0].asInt()] = uint8_t(pair[1].asInt());
    loadRegisters(spc, in);
    bus.count = 0;
    int cycles = spc_runOpcode(spc);

    std::string why;
    char buf[96];
    auto check = [&](const char *what, int got, int want) {
      if (got != want) {
        snprintf(buf, sizeof buf, " %s=%02X (want %02X)", what, got, want);
        why += buf;
      }
    };
    check("a", spc->a, int(out["a"].asInt()));
    check("x", spc->x, int(out["x"].asInt()));
    check("y", spc->y, int(out["y"].asInt()));
    check("sp", spc->sp, int(out["sp"].asInt()));
    check("pc", spc->pc, int(out["pc"].asInt()));
    check("psw", packPsw(spc), int(out["psw"].asInt()));
    for (JsonRef pair : out["ram"]) {
      char where[16];  // not buf: check() formats into buf from this name
      snprintf(where, sizeof where, "ram[%04X]", unsigned(pair[0].asInt()) & 0xFFFF);
      check(where, ram[pair[0].asInt()], int(pair[1].asInt()));
    }
    int wantCycles = modelCycles(opcode) >= 0 ? modelCycles(opcode) : int(t["cycles"].size());
    check("cycles", cycles, wantCycles);

    std::vector<Access> want, got;
    for (JsonRef c : t["cycles"]) {
      if (c[1].isNull()) continue;  // internal cycle, or a dummy read without a value
      want.push_back({uint16_t(c[0].asInt()), uint8_t(c[1].asInt()), c[2].text() == "write"});
    }
    int skip = skippedRead(opcode);
    if (skip >= 0 && size_t(skip) < want.size()) want.erase(want.begin() + skip);
    for (uint32_t i = 0; i < std::min<uint32_t>(bus.count, 16); i++)
      got.push_back({bus.entry[i].address, bus.entry[i].value, bus.entry[i].write != 0});
    if (bus.count > 16) why += " (more than 16 accesses)";
    if (got != want) why += " bus:" + describe(got) + " want:" + describe(want);

    result.cases++;
    if (!why.empty() && ++result.failures <= 3) result.report += std::string(t["name"].text()) + ":" + why + "\n";
    // Leave the memory zeroed for the next case.
    for (JsonRef pair : in["ram"]) ram[pair[0].asInt()] = 0;
    for (JsonRef pair : out["ram"]) ram[pair[0].asInt()] = 0;
  }
  return result;
}

TEST(Spc700Vectors, AllOpcodesMatchReference) {
  std::vector<FileResult> results(256);
  std::atomic<int> next{0};
  auto worker = [&] {
    Spc *spc = spc_init(nullptr);  // the test bus replaces the APU
    std::vector<uint8_t> memory(65536);
    SpcTestBus bus{};
    bus.memory = memory.data();
    spc->testBus = &bus;
    for (int op; (op = next++) < 256;) results[op] = runFile(spc, bus, op);
    spc_free(spc);
  };
  unsigned n = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  std::vector<std::thread> threads;
  for (unsigned i = 0; i < n; i++) threads.emplace_back(worker);
  for (std::thread &t : threads) t.join();

  int failing = 0, cases = 0;
  for (int op = 0; op < 256; op++) {
    cases += results[op].cases;
    if (results[op].failures) {
      failing++;
      ADD_FAILURE() << "opcode " << std::hex << op << std::dec << ": " << results[op].failures
                    << " failing cases\n"
                    << results[op].report;
    }
  }
  EXPECT_EQ(failing, 0);
  EXPECT_EQ(cases, 256 * 250);
}

}  // namespace
