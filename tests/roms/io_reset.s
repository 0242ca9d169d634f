; map: lorom
; Boot counter for resets.  Every start from the reset vector adds 1 to the
; battery byte at $70:0000 and copies it to RES_DATA; WRAM $0F20 counts NMIs
; since that start.  The result block passes at once (the test drives it).
.include "header.inc"
.include "init.inc"
.include "result.inc"
.p816
.smart -

.segment "CODE"
reset:
    NATIVE_START
    RESULT_BEGIN
    lda $700000
    inc a
    sta $700000
    sta RES_DATA
    stz RES_DATA+$10
    stz RES_DATA+$11
    RESULT_END
    lda #$80
    sta $4200
loop:
    wai
    bra loop

nmi:
    rep #$20
    .a16
    pha
    sep #$20
    .a8
    lda $4210
    rep #$20
    .a16
    inc RES_DATA+$10
    pla
    rti

irq:
    rti

SNES_HEADER "IO RESET", $20, $02, $07, $01
SNES_VECTORS reset, nmi, irq
