// Programs built on the layers above the console core (the tests of those
// layers, the benchmarks, the fuzz targets) run with the layers' hooks in the
// core's tables, as the game's executable does from its start-up
// (SkarveloMain and didediroro_desktop_main).  This file is compiled into
// each such program as a source of its own, never through an archive, where
// nothing would reference it and the linker would drop it.  The tables are
// zero-initialised and the installers only store function addresses, so the
// order of static initialisation does not matter.
#include "game/game.h"
#include "host/host_main.h"

namespace {

const bool s_installed = [] {
  didediroro_install_layer_hooks();
  skarvelo_install_core_hooks();
  return true;
}();

}  // namespace
