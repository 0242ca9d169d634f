// ROM and disc identification (see launcher_identify.h).
//
// Sections: digests; text helpers; requirement phrase; identification of
// bytes; reading the chosen file; the ROM-accepted callback; discs.
#include "launcher/launcher_identify.h"

#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "launcher/launcher_local.h"
#include "util/digest.h"
#include "util/rom_file.h"
#include "util/text_util.h"

using launcher_local::Copy;
using launcher_local::FileName;

extern "C" {

// Turns a chosen game file into digests, a numeric verdict and an explaining sentence, all kept in
// the LauncherModel. After lm_reset_rom_report, lm_read_chosen_rom gets the bytes from disk or
// from the host and passes them to lm_identify_rom; lm_notify_rom_accepted then tells the host and
// may still turn an accepted file into an unreadable one. The verdicts are 1 accepted, 2 nothing
// to check against, 3 a known but unaccepted dump, 4 unknown, 5 an archive and 6 unreadable.
// run_verify fills the separate disc block. Exceptions from host callbacks are caught here and
// count as failure.
const char kLmPlaceholderSerial[] = "SKVL-00001";

// ---------------------------------------------------------------------------
// Digests: the runtime's routines, so the launcher and the host agree on
// every value by construction.
// ---------------------------------------------------------------------------
uint32_t ovraneui_crc32_compute(const void *data, size_t size) {
  // The 0 for null or empty input is also the CRC-32 of no bytes, so this shortcut agrees with the
  // algorithm.
  return data && size ? crc32_compute(data, size) : 0;
}

uint8_t *ovraneui_sha256_compute(const void *data, size_t size, uint8_t *out) {
  if (!out) return out;
  // Gives the digest routine a valid pointer when data is null; the size is then forced to 0, so
  // the result is the digest of an empty message.
  static const uint8_t kNothing = 0;
  ovmod_sha256_compute(data ? data : &kNothing, data ? size : 0, out);
  return out;
}

uint8_t *ovraneui_sha1_compute(const void *data, size_t size, uint8_t *out) {
  if (!out) return out;
  static const uint8_t kNothing = 0;
  snes_sha1_compute(data ? data : &kNothing, data ? size : 0, out);
  return out;
}

void ovraneui_sha1_hex(const uint8_t *digest, char *out) {
  if (out) HexBytes(digest, 20, out, false);
}

void lm_appendf(char *buffer, size_t capacity, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  AppendFormatV(buffer, capacity, format, ap);
  va_end(ap);
}

}  // extern "C"

namespace {

bool Given(const char *s) { return s && s[0]; }
// Ignores case because the model keeps SHA digests in lower case and the CRC-32 in upper case,
// while a host may write either. A missing digest equals nothing, not even another missing one.
bool SameHex(const char *a, const char *b) { return Given(a) && Given(b) && !strcasecmp(a, b); }

const char *Noun(const LauncherModel *m) { return m->media_noun[0] ? m->media_noun : "ROM"; }

// What the player is told of an archive that is no ROM.
void TellArchive(LauncherModel *m, const char *archive) {
  snprintf(m->rom_verdict_text, sizeof m->rom_verdict_text,
           "This is a %s archive, not a %s. Extract it first, then select the %s file that was inside.", archive,
           Noun(m), Noun(m));
}
const char *Game(const LauncherModel *m) { return m->title[0] ? m->title : "This game"; }
bool ProfileIs(const LauncherModel *m, const char *id) { return m->profile && m->profile->id && !strcmp(m->profile->id, id); }

// A record matches when it gives at least one digest and each one it gives
// equals the file's; the first difference rejects it.
bool RevisionMatches(const OvraneLauncherCRevision &r, const LauncherModel *m) {
  // Without this line a record giving no digest would pass the three tests below and match any
  // file.
  if (!Given(r.sha256) && !Given(r.sha1) && !Given(r.crc32)) return false;
  if (Given(r.sha256) && !SameHex(r.sha256, m->rom_sha256)) return false;
  if (Given(r.sha1) && !SameHex(r.sha1, m->rom_sha1)) return false;
  if (Given(r.crc32) && !SameHex(r.crc32, m->rom_crc32)) return false;
  return true;
}

// Tells whether the revision records set a requirement at all, which decides between "nothing to
// check against" and a mismatch.
bool AnyAccepted(const OvraneLauncherCConfig &d) {
  for (int i = 0; i < d.revision_count; ++i)
    if (d.revisions[i].accepted) return true;
  return false;
}

// Host callbacks may be written in any language; nothing they throw may
// cross into the UI loop.
int DescribeRom(const LauncherModel *m, const uint8_t *bytes, size_t size, char *text, int capacity) {
  try {
    return m->desc.describe_rom(m->desc.describe_rom_user, bytes, size, text, capacity);
  } catch (...) {
    return 0;
  }
}

// The describe-ROM callback's text into a 256-byte buffer; false when there
// is no callback or it said nothing.
bool DescribedHeader(const LauncherModel *m, const uint8_t *bytes, size_t size, char (&text)[256]) {
  // The buffer is cleared before the call and terminated after it, so a callback that writes
  // nothing or fills all 256 bytes still leaves a valid string.
  memset(text, 0, sizeof text);
  int said = m->desc.describe_rom ? DescribeRom(m, bytes, size, text, static_cast<int>(sizeof text)) : 0;
  text[sizeof text - 1] = 0;
  return said && text[0];
}

int RomAccepted(const LauncherModel *m, const char *path) {
  try {
    return m->desc.rom_accepted(path);
  } catch (...) {
    return 0;
  }
}

// One MB is 1048576 bytes here and one Mbit is 131072 bytes, hence the shift by 17. For example,
// 4194304 bytes read "4.00 MB (32 Mbit)", and 524800 bytes, a 512 KiB dump with a copier header,
// read "0.50 MB (4 Mbit)".
void SetSizeText(LauncherModel *m, unsigned long long size) {
  snprintf(m->rom_size_text, sizeof m->rom_size_text, "%.2f MB (%llu Mbit)", static_cast<double>(size) / 1048576.0,
           size >> 17);
}

// Sets only the verdict and its sentence; digests, size text and revision name stay as they were.
void Unreadable(LauncherModel *m, const char *sentence) {
  m->rom_verdict = 6;
  Copy(m->rom_verdict_text, sentence);
}

// Run before each verification so that no field of an earlier disc survives when the new check
// fills nothing.
void ClearDiscBlock(LauncherModel *m) {
  m->disc_serial[0] = m->disc_region[0] = m->disc_content_id[0] = 0;
  m->disc_netplay_note[0] = m->disc_required_serial[0] = 0;
  m->disc_region_ok = m->disc_status = m->disc_track_count = m->disc_netplay_ok = 0;
  m->disc_track_count_expected = 0;
  m->disc_sbi_state = m->disc_serial_check = 0;
}

// The host owns the image it returns. The bytes are borrowed for the identification and handed
// back through release_image with the same user pointer.
void ReadThroughCallback(LauncherModel *m) {
  const OvraneLauncherCConfig &d = m->desc;
  char error[1024];
  memset(error, 0, sizeof error);
  void *data = nullptr;
  size_t size = 0;
  int ok = 0;
  try {
    ok = d.load_image(d.load_image_user, m->rom_path, &data, &size, error, static_cast<int>(sizeof error));
  } catch (...) {
    ok = 0;
  }
  error[sizeof error - 1] = 0;
  const char *archive = nullptr;
  if (ok && data && size) {
    // Set before identifying, because lm_identify_rom replaces this text with the inner ROM's size
    // when the bytes are a ZIP it can open.
    SetSizeText(m, size);
    lm_identify_rom(m, static_cast<const uint8_t *>(data), size);
  } else if ((archive = RomFileArchiveKind(m->rom_path)) != nullptr) {
    // The reader refused an archive (one it cannot open, or a ZIP without
    // one ROM that expands whole): the file is readable, and is told as the
    // archive it is, by the reader's reason.
    m->rom_verdict = 5;
    if (error[0])
      Copy(m->rom_verdict_text, error);
    else
      TellArchive(m, archive);
  } else {
    Unreadable(m, error[0] ? error : "This file could not be read.");
  }
  // Depends on the pointer and not on ok, so an image handed over by a call that then failed or
  // threw is released as well.
  if (data) {
    try {
      d.release_image(d.load_image_user, data);
    } catch (...) {
    }
  }
}

void ReadFromDisk(LauncherModel *m) {
  FILE *f = OpenRegularFile(m->rom_path);
  if (!f) {
    Unreadable(m, "This file could not be opened. It may have been moved or deleted.");
    return;
  }
  long long size = -1;
  if (fseeko(f, 0, SEEK_END) == 0) size = ftello(f);
  if (size <= 0) {
    fclose(f);
    Unreadable(m, "This file is empty.");
    return;
  }
  // Set before the read, so a file that is too large or fails to read still shows its size.
  SetSizeText(m, static_cast<unsigned long long>(size));
  uint8_t *data = nullptr;
  bool read = false;
  // The cap is tested before the allocation and is inclusive: a file of exactly 1 GiB is still
  // read.
  if (static_cast<uint64_t>(size) <= kLmRomReadMax && fseeko(f, 0, SEEK_SET) == 0) {
    data = static_cast<uint8_t *>(malloc(static_cast<size_t>(size)));
    // A short read counts as failure; a digest over part of the file would give a misleading
    // verdict.
    read = data && fread(data, 1, static_cast<size_t>(size), f) == static_cast<size_t>(size);
  }
  fclose(f);
  if (read)
    lm_identify_rom(m, data, static_cast<size_t>(size));
  else
    Unreadable(m, "This file could not be read.");
  // Freed only after identification, which keeps no pointer into the buffer. When nothing was
  // allocated this frees null, which does nothing.
  free(data);
}

}  // namespace

extern "C" {

// Accepted revision records come first, joined by "or", each with one digest: SHA-256 before SHA-1
// before CRC32. Two accepted records could read "Rev A (SHA-256 ...) or Rev B (CRC32 ...)". The
// descriptor's plain expected digests are used only when no record is accepted.
void lm_rom_requirement(const LauncherModel *m, char *out) {
  if (!out) return;
  out[0] = 0;
  if (!m) return;
  const OvraneLauncherCConfig &d = m->desc;
  bool any = false;
  for (int i = 0; i < d.revision_count; ++i) {
    const OvraneLauncherCRevision &r = d.revisions[i];
    if (!r.accepted) continue;
    if (any) lm_appendf(out, kLmRequirementSize, " or ");
    any = true;
    lm_appendf(out, kLmRequirementSize, "%s", Given(r.name) ? r.name : "the supported ROM");
    if (Given(r.sha256))
      lm_appendf(out, kLmRequirementSize, " (SHA-256 %s)", r.sha256);
    else if (Given(r.sha1))
      lm_appendf(out, kLmRequirementSize, " (SHA-1 %s)", r.sha1);
    else if (Given(r.crc32))
      lm_appendf(out, kLmRequirementSize, " (CRC32 %s)", r.crc32);
  }
  if (any) return;
  // Only the first expected digest is named, although lm_identify_rom accepts a file that equals
  // any entry of the list.
  if (d.expected_sha256_count > 0 && d.expected_sha256) {
    char hex[65];
    HexBytes(d.expected_sha256[0], 32, hex, false);
    lm_appendf(out, kLmRequirementSize, "the ROM it was built from (SHA-256 %s)", hex);
  } else if (d.expected_sha1_count > 0 && d.expected_sha1) {
    lm_appendf(out, kLmRequirementSize, "the ROM it was built from (SHA-1 %s)",
               d.expected_sha1[0] ? d.expected_sha1[0] : "");
  } else if (d.has_expected_crc32) {
    lm_appendf(out, kLmRequirementSize, "the ROM it was built from (CRC32 %08X)", d.expected_crc32);
  }
}

// Works in a fixed order: strip a header, compute digests, compare them with the expected values
// and the revision records, choose the verdict, then write the sentence for it. A null data
// pointer is handled as an empty file.
void lm_identify_rom(LauncherModel *m, const uint8_t *data, size_t size) {
  if (!m) return;
  if (!data) size = 0;
  const OvraneLauncherCConfig &d = m->desc;

  // A 16-byte NES header or a 512-byte copier header is not part of the dump.
  const uint8_t *body = data;
  size_t body_size = size;
  // The size test keeps the four-byte compare and the 16-byte cut inside the data. At most one
  // header is removed, the NES one taking precedence. For example, 524800 bytes leave 512 after
  // division by 1024, so the digests cover the last 524288. Files of the "3ds" profile are hashed
  // whole.
  if (!ProfileIs(m, "3ds") && size > 16) {
    if (!memcmp(data, "NES\x1A", 4)) {
      body += 16;
      body_size -= 16;
    } else if (size % 1024 == 512) {
      body += 512;
      body_size -= 512;
    }
  }

  uint8_t sha256[32], sha1[20];
  ovraneui_sha256_compute(body, body_size, sha256);
  ovraneui_sha1_compute(body, body_size, sha1);
  uint32_t crc = ovraneui_crc32_compute(body, body_size);
  HexBytes(sha256, 32, m->rom_sha256, false);
  ovraneui_sha1_hex(sha1, m->rom_sha1);
  snprintf(m->rom_crc32, sizeof m->rom_crc32, "%08X", crc);

  m->rom_crc_matched = d.has_expected_crc32 && d.expected_crc32 == crc;
  m->rom_sha256_matched = 0;
  for (uint64_t i = 0; i < d.expected_sha256_count && !m->rom_sha256_matched; ++i)
    m->rom_sha256_matched = !memcmp(d.expected_sha256[i], sha256, 32);
  m->rom_sha1_matched = 0;
  for (uint64_t i = 0; i < d.expected_sha1_count && !m->rom_sha1_matched; ++i)
    m->rom_sha1_matched = SameHex(d.expected_sha1[i], m->rom_sha1);
  const bool expected = d.has_expected_crc32 || d.expected_sha256_count > 0 || d.expected_sha1_count > 0;
  // Each kind of digest the descriptor gives must match, but within a list one equal entry is
  // enough. With an expected CRC-32 and two SHA-1 values, the file must have that CRC-32 and
  // either of the two SHA-1 digests.
  const bool met = expected && (!d.has_expected_crc32 || m->rom_crc_matched) &&
                   (!d.expected_sha256_count || m->rom_sha256_matched) &&
                   (!d.expected_sha1_count || m->rom_sha1_matched);

  // The first accepted match wins over an earlier unaccepted one.
  const OvraneLauncherCRevision *chosen = nullptr;
  for (int i = 0; i < d.revision_count; ++i) {
    const OvraneLauncherCRevision &r = d.revisions[i];
    if (!RevisionMatches(r, m)) continue;
    if (r.accepted) {
      chosen = &r;
      break;
    }
    // Remembers the first unaccepted match but keeps searching, since a later record may be
    // accepted.
    if (!chosen) chosen = &r;
  }
  m->rom_revision_name[0] = 0;
  // The sentence must be empty here because the code below builds it by appending.
  m->rom_verdict_text[0] = 0;
  if (chosen) snprintf(m->rom_revision_name, sizeof m->rom_revision_name, "%.127s", chosen->name ? chosen->name : "");

  const char *archive = nullptr;
  if (chosen) {
    // A file that meets the plain expectations passes even when its matching record is unaccepted.
    // Otherwise it is a wrong dump (3) if anything is required, and merely identified (2) if
    // nothing is.
    if (chosen->accepted || met)
      m->rom_verdict = 1;
    else if (expected)
      m->rom_verdict = 3;
    else
      m->rom_verdict = AnyAccepted(d) ? 3 : 2;
  } else if (met) {
    m->rom_verdict = 1;
  } else if ((archive = ArchiveKindOf(data, size)) != nullptr) {
    // The host opens the one ROM inside a ZIP and verifies that, so the
    // player is told what the host will find there, at the ROM's own size.
    // A ROM that is itself an archive is not opened again.
    std::vector<uint8_t> rom;
    // The last condition limits the recursion to one level: the bytes passed on are never an
    // archive themselves.
    if (!strcmp(archive, "ZIP") && ExtractRomFromZip(std::vector<uint8_t>(data, data + size), rom, nullptr) &&
        !rom.empty() && !ArchiveKindOf(rom.data(), rom.size())) {
      SetSizeText(m, rom.size());
      // The nested call overwrites the digests, match flags, revision name, verdict and sentence
      // written so far, so nothing may follow it but the return.
      lm_identify_rom(m, rom.data(), rom.size());
      return;
    }
    m->rom_verdict = 5;
  } else {
    // With no expected digest and no accepted record, an unknown file cannot be called wrong and
    // gets 2 in place of 4.
    m->rom_verdict = expected || AnyAccepted(d) ? 4 : 2;
  }

  char *text = m->rom_verdict_text;
  const size_t cap = sizeof m->rom_verdict_text;
  if (m->rom_verdict == 5) {
    TellArchive(m, archive);
    return;
  }
  if (m->rom_verdict == 2) {
    // Nothing to check against: the player still learns what the file is
    // (its header and digest) and, through the note, what that means.
    char described[256];
    // The callback sees the body without its NES or copier header, the same bytes the digests
    // cover.
    if (DescribedHeader(m, body, body_size, described)) lm_appendf(text, cap, "%s ", described);
    lm_appendf(text, cap, "Its SHA-256 is %s.", m->rom_sha256);
    if (Given(d.rom_note)) lm_appendf(text, cap, " %s", d.rom_note);
    return;
  }
  // An accepted file leaves here with an empty sentence.
  if (m->rom_verdict != 3 && m->rom_verdict != 4) return;
  char requirement[kLmRequirementSize];
  lm_rom_requirement(m, requirement);
  if (m->rom_verdict == 3) {
    // chosen cannot be null here: verdict 3 is assigned only in the branch where a record matched.
    lm_appendf(text, cap, "This is %s. %s needs %s.", Given(chosen->name) ? chosen->name : "a different ROM", Game(m),
               requirement);
    if (Given(chosen->extra)) lm_appendf(text, cap, " %s", chosen->extra);
  } else {
    char described[256];
    if (DescribedHeader(m, body, body_size, described))
      lm_appendf(text, cap, "This file matches no known dump. %s %s needs %s.", described, Game(m), requirement);
    else
      lm_appendf(text, cap,
                 "This file matches no known dump: it may be another revision or region, a hack, a translation or a "
                 "bad dump. %s needs %s.",
                 Game(m), requirement);
  }
  if (Given(d.rom_note)) lm_appendf(text, cap, " %s", d.rom_note);
}

// Readers fill in only what they learn, so this has to run before each one; otherwise the size or
// verdict of the previous file would remain. rom_path and rom_selected are read here, not changed,
// and must already describe the new choice.
void lm_reset_rom_report(LauncherModel *m) {
  if (!m) return;
  m->rom_size_text[0] = 0;
  m->rom_crc_matched = m->rom_sha256_matched = m->rom_sha1_matched = 0;
  m->rom_verdict = 0;
  m->rom_sha256[0] = m->rom_sha1[0] = m->rom_crc32[0] = 0;
  m->rom_revision_name[0] = m->rom_verdict_text[0] = 0;
  if (launcher_model_rom_is_builtin(m))
    snprintf(m->rom_file_name, sizeof m->rom_file_name, "%.*s (built into the program)",
             int(sizeof m->rom_file_name) - 27, m->rom_path);
  else if (m->rom_selected && m->rom_path[0])
    launcher_local::CopyCut(m->rom_file_name, FileName(m->rom_path));
  else
    Copy(m->rom_file_name, "(none)");
}

// Chooses one of three ways: size only for disc and "ps2" profiles, the host's load_image callback
// when there is one, or a direct read from disk.
void lm_read_chosen_rom(LauncherModel *m) {
  if (!m) return;
  if (m->rom_selected) {
    if ((m->profile && m->profile->disc_layout == 1) || ProfileIs(m, "ps2")) {
      // Disc images are verified by the host, not by digest; only the size
      // is shown.
      if (FILE *f = OpenRegularFile(m->rom_path)) {
        long long size = fseeko(f, 0, SEEK_END) == 0 ? ftello(f) : -1;
        fclose(f);
        if (size > 0) SetSizeText(m, static_cast<unsigned long long>(size));
      }
    } else if (m->desc.load_image) {
      ReadThroughCallback(m);
    } else {
      ReadFromDisk(m);
    }
  }
  // Covers both no selection and a read that ended before the size was known.
  if (!m->rom_size_text[0]) Copy(m->rom_size_text, "--");
}

// The host gets the path only for verdict 1 and null in every other case, so a ROM it took earlier
// is not left standing as the current outcome.
void lm_notify_rom_accepted(LauncherModel *m) {
  if (!m || !m->desc.rom_accepted) return;
  if (!m->rom_selected || m->rom_verdict != 1) {
    RomAccepted(m, nullptr);
    return;
  }
  // Zero, or an exception, means the host refused a file that had been verified. The verdict then
  // becomes 6, and a second call with null tells the host that nothing is accepted.
  if (RomAccepted(m, m->rom_path)) return;
  Unreadable(m, "The selected file could not be read again.");
  RomAccepted(m, nullptr);
}

// Clears the disc block, then fills it from the verify_image callback. When there is no callback,
// or it fails or throws, a selected disc gets placeholder values; without a selection the block
// stays cleared.
void run_verify(LauncherModel *m) {
  if (!m) return;
  ClearDiscBlock(m);
  int filled = 0;
  if (m->desc.verify_image && m->rom_selected) {
    OvraneLauncherCImageCheck check;
    // Zeroed first, so a field the callback does not set reads as 0 or as an empty string.
    memset(&check, 0, sizeof check);
    try {
      filled = m->desc.verify_image(m->rom_path, &check);
    } catch (...) {
      filled = 0;
    }
    if (filled) {
      // The precision in this and the other text copies bounds how much is read, even from a field
      // the callback filled without a terminator.
      snprintf(m->disc_serial, sizeof m->disc_serial, "%.15s", check.serial);
      snprintf(m->disc_region, sizeof m->disc_region, "%.7s", check.region);
      m->disc_region_ok = check.region_ok;
      m->disc_status = check.status;
      m->disc_track_count = check.track_count;
      m->disc_track_count_expected = 1;
      m->disc_netplay_ok = check.netplay_ok;
      snprintf(m->disc_content_id, sizeof m->disc_content_id, "%.64s", check.content_id);
      snprintf(m->disc_netplay_note, sizeof m->disc_netplay_note, "%.159s", check.netplay_note);
      m->disc_sbi_state = check.sbi_state;
      m->disc_serial_check = check.serial_check;
      snprintf(m->disc_required_serial, sizeof m->disc_required_serial, "%.95s", check.expected_serial);
      // Looked at only when the callback reported success; an abort flag set by a failed call has
      // no effect.
      if (check.abort) {
        m->abort_requested = 1;
        m->action = 2;
      }
    }
  }
  // No profile of this build carries a verify hook of its own.
  if (!filled && m->rom_selected) {
    Copy(m->disc_serial, kLmPlaceholderSerial);
    // The subtitle serves as the region text and is cut to seven characters, so "NTSC-U/C" would
    // become "NTSC-U/". The disc fields not set in this branch keep their cleared values.
    const char *region = m->subtitle[0] ? m->subtitle : "NTSC-U";
    snprintf(m->disc_region, sizeof m->disc_region, "%.7s", region);
    m->disc_region_ok = 1;
    m->disc_status = 1;
  }
}

}  // extern "C"
