; map: lorom
; The program's default ROM: two BG layers in mode 1 (a scrolling checker
; board tinted by colour math over striped bands), one sprite moving across
; the screen, and a frame counter in the result block.  Our own code; it
; grows with the machine (sound comes with the audio unit).
.include "header.inc"
.include "init.inc"
.include "result.inc"
.include "demo_assets.inc"
.p816
.smart -

FRAME   = $0010         ; word: frames since the screen came on
SCROLLX = $0012         ; word: BG1 horizontal scroll

.segment "CODE"
reset:
    NATIVE_START

    lda #$80
    sta $2100           ; forced blank while we load video memory
    stz $4200

    RESULT_BEGIN
    jsr spc_upload      ; sound first: the note starts while the screen loads
    stz FRAME
    stz FRAME+1
    stz SCROLLX
    stz SCROLLX+1

    ; ---- palette: CGRAM 0.. from `palette`
    stz $2121
    ldx #$0000
@pal:
    lda palette,x
    sta $2122
    inx
    cpx #(palette_end - palette)
    bne @pal

    ; ---- BG tiles at VRAM word $0000, sprite tiles at $4000 (DMA ch 0)
    lda #$80
    sta $2115           ; word writes, step after the high byte
    ldx #$0000
    stx $2116
    ldx #(tiles_end - tiles)
    jsr dma_tiles
    ldx #$4000
    stx $2116
    ldx #(tiles_end - tiles)
    jsr dma_tiles

    ; ---- BG1 map at $1000: diagonal checker of tiles 1 and 2, palette 0
    ldx #$1000
    stx $2116
    ldy #$0000          ; y = map row
@row1:
    ldx #$0000          ; x = map column
@col1:
    phx
    tya
    clc
    adc 1,s             ; low byte of row + column
    and #$01
    inc a               ; tile 1 or 2
    sta $2118
    stz $2119
    plx
    inx
    cpx #32
    bne @col1
    iny
    cpy #32
    bne @row1

    ; ---- BG2 map at $1400: solid tile 1 in bands of palettes 1-4
    ldx #$1400
    stx $2116
    ldy #$0000
@row2:
    tya
    lsr a
    and #$03
    inc a
    asl a
    asl a               ; palette number in bits 2-4 of the high byte
    xba
    ldx #$0000
@col2:
    lda #$01
    sta $2118
    xba
    sta $2119
    xba
    inx
    cpx #32
    bne @col2
    iny
    cpy #32
    bne @row2

    ; ---- OAM: sprite 0 visible, the rest parked below the screen
    stz $2102
    stz $2103
    lda #120
    sta $2104           ; x
    lda #100
    sta $2104           ; y
    lda #$01
    sta $2104           ; tile 1 (solid colour 1; tile 0 is blank)
    lda #$30
    sta $2104           ; priority 3, palette 0
    ldx #$0001
@oam:
    stz $2104
    lda #240
    sta $2104
    stz $2104
    stz $2104
    inx
    cpx #128
    bne @oam
    ldx #$0000
@oamhi:
    stz $2104           ; high table: small size, x bit 8 clear
    inx
    cpx #32
    bne @oamhi

    ; ---- screen set-up
    lda #$01
    sta $2105           ; mode 1
    lda #$10
    sta $2107           ; BG1 map $1000, 32x32
    lda #$14
    sta $2108           ; BG2 map $1400, 32x32
    stz $210B           ; BG1/BG2 tiles at $0000
    lda #$02
    sta $2101           ; sprite tiles at $4000, 8x8/16x16
    lda #$13
    sta $212C           ; main screen: BG1, BG2, OBJ
    stz $212D
    stz $2130           ; colour math always, fixed colour as addend
    lda #$41
    sta $2131           ; add, halved, on BG1
    lda #$90
    sta $2132           ; fixed colour: blue 16
    lda #$4C
    sta $2132           ; fixed colour: green 12

    lda #$0F
    sta $2100           ; screen on, full brightness
    lda #$81
    sta $4200           ; NMI and auto-joypad on
main:
    wai
    bra main

; DMA X bytes from `tiles` to $2118/$2119 on channel 0.
dma_tiles:
    stx $4305
    lda #$01
    sta $4300           ; two registers, write once each
    lda #$18
    sta $4301
    ldx #.loword(tiles)
    stx $4302
    lda #^tiles
    sta $4304
    lda #$01
    sta $420B
    rts

.include "spc_upload.inc"

nmi:
    rep #$30
    .a16
    .i16
    pha
    phx
    phy
    phb
    phd
    sep #$20
    .a8
    lda #$00
    pha
    plb
    lda $4210           ; acknowledge
    rep #$20
    .a16
    inc FRAME
    lda FRAME
    sta RES_PROGRESS
    inc SCROLLX
    sep #$20
    .a8
    lda SCROLLX
    sta $210D
    lda SCROLLX+1
    sta $210D
    ; sprite 0 x follows the frame counter
    stz $2102
    stz $2103
    lda FRAME
    sta $2104
    lda #100
    sta $2104
    rep #$30
    .a16
    .i16
    pld
    plb
    ply
    plx
    pla
    rti

irq:
    rti

.segment "RODATA"
DEMO_PALETTE

DEMO_TILES

DEMO_SPC_IMAGE

SNES_HEADER "SKARVELO DEMO", $20, $00, $07, $00
SNES_VECTORS reset, nmi, irq
