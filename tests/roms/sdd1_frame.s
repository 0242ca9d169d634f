; map: lorom
; Benchmark load for an S-DD1 board: every NMI starts one decompressing DMA
; of a whole 64 KiB block (count 0) from $C0:8000 into VRAM, with the
; screen blanked.  The block is written into bank 1 by the benchmark before
; booting.  A transfer outlasts a frame, so the handler keeps NMI off while
; it runs.  RES_PROGRESS counts the transfers.
.include "header.inc"
.include "header_ext.inc"
.include "init.inc"
.include "result.inc"
.p816
.smart -

.segment "CODE"
reset:
    NATIVE_START
    RESULT_BEGIN
    lda #$80
    sta $2100
    sta $2115           ; VRAM address steps after the high byte
    lda #$01
    sta $4300           ; two registers, $2118/$2119
    lda #$18
    sta $4301
    lda #$80
    sta $4200           ; NMI on
@wait:
    wai
    bra @wait

nmi:
    rep #$30
    .a16
    .i16
    pha
    phx
    sep #$20
    .a8
    stz $4200
    lda $4210
    lda #$01
    sta $4800
    sta $4801
    ldx #$0000
    stx $2116
    ldx #$8000
    stx $4302
    lda #$C0
    sta $4304
    ldx #$0000
    stx $4305
    lda #$01
    sta $420B
    lda $4210           ; the V-blank that passed during the transfer
    lda #$80
    sta $4200
    rep #$30
    .a16
    inc RES_PROGRESS
    plx
    pla
    rti

irq:
    rti

.segment "BANK1"
    .res $8000, $00     ; the compressed block

SNES_HEADER_EXT "SKARVELO SDD1 FRAME", $20, $43, $07, $00, $00
SNES_VECTORS reset, nmi, irq
