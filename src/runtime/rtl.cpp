// Game-table registration; the rest of the frame comes with the runtime-frame work.
#include "runtime/rtl.h"

const RtlGameInfo *g_rtl_game_info;
uint32_t snes_frame_counter;

void RtlRegisterGame(const RtlGameInfo *info) { g_rtl_game_info = info; }

const char *rtl_game_title() {
  return g_rtl_game_info && g_rtl_game_info->title ? g_rtl_game_info->title : "unknown";
}
