// Paths of the desktop host: the anchoring of the working directory beside
// the executable (where config.ini, saves and rom.cfg live) and the home
// folder; full paths and the executable's own path, name and directory are
// the utilities' (util/exe_paths.h).  Buffers are the caller's; every
// function returns 0 on failure and leaves the buffer empty.
#pragma once

#include <cstddef>

#include "util/exe_paths.h"

// Makes the executable's directory the working directory when a probe file
// can be created there.  1 when the working directory changed.  `settings`:
// the config.ini a --config names (null: none), which the lines it prints
// then name as the settings' file apart from the folder of the saves.
int didediroro_anchor_to_exe_dir(const char *settings = nullptr);

// The folder the program keeps the player's own files in (keybinds.ini,
// rom.cfg): the executable's folder when the program can write there, else
// the working folder that start-up settled on beside config.ini.  The game
// and the launcher both find those files here, so neither the folder a
// start came from nor the form argv[0] took (relative, "./", a link on
// PATH) can part them.  Settled by the desktop main as it starts (so that
// a start refused for its command line keeps its report there too) and
// again after it chose its configuration folder; `anchored`:
// didediroro_anchor_to_exe_dir moved there (its probe already found the
// folder writable).  The executable's folder is probed once a run.  1 when
// settled.
int didediroro_home_settle(int anchored);
// The home folder (with its trailing separator) followed by relative;
// before didediroro_home_settle, the executable's folder.  0 for null
// arguments, an unknown folder or a result that does not fit.
int didediroro_home_path(const char *relative, char *out, size_t size);
