#include "support/read_only_mount.h"

#include <sched.h>
#include <sys/mount.h>

namespace skvtest {

bool MountReadOnly(const std::string &folder) {
  if (unshare(CLONE_NEWNS) != 0) return false;
  // Private first, so the bind never shows in the test's own namespace.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  if (mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
  return mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

}  // namespace skvtest
