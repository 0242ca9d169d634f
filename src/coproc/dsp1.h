// The DSP-1: a uPD77C25 signal processor running its own 2,048-word program
// (the user's firmware image) at 7,600,000 instructions per second of guest
// time, talking to the CPU through a data register and a status register.
//
// The cartridge record creates one per DSP-1 board, loads the firmware,
// brings it up to the CPU's master clock before every cartridge access
// (dsp1_sync), routes the two registers here and saves it with the machine.
// Without firmware the chip never runs and never raises RQM.
//
// The record also carries a high-level mode that answers the command
// protocol from built-in fixed-point formulas (dsp1_hle.cpp).  This build
// fixes the implementation to the instruction level: loading firmware
// clears `hle_active` and nothing sets it.
#pragma once

#include <cstdint>

struct SaveLoadInfo;

// ALU flags of one accumulator, in their saved order.
struct Dsp1Flags {
  uint8_t ov0, ov1, z, c, s0, s1;
};

// The projection state the high-level commands 0x02, 0x06 and 0x0A share
// (38 bytes when saved).
struct Dsp1HleProjection {
  int16_t sin_a, cos_a, sin_z, cos_z;
  int16_t nx, ny, nz;     // the normal
  int16_t gx, gy, gz;     // the point G
  int16_t d2_m, d2_e;     // mantissa and exponent of the second distance
  int16_t d2;             // the second distance
  int16_t cz_m, cz_e;     // mantissa and exponent of the centre's z
  int16_t w;              // cos Z . second distance
  int16_t icz_m, icz_e;   // mantissa and exponent of 1 / cos Z
  uint8_t valid;
};

// The high-level port (104 bytes when saved).
struct Dsp1HleState {
  Dsp1HleProjection projection;
  int16_t params[7];
  int16_t results[4];
  uint8_t phase;           // 0 waiting, 1 collecting parameters, 2 delivering, 3 failed
  uint8_t command;
  uint8_t param_count;     // words
  uint8_t result_count;    // words
  uint8_t param_index;     // bytes
  uint8_t result_index;    // bytes
  uint8_t written;         // a write came while results were delivered
  uint8_t failed_command;
  uint32_t busy;           // DSP cycles until RQM rises
  int16_t setup_params[7]; // parameters of the last projection setup
  uint64_t last_access;    // master clock (the record's `clock`) of the last port access
  uint8_t last_access_valid;
};

// One data-register access of the high-level port, kept for the failure dump.
struct Dsp1HostLogEntry {
  uint64_t master;  // the record's `clock` at the access
  uint8_t value;
  uint8_t write;    // 1 write, 0 read
  uint8_t status;   // DRC * 4 + DRS * 16 + RQM * 128
  uint8_t phase;
  uint8_t command;
  uint8_t input_byte;
  uint8_t output_byte;
};

constexpr int kDsp1HostLogEntries = 32;

struct Dsp1 {
  uint32_t program_rom[2048];  // low 24 bits: the instruction
  uint16_t data_rom[1024];
  uint16_t data_ram[256];
  uint16_t stack[16];
  uint16_t pc;  // 11 bits
  uint16_t rp;  // 10 bits
  uint16_t dp;  // 8 bits; nibbles modified separately
  uint8_t sp;   // 4 bits
  uint16_t si, so;
  int16_t k, l;
  uint16_t m, n;
  uint16_t a, b;
  uint16_t tr, trb;
  uint16_t dr;
  uint8_t p0, p1, ei, sic, soc, drc, dma, drs, usf0, usf1, rqm;
  uint8_t siack, soack;  // serial transfers are not modelled: never set
  Dsp1Flags flags_a, flags_b;
  int32_t firmware_loaded;
  int32_t hle_active;
  int32_t missing_firmware_reports;
  int32_t in_sync;
  uint64_t clock;             // master clock up to which the chip has run
  uint32_t clock_remainder;   // in 1/21,477,272 of a DSP cycle
  int64_t cycle_budget;       // whole DSP cycles owed
  uint64_t instructions_executed;
  uint64_t host_reads, host_writes;
  uint64_t command_counts[256];
  uint64_t trace_stage_start;
  uint8_t trace_command;
  uint16_t trace_stage;
  uint16_t trace_inputs[7];
  uint8_t trace_input_count;
  Dsp1HostLogEntry host_log[kDsp1HostLogEntries];
  uint64_t host_log_count;  // entries ever written; the next goes to count mod 32
  Dsp1HleState hle;
};

// A zero-filled record with the registers reset and no firmware; null when
// memory runs out.
Dsp1 *dsp1_create();
void dsp1_destroy(Dsp1 *dsp);
// Clears the registers, the status and the clock; program, data ROM and data
// RAM stay.  Null is ignored.
void dsp1_reset(Dsp1 *dsp);
// Searches for an 8,192-byte image: $DIDEDIRORO_DSP1_ROM, six names in the
// working directory, then three beside `rom_path` (may be null).  1 when one
// loaded, 0 otherwise (the chip then never runs).
int dsp1_load_firmware(Dsp1 *dsp, const char *rom_path);
// Runs the chip up to `master_clock`; an earlier time moves the clock back
// and runs nothing.  Ignored for null and inside a run.
void dsp1_sync(Dsp1 *dsp, uint64_t master_clock);
// select bit 0: 1 the status register's high byte, 0 the data register.
// Null reads 0.
uint8_t dsp1_read(Dsp1 *dsp, int select);
// Writes the data register (select bit 0 clear); status writes and null are
// ignored.
void dsp1_write(Dsp1 *dsp, int select, uint8_t value);
// Byte access to the data RAM for tools: word (address / 2) mod 256, low byte
// at even addresses.
uint8_t dsp1_read_data_ram(Dsp1 *dsp, uint32_t address);
void dsp1_write_data_ram(Dsp1 *dsp, uint32_t address, uint8_t value);
// "LLE": the implementation this build is fixed to.
const char *dsp1_build_implementation();

// Read-only queries; 0 for null.
int dsp1_firmware_loaded(const Dsp1 *dsp);
int dsp1_hle_active(const Dsp1 *dsp);
int dsp1_hle_failed(const Dsp1 *dsp);
int dsp1_hle_failed_command(const Dsp1 *dsp);
uint64_t dsp1_instructions_executed(const Dsp1 *dsp);
uint64_t dsp1_host_reads(const Dsp1 *dsp);
uint64_t dsp1_host_writes(const Dsp1 *dsp);
uint64_t dsp1_command_count(const Dsp1 *dsp, uint8_t command);

// The chip's save-stream section (716 bytes): data RAM, registers, flags,
// cycle budget, clock remainder and the high-level state.  Program, data ROM
// and statistics are not saved.  Values read back are masked to their
// ranges before use.  Null pointers do nothing.
void dsp1_saveload(Dsp1 *dsp, SaveLoadInfo *sli);
// The chip's clock (8 bytes), carried by the machine's execution state.
void dsp1_saveload_clock(Dsp1 *dsp, SaveLoadInfo *sli);

// ---------------------------------------------------------------------------
// High-level commands (dsp1_hle.cpp)
// ---------------------------------------------------------------------------

// Parameter and result words of a known command; either pointer may be null.
bool dsp1_hle_command_shape(uint8_t command, int *in_words, int *out_words);
// Computes one command.  `result_count` is 0 until success, then the
// command's count.  Fails on a wrong parameter count, too small a result
// capacity, missing arrays, an unknown command, a projection command
// without a valid setup, or an out-of-range value.
bool dsp1_hle_execute_state(Dsp1HleProjection *state, uint8_t command, const int16_t *params, int param_count,
                            int16_t *results, int result_capacity, int *result_count);
// The same without projection state (0x02, 0x06 and 0x0A fail).
bool dsp1_hle_execute(uint8_t command, const int16_t *params, int param_count, int16_t *results,
                      int result_capacity, int *result_count);
// Clears the projection state; null is ignored.
void dsp1_hle_state_reset(Dsp1HleProjection *state);

// The arithmetic helpers of the commands, exposed for tests and tools.
int16_t dsp1_hle_sin(int16_t angle);
int16_t dsp1_hle_cos(int16_t angle);
void dsp1_hle_norm16(int16_t value, int16_t *mantissa, int16_t *exponent);
void dsp1_hle_norm32(int32_t value, int16_t *mantissa, int *shift);
int16_t dsp1_hle_clip(int16_t mantissa, int exponent);
int16_t dsp1_hle_scale(int32_t product, int exponent);
void dsp1_hle_inverse(int16_t mantissa, int16_t exponent, int16_t *out_mantissa, int16_t *out_exponent);
uint64_t dsp1_hle_isqrt(uint64_t n);
// DSP cycles of busy time after the last parameter byte of the command
// `state` holds.
uint32_t dsp1_hle_busy_cycles(const Dsp1HleState *state);

// Port hooks the record uses in high-level mode.
uint8_t dsp1_hle_port_read(Dsp1 *dsp);
void dsp1_hle_port_write(Dsp1 *dsp, uint8_t value);
// Lets `cycles` elapsed DSP cycles run down the busy countdown.
void dsp1_hle_elapse(Dsp1 *dsp, uint64_t cycles);
// Clears the whole high-level state and readies the port (DRC 1, RQM 1).
void dsp1_hle_port_reset(Dsp1 *dsp);
void dsp1_hle_run_command(Dsp1 *dsp);
void dsp1_hle_fail(Dsp1 *dsp, uint8_t command);
// Status byte of the host-port log: DRC * 4 + DRS * 16 + RQM * 128.
uint8_t dsp1_hle_log_status(const Dsp1 *dsp);
// The high-level state in its 104-byte saved form, and back (masked).
void dsp1_hle_state_encode(const Dsp1HleState *state, uint8_t out[104]);
void dsp1_hle_state_decode(Dsp1HleState *state, const uint8_t in[104]);
