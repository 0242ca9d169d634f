// Voice-clip detector: once per frame, recognises which spoken clip the
// sound program is streaming by comparing audio RAM $D700-$D723 with the
// first 36 bytes of each known clip in the ROM image.  SKARVELO_VOICE_TRACE
// (set at all, read once) prints "[voice] f=%d clip=%03d" on each change.
#pragma once

// After every emulated frame.  Scans only when the window changed since
// the last call; the first match in table order wins; nothing matching
// keeps the current clip.
void VoicesAfterFrame();
// 1-229 for the clip last recognised, 0 before any.
int VoiceCurrentClip();
// Forgets the clip, the remembered window and the cached trace switch.
void VoiceResetForTests();
