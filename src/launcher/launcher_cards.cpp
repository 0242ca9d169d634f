// Players and tabs, memory cards, accessory paks, the PLAY gate, the audio
// device, the battery save and the password record (see
// launcher_cyclers.h).
//
// Map: helpers; players, tabs, multitap, stylus; memory cards; paks; PLAY
// gate; audio and battery save; MSU-1, solar, scale, HD pack; password.
#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "consoles/memcard_format.h"
#include "launcher/launcher_cyclers.h"
#include "launcher/launcher_import.h"
#include "util/text_util.h"
#include "launcher/launcher_local.h"
#include "launcher/launcher_model.h"
#include "platform/dirs.h"
#include "platform/fs.h"
#include "util/atomic_file.h"
#include "util/backup_note.h"
#include "util/player_file.h"

namespace {

using launcher_local::Copy;

int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

bool IsPsx(const LauncherModel *m) { return m->profile && m->profile->id && !strcmp(m->profile->id, "psx"); }

bool Offered(const char *text) { return text && text[0]; }

// The path notice's key of a setting held once per card or port.
std::string SettingKey(const char *setting, int index) { return setting + std::to_string(index); }

// A single-player game whose mouse sits on player 1 or 2 shows both seats.
bool MouseSeat(const LauncherModel *m) {
  return m->desc.mouse_offered && (m->settings.player_source[0] == 3 || m->settings.player_source[1] == 3);
}

// fopen of a name as its bytes (this system converts no names).
FILE *OpenUtf8(const char *path, const char *mode) {
  if (!Offered(path)) return nullptr;
  // A plain read never waits on something that is not a file.
  if (mode[0] == 'r' && !strchr(mode, '+')) return OpenRegularFile(path);
  // Nor does a write, and it never goes through a link at the name.
  if (mode[0] == 'r') return errno = EINVAL, nullptr;
  return platform_fs_fopen_output(path, mode[0] == 'a' ? kPlatformFsOutAppend : kPlatformFsOutTruncate);
}

// The host's pak table: one kind per port, owned by the host.
uint32_t *s_pak_kinds = nullptr;
int s_pak_kind_count = 1;

bool PortInRange(const LauncherModel *m, int port) { return port >= 0 && port < launcher_model_pak_ports(m); }

void RetestPakFiles(LauncherModel *m, int port) {
  m->tpak_rom_readable[port] = launcher_model_tpak_file_readable(m->settings.tpak_rom_path[port]);
  m->tpak_save_readable[port] = launcher_model_tpak_file_readable(m->settings.tpak_save_path[port]);
}

void InspectCard(LauncherModel *m, int card) {
  m->memcard_created[card] = m->memcard_inspected[card] = m->memcard_formatted[card] = 0;
  const char *path = m->settings.memory_card_path[card];
  if (!m->desc.memory_card_inspect || !path[0]) return;
  OvraneLauncherCMemoryCardInfo info;
  memset(&info, 0, sizeof info);
  int ok = 0;
  try {
    ok = m->desc.memory_card_inspect(path, &info);
  } catch (...) {
    ok = 0;
  }
  if (!ok) return;
  uint16_t usage = 0;
  for (int k = 0; k < 15; ++k)
    if (info.block_used[k]) usage = static_cast<uint16_t>(usage | (1u << k));
  m->memcard_usage[card] = usage;
  m->memcard_formatted[card] = info.formatted != 0;
  m->memcard_inspected[card] = 1;
}

// Copies text with spaces and tabs trimmed at both ends, cut to N - 1.
template <size_t N>
void CopyTrimmed(char (&dst)[N], const char *text) {
  const char *s = text ? text : "";
  while (*s == ' ' || *s == '\t') ++s;
  size_t n = strlen(s);
  while (n && (s[n - 1] == ' ' || s[n - 1] == '\t')) --n;
  if (n > N - 1) n = N - 1;
  memcpy(dst, s, n);
  dst[n] = 0;
}

// --- Password record ---------------------------------------------------------
constexpr size_t kPasswordRecordSize = 22;
constexpr int kPasswordDigits = 12;
const char kPasswordMagic[8] = {'Z', 'R', 'L', 'P', 'A', 'S', 'S', 0};

uint8_t PasswordCheck(const uint8_t *digits) {
  unsigned h = 0x9Au ^ digits[0];
  for (int i = 1; i < kPasswordDigits; ++i) h = ((h * 33u) ^ digits[i]) & 0xFFu;
  return static_cast<uint8_t>(h);
}

// The twelve digits of a commit text, or false for anything else: digits
// 1..8 count, separators are skipped, every other character refuses it.
bool ParsePassword(const char *text, uint8_t *digits) {
  if (!text) return false;
  int n = 0;
  for (const char *c = text; *c; ++c) {
    if (*c == '-' || *c == ' ' || *c == '\t' || *c == '\r' || *c == '\n') continue;
    if (*c < '1' || *c > '8' || n == kPasswordDigits) return false;
    digits[n++] = static_cast<uint8_t>(*c - '0');
  }
  return n == kPasswordDigits;
}

long RecordOffset(const LauncherModel *m) { return m->desc.password_record_offset > 0 ? m->desc.password_record_offset : 0; }

// A password that could not be written, as one line on the log; the file
// keeps the old one, which the editor shows again.  Returns 0.
// A file the player made read-only, or a folder or FIFO under the name, is
// not the launcher's to replace: errno says which (EACCES, EINVAL).
bool NotOursToReplace(const char *file) {
  const PlayerFileVerdict verdict = PlayerFileCheck(file);
  if (verdict == kPlayerFileReplaceable) return false;
  errno = verdict == kPlayerFileReadOnly ? EACCES : EINVAL;
  return true;
}

int PasswordNotSaved(const char *file) {
  const int e = errno;
  fprintf(stderr, "[ovu] the password was not saved to %s (%s)\n", QuotedPath(file).c_str(), strerror(e));
  errno = e;
  return 0;
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------------------
// Players, tabs, multitap and stylus
// ---------------------------------------------------------------------------
int launcher_model_visible_player_count(const LauncherModel *m) {
  if (!m) return 1;
  int n = m->player_count;
  if (n <= 1) return MouseSeat(m) ? 2 : 1;
  if (n == 2) return 2;
  if (IsPsx(m) && !m->settings.multitap) return 2;
  return n > 8 ? 8 : n;
}

int launcher_model_player_tabs(const LauncherModel *m) {
  if (!m || m->desc.controller_panel_hidden) return 0;
  int mask = m->desc.player_port_mask;
  int count = mask ? __builtin_popcount(static_cast<unsigned>(mask)) : launcher_model_visible_player_count(m);
  return count == 1 ? 0 : count;
}

int launcher_model_controller_port(const LauncherModel *m, int tab) {
  if (!m || tab < 0) return -1;
  int mask = m->desc.player_port_mask;
  if (!mask) return tab < launcher_model_visible_player_count(m) ? tab : -1;
  for (int port = 0; port < 8; ++port)
    if ((mask & (1 << port)) && tab-- == 0) return port;
  return -1;
}

int launcher_model_player_tab(const LauncherModel *m) {
  int tabs = launcher_model_player_tabs(m);
  return tabs > 0 ? Clamp(m->player_tab, 0, tabs - 1) : 0;
}

void launcher_model_set_player_tab(LauncherModel *m, int tab) {
  if (m) m->player_tab = Clamp(tab, 0, 7);
}

const OvraneLauncherCFixedController *launcher_model_fixed_controller(const LauncherModel *m, int port) {
  const OvraneLauncherCFixedController *f = m ? m->desc.fixed_controller : nullptr;
  return f && f->port == port && Offered(f->name) ? f : nullptr;
}

int launcher_model_dashboard_tabbed(const LauncherModel *m) {
  return m && m->profile && m->profile->dashboard_tabbed != 0;
}

int launcher_model_multitap_available(const LauncherModel *m) { return m && IsPsx(m) && m->player_count > 2; }

int launcher_model_multitap_enabled(const LauncherModel *m) {
  return launcher_model_multitap_available(m) && m->settings.multitap != 0;
}

void launcher_model_toggle_multitap(LauncherModel *m) {
  if (!launcher_model_multitap_available(m)) return;
  m->settings.multitap = !m->settings.multitap;
  // The player being configured must stay one the controller panel shows.
  int visible = m->settings.multitap ? (m->player_count > 8 ? 8 : m->player_count) : 2;
  if (m->config_player >= visible) m->config_player = visible - 1;
}

int launcher_model_multitap_analog_available(const LauncherModel *m) {
  return launcher_model_multitap_available(m) && !(!m->desc.analog_offered && m->desc.default_pad_mode == 2);
}

int launcher_model_multitap_analog_enabled(const LauncherModel *m) {
  return launcher_model_multitap_analog_available(m) && m->settings.multitap_analog != 0;
}

void launcher_model_toggle_multitap_analog(LauncherModel *m) {
  if (launcher_model_multitap_analog_available(m)) m->settings.multitap_analog = !m->settings.multitap_analog;
}

int launcher_model_netplay_room_max_players(const LauncherModel *m, int flag) {
  if (!m) return 2;
  const OvraneLauncherCNetplayCallbacks *np = m->netplay_on ? m->desc.netplay_callbacks : nullptr;
  if (np && np->max_players) {
    int answer = 0;
    try {
      answer = np->max_players(np->user, flag);
    } catch (...) {
      answer = 0;
    }
    if (answer > 1) return answer > 8 ? 8 : answer;
  }
  int n = m->player_count > 8 ? 8 : m->player_count;
  return n <= 1 ? 2 : n;
}

int launcher_model_virtual_stylus_available(const LauncherModel *m) { return m && m->desc.virtual_stylus_offered; }

int launcher_model_virtual_stylus_enabled(const LauncherModel *m) {
  return launcher_model_virtual_stylus_available(m) && m->settings.virtual_stylus >= 0;
}

void launcher_model_toggle_virtual_stylus(LauncherModel *m) {
  if (launcher_model_virtual_stylus_available(m)) m->settings.virtual_stylus = m->settings.virtual_stylus < 0 ? 1 : -1;
}

// ---------------------------------------------------------------------------
// Path fields
// ---------------------------------------------------------------------------
int lm_keep_path(LauncherModel *m, char *field, size_t capacity, const char *path, const char *setting) {
  const char *p = path ? path : "";
  const size_t n = strlen(p);
  const bool fits = n < capacity;
  if (fits) memmove(field, p, n + 1);
  // A notice stands until a path is kept for its setting.
  if (fits && strcmp(m->path_notice_for, setting)) return 1;
  m->path_notice[0] = m->path_notice_for[0] = 0;
  if (fits) return 1;
  launcher_local::CopyCut(m->path_notice, launcher_local::LongPathNotice(p, capacity).c_str());
  Copy(m->path_notice_for, setting);
  return 0;
}

const char *launcher_model_path_notice(const LauncherModel *m, const char *setting) {
  return m && setting && m->path_notice[0] && !strcmp(m->path_notice_for, setting) ? m->path_notice : nullptr;
}

// ---------------------------------------------------------------------------
// Memory cards
// ---------------------------------------------------------------------------
int launcher_model_memcard_blocks_used(const LauncherModel *m, int card) {
  if (!m || card < 0 || card > 1) return 0;
  if (m->memcard_inspected[card]) return m->memcard_usage[card];
  if (m->memcard_created[card] || m->desc.memory_card_inspect) return 0;
  const LauncherSystemProfile *p = m->profile;
  if (p && p->card_preview && p->card_preview(m, card)) return m->memcard_usage[card];
  // Nothing known about the card: no used blocks, so the save panel shows
  // no saves that may not exist.
  return 0;
}

void launcher_model_set_memcard_path(LauncherModel *m, int card, const char *path) {
  if (!m || card < 0 || card > 1) return;
  if (!lm_keep_path(m, m->settings.memory_card_path[card], sizeof m->settings.memory_card_path[card], path,
                    SettingKey("card", card).c_str()))
    return;
  InspectCard(m, card);
}

void launcher_model_new_memcard(LauncherModel *m, int card, const char *path) {
  if (!m || card < 0 || card > 1 || !Offered(path)) return;
  // Refused before the card is written: a card the slot cannot name would
  // be left behind unused.
  if (strlen(path) >= sizeof m->settings.memory_card_path[card]) {
    lm_keep_path(m, m->settings.memory_card_path[card], sizeof m->settings.memory_card_path[card], path,
                 SettingKey("card", card).c_str());
    return;
  }
  if (ovraneui_memcard_format_file(path) != 0) return;
  launcher_model_set_memcard_path(m, card, path);
  m->memcard_created[card] = 1;
}

int launcher_model_memcard_slot_count(const LauncherModel *m, int n) {
  int offered = m ? m->desc.memory_cards_offered : 0;
  return offered > 0 && n > offered ? offered : n;
}

void launcher_model_toggle_memcard(LauncherModel *m, int card) {
  if (m && card >= 0 && card <= 1) m->settings.memory_card_inserted[card] = !m->settings.memory_card_inserted[card];
}

int launcher_model_card_tabs(const LauncherModel *m) {
  const LauncherSystemProfile *p = m ? m->profile : nullptr;
  if (!p || !p->dashboard_tabbed || p->card_tabs[0] != 2) return 0;
  int count = p->card_count == 1 ? 1 : 2;
  int offered = m->desc.memory_cards_offered;
  return offered > 0 && count > offered ? offered : count;
}

int launcher_model_card_tab(const LauncherModel *m) {
  int tabs = launcher_model_card_tabs(m);
  return tabs > 0 ? Clamp(m->card_tab, 0, tabs - 1) : 0;
}

void launcher_model_set_card_tab(LauncherModel *m, int tab) {
  if (m) m->card_tab = Clamp(tab, 0, 1);
}

// ---------------------------------------------------------------------------
// Accessory paks
// ---------------------------------------------------------------------------
int launcher_model_pak_ports(const LauncherModel *m) {
  if (!m) return 0;
  int n = m->player_count, base;
  if (n <= 2) {
    base = n == 2 || (n == 1 && MouseSeat(m)) ? 2 : 1;
  } else {
    base = n > 8 ? 8 : n;
    if (IsPsx(m) && !m->settings.multitap) base = 2;
  }
  if (!(m->profile && m->profile->paks_on_every_port) && base > m->desc.pak_port_count) base = m->desc.pak_port_count;
  return Clamp(base, 0, 4);
}

int launcher_model_tpak_enabled(const LauncherModel *m, int port) {
  if (!m || !PortInRange(m, port)) return 0;
  if (s_pak_kinds) return s_pak_kinds[port] == 1;
  int state = m->settings.tpak_state[port];
  return state > 0 || (state == 0 && m->settings.tpak_rom_path[port][0]);
}

int launcher_model_n64_pak_kind(const LauncherModel *m, int port) {
  if (!m || !PortInRange(m, port)) return 0;
  if (s_pak_kinds) return static_cast<int>(s_pak_kinds[port]);
  return launcher_model_tpak_enabled(m, port);
}

void launcher_model_set_n64_pak_kind(LauncherModel *m, int port, int kind) {
  if (!m || !PortInRange(m, port) || kind < 0 || kind == launcher_model_n64_pak_kind(m, port)) return;
  if (s_pak_kinds)
    s_pak_kinds[port] = static_cast<uint32_t>(kind);
  else
    m->settings.tpak_state[port] = kind == 0 ? -1 : 1;
  if (kind == 1 && m->desc.transfer_pak_offered) RetestPakFiles(m, port);
}

void launcher_model_toggle_tpak(LauncherModel *m, int port) {
  if (!m || !PortInRange(m, port)) return;
  m->settings.tpak_state[port] = launcher_model_tpak_enabled(m, port) ? -1 : 1;
}

void launcher_model_set_tpak_rom(LauncherModel *m, int port, const char *path) {
  if (!m || !PortInRange(m, port)) return;
  char *rom = m->settings.tpak_rom_path[port];
  const bool another = rom[0] && (!path || strcmp(rom, path));
  if (!lm_keep_path(m, rom, sizeof m->settings.tpak_rom_path[port], path, SettingKey("tpak_rom", port).c_str()))
    return;
  // A save belongs to its cartridge: choosing another cartridge drops it.
  if (m->desc.transfer_pak_offered && another) m->settings.tpak_save_path[port][0] = 0;
  if (rom[0]) m->settings.tpak_state[port] = 1;
  lm_inspect_tpak(m, port);
}

void launcher_model_set_tpak_save(LauncherModel *m, int port, const char *path) {
  if (!m || !PortInRange(m, port)) return;
  if (!lm_keep_path(m, m->settings.tpak_save_path[port], sizeof m->settings.tpak_save_path[port], path,
                    SettingKey("tpak_save", port).c_str()))
    return;
  lm_inspect_tpak(m, port);
}

void launcher_model_clear_tpak(LauncherModel *m, int port) {
  if (!m || !PortInRange(m, port)) return;
  m->settings.tpak_rom_path[port][0] = m->settings.tpak_save_path[port][0] = 0;
  m->settings.tpak_state[port] = 0;
  lm_inspect_tpak(m, port);
}

void launcher_model_refresh_tpak_files(LauncherModel *m) {
  if (!m || !m->desc.transfer_pak_offered || m->desc.in_game) return;
  for (int port = 0; port < launcher_model_pak_ports(m); ++port)
    if (launcher_model_tpak_enabled(m, port)) RetestPakFiles(m, port);
}

int launcher_model_tpak_blocking_port(const LauncherModel *m) {
  if (!m || !m->desc.transfer_pak_offered || m->desc.in_game) return -1;
  for (int port = 0; port < launcher_model_pak_ports(m); ++port)
    if (launcher_model_tpak_enabled(m, port) && (!m->tpak_rom_readable[port] || !m->tpak_save_readable[port]))
      return port;
  return -1;
}

int launcher_model_tpak_file_readable(const char *path) {
  FILE *f = OpenUtf8(path, "rb");
  if (!f) return 0;
  bool any = fgetc(f) != EOF;
  fclose(f);
  return any;
}

int ovrane_launcher_set_n64_pak_options(int count, uint32_t *kinds) {
  s_pak_kinds = kinds;
  s_pak_kind_count = kinds ? count : 1;
  return 1;
}

int launcher_model_n64_pak_options(void) { return s_pak_kind_count; }

// ---------------------------------------------------------------------------
// PLAY gate
// ---------------------------------------------------------------------------
int launcher_model_can_launch(const LauncherModel *m) {
  if (!m) return 0;
  // The file's checks are for a game still to start: the game the in-game
  // launcher opened over resumes from memory, and the ROM built into the
  // program has no file and is never refused (the start checks it as a
  // ROM named on the command line).
  if (!launcher_model_resumes_running_game(m) && !launcher_model_rom_is_builtin(m)) {
    if (!m->rom_selected || !strcmp(m->rom_size_text, "--")) return 0;
    if (m->profile && m->profile->disc_layout) {
      if (m->disc_status == 0 || m->disc_status == 3) return 0;
    } else if (launcher_model_rom_has_fingerprint(m) && m->rom_verdict != 1) {
      return 0;
    }
  }
  const OvraneLauncherCSettings &s = m->settings;
  if (m->desc.rom_patch_offered && s.rom_patch_enabled && !s.rom_patch_path[0]) return 0;
  if (m->desc.bios_offered && !m->bios_ok) return 0;
  if (m->setup_busy) return 0;
  return launcher_model_tpak_blocking_port(m) == -1;
}

// ---------------------------------------------------------------------------
// Audio device and battery save
// ---------------------------------------------------------------------------
void launcher_model_set_audio_device(LauncherModel *m, const char *name) {
  if (m) Copy(m->settings.audio_device, name);
}

const char *launcher_model_audio_device_label(const LauncherModel *m) {
  return m && m->settings.audio_device[0] ? m->settings.audio_device : "(system default)";
}

long long launcher_native_save_size(const char *path) {
  FILE *f = OpenUtf8(path, "rb");
  if (!f) return -1;
  long long size = -1;
  if (fseeko(f, 0, SEEK_END) == 0) size = static_cast<long long>(ftello(f));
  fclose(f);
  return size < 0 ? -1 : size;
}

const char *launcher_model_native_save_path(const LauncherModel *m) {
  if (!m) return "";
  const char *path = nullptr;
  if (m->desc.native_save_path) {
    try {
      path = m->desc.native_save_path(m->desc.native_save_path_user, m->rom_path);
    } catch (...) {
      path = nullptr;
    }
  } else {
    path = m->desc.battery_save_path;
  }
  return path ? path : "";
}

}  // extern "C"

namespace {

constexpr size_t kSaveNameMax = 599;  // a save's name with any of its suffixes
// A picked file's name is given whole up to the longest name a file can
// have here (NAME_MAX); a longer text names no file and is cut, marked.
constexpr size_t kNoticeNameMax = 255;
static_assert(sizeof(LauncherModel::save_notice) > 2 * kSaveNameMax + 200,
              "a notice holds two of the save's names whole and a system message");

// A name or path as the notices give it (see CutAtCharacter); errno is
// kept for the system message beside it.
std::string Shown(const char *text, size_t bound) {
  int e = errno;
  std::string s = launcher_local::CutAtCharacter(text, bound);
  errno = e;
  return s;
}
std::string Name(const char *name) { return Shown(name, kNoticeNameMax); }
std::string Path(const char *path) { return Shown(path, kSaveNameMax); }
std::string Path(const std::string &path) { return Shown(path.c_str(), kSaveNameMax); }

// The failed Import or Clear, under the save row and as one line on the log
// (its file names quoted there, whole, as outside text is).
__attribute__((format(printf, 2, 3))) int SaveRefused(LauncherModel *m, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  vsnprintf(m->save_notice, sizeof m->save_notice, format, ap);
  va_end(ap);
  fprintf(stderr, "[ovu] %s\n", QuotedText(m->save_notice, strlen(m->save_notice), sizeof m->save_notice).c_str());
  return 0;
}

// Creates the folders of `path` that are missing (a first start has no
// saves folder yet), as shared as the program's own saves folder.  False
// with errno set when one cannot be made.
bool MakeParentFolders(const char *path) {
  std::string dir = path;
  size_t slash = dir.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return true;
  dir.resize(slash);
  return plat_make_dirs_with_mode(dir.c_str(), 0777) != 0;
}

// A whole copy of the save for "<save><suffix>", with the save's
// permission bits, written out but put in place only by its commit: an
// Import or a Clear that fails keeps what an earlier one kept there.
// Null with *none set when there is no save to copy; null with errno set
// on failure.
AtomicFile *StageCopy(const char *save, const char *suffix, std::string *kept, bool *none) {
  *kept = std::string(save) + suffix;
  *none = false;
  struct stat st;
  if (stat(save, &st) != 0) {
    *none = errno == ENOENT;
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    errno = EISDIR;
    return nullptr;
  }
  uint8_t *bytes = nullptr;
  size_t size = 0;
  if (!lm_read_whole_file(save, &bytes, &size)) return nullptr;
  AtomicFile *f = ovrane_atomic_file_begin_with_mode(kept->c_str(), size, unsigned(st.st_mode & 07777));
  if (f && !ovrane_atomic_file_write(f, bytes, size)) {
    int e = errno;
    ovrane_atomic_file_abort(f);
    f = nullptr;
    errno = e;
  }
  int e = errno;
  free(bytes);
  errno = e;
  return f;
}

// Drops a staged copy, keeping errno for the message that follows.
void DropCopy(AtomicFile *f) {
  int e = errno;
  ovrane_atomic_file_abort(f);
  errno = e;
}

}  // namespace

extern "C" {

int launcher_model_import_sram(LauncherModel *m, const char *source) {
  const char *save = launcher_model_native_save_path(m);
  if (!save[0] || !Offered(source)) return 0;
  m->save_notice[0] = 0;
  const char *name = launcher_local::FileName(source);
  if (strlen(save) + sizeof kBackupBeforeImportSuffix > kSaveNameMax)
    return SaveRefused(m, "Not imported: the save's name %s is too long.", Path(save).c_str());
  struct stat st;
  if (stat(source, &st) != 0) {
    const int e = errno;
    // A link to nothing is listed as a file: it is named for what it is.
    struct stat link;
    if (e == ENOENT && lstat(source, &link) == 0 && S_ISLNK(link.st_mode))
      return SaveRefused(m, "Not imported: %s is a link to a file that does not exist.", Name(name).c_str());
    return SaveRefused(m, "Not imported: %s cannot be read (%s).", Name(name).c_str(), strerror(e));
  }
  if (!S_ISREG(st.st_mode)) return SaveRefused(m, "Not imported: %s is not a file.", Name(name).c_str());
  // The save under another name (an absolute path, "./", a link to it or
  // through a linked folder) is the same file: importing it would only put
  // the save over its own backup and kept copy.  stat follows a linked
  // save to the file it names.
  struct stat current;
  if (stat(save, &current) == 0 && current.st_dev == st.st_dev && current.st_ino == st.st_ino)
    return SaveRefused(m, "Not imported: %s is the battery save itself.", Name(name).c_str());
  // A file of another size is no battery save of this game: the game would
  // read it as damaged, fall back to the backup and write over it.
  long long want = m->desc.native_save_size ? m->desc.native_save_size(m->desc.native_save_path_user, m->rom_path) : -1;
  // A ROM without battery RAM never reads a battery file: whatever is
  // imported for it would only sit there as a save it does not have.
  if (want == 0) return SaveRefused(m, "Not imported: this ROM keeps no battery save.");
  if (want > 0 && static_cast<long long>(st.st_size) != want)
    return SaveRefused(m, "Not imported: %s is %lld bytes; this game's battery save is %lld bytes.", Name(name).c_str(),
                       static_cast<long long>(st.st_size), want);
  // A save the player made read-only is theirs to keep as it is.
  if (PlayerFileCheck(save) == kPlayerFileReadOnly)
    return SaveRefused(m, "Not imported: %s is read-only; it was left as it is.", Path(save).c_str());
  if (!MakeParentFolders(save))
    return SaveRefused(m, "Not imported: the folder of %s cannot be made (%s).", Path(save).c_str(), strerror(errno));
  // The save the import replaces stays under a name of its own that no
  // battery write rotates, until the next Import.  It is put there only
  // once the import has read its source, which may be that very file (an
  // Import that undoes the last one).
  std::string kept;
  bool none = false;
  AtomicFile *copy = StageCopy(save, kBackupBeforeImportSuffix, &kept, &none);
  if (!copy && !none)
    return SaveRefused(m, "Not imported: the current save could not be kept as %s (%s).", Path(kept).c_str(),
                       strerror(errno));
  if (!lm_import_file_atomic(source, save)) {
    DropCopy(copy);
    return SaveRefused(m, "Not imported: %s could not be copied over %s (%s).", Name(name).c_str(), Path(save).c_str(),
                       strerror(errno));
  }
  // The file the import replaced is the backup now; the game's first
  // write must not put the imported one in its place.
  ovrane_backup_note(save);
  if (copy && !ovrane_atomic_file_commit(copy)) {
    SaveRefused(m, "Imported, but the save it replaced is only in %s.bak: %s could not be written (%s).",
                Path(save).c_str(), Path(kept).c_str(), strerror(errno));
  }
  return 1;
}

int launcher_model_clear_sram(LauncherModel *m) {
  const char *save = launcher_model_native_save_path(m);
  if (!save[0]) return 0;
  m->save_notice[0] = 0;
  if (!launcher_local::IsRegularFile(save)) return 0;  // no save: nothing to clear (the button is off)
  if (strlen(save) + sizeof kBackupClearedSuffix > kSaveNameMax)
    return SaveRefused(m, "Not cleared: the save's name %s is too long.", Path(save).c_str());
  if (PlayerFileCheck(save) == kPlayerFileReadOnly)
    return SaveRefused(m, "Not cleared: %s is read-only; it was left as it is.", Path(save).c_str());
  // A save that is a link is the player's arrangement: the file it names
  // goes, and the link stays for the next write to fill.
  char *file = ovrane_atomic_file_target(save);
  if (!file) return SaveRefused(m, "Not cleared: the file %s names cannot be found.", Path(save).c_str());
  const std::string removed = file;
  free(file);
  // The cleared save stays under a name of its own that no battery write
  // rotates, until the next Clear; it is also the backup, as before.  Both
  // copies are whole on disk before the save goes: any failure leaves the
  // save in place.
  std::string kept, backup;
  bool none = false;
  AtomicFile *copy = StageCopy(save, kBackupClearedSuffix, &kept, &none);
  if (!copy)
    return SaveRefused(m, "Not cleared: the save could not be kept as %s (%s).", Path(kept).c_str(), strerror(errno));
  AtomicFile *bak = StageCopy(save, ".bak", &backup, &none);
  if (!bak || !ovrane_atomic_file_commit(bak)) {
    DropCopy(copy);
    return SaveRefused(m, "Not cleared: the save could not be kept as %s (%s).", Path(backup).c_str(),
                       strerror(errno));
  }
  if (!ovrane_atomic_file_commit(copy))
    return SaveRefused(m, "Not cleared: the save could not be kept as %s (%s).", Path(kept).c_str(),
                       strerror(errno));
  if (!lm_remove_utf8(removed.c_str()))
    return SaveRefused(m, "Not cleared: %s could not be removed (%s).", Path(removed).c_str(), strerror(errno));
  ovrane_backup_note(save);
  return 1;
}

// ---------------------------------------------------------------------------
// MSU-1, solar sensor, integer scale, HD pack
// ---------------------------------------------------------------------------
void launcher_model_toggle_msu1(LauncherModel *m) {
  if (m && m->desc.msu1_offered) m->settings.msu1_enabled = !m->settings.msu1_enabled;
}

void launcher_model_set_msu1_dir(LauncherModel *m, const char *dir) {
  if (m) lm_keep_path(m, m->settings.msu1_dir, sizeof m->settings.msu1_dir, dir, "msu1");
}

void launcher_model_set_solar_zip(LauncherModel *m, const char *text) {
  if (m && m->desc.solar_offered) CopyTrimmed(m->settings.solar_postal_code, text);
}

void launcher_model_set_solar_country(LauncherModel *m, const char *text) {
  if (m && m->desc.solar_offered) CopyTrimmed(m->settings.solar_country, text);
}

void launcher_model_set_solar_source(LauncherModel *m, int source) {
  if (m && m->desc.solar_offered) m->settings.solar_source = source != 0;
}

void launcher_model_set_solar_manual_step(LauncherModel *m, int step) {
  if (m && m->desc.solar_offered) m->settings.solar_level = Clamp(step, 0, 8);
}

void launcher_model_set_solar_full_sun(LauncherModel *m, int watts) {
  if (m && m->desc.solar_offered) m->settings.solar_full_sun = Clamp(watts, 300, 1200);
}

void launcher_model_toggle_integer_scale(LauncherModel *m) {
  if (m && m->desc.integer_scale_offered) m->settings.integer_scale = !m->settings.integer_scale;
}

void launcher_model_toggle_hdpack(LauncherModel *m) {
  if (m && m->desc.hd_pack_offered) m->settings.hd_pack = !m->settings.hd_pack;
}

void launcher_model_set_hdpack_dir(LauncherModel *m, const char *dir) {
  if (m) lm_keep_path(m, m->settings.hd_pack_dir, sizeof m->settings.hd_pack_dir, dir, "hdpack");
}

// ---------------------------------------------------------------------------
// Password record
// ---------------------------------------------------------------------------
void launcher_model_password_reload(LauncherModel *m) {
  if (!m) return;
  m->password_text[0] = 0;
  if (Offered(m->desc.password_record_file)) {
    FILE *f = OpenUtf8(m->desc.password_record_file, "rb");
    if (!f) return;
    uint8_t r[kPasswordRecordSize];
    long offset = RecordOffset(m);
    bool ok = (offset == 0 || fseek(f, offset, SEEK_SET) == 0) && fread(r, 1, sizeof r, f) == sizeof r;
    fclose(f);
    if (!ok || memcmp(r, kPasswordMagic, sizeof kPasswordMagic) != 0 || r[8] != 1) return;
    const uint8_t *d = r + 9;
    for (int i = 0; i < kPasswordDigits; ++i)
      if (d[i] < 1 || d[i] > 8) return;
    if (PasswordCheck(d) != r[21]) return;
    snprintf(m->password_text, sizeof m->password_text, "%u%u%u%u-%u%u%u%u-%u%u%u%u", d[0], d[1], d[2], d[3], d[4],
             d[5], d[6], d[7], d[8], d[9], d[10], d[11]);
    return;
  }
  if (!Offered(m->desc.password_text_file)) return;
  FILE *f = OpenUtf8(m->desc.password_text_file, "r");
  if (!f) return;
  char line[sizeof m->password_text];
  TextLine read;
  if (ReadTextLine(f, line, sizeof line, &read)) Copy(m->password_text, line);
  fclose(f);
}

int launcher_model_password_commit(LauncherModel *m, const char *text) {
  if (!m) return 0;
  const char *record_file = m->desc.password_record_file;
  // Both files are replaced whole through a temporary file: a write cut
  // short by a full disk must not put half a password, or half the file the
  // record sits in, in place of the old one.
  if (!Offered(record_file)) {
    const char *text_file = m->desc.password_text_file;
    if (!Offered(text_file)) return 0;
    const std::string line = std::string(text ? text : "") + "\n";
    if (NotOursToReplace(text_file)) return PasswordNotSaved(text_file);
    const bool ok = ovrane_atomic_file_store(text_file, line.data(), line.size());
    if (!ok) PasswordNotSaved(text_file);
    const int e = errno;
    launcher_model_password_reload(m);
    errno = e;
    return ok;
  }
  uint8_t r[kPasswordRecordSize];
  if (!ParsePassword(text, r + 9)) return errno = EINVAL, 0;
  memcpy(r, kPasswordMagic, sizeof kPasswordMagic);
  r[8] = 1;
  r[21] = PasswordCheck(r + 9);
  long offset = RecordOffset(m);
  long size = m->desc.password_record_size > 0 ? m->desc.password_record_size : 2048;
  // The bound is checked before the sum, which could wrap for an offset
  // near the top of its range.
  if (static_cast<uint64_t>(offset) > kReadWholeFileMax - kPasswordRecordSize ||
      static_cast<uint64_t>(size) > kReadWholeFileMax) {
    errno = EFBIG;
    return PasswordNotSaved(record_file);
  }
  long need = offset + static_cast<long>(kPasswordRecordSize);
  if (need < size) need = size;
  // The rest of the file is kept as it is; a file that is there but cannot
  // be read is left alone rather than replaced by zeros and the record.
  std::string bytes;
  if (NotOursToReplace(record_file)) return PasswordNotSaved(record_file);
  struct stat st;
  if (stat(record_file, &st) == 0) {
    uint8_t *data = nullptr;
    size_t length = 0;
    if (!lm_read_whole_file(record_file, &data, &length)) return PasswordNotSaved(record_file);
    bytes.assign(reinterpret_cast<const char *>(data), length);
    free(data);
  } else if (errno != ENOENT) {
    return PasswordNotSaved(record_file);
  }
  if (bytes.size() < static_cast<size_t>(need)) bytes.resize(static_cast<size_t>(need), '\0');
  memcpy(&bytes[static_cast<size_t>(offset)], r, sizeof r);
  const bool ok = ovrane_atomic_file_store(record_file, bytes.data(), bytes.size());
  if (!ok) PasswordNotSaved(record_file);
  const int e = errno;
  launcher_model_password_reload(m);
  errno = e;
  return ok;
}

}  // extern "C"
