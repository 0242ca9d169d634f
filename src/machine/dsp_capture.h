// Diagnostic capture of the S-DSP's output to a file: DIDEDIRORO_DSPOUT
// names the file (read once; unset or empty: off).  Each frame's produced
// stereo frames are appended as interleaved signed 16-bit samples, taken
// from the audio trace's window.  A snapshot load starts a new epoch at the
// next frame.  Speculative frames are not captured.  Any failure (the file
// cannot be opened or written, or the samples are no longer there to take)
// ends the capture with a "[dsp_capture]" line, takes its file back and
// fails the run (run_output.h), so a capture is never silently incomplete
// and nothing cut keeps its name.
#pragma once

// Called by RtlRunFrame at the start and the end of each frame.
void ovrane_dspout_begin_frame();
void ovrane_dspout_capture();
// Closes the file and reads the switch again on the next use (tests).
void ovrane_dspout_forget();
