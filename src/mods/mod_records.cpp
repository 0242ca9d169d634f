/*
 * Gives all callers one shared Runtime, built on the first call.
 */
#include "mods/mod_records.h"

namespace DIDEDiroro {

Runtime &state() {
  static Runtime runtime;
  return runtime;
}

}  // namespace DIDEDiroro
