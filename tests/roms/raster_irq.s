; map: lorom
; A backdrop colour change from an H/V IRQ mid-frame: the NMI at the start
; of V-blank sets CGRAM 0 to red for the coming field, the timer IRQ at line
; 100 (dot 20) sets it to blue.  The picture shows red on rows 1-100 and blue
; from row 101.  RES_PROGRESS counts IRQs taken.
.include "header.inc"
.include "init.inc"
.include "result.inc"
.p816
.smart -

RED  = $001F
BLUE = $7C00

.segment "CODE"
reset:
    NATIVE_START_WITH $1FFF, $38, $30
    lda #$80
    sta $2100           ; forced blank while setting up
    stz $4200
    RESULT_BEGIN
    stz RES_PROGRESS
    stz RES_PROGRESS+1
    stz $212C           ; nothing on the main screen: the backdrop only
    stz $212D
    stz $2130
    stz $2131
    stz $2121
    lda #<RED
    sta $2122
    lda #>RED
    sta $2122
    lda #20
    sta $4207           ; HTIME dot 20
    stz $4208
    lda #100
    sta $4209           ; VTIME line 100
    stz $420A
    lda #$0F
    sta $2100
    lda #$B0
    sta $4200           ; NMI, H and V timer IRQ
    cli
main:
    wai
    bra main

irq:
    pha
    lda $4211           ; acknowledge
    stz $2121
    lda #<BLUE
    sta $2122
    lda #>BLUE
    sta $2122
    inc RES_PROGRESS
    pla
    rti

nmi:
    pha
    lda $4210
    stz $2121
    lda #<RED
    sta $2122
    lda #>RED
    sta $2122
    pla
    rti

SNES_HEADER "SKARVELO RASTER IRQ", $20, $00, $07, $00
SNES_VECTORS reset, nmi, irq
