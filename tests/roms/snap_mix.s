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
palette:
    ; palette 0: backdrop dark blue, 1 white, 2 red, 3 yellow
    .word $2800, $7FFF, $001F, $03FF
    .res 24, 0
    ; palettes 1-4: colour 1 of each is a band colour
    .word $0000, $1084, $0000, $0000
    .res 24, 0
    .word $0000, $2108, $0000, $0000
    .res 24, 0
    .word $0000, $318C, $0000, $0000
    .res 24, 0
    .word $0000, $4210, $0000, $0000
    .res 24, 0
    ; palettes 5-7 unused
    .res 96, 0
    ; sprite palette 0: colour 1 green
    .word $0000, $03E0
    .res 28, 0
palette_end:

; 4bpp tiles: 0 blank, 1 solid colour 1, 2 quarters of colours 3 and 2
tiles:
    .res 32, 0
    .repeat 8
        .byte $FF, $00
    .endrepeat
    .res 16, 0
    .repeat 4
        .byte $F0, $FF
    .endrepeat
    .repeat 4
        .byte $0F, $FF
    .endrepeat
    .res 16, 0
tiles_end:

; Audio RAM image from $0200: the program (enable a timer, walk the register
; table into the S-DSP, report $55 on port 0, idle), the register table
; ($FF-terminated address/value pairs: echo at $4000 with EDL 2 and feedback,
; voice 0 at pitch $0218 (262 Hz) with ADSR attack 15, decay to sustain
; level 3, sustain rate 20, echo on, key-on), the sample directory at $0300
; (DIR 3) and a looping square-wave BRR block at $0310.
spc_image:
    .byte $8F, $50, $FA, $8F, $01, $F1, $CD, $00, $F5, $27, $02, $68, $FF, $F0, $0B, $C4
    .byte $F2, $3D, $F5, $27, $02, $C4, $F3, $3D, $2F, $EE, $8F, $55, $F4, $2F, $FE, $E4
    .byte $FD, $F0, $FC, $DC, $D0, $F9, $6F, $6D, $40, $7D, $02, $5D, $03, $0C, $50, $1C
    .byte $50, $2C, $28, $3C, $28, $0D, $30, $7F, $7F, $4D, $01, $00, $40, $01, $40, $02
    .byte $18, $03, $02, $04, $00, $05, $AF, $06, $74, $5C, $00, $6C, $00, $4C, $01, $FF
    .byte $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00
    .byte $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00
    .byte $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00
    .byte $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00
    .byte $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00
    .byte $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00
    .byte $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00
    .byte $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00
    .byte $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00
    .byte $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00
    .byte $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00
    .byte $10, $03, $10, $03, $20, $03, $20, $03, $00, $00, $00, $00, $00, $00, $00, $00
    .byte $B3, $77, $77, $77, $77, $99, $99, $99, $99, $00, $00, $00, $00, $00, $00, $00
    .byte $B3, $44, $44, $44, $44, $44, $44, $44, $44
spc_image_end:

SNES_HEADER "SNAP MIX", $20, $00, $07, $00
SNES_VECTORS reset, nmi, irq
