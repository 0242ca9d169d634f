// What the two halves of coverage capture share; not for other modules.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cpu/coverage.h"

// Copies at most size - 1 characters of src (null: "") into dst, each
// character outside printable ASCII, each double quote and backslash
// becoming "_", so the text is always safe inside a JSON string.
void coverage_store_text(char *dst, size_t size, const char *src);

// Wall-clock seconds from the capture clock (tier2_capture_set_clock).
long long coverage_now();

// The bridge's tables (coverage_sites.cpp).
extern Tier2SiteRecord *g_tier2_cov;
extern int32_t g_tier2_cov_count;
extern uint32_t *g_tier2_lookup;
extern uint64_t g_tier2_cov_overflow;      // records refused for lack of room
extern uint64_t g_tier2_journal_failures;  // journal rows that could not be written
extern Tier2RamRoutine g_ram_routines[64];
extern int32_t g_ram_routine_count;
extern uint64_t g_ram_routine_overflow;
