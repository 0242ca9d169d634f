// Registration, activation, the per-frame hooks, the commit, the exported
// queries, the temporary selection and the boundary rule.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "machine/audio_sync.h"
#include "machine/io_regs.h"
#include "mod_test_util.h"
#include "mods/mod_runtime.h"
#include "mods/mod_runtime_local.h"
#include "mods/mod_state.h"
#include "mods/mod_validate.h"
#include "platform/fs.h"
#include "support/machine_helpers.h"
#include "util/digest.h"

using namespace DIDEDiroro;
using modtest::FeatureText;
using modtest::ModsRoot;

// Allocations of this test process, counted while the flag is up.
static std::atomic<bool> s_count_allocs{false};
// Atomic, because operator new is replaced for the whole process and can be entered from a thread
// other than the test's.
static std::atomic<int> s_allocs{0};
// Every form is replaced, so each block is malloc'd and freed alike.
static void *CountedAlloc(size_t size) {
  // malloc(0) may return null, which the throwing forms would turn into bad_alloc. Asking for one
  // byte keeps a zero-size new valid.
  if (s_count_allocs) s_allocs++;
  return std::malloc(size ? size : 1);
}
void *operator new(size_t size) {
  if (void *p = CountedAlloc(size)) return p;
  throw std::bad_alloc();
}
void *operator new[](size_t size) {
  if (void *p = CountedAlloc(size)) return p;
  throw std::bad_alloc();
}
// The nothrow forms hand the null from a failed malloc straight to the caller, while the two forms
// above turn it into an exception.
void *operator new(size_t size, const std::nothrow_t &) noexcept { return CountedAlloc(size); }
void *operator new[](size_t size, const std::nothrow_t &) noexcept { return CountedAlloc(size); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }
void operator delete[](void *p, size_t) noexcept { std::free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { std::free(p); }

namespace {

// Shared by all the callbacks below, in call order. It outlives a single test, so a test clears it
// just before the step whose calls it compares.
std::vector<std::string> s_log;
void Note(const char *what) { s_log.push_back(what); }

void ActA() { Note("activate a"); }
void ActB() { Note("activate b"); }
void ActOther() {}
void Reset1() { Note("reset"); }
void Frame1() { Note("frame1"); }
void Frame2() { Note("frame2"); }
void FrameThrows() { throw std::runtime_error("frame boom"); }
// A nonzero result consumes the write. It is 1 for 0x2140 and 0 for another port such as 0x2141,
// so one callback shows both outcomes.
int Consume2140(uint16_t address, uint8_t) { return address == 0x2140; }
int ApuThrows(uint16_t, uint8_t) { throw std::runtime_error("apu boom"); }
// Sets bits 12 to 15 on purpose, so a test can see the runtime take them out: 0xFFFF comes back as
// 0x0FFF.
int AllOnes(uint16_t, const void *) { return 0xFFFF; }
int PlusOne(uint16_t b, const void *) { return b + 1; }
// 0x30000 lies above bit 15, outside the bits that get cleared, and shows that the result is
// carried as an int rather than cut to 16 bits.
int HighBits(uint16_t b, const void *) { return b | 0x30000; }
int TransformThrows(uint16_t, const void *) { throw std::runtime_error("transform boom"); }
void ActivateThrows() { throw std::runtime_error("activation boom"); }
// Registers from inside an activation, which is when hooks have to be added to survive it. Frame1
// is registered twice, and a tick must still call it once.
void ActivateRegistersHooks() {
  snes_mod_register_frame_callback(Frame1);
  snes_mod_register_frame_callback(Frame1);
  snes_mod_request_synthetic_sram_c(2048);
}

// The constructor runs during static initialisation, before main, so the ids exist before a test
// commits them. An activation does not drop the reset callback as it drops frame callbacks, so
// this one registration puts "reset" in the log of later tests too.
struct Registered {
  Registered() {
    snes_mod_register_reset_callback(Reset1);
    snes_mod_register_activation_plugin("rt.plugin_a", ActA);
    snes_mod_register_activation_plugin("rt.plugin_b", ActB);
    snes_mod_register_activation_plugin("rt.hooks", ActivateRegistersHooks);
    snes_mod_register_activation_plugin("rt.throws", ActivateThrows);
  }
} s_registered;

std::string Plugin(const char *feature, const char *id) {
  return std::string("[[plugin]]\nfeature = \"") + feature + "\"\nid = \"" + id + "\"\n";
}

// An initialised runtime whose committed plugins are `ids`, each enabled in
// its own feature of package "plugs".
void CommitPlugins(ModsRoot &root, std::vector<const char *> ids) {
  // The position in ids becomes the feature name: {"rt.plugin_b", "rt.hooks"} gives f0 holding
  // rt.plugin_b and f1 holding rt.hooks. The plugins therefore appear in the manifest in the
  // caller's order, which need not be id order.
  std::string body;
  for (size_t i = 0; i < ids.size(); i++) {
    const std::string f = "f" + std::to_string(i);
    body += FeatureText(f, "default_enabled = true\n") + Plugin(f.c_str(), ids[i]);
  }
  // With no ids the package still gets one feature but no plugin table, so the commit succeeds
  // with nothing to activate.
  root.Add("plugs", "1.0", ids.empty() ? FeatureText("plain") : body);
  std::string error;
  // A failed ASSERT returns from this helper only. The calling test carries on, with the failure
  // recorded.
  ASSERT_TRUE(root.Init(&error)) << error;
  ASSERT_TRUE(mod_runtime_commit("", nullptr)) << state().last_error;
}

// The result of read_file is not checked, so a caller notices a failed read only through the text
// it compares.
std::string ReadAll(const std::string &path) {
  std::vector<uint8_t> bytes;
  read_file(path, bytes, nullptr);
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

TEST(Registration, PluginsAndCallbacks) {
  // Registration is repeatable: the same id with the same function succeeds again. A different
  // function under a taken id is refused, and the registry keeps the first one.
  EXPECT_EQ(snes_mod_register_activation_plugin("rt.plugin_a", ActA), 1) << "same function again";
  EXPECT_EQ(snes_mod_register_activation_plugin("rt.plugin_a", ActOther), 0);
  EXPECT_EQ(plugin_registry().at("rt.plugin_a").activate, &ActA);
  // An id ending in a dot is refused, and the count below checks that the refusal left no entry
  // behind.
  EXPECT_EQ(snes_mod_register_presentation_plugin("rt.bad.", ActOther), 0);
  EXPECT_EQ(plugin_registry().count("rt.bad."), 0u);
  EXPECT_EQ(snes_mod_register_activation_plugin(nullptr, ActOther), 0);
  EXPECT_EQ(snes_mod_register_activation_plugin("rt.null", nullptr), 0);
  // Both kinds of plugin share one registry and are told apart by the presentation flag stored
  // with the entry.
  EXPECT_EQ(snes_mod_register_presentation_plugin("rt.look", ActOther), 1);
  EXPECT_TRUE(plugin_registry().at("rt.look").presentation);
  EXPECT_FALSE(plugin_registry().at("rt.plugin_a").presentation);
  EXPECT_EQ(snes_mod_register_reset_callback(nullptr), 0);
  EXPECT_EQ(snes_mod_register_frame_callback(nullptr), 0);
  EXPECT_EQ(snes_mod_register_apu_write_callback(nullptr), 0);
  EXPECT_EQ(snes_mod_register_input_transform(nullptr), 0);
}

TEST(Activation, StartsTheHookListsAfreshAndRunsPluginsInIdOrder) {
  ModsRoot root;
  // The ids are given out of order on purpose. Sorted they run rt.hooks, rt.plugin_a, rt.plugin_b.
  // The first writes nothing to the log, so the log reads a, then b.
  CommitPlugins(root, {"rt.plugin_b", "rt.hooks", "rt.plugin_a"});
  // This callback and the 1024 request come before the activation and must both be dropped by it.
  // If the request stayed, the 2048 asked for by rt.hooks would be refused as a conflict and the
  // size below would read 1024.
  snes_mod_register_frame_callback(Frame2);
  ASSERT_EQ(snes_mod_request_synthetic_sram_c(1024), 1);
  s_log.clear();
  ASSERT_EQ(snes_mod_runtime_activate_plugins_c(), 1);
  EXPECT_EQ(s_log, (std::vector<std::string>{"reset", "activate a", "activate b"}));
  // Frame2 was dropped; the activation's Frame1 runs once per frame.
  s_log.clear();
  snes_mod_runtime_frame_tick_c();
  EXPECT_EQ(s_log, (std::vector<std::string>{"frame1"}));
  EXPECT_EQ(snes_mod_runtime_synthetic_sram_size_c(), 2048u);
  // Once a size is set, asking for the same one again succeeds and asking for another fails, so
  // two plugins can share a request but cannot override each other.
  EXPECT_EQ(snes_mod_request_synthetic_sram_c(2048), 1);
  EXPECT_EQ(snes_mod_request_synthetic_sram_c(1024), 0);

  // Not initialised: activation does nothing at all.
  state().initialized = false;
  // Clearing the log first makes the empty check cover the reset callback as well, which an
  // activation would otherwise call before the plugins.
  s_log.clear();
  snes_mod_runtime_activate_plugins_c();
  EXPECT_TRUE(s_log.empty());
  // The runtime state is global, so the flag is put back for whatever uses it after this test.
  state().initialized = true;
}

TEST(Activation, SyntheticSramRequests) {
  ModsRoot root;
  CommitPlugins(root, {});
  snes_mod_runtime_activate_plugins_c();
  // 1000 and 3072 are not powers of two. 512 and 262144 are, but lie one step outside 1024 and
  // 131072, the smallest and largest sizes accepted below. Each refusal leaves no size behind, or
  // the 1024 request that follows would fail.
  for (uint32_t bad : {0u, 1000u, 512u, 262144u, 3072u}) EXPECT_EQ(snes_mod_request_synthetic_sram_c(bad), 0) << bad;
  EXPECT_EQ(snes_mod_request_synthetic_sram_c(1024), 1);
  EXPECT_EQ(snes_mod_request_synthetic_sram_c(2048), 0);
  EXPECT_EQ(snes_mod_runtime_synthetic_sram_size_c(), 1024u);
  // An activation puts the size back to 0, which is what allows a different size to be requested
  // afterwards.
  snes_mod_runtime_activate_plugins_c();
  EXPECT_EQ(snes_mod_runtime_synthetic_sram_size_c(), 0u);
  EXPECT_EQ(snes_mod_request_synthetic_sram_c(131072), 1);
  // Clears the request again so that it does not carry over into the next test through the global
  // state. Other tests here end with the same call to drop their hooks.
  snes_mod_runtime_activate_plugins_c();
}

TEST(Hooks, InputTransformsClearBits12To15InOrder) {
  ModsRoot root;
  CommitPlugins(root, {});
  snes_mod_runtime_activate_plugins_c();
  EXPECT_EQ(snes_mod_runtime_transform_input_c(0x123, nullptr), 0x123) << "no transform: unchanged";
  snes_mod_register_input_transform(AllOnes);
  EXPECT_EQ(snes_mod_runtime_transform_input_c(0, nullptr), 0x0FFF);
  // The bits are cleared after each transform, not once at the end. AllOnes gives 0xFFFF, cut to
  // 0x0FFF; PlusOne then makes 0x1000, cut to 0. With a single cut at the end PlusOne would see
  // 0xFFFF and return 0x10000, which the mask leaves as it is.
  snes_mod_register_input_transform(PlusOne);
  EXPECT_EQ(snes_mod_runtime_transform_input_c(0, nullptr), 0x1000 & ~0xF000);  // 0x0FFF + 1, cleared
  // Drops AllOnes and PlusOne, so HighBits starts from the plain input: 0x5 | 0x30000 is 0x30005,
  // and clearing bits 12 to 15 changes nothing in it.
  snes_mod_runtime_activate_plugins_c();
  snes_mod_register_input_transform(HighBits);
  EXPECT_EQ(snes_mod_runtime_transform_input_c(0x5, nullptr), 0x30005) << "bits 16-31 stay as returned";
  // Runs after HighBits, so the word already stands at 0x30005 when it throws. The wrapper returns
  // that value, not the original 0x5 and not 0.
  snes_mod_register_input_transform(TransformThrows);
  testing::internal::CaptureStderr();
  EXPECT_EQ(snes_mod_runtime_transform_input_c(0x5, nullptr), 0x30005) << "the word as it stood";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "mods: snes_mod_runtime_transform_input_c failed: transform boom\n");
  // The same exception text is reported twice: on stderr under the name of the exported function,
  // and here as the last error with a fixed prefix.
  EXPECT_STREQ(snes_mod_runtime_last_error_c(), "Mods are unavailable: transform boom");
  snes_mod_runtime_activate_plugins_c();
}

namespace {
// Writes that reached the APU ports, in order, as address and value. Filled by SeeApu below and
// emptied by the test before each group of writes.
std::vector<std::pair<uint16_t, uint8_t>> s_apu_seen;
int SeeApu(uint16_t address, uint8_t value) {
  s_apu_seen.push_back({address, value});
  return 0;
}
class ApuFilter : public mtest::MachineTest {};
}  // namespace

TEST_F(ApuFilter, ConsumedWritesNeverReachTheApu) {
  ModsRoot root;
  CommitPlugins(root, {});
  snes_mod_runtime_activate_plugins_c();
  BootRom("map_lorom");
  // The observer sits behind the filter, so what it records is exactly what the callbacks let
  // through.
  ASSERT_EQ(RtlAddApuPortObserver(SeeApu), 1);
  s_apu_seen.clear();
  // Of the two writes below, 0x11 to 0x2140 is consumed and only the pair 0x2141, 0x22 arrives.
  snes_mod_register_apu_write_callback(Consume2140);
  WriteReg(0x2140, 0x11);
  WriteReg(0x2141, 0x22);
  EXPECT_EQ(s_apu_seen, (std::vector<std::pair<uint16_t, uint8_t>>{{0x2141, 0x22}}));
  snes_mod_runtime_activate_plugins_c();
  // The throwing callback is registered ahead of Consume2140. Its exception ends the pass before
  // Consume2140 gets its turn, so even a write to 0x2140 goes through.
  snes_mod_register_apu_write_callback(ApuThrows);
  snes_mod_register_apu_write_callback(Consume2140);
  s_apu_seen.clear();
  testing::internal::CaptureStderr();
  WriteReg(0x2140, 0x33);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "mods: snes_mod_runtime_filter_apu_write_c failed: apu boom\n");
  EXPECT_EQ(s_apu_seen, (std::vector<std::pair<uint16_t, uint8_t>>{{0x2140, 0x33}})) << "a throwing callback lets it through";
  // SeeApu was added to the machine's own list of observers, so it is taken out here separately
  // from the activation that drops the mod hooks.
  RtlRemoveApuPortObserver(SeeApu);
  snes_mod_runtime_activate_plugins_c();
}

TEST(Hooks, PerFrameHooksAllocateNothing) {
  ModsRoot root;
  CommitPlugins(root, {});
  snes_mod_runtime_activate_plugins_c();
  // Lambdas without captures convert to plain function pointers. All three hooks are registered
  // before counting starts, because adding to a list may allocate and only the calls are being
  // measured.
  snes_mod_register_frame_callback([] {});
  snes_mod_register_apu_write_callback([](uint16_t, uint8_t) { return 0; });
  snes_mod_register_input_transform(PlusOne);
  // The counter is reset before the flag goes up, and the flag comes down before the EXPECT, so
  // that allocations made by the test framework are not counted.
  s_allocs = 0;
  s_count_allocs = true;
  // Many rounds, so that a buffer growing only now and then would show up too. The value wraps at
  // 256 through uint8_t, and the mask keeps the input word within its low 12 bits.
  for (int i = 0; i < 1000; i++) {
    snes_mod_runtime_frame_tick_c();
    snes_mod_runtime_filter_apu_write_c(0x2140, uint8_t(i));
    snes_mod_runtime_transform_input_c(i & 0xFFF, nullptr);
  }
  s_count_allocs = false;
  EXPECT_EQ(s_allocs, 0);
  snes_mod_runtime_activate_plugins_c();
}

TEST(Hooks, ThrowingFrameCallbackEndsOnlyThisFramesPass) {
  ModsRoot root;
  CommitPlugins(root, {});
  snes_mod_runtime_activate_plugins_c();
  snes_mod_register_frame_callback(Frame1);
  // Placed between two logging callbacks: Frame1 runs before the throw, and Frame2 is cut off by
  // it.
  snes_mod_register_frame_callback(FrameThrows);
  snes_mod_register_frame_callback(Frame2);
  s_log.clear();
  testing::internal::CaptureStderr();
  snes_mod_runtime_frame_tick_c();
  // The second tick shows that the failure does not stick. Frame1 runs again, and the error is
  // printed again because the throwing callback stays registered.
  snes_mod_runtime_frame_tick_c();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "mods: snes_mod_runtime_frame_tick_c failed: frame boom\n"
                "mods: snes_mod_runtime_frame_tick_c failed: frame boom\n");
  EXPECT_EQ(s_log, (std::vector<std::string>{"frame1", "frame1"}));
  snes_mod_runtime_activate_plugins_c();
}

TEST(Boundary, ThrowingActivationIsReportedUnderTheWrapper) {
  ModsRoot root;
  // rt.plugin_a sorts before rt.throws, so it has already run when the exception ends the
  // activation. What it did is not rolled back, as the log below shows.
  CommitPlugins(root, {"rt.throws", "rt.plugin_a"});
  s_log.clear();
  testing::internal::CaptureStderr();
  EXPECT_EQ(snes_mod_runtime_activate_plugins_c(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "mods: snes_mod_runtime_activate_plugins_c failed: activation boom\n");
  EXPECT_STREQ(snes_mod_runtime_last_error_c(), "Mods are unavailable: activation boom");
  EXPECT_EQ(s_log, (std::vector<std::string>{"reset", "activate a"})) << "id order: rt.plugin_a first";
}

// --- Commit ----------------------------------------------------------------------

namespace {
// Gives each test its own mods folder and a small ROM with a real digest. The sha field is used
// both for the manifests and for Init, so a test that changes it must do so before calling
// AddFeature and Init.
struct CommitFixture : ::testing::Test {
  ModsRoot root;
  std::vector<uint8_t> rom;
  std::string sha;
  void SetUp() override {
    rom.assign(32768, 0);
    // Mixing in the high byte makes neighbouring 256-byte pages differ: index 0x0002 gives 0x02,
    // while 0x0102 gives 0x02 ^ 0x01 = 0x03.
    for (size_t i = 0; i < rom.size(); i++) rom[i] = uint8_t(i ^ (i >> 8));
    uint8_t d[32];
    sha256_compute(rom.data(), rom.size(), d);
    sha = hex32(d);
    // The environment belongs to the process and a commit may set this variable, so each test
    // starts with it absent.
    unsetenv("DIDEDIRORO_MSU1");
  }
  bool Init() { return mod_runtime_initialize(root.path(), "game", sha, nullptr); }
  // Writes the manifest as a file with the fixture's digest as its target. Calling it again with
  // the same id and version replaces the earlier manifest, which the loop over refused ROMs relies
  // on.
  void AddFeature(const std::string &id, const std::string &version, const std::string &body) {
    modtest::WriteText(root.PackageDir(id, version) + "/manifest.toml",
                       "format_version = 1\nid = \"" + id + "\"\nversion = \"" + version + "\"\nname = \"N\"\n"
                       "[[target]]\ngame_id = \"game\"\nrom_sha256 = \"" + sha + "\"\n" + body);
  }
};
}  // namespace

// The refusal says why: the ROM is not the target's, or this build has no
// target any ROM could be (made without the game's digest: 64 zeros).
TEST_F(CommitFixture, ARefusedRomIsToldByItsCause) {
  const std::string other = root.file("other.sfc");
  modtest::WriteText(other, "not the rom");
  struct Case {
    std::string target, told;
  } cases[] = {
      {sha, "The selected ROM does not match this mod catalog target."},
      {std::string(64, '0'),
       "This build was made without the game's ROM digest, so no ROM can match the mod packages' target: switch "
       "their features off in the Mods view, or use a build made with the game's digests."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.target);
    // Set before AddFeature and Init, so the manifest and the runtime agree on the target and the
    // file passed to the commit is the only mismatch.
    sha = c.target;
    AddFeature("pkg", "1.0", FeatureText("main"));
    ASSERT_TRUE(Init());
    // The ROM is compared only while a package feature is on, so without this the commit would
    // accept any file.
    set_feature_enabled(state(), *selected_package(state(), "pkg"), state().packages["pkg"]["1.0"].features[0], true);
    std::string error;
    EXPECT_FALSE(mod_runtime_commit(other, &error));
    EXPECT_EQ(error, c.told);
  }
}

TEST_F(CommitFixture, RomCheckOnlyWhileAPackageFeatureIsOn) {
  AddFeature("pkg", "1.0", FeatureText("main"));
  ASSERT_TRUE(Init());
  const std::string other = root.file("other.sfc");
  modtest::WriteText(other, "not the rom");
  std::string error;
  EXPECT_TRUE(mod_runtime_commit(other, &error)) << "nothing of a package on: any ROM commits";
  set_feature_enabled(state(), *selected_package(state(), "pkg"), state().packages["pkg"]["1.0"].features[0], true);
  EXPECT_FALSE(mod_runtime_commit(other, &error));
  EXPECT_EQ(error, "The selected ROM does not match this mod catalog target.");
  // This file was not created. Failing to open it is a refusal with its own message, distinct from
  // the mismatch one above.
  EXPECT_EQ(snes_mod_runtime_commit_c(root.file("gone.sfc").c_str()), 0);
  EXPECT_EQ(std::string(snes_mod_runtime_last_error_c()), "cannot open " + root.file("gone.sfc"));
  EXPECT_TRUE(mod_runtime_commit("", &error)) << "empty path skips the check";

  // A 512-byte header in front of the ROM makes 33280 bytes. The commit still matches the digest
  // of the 32768 bytes behind it, so the header is left out of the comparison.
  std::vector<uint8_t> headered(512, 0x99);
  headered.insert(headered.end(), rom.begin(), rom.end());
  ASSERT_TRUE(skvtest::WriteFileBytes(root.file("game.smc"), headered.data(), headered.size()));
  EXPECT_EQ(snes_mod_runtime_commit_c(root.file("game.smc").c_str()), 1) << snes_mod_runtime_last_error_c();
  // A successful commit clears the error that the failed ones before it left behind.
  EXPECT_STREQ(snes_mod_runtime_last_error_c(), "");
  EXPECT_NE(ReadAll(root.file("state.toml")).find("enabled = true"), std::string::npos);
}

TEST_F(CommitFixture, BlockingFindingRefusesAndLeavesStateUntouched) {
  // The resource is not marked required = false and no path has been chosen for it, which is what
  // makes the finding blocking.
  AddFeature("pkg", "1.0", FeatureText("main", "default_enabled = true\n") + "[[resource]]\nlabel = \"L\"\nfeature = \"main\"\nid = \"file\"\n");
  ASSERT_TRUE(Init());
  // Written after Init, so that a write to the state file by the refused commit would replace this
  // marker and fail the comparison below.
  modtest::WriteText(root.file("state.toml"), "# mine\n");
  EXPECT_EQ(snes_mod_runtime_commit_c(nullptr), 0);
  EXPECT_STREQ(snes_mod_runtime_last_error_c(), "Resolve the highlighted mod conflicts before Play.");
  EXPECT_EQ(ReadAll(root.file("state.toml")), "# mine\n");
  ASSERT_EQ(state().diagnostics.size(), 1u);
  EXPECT_EQ(state().diagnostics[0].code, "resource:file");
  // A null buffer of size 0 is allowed and still yields the number of features with missing files.
  EXPECT_EQ(snes_mod_runtime_missing_files_c("pkg", nullptr, 0), 1);
}

// Stands in for the platform's open. It matches by substring, so a temporary name that contains
// "state.toml" fails as well, while other paths go on to the default. The comma expression sets
// errno first and then returns -1.
int FailStateOpen(const char *path, int flags, mode_t mode) {
  if (strstr(path, "state.toml")) return errno = EROFS, -1;
  return g_platform_fs_default.open(path, flags, mode);
}

// A state.toml that cannot be written (a read-only mods folder, a full
// disk) is a warning: the selection in memory is in force for this play,
// and the file keeps the last choice it holds.
TEST_F(CommitFixture, AStateFileThatCannotBeWrittenOnlyWarns) {
  AddFeature("pkg", "1.0", FeatureText("main", "default_enabled = true\n") + Plugin("main", "rt.plugin_a"));
  ASSERT_TRUE(Init());
  modtest::WriteText(root.file("state.toml"), "# mine\n");
  // Installed only after Init and the marker file are done, so the failure hits nothing but the
  // commit.
  g_platform_fs.open = FailStateOpen;
  testing::internal::CaptureStderr();
  const bool ok = mod_runtime_commit("", nullptr);
  const std::string err = testing::internal::GetCapturedStderr();
  // Restored before the first check, so that the reads below and later tests use the normal open,
  // even when a check fails.
  platform_fs_restore_defaults();
  EXPECT_TRUE(ok) << state().last_error;
  EXPECT_EQ(err, std::string("[mods] warning: cannot write mod state: ") + strerror(EROFS) + " (" +
                     root.file("state.toml") + "); the selection holds for this session only\n");
  EXPECT_EQ(state().last_error, "");
  ASSERT_EQ(state().committed_plugins.size(), 1u);
  EXPECT_EQ(state().committed_plugins[0].plugin_id, "rt.plugin_a");
  EXPECT_EQ(ReadAll(root.file("state.toml")), "# mine\n");
  // The failed write must not leave a half-made temporary file in the mods folder either.
  for (const std::string &name : skvtest::ListDir(root.path())) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

// Every start commits: a state.toml the user annotated keeps its comments
// while it selects what is in force, and one of a later format is used for
// this run without being replaced.
TEST_F(CommitFixture, StartKeepsTheUsersStateFileWhileItSelectsTheSame) {
  AddFeature("pkg", "1.0", FeatureText("main") + Plugin("main", "rt.plugin_a"));
  // The built-in package is part of every selection the runtime writes.
  const std::string builtin =
      "[[package]]\nid = \"didediroro.diagnostics.coverage\"\nversion = \"1.0.0\"\n"
      "[[feature]]\npackage_id = \"didediroro.diagnostics.coverage\"\nid = \"capture\"\nenabled = false\n";
  // The text is what the file holds before the start and, byte for byte, after it. A null warning
  // means that stderr must stay empty.
  struct Case {
    const char *what;
    std::string text;
    size_t plugins;
    const char *warning;
  } cases[] = {
      {"comments",
       "# turned on for the speed run\nformat_version = 1\n[[feature]]  # the only one\npackage_id = \"pkg\"\n"
       "id = \"main\"\nenabled = true\n[[package]]\nid = \"pkg\"\nversion = \"1.0\"\n" + builtin,
       1, nullptr},
      {"a later format",
       "format_version = 2\n" + builtin + "[[package]]\nid = \"pkg\"\nversion = \"1.0\"\n[[feature]]\n"
       "package_id = \"pkg\"\nid = \"main\"\nenabled = true\n",
       1, "is from a newer version (format_version 2)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    modtest::WriteText(root.file("state.toml"), c.text);
    // The capture spans both Init and the commit, so a warning from either step is seen.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(Init());
    std::string error;
    EXPECT_TRUE(mod_runtime_commit("", &error)) << error;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ReadAll(root.file("state.toml")), c.text);
    EXPECT_EQ(state().committed_plugins.size(), c.plugins);
    if (c.warning)
      EXPECT_NE(err.find(c.warning), std::string::npos) << err;
    else
      EXPECT_EQ(err, "");
  }
  // A choice made in this run against the later format holds for the run only.
  set_feature_enabled(state(), *selected_package(state(), "pkg"), state().packages["pkg"]["1.0"].features[0], false);
  // The runtime still holds the second case here. Its plugin list becomes empty because main is
  // now off, while the file goes on saying enabled = true.
  testing::internal::CaptureStderr();
  EXPECT_TRUE(mod_runtime_commit("", nullptr));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[mods] warning: state.toml is from a newer version (format_version 2); left unchanged (" +
                     root.file("state.toml") + "); the selection holds for this session only\n");
  EXPECT_TRUE(state().committed_plugins.empty());
  EXPECT_EQ(ReadAll(root.file("state.toml")), cases[1].text);
}

TEST_F(CommitFixture, MsuPackOfTheFirstEnabledFeatureGoesToTheEnvironment) {
  const std::string msu = "[[resource]]\nlabel = \"L\"\nfeature = \"%s\"\nid = \"pack\"\nformat = \"file-or-directory\"\n"
                          "identity = \"snes.msu1.pack\"\nrequired = false\n";
  // Fills the feature name into the template by plain text replacement; 2 is the length of "%s".
  auto res = [&](const char *f) {
    std::string s = msu;
    s.replace(s.find("%s"), 2, f);
    return s;
  };
  AddFeature("a.msu", "1.0", FeatureText("one", "default_enabled = true\n") + res("one"));
  AddFeature("b.msu", "1.0", FeatureText("two", "default_enabled = true\n") + res("two"));
  ASSERT_TRUE(Init());
  modtest::WriteText(root.file("a.msu"), "a");
  modtest::WriteText(root.file("b.msu"), "b");
  // Writes the chosen path straight into the selection, as if the user had picked the file. Both
  // packages offer the same pack identity, and a.msu comes first, so its path is the one expected
  // in the variable.
  package_selection(state(), *selected_package(state(), "a.msu")).features["one"].resource_paths["pack"] = root.file("a.msu");
  package_selection(state(), *selected_package(state(), "b.msu")).features["two"].resource_paths["pack"] = root.file("b.msu");
  ASSERT_TRUE(mod_runtime_commit("", nullptr)) << state().last_error;
  ASSERT_NE(getenv("DIDEDIRORO_MSU1"), nullptr);
  EXPECT_EQ(std::string(getenv("DIDEDIRORO_MSU1")), root.file("a.msu"));

  // The feature is still on, so a chosen path without the .msu ending refuses the whole commit
  // instead of being skipped.
  package_selection(state(), *selected_package(state(), "a.msu")).features["one"].resource_paths["pack"] = root.file("a.bin");
  EXPECT_FALSE(mod_runtime_commit("", nullptr));
  EXPECT_EQ(state().last_error, "Select an .msu file");

  // With both features off no pack is in force. The variable then holds an empty string and is not
  // removed, hence the non-null check before the comparison.
  for (const char *p : {"a.msu", "b.msu"})
    set_feature_enabled(state(), *selected_package(state(), p), selected_package(state(), p)->features[0], false);
  ASSERT_TRUE(mod_runtime_commit("", nullptr));
  ASSERT_NE(getenv("DIDEDIRORO_MSU1"), nullptr);
  EXPECT_STREQ(getenv("DIDEDIRORO_MSU1"), "");

  // The user's own switch survives commits without a pack, and comes back
  // after a pack is dropped again.
  setenv("DIDEDIRORO_MSU1", "Auto", 1);
  ASSERT_TRUE(mod_runtime_commit("", nullptr));
  EXPECT_STREQ(getenv("DIDEDIRORO_MSU1"), "Auto");
  // The good path has to come back before the feature is turned on, or the commit would be refused
  // over a.bin again.
  package_selection(state(), *selected_package(state(), "a.msu")).features["one"].resource_paths["pack"] = root.file("a.msu");
  set_feature_enabled(state(), *selected_package(state(), "a.msu"), selected_package(state(), "a.msu")->features[0], true);
  ASSERT_TRUE(mod_runtime_commit("", nullptr)) << state().last_error;
  EXPECT_EQ(std::string(getenv("DIDEDIRORO_MSU1")), root.file("a.msu"));
  // Dropping the pack must bring back "Auto", so the runtime has to remember the value that the
  // pack's path replaced.
  set_feature_enabled(state(), *selected_package(state(), "a.msu"), selected_package(state(), "a.msu")->features[0], false);
  ASSERT_TRUE(mod_runtime_commit("", nullptr));
  EXPECT_STREQ(getenv("DIDEDIRORO_MSU1"), "Auto");
  unsetenv("DIDEDIRORO_MSU1");
}

TEST_F(CommitFixture, CommitBeforeInitialisationIsSuccess) {
  // A fresh Runtime is not initialised. The commit then returns 1 without acting on the path,
  // which names no ROM, and without touching the last error.
  state() = Runtime();
  state().last_error = "kept";
  EXPECT_EQ(snes_mod_runtime_commit_c("/nowhere"), 1);
  EXPECT_STREQ(snes_mod_runtime_last_error_c(), "kept");
  state() = Runtime();
}

// --- Queries ---------------------------------------------------------------------

TEST(Queries, BuffersAndLookups) {
  ModsRoot root;
  root.Add("pkg", "1.0",
           FeatureText("main", "default_enabled = true\n") +
               "[[option]]\nfeature = \"main\"\nid = \"speed\"\nlabel = \"Speed\"\ntype = \"integer\"\n"
               "default = 3\nmin = 1\nmax = 9\n"
               "[[resource]]\nlabel = \"L\"\nfeature = \"main\"\nid = \"file\"\nrequired = false\n");
  // The second version has no default_enabled and no option, so the answers below show that 1.0 is
  // the selected one when no version is named.
  root.Add("pkg", "0.9", FeatureText("main"));
  state() = Runtime();
  char buf[64];
  EXPECT_EQ(snes_mod_runtime_feature_enabled_c("pkg", "main"), 0) << "before initialisation";
  ASSERT_TRUE(root.Init());
  EXPECT_EQ(snes_mod_runtime_feature_enabled_c("pkg", "main"), 1);
  EXPECT_EQ(snes_mod_runtime_feature_enabled_c("pkg", "nope"), 0);
  EXPECT_EQ(snes_mod_runtime_feature_enabled_c(nullptr, "main"), 0);
  EXPECT_EQ(snes_mod_runtime_feature_option_value_c("pkg", "main", "speed", buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "3");
  EXPECT_EQ(snes_mod_runtime_feature_option_value_c("pkg", "main", "speed", buf, 0), 0);
  EXPECT_EQ(snes_mod_runtime_feature_option_value_c("pkg", "main", "gone", buf, sizeof buf), 0);

  // A result needs room for its terminator as well: size 21 holds all 20 characters, while size 20
  // fails and gives an empty string, not a shortened path.
  const std::string path = "/some/where/file.bin";  // 20 characters
  package_selection(state(), *selected_package(state(), "pkg")).features["main"].resource_paths["file"] = path;
  struct Case {
    size_t size;
    int result;
    const char *text;
  } cases[] = {{21, 1, "/some/where/file.bin"}, {20, 0, ""}, {1, 0, ""}};
  for (const Case &c : cases) {
    // Filling with 'x' proves that the empty string on failure is written by the call and is not
    // left over from before.
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(snes_mod_runtime_resource_path_c("pkg", "main", "file", buf, c.size), c.result) << c.size;
    EXPECT_STREQ(buf, c.text) << c.size;
  }
  EXPECT_EQ(snes_mod_runtime_resource_path_c("pkg", "main", "file", nullptr, 0), 0);

  std::memset(buf, 'x', sizeof buf);
  // Three answers are possible: -1 when no such package is installed or the id is null, 0 when the
  // package is there but not in that version, 1 when it is found. The display name is filled in
  // for 0 as well.
  EXPECT_EQ(snes_mod_runtime_have_package_c("none", nullptr, buf, sizeof buf), -1);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(snes_mod_runtime_have_package_c("pkg", nullptr, buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "pkg pack");
  EXPECT_EQ(snes_mod_runtime_have_package_c("pkg", "0.9", buf, sizeof buf), 1);
  EXPECT_EQ(snes_mod_runtime_have_package_c("pkg", "2.0", buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "pkg pack");
  EXPECT_EQ(snes_mod_runtime_have_package_c(nullptr, nullptr, buf, sizeof buf), -1);

  const std::string dir = root.PackageDir("pkg", "1.0");
  // Exactly the path plus its terminator. The 0.9 folder fits too, as both version names have
  // three characters; one byte less fails and empties the buffer.
  std::vector<char> big(dir.size() + 1);
  EXPECT_EQ(snes_mod_runtime_package_root_c("pkg", nullptr, big.data(), big.size()), 1);
  EXPECT_EQ(std::string(big.data()), dir);
  EXPECT_EQ(snes_mod_runtime_package_root_c("pkg", "0.9", big.data(), big.size()), 1);
  EXPECT_EQ(std::string(big.data()), root.PackageDir("pkg", "0.9"));
  EXPECT_EQ(snes_mod_runtime_package_root_c("pkg", nullptr, big.data(), big.size() - 1), 0);
  EXPECT_EQ(big[0], 0);
  EXPECT_EQ(snes_mod_runtime_package_root_c("pkg", "7.0", big.data(), big.size()), 0);

  // The result is the number of rows filled: 2 with room for four, 1 with room for one, 0 for a
  // null array. Versions come in ascending order, although 1.0 was added first.
  SnesModPackageRow rows[4];
  EXPECT_EQ(snes_mod_runtime_installed_rows_c(rows, 4), 2) << "the built-in package is not listed";
  EXPECT_STREQ(rows[0].version, "0.9");
  EXPECT_STREQ(rows[1].version, "1.0");
  EXPECT_STREQ(rows[1].display_name, "pkg pack");
  EXPECT_STREQ(rows[1].features, "");
  EXPECT_EQ(snes_mod_runtime_installed_rows_c(rows, 1), 1);
  EXPECT_EQ(snes_mod_runtime_installed_rows_c(nullptr, 1), 0);
}

TEST(Queries, MissingFilesListsWhatFits) {
  ModsRoot root;
  std::string body;
  for (const char *f : {"alpha", "beta", "gamma"})
    body += FeatureText(f) + "[[resource]]\nlabel = \"L\"\nfeature = \"" + f + "\"\nid = \"r1\"\n" + "[[resource]]\nlabel = \"L\"\nfeature = \"" +
            f + "\"\nid = \"r2\"\n";
  root.Add("pkg", "1.0", body + FeatureText("fine"));
  ASSERT_TRUE(root.Init());
  char buf[64];
  // Each of the three features lacks two files but counts once, so the answer is 3 and not 6. The
  // count does not depend on how much of the list fits.
  EXPECT_EQ(snes_mod_runtime_missing_files_c("pkg", buf, 0), 3);
  EXPECT_EQ(snes_mod_runtime_missing_files_c("pkg", buf, sizeof buf), 3);
  EXPECT_STREQ(buf, "alpha,beta,gamma");
  // "alpha,beta" is 10 characters and its terminator makes 11, so gamma is left out whole.
  EXPECT_EQ(snes_mod_runtime_missing_files_c("pkg", buf, 11), 3);
  EXPECT_STREQ(buf, "alpha,beta");
  // "alpha" needs 6 bytes and is skipped, while "beta" needs exactly 5. The list can therefore
  // start with a later feature.
  EXPECT_EQ(snes_mod_runtime_missing_files_c("pkg", buf, 5), 3);
  EXPECT_STREQ(buf, "beta") << "the first id that fits whole starts the list";
  EXPECT_EQ(snes_mod_runtime_missing_files_c("nope", buf, sizeof buf), 0);
  EXPECT_EQ(snes_mod_runtime_missing_files_c(nullptr, buf, sizeof buf), 0);
}

TEST(Queries, CosmeticAllowlistLogsOnlyChanges) {
  state() = Runtime();
  char buf[8];
  testing::internal::CaptureStderr();
  snes_mod_runtime_set_cosmetic_allow_c("a@1,b@2");
  // Four calls give two lines. Repeating a list prints nothing, null clears it and prints, and the
  // empty string after null is no change.
  snes_mod_runtime_set_cosmetic_allow_c("a@1,b@2");
  snes_mod_runtime_set_cosmetic_allow_c(nullptr);
  snes_mod_runtime_set_cosmetic_allow_c("");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "mods: cosmetic allowlist = a@1,b@2\nmods: cosmetic allowlist = (nothing exempt)\n");
  snes_mod_runtime_set_cosmetic_allow_c("0123456789");
  // Returns the full length of 10 even though only 7 characters and the terminator fit into 8
  // bytes, so a caller can detect the cut or ask for the length with a null buffer.
  EXPECT_EQ(snes_mod_runtime_get_cosmetic_allow_c(buf, sizeof buf), 10u);
  EXPECT_STREQ(buf, "0123456");
  EXPECT_EQ(snes_mod_runtime_get_cosmetic_allow_c(nullptr, 0), 10u);
  testing::internal::CaptureStderr();
  state() = Runtime();
  testing::internal::GetCapturedStderr();
}

TEST(Temporary, BeginTwiceKeepsTheFirstSnapshotAndEndRestoresWithNewFiles) {
  ModsRoot root;
  root.Add("pkg", "1.0",
           FeatureText("main") + "[[plugin]]\nfeature = \"main\"\nid = \"rt.plugin_a\"\n" +
               "[[resource]]\nlabel = \"L\"\nfeature = \"main\"\nid = \"file\"\nrequired = false\n");
  state() = Runtime();
  EXPECT_EQ(snes_mod_runtime_begin_temporary_c(), 0) << "not initialised";
  ASSERT_TRUE(root.Init());
  const Package &p = *selected_package(state(), "pkg");
  EXPECT_EQ(snes_mod_runtime_begin_temporary_c(), 1);
  set_feature_enabled(state(), p, p.features[0], true);
  // The feature is already on at this point. A second snapshot would record that, and ending the
  // temporary selection would then leave it on.
  EXPECT_EQ(snes_mod_runtime_begin_temporary_c(), 1);
  ASSERT_TRUE(mod_runtime_commit("", nullptr));
  ASSERT_EQ(state().committed_plugins.size(), 1u);
  // A file picked during the temporary selection is carried over into the restored one, while the
  // enabled flag goes back.
  package_selection(state(), p).features["main"].resource_paths["file"] = "/picked.bin";
  snes_mod_runtime_end_temporary_c();
  EXPECT_FALSE(state().temporary);
  EXPECT_FALSE(feature_enabled(state(), p, p.features[0])) << "the user's own choice is back";
  EXPECT_EQ(package_selection(state(), p).features["main"].resource_paths["file"], "/picked.bin");
  // The plugin committed for the temporary play is gone from the committed list, yet the commit
  // still counts as valid.
  EXPECT_TRUE(state().committed_plugins.empty());
  EXPECT_TRUE(state().committed_valid);
}

namespace {
// 8192 bytes, a size the cartridge header in the test below does not ask for, so finding it on the
// cartridge can only come from this request.
void RequestSram() { snes_mod_request_synthetic_sram_c(8192); }
struct RegisteredSram {
  RegisteredSram() { snes_mod_register_activation_plugin("rt.sram", RequestSram); }
} s_registered_sram;
class SyntheticSram : public mtest::MachineTest {};
}  // namespace

TEST_F(SyntheticSram, ActivationRequestReachesALaterLoad) {
  // A header that declares no battery RAM (ROM only).
  const std::vector<uint8_t> image = mtest::MakeImage(0x8000, {mtest::HeaderSpec{}});
  ModsRoot root;
  CommitPlugins(root, {});
  snes_mod_runtime_activate_plugins_c();
  // The baseline: with no plugin committed, the same image loads without SRAM.
  Snes *plain = Boot(image);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->cart->sramSize, 0);

  ModsRoot with;
  CommitPlugins(with, {"rt.sram"});
  // The activation has to come before Boot, because the requested size takes effect when the
  // cartridge is loaded.
  snes_mod_runtime_activate_plugins_c();
  Snes *s = Boot(image);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->cart->sramSize, 8192);
  // Leaves an uninitialised runtime behind, so the selection made here is not in force for a later
  // test.
  state() = Runtime();
}
