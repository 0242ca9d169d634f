// The S-DD1 chip.  Sections:
//   record and diagnostics switches
//   decoder         byte readers, the context model with its probability
//                   state machine, the Golomb run-count reader, output logic
//   lifecycle       create, destroy, reset, save stream
//   registers and mapping
//   DMA and read-back paths
//   tool entry points
//
// Compressed data is always read through a bounded reader: a plain buffer
// reads 0 past its end and the ROM stream reads 0 beyond the ROM, because
// the coder may take up to 8 input bits per output bit and a malformed
// block would otherwise walk off its buffer.
#include "coproc/sdd1.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/saveload.h"

// ---------------------------------------------------------------------------
// Record and diagnostics switches
// ---------------------------------------------------------------------------

struct Sdd1Dma {
  uint8_t active;
  uint32_t source;     // 24 bits, as armed
  // Starts equal to source and, after the decode, has moved past the input bytes consumed,
  // wrapping at 24 bits.
  uint32_t stream;     // where decompression reads next
  // Counts down from at most 65,536; a count of 0 given to sdd1_dma_init is stored as 65,536.
  uint32_t remaining;  // bytes the DMA still takes
  // 1 once the block has been decoded into buffer, so later bytes come from there and not from a
  // second decode.
  uint8_t decompressed;
  // Heap block owned by this record; release it with free_dma_buffer before the record is
  // overwritten.
  uint8_t *buffer;
  uint32_t size;
  uint32_t readPos;
};

// One channel's read-back state. source and size outlive the buffer: free_read_back leaves them,
// so a channel that is enabled again can decode the same block without new $43xx writes.
struct Sdd1ReadBack {
  uint32_t source;  // $43x2-$43x4
  uint16_t size;    // $43x5-$43x6, 0 = 65,536
  // Set by the $4801 write; sdd1_cpu_read goes by the enable bits and the source address, not by
  // this flag.
  uint8_t armed;
  uint8_t *buffer;
  uint32_t bufferSize;
  uint32_t readPos;
};

struct Sdd1 {
  uint8_t dmaEnable;     // $4800
  uint8_t decompEnable;  // $4801
  // Bits 3-0 pick a 1 MiB ROM block; bit 7 of entries 1 and 3 folds the LoROM window.
  uint8_t bank[4];       // $4804-$4807
  // Borrowed: sdd1_destroy does not free it, so it must outlive the record.
  const uint8_t *rom;
  uint32_t romSize;
  Sdd1Dma dma[8];
  Sdd1ReadBack readBack[8];
};

// The environment is asked once and the answer cached, because the decoder calls this for each
// bit. The variable counts as set even when its value is empty or 0.
static bool debug_on() {
  static int cached = -1;
  if (cached < 0) cached = std::getenv("DIDEDIRORO_SDD1_DEBUG") != nullptr;
  return cached != 0;
}

static bool mmc_map_on() {
  static int cached = -1;
  if (cached < 0) {
    const char *v = std::getenv("DIDEDIRORO_MMC_MAP");
    // Unlike debug_on this needs a value: an empty one, or one that starts with 0, leaves the map
    // trace off.
    cached = v && *v && *v != '0';
  }
  return cached != 0;
}

// Limited trace lines: true while the kind has lines left.
static bool debug_line(int *used, int limit) {
  if (!debug_on() || *used >= limit) return false;
  (*used)++;
  return true;
}
// Process-wide counters, one per kind of line; neither a reset nor a second chip starts them
// again.
static int s_mmc_lines, s_write_lines, s_ch_lines, s_cpu_lines, s_decomp_lines, s_cpu_decomp_lines, s_test_lines;

static void print_first16(const uint8_t *p, uint32_t n) {
  for (uint32_t i = 0; i < n && i < 16; i++) std::fprintf(stderr, "%02X ", p[i]);
  std::fprintf(stderr, "\n");
}

// ---------------------------------------------------------------------------
// Decoder
// ---------------------------------------------------------------------------

struct EvolutionState {
  // Golomb order 0 to 7: a full run is 1 << code MPS bits long. It also selects the mpsCount and
  // lps entries the context draws from.
  uint8_t code;
  uint8_t nextMps;  // after a run that ends with an MPS
  uint8_t nextLps;  // after a run that ends with an LPS
};

// Indexed by a context's state. The successors all lie within 0 to 32, so a state can index the
// table unchecked. No row leads back to row 0, which serves just as the starting state.
static const EvolutionState evolution_table[33] = {
    {0, 25, 25}, {0, 2, 1},   {0, 3, 1},   {0, 4, 2},   {0, 5, 3},   {1, 6, 4},   {1, 7, 5},
    {1, 8, 6},   {1, 9, 7},   {2, 10, 8},  {2, 11, 9},  {2, 12, 10}, {2, 13, 11}, {3, 14, 12},
    {3, 15, 13}, {3, 16, 14}, {3, 17, 15}, {4, 18, 16}, {4, 19, 17}, {5, 20, 18}, {5, 21, 19},
    {6, 22, 20}, {6, 23, 21}, {7, 24, 22}, {7, 24, 23}, {0, 26, 1},  {1, 27, 2},  {2, 28, 4},
    {3, 29, 8},  {4, 30, 12}, {5, 31, 16}, {6, 32, 18}, {7, 24, 22}};

// MPS run length before the LPS for an escape codeword 1 followed by k bits:
// the k-bit reversal of the inverted bits.
struct RunCountTable {
  // Indexed by the codeword with its leading 1. For 101 (i = 5) k is 2, the low bits 01 invert to
  // 10 and reverse to 01, so one MPS precedes the LPS; 100 gives 3 and 111 gives 0.
  uint8_t v[256];
  RunCountTable() : v{} {
    // Entry 1 stays 0: at order 0 the escape is the 1 alone, with no MPS before its LPS.
    for (int i = 2; i < 256; i++) {
      int k = 31 - __builtin_clz(static_cast<unsigned>(i));
      int bits = ~i & ((1 << k) - 1), rev = 0;
      for (int b = 0; b < k; b++)
        if (bits & (1 << b)) rev |= 1 << (k - 1 - b);
      v[i] = static_cast<uint8_t>(rev);
    }
  }
};
static const RunCountTable run_count_table;

// pos counts from the block's first byte, header included. The same position is asked for
// repeatedly, since a codeword can be a single bit, so a reader must not keep a cursor of its own.
typedef uint8_t ByteReader(const void *ctx, uint32_t pos);

struct BufferSource {
  const uint8_t *data;
  uint32_t size;
};
struct StreamSource {
  Sdd1 *sdd1;
  uint32_t address;  // 24 bits, the block's first byte
};

static uint8_t sdd1_read_from_buf(const void *ctx, uint32_t pos) {
  const BufferSource *b = static_cast<const BufferSource *>(ctx);
  return b->data && pos < b->size ? b->data[pos] : 0;
}

static uint8_t stream_byte(Sdd1 *sdd1, uint32_t address24);

static uint8_t sdd1_read_from_stream(const void *ctx, uint32_t pos) {
  const StreamSource *s = static_cast<const StreamSource *>(ctx);
  // Each position is mapped on its own, so a block that crosses a 1 MiB boundary goes on through
  // the next bank register.
  return stream_byte(s->sdd1, (s->address + pos) & 0xFFFFFF);
}

// State for one block. Run counters belong to the eight code orders and probabilities to the 32
// contexts, so contexts that currently share an order take their bits from the same run.
struct Decoder {
  ByteReader *read;
  const void *ctx;
  uint32_t pos;     // input byte now being consumed
  uint8_t bitPos;   // bits of it already consumed
  uint8_t mpsCount[8];
  uint8_t lps[8];
  uint8_t state[32];
  uint8_t mps[32];
  uint8_t planeType;    // header bits 7-6
  uint8_t contextType;  // header bits 5-4
  uint8_t plane;
  // The last 16 bits decoded in each plane, newest in bit 0; contexts are built from them.
  uint16_t prev[8];
  // Wraps at 65,536, a multiple of 128, so the tests of its low 3 and low 7 bits go on undisturbed
  // in long blocks.
  uint16_t bitNumber;
};

static void sdd1_prepareDecomp(Decoder *d, ByteReader *read, const void *ctx) {
  // Puts the 32 contexts in state 0 with MPS 0, empties the run counters and clears the plane
  // history, so nothing carries over between blocks.
  std::memset(d, 0, sizeof *d);
  d->read = read;
  d->ctx = ctx;
  uint8_t header = read(ctx, 0);
  d->planeType = header & 0xC0;
  d->contextType = header & 0x30;
  d->bitPos = 4;  // the header is the first nibble
  // sdd1_cm_getBit changes the plane before using it, so these are the values one step earlier: 1
  // ^ 1, (7 ^ 1) + 2 modulo 8 and (3 ^ 1) ^ 2 each give plane 0 for the first bit. The fourth
  // entry is overwritten from the bit number.
  static const uint8_t kFirstPlane[4] = {1, 7, 3, 0};
  d->plane = kFirstPlane[d->planeType >> 6];
}

// Reads one codeword of order c. A leading 0 takes one bit and stands for 1 << c MPS bits without
// an LPS; a leading 1 is followed by c bits that give a shorter run ended by an LPS. mpsCount[c]
// and lps[c] must both be used up, as a new run replaces them.
static void get_run_count(Decoder *d, uint8_t c) {
  uint8_t b0 = d->read(d->ctx, d->pos);
  uint8_t cw = static_cast<uint8_t>(b0 << d->bitPos);
  bool dbg = debug_on();
  if (dbg)
    std::fprintf(stderr, "[SDD1_GCR_DEBUG] byte_ptr=%u byte0=%02X bit_count=%u code_len=%u codeword_partial=%02X\n",
                 d->pos, b0, d->bitPos, c, cw);
  d->bitPos++;
  if (!(cw & 0x80)) {
    d->mpsCount[c] = static_cast<uint8_t>(1u << c);
    if (dbg) {
      std::fprintf(stderr, "[SDD1_GCR] byte0=%02X bit_count=%u code_len=%u codeword=%02X\n", b0, d->bitPos, c, cw);
      std::fprintf(stderr, "[SDD1_GRC] code_num=%u codeword=%02X -> LPSind=0 MPScount=%u\n", c, cw, d->mpsCount[c]);
    }
  } else {
    uint8_t b1 = d->read(d->ctx, d->pos + 1);
    // bitPos has already moved on by one, so 9 - bitPos is 8 minus the old position: the next
    // byte's top bits fill the places the left shift emptied. From old position 6, b1 shifts right
    // by 2.
    cw = static_cast<uint8_t>(cw | b1 >> (9 - d->bitPos));
    d->bitPos = static_cast<uint8_t>(d->bitPos + c);
    d->lps[c] = 1;
    // Keeps the 1 and the c bits behind it. With c = 2 and cw = 101xxxxx the shift is 5 and the
    // index 5.
    uint8_t index = static_cast<uint8_t>(cw >> (7 - c));
    d->mpsCount[c] = run_count_table.v[index];
    if (dbg) {
      std::fprintf(stderr, "[SDD1_GCR] byte0=%02X byte1=%02X bit_count=%u code_len=%u codeword=%02X ESCAPE\n", b0, b1,
                   d->bitPos, c, cw);
      std::fprintf(stderr, "[SDD1_GRC] code_num=%u codeword=%02X -> LPSind=1 MPScount=%u (table_idx=%u)\n", c, cw,
                   d->mpsCount[c], index);
    }
  }
  // The position was at most 7 and a codeword takes at most 8 bits, so the sum is at most 15 and
  // one step to the next byte is enough.
  if (d->bitPos >= 8) {
    d->pos++;
    d->bitPos &= 7;
  }
}

// Decodes one bit: picks the plane, builds a context from that plane's earlier bits, fetches a
// codeword if the run of the context's order is used up, then takes an MPS or the closing LPS.
// History and bit number are updated last, because plane and context must come from the bits
// before this one.
static uint8_t sdd1_cm_getBit(Decoder *d) {
  switch (d->planeType) {
    case 0x00:
      d->plane ^= 1;
      break;
    case 0x40:
      d->plane ^= 1;
      // Planes alternate within a pair for 128 bits, which is 16 output bytes, then the next pair
      // follows: 0/1, 2/3, 4/5, 6/7 and back to 0/1.
      if ((d->bitNumber & 0x7F) == 0) d->plane = (d->plane + 2) & 7;
      break;
    case 0x80:
      d->plane ^= 1;
      if ((d->bitNumber & 0x7F) == 0) d->plane ^= 2;
      break;
    default:
      d->plane = d->bitNumber & 7;
      break;
  }
  uint16_t p = d->prev[d->plane];
  // Even planes use contexts 0 to 15 and odd planes 16 to 31.
  uint8_t t = static_cast<uint8_t>((d->plane & 1) << 4);
  uint8_t ctx;
  switch (d->contextType) {
    case 0x00:
      // History bits 8 to 6, decoded nine, eight and seven bits ago in this plane, become context
      // bits 3 to 1; the newest bit is bit 0. The other modes drop one of the three older bits,
      // and the last one adds the second newest.
      ctx = static_cast<uint8_t>(t | ((p >> 5) & 0x0E) | (p & 1));
      break;
    case 0x10:
      ctx = static_cast<uint8_t>(t | ((p >> 5) & 0x0C) | (p & 1));
      break;
    case 0x20:
      ctx = static_cast<uint8_t>(t | ((p >> 5) & 0x06) | (p & 1));
      break;
    default:
      ctx = static_cast<uint8_t>(t | ((p >> 5) & 0x0C) | (p & 3));
      break;
  }
  uint8_t c = evolution_table[d->state[ctx]].code;
  bool dbg = debug_on();
  // An LPS still owed is part of the run, so a new codeword waits until both counters are used up.
  bool fetch = !d->mpsCount[c] && !d->lps[c];
  if (dbg)
    std::fprintf(stderr, "[SDD1_BG_PRE] code_num=%u MPScount(BEFORE)=%u LPSind(BEFORE)=%u will_call_getRunCount=%u\n", c,
                 d->mpsCount[c], d->lps[c], fetch ? 1u : 0u);
  if (fetch) get_run_count(d, c);
  if (dbg)
    std::fprintf(stderr, "[SDD1_BG_MID] code_num=%u MPScount(AFTER)=%u LPSind(AFTER)=%u\n", c, d->mpsCount[c],
                 d->lps[c]);
  uint8_t bit;
  bool endOfRun = false;
  if (d->mpsCount[c]) {
    d->mpsCount[c]--;
    bit = d->mps[ctx];
    // With an LPS still to come the run is not over, and the state waits for it. The context that
    // takes the last bit evolves, even if another context of the same order fetched the run.
    if (!d->mpsCount[c] && !d->lps[c]) {
      endOfRun = true;
      d->state[ctx] = evolution_table[d->state[ctx]].nextMps;
    }
  } else {
    d->lps[c] = 0;
    bit = d->mps[ctx] ^ 1;
    endOfRun = true;
    // Tests the state before it evolves, and flips the MPS after bit was formed from the old one;
    // changing either order would decode a different stream.
    if (d->state[ctx] < 2) d->mps[ctx] ^= 1;
    d->state[ctx] = evolution_table[d->state[ctx]].nextLps;
  }
  if (dbg) {
    std::fprintf(stderr, "[SDD1_BG_POST] code_num=%u MPScount=%u LPSind=%u -> bit=%u\n", c, d->mpsCount[c], d->lps[c],
                 bit);
    std::fprintf(stderr, "[SDD1_BG] code_num=%u MPScount=%u LPSind=%u -> bit=%u endOfRun=%u\n", c, d->mpsCount[c],
                 d->lps[c], bit, endOfRun ? 1u : 0u);
    std::fprintf(stderr, "[SDD1_PEM] context=%u currStatus=%u code_num=%u currentMPS=%u bit=%u endOfRun=%u\n", ctx,
                 d->state[ctx], c, d->mps[ctx], bit, endOfRun ? 1u : 0u);
    std::fprintf(stderr,
                 "[SDD1_CM] bitplane_type=%02X contextBitsInfo=%02X bit_number=%u currBitplane=%u currContext=%u -> "
                 "bit=%u\n",
                 d->planeType, d->contextType, d->bitNumber, d->plane, ctx, bit);
  }
  d->prev[d->plane] = static_cast<uint16_t>(d->prev[d->plane] << 1 | bit);
  d->bitNumber++;
  return bit;
}

// Writes `length` decoded bytes (1 to 65,536).
static void sdd1_ol_launch(Decoder *d, uint8_t *out, uint32_t length) {
  uint32_t i = 0;
  if (d->planeType == 0xC0) {
    while (i < length) {
      uint8_t b = 0;
      // Here the plane number is the bit's place in the byte, so the byte fills from bit 0
      // upwards.
      for (int k = 0; k < 8; k++) b = static_cast<uint8_t>(b | sdd1_cm_getBit(d) << k);
      out[i++] = b;
    }
    return;
  }
  while (i < length) {
    uint8_t first = 0, second = 0;
    // Bits arrive alternately for the two bytes of a plane pair, top bit first, so 16 decoded bits
    // make two output bytes.
    for (int k = 0; k < 8; k++) {
      first = static_cast<uint8_t>(first << 1 | sdd1_cm_getBit(d));
      second = static_cast<uint8_t>(second << 1 | sdd1_cm_getBit(d));
    }
    out[i++] = first;
    // For an odd length the last partner byte is decoded but not stored.
    if (i < length) out[i++] = second;
  }
}

// Decodes `length` bytes; the number of input bytes consumed.
static uint32_t decode(ByteReader *read, const void *ctx, uint8_t *out, uint32_t length) {
  Decoder d;
  sdd1_prepareDecomp(&d, read, ctx);
  sdd1_ol_launch(&d, out, length);
  // A partly used byte counts as consumed: pos 3 with bitPos 2 gives 4, with bitPos 0 it gives 3.
  return d.pos + (d.bitPos ? 1 : 0);
}

static uint32_t decode_stream(Sdd1 *sdd1, uint32_t address24, uint8_t *out, uint32_t length) {
  StreamSource s{sdd1, address24 & 0xFFFFFF};
  return decode(sdd1_read_from_stream, &s, out, length);
}

// ---------------------------------------------------------------------------
// Lifecycle
// ---------------------------------------------------------------------------

static void free_dma_buffer(Sdd1Dma &c) {
  // active, source, stream and remaining stay as they are, since callers use this both to end a
  // transfer and to make room for a new buffer.
  std::free(c.buffer);
  c.buffer = nullptr;
  c.size = 0;
  c.readPos = 0;
}

static void free_read_back(Sdd1ReadBack &r) {
  std::free(r.buffer);
  r.buffer = nullptr;
  r.bufferSize = 0;
  r.readPos = 0;
}

// The zeroed allocation leaves the buffer pointers null and the bank registers 0, so $C0-$FF shows
// ROM block 0 four times until sdd1_reset sets them. The RAM arguments are not used.
Sdd1 *sdd1_create(const uint8_t *rom, uint32_t romSize, uint8_t *, int32_t) {
  Sdd1 *sdd1 = static_cast<Sdd1 *>(std::calloc(1, sizeof(Sdd1)));
  if (!sdd1) return nullptr;
  sdd1->rom = rom;
  sdd1->romSize = rom ? romSize : 0;
  return sdd1;
}

void sdd1_destroy(Sdd1 *sdd1) {
  if (!sdd1) return;
  for (int i = 0; i < 8; i++) {
    free_dma_buffer(sdd1->dma[i]);
    free_read_back(sdd1->readBack[i]);
  }
  std::free(sdd1);
}

void sdd1_reset(Sdd1 *sdd1) {
  if (!sdd1) return;
  sdd1->dmaEnable = 0;
  sdd1->decompEnable = 0;
  // Shows the first 4 MiB of the ROM in order at $C0-$FF.
  for (int i = 0; i < 4; i++) sdd1->bank[i] = static_cast<uint8_t>(i);
  for (int i = 0; i < 8; i++) {
    // The buffers go first, because the assignments below overwrite the pointers to them.
    free_dma_buffer(sdd1->dma[i]);
    free_read_back(sdd1->readBack[i]);
    sdd1->dma[i] = Sdd1Dma{};
    sdd1->readBack[i] = Sdd1ReadBack{};
  }
}

void sdd1_sync() {}

// One routine serves both directions, so the order of the fields is the stream's format: 6 bytes
// of registers and 14 for each of the eight channels make 118.
void sdd1_saveload(Sdd1 *sdd1, SaveLoadInfo *sli) {
  if (!sdd1 || !sli) return;
  sli_field(sli, sdd1->dmaEnable);
  sli_field(sli, sdd1->decompEnable);
  sli->copy(sli, sdd1->bank, sizeof sdd1->bank);
  for (int i = 0; i < 4; i++) sdd1->bank[i] &= 0x8F;
  for (Sdd1Dma &c : sdd1->dma) {
    // Kept to tell a load that changed the channel from a save or an identical load, where the
    // decoded buffer still fits.
    Sdd1Dma before = c;
    sli_field(sli, c.active);
    sli_field(sli, c.source);
    sli_field(sli, c.stream);
    sli_field(sli, c.remaining);
    sli_field(sli, c.decompressed);
    c.active &= 1;
    c.decompressed &= 1;
    c.source &= 0xFFFFFF;
    c.stream &= 0xFFFFFF;
    // The largest count a transfer can start with; it also bounds the buffer allocated later.
    if (c.remaining > 0x10000) c.remaining = 0x10000;
    // A loaded channel's buffer is not in the stream: what this one holds
    // belongs to another transfer, so it goes.
    if (c.active != before.active || c.source != before.source || c.stream != before.stream ||
        c.remaining != before.remaining || c.decompressed != before.decompressed)
      free_dma_buffer(c);
  }
}

// ---------------------------------------------------------------------------
// Registers and mapping
// ---------------------------------------------------------------------------

uint8_t sdd1_read(Sdd1 *sdd1, uint16_t address) {
  if (!sdd1) return 0;
  switch (address) {
    case 0x4800:
      return sdd1->dmaEnable;
    case 0x4801:
      return sdd1->decompEnable;
    case 0x4804:
    case 0x4805:
    case 0x4806:
    case 0x4807:
      return sdd1->bank[address - 0x4804];
    default:
      return 0;
  }
}

void sdd1_write(Sdd1 *sdd1, uint16_t address, uint8_t value) {
  if (!sdd1 || (address & 8)) return;
  int reg = address & 0xF;
  if ((reg == 0 || reg == 1) && debug_line(&s_write_lines, 30))
    std::fprintf(stderr, "[SDD1_WRITE] $480%d=$%02X (raw=$%04X)\n", reg, value, address);
  switch (reg) {
    case 0:
      sdd1->dmaEnable = value;
      break;
    case 1:
      sdd1->decompEnable = value;
      // This write alone sets the armed flags, using the $4800 value already in place. A channel
      // that stays enabled keeps its buffer and read position; one that drops out loses its
      // decoded bytes.
      for (int i = 0; i < 8; i++) {
        Sdd1ReadBack &r = sdd1->readBack[i];
        if (sdd1->dmaEnable & value & (1 << i)) {
          r.armed = 1;
        } else if (r.armed || r.buffer) {
          free_read_back(r);
          r.armed = 0;
        }
      }
      break;
    case 4:
    case 5:
    case 6:
    case 7:
      sdd1->bank[reg - 4] = value & 0x8F;
      break;
    default:
      break;
  }
}

static uint32_t mmc_linear(const Sdd1 *sdd1, uint32_t address24) {
  // Address bits 21-20 choose the register: $D12345 uses entry 1, and with 0x85 there the offset
  // is 0x512345, as the mask below drops bit 7.
  uint8_t r = sdd1->bank[(address24 >> 20) & 3];
  return ((uint32_t(r) << 20) & 0xF00000) | (address24 & 0x0FFFFF);
}

static uint8_t mmc_byte(Sdd1 *sdd1, uint32_t address24) {
  uint32_t off = mmc_linear(sdd1, address24);
  uint8_t v = sdd1->rom && off < sdd1->romSize ? sdd1->rom[off] : 0;
  if (debug_line(&s_mmc_lines, 50))
    std::fprintf(stderr,
                 "[SDD1_MMC_READ] addr24=%06X -> linear_off=%06X rom_size=%u byte=%02X (r4804=%02X r4805=%02X "
                 "r4806=%02X r4807=%02X)\n",
                 address24 & 0xFFFFFF, off, sdd1->romSize, v, sdd1->bank[0], sdd1->bank[1], sdd1->bank[2],
                 sdd1->bank[3]);
  return v;
}

static uint8_t stream_byte(Sdd1 *sdd1, uint32_t address24) { return mmc_byte(sdd1, address24); }

uint8_t sdd1_mmc_read(Sdd1 *sdd1, uint32_t address24) { return sdd1 ? mmc_byte(sdd1, address24) : 0; }

int32_t sdd1_mmc_offset(Sdd1 *sdd1, uint32_t address24) {
  if (!sdd1 || !sdd1->rom || !sdd1->romSize) return -1;
  uint32_t off = mmc_linear(sdd1, address24);
  if (mmc_map_on()) {
    uint32_t a = address24 & 0xFFF000;
    if (a == 0xC20000 || a == 0xC2D000 || a == 0xCA6000)
      std::fprintf(stderr, "[MMC_MAP] addr24=%06X off=%06X p4=%02X p5=%02X p6=%02X p7=%02X\n", address24 & 0xFFFFFF,
                   off, sdd1->bank[0], sdd1->bank[1], sdd1->bank[2], sdd1->bank[3]);
  }
  return off < sdd1->romSize ? static_cast<int32_t>(off) : -1;
}

int32_t sdd1_lorom_window_offset(Sdd1 *sdd1, uint8_t bank, uint16_t address) {
  if (!sdd1 || address < 0x8000 || (bank & 0x40)) return -1;
  uint32_t b = bank & 0x7F;
  uint8_t fold = bank < 0x80 ? sdd1->bank[1] : sdd1->bank[3];
  // Folding makes banks $20-$3F repeat $00-$1F: bank $25 at $8000 gives 0x128000 unfolded and
  // 0x028000 folded. Banks from $80 up follow entry 3, the lower ones entry 1.
  if ((bank & 0x20) && (fold & 0x80)) b = bank & 0x1F;
  uint32_t off = b << 15 | (address & 0x7FFF);
  return off < sdd1->romSize ? static_cast<int32_t>(off) : -1;
}

// ---------------------------------------------------------------------------
// DMA and read-back paths
// ---------------------------------------------------------------------------

void sdd1_dma_channel_write(Sdd1 *sdd1, uint16_t address, uint8_t value) {
  if (!sdd1 || address < 0x4300 || address > 0x437F) return;
  // Address bits 6-4 are the channel: $4313 is channel 1, register 3, the middle source byte.
  Sdd1ReadBack &r = sdd1->readBack[(address >> 4) & 7];
  int reg = address & 0xF;
  if (reg < 2 || reg > 6) return;
  if (debug_line(&s_ch_lines, 30))
    std::fprintf(stderr, "[SDD1_CH_WRITE] ch%d $%04X=$%02X\n", (address >> 4) & 7, address, value);
  if (reg <= 4) {
    int shift = 8 * (reg - 2);
    r.source = (r.source & ~(0xFFu << shift)) | uint32_t(value) << shift;
  } else {
    int shift = 8 * (reg - 5);
    r.size = static_cast<uint16_t>((r.size & ~(0xFF << shift)) | value << shift);
  }
}

// Serves a CPU read whose address equals an enabled channel's source. The first match decodes the
// whole block, and repeated reads of that same address step through it; if several channels match,
// the lowest wins.
int sdd1_cpu_read(Sdd1 *sdd1, uint32_t address24, uint8_t *out) {
  if (!sdd1 || !out) return 0;
  address24 &= 0xFFFFFF;
  uint8_t enabled = sdd1->dmaEnable & sdd1->decompEnable;
  if (debug_line(&s_cpu_lines, 20))
    std::fprintf(stderr, "[SDD1_CPU_READ] addr=%06X en=$%02X r4800=$%02X r4801=$%02X\n", address24, enabled,
                 sdd1->dmaEnable, sdd1->decompEnable);
  if (!enabled) return 0;
  for (int i = 0; i < 8; i++) {
    Sdd1ReadBack &r = sdd1->readBack[i];
    if (!(enabled & (1 << i)) || r.source != address24) continue;
    if (!r.buffer) {
      uint32_t length = r.size ? r.size : 0x10000;
      r.buffer = static_cast<uint8_t *>(std::calloc(length, 1));
      if (!r.buffer) return 0;
      decode_stream(sdd1, address24, r.buffer, length);
      r.bufferSize = length;
      r.readPos = 0;
      if (debug_line(&s_cpu_decomp_lines, 10)) {
        std::fprintf(stderr, "[SDD1_CPU_DECOMP] ch%d addr=%06X size=%u first16: ", i, address24, length);
        print_first16(r.buffer, length);
      }
    }
    *out = r.buffer[r.readPos++];
    // With its $4801 bit off after the last byte, this channel no longer answers for the address.
    if (r.readPos >= r.bufferSize) {
      free_read_back(r);
      r.armed = 0;
      sdd1->decompEnable &= static_cast<uint8_t>(~(1 << i));
    }
    return 1;
  }
  return 0;
}

// Arms a transfer but decodes nothing yet. Without both enable bits or a ROM the channel's record
// is left as it was.
void sdd1_dma_init(Sdd1 *sdd1, int channel, uint32_t address24, uint16_t size) {
  if (!sdd1 || channel < 0 || channel > 7) return;
  if (!(sdd1->dmaEnable & sdd1->decompEnable & (1 << channel)) || !sdd1->rom || !sdd1->romSize) return;
  Sdd1Dma &c = sdd1->dma[channel];
  free_dma_buffer(c);
  c.active = 1;
  c.source = c.stream = address24 & 0xFFFFFF;
  c.remaining = size ? size : 0x10000;
  c.decompressed = 0;
}

int sdd1_dma_active(Sdd1 *sdd1, int channel) {
  if (!sdd1 || channel < 0 || channel > 7) return 0;
  return sdd1->dma[channel].active && sdd1->dma[channel].remaining ? 1 : 0;
}

// Delivers the next byte of an armed transfer and closes the transfer with the last one. The
// decode waits for the first call, so the bank registers in force then decide which ROM bytes are
// read.
uint8_t sdd1_dma_get_byte(Sdd1 *sdd1, int channel) {
  if (!sdd1_dma_active(sdd1, channel)) return 0;
  Sdd1Dma &c = sdd1->dma[channel];
  const uint8_t bit = static_cast<uint8_t>(1 << channel);
  if (!c.decompressed) {
    uint32_t length = c.remaining < 0x10000 ? c.remaining : 0x10000;
    free_dma_buffer(c);
    c.buffer = static_cast<uint8_t *>(std::calloc(length, 1));
    if (!c.buffer) {
      c.active = 0;
      sdd1->decompEnable &= static_cast<uint8_t>(~bit);
      return 0;
    }
    uint32_t used = decode_stream(sdd1, c.stream, c.buffer, length);
    c.stream = (c.stream + used) & 0xFFFFFF;
    c.size = length;
    c.readPos = 0;
    c.decompressed = 1;
    if (debug_line(&s_decomp_lines, 10)) {
      std::fprintf(stderr, "[SDD1_DECOMP] ch%d src=%06X size=%u decomp=%u first16: ", channel, c.source, c.remaining,
                   length);
      print_first16(c.buffer, length);
    }
  }
  // A channel loaded from a snapshot claims its data without a buffer.
  uint8_t v = c.buffer && c.readPos < c.size ? c.buffer[c.readPos++] : 0;
  // Counts down even when no buffer backs the byte, so a loaded transfer still ends after its full
  // length. sdd1_dma_active has ruled out 0, so the subtraction cannot wrap.
  if (--c.remaining == 0) {
    c.active = 0;
    // The enable lasts for one block: $4801 must be written again before this channel can be armed
    // anew.
    sdd1->decompEnable &= static_cast<uint8_t>(~bit);
    free_dma_buffer(c);
  }
  return v;
}

uint32_t sdd1_dma_src_addr(Sdd1 *sdd1, int channel) {
  return sdd1 && channel >= 0 && channel <= 7 ? sdd1->dma[channel].source : 0;
}

// ---------------------------------------------------------------------------
// Tool entry points
// ---------------------------------------------------------------------------

void sdd1_decompress(uint8_t *out, const uint8_t *in, uint32_t inSize, uint16_t length) {
  if (!out) return;
  BufferSource b{in, in ? inSize : 0};
  decode(sdd1_read_from_buf, &b, out, length ? length : 0x10000u);
}

static uint32_t tool_length(uint32_t limit, uint32_t length) {
  uint32_t n = length < limit ? length : limit;
  // The ceiling is 65,535, so a length and limit of 0x10000 give 0xFFFF.
  return n < 65535 ? n : 65535;
}

uint32_t sdd1_decompress_to_buf(Sdd1 *sdd1, uint32_t address24, uint32_t limit, uint8_t *out, uint32_t length) {
  if (!sdd1 || !out || !limit || !length || !sdd1->rom || !sdd1->romSize) return 0;
  uint32_t n = tool_length(limit, length);
  decode_stream(sdd1, address24, out, n);
  return n;
}

// Decodes from a linear copy of the ROM, so the map is consulted for the first address only, while
// sdd1_decompress_to_buf maps each input byte.
uint32_t sdd1_test_decompress(Sdd1 *sdd1, uint32_t address24, uint32_t limit, uint8_t *out, uint32_t length) {
  if (!sdd1 || !out || !limit || !length) return 0;
  int32_t off = sdd1_mmc_offset(sdd1, address24);
  if (off < 0) return 0;
  // At most one input byte per decoded bit is ever read: a larger copy
  // would hold bytes the decoder cannot reach.
  const uint64_t kReach = 65535ull * 8 + 2;
  uint64_t want = (length < limit ? length : limit);
  if (want > kReach) want = kReach;
  uint32_t scratchSize = static_cast<uint32_t>(want + 256);
  uint8_t *scratch = static_cast<uint8_t *>(std::calloc(scratchSize, 1));
  if (!scratch) return 0;
  // Past the ROM's end the copy keeps its zeros, matching the 0 the stream reader gives there.
  for (uint32_t i = 0; i < scratchSize && uint64_t(off) + i < sdd1->romSize; i++) scratch[i] = sdd1->rom[off + i];
  uint32_t n = tool_length(limit, length);
  BufferSource b{scratch, scratchSize};
  decode(sdd1_read_from_buf, &b, out, n);
  std::free(scratch);
  if (debug_line(&s_test_lines, 10)) {
    std::fprintf(stderr, "[SDD1_DECOMP_TEST] len=%d first16: ", static_cast<int>(n));
    print_first16(out, n);
  }
  return n;
}
