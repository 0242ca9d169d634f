// The work a file can ask of its loader: each loader of an outside file,
// given an input of size N and one of 2N, takes no more than about twice
// the steps (includes, lines, lookups, scans) for the larger, where a scan
// per record or an include read again at every level made it grow with the
// square of the input or faster.  And a stop signal during the reading of
// includes ends it at the next include.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <jpeglib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "game/snes_text_xlate.h"
#include "host/config.h"
#include "host/glsl_shader.h"
#include "host/host_ui.h"
#include "modcore/manifest.h"
#include "mods/mod_manifest.h"
#include "mods/mod_provider.h"
#include "mods/mod_runtime.h"
#include "mods/mod_state.h"
#include "mods/mod_test_util.h"
#include "mods/mod_validate.h"
#include "platform/fs.h"
#include "support/test_support.h"
#include "util/image_file.h"
#include "util/work_steps.h"

namespace {

void Write(const std::string &path, const std::string &text) {
  ASSERT_TRUE(skvtest::WriteFileBytes(path, text.data(), text.size())) << path;
}

std::string Quiet(const std::function<void()> &run) {
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  run();
  testing::internal::GetCapturedStdout();
  return testing::internal::GetCapturedStderr();
}

// A package body of n features, each with an option, a resource and a
// plugin, the features each requiring the next: every record a check
// would look for among all the others.
std::string ManyRecords(int n) {
  std::string body;
  for (int i = 0; i < n; i++) {
    const std::string f = "f" + std::to_string(i);
    body += "[[feature]]\nid = \"" + f + "\"\nname = \"F\"\n";
    if (i + 1 < n) body += "requires = \"pkg/f" + std::to_string(i + 1) + "\"\n";
    body += "[[option]]\nfeature = \"" + f + "\"\nid = \"o\"\nlabel = \"O\"\n";
    body += "[[resource]]\nfeature = \"" + f + "\"\nid = \"r\"\nlabel = \"R\"\n";
    body += "[[plugin]]\nfeature = \"" + f + "\"\nid = \"p" + std::to_string(i) + "\"\n";
  }
  return body;
}

// A progressive JPEG of the library's own scan script, with its last scan
// repeated `repeats` times before its end.
std::vector<uint8_t> ProgressiveJpeg(int repeats) {
  jpeg_compress_struct c;
  jpeg_error_mgr e;
  c.err = jpeg_std_error(&e);
  jpeg_create_compress(&c);
  unsigned char *out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = c.image_height = 64;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(64 * 3);
  for (int y = 0; y < 64; y++) {
    for (int x = 0; x < 64 * 3; x++) row[size_t(x)] = uint8_t(x * 7 + y * 13);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  std::vector<uint8_t> bytes(out, out + size);
  free(out);
  jpeg_destroy_compress(&c);
  // The last scan: from the last SOS marker to the end-of-image marker.
  size_t last_sos = 0;
  for (size_t i = 2; i + 1 < bytes.size(); i++)
    if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA) last_sos = i;
  const size_t eoi = bytes.size() - 2;
  const std::vector<uint8_t> scan(bytes.begin() + long(last_sos), bytes.begin() + long(eoi));
  for (int k = 0; k < repeats; k++) bytes.insert(bytes.begin() + long(eoi), scan.begin(), scan.end());
  return bytes;
}

struct Loader {
  const char *name;
  int n;  // the smaller input
  // Makes the input of size n in its own folder and runs the loader on it.
  std::function<void(const skvtest::TempDir &dir, int n)> run;
};

std::vector<Loader> Loaders() {
  return {
      {"config.ini including itself on every line", 8,
       [](const skvtest::TempDir &dir, int n) {
         std::string text = "[Sound]\nVolume = 4\n";
         for (int i = 0; i < n; i++) text += "!include loop.ini\n";
         Write(dir.file("loop.ini"), text);
         ConfigResetForTests();
         Quiet([&] { ParseConfigFile(dir.file("loop.ini").c_str()); });
       }},
      {"config.ini whose every level includes the next n times", 4,
       [](const skvtest::TempDir &dir, int n) {
         for (int level = 0; level < 12; level++) {
           std::string text = "[Rewind]\nDepth = " + std::to_string(level) + "\n";
           for (int i = 0; level < 11 && i < n; i++) text += "!include f" + std::to_string(level + 1) + ".ini\n";
           Write(dir.file("f" + std::to_string(level) + ".ini"), text);
         }
         ConfigResetForTests();
         Quiet([&] { ParseConfigFile(dir.file("f0.ini").c_str()); });
       }},
      {"shader preset parameters, their values and pragmas", 2000,
       [](const skvtest::TempDir &dir, int n) {
         std::string list, values, pragmas;
         for (int i = 0; i < n; i++) {
           const std::string p = "p" + std::to_string(i);
           list += (i ? ";" : "") + p;
           values += p + " = 0.5\n";
           pragmas += "#pragma parameter " + p + " \"P\" 0.0 0.0 1.0\n";
         }
         Write(dir.file("a.glsl"), pragmas + "void main() {}\n");
         Write(dir.file("p.glslp"), "shaders = 1\nshader0 = a.glsl\nparameters = " + list + "\n" + values);
         GlslShader *s = nullptr;
         Quiet([&] { s = GlslShader_ReadPreset(dir.file("p.glslp").c_str()); });
         EXPECT_NE(s, nullptr);
         GlslShader_Destroy(s);
       }},
      {"mod runtime manifest", 1000,
       [](const skvtest::TempDir &, int n) {
         DIDEDiroro::Package p;
         std::string error;
         EXPECT_TRUE(DIDEDiroro::read_manifest_text(modtest::Head() + ManyRecords(n), p, &error)) << error;
       }},
      {"generic mod manifest", 1000,
       [](const skvtest::TempDir &dir, int n) {
         Write(dir.file("manifest.toml"), modtest::Head() + ManyRecords(n));
         OvraneMod::Package p;
         std::string error;
         EXPECT_TRUE(OvraneMod::read_manifest(dir.file("manifest.toml"), p, &error)) << error;
       }},
      {"the Mods view's rows, and switching off the end of a requires chain", 500,
       [](const skvtest::TempDir &, int n) {
         modtest::ModsRoot root;
         for (int i = 0; i < 4; i++)
           root.Add("pkg" + std::to_string(i), "1.0", modtest::FeatureText("only", "default_enabled = true\n"));
         std::string chain;
         for (int i = 0; i < n; i++)
           chain += modtest::FeatureText("f" + std::to_string(i),
                                         "default_enabled = true\n" + (i + 1 < n ? "requires = \"pkg/f" +
                                                                                       std::to_string(i + 1) + "\"\n"
                                                                                 : std::string()));
         root.Add("pkg", "1.0", chain);
         const bool ready = root.Init();
         ASSERT_TRUE(ready);
         const OvraneLauncherCModProvider *provider = DIDEDiroro::mod_runtime_launcher_provider();
         // Only the work of a frame's rows and of the edit is counted.
         WorkStepsReset();
         const int rows = provider->feature_count(provider->context);
         EXPECT_GE(rows, n + 4);
         OvraneLauncherCModFeature row;
         for (int i = 0; i < rows; i++) EXPECT_EQ(provider->feature_get(provider->context, i, &row), 1);
         const std::string last = "f" + std::to_string(n - 1);
         EXPECT_EQ(provider->feature_enable(provider->context, "pkg", last.c_str(), 0), 1);
         // The next frame's rows: the chain's head is off with its end.
         int enabled_in_chain = 0, in_chain = 0;
         const int after = provider->feature_count(provider->context);  // once a frame, as the view asks
         for (int i = 0; i < after; i++) {
           ASSERT_EQ(provider->feature_get(provider->context, i, &row), 1);
           if (strcmp(row.package_id, "pkg") != 0) continue;
           in_chain++;
           enabled_in_chain += row.enabled != 0;
         }
         EXPECT_EQ(in_chain, n);
         EXPECT_EQ(enabled_in_chain, 0) << "the whole chain is off";
       }},
      {"the Mods view's frame over many installed packages", 250,
       [](const skvtest::TempDir &, int n) {
         modtest::ModsRoot root;
         for (int i = 0; i < n; i++)
           root.Add("p" + std::to_string(i), "1.0",
                    modtest::FeatureText("a", "default_enabled = true\n") + modtest::FeatureText("b", ""));
         const bool ready = root.Init();
         ASSERT_TRUE(ready);
         const OvraneLauncherCModProvider *provider = DIDEDiroro::mod_runtime_launcher_provider();
         WorkStepsReset();
         // One frame: each package row and each feature row once.
         const int packages = provider->package_count(provider->context);
         EXPECT_GE(packages, n);
         OvraneLauncherCModPackage package;
         for (int i = 0; i < packages; i++) EXPECT_EQ(provider->package_get(provider->context, i, &package), 1);
         const int features = provider->feature_count(provider->context);
         EXPECT_GE(features, 2 * n);
         OvraneLauncherCModFeature row;
         for (int i = 0; i < features; i++) EXPECT_EQ(provider->feature_get(provider->context, i, &row), 1);
       }},
      {"translation table glyphs and patches", 4000,
       [](const skvtest::TempDir &, int n) {
         std::string table = "default_lang = \"en\"\n";
         for (int i = 0; i < n; i++) {
           // Characters of two and three bytes: U+0100 onwards.
           const unsigned cp = 0x100 + unsigned(i);
           const std::string ch = cp < 0x800 ? std::string{char(0xC0 | (cp >> 6)), char(0x80 | (cp & 0x3F))}
                                             : std::string{char(0xE0 | (cp >> 12)), char(0x80 | ((cp >> 6) & 0x3F)),
                                                           char(0x80 | (cp & 0x3F))};
           char hex[8];
           snprintf(hex, sizeof hex, "%04X", unsigned(i));
           table += "[[glyph]]\nchar = \"" + ch + "\"\nhex = \"" + hex + "\"\n";
           table += "[[ram_patch]]\naddress = 0x" + std::string(hex) + "\nsrc_hex = \"0000\"\nen = \"" + ch + "\"\n";
         }
         EXPECT_EQ(snes_text_xlate_init_text_c("growth", table.data(), table.size(), "en"), 1)
             << snes_text_xlate_last_error_c();
         snes_text_xlate_shutdown_c();
       }},
      {"progressive JPEG repeating its last scan", 200,
       [](const skvtest::TempDir &dir, int n) {
         const std::vector<uint8_t> jpeg = ProgressiveJpeg(n);
         ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("p.jpg"), jpeg.data(), jpeg.size()));
         ImageFile image;
         std::string why;
         EXPECT_FALSE(image_file_load(dir.file("p.jpg").c_str(), kImageFileTextureLimits, &image, &why));
         EXPECT_NE(why.find("adds nothing to what earlier scans gave"), std::string::npos) << why;
         image_file_free(&image);
       }},
  };
}

TEST(LoaderGrowth, TheWorkOfEachLoaderGrowsNoFasterThanItsInput) {
  for (const Loader &l : Loaders()) {
    SCOPED_TRACE(l.name);
    uint64_t steps[2] = {};
    for (int k = 0; k < 2; k++) {
      skvtest::TempDir dir;
      WorkStepsReset();
      l.run(dir, l.n << k);
      steps[k] = WorkStepsTaken();
    }
    std::printf("[growth] %s: %llu steps at %d, %llu at %d\n", l.name, (unsigned long long)steps[0], l.n,
                (unsigned long long)steps[1], 2 * l.n);
    EXPECT_GT(steps[0], 0u) << "the loader counts its steps";
    // Twice the input, at most a little over twice the work (a square
    // would be four times).
    EXPECT_LE(steps[1] * 10, steps[0] * 22) << "at " << l.n << ": " << steps[0] << " steps, at " << 2 * l.n << ": "
                                            << steps[1];
  }
}

// The decode of a progressive JPEG takes every scan that adds to the
// picture: the library's own scan script loads whole.
TEST(LoaderGrowth, AProgressiveJpegWhoseScansAllAddLoads) {
  skvtest::TempDir dir;
  const std::vector<uint8_t> jpeg = ProgressiveJpeg(0);
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("p.jpg"), jpeg.data(), jpeg.size()));
  ImageFile image;
  std::string why;
  ASSERT_TRUE(image_file_load(dir.file("p.jpg").c_str(), kImageFileTextureLimits, &image, &why)) << why;
  EXPECT_EQ(image.width, 64);
  EXPECT_EQ(image.height, 64);
  image_file_free(&image);
}

// --- A stop signal while includes are read -----------------------------------

// The child's side of the hand-shake: at its first read it tells the
// parent it is reading, and waits until the parent has sent the signal.
int g_sign_fd = -1, g_go_fd = -1;
int g_reads_after_sign = -1;  // -1 until the sign was given

ssize_t SignAtFirstRead(int fd, void *data, size_t len) {
  if (g_reads_after_sign < 0) {
    g_reads_after_sign = 0;
    const char sign = 's';
    if (write(g_sign_fd, &sign, 1) != 1) _exit(90);
    char go;
    ssize_t got;
    do got = read(g_go_fd, &go, 1);
    while (got < 0 && errno == EINTR);
    if (got != 1) _exit(91);
  } else {
    g_reads_after_sign++;
  }
  return g_platform_fs_default.read(fd, data, len);
}

char *ShaderFileWithSign(const char *path, size_t *length) {
  std::string reason;
  // Every shader file read is one read at least; the sign comes at the
  // first, the count goes on after it.
  char *text = reinterpret_cast<char *>(platform_fs_read_alloc(path, kGlslMaxTextBytes, "a shader file", length,
                                                               &reason));
  return text;
}

struct StopCase {
  const char *name;
  std::function<void(const skvtest::TempDir &dir)> make;
  std::function<void(const skvtest::TempDir &dir)> load;  // in the child
};

TEST(LoaderGrowth, AStopSignalEndsTheReadingOfIncludesAtTheNextInclude) {
  const StopCase cases[] = {
      {"config.ini including itself",
       [](const skvtest::TempDir &dir) {
         std::string text = "[Sound]\nVolume = 4\n";
         for (int i = 0; i < 6; i++) text += "!include config.ini\n";
         Write(dir.file("config.ini"), text);
       },
       [](const skvtest::TempDir &dir) { ParseConfigFile(dir.file("config.ini").c_str()); }},
      {"config.ini fanning out to other files",
       [](const skvtest::TempDir &dir) {
         for (int level = 0; level < 12; level++) {
           std::string text = "[Rewind]\nDepth = 1\n";
           for (int i = 0; level < 11 && i < 6; i++) text += "!include f" + std::to_string(level + 1) + ".ini\n";
           Write(dir.file("f" + std::to_string(level) + ".ini"), text);
         }
         Write(dir.file("config.ini"), "!include f0.ini\n");
       },
       [](const skvtest::TempDir &dir) { ParseConfigFile(dir.file("config.ini").c_str()); }},
      {"preset whose every pass includes a file many times",
       [](const skvtest::TempDir &dir) {
         std::string pass;
         for (int i = 0; i < 64; i++) pass += "#include inc.glsl\n";
         Write(dir.file("pass.glsl"), pass + "void main() {}\n");
         Write(dir.file("inc.glsl"), "// nothing\n");
         std::string preset = "shaders = 20\n";
         for (int i = 0; i < 20; i++) preset += "shader" + std::to_string(i) + " = pass.glsl\n";
         Write(dir.file("p.glslp"), preset);
       },
       [](const skvtest::TempDir &dir) {
         GlslShader_SetFileReader(ShaderFileWithSign);
         GlslShader_Destroy(GlslShader_ReadPreset(dir.file("p.glslp").c_str()));
       }},
  };
  for (const StopCase &c : cases) {
    SCOPED_TRACE(c.name);
    skvtest::TempDir dir;
    c.make(dir);
    int sign[2], go[2];
    ASSERT_EQ(pipe(sign), 0);
    ASSERT_EQ(pipe(go), 0);
    fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(sign[0]);
      close(go[1]);
      g_sign_fd = sign[1];
      g_go_fd = go[0];
      // The program's own handling of stop signals, as from its start.
      for (int sig : {SIGHUP, SIGINT, SIGTERM}) signal(sig, SIG_DFL);
      HostCatchStopSignals();
      g_platform_fs.read = SignAtFirstRead;
      const int null = open("/dev/null", O_WRONLY);
      if (null >= 0) {
        dup2(null, 1);
        dup2(null, 2);
      }
      c.load(dir);
      // Only the read under way when the signal came: nothing after it.
      _exit(g_reads_after_sign < 0 ? 92 : g_reads_after_sign > 1 ? 93 : 0);
    }
    close(sign[1]);
    close(go[0]);
    char got = 0;
    ASSERT_EQ(read(sign[0], &got, 1), 1) << "the child began to read";
    ASSERT_EQ(kill(child, SIGTERM), 0);
    ASSERT_EQ(write(go[1], "g", 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(sign[0]);
    close(go[1]);
    ASSERT_TRUE(WIFEXITED(status)) << "the signal was noted, not the end of the process";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "92: never read; 93: read on after the stop";
  }
}

}  // namespace
