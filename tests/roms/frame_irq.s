; map: lorom
; Timer IRQs under the frame driver: V-IRQs at lines 50, 100, 150 and 200 of
; every frame (the handler moves VTIME on), the main loop in WAI with I
; clear.  Each IRQ checks that the latched V counter is its own line
; (check 1) and keeps the line in an 8-entry ring; NMI counts frames.
.include "header.inc"
.include "init.inc"
.include "result.inc"
.p816
.smart -

ICOUNT = RES_DATA+0     ; word: IRQs taken
NMIS   = RES_DATA+2     ; word
NEXT   = RES_DATA+4     ; byte: line of the IRQ to come
RING   = RES_DATA+8     ; 8 bytes: lines seen, by ICOUNT mod 8
VSEEN  = RES_DATA+16    ; word: V counter latched in the last IRQ

.segment "CODE"
reset:
    NATIVE_START_WITH $1EFF, $30
    RESULT_BEGIN
    rep #$20
    .a16
    stz ICOUNT
    stz NMIS
    sep #$20
    .a8
    lda #50
    sta NEXT
    sta $4209
    stz $420A
    lda #$A0            ; NMI and V-IRQ
    sta $4200
    cli
@wait:
    wai
    bra @wait

irq:
    rep #$30
    .a16
    .i16
    pha
    phx
    sep #$20
    .a8
    lda $4211           ; acknowledge
    lda $213F
    lda $2137
    lda $213D
    sta VSEEN
    lda $213D
    and #$01
    sta VSEEN+1
    rep #$20
    .a16
    lda ICOUNT
    and #$0007
    tax
    sep #$20
    .a8
    lda VSEEN
    sta RING,x
    lda VSEEN+1
    bne irq_bad
    lda VSEEN
    cmp NEXT
    beq irq_ok
irq_bad:
    RESULT_FAIL 1
irq_ok:
    rep #$20
    .a16
    inc ICOUNT
    sep #$20
    .a8
    lda NEXT
    clc
    adc #50
    cmp #201
    bcc irq_set
    lda #50
irq_set:
    sta NEXT
    sta $4209
    rep #$30
    plx
    pla
    rti

nmi:
    rep #$20
    .a16
    pha
    inc NMIS
    sep #$20
    .a8
    lda $4210
    rep #$20
    pla
    rti

SNES_HEADER "SKARVELO FRAME IRQ", $20, $00, $05, $00
SNES_VECTORS reset, nmi, irq
