// Helpers shared by the test executables: our ROM images, the reference
// vectors and scratch directories.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace skvtest {

// Bytes of tests/roms/<name>.s as assembled by the build (<name>.sfc).
// Fails the current test (and returns empty) when the image is missing.
std::vector<uint8_t> LoadRom(const std::string &name);

// Path of a file of the tests' reference data, tests/data in the source
// tree (e.g. "65816/ea.n.json.gz").
std::string TestDataPath(const std::string &rel);
// A whole reference file, inflated when its name ends in ".gz".  On failure
// returns false and `error` names the path: "reference data missing at
// <path>" when there is no such file.
bool ReadReferenceFile(const std::string &path, std::string &out, std::string &error);

// Checks `done` and, until it holds, runs `step` and sleeps a millisecond.
// Gives up (false) after a minute: the ceiling only stops a hung job or
// process, far above what a loaded machine needs; nothing here is timed.
bool PollUntil(const std::function<bool()> &done, const std::function<void()> &step = {});

// A fresh empty directory, removed with its contents when the object dies.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::string &path() const { return path_; }
  std::string file(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A path of exactly `length` bytes under `root` ending in `tail`: its
// folders are made (every name under 255 bytes, as file systems need), the
// last name is not.  For paths longer than a field holds.
std::string LongPath(const std::string &root, size_t length, const std::string &tail = "");

// Pretends the executable is `path` (plat_exe_path) for the holder's life.
struct ExeOverride {
  std::string path;
  explicit ExeOverride(std::string p);
  ~ExeOverride();
  ExeOverride(const ExeOverride &) = delete;
  ExeOverride &operator=(const ExeOverride &) = delete;
};

// Whole-file helpers for assertions.
bool ReadFileBytes(const std::string &path, std::vector<uint8_t> &out);
bool WriteFileBytes(const std::string &path, const void *data, size_t len);
bool FileExists(const std::string &path);
// A whole file as text (empty when it cannot be read).
std::string ReadText(const std::string &path);
// The little-endian 32-bit field at byte `at` of a file read as text; a
// field past the end fails the current test and reads as 0.
uint32_t Le32(const std::string &s, size_t at);
// Names in a directory (no "." or ".."), sorted.
std::vector<std::string> ListDir(const std::string &path);

// The result block our test ROMs leave in WRAM (tests/roms/include/result.inc).
struct RomResult {
  bool signature = false;   // "TRES" present
  uint16_t status = 0;      // 0 running, 1 pass, 2 fail
  uint16_t failedCheck = 0; // number of the first failing check
  uint16_t progress = 0;
  const uint8_t *data = nullptr;  // 240 bytes of ROM-defined values
};
enum : uint16_t { kRomRunning = 0, kRomPass = 1, kRomFail = 2 };
constexpr uint32_t kRomResultBase = 0x0F00;  // WRAM offset
constexpr uint32_t kRomResultBytes = 0x100;
// From the machine's whole WRAM.
RomResult ReadRomResult(const uint8_t *wram);
// From a WRAM dump read back from a file: one too short to hold the block
// fails the current test and reads as no result.
RomResult ReadRomResult(const std::vector<uint8_t> &wram);
// The result's data points into the dump, which must outlive it.
RomResult ReadRomResult(std::vector<uint8_t> &&wram) = delete;

}  // namespace skvtest
