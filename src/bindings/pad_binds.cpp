// The generic gamepad binding store.
//
// Sections: SNES spec; stores and pads; reading; healing; rewriting;
// operations; SNES wrappers.
#include "bindings/pad_binds.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bindings/launcher_ini.h"

// --- SNES spec -------------------------------------------------------------------------
namespace {

const char *const kSnesKeys[] = {"up", "down", "left", "right", "select", "start", "a", "b", "x", "y", "l", "r"};
// Runs parallel to kSnesKeys, so an index has to mean the same input in both. The face buttons
// cross over because SDL names them by Xbox position: index 6, SNES "a" on the right, defaults to
// pad token "b", and index 7, SNES "b" at the bottom, to "a".
const char *const kSnesDefaults[] = {"dpup",  "dpdown", "dpleft", "dpright", "back",         "start",
                                     "b",     "a",      "y",      "x",       "leftshoulder", "rightshoulder"};
const char kSnesHeader[] =
    "; snesovrane input mapping. A SNES button is active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>],\n"
    "; keyed by SDL joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "\n";
// Indexed by screen row and giving the index in kSnesKeys. The directions agree; rows 4 to 9 skip
// ahead to a..r (row 4 gives 6, "a"), and the last two rows are start (5) and then select (4), the
// reverse of the store's order.
const int kUiToStore[12] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};

struct Legacy {
  const char *name, *token;
};
const Legacy kLegacyToken[19] = {
    {"dpadup", "dpup"}, {"dpaddown", "dpdown"}, {"dpadleft", "dpleft"},     {"dpadright", "dpright"},
    {"a", "a"},         {"b", "b"},             {"x", "x"},                 {"y", "y"},
    {"back", "back"},   {"start", "start"},     {"guide", "guide"},         {"l1", "leftshoulder"},
    {"lb", "leftshoulder"}, {"r1", "rightshoulder"}, {"rb", "rightshoulder"}, {"l2", "lefttrigger"},
    {"r2", "righttrigger"}, {"l3", "leftstick"},     {"r3", "rightstick"},
};

}  // namespace

// FindStore knows a spec by its address, so the wrappers have to pass this one object; a copy with
// the same contents would get a store of its own.
extern "C" const PadBindSpec kSnesPadSpec = {kSnesKeys, kSnesDefaults, 12, 4, 10, 0, kSnesHeader, nullptr, 0};

// --- Stores and pads ----------------------------------------------------------------------
namespace {

// The first four are buffer sizes that include the final zero, so a token keeps at most 47 bytes
// and a GUID 39, enough for SDL's 32 hex digits. kMaxLine counts text alone, and its buffer adds
// one byte.
constexpr size_t kToken = 48, kGuid = 40, kName = 64, kPath = 1024, kMaxLine = 255;

// One remembered controller. A slot with in_use 0 is free whatever else it holds. An empty map
// entry means unbound and is written to the file as "none". name_custom marks a name that
// ovu_pad_binds_remember must not replace.
struct PadSlot {
  char guid[kGuid];
  char name[kName];
  int32_t name_custom;
  int32_t deadzone;
  char map[kPadBindMaxInputs][kToken];
  int32_t in_use;
};

// The table in memory for one spec and, at a time, one file. A null spec marks a free store.
// loaded together with path decides whether Loaded may answer from memory or has to read the file
// again.
struct PadBindStore {
  const PadBindSpec *spec;
  char shared[kPadBindMaxInputs][kToken];
  PadSlot pads[kPadBindMaxPads];
  int32_t loaded;
  char path[kPath];
};

PadBindStore s_stores[kPadBindMaxStores];

// The count from the spec is held to 0..kPadBindMaxInputs, since the loops over the fixed map
// arrays take their bound from here.
int Inputs(const PadBindSpec *spec) {
  return spec->input_count < 0 ? 0 : spec->input_count > kPadBindMaxInputs ? kPadBindMaxInputs : spec->input_count;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

// Copies src cut to size - 1 bytes and at its first line end, so no name
// or GUID can add lines to the file.
void CopyText(char *dst, size_t size, const char *src) {
  if (!size) return;
  size_t n = src ? strcspn(src, "\r\n") : 0;
  if (n > size - 1) n = size - 1;
  if (n) memcpy(dst, src, n);
  dst[n] = 0;
}

// Takes a long so that a huge number from the file is clamped before it is narrowed to int:
// "99999999999" becomes 100, not some wrapped value.
int Clamp100(long v) { return v < 0 ? 0 : v > 100 ? 100 : int(v); }

// The leading decimal integer (blanks and a sign allowed), 0 without digits.
long LeadingInt(const char *s) { return strtol(s, nullptr, 10); }

void SetDefaults(const PadBindSpec *spec, char (*map)[kToken]) {
  // All kPadBindMaxInputs rows are written; those past the spec's inputs become empty, so no old
  // token stays behind in them.
  for (int i = 0; i < kPadBindMaxInputs; i++) CopyText(map[i], kToken, i < Inputs(spec) ? spec->defaults[i] : "");
}

PadBindStore *FindStore(const PadBindSpec *spec) {
  // All stores are searched for the spec before a free one is claimed, so a spec never holds two
  // stores with differing tables. A claimed store starts with loaded 0, which makes Loaded read
  // its file.
  for (PadBindStore &s : s_stores)
    if (s.spec == spec) return &s;
  for (PadBindStore &s : s_stores)
    if (!s.spec) {
      memset(&s, 0, sizeof s);
      s.spec = spec;
      return &s;
    }
  fprintf(stderr, "[pad_binds] no free store for spec %p \xE2\x80\x94 raise OVU_PAD_MAX_STORES\n",
          static_cast<const void *>(spec));
  return nullptr;
}

PadSlot *FindPad(PadBindStore *s, const char *guid) {
  if (!guid || !guid[0]) return nullptr;
  char want[kGuid];
  // The GUID asked for is cut just as the stored one was, so an over-long GUID still finds its own
  // slot. The compare is exact while GUIDs read from a file are lower-cased, so callers need to
  // pass lower case.
  CopyText(want, sizeof want, guid);
  for (PadSlot &p : s->pads)
    if (p.in_use && !strcmp(p.guid, want)) return &p;
  return nullptr;
}

// Null for an empty GUID or when the slots are all taken, so callers must check. The pointer leads
// into the store's own array and holds a valid pad until that pad is deleted or ReadStore clears
// the slots.
PadSlot *FindOrCreatePad(PadBindStore *s, const char *guid) {
  if (!guid || !guid[0]) return nullptr;
  if (PadSlot *p = FindPad(s, guid)) return p;
  for (PadSlot &p : s->pads)
    if (!p.in_use) {
      memset(&p, 0, sizeof p);
      p.in_use = 1;
      p.deadzone = Clamp100(long(s->spec->default_deadzone));
      CopyText(p.guid, sizeof p.guid, guid);
      SetDefaults(s->spec, p.map);
      // A new pad starts from the shared bindings, with the spec's default where the shared entry
      // is empty. While a file is being read, the shared map holds only what came earlier in it,
      // so a pad first met before [mapping] starts from the defaults.
      for (int i = 0; i < Inputs(s->spec); i++)
        if (s->shared[i][0]) CopyText(p.map[i], kToken, s->shared[i]);
      return &p;
    }
  return nullptr;
}

// --- Reading ---------------------------------------------------------------------------------
bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

void StripRight(char *s) {
  size_t n = strlen(s);
  while (n && Blank(s[n - 1])) s[--n] = 0;
}

char *SkipLeft(char *s) {
  while (*s && Blank(*s)) s++;
  return s;
}

void LowerCut(char *dst, size_t size, const char *src) {
  CopyText(dst, size, src);
  for (char *c = dst; *c; c++) *c = Lower(*c);
}

void MappingLine(const PadBindSpec *spec, char (*map)[kToken], const char *key, const char *value) {
  char k[32];
  LowerCut(k, sizeof k, key);
  for (int i = 0; i < Inputs(spec); i++) {
    // A key that matches no input falls out of the loop and is ignored. As Rewrite builds these
    // sections anew from the table, such a line is gone after the next write.
    if (strcmp(k, spec->keys[i])) continue;
    char v[kToken];
    CopyText(v, sizeof v, value);
    // Only the first source of a list is kept: "DPUP, a" becomes "dpup". The cut comes before the
    // trimming, so blanks in front of the comma go too.
    if (char *comma = strchr(v, ',')) *comma = 0;
    StripRight(v);
    char *t = SkipLeft(v);
    for (char *c = t; *c; c++) *c = Lower(*c);
    // Both words are stored as the empty token, the table's one form of unbound; Rewrite turns it
    // back into "none".
    if (!strcmp(t, "none") || !strcmp(t, "disabled")) t[0] = 0;
    CopyText(map[i], kToken, t);
    return;
  }
}

// Edits raw in place. section and pad belong to the caller and carry over from line to line, which
// is how a key line knows the header it stands under.
void ReadLine(PadBindStore *s, char *raw, char *section, PadSlot **pad) {
  StripRight(raw);
  char *line = SkipLeft(raw);
  if (!line[0] || line[0] == '#' || line[0] == ';') return;
  if (line[0] == '[') {
    char *close = strchr(line + 1, ']');
    if (close) *close = 0;
    // 96 is the size of the section buffer in ReadStore and must change along with it. A header
    // without "]" takes the rest of its line as the name.
    LowerCut(section, 96, line + 1);
    *pad = nullptr;
    // The header alone creates the pad, even with no lines below it. When no slot is free, pad
    // stays null and the section's lines are skipped.
    if (!strncmp(section, "mapping.", 8) && section[8]) *pad = FindOrCreatePad(s, section + 8);
    return;
  }
  // The first "=" splits the line, so a pad name may itself hold one.
  char *equals = strchr(line, '=');
  if (!equals) return;
  *equals = 0;
  StripRight(line);
  const char *key = line, *value = SkipLeft(equals + 1);
  if (!strcmp(section, "mapping")) {
    MappingLine(s->spec, s->shared, key, value);
  } else if (!strncmp(section, "mapping.", 8) && section[8]) {
    if (!*pad) return;
    char k[32];
    LowerCut(k, sizeof k, key);
    // These names are taken before the spec's keys are tried, so a spec input called "deadzone",
    // "name_custom" or "name" could not be read in a pad's section.
    if (!strcmp(k, "deadzone")) {
      (*pad)->deadzone = Clamp100(LeadingInt(value));
    } else if (!strcmp(k, "name_custom")) {
      (*pad)->name_custom = LeadingInt(value) != 0;
    } else if (!strcmp(k, "name")) {
      // Fills a gap only, whereas a [gamepads] line overwrites, so the [gamepads] name wins in
      // whichever order the two stand. Rewrite stores names in [gamepads] alone.
      if (!(*pad)->name[0]) CopyText((*pad)->name, kName, value);
    } else {
      MappingLine(s->spec, (*pad)->map, key, value);
    }
  } else if (!strcmp(section, "gamepads")) {
    char guid[kGuid];
    LowerCut(guid, sizeof guid, key);
    if (PadSlot *p = FindOrCreatePad(s, guid)) CopyText(p->name, kName, value);
  }
}

// Lays the file's text over the defaults.
void ReadStore(PadBindStore *s, const std::string &bytes) {
  // Both tables are cleared first, so nothing from an earlier path or read shows through, and
  // empty text gives the plain defaults with no pads.
  SetDefaults(s->spec, s->shared);
  memset(s->pads, 0, sizeof s->pads);
  char section[96] = "";
  PadSlot *pad = nullptr;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t lf = bytes.find('\n', start);
    size_t end = lf == std::string::npos ? bytes.size() : lf;
    // An over-long line is skipped whole: its tail is never read as a line.
    if (end - start <= kMaxLine) {
      char line[kMaxLine + 1];
      memcpy(line, bytes.data() + start, end - start);
      line[end - start] = 0;
      ReadLine(s, line, section, &pad);
    }
    // Without a final LF, end is the size of the text and this steps one past it, which ends the
    // loop.
    start = end + 1;
  }
}

// --- Healing ---------------------------------------------------------------------------------
// Two directions holding one direction's default: the one that is not its
// own default goes back to its default.  A swap is kept.
bool Heal(const PadBindSpec *spec, char (*map)[kToken]) {
  bool changed = false;
  int first = spec->first_cardinal < 0 ? 0 : spec->first_cardinal;
  int last = first + (spec->cardinal_count < 0 ? 0 : spec->cardinal_count);
  if (last > Inputs(spec)) last = Inputs(spec);
  for (int i = first; i < last; i++) {
    // Example: up and down both hold "dpdown". Down holds its own default and is passed over here;
    // up holds down's default while down does too, so up returns to "dpup". With up "dpdown" and
    // down "dpup", down no longer holds its default, the test below fails and the swap stays.
    if (!map[i][0] || !strcmp(map[i], spec->defaults[i])) continue;
    for (int j = first; j < last; j++)
      if (j != i && !strcmp(map[i], spec->defaults[j]) && !strcmp(map[j], spec->defaults[j])) {
        CopyText(map[i], kToken, spec->defaults[i]);
        changed = true;
        break;
      }
  }
  return changed;
}

// --- Rewriting -------------------------------------------------------------------------------
bool StoreSection(const std::string &line) {
  // Call this only on a line that IsHeader accepts: on an empty or all-blank line, i + 1 would lie
  // past the end and substr would throw.
  size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) i++;
  size_t close = line.find(']', i + 1);
  std::string name = line.substr(i + 1, (close == std::string::npos ? line.size() : close) - i - 1);
  for (char &c : name) c = Lower(c);
  return name == "mapping" || name.compare(0, 8, "mapping.") == 0 || name == "gamepads";
}

bool IsHeader(const std::string &line) {
  size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) i++;
  return i < line.size() && line[i] == '[';
}

void Line(std::string *out, int width, const char *key, const char *value) {
  char buf[160];
  int n = snprintf(buf, sizeof buf, "%-*s = %s\n", width, key, value);
  // snprintf returns the full length even when it had to cut, so the append is limited to the 159
  // characters that buf really holds.
  if (n > 0) out->append(buf, size_t(n) < sizeof buf ? size_t(n) : sizeof buf - 1);
}

void IntLine(std::string *out, int width, const char *key, int value) {
  char text[16];
  snprintf(text, sizeof text, "%d", value);
  Line(out, width, key, text);
}

// 1 written; 0 when the old file could not be read whole (left alone) or
// the write failed (the old file stays whole).
int Rewrite(PadBindStore *s) {
  const PadBindSpec *spec = s->spec;
  int width = spec->key_width;
  if (width < 1) {
    // A width below 1 asks for an automatic one: at least 11, the length of "name_custom", or the
    // longest key if that is longer, so the "=" signs line up.
    width = 11;
    for (int i = 0; i < Inputs(spec); i++)
      if (int(strlen(spec->keys[i])) > width) width = int(strlen(spec->keys[i]));
  }
  std::string old;
  // The file is read again at each write, not remembered from the load, so changes made since then
  // to sections that are not the store's survive. A missing file does not stop the write.
  if (launcher_ini_read_all(s->path, &old, "a pad bindings file") < 0) return 0;
  std::string out;
  bool kept = false, in_store = false;
  size_t start = 0;
  while (start < old.size()) {
    size_t lf = old.find('\n', start);
    size_t end = lf == std::string::npos ? old.size() : lf;
    std::string line = old.substr(start, (lf != std::string::npos && end > start && old[end - 1] == '\r' ? end - 1 : end) - start);
    start = end + 1;
    if (line.empty()) continue;
    if (IsHeader(line)) {
      // Holds until the next header, so comments and unknown keys inside the store's sections go
      // with them. Other sections are kept and end up ahead of the rebuilt ones.
      in_store = StoreSection(line);
      if (in_store) continue;
    }
    if (in_store) continue;
    out += line;
    out += '\n';
    kept = true;
  }
  // The header's comment lines stand before any section, so the next rewrite keeps them as
  // ordinary lines. Adding the header only when nothing was kept stops it from piling up.
  if (!kept && spec->header) out = spec->header;
  bool named = false;
  for (const PadSlot &p : s->pads) named |= p.in_use && p.name[0];
  if (named) {
    out += "[gamepads]\n";
    for (const PadSlot &p : s->pads)
      if (p.in_use && p.name[0]) out += std::string(p.guid) + " = " + p.name + "\n";
    out += "\n";
  }
  out += "[mapping]\n";
  for (int i = 0; i < Inputs(spec); i++) Line(&out, width, spec->keys[i], s->shared[i][0] ? s->shared[i] : "none");
  out += "\n";
  for (const PadSlot &p : s->pads) {
    if (!p.in_use) continue;
    out += std::string("[mapping.") + p.guid + "]\n";
    IntLine(&out, width, "deadzone", Clamp100(p.deadzone));
    IntLine(&out, width, "name_custom", p.name_custom ? 1 : 0);
    // Each input is written, unbound ones as "none". Leaving one out would let the next read fill
    // it from the shared or default binding that FindOrCreatePad copies in.
    for (int i = 0; i < Inputs(spec); i++) Line(&out, width, spec->keys[i], p.map[i][0] ? p.map[i] : "none");
    out += "\n";
  }
  return launcher_ini_store(s->path, out);
}

bool HasMarker(const PadBindSpec *spec, const std::string &bytes) {
  size_t start = 0;
  while (start < bytes.size()) {
    size_t lf = bytes.find('\n', start);
    size_t end = lf == std::string::npos ? bytes.size() : lf;
    size_t i = start;
    while (i < end && Blank(bytes[i])) i++;
    // The list ends at a null or an empty string. The caller makes sure markers itself is not
    // null.
    for (const char *const *m = spec->markers; *m && (*m)[0]; m++) {
      size_t n = strlen(*m);
      if (end - i >= n && !memcmp(bytes.data() + i, *m, n)) return true;
    }
    start = end + 1;
  }
  return false;
}

// The way from the operations to their table. It answers from memory while the path is the same;
// otherwise it reads the file, heals the maps and writes the file back if that is called for. Null
// means an unusable spec, no free store or a path too long.
PadBindStore *Loaded(const PadBindSpec *spec, const char *path) {
  if (!spec || !spec->keys || !spec->defaults) return nullptr;
  PadBindStore *s = FindStore(spec);
  if (!s) return nullptr;
  if (!path) path = "input.ini";
  if (s->loaded && !strcmp(s->path, path)) return s;
  // A cut name would read and rewrite another file: refused whole.
  if (strlen(path) >= sizeof s->path) {
    static std::string told;  // every getter comes here: the name is told once
    if (told != path)
      fprintf(stderr, "[pad binds] %s: the name is longer than the %zu bytes held; not used\n", path,
              sizeof s->path - 1);
    told = path;
    return nullptr;
  }
  memcpy(s->path, path, strlen(path) + 1);
  std::string bytes, reason;
  int got = launcher_ini_read_all(s->path, &bytes, "a pad bindings file", &reason);
  // Told once a load, as a failed write of the file is told.
  if (got < 0) fprintf(stderr, "[ovu] %s: %s; the defaults are used and the file is kept\n", s->path, reason.c_str());
  ReadStore(s, got > 0 ? bytes : std::string());
  bool healed = Heal(spec, s->shared);
  for (PadSlot &p : s->pads)
    if (p.in_use) healed |= Heal(spec, p.map);
  // A file is stale when the spec lists markers and no line of the file begins with one. A spec
  // without markers never makes a file stale.
  bool stale = spec->markers && spec->markers[0] && spec->markers[0][0] && !HasMarker(spec, bytes);
  // An unreadable file is read as defaults but never replaced.
  if (got == 0 || (got > 0 && (healed || stale))) Rewrite(s);
  // Set after an unreadable file too, so the getters do not try it and report it again on each
  // call; ovu_pad_binds_init clears the flag to force a new read.
  s->loaded = 1;
  return s;
}

}  // namespace

// --- Operations ----------------------------------------------------------------------------
extern "C" {

void ovu_pad_binds_init(const PadBindSpec *spec, const char *path) {
  if (!spec) return;
  // Clearing loaded makes Loaded read the file even when the path has not changed.
  if (PadBindStore *s = FindStore(spec)) s->loaded = 0;
  Loaded(spec, path);
}

void ovu_pad_binds_label(const PadBindSpec *spec, const char *path, const char *guid, int input, char *out,
                         size_t size) {
  if (!out || !size) return;
  PadBindStore *s = Loaded(spec, path);
  // The first token that is not empty wins: the pad's, the shared one, then the spec's default.
  // This text remains when all three are empty, the input is out of range or there is no store.
  const char *text = "(unbound)";
  if (s && input >= 0 && input < Inputs(spec)) {
    const PadSlot *p = FindPad(s, guid);
    if (p && p->map[input][0]) text = p->map[input];
    else if (s->shared[input][0]) text = s->shared[input];
    else if (spec->defaults[input][0]) text = spec->defaults[input];
  }
  snprintf(out, size, "%s", text);
}

int ovu_pad_binds_set(const PadBindSpec *spec, const char *path, const char *guid, int input, int kind, int code,
                      int sign) {
  PadBindStore *s = Loaded(spec, path);
  // The input is checked before a pad is created, so a bad index does not use up a slot.
  if (!s || !guid || !guid[0] || input < 0 || input >= Inputs(spec)) return 0;
  PadSlot *p = FindOrCreatePad(s, guid);
  if (!p) return 0;
  // A kind other than 1 or 2 leaves the token empty, which unbinds the input. An axis carries its
  // direction: the left stick pushed left (sign -1) gives "leftx-", and a sign of 0 or more gives
  // "+".
  char token[kToken] = "";
  if (kind == 1) {
    const char *name = SDL_GameControllerGetStringForButton(SDL_GameControllerButton(code));
    CopyText(token, sizeof token, name ? name : "");
  } else if (kind == 2) {
    const char *name = SDL_GameControllerGetStringForAxis(SDL_GameControllerAxis(code));
    snprintf(token, sizeof token, "%s%c", name ? name : "axis", sign < 0 ? '-' : '+');
  }
  CopyText(p->map[input], kToken, token);
  Rewrite(s);
  return 1;
}

int ovu_pad_binds_reset(const PadBindSpec *spec, const char *path, const char *guid) {
  PadBindStore *s = Loaded(spec, path);
  PadSlot *p = s ? FindOrCreatePad(s, guid) : nullptr;
  if (!p) return 0;
  // Goes back to the spec's defaults, not to the shared bindings a new pad starts from. The pad's
  // name and deadzone stay.
  SetDefaults(spec, p->map);
  Rewrite(s);
  return 1;
}

int ovu_pad_binds_remember(const PadBindSpec *spec, const char *path, const char *guid, const char *name,
                           int deadzone) {
  PadBindStore *s = Loaded(spec, path);
  PadSlot *p = s ? FindOrCreatePad(s, guid) : nullptr;
  if (!p) return 0;
  // A detected name replaces an earlier detected one, but not one the user chose. "Gamepad" is
  // treated as no name, so it does not displace a better one.
  if (name && name[0] && strcmp(name, "Gamepad") != 0 && (!p->name_custom || !p->name[0]))
    CopyText(p->name, kName, name);
  // A negative deadzone keeps the pad's present value; in ovu_pad_binds_save_profile it selects
  // the spec's default instead.
  if (deadzone >= 0) p->deadzone = deadzone > 100 ? 100 : deadzone;
  Rewrite(s);
  return 1;
}

int ovu_pad_binds_save_profile(const PadBindSpec *spec, const char *path, const char *guid, const char *name,
                               int custom, int deadzone) {
  PadBindStore *s = Loaded(spec, path);
  PadSlot *p = s ? FindOrCreatePad(s, guid) : nullptr;
  if (!p) return 0;
  if (name && name[0]) CopyText(p->name, kName, name);
  p->name_custom = custom ? 1 : 0;
  p->deadzone = Clamp100(deadzone < 0 ? long(spec->default_deadzone) : deadzone);
  Rewrite(s);
  return 1;
}

int ovu_pad_binds_rename(const PadBindSpec *spec, const char *path, const char *guid, const char *name) {
  PadBindStore *s = Loaded(spec, path);
  if (!s || !name || !name[0]) return 0;
  PadSlot *p = FindOrCreatePad(s, guid);
  if (!p) return 0;
  CopyText(p->name, kName, name);
  p->name_custom = 1;
  Rewrite(s);
  return 1;
}

int ovu_pad_binds_delete(const PadBindSpec *spec, const char *path, const char *guid) {
  PadBindStore *s = Loaded(spec, path);
  PadSlot *p = s ? FindPad(s, guid) : nullptr;
  if (!p) return 0;
  // Zeroing frees the slot for the next new pad. Rewrite drops the old mapping sections and writes
  // those of used slots, so the pad's lines leave the file as well.
  memset(p, 0, sizeof *p);
  Rewrite(s);
  return 1;
}

int ovu_pad_binds_known_count(const PadBindSpec *spec, const char *path) {
  PadBindStore *s = Loaded(spec, path);
  int n = 0;
  if (s)
    for (const PadSlot &p : s->pads) n += p.in_use ? 1 : 0;
  return n;
}

int ovu_pad_binds_known_at(const PadBindSpec *spec, const char *path, int n, char *guid_out, size_t guid_size,
                           char *name_out, size_t name_size) {
  PadBindStore *s = Loaded(spec, path);
  if (!s || n < 0) return 0;
  for (const PadSlot &p : s->pads) {
    // n counts down on used slots only. With slots used, free, used and n = 1, the first takes n
    // to 0, the free one is passed without counting and the third is the answer. Deleting a pad
    // therefore shifts the numbers of those after it.
    if (!p.in_use || n--) continue;
    if (guid_out && guid_size) snprintf(guid_out, guid_size, "%s", p.guid);
    if (name_out && name_size) {
      size_t len = strlen(p.guid);
      // A nameless or "Gamepad" pad is shown by the last eight characters of its GUID, so that
      // several such pads can be told apart in a list.
      if (p.name[0] && strcmp(p.name, "Gamepad") != 0) snprintf(name_out, name_size, "%s", p.name);
      else if (len >= 8) snprintf(name_out, name_size, "Controller \xE2\x80\xA6%s", p.guid + len - 8);
      else snprintf(name_out, name_size, "Controller");
    }
    return 1;
  }
  return 0;
}

void ovu_pad_binds_name(const PadBindSpec *spec, const char *path, const char *guid, char *out, size_t size) {
  if (!out || !size) return;
  out[0] = 0;
  PadBindStore *s = Loaded(spec, path);
  if (const PadSlot *p = s ? FindPad(s, guid) : nullptr) snprintf(out, size, "%s", p->name);
}

int ovu_pad_binds_name_is_custom(const PadBindSpec *spec, const char *path, const char *guid) {
  PadBindStore *s = Loaded(spec, path);
  const PadSlot *p = s ? FindPad(s, guid) : nullptr;
  return p && p->name_custom ? 1 : 0;
}

int ovu_pad_binds_deadzone(const PadBindSpec *spec, const char *path, const char *guid) {
  PadBindStore *s = Loaded(spec, path);
  const PadSlot *p = s ? FindPad(s, guid) : nullptr;
  if (p) return Clamp100(p->deadzone);
  // An unknown pad, or a store that could not be had, answers with the spec's default; 0 is left
  // for a null spec.
  return spec ? Clamp100(long(spec->default_deadzone)) : 0;
}

void ovu_pad_binds_sibling_path(const char *base, const char *file_name, char *out, size_t size) {
  if (!out || !size || !file_name || !file_name[0]) return;
  const char *slash = base ? strrchr(base, '/') : nullptr, *backslash = base ? strrchr(base, '\\') : nullptr;
  // The later separator wins, so mixed paths work. Base "/a/input.ini" with "pads.ini" keeps the 3
  // bytes "/a/" and gives "/a/pads.ini"; a base without a separator gives the bare file name.
  const char *cut = slash > backslash ? slash : backslash;
  const size_t folder = cut ? size_t(cut - base + 1) : 0;
  const size_t name = strlen(file_name);
  // Equality is refused too, as the final zero needs a byte. The result is then empty, not a cut
  // path that would name another file.
  if (folder + name >= size) {
    out[0] = 0;
    return;
  }
  if (folder) memcpy(out, base, folder);
  memcpy(out + folder, file_name, name + 1);
}

// --- SNES wrappers -------------------------------------------------------------------------
void ovu_snes_pad_binds_init(const char *path) { ovu_pad_binds_init(&kSnesPadSpec, path); }
void ovu_snes_pad_binds_label(const char *path, const char *guid, int input, char *out, size_t size) {
  ovu_pad_binds_label(&kSnesPadSpec, path, guid, input, out, size);
}
int ovu_snes_pad_binds_set(const char *path, const char *guid, int input, int kind, int code, int sign) {
  return ovu_pad_binds_set(&kSnesPadSpec, path, guid, input, kind, code, sign);
}
int ovu_snes_pad_binds_reset(const char *path, const char *guid) {
  return ovu_pad_binds_reset(&kSnesPadSpec, path, guid);
}
int ovu_snes_pad_binds_remember(const char *path, const char *guid, const char *name, int deadzone) {
  return ovu_pad_binds_remember(&kSnesPadSpec, path, guid, name, deadzone);
}
int ovu_snes_pad_binds_save_profile(const char *path, const char *guid, const char *name, int custom, int deadzone) {
  return ovu_pad_binds_save_profile(&kSnesPadSpec, path, guid, name, custom, deadzone);
}
int ovu_snes_pad_binds_rename(const char *path, const char *guid, const char *name) {
  return ovu_pad_binds_rename(&kSnesPadSpec, path, guid, name);
}
int ovu_snes_pad_binds_delete(const char *path, const char *guid) {
  return ovu_pad_binds_delete(&kSnesPadSpec, path, guid);
}
int ovu_snes_pad_binds_known_count(const char *path) { return ovu_pad_binds_known_count(&kSnesPadSpec, path); }
int ovu_snes_pad_binds_known_at(const char *path, int n, char *guid_out, size_t guid_size, char *name_out,
                                size_t name_size) {
  return ovu_pad_binds_known_at(&kSnesPadSpec, path, n, guid_out, guid_size, name_out, name_size);
}
void ovu_snes_pad_binds_name(const char *path, const char *guid, char *out, size_t size) {
  ovu_pad_binds_name(&kSnesPadSpec, path, guid, out, size);
}
int ovu_snes_pad_binds_name_is_custom(const char *path, const char *guid) {
  return ovu_pad_binds_name_is_custom(&kSnesPadSpec, path, guid);
}
int ovu_snes_pad_binds_deadzone(const char *path, const char *guid) {
  return ovu_pad_binds_deadzone(&kSnesPadSpec, path, guid);
}

int ovu_snes_pad_binds_index_from_ui(int row) { return row >= 0 && row < 12 ? kUiToStore[row] : -1; }

const char *ovu_snes_pad_binds_legacy_token(const char *name) {
  // 23 characters are what lower can hold; a longer name is refused so that its cut form cannot
  // match an entry.
  if (!name || !name[0] || strlen(name) > 23) return nullptr;
  char lower[24];
  LowerCut(lower, sizeof lower, name);
  // "LB" gives "leftshoulder". Names outside the table give null, and that includes present tokens
  // such as "dpup", so a caller has to handle those itself.
  for (const Legacy &l : kLegacyToken)
    if (!strcmp(lower, l.name)) return l.token;
  return nullptr;
}

}  // extern "C"
