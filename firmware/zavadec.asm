; zavadec.asm - ZAVADEC, the serial bootloader for the PIC16F876/877 and
; PIC16F876A/877A that quilmet talks to.
;
; Memory map (program words):
;   0x0000-0x0003   the reset jump to the bootloader (never written by it)
;   0x0004-0x1CFF   the program; its words 0-3 are kept in the slot
;   0x1D00-0x1DFF   the block transfers (0x1D00: GOTO 0x1E00)
;   0x1E00          "no program": an erased program area runs into it; the
;                   chip sleeps until the next reset
;   0x1E01          entry: the reset jump and a program's own way in
;   0x1FF4-0x1FF7   the slot: the program's words 0-3, run at hand-over
;   0x1FF8-0x1FF9   GOTO 0x0004 and GOTO 0x0005 after the slot
;   0x1FFC-0x1FFF   signature: RETLW 'Z', 'A', version 3, capabilities 7
;                   (bit 0 the slot, bit 1 program blocks, bit 2 EEPROM blocks)
;
; After a reset the bootloader listens on RX (RC7) for the call byte 0x80 for
; 2,621,440 instruction cycles (0.52 s at 20 MHz, 2.6 s at 4 MHz). The call
; byte holds the line low for exactly eight bit times (start bit and seven 0
; bits); TMR1 times that at one count per instruction cycle and the baud rate
; generator is set from it, so any crystal from 4 to 20 MHz works without a
; rebuild. Once the next two call bytes have come through the USART at the
; new rate, the call is answered with 0xA5. Without a call the program starts.
;
; Once called it serves the host's transactions (every byte the host sends is
; answered by one byte):
;   'R' lo hi 'G' 'G'    read a program word: 00, lo, hi, word low, word high
;   'W' lo hi wl wh 'G'  write a program word: 00, lo, hi, wl, wh, result
;   'e' a 'G'            read a data EEPROM byte: 00, a, the byte
;   'E' a v 'G'          write a data EEPROM byte: 00, a, v, result
;   'Q'                  00; the program starts once the line has been quiet
;   0x80                 0xA5 again after 524288 quiet cycles (a host that
;                        calls a chip still in its session); call bytes
;                        closer together are taken in silence
;   'p' 'b' 'y' 'h'      block transfers of up to 32 program words or EEPROM
;                        bytes with a CRC (see "Block transfers" below)
; Words 0-3 are read from and written to the slot; writing word 3 also sets
; slot words 0-2 to NOP, so a host that sends only 0x0003 onward starts its
; program as it always did. A write's result is sent once the cell (on the A
; parts its whole block of four words) has been written and read back:
;   0x00 written, 0x01 refused (0x1D00 and above), 0x02 the cell does not
;   read back what was written.
; A byte other than 'G' where 'G' belongs ends the transaction without a reply.
; Within a transaction a byte must follow the previous one within 786432
; instruction cycles (0.16 s at 20 MHz, 0.79 s at 4 MHz), less than the host's
; one second, or the bootloader drops the transaction and waits for a command.
; Bytes with framing errors and receive overruns end a transaction likewise.
; Between transactions other bytes are ignored, but 16 in a row that are no
; command letter mean the call was taken from other traffic: the program
; starts. So it does when no transaction is completed within 16,777,216
; cycles (3.4 s at 20 MHz) of the answer: a call imitated by noise.
;
; The bootloader never erases or writes a flash block that holds one of its
; own words: words 0-3 (one block on the A parts) go to the slot, whose block
; holds nothing else, and its area is refused. A power loss in a write can
; spoil the word being written or the slot, never the way into the bootloader.
;
; The PIC16F876A/877A program their flash in aligned blocks of four words
; (the fourth write erases and programs the block from four latches), the
; PIC16F876/877 one word at a time. The bootloader tells them apart by bit 6
; of ADCON1 (ADCS2, which only the A parts have) and writes a word on the A
; parts by reading its block, replacing the word and writing all four.
;
; Assemble with   gpasm -o zavadec.hex zavadec.asm
; The image runs unchanged on all four chips.

        list    p=16f877
        include "p16f877.inc"
        errorlevel -302         ; banks are selected by hand, see each access
        errorlevel -306         ; the page is set by hand before every jump out

; HS oscillator, watchdog off, power-up timer on, brown-out reset on,
; low-voltage programming off, program memory writable through EECON, no code
; or data protection: 0x3F72.
        __config _HS_OSC & _WDT_OFF & _PWRTE_ON & _BODEN_ON & _LVP_OFF & _CPD_OFF & _WRT_ENABLE_ON & _DEBUG_OFF & _CP_OFF
        __idlocs 0x0003         ; version 3

VERSION         equ     0x03    ; the signature's version: the area from 0x1D00
CAPABILITIES    equ     0x07    ; words 0-3 in the slot, program and EEPROM blocks
AREA            equ     0x1D00  ; first word of the bootloader's area: the block transfers
LOADER          equ     0x1E00  ; "no program", then the entry
SLOT            equ     0x1FF4  ; the program's words 0-3 (an aligned block)
SIGNATURE       equ     0x1FFC
CALL_BYTE       equ     0x80
CALL_ANSWER     equ     0xA5
ACK             equ     0x00
REFUSED         equ     0x01
NOT_WRITTEN     equ     0x02
CRC_WRONG       equ     0x03
WINDOW_UNITS    equ     .40     ; call window in TMR0 overflows (65536 cycles)
FIRST_UNITS     equ     .0      ; 256 overflows: a call without a transaction
CALL_CHECKS     equ     2       ; call bytes received at the measured rate
JUNK_LIMIT      equ     .16     ; bytes in a row that are no command: no host
TIMEOUT_UNITS   equ     .3      ; inter-byte time-out in TMR1 (1:4) overflows
QUIET_T1CON     equ     (1 << T1CKPS0) | (1 << TMR1ON)  ; quiet line after 'Q': 131072 cycles
CALL_QUIET_T1CON equ    (1 << T1CKPS1) | (1 << T1CKPS0) | (1 << TMR1ON) ; before a call byte: 524288

        cblock  0x70            ; common RAM, reachable from every bank
        adr_lo                  ; a transaction's parameters, in the order
        adr_hi                  ; they arrive ('E' puts its value in adr_hi)
        dat_lo
        dat_hi
        command                 ; the transaction's letter
        flags
        window                  ; call window and first-command count-down
        count0                  ; loop counters
        count1
        count2
        junk                    ; bytes in a row that were no command letter
        period_lo               ; the call byte's low time in cycles
        period_hi
        units                   ; time-out count-down
        differs                 ; bits that did not read back after a flash write
        endc
SESSION         equ     0       ; flags: a transaction has been completed
WORD3           equ     1       ; flags: slot word 3 is written, 0-2 become NOP
ONE_WORD        equ     6       ; flags: flash is written one word at a time (876/877)

        cblock  0x20            ; bank 0
        request:4               ; a block request's letter, address and count byte
        block:.66               ; its data and CRC; the flash words being rewritten
        crc_lo                  ; CRC-16 (polynomial 0x1021) being computed
        crc_hi
        first                   ; where the block request begins (its CRC's first byte)
        endc

; ---------------------------------------------------------------------------
; Reset: words 0-2. A GOTO reaches only 2K words, so PCLATH comes first.
        org     0x0000
        movlw   high entry
        movwf   PCLATH
        goto    entry

; ---------------------------------------------------------------------------
        org     LOADER
; An erased program area (0x3FFF = ADDLW 0xFF) and an erased slot run into
; here: there is no program. The chip sleeps (no wake-up source is enabled)
; and answers no call until the next reset, which the host asks the user for.
no_program:
        sleep

; Entry after a reset, and for a program that enters the bootloader itself:
; interrupts off (GIE first, see the README), PCLATH = high entry, GOTO entry.
entry:
        movlw   high entry
        movwf   PCLATH
        clrf    INTCON          ; no interrupts while the bootloader runs
        clrf    STATUS          ; bank 0
        clrf    RCSTA
        bsf     STATUS, RP0     ; bank 1
        bsf     TRISC, 7        ; RX an input; TX stays an input until the USART drives it
        bsf     TRISC, 6
        clrf    TXSTA
        ; Which family: bit 6 of ADCON1 (ADCS2) exists on the A parts only.
        ; It is flipped and read back; flags gets 0x40 where it did not flip.
        movf    ADCON1, w
        movwf   period_lo       ; kept to be put back
        xorlw   0x40
        movwf   ADCON1
        xorwf   ADCON1, w
        movwf   flags
        movf    period_lo, w
        movwf   ADCON1
        ; The window is timed by TMR0 (prescaler 1:256) whatever arrives.
        clrwdt
        movlw   b'11010111'     ; TMR0 on the instruction clock, prescaler to it, 1:256
        movwf   OPTION_REG
        bcf     STATUS, RP0     ; bank 0
        clrf    TMR0
        bcf     INTCON, T0IF
        movlw   WINDOW_UNITS
        movwf   window

; The call window. The line must be seen high first: the falling edge that
; follows is then the start bit of a byte, not the middle of one.
listen:
        clrw                    ; TMR1 stopped at 0, 1:1
        call    start_timer
wait_high:
        btfsc   PORTC, 7
        goto    wait_fall
        btfss   INTCON, T0IF
        goto    wait_high
        bcf     INTCON, T0IF
        decfsz  window, f
        goto    wait_high
        goto    hand_over
wait_fall:                      ; 5 cycles a pass
        btfss   PORTC, 7
        goto    measure
        btfss   INTCON, T0IF
        goto    wait_fall
        bcf     INTCON, T0IF
        decfsz  window, f
        goto    wait_fall
        goto    hand_over

; Times the low part of the byte, sampling every 5 cycles as on the way in.
; Longer than 65535 cycles is no call byte at any rate of interest.
measure:
        bsf     T1CON, TMR1ON
measure_low:
        btfsc   PIR1, TMR1IF
        goto    not_called
        btfss   PORTC, 7
        goto    measure_low
        bcf     T1CON, TMR1ON

; 8 bit times = N cycles = 2 x Fosc / baud. With BRGH = 1 the divisor
; SPBRG + 1 = Fosc / (16 x baud) = N / 32, with BRGH = 0 it is N / 128.
; Both are rounded to the nearest: SPBRG = (N - 16) / 32 or (N - 64) / 128.
; BRGH = 1 is taken whenever SPBRG fits.
        movf    TMR1L, w
        movwf   period_lo
        movf    TMR1H, w
        movwf   period_hi
        movlw   .5
        movwf   count0
        movlw   .16
        call    scale_period
        movlw   (1 << TXEN) | (1 << BRGH)
        btfsc   STATUS, Z
        goto    set_rate
        movlw   .7
        movwf   count0
        movlw   .64
        call    scale_period
        btfss   STATUS, Z       ; also when N was too short (below 64)
        goto    not_called
        movlw   (1 << TXEN)
set_rate:
        movwf   dat_lo
        movf    TMR1L, w
        bsf     STATUS, RP0     ; bank 1
        movwf   SPBRG
        movf    dat_lo, w
        movwf   TXSTA
        bcf     STATUS, RP0     ; bank 0

; The receiver is started while the line is high, between two call bytes;
; the next two call bytes must then arrive whole and right at the new rate.
; (Other traffic can pass the test: a single low bit followed by a high one
; reads as 0x80 at eight times its rate. The junk count and the first
; command's time-out in "idle" end such a false call.)
check_call:
        movlw   (1 << TMR1ON)
        call    start_timer
check_high:
        btfsc   PIR1, TMR1IF
        goto    not_called
        btfss   PORTC, 7
        goto    check_high
        movlw   (1 << SPEN) | (1 << CREN)
        movwf   RCSTA
        bsf     STATUS, RP0     ; bank 1
        bcf     TRISC, 6        ; TX driven (gpsim needs it; real chips do not mind)
        bcf     STATUS, RP0     ; bank 0
        movlw   CALL_CHECKS
        movwf   count0
; The window runs on while the call bytes are awaited: traffic that only
; looks like the start of a call cannot hold the program back.
check_byte:
        btfsc   RCSTA, OERR
        goto    not_called
        btfsc   PIR1, RCIF
        goto    check_got
        btfss   INTCON, T0IF
        goto    check_byte
        bcf     INTCON, T0IF
        decfsz  window, f
        goto    check_byte
        goto    hand_over
check_got:
        btfsc   RCSTA, FERR
        goto    check_bad
        movf    RCREG, w
        xorlw   CALL_BYTE
        btfss   STATUS, Z
        goto    not_called
        decfsz  count0, f
        goto    check_byte
        clrf    junk
        movlw   FIRST_UNITS
        movwf   window
        goto    call_again

; Not a call byte at the measured rate: USART off again, listen on.
check_bad:
        movf    RCREG, w        ; the byte and its framing error are dropped
not_called:
        bsf     STATUS, RP0     ; bank 1
        bsf     TRISC, 6        ; TX released before the port pin takes it over
        clrf    TXSTA
        bcf     STATUS, RP0     ; bank 0
        clrf    RCSTA
        goto    listen

; ---------------------------------------------------------------------------
; Called: wait for a command letter. Until a transaction has been completed
; the wait is limited (a call imitated by noise); after that a session lasts
; until 'Q' or a reset. A long run of bytes that are no command (or framing
; errors) means the call was taken from other traffic, and the program starts.
; Every path returns here with the stack empty.
idle:
        clrf    STATUS          ; bank 0
        btfsc   RCSTA, OERR
        call    restart_receiver
        btfsc   PIR1, RCIF
        goto    idle_got
        btfsc   flags, SESSION
        goto    idle
        btfss   INTCON, T0IF
        goto    idle
        bcf     INTCON, T0IF
        decfsz  window, f
        goto    idle
        goto    hand_over
idle_got:
        btfsc   RCSTA, FERR
        goto    idle_drop
        movf    RCREG, w
        movwf   command
        movlw   4               ; parameter bytes: 'W' 4, 'R' and 'E' 2, 'e' 1
        movwf   count0
        movf    command, w
        xorlw   'W'
        btfsc   STATUS, Z
        goto    transaction
        decf    count0, f
        decf    count0, f
        xorlw   'W' ^ 'R'
        btfsc   STATUS, Z
        goto    transaction
        xorlw   'R' ^ 'E'
        btfsc   STATUS, Z
        goto    transaction
        decf    count0, f
        xorlw   'E' ^ 'e'
        btfsc   STATUS, Z
        goto    transaction
        xorlw   'e' ^ 'Q'
        btfsc   STATUS, Z
        goto    quit
        xorlw   'Q' ^ CALL_BYTE
        btfss   STATUS, Z
        goto    block_letter    ; the block letters, or junk
; A call byte is no junk. It is answered when the line was quiet for 524288
; cycles before it (a host calling a chip still in its session); the call
; bytes that were still under way when the answer went out are not, so a host
; that stopped calling at the answer finds no stray answer on the line.
        btfss   PIR1, TMR1IF
        goto    call_ignored
call_again:
        movlw   CALL_QUIET_T1CON
        call    start_timer
        movlw   CALL_ANSWER
        goto    reply
call_ignored:
        movlw   CALL_QUIET_T1CON
        call    start_timer
        goto    idle
idle_drop:
        movf    RCREG, w        ; the byte and its framing error are dropped
idle_junk:
        incf    junk, f
        movlw   JUNK_LIMIT
        xorwf   junk, w
        btfsc   STATUS, Z
        goto    hand_over
        goto    idle

; A command letter: 00 back, then its parameter bytes, each echoed, into
; adr_lo onward, then 'G'. Any failure drops the transaction silently.
transaction:
        clrf    junk
        movlw   ACK
        call    send
        movlw   adr_lo
        movwf   FSR
transaction_byte:
        call    receive_timed
        btfss   STATUS, C
        goto    idle
        movwf   INDF
        call    send
        incf    FSR, f
        decfsz  count0, f
        goto    transaction_byte
        call    receive_timed   ; W = 0 on failure
        xorlw   'G'
        btfss   STATUS, Z
        goto    idle
        bsf     flags, SESSION
        movf    command, w
        xorlw   'R'
        btfsc   STATUS, Z
        goto    read_word
        xorlw   'R' ^ 'W'
        btfsc   STATUS, Z
        goto    write_word
        xorlw   'W' ^ 'e'
        btfsc   STATUS, Z
        goto    read_eeprom
; 'E' a v 'G': result after the byte has been written and read back.
        call    eeprom_write
        call    eeprom_read
        xorwf   adr_hi, w
        movlw   ACK
        btfss   STATUS, Z
        movlw   NOT_WRITTEN
        goto    reply

; 'e' a 'G': the byte.
read_eeprom:
        call    eeprom_read
        goto    reply

; 'R' lo hi 'G' 'G': the word's low byte, then after the second 'G' its high byte.
read_word:
        bsf     STATUS, RP1     ; bank 2
        call    map_address
        call    flash_read
        bcf     STATUS, RP1     ; bank 0
        call    send            ; EEDATA
        call    receive_timed
        xorlw   'G'
        btfss   STATUS, Z
        goto    idle
        bsf     STATUS, RP1     ; bank 2
        movf    EEDATH, w
        bcf     STATUS, RP1     ; bank 0
        goto    reply

; 'W' lo hi wl wh 'G': the result.
write_word:
        movlw   0x3F            ; program words have 14 bits
        andwf   dat_hi, f
        call    flash_write_word
reply:
        call    send
        goto    idle

; 'Q': acknowledged; the program starts once the line has been quiet for
; 131072 cycles, so the host's repeated 'Q's end here and none reaches it.
quit:
        movlw   ACK
        call    send
quit_restart:
        movlw   QUIET_T1CON
        call    start_timer
quit_wait:
        btfsc   RCSTA, OERR
        call    restart_receiver
        btfsc   PIR1, RCIF
        goto    quit_byte
        btfss   PIR1, TMR1IF
        goto    quit_wait
        goto    hand_over
quit_byte:
        movf    RCREG, w
        goto    quit_restart

; ---------------------------------------------------------------------------
; TMR1 stopped, cleared and started with T1CON = W (bank 0).
start_timer:
        clrf    T1CON
        clrf    TMR1L
        clrf    TMR1H
        bcf     PIR1, TMR1IF
        movwf   T1CON
        return

; TMR1H:TMR1L = (N - W) >> count0, N the call byte's low time (bank 0).
; Z = 1 when the result fits in SPBRG (a negative one does not).
scale_period:
        subwf   period_lo, w
        movwf   TMR1L
        movf    period_hi, w
        btfss   STATUS, C
        addlw   -1
        movwf   TMR1H
scale_loop:
        bcf     STATUS, C
        rrf     TMR1H, f
        rrf     TMR1L, f
        decfsz  count0, f
        goto    scale_loop
        movf    TMR1H, f
        return

; Sends W (bank 0).
send:
        btfss   PIR1, TXIF
        goto    send
        movwf   TXREG
        return

; Receives a byte into W with the inter-byte time-out (bank 0). C = 1: a
; byte; C = 0 and W = 0: time-out, framing error or overrun.
receive_timed:
        movlw   TIMEOUT_UNITS
        movwf   units
        movlw   (1 << T1CKPS1) | (1 << TMR1ON)  ; 1:4
        call    start_timer
receive_wait:
        btfsc   RCSTA, OERR
        goto    receive_overrun
        btfsc   PIR1, RCIF
        goto    receive_got
        btfss   PIR1, TMR1IF
        goto    receive_wait
        bcf     PIR1, TMR1IF
        decfsz  units, f
        goto    receive_wait
        goto    receive_failed
receive_got:
        btfsc   RCSTA, FERR
        goto    receive_bad
        movf    RCREG, w
        bsf     STATUS, C
        return
receive_overrun:
        call    restart_receiver
receive_bad:
        movf    RCREG, w        ; takes the byte and its framing error
receive_failed:
        bcf     STATUS, C
        retlw   0

; An overrun stops the receiver until CREN is cleared; what is left in the
; FIFO is dropped with it.
restart_receiver:
        bcf     RCSTA, CREN
        movf    RCREG, w
        movf    RCREG, w
        bsf     RCSTA, CREN
        return

; ---------------------------------------------------------------------------
; EEADRH:EEADR = where the program word adr_hi:adr_lo lies (bank 2): words
; 0-3 in the slot, beyond 8K words the mirror the chip would take. C = 1
; where a write may go: the slot and 0x0004-0x1CFF.
map_address:
        movf    adr_lo, w
        movwf   EEADR
        andlw   0xFC
        iorwf   adr_hi, w
        btfss   STATUS, Z
        goto    map_program
        movlw   low SLOT
        iorwf   EEADR, f
        movlw   high SLOT
        movwf   EEADRH
        bsf     STATUS, C
        return
map_program:
        movf    adr_hi, w
        andlw   0x1F
        movwf   EEADRH
        movf    adr_hi, w
        sublw   high AREA - 1   ; C = 1: adr_hi below the bootloader's area
        return

; Reads the program word at EEADRH:EEADR into EEDATH:EEDATA, and W = EEDATA
; (bank 2). NOPs around setting RD as the PIC16F87XA errata ask for rev. B0.
flash_read:
        bsf     STATUS, RP0     ; bank 3
        bsf     EECON1, EEPGD
read_cell:
        nop
        bsf     EECON1, RD
        nop
        nop
        bcf     STATUS, RP0     ; bank 2
        movf    EEDATA, w
        return

; The write sequence for the cell that EECON1's EEPGD chooses (bank 3); waits
; for the write to finish.
write_cell:
        bsf     EECON1, WREN
        movlw   0x55
        movwf   EECON2
        movlw   0xAA
        movwf   EECON2
        bsf     EECON1, WR
        nop                     ; the two cycles a program write needs to start
        nop
write_cell_wait:
        btfsc   EECON1, WR
        goto    write_cell_wait
        bcf     EECON1, WREN
        return

; Writes dat_hi:dat_lo to the program word adr_hi:adr_lo (bank 0) and
; returns the result in W (bank 0). On the A parts the word's aligned block of
; four is read, the word replaced in it and all four written back in order
; (what was read, so the other three keep their contents); elsewhere the
; "block" is the word itself. Slot word 3 takes its whole block on both
; families, with words 0-2 set to NOP. Then the whole block is read back.
flash_write_word:
        bsf     STATUS, RP1     ; bank 2
        call    map_address
        movlw   REFUSED
        btfss   STATUS, C
        goto    flash_write_done
        bcf     flags, WORD3
        movf    adr_lo, w
        xorlw   3
        iorwf   adr_hi, w
        btfsc   STATUS, Z
        bsf     flags, WORD3
        movf    EEADR, w
        movwf   count2          ; the word itself, low byte
        movlw   1
        movwf   units           ; words in the block
        btfss   flags, ONE_WORD
        goto    flash_block_of_four
        btfss   flags, WORD3
        goto    flash_block_start
flash_block_of_four:
        movlw   4
        movwf   units
        movlw   0xFC
        andwf   EEADR, f
flash_block_start:
        movf    EEADR, w
        movwf   count1          ; first word of the block, low byte
        ; Read the block (slot word 3: NOPs instead).
        call    block_pass
flash_block_read:
        call    flash_read
        btfsc   flags, WORD3
        clrw
        movwf   INDF
        incf    FSR, f
        movf    EEDATH, w
        btfsc   flags, WORD3
        clrw
        movwf   INDF
        incf    FSR, f
        incf    EEADR, f
        decfsz  count0, f
        goto    flash_block_read
        ; Put the new word in.
        movf    count1, w
        subwf   count2, w       ; offset of the word in its block
        movwf   count0
        addwf   count0, w       ; two bytes a word
        addlw   block
        movwf   FSR
        movf    dat_lo, w
        movwf   INDF
        incf    FSR, f
        movf    dat_hi, w
        movwf   INDF
        ; Write the block.
flash_block_put:                ; (a block request's words: count1, units set)
        call    block_pass
flash_block_write:
        movf    INDF, w
        movwf   EEDATA
        incf    FSR, f
        movf    INDF, w
        movwf   EEDATH
        incf    FSR, f
        bsf     STATUS, RP0     ; bank 3
        bsf     EECON1, EEPGD
        call    write_cell
        bcf     STATUS, RP0     ; bank 2
        incf    EEADR, f
        decfsz  count0, f
        goto    flash_block_write
        ; Read it back.
        call    block_pass
        clrf    differs
flash_block_verify:
        call    flash_read
        xorwf   INDF, w
        iorwf   differs, f
        incf    FSR, f
        movf    EEDATH, w
        xorwf   INDF, w
        iorwf   differs, f
        incf    FSR, f
        incf    EEADR, f
        decfsz  count0, f
        goto    flash_block_verify
written_result:                 ; W = ACK, or NOT_WRITTEN where differs is not 0
        movlw   ACK
        movf    differs, f
        btfss   STATUS, Z
        movlw   NOT_WRITTEN
flash_write_done:
        bcf     STATUS, RP1     ; bank 0
        return

; One pass over the block: EEADR at its first word, FSR at its copy, count0
; its words (bank 2).
block_pass:
        movf    count1, w
        movwf   EEADR
        movlw   block
        movwf   FSR
        movf    units, w
        movwf   count0
        return

; ---------------------------------------------------------------------------
; Reads the EEPROM byte at adr_lo into W (bank 0). EEADRH is cleared as
; before a write (see eeprom_write).
eeprom_read:
        bsf     STATUS, RP1     ; bank 2
        clrf    EEADRH
        movf    adr_lo, w
        movwf   EEADR
        bsf     STATUS, RP0     ; bank 3
        bcf     EECON1, EEPGD
        call    read_cell
        bcf     STATUS, RP1     ; bank 0
        return

; Writes adr_hi to the EEPROM byte at adr_lo and waits for the write to
; finish (bank 0). EEADRH/EEDATH are cleared first: gpsim takes them as part
; of the data EEPROM address and value.
eeprom_write:
        bsf     STATUS, RP1     ; bank 2
        clrf    EEADRH
        clrf    EEDATH
        movf    adr_lo, w
        movwf   EEADR
        movf    adr_hi, w
        movwf   EEDATA
        bsf     STATUS, RP0     ; bank 3
        bcf     EECON1, EEPGD
        call    write_cell
        clrf    STATUS          ; bank 0
        bcf     PIR2, EEIF
        return

HAND_OVER_WORDS equ     .24
        if $ > SLOT - HAND_OVER_WORDS
        error   "the bootloader does not fit in 0x1E00-0x1FFF"
        endif
FREE_WORDS      equ     SLOT - HAND_OVER_WORDS - $

; ---------------------------------------------------------------------------
        org     SLOT - HAND_OVER_WORDS
; Hands over to the program (stack empty) with the registers the bootloader
; used back at their reset values, and runs the program's words 0-3 from the
; slot with PCLATH = 0: exactly as the chip runs them from 0 after a reset.
hand_over:
        clrf    STATUS
        bsf     STATUS, RP0     ; bank 1
hand_over_sent:
        btfss   TXSTA, TRMT     ; the last reply has left
        goto    hand_over_sent
        movlw   0xFF
        movwf   TRISC           ; TX released before the USART lets go of it
        clrf    TXSTA
        clrf    SPBRG
        clrwdt                  ; prescaler back to the watchdog, its reset value
        movwf   OPTION_REG
        clrwdt
        bsf     STATUS, RP1     ; bank 3
        clrf    EECON1
        clrf    STATUS          ; bank 0
        clrf    RCSTA
        clrf    T1CON
        clrf    TMR0
        clrf    TMR1L
        clrf    TMR1H
        clrf    PIR1
        clrf    PIR2
        clrf    INTCON
        clrf    FSR
        clrf    PCLATH
        if $ != SLOT
        error   "the hand-over must end where the slot begins"
        endif

        org     SLOT
; The program's words 0-3, as the host wrote them (erased until then).
slot:
        dw      0x3FFF, 0x3FFF, 0x3FFF, 0x3FFF
        goto    0x0004          ; a fall-through past word 3 (PCLATH = 0)
        goto    0x0005          ; a skip at word 3

        org     SIGNATURE
; Read with 'R' by a host that knows the slot.
        retlw   'Z'
        retlw   'A'
        retlw   VERSION
        retlw   CAPABILITIES

; ---------------------------------------------------------------------------
; Block transfers (firmware/README.md has the table). The letter is echoed;
; the request follows back to back, without echoes: the address (program
; blocks low byte, high byte; EEPROM blocks one byte), the count byte (bits
; 0-4: cells - 1; bit 7 on a read: the CRC alone), for a write the cells
; (program words low byte first), then the CRC-16 (polynomial 0x1021, initial
; 0xFFFF) of all of it from the letter on, high byte first. Run on over the
; request and its CRC the CRC comes out 0, which is all that is checked.
; A byte that does not follow in time drops the request without a reply.
; Then one status byte: 00 done, 01 refused, 02 written but not read back,
; 03 CRC wrong (sent once the line has been quiet, so nothing of a request
; whose count was misheard is taken for a command). A read that is done
; sends the cells (unless the CRC alone was asked for) and the CRC of the
; letter, address, count byte and the cells.
; Program blocks stay within a 256-word page and start at word 4 or above;
; 'p' writes whole aligned blocks of four words below the bootloader's area,
; so on the A parts every fourth word programs a block of the chip's own,
; and no block ever holds a word of the bootloader's (words 0-3 go by 'W').
; Nothing is written before the whole request has passed its CRC.
        org     AREA
; An erased program area runs into here: no program, as at 0x1E00.
        goto    no_program

block_letter:
        movf    command, w
        xorlw   'p'
        btfsc   STATUS, Z
        goto    block_command
        xorlw   'p' ^ 'b'
        btfsc   STATUS, Z
        goto    block_command
        xorlw   'b' ^ 'y'
        btfsc   STATUS, Z
        goto    block_command
        xorlw   'y' ^ 'h'
        btfss   STATUS, Z
        goto    idle_junk
; The letter's bit 4 marks a write ('p' 'y'), its bit 3 an EEPROM block ('y' 'h').
block_command:
        clrf    junk
        movf    command, w
        call    send            ; the letter, echoed
        movlw   request         ; the count byte lands at request + 3 either way
        btfsc   command, 3
        movlw   request + 1
        movwf   first
        movwf   FSR
        movf    command, w
        movwf   INDF
        incf    FSR, f
        movf    FSR, w
        sublw   request + 4     ; the address and the count byte
        call    block_receive
        btfss   STATUS, C
        goto    idle            ; cut short: dropped without a reply
        movf    request + 3, w
        andlw   0x1F
        movwf   period_hi       ; the cells
        incf    period_hi, f
        call    body_bytes
        addlw   2               ; and the CRC
        call    block_receive
        btfss   STATUS, C
        goto    idle
        movf    first, w
        subwf   FSR, w          ; the whole request with its CRC
        call    crc_request
        movf    crc_lo, w
        iorwf   crc_hi, w
        btfss   STATUS, Z
        goto    block_bad
        bsf     flags, SESSION
        movf    request + 1, w  ; the address: program low byte, or EEPROM
        btfsc   command, 3
        movf    request + 2, w
        movwf   adr_lo
        movf    request + 2, w
        movwf   adr_hi
        ; Refused: a block past its 256-word page (or past the EEPROM's last byte).
        decf    period_hi, w
        addwf   adr_lo, w
        movlw   REFUSED
        btfsc   STATUS, C
        goto    reply
        btfsc   command, 3
        goto    eeprom_block
        ; Refused: a program block starting in words 0-3.
        movf    adr_lo, w
        andlw   0xFC
        iorwf   adr_hi, w
        movlw   REFUSED
        btfsc   STATUS, Z
        goto    reply
        bsf     STATUS, RP1     ; bank 2
        call    map_address     ; C = 1: below the bootloader's area
        btfss   command, 4
        goto    block_read
        ; 'p': refused also off the 4-word grid and in the bootloader's area.
        movf    adr_lo, w
        iorwf   period_hi, w
        andlw   3
        btfss   STATUS, Z
        bcf     STATUS, C
        movlw   REFUSED
        btfss   STATUS, C
        goto    block_reply
        movf    EEADR, w
        movwf   count1
        movf    period_hi, w
        movwf   units
        call    flash_block_put ; written and read back: 00 or 02, bank 0
        goto    reply

; 'y': every byte written and read back; 'h' reads as 'b' does.
eeprom_block:
        btfss   command, 4
        goto    block_read
        movlw   block
        movwf   FSR
        clrf    differs
eeprom_block_byte:
        movf    INDF, w
        movwf   adr_hi
        call    eeprom_write
        call    eeprom_read
        xorwf   adr_hi, w
        iorwf   differs, f
        incf    adr_lo, f
        incf    FSR, f
        decfsz  period_hi, f
        goto    eeprom_block_byte
        call    written_result
        goto    reply

; A CRC that does not match: the rest of the request (its count may have been
; misheard) is taken until the line is quiet; then 03.
block_bad:
        call    receive_timed
        btfsc   STATUS, C
        goto    block_bad
        movlw   CRC_WRONG
        goto    reply

; 'b' 'h': 00, the cells and the CRC (program blocks: EEADRH:EEADR set, bank 2).
block_read:
        clrf    STATUS          ; bank 0
        movlw   ACK
        call    send
        movf    first, w
        sublw   request + 4     ; the letter, address and count byte as they came
        call    crc_request
block_read_cell:
        btfsc   command, 3
        goto    block_read_eeprom
        bsf     STATUS, RP1     ; bank 2
        call    flash_read
        incf    EEADR, f
        call    block_out
        bsf     STATUS, RP1     ; bank 2
        movf    EEDATH, w
        call    block_out
        goto    block_read_next
block_read_eeprom:
        call    eeprom_read
        incf    adr_lo, f
        call    block_out
block_read_next:
        decfsz  period_hi, f
        goto    block_read_cell
        movf    crc_hi, w
        call    send
        movf    crc_lo, w
block_reply:
        clrf    STATUS          ; bank 0
        goto    reply

; W bytes into FSR onward, each within the inter-byte time-out (bank 0).
; C = 0: one did not come.
block_receive:
        movwf   count0
block_receive_byte:
        call    receive_timed
        btfss   STATUS, C
        return
        movwf   INDF
        incf    FSR, f
        decfsz  count0, f
        goto    block_receive_byte
        return

; W = the cells' bytes in a request: a write's, two a program word.
body_bytes:
        clrw
        btfss   command, 4
        return
        movf    period_hi, w
        btfss   command, 3
        addwf   period_hi, w
        return

; A byte of a block read (bank 0 or 2 on entry, bank 0 on return): into the
; CRC, and sent unless only the CRC was asked for.
block_out:
        bcf     STATUS, RP1     ; bank 0
        btfss   request + 3, 7
        call    send
        goto    crc_byte

; The CRC of W bytes from `first` on (bank 0).
crc_request:
        movwf   count0
        movf    first, w
        movwf   FSR
        movlw   0xFF
        movwf   crc_lo
        movwf   crc_hi
crc_next:
        movf    INDF, w
        call    crc_byte
        incf    FSR, f
        decfsz  count0, f
        goto    crc_next
        return

; W into the CRC, a bit at a time (bank 0).
crc_byte:
        xorwf   crc_hi, f
        movlw   8
        movwf   period_lo
crc_bit:
        bcf     STATUS, C
        rlf     crc_lo, f
        rlf     crc_hi, f
        movlw   0x21
        btfsc   STATUS, C
        xorwf   crc_lo, f
        movlw   0x10
        btfsc   STATUS, C
        xorwf   crc_hi, f
        decfsz  period_lo, f
        goto    crc_bit
        return

        if $ > LOADER
        error   "the block transfers do not fit in 0x1D00-0x1DFF"
        endif
BLOCK_FREE_WORDS equ    LOADER - $

        end
