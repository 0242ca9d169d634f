// Activation plans on a fake engine that holds named byte regions, records
// every callback and fails on command.
#include <cstring>
#include <functional>
#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "modcore/commit.h"
#include "modcore/plan.h"
#include "fake_engine.h"
#include "modcore_test_util.h"

using namespace OvraneMod;
using coretest::Sha256Hex;

namespace {

using coretest::Bytes;
using coretest::FakeEngine;

// 64 lower-case digits, the only form ovmod_bind_plan takes. The 16 distinct bytes appear twice,
// so a byte put in the wrong place shows.
const std::string kIdentityHex = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
const std::string kSha = coretest::kRomSha;

// Builds the framed form of a text field with identity_text itself. The digest tests therefore
// check which fields enter the stream and in which order, not the framing.
std::string Frame(const std::string &text) {
  IdentityStream s;
  identity_text(s, text);
  return std::string(s.begin(), s.end());
}

// A bound context and a fake engine that agree on game id and ROM digest, so a test fails only
// through what it changes itself.
struct PlanTest : ::testing::Test {
  ovmod_context *ctx = ovmod_create();
  FakeEngine fake;
  // Members are initialised in the order of declaration, so this has to stay below fake, whose
  // table() it calls.
  ovmod_engine engine = fake.table("game", kSha.c_str());
  ~PlanTest() override { ovmod_destroy(ctx); }
  Runtime &rt() { return context_runtime(ctx); }
  void SetUp() override {
    // Bound without ever being initialised.
    ASSERT_EQ(ovmod_bind_plan(ctx, "game", kSha.c_str(), kIdentityHex.c_str()), 1) << ovmod_error(ctx);
    fake.regions["ram"] = Bytes(16, 0);
    fake.regions["rom"] = Bytes(16, 0);
    // Each byte tells its region and address: ram@4 holds 0x04 and rom@4 holds 0x84. P() computes
    // its expected bytes from the same rule, so the two must change together.
    for (int i = 0; i < 16; i++) fake.regions["ram"][i] = uint8_t(i), fake.regions["rom"][i] = uint8_t(0x80 + i);
  }
  // Passes the vectors on as pointer and count. An empty vector may give a null pointer, which is
  // accepted while the count is 0.
  int Apply(const std::vector<ovmod_patch> &patches, const std::vector<const char *> &hooks = {},
            uint8_t *digest = nullptr) {
    return ovmod_apply(ctx, patches.data(), patches.size(), hooks.data(), hooks.size(), &engine, digest);
  }
};

// Backing store for patch bytes that outlives the calls.
std::list<Bytes> g_bytes;
// An ovmod_patch holds bare pointers, so the bytes need an owner. Adding to a list does not move
// its earlier elements, and nothing is removed, so a returned pointer stays valid for the rest of
// the run.
const uint8_t *Keep(Bytes b) {
  g_bytes.push_back(std::move(b));
  return g_bytes.back().data();
}
// A patch of `length` bytes of region `region` at `address`, expecting what
// the fake engine's set-up placed there and writing bytes 0xA0 + i.
ovmod_patch P(const char *region, uint64_t address, uint64_t length) {
  Bytes expected(size_t(length), 0), replacement(size_t(length), 0);
  for (uint64_t i = 0; i < length; i++) {
    expected[i] = uint8_t((std::string(region) == "rom" ? 0x80 : 0) + address + i);
    replacement[i] = uint8_t(0xA0 + address + i);
  }
  return ovmod_patch{region, address, Keep(expected), Keep(replacement), length};
}

// A plan without patches or hooks still opens and closes a transaction, and still has a digest.
TEST_F(PlanTest, EmptyPlanDigestAndCallOrder) {
  uint8_t digest[32] = {};
  engine.claim_hook = nullptr;  // no hooks claimed: not needed
  ASSERT_EQ(Apply({}, {}, digest), 1) << ovmod_error(ctx);
  EXPECT_EQ(fake.log, (std::vector<std::string>{"begin", "end 1"}));
  uint8_t identity[32];
  ovmod_identity(ctx, identity);
  EXPECT_EQ(ModText::hex_lower(identity, 32), kIdentityHex);
  // The digest covers the 32 raw identity bytes, which are not framed, followed by the framed game
  // id and ROM digest.
  const std::string stream = std::string(identity, identity + 32) + Frame("game") + Frame(kSha);
  EXPECT_EQ(ModText::hex_lower(digest, 32), Sha256Hex(stream));
}

// Fixes the order of a successful apply: all guards are read, then all patches are written, then
// the hooks are claimed, and end gets 1.
TEST_F(PlanTest, PatchesAndHooksInOneTransaction) {
  uint8_t digest[32] = {};
  const std::vector<ovmod_patch> plan = {P("ram", 4, 2), P("rom", 0, 1)};
  ASSERT_EQ(Apply(plan, {"hud.draw", "input"}, digest), 1) << ovmod_error(ctx);
  EXPECT_EQ(fake.log, (std::vector<std::string>{"begin", "read ram@4", "read rom@0", "write ram@4 a4a5",
                                                "write rom@0 a0", "claim hud.draw", "claim input", "end 1"}));
  EXPECT_EQ(fake.regions["ram"][4], 0xA4);
  std::string stream = kIdentityHex;  // rebuilt from the framing rule
  uint8_t identity[32];
  ovmod_identity(ctx, identity);
  // Each patch adds four framed fields: region, address as decimal text, expected bytes and
  // replacement bytes. The hooks follow in the order given, so reordering a plan changes its
  // digest.
  stream = std::string(identity, identity + 32) + Frame("game") + Frame(kSha) + Frame("ram") + Frame("4") +
           Frame(std::string("\x04\x05")) + Frame("\xa4\xa5") + Frame("rom") + Frame("0") + Frame("\x80") +
           Frame("\xa0") + Frame("hud.draw") + Frame("input");
  EXPECT_EQ(ModText::hex_lower(digest, 32), Sha256Hex(stream));
  EXPECT_STREQ(ovmod_error(ctx), "");

  // Applying the same plan again finds the patched bytes.
  fake.log.clear();
  uint8_t again[32] = {};
  // ram@4 now holds A4 where the plan expects 04, so the guard refuses. A plan is not applied
  // twice by accident.
  EXPECT_EQ(Apply(plan, {"hud.draw", "input"}, again), 0);
  EXPECT_STREQ(ovmod_error(ctx), "Expected-byte guard failed");
  EXPECT_EQ(fake.log, (std::vector<std::string>{"begin", "read ram@4", "end 0"}));  // the first mismatch ends it
  EXPECT_EQ(std::vector<uint8_t>(again, again + 32), std::vector<uint8_t>(32, 0));  // left as it was
  // A patch that writes what it expects can be applied any number of times.
  const uint8_t same[] = {0x86};
  const ovmod_patch idempotent{"rom", 6, same, same, 1};
  // Expected and replacement are both 0x86, the byte at rom@6, so the guard still holds after the
  // write.
  EXPECT_EQ(Apply({idempotent}), 1);
  EXPECT_EQ(Apply({idempotent}), 1);
}

// These checks come before begin, so the log must still be empty at the end, whatever else is
// wrong with the plan.
TEST_F(PlanTest, AdmissionRefusesBeforeTheEngineIsTouched) {
  const std::vector<ovmod_patch> one = {P("ram", 0, 1)};
  // Differs from the bound digest only in the last character's case: the comparison is exact and
  // does not fold case.
  const std::string upper = std::string(63, 'a') + "A";
  const struct {
    const char *label;
    std::function<void(ovmod_engine &)> change;
    uint64_t patch_count, hook_count;
    bool null_patches, null_hooks;
  } rows[] = {
      {"null game id", [](ovmod_engine &e) { e.game_id = nullptr; }, 1, 0, false, false},
      {"other game id", [](ovmod_engine &e) { e.game_id = "other"; }, 1, 0, false, false},
      {"null rom digest", [](ovmod_engine &e) { e.rom_sha256 = nullptr; }, 1, 0, false, false},
      {"rom digest in capitals", [&](ovmod_engine &e) { e.rom_sha256 = upper.c_str(); }, 1, 0, false, false},
      {"no begin", [](ovmod_engine &e) { e.begin = nullptr; }, 1, 0, false, false},
      {"no read", [](ovmod_engine &e) { e.read = nullptr; }, 1, 0, false, false},
      {"no write", [](ovmod_engine &e) { e.write = nullptr; }, 1, 0, false, false},
      {"no end", [](ovmod_engine &e) { e.end = nullptr; }, 1, 0, false, false},
      {"null patches", [](ovmod_engine &) {}, 1, 0, true, false},
      {"4097 patches", [](ovmod_engine &) {}, 4097, 0, false, false},
      {"null hooks", [](ovmod_engine &) {}, 0, 1, false, true},
      {"no claim_hook with a hook", [](ovmod_engine &e) { e.claim_hook = nullptr; }, 0, 1, false, false},
      {"4097 hooks", [](ovmod_engine &) {}, 0, 4097, false, false},
  };
  // Both arrays are as long as the largest count in the table. Their entries repeat, yet the
  // message is the one for admission, so the counts are checked before overlaps and duplicate
  // hooks.
  std::vector<ovmod_patch> many(4097, one[0]);
  std::vector<const char *> hooks(4097, "h");
  for (const auto &row : rows) {
    // A copy for each row, so that a pointer cleared in one does not stay cleared in the next.
    ovmod_engine e = engine;
    row.change(e);
    EXPECT_EQ(ovmod_apply(ctx, row.null_patches ? nullptr : many.data(), row.patch_count,
                          row.null_hooks ? nullptr : hooks.data(), row.hook_count, &e, nullptr),
              0)
        << row.label;
    EXPECT_STREQ(ovmod_error(ctx), "Invalid or uncommitted activation plan") << row.label;
  }
  EXPECT_EQ(ovmod_apply(ctx, nullptr, 0, nullptr, 0, nullptr, nullptr), 0);
  EXPECT_STREQ(ovmod_error(ctx), "Invalid or uncommitted activation plan");
  ovmod_context *unbound = ovmod_create();
  // The engine is complete here and the plan is empty, so the missing binding alone causes the
  // refusal.
  EXPECT_EQ(ovmod_apply(unbound, nullptr, 0, nullptr, 0, &engine, nullptr), 0);
  EXPECT_STREQ(ovmod_error(unbound), "Invalid or uncommitted activation plan");
  ovmod_destroy(unbound);
  EXPECT_TRUE(fake.log.empty());
}

// The largest accepted counts; one more of either is refused in the admission table.
TEST_F(PlanTest, LimitsOfPatchesAndHooks) {
  // 4,096 one-byte patches of distinct addresses, and 4,096 hook names.
  fake.regions["big"] = Bytes(4096, 0);
  const uint8_t zero = 0, one = 1;
  std::vector<ovmod_patch> patches;
  for (uint64_t i = 0; i < 4096; i++) patches.push_back({"big", i, &zero, &one, 1});
  std::vector<std::string> names;
  for (int i = 0; i < 4096; i++) names.push_back("h" + std::to_string(i));
  std::vector<const char *> hooks;
  // The pointers are taken only after the last name is added, because a growing vector moves its
  // strings and would leave earlier c_str() pointers dangling.
  for (const std::string &n : names) hooks.push_back(n.c_str());
  EXPECT_EQ(Apply(patches, hooks), 1) << ovmod_error(ctx);
  EXPECT_EQ(fake.claims, 4096);
}

TEST_F(PlanTest, ExtentOverlapAndHookRefusals) {
  // Only four bytes stand behind these pointers, though one row claims 268435456. The extent check
  // has to refuse that row without reading the bytes.
  const uint8_t b[4] = {0, 1, 2, 3};
  // An extent must end below 2^64: UINT64_MAX - 3 plus 4 is exactly 2^64 and is refused. For
  // overlaps, [0,4) and [3,7) share byte 3, and the pair given in descending order shows that the
  // order of the patches does not matter.
  const struct {
    const char *label;
    std::vector<ovmod_patch> patches;
    std::vector<const char *> hooks;
    const char *message;
  } rows[] = {
      {"null region", {{nullptr, 0, b, b, 1}}, {}, "Invalid patch extent"},
      {"region with capitals", {{"RAM", 0, b, b, 1}}, {}, "Invalid patch extent"},
      {"zero length", {{"ram", 0, b, b, 0}}, {}, "Invalid patch extent"},
      {"null expected", {{"ram", 0, nullptr, b, 1}}, {}, "Invalid patch extent"},
      {"null replacement", {{"ram", 0, b, nullptr, 1}}, {}, "Invalid patch extent"},
      {"end at 2^64", {{"ram", UINT64_MAX - 3, b, b, 4}}, {}, "Invalid patch extent"},
      {"budget exceeded", {{"ram", 0, b, b, 1}, {"rom", 0, b, b, 268435456}}, {}, "Invalid patch extent"},
      {"overlap by one byte", {{"ram", 0, b, b, 4}, {"ram", 3, b, b, 4}}, {}, "Overlapping patch claims"},
      {"overlap inside", {{"ram", 2, b, b, 1}, {"ram", 0, b, b, 4}}, {}, "Overlapping patch claims"},
      {"null hook", {}, {nullptr}, "Invalid or duplicate hook claim"},
      {"bad hook", {}, {"Hook"}, "Invalid or duplicate hook claim"},
      {"repeated hook", {}, {"a", "b", "a"}, "Invalid or duplicate hook claim"},
  };
  uint8_t digest[32] = {};
  for (const auto &row : rows) {
    EXPECT_EQ(Apply(row.patches, row.hooks, digest), 0) << row.label;
    EXPECT_STREQ(ovmod_error(ctx), row.message) << row.label;
  }
  EXPECT_TRUE(fake.log.empty());  // all before begin
  EXPECT_EQ(std::vector<uint8_t>(digest, digest + 32), std::vector<uint8_t>(32, 0));
  // Ranges that only touch, and the same range in another region, pass.
  EXPECT_EQ(Apply({P("ram", 0, 4), P("ram", 4, 4), P("rom", 2, 4)}), 1) << ovmod_error(ctx);
  EXPECT_EQ(Apply({{"ram", UINT64_MAX - 4, b, b, 4}}), 0);  // ends just below 2^64: admitted,
  EXPECT_STREQ(ovmod_error(ctx), "Expected-byte guard failed");  // the engine has no such bytes
}

TEST_F(PlanTest, ByteBudgetAtItsLimit) {
  // 268,435,456 bytes in total are accepted: the duplicate hook after them
  // is what refuses.  One more byte is an extent refusal.
  Bytes big(268435455);
  const uint8_t b = 0;
  // 268435455 + 1 reaches the limit exactly. One buffer serves as both expected and replacement
  // bytes, which halves the memory needed.
  std::vector<ovmod_patch> plan = {{"ram", 0, big.data(), big.data(), big.size()}, {"rom", 0, &b, &b, 1}};
  EXPECT_EQ(Apply(plan, {"h", "h"}), 0);
  EXPECT_STREQ(ovmod_error(ctx), "Invalid or duplicate hook claim");
  // The total is now one byte over. The second byte does not exist behind the pointer, which is
  // fine only because the refusal comes before any comparison.
  plan[1].length = 2;
  EXPECT_EQ(Apply(plan, {"h", "h"}), 0);
  EXPECT_STREQ(ovmod_error(ctx), "Invalid patch extent");
}

TEST_F(PlanTest, EngineRefusals) {
  fake.fail_begin = true;
  EXPECT_EQ(Apply({P("ram", 0, 1)}), 0);
  EXPECT_STREQ(ovmod_error(ctx), "Engine transaction unavailable");
  // A transaction that never began must not be ended.
  EXPECT_EQ(fake.log, std::vector<std::string>{"begin"});  // no end
  fake.fail_begin = false;
  fake.log.clear();
  // Every guard is read before any write; a read failure writes nothing.
  EXPECT_EQ(Apply({P("ram", 0, 1), P("nowhere", 0, 1), P("rom", 0, 1)}), 0);
  EXPECT_STREQ(ovmod_error(ctx), "Expected-byte guard failed");
  // The read of the second patch fails, so the third is never read, and the transaction is closed
  // with 0.
  EXPECT_EQ(fake.log, (std::vector<std::string>{"begin", "read ram@0", "read nowhere@0", "end 0"}));
}

// Five touching patches over ram 0 to 9, enough to tell a restore in reverse order from one in
// forward order.
std::vector<ovmod_patch> Five() { return {P("ram", 0, 2), P("ram", 2, 2), P("ram", 4, 2), P("ram", 6, 2), P("ram", 8, 2)}; }

TEST_F(PlanTest, FailedWriteRestoresTheCountedPatchesLastFirst) {
  const Bytes before = fake.regions["ram"];
  // The third write call fails, the one for ram@4.
  fake.fail_writes = {3};
  EXPECT_EQ(Apply(Five(), {"h"}), 0);
  EXPECT_STREQ(ovmod_error(ctx), "Activation rolled back");
  // Three writes, three restores and the end make seven entries. The failed patch is restored as
  // well, since a failed write may have changed some of its bytes, and the hook is never claimed.
  const std::vector<std::string> tail(fake.log.end() - 7, fake.log.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"write ram@0 a0a1", "write ram@2 a2a3", "write ram@4 a4a5",
                                            "write ram@4 0405", "write ram@2 0203", "write ram@0 0001", "end 0"}));
  EXPECT_EQ(fake.regions["ram"], before);
}

TEST_F(PlanTest, FailedRestoreStillTriesTheRest) {
  // Restores count as write calls too: 1 to 3 are the patches, 4 restores ram@4, 5 restores ram@2
  // and 6 restores ram@0.
  fake.fail_writes = {3, 5};  // the third patch's write, then the restore of patch 2
  // -1 says that memory may still hold patched bytes, while 0 stands for a refusal that left it as
  // it was.
  EXPECT_EQ(Apply(Five()), -1);
  EXPECT_STREQ(ovmod_error(ctx), "Byte restoration failed; stop guest execution");
  const std::vector<std::string> tail(fake.log.end() - 4, fake.log.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"write ram@4 0405", "write ram@2 0203", "write ram@0 0001", "end 0"}));
  EXPECT_TRUE(rt().bound);  // apply never unbinds
}

TEST_F(PlanTest, FailedClaimRestoresEveryPatch) {
  const Bytes before = fake.regions["ram"];
  // The second claim fails, so "c" is never tried. By then all five patches are written and all
  // have to be restored.
  fake.fail_claim = 2;
  EXPECT_EQ(Apply(Five(), {"a", "b", "c"}), 0);
  EXPECT_STREQ(ovmod_error(ctx), "Activation rolled back");
  // Two claims, five restores and the end make eight entries.
  const std::vector<std::string> tail(fake.log.end() - 8, fake.log.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"claim a", "claim b", "write ram@8 0809", "write ram@6 0607",
                                            "write ram@4 0405", "write ram@2 0203", "write ram@0 0001", "end 0"}));
  EXPECT_EQ(fake.regions["ram"], before);
}

TEST(PlanBind, RefusalsLeaveTheContextUnchanged) {
  ovmod_context *c = ovmod_create();
  Runtime &rt = context_runtime(c);
  // The right length, with capitals in the middle only; the other identity below has one digit too
  // many.
  const std::string upper = "00112233445566778899AABBCCDDEEFF00112233445566778899aabbccddeeff";
  const std::string longer = kIdentityHex + "0";
  const struct {
    const char *game, *sha, *identity;
  } rows[] = {
      {nullptr, kSha.c_str(), kIdentityHex.c_str()},   {"", kSha.c_str(), kIdentityHex.c_str()},
      {"game", nullptr, kIdentityHex.c_str()},         {"game", kSha.c_str(), nullptr},
      {"game", "abc", kIdentityHex.c_str()},           {"game", kSha.c_str(), upper.c_str()},
      {"game", kSha.c_str(), longer.c_str()},
  };
  for (const auto &row : rows) {
    EXPECT_EQ(ovmod_bind_plan(c, row.game, row.sha, row.identity), 0);
    EXPECT_STREQ(ovmod_error(c), "Invalid resolved-plan identity");
    EXPECT_FALSE(rt.bound);
    // The game id is valid in several rows, so an empty one here shows that nothing is stored
    // until all three arguments have passed.
    EXPECT_EQ(rt.game_id, "");
  }
  ASSERT_EQ(ovmod_bind_plan(c, "game", kSha.c_str(), kIdentityHex.c_str()), 1);
  EXPECT_STREQ(ovmod_error(c), "");
  EXPECT_EQ(rt.identity[0], 0x00);
  EXPECT_EQ(rt.identity[1], 0x11);
  // Byte 15 comes from the digits at 30 and 31, "ff", the last pair before the pattern repeats.
  EXPECT_EQ(rt.identity[15], 0xFF);
  EXPECT_EQ(rt.game_id, "game");
  EXPECT_EQ(rt.rom_sha256, kSha);
  EXPECT_EQ(ovmod_activate(c), 1);  // bound, not initialised: no plugin runs
  ovmod_destroy(c);
}

// Only the addresses of these two matter; the test never calls them.
void CbA() {}
void CbB() {}

TEST(PlanCallbacks, RegistrationKeepsOneEntryPerFunction) {
  // Registration takes no context argument and works on the active runtime, so one has to be
  // active first.
  coretest::ActiveContext active;
  EXPECT_EQ(internal_mod_register_reset_callback(CbA), 1);
  EXPECT_EQ(internal_mod_register_reset_callback(CbB), 1);
  // A repeat reports success but adds nothing, and CbA keeps its first place.
  EXPECT_EQ(internal_mod_register_reset_callback(CbA), 1);
  EXPECT_EQ(internal_mod_register_reset_callback(nullptr), 0);
  EXPECT_EQ(active.rt().reset_callbacks, (std::vector<ActivateFn>{CbA, CbB}));
  // CbB is already a reset callback; the two lists are separate, so it can be in both.
  EXPECT_EQ(internal_mod_register_frame_callback(CbB), 1);
  EXPECT_EQ(internal_mod_register_frame_callback(CbB), 1);
  EXPECT_EQ(internal_mod_register_frame_callback(nullptr), 0);
  EXPECT_EQ(active.rt().frame_callbacks, std::vector<ActivateFn>{CbB});
}

}  // namespace
