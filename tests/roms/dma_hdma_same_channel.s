; map: lorom
; HDMA and a general DMA on the same channel at once.  Channel 0 is set for
; both: mode 0 into the WRAM port $2180, A-bus source fixed at `table`,
; whose first byte $FF is also the HDMA count (repeat, 127 lines) and whose
; other bytes are $22.  At line 50 the program enables HDMA on channel 0
; and at once starts a general DMA of 4,096 bytes on it (24 lines), and
; disables HDMA when the DMA is over.  WRAM from $7F:0000 (cleared first)
; then holds the general DMA's $FF bytes and the HDMA's $22 bytes in the
; order they came.
;   FFS   $FF bytes: all 4,096 (the general DMA ran to its end)
;   HDS   $22 bytes: one per line from the line after the enable (which
;         only loads the table) to the line the DMA ended on, none after
;         HDMA was disabled
; The console cancels the general transfer when HDMA starts on its channel.
; Checks: 1 FFS, 2 HDS within 20..26.
.include "header.inc"
.include "init.inc"
.include "result.inc"
.include "frame.inc"
.p816
.smart -

FFS     = RES_DATA+0    ; word
HDS     = RES_DATA+2    ; word
SCRATCH = RES_DATA+4    ; word
AREA    = $1100         ; bytes of $7F:0000 cleared and counted

.segment "CODE"
reset:
    NATIVE_START
    RESULT_BEGIN
    stz $4200
    stz $420C
    rep #$20
    .a16
    stz FFS
    stz HDS
    lda #0
    ldx #0
@clear:
    sta f:$7F0000,x
    inx
    inx
    cpx #AREA
    bne @clear
    sep #$20
    .a8
    lda #$08            ; A bus to B bus, fixed source, mode 0
    sta $4300
    lda #$80            ; the WRAM port
    sta $4301
    ldx #table
    stx $4302
    stz $4304
    stz $2181           ; WRAM port at $7F:0000
    stz $2182
    lda #$01
    sta $2183
@line:
    LATCH_V SCRATCH
    rep #$20
    .a16
    lda SCRATCH
    cmp #50
    sep #$20
    .a8
    bne @line
    ldx #$1000
    stx $4305
    lda #$01
    sta $420C           ; HDMA on channel 0 from the next line
    sta $420B           ; and the general DMA on it, now
    stz $420C
    ; count what arrived
    rep #$20
    .a16
    ldx #0
@count:
    lda f:$7F0000,x
    and #$00FF
    cmp #$00FF
    bne @not_ff
    inc FFS
    bra @next
@not_ff:
    cmp #$0022
    bne @next
    inc HDS
@next:
    inx
    cpx #AREA
    bne @count
    sep #$20
    .a8
    CHECK16 FFS, $1000, 1
    CHECK16_RANGE HDS, 20, 26, 2
    RESULT_END
@idle:
    bra @idle

nmi:
irq:
    rti

.segment "RODATA"
table:
    .byte $FF
    .res 127, $22
    .byte $00

SNES_HEADER "SKARVELO DMA HDMA CH", $20, $00, $05, $00
SNES_VECTORS reset, nmi, irq
