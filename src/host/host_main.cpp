// didediroro_desktop_main: start-up, loop and shutdown of the desktop host,
// in the order that keeps each step's inputs ready (configuration before
// the ROM, the ROM before the mod commit, SDL before the machine's window).
//
// Map: host state and small services (HostGetenv, Die's box, crash hook) /
// configuration directory and files / ROM catalog, identity and choice /
// the start-up sequence / shutdown and restart.
#include "host/host_main.h"
#include "host/host_handoff.h"

#include <SDL.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "diagnostics/core_hooks.h"
#include "diagnostics/frame_dump.h"
#include "diagnostics/headless_capture.h"
#include "diagnostics/host_report.h"
#include "diagnostics/post_mortem.h"
#include "features/core_hooks.h"
#include "host/config.h"
#include "host/config_default.h"
#include "host/host_args.h"
#include "host/host_audio.h"
#include "host/host_commands.h"
#include "host/host_local.h"
#include "host/host_loop.h"
#include "host/host_paths.h"
#include "host/host_relaunch.h"
#include "host/host_rom_identity.h"
#include "host/host_script.h"
#include "host/host_services.h"
#include "host/host_neighbours.h"
#include "host/host_ui.h"
#include "coproc/msu1.h"
#include "ppu/hd_jobs.h"
#include "platform/env_path.h"
#include "platform/process.h"
#include "machine/audio_lock.h"
#include "machine/audio_sync.h"
#include "machine/cart.h"
#include "cpu/coverage.h"
#include "cpu/cpu_state.h"
#include "util/atomic_file.h"
#include "util/player_file.h"
#include "util/die.h"
#include "util/exe_paths.h"
#include "util/digest.h"
#include "util/rom_file.h"
#include "util/run_output.h"
#include "machine/rtl.h"
#include "machine/save_slots.h"
#include "machine/snapshot.h"
#include "machine/snes.h"
#include "util/text_util.h"
#include "host/host_gl.h"
#include "diagnostics/state_dump.h"
#include "launcher/launcher_platform.h"

const char kHostDefaultRomNote[] =
    "Headered (.smc) and headerless (.sfc) copies of the right dump both work; renaming a file does not change "
    "which dump it is.";
const char kHostUnknownDigestNote[] =
    "This build was made without the digest of the game's own dump, so no file is recognised as the game: this one "
    "runs as another ROM, through the interpreter.";

const SnesDesktopDescriptor *g_game;
char g_window_title[128];
char g_launcher_title[160];
double g_simulation_hz;
int g_snes_width, g_snes_height;
const char *g_rom_path = "";
const char *g_active_config_file;
SDL_Window *g_window;
uint32_t g_win_flags;
uint8_t g_current_window_scale;
bool g_paused;
int g_ws_extra;
bool g_ws_active;
int g_ppu_render_flags;
int g_sdl_audio_mixer_volume;
bool g_mods_ready;

namespace {

char s_rom_path[4096];
SnesRomRevision *s_rom_catalog;
int s_rom_catalog_count;
char s_catalog_name[160];
bool s_rom_identity_ok;
bool s_running_rom_is_game;

const uint8_t *s_builtin_rom;
size_t s_builtin_rom_size;
const char *s_builtin_rom_label;
bool s_running_builtin;     // the built-in ROM runs: s_rom_path holds its label, no file
char s_running_digest[65];  // the running ROM's SHA-256

HostStartStepFn *s_start_step_hook;

// ---------------------------------------------------------------------------
// Small services
// ---------------------------------------------------------------------------

bool empty(const char *s) { return !s || !*s; }

void die_notify(const char *message) {
  host_report_fatal(message);
  HostShowMessageBox(kHostBoxError, g_window_title[0] ? g_window_title : "Error", message);
}

// A ROM that cannot be read or made into a machine is refused, not a
// crash: the player is told as Die tells ("Error: ...", the box and
// status 1), with the machine's reason when it gave one, but no fatal
// message is recorded, so no crash report is kept for it.  The line comes
// before the box, so a stop signal that ends the box leaves it said.
[[noreturn]] void refuse_rom(const char *reason = nullptr) {
  char message[256];
  if (!empty(reason)) snprintf(message, sizeof message, "unable to load rom: %s", reason);
  else snprintf(message, sizeof message, "unable to load rom");
  host_report_breadcrumb("rom refused: %s", message);
  fprintf(stderr, "Error: %s\n", message);
  fflush(stderr);
  if (s_start_step_hook) s_start_step_hook("rom refused");
  HostShowMessageBox(kHostBoxError, g_window_title[0] ? g_window_title : "Error", message);
  exit(1);
}

// A WindowSize larger than the display (or than any window SDL makes) would
// end the start with SDL's own message; the window takes the display's
// usable size instead, and the player learns which setting asked for more.
void clamp_window_size(int *width, int *height) {
  SDL_Rect bounds = {0, 0, 16384, 16384};
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) bounds = usable;
  if (*width <= bounds.w && *height <= bounds.h) return;
  int w = *width < bounds.w ? *width : bounds.w, h = *height < bounds.h ? *height : bounds.h;
  fprintf(stderr, "[config.ini] [Graphics] WindowSize = %dx%d is larger than the display (%dx%d); using %dx%d\n",
          *width, *height, bounds.w, bounds.h, w, h);
  *width = w;
  *height = h;
}

bool is_hex(const char *s, size_t n) {
  if (!s || strlen(s) != n) return false;
  for (size_t i = 0; i < n; i++) {
    char c = s[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

bool file_readable(const char *path) {
  FILE *f = OpenRegularFile(path);
  if (f) fclose(f);
  return f != nullptr;
}

// ---------------------------------------------------------------------------
// Configuration directory and files
// ---------------------------------------------------------------------------

// Without an anchor: config.ini in the working directory, its parent or
// its grandparent becomes the working directory.  A folder above is taken
// only when it is this user's own (didediroro_folder_is_ours); one that is
// not is passed over with a line saying why, and the search goes on.
void find_config_upwards() {
  char dir[4064];
  if (!getcwd(dir, sizeof dir)) return;
  for (int tries = 0; tries < 3; tries++) {
    char probe[4096];
    snprintf(probe, sizeof probe, "%s/config.ini", dir);
    std::string why;
    if (file_readable(probe) && tries > 0 && !didediroro_folder_is_ours(dir, &why)) {
      printf("Not using the config.ini in %s: %s\n", QuotedPath(dir).c_str(), why.c_str());
    } else if (file_readable(probe)) {
      if (tries > 0) {
        if (chdir(dir) == 0) printf("Found config.ini in %s\n", dir);
      }
      return;
    }
    char *cut = strrchr(dir, '/');
    if (!cut || cut == dir) return;
    *cut = 0;
  }
}

// false when config.ini is there nowhere: the run then reads the shipped
// default text in its place (ParseConfigDefaultsWithLocal).
bool write_default_config(const SnesDesktopDescriptor *d) {
  if (file_readable("config.ini")) return true;
  const char *text = ConfigDefaultText(d->default_config, d->state_menu_defaults);
  if (ConfigWriteDefaultFile("config.ini", text)) {
    printf("[config.ini] Generated config.ini in the anchored directory\n");
    return true;
  }
  // The working directory is read-only: beside the program instead.  Its
  // folder is the executable's own, absolute: argv[0]'s folder is relative
  // to where the run started, not to where start-up has moved since.
  char dir[4096], path[4096];
  if (!didediroro_exe_dir_path("", dir, sizeof dir) || !didediroro_exe_dir_path("config.ini", path, sizeof path)) {
    printf("Warning: could not write default config.ini; running on the shipped defaults\n");
    return false;
  }
  if (strlen(dir) > 1) dir[strlen(dir) - 1] = 0;  // without its trailing separator
  bool there = file_readable(path);  // kept as it is: a default never replaces a file
  if (!there && ConfigWriteDefaultFile(path, text)) {
    printf("[config.ini] Generated %s\n", path);
    there = true;
  }
  if (!there) {
    printf("Warning: could not write default config.ini to %s; running on the shipped defaults\n", dir);
    return false;
  }
  if (chdir(dir) == 0) return true;
  printf("Warning: could not chdir to %s; running on the shipped defaults\n", dir);
  return file_readable("config.ini");
}

// A --config file that is not there yet is made from the shipped defaults,
// as config.ini is beside the executable: a run goes on the named file's
// settings or the defaults', never on what a parse of no file leaves.  The
// reason when the named file can be neither read nor made.
bool named_config_ready(const SnesDesktopDescriptor *d, const char *path, std::string *why) {
  if (file_readable(path)) return true;
  char text[1400];
  const int read_error = errno;
  struct stat st;
  const bool there = stat(path, &st) == 0;
  if (there || errno != ENOENT) {
    snprintf(text, sizeof text, "--config names %s, which cannot be read: %s", QuotedPath(path).c_str(),
             there && S_ISDIR(st.st_mode) ? "it is a folder" : strerror(there ? read_error : errno));
    *why = text;
    return false;
  }
  if (ConfigWriteDefaultFile(path, ConfigDefaultText(d->default_config, d->state_menu_defaults))) {
    printf("[config.ini] Generated %s from the defaults\n", path);
    return true;
  }
  snprintf(text, sizeof text, "--config names %s, which is not there and cannot be made: %s", QuotedPath(path).c_str(),
           strerror(errno));
  *why = text;
  return false;
}

// The exit report goes to the folder the program keeps its files in,
// wherever the run was started from and however far it got.
void place_exit_report() {
  char path[1100];
  if (!didediroro_home_path("last_run_report.json", path, sizeof path)) return;
  ovrane_post_mortem_set_report_path(path);
  path[strlen(path) - strlen("/last_run_report.json")] = 0;
  host_report_set_output_directory(path);
}

// "[keymap] <command> = <keys>" for the commands a player asks about most.
void dump_keymap() {
  struct Probe {
    const char *name;
    int cmd;
  };
  static const Probe kCommands[] = {
      {"VolumeUp", kCmd_VolumeUp},     {"VolumeDown", kCmd_VolumeDown}, {"SaveStateMenu", kCmd_SaveStateMenu},
      {"Rewind", kCmd_Rewind},         {"Screenshot", kCmd_Screenshot}, {"DisplayPerf", kCmd_DisplayPerf},
      {"Pause", kCmd_Pause},           {"Reset", kCmd_Reset},           {"OpenLauncher", kCmd_OpenLauncher},
  };
  static const SDL_Keycode kKeys[] = {SDLK_KP_PLUS, SDLK_KP_MINUS, SDLK_F11, SDLK_F12, SDLK_f, SDLK_p,
                                      SDLK_EQUALS,  SDLK_MINUS,    SDLK_F7,  SDLK_F8,  SDLK_r, SDLK_l};
  static const struct {
    const char *prefix;
    uint16_t mod;
  } kMods[] = {{"", 0}, {"Shift+", KMOD_LSHIFT}, {"Ctrl+", KMOD_LCTRL}};
  for (const Probe &c : kCommands) {
    char found[64] = "";
    for (SDL_Keycode key : kKeys)
      for (const auto &m : kMods)
        if (FindCmdForSdlKey(key, m.mod) == c.cmd) snprintf(found, sizeof found, "%s%s", m.prefix, SDL_GetKeyName(key));
    fprintf(stderr, "[keymap] %s = %s\n", c.name, found[0] ? found : "(unbound among the probed keys)");
  }
}

// ---------------------------------------------------------------------------
// ROM catalog and identity
// ---------------------------------------------------------------------------

void build_rom_catalog(const SnesDesktopDescriptor *d) {
  free(s_rom_catalog);
  s_rom_catalog = nullptr;
  s_rom_catalog_count = 0;
  int count = d->revisions && d->revision_count > 0 ? d->revision_count : 0;
  s_rom_catalog = static_cast<SnesRomRevision *>(calloc(size_t(count) + 1, sizeof *s_rom_catalog));
  if (!s_rom_catalog) return;
  for (int i = 0; i < count; i++) s_rom_catalog[i] = d->revisions[i];
  s_rom_catalog_count = count;
  // An unknown digest names no dump, so it gets no row of its own.
  if (snes_rom_digest_known(d->rom_sha256) && snes_rom_revision_find_sha256(s_rom_catalog, count, d->rom_sha256) < 0) {
    if (!empty(d->region)) snprintf(s_catalog_name, sizeof s_catalog_name, "%s (%s)", d->display_name, d->region);
    else snprintf(s_catalog_name, sizeof s_catalog_name, "%s", d->display_name);
    s_rom_catalog[count] = {s_catalog_name, d->rom_sha256, nullptr, d->rom_crc32, nullptr};
    s_rom_catalog_count = count + 1;
  }
}

// The all-zero placeholder of a build made without the game's digest is no
// identity: nothing is compared with it and no file is taken for the game.
void decode_expected_identity(const SnesDesktopDescriptor *d) {
  s_rom_identity_ok = snes_rom_digest_known(d->rom_sha256) && is_hex(d->rom_crc32, 8);
}

// The SHA-256 of an image as the identity check takes it (copier header
// excluded), in lower-case hexadecimal; an empty image's is that of no bytes.
void rom_digest(const uint8_t *rom, size_t size, char (&hex)[65]) {
  SnesRomIdentityResult id;
  snes_rom_identity_check_image(rom, size, nullptr, 0, nullptr, nullptr, nullptr, &id, nullptr, 0);
  if (!id.sha256[0]) {
    uint8_t digest[32];
    sha256_compute(rom, 0, digest);
    HexBytes(digest, 32, id.sha256, false);
  }
  snprintf(hex, sizeof hex, "%s", id.sha256);
}

// The battery file follows the running ROM: only the game's own dump (by its
// SHA-256, copier header excluded) uses the game's battery save; every other
// ROM, the built-in one included, keeps one named after its own digest.
// Null for the game, else `hex`, the image's digest.
const char *battery_identity(const char *hex, const SnesDesktopDescriptor *d) {
  bool game = s_rom_identity_ok && d && d->rom_sha256;
  for (int i = 0; game && i < 64; i++)
    game = hex[i] == static_cast<char>(tolower(static_cast<unsigned char>(d->rom_sha256[i])));
  return game ? nullptr : hex;
}

void name_save_files(const char *hex, const SnesDesktopDescriptor *d) {
  const char *other = battery_identity(hex, d);
  HostSetRunningRomIsGame(other == nullptr);
  RtlSetSaveRomIdentity(other);
  // States carry the ROM they belong to, so one saved by another ROM is
  // never loaded into this one (its battery RAM would then reach this
  // ROM's save).  The game's tag is its own digest whatever its image
  // carries, so its states load across the mods that patch it.
  RtlSetSnapshotRomTag(other ? other : d ? d->rom_sha256 : nullptr);
  host_report_breadcrumb("battery file: %s", RtlSramFileName());
}

// The built-in ROM's verdict, printed as for a ROM named on the command line.
void check_builtin_rom(const SnesRomIdentityRequest *request) {
  char message[1536];
  int verdict = snes_rom_identity_check_image(s_builtin_rom, s_builtin_rom_size, request->revisions,
                                              request->revision_count, request->expected_sha256,
                                              request->game_name ? request->game_name : "This game", request->note,
                                              nullptr, message, sizeof message);
  if (verdict == kRomVerified) return;
  fprintf(stderr, "[Launcher] %s: '%s'\n[Launcher] %s\n", snes_rom_verdict_title(verdict), s_builtin_rom_label,
          message);
  fprintf(stderr, "[Launcher] Warning: continuing anyway with an unverified ROM\n");
}

// The remembered ROM (rom.cfg) was refused where no dialog can ask for
// another: which file, the verdict and what runs instead (the built-in
// ROM's label, or null when the start ends), on standard error and in a
// box, both out before anything else starts.
void announce_refused_rom(const char *path, const SnesRomIdentityRequest *request, const char *instead) {
  char message[1536];
  int verdict = kRomUnreadable;
  std::string refusal = snes_rom_file_refusal(path);
  if (!refusal.empty()) {
    // A refused archive is titled as the identity check titles it.
    if (RomFileArchiveKind(path)) verdict = kRomArchive;
    snprintf(message, sizeof message, "%s", RomRefusalSentence(refusal).c_str());
  } else
    verdict = snes_rom_identity_check_file(path, request->revisions, request->revision_count,
                                           request->expected_sha256,
                                           request->game_name ? request->game_name : "This game", request->note,
                                           nullptr, message, sizeof message);
  const char *title = snes_rom_verdict_title(verdict);
  // The path whole, the verdict message and the sentence around them.
  std::string text = std::string("The remembered ROM '") + path + "' was refused.\n\n" + message;
  if (instead) {
    fprintf(stderr, "[Launcher] The remembered ROM '%s' was refused (%s); running the %s instead\n",
            QuotedPath(path).c_str(), title, instead);
    text += std::string("\n\nNo file dialog is available here to choose another, so the ") + instead + " runs instead.";
  } else {
    fprintf(stderr, "[Launcher] The remembered ROM '%s' was refused (%s)\n", QuotedPath(path).c_str(), title);
  }
  fflush(stdout);
  fflush(stderr);
  HostShowMessageBox(kHostBoxWarning, title, text.c_str());
}

// The ROM a path names, read once and judged by the one rule (ReadRomFile):
// false with the reason as a clause when it cannot run, and in *archive
// (when given) the archive that read took the file for.
bool read_rom_image(const char *path, SnesRomImage *image, std::string *why, const char **archive = nullptr) {
  snes_rom_image_free(image);
  image->data = ReadRomFile(path, &image->size, why, &image->from_archive, nullptr, archive);
  return image->data != nullptr;
}

// The launcher offers PLAY with the game's digest known only for a ROM it
// verified.  The bytes that run are judged again, as read for the machine:
// a file changed in the moment since is refused (on standard error and in
// a box) instead of running unverified.
bool played_rom_still_verified(const char *path, const SnesRomImage &image) {
  const SnesDesktopDescriptor *d = g_game;
  if (!d || !s_rom_identity_ok || snes_rom_digest_unknown(d->rom_sha256)) return true;
  SnesRomIdentityResult id;
  char message[1536];
  int verdict = snes_rom_identity_check_image(image.data, image.size, s_rom_catalog, s_rom_catalog_count,
                                              d->rom_sha256, d->display_name,
                                              !empty(d->rom_note) ? d->rom_note : kHostDefaultRomNote, &id, message,
                                              sizeof message);
  if (verdict == kRomVerified) return true;
  for (int i = 0; d->accepted_sha1 && i < d->accepted_sha1_count; i++)
    if (!empty(d->accepted_sha1[i]) && !strcasecmp(id.sha1, d->accepted_sha1[i])) return true;
  fprintf(stderr, "[Launcher] %s: '%s'\n[Launcher] %s\n", snes_rom_verdict_title(verdict), QuotedPath(path).c_str(),
          message);
  char text[2000];
  snprintf(text, sizeof text, "The ROM chosen in the launcher changed since it was verified.\n\n%s", message);
  HostShowMessageBox(kHostBoxWarning, snes_rom_verdict_title(verdict), text);
  return false;
}

// ---------------------------------------------------------------------------
// Start-up
// ---------------------------------------------------------------------------

// SDL turns to a video driver that shows no window ("offscreen", "dummy")
// by itself when the desktop's fails (a busy display server, a broken
// session): the game, or the launcher, would then run unseen until it was
// killed.  Only SDL_VIDEODRIVER or a capture asks for that; otherwise
// SDL's video is started once more.  False when it still shows no window,
// with the driver of the first start in *first and how the second went in
// *again.
bool video_started_on_a_window(std::string *first, std::string *again) {
  const char *driver = HostCurrentVideoDriver();
  if (!HostVideoDriverUnasked(driver)) return true;
  *first = driver;
  host_report_breadcrumb("SDL video came up on \"%s\", which shows no window: starting it once more", driver);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  const int started = SDL_InitSubSystem(SDL_INIT_VIDEO);
  host_report_note_sdl_drivers();
  if (started != 0) {
    *again = std::string("the second start failed (") + SDL_GetError() + ")";
    return false;
  }
  const char *second = HostCurrentVideoDriver();
  if (!HostVideoDriverUnasked(second)) {
    host_report_breadcrumb("SDL video ok on the second start: video=%s", second ? second : "(none)");
    return true;
  }
  *again = std::string("on \"") + second + "\" again when started once more";
  return false;
}

// The end of a start that can show no window, on standard error and in
// the exit report.
void tell_no_window(const std::string &first, const std::string &again) {
  fprintf(stderr,
          "[video] No window can be shown: SDL's video came up on its \"%s\" driver, which shows none, and %s. "
          "Set SDL_VIDEODRIVER=%s to run without a window on purpose.\n",
          first.c_str(), again.c_str(), first.c_str());
  host_report_breadcrumb("exit: no window: SDL's video came up on \"%s\", and %s", first.c_str(), again.c_str());
}

// The game's window: without one the start ends.
bool video_shows_a_window() {
  std::string first, again;
  if (video_started_on_a_window(&first, &again)) return true;
  tell_no_window(first, again);
  return false;
}

// The launcher's window by the same rule: without one the launcher opens
// none, and the start ends as the game's check would end it (the drivers
// are kept for that here).
std::string s_launcher_unseen_first, s_launcher_unseen_again;
int launcher_video_shows_a_window() {
  std::string first, again;
  if (video_started_on_a_window(&first, &again)) return 1;
  fprintf(stderr, "[launcher] No window can be shown: SDL's video came up on its \"%s\" driver, which shows none, "
          "and %s; the launcher is not opened\n", first.c_str(), again.c_str());
  host_report_breadcrumb("launcher: no window: SDL's video came up on \"%s\", and %s", first.c_str(), again.c_str());
  s_launcher_unseen_first = first;
  s_launcher_unseen_again = again;
  return 0;
}

// A stop signal noted during the start (HostCatchStopSignals) ends it at
// the next of these steps, as a quit does: the exit line names the signal
// and the step, and the exit report is written as at every end.
bool start_stopped(const char *step) {
  if (s_start_step_hook) s_start_step_hook(step);
  const int stop = HostStopSignal();
  if (stop) host_report_breadcrumb("exit: %s during the start (%s)", HostStopSignalName(stop), step);
  return stop != 0;
}

// Why the run's script or frame dump folder cannot be used (each said on
// standard error as it is checked), as the exit line gives it; empty when
// both can.
std::string refused_run_files(const SnesHostArgs &args) {
  std::string reason;
  if (args.script && !ScriptFileReadable(args.script, &reason))
    return "script: cannot open '" + QuotedPath(args.script) + "': " + reason;
  if (args.framedump && !FrameDump_RangeUsable(&reason)) return "framedump: " + reason;
  if (args.framedump && !FrameDump_FolderUsable(args.framedump, &reason))
    return "framedump: cannot write to '" + QuotedPath(*args.framedump ? args.framedump : ".") + "': " + reason;
  return "";
}

struct Startup {
  const SnesDesktopDescriptor *d;
  SnesHostArgs args;
  bool capture;
  bool builtin;  // running the built-in ROM
  SnesRomImage image;  // the ROM as read and judged once, until the machine takes it
  char rom_sha256[65];  // the image's digest (rom_digest), once it is resolved
  bool presenter_ready;  // Init of the presenter table succeeded
  HostLoopResult loop;
  bool audio_open;
};

// A save root that is a plain file, a folder this user cannot write, or a
// folder that could not be made fails every battery write and slot save of
// the run: the player hears of it at the start, on screen, not only when
// the first save is lost.  One the start could not make is made once more
// here to learn why (a folder made meanwhile is used).
void TellUnwritableSaveRoot() {
  const char *root = RtlSaveRoot();
  struct stat st;
  std::string why;
  const char *shown = nullptr;  // the on-screen words
  if (stat(root, &st) != 0 && mkdir(root, 0777) != 0 && errno != EEXIST) {
    why = std::string("could not be made (") + strerror(errno) + ")";
    shown = "not made";
  } else if (stat(root, &st) != 0 || !S_ISDIR(st.st_mode)) {
    why = shown = "is not a folder";
  } else if (access(root, W_OK | X_OK) != 0) {
    why = shown = "cannot be written";
  }
  if (!shown) return;
  fprintf(stderr, "[saves] %s %s: battery saves and save states will fail this run\n", root, why.c_str());
  host_report_breadcrumb("save root unusable: %s %s", root, why.c_str());
  char text[64];
  snprintf(text, sizeof text, "SAVES OFF: %.24s %s", root, shown);
  snes_osd_push(text, 0);
}

int start_and_run(Startup &s, int argc, char **argv) {
  const SnesDesktopDescriptor *d = s.d;
  // 1-4. Descriptor, titles, rates and sizes.
  if (!d || !d->game_info || empty(d->display_name)) {
    fprintf(stderr, "didediroro_desktop_main: descriptor needs display_name and game_info\n");
    return kHostExitBadInput;
  }
  g_game = d;
  ConfigEnableInputActions(d->action_count);
  if (!empty(d->window_title)) snprintf(g_window_title, sizeof g_window_title, "%s", d->window_title);
  else snprintf(g_window_title, sizeof g_window_title, "%s (Recompiled)", d->display_name);
  if (!empty(d->launcher_title)) snprintf(g_launcher_title, sizeof g_launcher_title, "%s", d->launcher_title);
  else snprintf(g_launcher_title, sizeof g_launcher_title, "%s \xE2\x80\x94 Launcher", d->display_name);
  g_simulation_hz = d->simulation_hz > 0 && std::isfinite(d->simulation_hz) ? d->simulation_hz : kHostDefaultSimulationHz;
  g_snes_width = d->native_width >= 1 ? d->native_width : 256;
  g_snes_height = d->native_height >= 1 ? d->native_height : 224;
  didediroro_opengl_set_viewport(d->adjust_viewport);

  // 6. Crash hooks, the fatal-error box and the launcher's video rule.
  HostInstallCrashHooks();
  didediroro_home_settle(0);
  place_exit_report();
  Die_SetNotifyHook(die_notify);
  HostCatchStopSignals();
  launcher_platform_set_video_check(launcher_video_shows_a_window);

  // 7. Whole lines reach the console together (and cheaply).
  static char s_out_buf[4096], s_err_buf[4096];
  fflush(stdout);
  fflush(stderr);
  setvbuf(stdout, s_out_buf, _IOFBF, sizeof s_out_buf);
  setvbuf(stderr, s_err_buf, _IOFBF, sizeof s_err_buf);

  // 8-11. Report, replay, command line, capture.
  host_report_init(d->display_name, !empty(d->version) ? d->version : "dev");
  if (d->replay_session) {
    SnesReplaySessionRegister(d->replay_session);
    if (!SnesReplaySessionParseArgs(&argc, argv)) return kHostExitBadInput;
  }
  if (!didediroro_host_args_parse(&argc, &argv, &s.args)) {
    host_report_breadcrumb("exit: command line refused: %s", didediroro_host_args_refusal());
    return kHostExitBadInput;
  }
  const char *program = argc >= 1 ? argv[0] : nullptr;
  if (s.args.help) {
    // Only the usage: no exit report either.
    didediroro_host_args_usage(program, nullptr);
    ovrane_post_mortem_forgo_exit_report();
    return kHostExitOk;
  }
  if (!didediroro_host_args_reject_unknown(argc, argv, program, nullptr)) {
    host_report_breadcrumb("exit: command line refused: %s", didediroro_host_args_refusal());
    return kHostExitBadInput;
  }
  if (argc > 0) {
    argc--;
    argv++;
  }
  SnesHostArgs &args = s.args;
  s.capture = HeadlessCapture_Configure(&args);
  if (HeadlessCapture_Failed()) {
    host_report_breadcrumb("exit: %s", HeadlessCapture_Failure() ? HeadlessCapture_Failure() : "capture failed");
    HeadlessCapture_Finish();
    return kHostExitCaptureFailed;
  }
  // 12. Configuration directory, settled before anything is written there
  // (anchoring only changes the working directory), so that a start
  // refused below leaves its exit report where every run leaves it.
  // --config names the configuration file only: the run still works in
  // the executable's folder, so its saves, screenshots and mods are where
  // every other run keeps them, not in the folder it was started from.
  const int anchored = didediroro_anchor_to_exe_dir(args.config);
  if (!anchored && !args.config) find_config_upwards();
  // A script that cannot be read or a frame dump folder that cannot be
  // written ends the start (below, where they are set up), so they are
  // asked about now, before anything that start cannot undo: writing
  // config.ini, loading and deleting a --resume-state, loading the autosave.
  const std::string refused = refused_run_files(args);
  if (!refused.empty()) {
    host_report_breadcrumb("exit: %s", refused.c_str());
    if (s.capture) HeadlessCapture_Finish();
    return kHostExitCaptureFailed;
  }
  bool config_written = true;  // false: no config.ini anywhere, the run reads the shipped defaults
  if (args.config) {
    std::string why;
    if (!named_config_ready(d, args.config, &why)) {
      fprintf(stderr, "[config.ini] %s\n", why.c_str());
      host_report_breadcrumb("exit: %s", why.c_str());
      if (s.capture) HeadlessCapture_Finish();
      return kHostExitBadInput;
    }
  } else {
    config_written = write_default_config(d);
  }
  char cwd[4096];
  host_report_breadcrumb("config dir anchored: %s (exe-dir anchor: %s)", getcwd(cwd, sizeof cwd) ? cwd : "(unknown)",
                         anchored ? "ok" : "declined");
  // keybinds.ini and rom.cfg go beside the executable, or where config.ini
  // went when the program cannot write there; with --config as well.
  didediroro_home_settle(anchored);
  place_exit_report();

  // 13-16. Configuration.
  if (d->state_menu_pad) ConfigEnableStateMenuPadBinding();
  if (d->state_menu_defaults) ConfigUseStateMenuDefaults();
  if (d->in_game_launcher) ConfigUseInGameLauncherDefaults();
  ConfigSetPadSeats(d->players);
  if (config_written)
    ParseConfigFileWithLocal(args.config, "config.local.ini");
  else
    ParseConfigDefaultsWithLocal(ConfigDefaultText(d->default_config, d->state_menu_defaults), "config.local.ini");
  g_active_config_file = args.config;
  if (d->state_menu_pad && g_config.save_state_menu_pad == 0) g_config.save_state_menu_pad = 1384;
  if (d->offers_rewind) ConfigEnableRewindKeys();
  if (SnesReplaySessionPlaying()) {
    // A replay must never load or overwrite the player's own saves.
    g_config.autosave = false;
    RtlSetSaveRoot("replay-saves");
    RtlSetQuickSaveRoot("replay-saves");
  }
  if (d->on_config_loaded) d->on_config_loaded();
  if (g_config.volume < 0) g_config.volume = 0;
  if (g_config.volume > 100) g_config.volume = 100;
  // What start-up derived from the files is not a change of the player's:
  // config.ini is rewritten only for what changes from here on.
  ConfigNoteSavedValues();
  g_sdl_audio_mixer_volume = (g_config.volume * 64 + 25) / 50;
  if (HostGetenv("KEYMAP_DUMP")) dump_keymap();
  if (ConfigKeyMapMigrated()) {
    host_report_breadcrumb(
        "config: VolumeUp/VolumeDown moved from Shift+= / Shift+- to Keypad + / Keypad - (rewriting config.ini)");
    WriteConfigFile(args.config);
  }
  if (ConfigDeadzoneMigrated()) {
    host_report_breadcrumb(
        "config: GamepadDeadzone moved from the former default 10000 (30%%) to %d (10%%) (rewriting config.ini)", 3277);
    WriteConfigFile(args.config);
  }

  // 17. Parsed settings and the text encoding.
  host_report_breadcrumb("config parsed: output=%d new_renderer=%d scale=%d fullscreen=%d audio=%d freq=%d samples=%d",
                         g_config.output_method, g_config.new_renderer, g_config.window_scale, g_config.fullscreen,
                         g_config.enable_audio, g_config.audio_freq, g_config.audio_samples);
  const char *locale = nullptr;
  if (!plat_locale_is_utf8(&locale)) {
    host_report_breadcrumb("locale: %s is not UTF-8; paths with non-ASCII characters may fail", locale);
    fprintf(stderr, "[host] locale %s is not UTF-8; paths with non-ASCII characters may fail\n", locale);
  }

  // 18. Pad gestures.
  PadGestureConfigure(&g_rewind_gesture, g_config.rewind_gesture_text, "Select+R3", "rewind", "RewindGesture");
  if (d->in_game_launcher)
    PadGestureConfigure(&g_launcher_gesture, g_config.launcher_gesture_text,
                        !empty(d->launcher_gesture) ? d->launcher_gesture : "Select+L3", "launcher", "LauncherGesture");

  // 19. Coverage capture.
  tier2_capture_configure(args.expose_coverage_mod ? 1 : g_config.expose_coverage_mod, g_config.coverage_capture,
                          args.coverage_capture);

  // 20-22. ROM catalog, mod runtime, expected identity.
  build_rom_catalog(d);
  snes_mod_runtime_set_rom_catalog_c(s_rom_catalog, s_rom_catalog_count);
  if (!empty(d->game_id)) {
    // Beside the executable with --config as without: a start from
    // another folder must not make or read mods there.
    char root[1024];
    if (didediroro_exe_dir_path("mods/preloaded", root, sizeof root)) {
      g_mods_ready = snes_mod_runtime_initialize_c(root, d->game_id, d->rom_sha256 ? d->rom_sha256 : "");
      if (!g_mods_ready) fprintf(stderr, "mods: unavailable: %s\n", snes_mod_runtime_last_error_c());
      // The in-game launcher restarts the game when the selection file changes.
      static char state_path[1040];
      snprintf(state_path, sizeof state_path, "%s/state.toml", root);
      if (g_mods_ready) HostSetModStatePath(state_path);
    }
  }
  decode_expected_identity(d);

  // 23. The expected ROM file beside the executable or here.
  char found_rom[4096] = "";
  if (!args.rom && !empty(d->rom_filename)) {
    char beside[4096];
    if (didediroro_exe_dir_path(d->rom_filename, beside, sizeof beside) && file_readable(beside))
      snprintf(found_rom, sizeof found_rom, "%s", beside);
    else if (file_readable(d->rom_filename))
      snprintf(found_rom, sizeof found_rom, "%s", d->rom_filename);
  }

  if (args.builtin_rom && !s_builtin_rom) {
    fprintf(stderr, "--builtin-rom: this program has no ROM built into it\n");
    return kHostExitBadInput;
  }

  // 24-25. The launcher.
  bool resolved = false;
  // SDL_VIDEODRIVER naming a driver that shows no window (anywhere in its
  // list, in any case, as the window rule reads it) asks for a run without
  // one: a launcher there would wait unseen for a player.
  const bool windowless_asked = !HostVideoDriverUnasked("dummy") || !HostVideoDriverUnasked("offscreen");
  bool considered = !args.script && !args.framedump && !args.paused && !windowless_asked;
  const char *no_launcher_env = getenv("DIDEDIRORO_NO_LAUNCHER");
  bool open_launcher = false;
  if (considered && !args.no_launcher && !s.capture && empty(no_launcher_env)) {
    char cached[4096];
    if (args.launcher) {
      open_launcher = true;
    } else if (args.rom || args.builtin_rom) {
      open_launcher = false;
    } else if (g_config.skip_launcher && didediroro_rom_cache_read(cached, sizeof cached) && file_readable(cached)) {
      // A remembered ROM that can never run is shown in the launcher with
      // its reason, where another can be chosen, rather than ending every
      // start.  What is read here is what runs.
      std::string refusal;
      if (read_rom_image(cached, &s.image, &refusal)) {
        snprintf(s_rom_path, sizeof s_rom_path, "%s", cached);
        resolved = true;
        host_report_breadcrumb("launcher skipped (SkipLauncher=1, cached rom)");
      } else {
        snes_rom_announce_refusal(cached, refusal);
        host_report_breadcrumb("launcher shown: the remembered rom is refused (SkipLauncher=1)");
        open_launcher = true;
      }
    } else {
      open_launcher = true;
    }
  }
  // A stop noted already answers the launcher before it opens.
  if (open_launcher && start_stopped("launcher")) return kHostExitOk;
  if (open_launcher) {
    host_report_breadcrumb("launcher: opening GUI");
    OvraneLauncherCSettings settings;
    OvraneLauncherCConfig launcher_config;
    // A start asked for the built-in ROM (the in-game launcher's restart
    // into the launcher over it) opens on that ROM, read as its bytes.
    char builtin_sha256[65] = "";
    if (args.builtin_rom) {
      rom_digest(s_builtin_rom, s_builtin_rom_size, builtin_sha256);
      HostLauncherOffersBuiltin(s_builtin_rom_label, builtin_sha256);
    }
    FillLauncherSettings(&settings, &launcher_config, args.config, 0);
    char cached[4096] = "";
    const char *initial = args.rom ? args.rom : args.builtin_rom ? s_builtin_rom_label : found_rom[0] ? found_rom : nullptr;
    if (!initial && didediroro_rom_cache_read(cached, sizeof cached)) initial = cached;
    char chosen[4096] = "";
    int action = HostRunLauncher(&settings, &launcher_config, initial, chosen, sizeof chosen);
    HostLauncherOffersBuiltin(nullptr, nullptr);
    host_report_breadcrumb("launcher: action=%d rom=%s", action, chosen[0] ? QuotedPath(chosen).c_str() : "(none)");
    if (launcher_config.netplay_activity && !(action == 0 && settings.netplay_match.active))
      launcher_config.netplay_activity(0, 0);
    if (!s_launcher_unseen_first.empty()) {
      tell_no_window(s_launcher_unseen_first, s_launcher_unseen_again);
      return kHostExitStartFailed;
    }
    switch (action) {
      case 1:
        ApplyLauncherSettings(&settings, args.config);
        // A stop while it was open closed it as its close button does:
        // the exit line names the stop, not the player.
        if (start_stopped("launcher closed")) return kHostExitOk;
        host_report_breadcrumb("exit: player quit from the launcher");
        return kHostExitOk;
      case 3:
        ApplyLauncherSettings(&settings, args.config);
        // A stop ends the program here: neither the rebuild helper nor the
        // program starts after it.
        if (start_stopped("launcher closed")) return kHostExitOk;
        didediroro_codegen_host_relaunch_or_exit(chosen);
      case 0:
        ApplyLauncherSettings(&settings, args.config);
        if (start_stopped("launcher closed")) return kHostExitOk;
        if (!chosen[0]) {
          fprintf(stderr, "launcher: LAUNCH returned without a ROM path%s; refusing to fall back to a file picker\n",
                  settings.netplay_match.active ? " (netplay match)" : "");
          return kHostExitStartFailed;
        }
        // PLAY of the built-in ROM the start was asked for: its label is no
        // file, and the resolution below runs it.
        if (args.builtin_rom && !strcmp(chosen, s_builtin_rom_label)) break;
        {
          // The launcher read the file again at PLAY and offers no PLAY for
          // what cannot be a ROM; a file replaced in the moment since is
          // refused here, told in a box too, and never remembered.
          std::string refusal;
          const char *archive = nullptr;
          if (!read_rom_image(chosen, &s.image, &refusal, &archive)) {
            snes_rom_announce_refusal(chosen, refusal);
            char text[1400];
            snprintf(text, sizeof text, "The ROM chosen in the launcher was refused.\n\n%s",
                     RomRefusalSentence(refusal).c_str());
            HostShowMessageBox(kHostBoxWarning,
                               snes_rom_verdict_title(archive ? kRomArchive : kRomUnreadable), text);
            host_report_breadcrumb("exit: %s", snes_rom_last_refusal());
            return kHostExitStartFailed;
          }
          if (!played_rom_still_verified(chosen, s.image)) return kHostExitStartFailed;
        }
        snprintf(s_rom_path, sizeof s_rom_path, "%s", chosen);
        resolved = true;
        break;
      case 2:
        break;
      default:
        ApplyLauncherSettings(&settings, args.config);
        break;
    }
  }

  // 26. Direct resolution through the identity check.
  SnesRomIdentityRequest request = {};
  // With the digest unknown the check still runs, and says every file is
  // another ROM.
  request.expected_sha256 = s_rom_identity_ok || snes_rom_digest_unknown(d->rom_sha256) ? d->rom_sha256 : nullptr;
  request.revisions = s_rom_catalog;
  request.revision_count = s_rom_catalog_count;
  request.game_name = d->display_name;
  request.note = !empty(d->rom_note) ? d->rom_note : kHostDefaultRomNote;
  if (!resolved) {
    const char *rom = args.rom ? args.rom : found_rom[0] ? found_rom : nullptr;
    const char *pair[3] = {program ? program : "didediroro", rom, nullptr};
    int count = !empty(rom) ? 2 : 1;
    // With nothing named and nothing remembered the program's own ROM runs
    // (checked like a ROM named on the command line) rather than a dialog
    // asking for one; the dialog still serves a remembered ROM that the
    // check refuses.
    char remembered[4096];
    bool have_remembered = didediroro_rom_cache_read(remembered, sizeof remembered);
    bool use_builtin = (count == 1 && s_builtin_rom && !have_remembered) || args.builtin_rom;
    bool chosen = false;
    if (!use_builtin) {
      chosen = didediroro_launcher_resolve_rom_image(count, pair, s_rom_path, sizeof s_rom_path, &request, &s.image);
      // The remembered ROM was refused and there is no dialog to ask for
      // another: the player learns which file and why before anything else
      // starts in its place.
      if (!chosen && count == 1 && have_remembered && !didediroro_rom_picker_available()) {
        announce_refused_rom(remembered, &request, s_builtin_rom ? s_builtin_rom_label : nullptr);
        use_builtin = s_builtin_rom != nullptr;
      }
    }
    if (use_builtin) {
      s.builtin = true;
      snprintf(s_rom_path, sizeof s_rom_path, "%s", s_builtin_rom_label);
      check_builtin_rom(&request);
      printf("[Launcher] ROM: %s\n", s_rom_path);
      s.image.data = static_cast<uint8_t *>(malloc(s_builtin_rom_size + 1));
      if (s.image.data) {
        memcpy(s.image.data, s_builtin_rom, s_builtin_rom_size);
        s.image.size = s_builtin_rom_size;
      }
    } else if (!chosen) {
      // A stop ended the choice (a box or the dialog), which no ROM came of.
      if (start_stopped("no rom")) return kHostExitStartFailed;
      // A ROM named on the command line was refused with its reason, which
      // is all there is to say; the exit line keeps it in the report.
      if (!empty(args.rom)) {
        const char *why = snes_rom_last_refusal();
        host_report_breadcrumb("exit: %s", why[0] ? why : "the ROM named on the command line was refused");
        return kHostExitStartFailed;
      }
      didediroro_host_args_usage(program, nullptr);
      fprintf(stderr, "\nYou must legally own a copy of %s.\n", d->display_name);
      const char *why = snes_rom_last_refusal();
      host_report_breadcrumb("exit: %s", why[0] ? why : "no ROM named, remembered or chosen");
      return kHostExitStartFailed;
    }
  }

  if (start_stopped("rom chosen")) return kHostExitOk;

  // 27. Resolved; the mod selection is committed for this ROM, by the
  // digest of the image that runs (the built-in ROM is no file at all).
  // The built-in ROM is told by what it is: its label names no file.
  if (s.builtin)
    host_report_breadcrumb("rom resolved: %s (built into the program, no file)", s_rom_path);
  else
    host_report_breadcrumb("rom resolved: %s", QuotedPath(s_rom_path).c_str());
  g_rom_path = s_rom_path;
  s_running_builtin = s.builtin;
  if (!s.image.data) refuse_rom();
  rom_digest(s.image.data, s.image.size, s.rom_sha256);
  memcpy(s_running_digest, s.rom_sha256, sizeof s_running_digest);
  bool committed = !g_mods_ready || snes_mod_runtime_commit_digest_c(s.rom_sha256) != 0;
  if (!committed) {
    fprintf(stderr, "mods: plan rejected: %s\n", snes_mod_runtime_last_error_c());
    return kHostExitStartFailed;
  }

  // 28. The debug port is checked but never opened.
  const char *port = getenv("DIDEDIRORO_DEBUG_PORT");
  if (!empty(port)) {
    char *end = nullptr;
    errno = 0;
    long v = strtol(port, &end, 0);
    if (errno || *end || v < 1 || v > 65535) fprintf(stderr, "[main] Ignoring invalid DIDEDIRORO_DEBUG_PORT='%s'\n", port);
  }

  // 29-30. Run settings and window flags.
  g_paused = args.paused != 0;
  g_ws_extra = d->widescreen_frame ? (g_snes_width - 256) / 2 : 0;
  g_ws_active = g_ws_extra != 0;
  HostGamepadSeatsClear();
  g_ppu_render_flags = g_config.no_sprite_limits * 8 + g_config.new_renderer;
  g_win_flags = kHostWinResizable;
  if (!s.capture) {
    if (g_config.fullscreen == 1 || g_config.fullscreen == 2) g_win_flags ^= kHostWinFullscreen;
    const char *hidden = HostGetenv("WINDOW_HIDDEN");
    if (hidden && atoi(hidden) != 0) {
      g_config.fullscreen = 0;
      g_win_flags = (g_win_flags & ~kHostWinFullscreen) | kHostWinHidden;
    }
  } else {
    g_config.fullscreen = 0;
    g_win_flags = kHostWinHidden;
  }
  if (g_config.fullscreen == 1 && (g_win_flags & kHostWinFullscreen)) {
    // Desktop fullscreen keeps the desktop's mode.
    g_win_flags = (g_win_flags & ~kHostWinFullscreen) | SDL_WINDOW_FULLSCREEN_DESKTOP;
  }
  g_current_window_scale = g_config.window_scale > 10 ? 10 : g_config.window_scale == 0 ? 2 : g_config.window_scale;
  if (g_config.audio_freq < 11025 || g_config.audio_freq > 48000) g_config.audio_freq = 44100;
  if (g_config.audio_channels != 1 && g_config.audio_channels != 2) g_config.audio_channels = 2;
  if (g_config.audio_samples == 0 || (g_config.audio_samples & (g_config.audio_samples - 1)))
    g_config.audio_samples = 2048;

  // 31-34. SDL, bindings, window size.
  RendererNoteConfigured();
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  SDL_SetMainReady();
  if (s.capture) {
    // Capture runs hidden: the dummy driver unless the player chose OpenGL
    // to read frames back.  Auto only turns into OpenGL for GPU Mode 7; a
    // capture on a machine without a display must not depend on that.
    const int choice = RendererChoice();
    RendererApply(choice);
    const bool chose_opengl = !strcmp(g_renderer_id[choice < 0 || choice >= g_renderer_count ? 0 : choice], "opengl");
    HeadlessCapture_SelectVideoDriver(chose_opengl);
    g_config.output_method = chose_opengl ? kOutputOpenGL : kOutputSdlSoftware;
  }
  Uint32 subsystems = s.capture ? SDL_INIT_VIDEO : SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER;
  if (SDL_Init(subsystems) != 0) {
    host_report_breadcrumb("SDL_Init FAILED: %s", SDL_GetError());
    printf("Failed to init SDL: %s\n", SDL_GetError());
    return kHostExitStartFailed;
  }
  host_report_note_sdl_drivers();
  const char *video = SDL_GetCurrentVideoDriver();
  const char *audio = SDL_GetCurrentAudioDriver();
  host_report_breadcrumb("SDL init ok: video=%s audio=%s", video ? video : "(none)", audio ? audio : "(none)");
  if (!s.capture && !video_shows_a_window()) return kHostExitStartFailed;
  if (start_stopped("sdl started")) return kHostExitOk;
  keybinds_init(HostKeybindsPath());
  int width, height;
  if (g_config.window_width && g_config.window_height) {
    width = g_config.window_width;
    height = g_config.window_height;
    clamp_window_size(&width, &height);
  } else {
    width = d->default_window_width ? d->default_window_width(g_snes_width) : (g_snes_width * 5 + 2) / 4;
    height = d->default_window_height ? d->default_window_height() : 240;
    width *= g_current_window_scale;
    height *= g_current_window_scale;
  }

  // 34. The presenter table.
  if (!s.capture) RendererApply(RendererChoice());
  bool opengl = g_config.output_method == kOutputOpenGL;
  if (opengl) {
    g_win_flags |= kHostWinOpenGL;
    didediroro_opengl_set_vsync(s.capture ? 0 : HostVsyncValue());
    OpenGLRenderer_Create(&g_renderer_funcs);
  } else {
    SdlRenderer_Install(&g_renderer_funcs);
  }
  if (s.capture) HeadlessCapture_OutputSize(&width, &height);

  // 35. The ROM and the machine: the image read when the ROM was chosen (a
  // ZIP archive named as the ROM runs the ROM inside it).
  uint8_t *rom = s.image.data;
  const size_t rom_size = s.image.size;
  if (s.image.from_archive) host_report_breadcrumb("rom taken from its ZIP archive");
  s.image = SnesRomImage{};
  host_report_breadcrumb("rom loaded: %u bytes", unsigned(rom_size));
  if (d->on_rom_loaded) d->on_rom_loaded(rom, uint32_t(rom_size));
  name_save_files(s.rom_sha256, d);
  RtlRegisterGame(d->game_info);
  // An MSU-1 pack named after the ROM lies beside its file; the built-in
  // ROM has none.
  if (!s.builtin) msu1_set_rom_path(s_rom_path);
  Snes *machine = SnesInit(rom, rom_size);
  free(rom);
  host_report_breadcrumb("SnesInit: %s", machine ? "ok" : "FAILED");
  if (!machine) refuse_rom(snes_rom_load_refusal());
  // Remembered only now that it loaded: a file that cannot run never
  // replaces the ROM the next start would take.
  if (!s.builtin) didediroro_rom_cache_write(s_rom_path);
  if (start_stopped("machine made")) return kHostExitOk;

  // 36. Plugins and frame features.
  if (g_mods_ready) snes_mod_runtime_activate_plugins_c();
  FrameBlendConfigure();
  snes_runahead_set_frames(g_config.run_ahead);
  snes_runahead_configure();

  // 37-38. Window and presenter; a desktop without usable OpenGL falls back
  // to the SDL renderer rather than failing the start.
  g_window = SDL_CreateWindow(g_window_title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                              g_win_flags);
  if (!g_window && opengl && !s.capture) {
    opengl = false;
    g_config.output_method = kOutputSdl;
    g_win_flags &= ~kHostWinOpenGL;
    SdlRenderer_Install(&g_renderer_funcs);
    g_window = SDL_CreateWindow(g_window_title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                                g_win_flags);
  }
  if (!g_window) {
    host_report_breadcrumb("SDL_CreateWindow FAILED: %s", SDL_GetError());
    printf("Failed to create window: %s\n", SDL_GetError());
    return kHostExitStartFailed;
  }
  SDL_SetWindowHitTest(g_window, HitTestCallback, nullptr);
  host_report_breadcrumb("window created: %dx%d flags=0x%x", width, height, g_win_flags);
  if (!g_renderer_funcs.Init(g_window)) {
    if (s.capture || !opengl) {
      host_report_breadcrumb("renderer init FAILED (output_method=%d)", g_config.output_method);
      return kHostExitStartFailed;
    }
    host_report_breadcrumb("desktop GL unavailable; native SDL presentation");
    SDL_DestroyWindow(g_window);
    g_win_flags &= ~kHostWinOpenGL;
    g_window = SDL_CreateWindow(g_window_title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                                g_win_flags);
    if (!g_window) return kHostExitStartFailed;
    SdlRenderer_Install(&g_renderer_funcs);
    g_config.output_method = kOutputSdl;
    if (!SdlRenderer_Init(g_window)) return kHostExitStartFailed;
    SDL_SetWindowHitTest(g_window, HitTestCallback, nullptr);
  }
  s.presenter_ready = true;
  // The renderer has made "auto" (or a fallback) into the presenter it
  // runs: that choice is the start-up's, not a change of the player's, so
  // a launcher visit that changes nothing must not write it.
  ConfigNoteSavedValues();
  host_report_breadcrumb("renderer initialized: %s", g_config.output_method == kOutputOpenGL      ? "opengl"
                                                     : g_config.output_method == kOutputSdlSoftware ? "sdl-software"
                                                                                                    : "sdl");

  // 39-40. The music-player object and the audio output.  The audio lock
  // is the runtime's and needs no start-up step.
  if (d->create_spc_player) {
    g_spc_player = d->create_spc_player();
    if (g_spc_player) {
      RtlResetSpcPlayer();
      host_report_breadcrumb("SPC player initialized");
    }
  }
  if (s.capture) {
    g_audio_channels = 2;
    RtlSetAudioOutputRate(HeadlessCapture_AudioRate());
    host_report_breadcrumb("capture mode: audio mixed per frame at %d Hz", HeadlessCapture_AudioRate());
  } else if (!g_config.enable_audio) {
    host_report_breadcrumb("audio disabled in config");
  } else {
    if (!HostAudioOpen(g_config.audio_freq, g_config.audio_samples)) return kHostExitStartFailed;
    s.audio_open = true;
  }

  // The last step a stop ends the start at: from here on (loading the
  // autosave or deleting a --resume-state) the loop's first pass ends it,
  // and the shutdown keeps what the start has taken.
  if (start_stopped("audio opened")) return kHostExitOk;

  // 41. The first frame's surfaces, saves.
  PreparePpuFrame();
  MkDir("saves");
  // What writes killed part-way left beside the saves and the configuration
  // goes before anything reads or writes there again.
  RtlSweepInterruptedWrites();
  if (int n = ovrane_atomic_file_sweep("."))
    fprintf(stderr, "[config] removed %d unfinished temporary file%s beside the configuration\n", n, n == 1 ? "" : "s");
  // A restart's state is written whole or not at all, and a restart that
  // never came leaves nothing to resume from its part-written file.
  if (int n = HostSweepResumeStates())
    fprintf(stderr, "[saves] removed %d unfinished temporary file%s of restarts' states\n", n, n == 1 ? "" : "s");
  RtlReadSram();
  TellUnwritableSaveRoot();

  // 42. Controllers (and the overlay self-test's virtual pad).
  if (const char *pad = HostGetenv("OVERLAY_SELFTEST_PAD")) {
    g_selftest_pad_start = atoi(pad);
    if (g_selftest_pad_start >= 0) HostSelftestPadAttach();
  }
  OpenAllGamepads();

  // 43. Autosave: the Load command of slot 0 (an empty slot is no news at
  // a first start).  Slot 0 is written at a clean exit, after the battery
  // save, and records the battery file it was written beside; any other
  // battery file on disk now was made by a run that ended without writing
  // slot 0 (a kill, a crash), by the launcher's Import or Clear, or put
  // back by hand.  The state's older battery RAM, and the older progress
  // the game holds in its work RAM, must not come back over that save:
  // the game starts from its battery save instead.  This is judged by the
  // files' contents; only a slot 0 written before it had a record is
  // judged by the files' times.  Only a state file is an autosave: a FIFO,
  // a device or a folder under slot 0's name is none, nor is an empty file
  // (an empty slot to the load), and the player is told nothing of them.
  if (g_config.autosave) {
    char state[kSavePathCapacity], battery[kSavePathCapacity];
    int n = RtlSaveSlotPath(0, state, sizeof state);
    struct stat st;
    const bool there = n > 0 && size_t(n) < sizeof state && stat(state, &st) == 0;
    if (there && !S_ISREG(st.st_mode)) {
      host_report_breadcrumb("autosave %s is no state file: not loaded", state);
    } else if (there && st.st_size > 0 && RtlBatteryChangedSinceState(state)) {
      RtlSramFilePath(battery, sizeof battery);
      fprintf(stderr, "[saves] %s changed after %s was written: the autosave is not loaded, so the game starts from "
              "its battery save\n", battery, state);
      host_report_breadcrumb("autosave %s older than the battery save: not loaded", state);
      snes_osd_push("AUTOSAVE SKIPPED: NEWER SAVE", 4000);
    } else if (snes_savestate_menu_read_slot(0, 0)) {
      HostAfterStateChange();
    }
  }

  // 44. Start states.
  if (args.resume_state) {
    bool ok = RtlLoadSnapshot(args.resume_state);
    if (ok) {
      HostAfterStateChange();
      host_report_breadcrumb("resume state %s: %s", "loaded", args.resume_state);
      unlink(args.resume_state);
    } else {
      host_report_breadcrumb("resume state %s: %s", "FAILED to load (kept)", args.resume_state);
    }
  }
  if (args.load_state) {
    bool ok = RtlLoadSnapshot(args.load_state);
    if (ok) {
      HostAfterStateChange();
    }
    host_report_breadcrumb("load state %s: %s", ok ? "loaded" : "FAILED to load", args.load_state);
    // The run was asked to start from that moment: playing on from
    // power-on instead would pass for it.
    if (!ok) {
      fprintf(stderr, "[host] --load-state: cannot load %s (missing, damaged, or not a state of this game)\n",
              args.load_state);
      if (const char *why = RtlSnapshotRefusal(); why[0]) fprintf(stderr, "[host] --load-state: %s\n", why);
      if (s.capture) {
        HeadlessCapture_Finish();
        return kHostExitCaptureFailed;
      }
      return kHostExitStartFailed;
    }
  }

  // 45-46.
  const char *lua = HostGetenv("LUA_PORT");
  if (!empty(lua)) {
    fprintf(stderr, "[lua] This build does not include local scripting control\n");
    return kHostExitStartFailed;
  }
  // A run told to follow a script it cannot read would play on without
  // it and pass for one that followed it.
  if (args.script && !LoadInputScript(args.script)) {
    if (s.capture) HeadlessCapture_Finish();
    return kHostExitCaptureFailed;
  }
  if (args.framedump && !FrameDump_Init(args.framedump)) {
    if (s.capture) HeadlessCapture_Finish();
    return kHostExitCaptureFailed;
  }
  if (d->offers_rewind) snes_rewind_set_defaults(g_config.rewind_enabled, g_config.rewind_depth, g_config.rewind_interval);
  RtlEnableExtendedFrameTiming();

  // 47. The loop.
  HostRunLoop(&args, &s.loop);
  return -1;  // ran: the shutdown decides the status
}

// ---------------------------------------------------------------------------
// Shutdown
// ---------------------------------------------------------------------------

int shut_down(Startup &s) {
  const SnesDesktopDescriptor *d = s.d;
  const HostLoopResult &L = s.loop;
  HostLoopWriteTiming();
  HeadlessCapture_Finish();
  // A script that failed, even by a screenshot the run ended before, gives
  // the run's exit its reason.
  ScriptRunEnded();
  // So does a capture whose WAV could not be finished whole.
  // So does an output the run was asked for: a log whose last lines, still
  // buffered, cannot be written is one of them.
  fflush(nullptr);
  const char *why = ScriptFailed() ? ScriptFailureReason() : L.exit_reason;
  if (!ScriptFailed() && RunOutputFailure()) why = RunOutputFailure();
  else if (!ScriptFailed() && HeadlessCapture_Failure()) why = HeadlessCapture_Failure();
  host_report_breadcrumb("exit: %s after %u frames", why, L.frames);
  host_report_breadcrumb("video totals: simulations=%u presentations=%llu seconds=%.3f", L.frames,
                         (unsigned long long)L.presentations, L.seconds);
  host_report_breadcrumb("frame service: implementation=%s seconds=%.9f fps=%.3f cpu_seconds=%.9f", "HLE", L.seconds,
                         L.seconds > 0 ? L.frames / L.seconds : 0.0, L.cpu_seconds);
  HostLoopReportProfile(&L);
  // The battery save is the player's progress: not writing it is a failed
  // run whatever else went well.
  bool battery_saved = RtlWriteSram();
  if (!battery_saved) {
    char battery[kSavePathCapacity];
    RtlSramFilePath(battery, sizeof battery);
    fprintf(stderr,
            "[saves] the battery save %s could not be written; the game's progress since its last write is not "
            "on disk\n",
            battery);
    host_report_breadcrumb("battery save FAILED: %s", battery);
  }
  // The autosave comes after the battery save, so that slot 0 records the
  // battery file this exit left: any other one found at the start is a
  // save this exit never wrote (the start then leaves the autosave alone).
  // A save the player asked for that did not happen fails the run as a
  // failed battery write does; a slot 0 the player made read-only is left
  // alone, as a read-only battery save is, and fails nothing.
  bool autosaved = true;
  if (g_config.autosave && !snes_savestate_menu_write_slot(0)) {
    char state[kSavePathCapacity];
    const int n = RtlSaveSlotPath(0, state, sizeof state);
    if (n <= 0 || size_t(n) >= sizeof state || PlayerFileCheck(state) != kPlayerFileReadOnly) {
      autosaved = false;
      host_report_breadcrumb("autosave FAILED: slot 0 (%s)", n > 0 && size_t(n) < sizeof state ? state : "?");
    }
  }
  if (g_config_dirty) WriteConfigFile(g_active_config_file);
  snes_rewind_shutdown();
  snes_runahead_shutdown();
  if (g_blend) ovrane_frame_blend_destroy(g_blend);
  g_blend = nullptr;
  if (d->replay_session) didediroro_desktop_audio_diagnostics(SnesReplaySessionDiagnosticsEnabled(), nullptr, 1);
  if (d->on_shutdown) d->on_shutdown();
  if (s.audio_open) HostAudioClose();
  if (s.presenter_ready) g_renderer_funcs.Destroy();
  SnesHdCaptureDestroy(g_hd_capture);
  g_hd_capture = nullptr;
  HostPresentShutdown();
  SDL_ShowCursor(SDL_ENABLE);
  if (g_window) SDL_DestroyWindow(g_window);
  g_window = nullptr;
  SDL_Quit();
  host_report_note_sdl_drivers();
  // A stop signal ends the program: a restart asked for before it is not
  // started, and its resume state, which nothing will read, goes.
  if (g_relaunch.requested && HostStopSignal()) {
    host_report_breadcrumb("in-game launcher: restart not started: %s", HostStopSignalName(HostStopSignal()));
    if (g_relaunch.resume && !g_relaunch.resume_state_path.empty()) unlink(g_relaunch.resume_state_path.c_str());
    g_relaunch.requested = 0;
  }
  if (g_relaunch.requested) {
    const char *list[9];
    int n = HostRelaunchArguments(&g_relaunch, g_active_config_file, list);
    if (!didediroro_host_relaunch(n, list)) {
      host_report_breadcrumb("in-game launcher: restart FAILED; start the game again");
      return kHostExitStartFailed;
    }
    host_report_breadcrumb("in-game launcher: restarted");
  }
  if (ScriptFailed() || HeadlessCapture_Failed() || RunOutputFailure()) return kHostExitCaptureFailed;
  if (g_selftest_failed) return kHostExitSelfTestFailed;
  if (!battery_saved || !autosaved) return kHostExitStartFailed;
  return kHostExitOk;
}

}  // namespace

const SnesRomRevision *HostRomCatalog(int *count) {
  if (count) *count = s_rom_catalog_count;
  return s_rom_catalog;
}
bool HostRomIdentityParsed() { return s_rom_identity_ok; }
bool HostRunningRomIsGame() { return s_running_rom_is_game; }
void HostSetRunningRomIsGame(bool game) { s_running_rom_is_game = game; }
void HostPrepareRomIdentity(const SnesDesktopDescriptor *d) {
  build_rom_catalog(d);
  decode_expected_identity(d);
}

bool HostBatteryFileForImage(const uint8_t *rom, size_t rom_size, char *out, size_t size, int32_t *battery_bytes) {
  if (battery_bytes) *battery_bytes = -1;
  if (!out || !size) return false;
  out[0] = 0;
  if (!rom) return false;
  char hex[65];
  rom_digest(rom, rom_size, hex);
  int n = RtlSramFilePathFor(battery_identity(hex, g_game), out, size);
  if (battery_bytes) *battery_bytes = snes_rom_battery_size(rom, rom_size);
  if (n < 0 || size_t(n) >= size) {
    out[0] = 0;
    return false;
  }
  return true;
}

bool HostBatteryFileFor(const char *rom_path, char *out, size_t size, int32_t *battery_bytes) {
  // What the start-up would refuse never runs, so it has no battery file
  // (the reader refuses it).
  size_t rom_size = 0;
  std::string why;
  uint8_t *rom = empty(rom_path) || !out || !size ? nullptr : ReadRomFile(rom_path, &rom_size, &why, nullptr);
  bool named = HostBatteryFileForImage(rom, rom_size, out, size, battery_bytes);
  free(rom);
  return named;
}

void HostSetBuiltinRom(const uint8_t *bytes, size_t size, const char *label) {
  s_builtin_rom = size ? bytes : nullptr;
  s_builtin_rom_size = bytes ? size : 0;
  s_builtin_rom_label = label && *label ? label : "built-in ROM";
}

bool HostBuiltinRomImage(const uint8_t **bytes, size_t *size) {
  if (bytes) *bytes = s_builtin_rom;
  if (size) *size = s_builtin_rom_size;
  return s_builtin_rom != nullptr;
}

const char *HostRunningBuiltinRom() { return s_running_builtin ? s_rom_path : nullptr; }

const char *HostRunningRomDigest() { return s_running_digest; }

const char *HostGetenv(const char *name) {
  if (!name) return nullptr;
  char key[96];
  snprintf(key, sizeof key, "DIDEDIRORO_%s", name);
  const char *v = getenv(key);
  if (v && *v) return v;
  if (g_game && !empty(g_game->env_prefix)) {
    char alt[160];
    snprintf(alt, sizeof alt, "%s_%s", g_game->env_prefix, name);
    v = getenv(alt);
    if (v && *v) return v;
  }
  return nullptr;
}

bool didediroro_request_launcher() {
  if (RtlSpeculativeFrame() || !g_rom_path || !*g_rom_path) return false;
  g_relaunch.requested = 1;
  g_relaunch.resume = 0;
  g_relaunch.launcher = 1;
  g_relaunch.builtin = s_running_builtin;
  g_relaunch.rom_path = s_running_builtin || !g_rom_path ? "" : g_rom_path;
  SDL_Event quit;
  memset(&quit, 0, sizeof quit);
  quit.type = SDL_QUIT;
  if (SDL_PushEvent(&quit) < 0) host_report_breadcrumb("host exit request could not be queued: %s", SDL_GetError());
  return true;
}

void HostSetStartStepHook(HostStartStepFn *hook) { s_start_step_hook = hook; }

int MkDir(const char *path) { return path && (mkdir(path, 0777) == 0 || errno == EEXIST); }

void didediroro_install_layer_hooks() {
  diagnostics_install_core_hooks();
  snes_mod_runtime_install_core_hooks();
  snes_features_install_core_hooks();
}

int didediroro_desktop_main(const SnesDesktopDescriptor *descriptor, int argc, char **argv) {
  platform_note_start_folder();  // before the start moves beside the executable: relative paths are taken from here
  HostIgnoreWriteSignals();
  didediroro_install_layer_hooks();
  Startup s = {};
  s.d = descriptor;
  int status = start_and_run(s, argc, argv);
  if (status < 0) status = shut_down(s);
  // An output the run was asked for that failed where no loop looked (a
  // launcher script's shot, then the launcher closed) fails the run too.
  if (status == kHostExitOk && RunOutputFailure()) {
    host_report_breadcrumb("exit: %s", RunOutputFailure());
    status = kHostExitCaptureFailed;
  }
  snes_rom_image_free(&s.image);  // held still when the start ended before the machine took it
  if (descriptor && descriptor->replay_session) {
    SnesReplaySessionShutdown();
    return SnesReplaySessionExitCode(status);
  }
  return status;
}
