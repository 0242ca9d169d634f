// SA-1.  Sections: helpers (offset reduction, BW-RAM protection, bitmap
// view); ROM mapping; the arithmetic unit, bit reader, DMA and character
// conversions; register writes and reads; the main CPU's view; the SA-1's
// view; timer and sync; life cycle, save stream, observer and debug view.
//
// Time: the SA-1 clock counts master clocks; one SA-1 cycle is 2 of them
// and every wait cycle adds one more SA-1 cycle.
#include "coproc/sa1.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "cpu/coverage.h"
#include "cpu/interp816.h"
#include "machine/saveload.h"
#include "util/run_stop.h"

// ---------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------

// ROM and BW-RAM may have any size: a mask for powers of two, otherwise the
// remainder.  Callers test for absence (size 0) first.
static inline uint32_t reduce(uint32_t offset, uint32_t size) {
  // The test is zero only for powers of two. A size of 0x180000 takes the remainder, so offset
  // 0x1A0000 lands on 0x20000.
  return (size & (size - 1)) == 0 ? offset & (size - 1) : offset % size;
}

static inline bool has_rom(const Sa1 *s) { return s->rom && s->romSize; }
static inline bool has_bwram(const Sa1 *s) { return s->bwram && s->bwramSize; }
// Bit 6 clear: banks $00-$3F and $80-$BF, which share one layout.
static inline bool low_bank(uint8_t bank) { return !(bank & 0x40); }
static inline bool in(uint32_t a, uint32_t lo, uint32_t hi) { return a >= lo && a <= hi; }

static inline uint8_t bwram_byte(const Sa1 *s, uint32_t offset, uint8_t openBus) {
  return has_bwram(s) ? s->bwram[reduce(offset, s->bwramSize)] : openBus;
}

// Either write-enable bit opens the protected area to both processors.
static bool bwram_writable(const Sa1 *s, uint32_t offset) {
  if (!has_bwram(s)) return false;
  // The protected area starts at offset 0 and covers 256 bytes at setting 0, doubling with each
  // step. From setting 10 on it reaches 256 KiB and so covers every masked offset; reset selects
  // 15.
  uint32_t limit = 256u << (s->r.bwram_protect & 15);
  // The limit is compared with the offset before it is reduced to the BW-RAM's real size.
  return (offset & 0x3FFFF) >= limit || s->r.cpu_bwram_wen || s->r.sa1_bwram_wen;
}

static void bwram_write(Sa1 *s, uint32_t offset, uint8_t v) {
  if (bwram_writable(s, offset)) s->bwram[reduce(offset, s->bwramSize)] = v;
}

// Pixel p of the bitmap view: 4 pixels of 2 bits or 2 pixels of 4 bits per
// byte, lowest pixel in the lowest bits.
static void bitmap_locate(const Sa1 *s, uint32_t pixel, uint32_t *byte, int *shift, uint8_t *mask) {
  // Pixel 5 is byte 1, shift 2 with 2 bits per pixel, and byte 2, shift 4 with 4 bits.
  if (s->r.bitmap_2bpp) {
    *byte = pixel >> 2;
    *shift = 2 * (pixel & 3);
    *mask = 3;
  } else {
    *byte = pixel >> 1;
    *shift = 4 * (pixel & 1);
    *mask = 15;
  }
}

static uint8_t bwram_read_bitmap(const Sa1 *s, uint32_t pixel) {
  uint32_t byte;
  int shift;
  uint8_t mask;
  bitmap_locate(s, pixel, &byte, &shift, &mask);
  if (!has_bwram(s)) return s->lastData;
  return static_cast<uint8_t>((s->bwram[reduce(byte, s->bwramSize)] >> shift) & mask);
}

static void bwram_write_bitmap(Sa1 *s, uint32_t pixel, uint8_t v) {
  uint32_t byte;
  int shift;
  uint8_t mask;
  bitmap_locate(s, pixel, &byte, &shift, &mask);
  // Protection applies to the byte that holds the pixel, not to the pixel number.
  if (!bwram_writable(s, byte)) return;
  uint8_t &b = s->bwram[reduce(byte, s->bwramSize)];
  // The neighbouring pixels in the byte are kept, and bits of v above the pixel's width are
  // dropped.
  b = static_cast<uint8_t>((b & ~(mask << shift)) | ((v & mask) << shift));
}

static inline uint8_t bit(uint8_t v, int n) { return (v >> n) & 1; }

// ---------------------------------------------------------------------------
// ROM mapping
// ---------------------------------------------------------------------------

// Offset of a ROM address before reduction; false outside the ROM regions.
static bool rom_offset(const Sa1 *s, uint8_t bank, uint16_t address, uint32_t *offset) {
  if (low_bank(bank) && address >= 0x8000) {
    // Banks $00-$1F, $20-$3F, $80-$9F and $A0-$BF give index 0 to 3, one 1 MiB slot each, made of
    // 32 KiB pages.
    int index = ((bank & 0x80) >> 6) | ((bank & 0x20) >> 5);
    uint32_t linear = uint32_t(index) << 20 | uint32_t(bank & 0x1F) << 15 | (address & 0x7FFF);
    // With the mode bit clear the slot shows its own fixed megabyte and the bank number is
    // ignored. Address $21:8000 is linear 0x108000; with the mode set and bank 5 it becomes
    // 0x508000.
    if (!s->r.bank_mode[index]) {
      *offset = linear;
    } else {
      *offset = ((uint32_t(s->r.bank[index] & 7) << 20) & 0x7FFFFF) | (linear & 0xFFFFF);
    }
    return true;
  }
  if (bank >= 0xC0) {
    uint32_t rel = uint32_t(bank - 0xC0);
    // Banks $C0-$FF always follow the bank registers, whatever the mode bit says. Each register
    // covers 16 banks: $D0:1234 with bank[1] = 1 gives 0x101234.
    int index = static_cast<int>(rel >> 4);
    *offset = ((uint32_t(s->r.bank[index] & 7) << 20) & 0x7FFFFF) | ((rel << 16 | address) & 0xFFFFF);
    return true;
  }
  return false;
}

// The main CPU's vector words that $2209 replaces.
static bool replaced_vector(const Sa1 *s, uint8_t bank, uint16_t address, uint16_t *vector) {
  if (bank != 0x00 && bank != 0x80) return false;
  // Dropping bit 0 matches both bytes of the vector word; rom_cpu_read then picks the half.
  if ((address & 0xFFFE) == 0xFFEA && s->r.nmi_vector_swap) {
    *vector = s->r.cpu_nmi_vector;
    return true;
  }
  if ((address & 0xFFFE) == 0xFFEE && s->r.irq_vector_swap) {
    *vector = s->r.cpu_irq_vector;
    return true;
  }
  return false;
}

static uint8_t rom_plain_read(const Sa1 *s, uint8_t bank, uint16_t address, uint8_t openBus) {
  uint32_t off;
  if (!has_rom(s) || !rom_offset(s, bank, address, &off)) return openBus;
  return s->rom[reduce(off, s->romSize)];
}

// Shared by the main CPU, the SA-1 and DMA.
static uint8_t rom_cpu_read(const Sa1 *s, uint8_t bank, uint16_t address, uint8_t openBus) {
  // Without a ROM even the replaced vectors read as open bus.
  if (!has_rom(s)) return openBus;
  uint16_t vector;
  if (replaced_vector(s, bank, address, &vector)) return static_cast<uint8_t>(address & 1 ? vector >> 8 : vector);
  return rom_plain_read(s, bank, address, openBus);
}

// ---------------------------------------------------------------------------
// Arithmetic, bit reader, DMA, character conversion
// ---------------------------------------------------------------------------

static void arith_start(Sa1 *s) {
  // Runs when the high byte of the second operand is written. The accumulating mode wins when both
  // mode bits are set.
  Sa1Regs &r = s->r;
  if (r.mac_mode) {
    int64_t product = int64_t(int32_t(r.ma) * int32_t(r.mb));
    // The product is sign-extended to 64 bits before the addition. From 0, adding -1 leaves
    // 0xFFFFFFFFFF in the 40-bit result with overflow set.
    uint64_t sum = r.result + static_cast<uint64_t>(product);
    // As the unit computes it: an unsigned test, so a negative product that
    // wraps below zero reads as an overflow too.
    r.overflow = sum > 0xFFFFFFFFFFull;
    r.result = sum & 0xFFFFFFFFFFull;
    // Only the second operand is cleared, so a run of products can keep the first one.
    r.mb = 0;
  } else if (r.div_mode) {
    int32_t dividend = r.ma;
    // The dividend is signed, the divisor unsigned.
    int32_t divisor = uint16_t(r.mb);
    if (divisor == 0) {
      r.result = 0;
    } else {
      int32_t rem = dividend % divisor;
      // Makes the remainder non-negative, which rounds the quotient down: -7 / 2 gives remainder 1
      // and quotient -4, stored as 0x0001FFFC with the quotient in the low word.
      if (rem < 0) rem += divisor;
      int32_t quot = (dividend - rem) / divisor;
      r.result = uint64_t(uint32_t(rem) & 0xFFFF) << 16 | (uint32_t(quot) & 0xFFFF);
    }
    r.ma = 0;
    r.mb = 0;
  } else {
    // The cast to unsigned 32 bits keeps a negative product from spreading into the fifth result
    // byte.
    r.result = uint32_t(int32_t(r.ma) * int32_t(r.mb));
    r.mb = 0;
  }
}

// Bit-reader fetch: no wait, no open-bus update, no vector replacement, and
// $6000-$7FFF through the main CPU's block register.
static uint8_t variable_read(const Sa1 *s, uint32_t address) {
  uint8_t bank = static_cast<uint8_t>(address >> 16);
  uint16_t a = static_cast<uint16_t>(address);
  if (bank >= 0xC0 || (low_bank(bank) && a >= 0x8000)) return rom_plain_read(s, bank, a, s->lastData);
  if (low_bank(bank)) {
    if (in(a, 0x6000, 0x7FFF)) return bwram_byte(s, uint32_t(s->r.cpu_bwram_block) << 13 | (a & 0x1FFF), s->lastData);
    // I-RAM appears at $0000 and again at $3000.
    if (a < 0x0800 || in(a, 0x3000, 0x37FF)) return s->iram[a & 0x7FF];
    return 0xFF;
  }
  if (in(bank, 0x40, 0x4F)) return bwram_byte(s, uint32_t(bank & 0xF) << 16 | a, s->lastData);
  return 0xFF;
}

static uint32_t bit_reader_value(const Sa1 *s) {
  // Three bytes are fetched because 16 bits starting at bit 7 reach into the third one.
  uint32_t a = s->r.vb_addr;
  uint32_t v = variable_read(s, a & 0xFFFFFF) | uint32_t(variable_read(s, (a + 1) & 0xFFFFFF)) << 8 |
               uint32_t(variable_read(s, (a + 2) & 0xFFFFFF)) << 16;
  return v >> (s->r.vb_pos & 7);
}

static void bit_reader_advance(Sa1 *s) {
  // From bit 6, a length of 5 makes 11: the address moves on by 1 and the position becomes 3.
  uint32_t total = uint32_t(s->r.vb_pos) + s->r.vb_length;
  s->r.vb_addr = (s->r.vb_addr + (total >> 3)) & 0xFFFFFF;
  s->r.vb_pos = static_cast<uint8_t>(total & 7);
}

// Runs to completion inside the write that starts it.  The per-byte wait
// lengthens the SA-1 instruction that started it; one started by the main
// CPU is charged to nothing (the count is cleared before the next step).
static void dma_normal(Sa1 *s) {
  Sa1Regs &r = s->r;
  // A count of 0 means 65,536 bytes.
  uint32_t count = r.dma_count ? r.dma_count : 65536;
  uint32_t src = r.dma_src_addr & 0xFFFFFF, dst = r.dma_dst_addr & 0xFFFFFF;
  uint32_t wait = (r.dma_src == 0 && r.dma_dest == 0) ? 1 : 2;
  for (uint32_t n = 0; n < count; n++) {
    uint8_t b;
    switch (r.dma_src & 3) {
      case 0:
        // The read goes through the main CPU's ROM view, so replaced vectors are copied as the
        // main CPU would see them.
        b = rom_cpu_read(s, static_cast<uint8_t>(src >> 16), static_cast<uint16_t>(src), s->lastData);
        break;
      case 1:
        b = bwram_byte(s, src, s->lastData);
        break;
      case 2:
        b = s->iram[src & 0x7FF];
        break;
      default:
        b = s->lastData;
        break;
    }
    // BW-RAM writes respect the protected area; I-RAM writes here do not consult the page enable
    // bits.
    if (r.dma_dest)
      bwram_write(s, dst, b);
    else
      s->iram[dst & 0x7FF] = b;
    s->waitCount += wait;
    src = (src + 1) & 0xFFFFFF;
    dst = (dst + 1) & 0xFFFFFF;
  }
  // The addresses are left just past the block and the count at 0. A second start without a new
  // count therefore copies 65,536 bytes from there.
  r.dma_src_addr = src;
  r.dma_dst_addr = dst;
  // Set after every transfer; whether it interrupts the SA-1 is decided in sa1_sync by the enable
  // bit.
  r.dma_flag = 1;
  r.dma_count = 0;
}

// Type 1: converts the whole character at its first byte into I-RAM; the
// main CPU's read then returns the converted byte.
static uint8_t cc1_read(Sa1 *s, uint32_t d, uint8_t openBus) {
  const Sa1Regs &r = s->r;
  // Depth 0, 1 and 2 mean 8, 4 and 2 bits per pixel, which makes a character 64, 32 or 16 bytes.
  uint32_t cb = r.cc_depth > 2 ? 2 : r.cc_depth;
  uint32_t rowBytes = 8u >> cb, bpp = 8u >> cb;
  uint32_t perLine = 1u << (r.cc_size > 5 ? 5 : r.cc_size);
  uint32_t stride = rowBytes * perLine;
  uint32_t charSize = 64u >> cb;
  uint32_t g = d % charSize;
  uint32_t dest = r.dma_dst_addr;
  // Only a read of a character's first byte converts. The other reads return what that conversion
  // left in I-RAM, so a character has to be read starting at its first byte.
  if (g == 0) {
    uint32_t src = r.dma_src_addr & 0xFFFFFF;
    // Without BW-RAM the difference is taken in the 24-bit address space
    // (a BW-RAM size of 0 would divide by zero).
    uint32_t diff;
    if (has_bwram(s)) {
      // The main CPU's offset may have wrapped around BW-RAM, so the distance is taken modulo its
      // size and made non-negative.
      int64_t m = (int64_t(d) - int64_t(src)) % int64_t(s->bwramSize);
      diff = static_cast<uint32_t>(m < 0 ? m + s->bwramSize : m);
    } else {
      diff = (d - src) & 0xFFFFFF;
    }
    uint32_t c = diff / charSize;
    // The source is a bitmap, so characters lie side by side. With 4 bits per pixel and 4
    // characters per line the stride is 16: character 5 starts 1 * 4 + 1 * 16 * 8 = 132 bytes
    // after the source address.
    uint32_t h = src + (c % perLine) * rowBytes + (c / perLine) * stride * 8;
    for (uint32_t row = 0; row < 8; row++) {
      uint8_t bytes[8];
      for (uint32_t j = 0; j < rowBytes; j++) bytes[j] = bwram_byte(s, h + j, openBus);
      uint8_t planes[8] = {};
      for (uint32_t px = 0; px < 8; px++) {
        uint32_t bitPos = px * bpp;
        // The leftmost pixel sits in the lowest bits of the source byte but goes to bit 7 of each
        // plane byte. A pixel never crosses a byte, as its width is 2, 4 or 8 bits.
        uint32_t value = (bytes[bitPos >> 3] >> (bitPos & 7)) & ((1u << bpp) - 1);
        for (uint32_t k = 0; k < bpp; k++)
          if ((value >> k) & 1) planes[k] |= static_cast<uint8_t>(0x80 >> px);
      }
      // Planes are stored in pairs: 0 and 1 alternate in the first 16 bytes, 2 and 3 in the next
      // 16, and so on.
      for (uint32_t k = 0; k < bpp; k++)
        s->iram[(dest + (k >> 1) * 16 + (k & 1) + 2 * row) & 0x7FF] = planes[k];
      h += stride;
    }
  }
  // The I-RAM address wraps at 2 KiB, as it did when the planes were stored.
  return s->iram[(dest + g) & 0x7FF];
}

// Type 2: one row of 8 pixel bytes from the register file into planar
// I-RAM on each write of $2247 or $224F.
static void cc2_row(Sa1 *s) {
  const Sa1Regs &r = s->r;
  uint32_t cb = r.cc_depth > 2 ? 2 : r.cc_depth;
  // Rows 0 to 7 build one character, 8 to 15 the one after it. Even rows take the first 8 register
  // bytes, odd rows the second 8.
  uint32_t t = s->cc2Row & 15;
  const uint8_t *pix = r.brf + ((t & 1) ? 8 : 0);
  uint32_t count = 2u << (2 - cb);
  // The destination is rounded down to the size of two characters: 128, 64 or 32 bytes.
  uint32_t base = (r.dma_dst_addr & 0x7FF) & ~((128u >> cb) - 1);
  for (uint32_t i = 0; i < count; i++) {
    uint8_t plane = 0;
    for (int j = 0; j < 8; j++) plane |= static_cast<uint8_t>(((pix[j] >> i) & 1) << (7 - j));
    // (t & 8) * count is one character's size, 64 bytes with 8 planes. The term with i places the
    // plane pairs 16 bytes apart.
    s->iram[(base + (t & 7) * 2 + (t & 8) * count + ((i * 8) & 0x30) + (i & 1)) & 0x7FF] = plane;
  }
  // After 16 rows the same two characters are overwritten, so the program has to move each one out
  // in time.
  s->cc2Row = static_cast<uint8_t>((t + 1) & 15);
}

// ---------------------------------------------------------------------------
// Registers
// ---------------------------------------------------------------------------

static inline void set_lo(uint16_t &w, uint8_t v) { w = static_cast<uint16_t>((w & 0xFF00) | v); }
static inline void set_hi(uint16_t &w, uint8_t v) { w = static_cast<uint16_t>((w & 0x00FF) | v << 8); }
// n is the byte's place, 0 for the lowest; the other three bytes keep their value.
static inline void set_byte(uint32_t &w, int n, uint8_t v) {
  w = (w & ~(0xFFu << (8 * n))) | uint32_t(v) << (8 * n);
}

// A new NMI request reaches the 65816 once: the line is an edge, so the
// handler is entered once per request rather than again after every
// instruction while the flag stays set.
static void raise_nmi_if_enabled(Sa1 *s) {
  // Called for a new request and when the enable bit goes from 0 to 1, so a request made while
  // disabled is delivered later.
  if (s->r.nmi_enable && s->r.nmi_flag) s->cpu->nmiWanted = 1;
}

// $2231-$2237, written by both CPUs.
static void io_write_shared(Sa1 *s, uint16_t a, uint8_t v) {
  Sa1Regs &r = s->r;
  switch (a) {
    case 0x2231: {
      uint8_t depth = v & 3;
      uint8_t size = (v >> 2) & 7;
      r.cc_depth = depth == 3 ? 2 : depth;
      r.cc_size = size > 5 ? 5 : size;
      r.cc_end = bit(v, 7);
      // Ending the conversion turns the main CPU's BW-RAM reads back into plain reads.
      if (r.cc_end) s->cc1Active = 0;
      break;
    }
    case 0x2232:
    case 0x2233:
    case 0x2234:
      set_byte(r.dma_src_addr, a - 0x2232, v);
      break;
    case 0x2235:
      set_byte(r.dma_dst_addr, 0, v);
      break;
    case 0x2236:
      set_byte(r.dma_dst_addr, 1, v);
      if (r.dma_enable) {
        // Nothing is converted yet: cc1Active makes sa1_cpu_read convert on demand, so the flag
        // that tells the main CPU to begin can be raised at once.
        if (r.dma_cc && r.dma_cc_type1) {
          s->cc1Active = 1;
          // An I-RAM destination is complete with its second address byte and starts here; a
          // BW-RAM destination needs the third and starts at $2237.
          r.cpu_cc_irq_flag = 1;
        } else if (!r.dma_cc && r.dma_dest == 0) {
          dma_normal(s);
        }
      }
      break;
    case 0x2237:
      set_byte(r.dma_dst_addr, 2, v);
      if (r.dma_enable && !r.dma_cc && r.dma_dest == 1) dma_normal(s);
      break;
  }
}

static void reg_write_cpu(Sa1 *s, uint16_t a, uint8_t v) {
  Sa1Regs &r = s->r;
  switch (a) {
    case 0x2200:
      // Only the change from held to released restarts the processor; a later write with the bit
      // still clear leaves it running.
      if (r.cpu_reset && !bit(v, 5)) {
        Interp816 *c = s->cpu;
        interp816_reset(c);
        // The start address comes from $2203/$2204, not from the ROM's vector, and must be written
        // after the interpreter's own reset.
        c->pc = r.reset_vector;
        c->k = 0;
        c->db = 0;
        c->waiting = 0;
        c->stopped = 0;
        r.sa1_iram_wen = 0;
      }
      r.cpu_irq_req = bit(v, 7);
      r.cpu_wait = bit(v, 6);
      r.cpu_reset = bit(v, 5);
      r.cpu_nmi_req = bit(v, 4);
      r.msg_to_sa1 = v & 15;
      // Writing 0 does not withdraw the request; the SA-1 clears the flag through $220B.
      if (bit(v, 7)) r.sa1_irq_flag = 1;
      if (bit(v, 4)) {
        r.nmi_flag = 1;
        raise_nmi_if_enabled(s);
      }
      break;
    case 0x2201:
      r.cpu_irq_enable = bit(v, 7);
      r.cpu_cc_irq_enable = bit(v, 5);
      break;
    case 0x2202:
      // Writing 1 to a bit acknowledges that flag, writing 0 leaves it.
      if (bit(v, 7)) r.cpu_irq_flag = 0;
      if (bit(v, 5)) r.cpu_cc_irq_flag = 0;
      break;
    case 0x2203: set_lo(r.reset_vector, v); break;
    case 0x2204: set_hi(r.reset_vector, v); break;
    case 0x2205: set_lo(r.nmi_vector, v); break;
    case 0x2206: set_hi(r.nmi_vector, v); break;
    case 0x2207: set_lo(r.irq_vector, v); break;
    case 0x2208: set_hi(r.irq_vector, v); break;
    case 0x2220:
    case 0x2221:
    case 0x2222:
    case 0x2223:
      // The mode bit matters only for the slot in banks $00-$3F and $80-$BF; $C0-$FF use the
      // number alone.
      r.bank_mode[a - 0x2220] = bit(v, 7);
      r.bank[a - 0x2220] = v & 7;
      break;
    case 0x2224: r.cpu_bwram_block = v & 0x1F; break;
    case 0x2226: r.cpu_bwram_wen = bit(v, 7); break;
    case 0x2228: r.bwram_protect = v & 15; break;
    // One bit for each 256-byte page of I-RAM.
    case 0x2229: r.cpu_iram_wen = v; break;
    default:
      if (in(a, 0x2231, 0x2237)) io_write_shared(s, a, v);
      break;
  }
}

static void reg_write_sa1(Sa1 *s, uint16_t a, uint8_t v) {
  Sa1Regs &r = s->r;
  switch (a) {
    case 0x2209:
      r.sa1_irq_req = bit(v, 7);
      // These two bits make the main CPU fetch its vectors from $220C-$220F instead of the ROM.
      r.irq_vector_swap = bit(v, 6);
      r.nmi_vector_swap = bit(v, 4);
      r.msg_to_cpu = v & 15;
      if (bit(v, 7)) r.cpu_irq_flag = 1;
      break;
    case 0x220A: {
      uint8_t wasNmi = r.nmi_enable;
      r.irq_enable = bit(v, 7);
      r.timer_irq_enable = bit(v, 6);
      r.dma_irq_enable = bit(v, 5);
      r.nmi_enable = bit(v, 4);
      // Writing the enable bit again while it is already set must not deliver the same request
      // twice.
      if (!wasNmi) raise_nmi_if_enabled(s);
      break;
    }
    case 0x220B:
      if (bit(v, 7)) r.sa1_irq_flag = 0;
      if (bit(v, 6)) r.timer_flag = 0;
      if (bit(v, 5)) r.dma_flag = 0;
      // Until the flag is cleared here, sa1_sync leaves the IRQ line as it was.
      if (bit(v, 4)) r.nmi_flag = 0;
      break;
    case 0x220C: set_lo(r.cpu_nmi_vector, v); break;
    case 0x220D: set_hi(r.cpu_nmi_vector, v); break;
    case 0x220E: set_lo(r.cpu_irq_vector, v); break;
    case 0x220F: set_hi(r.cpu_irq_vector, v); break;
    case 0x2210:
      r.timer_linear = bit(v, 7);
      r.timer_v_enable = bit(v, 1);
      r.timer_h_enable = bit(v, 0);
      break;
    case 0x2211:
      s->hCounter = 0;
      s->vCounter = 0;
      break;
    case 0x2212: set_lo(r.h_compare, v); break;
    case 0x2213: set_hi(r.h_compare, v); break;
    case 0x2214: set_lo(r.v_compare, v); break;
    case 0x2215: set_hi(r.v_compare, v); break;
    case 0x2225:
      r.sa1_bitmap_view = bit(v, 7);
      r.sa1_bwram_block = v & 0x7F;
      break;
    case 0x2227: r.sa1_bwram_wen = bit(v, 7); break;
    case 0x222A: r.sa1_iram_wen = v; break;
    case 0x2230:
      r.dma_enable = bit(v, 7);
      r.dma_priority = bit(v, 6);
      r.dma_cc = bit(v, 5);
      r.dma_cc_type1 = bit(v, 4);
      r.dma_dest = bit(v, 2);
      r.dma_src = v & 3;
      // Switching DMA off restarts the type 2 conversion at row 0; without this, the next picture
      // would begin in the middle of a character.
      if (!r.dma_enable) s->cc2Row = 0;
      break;
    case 0x2238: set_lo(r.dma_count, v); break;
    case 0x2239: set_hi(r.dma_count, v); break;
    case 0x223F: r.bitmap_2bpp = bit(v, 7); break;
    case 0x2250:
      r.mac_mode = bit(v, 1);
      r.div_mode = bit(v, 0);
      // Selecting the accumulating mode clears the sum; the overflow bit keeps its value until the
      // next operation.
      if (r.mac_mode) r.result = 0;
      break;
    case 0x2251: r.ma = static_cast<int16_t>((r.ma & 0xFF00) | v); break;
    case 0x2252: r.ma = static_cast<int16_t>((r.ma & 0x00FF) | v << 8); break;
    case 0x2253: r.mb = static_cast<int16_t>((r.mb & 0xFF00) | v); break;
    case 0x2254:
      // This byte starts the calculation, so the other three operand bytes have to be written
      // first.
      r.mb = static_cast<int16_t>((r.mb & 0x00FF) | v << 8);
      arith_start(s);
      break;
    case 0x2258:
      // A length field of 0 stands for 16 bits.
      r.vb_length = (v & 15) ? (v & 15) : 16;
      r.vb_auto = bit(v, 7);
      // In the fixed mode this write itself moves the reader on; in the automatic mode reading
      // $230D does.
      if (!r.vb_auto) bit_reader_advance(s);
      break;
    case 0x2259:
    case 0x225A:
      set_byte(r.vb_addr, a - 0x2259, v);
      break;
    case 0x225B:
      set_byte(r.vb_addr, 2, v);
      // The highest address byte restarts at bit 0, so it is written last.
      r.vb_pos = 0;
      break;
    default:
      if (in(a, 0x2231, 0x2237)) {
        io_write_shared(s, a, v);
      } else if (in(a, 0x2240, 0x224F)) {
        r.brf[a - 0x2240] = v;
        // The last byte of either half completes a row of 8 pixels.
        if ((a == 0x2247 || a == 0x224F) && r.dma_enable && r.dma_cc && !r.dma_cc_type1) cc2_row(s);
      }
      break;
  }
}

static uint8_t reg_read_sa1(Sa1 *s, uint16_t a) {
  Sa1Regs &r = s->r;
  switch (a) {
    case 0x2301:
      return static_cast<uint8_t>(r.msg_to_sa1 | r.nmi_flag << 4 | r.dma_flag << 5 | r.timer_flag << 6 |
                                  r.sa1_irq_flag << 7);
    case 0x2302: {
      // Reading $2302 captures both counters at once, so the three reads after it belong to the
      // same moment. The horizontal value counts units of 4 master clocks.
      uint32_t h4 = (s->hCounter / 4) & 0xFFFF;
      r.latch[0] = static_cast<uint8_t>(h4);
      r.latch[1] = static_cast<uint8_t>(h4 >> 8);
      r.latch[2] = static_cast<uint8_t>(s->vCounter);
      r.latch[3] = static_cast<uint8_t>(s->vCounter >> 8);
      return r.latch[0];
    }
    case 0x2303:
    case 0x2304:
    case 0x2305:
      return r.latch[a - 0x2302];
    case 0x2306:
    case 0x2307:
    case 0x2308:
    case 0x2309:
    case 0x230A:
      // Five bytes of the 40-bit result, lowest first.
      return static_cast<uint8_t>(r.result >> (8 * (a - 0x2306)));
    case 0x230B:
      return static_cast<uint8_t>(r.overflow << 7);
    case 0x230C:
      return static_cast<uint8_t>(bit_reader_value(s));
    case 0x230D: {
      // The value is taken before the reader advances, so $230C has to be read first to get the
      // matching low byte.
      uint8_t v = static_cast<uint8_t>(bit_reader_value(s) >> 8);
      if (r.vb_auto) bit_reader_advance(s);
      return v;
    }
    default:
      return 0xFF;
  }
}

// ---------------------------------------------------------------------------
// Main CPU's view
// ---------------------------------------------------------------------------

// BW-RAM offset of a main-CPU address, or false outside BW-RAM.
static bool cpu_bwram_offset(const Sa1 *s, uint8_t bank, uint16_t a, uint32_t *off) {
  // The main CPU sees BW-RAM through an 8 KiB window chosen by $2224, and directly in banks
  // $40-$4F.
  if (low_bank(bank) && in(a, 0x6000, 0x7FFF)) {
    *off = (uint32_t(s->r.cpu_bwram_block & 0x1F) << 13) + (a & 0x1FFF);
    return true;
  }
  if (in(bank, 0x40, 0x4F)) {
    *off = (uint32_t(bank & 0xF) << 16) + a;
    return true;
  }
  return false;
}

uint8_t sa1_cpu_read(Sa1 *s, uint8_t bank, uint16_t a, uint8_t openBus) {
  if (!s) return openBus;
  uint8_t v;
  uint32_t off;
  if (low_bank(bank) && in(a, 0x2200, 0x23FF)) {
    const Sa1Regs &r = s->r;
    // $2300 is the one register the main CPU can read; the rest of the range returns open bus.
    v = a == 0x2300 ? static_cast<uint8_t>(r.msg_to_cpu | r.nmi_vector_swap << 4 | r.cpu_cc_irq_flag << 5 |
                                           r.irq_vector_swap << 6 | r.cpu_irq_flag << 7)
                    : openBus;
  } else if (low_bank(bank) && in(a, 0x3000, 0x37FF)) {
    v = s->iram[a & 0x7FF];
  } else if (cpu_bwram_offset(s, bank, a, &off)) {
    // While a type 1 conversion is active, every BW-RAM read of the main CPU goes through it.
    v = s->cc1Active ? cc1_read(s, off, openBus) : bwram_byte(s, off, openBus);
  } else {
    v = rom_cpu_read(s, bank, a, openBus);
  }
  // The last value on the bus is what the SA-1 sees where nothing answers.
  s->lastData = v;
  return v;
}

void sa1_cpu_write(Sa1 *s, uint8_t bank, uint16_t a, uint8_t v) {
  if (!s) return;
  s->lastData = v;
  uint32_t off;
  if (low_bank(bank) && in(a, 0x2200, 0x23FF)) {
    reg_write_cpu(s, a, v);
  } else if (low_bank(bank) && in(a, 0x3000, 0x37FF)) {
    // Each bit guards one page: $3250 is in page 2 and needs bit 2.
    if (bit(s->r.cpu_iram_wen, (a >> 8) & 7)) s->iram[a & 0x7FF] = v;
  } else if (cpu_bwram_offset(s, bank, a, &off)) {
    bwram_write(s, off, v);
  }
}

uint8_t *sa1_cpu_memory_ptr(Sa1 *s, uint8_t bank, uint16_t a) {
  if (!s) return nullptr;
  uint32_t off;
  // Registers and replaced vectors have no memory behind them, so they yield null. The pointer
  // leads to the memory itself; write protection, page enables and type 1 conversion are not
  // applied to accesses through it.
  if (low_bank(bank) && in(a, 0x2200, 0x23FF)) return nullptr;
  if (low_bank(bank) && in(a, 0x3000, 0x37FF)) return s->iram + (a & 0x7FF);
  if (cpu_bwram_offset(s, bank, a, &off)) return has_bwram(s) ? s->bwram + reduce(off, s->bwramSize) : nullptr;
  uint16_t vector;
  if (replaced_vector(s, bank, a, &vector)) return nullptr;
  if (!has_rom(s) || !rom_offset(s, bank, a, &off)) return nullptr;
  return s->rom + reduce(off, s->romSize);
}

int sa1_cpu_irq_pending(Sa1 *s) {
  if (!s) return 0;
  return (s->r.cpu_irq_enable && s->r.cpu_irq_flag) || (s->r.cpu_cc_irq_enable && s->r.cpu_cc_irq_flag);
}

void sa1_set_cpu_bus_address(Sa1 *s, uint32_t address) {
  // Feeds the ROM contention test, so it has to be kept current for the SA-1's wait cycles to come
  // out right.
  if (s) s->cpuBus = address & 0xFFFFFF;
}

// ---------------------------------------------------------------------------
// SA-1's view
// ---------------------------------------------------------------------------

// ROM contention: the SA-1 waits on the ROM bus while the main CPU is on it.
static bool main_cpu_in_rom(const Sa1 *s) {
  uint32_t a = s->cpuBus;
  // True for the upper half of banks $00-$3F and $80-$BF and for all of $C0-$FF.
  return (!bit(static_cast<uint8_t>(a >> 16), 6) && (a & 0x8000)) || ((a >> 22) & 3) == 3;
}

static inline bool sa1_iram_at(uint8_t bank, uint16_t a) {
  // Unlike the main CPU, the SA-1 also finds I-RAM at $0000-$07FF.
  return low_bank(bank) && (a < 0x0800 || in(a, 0x3000, 0x37FF));
}

static inline bool rom_region(uint8_t bank, uint16_t a) { return bank >= 0xC0 || (low_bank(bank) && a >= 0x8000); }

uint8_t sa1_bus_read(Sa1 *s, uint32_t address) {
  if (!s) return 0xFF;
  uint8_t bank = static_cast<uint8_t>(address >> 16);
  uint16_t a = static_cast<uint16_t>(address);
  uint8_t v;
  // irqKind is nonzero only while sa1_sync steps an instruction with an interrupt due. The vector
  // words of native and emulation mode then come from the SA-1's registers; at other times the
  // same addresses read the ROM.
  if (s->irqKind && bank == 0 &&
      (a == 0xFFEA || a == 0xFFEB || a == 0xFFEE || a == 0xFFEF || a == 0xFFFA || a == 0xFFFB || a == 0xFFFE ||
       a == 0xFFFF)) {
    uint16_t vec = s->irqKind == 1 ? s->r.nmi_vector : s->r.irq_vector;
    v = static_cast<uint8_t>(a & 1 ? vec >> 8 : vec);
  } else if (sa1_iram_at(bank, a)) {
    v = s->iram[a & 0x7FF];
  } else if (low_bank(bank) && in(a, 0x2200, 0x23FF)) {
    v = reg_read_sa1(s, a);
  } else if (low_bank(bank) && in(a, 0x6000, 0x7FFF)) {
    // Each BW-RAM access costs the SA-1 one more cycle.
    s->waitCount++;
    uint32_t off = (uint32_t(s->r.sa1_bwram_block & 0x7F) << 13) + (a & 0x1FFF);
    // In the bitmap view the offset counts pixels, so the 8 KiB window covers 8,192 pixels.
    v = s->r.sa1_bitmap_view ? bwram_read_bitmap(s, off) : bwram_byte(s, off, s->lastData);
  } else if (in(bank, 0x40, 0x5F)) {
    s->waitCount++;
    v = bwram_byte(s, (uint32_t(bank - 0x40) << 16) + a, s->lastData);
  } else if (in(bank, 0x60, 0x6F)) {
    s->waitCount++;
    v = bwram_read_bitmap(s, (uint32_t(bank - 0x60) << 16) + a);
  } else if (rom_region(bank, a) || low_bank(bank)) {
    // Unmapped addresses of the low banks, such as $4000, come here too; rom_cpu_read then hands
    // back the last bus value.
    if (main_cpu_in_rom(s)) s->waitCount++;
    v = rom_cpu_read(s, bank, a, s->lastData);
  } else {
    v = s->lastData;
  }
  s->lastData = v;
  return v;
}

void sa1_bus_write(Sa1 *s, uint32_t address, uint8_t v) {
  if (!s) return;
  uint8_t bank = static_cast<uint8_t>(address >> 16);
  uint16_t a = static_cast<uint16_t>(address);
  s->lastData = v;
  if (sa1_iram_at(bank, a)) {
    if (bit(s->r.sa1_iram_wen, (a >> 8) & 7)) s->iram[a & 0x7FF] = v;
  } else if (low_bank(bank) && in(a, 0x2200, 0x23FF)) {
    reg_write_sa1(s, a, v);
  } else if (low_bank(bank) && in(a, 0x6000, 0x7FFF)) {
    s->waitCount++;
    uint32_t off = (uint32_t(s->r.sa1_bwram_block & 0x7F) << 13) + (a & 0x1FFF);
    if (s->r.sa1_bitmap_view)
      bwram_write_bitmap(s, off, v);
    else
      bwram_write(s, off, v);
  } else if (in(bank, 0x40, 0x5F)) {
    s->waitCount++;
    bwram_write(s, (uint32_t(bank - 0x40) << 16) + a, v);
  } else if (in(bank, 0x60, 0x6F)) {
    s->waitCount++;
    bwram_write_bitmap(s, (uint32_t(bank - 0x60) << 16) + a, v);
  } else if (rom_region(bank, a)) {
    // A write to ROM changes nothing but still takes its time on the bus.
    if (main_cpu_in_rom(s)) s->waitCount++;
  }
}

static uint8_t bus_read_cb(void *user, uint32_t adr) { return sa1_bus_read(static_cast<Sa1 *>(user), adr); }
static void bus_write_cb(void *user, uint32_t adr, uint8_t v) { sa1_bus_write(static_cast<Sa1 *>(user), adr, v); }

// ---------------------------------------------------------------------------
// Timer and sync
// ---------------------------------------------------------------------------

// Advances the H/V (or linear) counters by n master clocks, setting the
// timer flag when the advance passes the compare point: strictly after the
// old position, at or before the new one, across line and frame wraps.  One
// call over n clocks gives the same result as n/2 calls of 2, so a held or
// halted SA-1 advances in one step.
static void timer_advance(Sa1 *s, uint64_t n) {
  Sa1Regs &r = s->r;
  // A frame is 1364 * 262 clocks; in linear mode it is 2048 * 512, one counter of 1,048,576
  // clocks.
  const uint32_t width = r.timer_linear ? 2048 : 1364;
  const uint32_t lines = r.timer_linear ? 512 : 262;
  if (n == 0) return;
  // A switch out of linear mode can leave a line number of up to 511.
  if (s->vCounter >= lines) s->vCounter = static_cast<uint16_t>(s->vCounter % lines);
  // A flag that is still set needs no second detection.
  bool test = (r.timer_h_enable || r.timer_v_enable) && !r.timer_flag;
  uint32_t hPoint = r.timer_h_enable ? uint32_t(r.h_compare) * 4 : 0;
  // A compare point outside the frame never matches: a horizontal value of 341 is clock 1364, one
  // past the last clock of a line.
  bool reachable = hPoint < width && (!r.timer_v_enable || r.v_compare < lines);
  if (s->hCounter >= width) {
    // Left beyond the range by a switch out of linear mode: the counter
    // wraps to the next line first, which takes one clock.
    s->hCounter = 0;
    s->vCounter = static_cast<uint16_t>((s->vCounter + 1) % lines);
    n -= 1;
    if (test && reachable && hPoint == 0 && (!r.timer_v_enable || r.v_compare == s->vCounter)) {
      r.timer_flag = 1;
      test = false;
    }
  }
  const uint64_t total = uint64_t(width) * lines;
  uint64_t pos = uint64_t(s->vCounter) * width + s->hCounter;
  if (test && reachable) {
    uint64_t d;
    if (r.timer_v_enable) {
      uint64_t point = uint64_t(r.v_compare) * width + hPoint;
      d = (point + total - pos) % total;
      // Standing on the point now does not count, so the next match is a whole frame away.
      if (d == 0) d = total;
    } else {
      // Without a vertical compare the point comes round on every line. From clock 1300, point 400
      // is 464 clocks away.
      d = (hPoint + width - s->hCounter) % width;
      if (d == 0) d = width;
    }
    if (d <= n) r.timer_flag = 1;
  }
  // Reducing n first keeps the sum small for any length of advance.
  pos = (pos + n % total) % total;
  s->vCounter = static_cast<uint16_t>(pos / width);
  s->hCounter = static_cast<uint32_t>(pos % width);
}

static void observe(Sa1 *s) {
  Interp816 *c = s->cpu;
  // Reports an address only when the coming step will run the instruction there, not when it will
  // stay stopped or enter an interrupt handler.
  if (c->stopped || c->nmiWanted) return;
  // A waiting processor goes on without entering a handler when an IRQ is due but masked; a
  // running one executes unless an unmasked IRQ is due.
  bool executes = c->waiting ? (c->irqWanted && c->i) : (c->i || !c->irqWanted);
  if (!executes) return;
  uint32_t pc = uint32_t(c->k) << 16 | c->pc;
  for (uint64_t i = 0; i < s->watchedCount; i++) {
    if (s->watched[i] != pc) continue;
    // The event points at live I-RAM and BW-RAM, as they are before the instruction runs.
    Sa1ObserverEvent ev{pc, s->clock, s->iram, s->bwram, 2048, s->bwramSize, c->x};
    s->observer(s->observerContext, &ev, s->clock);
    // An address listed twice is reported once.
    return;
  }
}

void sa1_sync(Sa1 *s, uint64_t time) {
  // A run that is stopping lets the frame end rather than the chip catch up.
  if (!s || RunStopAsked()) return;
  // The main CPU's interpreter may be inside an instruction that led here.
  uint32_t mainPc = g_interp816_cur_pc;
  Interp816 *c = s->cpu;
  Sa1Regs &r = s->r;
  // Runs whole instructions until the clock reaches time, so it can end a little past it; the next
  // call then has that much less to do.
  for (unsigned batch = 0; s->clock < time; batch++) {
    if (batch == kRunStopBatch) {
      if (RunStopAsked()) break;
      batch = 0;
    }
    if (r.cpu_wait || r.cpu_reset) {
      // Held or halted: the clock and timer still run, in 2-clock steps.
      uint64_t n = (time - s->clock + 1) & ~1ull;
      s->clock += n;
      timer_advance(s, n);
      break;
    }
    s->irqKind = 0;
    if (r.nmi_enable && r.nmi_flag) {
      // The NMI vector is offered only until the request has been taken. After that the flag may
      // stay set, but the handler's own reads of the vector addresses must see the ROM.
      if (c->nmiWanted) s->irqKind = 1;
    } else {
      bool irq = (r.timer_irq_enable && r.timer_flag) || (r.dma_irq_enable && r.dma_flag) ||
                 (r.irq_enable && r.sa1_irq_flag);
      // The IRQ line is a level, recomputed before each instruction from the flags and their
      // enables; it drops when the handler clears the flag.
      c->irqWanted = irq;
      if (irq) s->irqKind = 2;
    }
    // Drops waits collected outside the instruction loop, such as those of a DMA the main CPU
    // started.
    s->waitCount = 0;
    if (s->observer) observe(s);
    // Address and register widths are taken now, because the step changes them.
    uint32_t pc = uint32_t(c->k) << 16 | c->pc;
    uint32_t mode = uint32_t(c->mf) * 2 + c->xf;
    uint32_t emu = c->e;
    int cycles = interp816_runOpcode(c);
    // At least one cycle per step, or the clock might stand still and the loop never end.
    if (cycles < 1) cycles = 1;
    if (g_tier2_capture_active) tier2_capture_cpu_instruction(1, pc, mode, emu, uint32_t(cycles));
    // 3 cycles with 2 waits make 10 master clocks.
    uint64_t adv = 2 * (uint64_t(cycles) + s->waitCount);
    s->clock += adv;
    // The timer moves after the instruction, so an interrupt it causes is seen at the next one.
    timer_advance(s, adv);
    s->instructions++;
    // Reads of the vector addresses between steps must not get the registers' vectors.
    s->irqKind = 0;
  }
  // The interpreter keeps one global program counter for both processors, so the main CPU's value
  // is put back on the way out.
  g_interp816_cur_pc = mainPc;
}

// ---------------------------------------------------------------------------
// Life cycle, save stream, observer, debug view
// ---------------------------------------------------------------------------

void sa1_reset(Sa1 *s) {
  if (!s) return;
  s->r = Sa1Regs{};
  // The SA-1 starts held. It runs only after the main CPU writes $2200 with bit 5 clear.
  s->r.cpu_reset = 1;
  // Each slot starts on its own megabyte, so the ROM appears in linear order.
  for (int i = 0; i < 4; i++) s->r.bank[i] = static_cast<uint8_t>(i);
  s->r.bwram_protect = 15;
  s->r.vb_length = 16;
  // I-RAM is cleared, while BW-RAM and an installed observer are left as they are.
  std::memset(s->iram, 0, sizeof s->iram);
  s->hCounter = 0;
  s->vCounter = 0;
  s->cc2Row = 0;
  s->cc1Active = 0;
  s->irqKind = 0;
  s->cpuBus = 0;
  s->clock = 0;
  s->instructions = 0;
  interp816_reset(s->cpu);
  interp816_set_brk_hook_enabled(s->cpu, false);
  s->lastData = 0xFF;
  s->waitCount = 0;
}

Sa1 *sa1_create(uint8_t *rom, uint32_t romSize, uint8_t *bwram, uint32_t bwramSize) {
  // Zeroed memory leaves the observer empty, which sa1_reset does not do.
  Sa1 *s = static_cast<Sa1 *>(std::calloc(1, sizeof(Sa1)));
  if (!s) return nullptr;
  s->cpu = interp816_init(s, bus_read_cb, bus_write_cb);
  if (!s->cpu) {
    std::free(s);
    return nullptr;
  }
  // ROM and BW-RAM stay the caller's: they are not copied here or freed in sa1_destroy, so they
  // must outlive the chip.
  s->rom = rom;
  // A null pointer forces the size to 0, so the presence tests and the observer event agree.
  s->romSize = rom ? romSize : 0;
  s->bwram = bwram;
  s->bwramSize = bwram ? bwramSize : 0;
  sa1_reset(s);
  return s;
}

void sa1_destroy(Sa1 *s) {
  if (!s) return;
  interp816_free(s->cpu);
  std::free(s);
}

// A snapshot comes from outside: every field used as an index or a shift
// is brought back into the range the chip produces, so a damaged image runs
// wrongly but never reaches outside the record.
static void sanitize(Sa1 *s) {
  Sa1Regs &r = s->r;
  for (int i = 0; i < 4; i++) {
    r.bank[i] &= 7;
    r.bank_mode[i] &= 1;
  }
  r.cpu_bwram_block &= 0x1F;
  r.sa1_bwram_block &= 0x7F;
  r.bwram_protect &= 15;
  r.dma_src &= 3;
  // Depth and size are used as shift counts in the character conversions.
  if (r.cc_depth > 2) r.cc_depth = 2;
  if (r.cc_size > 5) r.cc_size = 5;
  // The reader's length runs from 1 to 16; the register write never stores 0 either.
  if (r.vb_length == 0 || r.vb_length > 16) r.vb_length = 16;
  r.vb_pos &= 7;
  r.vb_addr &= 0xFFFFFF;
  r.dma_src_addr &= 0xFFFFFF;
  r.dma_dst_addr &= 0xFFFFFF;
  s->cc2Row &= 15;
  // The timer counters are not handled here, because timer_advance brings values out of range back
  // itself.
  if (s->irqKind > 2) s->irqKind = 0;
  s->cpuBus &= 0xFFFFFF;
}

void sa1_saveload(Sa1 *s, SaveLoadInfo *sli) {
  if (!s || !sli) return;
  interp816_saveload(s->cpu, sli);
  // The registers go out as one raw block, so the layout of Sa1Regs is part of the stream, as is
  // the order of the calls below. BW-RAM is not written here.
  sli->copy(sli, &s->r, sizeof s->r);
  sli->copy(sli, s->iram, sizeof s->iram);
  sli_field(sli, s->clock);
  sli_field(sli, s->instructions);
  sli_field(sli, s->hCounter);
  sli_field(sli, s->vCounter);
  sli_field(sli, s->cc2Row);
  sli_field(sli, s->cc1Active);
  sli_field(sli, s->lastData);
  sli_field(sli, s->irqKind);
  sli_field(sli, s->waitCount);
  sli_field(sli, s->cpuBus);
  sanitize(s);
}

int sa1_set_observer(Sa1 *s, const uint32_t *addresses, size_t count, Sa1ObserverFn callback, void *context) {
  // The limit is four watched addresses.
  if (!s || count > 4) return 0;
  // A null callback removes the observer, and the addresses are then ignored.
  if (!callback) {
    s->observer = nullptr;
    s->observerContext = nullptr;
    s->watchedCount = 0;
    return 1;
  }
  if (!addresses || count == 0) return 0;
  // All addresses are checked before the first is stored, so a refused call leaves the earlier
  // observer in force.
  for (size_t i = 0; i < count; i++)
    if (addresses[i] > 0xFFFFFF) return 0;
  for (size_t i = 0; i < count; i++) s->watched[i] = addresses[i];
  s->watchedCount = count;
  s->observer = callback;
  s->observerContext = context;
  return 1;
}

uint64_t sa1_instructions_executed(const Sa1 *s) { return s ? s->instructions : 0; }
uint64_t sa1_master_clock(const Sa1 *s) { return s ? s->clock : 0; }

void sa1_debug_view(const Sa1 *s, Sa1DebugView *o) {
  // Unlike the two counters above, this needs a valid chip and a valid target; neither is tested.
  const Interp816 *c = s->cpu;
  const Sa1Regs &r = s->r;
  *o = Sa1DebugView{};
  o->pc = uint32_t(c->k) << 16 | c->pc;
  o->a = c->a;
  o->x = c->x;
  o->y = c->y;
  o->s = c->sp;
  o->d = c->dp;
  o->db = c->db;
  // Packs the separate flags in the 65816's status order, from N in bit 7 to C in bit 0.
  o->p = static_cast<uint8_t>(c->n << 7 | c->v << 6 | c->mf << 5 | c->xf << 4 | c->d << 3 | c->i << 2 | c->z << 1 | c->c);
  o->e = c->e;
  o->waiting = c->waiting;
  o->stopped = c->stopped;
  o->irq_line = c->irqWanted;
  o->nmi_pending = c->nmiWanted;
  o->reset_bit = r.cpu_reset;
  o->wait_bit = r.cpu_wait;
  o->irq_bit = r.cpu_irq_req;
  o->nmi_bit = r.cpu_nmi_req;
  o->msg_to_sa1 = r.msg_to_sa1;
  o->msg_to_cpu = r.msg_to_cpu;
  o->cpu_irq_flag = r.cpu_irq_flag;
  o->sa1_irq_flag = r.sa1_irq_flag;
  o->timer_flag = r.timer_flag;
  o->dma_flag = r.dma_flag;
  o->nmi_flag = r.nmi_flag;
  o->cpu_irq_enable = r.cpu_irq_enable;
  o->irq_enable = r.irq_enable;
  o->timer_irq_enable = r.timer_irq_enable;
  o->dma_irq_enable = r.dma_irq_enable;
  o->reset_vector = r.reset_vector;
  o->nmi_vector = r.nmi_vector;
  o->irq_vector = r.irq_vector;
  for (int i = 0; i < 4; i++) {
    o->bank[i] = r.bank[i];
    o->bank_mode[i] = r.bank_mode[i];
  }
  o->instructions = s->instructions;
  o->master_clock = s->clock;
  // Points into the chip instead of copying, so it shows later changes and is valid only as long
  // as the chip exists.
  o->iram = s->iram;
}
