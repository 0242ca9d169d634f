; map: lorom
; Mode switches and emulation mode as this interpreter defines them:
;  1-7   REP/SEP/XCE and the high bytes of X, Y and A
;  11-17 emulation-mode stack: every push and pull wraps inside page 1
;  21-22 TCS keeps all 16 bits in emulation mode; REP then puts S in page 1
;  31-32 direct page is not confined to one page in emulation mode
.include "header.inc"
.include "init.inc"
.include "result.inc"
.p816
.smart -

V0 = RES_DATA
V1 = RES_DATA+2
V2 = RES_DATA+4
S_AFTER_PUSH = RES_DATA+6
PULLED       = RES_DATA+8
S_AFTER_PULL = RES_DATA+10
PEA_BYTES    = RES_DATA+12
JSR_OK       = RES_DATA+14
S_TCS        = RES_DATA+16
S_REP        = RES_DATA+18
DP_READS     = RES_DATA+20
DP_WRAP      = RES_DATA+22

.segment "CODE"
reset:
    NATIVE_START
    RESULT_BEGIN

    ; ---- 8-bit index clears the high bytes; back at 16 bits they stay 0
    rep #$30
    .a16
    .i16
    ldx #$1234
    ldy #$ABCD
    sep #$10
    rep #$10
    stx V0
    sty V1
    CHECK16 V0, $0034, 1
    CHECK16 V1, $00CD, 2
    ; an 8-bit accumulator keeps its high byte (B)
    lda #$1234
    sep #$20
    .a8
    lda #$56
    rep #$20
    .a16
    sta V0
    CHECK16 V0, $1256, 3
    ; entering emulation clears X/Y high bytes; leaving keeps m = x = 1
    ldx #$1234
    ldy #$5678
    sec
    xce
    clc
    xce
    php
    sep #$20
    .a8
    pla
    sta V2
    CHECK8 V2, $35, 4   ; m, x and I set; carry = the old e (1)
    rep #$30
    .a16
    .i16
    stx V0
    sty V1
    CHECK16 V0, $0034, 5
    CHECK16 V1, $0078, 6
    ; in emulation mode REP cannot clear m or x
    sec
    xce
    sep #$20
    .a8
    .i8
    rep #$30
    php
    pla
    sta V2
    CHECK8 V2, $34, 7   ; m, x and I; carry = the old e (0)

    ; ---- emulation-mode stack wrap in page 1 (results checked below, in
    ; native mode)
    lda #$66
    sta $00FF
    lda #$77
    sta $0200
    lda #$01
    xba
    lda #$00            ; C = $0100
    tcs                 ; S = $0100
    lda #$5A
    pha                 ; writes $0100, S wraps to $01FF
    lda #$A5
    pha                 ; writes $01FF
    tsc
    sta S_AFTER_PUSH
    xba
    sta S_AFTER_PUSH+1
    pla
    sta PULLED
    pla                 ; from $0100: S wraps from $01FF up to $0100
    sta PULLED+1
    tsc
    sta S_AFTER_PULL
    xba
    sta S_AFTER_PULL+1
    pea $BEEF           ; 16-bit pushes wrap too: $BE at $0100, $EF at $01FF
    lda $0100
    sta PEA_BYTES
    lda $01FF
    sta PEA_BYTES+1
    pla
    pla
    jsr wrap_sub        ; the return address straddles $0100/$01FF
    sta JSR_OK

    ; ---- TCS keeps all 16 bits in emulation mode; REP forces page 1
    lda #$02
    xba
    lda #$34
    tcs                 ; S = $0234
    tsc
    sta S_TCS
    xba
    sta S_TCS+1
    rep #$00            ; the emulation rule puts S back into page 1
    tsc
    sta S_REP
    xba
    sta S_REP+1
    lda #$01
    xba
    lda #$FF
    tcs                 ; S = $01FF for the rest

    ; ---- direct page in emulation mode: dp + offset (+ index) is not
    ; confined to the page of D, also with D's low byte 0
    lda #$11
    sta $0401
    lda #$22
    sta $0501
    lda #$00
    sta $04FF
    lda #$07
    sta $0500
    lda #$08
    sta $0400
    lda #$33
    sta $0700
    lda #$55
    sta $0800
    lda #$04
    xba
    lda #$00
    tcd                 ; D = $0400
    ldx #$02
    lda $FF,x           ; $0501, not $0401
    sta f:DP_READS
    lda ($FF)           ; pointer from $04FF/$0500 -> $0700, not $0800
    sta f:DP_READS+1
    lda #$FF
    xba
    lda #$F0
    tcd                 ; D = $FFF0: dp + $20 wraps to $0010 in bank 0
    lda #$99
    sta f:$000010
    lda $20
    sta f:DP_WRAP
    lda #$00
    xba
    lda #$00
    tcd                 ; D = 0

    clc
    xce
    rep #$30
    .a16
    .i16
    CHECK16 S_AFTER_PUSH, $01FE, 11
    CHECK16 PULLED, $5AA5, 12
    CHECK16 S_AFTER_PULL, $0100, 13
    CHECK16 PEA_BYTES, $EFBE, 14
    sep #$20
    .a8
    CHECK8 JSR_OK, $C7, 15
    CHECK8 $00FF, $66, 16
    CHECK8 $0200, $77, 17
    rep #$20
    .a16
    CHECK16 S_TCS, $0234, 21
    CHECK16 S_REP, $0134, 22
    CHECK16 DP_READS, $3322, 31
    sep #$20
    .a8
    CHECK8 DP_WRAP, $99, 32

    RESULT_END
    stp

; Called with S = $0100 in emulation mode.
wrap_sub:
    lda #$C7
    rts

unused:
    rti

SNES_HEADER "INTERP EMU", $20, $00, $07, $00
SNES_VECTORS reset, unused, unused
