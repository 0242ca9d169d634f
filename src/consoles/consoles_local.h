// Text helpers the five binding files of the other consoles share: the
// line reader, key names, and the whole-file rewrites.  Nothing outside
// this folder includes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Calls fn once for each line of the file (ReadTextLine's lines) with its
// first buffer - 1 bytes, cut at a NUL; the rest of a longer line is never
// handed on.  0 when the file cannot be opened (errno tells why), else 1.
int cons_read_lines(const char *path, size_t buffer, void (*fn)(char *line, void *ctx), void *ctx);

bool cons_space(char c);  // space, tab, CR, LF, VT, FF
char *cons_trim(char *s);  // white space off both ends
void cons_rtrim(char *s);
char *cons_skip_blanks(char *s);  // spaces and tabs only
void cons_lower(char *s);

// Aliases a console's reader takes beyond SDL's own key names.
enum : int {
  kConsAltAliases = 1,    // lalt, ralt
  kConsMouseAliases = 2,  // mouse1..mouse5, lmb, mmb, rmb (513..517)
};
// The code a key name gives: 0 for an empty name; kbi_scancode_from_name's
// ("Scancode<N>", or SDL's scancode for a name SDL knows); else the first 31 characters lower-cased against the
// alias list (enter, return, tab, space, lshift, rshift, lctrl, rctrl,
// backslash, escape, esc, backspace, plus the extras asked for); else 0.
int32_t cons_name_to_code(const char *name, int extras);
// kbi_code_name: "None" for 0, "Mouse1".."Mouse5" for 513..517 (with
// mouse names), a scancode's name that reads back as that scancode.
const char *cons_code_name(int32_t code, int mouse, char *buffer, size_t size);

// Writes the lines back, each ended by LF, as launcher_ini_store writes
// (the old file stays whole, a failure is told).  1 on success.
int cons_store_lines(const char *path, const std::vector<std::string> &lines);
// After leading spaces and tabs, the line begins with `name` (exact case),
// then optional spaces or tabs and "=".
bool cons_line_sets(const std::string &line, const char *name);
bool cons_blank(const std::string &line);  // nothing but white space

// A decimal integer filling the whole text (optional sign); false for
// anything else or a value outside int32.
bool cons_parse_int(const char *text, int32_t *out);
// strtol's reading of the text's leading number, held to int32 (0 when
// there is none).
int32_t cons_leading_int(const char *text);
