; map: lorom
; Interrupts as this interpreter takes them.  NMI, IRQ and COP use the native
; entry in both modes (k pushed, native vectors); BRK has its emulation form.
; The test bus raises interrupts on a write to $21F0 (see the ROM test).
;  1-8   NMI with e = 1: four bytes pushed in page 1, I set, D cleared
;  11-15 IRQ with e = 1, masked IRQ ending WAI, NMI ending WAI
;  21-24 BRK with e = 1: three bytes, bit 4 set, vector $FFFE
;  25-27 COP with e = 1: four bytes, native vector
;  31-36 NMI and IRQ with e = 0 from bank 1
;  41-45 BRK and COP with e = 0 from bank 1
.include "header.inc"
.include "result.inc"
.p816
.smart -

DOORBELL = $21F0
RING_NMI = $01
RING_IRQ = $02
IRQ_ACK  = $04
NMI_WAIT = $08
IRQ_WAIT = $10

; What the handlers saw (bytes); S is a word.
H_P     = RES_DATA+0     ; P on the stack
H_PCL   = RES_DATA+1
H_PCH   = RES_DATA+2
H_K     = RES_DATA+3     ; k on the stack (not pushed by BRK in emulation mode)
H_PIN   = RES_DATA+4     ; P inside the handler
H_S     = RES_DATA+5     ; S in the handler after its own PHA
N_COUNT = RES_DATA+8
I_COUNT = RES_DATA+9

.segment "CODE"
reset:
    sei
    lda #$01
    xba
    lda #$FF
    tcs                 ; S = $01FF, still in emulation mode
    lda #$00
    pha
    plb
    xba
    lda #$00
    tcd
    RESULT_BEGIN
    stz N_COUNT
    stz I_COUNT

    ; ---- NMI, e = 1
    sed
    lda #RING_NMI
    sta DOORBELL
nmi_ret_e:
    cld
    CHECK8 N_COUNT, 1, 1
    CHECK8 H_K, $00, 2
    CHECK8 H_PCL, <nmi_ret_e, 3
    CHECK8 H_PCH, >nmi_ret_e, 4
    CHECK8 H_S, $FA, 5          ; $01FF - 4 pushes - the handler's PHA
    CHECK8 H_S+1, $01, 6
    CHECK8 H_P, $3C, 7          ; m, x, D, I as they were
    lda H_PIN
    and #$0C
    sta H_PIN
    CHECK8 H_PIN, $04, 8        ; I set, D cleared in the handler
    tsc
    cmp #$FF
    beq :+
    RESULT_FAIL 9
:
    ; ---- IRQ, e = 1
    cli
    lda #RING_IRQ
    sta DOORBELL
irq_ret_e:
    sei
    CHECK8 I_COUNT, 1, 11
    CHECK8 H_PCL, <irq_ret_e, 12
    CHECK8 H_S, $FA, 13
    ; masked IRQ: WAI ends, the handler does not run until CLI
    lda #IRQ_WAIT
    sta DOORBELL
    wai
    CHECK8 I_COUNT, 1, 14
    cli
    nop                 ; the IRQ is taken before this NOP
    sei
    CHECK8 I_COUNT, 2, 15
    ; NMI ends WAI
    lda #NMI_WAIT
    sta DOORBELL
    wai
nmi_after_wai:
    CHECK8 N_COUNT, 2, 16
    CHECK8 H_PCL, <nmi_after_wai, 17

    ; ---- BRK, e = 1
    clc
brk_site_e:
    brk $00
    nop                 ; never reached: the handler jumps to brk_back_e
brk_back_e:
    CHECK8 H_PCL, <(brk_site_e + 2), 21
    CHECK8 H_PCH, >(brk_site_e + 2), 22
    CHECK8 H_P, $34, 23         ; bit 4 set in the pushed P
    CHECK8 H_S, $FB, 24         ; $01FF - 3 pushes - PHA

    ; ---- COP, e = 1: native entry, RTI pulls all four bytes
cop_site_e:
    cop $00
    CHECK8 H_PCL, <(cop_site_e + 2), 25
    CHECK8 H_K, $00, 26
    CHECK8 H_S, $FA, 27

    ; ---- native mode, running in bank 1
    clc
    xce
    rep #$30
    .i16
    ldx #$1FFF
    txs
    sep #$30
    .i8
    jml native_tests
native_done:
    RESULT_END
    stp

; Stores the stacked P, pc and k seen after the handler's PHA, the P inside
; the handler and S.  8-bit A (the main code keeps it so).
.macro RECORD_FRAME
    lda 2,s
    sta H_P
    lda 3,s
    sta H_PCL
    lda 4,s
    sta H_PCH
    lda 5,s
    sta H_K
    php
    pla
    sta H_PIN
    tsc
    sta H_S
    xba
    sta H_S+1
.endmacro

nmi_h:
    pha
    RECORD_FRAME
    inc N_COUNT
    pla
    rti

irq_h:
    pha
    RECORD_FRAME
    inc I_COUNT
    lda #IRQ_ACK
    sta DOORBELL
    pla
    rti

cop_h:
    pha
    RECORD_FRAME
    pla
    rti

; Native BRK returns with RTI.
brk_n:
    pha
    RECORD_FRAME
    pla
    rti

; Emulation BRK pushed three bytes, but RTI pulls four here: drop them and
; go on at brk_back_e.
brk_e:
    pha
    lda 2,s
    sta H_P
    lda 3,s
    sta H_PCL
    lda 4,s
    sta H_PCH
    tsc
    sta H_S
    xba
    sta H_S+1
    pla
    pla
    pla
    pla
    jmp brk_back_e

; An interrupt through a vector that must not be used.
bad:
    RESULT_FAIL 99
    RESULT_END
    stp

.segment "BANK1"
native_tests:
    ; NMI from bank 1
    lda #RING_NMI
    sta DOORBELL
nmi_ret_n:
    CHECK8 N_COUNT, 3, 31
    CHECK8 H_K, $01, 32
    CHECK8 H_PCL, <nmi_ret_n, 33
    CHECK8 H_S, $FA, 34         ; $1FFF - 4 - 1
    CHECK8 H_S+1, $1F, 35
    ; IRQ from bank 1
    cli
    lda #RING_IRQ
    sta DOORBELL
irq_ret_n:
    sei
    CHECK8 I_COUNT, 3, 36
    ; BRK with 16-bit index: bit 4 of the pushed P is x = 0
    rep #$10
    .i16
    clc
brk_site_n:
    brk $00
    sep #$10
    .i8
    CHECK8 H_P, $24, 41         ; m and I set, x clear
    CHECK8 H_K, $01, 42
    CHECK8 H_PCL, <(brk_site_n + 2), 43
cop_site_n:
    cop $00
    CHECK8 H_K, $01, 44
    CHECK8 H_PCL, <(cop_site_n + 2), 45
    jml native_done

SNES_HEADER "INTERP IRQ", $20, $00, $07, $00
.segment "HEADER"
    ; native: $FFE0 unused x2, COP, BRK, ABORT, NMI, unused, IRQ
    .word $0000, $0000
    .word .loword(cop_h), .loword(brk_n), .loword(bad)
    .word .loword(nmi_h), .loword(bad), .loword(irq_h)
    ; emulation: $FFF0 unused x2, COP, unused, ABORT, NMI, RESET, IRQ/BRK
    .word $0000, $0000
    .word .loword(bad), .loword(bad), .loword(bad)
    .word .loword(bad), .loword(reset), .loword(brk_e)
