// A Cx4 over a ROM and cartridge RAM built by the test, with a small
// encoder of the chip's instructions, so a test states its program as a
// list of instructions and reads the chip's registers afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "coproc/cx4.h"

namespace hg {

// Instruction register numbers.
enum : uint8_t { kMulHi = 0x01, kMulLo = 0x02, kMdr = 0x03, kRomdr = 0x08, kRamdr = 0x0C, kMar = 0x13, kDpr = 0x1C,
                 kPcReg = 0x20, kPReg = 0x28, kBusRom = 0x2E, kBusRam = 0x2F };
constexpr uint8_t R(int n) { return static_cast<uint8_t>(0x60 + n); }

// Flag selectors of SKIP.
enum : uint8_t { kSkipV = 0, kSkipC = 1, kSkipZ = 2, kSkipN = 3 };
// Targets of LD / LDI.
enum : uint8_t { kToA = 0, kToMdr = 1, kToMar = 2, kToP = 3 };

constexpr uint16_t op(uint16_t group, uint8_t sel, uint8_t low) {
  return static_cast<uint16_t>(group << 10 | (sel & 3) << 8 | low);
}
constexpr uint16_t Nop() { return 0x0000; }
constexpr uint16_t Jmp(uint8_t pc, bool far = false) { return static_cast<uint16_t>(0x0800 | (far ? 0x200 : 0) | pc); }
constexpr uint16_t Jz(uint8_t pc) { return static_cast<uint16_t>(0x0C00 | pc); }
constexpr uint16_t Wait() { return 0x1C00; }
constexpr uint16_t Skip(uint8_t flag, bool when) { return op(9, flag, when ? 1 : 0); }
constexpr uint16_t Call(uint8_t pc) { return static_cast<uint16_t>(0x2800 | pc); }
constexpr uint16_t Ret() { return 0x3C00; }
constexpr uint16_t IncMar() { return 0x4000; }
constexpr uint16_t CmpRegA(uint8_t reg, uint8_t s = 0) { return op(18, s, reg); }  // reg - A<<s
constexpr uint16_t CmpAImm(uint8_t imm, uint8_t s = 0) { return op(21, s, imm); }  // A<<s - imm
constexpr uint16_t Ext(uint8_t width) { return op(22, width, 0); }                  // 1 byte, 2 word
constexpr uint16_t Ld(uint8_t to, uint8_t reg) { return op(24, to, reg); }
constexpr uint16_t Ldi(uint8_t to, uint8_t imm) { return op(25, to, imm); }
constexpr uint16_t RdRamA(uint8_t n) { return op(26, n, 0); }
constexpr uint16_t RdRam(uint8_t n, uint8_t imm) { return op(27, n, imm); }
constexpr uint16_t RdRomA() { return op(28, 0, 0); }
constexpr uint16_t RdRom(uint16_t index) { return static_cast<uint16_t>(29 << 10 | (index & 0x3FF)); }
constexpr uint16_t PageLo(uint8_t imm) { return op(31, 0, imm); }
constexpr uint16_t PageHi(uint8_t imm) { return op(31, 1, imm); }
constexpr uint16_t Add(uint8_t reg, uint8_t s = 0) { return op(32, s, reg); }
constexpr uint16_t AddI(uint8_t imm, uint8_t s = 0) { return op(33, s, imm); }
constexpr uint16_t SubFrom(uint8_t reg, uint8_t s = 0) { return op(34, s, reg); }  // reg - A<<s
constexpr uint16_t Sub(uint8_t reg, uint8_t s = 0) { return op(36, s, reg); }      // A<<s - reg
constexpr uint16_t SubI(uint8_t imm, uint8_t s = 0) { return op(37, s, imm); }
constexpr uint16_t Mul(uint8_t reg) { return op(38, 0, reg); }
constexpr uint16_t MulI(uint8_t imm) { return op(39, 0, imm); }
constexpr uint16_t Xnor(uint8_t reg, uint8_t s = 0) { return op(40, s, reg); }
constexpr uint16_t AndI(uint8_t imm, uint8_t s = 0) { return op(45, s, imm); }
constexpr uint16_t ShrI(uint8_t k) { return op(49, 0, k); }
constexpr uint16_t AsrI(uint8_t k) { return op(51, 0, k); }
constexpr uint16_t RorI(uint8_t k) { return op(53, 0, k); }
constexpr uint16_t ShlI(uint8_t k) { return op(55, 0, k); }
constexpr uint16_t St(uint8_t reg) { return op(56, 0, reg); }     // reg = A
constexpr uint16_t StMdr(uint8_t reg) { return op(56, 1, reg); }  // reg = MDR
constexpr uint16_t WrRamA(uint8_t n) { return op(58, n, 0); }
constexpr uint16_t WrRam(uint8_t n, uint8_t imm) { return op(59, n, imm); }
constexpr uint16_t Swap(uint8_t r) { return op(60, 0, static_cast<uint8_t>(r & 15)); }
constexpr uint16_t Clear() { return op(62, 0, 0); }
constexpr uint16_t Halt() { return 0xFC00; }

// Chip bus address of a ROM offset (the LoROM view the chip decodes).
constexpr uint32_t BusOfRom(uint32_t offset) { return (offset & ~0x7FFFu) << 1 | 0x8000 | (offset & 0x7FFF); }

}  // namespace hg

namespace cx4test {

// Master clocks that grant at least `cycles` Cx4 cycles from a zero remainder.
inline uint64_t MasterFor(uint64_t cycles) { return (cycles * kCx4MasterHz + kCx4ChipHz - 1) / kCx4ChipHz; }

class Chip {
 public:
  explicit Chip(uint32_t romBytes = 0x20000, uint32_t ramBytes = 0x2000) : rom(romBytes, 0), ram(ramBytes, 0) {
    c = cx4_create(rom.data(), romBytes, ram.empty() ? nullptr : ram.data(), static_cast<int32_t>(ramBytes));
    cx4_synthesize_data_rom(c);
  }
  ~Chip() { cx4_destroy(c); }
  Chip(const Chip &) = delete;
  Chip &operator=(const Chip &) = delete;

  // Instruction words at a ROM offset, little-endian.
  void Put(uint32_t offset, std::initializer_list<uint16_t> words) {
    for (uint16_t w : words) {
      rom[offset++] = static_cast<uint8_t>(w);
      rom[offset++] = static_cast<uint8_t>(w >> 8);
    }
  }
  void Write(uint16_t a, uint8_t v) { cx4_write(c, a, v); }
  uint8_t Read(uint16_t a) { return cx4_read(c, a); }
  void Write24(uint16_t a, uint32_t v) {
    for (int i = 0; i < 3; i++) Write(static_cast<uint16_t>(a + i), static_cast<uint8_t>(v >> (8 * i)));
  }
  void SetR(int n, uint32_t v) { Write24(static_cast<uint16_t>(0x7F80 + 3 * n), v); }
  // Starts the program at bus address `base`, page `page`, at `pc`.
  void Start(uint32_t base, uint16_t page = 0, uint8_t pc = 0) {
    Write24(0x7F49, base);
    Write(0x7F4D, static_cast<uint8_t>(page));
    Write(0x7F4E, static_cast<uint8_t>(page >> 8));
    Write(0x7F4F, pc);
  }
  // Program words at ROM offset 0 (bus $008000), started at PC 0.
  void RunProgram(std::initializer_list<uint16_t> words, uint64_t cycles = 100000) {
    Put(0, words);
    Start(hg::BusOfRom(0));
    Run(cycles);
  }
  void Run(uint64_t cycles) {
    clock += MasterFor(cycles);
    cx4_sync(c, clock);
  }

  std::vector<uint8_t> rom, ram;
  Cx4 *c = nullptr;
  uint64_t clock = 0;
};

}  // namespace cx4test
