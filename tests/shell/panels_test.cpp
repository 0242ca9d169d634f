// The panel registry: its rows, exact lookups, the profile-first composed
// lookup with availability read on every call, and the host's registered
// controls record and frame hook.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "shell/launcher_panels.h"

namespace {

// Exercises the panel registry, the composed lookup and the host registration calls, comparing
// results with expectations written out by hand. The model helper initialises a fresh heap model
// with null arguments, which the lookup test confirms selects the shared SNES profile. Tests then
// change fields of that model, or of a registered controls record, and repeat the same query to
// see the answer move. Host controls and the frame hook are registered without a model and so
// outlive it, which is why the tests that set them pass null before ending.
std::unique_ptr<LauncherModel> SnesModel() {
  auto m = std::make_unique<LauncherModel>();
  launcher_model_init(m.get(), nullptr, nullptr, nullptr);
  return m;
}

TEST(LauncherPanels, RegistryRowsInOrderEndWithZeroRow) {
  struct Row {
    const char *id;
    int surface, column;
    bool gated;
  };
  const Row expected[] = {
      {"game", 0, 0, false},   {"controller", 0, 1, false}, {"identity", 0, 1, true},
      {"save", 0, 2, true},    {"tpak", 0, 1, true},        {"video", 1, 0, false},
      {"audio", 1, 1, false},  {"input", 1, 1, true},       {"system", 1, 1, true},
      {"solar", 1, 1, true},   {"hotkeys", 1, 2, false},    {"controller_config", 2, 2, false},
  };
  const LauncherPanel *all = launcher_panels_all();
  for (size_t i = 0; i < sizeof expected / sizeof expected[0]; i++) {
    SCOPED_TRACE(expected[i].id);
    // If the registry is shorter than the expected table, its zero row stops the test here, before
    // the loop runs past the end.
    ASSERT_NE(all[i].id, nullptr);
    EXPECT_STREQ(all[i].id, expected[i].id);
    EXPECT_EQ(all[i].surface, expected[i].surface);
    EXPECT_EQ(all[i].column, expected[i].column);
    // Only the presence of an availability test is compared; its answer is not asked for.
    EXPECT_EQ(all[i].available != nullptr, expected[i].gated);
    EXPECT_NE(all[i].draw, nullptr);
    // Comparing addresses shows that the lookup returns the registry's own row, not a copy.
    EXPECT_EQ(launcher_panel_find(expected[i].id), &all[i]);
  }
  // The expected rows fill indexes 0 to 11, so this index must move whenever a panel is added or
  // removed.
  const LauncherPanel &end = all[12];
  EXPECT_TRUE(!end.id && !end.surface && !end.column && !end.available && !end.draw);

  // Ids are exact and case-sensitive.
  for (const char *id : {"Game", "game ", "", "controller_confi"}) EXPECT_EQ(launcher_panel_find(id), nullptr) << id;
  EXPECT_EQ(launcher_panel_find(nullptr), nullptr);
  EXPECT_EQ(launcher_panel_available(nullptr, nullptr), 0);
  // A row without an availability test counts as available, even with a null model.
  EXPECT_EQ(launcher_panel_available(launcher_panel_find("game"), nullptr), 1);
}

TEST(LauncherPanels, ComposedLookupAsksTheProfileFirstThenAvailability) {
  auto m = SnesModel();
  const LauncherSystemProfile *snes = m->profile;
  ASSERT_EQ(snes, launcher_profile_snes());
  // With the offer on, the null result for "identity" below can only come from its absence from
  // the dashboard list.
  m->desc.identity_panel_offered = 1;
  m->desc.solar_offered = 1;

  // The SNES lists as the shell hands them over.
  EXPECT_EQ(find_composed(snes->dashboard_panels, "game", m.get()), launcher_panel_find("game"));
  EXPECT_EQ(find_composed(snes->page_panels, "controller_config", m.get()), launcher_panel_find("controller_config"));
  EXPECT_EQ(find_composed(snes->dashboard_panels, "identity", m.get()), nullptr);  // offered, not listed
  EXPECT_EQ(find_composed(snes->settings_panels, "game", m.get()), nullptr);       // another surface's list
  EXPECT_EQ(find_composed(nullptr, "game", m.get()), nullptr);
  EXPECT_EQ(find_composed(snes->dashboard_panels, nullptr, m.get()), nullptr);

  // A list that names gated and unknown panels: each test is read on the call.
  const char *const list[] = {"identity", "solar", "save", "input", "tpak", "nosuch", nullptr};
  EXPECT_NE(find_composed(list, "identity", m.get()), nullptr);
  EXPECT_NE(find_composed(list, "solar", m.get()), nullptr);
  m->desc.identity_panel_offered = 0;
  EXPECT_EQ(find_composed(list, "identity", m.get()), nullptr);
  EXPECT_EQ(find_composed(list, "nosuch", m.get()), nullptr);
  EXPECT_EQ(find_composed(list, "input", m.get()), nullptr);  // no multitap or stylus here
  // No Transfer Pak in any port.
  m->desc.controller_panel_hidden = 1;
  m->desc.pak_port_count = 4;
  EXPECT_EQ(find_composed(list, "tpak", m.get()), nullptr);
  // The save panel follows the profile's card-tab kind and native saves.
  EXPECT_EQ(find_composed(list, "save", m.get()), nullptr);
  const LauncherSystemProfile *psx = launcher_profile_psx();
  // Fixes the premise of the next lookup: kind 2 makes the save panel available while
  // has_native_saves is still 0.
  ASSERT_EQ(psx->card_tabs[0], 2);
  m->profile = psx;
  EXPECT_NE(find_composed(list, "save", m.get()), nullptr);
  // Edits a copy, because the SNES profile is shared and const. With kind 1 the save panel depends
  // on has_native_saves: 0 gives null, 1 gives the panel.
  LauncherSystemProfile kind1 = *snes;
  kind1.card_tabs[0] = 1;
  m->profile = &kind1;
  EXPECT_EQ(find_composed(list, "save", m.get()), nullptr);
  m->has_native_saves = 1;
  EXPECT_NE(find_composed(list, "save", m.get()), nullptr);
}

TEST(LauncherPanels, HostControlsAreKeptByPointerAndReadAfresh) {
  auto m = SnesModel();
  const LauncherPanel *system = launcher_panel_find("system");
  OvraneLauncherCHostFolder folder{};
  OvraneLauncherCHostControls controls{};
  ovrane_launcher_set_host_controls(&controls);
  EXPECT_EQ(ovrane_launcher_host_controls(), &controls);
  EXPECT_EQ(launcher_panel_available(system, m.get()), 0);
  // Changed after registering (between runs): the next lookup sees it.
  controls.system_entries = &folder;
  controls.system_count = 1;
  EXPECT_EQ(launcher_panel_available(system, m.get()), 1);
  // The entries pointer is still set, so a zero count alone makes the panel unavailable.
  controls.system_count = 0;
  EXPECT_EQ(launcher_panel_available(system, m.get()), 0);
  // Makes the first record pass again, so the 0 after the next registration proves that the empty
  // record replaced it.
  controls.system_count = 1;
  OvraneLauncherCHostControls other{};
  ovrane_launcher_set_host_controls(&other);
  EXPECT_EQ(launcher_panel_available(system, m.get()), 0);
  // Also drops the pointer to a local record before it goes out of scope.
  ovrane_launcher_set_host_controls(nullptr);
  EXPECT_EQ(ovrane_launcher_host_controls(), nullptr);
  EXPECT_EQ(launcher_panel_available(system, m.get()), 0);
}

struct HookCall {
  void *context;
  LauncherModel *model;
  LauncherPlatform *platform;
  int phase;
};
// The hook lambda captures nothing, so it records its calls in this global.
std::vector<HookCall> g_hook_calls;

TEST(LauncherPanels, FrameHookGetsItsContextAndPhase) {
  g_hook_calls.clear();
  int context = 0;
  auto m = SnesModel();
  // Serves only as a distinct address to compare; it points at an int and must never be
  // dereferenced as a platform.
  LauncherPlatform *platform = reinterpret_cast<LauncherPlatform *>(&context);
  launcher_host_frame_hook_call(m.get(), platform, 0);  // none registered
  ovrane_launcher_set_host_frame_hook(
      [](void *c, LauncherModel *model, LauncherPlatform *p, int phase) { g_hook_calls.push_back({c, model, p, phase}); },
      &context);
  launcher_host_frame_hook_call(m.get(), platform, 0);
  launcher_host_frame_hook_call(nullptr, platform, 1);
  // A null hook unregisters even when a context is given, so the next call records nothing.
  ovrane_launcher_set_host_frame_hook(nullptr, &context);
  launcher_host_frame_hook_call(m.get(), platform, 1);
  // Four calls were made, but the first and last had no hook. Asserting the size also protects the
  // indexing below.
  ASSERT_EQ(g_hook_calls.size(), 2u);
  EXPECT_EQ(g_hook_calls[0].context, &context);
  EXPECT_EQ(g_hook_calls[0].model, m.get());
  EXPECT_EQ(g_hook_calls[0].platform, platform);
  EXPECT_EQ(g_hook_calls[0].phase, 0);
  EXPECT_EQ(g_hook_calls[1].model, nullptr);
  EXPECT_EQ(g_hook_calls[1].phase, 1);
}

}  // namespace
