; map: lorom
; A SuperFX board: the main CPU starts GSU jobs that stop at once, each
; after a longer delay than the one before, then clears I and polls a flag
; that the GSU's IRQ handler sets, counting the passes of its polling loop.
; The job has stopped before the loop begins, so a CPU that takes a pending
; IRQ at its next instruction boundary counts 1 pass at every delay.
;
; Result block: +0..+15 the passes counted in rounds 0..15 (delays of 1,
; 8, 15 ... 106 loop passes); RES_PROGRESS the rounds done.
.include "header.inc"
.include "init.inc"
.include "result.inc"
.include "gsu.inc"
.p816
.smart -

DONE    = $0010         ; byte: set by the IRQ handler
PASSES  = $0011         ; byte: polling passes of this round
DELAY   = $0012         ; word: delay-loop passes of this round
ROUNDS  = 16
STEP    = 7             ; delay-loop passes added per round
ROUTINE = $0200         ; WRAM copy of `round`

.segment "CODE"
reset:
    NATIVE_START
    GSU_ROM_START round, round_end, ROUTINE, 0     ; 10.7 MHz
    ldx #1
    stx DELAY
    ldy #$0000
@next:
    stz DONE
    ldx DELAY
    jsr ROUTINE         ; A: the passes counted
    sta RES_DATA,y
    iny
    sty RES_PROGRESS
    rep #$20
    .a16
    lda DELAY
    clc
    adc #STEP
    sta DELAY
    sep #$20
    .a8
    cpy #ROUNDS
    bne @next
    RESULT_END
@idle:
    wai
    bra @idle

; Runs from WRAM (the GSU owns the ROM while its job runs): starts the job,
; waits X delay-loop passes with I set, then polls with I clear.
round:
    phy
    ldy #gsu_stop
    sty $301E           ; R15; the write of $301F starts the job
@delay:
    dex
    bne @delay
    stz PASSES
    cli
@poll:
    inc PASSES
    lda DONE
    beq @poll
    sei
    lda PASSES
    ply
    rts
round_end:

irq:
    pha
    lda $3031           ; SFR high: the read acknowledges the GSU's IRQ
    lda #$01
    sta DONE
    pla
    rti

nmi:
    rti

; ---- GSU code
gsu_stop:
    g_stop
    g_nop

SNES_HEADER "SKARVELO SFX IRQ", $20, $15, $07, $00
SNES_VECTORS reset, nmi, irq
