// A SuperFX record over a ROM and RAM image built in the test (no CPU), a
// small GSU assembler with labels for branch offsets, and ways to run the
// chip: to STOP, or one step at a time with the clocks the step used.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "coproc/superfx.h"

namespace sfxtest {

enum : uint8_t {
  STOP = 0x00, NOP = 0x01, CACHE = 0x02, LSR = 0x03, ROL = 0x04,
  BRA = 0x05, BGE = 0x06, BLT = 0x07, BNE = 0x08, BEQ = 0x09, BPL = 0x0A, BMI = 0x0B,
  BCC = 0x0C, BCS = 0x0D, BVC = 0x0E, BVS = 0x0F,
  LOOP = 0x3C, ALT1 = 0x3D, ALT2 = 0x3E, ALT3 = 0x3F,
  PLOT = 0x4C, SWAP = 0x4D, COLOR = 0x4E, NOT = 0x4F, MERGE = 0x70, SBK = 0x90, SEX = 0x95, ASR = 0x96,
  ROR = 0x97, LOB = 0x9E, FMULT = 0x9F, HIB = 0xC0, GETC = 0xDF, GETB = 0xEF,
};
inline uint8_t TO(int n) { return static_cast<uint8_t>(0x10 | n); }
inline uint8_t WITH(int n) { return static_cast<uint8_t>(0x20 | n); }
inline uint8_t STW(int n) { return static_cast<uint8_t>(0x30 | n); }
inline uint8_t LDW(int n) { return static_cast<uint8_t>(0x40 | n); }
inline uint8_t ADD(int n) { return static_cast<uint8_t>(0x50 | n); }
inline uint8_t SUB(int n) { return static_cast<uint8_t>(0x60 | n); }
inline uint8_t AND(int n) { return static_cast<uint8_t>(0x70 | n); }
inline uint8_t MULT(int n) { return static_cast<uint8_t>(0x80 | n); }
inline uint8_t LINK(int n) { return static_cast<uint8_t>(0x90 | n); }
inline uint8_t JMP(int n) { return static_cast<uint8_t>(0x90 | n); }
inline uint8_t IBT(int n) { return static_cast<uint8_t>(0xA0 | n); }
inline uint8_t FROM(int n) { return static_cast<uint8_t>(0xB0 | n); }
inline uint8_t OR(int n) { return static_cast<uint8_t>(0xC0 | n); }
inline uint8_t INC(int n) { return static_cast<uint8_t>(0xD0 | n); }
inline uint8_t DEC(int n) { return static_cast<uint8_t>(0xE0 | n); }
inline uint8_t IWT(int n) { return static_cast<uint8_t>(0xF0 | n); }

// Bytes with labels; branches are resolved against the byte after their
// operand, as the chip counts them.
struct Asm {
  std::vector<uint8_t> code;
  std::map<std::string, size_t> labels;
  std::vector<std::pair<size_t, std::string>> fixups;

  Asm &b(std::initializer_list<uint8_t> bytes) {
    code.insert(code.end(), bytes);
    return *this;
  }
  Asm &iwt(int n, uint16_t v) { return b({IWT(n), static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}); }
  Asm &label(const std::string &name) {
    labels[name] = code.size();
    return *this;
  }
  Asm &br(uint8_t op, const std::string &target) {
    code.push_back(op);
    fixups.push_back({code.size(), target});
    code.push_back(0);
    return *this;
  }
  size_t at(const std::string &name) const { return labels.at(name); }
  std::vector<uint8_t> done() {
    for (auto &f : fixups) code[f.first] = static_cast<uint8_t>(labels.at(f.second) - (f.first + 1));
    fixups.clear();
    return code;
  }
};

class Chip {
 public:
  explicit Chip(uint32_t romSize = 0x20000, uint32_t ramSize = 0x20000) : rom(romSize), ram(ramSize) {
    sfx = superfx_create(rom.empty() ? nullptr : rom.data(), romSize, ram.empty() ? nullptr : ram.data(),
                         static_cast<int32_t>(ramSize));
  }
  ~Chip() { superfx_destroy(sfx); }
  Chip(const Chip &) = delete;
  Chip &operator=(const Chip &) = delete;

  void Load(uint32_t romOffset, const std::vector<uint8_t> &bytes) {
    for (size_t i = 0; i < bytes.size(); i++) rom[romOffset + i] = bytes[i];
  }
  void Io(uint16_t address, uint8_t v) { superfx_cpu_write_io(sfx, address, v); }
  uint8_t IoRead(uint16_t address) { return superfx_cpu_read_io(sfx, address); }
  void Start(uint16_t pc) {
    Io(0x301E, static_cast<uint8_t>(pc));
    Io(0x301F, static_cast<uint8_t>(pc >> 8));
  }
  void SyncBy(uint64_t clocks) {
    now += clocks;
    superfx_sync(sfx, now);
  }
  bool Running() const { return sfx->regs.sfr & kSfrG; }
  // Loads code at a bank-0 address ($8000 and up), starts it and runs it.
  bool Run(const std::vector<uint8_t> &code, uint16_t pc = 0x8000) {
    Load(pc & 0x7FFF, code);
    Start(pc);
    return RunToStop();
  }
  // Syncs in slices until STOP (or the clock limit).
  bool RunToStop(uint64_t limit = 20000000) {
    for (uint64_t t = 0; Running() && t < limit; t += 4096) SyncBy(4096);
    return !Running();
  }
  // One step: tops the budget up to exactly 6, so the sync runs one step;
  // returns the clocks it used.
  int64_t Step() {
    int64_t need = 6 - sfx->regs.budget;
    SyncBy(static_cast<uint64_t>(need > 0 ? need : 0));
    return 6 - sfx->regs.budget;
  }
  // Steps until STOP; the clocks of all running steps.
  int64_t ClocksToStop(int maxSteps = 100000) {
    int64_t total = 0;
    for (int i = 0; i < maxSteps && Running(); i++) total += Step();
    return total;
  }
  uint16_t R(int n) const { return sfx->regs.r[n].value; }
  void SetR(int n, uint16_t v) { superfx_set_reg(sfx, n, v); }
  uint16_t Sfr() const { return sfx->regs.sfr; }

  std::vector<uint8_t> rom, ram;
  SuperFx *sfx = nullptr;
  uint64_t now = 0;
};

}  // namespace sfxtest
