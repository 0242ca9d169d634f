; map: lorom
; A guest that hangs where the frame driver has hooks and flags installed.
; The test puts the hang place into MODE before the first frame and may
; change it between frames:
;   0  no hang: NMI counts frames, the main loop waits in WAI
;   1  the main code hangs in a later slice of the frame (after line 240)
;   2  the NMI handler hangs (the NMI's first slice, nmiFlag raised)
;   3  the timer-IRQ handler at line 100 hangs
; The hang is a call of the routine at $00:8100, which the test replaces
; with a translated body that never returns.  Interpreted, the routine
; returns at once: a guest that goes on at the place it was hung in then
; leaves the hang the way it came, and the next frame calls it again.
.include "header.inc"
.include "init.inc"
.include "result.inc"
.include "frame.inc"
.p816
.smart -

MODE  = $0F80           ; byte, set by the test
NMIS  = RES_DATA+0      ; word: NMIs taken
WAKES = RES_DATA+2      ; word: returns from WAI
IRQS  = RES_DATA+4      ; byte: timer IRQs taken

.segment "CODE"
base:
reset:
    jmp start

    AT $0100            ; $00:8100
hang:
    rts

start:
    NATIVE_START_WITH $1EFF, $30
    RESULT_BEGIN
    rep #$20
    .a16
    stz NMIS
    stz WAKES
    stz IRQS
    sep #$20
    .a8
    lda #100
    sta $4209
    stz $420A
    lda #$80            ; NMI on; the first NMI adds the V-IRQ in mode 3
    sta $4200
main:
    cli
    wai
    rep #$20
    .a16
    inc WAKES
    sep #$20
    .a8
    lda MODE
    cmp #1
    bne main
@late:                  ; wait for line 240 or later, then hang
    lda $213F
    lda $2137
    lda $213D
    xba
    lda $213D
    and #$01
    xba
    rep #$20
    .a16
    cmp #240
    sep #$20
    .a8
    bcc @late
    jsr hang
    bra main

nmi:
    NMI_COUNT_BEGIN NMIS
    lda MODE
    cmp #3
    bne @no_irq
    lda #$A0            ; NMI and V-IRQ
    sta $4200
    bra @done
@no_irq:
    cmp #2
    bne @done
    jsr hang
@done:
    NMI_COUNT_END

irq:                    ; keeps the main code's register widths
    pha
    lda $4211
    inc IRQS
    lda MODE
    cmp #3
    bne @done
    jsr hang
@done:
    pla
    rti

SNES_HEADER "SKARVELO FRAME WDOG", $20, $00, $05, $00
SNES_VECTORS reset, nmi, irq
