; map: lorom
; A SuperFX board: the main CPU starts a GSU job that draws a 256 x 128
; pattern ((x ^ y) >> 4, 16 colours, colour 0 left transparent) into the
; cartridge RAM as 4bpp characters, waits in WRAM (the GSU owns the ROM
; while it runs) until the GSU's IRQ at STOP, then runs a second job that
; stores a word, copies the bitmap into VRAM and shows it on BG1 in mode 1.
; The GSU runs at 10.7 MHz from ROM without its cache, so the drawing job
; spans several frames.
;
; Result block: +0 SFR high byte as the IRQ handler read it, +1 the same
; read again, +2 R1, +4 R2 after the drawing job, +6 VCR, +8 the word the
; second job stored at $70:4000, +10 and +12 the two jobs' addresses.
.include "header.inc"
.include "init.inc"
.include "result.inc"
.include "gsu.inc"
.p816
.smart -

DONE   = $0010          ; byte: set by the IRQ handler
TMP    = $0012          ; word
SFRHI  = RES_DATA+0
SFRHI2 = RES_DATA+1
R1OUT  = RES_DATA+2
R2OUT  = RES_DATA+4
VCROUT = RES_DATA+6
MARK   = RES_DATA+8
JOB1   = RES_DATA+10
JOB2   = RES_DATA+12
WAITER = $0200          ; WRAM copy of `waiter`

; Channel 0 from bank:address, count bytes, to B-bus register breg in the
; given DMA mode; A 8-bit, X 16-bit.
.macro DMA0 mode, breg, bank, address, count
    .byte $A9, mode     ; lda #mode
    sta $4300
    .byte $A9, breg
    sta $4301
    ldx #address
    stx $4302
    .byte $A9, bank
    sta $4304
    ldx #count
    stx $4305
    .byte $A9, $01
    sta $420B
.endmacro

.segment "CODE"
reset:
    NATIVE_START
    GSU_ROM_START waiter, waiter_end, WAITER, 0     ; 10.7 MHz
    stz DONE
    ldx #gsu_mark
    stx JOB2
    ldx #gsu_draw
    stx JOB1
    cli
    jsr WAITER
    sei
    ldx $3002
    stx R1OUT
    ldx $3004
    stx R2OUT
    lda $303B
    sta VCROUT

    stz DONE
    ldx #gsu_mark
    cli
    jsr WAITER
    sei
    rep #$20
    .a16
    lda $704000
    sta MARK
    sep #$20
    .a8

    ; ---- the bitmap into VRAM word $0000 (16 KiB, DMA channel 0)
    lda #$80
    sta $2115
    ldx #$0000
    stx $2116
    DMA0 $01, $18, $70, $0000, $4000

    ; ---- tile 512 (word $2000) blank
    ldx #$2000
    stx $2116
    ldx #16
@blank:
    stz $2118
    stz $2119
    dex
    bne @blank

    ; ---- BG1 map at word $4000: column c, row r shows character c*16+r
    ldx #$4000
    stx $2116
    rep #$20
    .a16
    ldx #$0000          ; entry: row * 32 + column
@entry:
    txa
    cmp #512            ; rows 16 and on: the blank tile
    bcs @empty
    and #31
    asl
    asl
    asl
    asl
    sta TMP
    txa
    lsr
    lsr
    lsr
    lsr
    lsr
    clc
    adc TMP
    bra @put
@empty:
    lda #512
@put:
    sta $2118
    inx
    cpx #1024
    bne @entry
    sep #$20
    .a8

    stz $2121
    DMA0 $00, $22, ^palette, .loword(palette), 32

    lda #$01
    sta $2105           ; mode 1
    lda #$40
    sta $2107           ; BG1 map at word $4000, 32 x 32
    stz $210B           ; BG1 characters at word 0
    lda #$01
    sta $212C
    lda #$0F
    sta $2100

    CHECK8 SFRHI, $80, 1
    CHECK8 SFRHI2, $00, 2
    CHECK16 R1OUT, 256, 3
    CHECK16 R2OUT, 128, 4
    CHECK8 VCROUT, 4, 5
    CHECK16 MARK, $BEEF, 6
    RESULT_END
@idle:
    wai
    bra @idle

; Runs from WRAM: starts the job (X holds its address; the write of $301F
; starts it) and waits for the IRQ handler's flag.
waiter:
    stx $301E
@wait:
    wai
    lda DONE
    beq @wait
    rts
waiter_end:

irq:
    pha
    lda $3031
    sta SFRHI
    lda $3031
    sta SFRHI2
    lda #$01
    sta DONE
    pla
    rti

nmi:
    rti

palette:
    .word $0000, $001F, $03E0, $7C00, $03FF, $7C1F, $7FE0, $7FFF
    .word $0010, $0200, $4000, $0210, $4010, $4200, $4210, $2108

; ---- GSU code
gsu_draw:
    .include "gsu_pattern.inc"

gsu_mark:
    g_iwt 0, $BEEF
    g_sm 0, $4000
    g_stop
    g_nop

SNES_HEADER "SKARVELO SUPERFX", $20, $15, $07, $00
SNES_VECTORS reset, nmi, irq
