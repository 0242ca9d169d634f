; map: lorom
; Block moves: MVN across banks, MVP on an overlapping range, 8-bit indexes
; that wrap at $FF, and a one-byte move; checks the moved bytes and the final
; A, X, Y and data bank.
.include "header.inc"
.include "init.inc"
.include "result.inc"
.p816
.smart -

V_A  = RES_DATA
V_X  = RES_DATA+2
V_Y  = RES_DATA+4
V_DB = RES_DATA+6

; Stores A, X, Y and DB to the value slots through long addressing (DB may
; be anything), then sets DB back to 0.  Expects A and indexes 16-bit.
.macro SAVE_REGS
    sta f:V_A
    txa
    sta f:V_X
    tya
    sta f:V_Y
    sep #$20
    .a8
    phb
    pla
    sta f:V_DB
    lda #$00
    pha
    plb
    rep #$20
    .a16
.endmacro

.segment "CODE"
reset:
    NATIVE_START
    RESULT_BEGIN
    rep #$30
    .a16
    .i16

    ; ---- MVN: 16 bytes from ROM bank 0 to $7F:3000
    lda #15
    ldx #.loword(pattern)
    ldy #$3000
    mvn #^pattern, #$7F
    SAVE_REGS
    CHECK16 V_A, $FFFF, 1
    CHECK16 V_X, .loword(pattern) + 16, 2
    CHECK16 V_Y, $3010, 3
    CHECK8 V_DB, $7F, 4
    ldx #0
cmp1:
    lda f:$7F3000,x
    cmp pattern,x
    beq :+
    RESULT_FAIL 5
:   inx
    inx
    cpx #16
    bne cmp1
    lda f:$7F3010
    beq :+
    RESULT_FAIL 6       ; one byte too many
:

    ; ---- MVP: move $7E:4000-$400F up by 4 (overlapping, copied from the top)
    lda #15
    ldx #.loword(pattern)
    ldy #$4000
    mvn #^pattern, #$7E
    lda #15
    ldx #$400F
    ldy #$4013
    mvp #$7E, #$7E
    SAVE_REGS
    CHECK16 V_X, $3FFF, 11
    CHECK16 V_Y, $4003, 12
    CHECK8 V_DB, $7E, 13
    ldx #0
cmp2:
    lda f:$7E4004,x
    cmp pattern,x
    beq :+
    RESULT_FAIL 14
:   inx
    inx
    cpx #16
    bne cmp2
    lda f:$7E4000       ; the first four bytes keep the original pattern
    cmp pattern
    beq :+
    RESULT_FAIL 15
:

    ; ---- 8-bit indexes wrap: X = $FE, $FF, $00 -> Y = $20, $21, $22
    sep #$20
    .a8
    lda #$A1
    sta f:$7E00FE
    lda #$A2
    sta f:$7E00FF
    lda #$A3
    sta f:$7E0000
    rep #$20
    .a16
    sep #$10
    .i8
    lda #2
    ldx #$FE
    ldy #$20
    mvn #$7E, #$7E
    rep #$10
    .i16
    SAVE_REGS
    CHECK16 V_X, $0001, 21
    CHECK16 V_Y, $0023, 22
    lda f:$7E0020
    cmp #$A2A1
    beq :+
    RESULT_FAIL 23
:   sep #$20
    .a8
    lda f:$7E0022
    cmp #$A3
    beq :+
    RESULT_FAIL 24
:   rep #$20
    .a16

    ; ---- A = 0 moves exactly one byte
    lda #0
    ldx #.loword(pattern)
    ldy #$5000
    mvn #^pattern, #$7E
    SAVE_REGS
    CHECK16 V_A, $FFFF, 31
    CHECK16 V_Y, $5001, 32
    lda f:$7E5000
    cmp #.lobyte(PAT0)
    beq :+
    RESULT_FAIL 33
:

    RESULT_END
    stp

unused:
    rti

.segment "RODATA"
PAT0 = $C3
pattern:
    .byte PAT0, $5A, $01, $FE, $10, $EF, $77, $88
    .byte $99, $AA, $0F, $F0, $3C, $C3, $12, $34

SNES_HEADER "INTERP BLOCKMOVE", $20, $00, $07, $00
SNES_VECTORS reset, unused, unused
