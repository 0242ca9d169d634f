; map: lorom
; Mode 5 with interlace and a vertical scroll of 62.  BG1's characters have
; colour r + 1 on character row r and its map palette (tile row mod 8), so a
; pixel names line Y mod 64 of the 448-line picture: CGRAM entry i holds
; colour i, and Y = 16 x palette + row gives entry 16 x palette + row + 1.
; The scroll counts in the 448 lines: line y of a field shows Y = 2y + the
; field's line + 62.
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
    stz $2121           ; CGRAM entry i = colour i
    ldx #0
@cgram:
    txa
    sta $2122
    stz $2122
    inx
    cpx #128
    bne @cgram

    lda #$80
    sta $2115           ; VRAM word writes
    lda #$01
    sta $4300           ; DMA mode 1 to $2118/$2119
    lda #$18
    sta $4301
    ldx #$0000          ; the map at word 0
    stx $2116
    ldx #.loword(map)
    stx $4302
    lda #^map
    sta $4304
    ldx #map_end - map
    stx $4305
    lda #$01
    sta $420B
    ldx #$1000          ; the characters at word $1000
    stx $2116
    ldx #.loword(chars)
    stx $4302
    lda #^chars
    sta $4304
    ldx #chars_end - chars
    stx $4305
    lda #$01
    sta $420B

    lda #$05
    sta $2105           ; Mode 5, 8x8 tiles (16 wide)
    stz $2107           ; BG1 map at 0, 32x32
    lda #$01
    sta $210B           ; BG1 characters at $1000
    stz $210D           ; BG1 HOFS 0
    stz $210D
    lda #62
    sta $210E           ; BG1 VOFS 62
    stz $210E
    lda #$01
    sta $2133           ; interlace
    sta $212C           ; BG1 on both screens: both half-pixels show it
    sta $212D
    stz $2130
    stz $2131
    lda #$0F
    sta $2100
    RESULT_END
@wait:
    bra @wait

nmi:
irq:
    rti

.segment "RODATA"
map:
.repeat 32, ty
  .repeat 32
    .word (ty & 7) << 10
  .endrepeat
.endrepeat
map_end:
; tiles 0 and 1 (the two halves of a 16-wide tile): row r has colour r + 1
chars:
.repeat 2
  .repeat 8, r
    .byte ((r + 1) & 1) * $FF, (((r + 1) >> 1) & 1) * $FF
  .endrepeat
  .repeat 8, r
    .byte (((r + 1) >> 2) & 1) * $FF, (((r + 1) >> 3) & 1) * $FF
  .endrepeat
.endrepeat
chars_end:

SNES_HEADER "SKARVELO INTERLACE", $20, $00, $07, $00
SNES_VECTORS reset, nmi, irq
