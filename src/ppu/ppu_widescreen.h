// Widescreen configuration of the picture unit: up to 272 extra columns on
// each side of the 256-pixel picture, which layers extend into them and how
// (clamped, repeated, mirrored, stretched, split at an anchor, bounded by a
// world range, elastically remapped), per layer and per band of lines.  The
// setters validate and store into the `Ppu`'s widescreen groups; the
// renderers read the fields.  Five routines place layer pixels into the
// margins for the background renderers.
//
// Conventions: layer 0-3 is BG1-BG4 (a world entry 4 is the sprites); a
// layer or slot out of range makes the call do nothing; an invalid range
// stores zeros (an empty band).  Null Ppu: nothing.
#pragma once

#include <cstdint>

#include "ppu/ppu.h"

enum : int { kPpuMaxExtraSpace = 272 };

// View extents.
void PpuSetExtraSpace(Ppu *ppu, uint16_t extra);          // margins drawn on both sides
void PpuSetExtraSpaceCentered(Ppu *ppu, uint16_t extra);  // picture centred, margins empty
void PpuSetExtraSideSpace(Ppu *ppu, int left, int right, int param);
void PpuSetWidescreenViewAnchor(Ppu *ppu, bool anchor);
int PpuWsExtraOverride();  // DIDEDIRORO_WS_EXTRA (0-272), or -1 when unset

// HUD.
void PpuSetWidescreenHudSplit(Ppu *ppu, int split, int bandStart, int bandEnd);
void PpuSetWidescreenHudAlwaysVisible(Ppu *ppu, bool on);
void PpuSetWsHudOamBand(Ppu *ppu, int line, int xStart, int xEnd);
void PpuSetWsHudOamShift(Ppu *ppu, int count);
void PpuSetWsHudOamShiftRange(Ppu *ppu, int first, int count);
void PpuSetWsHudOamShiftRange2(Ppu *ppu, int first, int count);
void PpuSetWidescreenBg3Widen(Ppu *ppu, int line);
void PpuSetWidescreenLayerMask(Ppu *ppu, int mask);
void PpuSetMode2LayerCapture(Ppu *ppu, int layer);  // 0 BG1, 1 BG2, else off
const uint8_t *PpuGetMode2LayerCapture(const Ppu *ppu);  // 224 rows of 256, or null when off
const uint8_t *PpuGetMode2Bg1Palette(const Ppu *ppu);

// Layers.
void PpuSetWidescreenLayerClamp(Ppu *ppu, int mask);
void PpuSetWidescreenLayerMirror(Ppu *ppu, int mask);
void PpuSetWidescreenLayerRepeat(Ppu *ppu, int mask);
void PpuSetWidescreenLayerClampBand(Ppu *ppu, int layer, int start, int end);
void PpuSetWidescreenLayerRepeatBand(Ppu *ppu, int layer, int start, int end);
void PpuSetWidescreenLayerStretchBand(Ppu *ppu, int layer, int start, int end);
void PpuSetWidescreenLayerAnchorBand(Ppu *ppu, int layer, int lineStart, int lineEnd, int xStart,
                                     int xEnd);
void PpuSetWidescreenLayerAnchorBandSlot(Ppu *ppu, int slot, int layer, int lineStart,
                                         int lineEnd, int xStart, int xEnd);
void PpuSetWidescreenLayerMarginGap(Ppu *ppu, int layer, int left, int right);
void PpuSetWidescreenLayerViewportInset(Ppu *ppu, int layer, int left, int right);
void PpuSetWidescreenWindowExpansion(Ppu *ppu, int layers, int windows);
void PpuSetWidescreenLayerWorldMirrorBand(Ppu *ppu, int entry, int lineStart, int lineEnd,
                                          int worldStart, int worldEnd);
void PpuSetWidescreenLayerWorldMirrorBandSlot(Ppu *ppu, int slot, int entry, int lineStart,
                                              int lineEnd, int worldStart, int worldEnd);
void PpuSetWidescreenLayerWorldClipBand(Ppu *ppu, int entry, int lineStart, int lineEnd, int mode,
                                        int worldStart, int worldEnd);
void PpuSetWidescreenLayerWorldClipBandSlot(Ppu *ppu, int slot, int entry, int lineStart,
                                            int lineEnd, int mode, int worldStart, int worldEnd);
void PpuSetWidescreenLayerWorldRepeatBand(Ppu *ppu, int entry, int lineStart, int lineEnd,
                                          int worldStart, int worldEnd, int period);
void PpuSetWidescreenLayerWorldRepeatBandSlot(Ppu *ppu, int slot, int entry, int lineStart,
                                              int lineEnd, int worldStart, int worldEnd,
                                              int period);
void PpuSetWidescreenLayerElasticBand(Ppu *ppu, int layer, int lineStart, int lineEnd,
                                      const PpuElasticSegment *segments, int count);
void PpuSetWidescreenLayerElasticBandSlot(Ppu *ppu, int slot, int layer, int lineStart,
                                          int lineEnd, const PpuElasticSegment *segments,
                                          int count);
// Keeps the picture's [keepStart, keepEnd) in place and stretches the rest
// into the margins; true when the band holds every segment built.
bool PpuSetWidescreenLayerElasticSplitBandSlot(Ppu *ppu, int slot, int layer, int lineStart,
                                               int lineEnd, int gapStart, int gapEnd,
                                               int keepStart, int keepEnd);

// Sprites.
void PpuWsSetOamLeftHints(Ppu *ppu, const uint8_t bits[16]);  // null clears
void PpuWsSetOamRightHints(Ppu *ppu, const uint8_t bits[16]);
void PpuWsEnableOamFullX(Ppu *ppu, bool on);
void PpuWsSetOamFullX(Ppu *ppu, int sprite, int x);

// Other.
void PpuSetExtraObjects(Ppu *ppu, const void *records, uint64_t count);
void PpuSetWidescreenLineEnhancer(Ppu *ppu, PpuLineEnhancerFn *fn, void *userData);
void PpuClearOverlayCaptures(Ppu *ppu);
void PpuClearOverlayBindings(Ppu *ppu);
int PpuBindOverlaySurface(Ppu *ppu, int index, uint32_t *pixels, uint32_t pitch);
int PpuSetOverlayCapture(Ppu *ppu, int index, int x, int y, int w, int h, int flags);
int PpuSetOverlayOamRange(Ppu *ppu, int first, int count);

// Margin placement.  `values` holds one signed offset per span of `windows`.
// Splits the span that strictly contains x; a full list (7 spans) is left.
void PpuWindowsSplit(PpuWindows *windows, int16_t *values, int x);
// Gives spans wholly in the margins the layer's margin gaps.
void PpuApplyMarginGap(const Ppu *ppu, int layer, PpuWindows *windows, int16_t *values);
// Merges of a temporary layer line src into dst (line buffers, index x + 544):
// a word is taken where it is larger than the one already there.
void PpuMergePaddedBackground(const Ppu *ppu, uint16_t *dst, const uint16_t *src, bool repeat,
                              bool useSurface);
void PpuMergeWorldBoundedBackground(const Ppu *ppu, uint16_t *dst, const uint16_t *src,
                                    int worldStart, int worldEnd, int origin, bool clip,
                                    int period);
void PpuMergeElasticBackground(const Ppu *ppu, uint16_t *dst, const uint16_t *src,
                               const PpuElasticSegment *segments, int count);
