// Folder paths as "file:" URLs, for showing a folder in the desktop's file
// manager.  No exceptions leave these functions.
#pragma once

#include <string>

// Checks that `folder` (UTF-8; relative ones are taken from the working
// directory) names an existing folder and gives its URL.  true: url set,
// error empty.  false: url empty, error says why ("No folder selected.",
// "Invalid folder path: ...", "The selected folder does not exist." or the
// system's message).  Both outputs are cleared on entry.
bool launcher_directory_url(const char *folder, std::string *url, std::string *error);

// The URL of an absolute path, without touching the file system: the
// lexically normal form with '\' turned into '/', "file://" (network
// paths "file:"), and every byte outside A-Z a-z 0-9 - . _ ~ / (and a
// drive colon followed by '/') percent-encoded.
std::string launcher_directory_path_url(const std::string &path);

// Shows a folder in the desktop's file manager: the URL above handed to
// the platform's opener.  false with error "Could not open folder: ..."
// when the folder fails the check or the opener cannot start.
bool launcher_open_directory(const char *folder, std::string *error);
