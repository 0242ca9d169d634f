// This game's host descriptor and game table, the hooks they point at and
// the two cheats that mod packages switch on.
#include <cstdio>
#include <cstdlib>

#include "game/game.h"
#include "platform/env_path.h"
#include "game/subtitles.h"
#include "machine/frame_driver.h"
#include "game/snes_text_xlate.h"
#include "game/voices.h"
#include "host/config_default.h"
#include "host/host_main.h"
#include "ppu/ppu.h"
#include "machine/audio_sync.h"
#include "machine/cart.h"
#include "cpu/cpu_bus.h"
#include "machine/frame_driver_state.h"
#include "machine/snes.h"

const RtlGameInfo kGameInfo = {
    "trumbelvantescaskarvelo",
    GameInitialize,
    GameRunOneFrame,
    GameDrawPpuFrame,
    nullptr,
    "save",
    snes_beam_frame_driver_state_save,
    snes_beam_frame_driver_state_load,
    snes_beam_frame_driver_state_loaded,
    GameSessionReset,
    GameSessionReset,
    0,
    0,
    nullptr,
    nullptr,
    nullptr,
    snes_beam_frame_driver_state_identity,
    snes_beam_frame_driver_state_preflight,
    nullptr,
    nullptr,
    nullptr,
    snes_beam_frame_driver_state_machine_clock,
};

static SnesDesktopDescriptor make_host() {
  SnesDesktopDescriptor d = {};
  d.display_name = "Trumbel Vantesca Skarvelo";
  d.window_title = "Trumbel Vantesca Skarvelo";
  d.region = "JPN";
  d.rom_filename = "Trumbel Vantesca Skarvelo (Japan).sfc";
  d.rom_sha256 = kGameRomSha256;
  d.rom_crc32 = kGameRomCrc32;
  d.game_id = "trumbelvantescaskarvelo-jpn";
  d.version = "1.5.0";
  d.sram_path = "saves/save.srm";
  d.default_config = kSkarveloConfigIni;
  d.game_info = &kGameInfo;
  d.players = 2;
  d.offers_shaders = 1;
  d.in_game_launcher = 1;
  d.configure_launcher = ConfigureLauncher;
  return d;
}
const SnesDesktopDescriptor kGameHost = make_host();

// ---------------------------------------------------------------------------
// Game state
// ---------------------------------------------------------------------------
namespace {
int s_cheat_stage_select;
int s_cheat_lives;
bool s_xlate_loaded;
int s_test_stage_select = -1;  // -1 = not read yet
int s_test_trace = -1;
int s_test_lives = -1;
int s_traced_bgmode = -1;
bool s_told_ignored;

// A switch that is on when set at all, even to the empty text.
int switch_once(int &cached, const char *name) {
  if (cached < 0) cached = getenv(name) ? 1 : 0;
  return cached;
}

constexpr uint32_t kStageSelectByte = 0x4DC9;  // ROM offset of the menu's flag character
constexpr uint32_t kLivesWram = 0xAC;
constexpr int32_t kLivesSram = 0x1706;

// The stage-select and lives aids write the game's own bytes (a ROM byte,
// a WRAM and a battery-RAM counter); in any other ROM those bytes are that
// ROM's own, and the battery one would reach its battery file.  So they
// act only on the game's dump; on another ROM the first frame that asks
// for one says once which are ignored.
bool aids_apply(bool stage_env, bool lives_env) {
  if (HostRunningRomIsGame()) return true;
  if (s_told_ignored) return false;
  const char *names[4];
  int n = 0;
  if (stage_env) names[n++] = "SKARVELO_TEST_STAGE_SELECT";
  if (lives_env) names[n++] = "SKARVELO_TEST_INFINITE_LIVES";
  if (s_cheat_stage_select) names[n++] = "the cheat skarvelo.stage_select";
  if (s_cheat_lives) names[n++] = "the cheat skarvelo.infinite_lives";
  if (n == 0) return false;
  s_told_ignored = true;
  fprintf(stderr, "[skarvelo] ");
  for (int i = 0; i < n; i++) fprintf(stderr, "%s%s", i == 0 ? "" : i == n - 1 ? " and " : ", ", names[i]);
  fprintf(stderr, " ignored: the running ROM is not %s\n", kGameHost.display_name);
  return false;
}
}  // namespace

void CheatStageSelectOn() { s_cheat_stage_select = 1; }
void CheatLivesOn() { s_cheat_lives = 1; }
void CheatsReset() { s_cheat_stage_select = s_cheat_lives = 0; }
bool CheatStageSelectActive() { return s_cheat_stage_select != 0; }
bool CheatLivesActive() { return s_cheat_lives != 0; }

// Runs before main: a cheat is on exactly when an enabled mod feature names
// its plugin (the mod runtime runs reset callbacks before activations).
__attribute__((constructor)) static void register_skarvelo_cheats() {
  snes_mod_register_reset_callback(CheatsReset);
  snes_mod_register_activation_plugin("skarvelo.stage_select", CheatStageSelectOn);
  snes_mod_register_activation_plugin("skarvelo.infinite_lives", CheatLivesOn);
}

void GameResetForTests() {
  CheatsReset();
  s_test_stage_select = s_test_trace = s_test_lives = -1;
  s_traced_bgmode = -1;
  s_xlate_loaded = false;
  s_told_ignored = false;
}

// ---------------------------------------------------------------------------
// Hooks
// ---------------------------------------------------------------------------

void SkarveloDebugCommandsInit() {}

void GameInitialize() {
  RtlApuUseMasterClock(true, 0);
  SkarveloDebugCommandsInit();
  IntroTextInit();
  SubtitlesInit();
  const char *table = platform_env_path("SKARVELO_XLATE_TABLE");
  if (table && *table && !s_xlate_loaded) {
    const char *lang = getenv("SKARVELO_XLATE_LANG");
    if (!lang || !*lang) lang = "en";
    if (snes_text_xlate_init_c(table, lang)) {
      s_xlate_loaded = true;
      fprintf(stderr, "[skarvelo] translation table %s loaded\n", table);
    } else {
      fprintf(stderr, "[skarvelo] translation table %s failed: %s\n", table, snes_text_xlate_last_error_c());
    }
  }
}

void GameRunOneFrame() {
  // 1. The stage-select flag character follows the switch every frame (on
  // the game's ROM only, also the step that puts it back).
  const bool stage_env = switch_once(s_test_stage_select, "SKARVELO_TEST_STAGE_SELECT");
  const bool lives_env = switch_once(s_test_lives, "SKARVELO_TEST_INFINITE_LIVES");
  const bool game = aids_apply(stage_env, lives_env);
  bool stage = stage_env || s_cheat_stage_select;
  Cart *cart = g_snes ? g_snes->cart : nullptr;
  if (game && cart && cart->rom && cart->romSize > kStageSelectByte) {
    uint8_t &flag = cart->rom[kStageSelectByte];
    if (stage && flag == 0x20) flag = 0x40;
    else if (!stage && flag == 0x40) flag = 0x20;
  }
  // 2-4. Trace and dumps.
  bool trace = switch_once(s_test_trace, "SKARVELO_TEST_TRACE") && g_ppu;
  int frame = int(snes_frame_counter);
  if (trace && frame % 60 == 0) {
    const PpuRegs &r = g_ppu->regs;
    int sram_lives = g_sram && g_sram_size > kLivesSram ? g_sram[kLivesSram] : -1;
    fprintf(stderr, "[trace] f=%d lives=%d/%d hs=%d,%d,%d vs=%d,%d,%d\n", frame, g_ram[kLivesWram], sram_lives,
            r.hscroll[0], r.hscroll[1], r.hscroll[2], r.vscroll[0], r.vscroll[1], r.vscroll[2]);
  }
  TestRamDump();
  if (trace && (g_ppu->regs.bgmode & 7) != s_traced_bgmode) {
    s_traced_bgmode = g_ppu->regs.bgmode & 7;
    fprintf(stderr, "[trace] f=%d bgmode=%d\n", frame, s_traced_bgmode);
  }
  // 5. Lives never run out.
  if (game && (lives_env || s_cheat_lives)) {
    if (g_ram[kLivesWram] < 2) g_ram[kLivesWram] = 2;
    if (g_sram && g_sram_size > kLivesSram && g_sram[kLivesSram] < 2) g_sram[kLivesSram] = 2;
  }
  // 6-8. The guest frame between the text features.
  if (s_xlate_loaded) snes_text_xlate_on_frame_c();
  snes_beam_frame_driver_run_frame();
  IntroTextAfterFrame();
  SubtitlesAfterFrame();
  VoicesAfterFrame();
}

void GameDrawPpuFrame() { snes_beam_frame_driver_draw_ppu_frame(); }
void GameSessionReset() { snes_beam_frame_driver_reset(); }
