// Cartridge: header scoring, board choice, copier headers, SRAM sizes,
// mirroring, the address windows of each board, and the patch applier.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/machine_helpers.h"
#include "util/digest.h"

using mtest::HeaderSpec;
using mtest::MachineTest;
using mtest::MakeImage;

// ---------------------------------------------------------------------------
// Scoring
// ---------------------------------------------------------------------------

struct ScoreCase {
  const char *name;
  // This spec does two jobs: MakeImage writes it into the image, and its pos also tells readHeader
  // where to look, so a case cannot write one block and score another.
  HeaderSpec h;
  size_t size;
  int score;
};

// Starts from the default spec and lets f change it, so a table row shows just what differs from
// the clean LoROM header. The parameter is a plain function pointer, so the lambdas passed here
// cannot capture anything.
static HeaderSpec With(void (*f)(HeaderSpec &)) {
  HeaderSpec h;
  f(h);
  return h;
}

// Where a row changes one field, its distance from 47 shows what that rule is worth. A bad
// checksum gives 33, 14 lower, so the +8 has turned into -6. Region $15 gives 40, so the +7 is
// merely lost. A vector without bit 15 gives 19, 28 lower: the +16 for the vector and the +6 for
// the opcode both go, and 6 more are taken off.
TEST(CartHeader, ScoresEachRuleOfTheTable) {
  // A clean LoROM header: map +10, checksum +8, region +7, vector +16, SEI +6.
  const ScoreCase cases[] = {
      {"clean LoROM", HeaderSpec{}, 0x20000, 47},
      {"FastROM LoROM", With([](HeaderSpec &h) { h.map = 0x30; }), 0x20000, 47},
      {"ExHiROM map nibble 5", With([](HeaderSpec &h) { h.map = 0x35; }), 0x20000, 47},
      {"speed ok, map nibble 4", With([](HeaderSpec &h) { h.map = 0x24; }), 0x20000, 40},
      {"slow speed, map ok", With([](HeaderSpec &h) { h.map = 0x01; }), 0x20000, 38},
      {"neither", With([](HeaderSpec &h) { h.map = 0x44; }), 0x20000, 31},
      {"bad checksum", With([](HeaderSpec &h) { h.checksumOk = false; }), 0x20000, 33},
      {"region $15", With([](HeaderSpec &h) { h.region = 0x15; }), 0x20000, 40},
      {"chips 7 unknown", With([](HeaderSpec &h) { h.chipset = 0x07; }), 0x20000, 40},
      {"chips 9 known", With([](HeaderSpec &h) { h.chipset = 0x09; }), 0x20000, 47},
      {"coprocessor 6", With([](HeaderSpec &h) { h.chipset = 0x60; }), 0x20000, 40},
      {"coprocessor 13", With([](HeaderSpec &h) { h.chipset = 0xD0; }), 0x20000, 40},
      {"coprocessor 14", With([](HeaderSpec &h) { h.chipset = 0xE0; }), 0x20000, 47},
      {"vector without bit 15", With([](HeaderSpec &h) { h.vector = 0x7F00; }), 0x20000, 19},
      {"first op JMP", With([](HeaderSpec &h) { h.firstOp = 0x4C; }), 0x20000, 44},
      {"first op CLC", With([](HeaderSpec &h) { h.firstOp = 0x18; }), 0x20000, 47},
      {"first op BRK", With([](HeaderSpec &h) { h.firstOp = 0x00; }), 0x20000, 35},
      {"first op other", With([](HeaderSpec &h) { h.firstOp = 0xEA; }), 0x20000, 41},
      {"HiROM block finds its first op in the upper half", With([](HeaderSpec &h) { h.pos = 0xFFC0; h.map = 0x21; h.vector = 0x8123; }), 0x10000, 47},
  };
  for (const ScoreCase &c : cases) {
    // Each case gets a new image holding just its own header, and a zeroed result, so no score can
    // depend on the row before it.
    std::vector<uint8_t> img = MakeImage(c.size, {c.h});
    CartHeader h{};
    readHeader(img.data(), img.size(), c.h.pos, &h);
    EXPECT_EQ(h.score, c.score) << c.name;
  }
}

// One header is read twice, first with maker $33 and then with maker 0 and a zero in title byte
// 21. Those two marks separate kind 3 from kind 2, and the sub-type has to be found in both.
TEST(CartHeader, ParsesKindNameAndSizes) {
  HeaderSpec spec;
  // The control byte $01 is not printable and must come back as a dot, with the rest of the name
  // padded by spaces.
  spec.title = "AB\x01";
  // The chipset byte splits into nibbles: the high one, 3, is the coprocessor and the low one, 5,
  // the chips value.
  spec.chipset = 0x35;
  // RAM sizes are stored as a power of two in KiB: code 3 gives 1024 << 3 = 8192 here, and
  // expansion code 5 below gives 1024 << 5 = 32768.
  spec.ramCode = 3;
  spec.maker = 0x33;
  spec.expansion = 5;
  spec.subtype = 0x10;
  std::vector<uint8_t> img = MakeImage(0x8000, {spec});
  CartHeader h{};
  readHeader(img.data(), img.size(), 0x7FC0, &h);
  EXPECT_EQ(h.kind, 3);
  EXPECT_STREQ(h.name, "AB.                  ");
  EXPECT_EQ(h.coprocessor, 3);
  EXPECT_EQ(h.chips, 5);
  EXPECT_EQ(h.ramSize, 8192u);
  EXPECT_EQ(h.expansionRamSize, 32768u);
  EXPECT_EQ(h.chipsetSubtype, 0x10);
  EXPECT_EQ(h.mapKind, 1);

  spec.maker = 0;
  spec.titleByte21Zero = true;
  img = MakeImage(0x8000, {spec});
  readHeader(img.data(), img.size(), 0x7FC0, &h);
  EXPECT_EQ(h.kind, 2);
  EXPECT_EQ(h.chipsetSubtype, 0x10);
}

// ---------------------------------------------------------------------------
// Loading
// ---------------------------------------------------------------------------

struct LoadCase {
  const char *name;
  // Bytes handed to the loader, including a 512-byte copier header where the case has one.
  size_t size;
  std::vector<HeaderSpec> headers;
  int type;
  // The size after mirroring up to a power of two, while imageSize is what is left of the file
  // once a copier header is cut off. They are equal in this table because the sizes used are
  // already powers of two.
  uint32_t romSize;
  uint32_t imageSize;
};

static HeaderSpec Lo() { return HeaderSpec{}; }
static HeaderSpec Hi() {
  HeaderSpec h;
  h.pos = 0xFFC0;
  h.map = 0x21;
  return h;
}
// Moves a header without touching its map byte. This is how a LoROM header is put in the HiROM
// place, or either kind 512 bytes later, behind a copier header. The spec is taken by value, so
// the caller's copy stays as it was.
static HeaderSpec At(HeaderSpec h, size_t pos) {
  h.pos = pos;
  return h;
}
static HeaderSpec Chip(HeaderSpec h, uint8_t chipset, uint8_t maker = 0, uint8_t subtype = 0, const char *title = nullptr) {
  h.chipset = chipset;
  h.maker = maker;
  h.subtype = subtype;
  // A sub-type is given together with the zero title byte, the mark of a kind 2 header, so that
  // the loader has a reason to read the sub-type at all.
  if (subtype) h.titleByte21Zero = true;
  if (title) h.title = title;
  return h;
}

class CartLoad : public MachineTest {};

TEST_F(CartLoad, ChoosesBoardAndCopierHeader) {
  // A bad checksum costs 14 points, so this header scores 33 and a clean HiROM block in the same
  // image wins.
  HeaderSpec badLo = Lo();
  badLo.checksumOk = false;
  // A copier header moves everything by $200: the LoROM block goes from $7FC0 to $81C0 and the
  // HiROM one from $FFC0 to $101C0. Image sizes grow likewise, $8000 to $8200 and $20000 to
  // $20200. In the tie case the same header sits in both places, so the scores cannot decide and
  // the fixed preference for LoROM must.
  const LoadCase cases[] = {
      {"32 KiB image, no header at all", 0x8000, {}, kCartLoRom, 0x8000, 0x8000},
      {"LoROM", 0x20000, {Lo()}, kCartLoRom, 0x20000, 0x20000},
      {"HiROM", 0x20000, {Hi()}, kCartHiRom, 0x20000, 0x20000},
      {"ExHiROM map byte is a HiROM block", 0x20000, {With([](HeaderSpec &h) { h.pos = 0xFFC0; h.map = 0x35; })}, kCartHiRom, 0x20000, 0x20000},
      {"tie prefers LoROM", 0x20000, {Lo(), At(Lo(), 0xFFC0)}, kCartLoRom, 0x20000, 0x20000},
      {"bad LoROM checksum loses to HiROM", 0x20000, {badLo, Hi()}, kCartHiRom, 0x20000, 0x20000},
      {"LoROM copier header at 0x81C0", 0x8200, {At(Lo(), 0x81C0)}, kCartLoRom, 0x8000, 0x8000},
      {"HiROM copier header at 0x101C0", 0x20200, {At(Hi(), 0x101C0)}, kCartHiRom, 0x20000, 0x20000},
      {"SuperFX", 0x20000, {Chip(Lo(), 0x15)}, kCartSuperFx, 0x20000, 0x20000},
      {"SA-1", 0x20000, {Chip(Lo(), 0x35)}, kCartSa1, 0x20000, 0x20000},
      {"Cx4 by sub-type $10", 0x20000, {Chip(Lo(), 0xF3, 0, 0x10)}, kCartCx4, 0x20000, 0x20000},
      {"unknown custom chip stays plain", 0x20000, {Chip(Lo(), 0xF3, 0, 0x02)}, kCartLoRom, 0x20000, 0x20000},
      {"DSP-1 LoROM", 0x20000, {Chip(Lo(), 0x03)}, kCartDsp1, 0x20000, 0x20000},
      {"DSP-1 HiROM by title", 0x20000, {Chip(With([](HeaderSpec &h) { h.pos = 0xFFC0; h.map = 0x31; }), 0x05, 0, 0, "SUPER MARIO KART     ")}, kCartDsp1HiRom, 0x20000, 0x20000},
      {"S-DD1", 0x20000, {Chip(Lo(), 0x43, 0x33)}, kCartSdd1, 0x20000, 0x20000},
      {"S-DD1 by title", 0x20000, {Chip(Lo(), 0x00, 0, 0, "STAR OCEAN")}, kCartSdd1, 0x20000, 0x20000},
  };
  for (const LoadCase &c : cases) {
    // The filler is $FF and not zero, and the first case puts no header over it: nothing there
    // looks like a cartridge, and the loader must still fall back to LoROM.
    std::vector<uint8_t> img(c.size, 0xFF);
    for (const HeaderSpec &h : c.headers) mtest::PutHeader(img, h);
    Snes *s = Boot(img);
    ASSERT_NE(s, nullptr) << c.name;
    EXPECT_EQ(s->cart->type, c.type) << c.name;
    EXPECT_EQ(s->cart->romSize, c.romSize) << c.name;
    EXPECT_EQ(s->cart->romImageSize, c.imageSize) << c.name;
    if (c.size > c.imageSize) {  // the copier header is gone: ROM starts at the image's byte 512
      EXPECT_EQ(std::memcmp(s->cart->rom, img.data() + 512, 64), 0) << c.name;
    }
    // A coprocessor object exists exactly when the board is of its type. Checking both directions
    // over the whole table also catches one created for a board that has no use for it.
    EXPECT_EQ(s->cart->sa1 != nullptr, c.type == kCartSa1) << c.name;
    EXPECT_EQ(s->cart->dsp1 != nullptr, c.type == kCartDsp1 || c.type == kCartDsp1HiRom) << c.name;
  }
}

TEST_F(CartLoad, RefusedImagesLeaveNoMachine) {
  std::vector<uint8_t> good = MakeImage(0x20000, {Lo()});
  Snes *first = Boot(good);
  ASSERT_NE(first, nullptr);
  // One byte less than 32 KiB, while the first case of the board table loads at exactly $8000.
  std::vector<uint8_t> small(0x7FFF, 0);
  std::vector<uint8_t> dsp = MakeImage(0x20000, {Chip(Hi(), 0x03)});  // DSP-1 on map $21: unsupported
  for (const std::vector<uint8_t> *img : {&small, &dsp}) {
    // SnesInit is called directly here. Both refusals run against the same first machine, so the
    // checks after it show that a failed load neither replaces g_snes nor changes its board.
    EXPECT_EQ(SnesInit(img->data(), img->size()), nullptr);
    EXPECT_EQ(g_snes, first);  // the earlier machine stays in place, whole
    EXPECT_EQ(g_snes->cart->type, kCartLoRom);
  }
}

TEST_F(CartLoad, SramSizeByBoardAndRamCode) {
  struct Case {
    const char *name;
    HeaderSpec h;
    int32_t sram;
  };
  auto ram = [](HeaderSpec h, uint8_t code) {
    h.ramCode = code;
    return h;
  };
  // Maker $33 marks the header kind that carries an expansion RAM size. Code 6 means 1024 << 6 =
  // 65536 bytes.
  HeaderSpec sfxExt = Chip(Lo(), 0x15, 0x33);
  sfxExt.expansion = 6;
  HeaderSpec sfxExtAbsurd = sfxExt;
  // Code 31 would shift 1024 out of a 32-bit size altogether. The loader must ignore it and use
  // the ordinary RAM code, which the case sets to 4: 1024 << 4 = 16384.
  sfxExtAbsurd.expansion = 0x1F;
  // The chipset decides before the RAM code does: a plain ROM has no SRAM even with code 3, while
  // a chipset with RAM gets 1024 bytes from code 0. Large codes are capped at 262144, which is
  // 1024 << 8. SA-1 differs in that its code 0 means no SRAM.
  const Case cases[] = {
      {"plain ROM, no chips", ram(Lo(), 3), 0},
      {"ROM+RAM+battery, 8 KiB", ram(Chip(Lo(), 0x02), 3), 8192},
      {"ROM+RAM, code 0", ram(Chip(Lo(), 0x01), 0), 1024},
      {"absurd code 21 is capped", ram(Chip(Lo(), 0x02), 21), 262144},
      {"absurd code 31 is capped", ram(Chip(Hi(), 0x02), 0x1F), 262144},
      {"SuperFX without size", Chip(Lo(), 0x15), 65536},
      {"SuperFX 32 KiB", ram(Chip(Lo(), 0x15), 5), 32768},
      {"SuperFX expansion RAM", sfxExt, 65536},
      {"SuperFX absurd expansion falls back", ram(sfxExtAbsurd, 4), 16384},
      {"SA-1 1 KiB is none", ram(Chip(Lo(), 0x35), 0), 0},
      {"SA-1 8 KiB", ram(Chip(Lo(), 0x35), 3), 8192},
  };
  for (const Case &c : cases) {
    Snes *s = Boot(MakeImage(0x20000, {c.h}));
    ASSERT_NE(s, nullptr) << c.name;
    EXPECT_EQ(s->cart->sramSize, c.sram) << c.name;
    // The globals must follow the cartridge on each boot. g_sram is the same buffer as the
    // cartridge's, not a copy, so a pointer kept from an earlier boot would not be the current
    // one.
    EXPECT_EQ(g_sram_size, c.sram) << c.name;
    EXPECT_EQ(g_sram, s->cart->sram) << c.name;
  }
}

TEST_F(CartLoad, MirrorsTrailingPartsUpToAPowerOfTwo) {
  for (size_t size : {size_t(0x60000), size_t(0x180000)}) {
    std::vector<uint8_t> img = MakeImage(size, {Lo()});
    // Each 32 KiB block is filled with its own number, at most 47 here, so a block mirrored from
    // the wrong place shows up. The first 64 KiB are left alone because both header positions lie
    // in them.
    for (size_t i = 0x10000; i < size; i++) img[i] = static_cast<uint8_t>(i >> 15);
    Snes *s = Boot(img);
    ASSERT_NE(s, nullptr);
    size_t pow2 = size == 0x60000 ? 0x80000 : 0x200000;
    // For $60000 bytes the full size is $80000 and the tail $60000 - $40000 = $20000, so bytes
    // $40000-$5FFFF appear again at $60000. For $180000 the tail is $80000.
    size_t tail = size - pow2 / 2;  // the last part, repeated once
    ASSERT_EQ(s->cart->romSize, pow2);
    EXPECT_EQ(s->cart->romImageSize, size);
    EXPECT_EQ(std::memcmp(s->cart->rom, img.data(), size), 0);
    EXPECT_EQ(std::memcmp(s->cart->rom + size, img.data() + size - tail, tail), 0);
  }
}

// ---------------------------------------------------------------------------
// Address windows
// ---------------------------------------------------------------------------

class CartMap : public MachineTest {};

TEST_F(CartMap, LoRomSramWindowAndRomWithoutSram) {
  Snes *s = BootRom("map_lorom");
  ASSERT_EQ(s->cart->sramSize, 8192);
  cart_write(s->cart, 0x70, 0x0000, 0x5A);
  // Written through bank $70 and read through $F0: bank bit 7 makes no difference to the SRAM
  // window.
  EXPECT_EQ(cart_read(s->cart, 0xF0, 0x0000), 0x5A);
  EXPECT_EQ(s->cart->sram[0], 0x5A);
  // SRAM has no ROM pointer. A caller that got one would read ROM where the cartridge answers with
  // SRAM.
  EXPECT_EQ(cart_getRomPtr(s->cart, 0x70, 0x0000), nullptr);

  Snes *plain = Boot(MakeImage(0x20000, {Lo()}));
  ASSERT_EQ(plain->cart->sramSize, 0);
  const uint8_t *rom = plain->cart->rom;
  // Without SRAM the same window shows ROM, wrapped to the image size: $70 << 15 is $380000, and
  // masked with $1FFFF that is offset 0.
  EXPECT_EQ(cart_getRomPtr(plain->cart, 0x70, 0x0000), rom + ((0x70 << 15) & 0x1FFFF));
  cart_write(plain->cart, 0x70, 0x0000, 0x11);  // dropped: no SRAM, ROM is read-only
  EXPECT_EQ(cart_read(plain->cart, 0x70, 0x0000), rom[(0x70 << 15) & 0x1FFFF]);
}

TEST_F(CartMap, HiRomSramMirrorsAcrossBanks) {
  Snes *s = BootRom("map_hirom");
  ASSERT_EQ(s->cart->type, kCartHiRom);
  ASSERT_EQ(s->cart->sramSize, 8192);
  // One write in bank $20 must be seen from $00 and $A0 too, since these banks share a single SRAM
  // at $6000.
  cart_write(s->cart, 0x20, 0x6000, 0xA5);
  EXPECT_EQ(cart_read(s->cart, 0x00, 0x6000), 0xA5);
  EXPECT_EQ(cart_read(s->cart, 0xA0, 0x6000), 0xA5);
  EXPECT_EQ(cart_read(s->cart, 0x40, 0x6000), s->cart->rom[0x6000]);  // bank bit 6: ROM
  // Banks $C0 and $C1 start at ROM offsets 0 and $10000, where this test ROM holds different
  // letters, so a bank mapped to the wrong 64 KiB would be noticed.
  EXPECT_EQ(cart_read(s->cart, 0xC0, 0x0000), 'L');
  EXPECT_EQ(cart_read(s->cart, 0xC1, 0x0000), 'H');
  // In the low banks the upper half shows the same 64 KiB block: bank 1, address $8000 is offset
  // $10000 + $8000.
  EXPECT_EQ(cart_read(s->cart, 0x01, 0x8000), s->cart->rom[0x18000]);
}

TEST_F(CartMap, NoRomPointerIntoWramBanksForAnyBoard) {
  std::vector<uint8_t> img = MakeImage(0x20000, {Lo()});
  Snes *s = Boot(img);
  for (int type = 1; type <= 8; type++) {
    // The board type is passed straight to cart_load, past the header scoring, so one image can
    // stand in for all eight. Banks $7E and $7F belong to the console's work RAM, and a ROM
    // pointer there would hide it.
    ASSERT_EQ(cart_load(s->cart, type, img.data(), 0x20000, 8192), 1);
    EXPECT_EQ(cart_getRomPtr(s->cart, 0x7E, 0x8000), nullptr) << type;
    EXPECT_EQ(cart_getRomPtr(s->cart, 0x7F, 0x0000), nullptr) << type;
  }
}

TEST_F(CartMap, Dsp1LoRomRegistersAndSram) {
  Snes *s = Boot(MakeImage(0x20000, {Chip(With([](HeaderSpec &h) { h.ramCode = 3; }), 0x03)}));
  ASSERT_EQ(s->cart->type, kCartDsp1);
  ASSERT_EQ(s->cart->sramSize, 8192);
  // The chip's registers are compared with a direct dsp1_read: register 1 answers at $7000 and
  // register 0 at $6000.
  EXPECT_EQ(cart_read(s->cart, 0x00, 0x7000), dsp1_read(s->cart->dsp1, 1));  // status
  EXPECT_EQ(cart_read(s->cart, 0x00, 0x6000), dsp1_read(s->cart->dsp1, 0));  // data
  cart_write(s->cart, 0x20, 0x6001, 0x77);
  // The SRAM window begins at $6000 in bank $20, so address $6001 is byte 1. In bank $00 the same
  // addresses reach the chip instead.
  EXPECT_EQ(s->cart->sram[1], 0x77);
  EXPECT_EQ(cart_getRomPtr(s->cart, 0x00, 0x6000), nullptr);
}

// ---------------------------------------------------------------------------
// Patches
// ---------------------------------------------------------------------------

struct PatchResult {
  int code;
  std::vector<uint8_t> out;
};

static PatchResult Apply(const std::vector<uint8_t> &src, const std::vector<uint8_t> &patch, size_t limit) {
  // The outputs start with values no refusal may leave behind. A failing call has to set them to
  // null and 0 itself, so a caller never frees or reads a stale pointer.
  uint8_t *out = reinterpret_cast<uint8_t *>(1);
  size_t outSize = 99;
  PatchResult r;
  r.code = snes_rom_patch_apply(src.data(), src.size(), patch.data(), patch.size(), limit, &out, &outSize);
  if (r.code == 0) {
    r.out.assign(out, out + outSize);
    // On success the buffer belongs to the caller and is released with free, after its bytes have
    // been copied into the result.
    std::free(out);
  } else {
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(outSize, 0u);
  }
  return r;
}

// Joins the parts behind the PATCH mark and adds nothing else. The end mark is a part like the
// others, so a case can leave it out or put bytes after it.
static std::vector<uint8_t> Ips(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> p = {'P', 'A', 'T', 'C', 'H'};
  for (const auto &part : parts) p.insert(p.end(), part.begin(), part.end());
  return p;
}
static const std::vector<uint8_t> kEof = {'E', 'O', 'F'};

TEST(RomPatch, IpsRecordsTruncationAndLimits) {
  std::vector<uint8_t> src(16, 0xAA);
  struct Case {
    const char *name;
    std::vector<uint8_t> patch;
    size_t limit;
    int code;
    std::vector<uint8_t> expectHead;  // first bytes of the result
    size_t size;
  };
  // A record is a three-byte offset, a two-byte length and the data, high bytes first; length 0
  // means a run, with a two-byte count and one value. Offset 18 with one byte grows 16 bytes to
  // 19. Offset 30 with four bytes ends at 34, over the limit of 32, and gives code 4, while
  // malformed patches give code 1.
  const Case cases[] = {
      {"one record", Ips({{0, 0, 2, 0, 2, 1, 2}, kEof}), 64, 0, {0xAA, 0xAA, 1, 2, 0xAA}, 16},
      {"run record", Ips({{0, 0, 1, 0, 0, 0, 3, 7}, kEof}), 64, 0, {0xAA, 7, 7, 7, 0xAA}, 16},
      {"grows the image", Ips({{0, 0, 18, 0, 1, 9}, kEof}), 64, 0, {0xAA}, 19},
      {"truncation after EOF", Ips({{0, 0, 0, 0, 1, 5}, kEof, {0, 0, 4}}), 64, 0, {5, 0xAA, 0xAA, 0xAA}, 4},
      {"truncation never grows", Ips({kEof, {0, 0, 40}}), 64, 0, {0xAA}, 16},
      {"missing EOF", Ips({{0, 0, 2, 0, 1, 1}}), 64, 1, {}, 0},
      {"record cut short", Ips({{0, 0, 2, 0, 5, 1}, kEof}), 64, 1, {}, 0},
      {"junk after EOF", Ips({kEof, {1}}), 64, 1, {}, 0},
      {"run count 0", Ips({{0, 0, 1, 0, 0, 0, 0, 7}, kEof}), 64, 1, {}, 0},
      {"record past the limit", Ips({{0, 0, 30, 0, 4, 1, 2, 3, 4}, kEof}), 32, 4, {}, 0},
      {"limit below the source", Ips({kEof}), 8, 4, {}, 0},
      {"seven bytes is too short", {'P', 'A', 'T', 'C', 'H', 'E', 'O'}, 64, 1, {}, 0},
      {"neither format", {'X', 'A', 'T', 'C', 'H', 'E', 'O', 'F'}, 64, 1, {}, 0},
  };
  for (const Case &c : cases) {
    PatchResult r = Apply(src, c.patch, c.limit);
    EXPECT_EQ(r.code, c.code) << c.name;
    // A refused patch has no bytes to compare; Apply has already checked that its outputs were
    // cleared.
    if (c.code != 0) continue;
    EXPECT_EQ(r.out.size(), c.size) << c.name;
    ASSERT_GE(r.out.size(), c.expectHead.size()) << c.name;
    EXPECT_TRUE(std::equal(c.expectHead.begin(), c.expectHead.end(), r.out.begin())) << c.name;
  }
  // Offsets near the 24-bit top stay inside a buffer that grows to the limit.
  PatchResult far = Apply(src, Ips({{0x0F, 0xFF, 0xFF, 0, 1, 0x42}, kEof}), 0x100000);
  ASSERT_EQ(far.code, 0);
  // Offset $FFFFF plus one byte is exactly the limit, which is still allowed. The gap between the
  // 16 source bytes and the record must read as zero.
  ASSERT_EQ(far.out.size(), 0x100000u);
  EXPECT_EQ(far.out[0xFFFFF], 0x42);
  EXPECT_EQ(far.out[0x8000], 0);
}

// BPS writer for the tests: the standard number encoding and trailer.
struct Bps {
  std::vector<uint8_t> b = {'B', 'P', 'S', '1'};
  // Seven bits a byte, low bits first, with bit 7 set on the last byte. The decrement after each
  // unfinished byte leaves every value just one encoding: 127 is FF, and 128 is 00 80, because the
  // 1 left after the shift is lowered to 0.
  void Num(uint64_t v) {
    for (;;) {
      uint8_t x = v & 0x7F;
      v >>= 7;
      if (v == 0) {
        b.push_back(0x80 | x);
        return;
      }
      b.push_back(x);
      v--;
    }
  }
  // The low two bits hold the kind and the rest the length less one, so len must be at least 1.
  // Kind 2 with length 2 becomes (1 << 2) | 2 = 6.
  void Action(int kind, uint64_t len) { Num(((len - 1) << 2) | kind); }
  // The sign goes in bit 0 and the distance above it: 4 becomes 8 and -1 becomes 3.
  void Signed(int64_t d) { Num(d < 0 ? (uint64_t(-d) << 1) | 1 : uint64_t(d) << 1); }
  static void Le32(std::vector<uint8_t> &v, uint32_t x) {
    for (int i = 0; i < 4; i++) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
  }
  // Appends the checksums of source, target and patch in that order. The last covers everything
  // before it, the other two included, so passing a wrong src or dst makes a patch that is intact
  // but names the wrong data. It works on a copy and leaves b unchanged.
  std::vector<uint8_t> Finish(const std::vector<uint8_t> &src, const std::vector<uint8_t> &dst) const {
    std::vector<uint8_t> p = b;
    Le32(p, crc32_compute(src.data(), src.size()));
    Le32(p, crc32_compute(dst.data(), dst.size()));
    Le32(p, crc32_compute(p.data(), p.size()));
    return p;
  }
};

TEST(RomPatch, BpsActionsAndEveryRefusal) {
  const std::vector<uint8_t> src = {1, 2, 3, 4, 5, 6, 7, 8};
  // target: 1 2 3 | 9 9 | 5 6 | 6 6 6 6  (source read, target read, source
  // copy, and a target copy that overlaps the bytes it writes)
  const std::vector<uint8_t> dst = {1, 2, 3, 9, 9, 5, 6, 6, 6, 6, 6};
  // Writes the commands for dst, with the sizes left to the caller so that a case can misstate
  // them. The source copy moves 4 from the start and takes 5 6. The target copy moves to index 6
  // while output stands at 7, so it must go byte by byte: each 6 it writes is the next one it
  // reads.
  auto good = [&](Bps &p, uint64_t srcSize, uint64_t dstSize) {
    p.Num(srcSize);
    p.Num(dstSize);
    p.Num(0);
    p.Action(0, 3);
    p.Action(1, 2);
    p.b.push_back(9);
    p.b.push_back(9);
    p.Action(2, 2);
    p.Signed(4);
    p.Action(3, 4);
    p.Signed(6);
  };
  {
    Bps p;
    good(p, src.size(), dst.size());
    PatchResult r = Apply(src, p.Finish(src, dst), 1024);
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.out, dst);
  }
  struct Case {
    const char *name;
    std::vector<uint8_t> patch;
    size_t limit;
    int code;
  };
  std::vector<Case> cases;
  {
    Bps p;
    // Claims 9 source bytes where there are 8.
    good(p, src.size() + 1, dst.size());
    cases.push_back({"source size differs", p.Finish(src, dst), 1024, 2});
  }
  {
    Bps p;
    good(p, src.size(), dst.size());
    std::vector<uint8_t> other = src;
    other[0] ^= 1;
    cases.push_back({"source CRC differs", p.Finish(other, dst), 1024, 2});
  }
  {
    Bps p;
    good(p, src.size(), dst.size());
    std::vector<uint8_t> patch = p.Finish(src, dst);
    // Byte 8 is the second command, after four bytes of mark, three one-byte numbers and the first
    // command. The change comes after Finish, so the patch checksum no longer matches and the
    // result is code 1.
    patch[8] ^= 1;
    cases.push_back({"patch CRC", patch, 1024, 1});
  }
  {
    Bps p;
    good(p, src.size(), dst.size());
    // The target is 11 bytes, one more than the limit of 10.
    cases.push_back({"target over the limit", p.Finish(src, dst), 10, 4});
  }
  {
    Bps p;
    good(p, src.size(), dst.size());
    std::vector<uint8_t> wrong = dst;
    wrong[0] = 0;
    // The commands still build the right bytes, but the trailer describes others, so this is found
    // only after the target is built, and has its own code 3.
    cases.push_back({"target CRC", p.Finish(src, wrong), 1024, 3});
  }
  {
    // From here on the trailer is intact and the commands are at fault. A four-byte target could
    // not match the checksum of dst either, so code 1 instead of 3 shows that the command itself
    // was refused.
    Bps p;
    p.Num(src.size()); p.Num(4); p.Num(0);
    p.Action(2, 2);
    p.Signed(-1);  // before the source start
    cases.push_back({"source copy before the start", p.Finish(src, dst), 1024, 1});
  }
  {
    Bps p;
    p.Num(src.size()); p.Num(4); p.Num(0);
    p.Action(2, 4);
    p.Signed(6);  // 6 + 4 > 8
    cases.push_back({"source copy past the end", p.Finish(src, dst), 1024, 1});
  }
  {
    Bps p;
    p.Num(src.size()); p.Num(4); p.Num(0);
    p.Action(3, 2);
    // Distance 0 points at the byte about to be written, and a target copy may read only bytes
    // already there.
    p.Signed(0);  // nothing written yet
    cases.push_back({"target copy of unwritten bytes", p.Finish(src, dst), 1024, 1});
  }
  {
    Bps p;
    p.Num(src.size()); p.Num(2); p.Num(0);
    p.Action(0, 3);  // one byte more than the target
    cases.push_back({"action past the target", p.Finish(src, dst), 1024, 1});
  }
  {
    Bps p;
    p.Num(src.size()); p.Num(4); p.Num(0);
    // Three of the four promised bytes are produced and then the commands end, which must not pass
    // as a finished target.
    p.Action(0, 3);
    cases.push_back({"target ends short", p.Finish(src, dst), 1024, 1});
  }
  {
    Bps p;
    p.Num(src.size()); p.Num(4); p.Num(0);
    p.Action(1, 200);  // more bytes than the patch holds
    cases.push_back({"target read past the patch", p.Finish(src, dst), 1024, 1});
  }
  {
    Bps p;
    p.Num(src.size()); p.Num(4);
    p.Num(uint64_t(1) << 40);  // metadata larger than the patch
    cases.push_back({"metadata past the patch", p.Finish(src, dst), 1024, 1});
  }
  {
    Bps p;
    // None of these bytes has bit 7 set, so the number keeps going. A reader without a length
    // bound would shift past 64 bits.
    for (int i = 0; i < 10; i++) p.b.push_back(0x01);  // a ten-byte number
    p.b.push_back(0x80);
    cases.push_back({"number over nine bytes", p.Finish(src, dst), 1024, 1});
  }
  for (const Case &c : cases) EXPECT_EQ(Apply(src, c.patch, c.limit).code, c.code) << c.name;
}

TEST(RomPatch, DetectAndStatusTexts) {
  // Detection returns 1 for IPS, 2 for BPS and 0 for neither, and needs the smallest possible
  // length as well as the mark: 8 bytes for PATCH and EOF, 16 for BPS1 and three four-byte
  // checksums. One byte less gives 0 in both formats.
  EXPECT_EQ(snes_rom_patch_detect(reinterpret_cast<const uint8_t *>("PATCHEOF"), 8), 1);
  EXPECT_EQ(snes_rom_patch_detect(reinterpret_cast<const uint8_t *>("PATCHEO"), 7), 0);
  EXPECT_EQ(snes_rom_patch_detect(reinterpret_cast<const uint8_t *>("BPS1............"), 16), 2);
  EXPECT_EQ(snes_rom_patch_detect(reinterpret_cast<const uint8_t *>("BPS1..........."), 15), 0);
  EXPECT_STREQ(snes_rom_patch_status_text(2), "patch was made for a different source ROM");
  // A code outside the known ones still gets a text, so callers can print the result without
  // checking its range.
  EXPECT_STREQ(snes_rom_patch_status_text(9), "unknown patch error");
}
