; map: lorom
; An SA-1 cartridge exercised from both processors.  The main CPU sets the
; SA-1's vectors and releases it; the SA-1 runs the arithmetic unit (signed
; multiply, divide with a negative dividend, divide by zero, multiply-
; accumulate into an overflow), the bit reader (a length of 0 advances 16
; bits), normal DMA from ROM to I-RAM and to BW-RAM, a type 2 character
; conversion at 2 bits per pixel to $123, a timer IRQ and a PEA that must
; leave Y alone, leaving its results in I-RAM from $0100.  Message 1 tells
; the main CPU it is done; the main CPU checks the results, runs a type 1
; conversion, sends an NMI and an IRQ with message 3 to the SA-1 and then
; takes the SA-1's IRQ (message 5) through the replaced IRQ vector.
;
; RES_DATA: $00-$18 copied from I-RAM $0100 (multiply, divide, divide by 0,
; MAC result and overflow flags, bit reader, PEA), $20-$23 the type 2
; planes, $24-$27 the type 1 bytes, $28 the SA-1's NMI count, $29 the
; message its IRQ saw, $2A the timer IRQ count, $30 $2300 in the main IRQ.
.include "header.inc"
.include "init.inc"
.include "result.inc"
.p816
.smart -

IRAM_RES   = $0100          ; SA-1 view of its results
IRAM_CC2   = $0120
IRAM_DMA   = $0200
NMI_COUNT  = $0130
IRQ_MSG    = $0131
TIMER_CNT  = $0132
MAIN_SEEN  = $0F80          ; WRAM: the main IRQ handler ran

.segment "CODE"
; ---------------------------------------------------------------------------
; Main CPU
; ---------------------------------------------------------------------------
reset:
    NATIVE_START
    RESULT_BEGIN
    stz MAIN_SEEN
    lda #$FF
    sta $2229               ; main CPU may write all of I-RAM
    lda #$80
    sta $2226               ; BW-RAM writable
    stz $2228               ; only the first 256 bytes protected
    stz $2224               ; BW-RAM block 0 at $6000
    rep #$20
    .a16
    lda #.loword(sa1_reset)
    sta $2203
    lda #.loword(sa1_nmi)
    sta $2205
    lda #.loword(sa1_irq)
    sta $2207
    sep #$20
    .a8
    lda #$80
    sta $2201               ; IRQs from the SA-1 reach the main CPU
    stz $2200               ; release the SA-1
wait_done:
    lda $2300
    and #$0F
    cmp #$01
    bne wait_done

    ; the SA-1's own results
    ldx #$0000
copy_res:
    lda $3000+IRAM_RES,x
    sta RES_DATA,x
    inx
    cpx #$0019
    bne copy_res
    CHECK16 RES_DATA+$00, $F448, 1   ; -3 * 1000 = $FFFFF448
    CHECK16 RES_DATA+$02, $FFFF, 2
    CHECK16 RES_DATA+$04, $FFFC, 3   ; -7 / 2: quotient -4 ...
    CHECK16 RES_DATA+$06, $0001, 4   ; ... remainder 1
    CHECK16 RES_DATA+$08, $0000, 5   ; divide by zero
    CHECK16 RES_DATA+$0A, $0000, 6
    CHECK16 RES_DATA+$0C, $8001, 7   ; MAC: $3FFF0001 - $3FFF8000 wraps
    CHECK16 RES_DATA+$0E, $FFFF, 8
    CHECK8  RES_DATA+$10, $FF, 9
    CHECK8  RES_DATA+$11, $80, 10    ; overflow after the wrap
    CHECK8  RES_DATA+$12, $00, 11    ; none after the first sum
    CHECK8  RES_DATA+$13, $CD, 12    ; bit reader moved 16 bits at once
    CHECK8  RES_DATA+$14, $AB, 13
    CHECK8  RES_DATA+$15, $BC, 14    ; then 4 bits after the $230D read
    CHECK8  RES_DATA+$16, $FA, 15    ; and 12 more: $01EFAB >> 4
    CHECK8  RES_DATA+$17, $20, 16    ; DMA-end flag in $2301
    CHECK8  RES_DATA+$18, $55, 17    ; Y after PEA $C2AE

    ; DMA: ROM to I-RAM $0200 and to BW-RAM $0100
    ldx #$0000
check_dma:
    lda $3000+IRAM_DMA,x
    cmp f:dmadata,x
    beq :+
    RESULT_FAIL 20
:   lda $6100,x
    cmp f:dmadata,x
    beq :+
    RESULT_FAIL 21
:   inx
    cpx #$0010
    bne check_dma

    ; type 2 conversion, 2 bits per pixel, destination $123
    ldx #$0000
copy_cc2:
    lda $3000+IRAM_CC2,x
    sta RES_DATA+$20,x
    inx
    cpx #$0004
    bne copy_cc2
    CHECK8 RES_DATA+$20, $55, 22
    CHECK8 RES_DATA+$21, $33, 23
    CHECK8 RES_DATA+$22, $F0, 24
    CHECK8 RES_DATA+$23, $F0, 25

    ; type 1 conversion: one 4 bpp character at BW-RAM $0400 into I-RAM $0300
    lda #$21
    sta $6400
    lda #$43
    sta $6401
    lda #$65
    sta $6402
    lda #$87
    sta $6403
    lda #$01
    sta $2231               ; 4 bits per pixel, one character per line
    stz $2232
    lda #$04
    sta $2233
    stz $2234               ; source BW-RAM $000400
    stz $2235
    lda #$03
    sta $2236               ; destination $0300: conversion starts
    lda $2300
    and #$20
    bne :+
    RESULT_FAIL 26          ; the conversion IRQ flag is set
:   lda $6400
    sta RES_DATA+$24
    lda $6401
    sta RES_DATA+$25
    lda $6410
    sta RES_DATA+$26
    lda $6411
    sta RES_DATA+$27
    lda #$80
    sta $2231               ; end of the conversion
    lda #$20
    sta $2202
    CHECK8 RES_DATA+$24, $AA, 27
    CHECK8 RES_DATA+$25, $66, 28
    CHECK8 RES_DATA+$26, $1E, 29
    CHECK8 RES_DATA+$27, $01, 30
    CHECK8 $6400, $21, 31   ; plain BW-RAM again

    lda $3000+TIMER_CNT
    sta RES_DATA+$2A
    CHECK8 RES_DATA+$2A, $01, 32

    ; NMI and IRQ to the SA-1
    lda #$10
    sta $2200
wait_nmi:
    lda $3000+NMI_COUNT
    beq wait_nmi
    lda #$83
    sta $2200               ; IRQ with message 3
wait_irq:
    lda $3000+IRQ_MSG
    beq wait_irq
    lda $3000+NMI_COUNT
    sta RES_DATA+$28
    lda $3000+IRQ_MSG
    sta RES_DATA+$29
    CHECK8 RES_DATA+$28, $01, 33
    CHECK8 RES_DATA+$29, $83, 34

    ; the SA-1's IRQ to us arrives through the replaced vector
    lda #$02
    sta $3000+IRQ_MSG+8     ; tell the SA-1 to raise it
    cli
wait_main_irq:
    lda MAIN_SEEN
    beq wait_main_irq
    sei
    CHECK8 MAIN_SEEN, $01, 35
    CHECK8 RES_DATA+$30, $C5, 36
    RESULT_END
done:
    bra done

main_irq_rom:               ; the ROM's own IRQ vector: must not be used
    sep #$20
    .a8
    lda #$02
    sta MAIN_SEEN
    lda #$80
    sta $2202
    rti

main_irq_alt:
    sep #$20
    .a8
    lda $2300
    sta RES_DATA+$30
    lda #$80
    sta $2202
    lda #$01
    sta MAIN_SEEN
    rti

main_nmi:
    rti

; ---------------------------------------------------------------------------
; SA-1
; ---------------------------------------------------------------------------
; $2230 = mode, 16 bytes from src, destination byte 0 cleared; the
; caller writes the destination's upper bytes, which start the transfer.
.macro SA1_DMA_FROM_ROM mode, src
    lda #mode
    sta $2230
    lda #$10
    sta $2238
    lda #<src
    sta $2232
    lda #>src
    sta $2233
    lda #^src
    sta $2234
    stz $2235
.endmacro

.macro SA1_MUL ma, mb
    lda #<(ma)
    sta $2251
    lda #>(ma)
    sta $2252
    lda #<(mb)
    sta $2253
    lda #>(mb)
    sta $2254
.endmacro

sa1_reset:
    NATIVE_START_WITH $07FF, $30, $30   ; stack at the top of I-RAM
    lda #$FF
    sta $222A               ; SA-1 may write all of I-RAM
    lda #$80
    sta $2227

    ; multiply
    stz $2250
    SA1_MUL -3, 1000
    ldx #$00
:   lda $2306,x
    sta IRAM_RES+$00,x
    inx
    cpx #$04
    bne :-
    ; divide, negative dividend
    lda #$01
    sta $2250
    SA1_MUL -7, 2
    ldx #$00
:   lda $2306,x
    sta IRAM_RES+$04,x
    inx
    cpx #$04
    bne :-
    ; divide by zero
    SA1_MUL 100, 0
    ldx #$00
:   lda $2306,x
    sta IRAM_RES+$08,x
    inx
    cpx #$04
    bne :-
    ; multiply-accumulate
    lda #$02
    sta $2250               ; clears the sum
    SA1_MUL $7FFF, $7FFF
    lda $230B
    sta IRAM_RES+$12
    SA1_MUL -$8000, $7FFF
    ldx #$00
:   lda $2306,x
    sta IRAM_RES+$0C,x
    inx
    cpx #$05
    bne :-
    lda $230B
    sta IRAM_RES+$11

    ; bit reader over ROM
    lda #<bitdata
    sta $2259
    lda #>bitdata
    sta $225A
    lda #^bitdata
    sta $225B
    stz $2258               ; length 16, no auto-advance: moves at once
    lda $230C
    sta IRAM_RES+$13
    lda #$84
    sta $2258               ; length 4, advance on $230D
    lda $230D
    sta IRAM_RES+$14
    lda $230C
    sta IRAM_RES+$15
    lda $230D
    lda $230D
    lda $230C
    sta IRAM_RES+$16

    ; normal DMA: ROM to I-RAM, then ROM to BW-RAM
    lda #$20
    sta $220B               ; DMA-end flag clear
    stz $2239
    SA1_DMA_FROM_ROM $80, dmadata   ; enabled, ROM to I-RAM
    lda #>IRAM_DMA
    sta $2236               ; starts
    lda $2301
    and #$20
    sta IRAM_RES+$17
    SA1_DMA_FROM_ROM $84, dmadata   ; ROM to BW-RAM
    lda #$01
    sta $2236
    stz $2237               ; starts
    lda #$20
    sta $220B

    ; type 2 conversion: two rows of 2 bpp pixels
    lda #$02
    sta $2231
    lda #$A0
    sta $2230               ; enabled, conversion type 2
    lda #$23
    sta $2235
    lda #$01
    sta $2236
    ldx #$00
:   lda f:cc2row0,x
    sta $2240,x
    inx
    cpx #$10
    bne :-
    stz $2230

    ; timer IRQ: H compare at 100 * 4 clocks of every line
    lda #$64
    sta $2212
    stz $2213
    lda #$01
    sta $2210
    lda #$40
    sta $220A
    wai                     ; I is set: the request ends the wait untaken
    cli                     ; and is taken now
    nop
    sei
    stz $220A

    ; PEA leaves Y alone on the SA-1
    ldy #$55
    pea $C2AE
    pla
    pla
    sty IRAM_RES+$18

    ; ready for the main CPU's conversion, NMI and IRQ
    lda #$B0
    sta $2230               ; DMA enabled, conversion type 1
    lda #$90
    sta $220A               ; IRQ from the main CPU and NMI
    lda #$01
    sta $2209               ; message 1: done
    cli
sa1_wait_cmd:
    lda IRQ_MSG+8
    cmp #$02
    bne sa1_wait_cmd
    rep #$20
    .a16
    lda #.loword(main_irq_alt)
    sta $220E
    sep #$20
    .a8
    lda #$C5
    sta $2209               ; IRQ to the main CPU, IRQ vector replaced, message 5
sa1_idle:
    wai
    bra sa1_idle

sa1_nmi:
    pha
    inc NMI_COUNT
    lda #$10
    sta $220B
    pla
    rti

sa1_irq:
    pha
    lda $2301
    bit #$40
    beq :+
    inc TIMER_CNT
    stz $2210               ; one timer IRQ is enough
    lda #$40
    sta $220B
    lda $2301
:   bpl :+
    sta IRQ_MSG             ; flag and message
    lda #$80
    sta $220B
:   pla
    rti

.segment "RODATA"
bitdata:
    .byte $34, $12, $CD, $AB, $EF, $01, $00, $00
dmadata:
    .byte $01, $02, $03, $04, $05, $06, $07, $08, $09, $0A, $0B, $0C, $0D, $0E, $0F, $10
cc2row0:
    .byte 0, 1, 2, 3, 0, 1, 2, 3
cc2row1:
    .byte 3, 3, 3, 3, 0, 0, 0, 0

SNES_HEADER "SA1 UNITS", $23, $35, $07, $03
SNES_VECTORS reset, main_nmi, main_irq_rom
