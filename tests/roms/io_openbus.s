; map: lorom
; The status registers $4210-$4212 drive only some of their data bits; the
; rest show the last byte on the data bus.  Each read is stored from
; RES_DATA in this order:
;   +0  P after BIT $4210         (V = bit 6 of the operand's high byte $42)
;   +1  LDA $4210                 (after an acknowledging read)
;   +2  LDA $4211
;   +3  LDA $4212
;   +4  LDA [$10] -> $3F:4210     (the pointer's bank byte $3F is on the bus)
;   +5  LDA [$10] -> $3F:4211
;   +6  LDA [$10] -> $3F:4212
;   +7  LDA $4216                 (a fully driven register: the product 0)
; The test compares the bits each register leaves to the bus.
.include "header.inc"
.include "init.inc"
.include "result.inc"
.p816
.smart -

.segment "CODE"
reset:
    NATIVE_START
    RESULT_BEGIN
    stz $4200           ; no NMI, IRQ or auto read
    stz $4202           ; product 0
    stz $4203
    lda $4210           ; acknowledge whatever the reset left
    clv
    bit $4210
    php
    pla
    sta RES_DATA+0
    lda $4210
    sta RES_DATA+1
    lda $4211
    sta RES_DATA+2
    lda $4212
    sta RES_DATA+3
    lda #$3F
    sta $12             ; pointer bank
    lda #$42
    sta $11
    lda #$10
    sta $10
    lda [$10]
    sta RES_DATA+4
    lda #$11
    sta $10
    lda [$10]
    sta RES_DATA+5
    lda #$12
    sta $10
    lda [$10]
    sta RES_DATA+6
    lda $4216
    sta RES_DATA+7
    RESULT_END
@idle:
    bra @idle

nmi:
irq:
    rti

SNES_HEADER "IO OPEN BUS", $20, $00, $07, $00
SNES_VECTORS reset, nmi, irq
