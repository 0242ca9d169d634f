// libFuzzer target for replay playback: replay files and their checkpoint
// sidecars arrive with bug reports, so every line and number in them is
// outside input.  A registered test descriptor plays the input through
// Begin, End and Rendered as a host would, with a checkpoint loader
// stand-in in place of the machine: it accepts any checkpoint whose first
// byte is not $FF and takes the frame counter from its first four bytes.
//
// Input: the replay text, a NUL byte, then the bytes of the ".sav" sidecar.
// The header this descriptor expects is
//   "FUZZ 1\nBUILD dev\nROM 00000000\nMODS 4778801e\nRECORDS XR\n".
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "diagnostics/replay_session.h"
#include "diagnostics/replay_session_local.h"
#include "machine/rtl.h"

namespace {

std::string g_dir, g_path;
uint8_t g_part[16] = {1, 2, 3, 4};

void check(bool ok) {
  if (!ok) __builtin_trap();
}

bool FakeLoad(const uint8_t *image, uint64_t size) {
  check(image != nullptr && size > 0);
  if (image[0] == 0xFF) return false;
  uint32_t frame = 0;
  memcpy(&frame, image, size < 4 ? size_t(size) : 4);
  snes_frame_counter = frame;
  return true;
}

void Parts(SnesReplayFramePart parts[4]) {
  parts[0] = {g_part, sizeof g_part};
  parts[2] = {g_part, 4};
}

const char *CheckText(const char *text) {
  check(text != nullptr && strlen(text) < 512);
  return strcmp(text, "bad") == 0 ? "refused by the game" : nullptr;
}

const char *ApplySettings(const char *text) {
  check(text != nullptr);
  return strchr(text, '!') ? "settings refused" : nullptr;
}

SnesReplayGame MakeGame() {
  SnesReplayGame g{};
  g.format_name = "FUZZ";
  g.format_version = 1;
  g.frame_parts = Parts;
  g.apply_settings = ApplySettings;
  g.execution_kind = 'X';
  g.check_execution_record = CheckText;
  g.render_kind = 'R';
  g.check_render_record = CheckText;
  return g;
}
const SnesReplayGame kGame = MakeGame();

bool WriteFile(const std::string &path, const uint8_t *data, size_t size) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = size == 0 || fwrite(data, 1, size, f) == size;
  return fclose(f) == 0 && ok;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  char dir[] = "/tmp/replay_fuzz_XXXXXX";
  check(mkdtemp(dir) != nullptr);
  g_dir = dir;
  g_path = g_dir + "/input.replay";
  g_replay_load_checkpoint = FakeLoad;
  atexit([] {
    unlink(g_path.c_str());
    unlink((g_path + ".sav").c_str());
    rmdir(g_dir.c_str());
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const uint8_t *nul = static_cast<const uint8_t *>(memchr(data, 0, size));
  const size_t text = nul ? size_t(nul - data) : size;
  check(WriteFile(g_path, data, text));
  check(WriteFile(g_path + ".sav", nul ? nul + 1 : data, nul ? size - text - 1 : 0));
  replay_session_reset_for_tests();
  SnesReplaySessionRegister(&kGame);
  snes_frame_counter = 0;
  if (!SnesReplaySessionPlayback(g_path.c_str())) return 0;
  uint32_t executions = 0;
  for (int frame = 0; frame < 4096; frame++) {
    uint32_t input = 0xFFFFFFFFu;
    if (!SnesReplaySessionBegin(&input)) break;
    executions++;
    snes_frame_counter++;  // the frame this host "ran"
    SnesReplaySessionEnd();
    SnesReplaySessionRendered();
  }
  // Playback ends one way or the other, and never both.
  check(SnesReplaySessionFinished() != SnesReplaySessionFailed() || executions == 4096);
  check(SnesReplaySessionExitCode(0) == (SnesReplaySessionFinished() ? 0 : 2));
  replay_session_reset_for_tests();
  return 0;
}
