// The program's entry fills the console core's hook tables before it does
// anything else, so the game runs with the audio trace, the replay session,
// the breadcrumbs, the mod runtime, run-ahead and the translation engine's
// VRAM watch as it did when the core called them by name.  A slot left
// empty would drop what it carries without a word (the tests of the layers
// above install the tables themselves, so only the entry's own run shows
// it).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "apu/audio_trace_hooks.h"
#include "game/game.h"
#include "machine/layer_hooks.h"
#include "machine/program_module.h"
#include "support/program_run.h"
#include "support/test_support.h"

namespace {

// The empty slots of a table of function pointers.
template <class Table>
int EmptySlots(const Table &table) {
  static_assert(sizeof(Table) % sizeof(void (*)()) == 0, "a table holds function pointers only");
  uintptr_t slots[sizeof(Table) / sizeof(uintptr_t)];
  std::memcpy(slots, &table, sizeof table);
  int empty = 0;
  for (uintptr_t s : slots) empty += s == 0;
  return empty;
}

TEST(LayerHooks, TheGameEntryFillsEveryTableBeforeItRuns) {
  skvtest::TempDir dir;
  skvtest::ProgramOutcome o = skvtest::RunProgramInChild(dir, "skarvelo", {"--help"}, {}, [](int argc, char **argv) {
    // As a fresh process has them, whatever this test program installed.
    g_audio_trace_hooks = {};
    g_snes_mod_hooks = {};
    g_snes_diag_hooks = {};
    g_snes_feature_hooks = {};
    g_snes_game_hooks = {};
    g_variant_selector_draw = {};
    int status = SkarveloMain(argc, argv);
    std::fprintf(stderr, "empty: trace %d, mods %d, features %d, diagnostics %d, variant drawing %d, game %d%s\n",
                 EmptySlots(g_audio_trace_hooks), EmptySlots(g_snes_mod_hooks), EmptySlots(g_snes_feature_hooks),
                 EmptySlots(g_snes_diag_hooks), EmptySlots(g_variant_selector_draw), EmptySlots(g_snes_game_hooks),
                 g_snes_game_hooks.vram_write ? "" : " (no VRAM watch)");
    return status;
  });
  EXPECT_EQ(o.status, 0) << o.err;
  // This game watches no WRAM write and no interpreted step: those three
  // slots stay empty, and cost nothing.
  EXPECT_NE(o.err.find("empty: trace 0, mods 0, features 0, diagnostics 0, variant drawing 0, game 3\n"),
            std::string::npos)
      << o.err;
}

}  // namespace
