// Paths of the desktop host: the anchoring of the working directory beside
// the executable (where config.ini, saves and rom.cfg live) and the home
// folder; full paths and the executable's own path, name and directory are
// the utilities' (util/exe_paths.h).  Buffers are the caller's; every
// function returns 0 on failure and leaves the buffer empty.
#pragma once

#include <cstddef>
#include <string>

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
// Whether a folder the start found by searching, not one it was named, may
// keep this user's files: it belongs to this user (or to root) and no one
// else can write to it, and the same of its saves/ folder when there is
// one (a link there must be this user's or the folder owner's).  Otherwise
// another user could have put the config.ini there, and a link in saves/
// that a save state would follow into a file of this user's.  False with
// the reason in *why ("it belongs to user 1001").
bool didediroro_folder_is_ours(const char *dir, std::string *why);

// The home folder (with its trailing separator) followed by relative;
// before didediroro_home_settle, the executable's folder.  0 for null
// arguments, an unknown folder or a result that does not fit.
int didediroro_home_path(const char *relative, char *out, size_t size);
