; map: lorom
; Pseudo-hires colour math: the scene of hires_scene.inc (BG1 on the main
; screen, BG2 on the sub screen) with SETINI bit 3 and halved addition of
; the sub screen for both layers.  Each 512-dot line shows the sub pixel
; blended with the main pixel to its left, then the main pixel blended with
; the sub pixel of its column.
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

.include "hires_scene.inc"

SNES_HEADER "SKARVELO HIRES MATH", $20, $00, $07, $00
SNES_VECTORS reset, nmi, irq
