; map: lorom
; Decimal-mode ADC and SBC at 8 and 16 bits: each table case sets the carry,
; adds or subtracts in decimal mode and checks the result and N, Z, C.
; Check numbers: 1-8 ADC 8-bit, 11-18 SBC 8-bit, 21-28 ADC 16-bit,
; 31-38 SBC 16-bit.  Expected values are plain decimal arithmetic.
.include "header.inc"
.include "init.inc"
.include "result.inc"
.p816
.smart -

TMP = $10               ; word: result of the case under test

; BCD_CASES table, count, insn, W, first
; Rows of five fields of W bytes: A, operand, carry in, result, flags (N Z C).
.macro BCD_CASES table, count, insn, W, first
    .local loop, bad, next
    ldx #0
    ldy #first
loop:
    .if W = 2
        rep #$20
        .a16
    .else
        sep #$20
        .a8
    .endif
    lda table+2*W,x
    lsr a               ; carry in
    lda table,x
    sed
    insn table+W,x
    cld
    sta TMP
    php
    sep #$20
    .a8
    pla
    and #$83
    cmp table+4*W,x
    bne bad
    .if W = 2
        rep #$20
        .a16
    .endif
    lda TMP
    cmp table+3*W,x
    beq next
bad:
    jsr fail_y
next:
    .repeat 5*W
        inx
    .endrepeat
    iny
    cpy #first+count
    bne loop
.endmacro

.segment "CODE"
reset:
    NATIVE_START
    RESULT_BEGIN

    BCD_CASES adc8, 8, adc, 1, 1
    BCD_CASES sbc8, 8, sbc, 1, 11
    BCD_CASES adc16, 8, adc, 2, 21
    BCD_CASES sbc16, 8, sbc, 2, 31

    ; The decimal flag must not leak into binary arithmetic.
    sep #$20
    .a8
    lda #$09
    clc
    adc #$01
    sta RES_DATA
    CHECK8 RES_DATA, $0A, 40

    RESULT_END
    stp

; Records check number Y as failed unless an earlier one failed.
fail_y:
    php
    rep #$30
    .a16
    pha
    lda RES_FAILNO
    bne :+
    sty RES_FAILNO
:   lda #RES_FAIL
    sta RES_STATUS
    pla
    plp
    rts

unused:
    rti

.segment "RODATA"
adc8:
    .byte $45, $38, 0, $83, $80   ; 45 + 38 = 83
    .byte $99, $01, 0, $00, $03   ; 99 + 01 = 100
    .byte $50, $50, 1, $01, $01   ; 50 + 50 + 1 = 101
    .byte $09, $01, 0, $10, $00
    .byte $19, $19, 1, $39, $00
    .byte $00, $00, 0, $00, $02
    .byte $58, $46, 1, $05, $01   ; 58 + 46 + 1 = 105
    .byte $01, $98, 1, $00, $03   ; 01 + 98 + 1 = 100
sbc8:
    .byte $45, $38, 1, $07, $01
    .byte $00, $01, 1, $99, $80   ; borrow out
    .byte $10, $01, 0, $08, $01   ; borrow in
    .byte $50, $50, 1, $00, $03
    .byte $21, $34, 1, $87, $80
    .byte $99, $99, 0, $99, $80
    .byte $80, $01, 1, $79, $01
    .byte $00, $00, 0, $99, $80
adc16:
    .word $1234, $5678, 0, $6912, $00
    .word $9999, $0001, 0, $0000, $03   ; carries through all four digits
    .word $0999, $0001, 0, $1000, $00
    .word $5000, $5000, 1, $0001, $01
    .word $4567, $4433, 0, $9000, $80
    .word $9998, $0001, 1, $0000, $03
    .word $0099, $0001, 0, $0100, $00
    .word $0000, $0000, 0, $0000, $02
sbc16:
    .word $1000, $0001, 1, $0999, $01   ; borrows through three digits
    .word $0000, $0001, 1, $9999, $80
    .word $5000, $4999, 0, $0000, $03
    .word $1234, $1234, 1, $0000, $03
    .word $0100, $0200, 1, $9900, $80
    .word $9000, $0001, 0, $8998, $81
    .word $0100, $0001, 1, $0099, $01
    .word $8000, $0001, 1, $7999, $01

SNES_HEADER "INTERP BCD", $20, $00, $07, $00
SNES_VECTORS reset, unused, unused
