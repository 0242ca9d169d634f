; map: lorom
; Timer IRQs at programmed H/V positions.  For each case of the table the
; IRQ handler records, in this order: $4212 (first thing), $4211 twice, and
; the H and V counters latched through $2137 (low byte, then bit 8, each
; after a $213F read resets the flip-flops).  Records are 8 bytes from
; RES_DATA: hvbjoy, timeup1, timeup2, hlo, hhi, vlo, vhi, 0.  RES_PROGRESS
; counts handled IRQs; the run ends after the last case.
.include "header.inc"
.include "init.inc"
.include "result.inc"
.p816
.smart -

CASE = $0020            ; byte: case being waited for
NCASES = 5

.segment "CODE"
reset:
    NATIVE_START_WITH $1FFF, $38, $30
    RESULT_BEGIN
    stz CASE
    stz RES_PROGRESS
    stz RES_PROGRESS+1
    jsr program
    cli
wait:
    wai
    lda CASE
    cmp #NCASES
    bne wait
    sei
    stz $4200
    RESULT_END
done:
    bra done

; Programs the timers and enables of case CASE.  8-bit A and X.
program:
    ldx CASE
    lda htl,x
    sta $4207
    lda hth,x
    sta $4208
    lda vtl,x
    sta $4209
    lda vth,x
    sta $420A
    lda en,x
    sta $4200
    rts

irq:
    rep #$30
    .a16
    .i16
    pha
    phx
    sep #$30
    .a8
    .i8
    lda $4212
    pha
    lda CASE
    asl a
    asl a
    asl a
    tax
    pla
    sta RES_DATA,x
    lda $4211
    sta RES_DATA+1,x
    lda $4211
    sta RES_DATA+2,x
    lda $2137
    lda $213F
    lda $213C
    sta RES_DATA+3,x
    lda $213C
    and #$01
    sta RES_DATA+4,x
    lda $213D
    sta RES_DATA+5,x
    lda $213D
    and #$01
    sta RES_DATA+6,x
    stz RES_DATA+7,x
    inc RES_PROGRESS
    inc CASE
    lda CASE
    cmp #NCASES
    beq @last
    jsr program
    bra @out
@last:
    stz $4200
@out:
    rep #$30
    .a16
    .i16
    plx
    pla
    rti

nmi:
    rti

.segment "RODATA"
; case:   0 V=50      1 H=128,V=60   2 H=262,V=70   3 V=230   4 V=225 + auto-joypad
htl: .byte $00, 128, <262, $00, $00
hth: .byte $00, $00, >262, $00, $00
vtl: .byte 50, 60, 70, 230, 225
vth: .byte $00, $00, $00, $00, $00
en:  .byte $20, $30, $30, $20, $21

SNES_HEADER "IO TIMERS", $20, $00, $07, $00
SNES_VECTORS reset, nmi, irq
