; map: lorom
; DSP-1 on a LoROM board: product commands through the chip's port (see
; include/dsp1_mul.inc).
.include "dsp1_mul.inc"

SNES_HEADER "SKARVELO DSP1 LOROM", $20, $03, $07, $00
SNES_VECTORS reset, nmi, irq
