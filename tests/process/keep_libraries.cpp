// Test processes never unload a shared library.  At exit the leak checker
// scans every thread's dynamic thread-local blocks; a library unloaded
// before then (SDL unloads libudev and the GL driver when it shuts down)
// leaves stale entries behind, and scanning those can crash the checker.
// Defined in the executable, this dlclose is the one every library binds
// to; keeping each library loaded keeps its blocks valid.
#include <dlfcn.h>

extern "C" int dlclose(void *) noexcept { return 0; }
