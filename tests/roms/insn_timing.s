; map: lorom
; Instruction timing as the H/V latch sees it.  Each measurement waits in
; WAI (I set) for an H-IRQ at dot 150, after the line's DRAM refresh, then
; latches the H counter, runs four copies of one instruction (or pair) and
; latches again; the difference of the two H counts, less that of the same
; code without the instruction, is the master clocks of one copy (four
; copies take four times its clocks, four clocks a dot).  The code runs from
; slow ROM; WRAM costs 8 clocks an access, $4016 12, $4218 6, an internal
; cycle 6.
; The last measurement starts before the line's refresh point and counts
; its 40 clocks (10 dots) once.
; Result: one word per measurement (the H difference), measurement 0 the
; code without an instruction; check n fails when measurement n is off.

.include "header.inc"
.include "init.inc"
.include "result.inc"
.p816
.smart -

DELTAS  = RES_DATA      ; word per measurement
H1      = $0F80         ; word
H2      = $0F82         ; word

; Waits for the next line's H-IRQ point and leaves the H count of a latch
; made there in H1.  A 8-bit.
.macro START
    wai
    lda $4211
    lda $2137
    lda $213F
    lda $213C
    sta H1
    lda $213C
    and #$01
    sta H1+1
.endmacro

; Latches again and stores H2 - H1 as measurement n.  A 8-bit.
.macro FINISH n
    lda $2137
    lda $213F
    lda $213C
    sta H2
    lda $213C
    and #$01
    sta H2+1
    rep #$20
    .a16
    lda H2
    sec
    sbc H1
    sta DELTAS + 2 * (n)
    sep #$20
    .a8
.endmacro

; Fails check n unless measurement n less measurement 0 is `clocks`.
.macro CHECK_CLOCKS n, clocks
    .local ok
    rep #$20
    .a16
    lda DELTAS + 2 * (n)
    sec
    sbc DELTAS
    cmp #clocks
    sep #$20
    .a8
    beq ok
    RESULT_FAIL n
ok:
.endmacro

.segment "CODE"
reset:
    NATIVE_START
    RESULT_BEGIN
    stz $4200
    rep #$20
    .a16
    lda #$0020
    sta $10             ; pointer for (dp),Y
    sep #$20
    .a8
    ldx #150
    stx $4207           ; H-IRQ at dot 150 of every line
    lda #$10
    sta $4200

    ; ---- 0: ref
    START
    FINISH 0
    ; ---- 1: NOP
    START
    .repeat 4
    nop
    .endrep
    FINISH 1
    ; ---- 2: LDA #imm
    START
    .repeat 4
    lda #$12
    .endrep
    FINISH 2
    ; ---- 3: LDA dp
    START
    .repeat 4
    lda $10
    .endrep
    FINISH 3
    ; ---- 4: LDA dp, D low byte set
    pea $0001
    pld
    START
    .repeat 4
    lda $10
    .endrep
    FINISH 4
    pea $0000
    pld
    ; ---- 5: LDA abs
    START
    .repeat 4
    lda a:$0010
    .endrep
    FINISH 5
    ; ---- 6: LDA abs,X (16-bit X)
    ldx #0
    START
    .repeat 4
    lda a:$0010,x
    .endrep
    FINISH 6
    ; ---- 7: LDA long
    START
    .repeat 4
    lda f:$7E0010
    .endrep
    FINISH 7
    ; ---- 8: STA abs
    START
    .repeat 4
    sta a:$0010
    .endrep
    FINISH 8
    ; ---- 9: LDA (dp),Y (16-bit Y)
    ldy #0
    START
    .repeat 4
    lda ($10),y
    .endrep
    FINISH 9
    ; ---- 10: INC abs
    START
    .repeat 4
    inc a:$0010
    .endrep
    FINISH 10
    ; ---- 11: XBA
    START
    .repeat 4
    xba
    .endrep
    FINISH 11
    ; ---- 12: BRA
    START
    .repeat 4
    bra *+2
    .endrep
    FINISH 12
    ; ---- 13: BNE not taken
    lda #0
    START
    .repeat 4
    bne *+2
    .endrep
    FINISH 13
    ; ---- 14: LDA $4016 (slow port)
    START
    .repeat 4
    lda $4016
    .endrep
    FINISH 14
    ; ---- 15: LDA $4218
    START
    .repeat 4
    lda $4218
    .endrep
    FINISH 15
    ; ---- 16: REP
    START
    .repeat 4
    rep #$00
    .endrep
    FINISH 16
    ; ---- 17: PHA + PLA
    START
    .repeat 4
    pha
    pla
    .endrep
    FINISH 17
    ; ---- 18: JSR + RTS
    START
    .repeat 4
    jsr just_rts
    .endrep
    FINISH 18
    ; ---- 19: MVN (one byte)
    ldx #$0030
    ldy #$0040
    START
    .repeat 4
    lda #0
    xba
    lda #0
    .byte $54, $00, $00   ; mvn: one byte within bank 0
    .endrep
    FINISH 19
    ; ---- 20: NOP again, with the H-IRQ at dot 110: the line's DRAM refresh
    ; (40 clocks, 10 dots) falls between the latches
    ldx #110
    stx $4207
    START
    .repeat 4
    nop
    .endrep
    FINISH 20
    ; ---- 21, 22: the same code from FastROM ($80:xxxx with $420D set):
    ; without an instruction, then four NOPs
    ldx #150
    stx $4207
    lda #$01
    sta $420D
    jml $800000 + fast
fast:
    START
    FINISH 21
    START
    .repeat 4
    nop
    .endrep
    FINISH 22
    stz $420D
    jml slow
slow:
    stz $4200
    rep #$20
    .a16
    lda DELTAS + 2 * 22
    sec
    sbc DELTAS + 2 * 21
    cmp #12
    sep #$20
    .a8
    beq fast_ok
    RESULT_FAIL 22
fast_ok:
    CHECK_CLOCKS 20, 24
    CHECK_CLOCKS 1, 14
    CHECK_CLOCKS 2, 16
    CHECK_CLOCKS 3, 24
    CHECK_CLOCKS 4, 30
    CHECK_CLOCKS 5, 32
    CHECK_CLOCKS 6, 38
    CHECK_CLOCKS 7, 40
    CHECK_CLOCKS 8, 32
    CHECK_CLOCKS 9, 46
    CHECK_CLOCKS 10, 46
    CHECK_CLOCKS 11, 20
    CHECK_CLOCKS 12, 22
    CHECK_CLOCKS 13, 16
    CHECK_CLOCKS 14, 36
    CHECK_CLOCKS 15, 30
    CHECK_CLOCKS 16, 22
    CHECK_CLOCKS 17, 50
    CHECK_CLOCKS 18, 88
    CHECK_CLOCKS 19, 104
    RESULT_END
@idle:
    bra @idle

just_rts:
    rts

nmi:
irq:
    rti

SNES_HEADER "SKARVELO INSN TIMING", $20, $00, $05, $00
SNES_VECTORS reset, nmi, irq
