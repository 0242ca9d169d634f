// Joypad unit.  Sections: pad state and the Rtl entries; which pads a port
// presents; strobe and serial reads; the auto read and its registers; the
// save stream; RtlReset.
#include "machine/joypad.h"

#include <cstring>

#include "machine/audio_lock.h"
#include "machine/audio_sync.h"
#include "cpu/cpu_bus.h"
#include "machine/cart.h"
#include "machine/rtl.h"
#include "machine/saveload.h"
#include "machine/snes.h"

JoypadState g_jp;
static_assert(sizeof(JoypadState) == kJoypadStateBytes, "snapshot layout of the joypad state");

// ---------------------------------------------------------------------------
// Pad state
// ---------------------------------------------------------------------------

static inline bool any_multitap() { return g_jp.multitap[0] || g_jp.multitap[1]; }

int joypad_player_count() {
  int taps = (g_jp.multitap[0] ? 1 : 0) + (g_jp.multitap[1] ? 1 : 0);
  return taps == 2 ? 8 : taps == 1 ? 5 : 2;
}

static void connect_seats() {
  int n = joypad_player_count();
  for (int i = 0; i < n; i++) g_jp.connected[i] = 1;
}

void joypad_set_pad(int pad, uint16_t word) {
  if (pad < 0 || pad > 7) return;
  // A pad cannot report opposite directions at once: both are released.
  if ((word & 0x30) == 0x30) word &= static_cast<uint16_t>(~0x30);
  if ((word & 0xC0) == 0xC0) word &= static_cast<uint16_t>(~0xC0);
  word &= 0xFFF;
  g_jp.pads[pad] = word;
  if (g_snes && pad == 0) g_snes->pad1State = word;
  if (g_snes && pad == 1) g_snes->pad2State = word;
}

uint16_t joypad_get_pad(int pad) { return pad >= 0 && pad <= 7 ? g_jp.pads[pad] : 0; }

void joypad_set_connected(int pad, bool connected) {
  if (pad >= 0 && pad <= 7) g_jp.connected[pad] = connected ? 1 : 0;
}

bool joypad_get_connected(int pad) { return pad >= 0 && pad <= 7 && g_jp.connected[pad]; }

void joypad_set_multitap(int port, bool on) {
  if (port < 0 || port > 1) return;
  uint8_t v = on ? 1 : 0;
  if (g_jp.multitap[port] == v) return;
  g_jp.multitap[port] = v;
  connect_seats();  // seats beyond the new count keep their flags
}

bool joypad_get_multitap(int port) { return port >= 0 && port <= 1 && g_jp.multitap[port]; }

void joypad_reset_state() {
  uint8_t taps[2] = {g_jp.multitap[0], g_jp.multitap[1]};
  g_jp = JoypadState{};
  g_jp.multitap[0] = taps[0];
  g_jp.multitap[1] = taps[1];
  connect_seats();
}

void RtlSetPadState(int pad, uint16_t word) { joypad_set_pad(pad, word); }
uint16_t RtlGetPadState(int pad) { return joypad_get_pad(pad); }
void RtlSetPadConnected(int pad, bool connected) { joypad_set_connected(pad, connected); }
bool RtlGetPadConnected(int pad) { return joypad_get_connected(pad); }
void RtlSetMultitap(int port, bool on) { joypad_set_multitap(port, on); }
bool RtlGetMultitap(int port) { return joypad_get_multitap(port); }
int RtlPlayerCount() { return joypad_player_count(); }

// ---------------------------------------------------------------------------
// Which pads a port presents (pad indices 0-7)
// ---------------------------------------------------------------------------

// The pair a multitap port presents on data lines 1 and 2 by its I/O bit.
static void multitap_pair(int port, int *line1, int *line2) {
  bool high = g_jp.iobit[port] != 0;
  int first;
  if (port == 0) first = high ? 0 : 2;                  // pads 1+2 or 3+4
  else if (g_jp.multitap[0]) first = high ? 4 : 6;      // pads 5+6 or 7+8
  else first = high ? 1 : 3;                            // pads 2+3 or 4+5
  *line1 = first;
  *line2 = first + 1;
}

// The pad a standard port presents on data line 1.
static int standard_pad(int port) { return port == 0 ? 0 : (g_jp.multitap[0] ? 4 : 1); }

// ---------------------------------------------------------------------------
// Strobe and serial reads
// ---------------------------------------------------------------------------

// Without a multitap the pads follow the machine's words, which the host
// may have set directly.
static void refresh_from_machine(Snes *s) {
  if (any_multitap()) return;
  g_jp.pads[0] = s->pad1State;
  g_jp.pads[1] = s->pad2State;
}

static void latch_all(Snes *s) {
  refresh_from_machine(s);
  std::memcpy(g_jp.latched, g_jp.pads, sizeof g_jp.latched);
  std::memset(g_jp.bitIndex, 0, sizeof g_jp.bitIndex);
  s->portLatch1 = g_jp.pads[0];
  s->portLatch2 = g_jp.pads[1];
}

void joypad_write_strobe(Snes *s, uint8_t value) {
  if (!s) return;
  // Latching happens on every write while the strobe is high and on the
  // falling edge.
  if ((value & 1) || s->joypadStrobe) {
    latch_all(s);
    s->portBitIndex[0] = s->portBitIndex[1] = 0;
  }
  s->joypadStrobe = value & 1;
}

void joypad_write_iobit(uint8_t value) {
  g_jp.iobit[0] = (value >> 6) & 1;
  g_jp.iobit[1] = (value >> 7) & 1;
}

uint8_t joypad_read_iobit() { return static_cast<uint8_t>(g_jp.iobit[1] << 7 | g_jp.iobit[0] << 6); }

static inline uint8_t step_index(uint8_t i) { return i == 255 ? 255 : static_cast<uint8_t>(i + 1); }

uint8_t joypad_read_port(Snes *s, int port, uint8_t) {
  if (!s || port < 0 || port > 1) return 1;
  if (g_jp.multitap[port]) {
    if (s->joypadStrobe) return 2;  // the multitap's signature
    int pads[2];
    multitap_pair(port, &pads[0], &pads[1]);
    uint8_t &i = g_jp.bitIndex[2 * port + (g_jp.iobit[port] ? 0 : 1)];
    uint8_t out = 0;
    for (int line = 0; line < 2; line++) {
      int p = pads[line];
      uint8_t bit = i < 16 ? (g_jp.latched[p] >> i) & 1 : i == 16 ? g_jp.connected[p] : 1;
      out |= static_cast<uint8_t>(bit << line);
    }
    i = step_index(i);
    return out;
  }
  int p = standard_pad(port);
  if (s->joypadStrobe) {
    uint16_t live = any_multitap() ? g_jp.pads[p] : (port == 0 ? s->pad1State : s->pad2State);
    return live & 1;
  }
  uint8_t &i = g_jp.bitIndex[2 * port];
  uint8_t out = i < 16 ? (g_jp.latched[p] >> i) & 1 : 1;
  i = step_index(i);
  if (s->portBitIndex[port] < 16) s->portBitIndex[port]++;
  return out;
}

uint8_t joypad_read_serial(Snes *s, int port, uint8_t value) {
  if (!s || port < 0 || port > 1) return 1;
  if (g_jp.multitap[port] && s->joypadStrobe) return 0;
  return joypad_read_port(s, port, value) & 1;
}

// ---------------------------------------------------------------------------
// Auto read
// ---------------------------------------------------------------------------

uint16_t joypad_auto_read_word(uint16_t w) {
  uint16_t r = 0;
  for (int i = 0; i < 16; i++)
    if (w & (1u << i)) r |= static_cast<uint16_t>(1u << (15 - i));
  return r;
}

uint8_t joypad_auto_read_reg(uint16_t word, bool high) {
  uint16_t r = joypad_auto_read_word(word);
  return static_cast<uint8_t>(high ? r >> 8 : r);
}

void joypad_auto_read(Snes *s) {
  if (!s) return;
  latch_all(s);
  const uint16_t *l = g_jp.latched;
  bool tap1 = g_jp.multitap[0], tap2 = g_jp.multitap[1];
  bool low1 = !g_jp.iobit[0], low2 = !g_jp.iobit[1];

  g_jp.autoRead[0] = joypad_auto_read_word(l[tap1 && low1 ? 2 : 0]);
  if (tap1) {
    g_jp.bitIndex[low1 ? 1 : 0] = 16;
    g_jp.autoRead[2] = joypad_auto_read_word(l[low1 ? 3 : 1]);
  } else {
    g_jp.bitIndex[0] = 16;
    g_jp.autoRead[2] = 0;
  }
  int first2 = tap1 ? (tap2 && low2 ? 6 : 4) : (tap2 && low2 ? 3 : 1);
  g_jp.autoRead[1] = joypad_auto_read_word(l[first2]);
  if (tap2) {
    int second2 = tap1 ? (low2 ? 7 : 5) : (low2 ? 4 : 2);
    g_jp.autoRead[3] = joypad_auto_read_word(l[second2]);
  } else {
    g_jp.autoRead[3] = 0;
  }
  g_jp.bitIndex[2 + (tap2 && low2 ? 1 : 0)] = 16;
  s->portBitIndex[0] = s->portBitIndex[1] = 16;
  g_jp.autoReadValid = 1;
}

uint8_t joypad_auto_read_reg_addr(Snes *s, uint16_t address) {
  if (address < 0x4218 || address > 0x421F) return 0;
  int reg = (address - 0x4218) >> 1;
  bool high = address & 1;
  if (any_multitap()) {
    if (!g_jp.autoReadValid) return 0;
    uint16_t w = g_jp.autoRead[reg];
    return static_cast<uint8_t>(high ? w >> 8 : w);
  }
  // Without a multitap the two ports read live, even before any auto read.
  if (!s || reg > 1) return 0;
  return joypad_auto_read_reg(reg == 0 ? s->pad1State : s->pad2State, high);
}

// ---------------------------------------------------------------------------
// Save stream
// ---------------------------------------------------------------------------

static void put16(uint8_t *b, uint16_t v) {
  b[0] = static_cast<uint8_t>(v);
  b[1] = static_cast<uint8_t>(v >> 8);
}
static uint16_t get16(const uint8_t *b) { return static_cast<uint16_t>(b[0] | b[1] << 8); }

// The flag bytes of the record (connected, multitap, I/O bits, auto read
// valid) are 0 or 1 as the unit keeps them.  A state from outside that
// holds another value would reach the guest as port bits no pad drives (a
// connected flag of $FF makes $4016 read $FF), so the load is refused, as
// the S-DSP's out-of-range positions are.
static bool flags_loadable(const uint8_t *b) {
  for (int i = 0; i < 8; i++)
    if (b[16 + i] > 1) return false;
  for (int i = 0; i < 2; i++)
    if (b[24 + i] > 1 || b[26 + i] > 1) return false;
  return b[56] <= 1;
}

void joypad_saveload(SaveLoadInfo *sli) {
  // A loading memory stream shows the bytes before they are taken: the
  // checking copy of a load moves none, so it refuses here.
  uint8_t ahead[kJoypadStateBytes];
  if (sli->peek && sli->peek(sli, 0, ahead, sizeof ahead) && !flags_loadable(ahead)) {
    RtlStateStreamFail(sli);
    return;
  }
  uint8_t b[kJoypadStateBytes] = {};
  for (int i = 0; i < 8; i++) put16(b + 2 * i, g_jp.pads[i]);
  std::memcpy(b + 16, g_jp.connected, 8);
  std::memcpy(b + 24, g_jp.multitap, 2);
  std::memcpy(b + 26, g_jp.iobit, 2);
  for (int i = 0; i < 8; i++) put16(b + 28 + 2 * i, g_jp.latched[i]);
  std::memcpy(b + 44, g_jp.bitIndex, 4);
  for (int i = 0; i < 4; i++) put16(b + 48 + 2 * i, g_jp.autoRead[i]);
  b[56] = g_jp.autoReadValid;
  b[57] = g_jp.unused;
  sli->copy(sli, b, sizeof b);
  if (!flags_loadable(b)) {  // a stream without peek
    RtlStateStreamFail(sli);
    return;
  }
  for (int i = 0; i < 8; i++) g_jp.pads[i] = get16(b + 2 * i);
  std::memcpy(g_jp.connected, b + 16, 8);
  std::memcpy(g_jp.multitap, b + 24, 2);
  std::memcpy(g_jp.iobit, b + 26, 2);
  for (int i = 0; i < 8; i++) g_jp.latched[i] = get16(b + 28 + 2 * i);
  std::memcpy(g_jp.bitIndex, b + 44, 4);
  for (int i = 0; i < 4; i++) g_jp.autoRead[i] = get16(b + 48 + 2 * i);
  g_jp.autoReadValid = b[56];
  g_jp.unused = b[57];
}

const uint8_t *joypad_state_blob(size_t *size) {
  if (size) *size = kJoypadStateBytes;
  return reinterpret_cast<const uint8_t *>(&g_jp);
}

// ---------------------------------------------------------------------------
// RtlReset
// ---------------------------------------------------------------------------

// The guest CPU as the console's reset leaves it: emulation mode, 8-bit
// registers, interrupts masked, binary mode, direct page and both banks 0,
// the stack in page 1.  Reset code is written for exactly this state; the
// running game's widths or decimal mode would make it decode and compute
// wrongly.  The clocks and the other flags stay as they are.
static void reset_guest_cpu(CpuState *cpu) {
  cpu->flag_e = cpu->flag_m = cpu->flag_x = cpu->flag_i = 1;
  cpu->flag_d = 0;
  cpu->X &= 0xFF;
  cpu->Y &= 0xFF;
  cpu->D = 0;
  cpu->DB = cpu->PB = 0;
  cpu->S = 0x01FF;
  cpu->host_return_valid = 0;
  cpu_mirrors_to_p(cpu);
}

void RtlReset(int flags) {
  rtl_reset_host_pacing();
  rtl_state_generation_advance();
  Snes *s = g_snes;
  if (s) {
    snes_reset(s, true);
    reset_guest_cpu(&g_cpu);
    s->beamClock = g_cpu.master_clock;
    SnesEnterNativeMode();
    ppu_reset(s->ppu);
    if (!(flags & 1) && s->cart && s->cart->sram && s->cart->sramSize > 0)
      std::memset(s->cart->sram, 0, static_cast<size_t>(s->cart->sramSize));
  }
  RtlApuLock();
  rtl_render_reset_recovery();
  RtlResetSpcPlayer();
  RtlApuUnlock();
  if (g_rtl_game_info && g_rtl_game_info->reset_hook_b) g_rtl_game_info->reset_hook_b();
}
