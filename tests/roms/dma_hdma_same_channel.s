; map: lorom
; HDMA taking over the channel of a general DMA in progress.  Channel 1 is
; set for both: mode 0 into the WRAM port $2180, A-bus source fixed at
; `table`, whose first byte $FF is also the HDMA count (repeat, 127 lines)
; and whose other bytes are $22.  The console ends the general transfer on
; that channel at its first HDMA point; the bytes moved until then stay and
; the count register keeps what was left.
;
; Part 1, in the picture: at line 50 the program enables HDMA on channel 1
; and at once starts a general DMA on channels 0 (16 bytes of $AA) and 1
; (4,096 bytes).  The next HDMA point loads channel 1's table and ends its
; general transfer; HDMA then transfers on each line until the program
; disables it at line 60.  WRAM from $7F:0000 holds the bytes in the order
; they came.
;   AAS   $AA bytes: all 16 (channel 0 is not touched)
;   FFS   $FF bytes: what channel 1 moved before the HDMA point, less than
;         one line's worth
;   REM1  $4315/$4316 after the DMA: 4,096 - FFS
;   HDS   $22 bytes: one per line from the line after the table load to
;         line 59
; Part 2, across the frame start: at line 240 (V-blank, no HDMA points)
; HDMA is enabled on channel 1 and a general DMA of $3000 bytes starts on
; it into WRAM from $7F:2000; the frame's HDMA set-up at line 0 ends it.
;   FF2   $FF bytes: what moved from line 240 to line 0, 22 lines
;   REM2  $4315/$4316 after the DMA: $3000 - FF2
;   ENDV  the line the CPU resumes on: 0
; Checks: 1 AAS, 2 FFS within 1..171, 3 FFS + REM1, 4 HDS within 7..11,
; 5 FF2 within 3,580..3,760, 6 FF2 + REM2, 7 ENDV.
.include "header.inc"
.include "init.inc"
.include "result.inc"
.include "frame.inc"
.p816
.smart -

AAS     = RES_DATA+0    ; words
FFS     = RES_DATA+2
HDS     = RES_DATA+4
REM1    = RES_DATA+6
FF2     = RES_DATA+8
HD2     = RES_DATA+10
REM2    = RES_DATA+12
ENDV    = RES_DATA+14
SCRATCH = RES_DATA+16
CNT_AA  = RES_DATA+18   ; the counting routine's totals
CNT_FF  = RES_DATA+20
CNT_22  = RES_DATA+22
WANTV   = RES_DATA+24   ; wait_line's line
ENDX    = RES_DATA+26   ; count's end
CLEARED = $3000         ; bytes of $7F:0000 cleared
AREA1   = $1100         ; part 1's bytes from $7F:0000
AREA2   = $2000         ; part 2's bytes from $7F:2000 ...
AREA2_END = $3000       ; ... to here (more than a whole transfer would
                        ; leave before the line-0 set-up)

.segment "CODE"
reset:
    NATIVE_START
    RESULT_BEGIN
    stz $4200
    stz $420C
    rep #$20
    .a16
    lda #0
    ldx #0
@clear:
    sta f:$7F0000,x
    inx
    inx
    cpx #CLEARED
    bne @clear
    sep #$20
    .a8
    ; channel 0: 16 bytes of $AA; channel 1: the table, fixed
    lda #$08            ; A bus to B bus, fixed source, mode 0
    sta $4300
    sta $4310
    lda #$80            ; the WRAM port
    sta $4301
    sta $4311
    ldx #aa_byte
    stx $4302
    ldx #table
    stx $4312
    stz $4304
    stz $4314
    ldx #16
    stx $4305
    ldx #$1000
    stx $4315
    stz $2181           ; WRAM port at $7F:0000
    stz $2182
    lda #$01
    sta $2183
    lda #50
    jsr wait_line
    lda #$02
    sta $420C           ; HDMA on channel 1
    lda #$03
    sta $420B           ; and the general DMA on channels 0 and 1, now
    ldx $4315
    stx REM1
    lda #60
    jsr wait_line
    stz $420C
    ldx #0
    ldy #AREA1
    jsr count
    ldx CNT_AA
    stx AAS
    ldx CNT_FF
    stx FFS
    ldx CNT_22
    stx HDS

    ; part 2: across the frame's HDMA set-up
    ldx #$3000
    stx $4315
    stz $2181           ; WRAM port at $7F:2000
    lda #$20
    sta $2182
    lda #$01
    sta $2183
    lda #240
    jsr wait_line
    lda #$02
    sta $420C
    sta $420B
    ldx $4315
    stx REM2
    LATCH_V ENDV
    lda #10
    jsr wait_line
    stz $420C
    ldx #AREA2
    ldy #AREA2_END
    jsr count
    ldx CNT_FF
    stx FF2
    ldx CNT_22
    stx HD2

    CHECK16 AAS, 16, 1
    CHECK16_RANGE FFS, 1, 171, 2
    rep #$20
    .a16
    lda FFS
    clc
    adc REM1
    sta SCRATCH
    sep #$20
    .a8
    CHECK16 SCRATCH, $1000, 3
    CHECK16_RANGE HDS, 7, 11, 4
    CHECK16_RANGE FF2, 3580, 3760, 5
    rep #$20
    .a16
    lda FF2
    clc
    adc REM2
    sta SCRATCH
    sep #$20
    .a8
    CHECK16 SCRATCH, $3000, 6
    CHECK16 ENDV, 0, 7
    RESULT_END
@idle:
    bra @idle

; Waits until the V counter reads the line in A (8-bit A, below 256).
wait_line:
    sta WANTV
@poll:
    LATCH_V SCRATCH
    lda SCRATCH+1
    bne @poll
    lda SCRATCH
    cmp WANTV
    bne @poll
    rts

; Counts the $AA, $FF and $22 bytes of $7F:X up to $7F:Y (exclusive) into
; CNT_AA, CNT_FF and CNT_22.  16-bit X/Y; returns with A 8-bit.
count:
    sty ENDX
    rep #$20
    .a16
    stz CNT_AA
    stz CNT_FF
    stz CNT_22
@loop:
    lda f:$7F0000,x
    and #$00FF
    cmp #$00AA
    bne @not_aa
    inc CNT_AA
    bra @next
@not_aa:
    cmp #$00FF
    bne @not_ff
    inc CNT_FF
    bra @next
@not_ff:
    cmp #$0022
    bne @next
    inc CNT_22
@next:
    inx
    cpx ENDX
    bne @loop
    sep #$20
    .a8
    rts

nmi:
irq:
    rti

.segment "RODATA"
aa_byte:
    .byte $AA
table:
    .byte $FF
    .res 127, $22
    .byte $00

SNES_HEADER "SKARVELO DMA HDMA CH", $20, $00, $05, $00
SNES_VECTORS reset, nmi, irq
