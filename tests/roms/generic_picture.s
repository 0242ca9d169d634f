; map: lorom
; A picture without mid-line effects, for drawing through either frame
; driver: the backdrop colour from an HDMA table (channel 0, mode 3 to
; $2121: plain entries, a repeat entry, a waiting entry) and the brightness
; from another (channel 1, mode 0 to $2100).  NMI counts frames; the main
; loop waits in WAI with I set.
; CFG (poked by the test before the reset code runs) = 1 replaces both
; channels by a V-IRQ at line 100 whose handler sets the backdrop to white and keeps
; what $4211 read; the NMI puts the base colour back.  $00:8003 is a second entry for the boot policy.
.include "header.inc"
.include "init.inc"
.include "result.inc"
.include "frame.inc"
.p816
.smart -

CFG     = $0F80         ; byte, poked before the first frame
ALTMARK = RES_DATA+0    ; byte: $A5 when the second entry ran
IRQSEEN = RES_DATA+1    ; byte: what $4211 gave the IRQ handler
NMIS    = RES_DATA+2    ; word

.segment "CODE"
reset:
    jmp start
alt_entry:              ; $00:8003
    NATIVE_START
    lda #$A5
    sta ALTMARK
@wait:
    wai
    bra @wait

start:
    NATIVE_START
    lda #$80
    sta $2100           ; forced blank until HDMA sets the brightness
    stz $4200
    RESULT_BEGIN
    rep #$20
    .a16
    stz NMIS
    sep #$20
    .a8
    stz $212C           ; the backdrop only
    stz $212D
    stz $2130
    stz $2131
    stz $2121
    lda #$08
    sta $2122
    lda #$21
    sta $2122

    lda #$03            ; channel 0: mode 3 to $2121, direct
    sta $4300
    lda #$21
    sta $4301
    ldx #.loword(colours)
    stx $4302
    lda #^colours
    sta $4304
    stz $4310           ; channel 1: mode 0 to $2100, direct
    stz $4311
    ldx #.loword(bright)
    stx $4312
    lda #^bright
    sta $4314

    lda CFG
    beq @hdma_both
    ldx #100
    stx $4209
    stz $420C           ; no HDMA, full brightness
    lda #$0F
    sta $2100
    lda #$A0            ; NMI and V-IRQ
    bra @on
@hdma_both:
    lda #$03
    sta $420C
    lda #$80
@on:
    sta $4200
    RESULT_END
    sei
@wait:
    wai
    bra @wait

nmi:
    NMI_COUNT_BEGIN NMIS
    stz $2121           ; the top of the coming picture: the base colour
    lda #$08
    sta $2122
    lda #$21
    sta $2122
    NMI_COUNT_END

irq:
    pha
    lda $4211
    sta IRQSEEN
    stz $2121
    lda #$FF
    sta $2122
    lda #$7F
    sta $2122
    pla
    rti

.segment "RODATA"
colours:
    .byte $14, $00, $00, $1F, $00       ; 20 lines red
    .byte $83, $00, $00, $E0, $03       ; a repeat entry: green, yellow, blue
    .byte      $00, $00, $FF, $03
    .byte      $00, $00, $00, $7C
    .byte $30, $00, $00, $1F, $7C       ; 48 lines magenta
    .byte $01, $00, $00, $E0, $7F       ; one line cyan
    .byte $40, $00, $00, $10, $42       ; 64 lines grey
    .byte $20, $00, $00, $84, $10       ; 32 lines dark grey
    .byte $00
bright:
    .byte $50, $0F, $28, $0C, $28, $09, $10, $05, $01, $0F
    .byte $00

SNES_HEADER "SKARVELO GENERIC PIC", $20, $00, $05, $00
SNES_VECTORS reset, nmi, irq
