; map: hirom
; DSP-1 on a HiROM board: the same product commands (include/dsp1_mul.inc).
; The board is recognised by its title with map $31 and type $05.
.include "dsp1_mul.inc"

SNES_HEADER "SUPER MARIO KART", $31, $05, $07, $00
SNES_VECTORS reset, nmi, irq
