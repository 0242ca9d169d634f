; map: lorom
; Subroutines for the translated-routine tests (the tests carry hand-written
; routines in the generated form for sub_add, sub_nest, sub_pull and
; sub_far; sub_plain stays interpreted).  The main loop runs without end,
; so slices stop anywhere in it; NMI also calls sub_add.  All in 16-bit A/X.
; The stack sits below $1F00 so that translated bodies may use it.
.include "header.inc"
.include "result.inc"
.p816
.smart -

ACC    = $0100          ; word
CNT    = $0102          ; word
PLAIN  = $0104          ; word
FAR    = $0106          ; word
ITER   = $0108          ; word
FRAMES = $010A          ; word

.segment "CODE"
reset:
    sei
    clc
    xce
    rep #$30
    .a16
    .i16
    ldx #$1EFF
    txs
    lda #$0000
    tcd
    sta ACC
    sta CNT
    sta PLAIN
    sta FAR
    sta ITER
    sta FRAMES
    sep #$20
    .a8
    pha
    plb
    lda #$80
    sta $4200
    rep #$20
    .a16
loop:
    jsr sub_add
    jsr sub_nest
    jsl sub_far
    inc ITER
    bra loop

nmi:
    rep #$30
    pha
    jsr sub_add
    inc FRAMES
    sep #$20
    .a8
    lda $4210
    rep #$20
    .a16
    pla
    rti

irq:
    rti

.res $8100 - $8000 - (* - reset), $EA
; $00:8100
sub_add:
    lda ACC
    clc
    adc #$0003
    sta ACC
    inc CNT
    rts

.res $8120 - $8100 - (* - sub_add), $EA
; $00:8120: calls sub_add, the interpreted sub_plain, then sub_pull, which
; returns straight to our caller: the store after it never runs.
sub_nest:
    jsr sub_add
    jsr sub_plain
    jsr sub_pull
    stz ACC
    rts

.res $8140 - $8120 - (* - sub_nest), $EA
; $00:8140: drops its own return address and returns to its caller's caller.
sub_pull:
    pla
    rts

.res $8160 - $8140 - (* - sub_pull), $EA
; $00:8160: no translated body
sub_plain:
    inc PLAIN
    rts

SNES_HEADER "SKARVELO FRAME CALLS", $20, $00, $07, $00
SNES_VECTORS reset, nmi, irq

.segment "BANK1"
; $01:8000
sub_far:
    lda ACC
    eor FAR
    sta FAR
    rtl
