// Program module registry (registration refusals, ROM matching), the
// generated "main" module of the build, the registry of content variants
// (declared and builtin entries, defaults, clearing), save roots with the
// last selection, and the execution policy's choice.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "util/digest.h"
#include "machine/program_module.h"
#include "support/test_support.h"

namespace {

// Every test starts from empty registries and leaves the build's own
// modules registered again afterwards.
class ModuleRegistry : public ::testing::Test {
 protected:
  // The module registry is process-wide, so the registered pointers are copied out before the
  // reset; after it the count is zero and nothing could be restored. Three tests register a
  // builtin "stock" and expect success each time, so in one process they also rely on this reset
  // emptying the variants.
  void SetUp() override {
    for (uint32_t i = 0; i < snes_program_module_count(); i++) saved_.push_back(snes_program_module_at(i));
    snes_program_module_reset_for_test();
  }
  // The reset comes first so that the test's own modules, which may fill all 16 places, are gone
  // before the saved ones go back in. They return in index order, which keeps the order lookups
  // depend on, and GeneratedModule can still find "main" if it runs later.
  void TearDown() override {
    snes_program_module_reset_for_test();
    for (const SnesProgramModule *m : saved_) snes_program_module_register(m);
  }
  // Borrowed pointers in registration order; the fixture neither copies nor frees the modules.
  std::vector<const SnesProgramModule *> saved_;
};

// Everything but the two names stays zero or null. The id is taken as a pointer, so the characters
// passed in must outlive the module; string literals do, and the registry test keeps its built
// names in a static array.
SnesProgramModule Module(const char *id) {
  SnesProgramModule m{};
  m.id = id;
  m.second_name = "";
  return m;
}

// The names are copied into the variant's own fixed arrays, cut to fit and terminated. Display
// name, save namespace and selector group stay empty, which is how a caller asks the registry for
// its defaults.
SnesContentVariant Declared(const char *id) {
  SnesContentVariant v{};
  std::snprintf(v.id, sizeof v.id, "%s", id);
  std::snprintf(v.module, sizeof v.module, "main");
  return v;
}

// The variant exists just for this call, so it works because the registry copies what it accepts.
// The result is the accepted id, or null on refusal.
const char *RegisterDeclared(const char *id) {
  SnesContentVariant v = Declared(id);
  return snes_variant_register_declared(&v);
}

// A plain TEST rather than the fixture: SetUp would empty the registry, and the point here is that
// "main" is found without the test registering anything.
TEST(GeneratedModule, MainIsRegisteredBeforeTheProcessEntryAndMatchesNoImage) {
  const SnesProgramModule *m = snes_program_module_find("main");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->dispatch, g_dispatch_table);
  EXPECT_EQ(m->dispatch_count, g_dispatch_table_count);
  EXPECT_EQ(m->dispatch_count, 0u);
  EXPECT_EQ(m->guards, g_ram_routine_guards);
  EXPECT_EQ(std::strlen(m->program_digest), 64u);
  EXPECT_EQ(std::strlen(m->build_digest), 64u);
  // Being registered does not make a module the active one.
  EXPECT_EQ(snes_program_module_active(), nullptr);
  // The empty program was made from no image: nothing matches it.
  std::vector<uint8_t> rom = skvtest::LoadRom("demo");
  EXPECT_FALSE(snes_program_module_rom_matches(m, rom.data(), rom.size()));
}

TEST_F(ModuleRegistry, RefusalsLeaveTheRegistryUnchangedAndSayWhy) {
  // Static because the registry keeps the addresses it is given, and TearDown resets it only after
  // this body has returned; locals would leave it with dangling pointers meanwhile. There are 17
  // so that 16 fill it and one is left over.
  static SnesProgramModule mods[17];
  static char ids[17][16];
  for (int i = 0; i < 16; i++) {
    std::snprintf(ids[i], sizeof ids[i], "m%d", i);
    mods[i] = Module(ids[i]);
    ASSERT_TRUE(snes_program_module_register(&mods[i]));
  }
  // These two can be locals: both are refused, so their addresses are never stored.
  SnesProgramModule empty = Module("");
  SnesProgramModule dup = Module("m3");
  mods[16] = Module("m16");
  // The registry is already full when these run, so the messages also fix the order of the checks:
  // id first, then duplicate, then capacity. "m3" is reported as a duplicate although there is no
  // room either, and only the new id "m16" gets as far as the capacity message.
  struct Case {
    const SnesProgramModule *m;
    const char *message;
  } cases[] = {
      {nullptr, "[program-module] refusing a module with no id\n"},
      {&empty, "[program-module] refusing a module with no id\n"},
      {&dup, "[program-module] duplicate module id 'm3' -- two generated trees claim the same identity; the second "
             "is ignored\n"},
      {&mods[16], "[program-module] registry full (16); module 'm16' dropped\n"},
  };
  for (const Case &c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(snes_program_module_register(c.m));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    EXPECT_EQ(snes_program_module_count(), 16u);
  }
  // Lookup keeps registration order and the first of an id.
  EXPECT_EQ(snes_program_module_find("m3"), &mods[3]);
  EXPECT_EQ(snes_program_module_find("m16"), nullptr);
  EXPECT_EQ(snes_program_module_at(15), &mods[15]);
  // An index equal to the count gives null, so 15 is the last valid one here.
  EXPECT_EQ(snes_program_module_at(16), nullptr);
}

TEST_F(ModuleRegistry, RomMatchByExpectedSizeAndDigest) {
  std::vector<uint8_t> rom(0x8000);
  for (size_t i = 0; i < rom.size(); i++) rom[i] = static_cast<uint8_t>(i * 7);
  // This module is never registered; matching looks at the module it is handed, not at the
  // registry.
  SnesProgramModule m = Module("main");
  sha256_compute(rom.data(), rom.size(), m.expected_rom_sha256);
  std::vector<uint8_t> other = rom;
  // One bit of the last byte differs (0xF9 becomes 0xF8) while the size stays the same, so a
  // digest that stopped short of the end would wrongly match.
  other[0x7FFF] ^= 1;
  struct Case {
    uint32_t expected_size;
    const std::vector<uint8_t> *image;
    size_t size;
    bool match;
  } cases[] = {
      {0, &rom, rom.size(), true},           // size 0 accepts any size whose digest matches
      {0x8000, &rom, rom.size(), true},
      {0x10000, &rom, rom.size(), false},    // size differs
      {0, &other, other.size(), false},      // digest differs
      {0, &rom, 0, false},                   // no bytes
      {0, nullptr, 0x8000, false},           // no image
  };
  for (const Case &c : cases) {
    m.expected_rom_size = c.expected_size;
    // The null image has no vector to ask for data(), so null is passed on directly together with
    // its nonzero size.
    EXPECT_EQ(snes_program_module_rom_matches(&m, c.image ? c.image->data() : nullptr, c.size), c.match)
        << c.expected_size << " " << c.size;
  }
  EXPECT_FALSE(snes_program_module_rom_matches(nullptr, rom.data(), rom.size()));
}

TEST_F(ModuleRegistry, DeclaredVariantsTakeDefaultsAndOverwriteById) {
  SnesContentVariant a = Declared("alt");
  // Above the limit on purpose: the stored count is cut to 8, as checked below.
  a.boot_poke_count = 12;
  a.selector_order = 5;
  ASSERT_STREQ(snes_variant_register_declared(&a), "alt");
  // This points at the registry's entry, not at the local variant. It is kept across the later
  // registrations, so the checks through it also show that an overwrite happens in place and a
  // refusal leaves the entry as it was.
  const SnesContentVariant *v = snes_variant_find("alt");
  ASSERT_NE(v, nullptr);
  EXPECT_STREQ(v->display_name, "alt");
  EXPECT_STREQ(v->save_namespace, "alt");
  EXPECT_STREQ(v->selector_group, "default");
  EXPECT_EQ(v->boot_poke_count, 8u);
  EXPECT_STREQ(v->status, "not yet checked");
  EXPECT_EQ(v->builtin, 0u);
  EXPECT_EQ(v->module_ptr, nullptr);

  // The same id again: one entry, the second's fields.
  SnesContentVariant b = Declared("alt");
  std::snprintf(b.display_name, sizeof b.display_name, "Alternative");
  b.selector_order = 9;
  b.checked = 1;  // the registry's own fields are never taken from the caller
  ASSERT_STREQ(snes_variant_register_declared(&b), "alt");
  EXPECT_EQ(snes_variant_count(), 1u);
  EXPECT_STREQ(v->display_name, "Alternative");
  EXPECT_EQ(v->selector_order, 9);
  // The second registration replaces the whole entry instead of merging: it gave no poke count, so
  // the earlier 8 does not linger.
  EXPECT_EQ(v->boot_poke_count, 0u);
  EXPECT_EQ(v->checked, 0u);

  // An id with no terminator inside its field, or an empty one, is refused.
  SnesContentVariant bad = Declared("x");
  // Declared always terminates the id, so the field is filled to its last byte by hand to get one
  // without a terminator.
  std::memset(bad.id, 'x', sizeof bad.id);
  EXPECT_EQ(snes_variant_register_declared(&bad), nullptr);
  SnesContentVariant none = Declared("");
  EXPECT_EQ(snes_variant_register_declared(&none), nullptr);
  EXPECT_EQ(snes_variant_count(), 1u);

  // A save namespace (or the id standing in for it) must be one folder name:
  // anything else would put the variant's saves outside its save folder.
  struct Unsafe {
    // An empty save_namespace makes the id stand in for it, so in the last two rows it is the id
    // itself that is refused as a folder name.
    const char *id, *save_namespace, *message;
  } unsafe[] = {
      {"up", "..", "[variant] package variant 'up' names an unsafe save folder '..'; ignored\n"},
      {"here", ".", "[variant] package variant 'here' names an unsafe save folder '.'; ignored\n"},
      {"deep", "../../x", "[variant] package variant 'deep' names an unsafe save folder '../../x'; ignored\n"},
      {"abs", "/tmp", "[variant] package variant 'abs' names an unsafe save folder '/tmp'; ignored\n"},
      {"win", "a\\b", "[variant] package variant 'win' names an unsafe save folder 'a\\b'; ignored\n"},
      {"..", "", "[variant] package variant '..' names an unsafe save folder '..'; ignored\n"},
      {"a/b", "", "[variant] package variant 'a/b' names an unsafe save folder 'a/b'; ignored\n"},
  };
  for (const Unsafe &c : unsafe) {
    SnesContentVariant u = Declared(c.id);
    std::snprintf(u.save_namespace, sizeof u.save_namespace, "%s", c.save_namespace);
    testing::internal::CaptureStderr();
    EXPECT_EQ(snes_variant_register_declared(&u), nullptr) << c.id;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    EXPECT_EQ(snes_variant_find(c.id), nullptr);
  }
  // Overwriting an existing id with an unsafe namespace keeps the old entry.
  SnesContentVariant over = Declared("alt");
  std::snprintf(over.save_namespace, sizeof over.save_namespace, "..");
  testing::internal::CaptureStderr();
  EXPECT_EQ(snes_variant_register_declared(&over), nullptr);
  testing::internal::GetCapturedStderr();
  EXPECT_STREQ(v->save_namespace, "alt");
  // Dots inside a name are an ordinary folder name.
  SnesContentVariant dots = Declared("dots");
  std::snprintf(dots.save_namespace, sizeof dots.save_namespace, "v1..2");
  EXPECT_NE(snes_variant_register_declared(&dots), nullptr);
  EXPECT_EQ(snes_variant_count(), 2u);
}

TEST_F(ModuleRegistry, BuiltinVariantsWinCollisionsAndSurviveClearing) {
  // The null texts ask for defaults: the module becomes "main" and the display name becomes the
  // id. The declared "pkg1" is then placed between two builtins, so that clearing later has to
  // close a gap and move "hard" from index 2 to index 1.
  ASSERT_STREQ(snes_variant_register_builtin("stock", nullptr, nullptr, nullptr, 0, 0, 0, 0), "stock");
  ASSERT_NE(RegisterDeclared("pkg1"), nullptr);
  ASSERT_STREQ(snes_variant_register_builtin("hard", "Hard", "main", "modes", 1, 1, 0x21234, 3), "hard");
  const SnesContentVariant *stock = snes_variant_find("stock");
  EXPECT_STREQ(stock->module, "main");
  EXPECT_STREQ(stock->display_name, "stock");
  EXPECT_EQ(stock->builtin, 1u);
  EXPECT_EQ(stock->checked, 1u);
  EXPECT_EQ(snes_variant_active(), stock);  // the first builtin
  EXPECT_EQ(snes_variant_find("hard")->selector_wram_address, 0x1234u);  // a WRAM offset: 17 bits

  testing::internal::CaptureStderr();
  EXPECT_EQ(RegisterDeclared("stock"), nullptr);
  // A repeated builtin id is refused, unlike a repeated declared id, which overwrites its entry.
  EXPECT_EQ(snes_variant_register_builtin("hard", nullptr, nullptr, nullptr, 0, 0, 0, 0), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[variant] package variant 'stock' collides with the title's builtin variant; ignored\n"
            "[variant] duplicate builtin id 'hard'\n");

  // Fill the registry: the 33rd entry is dropped with its message.
  char id[16];
  // Three entries exist already, so d0 to d28 bring the count to 32. The ASSERT inside matters: if
  // a registration failed, the count would stop growing and the loop would not end.
  for (int i = 0; snes_variant_count() < kVariantCap; i++) {
    std::snprintf(id, sizeof id, "d%d", i);
    ASSERT_NE(RegisterDeclared(id), nullptr);
  }
  testing::internal::CaptureStderr();
  EXPECT_EQ(RegisterDeclared("late"), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[variant] registry full (32); 'late' dropped\n");
  // An id already present is still overwritten when the registry is full.
  EXPECT_NE(RegisterDeclared("d0"), nullptr);

  snes_variant_clear_declared();
  ASSERT_EQ(snes_variant_count(), 2u);
  EXPECT_STREQ(snes_variant_at(0)->id, "stock");
  EXPECT_STREQ(snes_variant_at(1)->id, "hard");
  EXPECT_EQ(snes_variant_active(), snes_variant_at(0));
  EXPECT_EQ(snes_variant_find("pkg1"), nullptr);
}

TEST_F(ModuleRegistry, SaveRootsAndTheLastSelection) {
  ASSERT_NE(snes_variant_register_builtin("stock", nullptr, nullptr, nullptr, 0, 0, 0, 0), nullptr);
  SnesContentVariant d = Declared("alt");
  std::snprintf(d.save_namespace, sizeof d.save_namespace, "altsaves");
  ASSERT_NE(snes_variant_register_declared(&d), nullptr);
  const SnesContentVariant *stock = snes_variant_find("stock");
  const SnesContentVariant *alt = snes_variant_find("alt");
  // "stock" with profile 1 uses the base folder itself, while "alt" gets a folder of its own even
  // for profile 1. Other profiles go to variants/<save namespace>/p<n>, with the number held to 1
  // through 3, so 7 becomes p3.
  struct Case {
    const SnesContentVariant *v;
    int profile;
    const char *root;
  } cases[] = {
      {stock, 1, "base"},
      {stock, 0, "base"},  // clamped to 1
      {stock, 2, "base/variants/stock/p2"},
      {alt, 1, "base/variants/altsaves/p1"},
      {alt, 7, "base/variants/altsaves/p3"},
  };
  char buf[128];
  for (const Case &c : cases) {
    ASSERT_TRUE(snes_variant_save_root(c.v, c.profile, "base", buf, sizeof buf));
    EXPECT_STREQ(buf, c.root);
  }
  // The path "base/variants/altsaves/p1" needs 26 bytes with its terminator, so 8 cannot hold it
  // and the call must fail rather than hand back a cut path.
  char tiny[8];
  EXPECT_FALSE(snes_variant_save_root(alt, 1, "base", tiny, sizeof tiny));

  skvtest::TempDir dir;
  // The test creates no folder under this path, so storing the selection has to make
  // "saves/variants" itself.
  std::string base = dir.file("saves");
  ASSERT_TRUE(snes_variant_store_last_selection(base.c_str(), alt, 2));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(skvtest::ReadFileBytes(base + "/variants/last-selection.txt", bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "alt\n2\n");
  char id[64];
  int profile = 0;
  ASSERT_TRUE(snes_variant_load_last_selection(base.c_str(), id, sizeof id, &profile));
  EXPECT_STREQ(id, "alt");
  EXPECT_EQ(profile, 2);

  // A CRLF file with a profile out of range; then an id no longer registered.
  ASSERT_TRUE(skvtest::WriteFileBytes(base + "/variants/last-selection.txt", "stock\r\n9\r\n", 10));
  ASSERT_TRUE(snes_variant_load_last_selection(base.c_str(), id, sizeof id, &profile));
  EXPECT_STREQ(id, "stock");
  // A stored profile out of range falls back to 1; it is not clamped to the nearest valid one, as
  // the save root did with 7.
  EXPECT_EQ(profile, 1);
  ASSERT_TRUE(skvtest::WriteFileBytes(base + "/variants/last-selection.txt", "gone\n1\n", 7));
  EXPECT_FALSE(snes_variant_load_last_selection(base.c_str(), id, sizeof id, &profile));
}

TEST_F(ModuleRegistry, GameTablesBindByModuleId) {
  // Made-up addresses that serve as distinct values to compare. Nothing may dereference them.
  static RtlGameInfo *const kA = reinterpret_cast<RtlGameInfo *>(0x1000);
  static RtlGameInfo *const kB = reinterpret_cast<RtlGameInfo *>(0x2000);
  ASSERT_NE(snes_variant_register_builtin("stock", nullptr, "main", nullptr, 0, 0, 0, 0), nullptr);
  SnesContentVariant d = Declared("alt");
  std::snprintf(d.module, sizeof d.module, "other");
  ASSERT_NE(snes_variant_register_declared(&d), nullptr);
  EXPECT_EQ(snes_variant_game_info_for(snes_variant_find("stock")), nullptr);
  ASSERT_TRUE(snes_variant_bind_game_info("main", kA));
  ASSERT_TRUE(snes_variant_bind_game_info("other", kA));
  ASSERT_TRUE(snes_variant_bind_game_info("other", kB));  // rebinding replaces
  EXPECT_EQ(snes_variant_game_info_for(snes_variant_find("stock")), kA);
  EXPECT_EQ(snes_variant_game_info_for(snes_variant_find("alt")), kB);
  char id[16];
  // Starts at 2 because "main" and "other" hold two bindings; rebinding "other" took no further
  // place. The one buffer is reused for every name, so the table must copy it, or each new name
  // would look like a rebinding of the last and the table would never fill.
  for (uint32_t i = 2; i < kVariantBindingCap; i++) {
    std::snprintf(id, sizeof id, "mod%u", i);
    ASSERT_TRUE(snes_variant_bind_game_info(id, kA));
  }
  EXPECT_FALSE(snes_variant_bind_game_info("one-too-many", kA));
}

class ExecutionPolicy : public ::testing::Test {
 protected:
  // The chosen policy is cached for the whole process and the variables outlive a test, so both
  // are cleared here. The report test depends on it: its expected line names the build default as
  // the source.
  void TearDown() override {
    unsetenv("DIDEDIRORO_EXECUTION_MODE");
    unsetenv("DIDEDIRORO_FORCE_FLOOR");
    didediroro_execution_reset_for_test();
  }
};

TEST_F(ExecutionPolicy, ChosenOnceFromTheDefaultTheVariableAndTheFloorSwitch) {
  // Mode names are matched without regard to case, and "hle" and "lle" are other names for on and
  // off. An unknown name falls back to the build default. The floor switch beats the mode when it
  // is "1", but "0" and an empty value leave the mode in force.
  struct Case {
    const char *mode;   // null: unset
    const char *floor;  // null: unset
    int build_default;
    int policy;
  } cases[] = {
      {nullptr, nullptr, kExecutionAuto, kExecutionAuto}, {"VERIFY", nullptr, 0, kExecutionVerify},
      {"hle", nullptr, 0, kExecutionOn},                  {"Lle", nullptr, 1, kExecutionOff},
      {"bogus", nullptr, 2, kExecutionForce},             {"on", "1", 1, kExecutionOff},
      {"on", "0", 1, kExecutionOn},                       {"on", "", 1, kExecutionOn},
  };
  for (const Case &c : cases) {
    // Without this reset, each case after the first would get the first one's cached policy. The
    // variables are unset as well as set below because the previous case's values are still in the
    // environment.
    didediroro_execution_reset_for_test();
    if (c.mode) setenv("DIDEDIRORO_EXECUTION_MODE", c.mode, 1); else unsetenv("DIDEDIRORO_EXECUTION_MODE");
    if (c.floor) setenv("DIDEDIRORO_FORCE_FLOOR", c.floor, 1); else unsetenv("DIDEDIRORO_FORCE_FLOOR");
    testing::internal::CaptureStderr();
    EXPECT_EQ(didediroro_execution_mode(c.build_default), c.policy) << (c.mode ? c.mode : "-");
    std::string err = testing::internal::GetCapturedStderr();
    // The warning must appear for the unknown name and for no other case.
    EXPECT_EQ(err.find("ignoring") != std::string::npos, c.mode && std::strcmp(c.mode, "bogus") == 0) << err;
  }
  // Cached: a later change of the variable or the default changes nothing.
  setenv("DIDEDIRORO_FORCE_FLOOR", "0", 1);
  EXPECT_EQ(didediroro_execution_mode(kExecutionAuto), kExecutionOn);
  EXPECT_STREQ(didediroro_execution_mode_name(7), "off");
}

TEST_F(ExecutionPolicy, ReportLinesAndFallbackThrottle) {
  didediroro_execution_reset_for_test();
  testing::internal::CaptureStderr();
  // Called for what it prints; the first choice after a reset writes the report.
  didediroro_execution_mode(kExecutionVerify);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[execution_mode] policy=verify (default verify, from build default) — optimized=allowed "
            "publishes=floor registered=0\n"
            "[execution_mode] no optimized replacements are registered in this build — every policy runs the "
            "faithful floor.\n");
  testing::internal::CaptureStderr();
  // The first call passes no name, which must be reported as "(unnamed)". The counter takes in all
  // 512 calls even though few of them print a line.
  for (int i = 0; i < 512; i++) didediroro_execution_note_fallback(i == 0 ? nullptr : "x");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(didediroro_execution_fallback_count(), 512u);
  // The first 8, then the 256th and the 512th.
  size_t lines = 0;
  for (char ch : err) lines += ch == '\n';
  EXPECT_EQ(lines, 10u);
  // rfind with position 0 can match only at the start, so this checks that the output begins with
  // that line.
  EXPECT_EQ(err.rfind("[execution_mode] FALLBACK to floor: (unnamed) (total 1)\n", 0), 0u);
  EXPECT_NE(err.find("(total 256)"), std::string::npos);
  EXPECT_NE(err.find("(total 512)"), std::string::npos);
}

}  // namespace
