// In-game features: what run-ahead, rewind and frame blending cost.
//
//   run-ahead  the demo ROM for 5 x 200 presented frames (the best block
//              counts) at run-ahead 0..4 (each
//              in a process of its own, with the beam frame driver as in
//              bench/frames): presented frames per second and the ratio to
//              run-ahead 0.  Every presented frame composes its picture (the
//              capture's flag 1, or after RtlRunFrame at 0) and takes the
//              sound produced, as the host does (an undrained ring makes the
//              machine add wall-clock audio cycles at run-ahead 0 only).
//   rewind     snapshots of the demo ROM's machine (with the frame driver's
//              part, as the program takes them) into a ring of 60, one
//              every frame without emulating in between: microseconds per
//              snapshot, best of 5 blocks of 120 (the first snapshot, which
//              measures the size and allocates, is left out), and its size.
//   blend      ovrane_frame_blend_apply on 256 x 224 and 512 x 448 pictures
//              that change every frame: microseconds per frame.
//
//   features [runahead|rewind|blend]   (all three without an argument)
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_child.h"
#include "bench_file.h"
#include "features/frame_blend.h"
#include "features/rewind.h"
#include "features/runahead.h"
#include "apu/apu.h"
#include "machine/audio_lock.h"
#include "machine/audio_sync.h"
#include "machine/frame_driver.h"
#include "machine/frame_driver_state.h"
#include "machine/rtl.h"
#include "machine/snapshot.h"
#include "machine/snes.h"
#include "ppu/ppu.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

std::vector<uint32_t> g_surface(256 * 224);

void GameInit() { RtlApuUseMasterClock(true, 0); }

void Compose() {
  if (!ppu_rasterReplayReady()) return;
  PpuBeginDrawing(g_ppu, g_surface.data(), 256 * 4, kPpuRenderFast);
  snes_beam_frame_driver_draw_ppu_frame();
}

// Takes every sample produced, as the host's audio device would.
void DrainAudio() {
  if (!g_snes || !g_snes->apu || !g_snes->apu->dsp) return;
  Dsp *dsp = g_snes->apu->dsp;
  RtlApuLock();
  dsp_advance(dsp, dsp_available(dsp));
  RtlApuUnlock();
}

int Capture(void *, int flag) {
  if (flag == 1) Compose();
  return 1;
}

bool BootDemo() {
  static std::vector<uint8_t> rom = bench_read_file(std::string(SKV_ROM_DIR) + "/demo.sfc");
  if (rom.empty()) {
    std::fprintf(stderr, "cannot read demo.sfc\n");
    return false;
  }
  static RtlGameInfo table{};
  table.title = "features";
  table.init = GameInit;
  table.run_frame = snes_beam_frame_driver_run_frame;
  table.reset_hook_a = snes_beam_frame_driver_reset;
  // The frame driver's part of a snapshot, as the game's own table has it:
  // without it a snapshot is a quarter of the program's.
  table.snapshot_save = snes_beam_frame_driver_state_save;
  table.snapshot_load = snes_beam_frame_driver_state_load;
  table.snapshot_loaded = snes_beam_frame_driver_state_loaded;
  table.snapshot_identity = snes_beam_frame_driver_state_identity;
  table.load_preflight = snes_beam_frame_driver_state_preflight;
  RtlRegisterGame(&table);
  if (!SnesInit(rom.data(), rom.size())) {
    std::fprintf(stderr, "the machine refused demo.sfc\n");
    return false;
  }
  for (int i = 0; i < 30; i++) RtlRunFrame(0);  // past the start-up frames
  return true;
}

// Presented frames per second at this run-ahead.
int RunAhead(int frames_ahead, double *fps_out) {
  if (!BootDemo()) return 1;
  snes_runahead_set_capture(Capture, nullptr);
  snes_runahead_set_frames(frames_ahead);
  // The best of five blocks: the machine is shared, and a block that lost
  // the processor says nothing about run-ahead.
  const int presented = 200;
  double fps = 0;
  for (int block = 0; block < 5; block++) {
    Clock::time_point start = Clock::now();
    for (int f = 0; f < presented; f++) {
      if (!snes_runahead_run_frame(0)) {
        RtlRunFrame(0);
        Compose();
      }
      DrainAudio();
    }
    double block_fps = presented / Seconds(start);
    if (block_fps > fps) fps = block_fps;
  }
  snes_runahead_shutdown();
  *fps_out = fps;
  return 0;
}

int BenchRunAhead() {
  double base = 0;
  std::printf("run-ahead on the demo ROM, best of 5 x 200 presented frames each:\n");
  for (int n = 0; n <= kRunaheadMaxFrames; n++) {
    double fps = 0;
    if (!bench_in_child([n](double *v) { return RunAhead(n, v); }, &fps)) return 1;
    if (n == 0) base = fps;
    std::printf("  run-ahead %d: %8.1f presented frames/s  %.3f of run-ahead 0\n", n, fps, fps / base);
  }
  return 0;
}

int BenchRewind() {
  if (!BootDemo()) return 1;
  snes_rewind_set_defaults(1, 60, 1);
  snes_rewind_configure();
  snes_rewind_note_frame();  // measures the size and fills the first slot
  const int snapshots = 120;
  double us = 0;
  for (int block = 0; block < 5; block++) {
    Clock::time_point start = Clock::now();
    for (int i = 0; i < snapshots; i++) snes_rewind_note_frame();
    double block_us = Seconds(start) * 1e6 / snapshots;
    if (block == 0 || block_us < us) us = block_us;
  }
  std::printf("rewind: %.1f us per snapshot of %llu bytes (best of 5 x %d snapshots into a ring of 60)\n", us,
              static_cast<unsigned long long>(RtlSaveSnapshotToMemory(nullptr, 0)), snapshots);
  snes_rewind_shutdown();
  return 0;
}

int BenchBlend() {
  const struct {
    int w, h;
  } sizes[] = {{256, 224}, {512, 448}};
  for (auto s : sizes) {
    OvraneFrameBlend *blend = ovrane_frame_blend_create();
    if (!blend) return 1;
    std::vector<uint32_t> a(size_t(s.w) * s.h), b(a.size());
    for (size_t i = 0; i < a.size(); i++) {
      a[i] = uint32_t(i * 2654435761u);
      b[i] = ~a[i];
    }
    const int frames = 2000;
    std::vector<uint32_t> frame(a.size());
    uint32_t sink = 0;
    double total = 0;
    for (int f = 0; f < frames; f++) {
      std::memcpy(frame.data(), (f & 1 ? b : a).data(), frame.size() * 4);  // a new picture, untimed
      Clock::time_point start = Clock::now();
      ovrane_frame_blend_apply(blend, frame.data(), s.w, s.h, s.w * 4);
      total += Seconds(start);
      sink ^= frame[size_t(f) % frame.size()];
    }
    std::printf("blend %dx%d: %.1f us per frame (%d frames; %08x)\n", s.w, s.h, total * 1e6 / frames, frames, sink);
    ovrane_frame_blend_destroy(blend);
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  std::string only = argc > 1 ? argv[1] : "";
  int status = 0;
  if (only.empty() || only == "runahead") status |= BenchRunAhead();
  std::fflush(stdout);
  double unused = 0;
  if ((only.empty() || only == "rewind") && !bench_in_child([](double *) { return BenchRewind(); }, &unused))
    status = 1;
  if (only.empty() || only == "blend") status |= BenchBlend();
  return status;
}
