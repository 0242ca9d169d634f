// A small uPD77C25 assembler for tests and benchmarks: encoders for the four
// instruction classes, a program builder with forward labels, writers of
// 8,192-byte firmware images in either byte order, and the product firmware
// the end-to-end ROMs talk to.  No real firmware is ever used; tests and
// benchmarks write their own programs with this.  Header-only, so that the
// benchmarks can use it without the test support library.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace upd {

// Sources (OP/RT bits 7-4).
enum Src : uint32_t {
  kSrcTrb = 0, kSrcA, kSrcB, kSrcTr, kSrcDp, kSrcRp, kSrcRo, kSrcSgn, kSrcDr, kSrcDrNf, kSrcSr, kSrcSim, kSrcSil,
  kSrcK, kSrcL, kSrcMem
};
// Destinations (bits 3-0).
enum Dst : uint32_t {
  kDstNon = 0, kDstA, kDstB, kDstTr, kDstDp, kDstRp, kDstDr, kDstSr, kDstSol, kDstSom, kDstK, kDstKlr, kDstKlm,
  kDstL, kDstTrb, kDstMem
};
// ALU codes (bits 19-16).
enum Alu : uint32_t {
  kNop = 0, kOr, kAnd, kXor, kSub, kAdd, kSbb, kAdc, kDec, kInc, kCmp, kShr1, kShl1, kShl2, kShl4, kXchg
};
// P-select (bits 21-20).
enum PSel : uint32_t { kPRam = 0, kPIdb, kPM, kPN };

struct OpFields {
  uint32_t pselect = kPRam, alu = kNop, asl = 0, dpl = 0, dphm = 0, rpdcr = 0;
};

inline uint32_t op(uint32_t src, uint32_t dst, OpFields f = {}) {
  return (f.pselect & 3) << 20 | (f.alu & 15) << 16 | (f.asl & 1) << 15 | (f.dpl & 3) << 13 | (f.dphm & 15) << 9 |
         (f.rpdcr & 1) << 8 | (src & 15) << 4 | (dst & 15);
}
inline uint32_t rt(uint32_t src, uint32_t dst, OpFields f = {}) { return 1u << 22 | op(src, dst, f); }
inline uint32_t jp(uint32_t cond, uint32_t target) { return 2u << 22 | (cond & 0x1FF) << 13 | (target & 0x7FF) << 2; }
inline uint32_t ld(uint16_t value, uint32_t dst) { return 3u << 22 | uint32_t(value) << 6 | (dst & 15); }

// Jump conditions used by the test programs.
constexpr uint32_t kJmp = 0x100, kCall = 0x140, kJnrqm = 0x0BC, kJrqm = 0x0BE, kJnz_a = 0x088, kJz_a = 0x08A;

// A program with labels: jumps to a label not yet placed are patched when
// the label is placed.
struct Program {
  std::vector<uint32_t> words;
  std::vector<uint16_t> data;  // data ROM
  std::map<std::string, uint32_t> labels;
  std::vector<std::pair<size_t, std::string>> fixups;

  uint32_t here() const { return uint32_t(words.size()); }
  Program &emit(uint32_t w) {
    words.push_back(w);
    return *this;
  }
  Program &label(const std::string &name) {
    labels[name] = here();
    return *this;
  }
  Program &jump(uint32_t cond, const std::string &target) {
    fixups.push_back({words.size(), target});
    words.push_back(jp(cond, 0));
    return *this;
  }
  // Resolves the labels; false when one is missing.
  bool link() {
    for (auto &f : fixups) {
      auto it = labels.find(f.second);
      if (it == labels.end()) return false;
      words[f.first] |= (it->second & 0x7FF) << 2;
    }
    fixups.clear();
    return true;
  }
};

// The 8,192-byte image: program words (3 bytes each) then data words.
inline std::vector<uint8_t> image(const std::vector<uint32_t> &program, const std::vector<uint16_t> &data,
                                  bool reversed) {
  std::vector<uint8_t> out(8192, 0);
  for (size_t i = 0; i < program.size() && i < 2048; i++) {
    uint32_t w = program[i] & 0xFFFFFF;
    uint8_t *p = &out[3 * i];
    if (reversed) {
      p[0] = uint8_t(w >> 16), p[1] = uint8_t(w >> 8), p[2] = uint8_t(w);
    } else {
      p[0] = uint8_t(w), p[1] = uint8_t(w >> 8), p[2] = uint8_t(w >> 16);
    }
  }
  for (size_t i = 0; i < data.size() && i < 1024; i++) {
    uint8_t *p = &out[6144 + 2 * i];
    if (reversed) {
      p[0] = uint8_t(data[i] >> 8), p[1] = uint8_t(data[i]);
    } else {
      p[0] = uint8_t(data[i]), p[1] = uint8_t(data[i] >> 8);
    }
  }
  return out;
}

inline bool write_image(const std::string &path, const Program &prog, bool reversed = false) {
  std::vector<uint8_t> bytes = image(prog.words, prog.data, reversed);
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// Answers the product commands 0x00 and 0x20: waits for a command byte
// (8-bit transfer), takes two words into K and L (16-bit transfers) and
// answers M, with bit 0 set for 0x20.  Between commands it spins on RQM.
// Empty when a label is missing (it never is).
inline Program product_firmware() {
  Program p;
  p.label("start");
  p.emit(ld(0x0400, kDstSr));  // 8-bit transfers for the command byte
  p.emit(ld(0, kDstDr));       // ready: RQM up, DR's high byte clear
  p.label("cmd").jump(kJrqm, "cmd");
  p.emit(op(kSrcDrNf, kDstA));
  p.emit(op(kSrcTrb, kDstNon, {.pselect = kPIdb, .alu = kOr}));  // flags of A (TRB is 0)
  p.emit(ld(0x0000, kDstSr));  // 16-bit transfers for the words
  p.emit(ld(0, kDstDr));
  p.label("p0").jump(kJrqm, "p0");
  p.emit(op(kSrcDr, kDstK));  // takes the word and raises RQM for the next
  p.label("p1").jump(kJrqm, "p1");
  p.emit(op(kSrcDrNf, kDstL));  // RQM stays low until the answer is there
  p.emit(op(kSrcTrb, kDstB));
  p.emit(op(kSrcTrb, kDstNon, {.pselect = kPM, .alu = kOr, .asl = 1}));  // B = M
  p.jump(kJz_a, "out");
  p.emit(op(kSrcRo, kDstNon, {.pselect = kPIdb, .alu = kOr, .asl = 1}));  // B |= 1
  p.label("out");
  p.emit(op(kSrcB, kDstDr));
  p.label("read").jump(kJrqm, "read");
  p.jump(kJmp, "start");
  p.data.push_back(1);
  if (!p.link()) return Program{};
  return p;
}

// Master clocks after which a chip whose clock and remainder are 0 owes
// exactly `n` instructions.
inline uint64_t master_clocks_for(uint64_t n) { return (n * 21477272 + 7600000 - 1) / 7600000; }

}  // namespace upd
