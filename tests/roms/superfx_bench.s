; map: lorom
; The SuperFX benchmark's ROM.  With CFG (set before the first frame) 0 the
; GSU redraws the whole 256 x 128 bitmap at 21 MHz from its cache, job after
; job, while the main CPU waits in WRAM for each job's IRQ and starts the
; next; with CFG 1 the GSU is never started and the main CPU waits for NMIs.
; Result block: progress counts finished jobs (CFG 0) or NMIs (CFG 1).
.include "header.inc"
.include "init.inc"
.include "result.inc"
.include "gsu.inc"
.p816
.smart -

CFG    = $0F80          ; byte, set by the benchmark
DONE   = $0010          ; byte: set by the IRQ handler
RUNNER = $0200          ; WRAM copy of `runner`

.segment "CODE"
reset:
    NATIVE_START
    lda #$80
    sta $2100
    stz $4200
    RESULT_BEGIN
    stz RES_PROGRESS
    stz RES_PROGRESS+1

    ldx #$0000
@copy:
    lda runner,x
    sta RUNNER,x
    inx
    cpx #(runner_end - runner)
    bne @copy

    stz $3038
    lda #$19            ; 4bpp, 128 rows; the GSU owns RAM and ROM
    sta $303A
    lda #$01
    sta $3039           ; 21 MHz
    stz $3037
    stz $3034
    lda CFG
    bne idle
    ldx #gsu_draw
    cli
    jmp RUNNER

idle:
    lda #$80
    sta $4200
@wait:
    wai
    bra @wait

; Runs from WRAM: one job after the other.
runner:
    stz DONE
    stx $301E
@wait:
    wai
    lda DONE
    beq @wait
    rep #$20
    inc RES_PROGRESS
    sep #$20
    bra runner
runner_end:

irq:
    pha
    lda $3031
    lda #$01
    sta DONE
    pla
    rti

nmi:
    rep #$20
    inc RES_PROGRESS
    sep #$20
    rti

gsu_draw:
    g_cache
    g_iwt 2, 0
g_row:
    g_iwt 1, 0
    g_iwt 12, 256
    g_iwt 13, g_pix
g_pix:
    g_from 1
    g_to 0
    g_xor 2
    g_lsr
    g_lsr
    g_lsr
    g_lsr
    g_color
    g_loop
    g_plot
    g_inc 2
    g_iwt 0, 128
    g_from 2
    g_cmp 0
    g_blt g_row
    g_nop
    g_rpix
    g_stop
    g_nop

SNES_HEADER "SKARVELO SUPERFX BNCH", $20, $15, $07, $00
SNES_VECTORS reset, nmi, irq
