; map: lorom
; STP under the frame driver.  The boot code waits for one NMI (so NMI is
; known to work), marks that it reached STP and passes, and then executes
; STP with NMI still enabled.  The stopped CPU runs nothing until a reset:
; no NMI handler, no store after STP.
;   REACHED  1 once STP is next
;   AFTER    stays 0: written only by the code after STP
;   NMIS     NMIs taken; stays 1 while the CPU is stopped
;  1  the first NMI came while the guest waited for it
.include "header.inc"
.include "init.inc"
.include "result.inc"
.include "frame.inc"
.p816
.smart -

NMIS    = RES_DATA+0    ; word
REACHED = RES_DATA+2    ; word
AFTER   = RES_DATA+4    ; word

.segment "CODE"
reset:
    NATIVE_START
    RESULT_BEGIN
    rep #$20
    .a16
    stz NMIS
    stz REACHED
    stz AFTER
    sep #$20
    .a8
    lda #$80
    sta $4200           ; NMI on
    cli
@wait:
    wai
    rep #$20
    .a16
    lda NMIS
    sep #$20
    .a8
    beq @wait
    CHECK16 NMIS, 1, 1
    RESULT_END
    rep #$20
    .a16
    lda #1
    sta REACHED
    stp
    lda #$DEAD
    sta AFTER
    RESULT_FAIL 2
@spin:
    bra @spin

nmi:
    NMI_COUNT_BEGIN NMIS
    NMI_COUNT_END

irq:
    rti

SNES_HEADER "SKARVELO CPU STP", $20, $00, $05, $00
SNES_VECTORS reset, nmi, irq
