; map: lorom
; Timer IRQs with NMI off, one kind at a time, as the test puts it into CFG
; before the first frame:
;   bits 0-1  0 V-IRQ at line 50, 1 H-IRQ at dot 0 of every line,
;             2 H+V-IRQ at line 50, dot 1
;   bit 2     the main loop waits in WAI (else it spins with I clear)
;   bit 3     with WAI: I set, the loop itself takes the IRQ's work after
;             each wake-up
; Each IRQ latches the beam through $2137 and keeps the counters below; with
; the H-IRQ every line's IRQ must follow the one of the line before.
.include "header.inc"
.include "init.inc"
.include "result.inc"
.p816
.smart -

CFG   = $0F80           ; byte, set by the test
IRQS  = RES_DATA+0      ; word: IRQs taken
LASTV = RES_DATA+2      ; word: V counter latched in the last IRQ
LASTH = RES_DATA+4      ; word: H counter latched in the last IRQ
SKIPS = RES_DATA+6      ; word: IRQs whose line did not follow the last one
PREVV = RES_DATA+8      ; word: line of the last IRQ, $FFFF before the first

.segment "CODE"
reset:
    NATIVE_START_WITH $1EFF, $30
    RESULT_BEGIN
    rep #$20
    .a16
    stz IRQS
    stz SKIPS
    lda #$FFFF
    sta PREVV
    sep #$20
    .a8
    stz $4200
    ldx #50
    stx $4209
    lda CFG
    and #$03
    beq @v
    cmp #1
    beq @h
    ldx #1              ; H+V: line 50, dot 1
    stx $4207
    lda #$30
    bra @on
@h:
    ldx #0              ; H: dot 0 of every line
    stx $4207
    lda #$10
    bra @on
@v:
    lda #$20
@on:
    sta $4200
    lda CFG
    and #$04
    beq busy
    lda CFG
    and #$08
    bne wait_masked
    cli
@wait:
    wai
    bra @wait

wait_masked:
    sei
@wait:
    wai
    jsr record
    bra @wait

busy:
    cli
@spin:
    bra @spin

irq:
    pha
    phx
    jsr record
    plx
    pla
    rti

; A 8-bit, X 16-bit on entry and exit.
record:
    lda $4211           ; acknowledge
    lda $213F           ; reset the counter flip-flops
    lda $2137           ; latch H and V
    lda $213C
    xba
    lda $213C
    and #$01
    xba
    rep #$20
    .a16
    sta LASTH
    sep #$20
    .a8
    lda $213D
    xba
    lda $213D
    and #$01
    xba
    rep #$20
    .a16
    sta LASTV
    ldx PREVV
    cpx #$FFFF
    beq @store
    lda PREVV
    inc a
    cmp #262
    bne @expect
    lda #0
@expect:
    cmp LASTV
    beq @store
    inc SKIPS
@store:
    lda LASTV
    sta PREVV
    inc IRQS
    sep #$20
    .a8
    rts

nmi:
    rti

SNES_HEADER "SKARVELO TIMER IRQ", $20, $00, $05, $00
SNES_VECTORS reset, nmi, irq
