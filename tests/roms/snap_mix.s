; map: lorom
; A busy guest for resume tests: the demo's picture and sound program, plus
; HDMA on two channels (BG1 horizontal scroll from a WRAM table that the
; NMI handler rewrites every frame, brightness from a ROM table), a V-timer
; IRQ at line 100 that changes the fixed colour, and a main loop that never
; waits: it counts, multiplies, writes CGRAM byte pairs and now and then
; an audio port, so a frame can end or stop anywhere in guest code with
; port writes queued and picture latches half-written.
.include "header.inc"
.include "init.inc"
.include "result.inc"
.include "demo_assets.inc"
.p816
.smart -

FRAME   = $0010         ; word: NMIs taken
COUNT   = $0012         ; word: main-loop turns
IRQS    = $0014         ; word: IRQs taken
PRODUCT = $0016         ; word: the last multiply result
SCROLL  = $0300         ; HDMA table: 14 entries of 16 lines, then 0

.segment "CODE"
reset:
    NATIVE_START

    lda #$80
    sta $2100
    stz $4200

    RESULT_BEGIN
    jsr spc_upload
    rep #$20
    .a16
    stz FRAME
    stz COUNT
    stz IRQS
    sep #$20
    .a8

    stz $2121
    ldx #$0000
@pal:
    lda palette,x
    sta $2122
    inx
    cpx #(palette_end - palette)
    bne @pal

    lda #$80
    sta $2115
    ldx #$0000
    stx $2116
    ldx #(tiles_end - tiles)
    stx $4305
    lda #$01
    sta $4300
    lda #$18
    sta $4301
    ldx #.loword(tiles)
    stx $4302
    lda #^tiles
    sta $4304
    lda #$01
    sta $420B

    ; BG1 map at $1000: diagonal checker of tiles 1 and 2
    ldx #$1000
    stx $2116
    ldy #$0000
@row:
    ldx #$0000
@col:
    phx
    tya
    clc
    adc 1,s
    and #$01
    inc a
    sta $2118
    stz $2119
    plx
    inx
    cpx #32
    bne @col
    iny
    cpy #32
    bne @row

    jsr fill_scroll

    lda #$01
    sta $2105           ; mode 1
    lda #$10
    sta $2107           ; BG1 map $1000
    stz $210B
    lda #$01
    sta $212C           ; main screen: BG1
    stz $2130
    lda #$41
    sta $2131           ; colour math on BG1, halved
    lda #$88
    sta $2132

    ; HDMA channel 0: BG1 H-scroll from the WRAM table (mode 2: one register twice)
    lda #$02
    sta $4300
    lda #$0D
    sta $4301
    ldx #SCROLL
    stx $4302
    stz $4304
    ; channel 1: brightness from ROM (mode 0)
    stz $4310
    stz $4311
    ldx #.loword(bright)
    stx $4312
    lda #^bright
    sta $4314
    lda #$03
    sta $420C

    lda #100
    sta $4209
    stz $420A
    lda #$0F
    sta $2100
    lda #$A1            ; NMI, V-IRQ, auto-joypad
    sta $4200
    cli

main:
    rep #$20
    .a16
    inc COUNT
    lda COUNT
    sep #$20
    .a8
    sta $4202
    lda #$1D
    sta $4203           ; multiply: the result is ready 8 cycles later
    nop
    nop
    nop
    nop
    ldx $4216
    stx PRODUCT
    lda #$40
    sta $2121           ; CGRAM 64: a byte pair, latched between the writes
    lda PRODUCT
    sta $2122
    lda PRODUCT+1
    and #$7F
    sta $2122
    lda COUNT
    bne main
    lda COUNT+1
    sta $2141           ; every 256 turns an audio port write
    bra main

; The scroll table: 14 entries of 16 lines, entry i scrolled by FRAME + 3i.
fill_scroll:
    php
    rep #$30
    .a16
    .i16
    ldx #$0000
    lda FRAME
@e:
    pha
    sep #$20
    .a8
    lda #16
    sta SCROLL,x
    rep #$20
    .a16
    pla
    sta SCROLL+1,x
    clc
    adc #3
    inx
    inx
    inx
    cpx #(14 * 3)
    bne @e
    sep #$20
    .a8
    stz SCROLL,x
    plp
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
    sep #$20
    .a8
    lda #$00
    pha
    plb
    lda $4210
    rep #$20
    .a16
    inc FRAME
    lda FRAME
    sta RES_PROGRESS
    sep #$20
    .a8
    sta $2140           ; the frame number to the sound CPU's port 0
    jsr fill_scroll
    rep #$30
    .a16
    .i16
    plb
    ply
    plx
    pla
    rti

irq:
    rep #$20
    .a16
    pha
    sep #$20
    .a8
    lda $4211           ; acknowledge
    rep #$20
    .a16
    inc IRQS
    lda FRAME
    sep #$20
    .a8
    and #$1F
    ora #$40            ; fixed colour: green, by frame
    sta $2132
    rep #$20
    .a16
    pla
    rti

.segment "RODATA"
bright:
    .byte $20, $0F, $20, $0E, $20, $0D, $20, $0C, $20, $0D, $20, $0E, $20, $0F
    .byte $00
DEMO_PALETTE

DEMO_TILES

DEMO_SPC_IMAGE

SNES_HEADER "SNAP MIX", $20, $00, $07, $00
SNES_VECTORS reset, nmi, irq
