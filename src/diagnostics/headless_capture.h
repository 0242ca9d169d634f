// Headless capture: a run of the game turned into files with no one at the
// keyboard.  Selected presented frames become numbered PNG images of a fixed
// canvas size, the sound one 48 kHz 16-bit stereo WAV rendered frame by
// frame, and an input script holds the pads' buttons by frame number.
//
// The host owns the run: it calls HeadlessCapture_Configure once before SDL
// starts, numbers simulated frames from 1, feeds InputWord/Pad into the
// machine before frame n, hands frame n's audio (AudioFramesFor(n) frames
// at AudioRate) and its read-back picture (when FrameWanted(n)) here, stops
// at ExitFrame or at the first failure, and calls HeadlessCapture_Finish on
// every way out.  A failure is sticky; the host then ends with status 3.
// Main thread only.
#pragma once

#include <cstdint>

struct SnesHostArgs;

// The largest input script read (16 MiB): a line a frame the pads change,
// for hours of play.  A larger file is refused before a byte is read.
constexpr uint64_t kInputScriptMaxBytes = uint64_t(16) << 20;

// Reads the capture options (null: defaults only); the environment
// variables DIDEDIRORO_CAPTURE_OUT and DIDEDIRORO_CAPTURE_WAV stand in for a
// missing frame directory or WAV path.  Non-zero when capture is on; a
// failure is reported by HeadlessCapture_Failed.  An input script with a
// line that is not "<frame> [P:]BUTTONS" (a frame from 0 to 2147483647,
// pad 1-4, known button names joined by '+' or blanks, or "-"), or that is
// longer than 511 characters or holds a NUL byte, fails as a whole, naming
// the line's number.  Its lines end with LF, CR LF or a CR alone; a UTF-8
// byte-order mark at its start is skipped.
bool HeadlessCapture_Configure(const SnesHostArgs *args);
bool HeadlessCapture_Enabled();
bool HeadlessCapture_AudioEnabled();
bool HeadlessCapture_Failed();
// The first failure as one line ("capture: failed to write frame '<path>':
// <reason>"), the run's exit reason; null while nothing failed.
const char *HeadlessCapture_Failure();
// Without the OpenGL output, SDL is told to open no real window.
void HeadlessCapture_SelectVideoDriver(bool opengl);
// The canvas size (either pointer may be null).
void HeadlessCapture_OutputSize(int *width, int *height);
int HeadlessCapture_AudioRate();
// Whether frame n gets a PNG (range and step).
bool HeadlessCapture_FrameWanted(uint32_t frame);
// Scales the picture (0x00RRGGBB words; a negative pitch walks the rows
// upwards) by nearest neighbour into (x, y, w, h) of the black canvas, the
// whole canvas when w or h < 1, and writes frame n's PNG.  Null pixels or an
// empty source mean the renderer had no picture: a failure.
void HeadlessCapture_Present(const uint32_t *pixels, int pitch, int src_width, int src_height, int x, int y, int w,
                             int h, uint32_t frame);
// Stereo frames at 48 kHz that belong to simulated frame n (798 or 799).
uint32_t HeadlessCapture_AudioFramesFor(uint32_t frame);
// Appends interleaved stereo samples to the WAV (within the frame range).
void HeadlessCapture_Audio(const int16_t *samples, uint32_t frames, uint32_t frame);
bool HeadlessCapture_HasInput();
// The script applied up to frame n: pad 0-3's mask (0 for other pads), or
// pad 1's mask in bits 0-11 and pad 2's in bits 12-23.
uint16_t HeadlessCapture_Pad(int pad, uint32_t frame);
uint32_t HeadlessCapture_InputWord(uint32_t frame);
// The frame after which the run ends, 0 for none.
uint32_t HeadlessCapture_ExitFrame();
// Completes the WAV, frees the buffers and prints the totals (when capture
// was on).  Safe to call more than once.
void HeadlessCapture_Finish();

// Tests: forget every setting and the failed flag (after Finish), and
// pretend that many stereo frames are already in the WAV (to reach its
// 32-bit size limit without writing 4 GiB).
void HeadlessCapture_ResetForTests();
void HeadlessCapture_SetAudioFramesWrittenForTests(uint64_t frames);
