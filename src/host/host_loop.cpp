// The frame loop as it stands until the paced main loop with its commands,
// overlays and gamepads arrives: SDL events (quit, the keyboard's Controls
// rows of config.ini for players 1 and 2), a fixed-step clock at the
// simulation rate, one guest frame, its picture drawn into the presenter's
// surface and presented.
#include <SDL.h>

#include "diagnostics/frame_dump.h"
#include "diagnostics/headless_capture.h"
#include "host/config.h"
#include "host/host_commands.h"
#include "host/host_script.h"
#include "host/pending_input.h"
#include "host/host_local.h"
#include "host/host_standins.h"
#include "hw/ppu.h"
#include "runtime/audio_sync.h"
#include "runtime/joypad.h"
#include "runtime/rtl.h"
#include "runtime/snes.h"


namespace {

// The picture of the frame just run, drawn into the host's surface and
// presented.
void draw_frame(uint32_t frame) {
  const RtlGameInfo *game = g_game->game_info;
  if (g_ppu && game->draw_ppu_frame) {
    PpuBeginDrawing(g_ppu, g_my_pixels, uint32_t(HostPictureSurfacePitch(g_snes_width)),
                    uint32_t(g_ppu_render_flags));
    game->draw_ppu_frame();
  }
  g_present_frame = frame;
  g_present_alpha = 1.0;
  DrawPpuFrameWithPerf();
}

}  // namespace

void HostRunLoop(const SnesHostArgs *args, const char **reason, uint32_t *frames) {
  *reason = "loop ended";
  *frames = 0;
  const uint64_t freq = SDL_GetPerformanceFrequency();
  const double step = double(freq) / g_simulation_hz;
  double deadline = double(SDL_GetPerformanceCounter());
  bool running = true;
  // A frame limit of 0 or less means none.
  const uint32_t limit = args->exit_at_frame > 0 ? uint32_t(args->exit_at_frame) : 0;
  while (running) {
    if (HeadlessCapture_Failed()) break;
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
      if (HandleDeviceEvent(&ev)) continue;
      if (ev.type == SDL_QUIT) {
        *reason = "window closed";
        running = false;
      } else if ((ev.type == SDL_KEYDOWN || ev.type == SDL_KEYUP) && !ev.key.repeat) {
        HandleInput(ev.key.keysym.sym, uint16_t(ev.key.keysym.mod), ev.type == SDL_KEYDOWN);
      }
    }
    if (!running) break;
    if (!g_paused) {
      PollLocalControls(SDL_GetKeyboardState(nullptr));
      uint32_t input = g_input_state | g_pad_buttons | g_gamepad[0].stick_dir |
                       uint32_t(g_gamepad[1].stick_dir) << 12 | TickScript();
      if (ScriptQuitting()) {
        *reason = ScriptFailed() ? "script until timed out" : "script quit";
        break;
      }
      const uint32_t n = *frames + 1;
      input |= HeadlessCapture_InputWord(n);
      if (HeadlessCapture_HasInput())
        for (int seat = 2; seat < 4 && seat < RtlPlayerCount(); seat++)
          RtlSetPadState(seat, HeadlessCapture_Pad(seat, n));
      if (g_game->on_pre_frame) g_game->on_pre_frame();
      RtlRunFrame(input);
      ScriptApplyForcedPokes();
      ++*frames;
      g_present_frame = n;
      if (HeadlessCapture_AudioEnabled()) {
        static int16_t s_capture_audio[4096 * 2];
        uint32_t count = HeadlessCapture_AudioFramesFor(n);
        if (count > 4096) count = 4096;
        RtlRenderAudio(s_capture_audio, int(count), 2);
        HeadlessCapture_Audio(s_capture_audio, count, n);
      }
    }
    draw_frame(*frames);
    host_report_crash_test_tick();
    if (limit && *frames >= limit) {
      *reason = "exit-at-frame";
      break;
    }
    if (HeadlessCapture_Enabled()) continue;  // capture runs unpaced
    // Fixed step: a late frame is not caught up, the clock starts again
    // from now.
    deadline += step;
    double now = double(SDL_GetPerformanceCounter());
    if (deadline < now) {
      deadline = now;
    } else {
      uint32_t ms = uint32_t((deadline - now) * 1000.0 / double(freq));
      if (ms) SDL_Delay(ms);
    }
  }
}
