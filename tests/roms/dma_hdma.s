; map: lorom
; HDMA as a program sets it up: channel 0 runs a brightness gradient from a
; direct table (mode 0 to $2100), channel 1 a colour table through indirect
; data in bank $01 (mode 3 to $2121/$2122: address twice, colour low, high).
; Both are enabled in V-blank, so every frame after that starts them at its
; top.  The run passes once HDMA is enabled; the test checks the writes of
; each line.  Lines written, counting from 0:
;   channel 0: 0-3 (repeat entry $84), 4 (plain $05, idle to 8), 9 ($81)
;   channel 1: 0-2 (repeat $83), 3 (plain $02, idle 4), 5 (plain $01)
.include "header.inc"
.include "init.inc"
.include "result.inc"
.p816
.smart -

.segment "CODE"
reset:
    NATIVE_START
    RESULT_BEGIN

    stz $4300           ; channel 0: direct, mode 0, to $2100
    stz $4301
    ldx #.loword(grad)
    stx $4302
    lda #^grad
    sta $4304

    lda #$43            ; channel 1: indirect, mode 3, to $2121
    sta $4310
    lda #$21
    sta $4311
    ldx #.loword(ctab)
    stx $4312
    lda #^ctab
    sta $4314
    lda #^col0
    sta $4317

    lda $4210           ; clear a stale V-blank flag, then wait for one
@vblank:
    lda $4210
    bpl @vblank
    lda #$03
    sta $420C
    RESULT_END
done:
    bra done

nmi:
irq:
    rti

.segment "RODATA"
grad:
    .byte $84, $0F, $0E, $0D, $0C
    .byte $05, $0B
    .byte $81, $0A
    .byte $00
ctab:
    .byte $83, <col0, >col0
    .byte $02, <col1, >col1
    .byte $01, <col2, >col2
    .byte $00

.segment "BANK1"
col0:
    .byte $10, $10, $1F, $00
    .byte $11, $11, $E0, $03
    .byte $12, $12, $00, $7C
col1:
    .byte $13, $13, $FF, $7F
col2:
    .byte $14, $14, $21, $04

SNES_HEADER "DMA HDMA", $20, $00, $07, $00
SNES_VECTORS reset, nmi, irq
