; map: lorom
; A Mode 7 floor for the high-resolution path: a rotated plane whose scale
; changes on every line, the four matrix entries written by HDMA (channels
; 0-3, mode 2 to $211B-$211E, one word per line from repeat entries), and
; one opaque 8x8 sprite in a checkerboard of four colours over the plane.
; The plane's tiles give every texel column of a tile its own colour, so a
; finer sampling of the plane shows detail a native pixel averages away.
; The picture is the same every frame once the setup ran; NMI counts frames.
.include "header.inc"
.include "init.inc"
.include "result.inc"
.include "frame.inc"
.p816
.smart -

NMIS    = RES_DATA+0    ; word

SPRITE_X = 120
SPRITE_Y = 99           ; shown from line 100

; One DMA on channel 0 from ROM to B-bus register $21xx in transfer mode
; `mode`.  A 8-bit, X 16-bit; uses A and X.
.macro DMA0 mode, reg, source, size
    lda #mode
    sta $4300
    lda #reg
    sta $4301
    ldx #.loword(source)
    stx $4302
    lda #^source
    sta $4304
    ldx #size
    stx $4305
    lda #$01
    sta $420B
.endmacro

.segment "CODE"
reset:
    NATIVE_START
    lda #$80
    sta $2100           ; forced blank during the setup
    stz $4200
    RESULT_BEGIN
    rep #$20
    .a16
    stz NMIS
    sep #$20
    .a8

    ; Tilemap (low bytes of VRAM words 0-$3FFF): diagonal stripes of the
    ; tiles 0-3, four rows of the table 32 times over.
    stz $2115           ; increment after the low byte
    ldx #$0000
    stx $2116
    ldy #32
@map:
    DMA0 $00, $18, map_rows, 512
    dey
    bne @map

    ; Tile pixels (high bytes of words 0-255).
    lda #$80            ; increment after the high byte
    sta $2115
    ldx #$0000
    stx $2116
    DMA0 $00, $19, tiles, 256

    ; Sprite tile 0 at word $4000 (OBSEL name base 2: $4000), through
    ; $2118/$2119.
    ldx #$4000
    stx $2116
    DMA0 $01, $18, sprite_tile, 32

    ; Palette: 256 colours.
    stz $2121
    DMA0 $00, $22, palette, 512

    ; OAM: sprite 0 at (SPRITE_X, SPRITE_Y), the rest below the picture.
    stz $2102
    stz $2103
    DMA0 $00, $04, oam, 544

    lda #$02            ; 8x8 and 16x16 sprites, names from $4000
    sta $2101
    lda #$07            ; Mode 7
    sta $2105
    stz $211A           ; wrap the plane
    lda #$80            ; centre (128, 176)
    sta $211F
    stz $211F
    lda #$B0
    sta $2120
    stz $2120
    lda #$20            ; offsets (32, 48)
    sta $210D
    stz $210D
    lda #$30
    sta $210E
    stz $210E
    lda #$11            ; BG1 and sprites on the main screen
    sta $212C
    stz $212D
    stz $2130
    stz $2131

    ; Channels 0-3: mode 2 to $211B, $211C, $211D, $211E.
    ldx #$1B02
    stx $4300
    ldx #.loword(table_a)
    stx $4302
    lda #^table_a
    sta $4304
    ldx #$1C02
    stx $4310
    ldx #.loword(table_b)
    stx $4312
    lda #^table_b
    sta $4314
    ldx #$1D02
    stx $4320
    ldx #.loword(table_c)
    stx $4322
    lda #^table_c
    sta $4324
    ldx #$1E02
    stx $4330
    ldx #.loword(table_d)
    stx $4332
    lda #^table_d
    sta $4334
    lda #$0F
    sta $420C

    lda #$0F
    sta $2100
    lda #$80
    sta $4200
    RESULT_END
@wait:
    wai
    bra @wait

nmi:
    NMI_COUNT_BEGIN NMIS
    NMI_COUNT_END

irq:
    rti

.segment "RODATA"
; Row r of four: entry (x + r) & 3.
map_rows:
.repeat 512, i
    .byte ((i & 127) + (i / 128)) & 3
.endrepeat

; Tile t, pixel p (row p / 8, column p & 7): colour 16 x (t + 1) + column
; + 8 x (row & 1); every column of a tile its own colour.
tiles:
.repeat 256, p
    .byte 16 * ((p / 64) + 1) + (p & 7) + 8 * ((p / 8) & 1)
.endrepeat

; 4 bits per pixel, colours 2, 3, 6 and 7 of the sprite palette (all
; opaque): bit 0 alternates in a checkerboard, bit 2 in the top half.
sprite_tile:
.repeat 8, r
    .byte ($AA >> (r & 1)) & $FF, $FF
.endrepeat
.repeat 4
    .byte $FF, $00
.endrepeat
.repeat 4
    .byte $00, $00
.endrepeat

palette:
.repeat 256, i
    .word ((i * 7 + 3) & 31) | (((i * 13 + 5) & 31) << 5) | (((i * 3 + 11) & 31) << 10)
.endrepeat

oam:
    .byte SPRITE_X, SPRITE_Y, $00, $30
.repeat 127
    .byte $00, $F0, $00, $00
.endrepeat
.repeat 32
    .byte $00
.endrepeat

; The matrix of line i: scale s = 16384 / (i + 64) (1.0 = 256) under a
; rotation with cosine 4/5 and sine 3/5, 112 lines per repeat entry.
.macro MATRIX_TABLE num, den, sign
.repeat 2, half
    .byte $80 | 112
    .repeat 112, k
        .word (sign * (16384 / (half * 112 + k + 64)) * num / den) & $FFFF
    .endrepeat
.endrepeat
    .byte $00
.endmacro

table_a:
    MATRIX_TABLE 4, 5, 1
table_b:
    MATRIX_TABLE 3, 5, 1
table_c:
    MATRIX_TABLE 3, 5, -1
table_d:
    MATRIX_TABLE 4, 5, 1

SNES_HEADER "SKARVELO MODE7 HDMA", $20, $00, $07, $00
SNES_VECTORS reset, nmi, irq
