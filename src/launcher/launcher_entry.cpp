// ovrane_launcher_run_window and what surrounds one launcher run.
//
// Map: process-wide state (relaunch record, switches, timing); boot timing
// marks; launcher-window.ini; the online-match hand-off; the entry.
#include "launcher/launcher_entry.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "launcher/launcher_local.h"
#include "launcher/launcher_options.h"
#include "launcher/launcher_pickers.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_shell.h"
#include "platform/fs.h"
#include "theme/launcher_theme.h"
#include "util/atomic_file.h"
#include "util/player_file.h"
#include "util/text_util.h"

namespace {

char s_relaunch_exe[512];

const LauncherEntryPlatform kRealPlatform = {launcher_platform_open, launcher_platform_close,
                                             launcher_platform_set_icon, launcher_backend_run};
LauncherEntryPlatform s_platform = kRealPlatform;

using launcher_local::Copy;

// The ROM handed to the host: whole, or nothing and told (a path cut to fit
// would boot another file).
void WriteOut(char *out, size_t size, const char *text) {
  if (!out || !size) return;
  const char *t = text ? text : "";
  const size_t n = strlen(t);
  if (n >= size) {
    fprintf(stderr, "launcher: the ROM path is %zu bytes long; at most %zu fit, so none is handed on: %s\n", n,
            size - 1, t);
    out[0] = 0;
    return;
  }
  memcpy(out, t, n + 1);
}

// ---------------------------------------------------------------------------
// Start-up timing
// ---------------------------------------------------------------------------
using Clock = std::chrono::steady_clock;
int s_timing = -1;  // -1 not decided, 0 off, 1 on
Clock::time_point s_first, s_previous;

// ---------------------------------------------------------------------------
// launcher-window.ini
// ---------------------------------------------------------------------------
constexpr int kDefaultWidth = 1100, kDefaultHeight = 880;
constexpr int kMinDimension = 200, kMaxDimension = 16384;

// Beside the config file; false when there is none or the path is too long.
bool WindowIniPath(const OvraneLauncherCConfig *d, char *out, size_t size) {
  if (!d || !d->config_path) return false;
  const char *cut = launcher_local::LastSeparator(d->config_path);
  int folder = cut ? static_cast<int>(cut - d->config_path) + 1 : 0;
  int n = snprintf(out, size, "%.*s%s", folder, d->config_path, "launcher-window.ini");
  return n > 0 && static_cast<size_t>(n) < size;
}

void WriteWindowIni(const char *path, int width, int height) {
  char text[160];
  int n = snprintf(text, sizeof text, "# Launcher dimensions in logical UI units.\nlogical_width=%d\nlogical_height=%d\n",
                   width, height);
  if (n <= 0) return;
  // One the user made read-only (a size kept on purpose), or a folder or
  // FIFO under its name, stays as it is.
  if (const char *why = PlayerFileRefusal(path)) {
    fprintf(stderr, "[ovu] %s %s; the window size is not kept\n", QuotedPath(path).c_str(), why);
    return;
  }
  if (ovrane_atomic_file_store(path, text, static_cast<size_t>(n))) return;
  const int e = errno;
  fprintf(stderr, "[ovu] %s could not be written; the window size is not kept (%s)\n", QuotedPath(path).c_str(),
          strerror(e));
}

// ---------------------------------------------------------------------------
// Online-match hand-off
// ---------------------------------------------------------------------------
constexpr long kRecordMax = 4L * 1024 * 1024;

void WriteStatus(const char *record_path, const char *reason) {
  char path[1040];
  if (snprintf(path, sizeof path, "%s.status", record_path) >= static_cast<int>(sizeof path)) return;
  std::string text;
  if (!reason) {
    text = "{\"ok\":true}\n";
  } else {
    text = "{\"ok\":false,\"why\":\"";
    for (const char *p = reason; *p; ++p) {
      unsigned char c = static_cast<unsigned char>(*p);
      if (c < 32) c = ' ';
      if (c == '"' || c == '\\') text += '\\';
      text += static_cast<char>(c);
    }
    text += "\"}\n";
  }
  // Whoever started the game waits for this answer: a missing one is
  // told here, as the hand-off itself goes on.  The name is ours, in a
  // folder others may write to: a link planted there is refused, never
  // followed to replace the file it names.
  if (ovrane_atomic_file_store_nofollow(path, text.data(), text.size())) return;
  const int e = errno;
  fprintf(stderr, "netplay handoff: the status file %s could not be written (%s)\n", QuotedPath(path).c_str(),
          platform_fs_output_reason(e));
}

// Reads the whole record; the reason on failure.
char *ReadRecord(const char *path, char *reason, size_t size) {
  FILE *f = OpenRegularFile(path);
  if (!f) {
    snprintf(reason, size, "cannot read the launch record %s", path);
    return nullptr;
  }
  long length = -1;
  if (fseek(f, 0, SEEK_END) == 0) length = ftell(f);
  if (length <= 0 || length > kRecordMax || fseek(f, 0, SEEK_SET) != 0) {
    fclose(f);
    snprintf(reason, size, "the launch record %s is empty or too large", path);
    return nullptr;
  }
  char *text = static_cast<char *>(malloc(static_cast<size_t>(length) + 1));
  size_t got = text ? fread(text, 1, static_cast<size_t>(length), f) : 0;
  fclose(f);
  if (!text || got != static_cast<size_t>(length)) {
    free(text);
    snprintf(reason, size, "cannot read the launch record %s", path);
    return nullptr;
  }
  text[length] = 0;
  return text;
}

int HandOff(const char *variable, OvraneLauncherCSettings *settings, const OvraneLauncherCConfig *d,
            const char *cached_rom, char *rom_out, size_t rom_out_size) {
  char path[1024];
  bool too_long = strlen(variable) >= sizeof path;
  snprintf(path, sizeof path, "%s", variable);
  setenv("OVRANE_NETPLAY_LAUNCH", "", 1);
  char reason[1200] = "";
  if (too_long) {
    // A cut path would name another file and put the answer beside it.
    fprintf(stderr, "netplay handoff: cannot read the launch record %s\n", path);
    return kLauncherResultQuit;
  }
  const OvraneLauncherCNetplayCallbacks *np = d ? d->netplay_callbacks : nullptr;
  char *record = nullptr;
  OvraneLauncherCNetplayMatch match{};
  if (!np || !np->accept_launch_record || !np->match_get) {
    snprintf(reason, sizeof reason, "%s",
             "this build of the game cannot start a match it did not negotiate itself; update the game");
  } else if ((record = ReadRecord(path, reason, sizeof reason)) != nullptr) {
    char refusal[512] = "";
    if (np->accept_launch_record(np->user, record, refusal, sizeof refusal) != 0) {
      refusal[sizeof refusal - 1] = 0;
      snprintf(reason, sizeof reason, "%s", refusal[0] ? refusal : "the game refused the launch record");
    } else if (!np->match_get(np->user, &match) || !match.active) {
      const char *error = np->last_error ? np->last_error(np->user) : nullptr;
      bool has = error && error[0];
      snprintf(reason, sizeof reason, "the game could not settle the match%s%s", has ? ": " : "", has ? error : "");
    } else if (d->mod_provider && d->mod_provider->commit_netplay &&
               !d->mod_provider->commit_netplay(d->mod_provider->context, cached_rom ? cached_rom : "")) {
      snprintf(reason, sizeof reason, "%s", "the game's mods could not be cleared for the match");
    }
  }
  if (reason[0]) {
    free(record);
    fprintf(stderr, "netplay handoff: %s\n", reason);
    WriteStatus(path, reason);
    return kLauncherResultQuit;
  }
  if (np->ack_launch) np->ack_launch(np->user);
  if (settings) settings->netplay_match = match;
  WriteOut(rom_out, rom_out_size, cached_rom);
  free(record);
  fprintf(stderr, "netplay handoff: %s -> session %u, slot %d\n", path, match.session_id, match.local_seat);
  WriteStatus(path, nullptr);
  return kLauncherResultPlay;
}

bool PickerSelfTestRan() { return launcher_file_picker_selftest() == 1; }

}  // namespace

// The file the launcher writes holds three short lines; one larger than
// this is not its own and is refused before a byte is read.
constexpr uint64_t kWindowIniMaxBytes = 4096;

extern "C" {

void launcher_entry_set_platform(const LauncherEntryPlatform *calls) { s_platform = calls ? *calls : kRealPlatform; }

int launcher_window_dimension(const char *text) {
  if (!text || *text < '0' || *text > '9') return 0;
  long v = 0;
  const char *p = text;
  while (*p >= '0' && *p <= '9') {
    v = v * 10 + (*p - '0');
    if (v > kMaxDimension) return 0;
    ++p;
  }
  for (; *p; ++p)
    if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') return 0;
  return v >= kMinDimension ? static_cast<int>(v) : 0;
}

void launcher_window_ini_read(const char *path, int *width, int *height) {
  *width = *height = 0;
  std::string why;
  FILE *f = platform_fs_fopen_within(path, kWindowIniMaxBytes, "the launcher's window size file", &why);
  if (!f) {
    if (errno != ENOENT)
      fprintf(stderr, "[ovu] %s cannot be read: %s; the launcher opens at its default size\n",
              QuotedPath(path).c_str(), why.c_str());
    return;
  }
  char line[258];
  TextLine read;
  while (ReadTextLine(f, line, sizeof line, &read)) {
    if (read.length > 255) continue;  // over 255 characters: the whole line is skipped
    if (!strncmp(line, "logical_width=", 14)) *width = launcher_window_dimension(line + 14);
    if (!strncmp(line, "logical_height=", 15)) *height = launcher_window_dimension(line + 15);
  }
  fclose(f);
}

void launcher_boot_timing_mark(const char *name) {
  if (s_timing < 0) {
    const char *v = getenv("PSX_LAUNCHER_BOOT_TIMING");
    if (!v || !v[0]) v = getenv("LNG_BOOT_TIMING");
    s_timing = v && v[0] && v[0] != '0';
    if (s_timing) s_first = s_previous = Clock::now();
  }
  if (!s_timing) return;
  Clock::time_point now = Clock::now();
  double step = std::chrono::duration<double, std::milli>(now - s_previous).count();
  double total = std::chrono::duration<double, std::milli>(now - s_first).count();
  fprintf(stderr, "[boot-timing] +%7.1f ms  total %7.1f ms  %s\n", step, total, name && name[0] ? name : "?");
  fflush(stderr);
  s_previous = now;
}

int ovrane_launcher_relaunch_exe(char *buffer, size_t size) {
  if (!buffer || !size || !s_relaunch_exe[0]) return 0;
  // Whole or not at all: a cut path would start another program.
  const size_t n = strlen(s_relaunch_exe);
  if (n >= size) return 0;
  memcpy(buffer, s_relaunch_exe, n + 1);
  return 1;
}

void ovrane_launcher_set_relaunch_exe(const char *path) {
  if (!launcher_local::CopyPath(s_relaunch_exe, path)) s_relaunch_exe[0] = 0;
}

void ovrane_launcher_set_preserve_sdl(int preserve) { launcher_platform_set_quit_sdl(!preserve); }
void ovrane_launcher_set_window_hidden(int hidden) { launcher_platform_set_hidden_window(hidden); }

int ovrane_launcher_run_window(const char *title, OvraneLauncherCSettings *settings, OvraneLauncherCConfig *d,
                               const char *assets_dir, const char *cached_rom, char *rom_out, size_t rom_out_size) {
  s_relaunch_exe[0] = 0;
  if (PickerSelfTestRan()) return kLauncherResultNoWindow;
  const char *record = getenv("OVRANE_NETPLAY_LAUNCH");
  if (record && record[0]) return HandOff(record, settings, d, cached_rom, rom_out, rom_out_size);
  launcher_boot_timing_mark("ovu:run_window:enter");

  char ini_path[1025];
  bool ini = WindowIniPath(d, ini_path, sizeof ini_path);
  int width = 0, height = 0;
  if (ini) launcher_window_ini_read(ini_path, &width, &height);
  if (!width || !height) width = kDefaultWidth, height = kDefaultHeight;

  LauncherPlatform platform{};
  if (!s_platform.open(&platform, title ? title : "Launcher", width, height)) return kLauncherResultNoWindow;
  if (d && d->window_icon && s_platform.set_icon) s_platform.set_icon(&platform, d->window_icon);
  if (d && !d->in_game) launcher_settings_load(settings, d);

  // The model is far too large for the stack.
  auto model = std::make_unique<LauncherModel>();
  launcher_model_init(model.get(), settings, d, cached_rom);
  launcher_binds_load(model.get(), d ? d->config_path : nullptr, d ? d->binds_file : nullptr);
  // Only what the user changes from here on is written to config.ini:
  // normalising a stored value is not a change.
  auto snapshot = std::make_unique<OvraneLauncherCSettings>(model->settings);
  launcher_boot_timing_mark("ovu:model+binds_ready");

  if (!launcher_theme_game_overrides_loaded() && assets_dir) {
    char folder[4096], theme_file[4200];
    if (launcher_assets_dir_resolve(assets_dir, folder, sizeof folder) &&
        snprintf(theme_file, sizeof theme_file, "%s/theme_game.ini", folder) < static_cast<int>(sizeof theme_file))
      launcher_theme_load_game_overrides(theme_file);
  }
  LauncherTheme theme;
  launcher_theme_for_game(&theme, d ? d->theme_key : nullptr);

  launcher_backend_set_assets_directory(assets_dir);
  int action = s_platform.run(&platform, model.get(), &theme);
  model->action = action;
  launcher_backend_set_assets_directory(nullptr);

  if (ini && platform.logical_width >= kMinDimension && platform.logical_width <= kMaxDimension &&
      platform.logical_height >= kMinDimension && platform.logical_height <= kMaxDimension)
    WriteWindowIni(ini_path, platform.logical_width, platform.logical_height);
  s_platform.close(&platform);
  launcher_boot_timing_mark("ovu:platform_closed");
  // A browser left open belongs to this run's model, which ends here: its
  // completion must never reach the next run (the in-game launcher opens
  // again in the same process), so the request is dropped uncalled.
  builtin_picker_reset();

  if (model->abort_requested) return kLauncherResultAborted;
  launcher_model_commit(model.get(), settings);
  launcher_settings_save(settings, snapshot.get(), d);
  if (action == 1 || action == 3) {
    const char *rom = launcher_model_effective_rom_path(model.get());
    WriteOut(rom_out, rom_out_size, rom[0] ? rom : cached_rom);
    if (action == 1) return kLauncherResultPlay;
    Copy(s_relaunch_exe, model->relaunch_exe);
    return kLauncherResultRebuilt;
  }
  if (settings) memset(&settings->netplay_match, 0, sizeof settings->netplay_match);
  return kLauncherResultQuit;
}

}  // extern "C"
