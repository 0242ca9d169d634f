/*
 * Puts a generated shell script in place of the zenity command and reads back what it recorded.
 * The constructor saves the environment and points PATH at the temporary folder; Answer and Click
 * both end in Write, which makes the answer file and the script. Each run appends to a calls file,
 * which Calls splits and the other lists filter. Test and script share only files in that folder.
 */
#include "support/fake_zenity.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

namespace skvtest {

namespace {
// The bytes the script's printf writes after each argument and after each run, so arguments with
// spaces or newlines come back whole.
const char kArgEnd = '\036';
const char kCallEnd = '\037';

bool RunHas(const std::vector<std::string> &args, const char *word) {
  for (const std::string &a : args)
    if (a == word) return true;
  return false;
}
}  // namespace

FakeZenity::FakeZenity() {
  if (const char *p = getenv("PATH")) old_path_ = p;
  if (const char *d = getenv("DISPLAY")) had_display_ = true, old_display_ = d;
  if (const char *w = getenv("WAYLAND_DISPLAY")) had_wayland_ = true, old_wayland_ = w;
  setenv("PATH", dir_.path().c_str(), 1);
  setenv("DISPLAY", ":fake-zenity", 1);
  unsetenv("WAYLAND_DISPLAY");
}

FakeZenity::~FakeZenity() {
  setenv("PATH", old_path_.c_str(), 1);
  if (had_display_) setenv("DISPLAY", old_display_.c_str(), 1);
  else unsetenv("DISPLAY");
  if (had_wayland_) setenv("WAYLAND_DISPLAY", old_wayland_.c_str(), 1);
}

void FakeZenity::Answer(const std::string &out, int status) { Write(out, status, false); }

void FakeZenity::Click(const std::string &path) { Write(path, 0, true); }

// The answer stays in its own file instead of being quoted into the script, so quotes or dollar
// signs in it need no escaping. The script records the run before any exit, so warnings and
// questions are logged too.
void FakeZenity::Write(const std::string &out, int status, bool listed_only) {
  { std::ofstream(dir_.file("answer"), std::ios::binary) << out; }
  std::string script = dir_.file("zenity");
  std::ofstream f(script);
  // Only the shell's builtins: PATH holds nothing else.
  f << "#!/bin/sh\n"
    << "for a in \"$@\"; do printf '%s\\036' \"$a\"; done >> '" << dir_.file("calls") << "'\n"
    << "printf '\\037' >> '" << dir_.file("calls") << "'\n"
    << "printf 'LC_ALL=%s LC_CTYPE=%s LANG=%s' \"$LC_ALL\" \"$LC_CTYPE\" \"$LANG\" > '" << dir_.file("locale")
    << "'\n"
    << "for a in \"$@\"; do [ \"$a\" = --warning ] && exit 0; done\n"
    << "for a in \"$@\"; do\n"
    << "  if [ \"$a\" = --question ]; then\n"
    << "    q=1; [ -f '" << dir_.file("question") << "' ] && IFS= read -r q < '" << dir_.file("question") << "'\n"
    << "    exit $q\n"
    << "  fi\n"
    << "done\n";
  // With "--file-filter=ROMs | *.sfc *.smc" a pick of /a/game.SFC matches nothing and the script
  // exits 1; without a filter argument filtered stays 0 and the pick is printed. set -f keeps the
  // shell from expanding the patterns against the current folder.
  if (listed_only) {
    // "--file-filter=NAME | PATTERN1 PATTERN2": the patterns after the
    // first "|", split at spaces, each a glob against the file's name.
    f << "IFS= read -r pick < '" << dir_.file("answer") << "'\n"
      << "name=${pick##*/}; filtered=0; listed=0\n"
      << "set -f\n"
      << "for a in \"$@\"; do\n"
      << "  case \"$a\" in --file-filter=*)\n"
      << "    filtered=1\n"
      << "    for p in ${a#*|}; do case \"$name\" in $p) listed=1 ;; esac; done ;;\n"
      << "  esac\n"
      << "done\n"
      << "set +f\n"
      << "[ $filtered = 1 ] && [ $listed = 0 ] && exit 1\n";
  }
  // The second test keeps a last line without a newline, for which read fails although it has
  // filled the variable.
  f << "while IFS= read -r line || [ -n \"$line\" ]; do printf '%s\\n' \"$line\"; done < '" << dir_.file("answer")
    << "'\n"
    << "exit " << status << "\n";
  // Closed first, since Linux refuses to execute a file still open for writing.
  f.close();
  chmod(script.c_str(), 0755);
}

// A run with a and b is stored as a 036 b 036 037; a run without arguments gives an empty vector.
std::vector<std::vector<std::string>> FakeZenity::Calls() const {
  std::string text = ReadText(dir_.file("calls"));
  std::vector<std::vector<std::string>> calls;
  std::vector<std::string> args;
  std::string cur;
  for (char c : text) {
    if (c == kArgEnd) {
      args.push_back(cur);
      cur.clear();
    } else if (c == kCallEnd) {
      calls.push_back(args);
      args.clear();
    } else {
      cur += c;
    }
  }
  return calls;
}

std::vector<std::vector<std::string>> FakeZenity::Dialogs() const {
  std::vector<std::vector<std::string>> out;
  for (auto &c : Calls())
    if (!RunHas(c, "--warning") && !RunHas(c, "--question")) out.push_back(c);
  return out;
}

std::vector<std::vector<std::string>> FakeZenity::Warnings() const {
  std::vector<std::vector<std::string>> out;
  for (auto &c : Calls())
    if (RunHas(c, "--warning")) out.push_back(c);
  return out;
}

std::vector<std::vector<std::string>> FakeZenity::Questions() const {
  std::vector<std::vector<std::string>> out;
  for (auto &c : Calls())
    if (RunHas(c, "--question")) out.push_back(c);
  return out;
}

// The script looks for this file on each run, so the order relative to Answer or Click does not
// matter.
void FakeZenity::AnswerQuestions(int status) {
  std::ofstream(dir_.file("question"), std::ios::binary) << status << "\n";
}

std::string FakeZenity::LastLocale() const { return ReadText(dir_.file("locale")); }

void FakeZenity::ClearCalls() { remove(dir_.file("calls").c_str()); }

}  // namespace skvtest
