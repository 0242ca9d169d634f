// A folder made read-only as a read-only mount makes it (writes fail with
// EROFS, whatever the files' modes), for the process that asks and its
// children only: a private mount namespace holds the read-only bind.
#pragma once

#include <string>

namespace skvtest {

// Call only in a child process of the test.  False when the system does
// not let the process have a mount namespace of its own (the caller then
// skips what needed it).
bool MountReadOnly(const std::string &folder);

}  // namespace skvtest
