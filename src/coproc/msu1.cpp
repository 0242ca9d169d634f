// MSU-1.  Sections: module state; enabling and the pack base (variable,
// ROM path, directory families); track selection and the data file;
// registers; mixing; the playback record.
//
// File positions are 64-bit (fseeko/ftello): a data file may be larger than
// 2 GiB and a 32-bit seek register reaches 4 GiB.
#include "coproc/msu1.h"
#include "platform/env_path.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "machine/audio_lock.h"
#include "machine/audio_sync.h"
#include "util/text_util.h"

// ---------------------------------------------------------------------------
// Module state
// ---------------------------------------------------------------------------

namespace {

constexpr int kPathCapacity = 1024;       // base and data-file path, NUL included
// The default name needs at most 1,034 bytes here: a base of 1,023 characters, "-65535.pcm" and
// the NUL.
constexpr int kResolverCapacity = 1056;   // the resolver's path buffer
constexpr int kMaxFamilies = 16;
// msu1_mix reads at most 2 frames more than it uses up, so eight always hold the remainder.
constexpr int kCarryFrames = 8;
constexpr double kTrackRate = 44100.0;
const char kMsuId[6] = {'S', '-', 'M', 'S', 'U', '1'};

// Track data is read with fread straight into this struct, so its layout is the file's: left
// sample first, then right, in the host's byte order.
struct Frame {
  int16_t l, r;
};
// Seeks count 4 bytes per frame while reads and copies use sizeof(Frame); the two have to agree.
static_assert(sizeof(Frame) == 4, "a source frame is 4 bytes");

// msu1_init wipes all of this with one assignment. What has to survive a reset, such as the
// resolver and the scratch buffer, is therefore kept outside it.
struct Msu1 {
  uint8_t enabled;
  uint8_t use_rom_path;
  uint8_t base_ready;
  // Path prefix without extension; "-<n>.pcm" and ".msu" are appended to it.
  char base[kPathCapacity];
  // Set only when the variable names an existing .msu file; empty means the data file is base plus
  // ".msu".
  char msu_path[kPathCapacity];
  FILE *track_file;
  // Counted in frames from data_offset, not from the start of the file.
  uint32_t loop_frame;
  int32_t data_offset;
  uint8_t playing;
  uint8_t repeat;
  uint8_t missing;
  uint8_t volume;
  // Low byte of the next track number, held until the high byte is written and selects the track.
  uint16_t track_latch;
  uint16_t track;
  // Tells a chosen track 0 from no choice at all; it is also set when the chosen track's file is
  // missing.
  uint8_t track_selected;
  FILE *data_file;
  uint8_t data_open_tried;
  uint8_t seek_bytes[4];
};

Msu1 g;
Msu1TrackResolver s_track_resolver;
void *s_track_context;
// Distance in source frames from the first unconsumed frame to the next output sample.
double s_mix_phase;
// Whole source frames used since the track was loaded. It keeps counting through loops, so it can
// exceed the track's length; msu1_restore_playback folds it back.
uint64_t s_mix_consumed;
// Frames already read from the file but not yet consumed. The file position is ahead of
// s_mix_consumed by this many, so whatever repositions the file must also empty the carry.
Frame s_mix_carry[kCarryFrames];
int32_t s_mix_carry_count;
Frame *s_mix_buf;
int32_t s_mix_buf_cap;

// Copies a path whole and returns true; false, dst unchanged, when it does
// not fit (a cut base would play the tracks of another pack).
bool hold_path(char *dst, const char *src, size_t length) {
  // length excludes the NUL, so 1,023 is the longest that passes.
  if (length >= size_t(kPathCapacity)) return false;
  std::memcpy(dst, src, length);
  dst[length] = 0;
  return true;
}

void refuse_path(const char *what, const char *path, size_t length) {
  std::printf("[MSU-1] not enabled: the %s is %zu characters long; at most %d are held: %s\n", what, length,
              kPathCapacity - 1, path);
  std::fflush(stdout);
}

// len must be the full length of s, because the comparison runs to its terminating NUL.
bool ends_with_ci(const char *s, size_t len, const char *tail) {
  size_t n = std::strlen(tail);
  return len >= n && strcasecmp(s + len - n, tail) == 0;
}

bool is_regular_file(const char *path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool is_directory(const char *path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Takes the pointer by reference and nulls it, so closing twice does nothing the second time.
void close_file(FILE *&f) {
  if (f) std::fclose(f);
  f = nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Enabling and the pack base
// ---------------------------------------------------------------------------

// The family of a track file name "<family>-<digits>.pcm", or 0 when the
// name is no track file.  *familyLen gets the family's length.  Tracks are
// opened as "<base>-<n>.pcm": a "Game-1.PCM" is another file, so only that
// very spelling counts towards a family.
static bool track_family(const char *name, size_t *familyLen) {
  size_t len = std::strlen(name);
  // The shortest track name, such as "x-1.pcm", has 7 characters.
  if (len <= 6 || std::strcmp(name + len - 4, ".pcm") != 0) return false;
  size_t i = len - 4;  // index of the dot
  if (name[i - 1] < '0' || name[i - 1] > '9') return false;
  while (i > 0 && name[i - 1] >= '0' && name[i - 1] <= '9') i--;
  // Only the last run of digits is the number. "Game-12.pcm" has its dot at 7, the digits start at
  // 5 and the family is the 4 characters before the dash; "A-1-2.pcm" belongs to "A-1".
  if (i == 0 || name[i - 1] != '-') return false;
  size_t before = i - 1;
  // Keeps the family plus its NUL within Family::name.
  if (before < 1 || before > 1023) return false;
  *familyLen = before;
  return true;
}

// When the base names a directory, it becomes "<dir>/<family>" of the track
// family with the most files there (the first seen wins a tie).
static void msu_resolve_base_if_dir() {
  if (!is_directory(g.base)) return;
  char dir[kPathCapacity];
  size_t n = std::strlen(g.base);
  hold_path(dir, g.base, n);  // the base fits: so does its copy
  while (n > 0 && (dir[n - 1] == '/' || dir[n - 1] == '\\')) dir[--n] = 0;
  // n is 0 when the base was nothing but separators; the join below then still yields "/<family>".
  DIR *d = opendir(n ? dir : "/");
  if (!d) return;
  struct Family {
    char name[kPathCapacity];
    int count;
  };
  // Static to keep some 16 KiB off the stack. Entries from an earlier call are harmless, since
  // known starts at 0 and a slot is filled before it is compared.
  static Family families[kMaxFamilies];
  int known = 0;
  while (struct dirent *e = readdir(d)) {
    size_t flen;
    if (!track_family(e->d_name, &flen)) continue;
    int f = 0;
    // The directory entry goes on after the family with "-<n>.pcm", so length and bytes are
    // compared instead of whole strings.
    while (f < known && !(std::strlen(families[f].name) == flen && std::memcmp(families[f].name, e->d_name, flen) == 0))
      f++;
    if (f == known) {
      // With the table full, further families are ignored while the known ones go on counting.
      if (known == kMaxFamilies) continue;
      std::memcpy(families[f].name, e->d_name, flen);
      families[f].name[flen] = 0;
      families[f].count = 0;
      known++;
    }
    families[f].count++;
  }
  closedir(d);
  // Without track files the base stays the directory as given.
  if (known == 0) return;
  int best = 0;
  for (int f = 1; f < known; f++)
    if (families[f].count > families[best].count) best = f;
  char joined[kPathCapacity];
  const int length = std::snprintf(joined, sizeof joined, "%s/%s", dir, families[best].name);
  if (length < 0 || size_t(length) >= sizeof joined) {
    // A base cut at the buffer's end would name other files: keep the folder.
    std::printf("[MSU-1] pack base not auto-detected: %s/%s is longer than %d characters\n", dir,
                families[best].name, kPathCapacity - 1);
    std::fflush(stdout);
    return;
  }
  hold_path(g.base, joined, size_t(length));
  std::printf("[MSU-1] pack base auto-detected: %s (%d tracks)\n", g.base, families[best].count);
  std::fflush(stdout);
}

int msu1_init() {
  // Both files are closed before g is overwritten, or their handles would be lost.
  close_file(g.track_file);
  close_file(g.data_file);
  s_mix_phase = 0;
  s_mix_consumed = 0;
  g = Msu1{};
  s_mix_carry_count = 0;
  g.volume = 255;
  const char *v = std::getenv("DIDEDIRORO_MSU1");
  if (!v || !*v) return 0;
  g.enabled = 1;
  // These words leave the base open until msu1_set_rom_path supplies it. The function returns 1,
  // yet msu1_enabled stays false until then.
  if (strcasecmp(v, "1") == 0 || strcasecmp(v, "on") == 0 || strcasecmp(v, "auto") == 0 ||
      strcasecmp(v, "true") == 0) {
    g.use_rom_path = 1;
  } else {
    // A pack's path: a relative one from the folder the program was started in.
    v = platform_env_path("DIDEDIRORO_MSU1");
    if (!v) {
      g.enabled = 0;
      return 0;
    }
    size_t len = std::strlen(v);
    if (!hold_path(g.base, v, len)) {
      refuse_path("pack path DIDEDIRORO_MSU1 names", v, len);
      g.enabled = 0;
      return 0;
    }
    g.base_ready = 1;
    // "/p/Game.msu" is remembered as the data file and leaves "/p/Game" as the base for the
    // tracks. A name with that ending that is no regular file takes the other branch, so a folder
    // called "x.msu" still works.
    if (len > 4 && ends_with_ci(v, len, ".msu") && is_regular_file(v)) {
      hold_path(g.msu_path, v, len);
      g.base[len - 4] = 0;
    } else {
      msu_resolve_base_if_dir();
    }
  }
  std::printf("[MSU-1] enabled: base='%s'\n", g.base_ready ? g.base : "(awaiting ROM path)");
  std::fflush(stdout);
  return 1;
}

void msu1_set_rom_path(const char *path) {
  if (!g.enabled || !g.use_rom_path || g.base_ready || !path || !*path) return;
  // The base is the ROM's path without its extension.
  size_t length = std::strlen(path);
  const char *dot = std::strrchr(path, '.');
  const char *slash = std::strrchr(path, '/');
  const char *back = std::strrchr(path, '\\');
  const char *sep = slash > back ? slash : back;
  // The dot counts only in the last path component: "/a.b/rom.sfc" gives "/a.b/rom", while
  // "/a.b/rom" stays whole.
  if (dot && (!sep || sep < dot)) length = size_t(dot - path);
  if (!hold_path(g.base, path, length)) {
    refuse_path("pack base the ROM's path gives", path, length);
    g.enabled = 0;
    return;
  }
  g.base_ready = 1;
}

bool msu1_enabled() { return g.enabled && g.base_ready; }

// ---------------------------------------------------------------------------
// Track selection and the data file
// ---------------------------------------------------------------------------

static void msu_load_track(uint16_t n) {
  // Selecting a track always stops playback, even for the same number; a write to register 7 has
  // to start it. Repeat and volume are left alone. Callers hold the audio lock, since the mixer
  // reads from this file.
  close_file(g.track_file);
  g.playing = 0;
  g.missing = 0;
  g.track_selected = 1;
  g.track = n;
  s_mix_phase = 0;
  s_mix_consumed = 0;
  s_mix_carry_count = 0;
  char path[kResolverCapacity];
  if (s_track_resolver) {
    std::memset(path, 0, sizeof path);
    // A refusal, an empty path and a path without a NUL inside the buffer all count as a missing
    // track.
    if (!s_track_resolver(s_track_context, g.base, n, path, kResolverCapacity) || !path[0] ||
        !std::memchr(path, 0, sizeof path)) {
      g.missing = 1;
      return;
    }
  } else {
    std::snprintf(path, sizeof path, "%s-%u.pcm", g.base, static_cast<unsigned>(n));
  }
  FILE *f = OpenRegularFile(path);
  if (!f) {
    g.missing = 1;
    return;
  }
  uint8_t head[8];
  // A file without the "MSU1" mark is taken as bare samples from byte 0 that loop to the
  // beginning. With it, the loop point is little-endian: bytes 10 27 00 00 give frame 10,000.
  if (std::fread(head, 1, 8, f) == 8 && std::memcmp(head, "MSU1", 4) == 0) {
    g.data_offset = 8;
    g.loop_frame = uint32_t(head[4]) | uint32_t(head[5]) << 8 | uint32_t(head[6]) << 16 | uint32_t(head[7]) << 24;
  } else {
    g.data_offset = 0;
    g.loop_frame = 0;
    // The probe has consumed up to 8 bytes that are samples here.
    std::rewind(f);
  }
  g.track_file = f;
}

// One attempt per reset: a pack without a data file is not probed again.
static void open_data_file() {
  if (g.data_file || g.data_open_tried) return;
  g.data_open_tried = 1;
  if (g.msu_path[0]) {
    g.data_file = OpenRegularFile(g.msu_path);
  } else {
    // 1,023 characters, ".msu" and the NUL take 1,028 bytes.
    char path[kPathCapacity + 8];
    std::snprintf(path, sizeof path, "%s.msu", g.base);
    g.data_file = OpenRegularFile(path);
  }
}

void msu1_set_track_resolver(Msu1TrackResolver resolver, void *context) {
  // Function and context change together under the lock, so msu_load_track cannot pair a new
  // function with an old context.
  RtlApuLockScope lock;
  s_track_resolver = resolver;
  s_track_context = context;
}

// ---------------------------------------------------------------------------
// Registers
// ---------------------------------------------------------------------------

uint8_t msu1_read(uint16_t address) {
  if (!msu1_enabled()) return 0;
  RtlApuLockScope lock;
  switch (address & 7) {
    case 0:
      // Bit 0 is always set. A repeating track that plays reads 0x31, a missing one 0x09.
      return static_cast<uint8_t>(1 | g.missing << 3 | g.playing << 4 | g.repeat << 5);
    case 1: {
      // Each read moves the data file on by one byte; past its end, or without a file, the port
      // reads 0.
      open_data_file();
      if (!g.data_file) return 0;
      int c = std::fgetc(g.data_file);
      return c == EOF ? 0 : static_cast<uint8_t>(c);
    }
    default:
      // Addresses 2 to 7 spell the identification, one letter each.
      return static_cast<uint8_t>(kMsuId[(address & 7) - 2]);
  }
}

void msu1_write(uint16_t address, uint8_t value) {
  if (!msu1_enabled()) return;
  RtlApuLockScope lock;
  switch (address & 7) {
    case 0:
    case 1:
    case 2:
      // The low three bytes are only stored; the write to register 3 applies all four.
      g.seek_bytes[address & 7] = value;
      break;
    case 3: {
      g.seek_bytes[3] = value;
      open_data_file();
      if (!g.data_file) break;
      uint64_t pos = uint64_t(g.seek_bytes[0]) | uint64_t(g.seek_bytes[1]) << 8 | uint64_t(g.seek_bytes[2]) << 16 |
                     uint64_t(g.seek_bytes[3]) << 24;
      // A position past the end is accepted, and reads there return 0.
      fseeko(g.data_file, static_cast<off_t>(pos), SEEK_SET);
      break;
    }
    case 4:
      g.track_latch = value;
      break;
    case 5:
      // Latch 0x2C followed by 0x01 here selects track 0x012C, which is 300.
      msu_load_track(static_cast<uint16_t>(value << 8 | g.track_latch));
      break;
    case 6:
      g.volume = value;
      break;
    case 7:
      g.repeat = (value >> 1) & 1;
      // Start is ignored without an open track. Clearing the bit pauses: file position, carry and
      // phase stay, so setting it again resumes at the same place.
      g.playing = (value & 1) ? (g.track_file && !g.missing) : 0;
      break;
  }
}

// ---------------------------------------------------------------------------
// Mixing
// ---------------------------------------------------------------------------

// Fills frames [have, need) of the scratch buffer from the track.  A short
// read of a repeating track moves to the loop point and reads on, as often
// as the block needs, as long as every pass after a wrap yields at least
// one frame; an empty loop region (loop point at or past the end) ends
// playback instead of spinning.  The rest of a block that ends playback is
// silence.
static void fill_from_track(int32_t have, int32_t need) {
  bool afterWrap = false;
  while (have < need) {
    // fread counts whole frames, so stray bytes after the last one are dropped.
    size_t got = std::fread(s_mix_buf + have, sizeof(Frame), static_cast<size_t>(need - have), g.track_file);
    have += static_cast<int32_t>(got);
    if (have >= need) break;
    // A loop point can lie nearly 16 GiB into the file, hence the 64-bit sum.
    uint64_t loopByte = uint64_t(uint32_t(g.data_offset)) + 4ull * g.loop_frame;
    // A first read of 0 frames may still wrap, because a block can begin exactly at the track's
    // end. Only an empty read straight after a wrap shows an empty loop.
    bool wrap = g.repeat && !(afterWrap && got == 0) && loopByte <= uint64_t(INT64_MAX) &&
                fseeko(g.track_file, static_cast<off_t>(loopByte), SEEK_SET) == 0;
    if (!wrap) {
      g.playing = 0;
      std::memset(s_mix_buf + have, 0, sizeof(Frame) * static_cast<size_t>(need - have));
      return;
    }
    afterWrap = true;
  }
}

static int16_t saturate(int32_t v) {
  return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

void msu1_mix(int16_t *frames, int count) {
  if (!g.enabled || !g.base_ready || !g.playing || !g.track_file || count <= 0 || !frames) return;
  double rate = RtlAudioOutputRate();
  double step = rate < 1 ? 1.0 : kTrackRate / rate;
  // The last output frame interpolates between source frames k and k+1, so k+2 frames are needed.
  // At 48,000 Hz the step is 0.91875; 512 frames from phase 0 end at 469.48 and need 471.
  double needD = std::trunc((count - 1) * step + s_mix_phase) + 2;
  // Written as a negation so that a NaN lands here too.
  if (!(needD >= 2)) needD = 2;
  if (needD > double(INT32_MAX)) return;
  int32_t need = static_cast<int32_t>(needD);
  if (need > s_mix_buf_cap) {
    void *grown = std::realloc(s_mix_buf, sizeof(Frame) * static_cast<size_t>(need));
    // The old buffer stays valid; this block goes without the track and its position does not
    // move.
    if (!grown) return;
    s_mix_buf = static_cast<Frame *>(grown);
    s_mix_buf_cap = need;
  }
  // The carry comes first, because the file has already moved past those frames.
  int32_t carried = s_mix_carry_count < need ? s_mix_carry_count : need;
  if (carried > 0) std::memcpy(s_mix_buf, s_mix_carry, sizeof(Frame) * static_cast<size_t>(carried));
  fill_from_track(carried, need);

  const Frame *src = s_mix_buf;
  // Volume 0 skips only the summing; the track still advances below.
  if (g.volume != 0) {
    int32_t vol = g.volume;
    for (int i = 0; i < count; i++) {
      // Computed from i rather than summed up, so rounding errors do not pile up across the block.
      double p = i * step + s_mix_phase;
      int32_t k = static_cast<int32_t>(p);
      double t = p - k;
      int32_t a = k < need ? k : need - 1;
      int32_t b = k + 1 < need ? k + 1 : need - 1;
      int32_t l = static_cast<int32_t>((double(src[b].l) - src[a].l) * t + src[a].l);
      int32_t r = static_cast<int32_t>((double(src[b].r) - src[a].r) * t + src[a].r);
      // Volume 255 leaves the sample as it is; at 128 a sample of 10,000 adds 5,019. The sum is
      // clamped because frames already holds other sound.
      frames[2 * i] = saturate(frames[2 * i] + l * vol / 255);
      frames[2 * i + 1] = saturate(frames[2 * i + 1] + r * vol / 255);
    }
  }
  double end = count * step + s_mix_phase;
  int32_t used = static_cast<int32_t>(std::trunc(end));
  // At large steps the next sample can lie beyond what was read. The excess then stays in the
  // phase, and the next block skips it.
  if (used > need) used = need;
  int32_t keep = need - used;
  if (keep > kCarryFrames) keep = kCarryFrames;
  if (keep < 0) keep = 0;
  if (keep > 0) std::memcpy(s_mix_carry, s_mix_buf + used, sizeof(Frame) * static_cast<size_t>(keep));
  s_mix_carry_count = keep;
  s_mix_consumed += static_cast<uint64_t>(used);
  // In the 48,000 Hz example the end is 470.4: 470 frames are used, 1 is carried and the phase
  // becomes 0.4.
  s_mix_phase = end - used;
}

// ---------------------------------------------------------------------------
// Playback record
// ---------------------------------------------------------------------------

static void put_le(uint8_t *p, uint64_t v, int n) {
  for (int i = 0; i < n; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
static uint64_t get_le(const uint8_t *p, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; i++) v |= uint64_t(p[i]) << (8 * i);
  return v;
}

void msu1_capture_playback(Msu1PlaybackState *state) {
  if (!state) return;
  RtlApuLockScope lock;
  uint8_t *b = state->bytes;
  std::memset(b, 0, 32);
  std::memcpy(b, "MSUP", 4);
  b[4] = 1;
  b[5] = static_cast<uint8_t>(g.track_selected | g.playing << 1 | g.repeat << 2 | g.missing << 3);
  b[6] = g.volume;
  b[7] = static_cast<uint8_t>(g.track_latch);
  put_le(b + 8, g.track, 2);
  // Carried frames are not in this count, so a restore that seeks to it reads them from the file
  // again.
  put_le(b + 16, s_mix_consumed, 8);
  std::memcpy(b + 24, &s_mix_phase, 8);
}

bool msu1_playback_state_valid(const Msu1PlaybackState *state) {
  if (!state) return false;
  const uint8_t *b = state->bytes;
  if (std::memcmp(b, "MSUP", 4) != 0 || b[4] != 1) return false;
  uint8_t flags = b[5];
  if (flags > 15) return false;
  for (int i = 10; i < 16; i++)
    if (b[i]) return false;
  // Playing requires a selected track that is not missing.
  if ((flags & 2) && (!(flags & 1) || (flags & 8))) return false;
  if ((flags & 8) && !(flags & 1)) return false;
  double phase;
  std::memcpy(&phase, b + 24, 8);
  // The finite test turns away NaN and infinity before the phase is used as a buffer position.
  return std::isfinite(phase) && phase >= 0 && phase < 1;
}

// The track's end as a position, or false when it cannot be sized.
static bool track_frames(uint64_t *frames) {
  // Leaves the file at its end; the caller has to seek before playback goes on.
  if (fseeko(g.track_file, 0, SEEK_END) != 0) return false;
  off_t size = ftello(g.track_file);
  if (size < 0 || size < g.data_offset) return false;
  *frames = (uint64_t(size) - uint64_t(g.data_offset)) / 4;
  return true;
}

bool msu1_restore_playback(const Msu1PlaybackState *state) {
  if (!msu1_playback_state_valid(state)) return false;
  RtlApuLockScope lock;
  if (!msu1_enabled()) return false;
  const uint8_t *b = state->bytes;
  uint8_t flags = b[5];
  uint16_t latch = b[7];
  uint16_t track = static_cast<uint16_t>(get_le(b + 8, 2));
  uint64_t position = get_le(b + 16, 8);
  double phase;
  std::memcpy(&phase, b + 24, 8);

  // From here the old playback is gone. Clearing the carry matters, since it holds frames of the
  // old position.
  close_file(g.track_file);
  g.track_selected = 0;
  g.track = 0;
  g.playing = 0;
  g.missing = 0;
  s_mix_carry_count = 0;
  s_mix_phase = 0;
  s_mix_consumed = 0;
  // Set before the position is worked out, because repeat decides how one past the end is treated.
  g.repeat = (flags >> 2) & 1;
  g.volume = b[6];
  if (!(flags & 1)) {
    g.track_latch = latch;
    return true;
  }
  msu_load_track(track);
  // A track recorded as missing stays missing, even if its file can be opened now.
  if (flags & 8) {
    close_file(g.track_file);
    g.missing = 1;
    g.track_latch = latch;
    return true;
  }
  // Failure leaves the track selected but missing, with the recorded latch, repeat and volume in
  // place.
  auto fail = [&]() {
    g.track_latch = latch;
    close_file(g.track_file);
    g.playing = 0;
    g.missing = 1;
    return false;
  };
  uint64_t frames = 0;
  if (!g.track_file || !track_frames(&frames)) return fail();
  uint64_t target;
  // With 1,000 frames and a loop point of 200, position 1,900 becomes 200 + 900 % 800 = 300.
  // Without a usable loop the target is the end, and the track stays stopped.
  if (position < frames)
    target = position;
  else if (g.repeat && g.loop_frame < frames)
    target = g.loop_frame + (position - frames) % (frames - g.loop_frame);
  else if (frames == 0)
    return fail();
  else
    target = frames;
  uint64_t offset = uint64_t(uint32_t(g.data_offset));
  // Keeps offset + 4 * target within a signed 64-bit file position.
  if (target > (uint64_t(INT64_MAX) - offset) / 4) return fail();
  if (fseeko(g.track_file, static_cast<off_t>(offset + 4 * target), SEEK_SET) != 0) return fail();
  // The unfolded position is kept, so a capture after the restore repeats the recorded count.
  s_mix_consumed = position;
  s_mix_phase = phase;
  g.playing = (flags & 2) && target < frames;
  g.track_latch = latch;
  return true;
}

bool msu1_seek_playback(uint64_t frame) {
  // Capture and restore take the lock again inside this scope, so it must allow nested locking by
  // one thread. Holding it throughout keeps the mixer from advancing between the two.
  RtlApuLockScope lock;
  Msu1PlaybackState st;
  msu1_capture_playback(&st);
  if (!g.track_selected) return false;
  put_le(st.bytes + 16, frame, 8);
  double zero = 0;
  std::memcpy(st.bytes + 24, &zero, 8);
  return msu1_restore_playback(&st);
}
