; map: lorom
; Battery fixture: a LoROM image with 8 KiB of battery SRAM that counts its
; starts.  At reset it adds one to the byte at $70:0000 and writes "SAVE"
; after it, then idles with interrupts off.  A test that sees the count
; grow from one start to the next knows the battery save survived between
; them.
.include "header.inc"
.p816
.smart -

.segment "CODE"
reset:
    sei
    clc
    xce
    sep #$20
.a8
    lda f:$700000
    inc a
    sta f:$700000
    lda #'S'
    sta f:$700001
    lda #'A'
    sta f:$700002
    lda #'V'
    sta f:$700003
    lda #'E'
    sta f:$700004
@idle:
    wai
    bra @idle
nmi:
irq:
    rti

SNES_HEADER "SKARVELO BATTERY", $20, $02, $07, $03
SNES_VECTORS reset, nmi, irq
