; map: lorom
; CPU-bound loop for the interpreter benchmark: loads, stores, arithmetic,
; index steps, branches, a call and width changes, over and over.  It never
; stops; the benchmark runs it for a fixed number of steps.
.include "header.inc"
.include "init.inc"
.include "result.inc"
.p816
.smart -

SUM   = $10             ; word
COUNT = $12             ; word
MIX   = $14             ; word
LPTR  = $16             ; long pointer to `table`

.segment "CODE"
reset:
    NATIVE_START
    RESULT_BEGIN
    rep #$30
    .a16
    .i16
    stz SUM
    stz COUNT
    lda #.loword(table)
    sta LPTR
    sep #$20
    .a8
    lda #^table
    sta LPTR+2
    rep #$20
    .a16
outer:
    ldx #0
    ldy #0
inner:
    lda SUM
    clc
    adc table,x
    sta SUM
    eor [LPTR],y
    sta $0200,x
    lsr a
    and #$00FF
    bne :+
    inc MIX
:   inx
    inx
    iny
    iny
    cpx #32
    bne inner
    jsr mix8
    inc COUNT
    lda COUNT
    sta RES_PROGRESS
    bra outer

mix8:
    sep #$20
    .a8
    lda MIX
    eor #$5A
    sta MIX+1
    rep #$20
    .a16
    rts

unused:
    rti

.segment "RODATA"
table:
    .word $0123, $4567, $89AB, $CDEF, $1357, $9BDF, $2468, $ACE0
    .word $FEDC, $BA98, $7654, $3210, $0F0F, $F0F0, $5555, $AAAA

SNES_HEADER "INTERP BENCH", $20, $00, $07, $00
SNES_VECTORS reset, unused, unused
