; map: lorom
; A game that runs with NMI off, polls for V-blank and then turns NMI on for
; a moment.  CFG (set by the test before the first frame): 0 turns NMI on
; while the V-blank NMI flag is still up, 1 acknowledges the flag ($4210)
; first.  Right after the enable and one more instruction the code notes
; how many NMIs came, then turns NMI off again and waits for V-blank to end.
.include "header.inc"
.include "init.inc"
.include "result.inc"
.include "frame.inc"
.p816
.smart -

CFG    = $0F80          ; byte, set by the test
NMIS   = RES_DATA+0     ; word: NMIs taken
AT_ON  = RES_DATA+2     ; word: NMIs taken at the last enable
ROUNDS = RES_DATA+4     ; word: V-blanks seen
NMI_V  = RES_DATA+6     ; word: V counter latched in the last NMI

.segment "CODE"
reset:
    NATIVE_START_WITH $1EFF, $30
    RESULT_BEGIN
    rep #$20
    .a16
    stz NMIS
    stz AT_ON
    stz ROUNDS
    stz NMI_V
    sep #$20
    .a8
    stz $4200
main:
@blank:
    lda $4212
    bpl @blank
    lda CFG
    beq @enable
    lda $4210           ; acknowledge the flag
@enable:
    rep #$20
    .a16
    lda NMIS
    tax
    sep #$20
    .a8
    lda #$80
    sta $4200
    nop
    rep #$20
    .a16
    txa
    eor #$FFFF
    sec
    adc NMIS            ; NMIS now - NMIS before
    sta AT_ON
    sep #$20
    .a8
    stz $4200
@in_blank:
    lda $4212
    bmi @in_blank
    rep #$20
    .a16
    inc ROUNDS
    sep #$20
    .a8
    bra main

nmi:
    NMI_COUNT_BEGIN NMIS
    LATCH_V NMI_V
    NMI_COUNT_END

irq:
    rti

SNES_HEADER "SKARVELO NMI POLL", $20, $00, $05, $00
SNES_VECTORS reset, nmi, irq
