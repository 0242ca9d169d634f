; map: lorom
; Battery fixture: a LoROM image with 8 KiB of battery SRAM that the game
; uses as work RAM.  Every NMI adds one to the word at $70:0000 and writes
; "BUSY" after it, so the battery RAM never stays unchanged from one frame
; to the next.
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
    lda #'B'
    sta f:$700002
    lda #'U'
    sta f:$700003
    lda #'S'
    sta f:$700004
    lda #'Y'
    sta f:$700005
    lda #$80
    sta $4200           ; NMI on
@idle:
    wai
    bra @idle
nmi:
    rep #$20
.a16
    pha
    lda f:$700000
    inc a
    sta f:$700000
    pla
    sep #$20
.a8
    rti
irq:
    rti

SNES_HEADER "SKARVELO BATTBUSY", $20, $02, $07, $03
SNES_VECTORS reset, nmi, irq
