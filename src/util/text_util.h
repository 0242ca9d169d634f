// Text, INI and byte-array helpers.
//
// Text is NUL-terminated single-byte (UTF-8 passes through untouched).  A
// cursor is a text pointer held by the caller and passed by address; the
// routine advances it and sets it to null when the text is used up.  The
// cursor routines cut the text in place by writing NUL bytes, so they work
// on a writable copy (such as the buffer of ReadWholeFile).  Only the ASCII
// letters A to Z fold for case-insensitive work; blanks are space and tab.
// Out of memory is fatal (Die).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Opens a file for binary reading only when it is a regular file.  The open
// never waits: a FIFO or a device named where a file belongs would hold a
// plain fopen for ever.  Null (errno set) for anything else or any failure.
// Every reader of files the user supplies or may replace opens them here
// (platform_fs_fopen_input underneath; a pipe or device is EINVAL here).
FILE *OpenRegularFile(const char *path);

// One line of a text file, read through its line break (LF, CR LF, or a
// CR alone, as some editors still end lines).
// Its first capacity - 1 bytes are kept in `buffer`, NUL-terminated and
// without the line break; the rest is read and dropped, never taken for a
// line of its own.  False at the end of the file (nothing left to read).
// `length` is the line's whole length, so a line longer than the buffer
// shows as one; `nul` tells a NUL byte in it, which C text would otherwise
// take for the line's end.  Script readers refuse both rather than run the
// part they could read.
struct TextLine {
  size_t length;
  bool nul;
};
bool ReadTextLine(FILE *f, char *buffer, size_t capacity, TextLine *line);
// Steps over a UTF-8 byte-order mark at the file's current place (its
// start): editors that write one mean nothing by it, and left in, it would
// make the first line's first word another, invisible, word.  True when
// there was one; otherwise the file is where it was.
bool SkipByteOrderMark(FILE *f);

// The file's bytes plus a terminating NUL (length excludes it), malloc'd;
// the length goes to *length when given.  Null when the file cannot be
// opened, is not a regular file, or is larger than kReadWholeFileMax (then
// with one "[io] ..." line on standard error).  Both forms are callers of
// platform_fs_read_alloc; a reader that knows its largest file states that
// bound there instead.
constexpr uint64_t kReadWholeFileMax = uint64_t(1) << 30;
uint8_t *ReadWholeFile(const char *name, size_t *length);
// The same for a file of at most maxSize bytes, with no message and nothing
// fatal: null for any failure (open, type, size, allocation, read, close).
uint8_t *ReadWholeFileUpTo(const char *name, uint64_t maxSize, size_t *length);

// The next line without its "#" comment (no quoting: a "#" anywhere starts
// one), trailing space/tab/CR/LF and leading blanks; may be empty.  Null
// when *cursor is null.
char *NextLineStripComments(char **cursor);

// Splits "key = value" in place: returns the value (leading blanks skipped)
// and cuts the key at the "=" without its trailing blanks.  Null and the
// line unchanged when there is no "=".
char *SplitKeyValue(char *line);

// The next field up to `delim` (leading blanks skipped); the cursor moves
// past the delimiter or becomes null at the last field.  Null when *cursor
// is null.  A NUL delimiter means the rest of the text is one field.
char *NextDelim(char **cursor, int delim);

// The next word: a double-quoted run (quotes dropped, an unterminated one
// runs to the end) or a run up to a blank; following blanks are skipped.  At
// the end of the text, an empty word with the cursor unchanged.  Null when
// *cursor is null.
char *NextPossiblyQuotedString(char **cursor);

// The value of one hexadecimal digit (0-9, a-f, A-F), -1 for anything else.
int HexDigitValue(char c);

int StringEqualsNoCase(const char *a, const char *b);
// The rest of str after prefix when str starts with it (ignoring case /
// exactly), else null.
const char *StringStartsWithNoCase(const char *str, const char *prefix);
const char *SkipPrefix(const char *str, const char *prefix);

// Accepts exactly "0", "1", "true", "false", "yes", "no", "on", "off" in any
// letter case.  With `result`: stores the value, returns 1 for an accepted
// word and 0 (nothing stored) otherwise.  Without: returns the value (0 for
// an unaccepted word).
int ParseBool(const char *text, bool *result);

// A diagnostic or opt-out switch from the environment: on when the variable
// is set, not empty and does not begin with "0".
bool EnvSwitchOn(const char *name);

// Replaces the heap string *str with a copy of text (null text: null) and
// frees the old one; text may be the old string itself.
void StrSet(char **str, const char *text);

// malloc'd: path up to and including its last "/" or "\\", then name; the
// name alone when path has no separator.
char *ReplaceFilenameWithNewPath(const char *path, const char *name);

// A growable byte buffer; a zeroed record is an empty array.  Capacity grows
// to the larger of the need and capacity + capacity / 2 + 8, never shrinks.
struct ByteArray {
  uint8_t *data;
  size_t size;
  size_t capacity;
};
void ByteArray_Resize(ByteArray *arr, size_t newSize);
// `data` must not point into arr's own buffer (growth may move it).
void ByteArray_AppendData(ByteArray *arr, const void *data, size_t len);
// Frees the buffer and leaves an empty (zeroed) record.
void ByteArray_Destroy(ByteArray *arr);

// A view of packed data; {null, 0} means "not found".
struct MemBlk {
  const uint8_t *ptr;
  size_t size;
};

// The index-th entry of a block packed with an offset table and a trailing
// header word (optionally with a remap table); every offset is checked
// against the block.
MemBlk FindIndexInMemblk(MemBlk block, size_t index);
// For a block mapping ascending 24-bit addresses to offsets: the byte of
// `addr`, or null when it lies below the first entry or outside the block.
const uint8_t *FindAddrInMemblk(MemBlk block, uint32_t addr);

// Applies a BPS patch to source; returns the malloc'd target (its size in
// *targetSize) or null when the patch is malformed, does not fit this
// source, fails a checksum, or asks for a target above kBpsMaxTarget.
constexpr uint64_t kBpsMaxTarget = uint64_t(64) << 20;
uint8_t *ApplyBps(const uint8_t *source, size_t sourceSize, const uint8_t *patch, size_t patchSize,
                  size_t *targetSize);

// The archive a file starts as, by its signature: "ZIP", "7-Zip", "RAR" or "gzip" (for gzip, its
// header as far as the file goes); null for none.  One rule for the ROM reader, check and launcher.
const char *ArchiveKindOf(const uint8_t *data, size_t size);

// Writes two hexadecimal digits per byte and a terminator (2 * n + 1 bytes).
void HexBytes(const uint8_t *bytes, size_t n, char *out, bool upper);

// Appends formatted text after the buffer's current text while at least one
// byte is free; a full buffer stays as it is and long text is cut.
void AppendFormatV(char *buffer, size_t capacity, const char *format, va_list args);

// Bytes from outside the program (a file's contents, a name it holds) as a
// message quotes them: printable ASCII and well-formed UTF-8 pass as they
// are; every other byte (control characters and escape sequences, DEL, the
// C1 controls, bytes that are no UTF-8) becomes "\xNN", so a binary file
// cannot drive the terminal it is reported on.  Text longer than `limit`
// bytes is cut there, at a character's start, and ends in "...".  Quoting
// quoted text changes nothing but the cut.
//
// Names (an archive entry, an option's label, a key, a section) are given
// whole: one cut short could be taken for another.  The default bound is far
// beyond any real name (a safe archive name has at most 512 bytes, a path
// 4,096) and only keeps a line of binary junk from flooding the terminal.
constexpr size_t kQuotedTextLimit = 16384;
std::string QuotedText(const char *text, size_t length, size_t limit = kQuotedTextLimit);
std::string QuotedText(const std::string &text, size_t limit = kQuotedTextLimit);
std::string QuotedText(const char *text);
// A line of a text file as a message quotes it: as QuotedText, but every
// byte outside printable ASCII is escaped, UTF-8 too.  The message shows
// the bytes the reader refused, where a byte-order mark or a no-break
// space in the middle of a line would show as nothing or as a blank.
std::string QuotedLine(const char *text, size_t length, size_t limit = kQuotedTextLimit);
std::string QuotedLine(const char *text);
// A path quoted whole (no limit): a path cut short would name another file.
std::string QuotedPath(const char *path);
