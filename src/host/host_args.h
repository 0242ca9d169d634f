// The desktop host's command line: the parsed record, the parser that takes
// the host's options out of the argument vector, and the usage text.
#pragma once

// Parsed command line.  Texts point into the argument vector or into the
// record's own path buffers; null = not given.
struct SnesHostArgs {
  const char *rom;           // positional ROM or --rom, absolute when possible
  const char *config;        // --config: config.ini to read settings from
  const char *script;        // --script: input script file
  const char *framedump;     // --framedump: frame dump directory
  const char *load_state;    // --load-state: loaded before the first frame (kept)
  const char *resume_state;  // --resume-state: loaded before the first frame, then deleted
  int paused;                // --paused
  int launcher;              // --launcher
  int no_launcher;           // --no-launcher
  int builtin_rom;           // --builtin-rom: the ROM built into the program (never with a ROM file)
  const char *capture_out;   // --capture-out: headless capture frames (PNG)
  const char *capture_wav;   // --capture-wav: headless capture audio
  const char *input_script;  // --input-script: frame-indexed input
  int capture_width, capture_height;  // --capture-size WxH; 0 = not given
  int capture_from;          // --capture-from N; -1 = not set
  int capture_to;            // --capture-to N; -1 = not set
  int capture_every;         // --capture-every K; default 1
  int exit_at_frame;         // --exit-at-frame N; -1 = not set
  int expose_coverage_mod;   // --expose-coverage-mod
  int coverage_capture;      // --coverage-capture=on/off: 1, 0; -1 not given
  int help;                  // --help, -h
  // The absolute forms of the paths above.  Each holds any path the
  // system takes (PATH_MAX): a path that did not fit would stay relative
  // and be read against another folder once the start anchors there.
  char rom_buf[4096], config_buf[4096], script_buf[4096], framedump_buf[4096], resume_state_buf[4096],
      load_state_buf[4096], capture_out_buf[4096], capture_wav_buf[4096], input_script_buf[4096];
};

// Fills *args (zeroed first) and removes the recognised options from the
// vector in place: argv[0] and every unrecognised argument stay, in order,
// followed by a null entry, and *argc is updated.  1 on success; 0 after
// printing a message (the caller turns that into exit status 2).
int didediroro_host_args_parse(int *argc, char ***argv, SnesHostArgs *args);
// Prints the usage to standard error; extra (when non-empty) follows the block.
void didediroro_host_args_usage(const char *program, const char *extra);
// 0 after printing "unknown option" and the usage when a remaining argument
// after argv[0] starts with "-" and has at least one more character, or
// "unexpected argument" when one is a second ROM (any other argument that
// is not empty and not a lone "-"); else 1.
int didediroro_host_args_reject_unknown(int argc, char **argv, const char *program, const char *extra);
// The first line of the last refusal of the two above (without its line
// end), for the run's exit line; "" before any.
const char *didediroro_host_args_refusal();
