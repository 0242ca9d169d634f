// Activation plans.  Sections: binding; admission and preparation of one
// plan; the engine transaction with its rollback; callback registration.
#include "modcore/plan.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "modcore/commit.h"
#include "modcore/manifest.h"
#include "util/digest.h"

namespace OvraneMod {

namespace {

constexpr uint64_t kMaxPlanEntries = 4096;                // patches, and hook claims
constexpr uint64_t kMaxPatchBytes = 268435456;            // all patches of one call together

// Works only for the lower-case digits that valid_sha256 lets through: '7' gives 7, 'a' gives 10
// and 'f' gives 15.
uint8_t hex_value(char c) { return uint8_t(c <= '9' ? c - '0' : c - 'a' + 10); }

// The core's own copy of one patch: the host's buffers may change while
// the engine's callbacks run.
struct Patch {
  std::string region;
  uint64_t address = 0;
  std::vector<uint8_t> expected;
  std::vector<uint8_t> replacement;
  std::vector<uint8_t> saved;  // what the guard read found
};

int refuse(Runtime &context, const char *message) {
  context.error = message;
  return 0;
}

bool admitted(const Runtime &context, const ovmod_patch *patches, uint64_t patch_count, const char *const *hooks,
              uint64_t hook_count, const ovmod_engine *engine) {
  // The null tests on the engine and its two texts must come first, because the next line builds
  // comparisons from them. An unbound context is refused even for an empty plan.
  if (!context.bound || !engine || !engine->game_id || !engine->rom_sha256) return false;
  if (context.game_id != engine->game_id || context.rom_sha256 != engine->rom_sha256) return false;
  if (!engine->begin || !engine->read || !engine->write || !engine->end) return false;
  if ((patch_count > 0 && !patches) || patch_count > kMaxPlanEntries) return false;
  // A missing claim_hook matters only when there are hooks to claim; a plan of patches alone
  // passes without one.
  if (hook_count > 0 && (!hooks || !engine->claim_hook || hook_count > kMaxPlanEntries)) return false;
  return true;
}

// Writes the saved bytes of the first n patches back, last first, trying
// every one even after a failure; then abandons the transaction.
int roll_back(Runtime &context, const ovmod_engine &engine, const std::vector<Patch> &patches, size_t n) {
  bool restored = true;
  // The test reads i before lowering it, so n = 3 visits 2, 1, 0 and n = 0 visits nothing; an
  // unsigned i could not be tested for being negative.
  for (size_t i = n; i-- > 0;) {
    const Patch &p = patches[i];
    if (!engine.write(engine.user, p.region.c_str(), p.address, p.saved.data(), p.saved.size())) restored = false;
  }
  // The restoring writes have to come before this call, since they belong to the still open
  // transaction.
  engine.end(engine.user, 0);
  if (restored) return refuse(context, "Activation rolled back");
  context.error = "Byte restoration failed; stop guest execution";
  return -1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Binding
// ---------------------------------------------------------------------------

int mod_runtime_bind_plan(const char *game_id, const char *rom_sha256, const char *plan_identity) {
  Runtime &context = state();
  if (!game_id || !*game_id || !rom_sha256 || !plan_identity || !valid_sha256(rom_sha256) ||
      !valid_sha256(plan_identity))
    return refuse(context, "Invalid resolved-plan identity");
  // Decoded into a local array after the checks, so a refusal leaves the bound identity as it was.
  // Each byte takes two digits, high half first: "3f" becomes 3 << 4 | 15 = 63.
  uint8_t identity[32];
  for (int i = 0; i < 32; i++)
    identity[i] = uint8_t(hex_value(plan_identity[2 * i]) << 4 | hex_value(plan_identity[2 * i + 1]));
  context.game_id = game_id;
  context.rom_sha256 = rom_sha256;
  memcpy(context.identity, identity, sizeof identity);
  context.bound = true;
  context.error.clear();
  return 1;
}

// ---------------------------------------------------------------------------
// Applying a plan
// ---------------------------------------------------------------------------

int mod_runtime_apply(const ovmod_patch *patches, uint64_t patch_count, const char *const *hooks,
                      uint64_t hook_count, const ovmod_engine *engine, uint8_t *digest_out) {
  Runtime &context = state();
  if (!admitted(context, patches, patch_count, hooks, hook_count, engine))
    return refuse(context, "Invalid or uncommitted activation plan");

  // The digest input starts with the 32 identity bytes, then the target, the patches and the hooks
  // in call order. The same patches in another order therefore feed a different stream.
  IdentityStream stream(context.identity, context.identity + sizeof context.identity);
  identity_text(stream, context.game_id);
  identity_text(stream, context.rom_sha256);

  std::vector<Patch> plan;
  plan.reserve(size_t(patch_count));
  uint64_t total = 0;
  for (uint64_t i = 0; i < patch_count; i++) {
    const ovmod_patch &in = patches[i];
    // Both limits are written as subtractions so that no sum can wrap. With total at 268435000, a
    // patch may add 456 more bytes; at address UINT64_MAX - 3, a length of 3 still passes. The
    // overlap test below relies on this when it adds address and length. It treats ranges as half
    // open: after a patch at 16 with 8 bytes, one at 24 passes and one at 23 is refused.
    if (!in.region || !valid_id(in.region) || in.length == 0 || !in.expected || !in.replacement ||
        in.length > kMaxPatchBytes - total || in.length > UINT64_MAX - in.address)
      return refuse(context, "Invalid patch extent");
    // Compared with every earlier patch of the call: at most 4,096 of them.
    for (const Patch &earlier : plan)
      if (earlier.region == in.region && earlier.address < in.address + in.length &&
          in.address < earlier.address + earlier.expected.size())
        return refuse(context, "Overlapping patch claims");
    // Raised only for accepted patches, so total stays at or below kMaxPatchBytes and the
    // subtraction above cannot go below zero.
    total += in.length;
    Patch p;
    p.region = in.region;
    p.address = in.address;
    p.expected.assign(in.expected, in.expected + in.length);
    p.replacement.assign(in.replacement, in.replacement + in.length);
    // Sized now because the guard read fills this buffer in place and takes its length from it.
    p.saved.assign(size_t(in.length), 0);
    identity_text(stream, p.region);
    identity_text(stream, std::to_string(p.address));
    identity_bytes(stream, p.expected.data(), p.expected.size());
    identity_bytes(stream, p.replacement.data(), p.replacement.size());
    plan.push_back(std::move(p));
  }

  std::vector<std::string> claims;
  std::set<std::string> seen;
  for (uint64_t i = 0; i < hook_count; i++) {
    const char *name = hooks[i];
    // The set's insert reports false in second for a name already present, which turns a repeated
    // hook into a refusal.
    if (!name || !valid_id(name) || !seen.insert(name).second)
      return refuse(context, "Invalid or duplicate hook claim");
    // The vector keeps the caller's order for hashing and claiming; the set would give sorted
    // order.
    claims.emplace_back(name);
    identity_text(stream, claims.back());
  }

  uint8_t digest[32];
  ovmod_sha256_compute(stream.data(), stream.size(), digest);

  const ovmod_engine &e = *engine;
  // A transaction that did not open is not ended either.
  if (!e.begin(e.user)) return refuse(context, "Engine transaction unavailable");
  for (Patch &p : plan) {
    // Nothing has been written yet, so a failed guard only ends the transaction. Once all guards
    // pass, saved equals expected, and those are the bytes roll_back writes.
    if (!e.read(e.user, p.region.c_str(), p.address, p.saved.data(), p.saved.size()) || p.saved != p.expected) {
      e.end(e.user, 0);
      return refuse(context, "Expected-byte guard failed");
    }
  }
  // The index tells roll_back how far to go: a failure at i = 2 passes 3 and restores patches 2, 1
  // and 0.
  for (size_t i = 0; i < plan.size(); i++) {
    const Patch &p = plan[i];
    // The failing write counts: it may have changed part of its range.
    if (!e.write(e.user, p.region.c_str(), p.address, p.replacement.data(), p.replacement.size()))
      return roll_back(context, e, plan, i + 1);
  }
  // By now every patch is written, so a refused claim restores the whole plan. Hooks claimed
  // earlier in this loop have no undo call of their own; they are left to end with keep 0.
  for (const std::string &hook : claims)
    if (!e.claim_hook(e.user, hook.c_str())) return roll_back(context, e, plan, plan.size());
  e.end(e.user, 1);
  // Reached only on success; after a refusal or rollback the caller's buffer is untouched.
  if (digest_out) memcpy(digest_out, digest, sizeof digest);
  context.error.clear();
  return 1;
}

// ---------------------------------------------------------------------------
// Callback registration
// ---------------------------------------------------------------------------

static int register_callback(std::vector<ActivateFn> &list, ActivateFn callback) {
  if (!callback) return 0;
  // A function registered again keeps its first place, so the callbacks run in order of first
  // registration.
  if (std::find(list.begin(), list.end(), callback) == list.end()) list.push_back(callback);
  return 1;
}

int internal_mod_register_reset_callback(ActivateFn callback) {
  return register_callback(state().reset_callbacks, callback);
}

int internal_mod_register_frame_callback(ActivateFn callback) {
  return register_callback(state().frame_callbacks, callback);
}

}  // namespace OvraneMod
