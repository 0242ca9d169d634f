; map: lorom
; Audio-unit details the sound program measures and reports, step by step,
; on the ports (port 0 the step $11-$14, ports 1-3 its values; the 65816
; echoes the step on its port 0 before the next one begins):
;   $11  the three timer outputs before any timer was started: 0, 0, 0
;   $12  with the test register $F0 written $00 (on a console: timers and
;        RAM writes off) a RAM byte still takes $A5 and timer 2 still
;        counts (port 2 at least 2); $F0 has no effect here
;   $13  a timer stopped and started again begins with output 0 (port 1
;        at most 1, a tick may fall between the start and the read); a
;        stopped timer does not count (port 2 = 0)
;   $14  voice 0: ADSR attack, then GAIN (exponential decrease) while the
;        envelope decays, until it is below $100; back to ADSR with sustain
;        level 7 and sustain rate 0: the GAIN decrease crossed the sustain
;        level test, so the envelope is in sustain and stays (ENVX at the
;        switch back = ENVX 30 ms later, not 0)
; Checks: 1 step $11, 2-3 step $12, 4-5 step $13, 6 step $14.
.include "header.inc"
.include "init.inc"
.include "result.inc"
.include "spc_samples.inc"
.p816
.smart -

STEPS = RES_DATA        ; 4 bytes per step: ports 1, 2, 3 and the step

.segment "CODE"
reset:
    NATIVE_START
    stz $4200
    RESULT_BEGIN
    jsr spc_upload
    ldx #0
    lda #$11
@step:
    cmp $2140
    bne @step
    xba                 ; the step waits in B
    lda $2141
    sta STEPS,x
    lda $2142
    sta STEPS+1,x
    lda $2143
    sta STEPS+2,x
    xba
    sta STEPS+3,x
    sta $2140           ; echo: the next step may begin
    inx
    inx
    inx
    inx
    inc a
    cmp #$15
    bne @step
    CHECK8 STEPS+0, 0, 1
    CHECK8 STEPS+1, 0, 1
    CHECK8 STEPS+2, 0, 1
    CHECK8 STEPS+4, $A5, 2
    lda STEPS+5
    cmp #2
    bcs counted
    RESULT_FAIL 3
counted:
    lda STEPS+8
    cmp #2
    bcc restarted
    RESULT_FAIL 4
restarted:
    CHECK8 STEPS+9, 0, 5
    lda STEPS+12
    beq bad_env
    cmp STEPS+13
    beq env_ok
bad_env:
    RESULT_FAIL 6
env_ok:
    RESULT_END
@idle:
    bra @idle

.include "spc_upload.inc"

nmi:
irq:
    rti

.segment "RODATA"
; Audio RAM image from $0200 (SPC700; the bytes below are its assembly):
;   $0200  8F 00 F1           mov $F1,#$00      all timers off
;   $0203  E4 FD              mov a,$FD
;   $0205  C4 F5              mov $F5,a
;   $0207  E4 FE              mov a,$FE
;   $0209  C4 F6              mov $F6,a
;   $020B  E4 FF              mov a,$FF
;   $020D  C4 F7              mov $F7,a
;   $020F  E8 11              mov a,#$11
;   $0211  3F A7 02           call report
;   $0214  8F 00 F0           mov $F0,#$00      test register: timers and RAM writes off on a console
;   $0217  8F A5 30           mov $30,#$A5
;   $021A  8F 01 FC           mov $FC,#$01      timer 2: output +1 per 16 cycles
;   $021D  8F 04 F1           mov $F1,#$04      timer 2 on
;   $0220  8D 0A              delay: 9 x 6 + 4 cycles
;   $0222  FE FE              dbnz y,$
;   $0224  E4 FF              mov a,$FF
;   $0226  C4 F6              mov $F6,a
;   $0228  E4 30              mov a,$30
;   $022A  C4 F5              mov $F5,a
;   $022C  8F 0A F0           mov $F0,#$0A      the reset value
;   $022F  E8 12              mov a,#$12
;   $0231  3F A7 02           call report
;   $0234  E4 FF              mov a,$FF         clear the output (timer 2 runs)
;   $0236  8D 0A              delay: 9 x 6 + 4 cycles
;   $0238  FE FE              dbnz y,$
;   $023A  8F 00 F1           mov $F1,#$00      stop (output kept)
;   $023D  8D 0A              delay: 9 x 6 + 4 cycles
;   $023F  FE FE              dbnz y,$
;   $0241  8F 04 F1           mov $F1,#$04      start again: stage and output 0
;   $0244  E4 FF              mov a,$FF
;   $0246  C4 F5              mov $F5,a
;   $0248  8F 00 F1           mov $F1,#$00      stop
;   $024B  E4 FF              mov a,$FF         clear
;   $024D  8D 0A              delay: 9 x 6 + 4 cycles
;   $024F  FE FE              dbnz y,$
;   $0251  E4 FF              mov a,$FF
;   $0253  C4 F6              mov $F6,a
;   $0255  E8 13              mov a,#$13
;   $0257  3F A7 02           call report
;   $025A  CD 00              mov x,#0          table walker: register, value, ...
;   walk:
;   $025C  F5 B6 02           mov a,!table+x
;   $025F  68 FF              cmp a,#$FF
;   $0261  F0 0B              beq walked
;   $0263  C4 F2              mov $F2,a
;   $0265  3D                 inc x
;   $0266  F5 B6 02           mov a,!table+x
;   $0269  C4 F3              mov $F3,a
;   $026B  3D                 inc x
;   $026C  2F EE              bra walk
;   walked:
;   $026E  8F 08 FA           mov $FA,#8        timer 0: 8 kHz / 8 = 1 kHz
;   $0271  8F 01 F1           mov $F1,#$01      timer 0 on
;   $0274  8D 02              mov y,#2          2 ms: attack done, decaying
;   $0276  3F AE 02           call wait
;   $0279  8F 05 F2           ADSR1 = $7F: GAIN (exponential decrease, rate 31) from here
;   $027C  8F 7F F3           mov $F3,#$7F
;   $027F  8D 10              mov y,#16         16 ms: below $100, above 0
;   $0281  3F AE 02           call wait
;   $0284  8F 06 F2           ADSR2 = $E0: sustain level 7, sustain rate 0
;   $0287  8F E0 F3           mov $F3,#$E0
;   $028A  8F 05 F2           ADSR1 = $FF: ADSR again
;   $028D  8F FF F3           mov $F3,#$FF
;   $0290  8F 08 F2           mov $F2,#$08      ENVX
;   $0293  E4 F3              mov a,$F3
;   $0295  C4 F5              mov $F5,a
;   $0297  8D 1E              mov y,#30         30 ms
;   $0299  3F AE 02           call wait
;   $029C  E4 F3              mov a,$F3
;   $029E  C4 F6              mov $F6,a
;   $02A0  E8 14              mov a,#$14
;   $02A2  3F A7 02           call report
;   done:
;   $02A5  2F FE              bra done
;   report:
;   $02A7  C4 F4              report: mov $F4,a  the step last
;   ack:
;   $02A9  64 F4              cmp a,$F4         until the CPU echoes it
;   $02AB  D0 FC              bne ack
;   $02AD  6F                 ret
;   wait:
;   $02AE  E4 FD              wait: mov a,$FD   timer 0 count, cleared by reading
;   $02B0  F0 FC              beq wait
;   $02B2  DC                 dec y
;   $02B3  D0 F9              bne wait
;   $02B5  6F                 ret
;   table:
;   $02B6  5D 03 6C 20 00 00 01 00 02 00 03 10 04 00 05 FF 06 00 07 BF 5C 00 4C 01 FF DIR 3, FLG $20, voice 0: volume 0, pitch $1000, source 0, ADSR $FF/$00, GAIN $BF; KOFF 0, KON 1
spc_image:
    .byte $8F, $00, $F1, $E4, $FD, $C4, $F5, $E4, $FE, $C4, $F6, $E4, $FF, $C4, $F7, $E8
    .byte $11, $3F, $A7, $02, $8F, $00, $F0, $8F, $A5, $30, $8F, $01, $FC, $8F, $04, $F1
    .byte $8D, $0A, $FE, $FE, $E4, $FF, $C4, $F6, $E4, $30, $C4, $F5, $8F, $0A, $F0, $E8
    .byte $12, $3F, $A7, $02, $E4, $FF, $8D, $0A, $FE, $FE, $8F, $00, $F1, $8D, $0A, $FE
    .byte $FE, $8F, $04, $F1, $E4, $FF, $C4, $F5, $8F, $00, $F1, $E4, $FF, $8D, $0A, $FE
    .byte $FE, $E4, $FF, $C4, $F6, $E8, $13, $3F, $A7, $02, $CD, $00, $F5, $B6, $02, $68
    .byte $FF, $F0, $0B, $C4, $F2, $3D, $F5, $B6, $02, $C4, $F3, $3D, $2F, $EE, $8F, $08
    .byte $FA, $8F, $01, $F1, $8D, $02, $3F, $AE, $02, $8F, $05, $F2, $8F, $7F, $F3, $8D
    .byte $10, $3F, $AE, $02, $8F, $06, $F2, $8F, $E0, $F3, $8F, $05, $F2, $8F, $FF, $F3
    .byte $8F, $08, $F2, $E4, $F3, $C4, $F5, $8D, $1E, $3F, $AE, $02, $E4, $F3, $C4, $F6
    .byte $E8, $14, $3F, $A7, $02, $2F, $FE, $C4, $F4, $64, $F4, $D0, $FC, $6F, $E4, $FD
    .byte $F0, $FC, $DC, $D0, $F9, $6F, $5D, $03, $6C, $20, $00, $00, $01, $00, $02, $00
    .byte $03, $10, $04, $00, $05, $FF, $06, $00, $07, $BF, $5C, $00, $4C, $01, $FF
    SPC_SAMPLES
spc_image_end:

SNES_HEADER "SKARVELO APU DETAILS", $20, $00, $07, $00
SNES_VECTORS reset, nmi, irq
