; map: lorom
; Guest code that the frame driver stops and resumes, copied into work RAM
; at an address the test chooses: $0000 (the low mirror of work RAM, where
; a resume PC is $00:0000) or $0100.  Before the first frame the test puts
; the case into MODE and the address into BASE:
;   0  a counter loop at BASE:            INC COUNT / BRA back
;   1  a JSR loop at BASE:                JSR BASE+5 / BRA back, and at
;                                         BASE+5 the routine INC COUNT / RTS
;   2  the counter loop at BASE is where the NMI handler goes and never
;      returns; the main loop in ROM counts its passes in MAINS
;   3  the IRQ handler (line 100) loops for ever in ROM at $00:8200; the
;      main loop in ROM counts its passes in MAINS
; Every NMI records, for its first 16, COUNT, the stack pointer of the code
; it interrupted and the address it returns to (PB:PC from its frame).
; A BRK counts in BRKS and stops the CPU.
.include "header.inc"
.include "init.inc"
.include "result.inc"
.include "frame.inc"
.p816
.smart -

MODE    = $0FE0         ; byte, set by the test
BASE    = $0FE2         ; word, set by the test
COUNT   = RES_DATA+0    ; word: the copied loop's (or the IRQ loop's) count
NMIS    = RES_DATA+2    ; word: NMIs taken
MAINS   = RES_DATA+4    ; word: passes of the main loop in ROM (modes 2, 3)
BRKS    = RES_DATA+6    ; word: BRKs taken
SAMPLES = RES_DATA+16   ; 16 words: COUNT at each NMI
STACKS  = RES_DATA+48   ; 16 words: S of the interrupted code
RETPC   = RES_DATA+80   ; 16 words: the NMI's return PC
RETPB   = RES_DATA+112  ; 16 words: the NMI's return bank

.segment "CODE"
base:
reset:
    jmp start

    AT $0200            ; $00:8200, A 16-bit
    .a16
irq_loop:
    inc COUNT
    bra irq_loop
irq_loop_end:
    .a8

start:
    NATIVE_START        ; A 8-bit, X/Y 16-bit, S = $1FFF
    RESULT_BEGIN
    rep #$20
    .a16
    ldx #0
@clear:
    stz RES_DATA,x      ; up to (not into) MODE and BASE
    inx
    inx
    cpx #$90
    bne @clear
    sep #$20
    .a8
    ; the loop of the case into BASE
    ldy #0
    ldx BASE
    lda MODE
    cmp #1
    beq @copy_jsr
@copy_counter:
    lda counter_loop,y
    sta a:$0000,x
    inx
    iny
    cpy #counter_loop_end - counter_loop
    bne @copy_counter
    bra @copied
@copy_jsr:
    lda jsr_loop,y
    sta a:$0000,x
    inx
    iny
    cpy #jsr_loop_end - jsr_loop
    bne @copy_jsr
    rep #$20            ; the call's operand: BASE + 5
    .a16
    ldx BASE
    txa
    clc
    adc #5
    sta a:$0001,x
    sep #$20
    .a8
@copied:
    lda MODE
    cmp #3
    bne @nmi_only
    lda #100
    sta $4209
    stz $420A
    lda #$A0            ; NMI and the V-IRQ
    sta $4200
    cli
    bra main
@nmi_only:
    lda #$80
    sta $4200
    lda MODE
    cmp #2
    beq main
    rep #$20            ; modes 0 and 1 run the copied loop, A 16-bit
    .a16
    jmp (BASE)
    .a8

main:                   ; modes 2 and 3
    rep #$20
    .a16
    inc MAINS
    sep #$20
    .a8
    bra main

; Position-independent: copied to BASE; they run with A 16-bit.
    .a16
counter_loop:
    inc COUNT           ; absolute, DB = 0
    bra counter_loop
counter_loop_end:

jsr_loop:
    .byte $20, $00, $00 ; jsr BASE+5 (the operand is filled in)
    .byte $80, $FB      ; bra jsr_loop
    inc COUNT
    rts
jsr_loop_end:
    .a8

nmi:
    rep #$30
    .a16
    .i16
    pha
    phx
    phy
    lda NMIS
    cmp #16
    bcs @counted
    asl
    tax
    lda COUNT
    sta SAMPLES,x
    tsc
    clc
    adc #10             ; three words of ours, P, PC and PB of the NMI
    sta STACKS,x
    lda 8,s
    sta RETPC,x
    lda 10,s
    and #$00FF
    sta RETPB,x
@counted:
    inc NMIS
    sep #$20
    .a8
    lda $4210
    lda MODE
    cmp #2
    bne @return
    rep #$20
    .a16
    jmp (BASE)          ; never returns
@return:
    rep #$30
    ply
    plx
    pla
    rti

irq:
    sep #$20
    .a8
    lda $4211
    rep #$20
    .a16
    jmp irq_loop

on_brk:
    rep #$20
    .a16
    inc BRKS
    stp

; The vectors by hand, for a BRK handler of its own.
SNES_HEADER "SKARVELO FRAME RESUME", $20, $00, $05, $00
.pushseg
.segment "HEADER"
    ; native: $FFE0 unused x2, COP, BRK, ABORT, NMI, unused, IRQ
    .word $0000, $0000
    .word .loword(on_brk), .loword(on_brk), .loword(on_brk)
    .word .loword(nmi), $0000, .loword(irq)
    ; emulation: $FFF0 unused x2, COP, unused, ABORT, NMI, RESET, IRQ/BRK
    .word $0000, $0000
    .word .loword(on_brk), $0000, .loword(on_brk)
    .word .loword(nmi), .loword(reset), .loword(on_brk)
.popseg
