; map: lorom
; Pseudo-hires colour math by bands of 28 lines: the scene of
; hires_scene.inc (BG1 on the main screen, BG2 on the sub screen), with
; HDMA writing CGWSEL and CGADSUB at the top of each band.  The colour
; window is window 1 over columns 0-127; the fixed colour is (5, 9, 13).
;   lines   1- 28  $02 $41  sub screen added, halved, BG1 (the main layer)
;   lines  29- 56  $02 $42  the same for BG2 (the sub layer) only
;   lines  57- 84  $02 $43  both layers
;   lines  85-112  $02 $40  neither
;   lines 113-140  $12 $41  as 1-28, colour math inside the window only
;   lines 141-168  $42 $41  as 1-28, clipped to black outside the window
;   lines 169-196  $00 $41  the fixed colour added, halved
;   lines 197-224  $02 $C1  the sub screen subtracted, halved
; The HDMA table starts in the V-blank after the set-up, so the whole
; picture shows the bands from the next frame on.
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
    jsr hires_scene_load
    lda #$20
    sta $2125           ; the colour window is window 1
    stz $2126
    lda #$7F
    sta $2127           ; over columns 0-127
    lda #$25
    sta $2132           ; fixed colour: red 5
    lda #$49
    sta $2132           ; green 9
    lda #$8D
    sta $2132           ; blue 13
    lda #$08
    sta $2133           ; pseudo-hires

    lda #$01
    sta $4300           ; HDMA: direct, mode 1 to $2130/$2131
    lda #$30
    sta $4301
    ldx #.loword(bands)
    stx $4302
    lda #^bands
    sta $4304
    lda $4210           ; clear a stale V-blank flag, then wait for one
@vblank:
    lda $4210
    bpl @vblank
    lda #$01
    sta $420C
    lda #$0F
    sta $2100
    RESULT_END
@wait:
    bra @wait

nmi:
irq:
    rti

.include "hires_scene.inc"

.segment "RODATA"
bands:
    .byte 28, $02, $41
    .byte 28, $02, $42
    .byte 28, $02, $43
    .byte 28, $02, $40
    .byte 28, $12, $41
    .byte 28, $42, $41
    .byte 28, $00, $41
    .byte 28, $02, $C1
    .byte $00

SNES_HEADER "SKARVELO HIRES RULES", $20, $00, $07, $00
SNES_VECTORS reset, nmi, irq
