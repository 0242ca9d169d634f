// The start list: the model's list operations, the scan of the saves
// folder, and the hand-over of the choice through the environment.
//
// Map: model operations; file helpers; the code-generation hash; the scan
// (states, then replays); the hand-over.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "consoles/start_list.h"
#include "consoles/start_list_local.h"
#include "launcher/launcher_model.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "util/text_util.h"

namespace {

// Builds the list of start choices, keeps it in the launcher model and turns the chosen entry into
// environment variables. psx_start_from_load runs psx_start_scan, which filters files by name and
// header, sorts and cuts each kind and fills the static entries array;
// launcher_model_set_start_entries then copies that into the model. The model operations answer by
// index, and launcher_model_start_handover maps the selection to a slot or a path.
// psx_start_from_apply has to run after the choice is made and before the runtime starts. entries
// and g_set_by_us are process-wide and have no lock.
LauncherStartEntry entries[kLauncherStartCapacity];  // psx_start_from_load's scan result
// Set per variable after a successful setenv here, so that a later empty choice knows it may unset
// that variable. Same order as kVarNames.
bool g_set_by_us[2];  // PSX_LOAD_SLOT, PSX_REPLAY_FILE

// Folder names below the saves folder. StateCandidate::bios is an index into this array, so only
// equality of the index matters.
const char *const kBios[] = {"scph1001", "openbios"};
const char *const kVarNames[2] = {"PSX_LOAD_SLOT", "PSX_REPLAY_FILE"};

bool Offered(const LauncherModel *m) { return m && m->start_from_offered; }

// Copies at most N - 1 bytes and always terminates; a null source gives "". The cut is by bytes,
// so callers check the length of paths first, where a shortened one would name another file.
template <size_t N>
void CopyText(char (&dst)[N], const char *src) {
  const size_t n = src ? strnlen(src, N - 1) : 0;
  if (n) memcpy(dst, src, n);
  dst[n] = 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Model operations
// ---------------------------------------------------------------------------
extern "C" {

int launcher_model_start_from_available(const LauncherModel *m) { return Offered(m) ? 1 : 0; }

// Stores the list even while it is not offered; the reading functions hide it then. Indexes into
// the old list mean nothing in the new one, which is why the selection is dropped.
void launcher_model_set_start_entries(LauncherModel *m, const LauncherStartEntry *list, int count,
                                      const LauncherStartSummary *summary) {
  if (!m) return;
  int n = list && count > 0 ? std::min(count, int(kLauncherStartCapacity)) : 0;
  // memmove, because list may be the model's own array.
  if (n) memmove(m->start_entries, list, sizeof(LauncherStartEntry) * size_t(n));
  m->start_entry_count = n;
  m->selected_start = -1;
  if (summary)
    m->start_summary = *summary;
  else
    m->start_summary = LauncherStartSummary{};
}

int launcher_model_start_count(const LauncherModel *m) { return Offered(m) ? m->start_entry_count : 0; }

const LauncherStartEntry *launcher_model_start_entry(const LauncherModel *m, int index) {
  if (!Offered(m) || index < 0 || index >= m->start_entry_count) return nullptr;
  return &m->start_entries[index];
}

// Checks the stored index against the current count on each call, so a stale selection reads as
// none.
int launcher_model_start_selected(const LauncherModel *m) {
  if (!Offered(m) || m->selected_start < 0 || m->selected_start >= m->start_entry_count) return -1;
  return m->selected_start;
}

void launcher_model_start_sync(LauncherModel *m) {
  if (m && m->settings.record_replay) m->selected_start = -1;
}

// The outputs are reset before anything can fail, so a caller never reads a value left from an
// earlier choice. path_out points into the model's entry and holds only until the list is
// replaced.
int launcher_model_start_handover(const LauncherModel *m, int *slot_out, const char **path_out) {
  if (slot_out) *slot_out = -1;
  if (path_out) *path_out = nullptr;
  const LauncherStartEntry *e = launcher_model_start_entry(m, launcher_model_start_selected(m));
  if (!e) return 0;
  // An entry without a path cannot be handed over and counts as no choice; a state likewise needs
  // a slot of 0 or more.
  if (e->kind == kStartKindReplay && e->path[0]) {
    if (path_out) *path_out = e->path;
    return 2;
  }
  if (e->kind == kStartKindState && e->slot >= 0) {
    if (slot_out) *slot_out = e->slot;
    return 1;
  }
  return 0;
}

}  // extern "C"

// ---------------------------------------------------------------------------
// File helpers
// ---------------------------------------------------------------------------
namespace {

struct FileInfo {
  std::string name, path;
  uint64_t size;
  int64_t modified;
};

// Later modification first; equal times by path in byte order.
bool newer(const LauncherStartEntry &a, const LauncherStartEntry &b) {
  if (a.modified != b.modified) return a.modified > b.modified;
  return strcmp(a.path, b.path) < 0;
}

// The path as UTF-8 text for the model; "" for a name that is not UTF-8,
// which the screens could neither show nor hand on.
std::string to_utf8(const std::string &path) { return platform_fs_valid_utf8(path.c_str()) ? path : std::string(); }

// The regular files of a folder (none when it cannot be read).
std::vector<FileInfo> files_of(const std::string &folder) {
  std::vector<FileInfo> out;
  DIR *dir = opendir(folder.c_str());
  if (!dir) return out;
  while (const dirent *d = readdir(dir)) {
    FileInfo f;
    f.name = d->d_name;
    f.path = folder + "/" + f.name;
    struct stat st;
    // stat follows symbolic links, so a link to a regular file is listed. Folders, and files that
    // vanish between readdir and stat, are passed over.
    if (stat(f.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    f.size = uint64_t(st.st_size);
    f.modified = int64_t(st.st_mtime);
    out.push_back(std::move(f));
  }
  closedir(dir);
  return out;
}

// Reads up to size bytes from the start of a file; the count read.
size_t ReadHead(const std::string &path, uint8_t *buf, size_t size) {
  FILE *f = OpenRegularFile(path.c_str());
  if (!f) return 0;
  size_t n = fread(buf, 1, size, f);
  fclose(f);
  return n;
}

// 0 stands for missing, not regular and empty alike; the callers' minimum sizes reject all three.
uint64_t FileSize(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? uint64_t(st.st_size) : 0;
}

// "PSX_OVERLAY_CODEGEN_HASH", blanks, and a hexadecimal number of at least
// two digits ("0x" allowed) in the first 2047 bytes of a header file.
bool codegen_hash_in(const std::string &path, uint32_t *hash_out) {
  static const char kName[] = "PSX_OVERLAY_CODEGEN_HASH";
  char text[2048];
  // One byte is kept back for the terminator that strstr and the digit loop rely on to stop.
  size_t n = ReadHead(path, reinterpret_cast<uint8_t *>(text), sizeof text - 1);
  text[n] = 0;
  for (const char *p = text; (p = strstr(p, kName)) != nullptr;) {
    // Moving past the name before any test guarantees progress when the loop continues after a
    // failed match.
    p += sizeof kName - 1;
    const char *q = p;
    while (*q == ' ' || *q == '\t') ++q;
    // No blank after the name means it is part of a longer word, such as an include guard ending
    // in "_H"; the search goes on.
    if (q == p) continue;
    if (q[0] == '0' && (q[1] == 'x' || q[1] == 'X')) q += 2;
    uint32_t v = 0;
    int digits = 0;
    // Example: "0x1f" skips the prefix, then gives 1 and 1 * 16 + 15 = 31 with two digits. Of more
    // than eight digits only the last eight remain in the 32-bit value.
    for (int d; (d = start_list_local::HexDigit(uint8_t(*q))) >= 0; ++q, ++digits) v = v << 4 | uint32_t(d);
    if (digits >= 2) {
      *hash_out = v;
      return true;
    }
  }
  return false;
}

// Reads twice: the fixed header to learn how large the chunk area is, then header and area
// together for the parser. The records are never loaded; the parser checks them through file_size
// alone.
bool read_replay(const std::string &path, ReplayInfo *info) {
  const uint64_t file_size = FileSize(path);
  uint8_t header[28];
  if (file_size < sizeof header || ReadHead(path, header, sizeof header) != sizeof header) return false;
  // The chunk area size sits at offset 24; the parser checks its bounds,
  // this read only keeps within them.
  const uint64_t area = start_list_local::Le32(header + 24);
  // The smallest of three limits, so a damaged area field cannot cause a huge allocation: the file
  // itself, the size the header claims, and 16 MiB of chunks, which matches kMaxChunkArea in the
  // parser. An area of 100 in a 5000-byte file reads 128 bytes.
  const size_t want = size_t(std::min<uint64_t>({file_size, sizeof header + area, sizeof header + 16777216ull}));
  std::vector<uint8_t> bytes(want);
  if (ReadHead(path, bytes.data(), want) != want) return false;
  return psx_replay_parse(bytes.data(), bytes.size(), file_size, info) == 1;
}

bool parse_replay_name(const std::string &name) { return psx_replay_name_ok(name.c_str()) == 1; }

// An empty folder yields the bare name, which keeps the path relative instead of turning it into
// one at the root.
std::string JoinPath(const std::string &folder, const char *name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace

// The toolchain's header is tried first and the first file holding a usable number wins. hash_out
// is left alone when neither does.
extern "C" int psx_start_codegen_hash(const char *base_dir, uint32_t *hash_out) {
  if (!base_dir || !hash_out) return 0;
  const std::string base = base_dir;
  const std::string tried[2] = {JoinPath(base, "overlay_toolchain/include/overlay_codegen_hash.h"),
                                JoinPath(base, "overlay_codegen_hash.h")};
  for (const std::string &path : tried)
    if (codegen_hash_in(path, hash_out)) return 1;
  return 0;
}

// ---------------------------------------------------------------------------
// The scan
// ---------------------------------------------------------------------------
namespace {

// A state file that passed its checks, held until all folders are read, because the game and BIOS
// to show are known only then.
struct StateCandidate {
  int bios;
  uint32_t game;
  int disc, slot;
  int64_t modified;
  std::string path;
  uint32_t hash;
};

// The whole name must be one of the two state forms: the disc form with a
// disc of 1 or more, else the plain form; a slot of 0 to 11.
bool StateName(const std::string &name, uint32_t *game, int *disc, int *slot) {
  const char *s = name.c_str();
  // %n is not counted in sscanf's result and is written only when the text before it matched.
  // Starting from -1 and comparing with the name's length therefore rejects both a wrong ending
  // and trailing characters.
  int n = -1;
  unsigned g = 0;
  int d = 0, sl = 0;
  const bool disc_form =
      sscanf(s, "state_%8X_disc%d_slot%2d.pst%n", &g, &d, &sl, &n) == 3 && n == int(name.size()) && d >= 1;
  if (!disc_form) {
    // The failed first attempt may have written n and d, and the plain form must report disc 0.
    n = -1;
    d = 0;
    if (sscanf(s, "state_%8X_slot%2d.pst%n", &g, &sl, &n) != 2 || n != int(name.size())) return false;
  }
  if (sl < 0 || sl > 11) return false;
  *game = g;
  *disc = d;
  *slot = sl;
  return true;
}

// 0 when either hash is missing, 1 when they agree, 2 when the file comes from another build.
// Entries with 2 stay in the list.
int BuildMatch(bool known, uint32_t current, bool has, uint32_t hash) {
  if (!known || !has) return 0;
  return hash == current ? 1 : 2;
}

// Sorts newest first and keeps kLauncherStartPerKind; the number cut.
int KeepNewest(std::vector<LauncherStartEntry> &list) {
  std::sort(list.begin(), list.end(), newer);
  int cut = 0;
  if (list.size() > size_t(kLauncherStartPerKind)) {
    // Counted before the resize: 30 entries give 6 cut and 24 kept.
    cut = int(list.size()) - kLauncherStartPerKind;
    list.resize(kLauncherStartPerKind);
  }
  return cut;
}

// Two passes: the first collects the valid states of both BIOS folders, the second keeps those
// that share BIOS and game with the newest one. Disc is not compared, so states of every disc of
// that game stay.
void StateEntries(const std::string &saves, bool known, uint32_t current, std::vector<LauncherStartEntry> &out,
                  LauncherStartSummary &summary) {
  std::vector<StateCandidate> found;
  for (int b = 0; b < 2; ++b) {
    for (const FileInfo &f : files_of(JoinPath(saves, kBios[b]))) {
      StateCandidate c;
      if (!StateName(f.name, &c.game, &c.disc, &c.slot) || f.size == 0) continue;
      uint8_t head[36];
      // The 36 bytes are the least psx_state_header_ok accepts; it also fills in the candidate's
      // hash.
      if (ReadHead(f.path, head, sizeof head) != sizeof head || !psx_state_header_ok(head, sizeof head, &c.hash))
        continue;
      c.bios = b;
      c.modified = f.modified;
      c.path = to_utf8(f.path);
      // A path the entry cannot hold whole would name another file.
      if (c.path.empty() || c.path.size() >= sizeof(LauncherStartEntry::path)) continue;
      found.push_back(std::move(c));
    }
  }
  // The reference below needs at least one element.
  if (found.empty()) return;
  // Strictly later wins, so on equal times the first one found stays. found no longer grows from
  // here on, which keeps the pointer valid.
  const StateCandidate *ref = &found[0];
  for (const StateCandidate &c : found)
    if (c.modified > ref->modified) ref = &c;
  for (const StateCandidate &c : found) {
    if (c.bios != ref->bios || c.game != ref->game) {
      ++summary.other_game_states;
      continue;
    }
    LauncherStartEntry e{};
    e.kind = kStartKindState;
    e.slot = c.slot;
    e.disc = c.disc;
    e.build_match = BuildMatch(known, current, true, c.hash);
    e.modified = c.modified;
    // Labels count from 1 while e.slot keeps the file's number: slot 0 shows as "Slot 1", slot 11
    // as "Slot 12".
    snprintf(e.label, sizeof e.label, "Slot %d", c.slot + 1);
    CopyText(e.path, c.path.c_str());
    // StateName has made sure of the four-character ending. The new name is two characters longer,
    // so it can be too long for its field even though the state's path fitted.
    std::string thumb = c.path.substr(0, c.path.size() - 4) + ".thumb";  // ".pst" -> ".thumb"
    uint8_t head[12];
    int w = 0, h = 0;
    if (thumb.size() < sizeof e.thumbnail_path && ReadHead(thumb, head, sizeof head) == sizeof head &&
        psx_thumb_header_ok(head, sizeof head, FileSize(thumb), &w, &h)) {
      CopyText(e.thumbnail_path, thumb.c_str());
      // The pixels follow the 12-byte header. A thumbnail that fails leaves these fields zero and
      // the state is still listed.
      e.thumbnail_offset = 12;
      e.thumbnail_width = w;
      e.thumbnail_height = h;
    }
    out.push_back(e);
  }
}

void ReplayEntries(const std::string &saves, bool known, uint32_t current, std::vector<LauncherStartEntry> &out) {
  std::string folder = JoinPath(saves, "replays");
  // A ".." in the saves folder is the file system's to resolve.
  std::string absolute;
  if (plat_full_path(folder, &absolute)) folder = absolute;
  // files_of adds its own slash; a lone "/" is kept because it is the root.
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  for (const FileInfo &f : files_of(folder)) {
    const std::string path = to_utf8(f.path);
    if (path.empty() || !parse_replay_name(f.name) || path.size() >= sizeof(LauncherStartEntry::path) || f.size == 0)
      continue;
    ReplayInfo info;
    if (!read_replay(f.path, &info)) continue;
    LauncherStartEntry e{};
    e.kind = kStartKindReplay;
    e.slot = -1;
    e.from_power_on = info.from_power_on ? 1 : 0;
    e.records = info.records;
    e.modified = f.modified;
    CopyText(e.label, info.title[0] ? info.title : info.from_power_on ? "Replay from power-on" : "Replay");
    CopyText(e.path, path.c_str());
    // The picture lies inside the replay, so the thumbnail path is the replay's own and the offset
    // says where the pixels begin. A valid offset is never 0, since the header precedes it.
    if (info.thumbnail_offset) {
      CopyText(e.thumbnail_path, path.c_str());
      e.thumbnail_offset = info.thumbnail_offset;
      e.thumbnail_width = info.thumbnail_width;
      e.thumbnail_height = info.thumbnail_height;
    }
    e.build_match = BuildMatch(known, current, info.has_codegen_hash, info.codegen_hash);
    out.push_back(e);
  }
}

}  // namespace

// The hash is looked up even when nothing can be scanned, so the summary reports hash_known in any
// case. Each kind is cut by itself, so many replays cannot push out states.
extern "C" int psx_start_scan(const char *saves_dir, const char *base_dir, LauncherStartEntry *out, int capacity,
                              LauncherStartSummary *summary_out) {
  uint32_t current = 0;
  const bool known = psx_start_codegen_hash(base_dir, &current) == 1;
  LauncherStartSummary summary = {known ? 1u : 0u, 0, 0, 0};
  int written = 0;
  if (saves_dir && saves_dir[0] && out && capacity >= 1) {
    std::vector<LauncherStartEntry> states, replays;
    StateEntries(saves_dir, known, current, states, summary);
    summary.states_beyond = KeepNewest(states);
    ReplayEntries(saves_dir, known, current, replays);
    summary.replays_beyond = KeepNewest(replays);
    states.insert(states.end(), replays.begin(), replays.end());
    // A capacity below the total drops entries from the end, replays first; the beyond counts do
    // not include these.
    written = std::min(int(states.size()), capacity);
    std::copy(states.begin(), states.begin() + written, out);
  }
  if (summary_out) *summary_out = summary;
  return written;
}

extern "C" void psx_start_from_load(LauncherModel *m, const char *base_dir, const char *saves_dir) {
  if (!launcher_model_start_from_available(m)) return;
  const std::string base = base_dir ? base_dir : "";
  // Only a null saves_dir selects the default folder; an empty string is passed on and makes the
  // scan return nothing.
  const std::string saves = saves_dir ? std::string(saves_dir) : JoinPath(base, "saves");
  LauncherStartSummary summary;
  int n = psx_start_scan(saves.c_str(), base.c_str(), entries, kLauncherStartCapacity, &summary);
  launcher_model_set_start_entries(m, entries, n, &summary);
}

// ---------------------------------------------------------------------------
// The hand-over
// ---------------------------------------------------------------------------
extern "C" void psx_start_from_vars(const LauncherModel *m, int suppress, PsxStartVar out[2]) {
  // Both names and empty values are written before suppress is looked at, so the caller can always
  // walk the two elements.
  if (!out) return;
  for (int i = 0; i < 2; ++i) {
    out[i].name = kVarNames[i];
    out[i].value[0] = 0;
  }
  if (suppress) return;
  int slot = -1;
  const char *path = nullptr;
  const int kind = launcher_model_start_handover(m, &slot, &path);
  // The slot goes out as numbered in the file name, from 0, not as shown in the label.
  if (kind == 1) snprintf(out[0].value, sizeof out[0].value, "%d", slot);
  if (kind == 2) CopyText(out[1].value, path);
}

// Applies both variables on every call, so changing from a state to a replay sets one and clears
// the other.
extern "C" void psx_start_from_apply(const LauncherModel *m, int suppress) {
  PsxStartVar vars[2];
  psx_start_from_vars(m, suppress, vars);
  for (int i = 0; i < 2; ++i) {
    if (vars[i].value[0]) {
      // The flag is raised only if setenv succeeded.
      if (setenv(vars[i].name, vars[i].value, 1) == 0) g_set_by_us[i] = true;
    } else if (g_set_by_us[i]) {
      unsetenv(vars[i].name);
      g_set_by_us[i] = false;
    }
  }
}
