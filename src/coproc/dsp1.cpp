// DSP-1 at instruction level.
//
// Sections:
//   record lifecycle and reset
//   firmware search and loading
//   status register
//   instruction set (sources, destinations, ALU, jumps)
//   the run loop and its clock conversion
//   host port (the CPU side) and the timing trace
//   save stream
//   queries
#include "coproc/dsp1.h"
#include "platform/env_path.h"
#include "platform/fs.h"

#include <unistd.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <string>
#include <cerrno>
#include <new>

#include "machine/saveload.h"
#include "util/le_bytes.h"
#include "util/text_util.h"
#include "util/run_stop.h"

namespace {

// The two rates turn a master clock gap into DSP cycles in dsp1_sync. A gap of 1000 master clocks
// is 1000 × 7600000 / 21477272, so 353 cycles with 18522984 left over for the next call.
constexpr uint64_t kDspHz = 7600000;
constexpr uint64_t kMasterHz = 21477272;
constexpr int64_t kGuardSlack = 4096;
constexpr uint32_t kImageBytes = 8192;
constexpr uint32_t kProgramBytes = 2048 * 3;
// Taken apart by execute_jump, this word is a jump on condition 0x0BE to address 0, so a program
// that starts with it stays at 0 for as long as RQM is set.
constexpr uint32_t kLoadMarker = 0x97C000;  // the first word of every known image
// Keeps the path buffer in dsp1_load_firmware large enough: 1003 characters of folder plus the
// longest name, nine characters, plus the terminator come to 1013 of its 1019 bytes.
constexpr size_t kMaxRomPathForSearch = 1003;

// Process-wide: the guard report is printed once per process, the trace
// switch is read once.
bool s_guard_reported;
// Below zero means the environment has not been read yet; trace_enabled then stores 0 or 1.
int s_trace_enabled = -1;

// Only the first character counts, so "10" turns the trace on as well, and a change to the
// environment after the first call has no effect.
bool trace_enabled() {
  if (s_trace_enabled < 0) {
    const char *v = std::getenv("DIDEDIRORO_DSP1_TIMING_TRACE");
    s_trace_enabled = v && v[0] == '1';
  }
  return s_trace_enabled != 0;
}

// ---------------------------------------------------------------------------
// Status register
// ---------------------------------------------------------------------------

uint16_t status_value(const Dsp1 *d) {
  // DRS reads as 0 while DRC is set, because a one-byte transfer has no second half to wait for.
  // With just RQM and DRC set the result is 0x8400; bits 2 to 6 read as 0.
  return uint16_t(d->rqm << 15 | d->usf1 << 14 | d->usf0 << 13 | (d->drs && !d->drc) << 12 | d->dma << 11 |
                  d->drc << 10 | d->soc << 9 | d->sic << 8 | d->ei << 7 | d->p1 << 1 | d->p0);
}

// RQM and DRS are the port's own: a program write keeps what they read as.
void status_store(Dsp1 *d, uint16_t value) {
  // The two masks split the 16 bits between them: 0x6F83 comes from the program, 0x907C from the
  // present state. Writing 0 while RQM is set therefore still leaves 0x8000. Since DRS is taken as
  // it reads, a store made while DRC is set also clears a pending DRS.
  uint16_t v = uint16_t((value & 0x6F83) | (status_value(d) & 0x907C));
  d->p0 = v & 1;
  d->p1 = (v >> 1) & 1;
  d->ei = (v >> 7) & 1;
  d->sic = (v >> 8) & 1;
  d->soc = (v >> 9) & 1;
  d->drc = (v >> 10) & 1;
  d->dma = (v >> 11) & 1;
  d->drs = (v >> 12) & 1;
  d->usf0 = (v >> 13) & 1;
  d->usf1 = (v >> 14) & 1;
  d->rqm = (v >> 15) & 1;
}

// ---------------------------------------------------------------------------
// Instruction set
// ---------------------------------------------------------------------------

uint16_t read_source(Dsp1 *d, unsigned src) {
  switch (src) {
    case 0: return d->trb;
    case 1: return d->a;
    case 2: return d->b;
    case 3: return d->tr;
    case 4: return d->dp;
    case 5: return d->rp;
    case 6: return d->data_rom[d->rp & 0x3FF];
    // Gives the limit to saturate A to after an overflow. Adding 1 to 0x7FFF leaves 0x8000 in A
    // with S1 set, so this source yields 0x7FFF, the positive limit the sum ran past.
    case 7: return d->flags_a.s1 ? 0x7FFF : 0x8000;
    // Reading DR through this source also raises RQM, which tells the host the port is ready for
    // its next transfer. Source 9 reads the same register without that signal.
    case 8: d->rqm = 1; return d->dr;
    case 9: return d->dr;
    case 10: return status_value(d);
    case 11:
    case 12: return d->si;
    case 13: return uint16_t(d->k);
    case 14: return uint16_t(d->l);
    default: return d->data_ram[d->dp & 0xFF];
  }
}

// DP and RP are cut to 8 and 10 bits as they are stored. Destinations 8 and 9 both reach SO, and
// 15 writes the data RAM word DP points at.
void write_destination(Dsp1 *d, unsigned dst, uint16_t v) {
  switch (dst) {
    case 0: break;
    case 1: d->a = v; break;
    case 2: d->b = v; break;
    case 3: d->tr = v; break;
    case 4: d->dp = v & 0xFF; break;
    case 5: d->rp = v & 0x3FF; break;
    // A result placed in DR raises RQM so that the host can see in the status byte that a word is
    // waiting; the host's final read lowers it again.
    case 6: d->dr = v; d->rqm = 1; break;
    case 7: status_store(d, v); break;
    case 8:
    case 9: d->so = v; break;
    case 10: d->k = int16_t(v); break;
    // One instruction fills both multiplier inputs: K from the bus and L from the data ROM.
    // execute_op steps RP only after this, so the ROM word is the one RP addressed when the
    // instruction began.
    case 11: d->k = int16_t(v); d->l = int16_t(d->data_rom[d->rp & 0x3FF]); break;
    // The counterpart takes K from the data RAM with bit 6 of the address forced on: with DP at
    // 0x05 it reads word 0x45.
    case 12: d->l = int16_t(v); d->k = int16_t(d->data_ram[(d->dp | 0x40) & 0xFF]); break;
    case 13: d->l = int16_t(v); break;
    case 14: d->trb = v; break;
    default: d->data_ram[d->dp & 0xFF] = v; break;
  }
}

// Computes in 32 bits so that carries out of bit 15 stay visible, then stores the low 16 bits. The
// references pick the accumulator and its own flags; a caller must not pass code 0, which would
// land in the byte swap.
void run_alu(Dsp1 *d, unsigned code, unsigned pselect, unsigned asl, uint16_t bus) {
  uint16_t &acc = asl ? d->b : d->a;
  Dsp1Flags &f = asl ? d->flags_b : d->flags_a;
  const Dsp1Flags &other = asl ? d->flags_a : d->flags_b;
  uint32_t q = acc;
  uint32_t p;
  switch (pselect) {
    case 0: p = d->data_ram[d->dp & 0xFF]; break;
    case 1: p = bus; break;
    case 2: p = d->m; break;
    default: p = d->n; break;
  }
  // The carry taken in belongs to the other accumulator. This lets a 32-bit sum run with its low
  // half in one and its high half in the other: add the low halves with code 5, then the high
  // halves with code 7.
  uint32_t c = other.c;
  uint32_t r = 0;
  uint8_t carry = 0;
  bool arithmetic = false;
  bool overflow = false;
  switch (code) {
    case 1: r = q | p; break;
    case 2: r = q & p; break;
    case 3: r = q ^ p; break;
    case 4: case 6: case 8: {
      // Codes 8 and 9 are decrement and increment, so the operand chosen by pselect is replaced by
      // 1.
      if (code == 8) p = 1;
      uint32_t borrow = code == 6 ? c : 0;
      r = (q - p - borrow) & 0xFFFF;
      // Carry acts as a borrow here: 0 minus 1 gives 0xFFFF with carry set, while overflow stays
      // clear because the signed result, -1, is right.
      carry = q < p + borrow;
      overflow = ((q ^ p) & (q ^ r) & 0x8000) != 0;
      arithmetic = true;
      break;
    }
    case 5: case 7: case 9: {
      if (code == 9) p = 1;
      uint32_t sum = q + p + (code == 7 ? c : 0);
      r = sum & 0xFFFF;
      carry = sum > 0xFFFF;
      overflow = (~(q ^ p) & (q ^ r) & 0x8000) != 0;
      arithmetic = true;
      break;
    }
    case 10: r = ~q & 0xFFFF; break;
    case 11: r = (q >> 1) | (q & 0x8000); carry = q & 1; break;
    // The bit shifted in is the other accumulator's carry, so a left shift can pass through both.
    // The right shift above repeats the sign bit instead, turning 0x8000 into 0xC000.
    case 12: r = ((q << 1) | c) & 0xFFFF; carry = (q >> 15) & 1; break;
    // The two wider left shifts fill the vacated places with ones: 1 becomes 7 here and 0x1F in
    // the next case.
    case 13: r = ((q << 2) | 3) & 0xFFFF; break;
    case 14: r = ((q << 4) | 15) & 0xFFFF; break;
    default: r = ((q >> 8) | (q << 8)) & 0xFFFF; break;
  }
  acc = uint16_t(r);
  f.z = r == 0;
  f.s0 = (r >> 15) & 1;
  f.c = carry;
  if (arithmetic) {
    f.ov0 = overflow;
    // OV1 tracks whether a run of sums is still out of range, and S1 the sign of the first
    // overflow. After 0x7FFF + 1 both are 1; subtracting 1 again overflows the other way, to
    // 0x7FFF with S0 clear, so S1 and S0 differ and OV1 drops to 0.
    if (!f.ov1) {
      f.ov1 = f.ov0;
      f.s1 = f.s0;
    } else if (overflow) {
      f.ov1 = f.s1 == f.s0;
    }
  } else {
    // S1 has to be settled before OV1 is cleared below, since an overflow still pending keeps the
    // old S1 through this operation.
    if (!f.ov1) f.s1 = f.s0;
    f.ov0 = 0;
    f.ov1 = 0;
  }
}

// Class OP and RT: source to bus, ALU, destination, then DP and RP stepping.
void execute_op(Dsp1 *d, uint32_t w) {
  unsigned pselect = (w >> 20) & 3, alu = (w >> 16) & 15, asl = (w >> 15) & 1;
  unsigned dpl = (w >> 13) & 3, dphm = (w >> 9) & 15, rpdcr = (w >> 8) & 1;
  unsigned src = (w >> 4) & 15, dst = w & 15;
  // The source is read before the ALU runs, so an instruction that moves A and also changes it
  // sends out the old value. The destination is written after the ALU, so a move into the same
  // accumulator replaces the result while its flags remain.
  uint16_t bus = read_source(d, src);
  if (alu) run_alu(d, alu, pselect, asl, bus);
  write_destination(d, dst, bus);
  // An instruction that loads DP does not also step it. Otherwise the low four bits move without
  // carrying into the high four, which are then toggled by dphm: 0x3F with an increment and dphm 2
  // becomes 0x30, then 0x10.
  if (dst != 4) {
    unsigned lo = d->dp & 15;
    if (dpl == 1) lo = (lo + 1) & 15;
    else if (dpl == 2) lo = (lo - 1) & 15;
    else if (dpl == 3) lo = 0;
    d->dp = uint16_t(((d->dp & 0xF0) | lo) ^ (dphm << 4));
  }
  // RP can only count down, wrapping from 0 to 0x3FF, and keeps a value that was just loaded into
  // it.
  if (dst != 5 && rpdcr) d->rp = (d->rp - 1) & 0x3FF;
}

// A code that is not listed counts as a jump not taken, so the program goes on with the next word.
// The DP tests look at its low four bits alone, the part that execute_op steps as a counter.
bool jump_condition(const Dsp1 *d, unsigned cond) {
  const Dsp1Flags &fa = d->flags_a, &fb = d->flags_b;
  switch (cond) {
    case 0x080: return !fa.c;
    case 0x082: return fa.c;
    case 0x084: return !fb.c;
    case 0x086: return fb.c;
    case 0x088: return !fa.z;
    case 0x08A: return fa.z;
    case 0x08C: return !fb.z;
    case 0x08E: return fb.z;
    case 0x090: return !fa.ov0;
    case 0x092: return fa.ov0;
    case 0x094: return !fb.ov0;
    case 0x096: return fb.ov0;
    case 0x098: return !fa.ov1;
    case 0x09A: return fa.ov1;
    case 0x09C: return !fb.ov1;
    case 0x09E: return fb.ov1;
    case 0x0A0: return !fa.s0;
    case 0x0A2: return fa.s0;
    case 0x0A4: return !fb.s0;
    case 0x0A6: return fb.s0;
    case 0x0A8: return !fa.s1;
    case 0x0AA: return fa.s1;
    case 0x0AC: return !fb.s1;
    case 0x0AE: return fb.s1;
    case 0x0B0: return (d->dp & 15) == 0;
    case 0x0B1: return (d->dp & 15) != 0;
    case 0x0B2: return (d->dp & 15) == 15;
    case 0x0B3: return (d->dp & 15) != 15;
    case 0x0B4: return !d->siack;
    case 0x0B6: return d->siack;
    case 0x0B8: return !d->soack;
    case 0x0BA: return d->soack;
    case 0x0BC: return !d->rqm;
    case 0x0BE: return d->rqm;
    case 0x100: case 0x101: return true;
    default: return false;
  }
}

void execute_jump(Dsp1 *d, uint32_t w) {
  unsigned cond = (w >> 13) & 0x1FF;
  uint16_t target = (w >> 2) & 0x7FF;
  // Condition 0 takes its address from SO rather than from the instruction, which allows computed
  // jumps.
  if (cond == 0) {
    d->pc = d->so & 0x7FF;
  } else if (cond == 0x140 || cond == 0x141) {
    // dsp1_sync has already advanced PC, so the value pushed is the return address. The stack is a
    // ring of 16 entries: a seventeenth nested call overwrites the oldest one.
    d->stack[d->sp & 15] = d->pc;
    d->sp = (d->sp + 1) & 15;
    d->pc = target;
  } else if (jump_condition(d, cond)) {
    d->pc = target;
  }
}

// The top two bits of the 24-bit word choose the class. Class 1 does a full operation and then
// returns, popping the address last; class 3 loads the 16-bit constant in bits 21 to 6 into a
// destination.
void execute(Dsp1 *d, uint32_t w) {
  switch ((w >> 22) & 3) {
    case 0: execute_op(d, w); break;
    case 1:
      execute_op(d, w);
      d->sp = (d->sp - 1) & 15;
      d->pc = d->stack[d->sp] & 0x7FF;
      break;
    case 2: execute_jump(d, w); break;
    default: write_destination(d, w & 15, uint16_t((w >> 6) & 0xFFFF)); break;
  }
}

// M holds bits 30-15 of K x L, N bits 14-0 followed by a 0 bit.
void update_multiplier(Dsp1 *d) {
  // Even -32768 × -32768 is 0x40000000 and fits in 32 bits. The split suits 15-bit fractions:
  // 0x4000 × 0x4000, a half times a half, gives M = 0x2000, a quarter, with N = 0; 3 × 5 gives M =
  // 0 and N = 30.
  uint32_t product = uint32_t(int32_t(d->k) * int32_t(d->l));
  d->m = uint16_t(product >> 15);
  d->n = uint16_t(product << 1);
}

// ---------------------------------------------------------------------------
// Timing trace
// ---------------------------------------------------------------------------

void trace_count_transfer(Dsp1 *d) {
  // Called once a transfer is complete, either a whole word or one byte in DRC mode. It restarts
  // the measurement that trace_rqm_rise reports when the chip is ready again.
  if (!trace_enabled()) return;
  d->trace_stage++;
  d->trace_stage_start = d->instructions_executed;
}

void trace_rqm_rise(Dsp1 *d) {
  if (!trace_enabled()) return;
  unsigned long long cycles = d->instructions_executed - d->trace_stage_start;
  std::fprintf(stderr, "[dsp1-timing] command=%02x stage=%u dsp_cycles=%llu\n", d->trace_command, d->trace_stage,
               cycles);
  int in_words = 0;
  // The command byte itself is stage 1 and each input word adds one, so a command with three
  // inputs has received the last of them at stage 4. The rise of RQM at that stage ends the
  // computation.
  if (dsp1_hle_command_shape(d->trace_command, &in_words, nullptr) && d->trace_stage == in_words + 1) {
    std::fprintf(stderr, "[dsp1-compute] command=%02x input=", d->trace_command);
    for (int i = 0; i < d->trace_input_count && i < 7; i++) std::fprintf(stderr, "%s%04x", i ? "," : "", d->trace_inputs[i]);
    std::fprintf(stderr, " dsp_cycles=%llu\n", cycles);
  }
}

// ---------------------------------------------------------------------------
// Firmware loading
// ---------------------------------------------------------------------------

// 1 when the file at `path` is an image and is now the program.
int load_one(Dsp1 *d, const char *path) {
  // A file of another size is no firmware image: one larger is refused by
  // its size before a byte is read, with its real size.
  std::vector<uint8_t> bytes;
  std::string why;
  // A file that does not exist is passed over in silence, because the search tries many names and
  // most are expected to be absent. Other failures are reported, and the search still goes on.
  if (!platform_fs_read_bytes(path, kImageBytes, "a DSP-1 firmware image", &bytes, &why)) {
    struct stat st;
    if (errno == EFBIG && stat(path, &st) == 0)
      std::fprintf(stderr, "[dsp1] %s is %llu bytes, expected 8192 - ignoring\n", path,
                   static_cast<unsigned long long>(st.st_size));
    else if (errno != ENOENT)
      std::fprintf(stderr, "[dsp1] %s: %s - ignoring\n", path, why.c_str());
    return 0;
  }
  if (bytes.size() != kImageBytes) {
    std::fprintf(stderr, "[dsp1] %s is %zu bytes, expected 8192 - ignoring\n", path, bytes.size());
    return 0;
  }
  const uint8_t *image = bytes.data();
  uint32_t le = image[0] | image[1] << 8 | uint32_t(image[2]) << 16;
  uint32_t be = uint32_t(image[0]) << 16 | image[1] << 8 | image[2];
  bool little;
  // The first word decides the byte order. Bytes 00 C0 97 read as 0x97C000 with the low byte
  // first, 97 C0 00 with the high byte first. Without the marker, the order that makes the first
  // word a load instruction is taken, and little-endian if neither does.
  if (le == kLoadMarker) little = true;
  else if (be == kLoadMarker) little = false;
  else if ((le >> 22) == 3) little = true;   // a load instruction first
  else if ((be >> 22) == 3) little = false;
  else little = true;
  // The image holds 2048 program words of three bytes and then 1024 data words of two, 6144 + 2048
  // = 8192 bytes, all in the one byte order found above.
  for (uint32_t i = 0; i < 2048; i++) {
    const uint8_t *p = image + 3 * i;
    d->program_rom[i] = little ? (p[0] | p[1] << 8 | uint32_t(p[2]) << 16) : (uint32_t(p[0]) << 16 | p[1] << 8 | p[2]);
  }
  for (uint32_t i = 0; i < 1024; i++) {
    const uint8_t *p = image + kProgramBytes + 2 * i;
    d->data_rom[i] = little ? uint16_t(p[0] | p[1] << 8) : uint16_t(p[0] << 8 | p[1]);
  }
  d->firmware_loaded = 1;
  // Starts the new program from address 0 with cleared registers. The reset leaves both ROMs and
  // the loaded flag alone, so it can follow the copy.
  dsp1_reset(d);
  std::fprintf(stderr, "[dsp1] loaded %s (%s firmware byte order)\n", path, little ? "little-endian" : "reversed");
  return 1;
}

// Names are tried in this order and the first usable image wins, so a dsp1b.rom is preferred to a
// dsp1.rom in the same folder.
const char *const kWorkingDirNames[] = {"dsp1b.rom",          "dsp1.rom",          "dsp1.bin",
                                        "firmware/dsp1b.rom", "firmware/dsp1.rom", "firmware/dsp1.bin"};
const char *const kRomDirNames[] = {"dsp1b.rom", "dsp1.rom", "dsp1.bin"};

// The folders the search looks in, as a player can act on them: "in
// /work/dir or /work/dir/firmware" (the working folder, which the relative
// names are taken from), with the ROM's own folder when it is searched.
// Whether the ROM's folder is searched, and the length of that folder in
// rom_path (up to and including its last separator; 0 for none).
bool rom_folder_searched(const char *rom_path, size_t *folder) {
  // On this exit folder is left unset, so callers may use it only after a true result.
  if (!rom_path || !rom_path[0] || std::strlen(rom_path) > kMaxRomPathForSearch) return false;
  *folder = 0;
  // Both kinds of separator count. "roms/game.sfc" gives 5, the length of "roms/"; a bare file
  // name gives 0, and the search then stays in the working folder.
  for (size_t i = 0; rom_path[i]; i++)
    if (rom_path[i] == '/' || rom_path[i] == '\\') *folder = i + 1;
  return true;
}

void firmware_places(const char *rom_path, char *out, size_t size) {
  char cwd[1024];
  if (!getcwd(cwd, sizeof cwd)) std::snprintf(cwd, sizeof cwd, ".");
  size_t n = std::strlen(cwd);
  const char *sep = n > 0 && cwd[n - 1] == '/' ? "" : "/";
  int used = std::snprintf(out, size, "in %s or %s%sfirmware", cwd, cwd, sep);
  size_t dir = 0;
  // snprintf returns the length it wanted to write. A value of size or more means the text was
  // cut, and appending at that offset would run past the buffer.
  if (used < 0 || size_t(used) >= size || !rom_folder_searched(rom_path, &dir)) return;
  if (dir)
    std::snprintf(out + used, size - size_t(used), ", or beside the ROM in %.*s", int(dir), rom_path);
  else
    std::snprintf(out + used, size - size_t(used), ", or beside the ROM");
}

// ---------------------------------------------------------------------------
// Save stream
// ---------------------------------------------------------------------------

constexpr size_t kRegisterBlockBytes = 76;

// Fixed offsets and little-endian words keep the stream independent of the layout of Dsp1. The
// stack takes bytes 0 to 31, the eleven words 40 to 61 and the single bits 62 to 74; byte 75 stays
// 0 from the memset. decode_registers must follow the same order.
void encode_registers(const Dsp1 *d, uint8_t *r) {
  std::memset(r, 0, kRegisterBlockBytes);
  for (int i = 0; i < 16; i++) le_put16(r + 2 * i, d->stack[i]);
  le_put16(r + 32, d->pc);
  le_put16(r + 34, d->rp);
  le_put16(r + 36, d->dp);
  r[38] = d->sp;
  const uint16_t words[] = {d->si, d->so, uint16_t(d->k), uint16_t(d->l), d->m, d->n, d->a, d->b, d->tr, d->trb, d->dr};
  for (int i = 0; i < 11; i++) le_put16(r + 40 + 2 * i, words[i]);
  const uint8_t bits[] = {d->p0, d->p1, d->ei, d->sic, d->soc, d->drc, d->dma, d->drs, d->usf0, d->usf1, d->rqm};
  std::memcpy(r + 62, bits, sizeof bits);
  r[73] = d->siack;
  r[74] = d->soack;
}

void decode_registers(Dsp1 *d, const uint8_t *r) {
  for (int i = 0; i < 16; i++) d->stack[i] = le_get16(r + 2 * i);
  // The masks keep values from a stream within the ranges the run loop relies on, since PC, RP, DP
  // and SP are used as indices.
  d->pc = le_get16(r + 32) & 0x7FF;
  d->rp = le_get16(r + 34) & 0x3FF;
  d->dp = le_get16(r + 36) & 0xFF;
  d->sp = r[38] & 15;
  // K and L are signed and cannot go through this table of unsigned pointers. Their empty places
  // keep the later words at the right offsets, and the two are read separately from bytes 44 and
  // 46.
  uint16_t *words[] = {&d->si, &d->so, nullptr, nullptr, &d->m, &d->n, &d->a, &d->b, &d->tr, &d->trb, &d->dr};
  for (int i = 0; i < 11; i++)
    if (words[i]) *words[i] = le_get16(r + 40 + 2 * i);
  d->k = int16_t(le_get16(r + 44));
  d->l = int16_t(le_get16(r + 46));
  uint8_t *bits[] = {&d->p0, &d->p1, &d->ei, &d->sic, &d->soc, &d->drc, &d->dma, &d->drs, &d->usf0, &d->usf1, &d->rqm};
  for (int i = 0; i < 11; i++) *bits[i] = r[62 + i] & 1 ? 1 : 0;
  d->siack = r[73] ? 1 : 0;
  d->soack = r[74] ? 1 : 0;
}

void pass_flags(SaveLoadInfo *sli, Dsp1Flags *f) {
  uint8_t b[6] = {f->ov0, f->ov1, f->z, f->c, f->s0, f->s1};
  sli->copy(sli, b, sizeof b);
  f->ov0 = b[0] ? 1 : 0;
  f->ov1 = b[1] ? 1 : 0;
  f->z = b[2] ? 1 : 0;
  f->c = b[3] ? 1 : 0;
  f->s0 = b[4] ? 1 : 0;
  f->s1 = b[5] ? 1 : 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Record lifecycle
// ---------------------------------------------------------------------------

Dsp1 *dsp1_create() {
  Dsp1 *d = new (std::nothrow) Dsp1;
  if (!d) return nullptr;
  // dsp1_reset clears only the running state, so the ROMs, data RAM, counters and loaded flag get
  // their zeros here.
  std::memset(d, 0, sizeof *d);
  dsp1_reset(d);
  return d;
}

void dsp1_destroy(Dsp1 *dsp) { delete dsp; }

// Data RAM, ROMs, statistics and the loaded flag survive a reset. The clock returns to 0, so the
// first dsp1_sync afterwards counts its gap from there.
void dsp1_reset(Dsp1 *d) {
  if (!d) return;
  std::memset(d->stack, 0, sizeof d->stack);
  d->pc = d->rp = d->dp = 0;
  d->sp = 0;
  d->si = d->so = 0;
  d->k = d->l = 0;
  d->m = d->n = d->a = d->b = d->tr = d->trb = d->dr = 0;
  d->p0 = d->p1 = d->ei = d->sic = d->soc = d->drc = d->dma = d->drs = d->usf0 = d->usf1 = d->rqm = 0;
  d->siack = d->soack = 0;
  d->flags_a = Dsp1Flags{};
  d->flags_b = Dsp1Flags{};
  d->cycle_budget = 0;
  d->clock_remainder = 0;
  d->clock = 0;
  if (d->hle_active) dsp1_hle_port_reset(d);
}

// Searches the environment's path, then the working folder, then the ROM's folder, and stops at
// the first image that loads. Returns 0 when none does; the flag cleared at the start then keeps
// dsp1_sync from running whatever the program ROM still holds.
int dsp1_load_firmware(Dsp1 *d, const char *rom_path) {
  if (!d) return 0;
  d->firmware_loaded = 0;
  d->hle_active = 0;
  std::fprintf(stderr, "[dsp1] implementation=%s (build-fixed)\n", dsp1_build_implementation());
  const char *env = platform_env_path("DIDEDIRORO_DSP1_ROM");
  if (env && env[0] && load_one(d, env)) return 1;
  for (const char *name : kWorkingDirNames)
    if (load_one(d, name)) return 1;
  size_t dir = 0;
  if (rom_folder_searched(rom_path, &dir)) {
    char path[kMaxRomPathForSearch + 16];
    for (const char *name : kRomDirNames) {
      std::snprintf(path, sizeof path, "%.*s%s", int(dir), rom_path, name);
      if (load_one(d, path)) return 1;
    }
  }
  dsp1_reset(d);
  char where[2200];
  firmware_places(rom_path, where, sizeof where);
  std::fprintf(stderr,
               "[dsp1] LLE build requires an 8192-byte DSP-1 firmware image. Set DIDEDIRORO_DSP1_ROM or place "
               "dsp1b.rom, dsp1.rom or dsp1.bin %s. DSP-1 will not execute without firmware.\n",
               where);
  return 0;
}

// ---------------------------------------------------------------------------
// Run loop
// ---------------------------------------------------------------------------

void dsp1_sync(Dsp1 *d, uint64_t master_clock) {
  // A run that is stopping lets the frame end rather than the chip catch up.
  if (!d || d->in_sync || RunStopAsked()) return;
  // A clock that has not moved, or that went backwards, owes no cycles. It is adopted as the new
  // reference so that later gaps are measured from it.
  if (master_clock <= d->clock) {
    d->clock = master_clock;
    return;
  }
  // 128-bit so that no gap between runs, however long, loses cycles.
  unsigned __int128 x = (unsigned __int128)(master_clock - d->clock) * kDspHz + d->clock_remainder;
  uint64_t cycles = uint64_t(x / kMasterHz);
  // Carrying the remainder keeps short gaps from losing time. Two master clocks yield 15200000 and
  // no cycle; one more brings 22800000, which is one cycle with 1322728 left.
  d->clock_remainder = uint32_t(x % kMasterHz);
  d->clock = master_clock;
  if (d->hle_active) {
    dsp1_hle_elapse(d, cycles);
    return;
  }
  d->cycle_budget += int64_t(cycles);
  if (d->cycle_budget <= 0) return;
  // Marks the run so that a nested call returns at once. The loop below leaves by break, never by
  // return, so that the mark is removed at the end.
  d->in_sync = 1;
  // Caps the passes at the cycles owed plus the slack, which ends the loop even if the budget were
  // not to run down.
  int64_t guard = d->cycle_budget + kGuardSlack;
  bool tripped = false;
  for (unsigned batch = 0;; batch++) {
    if (batch == kRunStopBatch) {
      // Asked once per batch rather than at each instruction. Leaving here keeps the rest of the
      // budget, so those cycles are still owed at the next run.
      if (RunStopAsked()) break;
      batch = 0;
    }
    if (guard == 0) {
      tripped = true;
      break;
    }
    guard--;
    if (!d->firmware_loaded) {
      d->missing_firmware_reports++;
      if (d->missing_firmware_reports == 1) {
        char where[2200];
        firmware_places(nullptr, where, sizeof where);
        std::fprintf(stderr,
                     "[dsp1] firmware missing; DSP-1 will not execute. Set DIDEDIRORO_DSP1_ROM or place "
                     "dsp1b.rom, dsp1.rom or dsp1.bin %s.\n",
                     where);
      }
      // Time that cannot be spent is dropped, so it does not pile up. The message above is printed
      // the first time only, while the counter goes on.
      d->cycle_budget = 0;
      break;
    }
    uint32_t w = d->program_rom[d->pc & 0x7FF] & 0xFFFFFF;
    // PC moves on before the word executes, so that a jump can overwrite it and a call can push
    // the address that follows.
    d->pc = (d->pc + 1) & 0x7FF;
    uint8_t rqm_before = d->rqm;
    execute(d, w);
    d->instructions_executed++;
    // The product is formed after the instruction, so one that loads K or L still sees the old M
    // and N, and the new ones are there for the next.
    update_multiplier(d);
    bool rqm_jump = (w >> 22) == 2 && (((w >> 13) & 0x1FF) == 0x0BC || ((w >> 13) & 0x1FF) == 0x0BE);
    if (!rqm_before && d->rqm && !rqm_jump) trace_rqm_rise(d);
    if (--d->cycle_budget <= 0) {
      tripped = guard == 0;
      break;
    }
  }
  if (tripped) {
    if (!s_guard_reported) {
      s_guard_reported = true;
      std::fprintf(stderr, "[dsp1] sync guard tripped; DSP is not converging\n");
    }
    d->cycle_budget = 0;
  }
  d->in_sync = 0;
}

// ---------------------------------------------------------------------------
// Host port
// ---------------------------------------------------------------------------

uint8_t dsp1_read(Dsp1 *d, int select) {
  // An odd select reads the high byte of the status, where RQM is bit 7; an even one reads data.
  // Without DRC a word takes two reads, low byte first: 0x1234 comes out as 0x34 and then 0x12,
  // with DRS marking the half-way point.
  if (!d) return 0;
  d->host_reads++;
  if (select & 1) return uint8_t(status_value(d) >> 8);
  if (d->hle_active) return dsp1_hle_port_read(d);
  if (d->drc) {
    d->rqm = 0;
    return uint8_t(d->dr);
  }
  if (!d->drs) {
    d->drs = 1;
    return uint8_t(d->dr);
  }
  // RQM falls only with the second byte, so the chip does not take the word as fetched while half
  // of it is still waiting.
  d->rqm = 0;
  d->drs = 0;
  trace_count_transfer(d);
  return uint8_t(d->dr >> 8);
}

void dsp1_write(Dsp1 *d, int select, uint8_t value) {
  if (!d || (select & 1)) return;
  d->host_writes++;
  if (d->hle_active) {
    dsp1_hle_port_write(d, value);
    return;
  }
  if (d->drc) {
    // In DRC mode a byte that arrives while the chip is asking is taken as a command, which
    // restarts the trace. Other bytes in this mode still reach DR but are not counted as commands.
    if (d->rqm) {
      d->command_counts[value]++;
      d->trace_command = value;
      d->trace_stage = 0;
      d->trace_input_count = 0;
    }
    d->dr = uint16_t((d->dr & 0xFF00) | value);
    d->rqm = 0;
    trace_count_transfer(d);
    return;
  }
  if (!d->drs) {
    d->dr = uint16_t((d->dr & 0xFF00) | value);
    d->drs = 1;
    return;
  }
  d->dr = uint16_t((d->dr & 0x00FF) | value << 8);
  d->rqm = 0;
  d->drs = 0;
  // The trace keeps the first seven input words; later ones still reach DR but are not recorded.
  if (d->trace_input_count < 7) d->trace_inputs[d->trace_input_count++] = d->dr;
  trace_count_transfer(d);
}

// Addresses count bytes: an even one is the low half of a word, an odd one the high half. They
// wrap after 512 bytes, so 513 reads the high byte of word 0.
uint8_t dsp1_read_data_ram(Dsp1 *d, uint32_t address) {
  if (!d) return 0;
  uint16_t w = d->data_ram[(address / 2) & 0xFF];
  return address & 1 ? uint8_t(w >> 8) : uint8_t(w);
}

void dsp1_write_data_ram(Dsp1 *d, uint32_t address, uint8_t value) {
  if (!d) return;
  uint16_t &w = d->data_ram[(address / 2) & 0xFF];
  w = address & 1 ? uint16_t((w & 0x00FF) | value << 8) : uint16_t((w & 0xFF00) | value);
}

const char *dsp1_build_implementation() { return "LLE"; }

// ---------------------------------------------------------------------------
// Save stream
// ---------------------------------------------------------------------------

void dsp1_saveload(Dsp1 *d, SaveLoadInfo *sli) {
  if (!d || !sli) return;
  // Each block is encoded from the live record and decoded back after the
  // copy: a save leaves the record as it was, a load takes the stream's
  // bytes masked to their ranges (a checking stream writes nothing, so it
  // changes nothing either).
  uint8_t ram[512];
  for (int i = 0; i < 256; i++) le_put16(ram + 2 * i, d->data_ram[i]);
  sli->copy(sli, ram, sizeof ram);
  for (int i = 0; i < 256; i++) d->data_ram[i] = le_get16(ram + 2 * i);

  uint8_t regs[kRegisterBlockBytes];
  encode_registers(d, regs);
  sli->copy(sli, regs, sizeof regs);
  decode_registers(d, regs);

  pass_flags(sli, &d->flags_a);
  pass_flags(sli, &d->flags_b);

  uint8_t budget[8];
  le_put64(budget, uint64_t(d->cycle_budget));
  sli->copy(sli, budget, sizeof budget);
  // Between runs the budget is at most a handful of cycles; a stream value
  // far outside that would stall the next run for hours, so it is held to
  // one second of DSP time either way.
  int64_t owed = int64_t(le_get64(budget));
  const int64_t kBudgetLimit = int64_t(kDspHz);
  // A negative budget is allowed and only delays the chip, since dsp1_sync runs nothing until new
  // cycles bring it above zero.
  d->cycle_budget = owed > kBudgetLimit ? kBudgetLimit : owed < -kBudgetLimit ? -kBudgetLimit : owed;

  uint8_t remainder[4];
  le_put32(remainder, d->clock_remainder);
  sli->copy(sli, remainder, sizeof remainder);
  // A remainder is a fraction of one cycle; anything larger is not one.
  d->clock_remainder = le_get32(remainder) % kMasterHz;

  // This block passes through the stream whether or not hle_active is set, so the stream's length
  // does not depend on it.
  uint8_t hle[104];
  dsp1_hle_state_encode(&d->hle, hle);
  sli->copy(sli, hle, sizeof hle);
  dsp1_hle_state_decode(&d->hle, hle);
}

// The clock is not part of dsp1_saveload, so a caller that needs it restored has to pass it
// through here as well, at the same place in the stream for saving and loading.
void dsp1_saveload_clock(Dsp1 *d, SaveLoadInfo *sli) {
  if (!d || !sli) return;
  uint8_t b[8];
  le_put64(b, d->clock);
  sli->copy(sli, b, sizeof b);
  d->clock = le_get64(b);
}

// ---------------------------------------------------------------------------
// Queries
// ---------------------------------------------------------------------------

int dsp1_firmware_loaded(const Dsp1 *d) { return d ? d->firmware_loaded != 0 : 0; }
int dsp1_hle_active(const Dsp1 *d) { return d ? d->hle_active != 0 : 0; }
// Like the other queries this accepts a null record and answers 0.
int dsp1_hle_failed(const Dsp1 *d) { return d ? d->hle.phase == 3 : 0; }
int dsp1_hle_failed_command(const Dsp1 *d) { return d ? d->hle.failed_command : 0; }
uint64_t dsp1_instructions_executed(const Dsp1 *d) { return d ? d->instructions_executed : 0; }
uint64_t dsp1_host_reads(const Dsp1 *d) { return d ? d->host_reads : 0; }
uint64_t dsp1_host_writes(const Dsp1 *d) { return d ? d->host_writes : 0; }
uint64_t dsp1_command_count(const Dsp1 *d, uint8_t command) { return d ? d->command_counts[command] : 0; }
