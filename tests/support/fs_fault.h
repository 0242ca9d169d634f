// One kind of failure of the platform's file calls, for the files whose
// path holds a given text, as a full disk, a file-size limit or a failing
// device would give it: writers must tell it and leave no cut file.
#pragma once

namespace skvtest {

enum class FsFault {
  kOpen,        // the file cannot be made (EACCES)
  kShortWrite,  // the first write moves half, every later one fails (EFBIG)
  kClose,       // the close fails after closing (EIO)
  kRename,      // the rename onto the name fails (ENOSPC)
};

// Installs the fault into g_platform_fs, the other calls staying the real
// ones; platform_fs_restore_defaults() takes it out.  name_part must live
// until then.
void InstallFsFault(FsFault fault, const char *name_part);
// The system's text for the fault's errno ("File too large", ...).
const char *FsFaultReason(FsFault fault);

}  // namespace skvtest
