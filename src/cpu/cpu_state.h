// The guest 65816 register record shared by translated routines, the
// interpreter bridge and the runtime, and the small flag helpers that every
// generated source file inlines.
#pragma once

#include <cstdint>

struct CpuState {
  uint16_t A;  // with flag_m = 1 only the low byte is the accumulator
  uint16_t X;  // high byte 0 while flag_x = 1
  uint16_t Y;
  uint16_t S;  // stack in bank $00
  uint16_t D;
  uint8_t DB;
  uint8_t PB;
  // Return kind of the routine frame being entered: 0 none, 2 JSR, 3 JSL
  // (1 is an old boolean form that gives no frame size).
  uint8_t host_return_valid;
  uint8_t P;  // N V M X D I Z C from bit 7 down
  uint8_t flag_m, flag_x, flag_e, flag_n, flag_v, flag_z, flag_c, flag_i, flag_d;
  uint8_t open_bus;  // last byte on the data bus
  uint8_t *ram;      // 128 KiB WRAM: $7E:0000 at 0, $7F:0000 at $10000
  uint64_t cycles;            // 65816 cycles executed
  uint64_t master_clock;      // never decreases; every charge adds to it
  uint64_t insn_start_clock;  // never ahead of master_clock
};

extern CpuState g_cpu;

// Reset values: all 0 but S = $01FF, P = $34, M, X, E, I set, ram given.
void cpu_state_init(CpuState *cpu, uint8_t *ram);

// Mode index selecting the translated variant: 0 M0X0, 1 M0X1, 2 M1X0, 3 M1X1.
inline int cpu_mode_index(const CpuState *cpu) { return cpu->flag_m * 2 + cpu->flag_x; }

// P changed: refresh the flag bytes (and drop the index high bytes in 8-bit X).
inline void cpu_p_to_mirrors(CpuState *cpu) {
  uint8_t p = cpu->P;
  cpu->flag_n = (p >> 7) & 1;
  cpu->flag_v = (p >> 6) & 1;
  cpu->flag_m = (p >> 5) & 1;
  cpu->flag_x = (p >> 4) & 1;
  cpu->flag_d = (p >> 3) & 1;
  cpu->flag_i = (p >> 2) & 1;
  cpu->flag_z = (p >> 1) & 1;
  cpu->flag_c = p & 1;
  if (cpu->flag_x) {
    cpu->X &= 0xFF;
    cpu->Y &= 0xFF;
  }
}

// Flag bytes changed: rebuild P (flag_e has no bit in P).
inline uint8_t cpu_mirrors_to_p(CpuState *cpu) {
  cpu->P = static_cast<uint8_t>(cpu->flag_n << 7 | cpu->flag_v << 6 | cpu->flag_m << 5 |
                                cpu->flag_x << 4 | cpu->flag_d << 3 | cpu->flag_i << 2 |
                                cpu->flag_z << 1 | cpu->flag_c);
  return cpu->P;
}

// Stores an accumulator result in the current width (8-bit keeps the high byte).
inline void cpu_write_a_m(CpuState *cpu, uint16_t value) {
  if (cpu->flag_m)
    cpu->A = static_cast<uint16_t>((cpu->A & 0xFF00) | (value & 0xFF));
  else
    cpu->A = value;
}
