; map: lorom
; Interrupts that come due while a general DMA holds the CPU.  Each DMA is
; followed by a run of INX with X = 0, so the handler's X counts the
; instructions that ran after the DMA before the interrupt was taken.
;   1  V-IRQ at line 20, DMA of 8 KiB (48 lines) started at the top of the
;      frame: the IRQ is taken right after the DMA's STA ($420B), before
;      the first INX (IRQX = 0), and the beam has passed the DMA's end.
;   2  NMI with a DMA of 8 KiB started at line 200 that runs past line 225:
;      one INX runs after the STA, then the NMI (NMIX = 1), past line 240.
; The console takes both one or two instructions later than the STA.
.include "header.inc"
.include "init.inc"
.include "result.inc"
.include "frame.inc"
.p816
.smart -

IRQX  = RES_DATA+0      ; word: X in the IRQ handler
IRQV  = RES_DATA+2      ; word: V counter latched in the IRQ handler
NMIX  = RES_DATA+4      ; word: X in the NMI handler
NMIV  = RES_DATA+6      ; word: V counter latched in the NMI handler
DONE  = RES_DATA+8      ; byte: bit 0 IRQ seen, bit 1 NMI seen
SCRATCH = RES_DATA+10   ; word

.macro DMA_8K
    lda #$00            ; A bus to B bus, one register
    sta $4300
    lda #$80            ; the WRAM port
    sta $4301
    ldx #$8000          ; from the ROM at $00:8000
    stx $4302
    stz $4304
    ldx #$2000
    stx $4305
    stz $2181           ; into $7F:0000
    stz $2182
    lda #$01
    sta $2183
.endmacro

.segment "CODE"
reset:
    NATIVE_START
    RESULT_BEGIN
    rep #$20
    .a16
    lda #$FFFF
    sta IRQX
    sta NMIX
    stz IRQV
    stz NMIV
    sep #$20
    .a8
    stz DONE
    stz $4200

    ; ---- 1: V-IRQ during a DMA at the top of the frame
@vb1:
    lda $4212           ; into V-blank, then out of it: line 0
    bpl @vb1
@vb2:
    lda $4212
    bmi @vb2
    DMA_8K
    ldx #20
    stx $4209
    lda #$20
    sta $4200           ; V-IRQ at line 20
    ldx #0
    cli
    lda #$01
    sta $420B
    .repeat 8
    inx
    .endrep
@wirq:
    lda DONE
    and #$01
    beq @wirq
    sei
    CHECK16 IRQX, 0, 1
    CHECK16_RANGE IRQV, 48, $FFFF, 1

    ; ---- 2: NMI during a DMA that crosses the start of V-blank
    DMA_8K
@w200:
    LATCH_V SCRATCH
    rep #$20
    .a16
    lda SCRATCH
    cmp #200
    sep #$20
    .a8
    bcc @w200
    rep #$20
    .a16
    lda SCRATCH
    cmp #225
    sep #$20
    .a8
    bcs @w200           ; missed it: wait for the next frame's line 200
    lda #$80
    sta $4200           ; NMI on
    ldx #0
    lda #$01
    sta $420B
    .repeat 8
    inx
    .endrep
@wnmi:
    lda DONE
    and #$02
    beq @wnmi
    CHECK16 NMIX, 1, 2
    CHECK16_RANGE NMIV, 240, $FFFF, 2
    RESULT_END
@spin:
    bra @spin

irq:
    stx IRQX
    LATCH_V IRQV
    lda $4211
    stz $4200
    lda DONE
    ora #$01
    sta DONE
    rti

nmi:
    stx NMIX
    LATCH_V NMIV
    lda $4210
    stz $4200
    lda DONE
    ora #$02
    sta DONE
    rti

SNES_HEADER "SKARVELO IRQ DMA", $20, $00, $05, $00
SNES_VECTORS reset, nmi, irq
