; map: lorom
; Pad fixture for the headless capture: a blank screen whose backdrop is
; blue, and red in the frames where pad 1 holds START (read from the auto
; read in each NMI).  RES_PROGRESS counts the NMIs.
.include "header.inc"
.include "init.inc"
.include "result.inc"
.p816
.smart -

.segment "CODE"
reset:
    NATIVE_START
    lda #$80
    sta $2100           ; forced blank while the palette is set
    stz $4200
    RESULT_BEGIN
    stz RES_PROGRESS
    stz RES_PROGRESS+1
    stz $2121
    stz $2122
    lda #$7C
    sta $2122           ; backdrop blue ($7C00)
    stz $212C           ; no layers: the backdrop fills the screen
    stz $212D
    lda #$0F
    sta $2100
    lda #$81
    sta $4200           ; NMI and auto-joypad on
main:
    wai
    bra main

nmi:
    rep #$30
    .a16
    .i16
    pha
    sep #$20
    .a8
    lda $4210           ; acknowledge
@busy:
    lda $4212           ; wait for the auto read to finish
    and #$01
    bne @busy
    stz $2121
    lda $4219           ; B Y Select Start Up Down Left Right
    and #$10
    beq @blue
    lda #$1F
    sta $2122           ; red ($001F)
    stz $2122
    bra @count
@blue:
    stz $2122
    lda #$7C
    sta $2122
@count:
    rep #$20
    .a16
    inc RES_PROGRESS
    pla
    rti

irq:
    rti

SNES_HEADER "SKV CAPTURE PAD", $20, $00, $07, $00
SNES_VECTORS reset, nmi, irq
