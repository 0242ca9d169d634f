; map: lorom
; Benchmark load for a Cx4 board: every NMI starts the chip's program (data
; ROM reads, results to data RAM, a delay of DELAY 7-cycle passes, about a
; tenth of a frame of chip time) while the main CPU waits; the chip's IRQ
; is off.  RES_PROGRESS counts the frames.
.include "header.inc"
.include "header_ext.inc"
.include "init.inc"
.include "result.inc"
.include "hg51b.inc"
.include "cx4_demo_prog.inc"
.p816
.smart -

DELAY = 4000

.segment "CODE"
reset:
    NATIVE_START
    RESULT_BEGIN
    lda #$01
    sta $7F51           ; no chip IRQ
    CX4_POINT_AT_PROGRAM
    lda #$80
    sta $4200           ; NMI on
@wait:
    wai
    bra @wait

nmi:
    rep #$20
    .a16
    pha
    sep #$20
    .a8
    lda $4210
    lda #<DELAY
    sta $7F86
    lda #>DELAY
    sta $7F87
    stz $7F88
    stz $7F4F           ; a new round
    rep #$20
    .a16
    inc RES_PROGRESS
    pla
    rti

irq:
    rti


SNES_HEADER_EXT "SKARVELO CX4 FRAME", $20, $F3, $07, $00, $10
SNES_VECTORS reset, nmi, irq
