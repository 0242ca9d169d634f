// The toolchain pack manager: finds CMake, Python and a C compiler in a
// portable "cmake-clang-v1" pack (a per-user cache, a named folder, beside
// the program or the project tree) or on PATH, installs a pack from a zip
// or a download, checks for a newer release and makes an active pack
// visible to every process started afterwards through the environment.
//
// Shares the rebuild driver's state (codegen_host.h).  Buffers are the
// caller's with their size; results are 1 for success and 0 for failure.
#pragma once

#include <cstddef>

#include "launcher/launcher_records.h"

// The pack's version file and the release layout name.
#define TOOLCHAIN_LAYOUT "cmake-clang-v1"

// The string value of "key" in a one-line JSON text: the text after
// "key":" up to the next unescaped '"' (or the end).  \b \f \n \r \t
// become their characters, \uXXXX the character when it is printable
// ASCII and '?' otherwise, any other escaped character itself.  Cut to the
// buffer; an empty value is absent (0).
int toolchain_json_string(const char *text, const char *key, char *out, size_t size);

// 1 when latest names a newer version than installed: an optional leading
// 'v'/'V', then numbers separated by '.', compared left to right; a shorter
// installed version loses when the latest has anything left.
int toolchain_version_newer(const char *installed, const char *latest);

// "%s%s%s": base, a '/' unless it ends in '/' or '\', then rel.  0 when it
// does not fit.
int toolchain_join(const char *base, const char *rel, char *out, size_t size);

// The cache bases in their order (each set, non-empty, fitting 1399
// characters); returns how many were written (at most max).
int toolchain_cache_bases(char out[][1400], int max);

// The pack under dir (itself, "latest", "offline", then the first
// subdirectory not starting with '.' that holds bin/cmake).  1 with its path.
int toolchain_find_pack_under(const char *dir, char *out, size_t size);
// The active pack (OSTRIN_TOOLCHAIN_DIR, "toolchain" beside the executable
// and under the project root, then the cache bases).
int toolchain_find_active_pack(char *out, size_t size);
// Puts the pack's bin, python/bin and python in front of PATH (each once)
// and sets OSTRIN_TOOLCHAIN_DIR, CC, CXX, SDL3_DIR, ZLIB_ROOT and
// PYTHONNOUSERSITE.
void toolchain_activate(const char *pack);

// Resolves the pack and the cmake and Python commands and checks for a C
// compiler; on failure the reason goes to err.
int toolchain_resolve(char *err, size_t err_size);

// Unpacks a pack zip with the project's ZIP reader into a folder beside
// dest, checks it holds a pack, and only then puts it in dest's place (the
// old entry goes last): a zip that fails or holds no pack leaves dest as it
// was.
int toolchain_unpack(const char *zip, const char *dest, char *err, size_t err_size);

// Runs argv (argv[0] a path, no shell) and waits; 1 with *status when it
// started, 0 when it could not.
int toolchain_run_wait(const char *const *argv, int *status);

// The launcher callbacks.  The ignored argument is the launcher's model.
int host_toolchain_is_ready(void *ignored);
int host_ensure_toolchain_with_progress(int mode, const char *zip_path, char *err, int err_size,
                                        OvraneLauncherCProgressFn *progress, void *user);
int host_toolchain_update_available(char *installed, int installed_size, char *latest, int latest_size);

// The published pack's archive name, addresses and pinned SHA-256 (64 hex
// digits); the build settings by default.  Tests point them elsewhere; a
// null argument keeps that value.
void toolchain_set_release(const char *archive, const char *download_url, const char *release_url,
                           const char *sha256_hex);
void toolchain_restore_release(void);
