; map: lorom
; Pseudo-hires colour math: Mode 1 with SETINI bit 3, BG1 on the main
; screen, BG2 on the sub screen, halved addition of the sub screen for both
; layers.  BG1's pixel at column x has colour (x mod 8) + 1 with palette
; (x / 8) mod 8; BG2's has colour 8 - (x mod 8) with palette (x / 8 + 3) mod 8.
; Each 512-dot line shows the sub pixel blended with the main pixel to its
; left, then the main pixel blended with the sub pixel of its column.
.include "header.inc"
.include "init.inc"
.include "result.inc"
.p816
.smart -

.segment "CODE"
reset:
    NATIVE_START
    lda #$80
    sta $2100           ; forced blank while setting up
    stz $4200
    RESULT_BEGIN
    stz $2121
    lda #$02
    sta $4300           ; DMA mode 2 to $2122 (one register written twice)
    lda #$22
    sta $4301
    ldx #.loword(colours)
    stx $4302
    lda #^colours
    sta $4304
    ldx #colours_end - colours
    stx $4305
    lda #$01
    sta $420B

    lda #$80
    sta $2115
    lda #$01
    sta $4300           ; DMA mode 1 to $2118/$2119
    lda #$18
    sta $4301
    ldx #$0000          ; both maps: BG1 at 0, BG2 at $0400
    stx $2116
    ldx #.loword(maps)
    stx $4302
    lda #^maps
    sta $4304
    ldx #maps_end - maps
    stx $4305
    lda #$01
    sta $420B
    ldx #$1000          ; BG1's character at $1000
    stx $2116
    ldx #.loword(char1)
    stx $4302
    ldx #32
    stx $4305
    lda #$01
    sta $420B
    ldx #$2000          ; BG2's character at $2000
    stx $2116
    ldx #.loword(char2)
    stx $4302
    ldx #32
    stx $4305
    lda #$01
    sta $420B

    lda #$01
    sta $2105           ; Mode 1
    stz $2107           ; BG1 map at 0
    lda #$04
    sta $2108           ; BG2 map at $0400
    lda #$21
    sta $210B           ; BG1 characters at $1000, BG2 at $2000
    lda #$01
    sta $212C           ; BG1 main
    lda #$02
    sta $212D           ; BG2 sub
    lda #$02
    sta $2130           ; colour math adds the sub screen
    lda #$43
    sta $2131           ; halved addition on BG1 and BG2
    lda #$08
    sta $2133           ; pseudo-hires
    lda #$0F
    sta $2100
    RESULT_END
@wait:
    bra @wait

nmi:
irq:
    rti

.segment "RODATA"
colours:
.repeat 128, i
    .word ((i * 7) & 31) | (((i * 13 + 3) & 31) << 5) | (((i * 3 + 5) & 31) << 10)
.endrepeat
colours_end:
maps:
.repeat 32
  .repeat 32, tx
    .word (tx & 7) << 10
  .endrepeat
.endrepeat
.repeat 32
  .repeat 32, tx
    .word ((tx + 3) & 7) << 10
  .endrepeat
.endrepeat
maps_end:
; colours 1-8 left to right, and 8-1
char1:
.repeat 8
    .byte $AA, $66
.endrepeat
.repeat 8
    .byte $1E, $01
.endrepeat
char2:
.repeat 8
    .byte $55, $66
.endrepeat
.repeat 8
    .byte $78, $80
.endrepeat

SNES_HEADER "SKARVELO HIRES MATH", $20, $00, $07, $00
SNES_VECTORS reset, nmi, irq
