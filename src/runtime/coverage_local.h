// What the two halves of coverage capture share; not for other modules.
#pragma once

#include <cstddef>

// Copies at most size - 1 characters of src (null: "") into dst, each
// character outside printable ASCII, each double quote and backslash
// becoming "_", so the text is always safe inside a JSON string.
void coverage_store_text(char *dst, size_t size, const char *src);

// Wall-clock seconds from the capture clock (tier2_capture_set_clock).
long long coverage_now();
