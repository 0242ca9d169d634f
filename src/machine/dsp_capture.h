// Diagnostic capture of the S-DSP's output to a file: DIDEDIRORO_DSPOUT
// names the file (read once; unset or empty: off).  Each frame's produced
// stereo frames are appended as interleaved signed 16-bit samples, taken
// from the audio trace's window.  A snapshot load starts a new epoch at the
// next frame.  Speculative frames are not captured.  Any failure prints a
// "[dsp_capture]" line and ends the process with status 1, so a capture is
// never silently incomplete.
#pragma once

// Called by RtlRunFrame at the start and the end of each frame.
void ovrane_dspout_begin_frame();
void ovrane_dspout_capture();
// Closes the file and reads the switch again on the next use (tests).
void ovrane_dspout_forget();
