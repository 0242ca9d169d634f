// The automation script: a text file named by --script that drives an
// unattended run with timed button presses, memory pokes and conditions,
// save-state actions, screenshots, state dumps and the end of the run.
//
// One command a line ("#" starts a comment; a line ends with LF, CR LF or
// a CR alone, and a UTF-8 byte-order mark before the first is skipped):
//   wait N                      N more frames before the next entry
//   press BUTTONS [N]           hold the buttons N frames (default 1)
//   turbo on|off, screenshot, renderer toggle, reset, quit, dump NAME
//   loadstate|savestate [SLOT]  slot AND 15
//   poke ADDR BYTES, pokefor ADDR BYTES N, forcepoke ADDR BYTES
//   until|until16 ADDR ==|!= VALUE [TIMEOUT]   (hexadecimal ADDR, VALUE)
// Addresses are offsets into the 128 KiB of work RAM; an entry reaching
// outside it never enters the list.  A line the loader cannot read (one
// longer than 255 characters or holding a NUL byte among them) is told
// once on standard error with its number, and nothing of it runs.
//
// TickScript runs once per loop iteration that reaches the input step; the
// loop ORs its result into the input word and ends the run when
// ScriptQuitting() says so (exit status 3 when ScriptFailed(): a bad turbo,
// renderer or dump line, an until that timed out, a dump that wrote no
// file, a state that did not load or save, a screenshot not written,
// also when the run ends before it is taken).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The largest script file read: a line of a few bytes makes an entry, and
// no script a run follows comes near it.
constexpr uint64_t kScriptFileMaxBytes = uint64_t(1) << 20;

// Loads path in place of any earlier script; false (no script) when the
// file cannot be opened, is no regular file or is larger than
// kScriptFileMaxBytes ("script: cannot open 'FILE': REASON").  Bad lines are
// reported with their numbers and skipped.
bool LoadInputScript(const char *path);
// Whether path opens as LoadInputScript opens it, saying why not as it
// does, with the reason in *why (when given: "it does not exist"): the
// start asks before anything it cannot undo.
bool ScriptFileReadable(const char *path, std::string *why = nullptr);
// 24-bit mask of a button list such as "p2:a+b" (player 2 in bits 12..23).
uint32_t ParseButtonMask(const char *text);
// Bytes of a hexadecimal byte text for a poke at offset; null (and *count
// 0) for an empty, odd or non-hexadecimal text or one reaching past WRAM.
// The caller frees the buffer.
uint8_t *ParseHexBytes(uint32_t offset, const char *text, size_t *count);

// One iteration of the script: the pad bits it presses now.
uint32_t TickScript();
// Re-applies the forced pokes to WRAM (after each guest frame).
void ScriptApplyForcedPokes();

// The presenter's word on a screenshot it tried: null when the file was
// written, else why not.  One the script asked for that was not written
// fails the script; until the word comes, a quit waits for it.
void ScriptScreenshotDone(const char *failure);
// The run has ended (by --exit-at-frame, say, with no quit to wait): a
// screenshot the script asked for that is still not taken fails it.
void ScriptRunEnded();

bool ScriptQuitting();
bool ScriptFailed();
// Why the script failed, as the run's exit reason ("script until timed
// out", "script dump NAME wrote no file", "script loadstate 5 failed: ...",
// "script line N refused: ..."); empty while it has not.
const char *ScriptFailureReason();
// Bit 0 player 1, bit 1 player 2: the script drives that player's pad.
uint32_t ScriptControllerBits();
int ScriptEntryCount();

// Drops the script and all its state.
void ScriptFree();
