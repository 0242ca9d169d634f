#include "support/rom_runner.h"

#include <gtest/gtest.h>

#include "coproc/sa1.h"
#include "cpu/cpu_bus.h"
#include "cpu/interp816.h"
#include "machine/cart.h"
#include "machine/joypad.h"
#include "machine/rtl.h"
#include "machine/snes.h"
#include "machine/snes_regs.h"

namespace skvtest {

static RomRunner *s_runner;
static RtlGameInfo s_table;

static uint8_t BusRead(void *user, uint32_t adr) {
  static_cast<uint32_t *>(user)[0]++;
  return cpu_read8_paced(&g_cpu, static_cast<uint8_t>(adr >> 16), static_cast<uint16_t>(adr));
}
static void BusWrite(void *user, uint32_t adr, uint8_t v) {
  static_cast<uint32_t *>(user)[0]++;
  cpu_write8_paced(&g_cpu, static_cast<uint8_t>(adr >> 16), static_cast<uint16_t>(adr), v);
}

RomRunner::~RomRunner() {
  if (s_runner == this) s_runner = nullptr;
  // The presenter reads the machine's PPU through g_ppu: a later test of the
  // same program must find none rather than the freed one.
  if (g_snes && g_ppu == g_snes->ppu) g_ppu = nullptr;
  snes_free(g_snes);
  g_snes = nullptr;
  RtlRegisterGame(nullptr);
  interp816_free(cpu_);
  RtlSetMultitap(0, false);
  RtlSetMultitap(1, false);
  g_memsel = 0;
}

bool RomRunner::Boot(const std::vector<uint8_t> &image) {
  EXPECT_EQ(s_runner, nullptr) << "one runner at a time";
  s_runner = this;
  s_table = RtlGameInfo{};
  s_table.title = "romrunner";
  s_table.run_frame = &RomRunner::RunFrameSlot;
  s_table.reset_hook_b = &RomRunner::ResetSlot;
  RtlRegisterGame(&s_table);
  snes_ = SnesInit(image.data(), image.size());
  EXPECT_NE(snes_, nullptr);
  if (!snes_) return false;
  cpu_ = interp816_init(&accesses_, BusRead, BusWrite);
  interp816_reset(cpu_);
  inVblank_ = snes_->vPos >= 225;
  return true;
}

void RomRunner::Step() {
  Snes *s = snes_;
  Interp816 *c = cpu_;
  if ((c->waiting && !c->irqWanted && !c->nmiWanted) || c->stopped) {
    // Nothing happens on the bus: move on to the next line or interrupt point.
    uint64_t d = kLineClocks;
    uint64_t u = s->nmiEnabled ? snes_master_clocks_until_line(s, 225) : 0;
    if (u && u < d) d = u;
    uint32_t i = snes_master_clocks_until_irq(s);
    if (i && i < d) d = i;
    // The beam stops right after an IRQ point: that is when the CPU wakes.
    snes_sync_master_clock(s, g_cpu.master_clock + d);
    if (s->beamClock > g_cpu.master_clock) g_cpu.master_clock = s->beamClock;
  }
  if (!c->stopped) {
    // Cartridge chips are brought up to the start of the instruction.
    g_cpu.insn_start_clock = g_cpu.master_clock;
    accesses_ = 0;
    // Coprocessors are run up to the start of the instruction, as the
    // interpreter bridge does.
    g_cpu.insn_start_clock = g_cpu.master_clock;
    int cycles = interp816_runOpcode(c);
    int internal = cycles - static_cast<int>(accesses_);
    if (internal > 0 && !(c->waiting && accesses_ == 0)) g_cpu.master_clock += 6u * static_cast<uint32_t>(internal);
  }
  steps_++;
  snes_refresh_charge();
  snes_sync_master_clock(s, g_cpu.master_clock);
  bool vb = s->vPos >= 225;
  if (vb && !inVblank_ && s->nmiEnabled) c->nmiWanted = 1;
  inVblank_ = vb;
  c->irqWanted = s->irqFlag || (s->cart && sa1_cpu_irq_pending(s->cart->sa1));
}

void RomRunner::RunToFrameEnd() {
  uint8_t odd = snes_->oddFrame;
  // A frame is at most 357,368 clocks; the bound only guards a broken ROM.
  for (uint32_t n = 0; snes_->oddFrame == odd && n < 2000000; n++) Step();
}

void RomRunner::RunFrameSlot() {
  if (s_runner) s_runner->RunToFrameEnd();
}

void RomRunner::ResetSlot() {
  if (!s_runner) return;
  interp816_reset(s_runner->cpu_);
  s_runner->inVblank_ = s_runner->snes_->vPos >= 225;
}

void RomRunner::Frame(uint32_t input) { RtlRunFrame(input); }

RomResult RomRunner::Result() const { return ReadRomResult(g_ram); }

RomResult RomRunner::Run(uint32_t maxFrames, uint32_t input) {
  for (uint32_t f = 0; f < maxFrames; f++) {
    Frame(input);
    RomResult r = Result();
    if (r.signature && r.status != kRomRunning) return r;
  }
  return Result();
}

}  // namespace skvtest
