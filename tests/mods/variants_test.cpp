// Declared content variants: publishing from packages, the check of each
// variant, preparation, and the in-game selector with its panel.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "machine/cart.h"
#include "machine/frame_driver.h"
#include "machine/program_module.h"
#include "machine/rtl.h"
#include "machine/save_slots.h"
#include "mod_test_util.h"
#include "mods/mod_state.h"
#include "mods/mod_validate.h"
#include "util/digest.h"

using namespace DIDEDiroro;
using modtest::FeatureText;
using modtest::ModsRoot;

namespace {

// Different seeds change each byte but not the size, so Image(1) and Image(9) can be told apart
// only by content. With seed 1 the byte at 0x10 is 16 * 13 + 1 = 209 (0xD1), so writing 0xAB there
// really changes the image.
std::vector<uint8_t> Image(uint8_t seed) {
  std::vector<uint8_t> rom(32768);
  for (size_t i = 0; i < rom.size(); i++) rom[i] = uint8_t(i * 13 + seed);
  return rom;
}

// Taking the array by reference fixes its size at 32 bytes, so a shorter buffer does not compile.
void Digest(const std::vector<uint8_t> &bytes, uint8_t (&out)[32]) { sha256_compute(bytes.data(), bytes.size(), out); }
std::string Hex(const std::vector<uint8_t> &bytes) {
  uint8_t d[32];
  Digest(bytes, d);
  return hex32(d);
}

// An IPS patch writing 0xAB at offset 0x10.
std::vector<uint8_t> Ips() {
  std::vector<uint8_t> p = {'P', 'A', 'T', 'C', 'H', 0x00, 0x00, 0x10, 0x00, 0x01, 0xAB, 'E', 'O', 'F'};
  return p;
}

// Built from iterators because the patch contains zero bytes, at which a string made from a plain
// char pointer would end.
std::string IpsText() {
  const std::vector<uint8_t> p = Ips();
  return std::string(p.begin(), p.end());
}

// Counts calls of the reset hook in a bound game table. The test sets it to zero just before the
// call it measures.
int s_reset_hook_calls;
void CountReset() { s_reset_hook_calls++; }

// Registries emptied for every case; the build's own modules come back after.
class VariantRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // The module pointers have to be collected before the reset, since afterwards the registry can
    // no longer list them for TearDown.
    for (uint32_t i = 0; i < snes_program_module_count(); i++) saved_.push_back(snes_program_module_at(i));
    snes_program_module_reset_for_test();
    snes_variant_run_reset_for_test();
    rom = Image(1);
    patched = rom;
    // Makes the same change as the patch, so the digest of this image is the one a correctly
    // patched rom must have.
    patched[0x10] = 0xAB;
    second = Module("second", rom);
    patched_module = Module("patchedmod", patched);
    ASSERT_TRUE(snes_program_module_register(&second));
    ASSERT_TRUE(snes_program_module_register(&patched_module));
    // Puts the save root inside the temporary folder, so the save folders and the remembered
    // selection are written there.
    ASSERT_TRUE(RtlSetSaveRoot(root.file("saves").c_str()));
  }
  void TearDown() override {
    // A test may have bound a RtlGameInfo on its own stack. That object is gone by now, so the
    // global pointer has to be cleared.
    RtlRegisterGame(nullptr);
    RtlSetSaveRoot(nullptr);
    snes_generic_frame_driver_set_boot_policy(nullptr);
    // Must come before the fixture is destroyed, because the registry holds the addresses of its
    // two module members.
    snes_program_module_reset_for_test();
    snes_variant_run_reset_for_test();
    for (const SnesProgramModule *m : saved_) snes_program_module_register(m);
    // Leaves no packages or selection behind for the next test in the process.
    state() = Runtime();
  }
  // The image decides the expected digest, so a module accepts exactly the bytes it was built
  // from.
  static SnesProgramModule Module(const char *id, const std::vector<uint8_t> &image) {
    SnesProgramModule m{};
    m.id = id;
    m.second_name = "";
    Digest(image, m.expected_rom_sha256);
    return m;
  }
  // Package "vpkg" with feature "main" and the variants of the body.
  void Publish(const std::string &variants, std::string *err = nullptr) {
    // The patch is written before Init loads the package whose manifest refers to it. The feature
    // has no default_enabled line, so variants start out disabled, and the source ROM is marked as
    // not required.
    modtest::WriteText(root.PackageDir("vpkg", "1.0") + "/fix.ips", IpsText());
    root.Add("vpkg", "1.0",
             FeatureText("main") + "[[external_rom]]\nfeature = \"main\"\nid = \"src\"\nlabel = \"Source\"\n"
                                   "required = false\nsha256 = \"" + Hex(rom) + "\"\n"
                                   "[[patch]]\nfeature = \"main\"\nid = \"p\"\nfile = \"fix.ips\"\ntarget_sha256 = \"" +
                 Hex(patched) + "\"\n" + variants);
    // Captures what loading prints, since a refused variant is reported only on stderr. The text
    // is handed over only to a caller that asks for it.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(root.Init());
    const std::string text = testing::internal::GetCapturedStderr();
    if (err) *err = text;
  }
  void Enable(bool on) {
    // The manifest written by Publish declares main as its single feature, so index 0 is that one.
    const Package &p = *selected_package(state(), "vpkg");
    set_feature_enabled(state(), p, p.features[0], on);
  }
  void Select(const std::string &path) {
    // Writes the choice straight into the selection with no check, which lets a test select a file
    // that does not exist.
    package_selection(state(), *selected_package(state(), "vpkg")).features["main"].resource_paths["src"] = path;
  }
  // The variant must be registered, as the lookup is not checked for null. The text belongs to the
  // record and changes with the next refresh.
  const char *Status(const char *id) { return snes_variant_find(id)->status; }

  ModsRoot root;
  std::vector<uint8_t> rom, patched;
  // Members rather than locals of SetUp, because the registry keeps their addresses: the active
  // module is later compared with &second.
  SnesProgramModule second, patched_module;
  std::vector<const SnesProgramModule *> saved_;
};

// The extra lines continue the same [[variant]] table, so they must be plain keys, each ending in
// a newline.
std::string VariantText(const std::string &id, const std::string &module, const std::string &extra = "") {
  return "[[variant]]\nfeature = \"main\"\nid = \"" + id + "\"\nmodule = \"" + module + "\"\n" + extra;
}

}  // namespace

TEST_F(VariantRun, PublishingFillsTheRecordsAndRefusesCutTexts) {
  // At 70 characters this does not fit an id. Cutting it could make two variants share one name,
  // so the whole variant is left out and reported.
  const std::string long_id(70, 'x');
  std::string err;
  Publish(VariantText("v.plain", "second",
                  "display_name = \"Plain One\"\nselector_group = \"grp\"\nselector_order = 2\n"
                  "selector_wram = \"0x10=3\"\nboot_pokes = \"0x7E0010=0x01, 0x7E0011=2\"\nboot_entry = 0x8000\n") +
              VariantText("v.src", "second", "source_rom = \"src\"\n") + VariantText("v.patch", "patchedmod", "patch = \"p\"\n") +
              VariantText(long_id, "second"),
          &err);
  EXPECT_NE(err.find("mods: variant '" + long_id + "' not published: id is too long\n"), std::string::npos) << err;
  // Four were declared; the one with the long id has no record, and its refusal does not hold back
  // the others.
  EXPECT_EQ(snes_variant_count(), 3u);
  const SnesContentVariant *v = snes_variant_find("v.plain");
  ASSERT_NE(v, nullptr);
  EXPECT_STREQ(v->display_name, "Plain One");
  EXPECT_STREQ(v->package, "vpkg");
  EXPECT_STREQ(v->feature, "main");
  EXPECT_STREQ(v->selector_group, "grp");
  EXPECT_EQ(v->selector_order, 2);
  // "0x10=3" is split into an address and a value, and a flag records that there is a condition at
  // all.
  EXPECT_EQ(v->selector_wram_enabled, 1);
  EXPECT_EQ(v->selector_wram_address, 0x10u);
  EXPECT_EQ(v->selector_wram_value, 3);
  ASSERT_EQ(v->boot_poke_count, 2u);
  // Pokes keep their order and their full address, and each value may be written in hex or
  // decimal: 0x01 for the first, 2 for this one.
  EXPECT_EQ(v->boot_pokes[1].address, 0x7E0011u);
  EXPECT_EQ(v->boot_pokes[1].value, 2);
  EXPECT_EQ(v->boot_entry, 0x8000u);
  EXPECT_TRUE(v->has_boot_entry);
  // Publishing only fills the records. The ROM and patch are looked at in snes_variant_refresh,
  // and until then the status says so.
  EXPECT_STREQ(v->status, "not yet checked");

  const SnesContentVariant *s = snes_variant_find("v.src");
  uint8_t d[32];
  Digest(rom, d);
  // The digest comes from the sha256 of the [[external_rom]] that source_rom names, not from the
  // variant's own table.
  EXPECT_EQ(s->has_source_sha256, 1);
  EXPECT_EQ(std::memcmp(s->source_sha256, d, 32), 0);
  EXPECT_FALSE(s->has_boot_entry);  // no boot_entry key: the reset vector
  // Without a setting of its own, a variant saves under its id.
  EXPECT_STREQ(s->save_namespace, "v.src");
  const SnesContentVariant *p = snes_variant_find("v.patch");
  // The manifest gives a bare file name; the record holds the full path inside the package folder.
  EXPECT_EQ(std::string(p->patch), root.PackageDir("vpkg", "1.0") + "/fix.ips");
  Digest(patched, d);
  EXPECT_EQ(p->has_patched_sha256, 1);
  EXPECT_EQ(std::memcmp(p->patched_sha256, d, 32), 0);

  // Every commit publishes the packages' variants again, replacing the old.
  ASSERT_TRUE(mod_runtime_commit("", nullptr));
  EXPECT_EQ(snes_variant_count(), 3u);
}

// A variant shows only the first problem found, so the order of the checks decides what the player
// reads: feature enabled, module present, source ROM, patch, then the image's digest. Each step
// below removes one obstacle and looks at the next.
TEST_F(VariantRun, CheckStatusesInOrder) {
  Publish(VariantText("v.plain", "second") + VariantText("v.nomod", "absent") + VariantText("v.src", "second", "source_rom = \"src\"\n") +
          VariantText("v.patch", "patchedmod", "patch = \"p\"\n") + VariantText("v.unpatched", "patchedmod"));
  snes_variant_refresh(rom.data(), rom.size());
  // A usable ROM is given and v.nomod lacks its module, yet each still asks to be enabled, so that
  // check comes before the others.
  for (const char *id : {"v.plain", "v.nomod", "v.src", "v.patch"}) EXPECT_STREQ(Status(id), "enable it in Mods") << id;

  Enable(true);
  // With no launched ROM, v.nomod still reports its module, which is therefore checked before the
  // ROM. v.plain lacks the launched image, while v.src asks for the file its package names.
  snes_variant_refresh(nullptr, 0);
  EXPECT_STREQ(Status("v.nomod"), "module 'absent' is not part of this build");
  EXPECT_STREQ(Status("v.plain"), "no source ROM");
  EXPECT_STREQ(Status("v.src"), "select the required ROM in Mods");

  snes_variant_refresh(rom.data(), rom.size());
  EXPECT_STREQ(Status("v.plain"), "");
  EXPECT_EQ(snes_variant_find("v.plain")->checked, 1u);
  // It has the same module as v.patch but no patch, so the unchanged image is compared and differs
  // at 0x10.
  EXPECT_STREQ(Status("v.unpatched"), "image does not match module 'patchedmod'");
  EXPECT_STREQ(Status("v.patch"), "");

  // The source ROM from the package's resource, with its own copier rule.
  Select(root.file("gone.sfc"));
  snes_variant_refresh(rom.data(), rom.size());
  EXPECT_STREQ(Status("v.src"), "ROM file not found");
  // 512 + 32,768 = 33,280 bytes, which leaves 512 after division by 1,024.
  std::vector<uint8_t> headered(512, 0x55);
  headered.insert(headered.end(), rom.begin(), rom.end());
  ASSERT_TRUE(skvtest::WriteFileBytes(root.file("src.smc"), headered.data(), headered.size()));
  // Has the right size but other bytes, so it must be the digest that turns it down.
  std::vector<uint8_t> other = Image(9);
  ASSERT_TRUE(skvtest::WriteFileBytes(root.file("other.sfc"), other.data(), other.size()));
  Select(root.file("other.sfc"));
  snes_variant_refresh(rom.data(), rom.size());
  EXPECT_STREQ(Status("v.src"), "ROM does not match the required image");
  Select(root.file("src.smc"));
  // No launched ROM is passed, and the variant still succeeds because its image comes entirely
  // from the selected file.
  snes_variant_refresh(nullptr, 0);
  EXPECT_STREQ(Status("v.src"), "") << "a 512-byte header over a multiple of 1,024 is dropped";

  // The patch: missing, not a patch, or a result with another digest.
  const std::string patch = root.PackageDir("vpkg", "1.0") + "/fix.ips";
  // The patch passed a moment ago. Deleting the file changes the result, so a refresh goes back to
  // the disk instead of trusting the earlier outcome.
  unlink(patch.c_str());
  snes_variant_refresh(rom.data(), rom.size());
  EXPECT_STREQ(Status("v.patch"), "patch file missing");
  modtest::WriteText(patch, "garbage");
  snes_variant_refresh(rom.data(), rom.size());
  EXPECT_STREQ(Status("v.patch"), snes_rom_patch_status_text(kRomPatchInvalid));
  modtest::WriteText(patch, IpsText());
  // The patch itself is good again and applies to this ROM as well, but the result keeps the other
  // bytes of Image(9), so only the digest of the patched image shows the mistake.
  snes_variant_refresh(other.data(), other.size());
  EXPECT_STREQ(Status("v.patch"), "patched ROM does not match its declared digest");
  // An earlier success does not stick: a failed refresh clears the mark.
  EXPECT_EQ(snes_variant_find("v.patch")->checked, 0u);
}

TEST_F(VariantRun, PreparingABuiltinAndADeclaredVariant) {
  Publish(VariantText("v.plain", "second", "boot_pokes = \"0x7E0010=0x01, 0x7E0011=2\"\nboot_entry = 0x8000\n") +
          VariantText("v.generic", "patchedmod", "patch = \"p\"\n"));
  // The last four arguments are the selector order, then whether a WRAM condition applies, its
  // address and its value. This one has no condition.
  ASSERT_NE(snes_variant_register_builtin("base", "Base", "main", "g", 0, 0, 0, 0), nullptr);
  uint8_t *image = nullptr;
  size_t size = 0;
  // Starts at -1, which is neither of the two answers, so a call that sets it can be told from one
  // that does not.
  int owned = -1;
  char error[160];
  // The refusals are tried in turn: no id, an unknown id, a builtin without a launched ROM, and a
  // declared variant whose feature is off. Each gives its own text in the error buffer.
  EXPECT_FALSE(snes_variant_prepare(nullptr, 1, rom.data(), rom.size(), &image, &size, &owned, error, sizeof error));
  EXPECT_STREQ(error, "invalid variant request");
  EXPECT_FALSE(snes_variant_prepare("nope", 1, rom.data(), rom.size(), &image, &size, &owned, error, sizeof error));
  EXPECT_STREQ(error, "unknown variant");
  EXPECT_FALSE(snes_variant_prepare("base", 1, nullptr, 0, &image, &size, &owned, error, sizeof error));
  EXPECT_STREQ(error, "no launched ROM");
  EXPECT_FALSE(snes_variant_prepare("v.plain", 1, rom.data(), rom.size(), &image, &size, &owned, error, sizeof error));
  EXPECT_STREQ(error, "enable it in Mods");

  const std::string base = root.file("saves");
  testing::internal::CaptureStderr();
  ASSERT_TRUE(snes_variant_prepare("base", 1, rom.data(), rom.size(), &image, &size, &owned, error, sizeof error));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[variant] active 'base' (module default) profile 1 saves=" + base + "\n");
  // A builtin runs on the launched image itself. The caller gets its own pointer back with owned
  // at 0 and must not free it.
  EXPECT_EQ(image, rom.data());
  EXPECT_EQ(owned, 0);
  EXPECT_EQ(snes_generic_frame_driver_boot_policy()->count, 0u);

  Enable(true);
  // This table lives on the test's stack while g_rtl_game_info points to it; TearDown clears that
  // pointer.
  RtlGameInfo table{};
  table.title = "bound";
  table.reset_hook_a = CountReset;
  // Binding goes by module, so the table has to be there before a variant of "second" is prepared.
  ASSERT_TRUE(snes_variant_bind_game_info("second", &table));
  s_reset_hook_calls = 0;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(snes_variant_prepare("v.plain", 2, rom.data(), rom.size(), &image, &size, &owned, error, sizeof error))
      << error;
  const std::string line = testing::internal::GetCapturedStderr();
  // A declared variant gets a folder per id and profile below the base, so its saves stay apart
  // from those of the builtin, which uses the base itself.
  const std::string saves = base + "/variants/v.plain/p2";
  EXPECT_NE(line.find("[variant] active 'v.plain' (module second) profile 2 saves=" + saves + "\n"), std::string::npos)
      << line;
  // Even with no patch and no source ROM of its own, a declared variant gets a copy: same bytes,
  // another address. With owned at 1 the caller must release it with std::free.
  EXPECT_EQ(owned, 1);
  ASSERT_EQ(size, rom.size());
  EXPECT_EQ(std::memcmp(image, rom.data(), size), 0);
  EXPECT_NE(image, rom.data());
  std::free(image);
  const SnesGenericBootPolicy *policy = snes_generic_frame_driver_boot_policy();
  ASSERT_EQ(policy->count, 2u);
  EXPECT_EQ(policy->pokes[0].address, 0x7E0010u);
  EXPECT_EQ(policy->entry, 0x8000u);
  EXPECT_EQ(g_rtl_game_info, &table);
  // Preparing runs the bound table's reset hook, and just once.
  EXPECT_EQ(s_reset_hook_calls, 1);
  EXPECT_EQ(snes_program_module_active(), &second);
  EXPECT_STREQ(RtlSaveRoot(), saves.c_str());
  struct stat st;
  // The folder is created during preparation, not with the first save.
  EXPECT_EQ(stat(saves.c_str(), &st), 0);
  EXPECT_STREQ(snes_variant_active()->id, "v.plain");
  EXPECT_EQ(snes_variant_active_profile(), 2);
  char id[64];
  int profile = 0;
  // The last selection is read from the base folder, not from the variant's own, so it can be
  // found before anyone knows which variant to start.
  EXPECT_TRUE(snes_variant_load_last_selection(base.c_str(), id, sizeof id, &profile));
  EXPECT_STREQ(id, "v.plain");
  EXPECT_EQ(profile, 2);

  // No table bound to its module: the generic driver's, named by the variant;
  // the base stays the root first seen.
  testing::internal::CaptureStderr();
  // The save root at this point is v.plain's folder. Building on it would give
  // .../v.plain/p2/variants/v.generic/p1; the path expected below starts from the base again.
  ASSERT_TRUE(snes_variant_prepare("v.generic", 1, rom.data(), rom.size(), &image, &size, &owned, error, sizeof error))
      << error;
  testing::internal::GetCapturedStderr();
  std::free(image);
  ASSERT_NE(g_rtl_game_info, nullptr);
  EXPECT_STREQ(g_rtl_game_info->title, "v.generic");
  EXPECT_STREQ(RtlSaveRoot(), (base + "/variants/v.generic/p1").c_str());
}

// A variant whose save folder does not fit the save root is refused before
// anything changes; it never runs saving into the base's folder.
TEST_F(VariantRun, AVariantWhoseSaveFolderDoesNotFitIsRefused) {
  Publish(VariantText("v.plain", "second"));
  Enable(true);
  std::string base = root.file("");
  // Pads the base to exactly kSaveRootMax characters. It is accepted as a root itself, but any
  // folder below it is too long. The temporary path must not be longer than the limit, or the
  // unsigned subtraction wraps around.
  base += std::string(kSaveRootMax - base.size(), 's');
  ASSERT_TRUE(RtlSetSaveRoot(base.c_str()));
  uint8_t *image = nullptr;
  size_t size = 0;
  int owned = -1;
  char error[200];
  const SnesProgramModule *before = snes_program_module_active();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(snes_variant_prepare("v.plain", 2, rom.data(), rom.size(), &image, &size, &owned, error, sizeof error));
  // The "[variant] active" line is printed only for a variant that really starts.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(std::string(error), "its save folder is longer than " + std::to_string(kSaveRootMax) +
                                    " characters: " + base + "/variants/v.plain/p2");
  // The outputs and the globals keep their earlier values, so after a refusal the caller can go on
  // with what was running.
  EXPECT_EQ(owned, -1);
  EXPECT_STREQ(RtlSaveRoot(), base.c_str());
  EXPECT_EQ(snes_program_module_active(), before);
  EXPECT_EQ(snes_variant_active(), nullptr);
  // Not even the base folder was made, so the length is checked before any folder is created.
  EXPECT_FALSE(skvtest::FileExists(base));
}

// --- Selector ---------------------------------------------------------------------

namespace {

struct DrawCall {
  std::string text;  // empty for a rectangle
  int scale;
};
std::vector<DrawCall> s_draws;
// Only the fact of the call is kept, with an empty text, so that rectangles can be counted apart
// from texts.
void RecordRect(uint32_t *, int, int, int, int, int, int, uint32_t) { s_draws.push_back({"", 0}); }
void RecordText(uint32_t *, int, int, int, int, const char *text, uint32_t, int scale) {
  // The text is copied into the string, so it stays valid after the panel's own buffer is gone.
  s_draws.push_back({text, scale});
}
// Keeps the drawing order: index 0 is the variant's name and index 1 the line below it.
std::vector<std::string> Texts() {
  std::vector<std::string> out;
  for (const DrawCall &d : s_draws)
    if (!d.text.empty()) out.push_back(d.text);
  return out;
}

}  // namespace

TEST_F(VariantRun, SelectorButtonsAndPanel) {
  // Group "g" by order: b (0), a (1), c (1); a is active (first builtin),
  // shown only while WRAM $10 holds 3.
  ASSERT_NE(snes_variant_register_builtin("a", "Alpha", "main", "g", 1, 1, 0x10, 3), nullptr);
  ASSERT_NE(snes_variant_register_builtin("b", "Bravo", "main", "g", 0, 0, 0, 0), nullptr);
  ASSERT_NE(snes_variant_register_builtin("c", "charlie", "main", "g", 1, 0, 0, 0), nullptr);
  // Belongs to another group, so it never takes a place in the list: the highlight indexes and the
  // marker count below cover only b, a and c.
  ASSERT_NE(snes_variant_register_builtin("z", "Other group", "main", "zz", 0, 0, 0, 0), nullptr);
  std::vector<uint8_t> wram(0x20000);
  // Byte 0x10 is still 0 and not 3, so Right goes through to the game unchanged.
  EXPECT_EQ(snes_variant_selector_filter_input(0x80, wram.data()), 0x80u) << "hidden: the game gets everything";
  EXPECT_FALSE(snes_variant_selector_visible());
  // A frame without buttons ends that press of Right before the condition is met and the panel
  // shows.
  snes_variant_selector_filter_input(0, wram.data());
  wram[0x10] = 3;

  // Each row is one frame: the buttons held, what the game gets to see, and the highlight
  // afterwards. The selector carries its state from row to row, so the rows cannot be reordered.
  // The empty rows release a button, because it acts only when newly pressed.
  struct Step {
    uint32_t buttons, out;
    int highlight, profile;
  } steps[] = {
      {0x000, 0x000, 1, 1},
      {0x080, 0x000, 2, 1},  // Right: to c, profile 1
      {0x084, 0x004, 2, 1},  // Right still held is hidden; Select passes
      {0x000, 0x000, 2, 1},
      {0x020, 0x000, 2, 2},  // Down raises the profile
      {0x000, 0x000, 2, 2},
      {0x010, 0x000, 2, 1},  // Up lowers it
      {0x000, 0x000, 2, 1},
      {0x010, 0x000, 2, 3},  // and wraps
      {0xC00, 0xC00, 2, 3},  // L and R pass while away
      {0x802, 0x800, 1, 1},  // Y returns to the active variant (taken)
      {0x800, 0x800, 1, 1},
      {0x100, 0x100, 1, 1},  // A on the active variant is the game's
      {0x000, 0x000, 1, 1},
      {0x040, 0x000, 0, 1},  // Left: to b
  };
  for (size_t i = 0; i < sizeof steps / sizeof *steps; i++) {
    SCOPED_TRACE(i);
    // In the row with 0x802, for example, 0x002 brings the highlight back and is removed, while
    // 0x800 passes, leaving 0x800.
    EXPECT_EQ(snes_variant_selector_filter_input(steps[i].buttons, wram.data()), steps[i].out);
    EXPECT_TRUE(snes_variant_selector_visible());
    EXPECT_EQ(snes_variant_selector_highlight_index(), steps[i].highlight);
    EXPECT_EQ(snes_variant_selector_highlight_profile(), steps[i].profile);
  }
  // Moving the highlight alone requests nothing. Both output pointers may be null.
  EXPECT_FALSE(snes_variant_selector_take_switch(nullptr, nullptr));
  snes_variant_selector_filter_input(0, wram.data());
  // Start is kept from the game when it picks another variant; the switch itself waits until it is
  // collected below.
  EXPECT_EQ(snes_variant_selector_filter_input(0x008, wram.data()), 0u);  // Start on b
  const SnesContentVariant *to = nullptr;
  int profile = 0;
  ASSERT_TRUE(snes_variant_selector_take_switch(&to, &profile));
  EXPECT_STREQ(to->id, "b");
  EXPECT_EQ(profile, 1);
  // Collecting the request clears it, so a caller that polls each frame switches once.
  EXPECT_FALSE(snes_variant_selector_take_switch(&to, &profile)) << "taken once";

  // Replaces the drawing functions with the recorders, which ignore the pixels; the test compares
  // calls instead of an image.
  g_variant_selector_draw = {RecordRect, RecordText};
  std::vector<uint32_t> canvas(512 * 448);
  // The height stays at 224 for both. Only the width decides the text scale: 1 at 256 and 2 at
  // 512.
  for (int width : {256, 512}) {
    s_draws.clear();
    snes_variant_selector_draw(canvas.data(), width, width, 224);
    ASSERT_FALSE(Texts().empty());
    // The highlight is still on b after its switch was taken, and the name Bravo is drawn in
    // capitals.
    EXPECT_EQ(Texts()[0], "BRAVO");
    EXPECT_EQ(Texts()[1], "PROFILE 1/3  A: PLAY  B: BACK");
    for (const DrawCall &d : s_draws)
      if (!d.text.empty()) EXPECT_EQ(d.scale, width < 512 ? 1 : 2);
  }
  // Counts the calls left from the last pass, the one at width 512, as the list is cleared at the
  // start of each pass.
  size_t rects = 0;
  for (const DrawCall &d : s_draws) rects += d.text.empty();
  EXPECT_EQ(rects, 1u + 3u) << "the panel and one marker per member";

  // Back on the active variant; then an unchecked declared one shows its status.
  snes_variant_selector_filter_input(0, wram.data());
  // B, like Y earlier, takes the highlight back to the active variant, whose second line then says
  // it is playing and offers no choice.
  snes_variant_selector_filter_input(0x001, wram.data());
  s_draws.clear();
  snes_variant_selector_draw(canvas.data(), 256, 256, 224);
  EXPECT_EQ(Texts()[0], "ALPHA");
  EXPECT_EQ(Texts()[1], "PLAYING  PROFILE 1");

  // Registered directly, without a package or a display name, so the panel has to fall back on the
  // id. Order 5 puts it last in the group: b, a, c, d.
  SnesContentVariant declared{};
  std::snprintf(declared.id, sizeof declared.id, "d");
  std::snprintf(declared.module, sizeof declared.module, "second");
  std::snprintf(declared.selector_group, sizeof declared.selector_group, "g");
  declared.selector_order = 5;
  ASSERT_NE(snes_variant_register_declared(&declared), nullptr);
  snes_variant_selector_filter_input(0, wram.data());
  snes_variant_selector_filter_input(0x040, wram.data());  // Left from a (index 1) to b
  snes_variant_selector_filter_input(0, wram.data());
  // From index 0, Left wraps around to the last member, index 3.
  snes_variant_selector_filter_input(0x040, wram.data());  // and around to d
  EXPECT_EQ(snes_variant_selector_highlight_index(), 3);
  // 0x108 is Start and A together. Both are kept from the game even though this variant cannot be
  // started.
  EXPECT_EQ(snes_variant_selector_filter_input(0x108, wram.data()), 0u);
  EXPECT_FALSE(snes_variant_selector_take_switch(nullptr, nullptr)) << "an unchecked variant is not offered";
  s_draws.clear();
  snes_variant_selector_draw(canvas.data(), 256, 256, 224);
  EXPECT_EQ(Texts()[0], "D");
  // The status takes the place of the profile and play line, telling the player why nothing
  // happens.
  EXPECT_EQ(Texts()[1], "not yet checked");
}
