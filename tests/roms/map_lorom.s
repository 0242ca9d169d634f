; map: lorom
; Mapping fixture: a LoROM image of four 32 KiB banks with 8 KiB of battery
; SRAM.  Each bank starts with "BANK" and its number and ends with $E0 + its
; number, so a test can tell through the bus which file bank an address
; reaches (and that the last byte of the image is reached without running
; past it).
.include "header.inc"
.p816
.smart -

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

.segment "RODATA"
    .byte "BANK", 0

.segment "BANK1"
    .byte "BANK", 1
    .res $8000 - 5 - 1, $00
    .byte $E1

.segment "BANK2"
    .byte "BANK", 2
    .res $8000 - 5 - 1, $00
    .byte $E2

.segment "BANK3"
    .byte "BANK", 3
    .res $8000 - 5 - 1, $00
    .byte $E3

SNES_HEADER "SKARVELO MAP LOROM", $20, $02, $07, $03
SNES_VECTORS reset, nmi, irq
