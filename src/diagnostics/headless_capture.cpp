// Headless capture (see headless_capture.h).
//
// Map: capture state / input script / PNG writer (stored deflate, no
// compression library) / WAV writer / the interface.
#include "diagnostics/headless_capture.h"
#include "platform/env_path.h"

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/host_args.h"
#include "platform/fs.h"
#include "util/atomic_file.h"
#include "util/digest.h"
#include "util/text_util.h"

namespace {

constexpr int kAudioRate = 48000;
constexpr double kFrameRate = 60.0988;
// The WAV's sizes are 32-bit fields: the RIFF size is the data size + 36,
// so the data may hold at most this many whole stereo frames.
constexpr uint64_t kWavMaxFrames = (0xFFFFFFFFull - 36) / 4;

struct ScriptStep {
  int32_t frame;
  uint16_t mask;
  uint8_t pad;  // 0-3
};

struct Capture {
  bool enabled, failed;
  char dir[1024];  // empty: no PNG frames
  int width, height;
  int32_t start, end, step, exit_frame;
  AtomicFile *wav;  // under a temporary name until the capture finishes
  uint64_t audio_frames, frames_written;
  uint8_t *canvas;  // width x height x 3, RGB, rows top first
  uint8_t *deflate;
  size_t deflate_capacity;
  ScriptStep *script;
  size_t script_count, script_capacity, cursor;
  uint16_t pads[4];
};
Capture g_hc = {false, false, "", 1920, 1080, -1, -1, 1, -1, nullptr, 0, 0, nullptr, nullptr, 0, nullptr, 0, 0, 0, {}};

// The first failure's line without its "capture: " tag: the run's exit
// reason.  Empty while nothing failed.
char g_hc_failure[1536];

bool empty(const char *s) { return !s || !*s; }

// Says a failure ("capture: <text>") and keeps the first one as the run's
// reason; the failed flag stays set.
void capture_failed(const char *format, ...) __attribute__((format(printf, 1, 2)));
void capture_failed(const char *format, ...) {
  char text[sizeof g_hc_failure - (sizeof "capture: " - 1)];  // the failure holds it whole after its prefix
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  fprintf(stderr, "capture: %s\n", text);
  if (!g_hc_failure[0]) snprintf(g_hc_failure, sizeof g_hc_failure, "capture: %s", text);
  g_hc.failed = true;
}

// ---------------------------------------------------------------------------
// Input script
// ---------------------------------------------------------------------------

struct ButtonName {
  const char *name;
  uint16_t bit;
};
const ButtonName kNames[] = {{"B", 0x001},    {"Y", 0x002},     {"SELECT", 0x004}, {"START", 0x008},
                             {"UP", 0x010},   {"DOWN", 0x020},  {"LEFT", 0x040},   {"RIGHT", 0x080},
                             {"A", 0x100},    {"X", 0x200},     {"L", 0x400},      {"R", 0x800}};

bool blank(char c) { return c == ' ' || c == '\t'; }

bool script_append(const ScriptStep &step) {
  if (g_hc.script_count == g_hc.script_capacity) {
    size_t capacity = g_hc.script_capacity ? g_hc.script_capacity * 2 : 64;
    void *grown = realloc(g_hc.script, capacity * sizeof *g_hc.script);
    if (!grown) return false;
    g_hc.script = static_cast<ScriptStep *>(grown);
    g_hc.script_capacity = capacity;
  }
  g_hc.script[g_hc.script_count++] = step;
  return true;
}

// What one script line came to.
enum class LineResult { kStored, kBlank, kUnreadable, kNoMemory };

// One script line.  A line that is not "<frame> [P:]BUTTONS" is refused
// rather than read as "all released": a script in the other script
// format (`--script`'s "press p1:start") would otherwise run without a
// single press and without a word.
LineResult parse_line(char *line) {
  if (char *hash = strchr(line, '#')) *hash = 0;
  for (char *p = line; *p; p++)
    if (*p >= 'a' && *p <= 'z') *p = char(*p - 'a' + 'A');
  char *p = line;
  while (blank(*p)) p++;
  if (!*p) return LineResult::kBlank;
  // The frame is a whole decimal number within the bound of every count: a
  // sign, a number too large to hold, or letters run into it are no frame
  // the run will reach as written.
  int64_t frame = 0;
  if (*p < '0' || *p > '9') return LineResult::kUnreadable;
  for (; *p >= '0' && *p <= '9'; p++) {
    frame = frame * 10 + (*p - '0');
    if (frame > INT32_MAX) return LineResult::kUnreadable;
  }
  if (*p && !blank(*p)) return LineResult::kUnreadable;
  while (blank(*p)) p++;
  int pad = 0;
  if (*p >= '0' && *p <= '9' && p[1] == ':') {
    if (*p < '1' || *p > '4') return LineResult::kUnreadable;  // no such pad
    pad = *p - '1';
    p += 2;
    while (blank(*p)) p++;
  }
  uint16_t mask = 0;
  if (*p == '-') {
    // "-" releases everything and is the whole list.
    for (p++; *p; p++)
      if (!blank(*p)) return LineResult::kUnreadable;
  } else if (*p) {
    // Names joined by '+' or blanks; a '+' with no name on one side
    // ("A++B", "+A", "A+") leaves out a name that was meant.
    bool need_name = true;
    while (*p) {
      if (blank(*p)) {
        p++;
        continue;
      }
      if (*p == '+') {
        if (need_name) return LineResult::kUnreadable;
        need_name = true;
        p++;
        continue;
      }
      char *word = p;
      while (*p && !blank(*p) && *p != '+') p++;
      size_t n = size_t(p - word);
      uint16_t bit = 0;
      for (const ButtonName &b : kNames)
        if (strlen(b.name) == n && memcmp(b.name, word, n) == 0) bit = b.bit;
      if (!bit) return LineResult::kUnreadable;
      mask |= bit;
      need_name = false;
    }
    if (need_name) return LineResult::kUnreadable;
  }
  return script_append({int32_t(frame), mask, uint8_t(pad)}) ? LineResult::kStored : LineResult::kNoMemory;
}

// The line as it was written, for the message, its outside bytes quoted.
void print_unreadable_line(const char *path, unsigned number, const char *text, size_t length) {
  fprintf(stderr,
          "capture: input script '%s' line %u: cannot read '%s'; a line is '<frame> [P:]BUTTONS', "
          "for example '12 1:START'\n",
          path, number, QuotedLine(text, length).c_str());
}

// A script that cannot be opened is refused here with the reason; one
// whose lines cannot be read has had its line told.
bool load_input(const char *path) {
  // Over its bound it is refused before a byte is read.
  std::string reason;
  FILE *f = platform_fs_fopen_within(path, kInputScriptMaxBytes, "an input script", &reason);
  if (!f) {
    capture_failed("could not read input script '%s': %s", path, reason.c_str());
    return false;
  }
  SkipByteOrderMark(f);
  char line[512], original[512];
  TextLine read;
  bool ok = true;
  unsigned number = 0;
  while (ok && ReadTextLine(f, line, sizeof line, &read)) {
    number++;
    // Lines are at most 511 characters.  A longer one, or one holding a
    // NUL byte (where C text would end it), is not read in part: the part
    // left out may be what the line means.
    if (read.length > sizeof line - 1) {
      fprintf(stderr, "capture: input script '%s' line %u is longer than %zu characters\n", path, number,
              sizeof line - 1);
      ok = false;
      break;
    }
    if (read.nul) {
      print_unreadable_line(path, number, line, read.length);
      ok = false;
      break;
    }
    memcpy(original, line, read.length + 1);  // the parse folds the letters in place
    switch (parse_line(line)) {
      case LineResult::kStored:
      case LineResult::kBlank: break;
      case LineResult::kUnreadable:
        print_unreadable_line(path, number, original, read.length);
        ok = false;
        break;
      case LineResult::kNoMemory:
        capture_failed("could not read input script '%s': out of memory at line %u", path, number);
        ok = false;
        break;
    }
  }
  const int read_error = ferror(f) ? errno : 0;
  fclose(f);
  if (ok && read_error) {
    capture_failed("could not read input script '%s': %s", path, strerror(read_error));
    return false;
  }
  if (!ok && !g_hc_failure[0]) capture_failed("could not read input script '%s': line %u is refused", path, number);
  if (!ok) return false;
  // The list keeps the steps it holds, not the room it grew by.
  if (g_hc.script_count && g_hc.script_count < g_hc.script_capacity) {
    if (void *fit = realloc(g_hc.script, g_hc.script_count * sizeof *g_hc.script)) {
      g_hc.script = static_cast<ScriptStep *>(fit);
      g_hc.script_capacity = g_hc.script_count;
    }
  }
  // By frame, then pad; lines for the same frame and pad keep file order.
  std::stable_sort(g_hc.script, g_hc.script + g_hc.script_count, [](const ScriptStep &a, const ScriptStep &b) {
    return a.frame != b.frame ? a.frame < b.frame : a.pad < b.pad;
  });
  return true;
}

void apply_script(uint32_t frame) {
  while (g_hc.cursor < g_hc.script_count && int64_t(g_hc.script[g_hc.cursor].frame) <= int64_t(frame)) {
    const ScriptStep &s = g_hc.script[g_hc.cursor++];
    g_hc.pads[s.pad] = s.mask;
  }
}

// ---------------------------------------------------------------------------
// PNG writer: RGB, 8 bits, one IDAT of stored deflate blocks.
// ---------------------------------------------------------------------------

void put_be32(uint8_t *p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

struct Deflate {
  uint8_t *out;
  size_t pos;
  size_t raw_left;    // raw bytes not yet stored
  size_t block_left;  // room left in the current block
  uint32_t a, b;      // Adler-32 halves
};

void deflate_put(Deflate &z, const uint8_t *src, size_t n) {
  while (n) {
    if (!z.block_left) {
      size_t len = z.raw_left < 65535 ? z.raw_left : 65535;
      z.out[z.pos++] = z.raw_left <= 65535 ? 1 : 0;  // last block?
      z.out[z.pos++] = uint8_t(len);
      z.out[z.pos++] = uint8_t(len >> 8);
      z.out[z.pos++] = uint8_t(~len);
      z.out[z.pos++] = uint8_t(~len >> 8);
      z.block_left = len;
    }
    size_t k = n < z.block_left ? n : z.block_left;
    memcpy(z.out + z.pos, src, k);
    // Adler-32 in runs short enough that the sums cannot overflow.
    for (size_t i = 0; i < k;) {
      size_t run = k - i < 5552 ? k - i : 5552;
      for (size_t j = 0; j < run; j++) {
        z.a += src[i + j];
        z.b += z.a;
      }
      z.a %= 65521;
      z.b %= 65521;
      i += run;
    }
    z.pos += k;
    z.block_left -= k;
    z.raw_left -= k;
    src += k;
    n -= k;
  }
}

bool write_chunk(AtomicFile *f, const char type[4], const uint8_t *data, size_t size) {
  uint8_t head[8];
  put_be32(head, uint32_t(size));
  memcpy(head + 4, type, 4);
  uint32_t crc = crc32_update(0xFFFFFFFFu, type, 4);
  crc = ~crc32_update(crc, data, size);
  uint8_t tail[4];
  put_be32(tail, crc);
  return ovrane_atomic_file_write(f, head, 8) && (size == 0 || ovrane_atomic_file_write(f, data, size)) &&
         ovrane_atomic_file_write(f, tail, 4);
}

// The zlib stream of the canvas in the deflate buffer; its size, or 0 when
// the buffer cannot be grown.
size_t encode_canvas() {
  size_t row = 1 + size_t(g_hc.width) * 3;
  size_t raw = row * size_t(g_hc.height);
  size_t blocks = (raw + 65534) / 65535;
  size_t need = raw + 5 * blocks + 6;
  if (need > g_hc.deflate_capacity) {
    void *grown = realloc(g_hc.deflate, need);
    if (!grown) return 0;
    g_hc.deflate = static_cast<uint8_t *>(grown);
    g_hc.deflate_capacity = need;
  }
  Deflate z = {g_hc.deflate, 0, raw, 0, 1, 0};
  z.out[z.pos++] = 0x78;
  z.out[z.pos++] = 0x01;
  static const uint8_t kFilterNone = 0;
  for (int y = 0; y < g_hc.height; y++) {
    deflate_put(z, &kFilterNone, 1);
    deflate_put(z, g_hc.canvas + size_t(y) * (row - 1), row - 1);
  }
  put_be32(z.out + z.pos, z.b << 16 | z.a);
  return z.pos + 4;
}

// The frame takes its name only once it is whole: a frame cut by a full
// disk never passes for a captured one.
void write_png(uint32_t frame) {
  char path[1200];
  snprintf(path, sizeof path, "%s/frame_%06u.png", g_hc.dir, frame);
  size_t size = encode_canvas();
  if (!size) {
    capture_failed("failed to write frame '%s': %s", path, strerror(ENOMEM));
    return;
  }
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const uint64_t total = sizeof kSignature + (12 + 13) + (12 + uint64_t(size)) + 12;
  AtomicFile *f = ovrane_atomic_file_begin_unsynced(path, total);
  if (!f) {
    capture_failed("failed to write frame '%s': %s", path, platform_fs_output_reason(errno));
    return;
  }
  uint8_t ihdr[13];
  put_be32(ihdr, uint32_t(g_hc.width));
  put_be32(ihdr + 4, uint32_t(g_hc.height));
  ihdr[8] = 8;   // bits per sample
  ihdr[9] = 2;   // RGB
  ihdr[10] = 0;  // deflate
  ihdr[11] = 0;  // adaptive filters (all rows use none)
  ihdr[12] = 0;  // not interlaced
  errno = 0;
  bool ok = ovrane_atomic_file_write(f, kSignature, 8) && write_chunk(f, "IHDR", ihdr, 13) &&
            write_chunk(f, "IDAT", g_hc.deflate, size) && write_chunk(f, "IEND", nullptr, 0);
  ok = ok ? ovrane_atomic_file_commit(f) != 0 : (ovrane_atomic_file_abort(f), false);
  if (!ok) {
    capture_failed("failed to write frame '%s': %s", path, errno ? strerror(errno) : "not written");
    return;
  }
  g_hc.frames_written++;
}

// ---------------------------------------------------------------------------
// WAV writer
// ---------------------------------------------------------------------------

void put_le16(uint8_t *p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void put_le32(uint8_t *p, uint32_t v) {
  put_le16(p, uint16_t(v));
  put_le16(p + 2, uint16_t(v >> 16));
}

// The 44 bytes of the WAV header for data_size bytes of samples.
void wav_header(uint8_t h[44], uint32_t data_size) {
  memcpy(h, "RIFF", 4);
  put_le32(h + 4, data_size + 36);
  memcpy(h + 8, "WAVEfmt ", 8);
  put_le32(h + 16, 16);
  put_le16(h + 20, 1);  // PCM
  put_le16(h + 22, 2);  // stereo
  put_le32(h + 24, kAudioRate);
  put_le32(h + 28, kAudioRate * 4);
  put_le16(h + 32, 4);
  put_le16(h + 34, 16);
  memcpy(h + 36, "data", 4);
  put_le32(h + 40, data_size);
}

bool write_samples(const int16_t *samples, uint32_t frames) {
  if constexpr (std::endian::native == std::endian::little) {
    return ovrane_atomic_file_write(g_hc.wav, samples, size_t(frames) * 4) != 0;
  } else {
    uint8_t chunk[1024];
    for (uint32_t i = 0; i < frames * 2;) {
      uint32_t n = 0;
      for (; n < sizeof chunk / 2 && i < frames * 2; n++, i++) put_le16(chunk + 2 * n, uint16_t(samples[i]));
      if (!ovrane_atomic_file_write(g_hc.wav, chunk, size_t(n) * 2)) return false;
    }
    return true;
  }
}

bool in_range(uint32_t frame) {
  if (g_hc.start >= 0 && int64_t(frame) < g_hc.start) return false;
  if (g_hc.end >= 0 && int64_t(frame) > g_hc.end) return false;
  return true;
}

void release_buffers() {
  free(g_hc.script);
  free(g_hc.canvas);
  free(g_hc.deflate);
  g_hc.script = nullptr;
  g_hc.script_count = g_hc.script_capacity = g_hc.cursor = 0;
  g_hc.canvas = nullptr;
  g_hc.deflate = nullptr;
  g_hc.deflate_capacity = 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Interface
// ---------------------------------------------------------------------------

bool HeadlessCapture_Configure(const SnesHostArgs *args) {
  const char *dir = args ? args->capture_out : nullptr;
  const char *wav = args ? args->capture_wav : nullptr;
  const char *script = args ? args->input_script : nullptr;
  if (empty(dir)) dir = platform_env_path("DIDEDIRORO_CAPTURE_OUT");
  if (empty(wav)) wav = platform_env_path("DIDEDIRORO_CAPTURE_WAV");
  if (empty(dir)) dir = nullptr;
  if (empty(wav)) wav = nullptr;
  if (args) {
    g_hc.width = args->capture_width > 0 ? args->capture_width : 1920;
    g_hc.height = args->capture_height > 0 ? args->capture_height : 1080;
    g_hc.start = args->capture_from;
    g_hc.end = args->capture_to;
    g_hc.step = args->capture_every < 1 ? 1 : args->capture_every;
    g_hc.exit_frame = args->exit_at_frame;
  } else {
    g_hc.width = 1920;
    g_hc.height = 1080;
    g_hc.start = g_hc.end = g_hc.exit_frame = -1;
    g_hc.step = 1;
  }
  g_hc_failure[0] = 0;
  if (!empty(script) && !load_input(script)) return false;
  if (!dir && !wav) return false;  // a loaded script still drives the pads
  g_hc.enabled = true;
  if (dir) {
    // A name longer than the frame folder's buffer is refused before
    // anything is made: cut to fit, it would name a folder beside the one
    // asked for.
    const size_t length = strlen(dir);
    if (length >= sizeof g_hc.dir) {
      capture_failed("cannot create frame directory '%s': the name is %zu bytes long; at most %zu fit", dir, length,
                     sizeof g_hc.dir - 1);
      return true;
    }
    struct stat st;
    int err = 0;
    if (mkdir(dir, 0777) != 0 && errno != EEXIST) err = errno;
    else if (stat(dir, &st) != 0) err = errno;
    else if (!S_ISDIR(st.st_mode)) err = ENOTDIR;
    if (err) {
      const bool file_there = err == ENOTDIR && stat(dir, &st) == 0;
      capture_failed("cannot create frame directory '%s': %s", dir,
                     file_there ? "a file of that name is there" : strerror(err));
      return true;
    }
    memcpy(g_hc.dir, dir, length + 1);
    g_hc.canvas = static_cast<uint8_t *>(malloc(size_t(g_hc.width) * size_t(g_hc.height) * 3));
    if (!g_hc.canvas) {
      capture_failed("cannot allocate %dx%d frame canvas", g_hc.width, g_hc.height);
      return true;
    }
  }
  if (wav) {
    // Written under a temporary name that takes the WAV's own only when
    // the capture finishes whole; /dev/null takes it as it is.
    uint8_t h[44];
    wav_header(h, 0);
    g_hc.wav = ovrane_atomic_file_begin_unsynced(wav, sizeof h + kWavMaxFrames * 4);
    if (!g_hc.wav) {
      capture_failed("cannot start WAV '%s': %s", wav, platform_fs_output_reason(errno));
    } else if (!ovrane_atomic_file_write(g_hc.wav, h, sizeof h)) {
      capture_failed("cannot start WAV '%s': %s", wav, strerror(errno));
      ovrane_atomic_file_abort(g_hc.wav);
      g_hc.wav = nullptr;
    }
  }
  return true;
}

bool HeadlessCapture_Enabled() { return g_hc.enabled; }
bool HeadlessCapture_AudioEnabled() { return g_hc.enabled; }
bool HeadlessCapture_Failed() { return g_hc.failed; }
const char *HeadlessCapture_Failure() { return g_hc_failure[0] ? g_hc_failure : nullptr; }

void HeadlessCapture_SelectVideoDriver(bool opengl) {
  if (!opengl) setenv("SDL_VIDEODRIVER", "dummy", 1);
}

void HeadlessCapture_OutputSize(int *width, int *height) {
  if (width) *width = g_hc.width;
  if (height) *height = g_hc.height;
}

int HeadlessCapture_AudioRate() { return kAudioRate; }

bool HeadlessCapture_FrameWanted(uint32_t frame) {
  if (!g_hc.canvas || !in_range(frame)) return false;
  int64_t first = g_hc.start >= 0 ? g_hc.start : 1;
  return (int64_t(frame) - first) % g_hc.step == 0;
}

void HeadlessCapture_Present(const uint32_t *pixels, int pitch, int src_width, int src_height, int x, int y, int w,
                             int h, uint32_t frame) {
  if (!HeadlessCapture_FrameWanted(frame)) return;
  if (!pixels || src_width < 1 || src_height < 1) {
    capture_failed("no presented pixels for frame %u", frame);
    return;
  }
  const int cw = g_hc.width, ch = g_hc.height;
  memset(g_hc.canvas, 0, size_t(cw) * size_t(ch) * 3);
  if (w < 1 || h < 1) {
    x = y = 0;
    w = cw;
    h = ch;
  }
  for (int j = 0; j < h; j++) {
    int64_t cy = int64_t(y) + j;
    if (cy < 0 || cy >= ch) continue;
    const uint8_t *row = reinterpret_cast<const uint8_t *>(pixels) +
                         ptrdiff_t(int64_t(src_height) * j / h) * ptrdiff_t(pitch);
    const uint32_t *src = reinterpret_cast<const uint32_t *>(row);
    uint8_t *dst = g_hc.canvas + size_t(cy) * size_t(cw) * 3;
    for (int k = 0; k < w; k++) {
      int64_t cx = int64_t(x) + k;
      if (cx < 0 || cx >= cw) continue;
      uint32_t p = src[int64_t(src_width) * k / w];
      dst[cx * 3] = uint8_t(p >> 16);
      dst[cx * 3 + 1] = uint8_t(p >> 8);
      dst[cx * 3 + 2] = uint8_t(p);
    }
  }
  write_png(frame);
}

uint32_t HeadlessCapture_AudioFramesFor(uint32_t frame) {
  auto total = [](double n) { return int64_t(n * kAudioRate / kFrameRate + 0.5); };
  return uint32_t(total(double(frame)) - total(double(frame) - 1.0));
}

void HeadlessCapture_Audio(const int16_t *samples, uint32_t frames, uint32_t frame) {
  if (!g_hc.wav || !in_range(frame) || !frames) return;
  // The header's sizes are 32-bit: a longer WAV would be corrupt, so the
  // capture stops at the last frame that fits.
  uint64_t room = g_hc.audio_frames < kWavMaxFrames ? kWavMaxFrames - g_hc.audio_frames : 0;
  uint32_t fit = frames <= room ? frames : uint32_t(room);
  if (fit && samples) {
    if (!write_samples(samples, fit)) {
      capture_failed("WAV sample write failed: %s", strerror(errno));
      // The WAV is cut: it never takes its name.
      ovrane_atomic_file_abort(g_hc.wav);
      g_hc.wav = nullptr;
      return;
    }
    g_hc.audio_frames += fit;
  }
  if (fit < frames)
    capture_failed("WAV size limit reached at %llu audio samples", static_cast<unsigned long long>(g_hc.audio_frames));
}

bool HeadlessCapture_HasInput() { return g_hc.script_count > 0; }

uint16_t HeadlessCapture_Pad(int pad, uint32_t frame) {
  apply_script(frame);
  return pad >= 0 && pad < 4 ? g_hc.pads[pad] : 0;
}

uint32_t HeadlessCapture_InputWord(uint32_t frame) {
  apply_script(frame);
  return uint32_t(g_hc.pads[0] & 0xFFF) | uint32_t(g_hc.pads[1] & 0xFFF) << 12;
}

uint32_t HeadlessCapture_ExitFrame() { return g_hc.exit_frame > 0 ? uint32_t(g_hc.exit_frame) : 0; }

void HeadlessCapture_Finish() {
  if (g_hc.wav) {
    uint8_t h[44];
    wav_header(h, uint32_t(g_hc.audio_frames * 4));
    bool ok = ovrane_atomic_file_write_at(g_hc.wav, 0, h, sizeof h) != 0;
    ok = ok ? ovrane_atomic_file_commit(g_hc.wav) != 0 : (ovrane_atomic_file_abort(g_hc.wav), false);
    g_hc.wav = nullptr;
    if (!ok) capture_failed("WAV finalization failed: %s", strerror(errno));
  }
  release_buffers();
  if (g_hc.enabled)
    fprintf(stderr, "capture: %llu frames written, %llu audio samples, present size %dx%d\n",
            static_cast<unsigned long long>(g_hc.frames_written), static_cast<unsigned long long>(g_hc.audio_frames),
            g_hc.width, g_hc.height);
}

void HeadlessCapture_ResetForTests() {
  ovrane_atomic_file_abort(g_hc.wav);
  release_buffers();
  g_hc_failure[0] = 0;
  g_hc = {false, false, "", 1920, 1080, -1, -1, 1, -1, nullptr, 0, 0, nullptr, nullptr, 0, nullptr, 0, 0, 0, {}};
}

void HeadlessCapture_SetAudioFramesWrittenForTests(uint64_t frames) { g_hc.audio_frames = frames; }
