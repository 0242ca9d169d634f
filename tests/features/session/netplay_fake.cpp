// The online layer's queries and requests that the save-state browser and
// the replay session (linked into every program) use, answered from
// g_fake_netplay.
#include "features/netplay.h"
#include "netplay_fake.h"

FakeNetplay g_fake_netplay;

int snes_netplay_active() { return g_fake_netplay.active; }
int snes_netplay_is_host() { return g_fake_netplay.host; }
int snes_netplay_menu_open() { return g_fake_netplay.may_open; }
int snes_netplay_menu_paused() { return g_fake_netplay.paused; }
int snes_netplay_menu_ready() { return g_fake_netplay.ready; }
int snes_netplay_menu_close() {
  g_fake_netplay.closes++;
  return 1;
}
int snes_netplay_menu_save() {
  g_fake_netplay.saves++;
  return g_fake_netplay.accept_save;
}
int snes_netplay_menu_load() {
  g_fake_netplay.loads++;
  return g_fake_netplay.accept_load;
}
// The replay session reports its own cost under netplay; nothing to count here.
void snes_netplay_note_slow_operation(const char *, double) {}
