/*
 * Takes the host's options out of the argument vector and turns them into one SnesHostArgs record.
 * Tables map an option's name to the byte offset of its field, so one loop serves each table,
 * while plain flags are matched by hand. The walk stores raw texts and checked numbers and moves
 * what it does not know to the front of the vector; conflict checks and absolute paths follow once
 * the whole line has been read. Refusals go to standard error and into s_refusal for a later
 * reader. The check for leftovers is a separate call that works on the vector the parser has
 * shortened.
 */
#include "host/host_args.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "host/host_paths.h"
#include "host/host_neighbours.h"
#include "cpu/coverage.h"
#include "util/text_util.h"

namespace {

// The last refusal, for the run's exit line (the breadcrumb's own bound
// cuts a longer one there; standard error has it whole).
char s_refusal[1200];

// Prints one refusal line and keeps it; `gap` adds the empty line that
// comes before the usage.
[[gnu::format(printf, 2, 3)]] void refuse(bool gap, const char *format, ...) {
  // Each formatting call uses up its va_list, so the second one needs its own copy. The stored
  // text is cut at 1199 characters and has no line end; the printed one is whole.
  va_list ap, again;
  va_start(ap, format);
  va_copy(again, ap);
  vsnprintf(s_refusal, sizeof s_refusal, format, ap);
  vfprintf(stderr, format, again);
  va_end(again);
  va_end(ap);
  fputs(gap ? "\n\n" : "\n", stderr);
}

// Written by hand, not built from the tables below: a new option needs its lines here as well as
// its table row.
const char kUsageBlock[] =
    "  <rom>                 ROM to run. Optional: the launcher or a\n"
    "                        cached rom.cfg supplies one otherwise.\n"
    "  --rom <path>          the same thing under a flag, for callers\n"
    "                        that build a command line programmatically.\n"
    "  --builtin-rom         run the ROM built into the program (the\n"
    "                        in-game launcher's restart of it).\n"
    "  --no-launcher         boot straight into the game.\n"
    "  --launcher            force the launcher even with a ROM given.\n"
    "  --config <path>       read settings from this config.ini (made from\n"
    "                        the defaults when missing); saves stay in\n"
    "                        the executable's directory.\n"
    "  --expose-coverage-mod show the optional Coverage Capture mod.\n"
    "  --coverage-capture=on|off override capture for this run.\n"
    "  --paused              start paused.\n"
    "  --script <path>       run an input script.\n"
    "  --framedump <dir>     write frames to this directory.\n"
    "  --capture-out <dir>   headless: write presented frames (PNG) here.\n"
    "  --capture-size WxH    drawable size a window would have (default 1920x1080).\n"
    "  --capture-from/--capture-to N, --capture-every K   frame range.\n"
    "  --capture-wav <file>  headless: mixed audio (16-bit stereo).\n"
    "  --input-script <file> frame-indexed input: '<frame> [P:]BUTTONS'.\n"
    "  --exit-at-frame N     stop after N simulated frames.\n"
    "  --load-state <path>   load this save state before the first frame (kept).\n"
    "  --resume-state <path> load this save state before the first frame,\n"
    "                        then delete it (the in-game launcher's restart).\n"
    "  --help, -h            this message.\n";

// Frames are numbered from 1: a first frame of 0 is the start, but no
// range can end at frame 0.
enum ValueKind { kText, kFirstFrame, kLastFrame, kFrameCount, kSize };

// An option whose value is the following argument. The kind decides how the value is checked and
// which type the field must have: const char * for kText, int for the frame kinds.
struct ValueOption {
  const char *name;
  ValueKind kind;
  size_t field;  // offset of the const char * or int field
};

struct PathOption {
  const char *name;
  size_t field;   // offset of the const char * field
  size_t buffer;  // offset of its absolute-path buffer
};

// Offsets let one table address fields of different types; SnesHostArgs must stay a plain struct
// for this and for the memset in the parser.
#define ARG_FIELD(f) offsetof(SnesHostArgs, f)

// "--capture-size" has no offset of its own because it fills two fields; the kSize case writes
// both by name and does not read the 0.
const ValueOption kValueOptions[] = {
    {"--capture-out", kText, ARG_FIELD(capture_out)},
    {"--capture-wav", kText, ARG_FIELD(capture_wav)},
    {"--input-script", kText, ARG_FIELD(input_script)},
    {"--capture-size", kSize, 0},
    {"--capture-from", kFirstFrame, ARG_FIELD(capture_from)},
    {"--capture-to", kLastFrame, ARG_FIELD(capture_to)},
    {"--capture-every", kFrameCount, ARG_FIELD(capture_every)},
    {"--exit-at-frame", kFrameCount, ARG_FIELD(exit_at_frame)},
};

// Options whose missing value is reported as a missing path. A new row here also needs one in
// kAbsolutePaths, or its text stays relative to the folder the program was started from.
const PathOption kPathOptions[] = {
    {"--rom", ARG_FIELD(rom), ARG_FIELD(rom_buf)},
    {"--config", ARG_FIELD(config), ARG_FIELD(config_buf)},
    {"--script", ARG_FIELD(script), ARG_FIELD(script_buf)},
    {"--framedump", ARG_FIELD(framedump), ARG_FIELD(framedump_buf)},
    {"--resume-state", ARG_FIELD(resume_state), ARG_FIELD(resume_state_buf)},
    {"--load-state", ARG_FIELD(load_state), ARG_FIELD(load_state_buf)},
};

// Texts made absolute after the walk (the ROM is handled on its own).
const PathOption kAbsolutePaths[] = {
    {"--config", ARG_FIELD(config), ARG_FIELD(config_buf)},
    {"--script", ARG_FIELD(script), ARG_FIELD(script_buf)},
    {"--framedump", ARG_FIELD(framedump), ARG_FIELD(framedump_buf)},
    {"--load-state", ARG_FIELD(load_state), ARG_FIELD(load_state_buf)},
    {"--resume-state", ARG_FIELD(resume_state), ARG_FIELD(resume_state_buf)},
    {"--capture-out", ARG_FIELD(capture_out), ARG_FIELD(capture_out_buf)},
    {"--capture-wav", ARG_FIELD(capture_wav), ARG_FIELD(capture_wav_buf)},
    {"--input-script", ARG_FIELD(input_script), ARG_FIELD(input_script_buf)},
};

// Returns a reference so that callers can both read and assign the field. Nothing checks the type:
// the offset must be that of a const char * member.
const char *&text_field(SnesHostArgs *a, size_t off) {
  return *reinterpret_cast<const char **>(reinterpret_cast<char *>(a) + off);
}
int &int_field(SnesHostArgs *a, size_t off) { return *reinterpret_cast<int *>(reinterpret_cast<char *>(a) + off); }
char *buffer_field(SnesHostArgs *a, size_t off) { return reinterpret_cast<char *>(a) + off; }

// A whole number from `least` up, in decimal digits only.  A count of
// frames starts at 1: a run that would stop at 0, a negative number or a
// word would never stop at all, and a capture every 0 frames (or every
// "abc") would take every frame.
bool parse_whole(const char *text, long least, int *out) {
  // strtol would skip leading blanks and take a sign, so " 5", "+5" and "-1" have to be turned
  // away before it runs. An empty text fails here too.
  if (*text < '0' || *text > '9') return false;
  // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would refuse
  // a good number.
  errno = 0;
  char *end = nullptr;
  long v = strtol(text, &end, 10);
  // *end catches trailing text such as "12abc". ERANGE is tested as well as INT_MAX because where
  // long is as wide as int an overflow yields exactly INT_MAX. *out is left untouched on failure.
  if (*end || errno == ERANGE || v < least || v > INT_MAX) return false;
  *out = int(v);
  return true;
}

// "WxH": two whole numbers of decimal digits, each 16 to 16384, and
// nothing else ("64x48abc", "64x48x9" and "+64x48" are no size).
bool parse_size(const char *text, int *w, int *h) {
  // Splits at the first 'x': "1920x1080" copies "1920" into the zeroed buffer, which ends the
  // string, and parses "1080" in place. In "64x48x9" the height text is "48x9", which parse_whole
  // refuses. A width text of 16 or more characters would leave no room for the final null.
  const char *x = strchr(text, 'x');
  char width[16] = {};
  if (!x || size_t(x - text) >= sizeof width) return false;
  memcpy(width, text, size_t(x - text));
  return parse_whole(width, 16, w) && parse_whole(x + 1, 16, h) && *w <= 16384 && *h <= 16384;
}

// The text made absolute into buf (null stays null); false with the
// refusal when it cannot be.  Start-up changes into the executable's folder
// afterwards, so a relative name kept as given would open its namesake
// there instead of the file named.
bool make_absolute(const char *option, const char *text, char *buf, const char **out) {
  *out = text;
  if (!text || !*text) return true;  // an empty name opens nothing anywhere
  // The size of rom_buf stands for each path buffer, so they all have to keep the same length.
  if (didediroro_abspath(text, buf, sizeof SnesHostArgs::rom_buf)) {
    *out = buf;
    return true;
  }
  // Only finds out which message fits. A relative name with no readable current folder gets the
  // system's reason; ERANGE means the folder's own path is too long, which belongs with the length
  // message.
  char here[sizeof SnesHostArgs::rom_buf];
  if (text[0] != '/' && !getcwd(here, sizeof here) && errno != ERANGE)
    refuse(false, "%s is refused: the folder its path is relative to is unknown (%s): %s", option, strerror(errno),
           QuotedPath(text).c_str());
  else
    refuse(false, "%s is refused: its full path would be longer than %zu bytes: %s", option,
           sizeof SnesHostArgs::rom_buf - 1, QuotedPath(text).c_str());
  return false;
}

}  // namespace

void didediroro_host_args_usage(const char *program, const char *extra) {
  fprintf(stderr, "usage: %s [options] [<rom>]\n\n", program && *program ? program : "<game>");
  fputs(kUsageBlock, stderr);
  if (extra && *extra) fputs(extra, stderr);
}

int didediroro_host_args_reject_unknown(int argc, char **argv, const char *program, const char *extra) {
  // Expects the vector as the parser left it, with the known options and the first ROM gone; on
  // the raw command line it would refuse those too. It stops at the first offending argument. An
  // empty argument and a lone "-" pass both tests.
  for (int i = 1; i < argc; i++) {
    const char *a = argv ? argv[i] : nullptr;
    if (a && a[0] == '-' && a[1]) {
      refuse(true, "unknown option: %s", a);
      didediroro_host_args_usage(program, extra);
      return 0;
    }
    // A second ROM would be ignored without a word.
    if (a && a[0] && a[0] != '-') {
      refuse(true, "unexpected argument: %s (only one ROM can be named)", QuotedPath(a).c_str());
      didediroro_host_args_usage(program, extra);
      return 0;
    }
  }
  return 1;
}

// Points at the static buffer: the next refusal overwrites the text, and the next parse empties
// it.
const char *didediroro_host_args_refusal() { return s_refusal; }

int didediroro_host_args_parse(int *argc_io, char ***argv_io, SnesHostArgs *args) {
  if (!argc_io || !argv_io || !args) return 0;
  s_refusal[0] = 0;
  memset(args, 0, sizeof *args);
  // These use -1 for "not given" because 0 has a meaning for some: --capture-from 0 is the start
  // and coverage 0 is "off". The memset has already made the texts null and the flags 0.
  args->coverage_capture = -1;
  args->capture_from = -1;
  args->capture_to = -1;
  args->exit_at_frame = -1;
  args->capture_every = 1;
  int argc = *argc_io;
  char **argv = *argv_io;
  if (!argv) argc = 0;
  const char *program = argc > 0 && argv[0] ? argv[0] : "<game>";
  const char *positional = nullptr;
  const char *rom_flag = nullptr;
  // argv[0] keeps its place, so the first unrecognised argument goes to index 1; an empty vector
  // keeps nothing.
  int kept = argc > 0 ? 1 : 0;

  for (int i = 1; i < argc; i++) {
    char *a = argv[i];
    if (!a) continue;
    // The walk goes on after --help, so a malformed option later on the line is still refused.
    if (!strcmp(a, "--help") || !strcmp(a, "-h")) {
      args->help = 1;
      continue;
    }
    if (!strcmp(a, "--no-launcher")) { args->no_launcher = 1; continue; }
    if (!strcmp(a, "--launcher")) { args->launcher = 1; continue; }
    if (!strcmp(a, "--paused")) { args->paused = 1; continue; }
    if (!strcmp(a, "--builtin-rom")) { args->builtin_rom = 1; continue; }
    if (!strcmp(a, "--expose-coverage-mod")) { args->expose_coverage_mod = 1; continue; }
    // 19 is the length of "--coverage-capture=", so v starts right after the equals sign. The name
    // without "=" does not match and stays in the vector as unrecognised.
    if (!strncmp(a, "--coverage-capture=", 19)) {
      const char *v = a + 19;
      if (!strcmp(v, "on")) args->coverage_capture = 1;
      else if (!strcmp(v, "off")) args->coverage_capture = 0;
      else {
        refuse(false, "--coverage-capture requires on or off");
        return 0;
      }
      continue;
    }
    bool matched = false;
    for (const ValueOption &o : kValueOptions) {
      if (strcmp(a, o.name)) continue;
      matched = true;
      // The next argument is the value whatever it looks like: in "--capture-out --paused" the
      // folder is "--paused" and the run does not start paused.
      const char *v = i + 1 < argc ? argv[i + 1] : nullptr;
      if (!v) {
        refuse(true, "%s requires a value", o.name);
        didediroro_host_args_usage(program, nullptr);
        return 0;
      }
      // Steps over the value, which would otherwise be read as an option or as the positional ROM
      // on the next turn.
      i++;
      switch (o.kind) {
        // Stores the pointer, not a copy, so the argument strings must outlive the record. A
        // repeated option overwrites the earlier value.
        case kText: text_field(args, o.field) = v; break;
        case kFirstFrame:
        case kLastFrame: {
          const int least = o.kind == kLastFrame ? 1 : 0;
          if (!parse_whole(v, least, &int_field(args, o.field))) {
            refuse(true, "%s expects a frame number from %d up, got '%s'", o.name, least, v);
            didediroro_host_args_usage(program, nullptr);
            return 0;
          }
          break;
        }
        case kFrameCount:
          if (!parse_whole(v, 1, &int_field(args, o.field))) {
            refuse(true, "%s expects a number of frames from 1 up, got '%s'", o.name, v);
            didediroro_host_args_usage(program, nullptr);
            return 0;
          }
          break;
        case kSize: {
          // Parsed into locals first, so the record gets both numbers or neither.
          int w = 0, h = 0;
          if (!parse_size(v, &w, &h)) {
            refuse(false, "--capture-size expects WxH, got '%s'", v);
            return 0;
          }
          args->capture_width = w;
          args->capture_height = h;
          break;
        }
      }
      break;
    }
    if (matched) continue;
    for (const PathOption &o : kPathOptions) {
      if (strcmp(a, o.name)) continue;
      matched = true;
      const char *v = i + 1 < argc ? argv[i + 1] : nullptr;
      if (!v) {
        refuse(true, "%s requires a path", o.name);
        didediroro_host_args_usage(program, nullptr);
        return 0;
      }
      i++;
      // The flag's ROM is held apart from the positional one until the walk ends, since either may
      // come first on the line.
      if (o.field == ARG_FIELD(rom)) rom_flag = v;
      else text_field(args, o.field) = v;
      break;
    }
    if (matched) continue;
    // Just the first plain argument becomes the ROM. Another one falls through and stays in the
    // vector, where didediroro_host_args_reject_unknown reports it.
    if (a[0] != '-' && a[0] && !positional) {
      positional = a;
      continue;
    }
    argv[kept++] = a;  // never ahead of i: the vector is rewritten in place
  }
  // For {"game", "--paused", "a.sfc", "--foo"} kept ends at 2 and the vector reads {"game",
  // "--foo", null}. A refusal inside the loop returns before this, leaving the vector partly
  // rewritten and the count unchanged, so it should not be used after a 0.
  if (argv) argv[kept] = nullptr;
  *argc_io = kept;

  // Help skips the conflict checks, the path work and the coverage set-up, so --help succeeds
  // beside options that exclude each other.
  if (args->help) return 1;
  if (args->launcher && args->no_launcher) {
    refuse(true, "--launcher and --no-launcher are mutually exclusive");
    didediroro_host_args_usage(program, nullptr);
    return 0;
  }
  // Compared only when both ends were given. Equal ends are allowed and name a single frame.
  if (args->capture_from >= 0 && args->capture_to >= 0 && args->capture_from > args->capture_to) {
    refuse(true, "--capture-from %d comes after --capture-to %d: no frame would be captured", args->capture_from,
           args->capture_to);
    didediroro_host_args_usage(program, nullptr);
    return 0;
  }
  // --rom wins over the positional ROM. Giving both is no error: the note below appears if the
  // texts differ, and the run continues.
  const char *rom = rom_flag ? rom_flag : positional;
  if (args->builtin_rom && rom) {
    refuse(true, "--builtin-rom and a ROM file are mutually exclusive");
    didediroro_host_args_usage(program, nullptr);
    return 0;
  }
  if (rom_flag && positional && strcmp(rom_flag, positional))
    fprintf(stderr, "note: --rom %s overrides the positional ROM %s\n", QuotedPath(rom_flag).c_str(),
            QuotedPath(positional).c_str());
  // With no ROM named, rom is null and args->rom stays null. The first argument only labels a
  // possible refusal.
  if (!make_absolute(rom_flag ? "--rom" : "the ROM", rom, args->rom_buf, &args->rom)) return 0;
  for (const PathOption &o : kAbsolutePaths)
    if (!make_absolute(o.name, text_field(args, o.field), buffer_field(args, o.buffer), &text_field(args, o.field)))
      return 0;
  // Reached only by a run that passed each check, so a refused command line or a help request does
  // not change the capture settings.
  tier2_capture_configure(args->expose_coverage_mod, -1, args->coverage_capture);
  return 1;
}
