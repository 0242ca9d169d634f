; map: hirom
; The game's three wait loops at their own addresses, run from bank $C0 with
; FastROM: a $4212 poll until V-blank begins ($C0:849E), one until it ends
; ($C0:84A3), and the flag wait "LDA $D9; BEQ" ($C0:84B2) that the V-IRQ
; handler at line 216 ends by setting the flag.  Each frame the loop counter
; goes up and becomes the backdrop colour.  NMI and IRQ are counted.  Four
; small spins at $00:8600-$8633 are there for single slices.
.include "header.inc"
.include "init.inc"
.include "result.inc"
.p816
.smart -

FLAG   = $D9            ; direct page, D = $0000
LOOPS  = RES_DATA+0     ; word: passes of the main loop
ICOUNT = RES_DATA+2     ; word: IRQs taken
NMIS   = RES_DATA+4     ; word: NMIs taken

.segment "CODE"
reset:                  ; $00:8000
    NATIVE_START_WITH $1FFF, $30
    RESULT_BEGIN
    lda #$01            ; FastROM in banks $80-$FF
    sta $420D
    rep #$20
    .a16
    stz LOOPS
    stz ICOUNT
    stz NMIS
    sep #$20
    .a8
    stz FLAG
    lda #$0F
    sta $2100
    lda #216
    sta $4209
    stz $420A
    lda #$A0            ; NMI and V-IRQ
    sta $4200
    cli
    jml $C0849E

irq:
    pha
    lda $4211           ; acknowledge
    lda #$01
    sta FLAG
    rep #$20
    .a16
    inc ICOUNT
    sep #$20
    .a8
    pla
    rti

nmi:
    pha
    lda $4210
    rep #$20
    .a16
    inc NMIS
    sep #$20
    .a8
    pla
    rti

    .res $049E - (* - reset), $EA
vb_start:               ; $C0:849E
    lda $4212
    bpl vb_start
vb_end:                 ; $C0:84A3
    lda $4212
    bmi vb_end
    jmp work            ; $C0:84A8
    .res $04B2 - (* - reset), $EA
flag_wait:              ; $C0:84B2
    lda FLAG
    beq flag_wait
    jmp vb_start        ; $C0:84B6, the loop's fall-through

work:
    rep #$20
    .a16
    inc LOOPS
    sep #$20
    .a8
    stz $2121
    lda LOOPS
    sta $2122
    stz $2122
    stz FLAG
    jmp flag_wait

; Spins for the idle detector, run from bank $00 (a system bank).
    .res $0600 - (* - reset), $EA
rom_spin:               ; $00:8600: reads only ROM and bank $7E
    lda $7E1000
    bra rom_spin
    .res $0610 - (* - reset), $EA
hv_spin:                ; $00:8610: polls $4212
    lda $4212
    bra hv_spin
    .res $0620 - (* - reset), $EA
low_spin:               ; $00:8620: polls low work RAM
    lda $0010
    bra low_spin
    .res $0630 - (* - reset), $EA
write_spin:             ; $00:8630: writes every pass
    sta $7E1000
    bra write_spin

SNES_HEADER "SKARVELO IDLE WAITS", $31, $00, $07, $00
SNES_VECTORS reset, nmi, irq
