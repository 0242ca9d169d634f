// ROM pointers; the register routing, audio-port timing and port log come
// with the I/O routing work (until then every register reads open bus and
// writes are dropped).
#include "runtime/io_regs.h"

#include "runtime/cart.h"
#include "runtime/cpu_state.h"
#include "runtime/snes.h"

uint8_t g_fail;
uint8_t g_didediroro_last_hdmaen;

uint8_t ReadRegOpenBus(uint16_t, uint8_t openBus) { return openBus; }
uint16_t ReadRegWord(uint16_t address) {
  uint8_t lo = ReadRegOpenBus(address, g_cpu.open_bus);
  g_cpu.open_bus = lo;
  uint8_t hi = ReadRegOpenBus(static_cast<uint16_t>(address + 1), lo);
  g_cpu.open_bus = hi;
  return static_cast<uint16_t>(hi << 8 | lo);
}
void WriteReg(uint16_t, uint8_t) {}
void WriteRegWord(uint16_t address, uint16_t value) {
  WriteReg(address, static_cast<uint8_t>(value));
  WriteReg(static_cast<uint16_t>(address + 1), static_cast<uint8_t>(value >> 8));
}
void RtlApuWrite(uint16_t, uint8_t) {}
void rtl_sync_apu_for_access_locked(uint16_t) {}
void rtl_port_log_cpu(uint16_t, char, uint8_t) {}

const uint8_t *RomPtr(uint32_t address) {
  Cart *cart = g_snes ? g_snes->cart : nullptr;
  if (!cart || !cart->rom || cart->romSize == 0) return nullptr;
  uint8_t bank = static_cast<uint8_t>(address >> 16);
  uint16_t off = static_cast<uint16_t>(address);
  const uint8_t *p = nullptr;
  if (cart->type == kCartCx4 && !(bank & 0x40) && off >= 0x6000 && off < 0x8000)
    p = cx4_ram_ptr(cart->cx4, off);
  if (!p) p = cart_getRomPtr(cart, bank, off);
  if (p) return p;
  // Off rails: the caller gets real bytes, and the first such event is kept.
  g_fail = 1;
  return cart->rom;
}
