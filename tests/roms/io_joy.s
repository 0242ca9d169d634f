; map: lorom
; Pads through the auto read and the serial ports.  Auto-joypad and NMI are
; on, with $4201 = $C0 (both I/O bits high) during the auto read.  In each of
; the first two NMIs the handler waits for the auto read to finish and then
; leaves a 76-byte record at RES_DATA + 76 x n:
;   +0   $4218-$421F
;   +8   17 reads of $4016, then 17 of $4017, after a strobe (I/O bits high)
;   +42  the same with $4201 = $00 (both I/O bits low)
; RES_PROGRESS counts the records; the run ends after the second.
.include "header.inc"
.include "result.inc"
.p816
.smart -

REC = $0020             ; word: offset of the record being written

.segment "CODE"
reset:
    sei
    clc
    xce
    rep #$38
    .a16
    .i16
    ldx #$1FFF
    txs
    lda #$0000
    tcd
    stz REC
    sep #$20
    .a8
    pha
    plb
    RESULT_BEGIN
    stz RES_PROGRESS
    stz RES_PROGRESS+1
    lda #$C0
    sta $4201
    lda #$81
    sta $4200           ; NMI and auto-joypad
wait:
    wai
    lda RES_PROGRESS
    cmp #2
    bne wait
    stz $4200
    RESULT_END
done:
    bra done

; 17 reads of port Y ($4016 or $4017 low byte in A is unused) to RES_DATA,x.
.macro SERIAL port
    .local @loop
    ldy #17
@loop:
    lda port
    sta RES_DATA,x
    inx
    dey
    bne @loop
.endmacro

nmi:
    rep #$30
    .a16
    .i16
    pha
    phx
    phy
    sep #$20
    .a8
    lda $4210
    lda RES_PROGRESS
    cmp #2
    bcs @out
@busy:
    lda $4212
    and #$01
    bne @busy
    ldx REC
    ldy #$0000
@auto:
    lda $4218,y
    sta RES_DATA,x
    inx
    iny
    cpy #8
    bne @auto
    lda #$01
    sta $4016
    stz $4016
    SERIAL $4016
    SERIAL $4017
    stz $4201
    lda #$01
    sta $4016
    stz $4016
    SERIAL $4016
    SERIAL $4017
    lda #$C0
    sta $4201
    stx REC
    inc RES_PROGRESS
@out:
    rep #$30
    .a16
    .i16
    ply
    plx
    pla
    rti

irq:
    rti

SNES_HEADER "IO JOYPADS", $20, $00, $07, $00
SNES_VECTORS reset, nmi, irq
