// What the variant registry lets its own runner (variant checks,
// preparation, the selector) change and nobody else may: the entries' check
// fields and the active variant and profile.
#pragma once

#include "machine/program_module.h"

// The registry's own entry for an id, or null.
SnesContentVariant *snes_variant_entry(const char *id);
// Makes the variant active with the profile clamped to 1..3.
void snes_variant_set_active(SnesContentVariant *variant, int profile);
