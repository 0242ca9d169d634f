; map: lorom
; The heaviest HDMA a program can ask for: all eight channels, indirect,
; mode 4 (four registers a line), repeating on every visible line, into the
; window registers $2126-$2129.  The backdrop is a fixed colour with the
; display on; NMI counts frames and the main loop counts its passes, so the
; CPU's share of every line shows.
;   FRAMES  NMIs taken
;   LOOPS   main-loop passes (keeps growing: the CPU still runs)
.include "header.inc"
.include "init.inc"
.include "result.inc"
.include "frame.inc"
.p816
.smart -

FRAMES = RES_DATA+0     ; word
LOOPS  = RES_DATA+2     ; word

.segment "CODE"
reset:
    NATIVE_START
    RESULT_BEGIN
    rep #$20
    .a16
    stz FRAMES
    stz LOOPS
    sep #$20
    .a8
    lda #$80
    sta $2100           ; forced blank while the picture is set up
    stz $2121
    lda #$1F            ; backdrop: red
    sta $2122
    stz $2122
    stz $212C           ; no layers: the backdrop shows
    ldx #0
@channel:
    lda #$44            ; indirect, mode 4
    sta $4300,x
    lda #$26            ; $2126-$2129
    sta $4301,x
    lda #<table
    sta $4302,x
    lda #>table
    sta $4303,x
    stz $4304,x
    stz $4307,x         ; indirect data in bank 0
    txa
    clc
    adc #$10
    tax
    cpx #$80
    bne @channel
    lda #$FF
    sta $420C           ; all eight channels
    lda #$0F
    sta $2100           ; display on, full brightness
    lda #$80
    sta $4200           ; NMI on
    RESULT_END
@loop:
    rep #$20
    .a16
    inc LOOPS
    sep #$20
    .a8
    bra @loop

nmi:
    NMI_COUNT_BEGIN FRAMES
    NMI_COUNT_END

irq:
    rti

.segment "RODATA"
; 127 + 97 = 224 lines, every one transferring: four bytes from the ROM
; each (what they are does not matter).
table:
    .byte $FF, <reset, >reset
    .byte $E1, <reset, >reset
    .byte $00

SNES_HEADER "SKARVELO HDMA MAX", $20, $00, $05, $00
SNES_VECTORS reset, nmi, irq
