// The seventeen built-in console profiles and the choice among them.  The
// launcher is shared with other consoles' editions; only the SNES profile
// is reachable from this game, the others carry their telling fields.
#include <cstring>

#include "launcher/launcher_model.h"
#include "util/text_util.h"

namespace {

const LauncherProfileButton kSnesButtons[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4},      {"B", 5},
    {"X", 6},  {"Y", 7},    {"L", 8},    {"R", 9},     {"Start", 10}, {"Select", 11},
};
const int32_t kSnesBindOrder[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
// Panel lists end with a null entry as well as having a count, since the
// shell's panel lookup walks them to the terminator.
const char *const kSnesDashboard[] = {"game", "controller", nullptr};
const char *const kSnesSettings[] = {"video", "audio", "hotkeys", nullptr};
const char *const kSnesPages[] = {"controller_config", nullptr};
// A ZIP holding one ROM is accepted wherever a ROM is (PLAY, the command
// line), so the pickers offer it too.
const char *const kSnesPatterns[] = {"*.sfc", "*.smc", "*.fig", "*.swc", "*.zip"};

LauncherSystemProfile Profile(const char *id, const char *console, const char *medium, int buttons, int players,
                              const char *filter) {
  LauncherSystemProfile p{};
  p.id = id;
  p.console_name = console;
  p.media_noun = medium;
  p.button_count = buttons;
  p.max_players = players;
  p.file_filter_label = filter;
  p.pad_image = "pad.tga";
  p.config_layout = 1;
  p.card_tabs[0] = 1;
  p.disc_layout = !strcmp(medium, "Disc");
  return p;
}

LauncherSystemProfile SnesProfile() {
  LauncherSystemProfile p = Profile("snes", "SUPER NINTENDO", "ROM", 12, 8, "SNES ROM (.sfc .smc .fig .swc .zip)");
  p.buttons = kSnesButtons;
  p.bind_order = kSnesBindOrder;
  p.bind_order_rows[0] = 3;
  p.bind_order_rows[1] = 4;
  p.hotkey_mask = 0xC7FF;
  p.dashboard_panels = kSnesDashboard;
  p.dashboard_panel_count = 2;
  p.settings_panels = kSnesSettings;
  p.settings_panel_count = 3;
  p.page_panels = kSnesPages;
  p.page_panel_count = 1;
  p.file_patterns = kSnesPatterns;
  p.file_pattern_count = int32_t(sizeof kSnesPatterns / sizeof *kSnesPatterns);
  return p;
}

LauncherSystemProfile PsxProfile() {
  LauncherSystemProfile p =
      Profile("psx", "PLAYSTATION", "Disc", 24, 8, "PlayStation disc / SBI (.cue/.bin/.car/.sbi/.chd)");
  p.card_tabs[0] = 2;
  p.card_count = 2;
  p.bios_required = 1;
  p.region_check = 1;
  return p;
}

LauncherSystemProfile N64Profile() {
  LauncherSystemProfile p = Profile("n64", "NINTENDO 64", "ROM", 18, 4, "N64 ROM (.z64 .n64 .v64)");
  p.pak_support = 1;
  p.paks_on_every_port = 1;
  return p;
}

// Table order; the SNES profile is last.
const LauncherSystemProfile kProfiles[kLauncherProfileCount] = {
    Profile("smsgg", "MASTER SYSTEM", "ROM", 12, 2, nullptr),
    Profile("3do", "3DO", "Disc", 11, 1, "3DO disc image (.chd)"),
    Profile("cdi", "PHILIPS CD-I", "Disc", 6, 1, "CD-i disc (.cue .bin)"),
    Profile("vb", "VIRTUAL BOY", "ROM", 14, 4, "Virtual Boy ROM (.vb .vboy .bin)"),
    Profile("3ds", "NINTENDO 3DS", "Cartridge", 16, 1, "Nintendo 3DS cartridge (.3ds .cci)"),
    Profile("nds", "NINTENDO DS", "ROM", 12, 1, "Nintendo DS ROM (.nds .srl)"),
    Profile("gbc", "GAME BOY COLOR", "ROM", 8, 1, "Game Boy Color ROM (.gbc/.gb)"),
    Profile("gb", "GAME BOY", "ROM", 8, 1, "Game Boy ROM (.gb/.gbc)"),
    Profile("genesis", "SEGA GENESIS", "ROM", 12, 6, "Sega Genesis ROM (.bin/.md/.gen/.smd)"),
    Profile("nes", "NINTENDO ENTERTAINMENT SYSTEM", "ROM", 8, 4, "NES ROM (.nes)"),
    N64Profile(),
    Profile("gba", "GAME BOY ADVANCE", "ROM", 10, 1, "Game Boy Advance ROM (.gba)"),
    Profile("psvita", "PLAYSTATION VITA", "Backup", 20, 1, "Vita original backup or firmware (.vpk .zip .rar .pup)"),
    Profile("psp", "PSP", "Game / VSH", 12, 1, "PSP ISO / VSH module"),
    Profile("ps2", "PLAYSTATION 2", "Disc", 24, 2, "PlayStation 2 disc (.iso/.bin)"),
    PsxProfile(),
    SnesProfile(),
};

const LauncherSystemProfile *ById(const char *id) {
  for (const LauncherSystemProfile &p : kProfiles)
    if (!strcmp(p.id, id)) return &p;
  return nullptr;
}

// Selection order: longer names that share a prefix come first, so
// "PLAYSTATION 2" is tried before "PLAYSTATION" (the match is whole-name,
// but the order is part of the contract).
const struct {
  const char *name;
  const char *id;
} kSelection[] = {
    {"PHILIPS CD-I", "cdi"},
    {"PLAYSTATION VITA", "psvita"},
    {"PSP", "psp"},
    {"PLAYSTATION 2", "ps2"},
    {"PLAYSTATION", "psx"},
    {"SUPER NINTENDO", "snes"},
    {"NINTENDO 64", "n64"},
    {"SEGA GENESIS", "genesis"},
    {"GENESIS", "genesis"},
    {"SEGA 32X", "genesis"},
    {"GAME BOY ADVANCE", "gba"},
    {"NINTENDO ENTERTAINMENT SYSTEM", "nes"},
    {"NINTENDO", "nes"},
    {"FAMICOM", "nes"},
    {"FAMICOM DISK SYSTEM", "nes"},
    {"GAME BOY COLOR", "gbc"},
    {"GAME BOY", "gb"},
    {"NINTENDO DS", "nds"},
    {"NINTENDO 3DS", "3ds"},
    {"3DO", "3do"},
    {"MASTER SYSTEM", "smsgg"},
    {"VIRTUAL BOY", "vb"},
};

}  // namespace

extern "C" {

int lps_streq_ci(const char *a, const char *b) { return a && b && StringEqualsNoCase(a, b); }

const LauncherSystemProfile *launcher_profile_at(int index) {
  return index >= 0 && index < kLauncherProfileCount ? &kProfiles[index] : nullptr;
}
const LauncherSystemProfile *launcher_profile_snes() { return &kProfiles[kLauncherProfileCount - 1]; }
const LauncherSystemProfile *launcher_profile_psx() { return &kProfiles[kLauncherProfileCount - 2]; }

const LauncherSystemProfile *launcher_profile_for(const OvraneLauncherCConfig *d) {
  if (!d) return launcher_profile_snes();
  if (d->console_name && d->console_name[0])
    for (const auto &row : kSelection)
      if (lps_streq_ci(d->console_name, row.name)) return ById(row.id);
  if (d->pad_modes_offered || d->window_size_offered || d->renderer_offered || d->bios_offered ||
      d->supersampling_offered)
    return launcher_profile_psx();
  return launcher_profile_snes();
}

}  // extern "C"
