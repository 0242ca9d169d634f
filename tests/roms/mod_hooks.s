; map: lorom
; Guest hook fixture: a straight run of loads and stores at fixed addresses,
; so a test can hook or override single instructions and see from the
; stored markers which of them ran and with what operand.
;   $8004 ORA #$0F   -> $10   (an operand site)
;   $8008 LDA #$11   -> $12
;   $800C LDA #$22   -> $14
;   $8010 LDA #$33   -> $16
;   $8014 LDA #$44   -> $18
;   $8018 WAI          (ends the bridge's slice)
.include "header.inc"
.p816
.smart -

.segment "CODE"
start:
    sep #$30        ; $8000
    .a8
    .i8
    lda #$00        ; $8002
    ora #$0F        ; $8004
    sta $10         ; $8006
    lda #$11        ; $8008
    sta $12         ; $800A
    lda #$22        ; $800C
    sta $14         ; $800E
    lda #$33        ; $8010
    sta $16         ; $8012
    lda #$44        ; $8014
    sta $18         ; $8016
    wai             ; $8018
    bra start       ; $8019
reset:
    sei
    clc
    xce
@idle:
    wai
    bra @idle
nmi:
irq:
    rti

SNES_HEADER "SKARVELO MOD HOOKS", $20, $00, $07, $00
SNES_VECTORS reset, nmi, irq
