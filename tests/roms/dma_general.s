; map: lorom
; General DMA as a program starts it: one $420B write fills VRAM (mode 1 to
; $2118/$2119), CGRAM (mode 2 to $2122), OAM (mode 0 to $2104) and WRAM
; through $2180 from the ROM table `src`; a second write reads CGRAM, OAM
; and that WRAM back (B bus to A bus) into WRAM, where the ROM compares them
; with the table.  The test also checks VRAM, CGRAM and OAM in the picture
; unit.  Checks: 1-3 CGRAM, OAM and WRAM-port read-backs, 4 the WRAM port
; address after each transfer, 5 a channel's registers after its transfer.
.include "header.inc"
.include "init.inc"
.include "result.inc"
.p816
.smart -

CG_BACK   = $1000       ; CGRAM read back (32 bytes; low WRAM, reached with DB=0)
OAM_BACK  = $1100       ; OAM read back (32 bytes)
WRAM_BACK = $1200       ; $7F:0000 read back through the port (64 bytes)

.macro CHANNEL ch, control, badr, src24, count
    lda #control
    sta $4300 + $10 * (ch)
    lda #badr
    sta $4301 + $10 * (ch)
    ldx #.loword(src24)
    stx $4302 + $10 * (ch)
    lda #^(src24)
    sta $4304 + $10 * (ch)
    ldx #count
    stx $4305 + $10 * (ch)
.endmacro

; Fails check n unless `count` bytes at `got` equal those at `want`.
.macro COMPARE got, want, count, n
    .local loop, bad, done
    ldx #0
loop:
    lda got,x
    cmp want,x
    bne bad
    inx
    cpx #count
    bne loop
    bra done
bad:
    RESULT_FAIL n
done:
.endmacro

.segment "CODE"
reset:
    NATIVE_START
    RESULT_BEGIN
    lda #$80
    sta $2100           ; forced blank: the ports reach the memories
    lda #$A5
    sta f:$7F0040       ; marker just past the WRAM the port fills

    ; ---- A bus to B bus, four channels in one write
    lda #$80
    sta $2115           ; VRAM: advance after the high byte
    ldx #$1000
    stx $2116
    stz $2121           ; CGRAM from colour 0
    stz $2102           ; OAM from word 0
    stz $2103
    stz $2181           ; WRAM port at $7F:0000
    stz $2182
    lda #$01
    sta $2183
    CHANNEL 0, $01, $18, src, 64
    CHANNEL 1, $02, $22, src, 32
    CHANNEL 2, $00, $04, src, 32
    CHANNEL 3, $00, $80, src, 64
    lda #$0F
    sta $420B

    ; ---- B bus to A bus
    stz $2121
    stz $2102
    stz $2103
    stz $2181
    stz $2182
    lda #$01
    sta $2183
    CHANNEL 4, $80, $3B, $7E0000 + CG_BACK, 32
    CHANNEL 5, $80, $38, $7E0000 + OAM_BACK, 32
    CHANNEL 6, $80, $80, $7E0000 + WRAM_BACK, 64
    lda #$70
    sta $420B

    COMPARE CG_BACK, src, 32, 1
    COMPARE OAM_BACK, src, 32, 2
    COMPARE WRAM_BACK, src, 64, 3
    ; Each transfer moved the port by 64 from $10000, so the next port read
    ; is the marker at $7F:0040.
    CHECK8 $2180, $A5, 4
    ; Channel 3 after its transfer: A address advanced by 64, count 0.
    CHECK16 $4332, .loword(src) + 64, 5
    CHECK16 $4335, $0000, 5
    RESULT_END
done:
    bra done

nmi:
irq:
    rti

.segment "RODATA"
; 64 bytes; odd bytes keep bit 7 clear so CGRAM (15-bit colours) reads
; back every byte unchanged.
src:
    .repeat 64, i
        .if i .mod 2
            .byte (i * 29 + 17) & $7F
        .else
            .byte (i * 29 + 17) & $FF
        .endif
    .endrepeat

SNES_HEADER "DMA GENERAL", $20, $00, $07, $00
SNES_VECTORS reset, nmi, irq
