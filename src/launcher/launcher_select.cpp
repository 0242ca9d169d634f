// Game, disc and BIOS selection flows and the launch request (see
// launcher_select.h).
//
// Map: helpers; the game file; discs and start entries; gates; BIOS status
// and choice; continuing with a new BIOS; BIOS queries; setup and build
// tools; FMV confirmations; launch request.
#include "launcher/launcher_select.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/launcher_identify.h"
#include "launcher/launcher_jobs.h"
#include "launcher/launcher_local.h"
#include "launcher/launcher_model.h"
#include "platform/process.h"

using launcher_local::Copy;
using launcher_local::CopyPath;
using launcher_local::LongPathNotice;
using launcher_local::FileName;
using launcher_local::Readable;

namespace {

// Turns the player's choice of game file, disc, start entry and BIOS into model state, and answers
// from that state which steps are allowed. Choosing a disc or a start entry ends in
// launcher_model_set_rom, which reads the file, matches it to a disc entry and refreshes what
// depends on it. A BIOS choice is first checked, then applied at once or held as a candidate, with
// the previous path kept for going back. ContinueWithNewBios then picks the next job or wizard
// page. The launch request is a small phase counter that is polled until the launch is due.
const char kSbiNotice[] = "Select a supported disc first, then select its matching SBI file.";

bool Given(const char *s) { return s && s[0]; }
bool DiscProfile(const LauncherModel *m) { return m->profile && m->profile->disc_layout == 1; }
bool BiosConsole(const LauncherModel *m) { return m->desc.bios_offered != 0; }
bool Busy(const LauncherModel *m) { return m->setup_busy != 0; }
// A chosen path is not enough here: an empty size text or "--" counts as an unknown size.
bool KnownSize(const LauncherModel *m) {
  return m->rom_selected && m->rom_path[0] && strcmp(m->rom_size_text, "--") != 0 && m->rom_size_text[0];
}
// Accepts each status but 0 and 3. The mods and netplay gates below are stricter and ask for
// exactly 1.
bool DiscAccepted(const LauncherModel *m) { return m->disc_status != 0 && m->disc_status != 3; }
bool HasPrepare(const LauncherModel *m) { return m->desc.prepare_generate || m->desc.prepare_disc; }
bool EveryDiscOpens(const LauncherModel *m) {
  return launcher_model_discs_ready_count(m) == launcher_model_disc_count(m);
}

// A path whose last four characters are ".sbi" in any case.
bool IsSubchannel(const char *path) {
  // A null path gets length 0 and so fails the length test before any character is read.
  size_t n = path ? strlen(path) : 0;
  return n >= 4 && path[n - 4] == '.' && !strcasecmp(path + n - 3, "sbi");
}

// The last component without its extension, lower case, 127 characters.
std::string Stem(const char *path) {
  // "Foo (Disc 1).CUE" becomes "foo (disc 1)", so an image and its cue sheet of the same name
  // share a stem.
  std::string name = FileName(path ? path : "");
  size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  for (char &c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  if (name.size() > 127) name.resize(127);
  return name;
}

// The whole path, lower case, "/" separators, without the extension of its
// last component; 511 characters.
std::string PathKey(const char *path) {
  std::string key = path ? path : "";
  for (char &c : key) c = c == '\\' ? '/' : static_cast<char>(tolower(static_cast<unsigned char>(c)));
  size_t slash = key.rfind('/');
  size_t dot = key.rfind('.');
  // A dot before the last slash belongs to a folder: "/roms.v2/game" stays whole, while
  // "/roms.v2/game.cue" loses ".cue".
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) key.resize(dot);
  if (key.size() > 511) key.resize(511);
  return key;
}

// Callers must have checked that sbi_attach is set. An exception counts as a failed attach, so it
// can't leave through the extern "C" functions. The handler can write its own message, as it is
// given setup_notice as a buffer.
int SbiAttach(LauncherModel *m, const char *image, const char *sbi, char *out) {
  try {
    return m->desc.sbi_attach(image, sbi, out, kLauncherPathSize, m->setup_notice, sizeof m->setup_notice);
  } catch (...) {
    return 0;
  }
}

// bios_status (with the game path) or bios_check; false when neither is
// given or the check failed.
bool CheckBios(const LauncherModel *m, const char *bios, OvraneLauncherCBiosCheck *r) {
  // Fields the callback leaves alone then read as 0, also when no callback is given or it fails.
  memset(r, 0, sizeof *r);
  int ok = 0;
  try {
    // bios_status wins when both are set, because it also gets the game path and can answer for
    // that game.
    if (m->desc.bios_status)
      ok = m->desc.bios_status(m->desc.bios_status_user, bios, m->rom_selected ? m->rom_path : "", r);
    else if (m->desc.bios_check)
      ok = m->desc.bios_check(bios, r);
  } catch (...) {
    ok = 0;
  }
  // Ends the message even if the callback filled the whole buffer, so it can be copied as a
  // string.
  r->message[sizeof r->message - 1] = 0;
  return ok != 0;
}

bool HasBiosCallback(const LauncherModel *m) { return m->desc.bios_status || m->desc.bios_check; }

// The path has to be back in the settings before the refresh and the save, since both work on the
// current settings.
void RestorePreviousBios(LauncherModel *m) {
  CopyPath(m->settings.bios_path, m->bios_previous_path);
  m->bios_candidate_path[0] = 0;
  m->bios_restore_pending = 0;
  launcher_model_refresh_bios_status(m);
  lm_persist_setup_sidecars(m);
}

// The steps shared by accepting a BIOS switch, regenerating from the wizard
// and generating from the play prompt.
void ContinueWithNewBios(LauncherModel *m) {
  // The branches are tried in order: a BIOS prepare job, missing build tools, then a disc prepare
  // job. bios_restore_pending stays set when a job starts or the wizard opens for the tools, so
  // the previous path can still be put back later. The other exits undo a pending switch here.
  const OvraneLauncherCConfig &d = m->desc;
  if (!d.setup_wizard_offered) {
    if (m->bios_restore_pending) RestorePreviousBios(m);
    m->bios_regen_flow = 0;
    return;
  }
  m->setup_wizard_open = m->bios_switch_confirm_open = m->bios_play_prompt_open = 0;
  // A dedicated BIOS job needs neither the build tools nor a disc, so it comes before those tests.
  if (d.bios_prepare && m->settings.bios_path[0]) {
    launcher_model_begin_bios_prepare(m);
  } else if (d.toolchain_step_offered && !m->toolchain_ready && !(d.toolchain_is_ready && d.toolchain_is_ready(m))) {
    // The wizard opens on page 0 only if a regeneration was asked for or generating is required;
    // otherwise missing tools end the switch and the old BIOS returns.
    if (m->bios_regen_flow || d.generate_required) {
      m->setup_wizard_open = 1;
      m->setup_page = 0;
    } else if (m->bios_restore_pending) {
      RestorePreviousBios(m);
    }
  } else {
    if (d.toolchain_step_offered) m->toolchain_ready = 1;
    if (m->rom_selected && HasPrepare(m)) {
      // Saves the new BIOS path before the prepare job starts.
      lm_persist_setup_sidecars(m);
      launcher_model_start_prepare_disc(m, m->rom_path);
    } else {
      if (m->bios_restore_pending) RestorePreviousBios(m);
      m->setup_wizard_open = 1;
      m->setup_page = 1;
    }
  }
  m->bios_regen_flow = 0;
}

// Replaces each "disc"/"cd" (any case) + separator + from, not followed by
// another digit, with the same word and separator + to.  Empty when nothing
// was replaced.
std::string RenumberDisc(const std::string &path, const char *word, const char *sep, int from, int to) {
  // With word "disc", separator " ", from 1 and to 2, "Foo (Disc 1).cue" becomes "Foo (Disc
  // 2).cue". The whole path is scanned, so a folder called "Foo Disc 1" is renumbered too.
  std::string needle_tail = std::string(sep) + std::to_string(from);
  size_t wlen = strlen(word);
  std::string out;
  bool replaced = false;
  size_t i = 0;
  while (i < path.size()) {
    // The length test comes first so that neither comparison starts on a piece too short to hold a
    // match.
    if (i + wlen + needle_tail.size() <= path.size() && !strncasecmp(path.c_str() + i, word, wlen) &&
        !path.compare(i + wlen, needle_tail.size(), needle_tail)) {
      size_t end = i + wlen + needle_tail.size();
      // Looking for disc 1 must not hit "Disc 10": the digit after the match rejects it and the
      // text is copied unchanged.
      if (end >= path.size() || !isdigit(static_cast<unsigned char>(path[end]))) {
        // The word is copied from the path rather than from the pattern, which keeps its case for
        // case-sensitive file systems.
        out.append(path, i, wlen);
        out += sep;
        out += std::to_string(to);
        i = end;
        replaced = true;
        continue;
      }
    }
    out += path[i++];
  }
  return replaced ? out : std::string();
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------------------
// The game file
// ---------------------------------------------------------------------------
void launcher_model_set_rom(LauncherModel *m, const char *path) {
  if (!m) return;
  // Null is treated as an empty path, which clears the selection further down.
  const char *p = path ? path : "";
  // Fixed media: the given file is the only one, identified again on request.
  if (m->fixed_rom && m->rom_path[0] && strcmp(p, m->rom_path)) return;
  // A path cut to fit would name another file: refused whole.
  if (strlen(p) >= sizeof m->rom_path) {
    const std::string notice = LongPathNotice(p, sizeof m->rom_path);
    Copy(m->setup_notice, notice.c_str());
    fprintf(stderr, "[launcher] %s not used: %s\n", m->media_noun[0] ? m->media_noun : "ROM", notice.c_str());
    return;
  }
  // A subchannel file never becomes the game file. It is attached to the current image, and the
  // path the handler answers with is selected through a second call of this function.
  if (IsSubchannel(p)) {
    m->setup_notice[0] = 0;
    if (m->rom_selected && m->desc.sbi_attach) {
      char out[kLauncherPathSize];
      memset(out, 0, sizeof out);
      int attached = SbiAttach(m, m->rom_path, p, out);
      out[sizeof out - 1] = 0;
      // A handler answering with a subchannel file again would loop.
      if (attached && out[0] && !IsSubchannel(out)) launcher_model_set_rom(m, out);
    } else {
      Copy(m->setup_notice, kSbiNotice);
    }
    return;
  }
  m->setup_notice[0] = 0;
  m->save_notice[0] = 0;  // it was about another game file's save
  m->disc_note_seen[0] = 0;
  m->disc_note_frames = 0;
  // Has to be worked out before rom_path is overwritten below. It holds only when the same file is
  // set again, so choosing another file drops the refusal.
  const bool latch = m->disc_refused_latch && m->rom_selected && !strcmp(p, m->rom_path);

  m->rom_selected = p[0] != 0;
  CopyPath(m->rom_path, p);
  // The patched copy belongs to the previous file, so its path and hash must not outlive the
  // change.
  m->patched_rom_path[0] = 0;
  m->patched_rom_sha1[0] = 0;
  lm_reset_rom_report(m);
  lm_read_chosen_rom(m);

  // Without a disc list the index is -1 and the saved disc number 0. With one, an empty path keeps
  // the current entry selected.
  const int count = launcher_model_disc_count(m);
  if (count == 0) {
    m->disc_selected = -1;
    m->settings.selected_disc = 0;
  } else {
    m->disc_selected = launcher_model_disc_selected(m);
    if (p[0]) {
      // Matches the path to an entry by its full key first, so picking "game.bin" beside a listed
      // "game.cue" selects that entry and keeps its listed path. A path that matches no entry is
      // stored in the current one.
      int found = -1;
      const std::string key = PathKey(p);
      for (int i = 0; i < count && found < 0; ++i)
        if (PathKey(launcher_model_disc_path(m, i)) == key) found = i;
      if (found < 0) {
        // A stem names an entry only when exactly one entry has it.
        const std::string stem = Stem(p);
        // If two folders both hold "disc1.cue", the count reaches 2 and the match is dropped, as
        // the name alone can't tell which disc is meant.
        int matches = 0;
        for (int i = 0; i < count; ++i)
          if (Stem(launcher_model_disc_path(m, i)) == stem) {
            if (!matches) found = i;
            ++matches;
          }
        if (matches != 1) found = -1;
      }
      if (found >= 0)
        m->disc_selected = found;
      else
        CopyPath(m->disc_paths[m->disc_selected], p);
    }
    // The settings keep the disc's number, not its index in the list.
    m->settings.selected_disc = launcher_model_disc_number(m, m->disc_selected);
  }

  if (DiscProfile(m)) {
    run_verify(m);
    // Needs the status run_verify has just set: the refusal survives only if the same file is
    // refused again with status 3.
    m->disc_refused_latch = latch && m->disc_status == 3;
  }
  // Called after matching and verification, so the model already describes the new file.
  lm_notify_rom_accepted(m);
  // The handled flag keeps the patch from becoming pending again each time a matching file is set.
  m->msu1_patch_pending = m->desc.msu1_offered && Given(m->desc.msu1_patch_file) && m->rom_selected &&
                          m->rom_crc_matched && !m->msu1_patch_handled;
  // Only bios_status sees the game path, so only its answer can change with the game; bios_check
  // need not run again.
  if (BiosConsole(m) && m->desc.bios_status) launcher_model_refresh_bios_status(m);
}

// ---------------------------------------------------------------------------
// Discs and start entries
// ---------------------------------------------------------------------------
void launcher_model_select_disc(LauncherModel *m, int index) {
  if (!m || index < 0 || index >= launcher_model_disc_count(m)) return;
  // Picking the current disc again does nothing, which avoids reading and verifying the file once
  // more.
  if (index == launcher_model_disc_selected(m)) return;
  // A kind 1 entry is tied to a disc number, so it is deselected when another disc is chosen.
  if (m->selected_start >= 0 && m->selected_start < m->start_entry_count) {
    const auto &entry = m->start_entries[m->selected_start];
    if (entry.kind == 1 && entry.disc != launcher_model_disc_number(m, index)) m->selected_start = -1;
  }
  // Set before the call because launcher_model_set_rom starts from the current index; an entry
  // with an empty path thus still becomes the selected one.
  m->disc_selected = index;
  launcher_model_set_rom(m, launcher_model_disc_path(m, index));
}

void launcher_model_select_start(LauncherModel *m, int index) {
  if (!m) return;
  if (index < 0 || index >= m->start_entry_count) {
    m->selected_start = -1;
    return;
  }
  const auto entry = m->start_entries[index];
  // The disc is switched before selected_start is set, because launcher_model_select_disc may
  // clear the earlier start entry. A disc number of 0 keeps the current disc.
  if (entry.kind == 1 && entry.disc > 0)
    for (int i = 0; i < launcher_model_disc_count(m); ++i)
      if (launcher_model_disc_number(m, i) == entry.disc) launcher_model_select_disc(m, i);
  if (entry.kind == 1 || entry.kind == 2) {
    m->selected_start = index;
    // Choosing a start entry of kind 1 or 2 turns replay recording off.
    m->settings.record_replay = 0;
  } else {
    m->selected_start = -1;
  }
}

void launcher_model_set_disc_path(LauncherModel *m, int index, const char *path) {
  if (!m || index < 0 || index >= launcher_model_disc_count(m)) return;
  char attached[kLauncherPathSize];
  memset(attached, 0, sizeof attached);
  // The subchannel file goes to this entry's own image, which need not be the selected disc. The
  // handler's answer then takes the place of the given path; a failed attach leaves the entry as
  // it was.
  if (IsSubchannel(path)) {
    const char *image = launcher_model_disc_path(m, index);
    m->setup_notice[0] = 0;
    if (!image[0] || !m->desc.sbi_attach) {
      Copy(m->setup_notice, kSbiNotice);
      return;
    }
    if (!SbiAttach(m, image, path, attached)) return;
    attached[sizeof attached - 1] = 0;
    path = attached;
  }
  if (!CopyPath(m->disc_paths[index], path)) {
    Copy(m->setup_notice, LongPathNotice(path, sizeof m->disc_paths[index]).c_str());
    return;
  }
  // Only the selected disc is identified again; for another entry, storing the path is enough.
  if (index == launcher_model_disc_selected(m)) launcher_model_set_rom(m, launcher_model_disc_path(m, index));
}

// Finds the other discs of a set from the first one that is ready. With "Foo (Disc 1).cue" as disc
// 1, it looks for "Foo (Disc 2).cue" as disc 2, and returns how many entries it filled.
int launcher_model_autofill_sibling_discs(LauncherModel *m) {
  const int count = launcher_model_disc_count(m);
  if (count < 2) return 0;
  int source = -1;
  for (int i = 0; i < count && source < 0; ++i)
    if (launcher_model_disc_ready(m, i)) source = i;
  if (source < 0) return 0;
  const std::string found = launcher_model_disc_path(m, source);
  const int from = launcher_model_disc_number(m, source);
  static const char *const kWords[] = {"disc", "cd"};
  static const char *const kSeparators[] = {" ", ""};
  int filled = 0;
  for (int j = 0; j < count; ++j) {
    const int to = launcher_model_disc_number(m, j);
    // Entries that are ready already are left alone, so a path the player chose is not replaced.
    if (j == source || to == from || launcher_model_disc_ready(m, j)) continue;
    bool done = false;
    for (const char *word : kWords)
      for (const char *sep : kSeparators) {
        // Leaves only the inner loop; the test is met again for the next word, so the first
        // readable candidate wins.
        if (done) break;
        std::string candidate = RenumberDisc(found, word, sep, from, to);
        // An empty candidate means the pattern was not in the path. Nothing is stored unless the
        // renumbered file can be read.
        if (candidate.empty() || candidate.size() > 511 || !Readable(candidate.c_str())) continue;
        launcher_model_set_disc_path(m, j, candidate.c_str());
        done = true;
      }
    filled += done;
  }
  return filled;
}

int launcher_model_can_open_mods(const LauncherModel *m) {
  // Mods stay closed during a setup job or after an abort request. Without a disc profile, no game
  // file is needed.
  if (!m || m->abort_requested || Busy(m)) return 0;
  if (!DiscProfile(m)) return 1;
  return m->rom_selected && m->disc_status == 1;
}

int launcher_model_netplay_disc_ok(const LauncherModel *m) {
  if (!m || !m->netplay_on) return 0;
  if (!DiscProfile(m)) return 1;
  // Netplay asks for more than status 1: the disc must be allowed for netplay and have a content
  // id.
  return m->rom_selected && m->disc_status == 1 && m->disc_netplay_ok && m->disc_content_id[0];
}

int launcher_model_disc_refused_by_setup(const LauncherModel *m) {
  return m && m->rom_selected && m->disc_refused_latch && m->disc_status == 3;
}

// ---------------------------------------------------------------------------
// BIOS status and choice
// ---------------------------------------------------------------------------
void launcher_model_refresh_bios_status(LauncherModel *m) {
  // Works the status out afresh from the settings and callbacks, so it must run after bios_path
  // changes. A console without a BIOS is reported as ok.
  if (!m) return;
  m->bios_ok = m->bios_status_warn = m->bios_needs_prepare = 0;
  m->builtin_bios_available = 1;
  m->bios_not_needed = m->bios_unusable_notice = 0;
  m->bios_status_text[0] = 0;
  if (!BiosConsole(m)) {
    m->bios_ok = 1;
    return;
  }
  const bool chosen = m->settings.bios_path[0] != 0;
  OvraneLauncherCBiosCheck r;
  if (HasBiosCallback(m)) {
    // The empty path asks about the built-in BIOS. This runs even with a file chosen, because
    // builtin_bios_available is used by other gates; the remaining results count only when no file
    // is chosen.
    if (!CheckBios(m, "", &r)) {
      if (!chosen) Copy(m->bios_status_text, "BIOS verification failed.");
    } else {
      m->builtin_bios_available = r.usable || r.not_needed;
      if (!chosen) {
        m->bios_ok = m->builtin_bios_available;
        m->bios_not_needed = r.not_needed != 0;
        m->bios_status_warn = r.warn != 0;
        if (r.message[0])
          Copy(m->bios_status_text, r.message);
        else if (m->builtin_bios_available && !Given(m->desc.bios_info))
          Copy(m->bios_status_text, "Using OpenBIOS.");
      }
    }
  } else if (!chosen) {
    m->bios_ok = 1;
    Copy(m->bios_status_text, "Using OpenBIOS.");
  }
  if (!chosen) return;
  // Without a callback the contents can't be judged, so a readable file is accepted.
  if (!HasBiosCallback(m)) {
    if (Readable(m->settings.bios_path))
      m->bios_ok = 1;
    else
      Copy(m->bios_status_text, "BIOS file not found.");
  } else if (CheckBios(m, m->settings.bios_path, &r)) {
    m->bios_not_needed = r.not_needed != 0;
    m->bios_ok = r.usable || r.not_needed;
    m->bios_status_warn = r.warn != 0;
    m->bios_needs_prepare = r.needs_prepare != 0;
    Copy(m->bios_status_text, r.message);
  } else {
    Copy(m->bios_status_text, "BIOS verification failed.");
  }
}

int launcher_model_bios_ready(const LauncherModel *m) { return m && m->bios_ok; }

// Stores the path without first asking whether it is usable; the refresh afterwards reports that.
// A path too long to fit leaves the setting unchanged.
void launcher_model_set_bios_path(LauncherModel *m, const char *path) {
  if (!m) return;
  if (!CopyPath(m->settings.bios_path, path)) {
    Copy(m->bios_status_text, LongPathNotice(path, sizeof m->settings.bios_path).c_str());
    m->bios_unusable_notice = 1;
    return;
  }
  m->bios_candidate_path[0] = 0;
  launcher_model_refresh_bios_status(m);
  lm_persist_setup_sidecars(m);
}

// Ends in one of three ways: the file is refused and the setting kept, it is applied and saved at
// once, or it needs preparing and becomes a candidate.
void launcher_model_request_bios_path(LauncherModel *m, const char *path) {
  if (!m) return;
  char candidate[sizeof m->settings.bios_path] = "";
  // An empty path asks for the built-in BIOS and is ignored when no file is set.
  if (!Given(path)) {
    if (!m->settings.bios_path[0]) return;
  } else {
    // Refused whole rather than cut: a cut path names another file.
    if (!plat_full_path(path, candidate, sizeof candidate) && !CopyPath(candidate, path)) {
      Copy(m->bios_status_text, LongPathNotice(path, sizeof candidate).c_str());
      m->bios_unusable_notice = 1;
      return;
    }
    // Linux names are case-sensitive: only the very same name is the same BIOS.
    if (!strcmp(candidate, m->settings.bios_path)) return;
  }
  // These defaults let a file through at once when there is no callback to ask.
  bool usable = true, needs = false;
  char message[160] = "";
  if (HasBiosCallback(m)) {
    OvraneLauncherCBiosCheck r;
    if (CheckBios(m, candidate, &r)) {
      usable = r.usable || r.not_needed;
      needs = r.needs_prepare != 0;
      Copy(message, r.message);
    } else {
      // A failed check sets needs as well, so the file goes on as a candidate instead of being
      // refused by the next test.
      usable = false;
      needs = true;
      Copy(message, "BIOS verification failed.");
    }
  }
  if (!usable && !needs) {
    Copy(m->bios_status_text, message[0] ? message : "That file is not a usable BIOS.");
    m->bios_unusable_notice = 1;
    return;
  }
  if (!needs) {
    CopyPath(m->settings.bios_path, candidate);
    // The switch is final, so an earlier pending one must no longer bring the old path back.
    m->bios_restore_pending = 0;
    m->bios_candidate_path[0] = 0;
    launcher_model_refresh_bios_status(m);
    lm_persist_setup_sidecars(m);
    return;
  }
  CopyPath(m->bios_candidate_path, candidate);
  const char *text = message[0] ? message
                                : "This retail BIOS is not compiled into the current build. Generate & rebuild to "
                                  "add it (or Use OpenBIOS).";
  Copy(m->bios_status_text, text);
  // Outside the wizard the setting stays untouched until the player confirms. Inside it the
  // candidate is applied straight away, but as a switch that can be undone.
  if (!m->setup_wizard_open) {
    m->bios_switch_confirm_open = 1;
    return;
  }
  char kept[256];
  // The refresh below clears the status text, so the reason is kept and put back if the refresh
  // gives none.
  Copy(kept, m->bios_status_text);
  // Saved only for the first switch: with A in use, trying B and then C still keeps A as the path
  // to return to.
  if (!m->bios_restore_pending) CopyPath(m->bios_previous_path, m->settings.bios_path);
  CopyPath(m->settings.bios_path, candidate);
  m->bios_restore_pending = 1;
  launcher_model_refresh_bios_status(m);
  if (!m->bios_status_text[0]) Copy(m->bios_status_text, kept);
}

void launcher_model_bios_confirm_accept(LauncherModel *m) {
  if (!m || Busy(m)) return;
  m->bios_switch_confirm_open = 0;
  // The old path must be saved before the next line overwrites it, or RestorePreviousBios would
  // have nothing to go back to.
  CopyPath(m->bios_previous_path, m->settings.bios_path);
  CopyPath(m->settings.bios_path, m->bios_candidate_path);
  m->bios_restore_pending = 1;
  launcher_model_refresh_bios_status(m);
  ContinueWithNewBios(m);
}

void launcher_model_bios_confirm_cancel(LauncherModel *m) {
  if (!m) return;
  m->bios_switch_confirm_open = 0;
  m->bios_candidate_path[0] = 0;
  // A regeneration begun in the wizard returns there when it is cancelled.
  if (m->bios_regen_flow) {
    m->bios_regen_flow = 0;
    m->setup_wizard_open = 1;
  }
  // The status text may still be about the dropped candidate; this makes it describe the BIOS in
  // the settings again.
  launcher_model_refresh_bios_status(m);
}

void launcher_model_bios_play_prompt(LauncherModel *m) {
  if (m) m->bios_play_prompt_open = 1;
}

void launcher_model_bios_play_cancel(LauncherModel *m) {
  if (m) m->bios_play_prompt_open = 0;
}

void launcher_model_bios_play_use_openbios(LauncherModel *m) {
  if (!m) return;
  m->bios_play_prompt_open = 0;
  // Goes through the normal request, so the built-in BIOS is checked like a chosen file.
  launcher_model_request_bios_path(m, "");
}

void launcher_model_bios_play_generate(LauncherModel *m) {
  if (!m || Busy(m)) return;
  m->bios_play_prompt_open = 0;
  ContinueWithNewBios(m);
}

void launcher_model_setup_start_bios_regen(LauncherModel *m) {
  if (!launcher_model_can_start_bios_regen(m)) return;
  // Makes ContinueWithNewBios reopen the wizard for missing build tools instead of ending the
  // switch.
  if (m->setup_wizard_open) m->bios_regen_flow = 1;
  ContinueWithNewBios(m);
}

// ---------------------------------------------------------------------------
// BIOS queries
// ---------------------------------------------------------------------------
int launcher_model_bios_applies(const LauncherModel *m) { return m && BiosConsole(m) && !m->bios_not_needed; }

int launcher_model_bundled_bios_offered(const LauncherModel *m) { return m && m->builtin_bios_available; }

// A null model gives 0, since launcher_model_bios_applies tests it first.
int launcher_model_bios_missing(const LauncherModel *m) { return launcher_model_bios_applies(m) && !m->bios_ok; }

int launcher_model_bios_blocks_play(const LauncherModel *m) {
  // Says nothing against playing while a job runs or no readable game is chosen, as the BIOS is
  // then not what holds play up.
  if (!m || !BiosConsole(m) || Busy(m) || !KnownSize(m)) return 0;
  if (DiscProfile(m) && !DiscAccepted(m)) return 0;
  if (!m->settings.bios_path[0]) return 0;
  if (m->bios_needs_prepare) return 1;
  // When bios_info is given, a chosen BIOS that is not ok doesn't block play by itself; one that
  // needs preparing was caught above.
  return !Given(m->desc.bios_info) && !m->bios_ok;
}

int launcher_model_setup_bios_blocks_generate(const LauncherModel *m) {
  // A BIOS that needs preparing doesn't block generating, because generating is how it gets
  // prepared.
  return m && BiosConsole(m) && !m->builtin_bios_available && !m->bios_ok && !m->bios_needs_prepare;
}

int launcher_model_setup_needs_bios_regen(const LauncherModel *m) {
  return m && m->desc.setup_wizard_offered && BiosConsole(m) && m->settings.bios_path[0] && m->bios_needs_prepare;
}

int launcher_model_bios_prepare_available(const LauncherModel *m) {
  return m && m->desc.setup_wizard_offered && m->desc.bios_prepare;
}

const char *launcher_model_setup_bios_regen_blocker(const LauncherModel *m) {
  // Null means either that no regeneration is needed or that nothing stands in its way;
  // launcher_model_can_start_bios_regen tests both to tell them apart.
  if (!launcher_model_setup_needs_bios_regen(m)) return nullptr;
  if (Busy(m)) return "Wait for the current job to finish";
  // A BIOS prepare job needs no disc, so the project and disc tests below are skipped.
  if (m->desc.bios_prepare) return nullptr;
  if (!HasPrepare(m)) return "Generate is unavailable (project/SDK not found)";
  if (!KnownSize(m)) return "Select a disc image first";
  if (!EveryDiscOpens(m)) return "Locate every disc of the set first";
  if (DiscProfile(m) && !DiscAccepted(m)) return "Disc image not accepted";
  return nullptr;
}

int launcher_model_can_start_bios_regen(const LauncherModel *m) {
  return launcher_model_setup_needs_bios_regen(m) && !launcher_model_setup_bios_regen_blocker(m);
}

const char *launcher_model_bios_prepare_title(const LauncherModel *m) {
  // The texts are indexed 0 for the title, 1 for the note and 2 for the button; an empty one falls
  // back to the wording here.
  return m && Given(m->desc.bios_prepare_texts[0]) ? m->desc.bios_prepare_texts[0] : "Prepare this BIOS";
}

const char *launcher_model_bios_prepare_note(const LauncherModel *m) {
  return m && Given(m->desc.bios_prepare_texts[1])
             ? m->desc.bios_prepare_texts[1]
             : "This BIOS is not part of the build yet. Preparing it compiles a backend from your own image on this "
               "machine, once; no disc or rebuild is needed. Or switch back to OpenBIOS to play now.";
}

const char *launcher_model_bios_prepare_button(const LauncherModel *m) {
  return m && Given(m->desc.bios_prepare_texts[2]) ? m->desc.bios_prepare_texts[2] : "Prepare BIOS";
}

// ---------------------------------------------------------------------------
// Setup and build tools
// ---------------------------------------------------------------------------
int launcher_model_can_finish_setup(const LauncherModel *m) {
  if (!m || Busy(m) || !m->rom_selected || !m->rom_path[0]) return 0;
  if (BiosConsole(m) && !m->bios_ok) return 0;
  // With a single disc the tests on the game file are enough; a set must have all its discs in
  // place.
  if (launcher_model_disc_count(m) > 1 && !EveryDiscOpens(m)) return 0;
  if (m->desc.generate_required && !m->prepare_done) return 0;
  if (DiscProfile(m)) {
    if (!DiscAccepted(m)) return 0;
    // An accepted disc can still be unfit for netplay, which matters only while netplay is on.
    if (m->netplay_on && !m->disc_netplay_ok) return 0;
  }
  return 1;
}

void launcher_model_finish_setup(LauncherModel *m) {
  // Tests the gate again itself, so a call made too early changes nothing.
  if (!launcher_model_can_finish_setup(m)) return;
  lm_persist_setup_sidecars(m);
  m->setup_wizard_open = 0;
  m->job_status[0] = 0;
  m->setup_notice[0] = 0;
}

int launcher_model_setup_media_confirm_only(const LauncherModel *m) {
  // Generating is possible but not required, so the wizard's media step can serve as a mere
  // confirmation.
  return m && m->desc.setup_wizard_offered && !m->desc.generate_required && HasPrepare(m);
}

static bool UpdatePending(const LauncherModel *m) { return m->toolchain_update && !m->toolchain_update_skipped; }

// Without a toolchain step the answer is 1 even during a job. Otherwise the tools must be ready
// with no open update, or there must be a source: the download or a chosen zip.
int launcher_model_can_advance_toolchain(const LauncherModel *m) {
  if (!m) return 0;
  if (!m->desc.toolchain_step_offered) return 1;
  if (Busy(m)) return 0;
  if (m->toolchain_ready && !UpdatePending(m)) return 1;
  return m->toolchain_auto_download || m->toolchain_zip_path[0];
}

void launcher_model_skip_toolchain_update(LauncherModel *m) {
  // Skipping is possible only with a working toolchain to keep and an update on offer.
  if (!m || !m->desc.toolchain_step_offered || !m->toolchain_ready || !m->toolchain_update) return;
  Copy(m->job_status, "Keeping current toolchain \u2014 continue with BIOS and disc.");
  m->toolchain_update_skipped = 1;
  m->setup_page = 1;
  m->setup_notice[0] = 0;
}

int launcher_model_start_ensure_toolchain(LauncherModel *m) {
  // The result is that of the started job. A return of 0 has two other meanings: setup_page 1 when
  // no job was needed, or a setup_notice saying what is lacking.
  if (!m || Busy(m)) return 0;
  const OvraneLauncherCConfig &d = m->desc;
  if (!d.toolchain_step_offered) {
    m->toolchain_ready = 1;
    m->setup_page = 1;
    return 0;
  }
  // An update not yet skipped bypasses this shortcut, so the job runs even when tools are already
  // present.
  if (!UpdatePending(m) && (m->toolchain_ready || (d.toolchain_is_ready && d.toolchain_is_ready(m)))) {
    Copy(m->job_status,
         m->toolchain_use_system_tools ? "Using existing build tools." : "Using existing portable toolchain.");
    m->toolchain_ready = 1;
    m->setup_notice[0] = 0;
    m->setup_page = 1;
    return 0;
  }
  if (!d.ensure_toolchain) {
    Copy(m->setup_notice, "Toolchain install is not available in this build.");
    return 0;
  }
  if (!m->toolchain_auto_download && !m->toolchain_zip_path[0]) {
    Copy(m->setup_notice, "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");
    return 0;
  }
  return launcher_job_start_toolchain(m);
}

// ---------------------------------------------------------------------------
// FMV confirmations
// ---------------------------------------------------------------------------
void launcher_model_request_pgo_optimize(LauncherModel *m) {
  // Only opens the question, and only if the callback exists and no job is running; nothing starts
  // here.
  if (m && !Busy(m) && m->desc.fmv_optimise) m->pgo_confirm_open = 1;
}

void launcher_model_pgo_confirm_cancel(LauncherModel *m) {
  if (m) m->pgo_confirm_open = 0;
}

void launcher_model_request_fmv_timing_optimize(LauncherModel *m) {
  if (m && !Busy(m) && m->desc.fmv_timing) m->fmv_timing_confirm_open = 1;
}

void launcher_model_fmv_timing_confirm_cancel(LauncherModel *m) {
  if (m) m->fmv_timing_confirm_open = 0;
}

// ---------------------------------------------------------------------------
// Launch request
// ---------------------------------------------------------------------------
int launcher_model_recheck_rom(LauncherModel *m) {
  if (!m) return 0;
  // Passes when no file is chosen, and for disc games, whose check is run_verify in
  // launcher_model_set_rom.
  if (!m->rom_selected || DiscProfile(m)) return 1;
  // Old results are cleared and the file is read again, so one that was moved or changed since it
  // was chosen is noticed.
  lm_reset_rom_report(m);
  lm_read_chosen_rom(m);
  lm_notify_rom_accepted(m);
  if (!strcmp(m->rom_size_text, "--") || m->rom_verdict == 6) return 0;
  // A game without a known fingerprint can't be compared and passes; one that has a fingerprint
  // must match it.
  return !launcher_model_rom_has_fingerprint(m) || launcher_model_rom_verified(m);
}

void launcher_model_launch_request(LauncherModel *m) {
  // Phase 0 is idle, 1 requested, 2 announced on screen and 3 handed out. A second request during
  // a launch is ignored.
  if (m && m->launch_phase == 0) m->launch_phase = 1;
}

int launcher_model_launch_announced(const LauncherModel *m) { return m && m->launch_phase != 0; }

int launcher_model_launch_due(LauncherModel *m) {
  if (!m) return 0;
  // Meant to be polled once a frame: after a request the first call gives 0 and moves to phase 2,
  // the next gives 1 and moves to 3, and later calls give 0. A launch is thus reported once.
  if (m->launch_phase == 1) {
    m->launch_phase = 2;  // this frame paints "Launching..."
    return 0;
  }
  // A nonzero action holds the launch in phase 2 until it is back at 0.
  if (m->launch_phase == 2 && m->action == 0) {
    m->launch_phase = 3;
    return 1;
  }
  return 0;
}

void launcher_model_launch_finish(LauncherModel *m, int ok) {
  // A failed launch returns to phase 0, so the player can request it again; after a success, phase
  // 3 keeps further requests out.
  if (m) m->launch_phase = ok ? 3 : 0;
}

}  // extern "C"
