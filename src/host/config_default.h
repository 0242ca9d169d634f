// The config.ini a first start writes when there is none.
#pragma once

#include <cstddef>

// The host's own default text.
extern const char kDefaultConfigIniContent[];
// The same with the save-state menu and rewind hotkeys on F7 and F8 and Load
// slots 7 and 8 on F11 and F12, for games with state_menu_defaults.
extern const char kDefaultConfigIniStateMenu[];
// This game's text (its descriptor's default_config): the host's text with
// the picture filter set to the bundled sharp-bilinear shader.
extern const char kSkarveloConfigIni[];

// The text to write: the descriptor's own when given (an empty text is
// none), else the host's.
const char *ConfigDefaultText(const char *descriptor_text, int state_menu_defaults);

// Creates path with text.  Never replaces a file that exists (0 then, as on
// any failure); the file appears whole or not at all.
int ConfigWriteDefaultFile(const char *path, const char *text);

// The value of [section] key in a default text, as the parser reads it
// (comments and surrounding blanks dropped), into out.  0 (out empty) when
// the text has no such line or the value does not fit.
int ConfigDefaultTextValue(const char *text, const char *section, const char *key, char *out, size_t size);
