// State dump (see state_dump.h).  Every file that the machine's state
// calls for is counted: a dump with any file missing or cut short is
// reported as partial, so no reader trusts an incomplete set.
#include "diagnostics/state_dump.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "coproc/superfx.h"
#include "diagnostics/bmp_header.h"
#include "diagnostics/audio_trace.h"
#include "diagnostics/ppu_dma_trace.h"
#include "ppu/ppu.h"
#include "machine/cart.h"
#include "cpu/cpu_state.h"
#include "machine/dma.h"
#include "machine/snes.h"
#include "machine/snes_regs.h"
#include "platform/dirs.h"
#include "platform/fs.h"
#include "util/atomic_file.h"

namespace {

constexpr int kViewWidth = 256;
// Each limit is both the size of the buffer and the count handed to the function that fills it, so
// the two must change together.
constexpr int kWriteLogMax = 65536;
constexpr int kDmaMax = 4096;
constexpr int kJobsMax = 4096;
constexpr int kPortEventsMax = 65536;

// Indexed by an event's kind. write_port_events prints "?" for a kind above 8, so a longer table
// needs that bound raised as well.
const char *const kName[9] = {"?", "?", "?", "?", "cpu_wr", "spc_rd", "spc_wr", "cpu_rd", "cpu_ap"};
const char *const kSource[4] = {"cpu", "dma", "hdma", "replay"};

// Static and shared by successive dumps, so two dumps must not run at once. write_jobs reads only
// the entries the latest call returned, so rows left from an earlier dump do not show.
SuperFxJob jobs[kJobsMax];

// The working state of one dump, handed to each writer in turn. The path, suffix and text describe
// a single file, so one file must be finished before the next is named or opened.
struct Dump {
  const char *dir, *stem;
  std::string path;  // of the file being written, held whole
  int result;
  const char *suffix;  // of the file being written
  char *text;          // the text file being written, in memory until whole
  // The open memory stream holds the addresses of text and text_size and brings them up to date on
  // a flush or close. Neither may be read before that, and the Dump must stay where it is
  // meanwhile.
  size_t text_size;
  SnesStateDumpReport report;
};

// A file of the set that is missing or cut short.
void note_missing(Dump &d, const char *suffix) {
  // Nothing sets this back to 0, so one lost file decides the result however many are written
  // after it.
  d.result = -1;
  SnesStateDumpReport &r = d.report;
  r.missing++;
  size_t used = strlen(r.missing_names);
  // A full list drops further names while missing goes on counting. A name that only partly fits
  // is cut: with 250 characters used, 6 bytes remain, which hold the blank, four characters and
  // the terminator.
  if (used + 1 >= sizeof r.missing_names) return;
  snprintf(r.missing_names + used, sizeof r.missing_names - used, "%s%s", used ? " " : "", suffix);
}

// A file that cannot be written is told and named missing; the first
// one's reason is the dump's.  The other files are still written.
void file_failed(Dump &d, const char *suffix, const char *what, const char *reason) {
  fprintf(stderr, "state_dump: %s '%s': %s\n", what, d.path.c_str(), reason);
  // The text itself serves as the flag for "already told", so a folder failure noted before the
  // first file stays the reason.
  if (!d.report.failure[0])
    snprintf(d.report.failure, sizeof d.report.failure, "%s '%s': %s", what, d.path.c_str(), reason);
  note_missing(d, suffix);
}

// Must run before store_file or file_failed, which both take the path from d. With dir "out", stem
// "f12" and suffix ".wram.bin" the path is "out/f12.wram.bin"; an empty dir adds no slash, which
// would otherwise point at the root.
void name_file(Dump &d, const char *suffix) {
  d.suffix = suffix;
  d.path = std::string(d.dir) + (*d.dir ? "/" : "") + d.stem + suffix;
}

// Each file takes its name only once it is whole, and never through a
// link or into a pipe planted at the name (a device such as /dev/null
// takes it as it is).
bool store_file(Dump &d, const char *suffix, const void *data, size_t size) {
  // Cleared so that a failure that sets no errno reads "not written" below and does not borrow the
  // reason of some earlier call.
  errno = 0;
  if (ovrane_atomic_file_store_unsynced(d.path.c_str(), data, size)) {
    d.report.written++;
    return true;
  }
  // Saved at once, because building and printing the message can change errno.
  const int err = errno;
  file_failed(d, suffix, "cannot write", err ? platform_fs_output_reason(err) : "not written");
  return false;
}

// A text file is composed in memory and stored whole at close_file.
FILE *open_file(Dump &d, const char *suffix) {
  name_file(d, suffix);
  d.text = nullptr;
  d.text_size = 0;
  FILE *f = open_memstream(&d.text, &d.text_size);
  // The loss is recorded here, so a caller that gets null just skips the file and must not count
  // it again.
  if (!f) file_failed(d, suffix, "cannot compose", strerror(errno));
  return f;
}

// Ends what open_file began. Closing the stream is what completes text and text_size, so the store
// has to come after it.
void close_file(Dump &d, FILE *f) {
  const bool composed = !ferror(f) && fclose(f) == 0;
  if (!composed) file_failed(d, d.suffix, "cannot compose", strerror(ENOMEM));
  else store_file(d, d.suffix, d.text, d.text_size);
  free(d.text);
  d.text = nullptr;
}

void write_binary(Dump &d, const char *suffix, const void *data, size_t size) {
  name_file(d, suffix);
  store_file(d, suffix, data, size);
}

void write_picture(Dump &d, const uint32_t *pixels, int pitch, int x_offset, int height) {
  // pitch counts bytes and x_offset counts 4-byte pixels: an offset of 8 needs a pitch of at least
  // (8 + 256) * 4 = 1056. A negative offset would start before the row.
  if (x_offset < 0 || pitch < (x_offset + kViewWidth) * 4) {
    // The view would run past the end of a surface row.
    fprintf(stderr, "state_dump: picture view does not fit the surface\n");
    // No path has been named yet, so file_failed would print an empty one. The failure text is
    // left alone, and the end of the dump fills it from the missing names if no other reason turns
    // up.
    note_missing(d, ".fb.bgrx");
    note_missing(d, ".fb.bmp");
    return;
  }
  size_t row_bytes = kViewWidth * 4;
  // height is above 0 here, as the caller checks it. At 224 rows this is 1024 * 224 = 229376
  // bytes.
  uint8_t *view = static_cast<uint8_t *>(malloc(row_bytes * size_t(height)));
  if (!view) {
    fprintf(stderr, "state_dump: cannot allocate the picture\n");
    note_missing(d, ".fb.bgrx");
    note_missing(d, ".fb.bmp");
    return;
  }
  const uint8_t *src = reinterpret_cast<const uint8_t *>(pixels) + size_t(x_offset) * 4;
  // Closes up the rows: the source advances by pitch, the copy by exactly 1024 bytes, so both
  // picture files are free of the surface's margins.
  for (int y = 0; y < height; y++) memcpy(view + row_bytes * size_t(y), src + size_t(pitch) * size_t(y), row_bytes);
  write_binary(d, ".fb.bgrx", view, row_bytes * size_t(height));

  {
    name_file(d, ".fb.bmp");
    // BMP rows are padded to a multiple of four bytes. 256 * 3 = 768 already is one, so no padding
    // is counted or written; another view width could need it.
    const size_t bmp_size = kBmpHeaderBytes + size_t(kViewWidth) * 3 * size_t(height);
    uint8_t *bmp = static_cast<uint8_t *>(malloc(bmp_size));
    if (!bmp) {
      file_failed(d, ".fb.bmp", "cannot compose", strerror(ENOMEM));
    } else {
      dump_bmp_header(bmp, kViewWidth, uint32_t(height), 24, false);
      uint8_t *line = bmp + kBmpHeaderBytes;
      // BMP's usual row order is bottom up, so the last row of the view is written first.
      for (int y = height - 1; y >= 0; y--, line += kViewWidth * 3) {
        const uint8_t *p = view + row_bytes * size_t(y);
        // Drops the fourth byte of each pixel. The first three are already blue, green, red, the
        // order a 24-bit BMP holds.
        for (int x = 0; x < kViewWidth; x++) memcpy(line + 3 * x, p + 4 * x, 3);
      }
      store_file(d, ".fb.bmp", bmp, bmp_size);
      free(bmp);
    }
  }
  free(view);
}

void write_regs(Dump &d, uint32_t frame) {
  FILE *f = open_file(d, ".regs.json");
  if (!f) return;
  if (g_ppu) {
    const PpuRegs &r = g_ppu->regs;
    // Packed views of register pairs and triples, lowest register first.
    unsigned tile_adr = unsigned(r.bg12nba | r.bg34nba << 8);
    // The shifts bind tighter than the ors. With w12sel 0x12, w34sel 0x34 and wobjsel 0x05 the
    // value is 0x053412, printed as 341010 since JSON has no hexadecimal numbers.
    unsigned windowsel = unsigned(r.w12sel | r.w34sel << 8 | r.wobjsel << 16);
    unsigned wbgobjlog = unsigned(r.wbglog | r.wobjlog << 8);
    fprintf(f, "{\n  \"frame\": %u,\n", frame);
    fprintf(f, "  \"inidisp\": %u, \"obsel\": %u, \"bgmode\": %u, \"mosaic\": %u,\n", r.inidisp, r.obsel, r.bgmode,
            r.mosaic);
    fprintf(f, "  \"bgsc\": [%u, %u, %u, %u], \"bg_tile_adr\": %u,\n", r.bgsc[0], r.bgsc[1], r.bgsc[2], r.bgsc[3],
            tile_adr);
    fprintf(f, "  \"hscroll\": [%u, %u, %u, %u], \"vscroll\": [%u, %u, %u, %u],\n", r.hscroll[0], r.hscroll[1],
            r.hscroll[2], r.hscroll[3], r.vscroll[0], r.vscroll[1], r.vscroll[2], r.vscroll[3]);
    fprintf(f, "  \"m7sel\": %u, \"setini\": %u, \"m7matrix\": [%d, %d, %d, %d, %d, %d, %d, %d],\n", r.m7sel,
            r.setini, r.m7matrix[0], r.m7matrix[1], r.m7matrix[2], r.m7matrix[3], r.m7matrix[4], r.m7matrix[5],
            r.m7matrix[6], r.m7matrix[7]);
    fprintf(f, "  \"fixed_color\": %u, \"windowsel\": %u, \"wbgobjlog\": %u,\n", r.fixed_color, windowsel, wbgobjlog);
    fprintf(f, "  \"window\": [%u, %u, %u, %u],\n", r.window[0], r.window[1], r.window[2], r.window[3]);
    fprintf(f, "  \"tm\": %u, \"ts\": %u, \"tmw\": %u, \"tsw\": %u,\n", r.tm, r.ts, r.tmw, r.tsw);
    fprintf(f, "  \"cgwsel\": %u, \"cgadsub\": %u,\n", r.cgwsel, r.cgadsub);
    fprintf(f, "  \"hdmaen_last\": %u,\n  \"dma\": [\n", g_didediroro_last_hdmaen);
    // The machine tests sit in the loop condition, so without a machine or its DMA unit the array
    // is empty but still closed properly. Channel 7 gets no comma, as JSON allows none after the
    // last element.
    for (int ch = 0; ch < 8 && g_snes && g_snes->dma; ch++) {
      const DmaChannel &c = g_snes->dma->channels[ch];
      fprintf(f,
              "    {\"ch\": %d, \"mode\": %u, \"indirect\": %d, \"fromB\": %d, \"bAdr\": %u, \"aBank\": %u, "
              "\"aAdr\": %u, \"indBank\": %u, \"size\": %u, \"hdmaActive\": %d}%s\n",
              ch, c.mode, c.indirect, c.fromB, c.bAdr, c.aBank, c.aAdr, c.indBank, c.size, c.hdmaActive,
              ch < 7 ? "," : "");
    }
    fprintf(f, "  ]\n}\n");
  }
  close_file(d, f);
}

void write_ppu_writes(Dump &d, uint32_t frame) {
  PpuWriteLogEntry *log = static_cast<PpuWriteLogEntry *>(malloc(kWriteLogMax * sizeof(PpuWriteLogEntry)));
  if (!log) {
    fprintf(stderr, "state_dump: cannot allocate the picture-unit write log\n");
    // d.path still names the file before this one, so file_failed would blame the wrong file.
    note_missing(d, ".ppuw.tsv");
    return;
  }
  int evicted = 0;
  int n = ppu_wlog_collect(frame, log, kWriteLogMax, &evicted);
  if (FILE *f = open_file(d, ".ppuw.tsv")) {
    // Eviction only marks the heading; the file still counts as written, so a reader must look
    // here to learn that rows are lacking.
    fprintf(f, "# frame\tline\taddr\tvalue\tsource%s\n", evicted ? "\t(ring evicted part of this frame)" : "");
    for (int i = 0; i < n; i++)
      fprintf(f, "%u\t%d\t%04X\t%02X\t%s\n", log[i].frame, log[i].line, log[i].reg, log[i].value,
              log[i].src < 4 ? kSource[log[i].src] : "?");
    close_file(d, f);
  }
  free(log);
}

void write_dma(Dump &d, uint32_t frame) {
  PpuDmaRecord *recs = static_cast<PpuDmaRecord *>(malloc(kDmaMax * sizeof(PpuDmaRecord)));
  if (!recs) {
    fprintf(stderr, "state_dump: cannot allocate the DMA trace\n");
    note_missing(d, ".dma.tsv");
    return;
  }
  int evicted = 0;
  int n = ppudma_dma_collect(frame, recs, kDmaMax, &evicted);
  if (FILE *f = open_file(d, ".dma.tsv")) {
    fprintf(f, "# frame\tline\tphase\tchannel\tdir\tsource\tbreg\tdest\tsize%s\n",
            evicted ? "\t(ring evicted part of this frame)" : "");
    for (int i = 0; i < n; i++) {
      const PpuDmaRecord &r = recs[i];
      // breg is the low byte of a register in the 21xx page: 0x18 prints as 2118.
      fprintf(f, "%d\t%d\t%s\t%u\t%s\t%02X:%04X\t21%02X\t%04X\t%u\n", r.frame, r.line, r.raster ? "raster" : "cpu",
              r.channel, r.b_to_a ? "B2A" : "A2B", r.src_bank, r.src_addr, r.breg, r.dest, r.size);
    }
    close_file(d, f);
  }
  free(recs);
}

// Takes no frame, unlike the two writers above, so the rows are not narrowed to the dumped frame.
void write_jobs(Dump &d) {
  int n = superfx_job_log(jobs, kJobsMax);
  FILE *f = open_file(d, ".gsu.tsv");
  if (!f) return;
  fprintf(f, "# start_master\tstop_master\tclocks\tpc24\n");
  for (int i = 0; i < n; i++) {
    const SuperFxJob &j = jobs[i];
    // A stop_master of 0 gives -1 clocks, since the unsigned difference would wrap to a
    // meaningless value. A job from 1000 to 1600 gives 600.
    long long clocks = j.stop_master ? static_cast<long long>(j.stop_master - j.start_master) : -1;
    fprintf(f, "%llu\t%llu\t%lld\t%06X\n", static_cast<unsigned long long>(j.start_master),
            static_cast<unsigned long long>(j.stop_master), clocks, j.pc24);
  }
  close_file(d, f);
}

void write_port_events(Dump &d) {
  FILE *f = open_file(d, ".apu.tsv");
  if (!f) return;
  AudioTracePortEvent *events = static_cast<AudioTracePortEvent *>(malloc(kPortEventsMax * sizeof *events));
  if (!events) {
    // The stream is closed before its buffer is freed, and store_file is bypassed so that no empty
    // file takes the name. open_file has already set the path that file_failed prints.
    fclose(f);
    free(d.text);
    d.text = nullptr;
    file_failed(d, ".apu.tsv", "cannot allocate audio-port snapshot for", strerror(ENOMEM));
    return;
  }
  uint64_t oldest = 0, total = 0;
  int n = audio_trace_copy_port_events(0, kPortEventsMax, events, &oldest, &total);
  fprintf(f, "# frame\tscanline\thclock\tevent\tport\tvalue\tsample\n");
  for (int i = 0; i < n; i++) {
    const AudioTracePortEvent &e = events[i];
    // The bound on kind keeps the lookup inside kName's nine entries.
    fprintf(f, "%u\t%u\t%u\t%s\t%u\t%02X\t%llu\n", e.frame, e.scanline, e.hclock, e.kind <= 8 ? kName[e.kind] : "?",
            e.port, e.value, static_cast<unsigned long long>(e.sample));
  }
  free(events);
  close_file(d, f);
}

}  // namespace

// The stem comes from a script line: it names files inside the directory
// and may not climb out of it or into another one.
bool snes_state_dump_stem_ok(const char *stem) {
  // The null and empty tests come first because strcmp needs a real string. Dots inside a longer
  // name pass: without a separator "a..b" is just a file name.
  if (!stem || !*stem || strcmp(stem, ".") == 0 || strcmp(stem, "..") == 0) return false;
  return !strchr(stem, '/') && !strchr(stem, '\\');
}

int snes_state_dump(const char *dir, const char *stem, const uint32_t *pixels, int pitch, int x_offset, int height,
                    uint32_t frame) {
  return snes_state_dump_report(dir, stem, pixels, pitch, x_offset, height, frame, nullptr);
}

int snes_state_dump_report(const char *dir, const char *stem, const uint32_t *pixels, int pitch, int x_offset,
                           int height, uint32_t frame, SnesStateDumpReport *report) {
  // Cleared before the stem is checked, so a refused dump leaves zero counts and empty texts, not
  // those of an earlier call.
  if (report) *report = {};
  if (!snes_state_dump_stem_ok(stem)) {
    fprintf(stderr, "state_dump: refusing stem '%s'\n", stem ? stem : "(null)");
    return -1;
  }
  // Zeroes the result, counts and texts; note_missing and file_failed both depend on the texts
  // starting empty.
  Dump d = {};
  d.dir = dir ? dir : "";
  d.stem = stem;
  // A folder named for the dumps that is not there yet is made, as the
  // frame dump makes its own; one that cannot be made is the dump's reason.
  if (*d.dir && !plat_make_dirs(d.dir)) {
    // Saved first, because the print below can change errno before the second message uses it.
    const int err = errno;
    fprintf(stderr, "state_dump: cannot make the folder '%s': %s\n", d.dir, strerror(err));
    snprintf(d.report.failure, sizeof d.report.failure, "cannot make the folder '%s': %s", d.dir, strerror(err));
  }
  // A dump without pixels or with no rows is complete without its picture files: they are not
  // counted as missing, and the info record gives fb_height 0.
  const bool picture = pixels && height > 0;
  if (picture) write_picture(d, pixels, pitch, x_offset, height);
  write_binary(d, ".wram.bin", g_ram, kWramSize);
  if (g_ppu) {
    write_binary(d, ".vram.bin", g_ppu->vram, sizeof g_ppu->vram);
    write_binary(d, ".cgram.bin", g_ppu->cgram, sizeof g_ppu->cgram);
    // Joins the 512-byte main table and the 32-byte high table into one 544-byte image, main table
    // first.
    uint8_t oam[544];
    memcpy(oam, g_ppu->oam, 512);
    memcpy(oam + 512, g_ppu->oamHighTable, 32);
    write_binary(d, ".oam.bin", oam, sizeof oam);
  }
  const Cart *cart = g_snes ? g_snes->cart : nullptr;
  // Stays 0 without a cartridge, without its memory or with a size that is not positive. No file
  // is then written or missed, and the info record shows the 0.
  uint32_t sram_size = cart && cart->sram && cart->sramSize > 0 ? uint32_t(cart->sramSize) : 0;
  if (sram_size) write_binary(d, ".sram.bin", cart->sram, sram_size);
  write_regs(d, frame);
  write_ppu_writes(d, frame);
  write_dma(d, frame);
  if (cart && cart->superfx) write_jobs(d);
  write_port_events(d);

  // Written even when earlier files failed, so its presence does not show that the set is whole;
  // the result and the report do.
  if (FILE *f = open_file(d, ".info.json")) {
    fprintf(f,
            "{\"frame\": %u, \"fb_width\": 256, \"fb_height\": %d, \"pixel_format\": \"BGRX8888\", \"source\": "
            "\"didediroro\", \"layer_mask\": %u, \"sram_size\": %u, \"master_clock\": %llu, \"beam_master_clock\": "
            "%llu, \"vpos\": %u, \"hpos\": %u}\n",
            frame, picture ? height : 0, g_snes_ppu_dbg_layer_mask, sram_size,
            static_cast<unsigned long long>(g_cpu.master_clock),
            static_cast<unsigned long long>(g_snes ? g_snes->beamClock : 0), g_snes ? g_snes->vPos : 0u,
            g_snes ? g_snes->hPos : 0u);
    close_file(d, f);
  }
  // Covers losses recorded through note_missing alone, which give no reason of their own, so a
  // failed dump still returns some text.
  if (d.result && !d.report.failure[0])
    snprintf(d.report.failure, sizeof d.report.failure, "missing %s", d.report.missing_names);
  // Copied last, so that it includes the info record and the text filled in just above.
  if (report) *report = d.report;
  return d.result;
}
