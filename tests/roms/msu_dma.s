; map: lorom
; The MSU-1's data port by DMA, as video and data programs stream it.  With
; the chip present (check 1), the program reads the first 8 bytes of the
; data file with LDA $2001 into RES_DATA+0, seeks back to 0 and has channel
; 0 copy the same 8 bytes from $00:2001 (fixed) through the WRAM port into
; RES_DATA+8 (check 2: both copies equal).  Then a B-to-A DMA of 4 bytes
; from the WRAM port writes $2000-$2003 with the seek position 4, and two
; LDA $2001 leave bytes 4 and 5 of the file at RES_DATA+16.
.include "header.inc"
.include "init.inc"
.include "result.inc"
.p816
.smart -

BY_LDA  = RES_DATA+0
BY_DMA  = RES_DATA+8
AFTER   = RES_DATA+16   ; 2 bytes
SEEK    = RES_DATA+32   ; the 4 seek bytes the DMA writes

.segment "CODE"
reset:
    NATIVE_START
    RESULT_BEGIN
    stz $4200
    CHECK8 $2002, 'S', 1
    jsr seek0
    ldx #0
@lda:
    lda $2001
    sta BY_LDA,x
    inx
    cpx #8
    bne @lda

    jsr seek0
    lda #$08            ; A bus to B bus, fixed source, mode 0
    sta $4300
    lda #$80            ; the WRAM port
    sta $4301
    ldx #$2001
    stx $4302
    stz $4304
    ldx #8
    stx $4305
    ldx #BY_DMA
    stx $2181
    stz $2183
    lda #$01
    sta $420B

    ldx #0
cmp_loop:
    lda BY_LDA,x
    cmp BY_DMA,x
    beq same
    RESULT_FAIL 2
same:
    inx
    cpx #8
    bne cmp_loop

    lda #$04
    sta SEEK
    stz SEEK+1
    stz SEEK+2
    stz SEEK+3
    lda #$80            ; B bus to A bus, increment, mode 0
    sta $4310
    lda #$80
    sta $4311
    ldx #$2000
    stx $4312
    stz $4314
    ldx #4
    stx $4315
    ldx #SEEK
    stx $2181
    stz $2183
    lda #$02
    sta $420B
    lda $2001
    sta AFTER
    lda $2001
    sta AFTER+1
    RESULT_END
@idle:
    bra @idle

seek0:
    stz $2000
    stz $2001
    stz $2002
    stz $2003
    rts

nmi:
irq:
    rti

SNES_HEADER "SKARVELO MSU DMA", $20, $00, $05, $00
SNES_VECTORS reset, nmi, irq
