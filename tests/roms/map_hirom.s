; map: hirom
; Mapping fixture: a HiROM image of two 64 KiB banks with 8 KiB of battery
; SRAM.  File bank 0 starts with "LO0" (reached at $C0:0000 only) and bank 1
; with "HI1"; bank 1 ends with $E1 at the very end of the image.
.include "header.inc"
.p816
.smart -

.segment "LODATA"
    .byte "LO0"

.segment "CODE"
reset:
    sei
    clc
    xce
@idle:
    wai
    bra @idle
nmi:
irq:
    rti

.segment "BANK1"
    .byte "HI1"
    .res $10000 - 3 - 1, $00
    .byte $E1

SNES_HEADER "SKARVELO MAP HIROM", $21, $02, $07, $03
SNES_VECTORS reset, nmi, irq
