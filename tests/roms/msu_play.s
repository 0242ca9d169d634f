; map: lorom
; An MSU-1 game in miniature: it checks the chip's id and its status after
; reset, copies the first 8 bytes of the data file and 2 bytes from offset 4
; into RES_DATA, waits 20 frames (RES_PROGRESS counts NMIs), then plays
; track 1 at full volume with repeat and keeps the frame it started in at
; RES_DATA+10.
.include "header.inc"
.include "init.inc"
.include "result.inc"
.p816
.smart -

.segment "CODE"
reset:
    NATIVE_START
    RESULT_BEGIN
    stz RES_PROGRESS
    stz RES_PROGRESS+1
    CHECK8 $2002, 'S', 1
    CHECK8 $2003, '-', 2
    CHECK8 $2004, 'M', 3
    CHECK8 $2005, 'S', 4
    CHECK8 $2006, 'U', 5
    CHECK8 $2007, '1', 6
    CHECK8 $2000, $01, 7
    ldx #$0000
copy:
    lda $2001
    sta RES_DATA,x
    inx
    cpx #$0008
    bne copy
    lda #$04
    sta $2000
    stz $2001
    stz $2002
    stz $2003               ; seek to byte 4
    lda $2001
    sta RES_DATA+8
    lda $2001
    sta RES_DATA+9
    lda #$80
    sta $4200               ; NMI on
wait:
    wai
    lda RES_PROGRESS
    cmp #20
    bcc wait
    lda #$01
    sta $2004
    stz $2005               ; track 1
    lda #$FF
    sta $2006
    lda #$03
    sta $2007               ; play with repeat
    lda RES_PROGRESS
    sta RES_DATA+10
    CHECK8 $2000, $31, 8
    RESULT_END
done:
    wai
    bra done

nmi:
    rep #$20
    .a16
    pha
    sep #$20
    .a8
    lda $4210
    rep #$20
    .a16
    inc RES_PROGRESS
    pla
    rti

irq:
    rti

SNES_HEADER "MSU PLAY", $20, $00, $07, $00
SNES_VECTORS reset, nmi, irq
