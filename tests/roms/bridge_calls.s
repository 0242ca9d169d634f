; map: lorom
; Calls and returns in every shape the bridge hands to translated code:
; plain JSR/RTS, nested calls, a JSL/RTL, routines that drop one or two
; return addresses and so return to an ancestor, a tail jump, a tail jump
; followed by a dropped return address, and a counting loop long enough to
; be cut by a slice deadline.  The routines sit at fixed addresses (the test's
; hand-written translated routines name them); A, X and Y are 16-bit.
;   1-9  the counters each call shape leaves in WRAM
.include "header.inc"
.include "result.inc"
.p816
.smart -
.a16
.i16

C_ADD    = $10          ; word counters in direct page
C_SKIP   = $12          ; must stay 0: code that a dropped return skips
C_OUT1   = $14
C_MAIN2  = $16
C_TAIL   = $18
C_TOUT   = $1A
C_TMAIN  = $1C
C_LOOP   = $1E
C_LWRAP  = $20
C_LONG   = $22

; Pads to a fixed offset from the start of the bank's code.
.macro AT offset
    .res (offset) - (* - base), $EA
.endmacro

.segment "CODE"
base:
reset:
    jmp main

    AT $0100            ; $00:8100
add_one:
    inc C_ADD
    rts
    AT $0110
nested:
    jsr add_one
    jsr add_one
    rts
    AT $0120
drop1:
    pla                 ; mid1's return address
    rts                 ; back into outer1
    AT $0130
mid1:
    jsr drop1
    inc C_SKIP
    rts
    AT $0140
outer1:
    jsr mid1
    inc C_OUT1
    rts
    AT $0150
drop2:
    pla
    pla                 ; mid2's and outer2's return addresses
    rts                 ; back into main
    AT $0160
mid2:
    jsr drop2
    inc C_SKIP
    rts
    AT $0170
outer2:
    jsr mid2
    inc C_SKIP
    rts
    AT $0180
tail_a:
    lda #$0005
    sta C_TAIL
    jmp tail_b
    AT $0190
tail_b:
    inc C_TAIL
    rts
    AT $01A0
tmid:
    jmp tdrop
    AT $01B0
tdrop:
    pla                 ; tmid's return address (into touter)
    rts                 ; back into touter's caller
    AT $01C0
touter:
    jsr tmid
    inc C_SKIP
    rts
    AT $01D0
loop20:
    ldx #$0014
@l: inc C_LOOP
    dex
    bne @l
    rts
    AT $01E0
lwrap:
    jsr loop20
    inc C_LWRAP
    rts
    AT $0200
long_one:
    inc C_LONG
    rtl

    AT $0400
main:
    sei
    clc
    xce
    rep #$38
    .a16
    .i16
    ldx #$1EFF          ; below $1FFB: translated routines keep their own stack accesses
    txs
    lda #$0000
    tcd
    pha
    plb
    plb                 ; DB = $00
    RESULT_BEGIN
    ldx #$0000
@clr:
    stz C_ADD,x
    inx
    inx
    cpx #$0014
    bne @clr

    jsr add_one
    jsr nested
    jsr outer1
    jsr outer2
    inc C_MAIN2
    jsr tail_a
    jsr touter
    inc C_TMAIN
    jsr lwrap
    jsr lwrap
    jsl long_one
    jsl long_one

    CHECK16 C_ADD, 3, 1
    CHECK16 C_SKIP, 0, 2
    CHECK16 C_OUT1, 1, 3
    CHECK16 C_MAIN2, 1, 4
    CHECK16 C_TAIL, 6, 5
    CHECK16 C_TMAIN, 1, 6
    CHECK16 C_LOOP, 40, 7
    CHECK16 C_LWRAP, 2, 8
    CHECK16 C_LONG, 2, 9
    RESULT_END
    stp

nmi:
irq:
    rti

SNES_HEADER "SKARVELO BRIDGE", $20, $00, $07, $00
SNES_VECTORS reset, nmi, irq
