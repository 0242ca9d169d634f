// The text rules both mod systems' manifest and state files share, and the
// translation table's line format with them: the comment scan, trimming, the
// value forms (double-quoted strings with the escapes \" \\ \n \r \t, exact
// true/false, complete signed decimal 64-bit integers), "package/feature"
// reference lists, and lower-case hex digests.  None of these holds state or
// throws anything but allocation failures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ModText {

// Without leading and trailing space, tab, LF, VT, FF and CR (the default
// locale's isspace set, spelled out so no locale can change it).
std::string trim(const std::string &text);
// The line up to its first '#' outside a double-quoted string; inside a
// string a backslash hides the next character, so \" does not end it.
std::string strip_comment(const std::string &line);

// One physical line of the shared line format, with its comment cut and
// trimmed: `empty`; `header` for "[[ name ]]" (at least four characters),
// the trimmed name in `first`; `pair` for a line holding '=', split at the
// first one into trimmed key (`first`) and value (`second`); else `other`.
enum class LineKind { empty, header, pair, other };
LineKind split_line(const std::string &raw, std::string &first, std::string &second);

// Each parser trims its input first and writes `out` only on success.
bool parse_string(const std::string &text, std::string &out);
// parse_string for strings that must escape every double quote inside them
// (the translation table's): a bare one fails instead of being copied.
bool parse_string_all_escaped(const std::string &text, std::string &out);
bool parse_bool(const std::string &text, bool &out);    // exactly true / false
bool parse_int(const std::string &text, int64_t &out);  // signed base 10, no overflow, nothing after
// Comma-separated references, each trimmed of blanks and holding exactly
// one '/' with text on both sides; `list` is replaced.  Any empty or
// malformed piece fails.
bool parse_requirements(const std::string &text, std::vector<std::string> &list);

// text as a double-quoted string with tab, LF, CR, '"' and '\\' escaped;
// parse_string undoes it exactly.  Other bytes pass unchanged.
std::string quote_toml(const std::string &text);
// Appends text with those five escaped and no quotes around it.
void append_escaped(std::string &out, const std::string &text);

// Exactly 64 of 0-9 a-f (capitals refused, as digests are compared as text).
bool valid_sha256(const std::string &text);
// Bytes as lower-case hex, high nibble first.
std::string hex_lower(const uint8_t *bytes, size_t count);

}  // namespace ModText
