; map: lorom
; A Cx4 board: the main CPU points the chip at a program in bank 1, sets a
; delay count in R2 and starts it, then waits.  The program reads data-ROM
; constants, adds and shifts them, writes the results to data RAM, counts
; its rounds there, burns the delay and halts with its IRQ.  The IRQ
; handler acknowledges, copies data RAM to the result block and starts the
; next round until ROUNDS are done.
;   RES_DATA+0..2  e[3] + e[257]       = $3AAAAA
;   RES_DATA+3..5  e[576] >> 8 (arith) = $FFB504
;   RES_DATA+6     rounds completed
;   RES_DATA+16    per round: H and V counter (low bytes) when its IRQ came,
;                  so the chip's timing shows in the result block
.include "header.inc"
.include "header_ext.inc"
.include "init.inc"
.include "result.inc"
.include "hg51b.inc"
.include "cx4_demo_prog.inc"
.p816
.smart -

ROUNDS = 8
DELAY  = 20000          ; loop passes of 7 chip cycles each

.segment "CODE"
reset:
    NATIVE_START
    RESULT_BEGIN
    stz $7F51           ; chip IRQs on
    CX4_POINT_AT_PROGRAM
    jsr start_chip
    cli
@wait:
    wai
    bra @wait

start_chip:
    lda #<DELAY
    sta $7F86           ; R2, three bytes
    lda #>DELAY
    sta $7F87
    stz $7F88
    stz $7F4F           ; start at PC 0
    rts

irq:
    rep #$30
    .a16
    .i16
    pha
    phx
    sep #$20
    .a8
    lda #$01            ; acknowledge: clears the request
    sta $7F51
    stz $7F51
    rep #$20
    .a16
    lda $6006           ; the round just finished
    and #$000F
    asl
    tax
    sep #$20
    .a8
    lda $213F           ; reset the counter latch's byte order
    lda $2137           ; latch the beam
    lda $213C
    sta RES_DATA+16,x
    lda $213C
    lda $213D
    sta RES_DATA+17,x
    lda $213D
    ldx #0
@copy:
    lda $6000,x
    sta RES_DATA,x
    inx
    cpx #7
    bne @copy
    lda $6006
    sta RES_PROGRESS
    cmp #ROUNDS
    bcs irq_done
    jsr start_chip
    jmp irq_out
irq_done:
    CHECK8 RES_DATA+0, $AA, 1
    CHECK8 RES_DATA+1, $AA, 2
    CHECK8 RES_DATA+2, $3A, 3
    CHECK8 RES_DATA+3, $04, 4
    CHECK8 RES_DATA+4, $B5, 5
    CHECK8 RES_DATA+5, $FF, 6
    RESULT_END
irq_out:
    rep #$30
    plx
    pla
    rti

nmi:
    rti


SNES_HEADER_EXT "SKARVELO CX4", $20, $F3, $07, $00, $10
SNES_VECTORS reset, nmi, irq
