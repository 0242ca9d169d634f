// The host's built-in mod package "snes-hd-mode7": the high-resolution Mode
// 7 settings shown and changed through the launcher's mods screen as one
// package with one feature ("gpu-mode7") and two options ("scale",
// "supersample").
//
// The host builds the launcher's provider table from the composed provider
// (the parent): the table's context and every slot stay the parent's except
// package_count/get, option_get, set_enabled, set_option, commit,
// feature_count/get, feature_option_get, feature_enable and
// feature_set_option, which answer for the built-in package (listed after
// the parent's rows) and pass every other call on to the parent with the
// parent's context.  The settings live in g_config; a change sets
// g_config_dirty.
#pragma once

#include "mods/mod_provider.h"

// Fills `out` with the table over `parent` (null: a provider with no rows).
// The parent table is copied (one per process: a later call replaces it);
// its functions and context must outlive the table.
void SnesHdPackageProvider(const OvraneLauncherCModProvider *parent, OvraneLauncherCModProvider *out);
