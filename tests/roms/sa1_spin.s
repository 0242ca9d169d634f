; map: lorom
; An SA-1 that never rests: its program multiplies and accumulates in a
; loop, counting rounds in I-RAM $0000 and leaving the running sum at
; $0010-$0014, while the main CPU copies the count and the sum into
; RES_DATA on every pass of its own loop.  The byte at $01:8000 is written
; to $2200 at start: $00 releases the SA-1, $20 keeps it held in reset.
; The result block passes at once; RES_DATA+8 counts the main CPU's passes.
.include "header.inc"
.include "init.inc"
.include "result.inc"
.p816
.smart -

.segment "CODE"
reset:
    NATIVE_START
    RESULT_BEGIN
    lda #$FF
    sta $2229
    rep #$20
    .a16
    lda #.loword(sa1_reset)
    sta $2203
    stz RES_DATA+8
    sep #$20
    .a8
    lda f:start_mode
    sta $2200
    RESULT_END
loop:
    ldx #$0000
copy:
    lda $3000,x
    sta RES_DATA,x
    inx
    cpx #$0006
    bne copy
    lda $3010
    sta RES_DATA+6
    rep #$20
    .a16
    inc RES_DATA+8
    sep #$20
    .a8
    bra loop

nmi:
irq:
    rti

sa1_reset:
    NATIVE_START_WITH $07FF, $30   ; stack at the top of I-RAM
    lda #$FF
    sta $222A
    lda #$02
    sta $2250               ; multiply-accumulate
    rep #$20
    .a16
    stz $00
    ldy #$0001
sa1_loop:
    tya
    sta $2251
    eor #$5A5A
    sta $2253               ; starts the product
    iny
    inc $00
    sep #$20
    .a8
    ldx #$0000
sum:
    lda $2306,x
    sta $10,x
    inx
    cpx #$0005
    bne sum
    rep #$20
    .a16
    bra sa1_loop

.segment "BANK1"
start_mode:
    .byte $00

SNES_HEADER "SA1 SPIN", $23, $35, $07, $03
SNES_VECTORS reset, nmi, irq
