; map: lorom
; Interpreter fallbacks for the coverage tests.  The tests carry translated
; routines for sub_fall (its translation gives up after the first
; instruction and the interpreter runs the rest) and sub_caller (calls
; sub_plain, which has no translated body).  The program calls sub_fall,
; sub_plain and a routine it copied to WRAM, and jumps through a vector,
; three times each; then it calls sub_caller once, and a second WRAM routine
; twice, rewriting that routine's operand between the calls; then it idles.
; No interrupts.  16-bit A/X; the stack sits below $1F00 so that translated
; bodies may use it.
.include "header.inc"
.include "init.inc"
.include "result.inc"
.p816
.smart -

PLAIN = $0100           ; word: sub_plain runs
FALL  = $0102           ; word: sub_fall runs
RAMA  = $0104           ; word: ram_a runs
GOTO  = $0106           ; word: passes through the jump vector
RAMB  = $0108           ; word: the value ram_b stored last
ITER  = $010A           ; word
DONE  = $010C           ; word: 1 once everything ran

RAM_A = $7E2000
RAM_B = $7E2400         ; more than 512 bytes above RAM_A

.segment "CODE"
; $00:8000
sub_fall:
    lda FALL
    inc a               ; $00:8003: where the translation gives up
    sta FALL
    rts

.res $8010 - $8000 - (* - sub_fall), $EA
; $00:8010
sub_caller:
    jsr sub_plain
    rts

.res $8020 - $8010 - (* - sub_caller), $EA
; $00:8020: no translated body
sub_plain:
    inc PLAIN
    rts

.res $8030 - $8020 - (* - sub_plain), $EA
; $00:8030: reached through goto_vec
goto_target:
    inc GOTO
    jmp back

.res $8040 - $8030 - (* - goto_target), $EA
goto_vec:
    .word goto_target

reset:
    NATIVE_START
    ldx #$1EFF
    txs
    RESULT_BEGIN
    ldx #$0000
@copy_a:
    lda ram_a_src,x
    sta f:RAM_A,x
    inx
    cpx #(ram_a_end - ram_a_src)
    bne @copy_a
    ldx #$0000
@copy_b:
    lda ram_b_src,x
    sta f:RAM_B,x
    inx
    cpx #(ram_b_end - ram_b_src)
    bne @copy_b
    rep #$20
    .a16
    stz PLAIN
    stz FALL
    stz RAMA
    stz GOTO
    stz RAMB
    stz DONE
    lda #$0003
    sta ITER
loop:
    jsr sub_fall
    jsr sub_plain
    jsl RAM_A
    jmp (goto_vec)
back:
    dec ITER
    bne loop
    jsr sub_caller
    jsl RAM_B
    sep #$20
    .a8
    lda #$02
    sta f:RAM_B+1       ; ram_b now stores 2
    rep #$20
    .a16
    jsl RAM_B
    CHECK16 PLAIN, 4, 1
    CHECK16 FALL, 3, 2
    CHECK16 RAMA, 3, 3
    CHECK16 GOTO, 3, 4
    CHECK16 RAMB, 2, 5
    RESULT_END
    inc DONE
idle:
    bra idle

nmi:
irq:
    rti

; Copied to WRAM; absolute data addresses reach WRAM through DB = 0.
ram_a_src:
    inc RAMA
    rtl
ram_a_end:
ram_b_src:
    lda #$0001
    sta RAMB
    rtl
ram_b_end:

SNES_HEADER "SKARVELO COVERAGE", $20, $00, $07, $00
SNES_VECTORS reset, nmi, irq
