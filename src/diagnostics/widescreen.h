// The present copy: moves the frame's finished picture into the surface the
// renderer is about to show, and writes it as a BMP when the
// DIDEDIRORO_FRAME_BMP variables ask for it (read on the first call).
// Runs for every presented frame: with no variable set it costs the copy.
#pragma once

#include <cstdint>

// Copies height rows of width pixels (source rows packed) into dst, whose
// rows are dst_pitch bytes apart.
void RtlWidescreenPresent(uint32_t *dst, int dst_pitch, const uint32_t *src, int width, int height);
// Tests: read the variables again at the next call.
void RtlWidescreenPresentResetForTests();
