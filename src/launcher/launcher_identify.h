// ROM and disc identification: the digests of a chosen game file, the
// verdict against the descriptor's expectations and revision records, the
// sentences that explain it, and the disc identity of disc-based profiles.
//
// Identification touches no file: lm_read_chosen_rom reads the file (or asks
// the host's load-image callback) and hands the bytes to lm_identify_rom.
// Every outcome is a verdict with a sentence in the model; nothing throws
// and a failed read leaves no trace of the previous report.  Main thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/launcher_model.h"

extern "C" {

// IEEE 802.3 CRC-32 (reflected 0xEDB88320, all-ones start, complemented).
uint32_t ovraneui_crc32_compute(const void *data, size_t size);
// SHA-256 into out[32]; returns out.
uint8_t *ovraneui_sha256_compute(const void *data, size_t size, uint8_t *out);
// SHA-1 into out[20]; returns out.
uint8_t *ovraneui_sha1_compute(const void *data, size_t size, uint8_t *out);
// 40 lower-case hex digits and a terminator into out[41].
void ovraneui_sha1_hex(const uint8_t *digest, char *out);

// Appends formatted text after the buffer's current text while at least one
// byte is free; a full buffer stays as it is and long text is cut.
void lm_appendf(char *buffer, size_t capacity, const char *format, ...) __attribute__((format(printf, 3, 4)));

enum { kLmRequirementSize = 640 };
// The requirement phrase ("" when the descriptor gives nothing to meet)
// into out[kLmRequirementSize].
void lm_rom_requirement(const LauncherModel *model, char *out);

// Fills the identity report from the bytes of one whole file: digests of the
// file less its NES or copier header, matches, revision, verdict, sentence.
void lm_identify_rom(LauncherModel *model, const uint8_t *data, size_t size);

// Files above this are refused before anything is allocated: no cartridge
// comes near it, and a mistaken multi-gigabyte pick must not stall the UI.
constexpr uint64_t kLmRomReadMax = uint64_t(1) << 30;

// Clears the report and sets the file name from rom_path ("(none)").
void lm_reset_rom_report(LauncherModel *model);
// Reads the chosen file (rom_path) and identifies it; disc profiles and the
// "ps2" profile only take its size.  The report must be reset first.
void lm_read_chosen_rom(LauncherModel *model);
// Tells the descriptor's ROM-accepted callback the outcome; a verified file
// it refuses becomes unreadable.
void lm_notify_rom_accepted(LauncherModel *model);

// Disc identification (disc_layout 1): fills the disc identity block from
// the verify-image callback or a placeholder; an abort answer ends the run.
void run_verify(LauncherModel *model);

// The serial a chosen disc gets when nothing verified it.
extern const char kLmPlaceholderSerial[];

}  // extern "C"
