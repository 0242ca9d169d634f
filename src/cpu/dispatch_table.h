/* The tables a generated program hands to the runtime, and the module record
 * that registers them.  The external translator writes C (the table file
 * dispatch_v2.c, the module file module_v2.c, one file per bank), so this
 * header compiles as C and as C++ and everything here has C linkage.
 *
 * Rows of every table are sorted by ascending key so that the runtime can
 * binary-search them; a table may carry a sentinel row past its count
 * (C has no empty arrays). */
#ifndef SKV_RUNTIME_DISPATCH_TABLE_H
#define SKV_RUNTIME_DISPATCH_TABLE_H

#ifdef __cplusplus
#include <cstdint>
extern "C" {
#else
#include <stdbool.h>
#include <stdint.h>
#endif

struct CpuState;

/* A translated entry point: runs on the CpuState and returns 0 (normal
 * return), an unwind count, or the deadline unwind 0x40000000. */
typedef uint32_t (*DispatchFn)(struct CpuState *cpu);

/* One row per guest routine address; key: the 24-bit address. */
typedef struct DispatchEntry {
  uint32_t address;       /* 24-bit, bank in bits 16-23 */
  DispatchFn entries[4];  /* by mode index 0 M0X0, 1 M0X1, 2 M1X0, 3 M1X1; null = none */
  uint8_t inline_arg_bytes; /* bytes after a call to it that the routine consumes */
} DispatchEntry;

/* One row per routine translated from WRAM (banks $7E/$7F): FNV-1a (32-bit)
 * of the bytes WRAM held when the translator saw it.  Key: the address. */
typedef struct RamRoutineGuard {
  uint32_t address;
  uint32_t length;
  uint32_t digest;
} RamRoutineGuard;

/* A point inside a translated routine at which execution can resume; key:
 * pc * 4 + mode. */
typedef uint32_t (*AotResumeFn)(struct CpuState *cpu);
typedef struct AotResumeEntry {
  uint32_t pc; /* 24-bit */
  uint8_t mode;
  AotResumeFn fn;
} AotResumeEntry;

/* The record a generated program registers itself with. */
typedef struct SnesProgramModule {
  const char *id;          /* "main" for this system's generated program */
  const char *second_name; /* empty in this system */
  const DispatchEntry *dispatch;
  uint32_t dispatch_count;
  const RamRoutineGuard *guards;
  uint32_t guard_count;
  uint32_t expected_rom_size; /* 0 = any size */
  uint8_t expected_rom_sha256[32];
  const char *program_digest; /* 64 lower-case hex digits ("program_digest" in coverage) */
  const char *build_digest;   /* 64 lower-case hex digits ("generation_digest" in coverage) */
} SnesProgramModule;

/* The built-in generated tables (dispatch_v2.c). */
extern const DispatchEntry g_dispatch_table[];
extern const uint32_t g_dispatch_table_count;
extern const RamRoutineGuard g_ram_routine_guards[];
extern const uint32_t g_ram_routine_guard_count;
extern const AotResumeEntry g_aot_resume_table[];
extern const uint32_t g_aot_resume_count;

/* Adds a module to the registry; false (with a message) for a module without
 * an id, a duplicate id or a full registry.  The generated module file calls
 * it from a static initialiser, before the process entry. */
bool snes_program_module_register(const SnesProgramModule *module);

#ifdef __cplusplus
}
#endif

#endif /* SKV_RUNTIME_DISPATCH_TABLE_H */
