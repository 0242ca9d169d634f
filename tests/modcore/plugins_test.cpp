// Trusted plugins: registration rules, the three selection edits and the
// getters a plugin uses while its activation function runs.
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "modcore/commit.h"
#include "modcore/plugins.h"
#include "modcore_test_util.h"

using namespace OvraneMod;
using coretest::Head;
using coretest::InstallPackage;
namespace fs = std::filesystem;

namespace {

// Registration tells functions apart by address, so two separate empty functions are enough to
// test "same function" against "another function". No test here activates them.
void FnA() {}
void FnB() {}

// The rows share one registry and run from top to bottom, so each result depends on the rows above
// it. "same function again" gives 1 and "another function" gives 0 only because "first
// registration" has already bound "a" to FnA. Moving a row changes what it tests.
TEST(PluginRegistry, RefusalsNeverChangeTheRegistry) {
  // The internal_mod_ functions take no context argument, so one has to be active for as long as
  // the rows are called.
  coretest::ActiveContext active;
  // This is a reference, not a copy, so the checks after the loop see what the rows have
  // registered.
  const auto &reg = active.rt().registered;
  const struct {
    const char *label;
    // The calls are wrapped in lambdas so that nothing is registered while the table is built;
    // each runs in the loop, where its label can be attached to a failure.
    std::function<int()> call;
    int result;
  } rows[] = {
      {"null id", [] { return internal_mod_register_activation_plugin(nullptr, FnA); }, 0},
      {"null function", [] { return internal_mod_register_activation_plugin("a", nullptr); }, 0},
      {"id with a capital", [] { return internal_mod_register_activation_plugin("Abc", FnA); }, 0},
      {"device name", [] { return internal_mod_register_activation_plugin("lpt9", FnA); }, 0},
      {"first registration", [] { return internal_mod_register_activation_plugin("a", FnA); }, 1},
      {"same function again", [] { return internal_mod_register_activation_plugin("a", FnA); }, 1},
      {"another function", [] { return internal_mod_register_activation_plugin("a", FnB); }, 0},
      {"exclusive new", [] { return internal_mod_register_exclusive_plugin("b", "screen", FnB); }, 1},
      {"exclusive other name", [] { return internal_mod_register_exclusive_plugin("b", "audio", FnB); }, 0},
      {"exclusive same name", [] { return internal_mod_register_exclusive_plugin("b", "screen", FnB); }, 1},
      {"exclusive other function", [] { return internal_mod_register_exclusive_plugin("b", "screen", FnA); }, 0},
      {"exclusive null name", [] { return internal_mod_register_exclusive_plugin("c", nullptr, FnA); }, 0},
      {"exclusive bad name", [] { return internal_mod_register_exclusive_plugin("c", ".x", FnA); }, 0},
      {"plain again keeps the exclusive name", [] { return internal_mod_register_activation_plugin("b", FnB); }, 1},
      {"exclusive added to a plain entry", [] { return internal_mod_register_exclusive_plugin("a", "audio", FnA); }, 1},
  };
  for (const auto &row : rows) EXPECT_EQ(row.call(), row.result) << row.label;
  ASSERT_EQ(reg.size(), 2u);  // "c" never entered
  // FnB was refused for "a", so FnA must still be there. The last row then gave this plain entry
  // its exclusive name without making a second entry.
  EXPECT_EQ(reg.at("a").activate, FnA);
  EXPECT_EQ(reg.at("a").exclusive, "audio");
  EXPECT_EQ(reg.at("b").activate, FnB);
  // "screen" has to survive two later calls: the refused attempt with "audio", and the accepted
  // plain registration, which carries no exclusive name and must not clear the stored one.
  EXPECT_EQ(reg.at("b").exclusive, "screen");
}

// The context interface has one registration call for both forms. A null or empty exclusive name
// means a plain plugin, and any other text goes through the same checks as an exclusive
// registration.
TEST(PluginRegistry, InterfaceChoosesTheFormByTheExclusiveName) {
  ovmod_context *c = ovmod_create();
  EXPECT_EQ(ovmod_register_plugin(c, "plain", "", FnA), 1);
  EXPECT_EQ(ovmod_register_plugin(c, "excl", "res", FnA), 1);
  EXPECT_EQ(ovmod_register_plugin(c, "nulled", nullptr, FnA), 1);
  EXPECT_EQ(context_runtime(c).registered.at("plain").exclusive, "");
  EXPECT_EQ(context_runtime(c).registered.at("excl").exclusive, "res");
  // "excl" already holds "res". Id and function match, so the differing exclusive name alone
  // causes the refusal.
  EXPECT_EQ(ovmod_register_plugin(c, "excl", "other", FnA), 0);
  // The calls above worked on an explicit context, and none of them may leave that context active
  // after returning.
  EXPECT_EQ(active_runtime, nullptr);
  ovmod_destroy(c);
}

// A package "hud" whose feature "main" needs plugin hud.clock and has an
// integer option, a boolean option and an optional file resource.
const char kHudBody[] =
    "[[plugin]]\nfeature = \"main\"\nid = \"hud.clock\"\n"
    "[[option]]\nfeature = \"main\"\nid = \"size\"\nlabel = \"Size\"\ntype = \"integer\"\n"
    "min = 0\nmax = 10\nstep = 5\ndefault = 5\n"
    "[[option]]\nfeature = \"main\"\nid = \"fast\"\nlabel = \"Fast\"\ntype = \"boolean\"\ndefault = false\n"
    "[[resource]]\nfeature = \"main\"\nid = \"font\"\nlabel = \"Font\"\nrequired = false\n"
    "[[feature]]\nid = \"extra\"\nname = \"Extra\"\n";

// Installs the "hud" package and initialises a fresh context over it for each test. The plugin
// hud.clock is deliberately left unregistered here, so enabling "main" yields exactly one
// diagnostic; GetterTest registers it first.
struct EditTest : ::testing::Test {
  // Must stay the first member: root and rom are built from its path, and members are initialised
  // in the order of their declaration.
  skvtest::TempDir tmp;
  fs::path root = fs::path(tmp.path()) / "mods";
  coretest::RomFile rom{fs::path(tmp.path())};
  ovmod_context *ctx = ovmod_create();
  fs::path package_dir;
  // The destructor body runs before the members are destroyed, so the context goes while the
  // temporary folder object still exists.
  ~EditTest() override { ovmod_destroy(ctx); }
  Runtime &rt() { return context_runtime(ctx); }
  void SetUp() override {
    // The manifest targets the same game id and ROM hash that initialisation receives on the next
    // line; keep the two in step.
    package_dir = InstallPackage(root, "hud", "1.0", Head("hud", "1.0", "game", rom.sha) + kHudBody);
    ASSERT_EQ(ovmod_initialize(ctx, root.c_str(), "game", rom.sha.c_str()), 1) << ovmod_error(ctx);
  }
  // Looks the selection up afresh on every call, so it shows the state after the latest edit. at()
  // throws if the package or the feature has no selection.
  const FeatureSelection &main_sel() { return rt().selections.at("hud").features.at("main"); }
};

TEST_F(EditTest, EnablingRevalidatesAndRefusesUnknownFeatures) {
  EXPECT_EQ(ovmod_diagnostic_count(ctx), 0u);
  // 7 stands for any nonzero value: the argument is read as a truth value, not compared with 1.
  ASSERT_EQ(ovmod_enable(ctx, "hud", "main", 7), 1) << ovmod_error(ctx);
  EXPECT_TRUE(main_sel().explicit_ && main_sel().enabled);
  EXPECT_EQ(ovmod_diagnostic_count(ctx), 1u);  // hud.clock is not registered
  // A missing plugin is a finding of validation, not a failure of the edit: the call returns 1,
  // the choice is stored and the error text stays empty.
  EXPECT_STREQ(ovmod_error(ctx), "");
  ASSERT_EQ(ovmod_enable(ctx, "hud", "main", 0), 1);
  // The count falls back from 1 to 0, so each edit rebuilds the diagnostics instead of adding to
  // them, and a feature that is off does not ask for its plugin.
  EXPECT_EQ(ovmod_diagnostic_count(ctx), 0u);
  // Switching off is a choice too, so explicit_ stays set while enabled is cleared.
  EXPECT_TRUE(main_sel().explicit_ && !main_sel().enabled);

  EXPECT_EQ(ovmod_enable(ctx, "hud", "nope", 1), 0);
  EXPECT_STREQ(ovmod_error(ctx), "Unknown package feature.");
  EXPECT_EQ(ovmod_enable(ctx, "absent", "main", 1), 0);
  EXPECT_STREQ(ovmod_error(ctx), "Unknown package feature.");
  EXPECT_EQ(ovmod_enable(ctx, nullptr, "main", 1), 0);
  EXPECT_EQ(ovmod_enable(ctx, "hud", nullptr, 1), 0);
  EXPECT_STREQ(ovmod_error(ctx), "Unknown package feature.");  // null: no new message
}

TEST_F(EditTest, OptionValuesAreCheckedAndNothingIsStoredOnRefusal) {
  // 10 is the upper bound itself and lies on the step grid 0, 5, 10, so the range includes its
  // maximum.
  ASSERT_EQ(ovmod_option_set(ctx, "hud", "main", "size", "10"), 1) << ovmod_error(ctx);
  EXPECT_EQ(main_sel().values.at("size"), "10");
  EXPECT_FALSE(main_sel().explicit_);  // setting a value is no on/off choice
  // "3" lies between 0 and 10 but is no multiple of the step 5, and it gets the same range message
  // as "11". Booleans are accepted only as lower-case words.
  const struct {
    const char *option, *value, *message;
  } refused[] = {
      {"size", "3", "Size is outside its allowed range"},
      {"size", "11", "Size is outside its allowed range"},
      {"fast", "TRUE", "Fast must be true or false"},
      {"fast", "1", "Fast must be true or false"},
      {"speed", "1", "Unknown feature option."},
  };
  for (const auto &row : refused) {
    // Planting a text first proves that each refusal writes its own message and does not just
    // leave the one from the row before.
    rt().error = "earlier";
    EXPECT_EQ(ovmod_option_set(ctx, "hud", "main", row.option, row.value), 0) << row.value;
    EXPECT_STREQ(ovmod_error(ctx), row.message);
  }
  EXPECT_EQ(main_sel().values.at("size"), "10");
  // An option that was only refused has no entry at all; its manifest default is not copied into
  // the stored values.
  EXPECT_EQ(main_sel().values.count("fast"), 0u);
  EXPECT_EQ(ovmod_option_set(ctx, "hud", "extra", "size", "5"), 0);  // another feature's option
  EXPECT_STREQ(ovmod_error(ctx), "Unknown feature option.");
  // A null value is refused before any message is written, unlike the bad values above, so the
  // planted text must remain.
  rt().error = "kept";
  EXPECT_EQ(ovmod_option_set(ctx, "hud", "main", "size", nullptr), 0);
  EXPECT_STREQ(ovmod_error(ctx), "kept");
  // A value with blanks around it passes the rule and is stored as given.
  ASSERT_EQ(ovmod_option_set(ctx, "hud", "main", "size", " 5 "), 1);
  EXPECT_EQ(main_sel().values.at("size"), " 5 ");
}

TEST_F(EditTest, ResourcePathsAreStoredWithoutValidating) {
  // Gives the one diagnostic for the unregistered hud.clock, the baseline for the counts below.
  ASSERT_EQ(ovmod_enable(ctx, "hud", "main", 1), 1);
  ASSERT_EQ(ovmod_diagnostic_count(ctx), 1u);
  const std::string missing = (fs::path(tmp.path()) / "missing.ttf").string();
  ASSERT_EQ(ovmod_resource_set(ctx, "hud", "main", "font", missing.c_str()), 1) << ovmod_error(ctx);
  EXPECT_EQ(main_sel().resources.at("font"), missing);
  EXPECT_EQ(ovmod_diagnostic_count(ctx), 1u);  // the earlier validation still stands
  // The next option set validates and finds the missing file.
  ASSERT_EQ(ovmod_option_set(ctx, "hud", "main", "fast", "true"), 1);
  // One diagnostic for the missing plugin and one for the missing font file. The optional resource
  // may be left unset, but a path that is set must lead to a file.
  EXPECT_EQ(ovmod_diagnostic_count(ctx), 2u);

  EXPECT_EQ(ovmod_resource_set(ctx, "hud", "main", "icon", "x"), 0);
  EXPECT_STREQ(ovmod_error(ctx), "Unknown feature resource");
  EXPECT_EQ(ovmod_resource_set(ctx, "hud", "extra", "font", "x"), 0);
  EXPECT_STREQ(ovmod_error(ctx), "Unknown feature resource");
  // An unknown package or a null path is refused without a message, whereas an undeclared resource
  // of a known package, as above, writes one.
  rt().error = "earlier text";
  EXPECT_EQ(ovmod_resource_set(ctx, "absent", "main", "font", "x"), 0);
  EXPECT_STREQ(ovmod_error(ctx), "earlier text");
  EXPECT_EQ(ovmod_resource_set(ctx, "hud", "main", "font", nullptr), 0);
  EXPECT_STREQ(ovmod_error(ctx), "earlier text");
  ASSERT_EQ(ovmod_resource_set(ctx, "hud", "main", "font", ""), 1);
  // An empty path is stored as an empty entry; it does not erase the key. The successful call also
  // clears the text planted earlier.
  EXPECT_EQ(main_sel().resources.at("font"), "");
  EXPECT_STREQ(ovmod_error(ctx), "");
}

// ---- getters during activation ------------------------------------------

std::function<void()> g_body;
// A plugin is registered as a plain function pointer, which cannot carry captures. This function
// forwards to g_body, which therefore has to be set before activation: calling an empty
// std::function throws.
void RunBody() { g_body(); }

struct GetterTest : EditTest {
  void SetUp() override {
    // Registered before initialisation, which keeps registered plugins, so enabling "main" below
    // finds hud.clock present.
    ASSERT_EQ(ovmod_register_plugin(ctx, "hud.clock", nullptr, RunBody), 1);
    EditTest::SetUp();
    ASSERT_EQ(ovmod_enable(ctx, "hud", "main", 1), 1);
  }
  // The stored lambda captures locals of the test by reference, and these are gone once the test
  // body has returned, so it is dropped here.
  void TearDown() override { g_body = nullptr; }
  // An ASSERT inside a helper leaves only the helper. A failed commit is reported, but the test
  // goes on after the call.
  void Commit() { ASSERT_EQ(ovmod_commit(ctx, rom.path.c_str()), 1) << ovmod_error(ctx); }
  // Commits and runs the plugin once with `body`.
  void Activate(std::function<void()> body) {
    // Activation needs a committed state. Tests that must change files between the two steps call
    // Commit and Run themselves.
    Commit();
    Run(std::move(body));
  }
  void Run(std::function<void()> body) {
    g_body = std::move(body);
    ASSERT_EQ(ovmod_activate(ctx), 1) << ovmod_error(ctx);
  }
};

TEST_F(GetterTest, OptionAndResourceValuesWithTheirCapacity) {
  ASSERT_EQ(ovmod_option_set(ctx, "hud", "main", "size", "10"), 1);
  char buf[64];
  EXPECT_EQ(ovmod_option_get(ctx, "size", buf, sizeof buf), 0);  // no plugin running
  std::vector<int> got;
  std::string size, fast;
  Activate([&] {
    char out[8];
    // The capacity counts the terminating zero: "10" is two characters plus the terminator, so 2
    // is refused and 3 is just enough.
    got.push_back(internal_mod_option("size", out, 2));  // "10" needs 3
    got.push_back(internal_mod_option("size", out, 3));
    // The buffer is local to the lambda, so its text is copied out before the next getter
    // overwrites it.
    size = out;
    // "fast" was never set, so the getter falls back to the manifest default, "false".
    got.push_back(ovmod_option_get(ctx, "fast", out, sizeof out));  // default value
    fast = out;
    got.push_back(internal_mod_option("speed", out, sizeof out));
    got.push_back(internal_mod_option("size", out, 0));
    got.push_back(internal_mod_option(nullptr, out, sizeof out));
    got.push_back(internal_mod_option("size", nullptr, sizeof out));
    got.push_back(internal_mod_resource("font", out, sizeof out));  // never set
  });
  // In call order: capacity too small, exact capacity, default value, unknown option, zero
  // capacity, null id, null buffer, unset resource.
  EXPECT_EQ(got, (std::vector<int>{0, 1, 1, 0, 0, 0, 0, 0}));
  EXPECT_EQ(size, "10");
  EXPECT_EQ(fast, "false");
  EXPECT_EQ(ovmod_option_get(ctx, "size", buf, sizeof buf), 0);  // the pass is over
}

TEST_F(GetterTest, ResourcePathWithItsCapacity) {
  const std::string font = (fs::path(tmp.path()) / "f.ttf").string();
  coretest::WriteText(font, "glyphs");
  ASSERT_EQ(ovmod_resource_set(ctx, "hud", "main", "font", font.c_str()), 1);
  std::vector<int> got;
  std::string path;
  Activate([&] {
    std::vector<char> out(font.size() + 1);
    // The capacity is the length of the path without its terminator, one byte short, so the call
    // must refuse; the next call passes one more and succeeds.
    got.push_back(internal_mod_resource("font", out.data(), uint32_t(font.size())));
    got.push_back(ovmod_resource_get(ctx, "font", out.data(), uint32_t(out.size())));
    path = out.data();
  });
  EXPECT_EQ(got, (std::vector<int>{0, 1}));
  EXPECT_EQ(path, font);
}

TEST_F(GetterTest, AssetsResolveInsideThePackageOnly) {
  coretest::WriteText(package_dir / "img" / "a.png", "png");
  coretest::WriteText(fs::path(tmp.path()) / "secret.txt", "outside");
  Commit();  // links inside a package would fail the commit's content identity
  // Both links are made after the commit and before Run, so it is the getter, not the commit, that
  // has to judge them.
  fs::create_symlink(fs::path(tmp.path()) / "secret.txt", package_dir / "out.png");
  fs::create_symlink(package_dir / "img" / "a.png", package_dir / "alias.png");
  // The getter returns the resolved path, so the expected one is resolved as well; otherwise a
  // link anywhere above the temporary folder would make the two differ.
  const std::string inside = fs::canonical(package_dir / "img" / "a.png").string();
  // "img/../img/a.png" leads back to an existing file inside the package, so it is refused for its
  // form alone. "out.png" has a harmless form and an existing target, and is refused because the
  // link leads outside. A folder is no asset either.
  const struct {
    const char *path;
    int result;
  } rows[] = {
      {"img/a.png", 1},  {"alias.png", 1},  // a link that stays inside is followed
      {"img/../img/a.png", 0}, {"../1.0/img/a.png", 0}, {"/etc/hostname", 0}, {"\\img\\a.png", 0},
      {"C:img/a.png", 0}, {"img/a?.png", 0}, {"img/a|.png", 0}, {"img", 0}, {"img/", 0},
      {"out.png", 0}, {"missing.png", 0}, {"", 0},
  };
  std::vector<std::string> failures;
  std::vector<int> capacity;
  Run([&] {
    for (const auto &row : rows) {
      char out[4096] = {};
      const int r = internal_mod_asset(row.path, out, sizeof out);
      // The path is compared only when the call succeeded. alias.png resolves to img/a.png, so
      // both accepted rows have to give the same resolved path.
      if (r != row.result || (r && inside != out && fs::canonical(package_dir / "alias.png").string() != out))
        failures.push_back(row.path);
    }
    std::vector<char> out(inside.size() + 1);
    capacity.push_back(internal_mod_asset("img/a.png", out.data(), uint32_t(inside.size())));
    capacity.push_back(ovmod_asset_get(ctx, "img/a.png", out.data(), uint32_t(out.size())));
    capacity.push_back(internal_mod_asset(nullptr, out.data(), uint32_t(out.size())));
    capacity.push_back(internal_mod_asset("img/a.png", out.data(), 0));
  });
  EXPECT_EQ(failures, std::vector<std::string>{});
  EXPECT_EQ(capacity, (std::vector<int>{0, 1, 0, 0}));
  // These refusals are silent: a path that is not allowed or not found leaves no error text.
  EXPECT_STREQ(ovmod_error(ctx), "");
}

// A name that is no UTF-8 is a conversion failure the plugin can read as the
// error text, not a silent refusal; a UTF-8 name beyond ASCII still resolves.
TEST_F(GetterTest, AssetNameThatIsNoUtf8ReportsTheConversion) {
  coretest::WriteText(package_dir / "img" / "\xc3\xa9.png", "png");
  Commit();
  // Four ways to break UTF-8: a byte that cannot occur in it, a lead byte followed by a plain
  // character, an overlong form of the slash, and a three-byte sequence cut off after two bytes.
  const char *const broken[] = {"img/\xff.png", "img/\xc3(.png", "\xc0\xaf.png", "img/\xe2\x82.png"};
  std::vector<std::string> failures;
  int accented = 0;
  std::string accented_error;
  Run([&] {
    char out[4096];
    for (const char *name : broken) {
      // Reset for every name, so that the message of the previous name cannot pass for the current
      // one.
      rt().error = "earlier text";
      const int r = ovmod_asset_get(ctx, name, out, sizeof out);
      const std::string error = ovmod_error(ctx);
      if (r != 0 || error.find("cannot convert path from UTF-8") == std::string::npos)
        failures.push_back(std::string(name) + " -> " + std::to_string(r) + " [" + error + "]");
    }
    // Cleared so that the check on the accented name is not met by the last conversion message.
    rt().error.clear();
    accented = ovmod_asset_get(ctx, "img/\xc3\xa9.png", out, sizeof out);
    accented_error = ovmod_error(ctx);
  });
  EXPECT_EQ(failures, std::vector<std::string>{});
  EXPECT_EQ(accented, 1);
  EXPECT_EQ(accented_error, "");
}

}  // namespace
