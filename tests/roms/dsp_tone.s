; map: lorom
; Sound through the whole path: the 65816 uploads a small SPC700 program with
; its samples through the audio unit's boot program, the program sets up the
; S-DSP and plays.  What it plays (the test reads it from the output ring):
;
;   voice 1  a constant level (a looping flat BRR block) as a time marker,
;            keyed on at once and silenced after 0.1 s;
;   voice 0  a looping square-wave block at pitch $0800 (1,001 Hz), keyed on
;            in the same instant as the marker goes silent; ADSR attack 15,
;            decay 2 to sustain level 5, sustain rate 0; echo on (EDL 1 =
;            512 samples, FIR tap 7 only, no feedback); keyed off after a
;            further 0.3 s.
;
; The SPC700 side reports on port 0: $55 once voice 0 is keyed on, $66 once
; it is keyed off.  The result block passes when both were seen, in order.
.include "header.inc"
.include "init.inc"
.include "result.inc"
.include "spc_samples.inc"
.p816
.smart -

.segment "CODE"
reset:
    NATIVE_START
    stz $4200
    RESULT_BEGIN

    jsr spc_upload
@keyon:
    lda $2140
    cmp #$55
    bne @keyon
    lda #1
    sta RES_PROGRESS
@keyoff:
    lda $2140
    cmp #$66
    bne @keyoff
    lda #2
    sta RES_PROGRESS
    RESULT_END
@idle:
    bra @idle

.include "spc_upload.inc"

nmi:
irq:
    rti

.segment "RODATA"
; Audio RAM image from $0200: program (table walker, 100 Hz timer waits,
; marker off / key-on / key-off with their port reports), the register
; table ($FF-terminated address/value pairs), the sample directory at $0300
; (DIR 3: source 0 at $0310, source 1 at $0320, each looping on itself) and
; the two BRR blocks (square: shift 11, +7/-7; flat: shift 11, +4).
;
; The program at $0200 (SPC700; the bytes below are its assembly):
;   $0200  8F 50 FA     mov $FA,#80        timer 0: 8 kHz / 80 = 100 Hz
;   $0203  8F 01 F1     mov $F1,#$01       timer 0 on
;   $0206  CD 00        mov x,#0
;   $0208  F5 4C 02     mov a,!table+x     table walker: address, value, ...
;   $020B  68 FF        cmp a,#$FF
;   $020D  F0 0B        beq $021A
;   $020F  C4 F2        mov $F2,a
;   $0211  3D           inc x
;   $0212  F5 4C 02     mov a,!table+x
;   $0215  C4 F3        mov $F3,a
;   $0217  3D           inc x
;   $0218  2F EE        bra $0208
;   $021A  8D 0A        mov y,#10          0.1 s
;   $021C  3F 44 02     call wait
;   $021F  8F 10 F2 ... mov $F2,#$10 / mov $F3,#0 / mov $F2,#$11 / mov $F3,#0
;                                          (marker voice 1 volume 0)
;   $022B  8F 4C F2 ... mov $F2,#$4C / mov $F3,#$01  (key on voice 0)
;   $0231  8F 55 F4     mov $F4,#$55
;   $0234  8D 1E        mov y,#30          0.3 s
;   $0236  3F 44 02     call wait
;   $0239  8F 5C F2 ... mov $F2,#$5C / mov $F3,#$01  (key off voice 0)
;   $023F  8F 66 F4     mov $F4,#$66
;   $0242  2F FE        bra $0242
;   $0244  E4 FD        wait: mov a,$FD    (timer 0 count, cleared by reading)
;   $0246  F0 FC        beq wait
;   $0248  DC           dec y
;   $0249  D0 F9        bne wait
;   $024B  6F           ret
;   $024C               table
spc_image:
    .byte $8F, $50, $FA, $8F, $01, $F1, $CD, $00, $F5, $4C, $02, $68, $FF, $F0, $0B, $C4
    .byte $F2, $3D, $F5, $4C, $02, $C4, $F3, $3D, $2F, $EE, $8D, $0A, $3F, $44, $02, $8F
    .byte $10, $F2, $8F, $00, $F3, $8F, $11, $F2, $8F, $00, $F3, $8F, $4C, $F2, $8F, $01
    .byte $F3, $8F, $55, $F4, $8D, $1E, $3F, $44, $02, $8F, $5C, $F2, $8F, $01, $F3, $8F
    .byte $66, $F4, $2F, $FE, $E4, $FD, $F0, $FC, $DC, $D0, $F9, $6F, $6D, $40, $7D, $01
    .byte $5D, $03, $0C, $60, $1C, $60, $2C, $40, $3C, $40, $0D, $00, $7F, $7F, $4D, $01
    .byte $00, $50, $01, $50, $02, $00, $03, $08, $04, $00, $05, $AF, $06, $A0, $10, $30
    .byte $11, $30, $12, $00, $13, $10, $14, $01, $15, $00, $17, $7F, $5C, $00, $6C, $00
    .byte $4C, $02, $FF
    SPC_SAMPLES
spc_image_end:

SNES_HEADER "SKARVELO DSP TONE", $20, $00, $07, $00
SNES_VECTORS reset, nmi, irq
