// Every reader of a file someone else names, over the three things that
// must never be read whole or waited on: a sparse file one byte over the
// reader's bound, a pipe with no writer, and a folder.  Each is refused at
// once with its reason, before a byte is read and before memory of the
// file's size is taken.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bindings/keybinds_ini.h"
#include "coproc/cx4.h"
#include "coproc/dsp1.h"
#include "diagnostics/headless_capture.h"
#include "game/snes_text_xlate.h"
#include "game/subtitles.h"
#include "host/glsl_shader.h"
#include "host/host_args.h"
#include "host/host_script.h"
#include "launcher/launcher_entry.h"
#include "machine/snapshot.h"
#include "bindings/launcher_ini.h"
#include "bindings/pad_binds.h"
#include "diagnostics/replay_writer.h"
#include "host/config.h"
#include "launcher/launcher_import.h"
#include "modscreens/toolchain.h"
#include "host/host_rom_identity.h"
#include "machine/cart.h"
#include "modcore/files.h"
#include "modcore/manifest.h"
#include "modcore/runtime.h"
#include "modcore/state_file.h"
#include "mods/mod_manifest.h"
#include "mods/mod_records.h"
#include "mods/mod_state.h"
#include "platform/fs.h"
#include "support/test_support.h"
#include "util/text_util.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator calls these on every allocation (its header is
// not always installed; the entry point always is).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void *, size_t),
                                                         void (*free_hook)(const volatile void *));
#define SKV_WATCH_ALLOCATIONS 1
#endif

namespace {

int g_reads = 0;
ssize_t CountedRead(int fd, void *data, size_t len) {
  g_reads++;
  return g_platform_fs_default.read(fd, data, len);
}

// The largest single allocation while watching: a reader that took the
// file's size before refusing it shows here.
volatile bool g_watching = false;
volatile size_t g_largest = 0;
#ifdef SKV_WATCH_ALLOCATIONS
void OnMalloc(const volatile void *, size_t size) {
  if (g_watching && size > g_largest) g_largest = size;
}
void OnFree(const volatile void *) {}
#endif

struct Reader {
  const char *name;
  const char *file;  // the fixture's name in the test folder
  uint64_t bound;
  // Runs the reader on path: true when it refused; what it told goes to *told.
  std::function<bool(const std::string &path, std::string *told)> read;
  // Whether the caller tells the size and the bound of a file over it (some
  // have only their own sentence for every refusal).
  bool tells_size;
};

std::string Captured(const std::function<void()> &run) {
  testing::internal::CaptureStderr();
  run();
  return testing::internal::GetCapturedStderr();
}

std::vector<Reader> Readers() {
  return {
      {"keyboard profile", "profile.ini", kSettingsFileMaxBytes,
       [](const std::string &p, std::string *told) {
         std::string bytes;
         return launcher_ini_read_all(p.c_str(), &bytes, "a keyboard profile", told) < 0;
       },
       true},
      {"keybinds.ini", "keybinds.ini", kSettingsFileMaxBytes,
       [](const std::string &p, std::string *told) {
         int32_t table[kKbiPlayers * kKbiButtons] = {};
         uint32_t extra = 0;
         return kbi_load(p.c_str(), kKbiButtons, table, kKbiButtons, &extra, told) < 0;
       },
       true},
      {"config.ini", "config.ini", kSettingsFileMaxBytes,
       [](const std::string &p, std::string *told) {
         ConfigResetForTests();
         *told = Captured([&] { ParseConfigFile(p.c_str()); });
         return told->find("Unable to read config file") != std::string::npos;
       },
       true},
      {"rom.cfg", "rom.cfg", 8192,
       [](const std::string &, std::string *told) {
         char line[1024];
         bool read = false;
         *told = Captured([&] { read = didediroro_rom_cache_read(line, sizeof line); });
         return !read;
       },
       true},
      {"ROM image", "game.sfc", kCartMaxImageSize + 512,
       [](const std::string &p, std::string *told) {
         size_t size = 0;
         uint8_t *image = nullptr;
         *told = Captured([&] { image = rom_image_load(p.c_str(), &size); });
         free(image);
         return image == nullptr;
       },
       true},
      {"whole-file reader", "data.bin", kReadWholeFileMax,
       [](const std::string &p, std::string *told) {
         uint8_t *bytes = nullptr;
         *told = Captured([&] { bytes = ReadWholeFile(p.c_str(), nullptr); });
         free(bytes);
         return bytes == nullptr;
       },
       true},
      {"generic manifest", "manifest.toml", OvraneMod::kManifestMaxBytes,
       [](const std::string &p, std::string *told) {
         OvraneMod::Package package;
         return !OvraneMod::read_manifest(p, package, told);
       },
       true},
      {"generic mod state", "state.toml", OvraneMod::kStateFileMaxBytes,
       [](const std::string &p, std::string *) {
         OvraneMod::Runtime runtime;
         return !OvraneMod::read_state_file(runtime, p);
       },
       false},
      {"mod manifest", "mod.toml", uint64_t(1) << 20,
       [](const std::string &p, std::string *told) {
         DIDEDiroro::Package package;
         return !DIDEDiroro::read_manifest(p, package, told);
       },
       false},
      {"mod state", "state.toml", uint64_t(4) << 20,
       [](const std::string &p, std::string *told) {
         DIDEDiroro::Runtime runtime;
         runtime.root = p.substr(0, p.rfind('/'));
         return !DIDEDiroro::load_state(runtime, told);
       },
       false},
      {"settings key write", "settings.ini", kSettingsFileMaxBytes,
       [](const std::string &p, std::string *told) {
         // A file it cannot read whole is not replaced by the one key.
         *told = Captured([&] { launcher_ini_kv_write(p.c_str(), "Video", "Scale", "2"); });
         struct stat st;
         return lstat(p.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || S_ISFIFO(st.st_mode) || st.st_size > 1000);
       },
       true},
      {"pad bindings", "input.ini", kSettingsFileMaxBytes,
       [](const std::string &p, std::string *told) {
         *told = Captured([&] { ovu_pad_binds_init(&kSnesPadSpec, p.c_str()); });
         struct stat st;
         return lstat(p.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || S_ISFIFO(st.st_mode) || st.st_size > 1000);
       },
       true},
      {"imported save", "game.srm", kReadWholeFileMax,
       [](const std::string &p, std::string *) {
         uint8_t *data = nullptr;
         size_t size = 0;
         const int read = lm_read_whole_file(p.c_str(), &data, &size);
         free(data);
         return read == 0;
       },
       false},
      {"toolchain zip", "toolchain.zip", uint64_t(1) << 32,
       [](const std::string &p, std::string *told) {
         char err[512] = "";
         const std::string dest = p + ".unpacked";
         const int unpacked = toolchain_unpack(p.c_str(), dest.c_str(), err, sizeof err);
         *told = err;
         return unpacked == 0;
       },
       false},
      {"launcher settings", "config.ini", kSettingsFileMaxBytes,
       [](const std::string &p, std::string *told) {
         OvraneLauncherCSettings settings = {};
         OvraneLauncherCConfig d = {};
         d.console_name = "SUPER NINTENDO";
         d.config_path = p.c_str();
         *told = Captured([&] { launcher_settings_load(&settings, &d); });
         return told->find("its settings are not read") != std::string::npos;
       },
       true},
      {"launcher window size", "launcher-window.ini", 4096,
       [](const std::string &p, std::string *told) {
         int width = -1, height = -1;
         *told = Captured([&] { launcher_window_ini_read(p.c_str(), &width, &height); });
         return width == 0 && height == 0 && told->find("cannot be read: ") != std::string::npos;
       },
       true},
      {"--script", "run.script", kScriptFileMaxBytes,
       [](const std::string &p, std::string *told) {
         bool loaded = true;
         *told = Captured([&] { loaded = LoadInputScript(p.c_str()); });
         ScriptFree();
         return !loaded;
       },
       true},
      {"--input-script", "input.txt", kInputScriptMaxBytes,
       [](const std::string &p, std::string *told) {
         HeadlessCapture_ResetForTests();
         SnesHostArgs args = {};
         args.input_script = p.c_str();
         *told = Captured([&] { HeadlessCapture_Configure(&args); });
         const bool failed = HeadlessCapture_Failed();
         HeadlessCapture_ResetForTests();
         return failed;
       },
       true},
      {"subtitle script", "script.tsv", kSubtitleScriptMaxBytes,
       [](const std::string &p, std::string *) { return SubtitleLoadScript(p.c_str()) == 0; }, false},
      {"subtitle font", "font.txt", kSubtitleFontMaxBytes,
       [](const std::string &p, std::string *) { return SubtitleLoadFont(p.c_str()) == 0; }, false},
      {"translation table", "table.toml", kXlateTableMaxBytes,
       [](const std::string &p, std::string *told) {
         const bool refused = snes_text_xlate_init_c(p.c_str(), "en") == 0;
         *told = snes_text_xlate_last_error_c();
         snes_text_xlate_shutdown_c();
         return refused;
       },
       true},
      {"--load-state", "state.sav", kSnapshotMaxBytes,
       [](const std::string &p, std::string *told) {
         const bool loaded = RtlLoadSnapshot(p.c_str());
         *told = RtlSnapshotRefusal();
         return !loaded && told->find("the file cannot be read whole: it ") != std::string::npos;
       },
       true},
      {"shader preset", "crt.glslp", kGlslMaxTextBytes,
       [](const std::string &p, std::string *told) {
         GlslShader *s = nullptr;
         *told = Captured([&] { s = GlslShader_ReadPreset(p.c_str()); });
         GlslShader_Destroy(s);
         return s == nullptr;
       },
       true},
      {"Cx4 data ROM", "cx4.rom", 3072,
       [](const std::string &p, std::string *told) {
         std::vector<uint8_t> rom(0x20000), ram(0x2000);
         Cx4 *cx4 = cx4_create(rom.data(), uint32_t(rom.size()), ram.data(), int32_t(ram.size()));
         int verified = 1;
         *told = Captured([&] { verified = cx4_verify_against_file(cx4, p.c_str()); });
         cx4_destroy(cx4);
         return verified == 0;
       },
       false},
      {"DSP-1 firmware", "dsp1.rom", 8192,
       [](const std::string &p, std::string *told) {
         Dsp1 *d = dsp1_create();
         setenv("DIDEDIRORO_DSP1_ROM", p.c_str(), 1);
         int loaded = 1;
         *told = Captured([&] { loaded = dsp1_load_firmware(d, nullptr); });
         unsetenv("DIDEDIRORO_DSP1_ROM");
         dsp1_destroy(d);
         return loaded == 0;
       },
       false},
      {"mod archive", "pack.snesmod", 268435456,
       [](const std::string &p, std::string *told) {
         std::vector<uint8_t> bytes;
         return !DIDEDiroro::read_file(p, bytes, told);
       },
       false},
  };
}

enum Fixture { kSparseOverBound, kFifo, kFolder };

TEST(FileReaders, RefuseAnOversizedFileAPipeAndAFolderAtOnceWithoutTakingTheirSize) {
#ifdef SKV_WATCH_ALLOCATIONS
  static const bool hooked = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
  ASSERT_TRUE(hooked);
#endif
  for (const Reader &r : Readers()) {
    for (Fixture fixture : {kSparseOverBound, kFifo, kFolder}) {
      SCOPED_TRACE(std::string(r.name) + (fixture == kSparseOverBound ? ", over its bound"
                                          : fixture == kFifo           ? ", a pipe"
                                                                       : ", a folder"));
      skvtest::TempDir dir;
      // rom.cfg is looked for beside the executable.
      skvtest::ExeOverride exe{dir.file("game")};
      const std::string path = dir.file(r.file);
      if (fixture == kSparseOverBound) {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, off_t(r.bound + 1)), 0);
        close(fd);
      } else if (fixture == kFifo) {
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);  // no writer: a plain open waits for ever
      } else {
        ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
      }
      g_reads = 0;
      g_platform_fs.read = CountedRead;
      std::string told;
      g_largest = 0;
      g_watching = true;
      const bool refused = r.read(path, &told);
      g_watching = false;
      platform_fs_restore_defaults();
      EXPECT_TRUE(refused);
      EXPECT_EQ(g_reads, 0) << "refused before a byte was read";
#ifdef SKV_WATCH_ALLOCATIONS
      EXPECT_LT(uint64_t(g_largest), uint64_t(1) << 20) << "no memory taken for the file";
#endif
      // Firmware of the wrong size is told by its real size.
      if (fixture == kSparseOverBound && !r.tells_size && r.bound <= 8192) {
        EXPECT_NE(told.find(" is " + std::to_string(r.bound + 1) + " bytes, expected " + std::to_string(r.bound)),
                  std::string::npos)
            << told;
      }
      if (fixture == kSparseOverBound && r.tells_size) {
        EXPECT_NE(told.find("it is " + std::to_string(r.bound + 1) + " bytes, more than the " +
                            std::to_string(r.bound)),
                  std::string::npos)
            << told;
      }
    }
  }
}

// The replay writer's look at an earlier recording, and a file it copies
// beside a new one, must not hold its thread on a pipe: begin fails and
// drain and shutdown return.
TEST(FileReaders, TheReplayWriterNeverWaitsOnAPipeItProbesOrCopies) {
  using ovrane::diagnostics::ReplayWriter;
  for (bool as_copy : {false, true}) {
    SCOPED_TRACE(as_copy ? "a copy source" : "the previous recording");
    skvtest::TempDir dir;
    const std::string replay = dir.file("run.replay");
    const std::string fifo = as_copy ? dir.file("config.ini") : replay + ".previous-1";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    auto writer = ReplayWriter::create(ReplayWriter::Format::rotating);
    ASSERT_NE(writer, nullptr);
    std::vector<ReplayWriter::Sidecar> copies;
    if (as_copy) copies.push_back({fifo, replay + ".config.ini"});
    writer->begin(replay, "DUZUDIZEVIRUZ 1\n", copies, {});
    writer->drain();
    EXPECT_EQ(writer->status(), ReplayWriter::write_failed);
    EXPECT_NE(writer->shutdown(), nullptr);
  }
}

}  // namespace
