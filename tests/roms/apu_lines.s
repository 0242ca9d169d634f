; map: lorom
; The audio unit met on every line in every way the main CPU has: a sound
; program that answers the ports at once (port 3 = port 0 + 1, port 2 =
; port 1, port 0 = a running sum of timer 0's ticks, port 1 = port 2 XOR
; port 3), HDMA writing all four ports on every visible line, and an H-IRQ
; on every line whose handler reads the ports as words, writes them as a
; byte and a word, and runs two DMAs: four bytes from WRAM to the ports and
; the four ports back into WRAM.  The main loop never waits: it counts, and
; every 16 turns reads port 3 and writes port 3.  What the CPU saw lands in
; a ring of 8-byte line records at $0800, so the run's WRAM depends on
; exactly when the audio unit answered each access.
.include "header.inc"
.include "init.inc"
.p816
.smart -

FRAME = $0010           ; word: NMIs taken
COUNT = $0012           ; word: main-loop turns
RING  = $0014           ; word: offset of the next line record (0..$07F8)
SEEN  = $0016           ; byte: the last port 3 the main loop read
BUF   = $0018           ; 4 bytes: the DMA's source for the ports
RECS  = $0800           ; ring of line records: CPU word reads, DMA reads

.segment "CODE"
reset:
    NATIVE_START
    lda #$80
    sta $2100
    stz $4200
    jsr spc_upload
    rep #$20
    .a16
    stz FRAME
    stz COUNT
    stz RING
    sep #$20
    .a8

    ; HDMA channel 0: mode 4 (four registers) to $2140, direct, from ROM
    lda #$04
    sta $4300
    lda #$40
    sta $4301
    ldx #.loword(ports)
    stx $4302
    lda #^ports
    sta $4304
    lda #$01
    sta $420C

    ldx #128
    stx $4207           ; H-IRQ at dot 128 of every line
    lda #$0F
    sta $2100
    lda #$91            ; NMI, H-IRQ, auto-joypad
    sta $4200
    cli

main:
    rep #$20
    .a16
    inc COUNT
    lda COUNT
    and #$000F
    bne main
    sep #$20
    .a8
    lda $2143           ; the sound CPU's port 3
    sta SEEN
    eor COUNT
    sta $2143
    bra main

.include "spc_upload.inc"

nmi:
    rep #$20
    .a16
    pha
    sep #$20
    .a8
    lda $4210
    rep #$20
    .a16
    inc FRAME
    pla
    rti

irq:
    rep #$30
    .a16
    .i16
    pha
    phx
    sep #$20
    .a8
    lda $4211           ; acknowledge
    rep #$20
    .a16
    ldx RING
    lda $2140           ; word reads of the ports
    sta RECS,x
    lda $2142
    sta RECS+2,x
    sep #$20
    .a8
    lda COUNT
    sta $2141           ; a byte write
    rep #$20
    .a16
    lda FRAME
    sta $2142           ; a word write
    eor COUNT
    sta BUF
    txa
    sta BUF+2
    ; DMA: channel 6 writes BUF to the four ports, channel 7 reads them back
    lda #$4004          ; A to B, mode 4; B address $40
    sta $4360
    lda #BUF
    sta $4362
    lda #$4084          ; B to A, mode 4; B address $40
    sta $4370
    txa
    clc
    adc #(RECS + 4)
    sta $4372
    lda #$0004
    sta $4365
    sta $4375
    sep #$20
    .a8
    stz $4364
    stz $4374
    lda #$C0
    sta $420B
    rep #$20
    .a16
    txa
    clc
    adc #8
    and #$07F8
    sta RING
    plx
    pla
    rti

.segment "RODATA"
; Two repeat blocks of 112 lines, four port bytes per line.
ports:
    .byte $F0
    .repeat 112, I
    .byte I, <(I * 3 + 1), <(I ^ $5A), <(I * 7)
    .endrepeat
    .byte $F0
    .repeat 112, I
    .byte <(I + 112), <(I * 5), <(I ^ $A5), <(I + 9)
    .endrepeat
    .byte $00

; The sound program, at $0200 (SPC700):
;   0200 8F 10 FA   mov $FA,#$10     timer 0 target
;   0203 8F 01 F1   mov $F1,#$01     timer 0 on (boot program unmapped)
;   0206 E4 F4      mov a,$F4        loop: port 3 = port 0 + 1
;   0208 BC         inc a
;   0209 C4 F7      mov $F7,a
;   020B E4 F5      mov a,$F5        port 2 = port 1
;   020D C4 F6      mov $F6,a
;   020F E4 FD      mov a,$FD        port 0 = running sum of timer 0 ticks
;   0211 60         clrc
;   0212 84 00      adc a,$00
;   0214 C4 00      mov $00,a
;   0216 C4 F4      mov $F4,a
;   0218 E4 F6      mov a,$F6        port 1 = port 2 xor port 3
;   021A 44 F7      eor a,$F7
;   021C C4 F5      mov $F5,a
;   021E 2F E6      bra $0206
spc_image:
    .byte $8F, $10, $FA, $8F, $01, $F1, $E4, $F4, $BC, $C4, $F7, $E4, $F5, $C4, $F6, $E4
    .byte $FD, $60, $84, $00, $C4, $00, $C4, $F4, $E4, $F6, $44, $F7, $C4, $F5, $2F, $E6
spc_image_end:

SNES_HEADER "SKARVELO APU LINES", $20, $00, $07, $00
SNES_VECTORS reset, nmi, irq
