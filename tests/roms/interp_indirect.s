; map: lorom
; Indirect and indexed addressing in native mode at both accumulator widths:
;  1-9   (dp), [dp], (dp,X), (dp),Y, [dp],Y, (sr,S),Y loads
;  11-14 stores through (dp),Y and [dp] at 16 bits
;  21-24 index carries into the next bank: (dp),Y, [dp],Y, abs,X, long,X
;  31-33 JMP (abs,X), JSR (abs,X) and JML [abs]
.include "header.inc"
.include "init.inc"
.include "result.inc"
.p816
.smart -

P0  = $20               ; word  $2000
P1  = $24               ; long  $7E:2002
P2  = $28               ; long  $7E:FFF0
P3  = $2C               ; word  $FFF0
JLP = $30               ; long  `far_target` (JML [abs] pointer, bank 0)
V   = RES_DATA

; CHECK8 / CHECK16 for any data bank: compare the byte or word at the long
; address `addr` (bank 0) with `value`.
.macro CHECKL addr, value, n
    .local ok
    php
    sep #$20
    lda f:addr
    .byte $C9, <(value)
    beq ok
    phb
    .byte $A9, $00
    pha
    plb
    RESULT_FAIL n
    plb
ok:
    plp
.endmacro

.macro CHECKL16 addr, value, n
    .local ok
    php
    rep #$20
    lda f:addr
    .byte $C9, <(value), >(value)
    beq ok
    phb
    sep #$20
    .byte $A9, $00
    pha
    plb
    RESULT_FAIL n
    plb
ok:
    plp
.endmacro

.segment "CODE"
reset:
    NATIVE_START
    RESULT_BEGIN

    ; ---- data: $7E:2000 = 11 22 33 44, $7F:0010 = 55 66, pointers in dp
    rep #$30
    .a16
    .i16
    lda #$2211
    sta f:$7E2000
    lda #$4433
    sta f:$7E2002
    lda #$6655
    sta f:$7F0010
    lda #$2000
    sta P0
    lda #$2002
    sta P1
    lda #$FFF0
    sta P2
    sta P3
    lda #.loword(far_target)
    sta JLP
    sep #$20
    .a8
    lda #$7E
    sta P1+2
    sta P2+2
    lda #^far_target
    sta JLP+2
    lda #$7E
    pha
    plb                 ; DB = $7E for the pointer forms

    lda (P0)
    sta f:V
    CHECKL V, $11, 1
    ldx #4
    lda (P0-4,x)
    sta f:V
    CHECKL V, $11, 2
    ldy #3
    lda (P0),y
    sta f:V
    CHECKL V, $44, 3
    rep #$20
    .a16
    lda (P0)
    sta f:V
    CHECKL16 V, $2211, 4
    lda [P1]
    sta f:V
    CHECKL16 V, $4433, 5
    ldy #1
    lda [P1],y
    sta f:V
    CHECKL16 V, $0044, 6    ; $7E:2004 is still 0
    pea $2001
    ldy #1
    lda (1,s),y         ; pointer on the stack, + Y, in DB
    sta f:V
    pla
    CHECKL16 V, $4433, 7
    sep #$20
    .a8
    lda (P0-4,x)
    sta f:V
    CHECKL V, $11, 8
    ldy #2
    lda [P1],y
    sta f:V
    CHECKL V, $00, 9

    ; ---- 16-bit stores
    rep #$20
    .a16
    lda #$BEEF
    ldy #8
    sta (P0),y          ; $7E:2008
    lda #$CAFE
    sta [P1]            ; $7E:2002
    lda f:$7E2008
    sta f:V
    CHECKL16 V, $BEEF, 11
    lda f:$7E2002
    sta f:V
    CHECKL16 V, $CAFE, 12
    lda f:$7E2000
    sta f:V
    CHECKL16 V, $2211, 13   ; neighbours untouched
    lda f:$7E200A
    sta f:V
    CHECKL16 V, $0000, 14

    ; ---- index carries into the next bank
    ldy #$20
    lda (P3),y          ; $7E:FFF0 + $20 = $7F:0010
    sta f:V
    CHECKL16 V, $6655, 21
    lda [P2],y
    sta f:V
    CHECKL16 V, $6655, 22
    ldx #$20
    lda $FFF0,x         ; DB $7E: $7E:FFF0 + $20
    sta f:V
    CHECKL16 V, $6655, 23
    lda f:$7EFFF0,x
    sta f:V
    CHECKL16 V, $6655, 24

    ; ---- jumps through pointers
    sep #$20
    .a8
    lda #$00
    pha
    plb                 ; DB = 0 again
    ldx #2
    jmp (jtab,x)        ; -> jmp_target
jmp_back:
    ldx #4
    jsr (jtab,x)        ; -> jsr_target, returns here
    sta V+2
    CHECK8 V+2, $5A, 32
    jml [JLP]           ; -> far_target in bank 1, which comes back here
far_back:
    CHECK8 V+3, $A5, 33

    RESULT_END
    stp

jmp_target:
    lda #$C3
    sta V+1
    CHECK8 V+1, $C3, 31
    jmp jmp_back

jsr_target:
    lda #$5A
    rts

unused:
    rti

.segment "RODATA"
jtab:
    .word $0000, .loword(jmp_target), .loword(jsr_target)

.segment "BANK1"
far_target:
    phk
    pla
    cmp #$01
    bne :+
    lda #$A5
    sta f:V+3
:   jml far_back

SNES_HEADER "INTERP INDIRECT", $20, $00, $07, $00
SNES_VECTORS reset, unused, unused
