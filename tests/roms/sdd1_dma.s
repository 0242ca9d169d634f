; map: lorom
; An S-DD1 board: bank 1 of the image ($C0:8000 through the chip's bank
; registers after reset) is left empty for compressed blocks that the test
; writes in before booting: a 4 KiB block at $C0:8000 and a 64 KiB block
; at $C0:9000.  With decompression enabled for channels 0 and 1, one DMA
; start sends the first block to WRAM $7F:0000 and the second, with a
; count of 0, to all of VRAM.  Then channel 2's registers name $C0:8000
; with 16 bytes and the CPU reads that address 16 times into $7E:2000,
; getting the block's first bytes back; last, channel 3 with its bits clear
; copies 256 raw ROM bytes from $C0:8000 to $7E:3000.
;   RES_DATA+0  $4801 after the two decompressing transfers (their bits clear)
;   RES_DATA+1  $4801 after the 16 read-back bytes (exhausted: clear)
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
    sta $2100           ; forced blank: VRAM takes the DMA
    lda #$03
    sta $4800
    sta $4801
    ; channel 0: $C0:8000 -> WMDATA at $7F:0000, 4 KiB
    stz $2181
    stz $2182
    lda #$01
    sta $2183
    stz $4300
    lda #$80
    sta $4301
    ldx #$8000
    stx $4302
    lda #$C0
    sta $4304
    ldx #$1000
    stx $4305
    ; channel 1: $C0:9000 -> VRAM $0000 through $2118/$2119, count 0
    lda #$80
    sta $2115
    ldx #$0000
    stx $2116
    lda #$01
    sta $4310
    lda #$18
    sta $4311
    ldx #$9000
    stx $4312
    lda #$C0
    sta $4314
    ldx #$0000
    stx $4315
    lda #$03
    sta $420B
    lda $4801
    sta RES_DATA+0
    ; read-back: channel 2 names the source and size, never started
    ldx #$8000
    stx $4322
    lda #$C0
    sta $4324
    ldx #16
    stx $4325
    lda #$04
    sta $4800
    sta $4801
    ldx #0
@readback:
    lda $C08000
    sta $7E2000,x
    inx
    cpx #16
    bne @readback
    lda $4801
    sta RES_DATA+1
    ; channel 3 without its bits: the ROM as it is
    stz $4800
    stz $4801
    stz $2181
    lda #$30
    sta $2182
    stz $2183
    stz $4330
    lda #$80
    sta $4331
    ldx #$8000
    stx $4332
    lda #$C0
    sta $4334
    ldx #$0100
    stx $4335
    lda #$08
    sta $420B
    RESULT_END
@idle:
    wai
    bra @idle

nmi:
irq:
    rti

.segment "BANK1"
    .res $8000, $00     ; the compressed blocks

SNES_HEADER_EXT "SKARVELO SDD1", $20, $43, $07, $00, $00
SNES_VECTORS reset, nmi, irq
