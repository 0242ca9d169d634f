; map: lorom
; Multiplier and divider: the reset values, then products and quotients read
; by the very next instruction after the write that starts them (the unit
; has its results at once).  Each case checks itself; the values are also
; left at RES_DATA (products as words from $0F10, quotient/remainder pairs
; from $0F40).
.include "header.inc"
.include "init.inc"
.include "result.inc"
.p816
.smart -

.macro MULCASE ma, mb, n
    sep #$20
    .a8
    lda #ma
    sta $4202
    lda #mb
    sta $4203
    rep #$20
    .a16
    lda $4216
    sta RES_DATA+2*(n)
    CHECK16 RES_DATA+2*(n), (ma)*(mb), 10+(n)
.endmacro

; A new $4203 write multiplies by the last $4202 value again.
.macro MULAGAIN mb, ma, n
    sep #$20
    .a8
    lda #mb
    sta $4203
    rep #$20
    .a16
    lda $4216
    sta RES_DATA+2*(n)
    CHECK16 RES_DATA+2*(n), (ma)*(mb), 10+(n)
.endmacro

.macro DIVCASE dividend, divisor, n
    rep #$20
    .a16
    lda #dividend
    sta $4204
    sep #$20
    .a8
    lda #divisor
    sta $4206
    rep #$20
    .a16
    lda $4214
    sta RES_DATA+$30+4*(n)
    lda $4216
    sta RES_DATA+$32+4*(n)
    .if (divisor) = 0
    CHECK16 RES_DATA+$30+4*(n), $FFFF, 40+2*(n)
    CHECK16 RES_DATA+$32+4*(n), dividend, 41+2*(n)
    .else
    CHECK16 RES_DATA+$30+4*(n), (dividend)/(divisor), 40+2*(n)
    CHECK16 RES_DATA+$32+4*(n), (dividend) .mod (divisor), 41+2*(n)
    .endif
.endmacro

.segment "CODE"
reset:
    NATIVE_START
    RESULT_BEGIN
    ; reset values, before any write
    rep #$20
    .a16
    lda $4216
    sta RES_DATA+$70
    CHECK16 RES_DATA+$70, $FE01, 1
    lda $4214
    sta RES_DATA+$72
    CHECK16 RES_DATA+$72, $0101, 2

    MULCASE 0, 0, 0
    MULCASE 1, 255, 1
    MULCASE 255, 255, 2
    MULCASE 17, 13, 3
    MULCASE 128, 2, 4
    MULAGAIN 3, 128, 5
    DIVCASE 1000, 7, 0
    DIVCASE $FFFF, 1, 1
    DIVCASE $FFFF, 255, 2
    DIVCASE 5, 10, 3
    DIVCASE $1234, 0, 4
    DIVCASE 0, 0, 5
    RESULT_END
done:
    bra done

nmi:
irq:
    rti

SNES_HEADER "IO MULDIV", $20, $00, $07, $00
SNES_VECTORS reset, nmi, irq
