; map: lorom
; NMI counting under the frame driver.  The main loop waits in WAI with I
; set; every NMI counts itself and latches the V counter, and the code after
; WAI counts the wake-ups.  Before the loop, the game's PEA patch:
;  1  PEA $C2AE clears Y
;  2  PEA of any other operand leaves Y alone
;  3  both push their operand
.include "header.inc"
.include "init.inc"
.include "result.inc"
.p816
.smart -

NMIS   = RES_DATA+0     ; word: NMIs taken
WAKES  = RES_DATA+2     ; word: returns from WAI
VLINE  = RES_DATA+4     ; word: V counter latched in the last NMI handler
PEA_Y  = RES_DATA+6     ; word: Y after PEA $C2AE
PEA_Y2 = RES_DATA+8     ; word: Y after PEA $1234
PUSHED = RES_DATA+10    ; word: operand pulled back after PEA $C2AE

.segment "CODE"
reset:
    NATIVE_START_WITH $1EFF, $30
    RESULT_BEGIN
    rep #$30
    .a16
    stz NMIS
    stz WAKES
    ldy #$5555
    pea $C2AE
    sty PEA_Y
    pla
    sta PUSHED
    ldy #$5555
    pea $1234
    sty PEA_Y2
    pla
    CHECK16 PEA_Y, $0000, 1
    CHECK16 PEA_Y2, $5555, 2
    CHECK16 PUSHED, $C2AE, 3
    RESULT_END
    sep #$20
    .a8
    lda #$80
    sta $4200           ; NMI on
@wait:
    wai
    rep #$20
    .a16
    inc WAKES
    sep #$20
    .a8
    bra @wait

nmi:
    rep #$20
    .a16
    pha
    inc NMIS
    sep #$20
    .a8
    lda $4210
    lda $213F           ; reset the counter flip-flops
    lda $2137           ; latch H and V
    lda $213D
    sta VLINE
    lda $213D
    and #$01
    sta VLINE+1
    rep #$20
    .a16
    pla
    rti

irq:
    rti

SNES_HEADER "SKARVELO FRAME NMI", $20, $00, $05, $00
SNES_VECTORS reset, nmi, irq
