; map: lorom
; Reset code written for the state the console's reset leaves: emulation
; mode, 8-bit registers (the immediates below are one byte), I set, binary
; mode, direct page and data bank 0, the stack in page 1.  It keeps what it
; finds, then runs 16-bit code in decimal mode with D and DB moved, and
; stays there (no WAI, NMI off), so that a reset always lands in it.
.include "header.inc"
.include "init.inc"
.include "result.inc"
.p816
.smart -

P_AT   = RES_DATA+0     ; P pushed by the first instruction
S_LO   = RES_DATA+1
S_HI   = RES_DATA+2
D_LO   = RES_DATA+3
D_HI   = RES_DATA+4
DB_AT  = RES_DATA+5
E_AT   = RES_DATA+6     ; 1: the reset came in emulation mode
IMM_A  = RES_DATA+7     ; $5A from an 8-bit immediate
IMM_X  = RES_DATA+8     ; $A5 from an 8-bit immediate
BOOTS  = RES_DATA+9     ; reset code runs since the WRAM was cleared

.segment "CODE"
reset:
    .a8
    .i8
    php
    pla
    sta P_AT
    tsc                 ; (all 16 bits of S)
    sta S_LO
    xba
    sta S_HI
    tdc
    sta D_LO
    xba
    sta D_HI
    phb
    pla
    sta DB_AT
    clc
    xce                 ; C = E at reset
    lda #$00
    rol
    sta E_AT
    lda #$5A
    sta IMM_A
    ldx #$A5
    stx IMM_X
    inc BOOTS
    NATIVE_START
    RESULT_BEGIN
    RESULT_END
    stz $4200
    rep #$38
    .a16
    .i16
    lda #$1234
    tcd
    pea $7E7E
    plb
    plb
    sed
    ldx #$0000
@busy:                  ; 16-bit code in decimal mode, for ever
    inx
    txa
    adc #$0001
    bra @busy

nmi:
irq:
    rti

SNES_HEADER "SKARVELO RESET STATE", $20, $00, $05, $00
SNES_VECTORS reset, nmi, irq
