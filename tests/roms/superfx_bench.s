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
    GSU_ROM_START runner, runner_end, RUNNER, 1      ; 21 MHz
    stz RES_PROGRESS
    stz RES_PROGRESS+1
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
    g_cache             ; the job runs from the instruction cache
    .include "gsu_pattern.inc"

SNES_HEADER "SKARVELO SUPERFX BNCH", $20, $15, $07, $00
SNES_VECTORS reset, nmi, irq
