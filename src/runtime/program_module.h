// Program modules: the generated programs registered with the runtime.
// Registration and matching come with the program-module work.
#pragma once

#include <cstdint>

struct DispatchEntry;
struct RamRoutineGuard;

struct SnesProgramModule {
  const char *id;           // "main" for this system's generated program
  const char *second_name;  // empty in this system
  const DispatchEntry *dispatch;
  uint32_t dispatch_count;
  const RamRoutineGuard *guards;
  uint32_t guard_count;
  uint32_t expected_rom_size;
  uint8_t expected_rom_sha256[32];
  const char *program_digest;  // 64 lower-case hex digits
  const char *build_digest;    // 64 lower-case hex digits
};

const SnesProgramModule *snes_program_module_find(const char *id);
const SnesProgramModule *snes_program_module_active();
