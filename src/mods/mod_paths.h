// File-system access of the mod runtime.  On this platform the "I/O form" of
// a path is its absolute form, its ".." resolved by the file system (there
// is no length limit to lift); errors are errno values in the error code (system
// category; ENOTDIR in the generic category for a file in the way).  Nothing
// here throws for a file-system error or prints anything.
#pragma once

#include <filesystem>
#include <system_error>
#include <vector>

namespace DIDEDiroro {

enum ModPathKind : int { kModPathMissing = 0, kModPathFile = 1, kModPathDirectory = 2, kModPathDevice = 3 };

class ModPaths {
 public:
  // Empty stays empty; otherwise absolute against the working folder, "."
  // dropped and ".." resolved as plat_full_path does.
  static std::filesystem::path for_io(const std::filesystem::path &path);
  // True when the folder and all its parents exist as folders (made as
  // needed).  A file in the way gives ENOTDIR.
  static bool create_directories(const std::filesystem::path &path, std::error_code &ec);
  // The paths inside dir (joined on dir as given), in the system's order.
  // A missing dir is an error (ENOENT); names read before a failing read
  // stay in the list.
  static std::vector<std::filesystem::path> entries(const std::filesystem::path &dir, std::error_code &ec);
  // ModPathKind; a missing path (or one through a file) is 0 with ec clear,
  // any other unreadable path 0 with the error in ec.  Device, FIFO and
  // socket entries are 3.
  static int kind(const std::filesystem::path &path, std::error_code &ec);
};

}  // namespace DIDEDiroro
